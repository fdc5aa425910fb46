#pragma once

// Drives the processor's audio callback the way a device or a host does:
// block by block, on a clock the test moves (one block's worth of time per
// block), with a scripted play head and incoming MIDI at chosen samples. What
// leaves it is collected at absolute sample positions: the block's MIDI output
// and what the three senders play on recording simulated outputs. The
// senders' threads are not run: after each block the harness steps the
// clock through the block sample by sample and lets each sender send what is
// due, so a message heard at sample s was due at s.
//
// Every test ends by stopping the pattern and checking that every note-on on
// every output was ended.

#include "ProcessorHarness.h"
#include "core/device/SenderTestSupport.h"
#include "engine/SeqHarness.h"

#include "engine/ParamIds.h"
#include "engine/seq/HostReport.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

/** The audio-thread inputs the callback tests feed and the queues they read. */
struct CallbackTestAccess
{
    static bool pushNotesInput (KelvaneAudioProcessor& p, juce::uint8 status, juce::uint8 data1, juce::uint8 data2)
    {
        return p.notesQueue.push ({ status, data1, data2 });
    }
    static void setNotesChannel (KelvaneAudioProcessor& p, int channel) { p.notesChannel.store (channel); }
    static void setNoteFitScale (KelvaneAudioProcessor& p, int root, int mask) { p.noteFitScale.store (root * 4096 + mask); }

    /** Routes a host CC to the parameter `id` with a route mode (1
        continuous, 2 stepped, 3 toggle, 4 fixed). */
    static void route (KelvaneAudioProcessor& p, int channel, int controller, const juce::String& id, int mode, float fixed = 0.0f)
    {
        for (int i = 0; i < p.numRouteParameters; ++i)
        {
            if (p.routeParameters[(size_t) i]->getParameterID() == id)
            {
                const auto at = (size_t) ((channel - 1) * 128 + controller);
                p.routeValues[at].store (fixed);
                p.routeTable[at].store (i * 8 + mode);
                return;
            }
        }
        ADD_FAILURE() << "no parameter " << id;
    }

    static std::vector<KelvaneAudioProcessor::RecEvent> recorded (KelvaneAudioProcessor& p)
    {
        std::vector<KelvaneAudioProcessor::RecEvent> all;
        KelvaneAudioProcessor::RecEvent e;
        while (p.recQueue.pop (e))
            all.push_back (e);
        return all;
    }

    static std::vector<KelvaneAudioProcessor::CcEvent> hostCcs (KelvaneAudioProcessor& p)
    {
        std::vector<KelvaneAudioProcessor::CcEvent> all;
        KelvaneAudioProcessor::CcEvent e;
        while (p.hostCcQueue.pop (e))
            all.push_back (e);
        return all;
    }

    static std::vector<int> slotRequests (KelvaneAudioProcessor& p)
    {
        std::vector<int> all;
        int slot = 0;
        while (p.slotRequests.pop (slot))
            all.push_back (slot);
        return all;
    }

    static std::pair<int, int> switchReport (KelvaneAudioProcessor& p) { return { p.switchedGeneration.load(), p.switchedSlot.load() }; }
    static const zarn::audio::PreviewEngine& voice (KelvaneAudioProcessor& p) { return p.voice; }
    static bool changeMarked (KelvaneAudioProcessor& p, const juce::String& id)
    {
        for (int i = 0; i < p.numRouteParameters; ++i)
            if (p.routeParameters[(size_t) i]->getParameterID() == id)
                return p.parameterChanged[(size_t) i].load();
        return false;
    }
};

namespace kelvane::test
{
/** A host's play head whose every answer the test sets. */
struct ScriptedPlayHead final : juce::AudioPlayHead
{
    bool present = true; // the host gives a position at all
    bool playing = false;
    bool hasPpq = true;
    double ppq = 0.0;
    double bpm = 120.0;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    bool hasTime = false;
    juce::int64 timeInSamples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (hasTime)
            info.setTimeInSamples (timeInSamples);
        info.setIsLooping (looping);
        if (looping)
            info.setLoopPoints (LoopPoints { loopStart, loopEnd });
        return info;
    }

    /** Moves on by a block, wrapping at the loop end like a host. */
    void advance (int numSamples, double rate)
    {
        if (! playing)
            return;
        ppq += numSamples * bpm / 60.0 / rate;
        if (looping && loopEnd > loopStart && ppq >= loopEnd - 1.0e-9)
            ppq = loopStart + std::fmod (ppq - loopStart, loopEnd - loopStart);
        timeInSamples += numSamples;
    }
};

/** JUCE's LV2 wrapper's play head, as the configure-time change makes it:
    what the host sent for the block, key by key, and nothing on a block it
    sent nothing for. */
