// The audio callback: where the play head is, the playing pattern through the
// step sequencer into the MIDI lanes and the preview voice, and the preview's
// sound chain (voice, pedal boards, effects, kick). The MIDI-effect plug-in
// runs the same callback without the sound: its product is the block's MIDI,
// and in a host it follows the host's transport by "playPattern".
//
// Audio thread only, but for initAudioCallback (called by the constructor):
// nothing here locks, allocates, logs or waits. What the other threads see of
// it goes through atomics and single-producer rings.

#include "processor/PluginProcessor.h"

#include "engine/ParamIds.h"
#include "engine/Silence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** Raises the callback counter for as long as the callback runs, so that the
    destructor can wait for a running callback to leave. */
struct CallbackScope
{
    explicit CallbackScope (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
    ~CallbackScope() { count.fetch_sub (1); }

    std::atomic<int>& count;
};

/** Runs its function when the callback leaves, whichever way it leaves. */
template <typename Function>
struct AtExit
{
    Function function;
    ~AtExit() { function(); }
};

// Spelled out for compilers without deduction for aggregates (clang 14).
template <typename Function>
AtExit (Function) -> AtExit<Function>;

/** The sample (0 .. numSamples) at which a host loop's end falls inside a
    stretch, or 0 when it does not fall inside. */
int loopEndInside (const zarn::seq::BlockTiming& t, double bps) noexcept
{
    const auto loopLength = t.loopEnd - t.loopStart;
    if (! t.looping || loopLength < 1.0e-6 || t.ppq >= t.loopEnd || bps <= 0.0)
        return 0;
    const auto k = std::ceil ((t.loopEnd - t.ppq) / bps - 1.0e-6);
    return k > 0.0 && k < (double) t.numSamples ? (int) k : 0;
}

bool timingPlays (const zarn::seq::BlockTiming& t) noexcept
{
    return t.playing && t.numSamples > 0 && t.bpm > 0.0 && t.sampleRate > 0.0;
}
} // namespace

void KelvaneAudioProcessor::initAudioCallback()
{
    namespace id = zarn::params::id;
    raw.midiOut = parameters.getParameter (id::midiOut);
    raw.midiOutChannel = parameters.getParameter (id::midiOutChannel);
    raw.midiOutStyle = parameters.getParameter (id::midiOutStyle);
    raw.previewOn = parameters.getParameter (id::previewOn);
    raw.incomingMidi = parameters.getParameter (id::incomingMidi);
    raw.playPattern = parameters.getParameter (id::playPattern);
    raw.kickOn = parameters.getParameter (id::kickOn);
    raw.kickStyle = parameters.getParameter (id::kickStyle);
    raw.kickLevel = parameters.getParameter (id::kickLevel);
    raw.kickDecay = parameters.getParameter (id::kickDecay);

    const char* const knobIds[numMirrorKnobs] = { id::cutoff, id::resonance, id::envAmount, id::decay, id::accent };
    for (size_t k = 0; k < numMirrorKnobs; ++k)
    {
        mirrorKnobParams[k] = parameters.getParameter (knobIds[k]);
        knobReceived[k].store (-1);
    }
    tb03KnobSent.fill (-1);
    td3CutoffSent = -1;
    snapMap.fill (255);

    td3Lane.sender = &td3Sender;
    tb03Lane.sender = &tb03Sender;
    tb03Lane.isTb03 = true;

    // A host may call the callback before preparing: it must not allocate
    // even then.
    reserveOutputRoom();
    kickBuffer.assign (4096, 0.0f);
    voice.setPreDistortion (&preFilterEffects);
}

