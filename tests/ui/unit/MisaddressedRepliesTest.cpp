// A unit that now and then answers a read with another slot's pattern, over a
// cable that delivers every message once: the link must not take such a
// reply for a copy. A copy is the same bytes coming again where one reply was
// asked for; a dump of another slot than the one asked for is that read's
// answer, addressed elsewhere, and never one.
//
// Through the real device controller and link against the simulated unit,
// with the product's times on the bench's own clock (VirtualTime), so the
// link's waits cost nothing and timings are the same on a busy machine.

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "support/Seed.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using kelvane::test::ControllerBench;
using kelvane::test::patternFrom;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;
using Op = DeviceController::Op;

namespace
{
const juce::String routeNotice = "This MIDI route delivers each message twice";

/** A pattern of its own for each slot and each round, none of them blank. */
zarn::domain::Pattern patternFor (int slot, int round = 0)
{
    return patternFrom (std::to_string ((slot + round) % 40) + "a " + std::to_string ((slot * 7 + round) % 13) + " - . "
                            + std::to_string ((slot * 3 + round) % 29) + "s",
                        1 + (slot + round) % 16);
}

struct Bench
{
    Bench()
    {
        bench.link().setTiming ({}); // the product's
        bench.unit.setReplyDelayMs (20);
    }

    bool idle()
    {
        return bench.controller->op == Op::Idle && ! bench.link().isRequestPending();
    }

    /** Runs an operation to its end; false when it never ends. */
    bool run (const std::function<void()>& start)
    {
        start();
        return time.run ([this] { return idle(); }, time.nowMs() + 1.0e7);
    }

    ControllerBench bench;
    zarn::sim::VirtualTime time { *bench.midi, bench.link() };
};

/** Read all, then a read of group 1, pattern 6 whose fence (the read of
    another slot sent right behind it) the unit answers with group 3,
    pattern 10's dump when `misaddressed`; then a send all of 64 verified
    writes. Returns how long the send all took, in ms of the bench's clock. */
double sendAllAfterAFence (bool misaddressed)
{
    SCOPED_TRACE (misaddressed ? "the fence answered by another slot's dump" : "the fence answered rightly");
    Bench b;
    auto& c = *b.bench.controller;
    for (int s = 0; s < 64; ++s)
        b.bench.unit.setSlotPattern (s, patternFor (s));

    EXPECT_TRUE (b.run ([&] { c.readAll(); }));
    EXPECT_TRUE (c.status.startsWith ("Read all 64 patterns from the unit into the memory.")) << c.status;

    // The slot came lately, so the read sends a fence right behind it.
    const auto asked = b.bench.unit.dumpRequestsReceived();
    b.bench.unit.then (Answer::normal());
    b.bench.unit.then (misaddressed ? Answer::addressedTo (41) : Answer::normal());
    b.bench.processor.selectSlot (5);
    EXPECT_TRUE (b.run ([&] { c.readCurrent(); }));
    EXPECT_GE (b.bench.unit.dumpRequestsReceived() - asked, 2) << "the read and its fence";
    EXPECT_EQ (c.status, "Read group 1, pattern 6 from the unit. Ctrl+Z undoes it.");
    EXPECT_FALSE (c.statusIsError);
    EXPECT_FALSE (b.bench.link().copiesSeen()) << "a dump of another slot than the one asked for is no copy";

    for (int s = 0; s < 64; ++s)
        b.bench.processor.setSlotPattern (s, patternFor (s, 1), "Edit");
    const auto start = b.time.nowMs();
    EXPECT_TRUE (b.run ([&] { c.sendAll(); }));
    const auto took = b.time.nowMs() - start;
    EXPECT_TRUE (c.status.startsWith ("Send all complete: 64 of 64 written and verified.")) << c.status;
    EXPECT_FALSE (c.status.contains (routeNotice)) << c.status;
    EXPECT_FALSE (c.hasRouteNews());
    EXPECT_FALSE (b.bench.link().copiesSeen());
    return took;
}
} // namespace

