#include "core/device/ClockSender.h"
#include "SenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace zarn::device;
using zarn::sim::SimulatedMidi;
using zarn::test::CountingClock;
using zarn::test::Heard;
using zarn::test::ManualClock;
using zarn::test::Recorder;

namespace
{
constexpr double playStartMs = 20000.0; // on the manual clock
constexpr double blockMs = 10.0; // the audio callback's block length
constexpr double yieldMs = 0.01; // what one yield of the thread costs in these runs
constexpr double lateness = 0.05; // how late a byte may go out in these runs

constexpr u8 F8 = 0xF8, FA = 0xFA, FC = 0xFC;

/** Milliseconds of one tick. */
double tickMs (double bpm)
{
    return 60000.0 / bpm / 24.0;
}

/** A clock sender whose thread's passes the test runs itself on a manual
    clock, advancing the clock by each pause the pass asks for, with an audio
    callback that publishes the transport every 10 ms. Outputs: the unit
    link's, the TB-03 sender's and one further output. */
struct ClockRig
{
    using Values = TransportSnapshot::Values;

    ManualClock clock { playStartMs - 100.0 };
    Recorder unitHeard { clock }, tb03Heard { clock }, extraHeard { clock }, laterHeard { clock };
    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    DeviceConnection unit { midi };
    PatternPortSender tb03 { midi, clock };
    TransportSnapshot snapshot;
    ClockSender sender { snapshot, unit, tb03, clock };

    /** What the audio callback publishes for a block that starts at a time;
        nothing when the callback does not run then. */
    std::function<std::optional<Values> (double)> audio = [] (double ms)
    { return Values { false, 0.0, 120.0, ms }; };
    double nextBlockMs = playStartMs - 100.0;

    ClockRig()
    {
        midi->addOutput ("Unit", "unit-out", unitHeard.receiver());
        midi->addOutput ("TB-03", "tb03-out", tb03Heard.receiver());
        midi->addOutput ("Extra", "extra-out", extraHeard.receiver());
        EXPECT_TRUE (unit.openOutput ({ "Unit", "unit-out" }));
        tb03.choose ({ "TB-03", "tb03-out" });
        sender.setDestinations (true, true, { { "extra-out", "Extra" } });
    }

    /** The transport plays from `fromMs` at position `ppq`; stopped before. */
    static std::function<std::optional<Values> (double)> playing (double fromMs, double ppq, double bpm)
    {
        return [=] (double ms) -> std::optional<Values>
        {
            if (ms < fromMs)
                return Values { false, 0.0, 120.0, ms };
            return Values { true, ppq + (ms - fromMs) * bpm / 60000.0, bpm, ms };
        };
    }

    SenderPause pass()
    {
        while (nextBlockMs <= clock.nowMs())
        {
            if (auto v = audio (nextBlockMs))
                snapshot.publish (*v);
            nextBlockMs += blockMs;
        }
        return sender.runOnePass();
    }

