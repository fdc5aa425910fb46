// The scale side of the tools panel under real input: the scale menu, the
// user's own scales, the note toggles, shift from, follow root and snap, and
// the question put after a pattern without a root was read from the
// simulated unit.
// Screenshots: <build>/screenshots/tools-scale-menu.png, tools-root-menu.png,
// tools-unset-prompt.png

#include "ToolsHost.h"

#include "core/PatternText.h"
#include "processor/ScaleMoves.h"
#include "ui/pattern/PatternEditor.h"
#include "unit/ControllerBench.h"

using namespace zarn::uitest;
using kelvane::test::patternFrom;
using kelvane::test::textOf;

namespace
{
using Scales = ToolsTest;

constexpr std::uint16_t major = 0xAB5;
constexpr std::uint16_t minor = 0x5AD;

/** The scale box's menu as rows: "# heading", "---", or "text=id". */
juce::StringArray rowsOf (const juce::PopupMenu& menu)
{
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            rows.add ("# " + item.text);
        else if (item.isSeparator)
            rows.add ("---");
        else
            rows.add (item.text + "=" + juce::String (item.itemID));
    }
    return rows;
}

juce::StringArray presetRows()
{
    return { "# Basic", "Chromatic=1", "Major=2", "Minor=3", "Harmonic minor=4", "Melodic minor=13", "# Modes", "Dorian=5", "Phrygian=6", "Lydian=7", "Mixolydian=8", "Locrian=12", "# Pentatonic and blues", "Minor pentatonic=9", "Major pentatonic=10", "Blues=11", "Major blues=14", "Egyptian=15", "# Trance and acid", "Goa / Phrygian dominant (Hijaz)=16", "# Middle Eastern", "Arabic / double harmonic (Bhairav)=21", "Persian=22", "# Indian", "Raga Todi=23", "Raga Marwa=24", "Raga Purvi=25", "# Eastern European", "Hungarian minor=17", "Hungarian major=18", "Romanian minor (Ukrainian Dorian)=19", "Gypsy=20", "# Japanese", "Hirajoshi=26", "In-sen=27", "Iwato=28", "Kumoi=29", "Pelog (approx.)=30", "# Symmetric and other", "Whole tone=31", "Diminished (half-whole)=32", "Diminished (whole-half)=33", "Neapolitan minor=34", "Neapolitan major=35", "Enigmatic=36", "Prometheus=37" };
}

/** Clicks into a dialog's text field and selects its text, as a user does
    once a menu's window took the keys (the bare test display gives them
    back to no one). */
void takeField (Stage& stage, PanelDialog& dialog)
{
    stage.click (*dialog.textField);
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.type ("a");
    stage.releaseKeys();
}

std::uint16_t maskInForce (KelvaneAudioProcessor& p)
{
    return p.getEditorSettings().scaleMask;
}

} // namespace

TEST_F (Scales, TheScaleMenuListsTheBuiltInScalesYoursAndTheTwoActions)
{
    ToolsHost host (*processor);
    auto& box = host.panel.scaleBox;

    auto expected = presetRows();
    expected.addArray (juce::StringArray { "# Yours", "Custom (notes set by hand)=100", "---", "# Your scales", "Save this scale as yours...=400" });
    EXPECT_EQ (rowsOf (*box.getRootMenu()), expected);
    EXPECT_EQ (box.getSelectedId(), 1) << "C chromatic to begin with";

    // Choosing Minor with the mouse fits the notes (snap to scale is on).
    processor->applyEdit (patternFrom ("24 28 31 33"), "Paint notes");
    Stage stage (host);
    stage.click (box);
    ASSERT_NE (shownMenu(), nullptr);
    Stage::saveScreenshot (*shownMenu(), "tools-scale-menu");
    clickRow (stage, rowOf (*box.getRootMenu(), "Minor"));
    settle();
    EXPECT_EQ (maskInForce (*processor), minor);
    EXPECT_EQ (box.getText(), "Minor");
    EXPECT_NE (textOf (processor->getPattern()), "24 28 31 33");
    EXPECT_EQ (processor->undoDescription(), "Fit notes to scale");

    // A toggle takes a note out: no preset has that mask. Back in: Minor again.
    auto& third = *host.panel.noteToggles[3];
    stage.click (third);
    settle();
    EXPECT_EQ (maskInForce (*processor), minor & ~(1 << 3));
    EXPECT_FALSE (third.on);
    EXPECT_EQ (box.getSelectedId(), 100);
    EXPECT_EQ (box.getText(), "Custom (notes set by hand)");
    stage.click (third);
    settle();
    EXPECT_EQ (box.getText(), "Minor");

    // Choosing "Custom" changes nothing.
    const auto before = processor->getPattern();
    pick (stage, box, "Custom (notes set by hand)");
    EXPECT_EQ (maskInForce (*processor), minor);
    EXPECT_EQ (processor->getPattern(), before);

    // With root F the toggles read from F.
    pick (stage, host.panel.rootBox, "F");
    juce::StringArray labels;
    for (auto* t : host.panel.noteToggles)
        labels.add (t->label);
    EXPECT_EQ (labels.joinIntoString (" "), "F F# G G# A A# B C C# D D# E");
}

