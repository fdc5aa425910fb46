#pragma once

// Block-callback scenarios of the plug-in, played the same way on any
// juce::AudioProcessor: the processor made directly, or the built VST3 loaded
// by a host. A scenario's pattern, slots and parameters travel in the saved
// state the instance is restored from; the scenario itself is the host's side
// (its play head, blocks, offline flag and the track's MIDI). What the
// instance sends comes back as lines "<sample>:<bytes in hex>".
//
// Header only, on JUCE alone: the host test builds its own JUCE with VST3
// hosting and links no part of the program.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::scenarios
{
constexpr double sampleRate = 48000.0;

struct Scenario
{
    std::string name;

    // The state: slot 1's pattern (current) and slot 2's, in the tests'
    // pattern text ('n' note, 'a' accent, 's' slide, '-' tie, '.' rest; step
    // k's note is 36 + k), whether a slot changes at the end of the pattern,
    // and parameters by id with their real values.
    std::string pattern = "nnnnnnnnnnnnnnnn";
    std::string otherPattern;
    bool changeAtEnd = false;
    std::vector<std::pair<std::string, float>> parameters;

    // The host: 120 BPM from quarter note 0, blocks of blockSize, a loop
    // from 0 to loopEnd (none when 0), stopping at stopAt (a block's first
    // sample; never when negative), rendering offline or not.
    int blockSize = 512;
    int numSamples = 48000;
    double loopEnd = 0.0;
    int stopAt = -1;
    bool offline = false;

    // The track's MIDI at absolute samples, and the block after which the
    // host waits for the instance's message thread (-1: never).
    std::vector<std::pair<int, std::vector<juce::uint8>>> incoming;
    int waitAfterBlock = -1;
};

/** The scenarios: 48 kHz, 120 BPM, 512-sample blocks unless said. */
inline std::vector<Scenario> all()
{
    std::vector<Scenario> list;
    const auto add = [&list] (const std::string& name) -> Scenario&
    {
        list.emplace_back().name = name;
        return list.back();
    };

    // Steps every 6000 samples on channel 1 although the parameter says 5;
    // the accented step at velocity 112, the others 80.
    {
        auto& s = add ("steps");
        s.pattern = "nnnnnnannnnnnnnn";
        s.parameters = { { "midiOutChannel", 4.0f } };
    }

    // Held keys transpose the pattern from middle C.
    add ("transpose").incoming = { { 9000, { 0x90, 62, 100 } }, { 21000, { 0x80, 62, 0 } } };

    // Slides in each style: overlapping notes, a 960-sample late note-off,
    // and CC 102 at each change of the slide flag.
    for (int style = 0; style < 3; ++style)
    {
        auto& s = add ("style" + std::to_string (style));
        s.pattern = "asnsnn.a";
        s.parameters = { { "midiOutStyle", (float) style } };
    }

    // The host stops while a note sounds: it ends at the stopped block's
    // first sample.
    {
        auto& s = add ("stop");
        s.pattern = "n---------------";
        s.numSamples = 9216;
        s.stopAt = 4608;
    }

    // A note of the track chooses slot 2, which starts exactly where the
    // pattern ends (sample 96000, inside a block).
    {
        auto& s = add ("switch");
        s.otherPattern = "n.n.n.n.n.n.n.n.";
        s.changeAtEnd = true;
        s.parameters = { { "incomingMidi", 3.0f } };
        s.numSamples = 144000;
        s.incoming = { { 9000, { 0x90, 37, 100 } }, { 9500, { 0x80, 37, 0 } } };
        s.waitAfterBlock = 9000 / 512;
    }

    // A one-bar loop wrapping inside a block.
    {
        auto& s = add ("loop");
        s.pattern = "nnnnnnnnnnnnnnsn";
        s.numSamples = 200000;
        s.loopEnd = 4.0;
    }

    // Offline rendering in large blocks.
    {
        auto& s = add ("offline");
        s.blockSize = 4096;
        s.numSamples = 96000;
        s.offline = true;
    }

    return list;
}

/** A host's play head: 120 BPM, playing from 0 until the scenario stops it. */
struct ScenarioPlayHead final : juce::AudioPlayHead
{
    bool playing = true;
    double ppq = 0.0;
    double loopEnd = 0.0;
    juce::int64 time = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setTimeInSamples (time);
        info.setTimeInSeconds ((double) time / sampleRate);
        info.setIsLooping (loopEnd > 0.0);
        if (loopEnd > 0.0)
            info.setLoopPoints (LoopPoints { 0.0, loopEnd });
        return info;
    }

    void advance (int numSamples)
    {
        if (! playing)
            return;
        time += numSamples;
        ppq += numSamples * 2.0 / sampleRate;
        if (loopEnd > 0.0 && ppq >= loopEnd - 1.0e-9)
            ppq = std::fmod (ppq, loopEnd);
    }
};

inline std::string describe (juce::int64 at, const juce::uint8* data, int size)
{
    juce::String s;
    s << juce::String (at) << ":";
    for (int i = 0; i < size; ++i)
        s << (i > 0 ? " " : "") << juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase();
    return s.toStdString();
}

/** Plays the scenario on a prepared-to-be instance already restored from
    the scenario's state; `wait` lets the instance's message thread run. */
inline std::vector<std::string> run (juce::AudioProcessor& processor, const Scenario& scenario, const std::function<void()>& wait)
{
    ScenarioPlayHead head;
    head.loopEnd = scenario.loopEnd;
    processor.setPlayHead (&head);
    processor.setNonRealtime (scenario.offline);
    processor.prepareToPlay (sampleRate, scenario.blockSize);

    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, scenario.blockSize);
    juce::MidiBuffer midi;
    std::vector<std::string> heard;

    int block = 0;
    for (int start = 0; start < scenario.numSamples; start += scenario.blockSize, ++block)
    {
        const int n = juce::jmin (scenario.blockSize, scenario.numSamples - start);
        head.playing = scenario.stopAt < 0 || start < scenario.stopAt;
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto& [at, bytes] : scenario.incoming)
            if (at >= start && at < start + n)
                midi.addEvent (bytes.data(), (int) bytes.size(), at - start);

        processor.processBlock (buffer, midi);

        for (const auto m : midi)
            heard.push_back (describe (start + m.samplePosition, m.data, m.numBytes));
        head.advance (n);
        if (block == scenario.waitAfterBlock)
            wait();
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return heard;
}
} // namespace kelvane::scenarios
