// The tools panel at the page's usual height: where its parts stand, the
// note grid at different widths, every control's caption, tooltip and learn
// target, the dials' readouts and typed values, and the set-only hint.
// Screenshots: <build>/screenshots/tools-panel*.png

#include "ToolsHost.h"

#include "core/PatternText.h"
#include "harness/Pixels.h"

using namespace zarn::uitest;
using kelvane::test::patternFrom;
using kelvane::test::textOf;

namespace
{
using Layout = ToolsTest;

juce::String learnTarget (const juce::Component& c)
{
    return c.getProperties()[zarn::ui::midi::targetProperty].toString();
}

juce::String learnName (const juce::Component& c)
{
    return c.getProperties()[zarn::ui::midi::nameProperty].toString();
}

} // namespace

TEST_F (Layout, AtTheUsualHeightTheKeysDialsAndPromptStandWhereTheyShould)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;
    ASSERT_EQ (panel.getHeight(), 118);

    EXPECT_EQ (panel.evolveKey.getY(), 4);
    EXPECT_EQ (panel.shuffleKey.getY(), 32);
    EXPECT_EQ (panel.generateDie.getY(), 60);
    EXPECT_EQ (panel.randomizeDie.getY(), 88);
    for (auto* key : std::initializer_list<juce::Component*> { &panel.evolveKey, &panel.shuffleKey, &panel.generateDie, &panel.randomizeDie })
        EXPECT_EQ (key->getHeight(), 25);

    EXPECT_EQ (panel.densityKnob.getHeight(), 94);
    EXPECT_EQ (panel.rootsKnob.getHeight(), 94);
    EXPECT_EQ (panel.hintLabel.getY(), 98);
    EXPECT_EQ (panel.evolveKnob.getHeight(), 88);
    EXPECT_EQ (panel.keepRootsLamp.getY(), 92);
    EXPECT_EQ (panel.unsetPrompt->getBounds(), juce::Rectangle<int> (1120 - 252, 4, 250, 110));
    EXPECT_FALSE (panel.unsetPrompt->isVisible());

    // The dividers: after the keys, after the dials, after the shift cluster
    // and before the right block.
    const int colW = panel.evolveKey.getWidth();
    EXPECT_EQ (panel.dividers, (std::vector<int> { colW + 8, colW + 244, colW + 382, 1120 - 256 }));

    // In the window's width the grid's cells are narrower than 44 px: no
    // margin, no row labels.
    EXPECT_EQ (panel.noteToggles[0]->getX(), colW + 390);
    EXPECT_FALSE (panel.weightLabel.isVisible());

    Stage stage (host);
    Stage::saveScreenshot (host, "tools-panel");
}

TEST_F (Layout, TheNoteGridKeepsItsCellsAt44PxAndCentresThem)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;
    const int colW = panel.evolveKey.getWidth();

    struct Case
    {
        int gridW;
        int margin;
        bool rowLabels;
    };
    // 12 cells of 44 px take 528 px.
    const Case cases[] = { { 596, 34, true }, { 594, 33, false }, { 700, 86, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gridW);
        panel.setSize (c.gridW + colW + 652, 118);
        const int left = colW + 390 + c.margin;
        EXPECT_EQ (panel.noteToggles[0]->getX(), left);
        EXPECT_EQ (panel.noteToggles[11]->getRight(), left + 528);
        EXPECT_EQ (panel.weightBoxes[5]->getBounds(), juce::Rectangle<int> (left + 5 * 44 + 2, 36, 40, 22));
        EXPECT_EQ (panel.shareBoxes[5]->getBounds(), juce::Rectangle<int> (left + 5 * 44 + 2, 62, 40, 22));
        EXPECT_EQ (panel.weightLabel.isVisible(), c.rowLabels);
        EXPECT_EQ (panel.octaveLabel.getBounds(), juce::Rectangle<int> (left - 44, 62, 42, 22));
    }

    // Too narrow for a grid: every cell is empty, nothing fails.
    panel.setSize (400, 118);
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ (panel.noteToggles[k]->getWidth(), 0);
        EXPECT_EQ (panel.weightBoxes[k]->getWidth(), 0);
    }
    EXPECT_EQ (panel.gridCaption.getWidth(), 0);
}

