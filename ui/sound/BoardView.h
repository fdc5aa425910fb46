#pragma once

// The pedalboard drawn as a fixed 1332 x 476 board: six stompbox slots in a
// row with the synth's filter standing among them as a draggable FILTER bar,
// and below them the strip of the board's own controls (Input, Low Keep,
// Gate, Mix, Output, DC Block, Limiter) with the input and output meters. The
// pedalboard overlay owns one, scales it to the window and drives it from its
// timer.
//
// Two gestures are the board's own: dragging a slot sideways moves its pedal
// to another place (the others make room), and dragging the FILTER bar
// between two slots decides how many slots run before the filter. Both are
// shown while the mouse moves and reach the engine only on release, through
// `stomp::Host`.
//
// Message thread only.

#include "ui/sound/StompUI.h"

namespace zarn::ui
{
class BoardView final : public juce::Component
{
public:
    static constexpr int boardWidth = 1332;
    static constexpr int boardHeight = 476;
    static constexpr int numSlots = 6;
    static constexpr int slotWidth = 196;
    static constexpr int slotHeight = 330;
    static constexpr int slotY = 38;

    explicit BoardView (stomp::Host& host);
    /** Stops the slots' animations and takes the skin off before the
        children go. */
    ~BoardView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Puts every slot but the dragged one at its place, animated or at once,
        then the FILTER bar unless it is being dragged. */
    void layoutSlots (bool animate);

    /** Finishes a slot drag; moves the pedal in the engine unless cancelled
        or dropped on its own place. */
    void endSlotDrag (bool cancel);

    /** Where slot i stands at rest with the current split. */
    [[nodiscard]] int slotX (int i) const noexcept;
    /** The FILTER bar at rest for the current split. */
    [[nodiscard]] juce::Rectangle<int> filterBarBounds() const noexcept;
    /** "stompSplit" as the engine holds it, rounded and held to 0-6. */
    [[nodiscard]] int splitFromEngine() const;

    /** The synth's filter between the slots; dragged sideways. */
    class FilterBar final : public juce::Component,
                            public juce::SettableTooltipClient
    {
    public:
        explicit FilterBar (BoardView& owner);
        ~FilterBar() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        BoardView& owner;
    };

    stomp::Host& host;
    stomp::ui::LookAndFeel lookAndFeel;
    juce::OwnedArray<stomp::ui::SlotPanel> slots;
    stomp::ui::Knob input;
    stomp::ui::Knob lowKeep;
    stomp::ui::Knob gate;
    stomp::ui::Knob mix;
    stomp::ui::Knob output;
    stomp::ui::ToggleText limiter;
    stomp::ui::ToggleText dcBlock;
    stomp::ui::Meter inMeter;
    stomp::ui::Meter outMeter;
    FilterBar filterBar;
    /** Slots before the filter as shown, 0-6. */
    int split = 0;
    bool filterDragging = false;
    /** The slot being dragged and the place it would go to; -1 for none. */
    int dragSlot = -1;
    int dragTarget = -1;
    /** Pointer x minus the dragged item's x when the drag began. */
    int grabOffset = 0;
    /** Written by the overlay's timer. */
    bool shownOn = true;
    bool shownLimiting = false;

private:
    void startSlotDrag (stomp::ui::SlotPanel&, int x);
    void moveSlotDrag (stomp::ui::SlotPanel&, int x);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoardView)
};

} // namespace zarn::ui
