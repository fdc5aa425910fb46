// The transport bar under real clicks: the transport keys, the tempo keys,
// the record key with its mode menu and badge, and the host mode's tempo
// and tooltips.

#include "PageFixture.h"
#include "harness/Pixels.h"

#include "core/PatternText.h"
#include "engine/ParamIds.h"
#include "ui/kit/Style.h"

using zarn::uitest::OpenPageTest;
using zarn::uitest::Stage;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
/** The text a slider's box shows. */
juce::String shownText (juce::Slider& slider)
{
    // A JUCE slider keeps its value text in a child Label. The first one found is the box; a
    // slider without a box gives an empty string.
    for (auto* c : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            return label->getText();
    return {};
}

// Works the bar's keys with simulated clicks and typing, then compares three things: the state in
// the processor, the parameter's value and what the bar shows. Changes made by a click on the bar
// can mostly be read at once; those made behind its back reach it through messages or the page's
// timer and have to be waited for.
class TransportKeys : public OpenPageTest
{
protected:
    // Looked up through the page on each call and not stored, because the host test replaces the
    // page.
    TransportBar& bar() { return page->transportBar; }

    // In the order play, pause, stop. Whatever the transport does, exactly one of the three should
    // be true.
    std::vector<bool> lit()
    {
        return { bar().playKey.getToggleState(), bar().pauseKey.getToggleState(), bar().stopKey.getToggleState() };
    }

    // The raw value is in BPM, unlike the parameter's getValue, which runs from 0 to 1.
    float tempo() const { return processor->parameters.getRawParameterValue (zarn::params::id::tempo)->load(); }

    void setTempo (float bpm)
    {
        auto* p = processor->parameters.getParameter (zarn::params::id::tempo);
        // setValueNotifyingHost expects a value from 0 to 1, so the BPM are converted first. Going
        // through the parameter also tells its listeners, which is how the slider learns of the
        // change.
        p->setValueNotifyingHost (p->convertTo0to1 (bpm));
    }

    /** Double-clicks the tempo, as a user does to type one; the box's text
        editor once it shows, or nullptr. */
    juce::TextEditor* openTempoEditor (Stage& stage)
    {
        // The tempo slider is 80 by 28, so this point is its middle.
        stage.doubleClick (bar().tempoSlider, { 40.0f, 14.0f });
        juce::TextEditor* editor = nullptr;
        // The label has no editor until it goes into editing, so the search is repeated while
        // messages run. The outcome of the wait is not checked here: on a timeout the editor is
        // still nullptr, and the callers assert on that.
        Stage::runUntil ([&]
                         {
                             for (auto* c : bar().tempoSlider.getChildren())
                                 if (auto* label = dynamic_cast<juce::Label*> (c))
                                     editor = label->getCurrentTextEditor();
                             return editor != nullptr; });
        return editor;
    }

    /** Chooses item `index` of the open menu (its header is item 0). */
    void chooseMenuItem (Stage& stage, int index)
    {
        // ASSERT macros need a function that returns void, and a failure here leaves only this
        // helper: the calling test goes on to its own checks.
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuOpen(); }));
        stage.click (*openMenuItems()[(size_t) index]);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return ! menuOpen(); }));
        // The menu's answer can arrive after its window has gone, so pending messages are run
        // before the caller looks at the result.
        Stage::settle();
    }
};

TEST_F (TransportKeys, PlayPauseAndStopLightOneKeyEach)
{
    Stage stage (*page);
    EXPECT_EQ (lit(), (std::vector { false, false, true }));

    stage.click (bar().playKey);
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);
    EXPECT_EQ (lit(), (std::vector { true, false, false }));

    stage.click (bar().pauseKey);
    EXPECT_EQ (processor->patternTransport.load(), Transport::pause);
    EXPECT_EQ (lit(), (std::vector { false, true, false }));

    stage.click (bar().stopKey);
    EXPECT_EQ (processor->patternTransport.load(), Transport::stop);
    EXPECT_EQ (lit(), (std::vector { false, false, true }));

    // A transport changed elsewhere (the Space key, a controller) shows
    // within one tick.
    processor->setPatternTransport (Transport::play);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return lit() == std::vector { true, false, false }; }));
    // A button holding the focus would get key presses before the page does, so the play key
    // clicked earlier must not have kept it.
    EXPECT_FALSE (bar().playKey.hasKeyboardFocus (false));
}