struct ScriptedLv2PlayHead final : juce::AudioPlayHead,
                                   zarn::seq::HostReportSource
{
    std::optional<zarn::seq::HostReport> report;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! report.has_value())
            return {};
        PositionInfo info;
        info.setIsPlaying (report->playing);
        if (report->frame.has_value())
            info.setTimeInSamples (*report->frame);
        if (report->tempo.has_value())
            info.setBpm (*report->tempo);
        return info;
    }

    std::optional<zarn::seq::HostReport> hostReport() const noexcept override { return report; }
};

/** A MIDI message heard at an absolute sample. */
struct Heard
{
    std::int64_t at = 0;
    std::vector<zarn::device::u8> bytes;

    int status() const { return bytes.empty() ? 0 : bytes[0] & 0xF0; }
    int channel() const { return bytes.empty() ? 0 : (bytes[0] & 0x0F) + 1; }
    bool isNoteOn() const { return bytes.size() == 3 && status() == 0x90 && bytes[2] > 0; }
    bool isNoteOff() const { return bytes.size() == 3 && (status() == 0x80 || (status() == 0x90 && bytes[2] == 0)); }
};

/** "at:90 24 70" for readable comparisons. */
inline std::string describe (const Heard& h)
{
    juce::String s;
    s << juce::String (h.at) << ":";
    for (size_t i = 0; i < h.bytes.size(); ++i)
        s << (i > 0 ? " " : "") << juce::String::toHexString ((int) h.bytes[i]).paddedLeft ('0', 2).toUpperCase();
    return s.toStdString();
}

inline std::vector<std::string> describe (const std::vector<Heard>& all)
{
    std::vector<std::string> out;
    for (const auto& h : all)
        out.push_back (describe (h));
    return out;
}

/** The samples the messages were heard at, in order. */
inline std::vector<std::int64_t> times (const std::vector<Heard>& all)
{
    std::vector<std::int64_t> t;
    for (const auto& h : all)
        t.push_back (h.at);
    return t;
}

/** The note numbers (second bytes) of note messages, in order. */
inline std::vector<int> notes (const std::vector<Heard>& all)
{
    std::vector<int> n;
    for (const auto& h : all)
        n.push_back (h.bytes[1]);
    return n;
}

/** Only the note-ons (or only the messages matching `keep`). */
template <typename Keep>
std::vector<Heard> only (const std::vector<Heard>& all, Keep keep)
{
    std::vector<Heard> out;
    for (const auto& h : all)
        if (keep (h))
            out.push_back (h);
    return out;
}

/** Every note-on is ended by a later note-off of its channel and note, before
    the note is struck again. */
inline void expectEveryNoteEnded (const std::vector<Heard>& heard, const std::string& where)
{
    std::map<std::pair<int, int>, std::int64_t> sounding;
    for (const auto& h : heard)
    {
        const auto key = std::make_pair (h.channel(), h.bytes.size() > 1 ? (int) h.bytes[1] : -1);
        if (h.isNoteOn())
        {
            // A second note-on of a sounding note hides a lost note-off.
            if (const auto it = sounding.find (key); it != sounding.end())
                ADD_FAILURE() << where << ": channel " << key.first << " note " << key.second << " from sample " << it->second
                              << " was struck again at sample " << h.at << " before it was ended";
            sounding[key] = h.at;
        }
        else if (h.isNoteOff())
            sounding.erase (key);
    }
    for (const auto& [key, since] : sounding)
        ADD_FAILURE() << where << ": channel " << key.first << " note " << key.second << " from sample " << since << " was never ended";
}

