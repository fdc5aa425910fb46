#pragma once

// MemoryGrid: the picture of the unit's pattern memory as the program keeps
// it, 4 rows (groups 1-4) of 16 slots, each row split into a left half A
// (patterns 1-8) and a right half B (patterns 9-16) as the unit numbers them.
// Each slot shows whether it holds a pattern, whether it is the one being
// edited, where its pattern came from (the unit or a file), whether it was
// edited since and whether a change to it is queued.
//
// A click makes a slot the one being edited; the arrow keys move through the
// slots; Cmd+C, Cmd+X, Cmd+V and Delete copy, cut, paste and clear; the right
// button opens the slot menu; a drag moves, copies (Alt) or swaps (Shift)
// whole slots, and a drag out of the window hands the slot to another
// program as a Standard MIDI file.
//
// The grid keeps no patterns of its own except its clipboard: every slot
// lives in the processor, read under its session lock and changed only
// through its operations, each change one undo step of the slot it lands in.
// What it shows of each slot (`cells`) and the unit's status (`unitText`)
// are fed by its owner, the unit strip; painting reads nothing else.
//
// Message thread only.

#include "core/domain/PatternHistory.h"
#include "core/protocol/Td3Dump.h"
#include "state/SessionState.h"
#include "ui/kit/AskedIn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class MemoryGrid final : public juce::Component,
                         public juce::TooltipClient
{
public:
    /** What the grid shows of one slot; written by the owner. */
    struct Cell
    {
        bool used = false; ///< the slot holds a pattern
        bool current = false; ///< the slot being edited
        bool hasNotes = false; ///< its pattern has at least one note span
        bool edited = false; ///< it differs from where it came from (with an origin)
        bool pending = false; ///< a change to it is queued for the end of the pattern
        int origin = 0; ///< zarn::SessionState::Origin: 0 made here, 1 unit, 2 file

        bool operator== (const Cell&) const = default;
    };

    /** A slot's own scale and its scale-unset mark. */
    using SlotScale = zarn::domain::PatternHistory::SlotScale;

    /** A copied slot: everything that travels with its pattern (not its
        mutes, not its step locks). */
    struct Clip
    {
        zarn::domain::Pattern pattern;
        std::optional<zarn::protocol::DumpExtras> extras;
        SlotScale scale;
        zarn::domain::Bands octaves = zarn::domain::unsetBands();
        int slot = 0; ///< the slot it was copied from
        std::optional<zarn::SessionState::SlotSource> source;
    };

    enum class Drop : int
    {
        move = 0,
        copy = 1,
        swap = 2
    };

    /** The card that follows the pointer during a drag: the dragged slot's
        name and, over another slot, what a drop would do. Takes no clicks. */
    class Ghost final : public juce::Component
    {
    public:
        Ghost();
        void paint (juce::Graphics&) override;

        juce::String label; ///< the dragged slot's short name
        juce::String verb; ///< "move", "copy", "swap" or empty
        bool lit = false; ///< the dragged slot is the current slot
    };

    static const juce::Colour usedFill;
    static const juce::Colour unitMark;
    static const juce::Colour fileMark;

    explicit MemoryGrid (KelvaneAudioProcessor& processor);
    ~MemoryGrid() override;

    /** "1-A1" for slot 0, "1-B1" for 8, "4-B8" for 63: the group, "-", A for
        patterns 1-8 of the group or B for 9-16, then the number within the
        half. The slot is held to 0-63. */
    [[nodiscard]] static juce::String shortName (int slot);

    /** The tooltip at p (grid coordinates). */
    [[nodiscard]] juce::String getTooltipFor (juce::Point<int> p) const;
    juce::String getTooltip() override;

    //==============================================================================
    // Geometry, from the grid's size at the moment of the call

    /** The slot's cell as drawn: its full cell inset by 1 px. */
    [[nodiscard]] juce::Rectangle<float> cellBounds (int slot) const;
    /** The slot whose full cell holds p (left and top edges inside); -1 none. */
    [[nodiscard]] int slotAt (juce::Point<float> p) const;
    /** The height of the slot labels: (cell height - 2) x 0.68, 9 to 12 px. */
    [[nodiscard]] float labelHeight() const;

    //==============================================================================
    // Slot operations. Each that changes something says so through onStatus.

    void copySlot (int slot);
    /** Copies the slot, then empties it. An unused slot: nothing. */
    void cutSlot (int slot);
    /** Puts the clipboard into the slot; nothing when it is empty. */
    void pasteInto (int slot);
    /** Makes every step of the slot a rest. An unused slot: nothing. */
    void clearSlot (int slot);
    /** Moves, copies or swaps whole slots, then makes `to` current. */
    void dropOnto (int from, int to, Drop drop);

    /** Writes one slot: the pattern (one undo step of the slot, described by
        label), its source, scale, octave bands and dump extras (re-addressed
        to the slot; none clears them). */
    void put (int slot,
              const zarn::domain::Pattern& pattern,
              const std::optional<zarn::protocol::DumpExtras>& extras,
              const SlotScale& slotScale,
              const zarn::domain::Bands& octaves,
              const juce::String& label,
              const std::optional<zarn::SessionState::SlotSource>& source);

    /** The slot menu as a pop-up press on the slot shows it. */
    [[nodiscard]] juce::PopupMenu buildMenu (int slot) const;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** The focus outline follows the keyboard focus at once. */
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

    //==============================================================================
    /** Receives every status sentence the grid composes. */
    std::function<void (const juce::String&)> onStatus;
    /** The owner's status line, appended to a slot's tooltip. */
    juce::String unitText;
    std::optional<Clip> clipboard;
    int dragFrom = -1; ///< slot pressed and not yet released or dragged out
    /** The session the press began in: its drop writes nothing into a
        session a restore put in its place. */
    std::optional<zarn::ui::AskedIn> dragBegun;
    int dropTarget = -1; ///< slot under the pointer during a drag
    bool dragging = false; ///< the press moved 5 px or more
    int pressedSlot = -1; ///< slot drawn pressed while no drag runs
    Drop dropMode = Drop::move; ///< drop kind last announced for dropTarget
    std::unique_ptr<Ghost> ghost; ///< made on the first drag and kept
    juce::Point<float> grabOffset; ///< press position minus the pressed cell's centre
    std::array<Cell, 64> cells {};
    KelvaneAudioProcessor& processor;

private:
    /** Everything of a slot that copies, drops and clears carry. */
    struct SlotContent
    {
        zarn::domain::Pattern pattern;
        std::optional<zarn::protocol::DumpExtras> extras;
        SlotScale scale;
        zarn::domain::Bands octaves = zarn::domain::unsetBands();
        std::optional<zarn::SessionState::SlotSource> source;
    };

    [[nodiscard]] SlotContent readSlot (int slot) const;
    [[nodiscard]] int currentSlot() const;
    void say (const juce::String& sentence);
    void showMenu (int slot);
    void menuChosen (int slot, int result);
    void emptySlot (int slot, const juce::String& label);
    void placeGhost (juce::Point<float> position);
    void takeGhostAway();
    void dragOut();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MemoryGrid)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryGrid)
};