    /** Runs passes as the thread would until the clock reaches `endMs`. */
    void runUntil (double endMs)
    {
        for (long passes = 0; clock.nowMs() < endMs; ++passes)
        {
            ASSERT_LT (passes, 5'000'000) << "the clock stopped making progress";
            const auto pause = pass();
            if (pause.kind == SenderPause::Kind::sleep)
                clock.advance (pause.ms);
            else if (pause.kind == SenderPause::Kind::yield)
                clock.advance (yieldMs);
        }
    }
};

std::vector<u8> bytesOf (const std::vector<Heard>& heard)
{
    std::vector<u8> bytes;
    for (const auto& h : heard)
        bytes.insert (bytes.end(), h.bytes.begin(), h.bytes.end());
    return bytes;
}

/** Checks that `heard` from `first` on is FA then F8 for startTick,
    startTick + 1, ..., each sent at its time (never before `notBeforeMs`),
    and no more than `ticks` of them; returns how many F8 were checked. */
int expectTicks (const std::vector<Heard>& heard,
                 std::size_t first,
                 const std::function<double (std::int64_t)>& tickTime,
                 std::int64_t startTick,
                 double notBeforeMs)
{
    if (first >= heard.size())
    {
        ADD_FAILURE() << "no start heard";
        return 0;
    }
    const auto startMs = std::max (notBeforeMs, tickTime (startTick));
    EXPECT_EQ (heard[first].bytes, std::vector<u8> { FA });
    EXPECT_GE (heard[first].timeMs, startMs - 1.0e-6);
    EXPECT_LE (heard[first].timeMs, startMs + lateness);

    int ticks = 0;
    for (auto i = first + 1; i < heard.size() && heard[i].bytes == std::vector<u8> { F8 }; ++i, ++ticks)
    {
        const auto due = std::max (notBeforeMs, tickTime (startTick + ticks));
        EXPECT_GE (heard[i].timeMs, due - 1.0e-6) << "tick " << startTick + ticks << " early";
        EXPECT_LE (heard[i].timeMs, due + lateness) << "tick " << startTick + ticks << " late";
    }
    return ticks;
}

//==============================================================================
struct StartCase
{
    const char* name;
    double ppq; // position at the start of play
    double bpm;
    double delayMs;
    std::int64_t startTick; // where the clock starts: a bar line
};

std::ostream& operator<< (std::ostream& out, const StartCase& c)
{
    return out << c.name;
}

class ClockStart : public ::testing::TestWithParam<StartCase>
{
};

TEST_P (ClockStart, SendsStartAndTicksOnABarLineEachAtItsTime)
{
    const auto c = GetParam();
    ClockRig rig;
    rig.sender.setDelayMs (c.delayMs);
    rig.audio = ClockRig::playing (playStartMs, c.ppq, c.bpm);

    const auto tickTime = [&] (std::int64_t k)
    {
        return playStartMs + ((double) k / 24.0 - c.ppq) * 60000.0 / c.bpm + c.delayMs;
    };
    constexpr int ticksAfterStart = 100;
    rig.runUntil (tickTime (c.startTick + ticksAfterStart) + tickMs (c.bpm) / 2.0);

    const auto heard = rig.extraHeard.all();
    EXPECT_EQ (expectTicks (heard, 0, tickTime, c.startTick, playStartMs), ticksAfterStart + 1);
    EXPECT_EQ (heard.size(), (std::size_t) ticksAfterStart + 2) << "only FA and the ticks";
    EXPECT_TRUE (rig.sender.isClockRunning());
}

INSTANTIATE_TEST_SUITE_P (Positions,
                          ClockStart,
                          ::testing::Values (StartCase { "AtZero", 0.0, 120.0, 0.0, 0 },
                                             StartCase { "MidBarWaitsForTheNextBar", 0.5, 120.0, 0.0, 96 },
                                             StartCase { "WithinATickBeforeABarLine", 3.99, 120.0, 0.0, 96 },
                                             StartCase { "WithinATickAfterABarLineStartsAtOnce", 4.02, 120.0, 0.0, 96 },
                                             StartCase { "At300Bpm", 0.0, 300.0, 0.0, 0 },
                                             StartCase { "DelayedBy100Ms", 0.0, 120.0, 100.0, 0 },
                                             // 100 ms early, position 0 is already 0.2 quarters
                                             // behind the clock, so it waits for the next bar
                                             StartCase { "EarlierBy100Ms", 0.0, 120.0, -100.0, 96 }),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
enum class Ending
{
    transportStops,
    audioGoesQuiet
};

class ClockStop : public ::testing::TestWithParam<Ending>
{
};

TEST_P (ClockStop, SendsOneStopAndNothingAfter)
{
    ClockRig rig;
    const auto endAt = playStartMs + 1000.0;
    const auto play = ClockRig::playing (playStartMs, 0.0, 120.0);
    const bool quiet = GetParam() == Ending::audioGoesQuiet;
    rig.audio = [=] (double ms) -> std::optional<TransportSnapshot::Values>
    {
        if (ms < endAt)
            return play (ms);
        if (quiet)
            return std::nullopt;
        return TransportSnapshot::Values { false, 0.0, 120.0, ms };
    };
    rig.runUntil (endAt + 1000.0);

    const auto heard = rig.extraHeard.all();
    ASSERT_GE (heard.size(), 3u);
    EXPECT_EQ (heard.front().bytes, std::vector<u8> { FA });
    EXPECT_EQ (heard.back().bytes, std::vector<u8> { FC });
    const auto bytes = bytesOf (heard);
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), FC), 1);

    // A stop is seen at the first pass after the stopped block; silence once
    // the last block published is more than 250 ms old.
    const auto lastBlock = endAt - blockMs;
    const auto earliest = quiet ? lastBlock + 250.0 : endAt;
    EXPECT_GT (heard.back().timeMs, earliest - 1.0e-6);
    EXPECT_LE (heard.back().timeMs, earliest + 4.0 + lateness);
    EXPECT_FALSE (rig.sender.isClockRunning());
    EXPECT_FALSE (rig.sender.isArmed());
}

