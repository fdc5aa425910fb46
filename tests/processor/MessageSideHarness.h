#pragma once

// What the tests of the processor's message-thread side share: a processor
// whose pump the test runs itself, on a clock the test moves forward, beside
// simulated MIDI devices; a look at the queues the audio and MIDI threads
// fill; and the log lines the processor composes.

#include "ProcessorHarness.h"

#include "core/device/SenderTiming.h"

#include <atomic>

/** Stands in for the audio thread and reaches the pump's own state. */
struct PumpTestAccess
{
    using P = KelvaneAudioProcessor;

    /** The test runs the pump itself. */
    static void stopPump (P& p) { p.pump.stopTimer(); }
    /** One 20 ms tick: the pump's run, the rig's latency and the board preset. */
    static void tick (P& p) { p.runPump(); }

    static bool record (P& p, const P::RecEvent& e) { return p.recQueue.push (e); }
    static bool hostControl (P& p, int channel, int cc, int value, bool applied = false)
    {
        return p.hostCcQueue.push ({ channel, cc, value, applied });
    }
    static bool requestFromNotes (P& p, int slot) { return p.slotRequests.push (slot); }
    static void reportSwitch (P& p, int generation, int slot)
    {
        p.switchedSlot.store (slot);
        p.switchedGeneration.store (generation);
    }
    static int switchGeneration (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        return p.switchGeneration;
    }
    static int controlsWaiting (const P& p) { return p.ccQueue.size(); }
    static int notesWaiting (const P& p) { return p.notesQueue.size(); }
    static std::array<std::uint8_t, 3> takeNote (P& p)
    {
        std::array<std::uint8_t, 3> n {};
        p.notesQueue.pop (n);
        return n;
    }
    static P::CtrlEvent takeControl (P& p)
    {
        P::CtrlEvent e;
        p.ccQueue.pop (e);
        return e;
    }

    static int route (const P& p, int channel, int cc) { return p.routeTable[(size_t) ((channel - 1) * 128 + cc)].load(); }
    static float routeValue (const P& p, int channel, int cc) { return p.routeValues[(size_t) ((channel - 1) * 128 + cc)].load(); }
    static int routeIndexOf (const P& p, const juce::String& id)
    {
        for (int i = 0; i < p.numRouteParameters; ++i)
            if (p.routeParameters[(size_t) i]->getParameterID() == id)
                return i;
        return -1;
    }

    static void renderedOfflineAt (P& p, double ms) { p.offlineStamp.store (ms); }
    static int extraPorts (const P& p) { return (int) p.extraPorts.size(); }
    static int nextExtraPort (const P& p) { return p.nextExtraPort; }
    static juce::MidiDeviceInfo extraPortDevice (const P& p, int number)
    {
        const auto it = p.extraPortDevices.find (number);
        return it != p.extraPortDevices.end() ? it->second : juce::MidiDeviceInfo {};
    }
    static bool learnCandidateHeld (const P& p) { return p.learnCandidate.held; }
    static bool learnPaused (const P& p) { return p.learnPause.load(); }
    static int knobReceived (const P& p, int knob) { return p.knobReceived[(size_t) knob].load(); }
    static int noteFitScale (const P& p) { return p.noteFitScale.load(); }
};

namespace kelvane::test
{
/** The wall clock moved forward by what the test says: times the audio
    thread would stamp stay comparable with it. */
struct ShiftedClock final : zarn::device::TimeSource
{
    double nowMs() const noexcept override { return juce::Time::getMillisecondCounterHiRes() + shift.load(); }
    void advance (double ms) { shift.store (shift.load() + ms); }

    std::atomic<double> shift { 0.0 };
};

/** The log lines composed while it lives. */
class LogLines
{
public:
    LogLines()
    {
        file = juce::File::createTempFile (".log");
        sink->logger = std::make_unique<juce::FileLogger> (file, "");
    }

    ~LogLines()
    {
        sink->logger.reset();
        file.deleteFile();
    }

    bool contains (const juce::String& line) const { return file.loadFileAsString().contains (line); }
    int count (const juce::String& line) const
    {
        const auto text = file.loadFileAsString();
        int n = 0;
        for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
            ++n;
        return n;
    }

private:
    juce::SharedResourcePointer<zarn::logging::LogSink> sink;
    juce::File file;
};

/** Counts the host's gestures and value notices of one parameter. */
struct HostGestures final : juce::AudioProcessorListener
{
    HostGestures (KelvaneAudioProcessor& p, const juce::String& id) : processor (p)
    {
        index = p.parameters.getParameter (id)->getParameterIndex();
        processor.addListener (this);
    }
    ~HostGestures() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { values += i == index ? 1 : 0; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins += i == index ? 1 : 0; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends += i == index ? 1 : 0; }

    KelvaneAudioProcessor& processor;
    int index = -1;
    int values = 0, begins = 0, ends = 0;
};

/** A processor whose pump the test drives, on a clock it moves. */
class MessageSideTest : public ProcessorTest
{
protected:
    std::unique_ptr<KelvaneAudioProcessor> makeDriven (KelvaneAudioProcessor::Deliverable d = KelvaneAudioProcessor::Deliverable::application)
    {
        auto p = std::make_unique<KelvaneAudioProcessor> (d, midi, clock);
        PumpTestAccess::stopPump (*p);
        return p;
    }

    /** Lets what the simulated devices sent reach the callbacks. */
    void deliver()
    {
        ASSERT_TRUE (zarn::sim::pumpUntil ([this]
                                           { return midi->pendingDeliveries() == 0; }));
    }

    /** Lets the asynchronous notices (port reopening, mapping news) run. */
    static void settle() { zarn::sim::pumpSpell (30); }

    /** Moves past the port watch's 3 s and runs the pump once. */
    void watchPorts (KelvaneAudioProcessor& p)
    {
        clock.advance (3000.0);
        p.drainControlChanges();
    }

    float plain (KelvaneAudioProcessor& p, const juce::String& id)
    {
        auto* param = p.parameters.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }

    ShiftedClock clock;
};

inline juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

inline juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}
} // namespace kelvane::test
