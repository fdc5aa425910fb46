// The unit strip's operations as a user runs them (read a slot, write one
// after its question, restore, read all, send all), through the real device
// controller and link, against a simulated unit that misbehaves in every way
// the tests know: copies of replies (15 % of them, 0-3000 ms late), lost,
// late, overtaken and misaddressed replies, refused writes, slow phases
// (replies after up to 2.5 s, and stalls past the time-out) and edits made
// by hand on the unit at any moment, also while a question is open. Time is
// the bench's own (VirtualTime), so the link's waits cost nothing. The link
// has the product's times and starts on a cable it has seen no copy on.
//
// Every report is held against the unit's own record of what it held and
// what it was asked (SimulatedTd3::records):
// - "Verified" or "Restored": the unit answered a read of the slot with the
//   bytes written, after the write went out;
// - MISMATCH: the unit did not hold what was sent all along;
// - a read (one slot, read all, a backup): the reply taken is what the unit
//   held at some moment of the operation;
// - an edit made on the unit and written over without the program having
//   read it: by the write following its read an instant too late (the
//   unit's answer was already on its way), or because the read took a copy
//   of an older reply; such a copy must have come later than every copy the
//   link had seen on the cable before.
//
// The seed is printed; KELVANE_UNIT_CAMPAIGN_SEED runs another one,
// KELVANE_UNIT_CAMPAIGN_SEEDS that many seeds in a row from it,
// KELVANE_UNIT_CAMPAIGN_OPS that many operations per seed (60 by default).
// The large run: KELVANE_UNIT_CAMPAIGN_SEEDS=160 (9,600 operations).

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "support/Seed.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

using kelvane::test::ControllerBench;
using kelvane::test::patternFrom;
using zarn::device::DeviceEvent;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;
using Op = DeviceController::Op;
using Phase = zarn::protocol::PatternWrite::Phase;
using Record = SimulatedTd3::Record;

namespace
{
int fromEnvironment (const char* name, int fallback)
{
    if (const char* text = std::getenv (name))
        return (int) std::strtol (text, nullptr, 10);
    return fallback;
}

constexpr int slotsInPlay = 6;

/** What the campaigns saw, added up over the seeds. */
struct Tally
{
    int ops = 0, reads = 0, writes = 0, restores = 0, readAlls = 0, sendAlls = 0, questions = 0;
    int handEdits = 0, copies = 0, faults = 0, stalls = 0, slowPhases = 0;
    int verified = 0, mismatches = 0, readsTaken = 0;
    int falseVerified = 0, falseMismatch = 0, staleReads = 0;
    int overwrittenInTheGap = 0, overwrittenByLaterCopies = 0, overwrittenByCopiesSeenBefore = 0, overwrittenOtherwise = 0;
    int hangs = 0, routeNotices = 0;
    double latestCopyLearned = 0.0;

    void add (const Tally& t)
    {
        ops += t.ops, reads += t.reads, writes += t.writes, restores += t.restores, readAlls += t.readAlls;
        sendAlls += t.sendAlls, questions += t.questions, handEdits += t.handEdits, copies += t.copies;
        faults += t.faults, stalls += t.stalls, slowPhases += t.slowPhases, verified += t.verified;
        mismatches += t.mismatches, readsTaken += t.readsTaken, falseVerified += t.falseVerified;
        falseMismatch += t.falseMismatch, staleReads += t.staleReads, overwrittenInTheGap += t.overwrittenInTheGap;
        overwrittenByLaterCopies += t.overwrittenByLaterCopies;
        overwrittenByCopiesSeenBefore += t.overwrittenByCopiesSeenBefore;
        overwrittenOtherwise += t.overwrittenOtherwise, hangs += t.hangs, routeNotices += t.routeNotices;
        latestCopyLearned = std::max (latestCopyLearned, t.latestCopyLearned);
    }