//==============================================================================
void KelvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const CallbackScope inCallback (callbackCount);
    const AtExit tellMessageThreadAtEnd { [this]
                                          { tellMessageThread(); } };

    if (closing.load())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        midi.clear();
        return;
    }

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
    {
        midi.clear();
        return;
    }

    // Taken before the settings are read: a change made after this wakes the
    // resting chain at the latest on the next block.
    const auto settingsMoves = soundSettingsMoves();

    scratchMidi.clear();
    thisBlock = {};
    thisBlock.length = numSamples;
    thisBlock.standalone = isStandalone();
    thisBlock.plugin = kind == Deliverable::plugin;
    thisBlock.viaPort = thisBlock.standalone && patternPortSender.isEnabled();
    thisBlock.offline = isNonRealtime();

    // Faster-than-real-time guard: host notices wait while the host renders
    // offline or faster than the wall clock.
    const double now = timeSource.nowMs();
    if (guardWindowStart < 0.0 || guardWindowStart > now)
    {
        guardWindowStart = now;
        guardWindowSamples = 0;
    }
    guardWindowSamples += numSamples;
    const double elapsed = now - guardWindowStart;
    if (thisBlock.offline || (elapsed >= 100.0 && (double) guardWindowSamples * 1000.0 / sampleRate > 1.5 * elapsed))
        offlineStamp.store (now);
    if (elapsed >= 250.0)
    {
        guardWindowStart = now;
        guardWindowSamples = 0;
    }

    // The senders' time base: the wall-clock time of the block's first
    // sample. It follows the wall clock upward at once and drifts down by at
    // most 2 ms per second of audio, so that jitter in when the callback runs
    // does not move the notes.
    {
        const double audioMs = (double) senderTime.samplesSincePrepare * 1000.0 / sampleRate;
        double base = now - audioMs;
        if (senderTime.valid && senderTime.previousAudioMs <= audioMs)
            base = std::max (senderTime.baseMs - 0.002 * (audioMs - senderTime.previousAudioMs), now - audioMs);
        senderTime.baseMs = base;
        senderTime.valid = true;
        senderTime.previousAudioMs = audioMs;
        thisBlock.startMs = base + audioMs;
        senderTime.samplesSincePrepare += numSamples;
    }

    if (! thisBlock.plugin)
    {
        voice.params = paramReader.read();
        const auto fx = paramReader.readEffects();
        preFilterEffects.beginDistortion (fx, fx.distPreFilter);
    }

    if (endNotesAtStart)
    {
        endHeldNotes();
        endNotesAtStart = false;
    }

    checkMidiOutChannel();

    // In a host the pattern plays only into the host's MIDI, never on the
    // units' own ports.
    const bool lanesOn = isOn (raw.midiOut) && ! thisBlock.offline && thisBlock.standalone;
    laneBlockStart (td3Lane, lanesOn && td3Sender.isEnabled() && td3NoteRoute.load());
    laneBlockStart (tb03Lane, lanesOn && tb03Sender.isEnabled() && tb03NoteRoute.load());

    if (thisBlock.standalone)
        mirrorKnobs();
    else
        mirrorKnobsInHost();

    // The playing pattern. The publish counter is read before the triple
    // buffer, so a pattern published after a switch is never missed.
    const int published = publishCount.load();
    blockPublishCount = published;
    const auto& fromMessageThread = playingPattern.take();
    if (switchedActive && published != switchedPublishCount)
        switchedActive = false;
    const auto pattern = switchedActive ? switchedPattern : fromMessageThread;

    const auto timing = followTransport (numSamples, pattern);

    transportSnapshot.publish ({ timing.playing, timing.ppq, timing.bpm, thisBlock.startMs });

    markPassesAtStart (pattern, timing);

    const int numEvents = sequenceBlock (pattern, timing);

    playPosition.exchange (sequencer.stepPosition);

    // The plug-in makes no sound: a host may still hand it channels, which
    // stay silent.
    const bool sound = ! thisBlock.plugin && buffer.getNumChannels() > 0;
    followRig (sound);

    // A change of what incoming notes do, made since the last block, ends
    // what the old mode started.
    followIncomingMode (0);

    // Notes input: what its MIDI thread queued since the last block.
    std::array<std::uint8_t, 3> queued {};
    while (notesQueue.pop (queued))
        handleMidi (queued.data(), 3, 0);

    playEvents (sound ? buffer.getWritePointer (0) : nullptr, midi, numEvents);

    markPassesAtEnd();

    if (! sound)
    {
        buffer.clear();
    }
    else if (chainRestsThrough (timing))
    {
        // Nothing sounds and nothing moved: the chain's work is left out.
        buffer.clear();
        beatClock.reset();
        postFilterEffects.passSilence (numSamples);
    }
    else
    {
        renderSoundChain (buffer, timing);
        followQuiet (buffer, timing, settingsMoves);
    }

    endOfBlockNotes();

    // The incoming MIDI is consumed: it reaches the output only through
    // "Pass through".
    handOverOutput (midi);
}

