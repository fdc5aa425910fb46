// The message-thread pump: it takes what the audio thread and the MIDI input
// threads left in their queues and flags and turns it into session changes,
// host notices and port actions, and every 3 s it looks for MIDI devices that
// went away or came back.
//
// It runs when it is rung (whoever leaves something rings it), every 20 ms
// while a duty waits on time, and otherwise only for the port watch, so that
// an instance at rest does not wake the message thread 50 times a second.
//
// Message thread only, but for wake, tellMessageThread and
// flagParameterChange. The session lock is held for single reads and writes
// and never across a call of another public operation.

#include "processor/PluginProcessor.h"

#include "core/domain/ChangeDescription.h"
#include "core/domain/NoteRecording.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double portWatchMs = 3000.0;
constexpr double gestureEndMs = 250.0;
constexpr double noticeHoldMs = 1000.0;

bool hasIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    return std::any_of (devices.begin(), devices.end(), [&] (const juce::MidiDeviceInfo& d)
                        { return d.identifier == identifier; });
}

int stepCountOf (const zarn::domain::Pattern& p) noexcept
{
    return juce::jlimit (1, 16, p.stepCount);
}
} // namespace

KelvaneAudioProcessor::CcPump::CcPump (KelvaneAudioProcessor& p)
    : owner (p),
      timer ([this]
             { timerCallback(); }),
      doorbell ([this]
                { rung(); })
{
}

void KelvaneAudioProcessor::CcPump::start()
{
    // The first run comes 20 ms after construction, after what the
    // constructor posted (the saved ports' reopening); it looks at
    // everything, so rings until then can wait.
    running = true;
    doorbell.hold();
    timer.start (busyMs);
}

void KelvaneAudioProcessor::CcPump::stop()
{
    running = false;
    timer.stop();
    doorbell.hold();
}

void KelvaneAudioProcessor::CcPump::wake() noexcept
{
    doorbell.ring();
}

void KelvaneAudioProcessor::CcPump::timerCallback()
{
    if (! running)
        return;

    // Rings while it runs cost nothing: it looks at everything anyway.
    doorbell.hold();
    lastRunMs = juce::Time::getMillisecondCounterHiRes();
    owner.runPump();
    owner.followAudioNews();
    scheduleNext();
}

void KelvaneAudioProcessor::CcPump::scheduleNext()
{
    if (! running)
        return;

    if (owner.pumpWaitsOnTime())
    {
        if (timer.getInterval() != busyMs)
            timer.start (busyMs);
        return;
    }

    if (timer.getInterval() != idleMs)
        timer.start (idleMs);

    // Anything left after the doorbell was free again rings it; anything
    // left before, while it was held, is looked at now.
    doorbell.answer();
    if (owner.pumpHasNews())
        doorbell.ring();
}

void KelvaneAudioProcessor::CcPump::rung()
{
    if (! running)
        return;

    const auto sinceLastRun = juce::Time::getMillisecondCounterHiRes() - lastRunMs;
    if (sinceLastRun >= (double) busyMs)
    {
        timerCallback();
        return;
    }

    // Not more often than every 20 ms: the next run comes when that is up,
    // and the doorbell stays held until then.
    timer.start (juce::jmax (1, busyMs - (int) sinceLastRun));
}

//==============================================================================
KelvaneAudioProcessor::AudioNews KelvaneAudioProcessor::audioNews() const noexcept
{
    return { playPosition.load() >= 0.0, patternTransport.load(), hostTempo.load(), switchedGeneration.load() };
}

void KelvaneAudioProcessor::tellMessageThread() noexcept
{
    if (closing.load())
        return;

    const auto news = audioNews();
    const bool left = recQueue.size() > 0 || hostCcQueue.size() > 0 || slotRequests.size() > 0;
    if (news != audioNewsRung || left)
    {
        audioNewsRung = news;
        pump.wake();
    }
}

void KelvaneAudioProcessor::flagParameterChange (int index) noexcept
{
    parameterChanged[(size_t) index].store (true);
    pump.wake();
}

bool KelvaneAudioProcessor::pumpWaitsOnTime() const
{
    if (learnCandidate.held || hostDirtyRetry)
        return true;
    for (int i = 0; i < numRouteParameters; ++i)
        if (gestureOpen[(size_t) i] || parameterChanged[(size_t) i].load())
            return true;
    return false;
}

