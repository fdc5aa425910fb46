// The filter calibration on the sound-model page: rows edited live with
// their skewed sliders and typed values, saved as the default only when a
// change is complete, one value changed at a time; the presets key and its
// menu (factory and own presets, save as, delete to the trash, the folder);
// and the question a project with its own calibration asks at start.

#include "SoundFixture.h"

#include "ui/sound/CalibrationMenu.h"
#include "ui/sound/SoundModelPage.h"

#include <cstdlib>
#include <optional>

using zarn::uitest::dialogsOn;
using zarn::uitest::MainWindowTest;
using zarn::uitest::makeProcessor;
using zarn::uitest::menuItem;
using zarn::uitest::menuTexts;
using zarn::uitest::menuWindows;
using zarn::uitest::settingsFile;
using zarn::uitest::Stage;
namespace text = zarn::ui::calibrationtext;

namespace
{
// The fields run cutoff low and high in Hz, envelope low and high in octaves, then accent low and
// high in octaves. The tests expect these values from a program with no saved default, so a new
// factory default must be entered here too.
const zarn::Calibration factoryDefault { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };

// The saved default sits beside the settings file. Tests also use its mere existence as the sign
// that an edit was saved, so they delete it first and look whether it has come back.
juce::File defaultFile()
{
    return settingsFile().getSiblingFile ("Default calibration.klvncal");
}

/** Field by field, exactly. */
::testing::AssertionResult same (const zarn::Calibration& a, const zarn::Calibration& b)
{
    // Exact comparison suits these tests: a value that went through a text box, a key step or a
    // file must come back as the same float, so 3.1f has to match 3.1f and not something close to
    // it. A failure prints both sets.
    if (a.cutoffLowHz == b.cutoffLowHz && a.cutoffHighHz == b.cutoffHighHz && a.envLowOct == b.envLowOct
        && a.envHighOct == b.envHighOct && a.accentLowOct == b.accentLowOct && a.accentHighOct == b.accentHighOct)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.describe() << " is not " << b.describe();
}

// Drives the calibration panel in the real main window. What a gesture did is read from two
// places: the processor's session, which holds the calibration in force, and the files on disk,
// which hold the default and the user's own presets.
class CalibrationTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // Cleared before the base class sets up, so that a default or preset left by a run that
        // broke off cannot change what this test starts with.
        defaultFile().deleteFile();
        zarn::calibration::folder().deleteRecursively();
        MainWindowTest::SetUp();
        // Past the window's start-up calibration question (none here), so
        // that it cannot ask about a calibration a test sets.
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return ! window->settledQuestions.isTimerRunning(); }));
        Stage::settle();
    }

    void TearDown() override
    {
        // The base class tears down first and the files go after it, so anything still written on
        // the way out is removed as well.
        MainWindowTest::TearDown();
        defaultFile().deleteFile();
        zarn::calibration::folder().deleteRecursively();
    }

    CalibrationPanel& openPanel()
    {
        window->showSoundModel();
        Stage::settle();
        // The panel belongs to the overlay's page, so the reference is good only while that
        // overlay stands.
        return window->soundModelOverlay->page.calibration;
    }

    zarn::Calibration current()
    {
        // The copy is made before the lock is let go, so the caller gets six values that belong
        // together, even if the processor changes them right after.
        const juce::ScopedLock sl (processor->sessionLock);
        return processor->session.calibration;
    }

    static juce::Label& valueBox (juce::Slider& slider)
    {
        // A juce::Slider gives no access to its text box, so the box is looked up among the
        // slider's children. The throw makes a slider without one fail the test at once, where a
        // reference could not say "none".
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::runtime_error ("no value box");
    }

    static juce::Button& plusKey (juce::Slider& slider)
    {
        // Matched by its text, since the slider's key for stepping down is a juce::Button child as
        // well.
        for (auto* child : slider.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "+")
                return *b;
        throw std::runtime_error ("no + key");
    }

    void typeInto (juce::Slider& slider, const juce::String& typed)
    {
        // The click opens the box for editing and select-all makes the typed text replace the old
        // value instead of joining it. The modifier is released before typing, or the characters
        // would arrive as shortcuts. Return commits the text.
        stage->click (valueBox (slider));
        stage->holdKeys (juce::ModifierKeys::commandModifier);
        stage->type ("a");
        stage->releaseKeys();
        stage->type (typed);
        stage->pressReturn();
    }

    /** The newest dialog, once one shows; null when none does. */
    PanelDialog* dialog()
    {
        // A timeout is not an error here: the list is read again and an empty one gives null. A
        // dialog that is already open satisfies the wait at once, so where one dialog follows
        // another, use dialogTitled.
        Stage::runUntil ([this]
                         { return ! dialogsOn (*window).empty(); });
        const auto open = dialogsOn (*window);
        return open.empty() ? nullptr : open.back();
    }

    /** The newest dialog once it is the one titled title; null when it does
        not come. */
    PanelDialog* dialogTitled (const juce::String& title)
    {
        // Looked up afresh on each poll, because the earlier dialog may still be the newest one
        // when the wait begins, and a pointer kept from then could outlive it.
        const auto newest = [this]
        {
            const auto open = dialogsOn (*window);
            return open.empty() ? nullptr : open.back();
        };
        Stage::runUntil ([&]
                         { return newest() != nullptr && newest()->title == title; });
        return newest() != nullptr && newest()->title == title ? newest() : nullptr;
    }

    /** Clicks the presets key and returns its menu. */
    juce::Component* openPresetsMenu (CalibrationPanel& panel)
    {
        // Exactly one menu window is expected, so a menu left open by an earlier step shows up
        // here. The check is an EXPECT because ASSERT cannot be used in a function that returns a
        // value; callers test for null themselves.
        stage->click (panel.presetsKey);
        EXPECT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().size() == 1; }));
        return menuWindows().empty() ? nullptr : menuWindows().front();
    }

    void saveUserPreset (const juce::String& name, const zarn::Calibration& c)
    {
        // The name goes into the file name unescaped, so pass names without characters such as a
        // slash. An ASSERT that fails in here leaves this helper, not the test that called it.
        juce::String error;
        ASSERT_TRUE (zarn::calibration::save (name, c, zarn::calibration::folder().getChildFile (name + ".klvncal"), error)) << error;
    }
};
} // namespace