void KelvaneAudioProcessor::reserveOutputRoom()
{
    scratchMidi.ensureSize ((size_t) scratchMidiBytes);
    if (! spareReady)
    {
        // Whatever storage the spare holds now came from a host: it makes
        // way for one of full size.
        spareMidi = juce::MidiBuffer();
        spareMidi.ensureSize ((size_t) scratchMidiBytes);
        spareReady = true;
    }
}

void KelvaneAudioProcessor::handOverOutput (juce::MidiBuffer& midi) noexcept
{
    // The host's buffer and ours exchange their storage, as a host expects of
    // a callback that builds its output apart. A host keeps the buffer it
    // passes (JUCE's wrappers and players do), so what comes back in the next
    // block is the storage lent to it in this one, of full size: the two
    // storages take turns and neither ever grows. The first time, the host's
    // own storage (of a room we cannot know: 2048 bytes in JUCE's VST3
    // wrapper, none in its standalone player) goes to the spare, and the
    // spare's full-size storage becomes ours.
    if (&midi == lentTo && midi.data.getRawDataPointer() == lentStorage && lentStorage != nullptr)
    {
        midi.swapWith (scratchMidi);
    }
    else if (spareReady)
    {
        midi.swapWith (scratchMidi);
        scratchMidi.swapWith (spareMidi);
        spareReady = false;
    }
    else
    {
        // A host that hands a new buffer every block gets a copy, in the
        // room it gave.
        midi.clear();
        midi.data.addArray (scratchMidi.data.getRawDataPointer(), scratchMidi.data.size());
        lentTo = nullptr;
        lentStorage = nullptr;
        return;
    }
    lentTo = &midi;
    lentStorage = midi.data.getRawDataPointer();
}

//==============================================================================
KelvaneAudioProcessor::HostPosition KelvaneAudioProcessor::readHost (int numSamples, double paramTempo) noexcept
{
    HostPosition host;
    hostTiming = { false, 0.0, 120.0, sampleRate, numSamples, false, 0.0, 0.0 };

    // What the host reported for this block, as it said it. JUCE's play head
    // reads VST3's place and tempo in quarter notes; the LV2 wrapper's play
    // head (changed at configure time) hands on every time:Position key the
    // host sent, and gives a position only on the blocks where the host sent
    // one: through some hosts only when their transport starts, stops, jumps
    // or changes tempo. The host clock turns either into the place and the
    // tempo the sequencer plays.
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    std::optional<zarn::seq::HostReport> report;
    if (const auto* source = dynamic_cast<const zarn::seq::HostReportSource*> (head))
    {
        report = source->hostReport();
    }
    else if (position.hasValue())
    {
        report.emplace();
        report->playing = position->getIsPlaying();
        if (const auto samples = position->getTimeInSamples())
            report->frame = *samples;
        if (const auto bpm = position->getBpm())
            report->tempo = *bpm;
        if (const auto ppq = position->getPpqPosition())
            report->quarters = *ppq;
    }

    const auto block = hostClock.follow (report, wrapperType == wrapperType_LV2, sampleRate, numSamples, paramTempo);
    host.playing = block.playing;
    host.cursor = block.position;
    host.tempo = block.tempo;
    if (position.hasValue())
    {
        if (const auto loop = position->getLoopPoints(); position->getIsLooping() && loop.hasValue() && loop->ppqEnd > loop->ppqStart)
        {
            host.looping = true;
            host.loopStart = loop->ppqStart;
            host.loopEnd = loop->ppqEnd;
        }
    }

    if (host.playing)
    {
        const double blockTempo = host.tempo > 0.0 ? host.tempo : paramTempo;
        hostTiming = { true, host.cursor, blockTempo, sampleRate, numSamples, host.looping, host.loopStart, host.loopEnd, block.readPast };
    }

    hostPlaying.exchange (host.playing);
    hostTempo.exchange (host.tempo);
    return host;
}

zarn::seq::BlockTiming KelvaneAudioProcessor::followTransport (int numSamples, const zarn::domain::Pattern& pattern) noexcept
{
    const double paramTempo = paramReader.tempo();
    const auto host = readHost (numSamples, paramTempo);
    return thisBlock.standalone ? followOwnTransport (host, numSamples, paramTempo)
                                : followHostTransport (host, numSamples, paramTempo, pattern);
}