TEST_F (Scales, ASavedScaleIsListedUnderYoursByItsTrimmedNameAndCanBeDeleted)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;
    auto& box = panel.scaleBox;
    Stage stage (host);

    // Five notes of the chromatic scale: a mask no preset has.
    processor->setEditorSettings ([&]
                                  {
                                      auto s = processor->getEditorSettings();
                                      s.scaleMask = 0x193; // C C# E G G#
                                      return s; }());
    settle();
    ASSERT_EQ (box.getSelectedId(), 100);

    pick (stage, box, "Save this scale as yours...");
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return openDialog (host) != nullptr; }));
    auto* dialog = openDialog (host);
    EXPECT_EQ (box.getSelectedId(), 100) << "the box shows the scale, not the action";
    EXPECT_EQ (dialog->title, "Save this scale");
    EXPECT_EQ (dialog->message.getText(), "A name for these notes (5 of 12). It will be in the scale menu under \"Yours\", in every project on this computer.");
    ASSERT_NE (dialog->textField, nullptr);
    EXPECT_EQ (dialog->textField->getText(), "My scale");
    ASSERT_EQ (dialog->keys.size(), 2);
    EXPECT_EQ (dialog->keys[0]->getButtonText(), "Save");
    EXPECT_EQ (dialog->keys[1]->getButtonText(), "Cancel");
    Stage::saveScreenshot (host, "tools-save-scale");

    // Spaces around it go; only the first 40 characters are kept.
    const juce::String longName = "phrygian-ish with a raised sixth for the 303 bass.";
    ASSERT_EQ (longName.length(), 50);
    takeField (stage, *dialog);
    stage.type ("  " + longName + "  "); // over the selected default
    stage.click (*keyOf (*dialog, "Save"));
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return ! processor->getUserScales().empty(); }));
    settle();
    const auto saved = longName.substring (0, 40);
    ASSERT_EQ (processor->getUserScales().size(), 1u);
    EXPECT_EQ (processor->getUserScales()[0].name, saved);
    EXPECT_EQ (processor->getUserScales()[0].mask, 0x193);
    EXPECT_EQ (box.getSelectedId(), 200);
    EXPECT_EQ (box.getText(), saved);
    auto rows = rowsOf (*box.getRootMenu());
    EXPECT_EQ (rows.indexOf ("# Yours") + 1, rows.indexOf (saved + "=200"));
    EXPECT_TRUE (rows.contains ("Delete one of yours...=401"));

    // Escape, and a name of spaces, save nothing.
    const auto ask = [&]
    {
        pick (stage, box, "Save this scale as yours...");
        Stage::runUntil ([&]
                         { return openDialog (host) != nullptr; });
        if (auto* d = openDialog (host))
            takeField (stage, *d);
        return openDialog (host);
    };
    ASSERT_NE (ask(), nullptr);
    stage.type ("other");
    stage.pressEscape();
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return openDialog (host) == nullptr; }));
    ASSERT_NE (ask(), nullptr);
    stage.type ("   ");
    stage.pressReturn();
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return openDialog (host) == nullptr; }));
    settle();
    EXPECT_EQ (processor->getUserScales().size(), 1u);

    // Saving "my scale" twice with different masks keeps one, the second, at
    // the end of the list.
    for (const std::uint16_t mask : { std::uint16_t (0x0A5), std::uint16_t (0x4A5) })
    {
        auto s = processor->getEditorSettings();
        s.scaleMask = mask;
        processor->setEditorSettings (s);
        settle();
        ASSERT_NE (ask(), nullptr);
        stage.type ("my scale");
        stage.pressReturn();
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return openDialog (host) == nullptr; }));
        settle();
    }
    const auto mine = processor->getUserScales();
    ASSERT_EQ (mine.size(), 2u);
    EXPECT_EQ (mine[1].name, "my scale");
    EXPECT_EQ (mine[1].mask, 0x4A5);
    // 4A5 is also the Egyptian preset's mask: the box shows the preset.
    EXPECT_EQ (box.getText(), "Egyptian");

    // Delete the long one through its menu.
    pick (stage, box, "Delete one of yours...");
    auto* menu = shownMenu();
    ASSERT_NE (menu, nullptr);
    Stage::saveScreenshot (*menu, "tools-delete-menu");
    clickRow (stage, 1); // the header, then the scales in order
    settle();
    ASSERT_EQ (processor->getUserScales().size(), 1u);
    EXPECT_EQ (processor->getUserScales()[0].name, "my scale");
    rows = rowsOf (*box.getRootMenu());
    EXPECT_EQ (rows.indexOf ("# Yours") + 1, rows.indexOf ("my scale=200"));
}