TEST (CalibrationText, HertzAndOctavesAsTheRowsShowAndReadThem)
{
    EXPECT_EQ (text::hzText (200.0), "200 Hz");
    EXPECT_EQ (text::hzText (2500.0), "2.5 kHz");
    EXPECT_EQ (text::hzText (20000.0), "20 kHz");
    EXPECT_EQ (text::hzText (1000.0), "1 kHz");
    // Rounding comes before the choice of unit: 999.5 rounds to 1000 and so reads as 1 kHz, while
    // 999.4 rounds to 999 and stays in Hz.
    EXPECT_EQ (text::hzText (999.5), "1 kHz");
    EXPECT_EQ (text::hzText (999.4), "999 Hz");
    EXPECT_EQ (text::hzText (402.5), "402 Hz") << "halves to even";

    // Typed text, and the value it gives (none: the text changes nothing).
    const std::pair<const char*, std::optional<double>> hertz[] = {
        { "2.5k", 2500.0 }, { "2.5 kHz", 2500.0 }, { " 200", 200.0 }, { "200 Hz", 200.0 }, { "1e3", 1000.0 }, { "+300", 300.0 },
        { "K", {} }, { "hz", {} }, { "inf", {} }, { "nan", {} }, { "abc", {} }, { "kilo", {} }, { "-3000", {} }, { "0", {} }, { "", {} }, { "-", {} }, { ".", {} },
    };
    // A k scales by 1000, so "2.5k" gives 2500, and an exponent is read too. Zero and negative
    // numbers give no value, nor does a unit without a number. Two empty optionals compare equal,
    // which is how the refused texts pass.
    for (const auto& [t, v] : hertz)
        EXPECT_EQ (text::hzValue (t), v) << t;

    EXPECT_EQ (text::octText (0.5), "0.5 oct");
    EXPECT_EQ (text::octText (3.0), "3.0 oct");
    const std::pair<const char*, std::optional<double>> octaves[] = {
        { "2.5 oct", 2.5 }, { "0", 0.0 }, { ".5", 0.5 }, { "abc", {} }, { "nan", {} }, { "-1", {} }, { "oct", {} },
    };
    // Unlike a cutoff, an octave amount may be 0; below zero it is refused.
    for (const auto& [t, v] : octaves)
        EXPECT_EQ (text::octValue (t), v) << t;
}

