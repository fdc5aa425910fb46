// Preparing and releasing audio, the audio callback and the transport keys.

#include "processor/PluginProcessor.h"

#include "engine/ParamIds.h"

#include <algorithm>

namespace
{
/** Lowers the callback counter on every way out of the audio callback. */
struct CallbackScope
{
    explicit CallbackScope (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
    ~CallbackScope() { count.fetch_sub (1); }

    std::atomic<int>& count;
};
} // namespace

void KelvaneAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    zarn::logging::compose ("prepareToPlay: " + juce::String (newSampleRate) + " Hz, block " + juce::String (maximumBlockSize)
                            + ", " + juce::String (getTotalNumOutputChannels()) + " output channel(s)");

    // A device that reports no rate still gets a usable one: the voice, the
    // effects, the kick, the pedals and every time the audio thread works
    // out all run at this one.
    const double rate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;

    voice.prepare (rate, paramReader.read());
    scratchMidi.ensureSize (6152);

    sampleRate = rate;
    delayTempo = juce::jlimit (20.0, 400.0, paramReader.tempo());

    sequencer.reset();
    beatClock.reset();

    kick.setSampleRate (rate);
    delay.prepare (rate);
    postFilterEffects.prepare (rate);
    equaliser.prepare (rate);
    preFilterEffects.prepare (rate);
    voice.setPreDistortion (&preFilterEffects);

    kickBuffer.assign ((size_t) std::max (4096, maximumBlockSize), 0.0f);

    if (stompRig != nullptr)
    {
        stompRig->prepare (rate);
        setLatencySamples (stompRig->totalLatency());
    }

    previewGain = parameters.getRawParameterValue (zarn::params::id::previewOn)->load() >= 0.5f ? 1.0f : 0.0f;

    ownClock = {};
    lastTransport = patternTransport.load();
    hostTiming = {};
    senderTime = {};
}

void KelvaneAudioProcessor::releaseResources()
{
    zarn::logging::compose ("releaseResources");
    if (stompRig != nullptr)
        stompRig->release();
}

void KelvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const CallbackScope inCallback (callbackCount);

    if (closing.load())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        midi.clear();
        return;
    }

    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
    {
        midi.clear();
        return;
    }

    // Faster-than-real-time guard: host notices wait while the host renders
    // offline or faster than the wall clock.
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (guardWindowStart < 0.0 || guardWindowStart > now)
    {
        guardWindowStart = now;
        guardWindowSamples = 0;
    }
    guardWindowSamples += numSamples;
    const double elapsed = now - guardWindowStart;
    if (isNonRealtime() || (elapsed >= 100.0 && (double) guardWindowSamples * 1000.0 / sampleRate > 1.5 * elapsed))
        offlineStamp.store (now);
    if (elapsed >= 250.0)
    {
        guardWindowStart = now;
        guardWindowSamples = 0;
    }

    buffer.clear();
    midi.clear();
}

void KelvaneAudioProcessor::setPatternTransport (PatternTransport t)
{
    patternTransport.exchange (t);

    bool changed = false;
    {
        const juce::ScopedLock sl (sessionLock);
        const bool stopped = t == PatternTransport::stop;
        if (session.patternStopped != stopped)
        {
            session.patternStopped = stopped;
            changed = true;
        }
    }

    if (! changed)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread() && ! closing.load())
        hostDirty.triggerAsyncUpdate();
}