INSTANTIATE_TEST_SUITE_P (Endings,
                          ClockStop,
                          ::testing::Values (Ending::transportStops, Ending::audioGoesQuiet),
                          [] (const auto& testInfo)
                          {
                              return std::string (testInfo.param == Ending::transportStops ? "TransportStops" : "AudioGoesQuiet");
                          });

//==============================================================================
struct JumpCase
{
    const char* name;
    double fromPpq; // the position at which the transport jumps
    double toPpq;
    bool stops; // FC, then a new start at a bar line
    std::int64_t restartTick; // that new start
};

std::ostream& operator<< (std::ostream& out, const JumpCase& c)
{
    return out << c.name;
}

class ClockJump : public ::testing::TestWithParam<JumpCase>
{
};

TEST_P (ClockJump, StopsAndRestartsAtABarLineOnlyWhenThePositionJumps)
{
    const auto c = GetParam();
    constexpr double bpm = 120.0;
    const auto jumpAt = playStartMs + c.fromPpq * 500.0; // a block's start
    const auto before = ClockRig::playing (playStartMs, 0.0, bpm);
    const auto after = ClockRig::playing (jumpAt, c.toPpq, bpm);

    ClockRig rig;
    rig.audio = [=] (double ms)
    { return ms < jumpAt ? before (ms) : after (ms); };
    const auto endAt = jumpAt + 2500.0 + tickMs (bpm) / 2.0;
    rig.runUntil (endAt);

    const auto heard = rig.extraHeard.all();
    const auto fc = std::find_if (heard.begin(), heard.end(), [] (const Heard& h)
                                  { return h.bytes[0] == FC; });

    if (! c.stops)
    {
        EXPECT_EQ (fc, heard.end());
        const auto bytes = bytesOf (heard);
        EXPECT_EQ (std::count (bytes.begin(), bytes.end(), FA), 1);
        // Every tick up to the end position once: skipped ticks are caught
        // up, ticks sent twice are not repeated.
        const auto lastTick = (std::int64_t) std::floor ((c.toPpq + (endAt - jumpAt) / 500.0) * 24.0);
        EXPECT_EQ (std::count (bytes.begin(), bytes.end(), F8), lastTick + 1);
        return;
    }

    // The jump is seen at the first pass after the block that jumped, which
    // may find the thread in a sleep of up to 4 ms.
    ASSERT_NE (fc, heard.end());
    EXPECT_GE (fc->timeMs, jumpAt);
    EXPECT_LE (fc->timeMs, jumpAt + 4.0 + lateness);
    const auto tickTime = [&] (std::int64_t k)
    { return jumpAt + ((double) k / 24.0 - c.toPpq) * 500.0; };
    const auto restart = (std::size_t) (fc - heard.begin()) + 1;
    EXPECT_GT (expectTicks (heard, restart, tickTime, c.restartTick, fc->timeMs), 10);
}

INSTANTIATE_TEST_SUITE_P (Jumps,
                          ClockJump,
                          ::testing::Values (JumpCase { "BackABarWaitsForTheNextBar", 5.0, 1.0, true, 96 },
                                             JumpCase { "BackABarOntoABarLineRestartsAtOnce", 8.0, 4.0, true, 96 },
                                             JumpCase { "MoreThan24TicksAhead", 2.0, 6.0, true, 192 },
                                             JumpCase { "TwelveTicksAheadCatchesUp", 2.0, 2.5, false, 0 },
                                             JumpCase { "TwoTicksBackWaits", 2.0, 2.0 - 2.0 / 24.0, false, 0 }),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
TEST (ClockSender, AStartFoundLateCatchesUpAtMost28BytesAPass)
{
    ClockRig rig;
    rig.audio = ClockRig::playing (playStartMs, 3.99, 120.0);
    rig.clock.set (playStartMs);
    rig.pass();
    ASSERT_TRUE (rig.sender.isArmed()); // for position 4, 5 ms away
    ASSERT_EQ (rig.extraHeard.size(), 0u);

    // The thread is held up until 40 ticks after the start tick.
    rig.clock.set (playStartMs + 5.0 + 40.5 * tickMs (120.0));
    EXPECT_EQ (rig.pass(), SenderPause::goOn()) << "the rest is sent without sleeping";
    auto bytes = bytesOf (rig.extraHeard.all());
    ASSERT_EQ (bytes.size(), 28u);
    EXPECT_EQ (bytes[0], FA);
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), F8), 27);

    EXPECT_NE (rig.pass(), SenderPause::goOn());
    bytes = bytesOf (rig.extraHeard.all());
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), F8), 41) << "ticks 96 to 136";
}

