// Every gesture of the pattern page, driven with the real mouse, writes only
// into the slot it began in: when the current slot changes under it (the
// memory grid, a controller, the end of the playing pattern) or an undo
// arrives, what it did so far is one undo step of its own slot and the rest
// of the drag writes nothing. A gesture cut short by the window closing
// keeps its label.

#include "RollFixture.h"

#include "support/SlotTestAccess.h"
#include "ui/kit/Knob.h"

using namespace kelvane::rolltest;
using kelvane::test::patternFrom;

namespace
{
enum class Cut
{
    grid,
    controller,
    patternEnd,
    undoKey
};

const char* nameOf (Cut c)
{
    switch (c)
    {
        case Cut::grid:
            return "grid";
        case Cut::controller:
            return "controller";
        case Cut::patternEnd:
            return "pattern end";
        case Cut::undoKey:
            return "Ctrl+Z";
    }
    return "";
}

/** One gesture: where it presses, where it is when the slot changes, where
    it is released, on which component, with which keys held. */
struct Gesture
{
    const char* name;
    std::function<juce::Component&()> target;
    juce::Point<float> from, middle, to;
    int keys = 0;
    const char* label;
};
} // namespace

class GestureSlot : public RollTest
{
protected:
    PatternEditor& editor() { return page->window.patternEditor; }

    /** 1-A1 holds ". . . 30 . . . 32", 1-A2 "40 41 42 43 44 45 46 47"; 1-A1 is
        current. */
    void twoSlots()
    {
        processor->selectSlot (1);
        processor->applyEdit (patternFrom ("40 41 42 43 44 45 46 47"), "Paint notes");
        settle(); // the page settles the bands the notes are heard in
        processor->selectSlot (0);
        processor->applyEdit (patternFrom (". . . 30 . . . 32"), "Paint notes");
        settle();
    }

    void fresh()
    {
        page.reset();
        processor = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
        page = std::make_unique<RollPage> (*processor);
        twoSlots();
    }

    float laneX (int step) { return (float) zarn::ui::columns::keyColumn + columnWidth() * ((float) step + 0.5f); }

    juce::Point<float> laneCell (const juce::Component& lane, int step) { return { laneX (step), (float) lane.getHeight() / 2.0f }; }

    juce::Point<float> gridCell (int step, int band)
    {
        auto& grid = editor().octaveGrid;
        const auto row = grid.lowestBand() + 4 - band;
        return { laneX (step), grid.rowHeight() * ((float) row + 0.5f) };
    }

    std::vector<Gesture> gestures()
    {
        const auto knob = editor().toolsPanel.densityKnob.slider.getLocalBounds().toFloat().getCentre();
        return {
            { "roll move", [this]() -> juce::Component& { return roll(); }, cell (3, 6), cell (4, 6), cell (5, 6), 0, "Move note" },
            { "roll paint", [this]() -> juce::Component& { return roll(); }, cell (0, 2), cell (1, 2), cell (2, 2), 0, "Paint notes" },
            { "roll draw", [this]() -> juce::Component& { return roll(); }, cell (0, 4), cell (1, 4), cell (2, 4), alt, "Draw note" },
            { "roll resize", [this]() -> juce::Component& { return roll(); }, { roll().columnX (4) - 4.0f, cell (3, 6).y }, cell (4, 6, 0.5f), cell (5, 6, 0.5f), 0, "Resize note" },
            { "accent lane", [this]() -> juce::Component& { return editor().accentLane; }, laneCell (editor().accentLane, 3), laneCell (editor().accentLane, 5), laneCell (editor().accentLane, 7), 0, "Accent on" },
            { "mute lane", [this]() -> juce::Component& { return editor().muteLane; }, laneCell (editor().muteLane, 3), laneCell (editor().muteLane, 5), laneCell (editor().muteLane, 7), 0, "Mute" },
            { "octave grid", [this]() -> juce::Component& { return editor().octaveGrid; }, gridCell (3, 3), gridCell (5, 3), gridCell (7, 3), 0, "Octave" },
            { "density dial", [this]() -> juce::Component& { return editor().toolsPanel.densityKnob.slider; }, knob, knob.translated (0.0f, -40.0f), knob.translated (0.0f, -80.0f), 0, nullptr },
        };
    }

