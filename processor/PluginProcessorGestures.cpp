// The slot as one value and the edit gestures: reading and writing a whole
// slot, one undo step of a slot holding it before and after, and the rule
// that a gesture writes only into the slot it began in, ended (and
// recorded) by whatever else changes that slot first.
//
// Message thread. The session lock guards the slots and the open gestures;
// it is released before a step is recorded or a notice sent.

#include "processor/PluginProcessor.h"
#include "processor/SlotPlace.h"

#include <algorithm>
#include <memory>

namespace
{
using zarn::slots::inRange;
using zarn::slots::validSlot;
using zarn::slots::located;
using zarn::slots::putPattern;
using zarn::domain::Pattern;

} // namespace

//==============================================================================
// The slot as one value

zarn::SlotValue KelvaneAudioProcessor::slotValue (int slot) const
{
    const auto s = (size_t) slot;
    zarn::SlotValue v;
    v.pattern = slot == session.currentSlot ? session.pattern : session.memory[s];
    v.used = session.used[s];
    v.scale = session.scales[s];
    v.scaleUnset = slotIsUnset (slot);
    v.octaves = session.octaves[s];
    v.locks = session.locks[s];
    v.mutes = session.mutes[s];
    v.source = session.sources[s];
    v.dumpExtras = dumpExtras[s];
    v.seqHeader = slotSeqHeaders[s];
    return v;
}

bool KelvaneAudioProcessor::storeSlot (int slot, const zarn::SlotValue& value)
{
    const auto s = (size_t) slot;
    const auto old = slotValue (slot);
    auto v = value;
    v.pattern = located (v.pattern, slot);
    if (v == old)
        return false;

    if (v.scaleUnset && ! old.scaleUnset && slot == session.currentSlot && ! lastScale.has_value())
        lastScale = scaleInForce();

    session.memory[s] = v.pattern;
    if (slot == session.currentSlot)
        session.pattern = v.pattern;
    session.used[s] = v.used;
    session.scales[s] = v.scale;
    const auto bit = std::uint64_t { 1 } << slot;
    session.scalesUnset = v.scaleUnset ? (session.scalesUnset | bit) : (session.scalesUnset & ~bit);
    session.octaves[s] = v.octaves;
    session.locks[s] = v.locks;
    session.mutes[s] = v.mutes;
    session.sources[s] = v.source;
    dumpExtras[s] = v.dumpExtras;
    slotSeqHeaders[s] = v.seqHeader;

    if (slot == session.currentSlot && (v.pattern != old.pattern || v.mutes != old.mutes))
        publishPattern();
    return true;
}

zarn::SlotValue KelvaneAudioProcessor::getSlot (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slotValue (validSlot (slot));
}

void KelvaneAudioProcessor::recordSlotStep (int slot, const zarn::SlotValue& before, const juce::String& description)
{
    if (stepDepth[(size_t) slot] > 0)
        return;

    clearHistoryIfStale();
    const auto after = getSlot (slot);
    if (after == before)
        return;

    histories[(size_t) slot].record ({ before, after, description.toStdString() });
    sendChangeMessage();
}

void KelvaneAudioProcessor::changeSlotAsOneStep (int slot, const juce::String& description, const std::function<void()>& change)
{
    if (! inRange (slot))
        return;

    settleGestures (slot);
    const auto before = getSlot (slot);
    ++stepDepth[(size_t) slot];
    const auto done = [this, slot] (void*) { --stepDepth[(size_t) slot]; };
    {
        std::unique_ptr<void, decltype (done)> scope (this, done);
        change();
    }
    recordSlotStep (slot, before, description);
}

//==============================================================================
// Gestures

KelvaneAudioProcessor::GestureId KelvaneAudioProcessor::beginGesture (const juce::String& label, bool onlyMovedNotesMakeAStep)
{
    const juce::ScopedLock sl (sessionLock);
    const int c = session.currentSlot;
    openGestures.push_back ({ ++lastGestureId, c, slotValue (c), label, onlyMovedNotesMakeAStep });
    return lastGestureId;
}

void KelvaneAudioProcessor::finishGesture (const OpenGesture& g, const juce::String& label)
{
    if (g.onlyMovedNotes && getSlot (g.slot).pattern == g.before.pattern)
        return;
    recordSlotStep (g.slot, g.before, label);
}

bool KelvaneAudioProcessor::isGestureOpen (GestureId id) const
{
    const juce::ScopedLock sl (sessionLock);
    return id != 0 && std::any_of (openGestures.begin(), openGestures.end(), [id] (const OpenGesture& g) { return g.id == id; });
}

void KelvaneAudioProcessor::settleGestures (int slot, GestureId keep)
{
    std::vector<OpenGesture> ended;
    {
        const juce::ScopedLock sl (sessionLock);
        for (auto it = openGestures.begin(); it != openGestures.end();)
        {
            if (it->id != keep && (slot < 0 || it->slot == slot))
            {
                ended.push_back (std::move (*it));
                it = openGestures.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    for (const auto& g : ended)
        finishGesture (g, g.label);
}

void KelvaneAudioProcessor::endGesture (GestureId id, const juce::String& label)
{
    std::optional<OpenGesture> ended;
    {
        const juce::ScopedLock sl (sessionLock);
        const auto it = std::find_if (openGestures.begin(), openGestures.end(), [id] (const OpenGesture& g) { return g.id == id; });
        if (it == openGestures.end())
            return;
        ended = std::move (*it);
        openGestures.erase (it);
    }
    finishGesture (*ended, label.isNotEmpty() ? label : ended->label);
}

void KelvaneAudioProcessor::endAllGestures()
{
    settleGestures (-1);
}

bool KelvaneAudioProcessor::gestureWrite (GestureId id, const std::function<void (zarn::SlotValue&)>& change)
{
    int slot;
    {
        const juce::ScopedLock sl (sessionLock);
        const auto it = std::find_if (openGestures.begin(), openGestures.end(), [id] (const OpenGesture& g) { return g.id == id; });
        if (id == 0 || it == openGestures.end())
            return false;
        slot = it->slot;
        if (slot != session.currentSlot)
            return false;
    }

    // Another gesture still open on this slot ends before this one writes,
    // so each step belongs to exactly one of them.
    settleGestures (slot, id);

    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        change (v);
        changed = storeSlot (slot, v);
    }
    if (changed)
        markChanged();
    return true;
}

bool KelvaneAudioProcessor::setPatternLive (GestureId id, const Pattern& p)
{
    return gestureWrite (id, [&p] (zarn::SlotValue& v) { putPattern (v, p); });
}

bool KelvaneAudioProcessor::setMutesLive (GestureId id, zarn::domain::StepSet mutes)
{
    return gestureWrite (id, [mutes] (zarn::SlotValue& v) { v.mutes = mutes; });
}

bool KelvaneAudioProcessor::setOctavesLive (GestureId id, const zarn::domain::Bands& bands)
{
    return gestureWrite (id, [&bands] (zarn::SlotValue& v) { v.octaves = bands; });
}

bool KelvaneAudioProcessor::setLocksLive (GestureId id, const zarn::domain::StepLocks& locks)
{
    return gestureWrite (id, [&locks] (zarn::SlotValue& v) { v.locks = locks; });
}
