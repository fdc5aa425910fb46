// Preparing and releasing audio, and the transport keys.

#include "processor/PluginProcessor.h"

void KelvaneAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    zarn::logging::compose ("prepareToPlay: " + juce::String (newSampleRate) + " Hz, block " + juce::String (maximumBlockSize)
                            + ", " + juce::String (getTotalNumOutputChannels()) + " output channel(s)");

    // A device that reports no rate still gets a usable one: every rate the
    // audio thread divides by (the time base, the clock, the sequencer, the
    // effects) is this one.
    const double rate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;

    voice.prepare (rate, paramReader.read());

    reserveOutputRoom();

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
        voice.setInsert (nullptr);
        stompRig->prepare (rate);
        setLatencySamples (stompRig->totalLatency());
    }

    previewGain = isOn (raw.previewOn) ? 1.0f : 0.0f;

    ownClock = {};
    lastTransport = patternTransport.load();
    hostTiming = {};
    hostClock.reset();
    senderTime = {};

    // Notes that sounded before are ended at the first sample of the next
    // block, on the new time base.
    endNotesAtStart = true;

    // The stages take their settings on their first block: the chain works
    // until it has been quiet for a while with them.
    quietSamples = 0;
    chainRests.store (false);
}

void KelvaneAudioProcessor::restOnSilence (bool allowed) noexcept
{
    restAllowed = allowed;
    voice.restOnSilence (allowed);
    delay.restOnSilence (allowed);
    quietSamples = 0;
    chainRests.store (false);
}

void KelvaneAudioProcessor::releaseResources()
{
    zarn::logging::compose ("releaseResources");
    if (stompRig != nullptr)
        stompRig->release();
}

void KelvaneAudioProcessor::setPatternTransport (PatternTransport t)
{
    patternTransport.exchange (t);

    // The pages hear of it from the pump, as of the audio thread's changes.
    pump.wake();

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