zarn::seq::BlockTiming KelvaneAudioProcessor::followOwnTransport (const HostPosition& host, int numSamples, double paramTempo) noexcept
{
    const auto command = patternTransport.load();
    if (command == PatternTransport::stop && lastTransport != PatternTransport::stop)
        ownClock.positionValid = false; // the next play starts at step 1
    lastTransport = command;

    if (host.playing)
    {
        ownClock.running = false;
        ownClock.positionValid = false;
        playState.exchange (1);
        playTempo.exchange (hostTiming.bpm);
        return hostTiming;
    }

    if (command == PatternTransport::play)
        return runOwnClock (0.0, paramTempo, numSamples);

    return stopOwnClock (numSamples);
}

zarn::seq::BlockTiming KelvaneAudioProcessor::followHostTransport (const HostPosition& host,
                                                                   int numSamples,
                                                                   double paramTempo,
                                                                   const zarn::domain::Pattern& pattern) noexcept
{
    const bool sync = isOn (raw.playPattern);

    // With "playPattern" on, the host's start turns a pause into play and
    // its stop turns play into pause. A stop the user chose stays, and a key
    // pressed at the same moment wins (the exchange fails).
    if (sync && host.playing != lastHostPlaying)
    {
        auto expected = host.playing ? PatternTransport::pause : PatternTransport::play;
        patternTransport.compare_exchange_strong (expected, host.playing ? PatternTransport::play : PatternTransport::pause);
    }
    lastHostPlaying = host.playing;

    const auto command = patternTransport.load();
    if (command == PatternTransport::stop && lastTransport != PatternTransport::stop)
        ownClock.positionValid = false;
    lastTransport = command;

    const double blockTempo = host.tempo > 0.0 ? host.tempo : paramTempo;
    const double qps = blockTempo / 60.0 / sampleRate;
    const bool play = command == PatternTransport::play;

    if (host.playing && play && sync)
    {
        // The pattern follows the host's position, tempo and loop.
        ownClock = {};
        ownClock.followedHost = true;
        playState.exchange (1);
        playTempo.exchange (blockTempo);
        return hostTiming;
    }

    if (host.playing && play)
    {
        // "playPattern" off while the host plays: the own clock runs on at
        // the host's tempo on the host's sixteenths (triplet sixteenths for a
        // triplet pattern), and keeps its place when the host jumps or loops.
        const double grid = pattern.triplet ? 1.0 / 6.0 : 0.25;
        if (! ownClock.aligned)
        {
            if (ownClock.followedHost)
            {
                ownClock.gridOffset = 0.0;
            }
            else
            {
                const double own = ownClock.running         ? ownClock.position + (double) ownClock.samples * ownClock.tempo / 60.0 / sampleRate
                                   : ownClock.positionValid ? ownClock.position
                                                            : 0.0;
                ownClock.gridOffset = std::ceil (own / grid - 1.0e-6) * grid - std::ceil (host.cursor / grid - 1.0e-6) * grid;
            }
            ownClock.aligned = true;
        }
        else if (std::abs (host.cursor - ownClock.expectedHost) > 1.0e-6)
        {
            ownClock.gridOffset = std::round ((ownClock.expectedOwn - host.cursor) / grid) * grid;
        }

        const double at = host.cursor + ownClock.gridOffset;
        ownClock.expectedHost = host.cursor + numSamples * qps;
        ownClock.expectedOwn = at + numSamples * qps;
        ownClock.running = false;
        ownClock.positionValid = true;
        ownClock.position = ownClock.expectedOwn;
        ownClock.samples = 0;
        ownClock.followedHost = false;
        playState.exchange (2);
        playTempo.exchange (blockTempo);
        return { true, at, blockTempo, sampleRate, numSamples, false, 0.0, 0.0 };
    }

    // The own clock, at the host's tempo when it gives one.
    ownClock.aligned = false;
    ownClock.followedHost = false;
    const double tempo = host.tempo > 0.0 ? host.tempo : paramTempo;
    if (! play)
    {
        if (sync)
            ownClock.positionValid = false;
        return stopOwnClock (numSamples);
    }

    return runOwnClock (sync ? host.cursor : 0.0, tempo, numSamples);
}