TEST_F (Layout, EveryControlCarriesItsCaptionTooltipAndLearnTarget)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;

    struct Case
    {
        juce::Component* control;
        const char* target;
        const char* name;
        const char* caption; // empty: none to check
    };
    const Case cases[] = {
        { &panel.scaleBox, "ui:tools.scale", "scale", "" },
        { &panel.rootBox, "ui:tools.root", "root", "" },
        { &panel.foldLamp, "ui:tools.fold", "fold to scale", "fold to scale" },
        { &panel.globalLamp, "ui:tools.global", "global scale", "global scale" },
        { &panel.snapLamp, "ui:tools.snap", "snap to scale", "snap to\nscale" },
        { &panel.followRootLamp, "ui:tools.transpose", "follow root", "follow\nroot" },
        { &panel.shiftLeftKey, "ui:tools.shiftLeft", "shift <", "<" },
        { &panel.shiftRightKey, "ui:tools.shiftRight", "shift >", ">" },
        { &panel.shiftDownKey, "ui:tools.shiftDown", "shift v", "v" },
        { &panel.shiftUpKey, "ui:tools.shiftUp", "shift ^", "^" },
        { &panel.revertKey, "ui:tools.revert", "revert", "revert" },
        { &panel.byDegreeLamp, "ui:tools.byDegree", "by scale", "by scale" },
        { &panel.randomizeDie, "ui:tools.randomize", "randomize pattern", "pattern" },
        { &panel.shuffleKey, "ui:tools.randomizeNotes", "shuffle notes", "notes" },
        { &panel.generateDie, "ui:tools.generate", "randomize notes", "notes" },
        { &panel.densityKnob, "ui:tools.density", "density", "" },
        { &panel.rootsKnob, "ui:tools.roots", "roots", "" },
        { &panel.evolveKey, "ui:tools.evolve", "evolve", "evolve" },
        { &panel.evolveKnob, "ui:tools.evolveAmount", "evolve amount", "" },
        { &panel.keepRootsLamp, "ui:tools.evolveKeepRoots", "evolve: keep roots", "keep\nroots" },
        { &panel.slidesBox, "ui:tools.slides", "slides", "" },
        { &panel.tiesBox, "ui:tools.ties", "ties", "" },
        { &panel.accentsBox, "ui:tools.accents", "accents", "" },
        { panel.noteToggles[0], "ui:tools.note0", "note 1 in scale", "" },
        { panel.noteToggles[11], "ui:tools.note11", "note 12 in scale", "" },
        { panel.weightBoxes[3], "ui:tools.weight3", "weight 4", "" },
        { panel.shareBoxes[11], "ui:tools.octaveShare11", "octave share 12", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        EXPECT_EQ (learnTarget (*c.control), c.target);
        EXPECT_EQ (learnName (*c.control), c.name);
        if (auto* button = dynamic_cast<juce::Button*> (c.control); button != nullptr && *c.caption != 0)
        {
            EXPECT_EQ (button->getButtonText(), c.caption);
            EXPECT_FALSE (button->getWantsKeyboardFocus());
        }
        // Every control explains itself; a knob's tooltip is on its slider.
        auto* tipped = dynamic_cast<juce::TooltipClient*> (c.control);
        if (auto* knob = dynamic_cast<Knob*> (c.control))
            tipped = &knob->slider;
        ASSERT_NE (tipped, nullptr);
        EXPECT_TRUE (tipped->getTooltip().isNotEmpty());
    }

    // Texts that name keys use this platform's words, once.
    EXPECT_EQ (panel.gridCaption.getText(), "Top: how often each note is chosen. Under it: how often it goes to another octave. Ctrl: all at once.");
    // Alt with the mouse comes with its right-click way.
    EXPECT_EQ (panel.tiesBox.getTooltip(), "How many steps hold the note before them, 0 to 100. Drag up or down, or double-click to type. Hold Shift+Alt (or right-click \"set only\" below the weights) to set it without changing the pattern: the next randomize uses it.");
    EXPECT_TRUE (panel.randomizeDie.getTooltip().contains ("Hold Alt and click (or right-click and choose it) to reset instead"));
    EXPECT_TRUE (panel.weightBoxes[0]->getTooltip().contains ("hold Ctrl to set every note at once; hold Shift+Alt (or right-click \"set only\" below the weights) to set it"));
    EXPECT_EQ (panel.hintLabel.getText(), "Shift+Alt or right-click: set only");
    EXPECT_EQ (panel.rootLabel.getText(), "root");
    EXPECT_EQ (panel.weightLabel.getText(), "weight");
    EXPECT_EQ (panel.octaveLabel.getText(), "octave");
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (panel.noteToggles[k]->getTooltip(), "In or out of the scale. Changing one makes the scale User.");
}

