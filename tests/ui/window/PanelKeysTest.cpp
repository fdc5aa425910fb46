// While a panel lies over the main window (the MIDI map, the About panel, a
// question, the effects, the pedalboard, the filter and distortion page) the
// keys are the panel's, by real input: Up, Space and Ctrl+Z change nothing
// under it, whether the roll (a note selected) or the memory grid had the
// keys when it opened, and Escape closes it; then the roll or the grid has
// the keys again. Each panel is opened as a user opens it (the options menu,
// a lamp), and the window's desktop window takes the keys back after a menu
// as a window manager gives them back (the focus then returns to what had it
// before the menu). A question over the MIDI map dims the map's header too.
// Pictures: window-panel-*.png, window-midi-map-under-a-question.png.

#include "WindowFixture.h"

#include "core/PatternText.h"
#include "ui/kit/AboutPanel.h"
#include "ui/kit/PanelDialog.h"

#include <ostream>

namespace
{
using zarn::uitest::Stage;
using Transport = KelvaneAudioProcessor::PatternTransport;
using kelvane::test::patternFrom;

class PanelKeys : public zarn::uitest::MainWindowTest
{
public:
    // What the table of panels below opens them with.
    using MainWindowTest::chooseOption;
    using MainWindowTest::stage;
    using MainWindowTest::window;
    using MainWindowTest::windowInFront;

    PatternEditor& page() { return window->patternEditor; }
    PianoRoll& roll() { return page().pianoRoll; }
    MemoryGrid& grid() { return page().unitStrip.grid; }

    void ctrlZ()
    {
        stage->holdKeys (juce::ModifierKeys::commandModifier);
        stage->type ("z");
        stage->releaseKeys();
    }

    /** What the keys under a panel could change. */
    struct Under
    {
        zarn::domain::Pattern pattern;
        int slot = -1;
        Transport transport = Transport::stop;
        juce::String undo;

        bool operator== (const Under&) const = default;

        friend void PrintTo (const Under& u, std::ostream* out)
        {
            *out << "[" << kelvane::test::textOf (u.pattern) << "] in slot " << u.slot << ", transport " << (int) u.transport << ", undo \""
                 << u.undo << "\"";
        }
    };

    Under under()
    {
        Stage::settle();
        return { processor->getPattern(), processor->getCurrentSlot(), processor->patternTransport.load(), processor->undoDescription() };
    }
};

struct Panel
{
    const char* name;
    std::function<void (PanelKeys&)> open;
    std::function<bool (PanelKeys&)> isOpen;
};

const std::vector<Panel>& panels()
{
    static const std::vector<Panel> all {
        { "the MIDI map, from options",
          [] (PanelKeys& t)
          {
              t.chooseOption ("MIDI map...");
              t.windowInFront();
          },
          [] (PanelKeys& t)
          { return t.window->midiMapOverlay != nullptr; } },
        { "the About panel, from options",
          [] (PanelKeys& t)
          {
              t.chooseOption ("About Kelvane...");
              t.windowInFront();
          },
          [] (PanelKeys& t)
          { return t.window->aboutPanel != nullptr; } },
        { "a question, from options",
          [] (PanelKeys& t)
          {
              t.chooseOption ("Save tool settings as default...");
              t.windowInFront();
          },
          [] (PanelKeys& t)
          { return ! zarn::uitest::dialogsOn (*t.window).empty(); } },
        { "the filter and distortion page, from options",
          [] (PanelKeys& t)
          {
              t.chooseOption ("Filter and distortion (303 mode, what the knobs cover)...");
              t.windowInFront();
          },
          [] (PanelKeys& t)
          { return t.window->soundModelOverlay != nullptr; } },
        { "the effects, from the fx lamp",
          [] (PanelKeys& t)
          { t.stage->click (t.window->monitorStrip.fxLamp, { 12.0f, 11.0f }); },
          [] (PanelKeys& t)
          { return t.window->effectsOverlay != nullptr; } },
        { "the pedalboard, from the pedals lamp",
          [] (PanelKeys& t)
          { t.stage->click (t.window->monitorStrip.pedalsLamp, { 12.0f, 11.0f }); },
          [] (PanelKeys& t)
          { return t.window->pedalboardOverlay != nullptr; } },
    };
    return all;
}
} // namespace