void KelvaneAudioProcessor::foldOwnClock() noexcept
{
    ownClock.position += (double) ownClock.samples * ownClock.tempo / 60.0 / sampleRate;
    ownClock.samples = 0;
}

zarn::seq::BlockTiming KelvaneAudioProcessor::runOwnClock (double start, double tempo, int numSamples) noexcept
{
    if (! ownClock.running)
    {
        if (! ownClock.positionValid)
        {
            ownClock.position = start;
            ownClock.positionValid = true;
        }
        ownClock.running = true;
        ownClock.samples = 0;
        ownClock.tempo = tempo;
    }
    if (tempo != ownClock.tempo)
    {
        foldOwnClock();
        ownClock.tempo = tempo;
    }

    const double at = ownClock.position + (double) ownClock.samples * tempo / 60.0 / sampleRate;
    ownClock.samples += numSamples;
    playState.exchange (2);
    playTempo.exchange (tempo);
    return { true, at, tempo, sampleRate, numSamples, false, 0.0, 0.0 };
}

zarn::seq::BlockTiming KelvaneAudioProcessor::stopOwnClock (int numSamples) noexcept
{
    if (ownClock.running)
    {
        foldOwnClock();
        ownClock.running = false;
    }
    playState.exchange (0);
    playTempo.exchange (0.0);
    return { false, 0.0, 120.0, sampleRate, numSamples, false, 0.0, 0.0 };
}

//==============================================================================
int KelvaneAudioProcessor::sequenceBlock (const zarn::domain::Pattern& pattern, const zarn::seq::BlockTiming& timing) noexcept
{
    using zarn::seq::maxEventsPerBlock;
    auto* events = seqEvents.data();

    // A slot switch waits for the end of the playing pattern: the first
    // samples of the block still play the old pattern, the rest the new one
    // from its step 1, at the very sample where the boundary falls.
    const auto& pending = slotSwitch.take();
    if (pending.generation != audioSwitchGeneration)
    {
        if (pending.slot < 0)
        {
            audioSwitchGeneration = pending.generation;
        }
        else if (timingPlays (timing) && pattern.stepCount > 0)
        {
            const int len = timing.numSamples;
            const double spb = pattern.triplet ? 3.0 : 4.0;
            const double n = (double) std::clamp (pattern.stepCount, 1, 16);
            const double bps = timing.bpm / 60.0 / timing.sampleRate;
            const double origin = sequencer.originPpq;
            const double loopLength = timing.loopEnd - timing.loopStart;

            const auto boundary = [&] (double p)
            { return origin + std::ceil ((p - origin) * spb / n - 1.0e-9) * n / spb; };
            const auto offsetOf = [&] (double p)
            { return std::ceil ((boundary (p) - p) / bps - 1.0e-6); };

            double w = -1.0, at = 0.0;
            bool afterLoopEnd = false;
            if (const int k = loopEndInside (timing, bps); k > 0)
            {
                if (const auto o = offsetOf (timing.ppq); o >= 0.0 && o < (double) k)
                {
                    w = o;
                    at = boundary (timing.ppq);
                }
                else
                {
                    const double p2 = timing.ppq + k * bps - loopLength;
                    if (const auto o2 = offsetOf (p2); o2 >= 0.0 && o2 < (double) (len - k))
                    {
                        w = k + o2;
                        at = boundary (p2);
                        afterLoopEnd = true;
                    }
                }
            }
            else if (const auto o = offsetOf (timing.ppq); o >= 0.0 && o < (double) len)
            {
                w = o;
                at = boundary (timing.ppq);
            }

            if (w >= 0.0)
            {
                const int split = (int) w;
                int count = 0;
                if (split > 0)
                {
                    auto head = timing;
                    head.numSamples = split;
                    count = sequencer.process (pattern, head, events, maxEventsPerBlock);
                }

                switchedPattern = pending.pattern;
                switchedActive = true;
                // The count read before the hand-offs were taken: a pattern
                // a restore or a pick published meanwhile ends the switch.
                switchedPublishCount = blockPublishCount;
                sequencer.rebase (at);

                auto tail = timing;
                tail.numSamples = len - split;
                tail.ppq = timing.ppq + split * bps - (afterLoopEnd ? loopLength : 0.0);
                const int more = sequencer.process (switchedPattern, tail, events + count, maxEventsPerBlock - count);
                for (int i = count; i < count + more; ++i)
                    events[i].offset += split;

                audioSwitchGeneration = pending.generation;
                switchedSlot.store (pending.slot);
                switchedGeneration.store (pending.generation);
                return count + more;
            }
        }
    }

    return sequencer.process (pattern, timing, events, maxEventsPerBlock);
}