TEST_F (CalibrationTest, RowsAreSkewedAndATypedValueIsReadWithItsUnit)
{
    auto& panel = openPanel();
    // The index follows the order of the calibration's fields: 0 and 1 are the cutoff's low and
    // high, 2 and 3 the envelope's.
    auto& low = panel.sliderFor (0);
    auto& high = panel.sliderFor (1);
    // The middle of a slider's travel is checked, because a skew shows most clearly there: on a
    // straight scale it would be the mean of the two ends.
    EXPECT_NEAR (low.proportionOfLengthToValue (0.5), 200.0, 0.5);
    EXPECT_NEAR (high.proportionOfLengthToValue (0.5), 3000.0, 0.5);
    EXPECT_NEAR (panel.sliderFor (2).proportionOfLengthToValue (0.5), 4.0, 0.001);
    // The key shows the name of a preset with the values in force. The edit below matches none, so
    // the text turns to "your own values".
    EXPECT_EQ (panel.presetsKey.getButtonText(), "Kelvane (factory default)  v");
    EXPECT_EQ (high.getTextFromValue (high.getValue()), "2.5 kHz");

    typeInto (high, "3.5k");
    EXPECT_FLOAT_EQ (current().cutoffHighHz, 3500.0f);
    EXPECT_EQ (valueBox (high).getText(), "3.5 kHz");
    EXPECT_EQ (panel.presetsKey.getButtonText(), "your own values  v");
    EXPECT_TRUE (same (zarn::calibration::loadDefault (defaultFile()), current())) << "a typed value is saved as the default";

    // Past the row's upper end: 25000 is held at 20000, both in the processor and in the box.
    typeInto (high, "25000");
    EXPECT_FLOAT_EQ (current().cutoffHighHz, 20000.0f);
    EXPECT_EQ (valueBox (high).getText(), "20 kHz");

    // Only the value edited changes; a low cutoff above 90 % of the high one
    // is held there.
    typeInto (high, "1000");
    typeInto (low, "2000");
    // The high cutoff was set to 1000 first, so the limit for the low is 0.9 x 1000 = 900 and the
    // typed 2000 ends there. The high keeps its 1000.
    EXPECT_TRUE (same (current(), { 900.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 2.0f }));
    EXPECT_EQ (valueBox (low).getText(), "900 Hz");

    // A high below its low stops at the low; the low never moves.
    typeInto (panel.sliderFor (2), "0.6");
    // The low of 0.6 was accepted because the high still stood at 1.0. Now 0.2 would go below it,
    // so the high ends at 0.6 and both are equal.
    typeInto (panel.sliderFor (3), "0.2");
    EXPECT_TRUE (same (current(), { 900.0f, 1000.0f, 0.6f, 0.6f, 0.0f, 2.0f }));
    Stage::saveScreenshot (*window, "calibration-panel");
}

TEST_F (CalibrationTest, TextThatReadsAsNoValueChangesNothingAndSavesNothing)
{
    auto& panel = openPanel();
    // Each value differs from the factory default, so a refused text that reset its row would be
    // noticed as well as one that was applied.
    const zarn::Calibration mine { 150.0f, 3000.0f, 0.5f, 2.0f, 0.2f, 1.5f };
    ASSERT_TRUE (processor->setCalibration (mine, false).isEmpty());
    // Brings the rows up to date at once, so that the texts noted below are those of the new
    // values and not of the old ones.
    panel.fromProcessor();
    // From here on, a default file that exists means some text was saved.
    defaultFile().deleteFile();

    const char* unreadable[] = { "abc", "nan", "kilo", "-3000", "inf", "k", "-", "." };
    for (int index = 0; index < 6; ++index)
    {
        auto& slider = panel.sliderFor (index);
        // Noted before anything is typed: after each refused text the box has to go back to
        // exactly this.
        const auto shown = valueBox (slider).getText();
        for (const auto* typed : unreadable)
        {
            SCOPED_TRACE (::testing::Message() << "row value " << index << ", \"" << typed << "\"");
            typeInto (slider, typed);
            EXPECT_TRUE (same (current(), mine));
            EXPECT_EQ (valueBox (slider).getText(), shown);
            EXPECT_FALSE (defaultFile().exists()) << "nothing is saved as the default";
        }
    }

    // The same box still takes a value that reads.
    typeInto (panel.sliderFor (1), "4k");
    EXPECT_FLOAT_EQ (current().cutoffHighHz, 4000.0f);
    // The file does come once a value is accepted, which gives the checks for its absence above
    // their meaning.
    EXPECT_TRUE (defaultFile().existsAsFile());
}

