// The pedalboard overlay in the main window while the engine renders: its
// card and top row, the board scaled into it, and the 33 ms tick that keeps
// slots, meters, the limiter key, the on state, the latency and the preset
// name in step with the engine. Closing it: Escape (after a drag is put
// back), the close key, a press outside the card.

#include "PedalboardFixture.h"

#include "ui/sound/PedalboardOverlay.h"

using zarn::ui::PedalboardOverlay;
using zarn::uitest::HostGestures;
using zarn::uitest::makeProcessor;
using zarn::uitest::menuItem;
using zarn::uitest::menuWindows;
using zarn::uitest::PedalboardTest;
using zarn::uitest::Stage;

namespace
{
// Clicks through a combo box as a user would. The ASSERT macros return only from this function,
// which must be void for them; after a failure the calling test runs on. The last wait matters to
// a second call, which expects exactly one menu window on screen.
void chooseInBox (Stage& stage, juce::ComboBox& box, const juce::String& text)
{
    stage.click (box);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().size() == 1; }));
    auto* item = menuItem (*menuWindows().front(), text);
    ASSERT_NE (item, nullptr) << text;
    stage.click (*item);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));
    Stage::settle();
}
} // namespace

TEST (PedalboardOverlayLayout, TheBoardIsScaledToTheCardAndCentred)
{
    // Destruction runs in reverse order, so the overlay goes before the processor it was built on.
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    auto processor = makeProcessor (midi);
    PedalboardOverlay overlay (*processor);

    // The card rectangle and boardX are in the overlay's coordinates; scale is the factor from the
    // board's own 1332 x 476 layout.
    struct Case
    {
        int w, h;
        float scale;
        juce::Rectangle<int> card;
        int boardX;
    };
    // The scale is the card's width less 24, divided by 1332, held between 0.3 and 1.25. At 2000
    // wide, 1952 / 1332 = 1.47 is cut to 1.25: the board takes 1665 of 1976, so it starts at 12 +
    // 155.5, about 168. At 300 wide, 252 / 1332 = 0.19 is raised to 0.3: the board is 399.6 wide,
    // more than the card, and centring gives 12 - 61.8, about -50. The card's height follows the
    // scaled board, so there it reaches y = 215 in an overlay only 200 high.
    const Case cases[] = {
        { 1120, 640, 1072.0f / 1332.0f, { 12, 8, 1096, 447 }, 24 },
        { 2000, 1200, 1.25f, { 12, 8, 1976, 659 }, 168 },
        { 300, 200, 0.3f, { 12, 8, 276, 207 }, -50 },
    };
    for (const auto& c : cases)
    {
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.panelArea, c.card) << c.w;
        // The size and scale live in the transform alone: mat00 is the horizontal scale, mat02 and
        // mat12 the offsets. The board's own bounds stay 1332 x 476 at every size, so its child
        // positions can be tested without regard to the scale.
        const auto t = overlay.board.getTransform();
        EXPECT_NEAR (t.mat00, c.scale, 0.001f) << c.w;
        EXPECT_NEAR (t.mat02, (float) c.boardX, 0.5f) << c.w;
        EXPECT_FLOAT_EQ (t.mat12, 60.0f);
        EXPECT_EQ (overlay.board.getBounds(), juce::Rectangle<int> (0, 0, 1332, 476));
    }

    // The top row in the window's width, left to right and from the right.
    overlay.setSize (1120, 646);
    // The row is a chain from the left: each x is the previous item's right edge plus a gap, so a
    // change in the lamp's text width shifts everything up to the preset label. The 98 in the
    // osBox sum is the width left for the oversampling label.
    EXPECT_EQ (overlay.onLamp.getBounds(), juce::Rectangle<int> (158, 19, overlay.onLamp.inlineWidth(), 22));
    const auto afterLamp = 158 + overlay.onLamp.inlineWidth() + 20;
    EXPECT_EQ (overlay.splitLabel.getBounds(), juce::Rectangle<int> (afterLamp, 17, 116, 26));
    EXPECT_EQ (overlay.splitBox.getBounds(), juce::Rectangle<int> (afterLamp + 122, 17, 76, 26));
    EXPECT_EQ (overlay.osBox.getBounds().getX(), afterLamp + 122 + 76 + 16 + 98 + 6);
    EXPECT_EQ (overlay.latencyArea.getX(), overlay.osBox.getRight() + 16);
    // The keys are placed from the right: the card ends at 1108, the close key 16 before that at
    // 1092, then gaps of 8. The preset label takes what remains between the latency text and 900,
    // which is 8 short of the presets key.
    EXPECT_EQ (overlay.closeKey.getBounds(), juce::Rectangle<int> (1064, 17, 28, 26));
    EXPECT_EQ (overlay.resetKey.getBounds(), juce::Rectangle<int> (992, 17, 64, 26));
    EXPECT_EQ (overlay.presetsKey.getBounds(), juce::Rectangle<int> (908, 17, 76, 26));
    EXPECT_EQ (overlay.presetLabel.getBounds(), juce::Rectangle<int> (overlay.latencyArea.getRight(), 17, 900 - overlay.latencyArea.getRight(), 26));
}