TEST_F (TransportKeys, TempoKeysStepWholeBeatsWithinTheParametersRange)
{
    Stage stage (*page);
    // A step ends on a whole beat: 120.4 less 1 is 119.4 and gives 119, while 120.5 plus 1 is
    // 121.5 and gives 122. The last two rows would pass the ends of the range, at 240.6 and 39.2,
    // and are held at 240 and 40.
    for (auto [start, key, expected] : { std::tuple { 120.4f, &bar().tempoDownKey, 119.0f },
                                         { 120.5f, &bar().tempoUpKey, 122.0f },
                                         { 239.6f, &bar().tempoUpKey, 240.0f },
                                         { 40.2f, &bar().tempoDownKey, 40.0f } })
    {
        setTempo (start);
        // The slider follows the parameter a little later. Clicking before it shows the new start
        // could step from the value of the row before.
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return std::abs (bar().tempoSlider.getValue() - start) < 0.01; }));
        stage.click (*key);
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return std::abs (tempo() - expected) < 0.01f; }))
            << start << " " << key->getButtonText() << " gave " << tempo();
    }
    EXPECT_EQ (shownText (bar().tempoSlider), processor->parameters.getParameter (zarn::params::id::tempo)->getCurrentValueAsText());
}

TEST_F (TransportKeys, ADoubleClickOnTheTempoTypesANewOne)
{
    setTempo (90.0f);
    Stage stage (*page);
    auto* editor = openTempoEditor (stage);
    ASSERT_NE (editor, nullptr);
    EXPECT_FLOAT_EQ (tempo(), 90.0f); // not back to the default
    // Selects the old text so that the typed digits replace it instead of being added to it.
    editor->selectAll();
    stage.type ("133.5");
    stage.pressReturn();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return std::abs (tempo() - 133.5f) < 0.01f; }))
        << tempo();
}

TEST_F (TransportKeys, TheTempoBeingTypedIsDrawnInTheBoxsInkAndNonsenseChangesNothing)
{
    setTempo (90.0f);
    Stage stage (*page);
    auto* editor = openTempoEditor (stage);
    ASSERT_NE (editor, nullptr);
    editor->selectAll();
    stage.type ("133");
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return editor->getText() == "133"; }));

    // The digits, not only a selection, stand out of the dark well in the
    // box's own ink.
    editor->setCaretVisible (false);
    // The caret is hidden before this picture is taken, since its bar would otherwise count as ink
    // among the digits.
    const auto image = Stage::render (*editor);
    // The bounds of characters 0 to 3, the three digits, cut to the editor so that only pixels
    // inside the image are read.
    const auto digits = editor->getTextBounds ({ 0, 3 }).getBounds().getIntersection (editor->getLocalBounds());
    ASSERT_FALSE (digits.isEmpty());
    // A pixel near the left edge at half height gives the ground colour against which the ink is
    // measured.
    const auto well = image.getPixelAt (3, editor->getHeight() / 2);
    // Smoothed glyph edges mix ink and ground, and thin digits may have no pixel in the full
    // colour, hence the wide tolerance of 60.
    EXPECT_TRUE (zarn::uitest::colourNear (zarn::uitest::strongestInk (image, digits, well), zarn::ui::style::lcdText, 60));
    Stage::saveScreenshot (bar(), "transport-tempo-typed", 2.0f);
    // Escape must drop the typed 133. A correct result changes nothing, so there is no condition
    // to wait for, only a short fixed time in which a wrong change could show.
    stage.pressEscape();
    Stage::runFor (20);
    EXPECT_FLOAT_EQ (tempo(), 90.0f);

    // Text that reads as no tempo changes nothing.
    for (const auto* typed : { "abc", "nan", "fast", "-", "." })
    {
        stage.doubleClick (bar().tempoSlider, { 40.0f, 14.0f });
        ASSERT_TRUE (Stage::runUntil ([&]
                                      {
                                          // The pointer from the round before belongs to an editor
                                          // that has closed. Each try overwrites it, with nullptr
                                          // until the label opens a new one, so the wait cannot
                                          // end on the old editor.
                                          for (auto* c : bar().tempoSlider.getChildren())
                                              if (auto* label = dynamic_cast<juce::Label*> (c))
                                                  editor = label->getCurrentTextEditor();
                                          return editor != nullptr; }));
        editor->selectAll();
        stage.type (typed);
        stage.pressReturn();
        Stage::runFor (30);
        EXPECT_FLOAT_EQ (tempo(), 90.0f) << typed;
        // The box has to go back to the parameter's own text as well, not keep showing what was
        // typed.
        EXPECT_EQ (shownText (bar().tempoSlider), processor->parameters.getParameter (zarn::params::id::tempo)->getCurrentValueAsText()) << typed;
    }
}

