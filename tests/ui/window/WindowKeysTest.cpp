// The window's keys by real input, with the window inside a holder that wants
// the keyboard focus itself, as the standalone window and a host's view do:
// Space and Ctrl+Z work from the first moment, after a click on a key that
// takes no focus, and once typing in any of the window's text boxes has ended
// by Return or Escape (on a panel over the window, the keys are the panel's
// then); while a text box is typed in, the keys are its own. The
// application's window and the plug-in's alike.

#include "WindowFixture.h"

#include "support/Seed.h"
#include "ui/kit/Knob.h"
#include "ui/pattern/TransportBar.h"
#include "ui/presets/MidiLearnCatcher.h"
#include "ui/sound/CalibrationPanel.h"
#include "ui/sound/SoundModelPage.h"
#include "ui/unit/MidiPorts.h"
#include "ui/unit/UnitStrip.h"

using zarn::uitest::findIn;
using zarn::uitest::Stage;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
/** What the main window lies in: a component that takes the keyboard focus
    when its desktop window becomes the active one, as the standalone window
    (a top-level window) and a host's view do. */
class Holder final : public juce::Component
{
public:
    explicit Holder (KelvaneAudioProcessorEditor& w)
    {
        setWantsKeyboardFocus (true);
        setSize (w.getWidth(), w.getHeight());
        addAndMakeVisible (w);
    }
};

/** One window of either build in its holder on the display. */
struct Shown
{
    explicit Shown (bool plugin)
        : processor (zarn::uitest::makeProcessor (std::make_shared<zarn::sim::SimulatedMidi>(),
                                                  plugin ? KelvaneAudioProcessor::Deliverable::plugin : KelvaneAudioProcessor::Deliverable::application,
                                                  plugin ? juce::AudioProcessor::wrapperType_LV2 : juce::AudioProcessor::wrapperType_Standalone)),
          window (*processor),
          holder (window),
          stage (holder)
    {
    }

    /** Whether a text box of the window has the keys. */
    static bool typing()
    {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    }

    /** Ctrl+Z, typed. */
    void ctrl (const char* key)
    {
        stage.holdKeys (juce::ModifierKeys::commandModifier);
        stage.type (key);
        stage.releaseKeys();
    }

    /** Whether Ctrl+Z undoes an edit made now. */
    bool ctrlZUndoes()
    {
        const auto before = processor->getPattern();
        auto edited = before;
        edited.steps[3].accent = ! edited.steps[3].accent;
        edited.steps[3].rest = false;
        processor->applyEdit (edited, "Accent on");
        ctrl ("z");
        return processor->getPattern() == before;
    }

    /** Whether Space toggles the pattern's transport (the application). */
    bool spaceToggles()
    {
        processor->setPatternTransport (Transport::stop);
        stage.type (" ");
        const auto played = processor->patternTransport.load() == Transport::play;
        stage.type (" ");
        return played && processor->patternTransport.load() == Transport::stop;
    }

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    KelvaneAudioProcessorEditor window;
    Holder holder;
    Stage stage;
};

} // namespace

TEST (WindowKeys, SpaceAndCtrlZWorkRightAfterStartAndAfterADiceClick)
{
    for (const bool plugin : { false, true })
    {
        SCOPED_TRACE (plugin ? "plug-in" : "application");
        zarn::uitest::settingsFile().deleteFile();
        Shown shown (plugin);
        auto& p = *shown.processor;

        // Right after start, no click first.
        if (plugin)
        {
            // Space is the host's there.
            shown.stage.type (" ");
            EXPECT_EQ (p.patternTransport.load(), Transport::pause);
        }
        else
        {
            shown.stage.type (" ");
            EXPECT_EQ (p.patternTransport.load(), Transport::play) << "Space right after start";
            shown.stage.type (" ");
            EXPECT_EQ (p.patternTransport.load(), Transport::stop);
        }
        EXPECT_TRUE (shown.ctrlZUndoes()) << "Ctrl+Z right after start";

        // A die takes no focus: its change is undone by the next Ctrl+Z.
        const auto before = p.getPattern();
        shown.stage.click (shown.window.patternEditor.toolsPanel.randomizeDie);
        ASSERT_NE (p.getPattern(), before) << "the die changed nothing";
        shown.ctrl ("z");
        EXPECT_EQ (p.getPattern(), before) << "Ctrl+Z after the dice click";
        if (! plugin)
        {
            EXPECT_TRUE (shown.spaceToggles());
        }
    }
}