TEST_F (PedalboardTest, TheTopRowFollowsTheEngineAndTheLatencyTheOversampling)
{
    auto& overlay = openBoard();
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 258, 1120, 646));
    EXPECT_TRUE (overlay.hasKeyboardFocus (true));
    EXPECT_EQ (overlay.splitLabel.getText(), "filter after slot");
    EXPECT_EQ (overlay.osLabel.getText(), "oversampling");
    EXPECT_EQ (overlay.presetLabel.getText(), "no preset");
    EXPECT_EQ (overlay.latencyText, "latency 0.0 ms") << "the board is off";
    EXPECT_FALSE (overlay.onLamp.getToggleState());
    EXPECT_TRUE (overlay.onLamp.getTooltip().endsWith (". The same switch as \"pedals\" in the effects panel."));

    // The lamp switches the board as one gesture; the latency follows.
    HostGestures onGestures (*processor, "stompOn");
    stage->click (overlay.onLamp, { 10.0f, 11.0f });
    EXPECT_EQ (onGestures.begins, 1);
    EXPECT_FLOAT_EQ (value (38), 1.0f);
    EXPECT_TRUE (overlay.onLamp.getToggleState());
    // The lamp's state is checked straight after the click, but the latency text is written by the
    // overlay's tick and has to be waited for.
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return overlay.latencyText != "latency 0.0 ms"; }));
    const auto at2x = overlay.latencyText;
    EXPECT_EQ (at2x, "latency " + juce::String (host().latencyMs(), 1) + " ms");

    chooseInBox (*stage, overlay.osBox, "8x");
    // The parameter holds the position of the choice in the list, not the factor: 8x is 3.
    EXPECT_FLOAT_EQ (value (37), 3.0f);
    // Waiting for a text other than the earlier one keeps the stale value from passing. Only a
    // change that shows in the one decimal place ends the wait.
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return overlay.latencyText != at2x; }));
    EXPECT_EQ (overlay.latencyText, "latency " + juce::String (host().latencyMs(), 1) + " ms");
    EXPECT_GT (host().latencyMs(), 0.0);

    // Choosing split 3 moves the FILTER bar within a tick, the slots sliding.
    chooseInBox (*stage, overlay.splitBox, "3");
    EXPECT_FLOAT_EQ (value (39), 3.0f);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return overlay.board.split == 3; },
                                  200));
    // With split 0 the bar stands at 16. Three slots now come before it, each taking 210, so it
    // moves to 16 + 3 * 210 = 646, and slot index 3 follows 54 further on at 700.
    EXPECT_EQ (overlay.board.filterBar.getX(), 646);
    // The slots are still moving when the split has changed, so their x is final only after the
    // animator stops.
    Stage::runUntil ([]
                     { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
    EXPECT_EQ (overlay.board.slots[3]->getX(), 700);
}

TEST_F (PedalboardTest, MetersRiseAtOnceAndFallOneAndAHalfDecibelsATick)
{
    auto& overlay = openBoard();
    host().setPedal (0, 13); // a clean boost: the board switches on
    playNotes();
    // Audio is rendered on the test's own thread: 30 blocks of 480 samples at 48 kHz are 300 ms of
    // sound.
    render (30);

    auto& in = overlay.board.inMeter;
    auto& out = overlay.board.outMeter;
    // The tick is called by hand so that the number of falls is known exactly; waiting for the
    // real timer would not give a countable number.
    overlay.timerCallback();
    const auto peak = in.levelDb;
    EXPECT_GT (peak, -40.0f) << "the synth goes into the board";
    EXPECT_GT (out.levelDb, -40.0f);
    Stage::saveScreenshot (*window, "pedalboard-window-playing");

    // Silence from the engine: one step of 1.5 dB each tick.
    for (int tick = 1; tick <= 3; ++tick)
    {
        overlay.timerCallback();
        EXPECT_NEAR (in.levelDb, peak - 1.5f * (float) tick, 0.001f) << tick;
    }

    // A new peak jumps up at once.
    render (5);
    overlay.timerCallback();
    // Three ticks have brought the meter to peak - 4.5. Another fall would give peak - 6, so a
    // level above peak - 3.5 can come only from the new audio.
    EXPECT_GT (in.levelDb, peak - 4.5f + 1.0f);

    // Stopped: the meters fall to the floor and stay.
    processor->setPatternTransport (KelvaneAudioProcessor::PatternTransport::stop);
    render (20);
    // 120 ticks of 1.5 dB are 180 dB, enough to reach -120 from any peak up to +60. The exact
    // comparison shows that the level is held at the floor and does not run past it.
    for (int tick = 0; tick < 120; ++tick)
        overlay.timerCallback();
    EXPECT_FLOAT_EQ (out.levelDb, -120.0f);
}

TEST_F (PedalboardTest, TheLimiterKeyReadsLimitingWhileTheLimiterWorks)
{
    auto& overlay = openBoard();
    auto& key = overlay.board.limiter;
    host().setPedal (0, 13);
    set (2, 1.0f); // the boost all the way up
    // Row 30 belongs to the board's input knob; raising it together with row 31 pushes the signal
    // well into the limiter.
    set (30, 24.0f);
    set (31, 12.0f);
    playNotes();
    render (30);
    // A precondition: if the engine is not limiting, the checks on the key's text below would mean
    // nothing.
    ASSERT_TRUE (host().isLimiting());

    overlay.timerCallback();
    EXPECT_EQ (key.getButtonText(), "Limiting");
    EXPECT_EQ (key.findColour (juce::TextButton::buttonOnColourId), stomp::ui::theme::warning.withAlpha ((juce::uint8) 0xd9));
    Stage::saveScreenshot (*window, "pedalboard-limiting");

    // With the key off it reads "Limiter", whatever the engine says.
    stage->click (key);
    EXPECT_FLOAT_EQ (value (35), 0.0f);
    overlay.timerCallback();
    EXPECT_EQ (key.getButtonText(), "Limiter");
    EXPECT_EQ (key.findColour (juce::TextButton::buttonOnColourId), stomp::ui::theme::meter.withAlpha ((juce::uint8) 0xd9));
}

TEST_F (PedalboardTest, ResetEmptiesTheBoardButLeavesOnAndOversamplingAndTheLabelMarksAChange)
{
    auto& overlay = openBoard();
    // Puts pedal ids 1 to 6 into the six slots; slot index 2 gets id 3, shown as "Fold". The first
    // setPedal also switches the board on, which is the state that must survive the reset.
    for (int s = 0; s < 6; ++s)
        host().setPedal (s, s + 1);
    set (39, 4.0f);
    set (30, 6.0f);
    set (37, 1.0f);
    // Waits until the pedals are on screen. Without this, "Empty" after the reset could be the
    // text the slot had from the start.
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return overlay.board.slots[2]->nameButton.getButtonText() == "Fold"; }));

    stage->click (overlay.resetKey);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return overlay.board.slots[2]->nameButton.getButtonText() == "Empty"
                                           && overlay.presetLabel.getText() == "Empty"; }));
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (host().getPedal (s), 0) << s;
    EXPECT_FLOAT_EQ (value (39), 0.0f);
    EXPECT_FLOAT_EQ (value (30), 0.0f);
    EXPECT_FLOAT_EQ (value (38), 1.0f) << "on stays";
    EXPECT_FLOAT_EQ (value (37), 1.0f) << "oversampling stays";
    EXPECT_EQ (overlay.board.slots[2]->nameButton.getButtonText(), "Empty");
    EXPECT_EQ (overlay.presetLabel.getText(), "Empty");

    // One knob turned: the preset's name gets a star.
    stage->drag (overlay.board.input.slider, { 30.0f, 30.0f }, { 30.0f, 10.0f });
    EXPECT_NE (value (30), 0.0f);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return overlay.presetLabel.getText() == "Empty *"; }));
}