TEST_F (TransportKeys, TheModeMenuChoosesBetweenTakesOnly)
{
    Stage stage (*page);
    EXPECT_EQ (bar().modeKey.getButtonText(), "pass");

    // The header is item 0, so a mode is its item number less 1. "pass" comes last to leave mode 0
    // set, which the second half of the test relies on.
    for (auto [item, mode, text] : { std::tuple { 2, 1, "ovdb" }, { 3, 2, "step" }, { 1, 0, "pass" } })
    {
        stage.click (bar().modeKey);
        chooseMenuItem (stage, item);
        EXPECT_EQ (processor->recordMode.load(), mode);
        EXPECT_EQ (bar().modeKey.getButtonText(), text);
    }

    // A menu opened before the take and answered during it changes nothing.
    stage.click (bar().modeKey);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuOpen(); }));
    // A mouse click outside an open menu would close it, so the key is triggered by a message
    // instead. That runs later, hence the wait for the take to be armed.
    bar().recordKey.triggerClick();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return processor->recordArmed.load(); }));
    // Item 3 would set mode 2. The mode staying at 0 shows that the answer is checked against the
    // take when it arrives, not only when the menu opens.
    chooseMenuItem (stage, 3);
    EXPECT_EQ (processor->recordMode.load(), 0);
    EXPECT_FALSE (bar().modeKey.isEnabled());
}

TEST_F (TransportKeys, TheBadgeCountsATakeInEachMode)
{
    Stage stage (*page);
    for (auto [mode, badge] : { std::pair { 0, "0 pat" }, { 1, "0 notes" }, { 2, "step 1" } })
    {
        processor->recordMode.store (mode);
        // A position left over from an earlier take. The badge must still read "step 1", so arming
        // has to start again from the first step.
        processor->stepRecordPosition = 7;
        stage.click (bar().recordKey);
        EXPECT_TRUE (processor->recordArmed.load());
        EXPECT_TRUE (bar().recordKey.getToggleState());
        EXPECT_TRUE (bar().recordCount.isVisible());
        EXPECT_FALSE (bar().modeKey.isEnabled());
        EXPECT_EQ (bar().recordCount.text, badge);
        EXPECT_EQ (bar().recordKey.getTooltip(), "Stop recording.");

        if (mode == 1)
        {
            processor->recordCount = 1;
            // Setting the count directly tells nobody. The change message makes the bar read it
            // again, and it is delivered later, so the new text is waited for. A count of 1 also
            // checks the singular.
            processor->sendChangeMessage();
            EXPECT_TRUE (Stage::runUntil ([this]
                                          { return bar().recordCount.text == "1 note"; }));
        }

        const auto undoSteps = processor->undoDescription();
        stage.click (bar().recordKey);
        EXPECT_FALSE (processor->recordArmed.load());
        EXPECT_FALSE (bar().recordCount.isVisible());
        EXPECT_TRUE (bar().modeKey.isEnabled());
        // An overdub that changed nothing leaves no undo step.
        EXPECT_EQ (processor->undoDescription(), undoSteps);

        // A pass take in which the pattern never came round.
        if (mode == 0)
        {
            // Stopping with no pass kept still opens a dialog. It is closed here so that the next
            // mode's click on the record key finds the page free.
            ASSERT_TRUE (Stage::runUntil ([this]
                                          { return openDialog (*page) != nullptr; }));
            EXPECT_EQ (openDialog (*page)->title, "Nothing recorded");
            stage.pressReturn();
            EXPECT_TRUE (Stage::runUntil ([this]
                                          { return openDialog (*page) == nullptr; }));
        }
    }
}

