// Writing a slot and the edit gestures: every write of a slot goes through
// the slot bank and is followed here (the playing pattern, the scale kept
// for a slot that begins to wait for its root); one undo step of a slot runs
// from its mark to what it holds; a gesture writes only into the slot it
// began in, ended (and recorded) by whatever else changes that slot first.
//
// Message thread. The session lock guards the slot bank. A step of several
// writes holds it from its mark to its record, so a host's restore from
// another thread comes before the step or after it, never between its
// writes; work begun in a session that a restore has since replaced (a read
// from the unit in flight) writes nothing.

#include "processor/PluginProcessor.h"
#include "state/SlotPlace.h"

#include <memory>

namespace
{
using zarn::domain::Pattern;
using zarn::slots::inRange;
using zarn::slots::putPattern;

} // namespace

//==============================================================================
// Writing a slot

bool KelvaneAudioProcessor::writeSlot (int slot, const std::function<void (zarn::SlotValue&)>& change, zarn::SlotBank::Write write)
{
    if (! inRange (slot))
        return false;
    const auto old = slots[slot];
    const auto inForce = scaleInForce();
    auto v = old;
    change (v);
    if (! slots.store (slot, std::move (v), write))
        return false;
    followSlotWrite (slot, old, inForce);
    return true;
}

void KelvaneAudioProcessor::followSlotWrite (int slot, const zarn::SlotValue& old, const zarn::domain::Scale& inForce)
{
    if (slot != slots.current())
        return;
    const auto& now = slots[slot];

    if (now.scaleUnset && ! old.scaleUnset && ! lastScale.has_value())
        lastScale = inForce;

    if (now.pattern != old.pattern || now.mutes != old.mutes)
        publishPattern();
}

zarn::SlotValue KelvaneAudioProcessor::getSlot (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slot];
}

void KelvaneAudioProcessor::recordSlotStep (const zarn::SlotBank::Mark& before, const juce::String& description)
{
    bool recorded;
    {
        const juce::ScopedLock sl (sessionLock);
        recorded = slots.record (before, description, before.shared.has_value() ? std::optional (sharedScale()) : std::nullopt);
    }
    if (recorded)
        sendChangeMessage();
}

KelvaneAudioProcessor::SessionId KelvaneAudioProcessor::currentSession() const
{
    const juce::ScopedLock sl (sessionLock);
    return slots.session();
}

KelvaneAudioProcessor::SessionBegan KelvaneAudioProcessor::howTheSessionBegan() const
{
    const juce::ScopedLock sl (sessionLock);
    return sessionBegan;
}

juce::String KelvaneAudioProcessor::whatBeganTheSession() const
{
    switch (howTheSessionBegan())
    {
        case SessionBegan::reset:
            return "the memory was reset to its default state";
        case SessionBegan::load:
            return "a saved state was loaded";
        case SessionBegan::restore:
            break;
    }
    return "a saved state was restored";
}

bool KelvaneAudioProcessor::whileInSession (SessionId begunIn, const std::function<void()>& work)
{
    const juce::ScopedLock action (sessionLock);
    if (begunIn != slots.session())
        return false;
    work();
    return true;
}

void KelvaneAudioProcessor::changeSlotAsOneStep (int slot, const juce::String& description, const std::function<void()>& change)
{
    stepOfSlot (
        slot,
        [&]
        {
            change();
            return description;
        },
        false);
}

bool KelvaneAudioProcessor::changeSlotAsOneStep (int slot,
                                                 const juce::String& description,
                                                 const std::function<void()>& change,
                                                 SessionId begunIn)
{
    return whileInSession (begunIn, [&]
                           { changeSlotAsOneStep (slot, description, change); });
}

void KelvaneAudioProcessor::changeCurrentSlotAsOneStep (const juce::String& description, const std::function<void()>& change)
{
    // The slot is current when the step begins: a restore before it chose
    // the slot the step is of.
    const juce::ScopedLock action (sessionLock);
    changeSlotAsOneStep (slots.current(), description, change);
}

void KelvaneAudioProcessor::stepOfSlot (int slot, const std::function<juce::String()>& change, bool withSharedScale)
{
    if (! inRange (slot))
        return;

    // The whole step under the lock: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);
    settleGestures (slot);
    auto before = slots.openStep (slot);
    if (withSharedScale)
        before.shared = sharedScale();

    juce::String description;
    {
        const auto close = [this, slot] (void*)
        { slots.closeStep (slot); };
        std::unique_ptr<void, decltype (close)> scope (this, close);
        description = change();
    }
    recordSlotStep (before, description);
}

//==============================================================================
// Gestures

KelvaneAudioProcessor::GestureId KelvaneAudioProcessor::beginGesture (const juce::String& label, bool onlyMovedNotesMakeAStep)
{
    const juce::ScopedLock sl (sessionLock);
    return slots.beginGesture (label, onlyMovedNotesMakeAStep);
}

bool KelvaneAudioProcessor::isGestureOpen (GestureId id) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots.isGestureOpen (id);
}

void KelvaneAudioProcessor::settleGestures (int slot, GestureId keep)
{
    bool recorded;
    {
        const juce::ScopedLock sl (sessionLock);
        recorded = slots.settleGestures (slot, keep);
    }
    if (recorded)
        sendChangeMessage();
}

void KelvaneAudioProcessor::endGesture (GestureId id, const juce::String& label)
{
    bool recorded;
    {
        const juce::ScopedLock sl (sessionLock);
        recorded = slots.endGesture (id, label);
    }
    if (recorded)
        sendChangeMessage();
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
        slot = slots.gestureSlot (id);
        if (slot < 0 || slot != slots.current())
            return false;
    }

    // Another gesture still open on this slot ends before this one writes,
    // so each step belongs to exactly one of them.
    settleGestures (slot, id);

    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        // A restore on a host's thread may have ended it meanwhile.
        if (slots.gestureSlot (id) != slot || slot != slots.current())
            return false;
        changed = writeSlot (slot, change);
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