TEST_F (CalibrationTest, EditingOneRowLeavesTheOthersAsTheProcessorHasThemEvenOutsideTheRows)
{
    // Values a project may hold beyond the rows' ranges.
    const zarn::Calibration wide { 3000.0f, 8000.0f, 0.5f, 3.0f, 0.0f, 2.0f };
    ASSERT_TRUE (processor->setCalibration (wide, false).isEmpty());
    auto& panel = openPanel();
    // The row can show no more than 2000 while the processor holds 3000. The two must be allowed
    // to differ, or opening the panel would alter the project.
    EXPECT_DOUBLE_EQ (panel.sliderFor (0).getValue(), 2000.0) << "shown at the range's end";

    // One click adds 0.1 octave, from 3.0 to 3.1. If the panel wrote all its rows back, the low
    // cutoff would drop from 3000 to the 2000 its slider shows.
    stage->click (plusKey (panel.sliderFor (3)));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return same (current(), { 3000.0f, 8000.0f, 0.5f, 3.1f, 0.0f, 2.0f }); }));
    // Repeats the condition just waited for, because a wait that times out says only that it
    // failed, while this one prints both calibrations.
    EXPECT_TRUE (same (current(), { 3000.0f, 8000.0f, 0.5f, 3.1f, 0.0f, 2.0f }));
    EXPECT_FALSE (plusKey (panel.sliderFor (3)).hasKeyboardFocus (false)) << "Return and Space stay the window's";
}

TEST_F (CalibrationTest, ADragFollowsLiveAndSavesTheDefaultOnceItEnds)
{
    auto& panel = openPanel();
    auto& envHigh = panel.sliderFor (3);
    auto& plus = plusKey (envHigh);
    const auto centre = plus.getLocalBounds().getCentre().toFloat();

    // Dragging up on the + key raises the value. The last argument keeps the button down, so the
    // state in the middle of the drag can be looked at.
    stage->drag (plus, centre, centre - juce::Point<float> (0.0f, 60.0f), 6, false);
    Stage::settle();
    // How far 60 px takes the value is left open; the test asks only that it rose from 1.0.
    const auto during = current().envHighOct;
    EXPECT_GT (during, 1.0f) << "the sound follows";
    EXPECT_FALSE (defaultFile().exists()) << "nothing saved while dragging";

    stage->release();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return defaultFile().existsAsFile(); }));
    EXPECT_TRUE (same (zarn::calibration::loadDefault (defaultFile()), current()));
    // The dragged value is compared with itself on purpose: this check is about the other five,
    // which must be as they were.
    EXPECT_TRUE (same (current(), { 100.0f, 2500.0f, 0.0f, current().envHighOct, 0.0f, 2.0f }));
}

TEST_F (CalibrationTest, ChangesMadeElsewhereShowWithoutBeingAppliedBack)
{
    auto& panel = openPanel();
    saveUserPreset ("Squelch", { 150.0f, 4000.0f, 0.5f, 2.0f, 0.0f, 1.5f });
    // Read after the panel has opened, so that only changes from here on are counted.
    const auto changes = processor->modelChangeCount.load();

    ASSERT_TRUE (processor->setCalibration ({ 150.0f, 4000.0f, 0.5f, 2.0f, 0.0f, 1.5f }, false).isEmpty());
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return panel.presetsKey.getButtonText() == "Squelch  v"; }));
    EXPECT_DOUBLE_EQ (panel.sliderFor (1).getValue(), 4000.0);
    // One change is the call above. If refreshing the sliders sent their values back to the
    // processor, the count would be higher. The wait before this gives the panel time to refresh,
    // so such an echo would have had its chance.
    EXPECT_EQ (processor->modelChangeCount.load(), changes + 1) << "shown, not set again";
    EXPECT_FALSE (defaultFile().exists());
}