TEST_F (Layout, DialsReadWholePercentsAndTakeTypedValuesWithinTheirRange)
{
    ToolsHost host (*processor);
    auto& panel = host.panel;
    EXPECT_EQ (readoutOf (panel.rootsKnob).getText(), "12 %");
    EXPECT_EQ (readoutOf (panel.evolveKnob).getText(), "30 %");
    EXPECT_EQ (readoutOf (panel.densityKnob).getText(), "100 %");

    Stage stage (host);
    auto& readout = readoutOf (panel.evolveKnob);
    struct Case
    {
        const char* typed;
        double value;
        const char* shown;
    };
    const Case cases[] = { { "150", 1.0, "100 %" }, { "-5", 0.0, "0 %" }, { "12.34", 0.12, "12 %" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        stage.doubleClick (readout, readout.getLocalBounds().toFloat().getCentre());
        ASSERT_TRUE (readout.isBeingEdited());
        readout.getCurrentTextEditor()->selectAll();
        stage.type (c.typed);
        stage.pressReturn();
        EXPECT_DOUBLE_EQ (panel.evolveKnob.slider.getValue(), c.value);
        EXPECT_EQ (readout.getText(), c.shown);
        EXPECT_DOUBLE_EQ (processor->getEditorSettings().evolve, c.value);
    }

    // A double-click on the knob puts roots back to 12 %; density has no
    // such value.
    panel.rootsKnob.slider.setValue (0.5);
    stage.doubleClick (panel.rootsKnob.slider, panel.rootsKnob.slider.getLocalBounds().toFloat().getCentre());
    EXPECT_DOUBLE_EQ (panel.rootsKnob.slider.getValue(), 0.12);
    EXPECT_FALSE (panel.densityKnob.slider.isDoubleClickReturnEnabled());
}

TEST_F (Layout, ShiftAltShowsTheSetOnlyHintAndMovesASettingWithoutChangingThePattern)
{
    processor->applyEdit (patternFrom ("24 27 31 . 36 - 24 29"), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto before = processor->getPattern();
    const auto undoBefore = processor->undoDescription();

    // Alt first: with Shift already down, X reports the Alt key as Meta and
    // the framework sees no Alt until the mouse moves.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.holdKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return panel.setOnly; }));
    EXPECT_EQ (panel.hintLabel.getText(), "SET ONLY: pattern stays");
    Stage::saveScreenshot (host, "tools-panel-set-only");

    // Density down by a drag, with Shift and Alt held: the setting moves, the
    // pattern stays, no undo step.
    auto& knob = panel.densityKnob.slider;
    const auto centre = knob.getLocalBounds().toFloat().getCentre();
    stage.drag (knob, centre, centre.translated (0.0f, 80.0f));
    settle();
    EXPECT_LT (processor->getEditorSettings().density, 1.0);
    EXPECT_EQ (processor->getPattern(), before);
    EXPECT_EQ (processor->undoDescription(), undoBefore);
    // The randomiser now stands on the moved setting.
    EXPECT_DOUBLE_EQ (panel.baseSettings.density, processor->getEditorSettings().density);

    // A weight box dragged the same way: its number and the base move.
    auto& weight = *panel.weightBoxes[3];
    stage.drag (weight, weight.getLocalBounds().toFloat().getCentre(), weight.getLocalBounds().toFloat().getCentre().translated (0.0f, 30.0f));
    settle();
    EXPECT_LT (weight.getValue(), 100);
    EXPECT_DOUBLE_EQ (processor->getEditorSettings().weights[3], weight.getValue() / 100.0);
    EXPECT_EQ (processor->getPattern(), before);
    EXPECT_EQ (processor->undoDescription(), undoBefore);

    stage.releaseKeys();
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return ! panel.setOnly; }));
    EXPECT_EQ (panel.hintLabel.getText(), "Shift+Alt or right-click: set only");

    // Without the keys the next move shapes the pattern from the new base:
    // density down to 0 silences every step.
    stage.drag (knob, centre, centre.translated (0.0f, 240.0f));
    settle();
    EXPECT_EQ (processor->getEditorSettings().density, 0.0);
    EXPECT_EQ (textOf (processor->getPattern()), "");
    EXPECT_EQ (processor->undoDescription(), "Shape pattern");
}
