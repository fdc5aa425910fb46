#pragma once

// Test doubles for the MIDI sender threads: a clock the test sets by hand and
// a recording output that stamps what it hears with that clock.

#include "core/device/SenderTiming.h"
#include "support/Pump.h"
#include "support/SimulatedMidi.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::test
{
/** Milliseconds that move only when the test moves them. Any thread. */
class ManualClock final : public zarn::device::TimeSource
{
public:
    explicit ManualClock (double startMs = 10000.0) : now (startMs) {}

    double nowMs() const noexcept override { return now.load(); }
    void set (double ms) noexcept { now.store (ms); }
    void advance (double ms) noexcept { now.store (now.load() + ms); }

private:
    std::atomic<double> now;
};

/** The system clock, counting how often it is read from the moment a stop
    is asked of the thread it listens to. */
class CountingClock final : public zarn::device::TimeSource,
                            public juce::Thread::Listener
{
public:
    double nowMs() const noexcept override
    {
        if (counting)
            ++reads;
        return zarn::device::systemTimeSource().nowMs();
    }

    void exitSignalSent() override
    {
        reads = 0;
        counting = true;
    }

    mutable std::atomic<int> reads { 0 };
    std::atomic<bool> counting { false };
};

/** What a recording output heard: the bytes and when, on its clock. */
struct Heard
{
    double timeMs = 0.0;
    std::vector<zarn::device::u8> bytes;
};

/** A simulated output's receiver that keeps everything it hears. */
class Recorder
{
public:
    explicit Recorder (const zarn::device::TimeSource& t) : time (t) {}

    zarn::sim::SimulatedMidi::Receiver receiver()
    {
        return [this] (const juce::MidiMessage& m)
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.push_back ({ time.nowMs(), { m.getRawData(), m.getRawData() + m.getRawDataSize() } });
        };
    }

    [[nodiscard]] std::vector<Heard> all() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return heard;
    }

    [[nodiscard]] std::size_t size() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return heard.size();
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        heard.clear();
    }

private:
    const zarn::device::TimeSource& time;
    mutable std::mutex lock;
    std::vector<Heard> heard;
};

/** Polls `done` until it holds or a limit of `timeoutMs` on an idle machine
    (longer on a busy one) has passed. For waiting on another thread, never
    for measuring it. */
inline bool waitUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    return zarn::sim::waitUntil (done, timeoutMs);
}

} // namespace zarn::test