TEST_F (CalibrationTest, ThePresetsMenuListsTicksAndApplies)
{
    // Chosen for the ticks below: "Mine" has the factory default's values, and the two others
    // share one set between them.
    saveUserPreset ("Mine", { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f });
    saveUserPreset ("Other A", { 300.0f, 5000.0f, 0.0f, 2.0f, 0.0f, 1.0f });
    saveUserPreset ("Other B", { 300.0f, 5000.0f, 0.0f, 2.0f, 0.0f, 1.0f });
    auto& panel = openPanel();

    auto* menu = openPresetsMenu (panel);
    ASSERT_NE (menu, nullptr);
    const auto texts = menuTexts (*menu);
    Stage::saveScreenshot (*menu, "calibration-menu");
    ASSERT_GE (texts.size(), 10);
    EXPECT_EQ (texts[0], "Factory");
    EXPECT_EQ (texts[1], "Kelvane  - the factory default");
    const auto yours = texts.indexOf ("Yours");
    ASSERT_GT (yours, 1);
    EXPECT_EQ (texts[yours + 1], "Mine");
    EXPECT_EQ (texts[yours + 2], "Other A");
    EXPECT_EQ (texts.strings.getLast(), "Show the presets folder");
    // Counted from the end, so the check holds however many factory presets stand at the top.
    EXPECT_EQ (texts[texts.size() - 2], "Delete one of yours");
    EXPECT_EQ (texts[texts.size() - 3], "Save calibration as a preset...");

    // Ticks: the factory default only, not the user preset of equal values.
    auto actions = std::make_shared<std::vector<std::function<void()>>>();
    juce::PopupMenu built;
    // Ticks are read from a second menu built by the same function, since its items can be walked
    // through and carry their tick as a flag.
    zarn::ui::calibrationmenu::addItems (built, 1, actions, *processor, panel.presetsKey);
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it (built); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (ticked, juce::StringArray ("Kelvane  - the factory default"));

    stage->click (*menuItem (*menu, "Other B"));
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return same (current(), { 300.0f, 5000.0f, 0.0f, 2.0f, 0.0f, 1.0f }); }));
    EXPECT_TRUE (same (zarn::calibration::loadDefault (defaultFile()), current())) << "chosen presets become the default";

    // Two own presets of the same values and no factory one: both ticked.
    actions->clear();
    juce::PopupMenu again;
    zarn::ui::calibrationmenu::addItems (again, 1, actions, *processor, panel.presetsKey);
    ticked.clear();
    for (juce::PopupMenu::MenuItemIterator it (again); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    // "Other B" was clicked, yet both are ticked: a preset is recognised by its values, not by
    // which entry was chosen. For the same reason the key below shows "Other A", the first that
    // matches.
    EXPECT_EQ (ticked, (juce::StringArray { "Other A", "Other B" }));
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return panel.presetsKey.getButtonText() == "Other A  v"; }));
}

TEST_F (CalibrationTest, ALongNameIsCutWithAnEllipsisAndItsMenuKeepsASaneWidth)
{
    // "Long " and 295 letters make 300 characters. That is too long for a file name on common file
    // systems, so the preset is saved as long.klvncal and the menu has to take the name from
    // inside the file.
    const auto longName = "Long " + juce::String::repeatedString ("abcdefghij", 30).substring (0, 295);
    const zarn::Calibration values { 120.0f, 3000.0f, 0.0f, 2.0f, 0.0f, 1.0f };
    juce::String error;
    ASSERT_TRUE (zarn::calibration::save (longName, values, zarn::calibration::folder().getChildFile ("long.klvncal"), error)) << error;

    auto& panel = openPanel();
    auto* menu = openPresetsMenu (panel);
    ASSERT_NE (menu, nullptr);
    // Returns the text as the menu shows it. The entry must be looked up by that, as the whole
    // name no longer appears there.
    const auto shown = zarn::uitest::expectLongNameCut (*menu, longName);
    Stage::saveScreenshot (*menu, "calibration-menu-long-name");

    // Chosen, it applies the calibration of the whole name.
    stage->click (*menuItem (*menu, shown));
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));
    EXPECT_TRUE (same (current(), values));
}

