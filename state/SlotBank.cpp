/*
 * Keeps the 64 memory slots of an instance and takes writes, undo, redo, gestures and session
 * changes to them. A write goes through store, which records no step; the step comes from a mark
 * taken before the write and handed to record after it, directly or when a gesture ends. The
 * session count ties each mark to the session it was taken in. Lookups hold a slot number in range
 * with validSlot, while select, store, record, undo, redo and the setters beside the slots ignore
 * one out of range.
 */
#include "state/SlotBank.h"

#include "state/SlotPlace.h"

#include <algorithm>

namespace zarn
{
using slots::inRange;
using slots::located;
using slots::validSlot;

SlotBank::SlotBank()
{
    for (int s = 0; s < numSlots; ++s)
        values[(size_t) s].pattern = located (values[(size_t) s].pattern, s);
    // The array has no initialiser of its own, so its entries would be indeterminate without this.
    roots.fill (-1);
}

//==============================================================================
// The slots

const SlotValue& SlotBank::operator[] (int slot) const noexcept
{
    return values[(size_t) validSlot (slot)];
}

bool SlotBank::select (int slot)
{
    if (! inRange (slot) || slot == currentSlot)
        return false;
    currentSlot = slot;
    return true;
}

bool SlotBank::store (int slot, SlotValue value, Write kind)
{
    if (! inRange (slot))
        return false;
    // Located before the comparison below, so that a pattern differing only in where it says it
    // stands counts as no change.
    value.pattern = located (value.pattern, slot);
    // The slot holds what a session keeps, so that a save reads back as the
    // slot stands.
    for (auto& band : value.octaves)
        band = domain::storedBand (band);
    auto& held = values[(size_t) slot];
    if (value == held)
        return false;
    // A new edit after an undo: what the redo would give back no longer
    // follows from the slot as it stands.
    if (kind == Write::edit && contains (differingFields (held, value), contentFields))
        histories[(size_t) slot].redo.clear();
    held = std::move (value);
    return true;
}

//==============================================================================
// Undo steps

SlotBank::Mark SlotBank::mark (int slot) const
{
    const auto s = validSlot (slot);
    return { s, values[(size_t) s], sessionCount, std::nullopt };
}

bool SlotBank::record (const Mark& before, const juce::String& label, const std::optional<domain::Scale>& sharedNow)
{
    // The range check comes first because the depth lookup indexes by the slot, and a default Mark
    // carries -1. Two nested openStep calls give depth 2; after the inner closeStep it is 1 and
    // record still refuses, so the outer caller closes first, then records from its own mark.
    if (! inRange (before.slot) || before.session != sessionCount || stepDepth[(size_t) before.slot] > 0)
        return false;
    return histories[(size_t) before.slot].record ({ before.value, before.shared },
                                                   { values[(size_t) before.slot], sharedNow },
                                                   label.toStdString());
}

SlotBank::Mark SlotBank::openStep (int slot)
{
    const auto m = mark (slot);
    ++stepDepth[(size_t) m.slot];
    return m;
}

void SlotBank::closeStep (int slot)
{
    auto& depth = stepDepth[(size_t) validSlot (slot)];
    // restoreFrom zeroes the depths, so a closeStep whose openStep came before the restore finds 0
    // here. Without the clamp the depth would fall to -1, and the next openStep would only bring
    // it to 0, letting the writes inside it record steps.
    depth = std::max (0, depth - 1);
}

void SlotBank::recordTogether (const std::array<SlotValue, numSlots>& before, const juce::String& label, std::shared_ptr<SlotHistory::Together> together)
{
    for (int s = 0; s < numSlots; ++s)
        histories[(size_t) s].recordTogether (before[(size_t) s], values[(size_t) s], label.toStdString(), together);
}

std::optional<juce::String> SlotBank::stepHistory (int slot, std::optional<domain::Scale>& shared, bool backwards, Beside* beside)
{
    if (! inRange (slot))
        return std::nullopt;
    std::string label;
    auto& h = histories[(size_t) slot];

    // A copy of the pointer, not a reference: the loop pops the very step the reference would lead
    // into.
    if (const auto together = h.newestTogether (backwards))
    {
        // Every slot where the action's step is still the newest goes with
        // it; one edited since keeps its edit (its step waits under it).
        for (int s = 0; s < numSlots; ++s)
        {
            auto& other = histories[(size_t) s];
            if (other.newestTogether (backwards) != together)
                continue;
            // Steps of such an action carry no shared scale, so none goes in and the caller's
            // `shared` is left alone.
            const SlotHistory::Stand now { values[(size_t) s], std::nullopt };
            if (auto to = backwards ? other.stepBack (now, label) : other.stepForward (now, label))
                values[(size_t) s] = std::move (to->slot);
        }

        // The first undo finds undone false and backwards true, so it counts as the change. A slot
        // edited since reaches its own step only at a later undo; undone is true by then, so the
        // current slot does not jump again.
        const bool changed = together->undone != backwards;
        together->undone = backwards;
        if (changed)
            currentSlot = validSlot (backwards ? together->currentBefore : together->currentAfter);
        if (beside != nullptr)
            *beside = { together, changed };
        return juce::String::fromUTF8 (label.c_str());
    }

    const SlotHistory::Stand now { values[(size_t) slot], shared };
    auto to = backwards ? h.stepBack (now, label) : h.stepForward (now, label);
    if (! to.has_value())
        return std::nullopt;
    values[(size_t) slot] = std::move (to->slot);
    // A step that did not touch the shared scale hands back the one passed in, so this then
    // changes nothing.
    shared = to->shared;
    return juce::String::fromUTF8 (label.c_str());
}

std::optional<juce::String> SlotBank::undo (int slot, std::optional<domain::Scale>& shared, Beside* beside)
{
    return stepHistory (slot, shared, true, beside);
}

std::optional<juce::String> SlotBank::redo (int slot, std::optional<domain::Scale>& shared, Beside* beside)
{
    return stepHistory (slot, shared, false, beside);
}

std::optional<juce::String> SlotBank::undo (int slot)
{
    std::optional<domain::Scale> none;
    return undo (slot, none);
}

std::optional<juce::String> SlotBank::redo (int slot)
{
    std::optional<domain::Scale> none;
    return redo (slot, none);
}

const SlotHistory& SlotBank::history (int slot) const noexcept
{
    return histories[(size_t) validSlot (slot)];
}

void SlotBank::setHistoryLimit (std::size_t limit)
{
    // Only the number changes here; an undo stack already longer is cut when that slot next
    // records a step.
    for (auto& h : histories)
        h.limit = limit;
}

void SlotBank::clearHistories()
{
    for (auto& h : histories)
        h.clear();
}

//==============================================================================
// Edit gestures

SlotBank::GestureId SlotBank::beginGesture (const juce::String& label, bool onlyMovedNotesMakeAStep)
{
    // Counted up before use, so the first id is 1 and 0 stays free to mean no gesture.
    gestures.push_back ({ ++lastGestureId, mark (currentSlot), label, onlyMovedNotesMakeAStep });
    return lastGestureId;
}

bool SlotBank::isGestureOpen (GestureId id) const
{
    return gestureSlot (id) >= 0;
}

int SlotBank::gestureSlot (GestureId id) const
{
    const auto it = std::find_if (gestures.begin(), gestures.end(), [id] (const OpenGesture& g)
                                  { return g.id == id; });
    return id != 0 && it != gestures.end() ? it->before.slot : -1;
}

bool SlotBank::finish (const OpenGesture& g, const juce::String& label)
{
    // Only the pattern is compared, so such a gesture records nothing even when other fields of
    // the slot changed meanwhile.
    if (g.onlyMovedNotes && values[(size_t) g.before.slot].pattern == g.before.value.pattern)
        return false;
    return record (g.before, label);
}

bool SlotBank::settleGestures (int slot, GestureId keep)
{
    // Gestures leave the list first and are then recorded in the order they began. Two on one
    // slot, begun at A and B with the slot now at C, push A and then B, so undo goes back to B and
    // then to A.
    std::vector<OpenGesture> ended;
    for (auto it = gestures.begin(); it != gestures.end();)
    {
        if (it->id != keep && (slot < 0 || it->before.slot == slot))
        {
            ended.push_back (std::move (*it));
            it = gestures.erase (it);
        }
        else
        {
            ++it;
        }
    }

    bool recorded = false;
    // finish stands before the ||, so it runs for each gesture even after one has recorded a step.
    for (const auto& g : ended)
        recorded = finish (g, g.label) || recorded;
    return recorded;
}

bool SlotBank::endGesture (GestureId id, const juce::String& label)
{
    const auto it = std::find_if (gestures.begin(), gestures.end(), [id] (const OpenGesture& g)
                                  { return g.id == id; });
    if (id == 0 || it == gestures.end())
        return false;
    // Moved out before the erase, which invalidates the iterator.
    const auto g = std::move (*it);
    gestures.erase (it);
    return finish (g, label.isNotEmpty() ? label : g.label);
}

//==============================================================================
// Sessions

void SlotBank::saveInto (SessionState& s) const
{
    s.currentSlot = currentSlot;
    s.pattern = values[(size_t) currentSlot].pattern;
    // Cleared first because the loop only sets bits: slot 3 alone unset gives 8.
    s.scalesUnset = 0;
    for (int i = 0; i < numSlots; ++i)
    {
        const auto n = (size_t) i;
        const auto& v = values[n];
        s.memory[n] = v.pattern;
        s.used[n] = v.used;
        s.scales[n] = v.scale;
        // The 1 is 64 bits wide because slot 63 shifts it by 63, too far for an int.
        if (v.scaleUnset)
            s.scalesUnset |= std::uint64_t { 1 } << i;
        s.octaves[n] = v.octaves;
        s.locks[n] = v.locks;
        s.mutes[n] = v.mutes;
        s.sources[n] = v.source;
    }
}

std::array<SlotValue, SlotBank::numSlots> SlotBank::slotsOf (const SessionState& s)
{
    const auto current = validSlot (s.currentSlot);
    std::array<SlotValue, numSlots> list;
    for (int i = 0; i < numSlots; ++i)
    {
        const auto n = (size_t) i;
        auto& v = list[n];
        // For the current slot, the session's own pattern wins and the memory entry is ignored;
        // saveInto writes the same pattern to both.
        v.pattern = located (i == current ? s.pattern : s.memory[n], i);
        v.used = s.used[n];
        v.scale = s.scales[n];
        v.scaleUnset = ((s.scalesUnset >> i) & 1u) != 0;
        v.octaves = s.octaves[n];
        v.locks = s.locks[n];
        v.mutes = s.mutes[n];
        v.source = s.sources[n];
    }
    return list;
}

void SlotBank::restoreFrom (const SessionState& s)
{
    currentSlot = validSlot (s.currentSlot);
    values = slotsOf (s);

    clearHistories();
    gestures.clear();
    stepDepth.fill (0);
    roots.fill (-1);
    // Marks still held by callers carry the old count, so record turns them down. lastGestureId
    // runs on, so an id from before the restore does not match a gesture begun after it.
    ++sessionCount;
}

//==============================================================================
// Beside the slots

const SlotBank::UnitCopy& SlotBank::unitCopy (int slot) const noexcept
{
    return unit[(size_t) validSlot (slot)];
}

void SlotBank::noteUnitBytes (int slot, const std::vector<std::uint8_t>& dump)
{
    if (! inRange (slot))
        return;
    auto& copy = unit[(size_t) slot];
    // The bytes are kept even when they do not decode; the pattern is then emptied, so it does not
    // describe an earlier dump.
    copy.bytes = dump;
    const auto decoded = protocol::decodePatternDump (dump);
    if (decoded.decoded.has_value())
        copy.pattern = located (decoded.decoded->pattern, slot);
    else
        copy.pattern.reset();
}

int SlotBank::notesRoot (int slot) const noexcept
{
    return roots[(size_t) validSlot (slot)];
}

void SlotBank::setNotesRoot (int slot, int root)
{
    if (inRange (slot))
        roots[(size_t) slot] = root;
}

} // namespace zarn
