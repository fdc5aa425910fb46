// How fast the whole processor renders: the application's audio callback
// playing a dense pattern on its own clock, with the preview synthesizer (the
// 303 filter), the distortion, the EQ, the ping-pong delay, the kick and a
// six-pedal board (three slots before the filter, three after), timed block
// by block on this thread.
//
// Usage: kelvane_bench_processor [--seconds N] [--block N] [--oversampling 0-3] [--board-off] [--stopped]
// Without options: 60 s at 48 kHz in 256-sample blocks, the board at 2x.
// --board-off switches the pedal board off, to see what the rest costs.
// --stopped leaves the transport stopped with the same settings: nothing
// sounds, and the share of blocks the chain spent at rest is printed too
// (pedals before the filter keep it working: the oscillator runs on through
// them).
// It prints the real-time factor (seconds of audio per second of the
// thread's CPU time spent in the callback, timed block by block so that
// preemption by other programs does not count) and the median,
// 99th-percentile and slowest block against the block's real-time budget. Target: at least 30x real time at 2x, and no
// block over a quarter of its budget.
//
// The processor keeps its settings in a temporary folder: the run touches
// nothing of the user's.

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** A busy acid line: accents, slides, ties and a rest. */
zarn::domain::Pattern densePattern()
{
    const char* steps = "aAs-nsa.An-snAsa";
    const int pitches[] = { 24, 36, 31, 27, 39, 29, 24, 34, 22, 36, 27, 41, 30, 25, 33, 28 };
    zarn::domain::Pattern p;
    int entry = 0;
    for (size_t k = 0; k < 16; ++k)
    {
        const auto c = steps[k];
        p.steps[k].tie = c == '-';
        p.steps[k].rest = c == '.';
        if (c != '-' && c != '.')
        {
            auto& e = p.steps[(size_t) entry];
            e.pitch = (zarn::domain::u8) pitches[entry];
            e.accent = c == 'a' || c == 'A';
            e.slide = c == 's' || c == 'A';
            ++entry;
        }
    }
    return p;
}

void set (KelvaneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

double percentile (std::vector<double> v, double q)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1.0, q * (double) (v.size() - 1))];
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int blockSize = 256;
    int oversampling = 1;
    bool boardOn = true;
    bool stopped = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max (0.1, std::atof (argv[++i]));
        else if (std::strcmp (argv[i], "--block") == 0 && i + 1 < argc)
            blockSize = std::clamp (std::atoi (argv[++i]), 16, 8192);
        else if (std::strcmp (argv[i], "--oversampling") == 0 && i + 1 < argc)
            oversampling = std::clamp (std::atoi (argv[++i]), 0, 3);
        else if (std::strcmp (argv[i], "--board-off") == 0)
            boardOn = false;
        else if (std::strcmp (argv[i], "--stopped") == 0)
            stopped = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds N] [--block N] [--oversampling 0-3] [--board-off] [--stopped]\n", argv[0]);
            return 2;
        }
    }

    const auto home = juce::File::createTempFile ("kelvane-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        constexpr double rate = 48000.0;
        namespace id = zarn::params::id;

        KelvaneAudioProcessor p;
        set (p, id::tempo, 128.0f);
        set (p, id::previewOn, 1.0f);
        set (p, id::kickOn, 1.0f);
        set (p, id::fxDistOn, 1.0f);
        set (p, id::fxDistPre, 0.0f);
        set (p, id::eqOn, 1.0f);
        set (p, id::eqMidGain, 4.0f);
        set (p, id::fxDelayOn, 1.0f);
        set (p, id::fxDelayPingPong, 1.0f);

        const int pedals[] = { 2, 5, 8, 11, 12, 15 };
        for (int k = 0; k < 6; ++k)
        {
            const auto slot = "stompSlot" + juce::String (k + 1);
            set (p, (slot + "Type").toRawUTF8(), (float) pedals[k]);
            set (p, (slot + "Drive").toRawUTF8(), 0.6f);
        }
        set (p, "stompSplit", 3.0f);
        set (p, "stompOversampling", (float) oversampling);
        set (p, "stompOn", boardOn ? 1.0f : 0.0f);

        p.prepareToPlay (rate, blockSize);
        p.setPatternLive (densePattern());
        if (! stopped)
            p.setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto blocks = (long) (seconds * rate / blockSize);
        std::vector<double> times;
        times.reserve ((size_t) blocks);

        double total = 0.0;
        float peak = 0.0f;
        long restingBlocks = 0;
        for (long b = 0; b < blocks; ++b)
        {
            midi.clear();
            const double start = threadSeconds();
            p.processBlock (buffer, midi);
            const double took = threadSeconds() - start;
            times.push_back (took);
            total += took;
            peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
            restingBlocks += p.soundChainRests() ? 1 : 0;
        }

        const double budget = blockSize / rate;
        const double worst = *std::max_element (times.begin(), times.end());
        const char* const factors[] = { "off", "2x", "4x", "8x" };
        std::printf ("%.0f s at %.0f Hz in %d-sample blocks (budget %.0f us), pedal board %s%s%s\n",
                     seconds,
                     rate,
                     blockSize,
                     budget * 1.0e6,
                     boardOn ? "on at " : "off",
                     boardOn ? factors[oversampling] : "",
                     stopped ? ", stopped" : "");
        std::printf ("real-time x   %.1f\n", (double) blocks * budget / total);
        std::printf ("median block  %.1f us\n", percentile (times, 0.5) * 1.0e6);
        std::printf ("p99 block     %.1f us (%.1f%% of the budget)\n", percentile (times, 0.99) * 1.0e6, percentile (times, 0.99) / budget * 100.0);
        std::printf ("worst block   %.1f us (%.1f%% of the budget), block %ld\n",
                     worst * 1.0e6,
                     worst / budget * 100.0,
                     (long) (std::max_element (times.begin(), times.end()) - times.begin()));
        std::printf ("output peak   %.2f\n", peak);
        if (stopped)
            std::printf ("at rest       %.1f%% of the blocks\n", 100.0 * (double) restingBlocks / (double) std::max (1L, blocks));
        status = stopped || peak > 0.0f ? 0 : 1;
    }

    home.deleteRecursively();
    return status;
}