    int overwritten() const
    {
        return overwrittenInTheGap + overwrittenByLaterCopies + overwrittenByCopiesSeenBefore + overwrittenOtherwise;
    }

    void print (const std::string& title) const
    {
        std::printf ("%s: %d operations (%d reads, %d writes, %d restores, %d read alls, %d send alls; %d questions)\n"
                     "  unit: %d hand edits, %d copies, %d faulted messages, %d stalls, %d slow phases; %d routes told they "
                     "double, latest copy the link learned %.0f ms\n"
                     "  %d verified, %d MISMATCH, %d reads taken\n"
                     "  false Verified: %d, false MISMATCH: %d, stale reads taken: %d\n"
                     "  edits overwritten: %d (%d in the gap between the unit's answer and the write, %d by copies later "
                     "than any seen before, %d by copies no later than one seen before, %d otherwise); hangs: %d\n",
                     title.c_str(),
                     ops,
                     reads,
                     writes,
                     restores,
                     readAlls,
                     sendAlls,
                     questions,
                     handEdits,
                     copies,
                     faults,
                     stalls,
                     slowPhases,
                     routeNotices,
                     latestCopyLearned,
                     verified,
                     mismatches,
                     readsTaken,
                     falseVerified,
                     falseMismatch,
                     staleReads,
                     overwritten(),
                     overwrittenInTheGap,
                     overwrittenByLaterCopies,
                     overwrittenByCopiesSeenBefore,
                     overwrittenOtherwise,
                     hangs);
    }
};

struct Campaign
{
    Campaign (unsigned s, Tally& t) : seed (s), rng (s), tally (t)
    {
        bench.link().setTiming ({}); // the product's
        start = bench.midi->now();
        auto& c = *bench.controller;
        c.confirm = [this] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> answer)
        {
            ++tally.questions;
            ++questionsOpen;
            const bool yes = ! chance (0.08);
            editSoon (chance (0.3) ? 2 : 0, 1500.0);
            time.after (draw (0, 4000),
                        [this, answer, yes]
                        {
                            --questionsOpen;
                            answer (yes);
                        });
        };
        bench.link().onEvent = [this, toController = bench.link().onEvent] (const DeviceEvent& e)
        {
            judge (e);
            toController (e);
        };
        bench.unit.answerFor = [this] (const Bytes& m) { return chooseAnswer (m); };
        bench.unit.copyFor = [this] (const Bytes&) { return chooseCopy(); };
    }

    ~Campaign()
    {
        bench.unit.answerFor = nullptr;
        bench.unit.copyFor = nullptr;
    }