TEST_F (Scales, ShiftFromFollowRootAndSnapMoveTheNotesAsOneUndoStepEach)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    processor->applyEdit (patternFrom ("26 30 33 . 26"), "Paint notes");
    settle();

    // Shift from D (the notes were written on D) to the root C: down a tone.
    {
        juce::PopupMenu items;
        panel.rootBox.addMenuItems (items, 1);
        juce::StringArray enabled;
        for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
            if (! it.getItem().isSectionHeader && it.getItem().isEnabled)
                enabled.add (it.getItem().text);
        EXPECT_FALSE (enabled.contains ("C")) << "the root in force cannot be chosen";
        EXPECT_EQ (enabled.size(), 11);
    }
    stage.click (panel.rootBox, 3);
    ASSERT_NE (shownMenu(), nullptr);
    Stage::saveScreenshot (*shownMenu(), "tools-root-menu");
    clickRow (stage, 1 + 2); // the header, then C, C#, D
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "24 28 31 . 24");
    EXPECT_EQ (processor->undoDescription(), "Shift from D to C");

    // A new root with follow root on: the notes go with it.
    pick (stage, panel.rootBox, "D");
    EXPECT_EQ (textOf (processor->getPattern()), "26 30 33 . 26");
    EXPECT_EQ (processor->undoDescription(), "Transpose to the new root");

    // Follow root off: the root moves alone, and switching follow root on
    // brings the notes along at once.
    stage.click (panel.followRootLamp, { 10.0f, 13.0f });
    settle();
    ASSERT_FALSE (processor->getEditorSettings().rootTransposes);
    pick (stage, panel.rootBox, "E");
    EXPECT_EQ (textOf (processor->getPattern()), "26 30 33 . 26");
    stage.click (panel.followRootLamp, { 10.0f, 13.0f });
    settle();
    EXPECT_EQ (textOf (processor->getPattern()), "28 32 35 . 28");
    EXPECT_EQ (processor->undoDescription(), "Follow root: D to E");

    // Snap off, a scale the notes leave, snap on: fitted as one step.
    stage.click (panel.snapLamp, { 10.0f, 13.0f });
    settle();
    pick (stage, panel.scaleBox, "Minor pentatonic");
    EXPECT_EQ (textOf (processor->getPattern()), "28 32 35 . 28");
    stage.click (panel.snapLamp, { 10.0f, 13.0f });
    settle();
    EXPECT_EQ (processor->undoDescription(), "Snap to scale");
    for (const auto& step : zarn::domain::played (processor->getPattern()))
    {
        if (step.kind == zarn::domain::Played::note)
        {
            EXPECT_TRUE (zarn::scales::contains ({ 4, 0x4A9 }, step.pitch)) << (int) step.pitch;
        }
    }

    // The global switch moves no note.
    const auto before = processor->getPattern();
    stage.click (panel.globalLamp, { 10.0f, 11.0f });
    stage.click (panel.globalLamp, { 10.0f, 11.0f });
    settle();
    EXPECT_EQ (processor->getPattern(), before);
}