bool KelvaneAudioProcessor::pumpHasNews() const
{
    return audioNews() != audioNewsSeen
           || ccQueue.size() > 0 || hostCcQueue.size() > 0 || recQueue.size() > 0 || slotRequests.size() > 0
           || presetChanged.load() || exclusive.pending.load()
           || (queuedSlot.load() >= 0 && playPosition.load() < 0.0);
}

void KelvaneAudioProcessor::followAudioNews()
{
    const auto news = audioNews();
    if (news == audioNewsSeen)
        return;
    audioNewsSeen = news;
    sendChangeMessage();
}

void KelvaneAudioProcessor::runPump()
{
    drainControlChanges();

    if (stompRig == nullptr)
        return;

    if (const auto latency = stompRig->latencyForParameters(); latency != getLatencySamples())
        setLatencySamples (latency);

    // A pedal parameter moved while a pedalboard preset is loaded. The flag
    // stays up until a preset operation clears it; only the first run after
    // it rose changes anything.
    if (boardPresetChanged.load())
    {
        bool marked = false;
        {
            const juce::ScopedLock sl (sessionLock);
            if (session.boardPreset.isNotEmpty() && ! session.boardPresetModified)
            {
                session.boardPresetModified = true;
                marked = true;
            }
        }
        if (marked && ! closing.load())
            hostDirty.triggerAsyncUpdate();
    }
}

void KelvaneAudioProcessor::drainControlChanges()
{
    if (presetChanged.exchange (false))
        markPresetModified();

    if (exclusive.pending.exchange (false))
        applyExclusive (exclusive.previewSwitchedOn.load());

    publishForAudio();
    drainRecording();
    followSlotSwitches();

    {
        int request = -1, taken = -1;
        while (slotRequests.pop (taken))
            request = taken;
        if (request >= 0)
            requestSlot (request);
    }

    drainControllerQueues();

    const double now = nowMs();
    checkLearnCandidate (now);
    sendParameterNotices (now);
    retryHostNotice();

    if (! closing.load() && (! lastPortCheck.has_value() || now - *lastPortCheck >= portWatchMs))
    {
        lastPortCheck = now;
        watchPorts();
    }
}

void KelvaneAudioProcessor::publishForAudio()
{
    unitOutputOpen.store (unitConnection.hasOutput());

    rebuildCcRoutes();

    int word = -1;
    {
        const juce::ScopedLock sl (sessionLock);
        const auto scale = scaleInForce();
        if (session.editor.fitNotes && scale.mask != 0)
            word = scale.root * 4096 + (scale.mask & 0x0FFF);
    }
    noteFitScale.store (word);
}

void KelvaneAudioProcessor::followSlotSwitches()
{
    // One action: a restore waits for its end, so it never comes between
    // reading the switch and making it.
    const juce::ScopedLock action (sessionLock);

    const int reported = switchedGeneration.load();
    if (reported >= 0 && reported != handledGeneration)
    {
        // The audio thread switched at the end of the pattern. A switch
        // requested before a restore or a pick is not followed: they chose
        // the slot since, and the audio thread plays what they published.
        handledGeneration = reported;
        if (reported <= withdrawnGeneration)
            return;
        if (reported == switchGeneration)
            queuedSlot.store (-1);
        selectSlot (switchedSlot.load());
        sendChangeMessage();
        return;
    }

    const int pending = queuedSlot.load();
    if (pending < 0 || playPosition.load() >= 0.0)
        return;

    // The pattern stopped before it reached its end: withdraw the request
    // from the audio thread and switch at once.
    cancelPendingSwitch();
    sendChangeMessage();
    selectSlot (pending);
}

void KelvaneAudioProcessor::drainControllerQueues()
{
    std::vector<CtrlEvent> controls;
    controls.reserve (512);
    for (CtrlEvent e; ccQueue.pop (e);)
        controls.push_back (e);

    std::vector<CcEvent> hostControls;
    hostControls.reserve (256);
    for (CcEvent e; hostCcQueue.pop (e);)
        hostControls.push_back (e);

    for (const auto& e : controls)
    {
        if (e.number == CtrlEvent::noteOnMark)
            noteMarkTimes[e.source] = nowMs();
        else
            handleControlChange (e.source, e.channel, e.number, e.value, false);
    }

    for (const auto& e : hostControls)
        handleControlChange (0, e.channel, e.controller, e.value, e.applied);
}