class CallbackTest : public ProcessorTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int maxBlock = 4096;

    void SetUp() override
    {
        ProcessorTest::SetUp();
        portInfo = midi->addOutput ("Pattern port", "port", portRecorder.receiver());
        td3Info = midi->addOutput ("TD-3-MO", "td3", td3Recorder.receiver());
        tb03Info = midi->addOutput ("TB-03", "tb03", tb03Recorder.receiver());
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        p = std::make_unique<KelvaneAudioProcessor> (deliverable, midi, clock);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        p->setPlayHead (&head);
        p->prepareToPlay (rate, maxBlock);
        t0 = clock.nowMs();
        hostMidi.ensureSize ((size_t) hostMidiRoom);
    }

    void TearDown() override
    {
        if (p != nullptr)
        {
            // Whatever the test did, stopping ends every note on every output.
            p->setPatternTransport (KelvaneAudioProcessor::PatternTransport::stop);
            head.playing = false;
            incoming.clear();
            render (4800, 480);
            expectEveryNoteEnded (out, "MIDI output");
            expectEveryNoteEnded (heard (portRecorder), "pattern port");
            expectEveryNoteEnded (heard (td3Recorder), "TD-3-MO lane");
            expectEveryNoteEnded (heard (tb03Recorder), "TB-03 lane");
        }
        p.reset();
        ProcessorTest::TearDown();
    }

    /** Called just before and just after each processBlock. */
    virtual void aroundBlock (bool /*entering*/) {}

    /** The sender plays on its simulated output, its thread left to the
        harness. */
    void connect (zarn::device::PatternPortSender& sender, const juce::MidiDeviceInfo& info)
    {
        sender.choose (info);
        sender.stopThread (2000);
        connected.push_back (&sender);
    }

    void lanes (bool td3, bool tb03)
    {
        if (td3)
            connect (p->td3Sender, td3Info);
        if (tb03)
            connect (p->tb03Sender, tb03Info);
        p->td3NoteRoute = td3;
        p->tb03NoteRoute = tb03;
    }

    void set (const char* id, float value)
    {
        auto* param = p->parameters.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    void play (const zarn::domain::Pattern& pattern)
    {
        p->setPatternLive (pattern);
        p->setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);
    }

    /** Incoming MIDI of the host or the device at an absolute sample. */
    void send (std::int64_t at, const juce::MidiMessage& message) { incoming.emplace (at, message); }

    /** Renders `numSamples` in blocks of `blockSize` (the last may be
        shorter). */
    void render (std::int64_t numSamples, int blockSize)
    {
        juce::AudioBuffer<float> buffer (channels, maxBlock);
        auto& midiBuffer = hostMidi;
        for (std::int64_t done = 0; done < numSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, numSamples - done);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            midiBuffer.clear();
            for (auto it = incoming.lower_bound (sample); it != incoming.end() && it->first < sample + n; ++it)
                midiBuffer.addEvent (it->second, (int) (it->first - sample));

            clock.set (timeOf ((double) sample));
            aroundBlock (true);
            p->processBlock (buffer, midiBuffer);
            aroundBlock (false);
            lastPeak = channels == 2 ? std::max (buffer.getMagnitude (0, 0, n), buffer.getMagnitude (1, 0, n)) : 0.0f;
            if (keepAudio && channels > 0)
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            peak = std::max (peak, lastPeak);

            for (const auto m : midiBuffer)
                out.push_back ({ sample + m.samplePosition, { m.data, m.data + m.numBytes } });

            drain (sample, n);
            head.advance (n, rate);
            sample += n;
            done += n;
        }
        clock.set (timeOf ((double) sample));
    }

    void renderSeconds (double seconds, int blockSize) { render ((std::int64_t) std::llround (seconds * rate), blockSize); }

    /** What a sender's output heard, at the samples it was due. */
    std::vector<Heard> heard (const zarn::test::Recorder& recorder) const
    {
        std::vector<Heard> all;
        for (const auto& h : recorder.all())
            all.push_back ({ (std::int64_t) std::floor ((h.timeMs - t0) * rate / 1000.0 + 1.0e-6), h.bytes });
        return all;
    }

    double timeOf (double atSample) const { return t0 + atSample * 1000.0 / rate; }

    /** Who makes the processor, set before SetUp: the application's test
        processor by default; the plug-in's fixtures ask for a plug-in made
        by a host's wrapper, with no audio channels. */
    KelvaneAudioProcessor::Deliverable deliverable = KelvaneAudioProcessor::Deliverable::application;
    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined;
    int channels = 2;

    zarn::test::ManualClock clock { 50000.0 };
    zarn::test::Recorder portRecorder { clock }, td3Recorder { clock }, tb03Recorder { clock };
    juce::MidiDeviceInfo portInfo, td3Info, tb03Info;
    std::unique_ptr<KelvaneAudioProcessor> p;
    ScriptedPlayHead head;
    std::vector<Heard> out; // the blocks' MIDI output
    // The MIDI buffer the host passes to every block, kept from block to
    // block as hosts do, with the room they give it (JUCE's VST3 wrapper
    // reserves 2048 bytes, its LV2 wrapper 8192, its standalone player none).
    int hostMidiRoom = 2048;
    juce::MidiBuffer hostMidi;
    std::multimap<std::int64_t, juce::MidiMessage> incoming;
    std::int64_t sample = 0; // the next block's first sample
    float peak = 0.0f, lastPeak = 0.0f;
    bool keepAudio = false;
    bool coarseDrain = false; // senders send at the end of each block, not at each sample
    std::vector<float> left; // channel 0 of every block, while keepAudio

private:
    void drain (std::int64_t start, int n)
    {
        if (coarseDrain)
        {
            // Everything due in the block goes out at its end.
            clock.set (timeOf ((double) (start + n)));
            for (auto* sender : connected)
                while (sender->numQueued() > 0 && sender->runOnePass() == zarn::device::SenderPause::goOn())
                {
                }
            return;
        }

        for (int s = 0; s < n; ++s)
        {
            bool any = false;
            for (auto* sender : connected)
                any = any || sender->numQueued() > 0;
            if (! any)
                return;
            clock.set (timeOf ((double) (start + s) + 0.5));
            for (auto* sender : connected)
                while (sender->numQueued() > 0 && sender->runOnePass() == zarn::device::SenderPause::goOn())
                {
                }
        }
    }

    std::vector<zarn::device::PatternPortSender*> connected;
    double t0 = 0.0;
};
} // namespace kelvane::test