    int draw (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); }
    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; }
    double msSince (std::chrono::steady_clock::time_point t) const { return std::chrono::duration<double, std::milli> (t - start).count(); }

    zarn::domain::Pattern randomPattern()
    {
        std::string text;
        for (int k = 0; k < 16; ++k)
        {
            const int what = draw (0, 9);
            text += what == 0 ? "- " : what == 1 ? ". " : std::to_string (draw (0, 48)) + (chance (0.3) ? "a " : " ");
        }
        return patternFrom (text, draw (1, 16));
    }

    int slotInPlay() { return chance (0.9) ? draw (0, slotsInPlay - 1) : draw (0, 63); }

    //==============================================================================
    // The unit

    /** Each message the unit understands misbehaves now and then: lost,
        overtaken by the next reply or answered from another slot (1 % each),
        answered late within the time-out (2 %) or past it, holding back
        every reply after it (0.5 %); a write refused (5 %) or answered with
        a status not seen before (1 %). */
    Answer chooseAnswer (const Bytes& message)
    {
        const bool isDump = message.size() > 7 && message[7] == 0x78;
        const auto r = std::uniform_real_distribution<double> (0.0, 100.0) (rng);
        auto fault = [this] (Answer a)
        {
            ++tally.faults;
            return a;
        };
        if (r < 1.0)
            return fault (Answer::silent());
        if (r < 2.0)
            return fault (Answer::overtaken());
        if (r < 4.0)
            return fault (Answer::late (draw (100, 2900)));
        if (r < 4.5)
        {
            ++tally.stalls;
            releaseLater();
            return fault (Answer::held());
        }
        if (! isDump && r < 5.5)
            return fault (Answer::addressedTo (chance (0.5) ? slotInPlay() : draw (0, 63)));
        if (isDump && r < 10.5)
            return fault (Answer::refused());
        if (isDump && r < 11.5)
            return fault (Answer::status ((std::uint8_t) draw (0, 0x7F), (std::uint8_t) draw (0, 0x7F), chance (0.5)));
        return Answer::normal();
    }

    SimulatedTd3::Copy chooseCopy()
    {
        if (! chance (0.15))
            return {};
        ++tally.copies;
        return { SimulatedTd3::Copy::When::after, draw (0, 3000) };
    }

    /** A stall ends some time after the time-out it causes. Called with the
        unit's lock held: the release is posted. */
    void releaseLater()
    {
        const auto after = (double) draw (3000, 9000);
        juce::MessageManager::callAsync ([this, after]
                                         { time.after (after, [this] { bench.unit.releaseHeld (draw (0, 30), chance (0.3) ? (unsigned) draw (1, 1 << 30) : 0u); }); });
    }

    /** Edits on the unit by hand, at random moments within `withinMs`. */
    void editSoon (int edits, double withinMs)
    {
        for (int i = 0; i < edits; ++i)
            time.after (std::uniform_real_distribution<double> (0.0, withinMs) (rng),
                        [this]
                        {
                            bench.unit.setSlotPattern (slotInPlay(), randomPattern());
                            ++tally.handEdits;
                        });
    }

    //==============================================================================
    // Judging

    /** Records of slot `slot` asked at or after `fromMs`. */
    std::vector<Bytes> answersSince (int slot, double fromMs) const
    {
        std::vector<Bytes> found;
        for (const auto& r : bench.unit.records())
            if (r.kind == Record::Kind::asked && r.slot == slot && msSince (r.at) >= fromMs)
                found.push_back (r.bytes);
        return found;
    }

    void judge (const DeviceEvent& e)
    {
        auto& c = *bench.controller;
        const auto now = time.nowMs();
        if (e.kind == DeviceEvent::Kind::sent && e.bytes.size() == 123 && e.bytes[7] == 0x78)
        {
            const int s = e.bytes[8] * 16 + e.bytes[9];
            writeSentAt[s] = now;
            guardAtWrite[s] = lastGuard.count (s) != 0 ? lastGuard[s] : Bytes {};
            guardTakenAt[s] = lastGuardAt[s];
            return;
        }
        if (e.kind != DeviceEvent::Kind::reply || e.expecting != zarn::device::Expecting::patternDump || e.bytes.size() < 10)
            return;

        const int s = e.bytes[8] * 16 + e.bytes[9];
        if (c.op == Op::WriteOne || c.op == Op::SendAllWrite)
        {
            if (c.write == nullptr)
                return;
            if (c.write->phase == Phase::awaitingReadBack)
            {
                const auto truth = answersSince (s, writeSentAt[s]);
                const auto& sent = c.write->bytesToWrite;
                const bool any = std::find (truth.begin(), truth.end(), sent) != truth.end();
                const bool all = ! truth.empty() && std::all_of (truth.begin(), truth.end(), [&] (const Bytes& b) { return b == sent; });
                if (e.bytes == sent)
                {
                    ++tally.verified;
                    tally.falseVerified += any ? 0 : 1;
                    EXPECT_TRUE (any) << "a write of slot " << s << " is verified, but the unit never held it";
                }
                else
                {
                    ++tally.mismatches;
                    tally.falseMismatch += all ? 1 : 0;
                    EXPECT_FALSE (all) << "a MISMATCH on slot " << s << " where the unit held what was sent";
                }
            }
            else
            {
                lastGuard[s] = e.bytes;
                lastGuardAt[s] = now;
            }
            return;
        }

        // A read whose reply is loaded, kept or compared.
        ++tally.readsTaken;
        const auto truth = answersSince (s, opStartedAt);
        const bool held = std::find (truth.begin(), truth.end(), e.bytes) != truth.end();
        tally.staleReads += held ? 0 : 1;
        EXPECT_TRUE (held) << "slot " << s << " read as something the unit did not hold during the operation";
    }

    /** The stores since the last look: an edit written over unseen. */
    void judgeStores()
    {
        const auto records = bench.unit.records();
        const auto sent = bench.unit.sentMessages();
        for (; storesJudged < records.size(); ++storesJudged)
        {
            const auto& store = records[storesJudged];
            if (store.kind != Record::Kind::stored)
                continue;
            const int s = store.slot;

            // What the slot held came from a hand edit during the campaign.
            const Record* origin = nullptr;
            for (std::size_t i = storesJudged; i-- > 0;)
                if (records[i].slot == s && records[i].kind != Record::Kind::asked)
                {
                    origin = &records[i];
                    break;
                }
            const auto& guard = guardAtWrite[s];
            if (origin == nullptr || origin->kind != Record::Kind::edited || msSince (origin->at) < 0.0 || store.before == guard)
                continue;

            // The unit's latest answer before the store: the program took it
            // (the edit came after it), or something older.
            const Record* asked = nullptr;
            for (std::size_t i = storesJudged; i-- > 0;)
                if (records[i].slot == s && records[i].kind == Record::Kind::asked)
                {
                    asked = &records[i];
                    break;
                }
            if (asked != nullptr && asked->bytes == guard)
            {
                ++tally.overwrittenInTheGap;
                continue;
            }

            // A copy that brought the old bytes: was it later than every copy
            // that had come before it?
            const SimulatedTd3::Sent* copy = nullptr;
            for (const auto& m : sent)
                if (m.copy && m.bytes == guard && msSince (m.due) <= guardTakenAt[s] + 1.0e-3)
                    copy = &m;
            if (copy == nullptr)
            {
                ++tally.overwrittenOtherwise;
                ADD_FAILURE() << "an edit of slot " << s << " was written over: the read took neither the unit's answer nor a copy";
                continue;
            }
            double latestBefore = -1.0;
            for (const auto& m : sent)
                if (m.copy && m.due < copy->due)
                    latestBefore = std::max (latestBefore, m.lateMs);
            if (copy->lateMs <= latestBefore)
            {
                ++tally.overwrittenByCopiesSeenBefore;
                ADD_FAILURE() << "an edit of slot " << s << " was written over by a copy " << copy->lateMs
                              << " ms late, where copies up to " << latestBefore << " ms late had come before";
            }
            else
            {
                ++tally.overwrittenByLaterCopies;
            }
        }
    }

    //==============================================================================
    // The user

    bool idle()
    {
        auto& c = *bench.controller;
        return c.op == Op::Idle && ! bench.link().isRequestPending() && questionsOpen == 0;
    }

    void runOne (int index)
    {
        auto& c = *bench.controller;
        SCOPED_TRACE ("operation " + std::to_string (index));

        if (chance (0.08))
        {
            ++tally.slowPhases;
            bench.unit.setReplyDelayMs (draw (200, 2500));
        }
        else if (chance (0.3))
        {
            bench.unit.setReplyDelayMs (draw (1, 80));
        }
        editSoon (draw (0, 2), 3000.0);

        // The memory changes between operations, so that writes and send
        // alls have something to write.
        for (int k = draw (0, 2); k > 0; --k)
            bench.processor.setSlotPattern (slotInPlay(), randomPattern(), "Edit");

        opStartedAt = time.nowMs();
        const int what = draw (0, 99);
        if (what < 28)
        {
            ++tally.reads;
            bench.processor.selectSlot (slotInPlay());
            c.readCurrent();
        }
        else if (what < 68)
        {
            ++tally.writes;
            const int s = slotInPlay();
            c.sendTo (s, s);
        }
        else if (what < 76 && c.restorePoint.has_value())
        {
            ++tally.restores;
            c.restore();
        }
        else if (what < 86)
        {
            ++tally.readAlls;
            c.readAll();
        }
        else
        {
            ++tally.sendAlls;
            c.sendAll();
        }
        ++tally.ops;

        if (! time.run ([this] { return idle(); }, time.nowMs() + 1.0e7))
        {
            ++tally.hangs;
            ADD_FAILURE() << "the operation never ended: " << c.status;
        }
        judgeStores();
        if (c.status.contains ("This MIDI route delivers each message twice"))
            tally.routeNotices = 1;
    }

    void runAll (int ops)
    {
        for (int s = 0; s < slotsInPlay; ++s)
        {
            bench.unit.setSlotPattern (s, randomPattern());
            bench.processor.setSlotPattern (s, randomPattern(), "Edit");
        }
        start = bench.midi->now();
        storesJudged = bench.unit.records().size();
        for (int i = 0; i < ops && ! ::testing::Test::HasFailure(); ++i)
            runOne (i);

        // What is still held back comes, and nothing more is judged.
        bench.unit.releaseHeld();
        time.run ([this] { return bench.midi->nextDue() == std::nullopt; }, time.nowMs() + 1.0e6);
        tally.latestCopyLearned = bench.link().copyLatenessMs();
    }

    unsigned seed;
    std::mt19937 rng;
    Tally& tally;
    ControllerBench bench;
    zarn::sim::VirtualTime time { *bench.midi, bench.link() };
    std::chrono::steady_clock::time_point start;

    int questionsOpen = 0;
    double opStartedAt = 0.0;
    std::map<int, Bytes> lastGuard, guardAtWrite;
    std::map<int, double> lastGuardAt, guardTakenAt, writeSentAt;
    std::size_t storesJudged = 0;
};
} // namespace