    void cutIn (Stage& stage, Cut how)
    {
        switch (how)
        {
            case Cut::grid:
                processor->selectSlot (1);
                break;
            case Cut::controller:
                processor->requestSlot (1);
                break;
            case Cut::patternEnd:
                SlotTestAccess::switchAtPatternEnd (*processor, 1);
                break;
            case Cut::undoKey:
                stage.holdKeys (juce::ModifierKeys (cmd));
                stage.type ("z");
                stage.holdKeys ({});
                break;
        }
        settle();
    }
};

TEST_F (GestureSlot, EveryGestureWritesOnlyIntoTheSlotItBeganIn)
{
    for (const auto how : { Cut::grid, Cut::controller, Cut::patternEnd, Cut::undoKey })
    {
        for (std::size_t i = 0; i < gestures().size(); ++i)
        {
            fresh();
            const auto g = gestures()[i];
            SCOPED_TRACE (std::string (g.name) + ", cut by " + nameOf (how));
            Stage stage (*page);

            const auto start = processor->getSlot (0);
            const auto second = processor->getSlot (1);
            const auto secondSteps = SlotTestAccess::history (*processor, 1).undo.size();

            if (g.keys != 0)
                stage.holdKeys (juce::ModifierKeys (g.keys));
            stage.drag (g.target(), g.from, g.middle, 4, false);
            settle();
            const auto live = processor->getSlot (0);
            if (g.label != nullptr)
            {
                ASSERT_NE (live, start) << "the gesture was heard at once";
            }

            cutIn (stage, how);
            stage.moveTo (g.target(), g.to);
            Stage::runFor (60);
            stage.release();
            stage.releaseKeys();
            settle();

            // The other slot: untouched, and no step of its own.
            EXPECT_EQ (processor->getSlot (1), second);
            EXPECT_EQ (SlotTestAccess::history (*processor, 1).undo.size(), secondSteps);

            processor->selectSlot (0);
            settle();
            if (how == Cut::undoKey)
            {
                // The undo took back what the gesture did so far; the rest
                // of the drag wrote nothing, and the paint is still there.
                // (A gesture that had changed nothing yet leaves the undo to
                // the paint before it.)
                if (live == start)
                {
                    EXPECT_EQ (processor->redoDescription(), "Paint notes");
                    continue;
                }
                EXPECT_EQ (processor->getSlot (0), start);
                EXPECT_EQ (processor->undoDescription(), "Paint notes");
                if (g.label != nullptr)
                {
                    EXPECT_EQ (processor->redoDescription(), g.label);
                }
                continue;
            }

            EXPECT_EQ (processor->getSlot (0), live);
            if (live == start)
                continue;
            if (g.label != nullptr)
            {
                EXPECT_EQ (processor->undoDescription(), g.label);
            }
            processor->undo();
            settle();
            EXPECT_EQ (processor->getSlot (0), start);
            EXPECT_EQ (processor->undoDescription(), "Paint notes");
        }
    }
}

TEST_F (GestureSlot, ADragCutShortByTheWindowClosingIsOneStepWithItsLabel)
{
    twoSlots();
    const auto start = processor->getSlot (0);

    juce::Component host;
    host.setSize (page->getWidth(), page->getHeight());
    host.addAndMakeVisible (*page);
    Stage stage (host);

    stage.drag (roll(), cell (3, 6), cell (5, 6), 4, false);
    settle();
    EXPECT_EQ (slot(), ". . . . . 30 . 32");
    Stage::saveScreenshot (host, "roll-drag-before-close");

    page.reset();
    stage.release();
    settle();

    EXPECT_EQ (slot(), ". . . . . 30 . 32");
    EXPECT_EQ (processor->undoDescription(), "Move note");
    processor->undo();
    EXPECT_EQ (processor->getSlot (0), start);
}