TEST_F (CalibrationTest, WithoutOwnPresetsThereIsNoYoursAndNothingToDelete)
{
    auto& panel = openPanel();
    auto actions = std::make_shared<std::vector<std::function<void()>>>();
    juce::PopupMenu menu;
    zarn::ui::calibrationmenu::addItems (menu, 1, actions, *processor, panel.presetsKey);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        EXPECT_NE (it.getItem().text, "Yours");
        if (it.getItem().text == "Delete one of yours")
        {
            // The entry is greyed out, not left out, when there is nothing to delete.
            EXPECT_FALSE (it.getItem().isEnabled);
        }
    }
    // The number of factory presets is asked for, not written down, so adding one does not break
    // this test.
    EXPECT_EQ ((int) actions->size(), (int) zarn::calibration::factory().size() + 2);
}

TEST_F (CalibrationTest, SaveAsKeepsTheNameAndAsksBeforeReplacing)
{
    auto& panel = openPanel();
    stage->click (panel.saveKey);
    auto* d = dialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->title, "Save the calibration as a preset");
    EXPECT_EQ (d->message.getText(), "cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct.");
    ASSERT_NE (d->textField, nullptr);
    EXPECT_EQ (d->textField->getText(), "My calibration");
    Stage::saveScreenshot (*window, "calibration-save-as");

    // The spaces around the name are dropped. The slash and the colon cannot stand as they are in
    // the file name and become %2F and %3A, while the preset is still listed as a/b:c.
    d->textField->setText ("  a/b:c  ");
    stage->pressReturn();
    const auto file = zarn::calibration::folder().getChildFile ("a%2Fb%3Ac.klvncal");
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return file.existsAsFile(); }));
    const auto user = zarn::calibration::user();
    ASSERT_EQ (user.size(), 1u);
    EXPECT_EQ (user[0].name, "a/b:c");

    // The same name again, with other values: asked first; Cancel keeps it.
    ASSERT_TRUE (processor->setCalibration ({ 200.0f, 3000.0f, 0.0f, 1.0f, 0.0f, 2.0f }, false).isEmpty());
    stage->click (panel.saveKey);
    d = dialog();
    ASSERT_NE (d, nullptr);
    d->textField->setText ("a/b:c");
    stage->pressReturn();
    // The naming dialog may still be open at this point, so the wait is for this title and not for
    // just any dialog.
    d = dialogTitled ("Replace the calibration preset?");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->message.getText(), "A calibration named \"a/b:c\" is already there (" + file.getFullPathName() + "). Replace it with this one?");
    stage->pressEscape();
    Stage::settle();
    // The processor now has a low cutoff of 200, so finding the factory values in the file shows
    // that Cancel wrote nothing.
    EXPECT_TRUE (same (zarn::calibration::user()[0].calibration, factoryDefault));

    // Replace saves the values in force.
    stage->click (panel.saveKey);
    d = dialog();
    d->textField->setText ("a/b:c");
    stage->pressReturn();
    d = dialogTitled ("Replace the calibration preset?");
    ASSERT_NE (d, nullptr);
    stage->click (*d->keys[0]);
    EXPECT_TRUE (Stage::runUntil ([]
                                  { return zarn::calibration::user()[0].calibration.cutoffLowHz == 200.0f; }));

    // A name of only spaces saves nothing.
    stage->click (panel.saveKey);
    d = dialog();
    d->textField->setText ("   ");
    stage->pressReturn();
    Stage::settle();
    EXPECT_EQ (zarn::calibration::user().size(), 1u);
    EXPECT_TRUE (dialogsOn (*window).empty());
}

TEST_F (CalibrationTest, APresetThatCannotBeWrittenIsReported)
{
    auto& panel = openPanel();
    const auto folder = zarn::calibration::folder();
    folder.getParentDirectory().createDirectory();
    // A plain file in the folder's place makes creating the folder fail whatever the user's rights
    // are, which a write-protected folder would not do for root.
    folder.replaceWithText ("a file where the folder should be");

    stage->click (panel.saveKey);
    auto* d = dialog();
    ASSERT_NE (d, nullptr);
    d->textField->setText ("Acid");
    stage->pressReturn();
    d = dialogTitled ("Calibration not saved");
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (d->message.getText().startsWith ("\"Acid\": could not make the folder ")) << d->message.getText();
    EXPECT_TRUE (d->message.getText().endsWith ("."));
    stage->pressReturn();
    Stage::settle();
    folder.deleteFile();
}

