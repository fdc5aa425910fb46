#pragma once

// The 64 memory slots of an instance, in one home: every field of every slot
// (a SlotValue each), which slot is current, each slot's undo history, the
// edit gestures open on the slots, and beside them what this instance last
// read from or wrote to each of the unit's slots.
//
// Every read and write of a slot goes through here, so two rules hold
// whatever the caller does:
// - an undo gives back the slot as it stood before the user's action, whole,
//   and a redo the slot as it stood at the undo; an edit made after an undo
//   ends the redo stack, so a redo never throws a write away (SlotHistory);
// - a restored session replaces every slot whole: each field is what the
//   session says, what a session does not keep (dump bytes, the sequencer
//   file's header, the roots the notes were written on) is empty, and no
//   step, gesture or mark taken before leads back into the session it
//   replaced.
//
// A plain object with no lock: the owner guards it (the processor with its
// session lock) and calls it from the message thread and a host's restore.

#include "state/SlotHistory.h"
#include "state/SlotValue.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarn
{
class SlotBank final
{
public:
    static constexpr int numSlots = SessionState::numSlots;

    /** 0 names no gesture. */
    using GestureId = int;

    /** Every slot empty (16 rests, where the slot stands), slot 0 current,
        no steps. */
    SlotBank();

    //==============================================================================
    // The slots

    [[nodiscard]] int current() const noexcept { return currentSlot; }

    /** The whole slot; slot held to 0-63. */
    [[nodiscard]] const SlotValue& operator[] (int slot) const noexcept;

    /** Makes `slot` current; false when it is out of range or current
        already. */
    bool select (int slot);

    /** What a write is: an edit (the user's, or made for the user's action),
        or what is derived from the slot as it stands (the bands its notes are
        heard in), which says nothing new. */
    enum class Write
    {
        edit,
        derived
    };

    /** Writes a whole slot, its pattern located where the slot stands; true
        when any field changed. A write records no step: it belongs to the
        step or gesture under way, or stands without one. An edit of the
        slot's content ends its redo stack; a derived write and a write of
        facts alone (where the pattern came from) do not. */
    bool store (int slot, SlotValue value, Write = Write::edit);

    //==============================================================================
    // Undo steps

    /** A slot as it stood when a step began, and in which session; the
        owner adds the scale every slot shares where the action may change
        it. */
    struct Mark
    {
        int slot = -1;
        SlotValue value;
        std::uint64_t session = 0;
        std::optional<domain::Scale> shared;
    };

    [[nodiscard]] Mark mark (int slot) const;

    /** One undo step of the marked slot, from the mark to what the slot
        holds now, labelled as the user would name it. Nothing (false) when
        the slot holds the same, a step of several writes of it is under way
        (its end records them all), or a session was restored since the mark. */
    bool record (const Mark& before, const juce::String& label, const std::optional<domain::Scale>& sharedNow = std::nullopt);

    /** Begins a step of several writes of a slot: until closeStep, the
        writes record no steps of their own. Calls nest. */
    [[nodiscard]] Mark openStep (int slot);
    void closeStep (int slot);

    /** Records an action of every slot (a reset of everything): each slot
        went from `before` to what it holds now, and `together` holds what
        the action changed beside the slots. One step in every slot, taken
        back (given again) as one from whichever slot. */
    void recordTogether (const std::array<SlotValue, numSlots>& before, const juce::String& label, std::shared_ptr<SlotHistory::Together> together);

    /** What an undo or redo of an action of every slot did beside the slot
        it was asked for: the action, and whether it changed what lies
        beside the slots (so at the first of its steps taken back or given
        again; the slot current then is the one the action left, or found). */
    struct Beside
    {
        std::shared_ptr<SlotHistory::Together> together;
        bool changed = false;
    };

    /** Takes back the newest step of `slot` (gives it again); returns its
        label, nothing when there is none. `shared` holds the scale every
        slot shares; a step that changed it gives it back there. A step of
        an action of every slot is taken back (given again) in every slot
        where it is the newest, and `beside` says what that did. */
    std::optional<juce::String> undo (int slot, std::optional<domain::Scale>& shared, Beside* beside = nullptr);
    std::optional<juce::String> redo (int slot, std::optional<domain::Scale>& shared, Beside* beside = nullptr);
    std::optional<juce::String> undo (int slot);
    std::optional<juce::String> redo (int slot);

    [[nodiscard]] const SlotHistory& history (int slot) const noexcept;
    void setHistoryLimit (std::size_t);
    void clearHistories();

    //==============================================================================
    // Edit gestures: a drag, a painted run, a dial turned. A gesture names
    // the slot it began in; its end records one step of that slot from the
    // slot as it began.

    /** Opens a gesture on the current slot. With `onlyMovedNotesMakeAStep`,
        one that moved no note records no step. */
    GestureId beginGesture (const juce::String& label, bool onlyMovedNotesMakeAStep);
    [[nodiscard]] bool isGestureOpen (GestureId) const;
    /** The slot an open gesture writes; -1 when it has ended. */
    [[nodiscard]] int gestureSlot (GestureId) const;
    /** Ends the gestures open on `slot` (every slot for -1) but `keep`, each
        recorded with its own label; true when a step was recorded. */
    bool settleGestures (int slot, GestureId keep = 0);
    /** Ends a gesture, recorded under `label` (empty: the one it began
        with); true when a step was recorded. */
    bool endGesture (GestureId, const juce::String& label);

    //==============================================================================
    // Sessions

    /** Which session the bank holds: every restore starts a new one. */
    [[nodiscard]] std::uint64_t session() const noexcept { return sessionCount; }

    /** The slots as a session keeps them. */
    void saveInto (SessionState&) const;
    /** A new session over the same slots, for a change that replaces the
        work whole but keeps it recoverable (a reset): what was begun or
        asked before belongs to the work replaced, while the histories stay
        so that an undo gives it back. */
    void beginSession() noexcept { ++sessionCount; }
    /** The 64 slots as a session keeps them (its pattern in the current
        one), each located where it stands. */
    [[nodiscard]] static std::array<SlotValue, numSlots> slotsOf (const SessionState&);
    /** Every slot becomes what `session` says, whole; histories, gestures,
        open steps and the roots the notes were written on are forgotten. What this instance
        knows of the unit stays: the unit did not change. */
    void restoreFrom (const SessionState&);

    //==============================================================================
    // Beside the slots

    /** The dump this instance last read from or wrote to one of the unit's
        slots, and what it decodes to (located at the slot). */
    struct UnitCopy
    {
        std::optional<std::vector<std::uint8_t>> bytes;
        std::optional<domain::Pattern> pattern;
    };

    [[nodiscard]] const UnitCopy& unitCopy (int slot) const noexcept;
    void noteUnitBytes (int slot, const std::vector<std::uint8_t>& dump);

    /** The root a slot's notes were written on when the root was changed
        without moving them; -1 none. */
    [[nodiscard]] int notesRoot (int slot) const noexcept;
    void setNotesRoot (int slot, int root);

private:
    struct OpenGesture
    {
        GestureId id = 0;
        Mark before;
        juce::String label;
        bool onlyMovedNotes = false;
    };

    bool finish (const OpenGesture&, const juce::String& label);
    std::optional<juce::String> stepHistory (int slot, std::optional<domain::Scale>& shared, bool backwards, Beside* beside);

    std::array<SlotValue, numSlots> values;
    int currentSlot = 0;
    std::array<SlotHistory, numSlots> histories;
    std::array<int, numSlots> stepDepth {};
    std::vector<OpenGesture> gestures;
    GestureId lastGestureId = 0;
    std::uint64_t sessionCount = 0;
    std::array<UnitCopy, numSlots> unit;
    std::array<int, numSlots> roots;
};

} // namespace zarn
