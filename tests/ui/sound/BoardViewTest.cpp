// The board's own gestures under real drags: a slot dragged along the board
// moves its pedal (the others make room while it moves, the engine hears of
// it once on release), and the FILTER bar dragged between the slots sets how
// many run before the filter, once, on release.

#include "SoundFixture.h"

#include "ui/sound/BoardView.h"

using zarn::ui::BoardView;
using zarn::uitest::HostGestures;
using zarn::uitest::makeProcessor;
using zarn::uitest::Stage;

namespace
{
class BoardViewTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        stage.reset();
        board.reset();
        processor.reset();
        Stage::settle();
    }

    void show()
    {
        // The stage lets go of the board it shows before that board goes.
        stage.reset();
        board = std::make_unique<BoardView> (rig());
        stage = std::make_unique<Stage> (*board, juce::Point<int> { 20, 40 });
    }

    stomp::Host& rig() { return *processor->stompRig; }

    std::vector<int> pedals()
    {
        std::vector<int> ids;
        for (int s = 0; s < 6; ++s)
            ids.push_back (rig().getPedal (s));
        return ids;
    }

    std::vector<int> slotXs()
    {
        std::vector<int> xs;
        for (auto* p : board->slots)
            xs.push_back (p->getX());
        return xs;
    }

    /** Waits for every slot animation to end. */
    static void settle()
    {
        Stage::runUntil ([]
                         { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> programSkin;
    std::unique_ptr<KelvaneAudioProcessor> processor = makeProcessor (midi);
    std::unique_ptr<BoardView> board;
    std::unique_ptr<Stage> stage;
};
} // namespace

TEST_F (BoardViewTest, SlotsStandOnEitherSideOfTheFilterBar)
{
    struct Case
    {
        int split;
        std::vector<int> xs;
        int bar;
    };
    const Case cases[] = {
        { 0, { 70, 280, 490, 700, 910, 1120 }, 16 },
        { 3, { 16, 226, 436, 700, 910, 1120 }, 646 },
        { 6, { 16, 226, 436, 646, 856, 1066 }, 1276 },
    };
    for (const auto& c : cases)
    {
        rig().setValue (39, (float) c.split);
        show();
        EXPECT_EQ (board->split, c.split);
        EXPECT_EQ (slotXs(), c.xs) << c.split;
        EXPECT_EQ (board->filterBar.getBounds(), juce::Rectangle<int> (c.bar, 30, 40, 346)) << c.split;
        Stage::saveScreenshot (*board, "pedalboard-board-split-" + juce::String (c.split));
    }
    EXPECT_EQ (board->input.getBounds(), juce::Rectangle<int> (40, 380, 60, 84));
    EXPECT_EQ (board->limiter.getBounds(), juce::Rectangle<int> (1100, 409, 84, 26));
    EXPECT_EQ (board->outMeter.getBounds(), juce::Rectangle<int> (1214, 392, 8, 56));
}

TEST_F (BoardViewTest, DraggingASlotMakesRoomAndMovesThePedalOnRelease)
{
    const int ids[] = { 1, 2, 3, 4, 5, 6 };
    for (int s = 0; s < 6; ++s)
        rig().setPedal (s, ids[s]);
    show();
    auto& slot4 = *board->slots[4];
    HostGestures gestures (*processor, "stompSlot2Type");

    // Grab slot 5 on its bare surface, lift it with a short move (the drag
    // starts once the pointer has gone 6 px) and carry it to the second
    // place. Points are the board's: the slot moves with the pointer.
    const juce::Point<float> lift (-8.0f, 0.0f);
    const auto grab = slot4.getPosition().toFloat() + juce::Point<float> (100.0f, 190.0f);
    stage->drag (*board, grab, grab + lift, 1, false);
    EXPECT_EQ (board->dragSlot, 4);

    // Whether slot 3 slides, looked at just after the board has taken each
    // move (a busy machine may end a slide before the move call returns).
    struct SlideProbe final : juce::MouseListener
    {
        explicit SlideProbe (juce::Component& s) : slot (s) {}
        void mouseDrag (const juce::MouseEvent&) override { slid = slid || juce::Desktop::getInstance().getAnimator().isAnimating (&slot); }
        juce::Component& slot;
        bool slid = false;
    } probe (*board->slots[2]);
    board->addMouseListener (&probe, true);
    stage->moveTo (*board, grab + lift + juce::Point<float> ((float) (board->slotX (1) - board->slotX (4)), 0.0f));
    board->removeMouseListener (&probe);
    EXPECT_EQ (board->dragSlot, 4);
    EXPECT_EQ (board->dragTarget, 1);
    EXPECT_TRUE (slot4.lifted);
    EXPECT_EQ (slot4.getX(), board->slotX (1));

    // The slots between slide one place right, animated; nothing has moved
    // in the engine yet.
    EXPECT_TRUE (probe.slid);
    settle();
    EXPECT_EQ (board->slots[1]->getX(), board->slotX (2));
    EXPECT_EQ (board->slots[3]->getX(), board->slotX (4));
    EXPECT_EQ (pedals(), (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
    Stage::saveScreenshot (*board, "pedalboard-board-dragging");

    stage->release();
    Stage::settle();
    EXPECT_EQ (pedals(), (std::vector<int> { 1, 5, 2, 3, 4, 6 }));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (board->dragSlot, -1);
    EXPECT_FALSE (slot4.lifted);
    EXPECT_EQ (slotXs(), (std::vector<int> { 70, 280, 490, 700, 910, 1120 })) << "the panels keep their places";
    EXPECT_EQ (board->slots[1]->nameButton.getButtonText(), "Tape") << "and show what moved in";

    // Dropped where it started: nothing moves. Far past the end: held at the
    // last place.
    const auto grab0 = board->slots[0]->getPosition().toFloat() + juce::Point<float> (100.0f, 190.0f);
    stage->drag (*board, grab0, grab0 - lift, 1, false);
    stage->moveBy (3000, 0);
    Stage::settle();
    EXPECT_EQ (board->slots[0]->getX(), board->slotX (5));
    stage->moveBy (-3000 - 300, 0);
    Stage::settle();
    EXPECT_EQ (board->slots[0]->getX(), board->slotX (0));
    stage->release();
    Stage::settle();
    EXPECT_EQ (pedals(), (std::vector<int> { 1, 5, 2, 3, 4, 6 }));
}

TEST_F (BoardViewTest, TheFilterBarSetsTheSplitOnceOnRelease)
{
    show();
    HostGestures gestures (*processor, "stompSplit");
    auto& bar = board->filterBar;

    stage->drag (*board, { 36.0f, 203.0f }, { 36.0f + 3 * 210.0f, 203.0f }, 9, false);
    Stage::settle();
    EXPECT_EQ (board->split, 3);
    EXPECT_TRUE (board->filterDragging);
    EXPECT_FLOAT_EQ (rig().getValue (39), 0.0f) << "not while dragging";
    settle();
    EXPECT_EQ (board->slots[2]->getX(), 436);
    EXPECT_EQ (board->slots[3]->getX(), 700);

    stage->moveBy (3000, 0);
    Stage::settle();
    EXPECT_EQ (bar.getX(), 1276);
    EXPECT_EQ (board->split, 6);
    stage->release();
    Stage::settle();
    EXPECT_FALSE (board->filterDragging);
    EXPECT_FLOAT_EQ (rig().getValue (39), 6.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (1276, 30, 40, 346));

    // Released where the engine already has it: nothing is set.
    stage->drag (bar, { 20.0f, 173.0f }, { 30.0f, 173.0f });
    Stage::settle();
    EXPECT_EQ (gestures.begins, 1);

    // A slot drag and a bar drag never run together; the right button never
    // drags the bar.
    stage->moveTo (bar, { 20.0f, 173.0f });
    stage->press (3);
    stage->moveBy (-300, 0);
    stage->release (3);
    Stage::settle();
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (board->split, 6);
    EXPECT_FALSE (board->filterDragging);
}
