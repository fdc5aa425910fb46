// How fast the pedalboard runs: the rig as the audio callback drives it (the
// slots before the filter through the voice's insert, the rest after it) on a
// bass line, 256-sample blocks at 48 kHz, timed block by block on this thread.
//
// Usage: kelvane_bench_pedalboard [--seconds N] [--oversampling 0-3]
// Without options: 60 s of six amplifiers (Modern and Lead in turn), three
// before and three after the filter, with low keep, gate and limiter on, at
// 8x and at 2x oversampling, then the same board at 4x and without
// oversampling for comparison.

#include "engine/StompParameters.h"
#include "engine/stomp/Rig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
/** A bare processor holding the pedalboard's parameters. */
struct Holder final : juce::AudioProcessor
{
    Holder() : state (*this, nullptr, "Parameters", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        stomp::addParameters (l);
        return l;
    }

    void set (int row, float value)
    {
        auto* p = state.getParameter (stomp::spec (row).id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    const juce::String getName() const override { return "Bench"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

struct Result
{
    double realTime; // seconds of audio per second of CPU
    double worstUs; // the slowest block
    double medianUs;
};

Result run (int oversampling, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    Holder holder;
    stomp::Rig rig (holder.state);
    for (int slot = 0; slot < 6; ++slot)
    {
        holder.set (5 * slot, slot % 2 == 0 ? 12.0f : 11.0f); // Modern, Lead
        holder.set (5 * slot + 2, 0.7f);
        holder.set (5 * slot + 3, 0.5f);
        holder.set (5 * slot + 4, -6.0f);
    }
    holder.set (33, 100.0f); // low keep
    holder.set (34, -60.0f); // gate
    holder.set (35, 1.0f); // limiter
    holder.set (37, (float) oversampling);
    holder.set (38, 1.0f);
    holder.set (39, 3.0f);
    rig.prepare (rate);

    const auto blocks = (long) (seconds * rate / blockSize);
    std::vector<double> times ((size_t) blocks);
    std::vector<float> voice (blockSize), right (blockSize);
    double phase = 0.0;
    float sink = 0.0f;

    juce::ScopedNoDenormals noDenormals;
    const auto cpuStart = threadSeconds();
    for (long b = 0; b < blocks; ++b)
    {
        // A saw bass line, a new note every eighth at 130 BPM, with a decay.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (b * blockSize + i) / rate;
            const auto step = (long) (t * 130.0 / 60.0 * 2.0);
            const auto hz = 55.0 * std::pow (2.0, (double) ((step * 7) % 13) / 12.0);
            phase += hz / rate;
            phase -= std::floor (phase);
            const auto since = t - (double) step * 60.0 / 130.0 / 2.0;
            voice[(size_t) i] = (float) ((2.0 * phase - 1.0) * 0.5 * std::exp (-since * 6.0));
        }

        const auto start = std::chrono::steady_clock::now();
        rig.followSwitches();
        rig.writeSettings();
        if (rig.wantsInsert())
            rig.process (voice.data(), blockSize);
        rig.processAfter (voice.data(), blockSize);
        right = voice;
        rig.applyFade (voice.data(), right.data(), blockSize);
        const auto end = std::chrono::steady_clock::now();

        times[(size_t) b] = std::chrono::duration<double, std::micro> (end - start).count();
        sink += voice[0];
    }
    const auto cpu = threadSeconds() - cpuStart;

    if (! std::isfinite (sink))
        std::fprintf (stderr, "non-finite output\n");

    double total = 0.0;
    for (const auto t : times)
        total += t;
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    // The time spent in the rig alone (the bass line's synthesis excluded).
    const auto rigSeconds = std::min (cpu, total * 1e-6);
    return { seconds / rigSeconds, sorted.back(), sorted[sorted.size() / 2] };
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    std::vector<int> choices;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = std::string (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max (1.0, std::atof (argv[++i]));
        else if (arg == "--oversampling" && i + 1 < argc)
            choices.push_back (std::clamp (std::atoi (argv[++i]), 0, 3));
        else
        {
            std::fprintf (stderr, "usage: kelvane_bench_pedalboard [--seconds N] [--oversampling 0-3]...\n");
            return 2;
        }
    }
    if (choices.empty())
        choices = { 3, 1, 2, 0 };

    juce::ScopedJuceInitialiser_GUI juce;
    const char* names[] = { "off", "2x", "4x", "8x" };
    const double targets[] = { 0.0, 40.0, 0.0, 10.0 };

    std::printf ("Six amplifiers (Modern, Lead), split 3, low keep 100 Hz, gate -60 dB, limiter on\n");
    std::printf ("%.0f s at 48 kHz in 256-sample blocks (budget %.0f us a block), one thread\n\n", seconds, 256.0 / 48000.0 * 1e6);
    std::printf ("%-6s %14s %12s %12s %10s\n", "over", "x real time", "median us", "worst us", "target");
    for (const auto os : choices)
    {
        const auto r = run (os, seconds);
        char target[32] = "-";
        if (targets[os] > 0.0)
            std::snprintf (target, sizeof (target), ">= %.0fx", targets[os]);
        std::printf ("%-6s %14.1f %12.1f %12.1f %10s\n", names[os], r.realTime, r.medianUs, r.worstUs, target);
    }
    return 0;
}
