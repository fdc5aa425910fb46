#pragma once

// What the slot tests reach inside the processor: a slot's history, the
// scale every slot shares, a history limit large enough for a long campaign,
// and the audio thread's report of a slot switch at the end of the pattern,
// which the pump then completes as it does in play.

#include "processor/PluginProcessor.h"

#include <functional>
#include <utility>

struct SlotTestAccess
{
    using P = KelvaneAudioProcessor;

    static const zarn::SlotHistory& history (P& p, int slot)
    {
        const juce::ScopedLock sl (p.sessionLock);
        return p.slots.history (slot);
    }

    /** The tools' stored scale: the one every slot shares while the scale
        is global. */
    static zarn::domain::Scale sharedScale (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        return p.sharedScale();
    }

    /** Runs `work` with the session lock held, as one action: a restore from
        another thread comes before or after it. */
    static void underLock (P& p, const std::function<void()>& work)
    {
        const juce::ScopedLock sl (p.sessionLock);
        work();
    }

    /** The audio thread's report of a switch it made. */
    static std::pair<int, int> switchReport (P& p) { return { p.switchedGeneration.load(), p.switchedSlot.load() }; }

    static void clearHistories (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        p.slots.clearHistories();
    }

    static void setHistoryLimit (P& p, std::size_t limit)
    {
        const juce::ScopedLock sl (p.sessionLock);
        p.slots.setHistoryLimit (limit);
    }

    /** Queues a switch to `slot` at the end of the playing pattern, lets the
        audio thread make it and the pump follow it. */
    static void switchAtPatternEnd (P& p, int slot)
    {
        const bool wasAtEnd = p.session.changeAtEnd;
        p.setChangeAtEnd (true);
        p.playPosition.store (3.0);
        p.requestSlot (slot);
        int generation;
        {
            const juce::ScopedLock sl (p.sessionLock);
            generation = p.switchGeneration;
        }
        p.switchedSlot.store (slot);
        p.switchedGeneration.store (generation);
        p.followSlotSwitches();
        p.playPosition.store (-1.0);
        p.setChangeAtEnd (wasAtEnd);
    }

    /** A pattern chosen by a note on the notes input, as the pump serves it. */
    static void requestFromNotes (P& p, int slot)
    {
        p.slotRequests.push (slot);
        int request = -1, taken = -1;
        while (p.slotRequests.pop (taken))
            request = taken;
        if (request >= 0)
            p.requestSlot (request);
    }
};
