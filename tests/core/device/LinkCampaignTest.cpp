// The unit link over long silences, against the simulated unit: the unit
// keeps back every reply for a run of requests, often more than the 64 slots
// a check can read, while slots change on the unit; then it answers
// everything, in order or not, at once or as it catches up, before, while or
// after the next request waits behind a check. Sometimes it drops a request
// altogether, or lets the reply to the next one overtake a reply. For
// stretches the unit is connected twice, so that every reply (or every other
// one) comes again a moment later, often around the next request's reply.
//
// Whatever happens, a reply the link hands over is the unit's answer to that
// very read (to the read, or to the link asking it again): the bytes the slot
// held when the unit got it, never an older reply to the same slot or a copy
// of one. Every request ends (a reply, a time-out or a failure that carries
// it), and once the unit answers again a read gets through.
//
// Time passes at once whenever the link waits with nothing on its way (a
// copy that lags comes first). The seed is printed; KELVANE_LINK_SEED runs
// another one, KELVANE_LINK_READS that many reads (1500 by default).

#include "core/device/DeviceConnection.h"
#include "core/protocol/Td3Dump.h"
#include "support/Pump.h"
#include "support/Seed.h"
#include "support/SimulatedTd3.h"

#include "../PatternText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

using namespace zarn::device;
using kelvane::test::patternFrom;
using zarn::sim::SimulatedMidi;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<u8>;
using Kind = DeviceEvent::Kind;

namespace
{
Bytes readOf (int slot)
{
    return *zarn::protocol::td3DumpRequest (slot / 16, slot % 16);
}

bool isCheck (const DeviceEvent& e)
{
    return e.kind == Kind::sent && e.text.contains ("to be sure that every late reply is in");
}

bool isAskedAgain (const DeviceEvent& e)
{
    return e.kind == Kind::sent && e.text.contains ("again: the replies that came could not be told from copies");
}

/** The simulated unit on the real link. Each read's reply is checked against
    what the slot held when the unit got the read, or got it again. */
struct LinkBench
{
    LinkBench()
    {
        // Time passes only when the bench lets it: a copy on a busy machine
        // still comes within the link's windows.
        link.setTiming ({ 240000, 60000, 60000 });
        link.setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });
        link.onEvent = [this] (const DeviceEvent& e)
        { noteEvent (e); };
        EXPECT_TRUE (link.openInput (unit.input()));
        EXPECT_TRUE (link.openOutput (unit.output()));
    }

    void noteEvent (const DeviceEvent& e)
    {
        events.push_back (e);
        // The unit hears a message as it is sent, so the slot holds now what
        // its answer will carry.
        if (e.kind == Kind::sent && ! isCheck (e) && e.bytes == readOf (slot))
            due.push_back (unit.slot (slot));
        if (isCheck (e))
            ++checks;
        if (isAskedAgain (e))
            ++askedAgainForCopies;
        if (e.kind == Kind::unmatched && e.text.contains ("cannot be told apart"))
            ++askedAgain;
        if (e.kind == Kind::reply)
        {
            ++replies;
            const bool asked = std::find (due.begin(), due.end(), e.bytes) != due.end();
            if (! asked)
                ++wrongReplies;
            else if (e.bytes != due.back())
                ++answeredAnEarlierAsk;
            EXPECT_TRUE (asked) << "a reply taken for the read of slot " << slot;
        }
        if (onEvent)
            onEvent (e);
    }

    /** Reads a slot; returns how the read ended: its reply, its time-out or
        the failure that carries it. When the link waits with nothing on its
        way, copies that lag come first; then `whenStuck` runs (time passes:
        the link's timer fires). */
    DeviceEvent read (int s, const std::function<void()>& whenStuck = {})
    {
        slot = s;
        due.clear();
        const auto first = events.size();
        EXPECT_TRUE (link.send (readOf (s), Expecting::patternDump));

        const auto ended = [this, first, s]() -> std::optional<DeviceEvent>
        {
            for (auto i = first; i < events.size(); ++i)
            {
                const auto& e = events[i];
                if (e.kind == Kind::reply || e.kind == Kind::timeout || (e.kind == Kind::failed && e.bytes == readOf (s)))
                    return e;
            }
            return std::nullopt;
        };

        for (int round = 0; round < 10000; ++round)
        {
            // Stuck only once nothing is on its way: whatever the link does
            // with a message may send something that is answered, so a round
            // in which nothing happened decides.
            for (;;)
            {
                EXPECT_TRUE (zarn::sim::pumpUntil ([this]
                                                   { return midi->pendingDeliveries() == 0; },
                                                   20000));
                const auto seen = events.size();
                EXPECT_TRUE (zarn::sim::deliverPosted());
                if ((midi->pendingDeliveries() == 0 && events.size() == seen) || ::testing::Test::HasFailure())
                    break;
            }
            if (const auto e = ended())
                return *e;
            if (unit.laggingCopies() > 0)
                unit.releaseLagging();
            else if (whenStuck)
                whenStuck();
            else
                link.timerCallback();
        }
        ADD_FAILURE() << "the read of slot " << s << " never ended";
        return {};
    }

    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    SimulatedTd3 unit { *midi };
    DeviceConnection link { midi };
    std::vector<DeviceEvent> events;
    std::function<void (const DeviceEvent&)> onEvent;

    int slot = 0;
    std::vector<Bytes> due;
    int replies = 0, wrongReplies = 0, answeredAnEarlierAsk = 0, checks = 0, askedAgain = 0, askedAgainForCopies = 0;
};