TEST (ClockSender, SendsToTheChosenDestinationsOnly)
{
    ClockRig rig;
    rig.sender.setDestinations (false, true, { { "extra-out", "Extra" }, { "later-out", "Later" } });
    rig.audio = ClockRig::playing (playStartMs, 0.0, 120.0);
    rig.runUntil (playStartMs + 100.0);

    EXPECT_EQ (rig.unitHeard.size(), 0u);
    EXPECT_EQ (bytesOf (rig.tb03Heard.all()), bytesOf (rig.extraHeard.all()));
    EXPECT_EQ (rig.extraHeard.size(), 6u) << "FA and ticks 0 to 4";

    // The absent device arrives and the owner sets the destinations again:
    // it is opened, and the output that stays goes on without a gap.
    rig.midi->addOutput ("Later", "later-out", rig.laterHeard.receiver());
    rig.sender.setDestinations (true, true, { { "extra-out", "Extra" }, { "later-out", "Later" } });
    rig.runUntil (playStartMs + 200.0);

    EXPECT_EQ (rig.extraHeard.size(), 11u) << "FA and ticks 0 to 9";
    EXPECT_EQ (rig.unitHeard.size(), 5u);
    EXPECT_EQ (rig.laterHeard.size(), 5u);

    rig.sender.setDestinations (false, false, {});
    rig.runUntil (playStartMs + 300.0);
    EXPECT_EQ (rig.extraHeard.size(), 11u);
    EXPECT_EQ (rig.tb03Heard.size(), 11u);
}

//==============================================================================
TEST (ClockSenderThread, FollowsTheTransportAndSendsStopOnItsWayOut)
{
    auto midi = std::make_shared<SimulatedMidi>();
    Recorder heard { systemTimeSource() };
    midi->addOutput ("Out", "out", heard.receiver());
    DeviceConnection unit { midi };
    PatternPortSender tb03 { midi };
    TransportSnapshot snapshot;
    CountingClock clock;
    ClockSender sender { snapshot, unit, tb03, clock };
    sender.addListener (&clock);
    sender.setDestinations (false, false, { { "out", "Out" } });
    EXPECT_EQ (sender.getThreadName(), "Kelvane MIDI clock");

    sender.setEnabled (true);
    EXPECT_TRUE (sender.isThreadRunning());

    // The audio callback: 5 ms blocks at 300 BPM from position 0.
    const auto from = systemTimeSource().nowMs();
    zarn::test::waitUntil ([&]
                           {
        const auto now = systemTimeSource().nowMs();
        snapshot.publish ({ true, (now - from) * 300.0 / 60000.0, 300.0, now });
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return heard.size() >= 10; });

    sender.setEnabled (false);
    EXPECT_FALSE (sender.isThreadRunning());
    EXPECT_LE (clock.reads.load(), 2) << "only the pass under way when the stop was asked";
    sender.removeListener (&clock);

    const auto bytes = bytesOf (heard.all());
    ASSERT_GE (bytes.size(), 10u);
    EXPECT_EQ (bytes.front(), FA);
    EXPECT_EQ (bytes.back(), FC);
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), F8), (long) bytes.size() - 2);
}

TEST (ClockSenderThread, SendsNothingWhileTheTransportIsStopped)
{
    auto midi = std::make_shared<SimulatedMidi>();
    Recorder heard { systemTimeSource() };
    midi->addOutput ("Out", "out", heard.receiver());
    DeviceConnection unit { midi };
    PatternPortSender tb03 { midi };
    TransportSnapshot snapshot;
    CountingClock clock;
    ClockSender sender { snapshot, unit, tb03, clock };
    sender.setDestinations (false, false, { { "out", "Out" } });

    sender.setEnabled (true);
    sender.setEnabled (true); // already running: nothing
    clock.counting = true;
    ASSERT_TRUE (zarn::test::waitUntil ([&]
                                        { return clock.reads >= 3; }))
        << "idle passes go on";

    sender.addListener (&clock);
    sender.setEnabled (false);
    sender.removeListener (&clock);
    EXPECT_FALSE (sender.isThreadRunning());
    EXPECT_LE (clock.reads.load(), 1) << "only the pass under way when the stop was asked";
    EXPECT_EQ (heard.size(), 0u) << "no stop without a start";
}

} // namespace
