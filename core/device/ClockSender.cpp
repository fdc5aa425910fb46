#include "core/device/ClockSender.h"

#include <algorithm>
#include <cmath>

namespace zarn::device
{
namespace
{
constexpr double beatsPerBar = 4.0;
constexpr int longestSleepMs = 4;

// Positions this far from 0 (or not numbers at all) cannot be counted in
// ticks; the clock treats them like a stopped transport.
constexpr double farthestPosition = 1.0e12;
} // namespace

ClockSender::ClockSender (const TransportSnapshot& s, DeviceConnection& u, PatternPortSender& t, const TimeSource& clock)
    : juce::Thread ("Kelvane MIDI clock"), snapshot (s), unit (u), tb03 (t), time (clock)
{
}

ClockSender::~ClockSender()
{
    stopThread (senderStopTimeoutMs);

    std::vector<Open> closing;
    const juce::ScopedLock sl (lock);
    closing.swap (outputs);
}

void ClockSender::setEnabled (bool on)
{
    if (isThreadRunning() == on)
        return;

    if (on)
        startSenderThread (*this);
    else
        stopThread (senderStopTimeoutMs);
}

void ClockSender::setDestinations (bool unitOn, bool tb03On, const std::vector<Target>& targets)
{
    // Only this thread changes `outputs`, so it may look at them without the
    // lock; the clock thread only reads them, under the lock.
    const auto findOpen = [this] (const juce::String& identifier)
    {
        return std::find_if (outputs.begin(), outputs.end(), [&] (const Open& o)
                             { return o.identifier == identifier && o.output != nullptr; });
    };

    std::vector<Open> next;
    next.reserve (targets.size());
    for (const auto& target : targets)
    {
        Open entry { target.identifier, target.name, nullptr };
        if (findOpen (target.identifier) == outputs.end() && target.identifier.isNotEmpty())
            entry.output = unit.getProvider().openOutput (target.identifier);
        next.push_back (std::move (entry));
    }

    {
        const juce::ScopedLock sl (lock);
        for (auto& entry : next)
        {
            if (entry.output != nullptr)
                continue;
            if (auto kept = findOpen (entry.identifier); kept != outputs.end())
                entry.output = std::move (kept->output);
        }
        outputs.swap (next);
        toUnit = unitOn;
        toTb03 = tb03On;
    }
    // `next` now holds the outputs that are no longer wanted; they close here,
    // outside the lock.
}

std::vector<ClockSender::OutputState> ClockSender::outputStates() const
{
    // Only the message thread changes `outputs`, so it reads them without the
    // lock.
    std::vector<OutputState> states;
    states.reserve (outputs.size());
    for (const auto& o : outputs)
        states.push_back ({ o.identifier, o.name, o.output != nullptr });
    return states;
}

ClockSender::Followed ClockSender::followDevices (const juce::Array<juce::MidiDeviceInfo>& present)
{
    const auto isPresent = [&present] (const juce::String& identifier)
    {
        return std::any_of (present.begin(), present.end(), [&] (const juce::MidiDeviceInfo& d)
                            { return d.identifier == identifier; });
    };

    Followed followed;
    std::vector<std::pair<juce::String, std::unique_ptr<MidiOutputPort>>> reopened;
    for (const auto& o : outputs)
        if (o.output == nullptr && o.identifier.isNotEmpty() && isPresent (o.identifier))
            if (auto port = unit.getProvider().openOutput (o.identifier))
                reopened.emplace_back (o.identifier, std::move (port));

    std::vector<std::unique_ptr<MidiOutputPort>> closing;
    {
        const juce::ScopedLock sl (lock);
        for (auto& o : outputs)
        {
            if (o.output != nullptr && ! isPresent (o.identifier))
            {
                closing.push_back (std::move (o.output));
                followed.gone.add (o.name);
            }
            else if (o.output == nullptr)
            {
                for (auto& [identifier, port] : reopened)
                {
                    if (identifier == o.identifier && port != nullptr)
                    {
                        o.output = std::move (port);
                        followed.back.add (o.name);
                        break;
                    }
                }
            }
        }
    }
    // `closing` and any reopened output that found no entry close here,
    // outside the lock.
    return followed;
}

SenderPause ClockSender::runOnePass()
{
    jassert (! isThreadRunning() || getCurrentThreadId() == getThreadId());

    const auto transport = snapshot.read();
    const auto now = time.nowMs();
    const auto delay = delayMs.load();

    std::array<u8, mostBytesPerPass> queued {};
    int count = 0;

    const auto q = (now - delay - transport.timeMs) * transport.bpm / 60000.0 + transport.ppq;
    const bool idle = ! transport.playing || ! (transport.bpm > 0.0) || now - transport.timeMs > staleAfterMs
                      || ! (std::abs (q) < farthestPosition);
    if (idle)
    {
        if (running)
        {
            queued[(std::size_t) count++] = stop;
            running = false;
            sendToAll (queued.data(), count);
        }
        armed = false;
        return SenderPause::sleepFor (longestSleepMs);
    }

    // The tiny bias keeps a position that lands exactly on a tick, but is
    // computed a hair short of it, from waiting a whole extra pass.
    const auto t = (std::int64_t) std::floor (q * ticksPerQuarter + 1.0e-6);

    bool findStart = ! running;
    if (running && (t < lastTick - 2 || t > lastTick + ticksPerQuarter))
    {
        // The transport jumped: stop, and start again at a bar line.
        queued[(std::size_t) count++] = stop;
        running = false;
        findStart = true;
    }

    if (findStart)
    {
        if (! armed)
        {
            // Less than one tick into a bar starts at once on that bar's line;
            // later than that waits for the next bar.
            const auto bar = std::floor (q / beatsPerBar) * beatsPerBar;
            const auto startAt = (q - bar) * ticksPerQuarter < 1.0 ? bar : bar + beatsPerBar;
            startTick = std::llround (startAt * ticksPerQuarter);
            armed = true;
        }

        if (t >= startTick)
        {
            queued[(std::size_t) count++] = start;
            queued[(std::size_t) count++] = tick;
            running = true;
            armed = false;
            lastTick = startTick;
        }
    }

    // Catching up is capped per pass so that the other destinations and a
    // stop request are not held up; the next passes go on without sleeping.
    if (running)
    {
        while (lastTick < t && count < mostBytesPerPass)
        {
            queued[(std::size_t) count++] = tick;
            ++lastTick;
        }
    }

    sendToAll (queued.data(), count);
    return pauseAfter (transport, delay);
}

SenderPause ClockSender::pauseAfter (const TransportSnapshot::Values& transport, double delay) const
{
    std::int64_t next = 0;
    if (running)
        next = lastTick + 1;
    else if (armed)
        next = startTick;
    else
        return SenderPause::sleepFor (longestSleepMs);

    const auto due = transport.timeMs + delay
                     + ((double) next / ticksPerQuarter - transport.ppq) * 60000.0 / transport.bpm;
    if (due < 0.0)
        return SenderPause::sleepFor (longestSleepMs);

    return SenderPause::towards (due - time.nowMs(), longestSleepMs);
}

void ClockSender::finishRunning()
{
    if (running)
    {
        running = false;
        sendToAll (&stop, 1);
    }
    armed = false;
}

void ClockSender::run()
{
    running = false;
    armed = false;
    startTick = 0;
    lastTick = 0;

    while (! threadShouldExit())
        pauseSenderThread (*this, runOnePass());

    finishRunning();
}

void ClockSender::sendToAll (const u8* bytes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const juce::ScopedLock sl (lock);
        if (toUnit)
            unit.sendRealtime (bytes[i]);
        if (toTb03)
            tb03.sendRealtime (bytes[i]);

        const juce::MidiMessage message ((int) bytes[i]);
        for (auto& entry : outputs)
            if (entry.output != nullptr)
                entry.output->sendMessageNow (message);
    }
}

} // namespace zarn::device
