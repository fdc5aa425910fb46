#pragma once

// Sends MIDI clock that follows the playing transport: F8 at 24 ticks per
// quarter note, FA to start, FC to stop; to the TD-3-MO through the unit
// link, to the TB-03 through its pattern-port sender, and to any number of
// further outputs.
//
// Its thread ("Kelvane MIDI clock") reads the transport snapshot the audio
// callback publishes each block, starts the clock on a bar line (4/4 bars
// counted from position 0), and sends each tick at its wall-clock time: it
// sleeps until about 1 ms before the tick and yields until it is due. A
// transport that jumps stops the clock and starts it again at the next bar
// line; a snapshot older than 250 ms (the audio callback stopped) stops it.
// The clock delay moves every tick later (positive) or earlier (negative).
//
// Threads:
// - clock thread: reads the snapshot, sends each byte under `lock` (then the
//   link's output lock, or the TB-03 sender's lock: never the other way).
// - message thread: setEnabled, setDestinations, the destructor.
// - any thread: setDelayMs (one atomic store).

#include "core/device/DeviceConnection.h"
#include "core/device/PatternPortSender.h"
#include "core/device/SenderTiming.h"
#include "core/device/TransportSnapshot.h"

#include <array>
#include <atomic>
#include <vector>

namespace zarn::device
{
class ClockSender final : public juce::Thread
{
public:
    static constexpr int ticksPerQuarter = 24;
    static constexpr double staleAfterMs = 250.0; ///< a snapshot older than this means the audio stopped
    static constexpr int mostBytesPerPass = 28; ///< catching up sends the rest in the next passes
    static constexpr u8 tick = 0xF8;
    static constexpr u8 start = 0xFA;
    static constexpr u8 stop = 0xFC;

    /** A further clock destination as the owner lists it. */
    struct Target
    {
        juce::String identifier;
        juce::String name;
    };

    /** An entry of the further outputs: the device and its output, or none
        while the device is absent. */
    struct Open
    {
        juce::String identifier;
        juce::String name;
        std::unique_ptr<MidiOutputPort> output;
    };

    /** No further outputs, both switches off, delay 0, thread not started.
        Further outputs are opened through the link's device provider. The
        snapshot, the link, the TB-03 sender and `time` must outlive this. */
    ClockSender (const TransportSnapshot& snapshot,
                 DeviceConnection& unit,
                 PatternPortSender& tb03,
                 const TimeSource& time = systemTimeSource());

    /** Stops the thread (at most 2000 ms; FC first when the clock runs),
        then closes the further outputs. */
    ~ClockSender() override;

    /** Starts the thread at the highest priority, or stops it (waiting at
        most 2000 ms; it sends FC on its way out when the clock runs). Nothing
        when the thread is already in that state. Message thread. */
    void setEnabled (bool on);

    /** Replaces the destinations together under `lock`: the unit link's
        output ("@td3"), the TB-03 sender's output ("@tb03") and the further
        outputs. An entry that stays keeps its open output; new ones, and
        entries whose device was absent, are opened outside the lock. A device
        that does not open gets nothing until this is called again. Message
        thread. */
    void setDestinations (bool toUnit, bool toTb03, const std::vector<Target>& targets);

    /** A further output as it stands: open, or waiting for its device. */
    struct OutputState
    {
        juce::String identifier;
        juce::String name;
        bool open = false;

        bool operator== (const OutputState&) const = default;
    };

    /** The further outputs in order. Message thread. */
    [[nodiscard]] std::vector<OutputState> outputStates() const;

    /** What followDevices changed: the names of the outputs whose device went
        away, and of those whose device came back and opened again. */
    struct Followed
    {
        juce::StringArray gone;
        juce::StringArray back;
    };

    /** Follows the further outputs' devices, given the outputs present now:
        an open output whose device is gone is closed, and its entry stays to
        be sent to again; an entry without an output whose device is present
        is opened. Devices are opened and closed outside `lock`. Message
        thread. */
    Followed followDevices (const juce::Array<juce::MidiDeviceInfo>& present);

    /** The clock delay, -100 to 300 ms (held to that range). Any thread. */
    void setDelayMs (double ms) noexcept { delayMs.store (limitDelayMs (ms)); }
    [[nodiscard]] double getDelayMs() const noexcept { return delayMs.load(); }

    //==============================================================================
    // The clock thread's work

    /** One pass of the clock thread: reads the snapshot and the time, sends
        what is due (start, ticks, stop) and says how long to wait. The thread
        runs passes in a loop from a fresh state; a test may drive them
        instead, on a clock of its own, while the thread is not running. */
    SenderPause runOnePass();

    /** What the thread does on its way out: FC when the clock runs. */
    void finishRunning();

    /** FA was sent and FC not yet. Any thread. */
    [[nodiscard]] bool isClockRunning() const noexcept { return running.load (std::memory_order_relaxed); }

    /** Waiting for the bar line at which the clock starts. Any thread. */
    [[nodiscard]] bool isArmed() const noexcept { return armed.load (std::memory_order_relaxed); }

    /** Recursive and priority-inheriting; guards the destinations and is held
        while a byte is sent. */
    juce::CriticalSection lock;

private:
    void run() override;
    void sendToAll (const u8* bytes, int count);
    [[nodiscard]] SenderPause pauseAfter (const TransportSnapshot::Values& now, double delay) const;

    const TransportSnapshot& snapshot;
    DeviceConnection& unit;
    PatternPortSender& tb03;
    const TimeSource& time;

    std::vector<Open> outputs;
    bool toUnit = false;
    bool toTb03 = false;
    std::atomic<double> delayMs { 0.0 };

    // The thread's own state, fresh at each start of the thread. Tick numbers
    // count 24 per quarter note from position 0. The two flags are atomic only
    // so that other threads may look at them.
    std::atomic<bool> running { false };
    std::atomic<bool> armed { false };
    std::int64_t startTick = 0;
    std::int64_t lastTick = 0;

    JUCE_DECLARE_NON_COPYABLE (ClockSender)
};

} // namespace zarn::device