TEST_F (PedalboardTest, SwitchingTheBoardOffFadesTheSlotsAndSaysSo)
{
    auto& overlay = openBoard();
    host().setPedal (1, 4);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return overlay.board.shownOn; }));
    // Slot index 0 holds no pedal, yet it is fully opaque: the fade depends on the board's on
    // state, not on what the slot contains.
    EXPECT_FLOAT_EQ (overlay.board.slots[0]->getAlpha(), 1.0f);

    // From elsewhere (the effects panel's switch, automation): at the next
    // tick (the wait is generous for a loaded machine).
    set (38, 0.0f);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return ! overlay.board.shownOn; }));
    for (auto* slot : overlay.board.slots)
        EXPECT_NEAR (slot->getAlpha(), 0.55f, 0.005f);
    EXPECT_FALSE (overlay.onLamp.getToggleState());
    Stage::saveScreenshot (*window, "pedalboard-off");
}

TEST_F (PedalboardTest, EscapePutsADraggedSlotBackBeforeItCloses)
{
    auto& overlay = openBoard();
    host().setPedal (0, 1);
    host().setPedal (3, 2);
    auto& board = overlay.board;
    ASSERT_TRUE (Stage::runUntil ([&board]
                                  { return board.slots[0]->nameButton.getButtonText() != "Empty"
                                           && board.slots[3]->nameButton.getButtonText() != "Empty"; }));

    // A slot lifted and carried away, the mouse still down.
    auto& slot = *board.slots[0];
    // A height of 180 is bare slot surface, below the knobs and above the footswitch, so the press
    // lifts the slot and does not turn a control.
    const auto start = slot.getLocalBounds().getCentre().toFloat().withY (180.0f);
    // The last argument keeps the mouse button down. Ten pixels are enough to turn the press into
    // a drag; the move of 300 then goes beyond the 210 from one slot to the next, which gives a
    // target other than slot 0.
    stage->drag (slot, start, start + juce::Point<float> (10.0f, 0.0f), 2, false);
    stage->moveBy (300, 0);
    ASSERT_EQ (board.dragSlot, 0);
    EXPECT_GT (board.dragTarget, 0);

    stage->pressEscape();
    // Checked before the button is released: it is the key that ends the drag and puts the slot
    // back.
    EXPECT_EQ (board.dragSlot, -1);
    EXPECT_EQ (slot.getX(), board.slotX (0));
    // The release comes after the cancelled drag and must not count as a drop, or the pedals in
    // slots 0 and 3 would have moved.
    stage->release();
    Stage::settle();
    EXPECT_EQ (host().getPedal (0), 1) << "nothing moved";
    EXPECT_EQ (host().getPedal (3), 2);
    // Fatal on purpose: the code below goes on using the board, which belongs to the overlay.
    ASSERT_NE (window->pedalboardOverlay, nullptr);

    // The FILTER bar dropped with Escape goes back; nothing is set.
    stage->drag (board.filterBar, { 20.0f, 173.0f }, { 300.0f, 173.0f }, 4, false);
    ASSERT_TRUE (board.filterDragging);
    stage->pressEscape();
    EXPECT_FALSE (board.filterDragging);
    EXPECT_EQ (board.split, 0);
    EXPECT_EQ (board.filterBar.getX(), 16);
    stage->release();
    Stage::settle();
    EXPECT_FLOAT_EQ (value (39), 0.0f);
    ASSERT_NE (window->pedalboardOverlay, nullptr);

    // Now Escape closes; the pedals keep playing.
    stage->pressEscape();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->pedalboardOverlay == nullptr; }));
    EXPECT_FLOAT_EQ (value (38), 1.0f);
    // False asks for focus on the window itself, not on one of its children, so the overlay must
    // have handed it back.
    EXPECT_TRUE (window->hasKeyboardFocus (false));
}