TEST_F (TransportKeys, APassTakeHandsOverOnlyPassesThatPlayDifferently)
{
    using kelvane::test::patternFrom;
    Stage stage (*page);
    // The second argument, 12, is all that sets c apart from b: the same notes must still count as
    // a different pattern.
    const auto a = patternFrom ("24 27"), b = patternFrom ("24 29"), c = patternFrom ("24 29", 12);

    // Only neighbours that repeat are merged. Three times a leaves one; a, a, b, b, c, a leaves a,
    // b, c, a, which is four, because the last a follows c and is kept although it equals the
    // first.
    for (auto [kept, title] : { std::pair { std::vector { a, a, a }, "Recorded 1 pattern" },
                                { std::vector { a, a, b, b, c, a }, "Recorded 4 patterns" } })
    {
        stage.click (bar().recordKey);
        ASSERT_TRUE (processor->recordArmed.load());
        // Has to come between the two clicks: the take must be running, and the click that ends it
        // is what reads the passes.
        processor->recordedPasses = kept; // as the pump keeps them while the pattern comes round
        stage.click (bar().recordKey);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return openDialog (*page) != nullptr; }));
        EXPECT_EQ (openDialog (*page)->title, title);
        // Escape discards the offer, so the next row starts with no dialog open.
        stage.pressEscape();
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return openDialog (*page) == nullptr; }));
    }
}

TEST_F (TransportKeys, AHostGivesTheTempoAndTheTooltipsFollowDawSync)
{
    // The page was built on a reference to the processor, so it has to go before the assignment
    // below destroys the old one.
    page.reset();
    processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    page = std::make_unique<PatternEditor> (*processor);
    placePage (*page);
    Stage stage (*page);

    EXPECT_FALSE (bar().tempoDownKey.isEnabled());
    // Both start as true so that the check below can pass only if the call really cleared them.
    bool takesClicks = true, childrenTakeClicks = true;
    bar().tempoSlider.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    // In a host the slider only displays: neither it nor its text box takes the mouse, so a
    // double-click cannot open the editor.
    EXPECT_FALSE (takesClicks || childrenTakeClicks);
    // Until the host has given a tempo, the box shows these words in place of a number.
    EXPECT_EQ (shownText (bar().tempoSlider), "DAW tempo");
    processor->hostTempo.store (128.4);
    // Storing the host's tempo does not by itself update the bar; this call has the message thread
    // pick it up.
    processor->tellMessageThread();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return shownText (bar().tempoSlider) == "128.4 BPM"; }));

    // This parameter is the daw sync switch, 1 for on and 0 for off. It is turned on through the
    // parameter first, so that the click on the lamp below has something to turn off.
    auto* sync = processor->parameters.getParameter (zarn::params::id::playPattern);
    sync->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return bar().stopKey.getTooltip().startsWith ("Stop: silent"); }));
    stage.click (page->dawSyncLamp, { 20.0f, 11.0f });
    // The parameter changes with the click itself, while the tooltips are rewritten when the page
    // next catches up, so only they are waited for.
    EXPECT_LT (sync->getValue(), 0.5f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return bar().stopKey.getTooltip() == "Stop: back to the start."; }));
    EXPECT_TRUE (bar().playKey.getTooltip().contains ("daw sync is off"));
}

} // namespace