TEST_F (CalibrationTest, DeletingMovesThePresetToTheTrashAndAsksBeforeDeletingForGood)
{
    saveUserPreset ("Old", { 300.0f, 5000.0f, 0.0f, 2.0f, 0.0f, 1.0f });
    saveUserPreset ("Older", { 310.0f, 5000.0f, 0.0f, 2.0f, 0.0f, 1.0f });
    const auto old = zarn::calibration::folder().getChildFile ("Old.klvncal");
    const auto older = zarn::calibration::folder().getChildFile ("Older.klvncal");
    auto& panel = openPanel();

    // Goes through the menu up to the question and leaves that open for the caller to answer. The
    // submenu is a second menu window, the last in the list, and both must be gone before the
    // dialog is looked for.
    const auto askToDelete = [&] (const juce::String& name)
    {
        auto* menu = openPresetsMenu (panel);
        ASSERT_NE (menu, nullptr);
        stage->click (*menuItem (*menu, "Delete one of yours"));
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().size() == 2; }));
        stage->click (*menuItem (*menuWindows().back(), name));
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }));
        Stage::settle();
    };

    askToDelete ("Old");
    auto* d = dialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->title, "Delete the calibration preset?");
    EXPECT_EQ (d->message.getText(), "Delete \"Old\" (" + old.getFullPathName() + ")? It goes to the trash.");
    stage->click (*d->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return ! old.exists(); }));
    // The desktop trash under XDG_DATA_HOME keeps the file itself in "files" and a record of where
    // it came from in "info". Both are checked, as a file manager needs the record to restore it.
    const auto trash = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Trash");
    EXPECT_TRUE (trash.getChildFile ("files/Old.klvncal").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Old.klvncal.trashinfo").existsAsFile());

    // No trash to be had: say so and ask; Cancel keeps the file, the
    // second key deletes it for good.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto blocked = juce::File::createTempFile ("no-trash");
    blocked.createDirectory();
    // With a file where the Trash folder belongs, the move must fail once XDG_DATA_HOME points
    // here.
    blocked.getChildFile ("Trash").replaceWithText ("a file where the trash should be");
    ::setenv ("XDG_DATA_HOME", blocked.getFullPathName().toRawUTF8(), 1);

    askToDelete ("Older");
    stage->click (*dialog()->keys[0]);
    d = dialogTitled ("Not moved to the trash");
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->message.getText(), "\"Older\" could not be moved to the trash (" + older.getFullPathName() + "). Delete it for good? This cannot be undone.");
    EXPECT_EQ (d->keys[0]->getButtonText(), "Delete for good");
    Stage::saveScreenshot (*window, "calibration-delete-for-good");
    stage->pressEscape();
    Stage::settle();
    EXPECT_TRUE (older.existsAsFile());

    // Cancel ended the whole deletion, so it starts again from the menu and goes through both
    // questions.
    askToDelete ("Older");
    stage->click (*dialog()->keys[0]);
    d = dialogTitled ("Not moved to the trash");
    ASSERT_NE (d, nullptr);
    stage->click (*d->keys[0]);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! older.exists(); }));

    ::setenv ("XDG_DATA_HOME", dataHome.toRawUTF8(), 1);
    blocked.deleteRecursively();
}

//==============================================================================
namespace
{
// Tests the question asked as a window opens. The project has to hold its calibration before there
// is a window, so SetUp opens none and each test calls openProject, then question.
class StartQuestion : public CalibrationTest
{
protected:
    void SetUp() override
    {
        // Replaces the base SetUp without calling it, since that would open a window too early.
        // The settings file goes as well, so each test starts from a first run's state.
        defaultFile().deleteFile();
        zarn::calibration::folder().deleteRecursively();
        settingsFile().deleteFile();
    }