TEST (UnitCampaign, EveryReportIsTrueOfTheUnitAndNoEditIsWrittenOverByACopyLikeOnesSeenBefore)
{
    const auto first = zarn::test::campaignSeed ("KELVANE_UNIT_CAMPAIGN_SEED", 20261218u);
    const auto seeds = std::max (1, fromEnvironment ("KELVANE_UNIT_CAMPAIGN_SEEDS", 8));
    const auto ops = std::max (1, fromEnvironment ("KELVANE_UNIT_CAMPAIGN_OPS", 60));

    Tally total;
    for (int k = 0; k < seeds && ! ::testing::Test::HasFailure(); ++k)
    {
        const auto seed = first + (unsigned) k;
        SCOPED_TRACE ("seed " + std::to_string (seed));
        Tally tally;
        {
            Campaign campaign (seed, tally);
            campaign.runAll (ops);
        }
        if (seeds <= 8)
            tally.print ("Unit campaign seed " + std::to_string (seed));
        total.add (tally);
    }
    total.print ("Unit campaign, " + std::to_string (seeds) + " seeds from " + std::to_string (first));

    EXPECT_EQ (total.falseVerified, 0);
    EXPECT_EQ (total.falseMismatch, 0);
    EXPECT_EQ (total.staleReads, 0);
    EXPECT_EQ (total.overwrittenByCopiesSeenBefore, 0);
    // In all, edits written over are no more than the link that waited a
    // fixed half second after every reply let through: about 1 in 2,500
    // operations (one allowed in a shorter run).
    EXPECT_LE (total.overwritten() * 2500, std::max (total.ops, 2500));
    EXPECT_EQ (total.hangs, 0);
    EXPECT_GT (total.copies, 0);
    EXPECT_GT (total.handEdits, 0);
}