zarn::domain::Pattern patternNumber (int n)
{
    return patternFrom (std::to_string (n % 40) + "a " + std::to_string (n % 13) + " - . " + std::to_string (n % 29) + "s", 1 + n % 16);
}
} // namespace

TEST (LinkOverLongSilences, AReadAfter70UnansweredReadsGetsTheSlotAsItIsNow)
{
    // The unit keeps back every reply while 70 reads of 2-A1 ... 2-B8 time
    // out; then 2-A5 changes on the unit and is read again; then the unit
    // answers everything it owes, in order.
    LinkBench bench;
    bench.unit.then (Answer::held());
    for (int i = 0; i < 70; ++i)
    {
        const auto end = bench.read (16 + i % 16);
        ASSERT_TRUE (end.kind == Kind::timeout || end.kind == Kind::failed) << i;
    }
    ASSERT_EQ (bench.unit.heldReplies(), 70);

    bench.unit.setSlotPattern (20, patternFrom ("30a 31 - 32s . 33"));
    const auto now = bench.unit.slot (20);
    bool released = false;
    const auto end = bench.read (20,
                                 [&]
                                 {
                                     if (released)
                                         bench.link.timerCallback();
                                     released = true;
                                     bench.unit.releaseHeld (1);
                                 });
    EXPECT_EQ (end.kind, Kind::reply) << end.text;
    EXPECT_EQ (end.bytes, now) << "2-A5 as it is now, not as it was when the first reads asked for it";
    EXPECT_EQ (bench.wrongReplies, 0);
}