TEST_F (PedalboardTest, ThePresetsKeyOffersTheBoardsOwnPresets)
{
    auto& overlay = openBoard();
    stage->click (overlay.presetsKey);
    // The menu may be a desktop window of its own or a child of the main window. Adding both
    // counts accepts either, as long as there is exactly one, and the next line picks the one that
    // exists.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return menuWindows().size() + zarn::uitest::menusIn (*window).size() == 1; }));
    auto* menu = menuWindows().empty() ? zarn::uitest::menusIn (*window).front() : menuWindows().front();
    ASSERT_NE (menuItem (*menu, "Empty"), nullptr);
    Stage::saveScreenshot (*menu, "pedalboard-presets-menu");
    stage->click (*menuItem (*menu, "Empty"));
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return overlay.presetLabel.getText() == "Empty"; }));
}

TEST_F (PedalboardTest, TheCloseKeyAndAPressOutsideTheCardClose)
{
    auto& overlay = openBoard();
    stage->click (overlay, { 500.0f, 300.0f }); // on the card's background (the board)
    Stage::settle();
    ASSERT_NE (window->pedalboardOverlay, nullptr);

    // At this width the card ends near y = 455, so the press lands at about 495, still inside the
    // overlay's height of 646.
    stage->click (overlay, { 500.0f, (float) overlay.panelArea.getBottom() + 40.0f });
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->pedalboardOverlay == nullptr; }));

    // Opening again gives a new overlay, so the first reference must not be used any more.
    auto& again = openBoard();
    stage->click (again.closeKey);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->pedalboardOverlay == nullptr; }));
}

TEST_F (PedalboardTest, APedalChosenInTheSlotMenuInsideTheWindow)
{
    auto& overlay = openBoard();
    auto& slot = *overlay.board.slots[2];
    stage->click (slot.nameButton);
    // This menu is looked for among the window's children, not among the desktop windows, because
    // the board opens it inside the main window.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return zarn::uitest::menusIn (*window).size() == 1; }));
    auto* menu = zarn::uitest::menusIn (*window).front();
    Stage::saveScreenshot (*window, "pedalboard-pedal-menu");
    stage->click (*menuItem (*menu, "Iron"));
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return slot.nameButton.getButtonText() == "Iron"; }));
    // The click set the pedal in the engine; the name on the key followed at a tick. Choosing a
    // pedal also switched the board on, though nothing here set row 38.
    EXPECT_EQ (host().getPedal (2), 6);
    EXPECT_FLOAT_EQ (value (38), 1.0f);
    Stage::saveScreenshot (*window, "pedalboard-window");
}
