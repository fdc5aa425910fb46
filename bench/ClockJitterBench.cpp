// How closely the MIDI clock thread keeps time: runs the real clock sender on
// its own thread with the real monotonic clock, feeds it a transport snapshot
// as an audio callback would, and compares the moment each F8 reaches the
// output with the moment it was due.
//
// Usage: kelvane_bench_clock [--seconds N] [--tempo BPM]... [--idle | --busy]
// Without options: 60 s at 120 and at 300 BPM, first on an otherwise idle
// machine, then with one busy thread per core.

#include "core/device/ClockSender.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace zarn::device;

namespace
{
/** An output that notes when each clock byte arrives. Written only by the
    clock thread while it runs, read once it has stopped. */
class TimingPort final : public MidiOutputPort
{
public:
    explicit TimingPort (std::vector<double>& tickTimes) : ticks (tickTimes) {}

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (message.getRawDataSize() == 1 && message.getRawData()[0] == ClockSender::tick && ticks.size() < ticks.capacity())
            ticks.push_back (now); // capacity reserved up front: no allocation while timing
    }

    juce::MidiDeviceInfo getDeviceInfo() const override { return { "Bench out", "bench" }; }

private:
    std::vector<double>& ticks;
};

class BenchProvider final : public MidiDeviceProvider
{
public:
    explicit BenchProvider (std::vector<double>& tickTimes) : ticks (tickTimes) {}

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return { juce::MidiDeviceInfo ("Bench out", "bench") }; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return {}; }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (identifier != "bench")
            return {};
        return std::make_unique<TimingPort> (ticks);
    }

private:
    std::vector<double>& ticks;
};

struct Figures
{
    std::size_t ticks = 0;
    std::size_t expected = 0;
    double median = 0.0, p99 = 0.0, max = 0.0;
    std::size_t overOneMs = 0;
    bool realtime = false;
};

/** One busy thread per core, spinning at the ordinary priority. */
class BusyCores
{
public:
    explicit BusyCores (bool on)
    {
        if (! on)
            return;
        const auto cores = std::max (1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads.emplace_back ([this]
                                  {
                volatile std::uint64_t n = 0;
                while (! quit.load (std::memory_order_relaxed))
                    n = n + 1; });
    }

    ~BusyCores()
    {
        quit = true;
        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> quit { false };
    std::vector<std::thread> threads;
};

void sleepUntil (double ms)
{
    for (;;)
    {
        const auto left = ms - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return;
        std::this_thread::sleep_for (std::chrono::microseconds ((long) (left * 1000.0)));
    }
}

Figures measure (double bpm, double seconds, bool busy)
{
    std::vector<double> tickTimes;
    tickTimes.reserve ((std::size_t) (seconds * bpm / 60.0 * 24.0) + 1000);
    auto provider = std::make_shared<BenchProvider> (tickTimes);

    TransportSnapshot snapshot;
    DeviceConnection unit { provider };
    PatternPortSender tb03 { provider };
    ClockSender clock { snapshot, unit, tb03 };
    clock.setDestinations (false, false, { { "bench", "Bench out" } });

    const BusyCores load (busy);
    clock.setEnabled (true);

    // The audio callback: 256-sample blocks at 48 kHz. Play starts one beat
    // before bar 1 (a count-in), so the first tick is scheduled like every
    // other rather than found by an idle pass.
    constexpr double blockMs = 256.0 * 1000.0 / 48000.0;
    const auto beatMs = 60000.0 / bpm;
    const auto playFrom = juce::Time::getMillisecondCounterHiRes() + 100.0;
    const auto playUntil = playFrom + beatMs + seconds * 1000.0;

    std::thread audio ([&]
                       {
        for (auto block = playFrom - 20.0 * blockMs; block < playUntil; block += blockMs)
        {
            sleepUntil (block);
            const bool playing = block >= playFrom;
            snapshot.publish ({ playing, playing ? -1.0 + (block - playFrom) / beatMs : 0.0, bpm, block });
        } });
    audio.join();
    sleepUntil (playUntil + 2.0 * beatMs / 24.0); // the last ticks, from the last block

    Figures f;
    f.realtime = clock.isRealtime();
    clock.setEnabled (false);

    const auto tickMs = beatMs / 24.0;
    const auto firstTick = playFrom + beatMs;
    f.expected = (std::size_t) std::floor ((playUntil - firstTick) / tickMs) + 1;
    // After the last block the clock goes on for up to 250 ms; those ticks
    // are not counted.
    f.ticks = std::min (tickTimes.size(), f.expected);

    std::vector<double> errors;
    for (std::size_t i = 0; i < f.ticks; ++i)
        errors.push_back (std::abs (tickTimes[i] - (firstTick + (double) i * tickMs)));
    if (errors.empty())
        return f;

    std::sort (errors.begin(), errors.end());
    f.overOneMs = (std::size_t) std::count_if (errors.begin(), errors.end(), [] (double e) { return e > 1.0; });
    const auto at = [&] (double fraction)
    {
        const auto index = (std::size_t) std::ceil (fraction * (double) errors.size()) - 1;
        return errors[std::min (index, errors.size() - 1)];
    };
    f.median = at (0.5);
    f.p99 = at (0.99);
    f.max = errors.back();
    return f;
}

int usage()
{
    std::fprintf (stderr, "usage: kelvane_bench_clock [--seconds N] [--tempo BPM]... [--idle | --busy]\n");
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    std::vector<double> tempos;
    std::vector<bool> loads { false, true };

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = std::string (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (arg == "--tempo" && i + 1 < argc)
            tempos.push_back (std::atof (argv[++i]));
        else if (arg == "--idle")
            loads = { false };
        else if (arg == "--busy")
            loads = { true };
        else
            return usage();
    }
    if (tempos.empty())
        tempos = { 120.0, 300.0 };
    if (! (seconds > 0.0) || std::any_of (tempos.begin(), tempos.end(), [] (double b)
                                          { return ! (b >= 20.0 && b <= 400.0); }))
        return usage();

    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("MIDI clock timing: error of each F8 against its due time, %g s a run, %u cores\n",
                 seconds,
                 std::thread::hardware_concurrency());
    std::printf ("%-6s %-6s %-10s %11s %10s %10s %10s %8s\n", "BPM", "load", "thread", "ticks", "median ms", "p99 ms", "max ms", "> 1 ms");

    for (const bool busy : loads)
    {
        for (const auto bpm : tempos)
        {
            const auto f = measure (bpm, seconds, busy);
            std::printf ("%-6g %-6s %-10s %5zu/%-5zu %10.3f %10.3f %10.3f %8zu\n",
                         bpm,
                         busy ? "busy" : "idle",
                         f.realtime ? "real-time" : "normal",
                         f.ticks,
                         f.expected,
                         f.median,
                         f.p99,
                         f.max,
                         f.overOneMs);
            std::fflush (stdout);
        }
    }
    return 0;
}