TEST_F (Scales, APatternReadWithoutARootAsksForItWithFourAnswers)
{
    // The tools stand on D major when a pattern written on C is read from the
    // simulated unit through the device controller, on the pattern page.
    const auto written = patternFrom ("24 27 31 . 29", 5); // C D# G F
    const zarn::domain::Scale dMajor { 2, major };
    const auto fromC = zarn::scales::fitNotes (zarn::scales::transposeNotes (written, 2), dMajor);
    const auto kept = zarn::scales::fitNotes (written, dMajor);
    ASSERT_NE (textOf (fromC), textOf (kept));
    struct Case
    {
        const char* key;
        std::string notes; // afterwards
        const char* label;
        bool asksAgain;
    };
    const Case cases[] = {
        { "1. its original root...", textOf (fromC), "Root C: to the scale", true }, // up a tone, then into D major
        { "2. ignore its root", textOf (kept), "Fit notes to scale", true },
        { "3. ignore all", "24 27 31 . 29", "Read from unit", true },
        { "don't ask again", "24 27 31 . 29", "Read from unit", false },
    };
    processor.reset(); // each case has a bench of its own
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        zarn::folders::support().deleteRecursively();
        kelvane::test::ControllerBench bench;
        auto& p = bench.processor;
        auto tools = p.getEditorSettings();
        tools.scaleRoot = 2;
        tools.scaleMask = major;
        p.setEditorSettings (tools);
        bench.unit.setSlotPattern (0, written);

        PatternEditor page (p);
        page.setSize (1096, 722);
        // The page's unit strip made a controller of its own; the bench's
        // answers the link from here on, as a newer window's would.
        bench.makeController();
        auto& panel = page.toolsPanel;
        Stage stage (page);
        bench.controller->readCurrent();
        ASSERT_TRUE (bench.runToIdle());
        EXPECT_EQ (bench.controller->status, "Read group 1, pattern 1 from the unit. Ctrl+Z undoes it.");
        settle();

        ASSERT_TRUE (panel.unsetPrompt->isVisible());
        EXPECT_TRUE (panel.unsetShown);
        for (juce::Component* off : std::initializer_list<juce::Component*> { &panel.scaleBox, &panel.rootBox, &panel.globalLamp, &panel.snapLamp, &panel.followRootLamp, &panel.foldLamp })
            EXPECT_FALSE (off->isEnabled());
        EXPECT_EQ (panel.scaleBox.getText(), "Major") << "the scale in force is kept while it waits";
        EXPECT_EQ (panel.rootBox.getText(), "D");
        if (c.asksAgain && c.key[0] == '1')
        {
            Stage::saveScreenshot (page, "tools-unset-prompt");

            // A dismissed root menu leaves the prompt and the pattern.
            const auto before = p.getPattern();
            stage.click (panel.unsetPrompt->rootKey);
            ASSERT_NE (shownMenu(), nullptr);
            Stage::saveScreenshot (*shownMenu(), "tools-unset-root-menu");
            stage.pressEscape();
            ASSERT_TRUE (menuGone());
            settle();
            EXPECT_TRUE (panel.unsetPrompt->isVisible());
            EXPECT_EQ (p.getPattern(), before);
        }

        auto& prompt = *panel.unsetPrompt;
        auto* key = &prompt.dontAskKey;
        for (auto* k : { &prompt.rootKey, &prompt.fitKey, &prompt.keepKey })
            if (k->getButtonText() == c.key)
                key = k;
        ASSERT_EQ (key->getButtonText(), c.key);
        stage.click (*key);
        if (key == &prompt.rootKey)
        {
            ASSERT_NE (shownMenu(), nullptr);
            clickRow (stage, 1); // the header, then C
        }
        settle();

        EXPECT_FALSE (prompt.isVisible());
        EXPECT_FALSE (p.isScaleUnset (0));
        EXPECT_TRUE (panel.scaleBox.isEnabled());
        EXPECT_TRUE (panel.foldLamp.isEnabled());
        EXPECT_EQ (textOf (p.getPattern()), c.notes);
        EXPECT_EQ (p.undoDescription(), c.label);
        EXPECT_EQ (p.getSlotScale (0), dMajor);

        // The next read asks again, unless the user said not to.
        bench.unit.setSlotPattern (0, patternFrom ("36 . 31", 4));
        bench.controller->readCurrent();
        ASSERT_TRUE (bench.runToIdle());
        settle();
        EXPECT_EQ (prompt.isVisible(), c.asksAgain);
    }
}