//==============================================================================
void KelvaneAudioProcessor::markPassesAtStart (const zarn::domain::Pattern& pattern, const zarn::seq::BlockTiming& timing) noexcept
{
    if (const int started = recordStartCount.load(); started != passes.startCountSeen)
    {
        passes.startCountSeen = started;
        passes.tracking = false;
    }

    passes.active = recordArmed.load() && timing.playing;
    if (! passes.active)
    {
        passes.tracking = false;
        return;
    }

    const double spb = pattern.triplet ? 3.0 : 4.0;
    passes.steps = std::clamp (pattern.stepCount, 1, 16);
    passes.stepsPerSample = timing.bpm / 60.0 * spb / timing.sampleRate;
    auto p = std::fmod ((timing.ppq - sequencer.originPpq) * spb, (double) passes.steps);
    if (p < 0.0)
        p += passes.steps;
    passes.positionAtStart = p;

    if (! passes.tracking)
    {
        passes.tracking = true;
        passes.passCount = 0;
        passes.startedLate = p > 0.5;
    }
    else if (p < passes.lastEndPosition - 0.01)
    {
        // The pattern wrapped between the blocks (a jump or a host loop).
        RecEvent mark;
        mark.kind = RecEvent::passMark;
        mark.flag = passes.startedLate ? 0 : 1;
        mark.pass = passes.passCount;
        pushRecEvent (mark);
        passes.startedLate = false;
        ++passes.passCount;
    }
}

void KelvaneAudioProcessor::markPassesAtEnd() noexcept
{
    if (! passes.active)
        return;

    const double end = passes.positionAtStart + thisBlock.length * passes.stepsPerSample;
    if (end >= passes.steps)
    {
        RecEvent mark;
        mark.kind = RecEvent::passMark;
        mark.flag = passes.startedLate ? 0 : 1;
        mark.pass = passes.passCount;
        pushRecEvent (mark);
        passes.startedLate = false;
        ++passes.passCount;
    }
    passes.lastEndPosition = std::fmod (end, (double) passes.steps);
}

//==============================================================================
void KelvaneAudioProcessor::followRig (bool hasOutput) noexcept
{
    if (stompRig == nullptr || ! hasOutput)
        return;

    // A change of on, split or oversampling fades out, is applied (the boards
    // rest), then fades in; the voice lets go of the old insert first.
    if (stompRig->followSwitches())
        voice.setInsert (nullptr);
    stompRig->writeSettings();
    voice.setInsert (stompRig->wantsInsert() ? stompRig.get() : nullptr);
}