TEST (MisaddressedReplies, AFenceAnsweredByAnotherSlotsDumpTeachesNoCopiesAndCostsTheNextSendAllNothing)
{
    const auto rightly = sendAllAfterAFence (false);
    const auto misaddressed = sendAllAfterAFence (true);
    std::printf ("Send all of 64 after a fence answered rightly: %.0f ms; after one answered by another slot's dump: %.0f ms\n",
                 rightly,
                 misaddressed);
    EXPECT_LE (misaddressed, 1.25 * rightly);
}

TEST (MisaddressedReplies, ThreePercentOfRepliesFromAnotherSlotTeachNoCopiesOnACleanCable)
{
    // Each seed: 24 operations as a user runs them (reads, writes, read
    // alls, send alls), the memory and the unit changing between them; 3 %
    // of the reads the unit gets are answered with another slot's pattern,
    // and no message ever comes twice.
    const auto first = zarn::test::campaignSeed ("KELVANE_MISADDRESSED_SEED", 20260510u);
    constexpr int seeds = 30, ops = 24;

    int learned = 0, misaddressed = 0, notices = 0, hangs = 0, failed = 0;
    for (int k = 0; k < seeds && ! ::testing::Test::HasFailure(); ++k)
    {
        const auto seed = first + (unsigned) k;
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 rng (seed);
        const auto draw = [&rng] (int low, int high)
        { return std::uniform_int_distribution<int> (low, high) (rng); };
        const auto chance = [&rng] (double p)
        { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; };

        Bench b;
        auto& c = *b.bench.controller;
        b.bench.unit.answerFor = [&] (const Bytes& m)
        {
            const bool isRequest = m.size() == 11 && m[7] == 0x77;
            if (! isRequest || ! chance (0.03))
                return Answer::normal();
            ++misaddressed;
            const int asked = m[8] * 16 + m[9];
            return Answer::addressedTo ((asked + draw (1, 63)) % 64);
        };

        for (int s = 0; s < 8; ++s)
            b.bench.unit.setSlotPattern (s, patternFor (s, draw (0, 99)));

        for (int i = 0; i < ops; ++i)
        {
            b.bench.unit.setReplyDelayMs (draw (1, 80));
            if (chance (0.3))
                b.bench.unit.setSlotPattern (draw (0, 7), patternFor (draw (0, 63), draw (0, 99)));
            for (int e = draw (0, 2); e > 0; --e)
                b.bench.processor.setSlotPattern (draw (0, 7), patternFor (draw (0, 63), draw (0, 99)), "Edit");

            const int what = draw (0, 99);
            const bool ended = b.run ([&]
                                      {
                                          if (what < 35)
                                          {
                                              b.bench.processor.selectSlot (draw (0, 7));
                                              c.readCurrent();
                                          }
                                          else if (what < 70)
                                          {
                                              const int s = draw (0, 7);
                                              c.sendTo (s, s);
                                          }
                                          else if (what < 85)
                                              c.readAll();
                                          else
                                              c.sendAll();
                                      });
            hangs += ended ? 0 : 1;
            failed += c.statusIsError ? 1 : 0;
            notices += c.status.contains (routeNotice) ? 1 : 0;
        }
        learned += b.bench.link().copiesSeen() ? 1 : 0;
        b.bench.unit.answerFor = nullptr;
    }

    std::printf ("Misaddressed replies, seeds %u-%u: %d operations, %d replies from another slot, %d operations ended in an "
                 "error; copies learned in %d of %d seeds, %d notices of copies, %d hangs\n",
                 first,
                 first + seeds - 1,
                 seeds * ops,
                 misaddressed,
                 failed,
                 learned,
                 seeds,
                 notices,
                 hangs);
    EXPECT_GT (misaddressed, 0);
    EXPECT_EQ (learned, 0);
    EXPECT_EQ (notices, 0);
    EXPECT_EQ (hangs, 0);
}