TEST (WindowKeys, ReturnOrEscapeInEveryTextBoxGivesTheKeysBackAndWhileTypingTheKeysAreTheBoxs)
{
    zarn::uitest::settingsFile().deleteFile();
    Shown shown (false);
    auto& window = shown.window;
    auto& stage = shown.stage;
    auto& page = window.patternEditor;

    const auto valueBoxOf = [] (juce::Component& c) -> juce::Component&
    {
        auto* label = findIn<juce::Label> (c);
        return label != nullptr ? static_cast<juce::Component&> (*label) : c;
    };

    struct Box
    {
        const char* name;
        std::function<void()> open; // shows the box when it is in an overlay
        std::function<juce::Component&()> field;
        bool doubleClick;
    };
    const std::vector<Box> boxes {
        { "tempo", {}, [&]() -> juce::Component&
          { return valueBoxOf (page.transportBar.tempoSlider); },
          true },
        { "steps", {}, [&]() -> juce::Component&
          { return valueBoxOf (page.stepsSlider); },
          true },
        { "cutoff knob", {}, [&]() -> juce::Component&
          { return valueBoxOf (window.synthPanel.cutoffKnob); },
          true },
        { "accents amount", {}, [&]() -> juce::Component&
          { return page.toolsPanel.accentsBox; },
          true },
        { "clock delay", [&]
          { page.unitStrip.showFlyout (UnitStrip::Flyout::midi); },
          [&]() -> juce::Component&
          { return valueBoxOf (dynamic_cast<MidiPorts&> (*page.unitStrip.flyoutContent).delay); },
          false },
        { "calibration", [&]
          {
              if (window.soundModelOverlay == nullptr)
                  window.showSoundModel(); },
          [&]() -> juce::Component&
          { return valueBoxOf (window.soundModelOverlay->page.calibration.sliderFor (2)); },
          false },
    };

    for (const auto* end : { "Return", "Escape" })
    {
        for (const auto& box : boxes)
        {
            SCOPED_TRACE (juce::String (box.name) + ", " + end);
            if (box.open)
                box.open();
            Stage::settle();
            auto& field = box.field();
            ASSERT_TRUE (field.isShowing());
            const auto centre = field.getLocalBounds().toFloat().getCentre();
            box.doubleClick ? stage.doubleClick (field, centre) : stage.click (field, centre);
            ASSERT_TRUE (Stage::runUntil (Shown::typing)) << "no text box opened";

            // While typing, Space is text and Ctrl+Z the box's own.
            shown.processor->setPatternTransport (Transport::stop);
            stage.type (" ");
            EXPECT_EQ (shown.processor->patternTransport.load(), Transport::stop);
            auto* typed = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
            ASSERT_NE (typed, nullptr);
            EXPECT_TRUE (typed->getText().contains (" ")) << typed->getText();

            shown.ctrl ("a");
            stage.type ("7");
            juce::String (end) == "Return" ? stage.pressReturn() : stage.pressEscape();
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return ! Shown::typing(); }))
                << "the typing did not end";

            if (window.soundModelOverlay != nullptr)
            {
                // A box on a panel over the window: the keys are the panel's
                // then, and nothing under it takes one.
                EXPECT_TRUE (Stage::runUntil ([&window]
                                              { return window.soundModelOverlay->hasKeyboardFocus (true); }));
                EXPECT_FALSE (shown.spaceToggles()) << "Space under the panel after the typing ended";
                EXPECT_FALSE (shown.ctrlZUndoes()) << "Ctrl+Z under the panel after the typing ended";
                continue;
            }
            EXPECT_TRUE (shown.spaceToggles()) << "Space after the typing ended";
            EXPECT_TRUE (shown.ctrlZUndoes()) << "Ctrl+Z after the typing ended";
        }
        page.unitStrip.closeFlyout();
        window.hideSoundModel();
        Stage::settle();
    }
}