TEST_F (PanelKeys, EveryPanelTakesEveryKeyAndEscapeClosesItWhetherTheRollOrTheGridHadTheKeys)
{
    for (const auto* holder : { "a note selected in the roll", "the memory grid" })
    {
        const juce::String which (holder);
        for (const auto& panel : panels())
        {
            SCOPED_TRACE (juce::String (panel.name) + ", " + which);
            open();
            processor->setSlotPattern (0, patternFrom (". . . . 36"), "Paint notes");
            processor->setSlotPattern (2, patternFrom ("30 . 31"), "Paint notes");
            page().refresh();

            // The keys to the roll (a note clicked: selected) or the grid (a
            // slot clicked); they move it.
            if (which.contains ("roll"))
            {
                stage->click (roll(), noteOn (4));
                ASSERT_TRUE (roll().hasKeyboardFocus (false));
                ASSERT_TRUE (roll().selection[4]);
            }
            else
            {
                stage->click (grid(), grid().cellBounds (2).getCentre());
                ASSERT_EQ (processor->getCurrentSlot(), 2);
            }

            const auto before = under();
            ASSERT_TRUE (before.undo.isNotEmpty()) << "Ctrl+Z would have something to undo";
            panel.open (*this);
            ASSERT_TRUE (panel.isOpen (*this)) << "did not open";
            if (which.contains ("roll"))
                Stage::saveScreenshot (*window, "window-panel-" + juce::String (panel.name).upToFirstOccurrenceOf (",", false, false).replaceCharacter (' ', '-'));

            stage->tap (zarn::uitest::fake::Key::up);
            stage->tap (zarn::uitest::fake::Key::right);
            stage->type (" ");
            ctrlZ();
            EXPECT_EQ (under(), before) << "a key reached what lies under the panel";
            EXPECT_TRUE (panel.isOpen (*this)) << "a key closed it";

            stage->pressEscape();
            EXPECT_TRUE (Stage::runUntil ([&]
                                          { return ! panel.isOpen (*this); }))
                << "Escape did not close it";
            Stage::settle();

            // The keys are back with the roll or the grid.
            stage->tap (zarn::uitest::fake::Key::right);
            if (which.contains ("roll"))
            {
                EXPECT_NE (processor->getPattern(), before.pattern) << "Right does not move the note after the panel closed";
            }
            else
            {
                EXPECT_EQ (processor->getCurrentSlot(), 3) << "Right does not move the grid after the panel closed";
            }
        }
    }
}

TEST_F (PanelKeys, AQuestionOverTheMidiMapDimsItsHeaderLikeTheRestOfTheWindow)
{
    window->showMidiMap();
    ASSERT_NE (window->midiMapOverlay, nullptr);
    auto& map = *window->midiMapOverlay;
    const auto onKey = window->getLocalArea (&map.clearKey, map.clearKey.getLocalBounds()).getCentre();
    const auto onPage = window->getLocalArea (&page(), page().getLocalBounds()).getCentre();
    const auto brightness = [this] (juce::Point<int> p)
    { return Stage::render (*window).getPixelAt (p.x, p.y).getBrightness(); };
    const auto keyLit = brightness (onKey);
    const auto pageUnderMap = brightness (onPage);
    EXPECT_FALSE (window->mapHeaderDim.isVisible());

    auto* question = PanelDialog::show (&page(), "Question", "Go on?", { "Yes", "No" }, {});
    ASSERT_NE (question, nullptr);
    ASSERT_TRUE (window->mapHeaderDim.isVisible());
    EXPECT_EQ (window->mapHeaderDim.getBounds(), map.bar);
    EXPECT_EQ (window->getIndexOfChildComponent (&window->mapHeaderDim), window->getIndexOfChildComponent (&map) + 1);
    EXPECT_GT (window->getIndexOfChildComponent (question), window->getIndexOfChildComponent (&window->mapHeaderDim));
    Stage::saveScreenshot (*window, "window-midi-map-under-a-question");

    // The header's keys as dim as the rest of the window under the map, and
    // the keys still with the question.
    const auto dimFactor = [] (float now, float before)
    { return before > 0.0f ? now / before : 1.0f; };
    const auto keyFactor = dimFactor (brightness (onKey), keyLit);
    const auto pageFactor = dimFactor (brightness (onPage), pageUnderMap);
    EXPECT_LT (keyFactor, 0.5f);
    EXPECT_NEAR (keyFactor, pageFactor * 0.65f, 0.12f);
    EXPECT_TRUE (question->hasKeyboardFocus (true));

    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return zarn::uitest::dialogsOn (*window).empty(); }));
    EXPECT_FALSE (window->mapHeaderDim.isVisible());
    EXPECT_NE (window->midiMapOverlay, nullptr) << "Escape answered the question only";
    EXPECT_TRUE (Stage::runUntil ([&map]
                                  { return map.hasKeyboardFocus (true); }))
        << "the map has the keys again";

    // The About panel over the map dims it the same way.
    window->showAbout();
    EXPECT_TRUE (window->mapHeaderDim.isVisible());
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->aboutPanel == nullptr; }));
    EXPECT_FALSE (window->mapHeaderDim.isVisible());
    EXPECT_NE (window->midiMapOverlay, nullptr);
}