void KelvaneAudioProcessor::playEvents (float* voiceOut, const juce::MidiBuffer& incoming, int numEvents) noexcept
{
    const int n = thisBlock.length;
    int rendered = 0;
    const auto renderTo = [&] (int offset)
    {
        if (voiceOut != nullptr && offset > rendered)
        {
            voice.render (voiceOut + rendered, offset - rendered);
            rendered = offset;
        }
    };

    const bool midiOutOn = isOn (raw.midiOut);
    auto next = incoming.cbegin();
    const auto end = incoming.cend();
    int e = 0;

    // The sequencer's events and the incoming MIDI, merged in time; at the
    // same offset the incoming message goes first.
    while (next != end || e < numEvents)
    {
        const int midiAt = next != end ? std::clamp ((*next).samplePosition, 0, n - 1) : std::numeric_limits<int>::max();
        const int seqAt = e < numEvents ? seqEvents[(size_t) e].offset : std::numeric_limits<int>::max();

        if (next != end && midiAt <= seqAt)
        {
            const auto message = *next;
            ++next;
            renderTo (midiAt);
            handleMidi (message.data, message.numBytes, midiAt);
            if (paramsTouched && ! thisBlock.plugin)
                voice.params = paramReader.read();
            paramsTouched = false;
            continue;
        }

        const auto& event = seqEvents[(size_t) e++];
        const int offset = std::clamp (event.offset, 0, n - 1);
        renderTo (offset);

        if (event.kind == zarn::seq::SeqEvent::noteOn)
        {
            const int shift = incomingMode() == 1 ? noteTranspose : 0;
            const int note = std::clamp (event.note + shift, 0, 127);
            if (! thisBlock.plugin)
                voice.sequencerNoteOn (note, event.accent, event.slidInto);
            laneNoteOn (td3Lane, note, event.accent, event.slidInto, event.slide, offset);
            laneNoteOn (tb03Lane, note, event.accent, event.slidInto, event.slide, offset);
            if (midiOutOn)
                midiNoteOn (note, event.accent, event.slidInto, event.slide, offset);
        }
        else
        {
            if (! thisBlock.plugin)
                voice.sequencerNoteOff();
            midiNoteOff (offset);
            laneNoteOff (td3Lane, offset);
            laneNoteOff (tb03Lane, offset);
        }
    }

    renderTo (n);
}

//==============================================================================
void KelvaneAudioProcessor::renderSoundChain (juce::AudioBuffer<float>& buffer, const zarn::seq::BlockTiming& timing) noexcept
{
    const int n = thisBlock.length;
    auto* left = buffer.getWritePointer (0);

    // "previewOn" fades the voice (not the kick) over one block.
    const float target = isOn (raw.previewOn) ? 1.0f : 0.0f;
    if (! (previewGain == 1.0f && target == 1.0f))
    {
        const float step = (target - previewGain) / (float) n;
        for (int i = 0; i < n; ++i)
            left[i] *= previewGain + step * (float) (i + 1);
        previewGain = target;
    }

    if (stompRig != nullptr)
        stompRig->processAfter (left, n);

    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;
    if (right != nullptr)
        std::copy (left, left + n, right);

    if (timing.playing && timing.bpm >= 20.0 && timing.bpm <= 999.0)
        delayTempo = timing.bpm;
    else if (! timing.playing)
        delayTempo = std::clamp (paramReader.tempo(), 20.0, 400.0);

    // The effects start once prepareToPlay has made the delay's buffers.
    if (delay.bufferLength() > 0)
    {
        const auto fx = paramReader.readEffects();
        postFilterEffects.beginDistortion (fx, ! fx.distPreFilter);
        postFilterEffects.distortBlock (left, n, 1.0f);
        equaliser.process (left, n, fx);
        delay.process (left, right, n, fx, delayTempo);
    }

    renderKick (left, right, timing);

    if (stompRig != nullptr)
        stompRig->applyFade (left, right, n);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);
}

std::uint32_t KelvaneAudioProcessor::soundSettingsMoves() const noexcept
{
    return parameterMoves->moves.load (std::memory_order_acquire) + calibrationLive->moves.load (std::memory_order_acquire)
           + soundModel->moves.load (std::memory_order_acquire);
}

bool KelvaneAudioProcessor::chainRestsThrough (const zarn::seq::BlockTiming& timing) noexcept
{
    // Taken on every block. A key whose attack and release both end inside
    // the block leaves the voice resting at its end: the block was heard all
    // the same.
    const auto voiceWorked = voice.takeWorked();
    if (! chainRests.load (std::memory_order_relaxed))
        return false;

    // Read after this block's notes and controllers were handled: a note
    // wakes the voice, a controller moves a setting.
    const auto stays = restAllowed && ! timing.playing && ! voiceWorked && voice.isResting() && soundSettingsMoves() == settingsSeen;
    if (! stays)
    {
        quietSamples = 0;
        chainRests.store (false, std::memory_order_relaxed);
    }
    return stays;
}