TEST (WindowKeys, AfterAnyRunOfClicksAndTypingTheKeysAreTheWindows)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_WINDOW_KEYS_SEED", 20260614u);
    for (const bool plugin : { false, true })
    {
        SCOPED_TRACE (plugin ? "plug-in" : "application");
        zarn::uitest::settingsFile().deleteFile();
        Shown shown (plugin);
        auto& window = shown.window;
        auto& page = window.patternEditor;
        auto& stage = shown.stage;
        juce::Random random ((juce::int64) seed);

        // Keys that take no focus, and text boxes of each kind.
        const std::vector<juce::Component*> keys { &page.toolsPanel.randomizeDie, &page.toolsPanel.generateDie, &page.tripletLamp, &page.transportBar.pauseKey };
        const std::vector<juce::Component*> boxes { &page.stepsSlider, &page.toolsPanel.accentsBox, &page.toolsPanel.tiesBox };
        for (int n = 0; n < 12; ++n)
        {
            const auto what = random.nextInt (3);
            if (what == 0)
            {
                auto* key = keys[(size_t) random.nextInt ((int) keys.size())];
                SCOPED_TRACE ("step " + juce::String (n) + ": a click on " + key->getName());
                stage.click (*key, key->getLocalBounds().toFloat().getCentre());
            }
            else if (what == 1)
            {
                auto* box = boxes[(size_t) random.nextInt ((int) boxes.size())];
                auto* field = dynamic_cast<juce::Slider*> (box) != nullptr ? static_cast<juce::Component*> (findIn<juce::Label> (*box)) : box;
                const auto escape = random.nextBool();
                SCOPED_TRACE ("step " + juce::String (n) + ": typing, then " + (escape ? "Escape" : "Return"));
                stage.doubleClick (*field, field->getLocalBounds().toFloat().getCentre());
                ASSERT_TRUE (Stage::runUntil (Shown::typing));
                stage.type (juce::String (1 + random.nextInt (9)));
                escape ? stage.pressEscape() : stage.pressReturn();
                ASSERT_TRUE (Stage::runUntil ([]
                                              { return ! Shown::typing(); }));
            }
            else
            {
                SCOPED_TRACE ("step " + juce::String (n) + ": a press on the roll");
                auto& roll = page.pianoRoll;
                stage.click (roll, { roll.getWidth() * (0.3f + 0.6f * random.nextFloat()), roll.getHeight() * (0.3f + 0.6f * random.nextFloat()) });
            }
            EXPECT_TRUE (shown.ctrlZUndoes()) << "step " << n;
            if (! plugin)
            {
                EXPECT_TRUE (shown.spaceToggles()) << "step " << n;
            }
        }
    }
}

TEST (WindowKeys, EscapeEndsAMidiLearnStartedFromTheLearnMenu)
{
    for (const bool plugin : { false, true })
    {
        SCOPED_TRACE (plugin ? "plug-in" : "application");
        zarn::uitest::settingsFile().deleteFile();
        Shown shown (plugin);
        auto& window = shown.window;
        auto& stage = shown.stage;
        auto& playKey = window.patternEditor.transportBar.playKey;

        for (const bool rollHasTheKeys : { false, true })
        {
            SCOPED_TRACE (rollHasTheKeys ? "the roll has the keys" : "the window has the keys");
            // The learn menu of the play key, its first item.
            stage.click (playKey, { 10.0f, 10.0f }, 3);
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return zarn::uitest::menuWindows().size() == 1; }));
            const auto menu = window.learnCatcher.menuFor (playKey);
            const auto row = zarn::uitest::rowOf (menu, "Learn (move a control on your controller)");
            ASSERT_GE (row, 0);
            stage.click (*zarn::uitest::menuWindows().back()->getChildComponent (row));
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return zarn::uitest::menuWindows().empty(); }));
            Stage::settle();
            ASSERT_EQ (shown.processor->getLearnTarget(), "ui:transport.play");
            ASSERT_TRUE (Stage::runUntil ([&window]
                                          { return window.learnCatcher.shownTarget == "ui:transport.play"; }));

            if (rollHasTheKeys)
            {
                // As after a press on it: the roll passes on the keys it does
                // not use.
                window.patternEditor.pianoRoll.grabKeyboardFocus();
                ASSERT_TRUE (window.patternEditor.pianoRoll.hasKeyboardFocus (false));
            }
            stage.pressEscape();
            EXPECT_EQ (shown.processor->getLearnTarget(), "");
            EXPECT_TRUE (Stage::runUntil ([&window]
                                          { return window.learnCatcher.shownTarget.isEmpty(); }))
                << "the orange outline stays";
            EXPECT_TRUE (shown.processor->getMidiMap().bindings.empty());
        }

        // With no learn running, Escape in the plug-in is the host's.
        EXPECT_EQ (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)), false);
    }
}