    /** A processor whose project holds `project` and, when given, the
        default it was decided for; then its window. */
    void openProject (const zarn::Calibration& own, std::optional<zarn::Calibration> decided = std::nullopt)
    {
        // The window and processor of an earlier call go first, so a test can open several
        // projects in a row. Anything needed from the old session must be copied out before.
        close();
        processor = makeProcessor (midi);
        {
            // Filled in before the editor is built, as the question depends on what the session
            // holds when the window starts. The inner scope lets go of the lock before that.
            const juce::ScopedLock sl (processor->sessionLock);
            processor->session.calibration = own;
            processor->session.calibrationDecidedFor = decided;
        }
        window = std::make_unique<KelvaneAudioProcessorEditor> (*processor);
        stage = std::make_unique<Stage> (*window, juce::Point<int> { 20, 20 });
    }

    /** The start question, once the window has settled and asked what it
        asks; null when it asked nothing. */
    PanelDialog* question()
    {
        // Once this timer has stopped, the window has decided whether to ask, so null really means
        // no question and not one that is still to come.
        EXPECT_TRUE (Stage::runUntil ([this]
                                      { return ! window->settledQuestions.isTimerRunning(); }));
        Stage::settle();
        const auto open = dialogsOn (*window);
        return open.empty() ? nullptr : open.front();
    }

    zarn::Calibration decidedFor()
    {
        const juce::ScopedLock sl (processor->sessionLock);
        // With no decision stored this gives six zeros, which match no calibration used here, so
        // the comparison fails with a readable text instead of an exception.
        return processor->session.calibrationDecidedFor.value_or (zarn::Calibration { 0, 0, 0, 0, 0, 0 });
    }

    const zarn::Calibration project { 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f };
};
} // namespace

TEST_F (StartQuestion, AProjectWithItsOwnCalibrationAsksAndEscapeKeepsIt)
{
    openProject (project);
    auto* d = question();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->title, "Filter calibration");
    EXPECT_EQ (d->message.getText(),
               "This project uses its own filter calibration: cutoff 250 Hz - 2.5 kHz, env mod 0.5 - 3 oct, accent 0 - 2 oct (TB-303).\n\n"
               "Your default is now: cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct (Kelvane).\n\n"
               "Keep this project's, so it sounds as it did, or use your default? The knobs stay where they are either way; "
               "the sound changes if you switch. (options > Filter and distortion changes it later.)");
    ASSERT_EQ (d->keys.size(), 2);
    EXPECT_EQ (d->keys[0]->getButtonText(), "Use my default");
    EXPECT_EQ (d->keys[1]->getButtonText(), "Keep this project's");
    Stage::saveScreenshot (*window, "calibration-start-question");

    stage->pressEscape();
    Stage::settle();
    EXPECT_TRUE (dialogsOn (*window).empty());
    EXPECT_TRUE (same (current(), project)) << "Escape changes nothing";
    // What is stored is the default that the user was asked about, not the calibration kept. That
    // is how a later start can tell whether the default has changed since.
    EXPECT_TRUE (same (decidedFor(), factoryDefault));

    // Opened again with what it saved: no question until the default changes.
    zarn::SessionSetup saved;
    {
        const juce::ScopedLock sl (processor->sessionLock);
        saved = processor->session;
    }
    openProject (saved.calibration, saved.calibrationDecidedFor);
    EXPECT_EQ (question(), nullptr);

    juce::String error;
    // 120 Hz and 3 kHz differ from the default the decision was stored for, so the same project
    // has to ask again.
    ASSERT_TRUE (zarn::calibration::save ("Default", { 120.0f, 3000.0f, 0.0f, 1.0f, 0.0f, 2.0f }, defaultFile(), error));
    openProject (saved.calibration, saved.calibrationDecidedFor);
    EXPECT_NE (question(), nullptr);
}

TEST_F (StartQuestion, UseMyDefaultAppliesItAndAMatchingProjectAsksNothing)
{
    openProject (project);
    auto* d = question();
    ASSERT_NE (d, nullptr);
    stage->click (*d->keys[0]);
    Stage::settle();
    EXPECT_TRUE (same (current(), factoryDefault));
    // Choosing the default also stores the decision, just as keeping the project's own does.
    EXPECT_TRUE (same (decidedFor(), factoryDefault));

    // No decision is passed here, so it is the equal values alone that keep the question away.
    openProject (factoryDefault);
    EXPECT_EQ (question(), nullptr);
}
