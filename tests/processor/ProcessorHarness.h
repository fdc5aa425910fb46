#pragma once

// What the processor tests share: a processor on simulated MIDI devices with a
// clean settings folder, a counter of its change messages and host notices,
// and a look at the audio-thread side of its hand-offs.

#include "processor/PluginProcessor.h"

#include "core/PatternText.h"
#include "state/AppFolders.h"
#include "state/SharedSettings.h"
#include "support/Pump.h"
#include "support/SimulatedMidi.h"

#include <gtest/gtest.h>

#include <memory>

/** The audio thread's view of the hand-offs (the tests stand in for it). */
struct ProcessorTestAccess
{
    static zarn::domain::Pattern playing (KelvaneAudioProcessor& p) { return p.playingPattern.take(); }
    static KelvaneAudioProcessor::SlotSwitch slotSwitch (KelvaneAudioProcessor& p) { return p.slotSwitch.take(); }
    static int delayLength (const KelvaneAudioProcessor& p) { return p.delay.bufferLength(); }
    static size_t kickBufferSize (const KelvaneAudioProcessor& p) { return p.kickBuffer.size(); }
    /** When the audio callback last saw rendering faster than real time
        (the system clock's milliseconds). */
    static double offlineStamp (const KelvaneAudioProcessor& p) { return p.offlineStamp.load(); }
};

namespace kelvane::test
{
/** Counts change messages and host notices of non-parameter state. */
struct Notices final : juce::ChangeListener,
                       juce::AudioProcessorListener
{
    explicit Notices (KelvaneAudioProcessor& p) : processor (p)
    {
        processor.addChangeListener (this);
        processor.addListener (this);
    }

    ~Notices() override
    {
        processor.removeChangeListener (this);
        processor.removeListener (this);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.nonParameterStateChanged)
            ++hostNotices;
    }

    /** Lets the asynchronous messages arrive, then forgets them. */
    void settle()
    {
        zarn::sim::pumpSpell (30);
        changes = hostNotices = 0;
    }

    KelvaneAudioProcessor& processor;
    int changes = 0;
    int hostNotices = 0;
};

/** The processor's settings file, as another instance would write it. */
inline juce::File settingsFile()
{
    return zarn::folders::support().getChildFile ("Kelvane.settings");
}

inline void writeSetting (const juce::String& key, const juce::var& value)
{
    zarn::folders::SettingsFile file (zarn::folders::settingsOptions ("Kelvane"));
    zarn::folders::setSetting (file, key, value);
}

/** A processor on simulated MIDI devices over an empty settings folder. */
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override { zarn::folders::support().deleteRecursively(); }
    void TearDown() override { zarn::folders::support().deleteRecursively(); }

    std::unique_ptr<KelvaneAudioProcessor> make (KelvaneAudioProcessor::Deliverable d = KelvaneAudioProcessor::Deliverable::application)
    {
        return std::make_unique<KelvaneAudioProcessor> (d, midi);
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
};

/** The pattern as it is stored in `slot`. */
inline zarn::domain::Pattern inSlot (const zarn::domain::Pattern& p, int slot)
{
    auto located = p;
    located.location = zarn::domain::Location { slot / 16, slot % 16 };
    return located;
}
} // namespace kelvane::test