void KelvaneAudioProcessor::followQuiet (const juce::AudioBuffer<float>& buffer, const zarn::seq::BlockTiming& timing, std::uint32_t settingsMoves) noexcept
{
    const int n = thisBlock.length;
    auto quiet = restAllowed && ! timing.playing && soundSettingsMoves() == settingsMoves
                 && voice.isResting() && ! kick.isActive() && previewGain == (isOn (raw.previewOn) ? 1.0f : 0.0f)
                 && (delay.bufferLength() == 0 || delay.isQuiet())
                 && (stompRig == nullptr || stompRig->fadeSettled())
                 && (stompRig == nullptr || ! isOn (raw.kickOn) || stompRig->kickAlignmentSilent());
    for (int ch = 0; quiet && ch < buffer.getNumChannels(); ++ch)
        quiet = buffer.getMagnitude (ch, 0, n) < zarn::audio::inaudibleLevel;

    // What is left in the filters after a few seconds below hearing is far
    // below it too: from then on a silent block changes nothing that is heard.
    // (A kick switched off leaves what it had in the line behind the boards
    // there until it is switched on again, resting or not.)
    const auto restAfter = (int) (restAfterSeconds * sampleRate);
    quietSamples = quiet ? std::min (quietSamples + n, restAfter) : 0;
    settingsSeen = settingsMoves;
    chainRests.store (quietSamples >= restAfter, std::memory_order_relaxed);
}

void KelvaneAudioProcessor::renderKick (float* left, float* right, const zarn::seq::BlockTiming& timing) noexcept
{
    const int n = thisBlock.length;
    int numBeats = 0;
    if (! timingPlays (timing))
    {
        beatClock.reset();
    }
    else
    {
        const double bps = timing.bpm / 60.0 / timing.sampleRate;
        if (const int k = loopEndInside (timing, bps); k > 0)
        {
            auto head = timing;
            head.numSamples = k;
            beatClock.segment (head, 0, beatOffsets.data(), (int) beatOffsets.size(), numBeats);
            auto tail = timing;
            tail.numSamples = n - k;
            tail.ppq = timing.ppq + k * bps - (timing.loopEnd - timing.loopStart);
            beatClock.segment (tail, k, beatOffsets.data(), (int) beatOffsets.size(), numBeats);
        }
        else
        {
            beatClock.segment (timing, 0, beatOffsets.data(), (int) beatOffsets.size(), numBeats);
        }
    }

    const bool kickOn = isOn (raw.kickOn);
    if (! kickOn && ! kick.isActive())
        return;

    if (kickOn)
        kickGain = std::pow (10.0f, realValue (raw.kickLevel, 0.0f) / 20.0f);
    const bool style909 = std::lround (realValue (raw.kickStyle, 0.0f)) == 1;
    const float decayMs = realValue (raw.kickDecay, 500.0f);

    // The kick is rendered in pieces of its buffer, struck at each beat, and
    // delayed behind the pedal boards so that it stays in time with the voice.
    const int room = (int) kickBuffer.size();
    int beat = 0;
    for (int done = 0; done < n;)
    {
        const int len = std::min (room, n - done);
        std::fill (kickBuffer.begin(), kickBuffer.begin() + len, 0.0f);
        for (int at = 0; at < len;)
        {
            const int beatAt = beat < numBeats ? beatOffsets[(size_t) beat] - done : len;
            if (beatAt <= at)
            {
                if (kickOn)
                    kick.strike (style909, decayMs);
                ++beat;
                continue;
            }
            const int stop = std::min (beatAt, len);
            kick.render (kickBuffer.data() + at, stop - at, kickGain);
            at = stop;
        }

        if (stompRig != nullptr)
            stompRig->alignKick (kickBuffer.data(), len);
        for (int i = 0; i < len; ++i)
        {
            left[done + i] += kickBuffer[(size_t) i];
            if (right != nullptr)
                right[done + i] += kickBuffer[(size_t) i];
        }
        done += len;
    }
}

//==============================================================================
float KelvaneAudioProcessor::realValue (const juce::RangedAudioParameter* p, float fallback) noexcept
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

bool KelvaneAudioProcessor::isOn (const juce::RangedAudioParameter* p) noexcept
{
    return realValue (p, 0.0f) >= 0.5f;
}

int KelvaneAudioProcessor::incomingMode() const noexcept
{
    // The plug-in has no synth to play: its "Play synth" passes notes on.
    const int mode = std::clamp ((int) std::lround (realValue (raw.incomingMidi, 0.0f)), 0, 3);
    return mode == 0 && kind == Deliverable::plugin ? 2 : mode;
}