void KelvaneAudioProcessor::sendParameterNotices (double now)
{
    if (isNonRealtime() || now - offlineStamp.load() < noticeHoldMs || closing.load() || numRouteParameters == 0)
        return;

    for (int i = 0; i < numRouteParameters; ++i)
    {
        auto* p = routeParameters[(size_t) i];
        if (parameterChanged[(size_t) i].exchange (false))
        {
            if (! gestureOpen[(size_t) i])
            {
                p->beginChangeGesture();
                gestureOpen[(size_t) i] = true;
            }
            const auto v = p->getValue();
            p->setValue (v);
            p->sendValueChangedMessageToListeners (v);
            lastChangeMs[(size_t) i] = now;
        }
        else if (gestureOpen[(size_t) i] && now - lastChangeMs[(size_t) i] > gestureEndMs)
        {
            p->endChangeGesture();
            gestureOpen[(size_t) i] = false;
        }
    }
}

//==============================================================================
// Recorded notes

void KelvaneAudioProcessor::drainRecording()
{
    std::vector<RecEvent> events;
    for (RecEvent e; recQueue.pop (e);)
        events.push_back (e);

    if (! recordArmed.load() || events.empty())
        return;

    using zarn::domain::Pattern;
    const int mode = recordMode.load();
    bool applied = false;

    for (const auto& e : events)
    {
        if (mode == 2)
        {
            if (e.kind != RecEvent::noteOn)
                continue;

            const auto before = getPattern();
            const int n = stepCountOf (before);
            const int c = juce::jlimit (0, n - 1, stepRecordPosition);
            applyEdit (zarn::domain::stepRecord (before, c, e.note, e.velocity), "Step record");
            stepRecordPosition = (c + 1) % n;
            applied = true;
        }
        else if (mode == 1)
        {
            if (e.kind == RecEvent::passMark)
                continue;

            const auto current = getPattern();
            auto changed = current;
            const int n = stepCountOf (current);
            const double p = n * e.pass + e.position;
            const int note = e.note & 0x7F;

            if (e.kind == RecEvent::noteOff)
            {
                const int s = noteStartSteps[(size_t) note];
                if (heldNotes[(size_t) note] && s >= 0)
                {
                    const auto length = std::max (1L, std::lround (p) - std::lround (noteStartPositions[(size_t) note]));
                    changed = zarn::domain::overdubHold (changed, s, s + (int) length - 1, false);
                    heldNotes[(size_t) note] = false;
                    noteStartSteps[(size_t) note] = -1;
                }
            }
            else
            {
                const int k = (int) (std::lround (e.position) % n);

                // Every other key still held ends where this one starts and
                // slides into it.
                for (int other = 0; other < 128; ++other)
                {
                    const int s = noteStartSteps[(size_t) other];
                    if (other == note || ! heldNotes[(size_t) other] || s < 0)
                        continue;
                    const int end = s < k ? k : n;
                    changed = zarn::domain::overdubHold (changed, s, end - 1, true);
                    heldNotes[(size_t) other] = false;
                    noteStartSteps[(size_t) other] = -1;
                }

                changed = zarn::domain::stepRecord (changed, k, note, e.velocity);

                // The note just played never slides: only a later key makes
                // it slide.
                auto steps = zarn::domain::played (changed);
                auto& step = steps[(size_t) juce::jlimit (0, 15, k)];
                if (step.kind == zarn::domain::Played::note)
                {
                    step.slide = false;
                    changed = zarn::domain::packPlayed (changed, steps);
                }

                heldNotes[(size_t) note] = true;
                noteStartSteps[(size_t) note] = k;
                noteStartPositions[(size_t) note] = p;
                ++recordCount;
            }

            // The take is one gesture of the slot it plays in; when the slot
            // changed or an edit ended it, the notes go on in a new one.
            if (changed != current)
            {
                if (! isGestureOpen (overdubGesture))
                    overdubGesture = beginGesture ("Overdub");
                setPatternLive (overdubGesture, changed);
            }
            applied = true;
        }
        else
        {
            if (e.kind != RecEvent::passMark || e.flag == 0)
                continue;

            const auto current = getPattern();
            if (recordedPasses.empty() || ! zarn::domain::describeChanges (recordedPasses.back(), current).empty())
                ++recordCount;
            recordedPasses.push_back (current);
            applied = true;
        }
    }

    if (applied)
        sendChangeMessage();
}