TEST (LinkOverLongSilences, NoReplyIsTakenForAnotherReadHoweverManyAreOwed)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_LINK_SEED", 20260415u);
    const char* readsText = std::getenv ("KELVANE_LINK_READS");
    const int reads = readsText != nullptr ? std::max (1, std::atoi (readsText)) : 1500;

    std::mt19937 rng (seed);
    const auto draw = [&rng] (int low, int high)
    { return std::uniform_int_distribution<int> (low, high) (rng); };
    const auto chance = [&rng] (double p)
    { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; };

    LinkBench bench;
    auto& unit = bench.unit;

    // A stall: the unit keeps back every reply from the next request on,
    // for `stallLeft` more of the link's time-outs or failures.
    int stallLeft = 0, stalls = 0, longStalls = 0, longest = 0, run = 0, drops = 0, edits = 0, goodReads = 0;
    int shuffledReleases = 0, overtaken = 0, copies = 0, laggingCopies = 0, twiceStretches = 0;
    bool stalled = false;

    // Connected twice: every reply, or every other one, comes again, a
    // moment after it or around the next reply.
    double copyChance = 0.0;
    unit.copyFor = [&] (const Bytes&)
    {
        if (! chance (copyChance))
            return SimulatedTd3::Copy {};
        ++copies;
        if (chance (0.5))
        {
            ++laggingCopies;
            return SimulatedTd3::Copy { SimulatedTd3::Copy::When::afterNextHeard, draw (0, 3) };
        }
        return SimulatedTd3::Copy { SimulatedTd3::Copy::When::after, draw (0, 4) };
    };

    const auto release = [&]
    {
        stalled = false;
        longest = std::max (longest, run);
        run = 0;
        const bool anyOrder = chance (0.4);
        shuffledReleases += anyOrder ? 1 : 0;
        unit.releaseHeld (chance (0.5) ? 0 : draw (1, 3), anyOrder ? (unsigned) draw (1, 1 << 30) : 0u);
    };

    // Slots change on the unit at any point: most often those being read.
    const auto editSomething = [&]
    {
        const int s = chance (0.6) ? bench.slot : draw (0, 63);
        unit.setSlotPattern (s, patternNumber (draw (0, 100000)));
        ++edits;
    };

    bench.onEvent = [&] (const DeviceEvent& e)
    {
        if ((e.kind == Kind::timeout || e.kind == Kind::failed) && stalled)
        {
            ++run;
            --stallLeft;
        }
        // A stall may end right after a message goes out.
        if (e.kind == Kind::sent && stalled && stallLeft <= 0 && chance (0.3))
            release();
    };

    const auto whenStuck = [&]
    {
        if (chance (0.3))
            editSomething();
        if (stalled && stallLeft <= 0 && chance (0.5))
            release();
        else
            bench.link.timerCallback();
    };

    for (int i = 0; i < reads && ! ::testing::Test::HasFailure(); ++i)
    {
        if (chance (0.01))
        {
            const double was = copyChance;
            copyChance = chance (0.5) ? 0.0 : (chance (0.6) ? 1.0 : 0.5);
            twiceStretches += was == 0.0 && copyChance > 0.0 ? 1 : 0;
        }
        if (! stalled && chance (0.02))
        {
            // Mostly longer than there are slots to check with.
            stallLeft = chance (0.7) ? draw (65, 160) : draw (1, 20);
            stalled = true;
            ++stalls;
            longStalls += stallLeft > 64 ? 1 : 0;
            unit.then (Answer::held());
        }
        else if (! stalled && chance (0.03))
        {
            unit.then (Answer::silent());
            ++drops;
        }
        else if (! stalled && chance (0.03))
        {
            unit.then (Answer::overtaken());
            ++overtaken;
        }
        if (chance (0.4))
            editSomething();

        // Reads keep to a few slots, so that late replies and copies meet
        // later reads of the same slot.
        const int s = chance (0.8) ? draw (16, 31) : draw (0, 63);
        const auto end = bench.read (s, whenStuck);
        goodReads += end.kind == Kind::reply ? 1 : 0;
    }
    if (stalled)
        release();

    // The unit answers again: a read gets through, after checks that may
    // have to ask again while late replies and copies still come.
    unit.clearAnswers();
    copyChance = 1.0;
    EXPECT_EQ (bench.read (20).kind, Kind::reply);

    std::printf ("Link campaign seed %u: %d reads, %d answered; %d stalls (%d of more than 64 requests, the longest %d, %d "
                 "released in another order); %d dropped requests, %d replies overtaken; %d stretches connected twice, %d "
                 "copies (%d lagging to the next reply); %d edits on the unit; %d checks, %d asked again for a late reply, %d "
                 "for a copy; %d replies, %d of them to an earlier ask of the same read, %d taken for another read\n",
                 seed,
                 reads,
                 goodReads,
                 stalls,
                 longStalls,
                 longest,
                 shuffledReleases,
                 drops,
                 overtaken,
                 twiceStretches,
                 copies,
                 laggingCopies,
                 edits,
                 bench.checks,
                 bench.askedAgain,
                 bench.askedAgainForCopies,
                 bench.replies,
                 bench.answeredAnEarlierAsk,
                 bench.wrongReplies);
    unit.copyFor = nullptr;
    EXPECT_EQ (bench.wrongReplies, 0);
    EXPECT_GT (longStalls, 0);
    EXPECT_GT (copies, 0);
    EXPECT_GT (overtaken, 0);
}