//==============================================================================
// The port watch

void KelvaneAudioProcessor::watchPorts()
{
    auto& devices = *midiDevices;
    const auto outputs = devices.getOutputs();
    const auto inputs = devices.getInputs();

    juce::String tb03In, tb03InName, tb03Out, tb03OutName, notesIn, notesInName;
    {
        const juce::ScopedLock sl (sessionLock);
        tb03In = session.tb03InputIdentifier;
        tb03InName = session.tb03InputName;
        tb03Out = session.tb03OutputIdentifier;
        tb03OutName = session.tb03OutputName;
        notesIn = session.notesInputIdentifier;
        notesInName = session.notesInputName;
    }

    // The session keeps every choice whose device went away, so that it is
    // opened again when the device is back.
    if (tb03Input != nullptr && (tb03In.isEmpty() || ! hasIdentifier (inputs, tb03In)))
    {
        closeInput (tb03Input);
        zarn::logging::compose ("TB-03 midi in: \"" + tb03InName + "\" went away; kept");
    }

    if (tb03Sender.isOpen() && tb03Out.isNotEmpty() && ! hasIdentifier (outputs, tb03Out))
    {
        tb03Sender.choose ({});
        zarn::logging::compose ("TB-03 midi out: \"" + tb03OutName + "\" went away; kept");
    }

    // A device comes back under its identifier or, numbered anew, its name.
    if (tb03Out.isNotEmpty() && zarn::device::findPort (outputs, tb03Out, tb03OutName) && ! tb03Sender.isOpen())
        openTb03Ports();
    if (tb03Input == nullptr && tb03In.isNotEmpty() && zarn::device::findPort (inputs, tb03In, tb03InName))
        openTb03Ports();

    {
        const auto followed = clockSender.followDevices (devices.getOutputs());
        for (const auto& name : followed.gone)
            zarn::logging::compose ("MIDI clock: \"" + name + "\" went away; kept, and sent to again when it is back");
        for (const auto& name : followed.back)
            zarn::logging::compose ("MIDI clock: \"" + name + "\" is back");
    }

    applyMachineRoutes();

    // Controller inputs whose device went away are closed like the TB-03's,
    // so that they open again when it is back.
    if (controllerInput != nullptr && ! hasIdentifier (inputs, controllerInput->getDeviceInfo().identifier))
    {
        zarn::logging::compose ("Controller input \"" + controllerInput->getDeviceInfo().name + "\" went away; kept");
        closeInput (controllerInput);
    }
    for (auto it = extraPorts.begin(); it != extraPorts.end();)
    {
        auto& port = **it;
        if (port.input != nullptr && ! hasIdentifier (inputs, port.input->getDeviceInfo().identifier))
        {
            closeExtraPort (port);
            it = extraPorts.erase (it);
        }
        else
        {
            ++it;
        }
    }

    const auto setup = getMappingSetup();
    bool reopenDue = setup.port.isNotEmpty() && controllerInput == nullptr;
    for (const auto& b : setup.bindings)
        if (b.port.isNotEmpty() && b.port != setup.port && ! isExtraPortOpen (b.port))
            reopenDue = true;
    if (reopenDue)
    {
        openMainPortFromSession();
        refreshControllerPorts();
    }

    // The notes input too.
    if (notesInput != nullptr && ! hasIdentifier (inputs, notesInput->getDeviceInfo().identifier))
    {
        zarn::logging::compose ("Notes input \"" + notesInput->getDeviceInfo().name + "\" went away; kept");
        closeInput (notesInput);
    }
    else if (notesInput == nullptr && notesIn.isNotEmpty() && isStandalone())
    {
        if (const auto device = zarn::device::findPort (inputs, notesIn, notesInName))
            (void) chooseNotesInput (*device, false);
    }
}
