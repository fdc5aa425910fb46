// Verified writes and restores over the real link against the simulated unit,
// with random faults on their messages (silent, late within the time-out,
// later than any time-out, answered from another slot, altered in transit or
// when stored, refused or odd status), the slot sometimes edited on the unit
// while a write's or a restore's question is open, and a restore after every
// write that changed the slot. Whatever happens, what a write reports must be
// true of the unit's memory, and an edit made on the unit is never lost.
//
// The unit answers in the order it is asked, so a reply later than its
// time-out holds back every reply after it. Such a stall ends at a random
// point: right after the link sends something, when the link would otherwise
// wait, or only after one or more of the link's time-outs have passed, in
// this write or in a later one; what it kept back comes in order or not.
// Now and then the reply to the next message overtakes a reply. For
// stretches the unit is connected twice: every reply (or every other one)
// comes again a moment later, often around the next reply, so that the copy
// of a slot read meets the read after the question.
//
// By default time passes at once whenever the link waits with nothing on its
// way (see UnitBench), so the product's time-outs cost no real waiting.
// KELVANE_CAMPAIGN_LINK_MS runs the link on real timers of that many ms
// instead (and the link's doubt and overtaking times half that), with
// stalls that end after up to three of them. The seed is printed;
// KELVANE_CAMPAIGN_SEED runs another one, KELVANE_CAMPAIGN_SEEDS that many
// seeds in a row from it, KELVANE_CAMPAIGN_WRITES that many writes per seed
// (300 by default).

#include "core/device/PatternWriteSteps.h"
#include "core/protocol/Td3Dump.h"
#include "support/UnitBench.h"

#include "../PatternText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

using namespace zarn::protocol;
using kelvane::test::patternFrom;
using zarn::device::DeviceEvent;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Result = PatternWrite::Result;

namespace
{
constexpr int slotsUsed = 6;

int fromEnvironment (const char* name, int fallback)
{
    if (const char* text = std::getenv (name))
        return (int) std::strtol (text, nullptr, 10);
    return fallback;
}

unsigned firstSeed()
{
    if (const char* text = std::getenv ("KELVANE_CAMPAIGN_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20260307u;
}

const char* nameOf (Result r)
{
    switch (r)
    {
        case Result::identical:
            return "identical";
        case Result::differs:
            return "differs";
        case Result::cancelled:
            return "cancelled";
        case Result::nothingWritten:
            return "nothing written";
        case Result::nothingToWrite:
            return "nothing to write";
        case Result::unknown:
            return "unknown";
        case Result::none:
            break;
    }
    return "none";
}

/** What the campaigns saw, added up over the seeds. */
struct Tally
{
    std::map<std::string, int> results;
    int writes = 0, faultedWrites = 0, questions = 0;
    int edits = 0, editsKept = 0, restoreEdits = 0, restoreEditsKept = 0;
    int stalls = 0, stallsPastATimeOut = 0, stallsPastTwoTimeOuts = 0, lateDropped = 0, checks = 0, checksUnanswered = 0;
    int shuffledReleases = 0, overtaken = 0, copies = 0, laggingCopies = 0, askedAgainForCopies = 0;
    int falseVerdicts = 0, lostEdits = 0, hangs = 0;

    void print (const char* title) const
    {
        std::printf ("%s: %d writes and restores, %d with faults; %d questions, %d edits on the unit while asked (%d of them "
                     "during a restore's question), %d kept (%d)\n"
                     "  %d stalled replies, %d of them released only after a time-out, %d after two or more; %d late replies "
                     "dropped; %d checks, %d unanswered\n"
                     "  %d stalls released in another order, %d replies overtaken; %d copies (%d lagging to the next reply), "
                     "%d requests asked again for a copy\n"
                     "  false verdicts: %d, lost edits: %d, hangs: %d\n",
                     title,
                     writes,
                     faultedWrites,
                     questions,
                     edits,
                     restoreEdits,
                     editsKept,
                     restoreEditsKept,
                     stalls,
                     stallsPastATimeOut,
                     stallsPastTwoTimeOuts,
                     lateDropped,
                     checks,
                     checksUnanswered,
                     shuffledReleases,
                     overtaken,
                     copies,
                     laggingCopies,
                     askedAgainForCopies,
                     falseVerdicts,
                     lostEdits,
                     hangs);
        for (const auto& [what, n] : results)
            std::printf ("  %s: %d\n", what.c_str(), n);
    }
};

struct Campaign final : public zarn::sim::UnitBench
{
    Campaign (unsigned s, Tally& t) : seed (s), rng (s), tally (t)
    {
        // Without real timers, time passes only when the campaign lets it,
        // so that a copy on a busy machine still comes within the windows.
        link.setTiming (linkMs > 0 ? zarn::device::LinkTiming { linkMs, linkMs / 2, linkMs / 2 } : zarn::device::LinkTiming { 240000, 60000, 60000 });
        if (linkMs == 0)
            link.setClock ([] { return juce::Time::getMillisecondCounterHiRes(); });

        link.onEvent = [this, toDriver = link.onEvent] (const DeviceEvent& e)
        {
            toDriver (e);
            noteEvent (e);
        };
        unit.answerFor = [this] (const Bytes& message) { return chooseAnswer (message); };
        unit.copyFor = [this] (const Bytes&)
        { return chooseCopy(); };

        driver.confirm = [this] (const std::string&, std::function<void (bool)> answer)
        {
            ++tally.questions;
            if (editDuringQuestion)
            {
                const auto prior = unit.slot (slot);
                unit.setSlotPattern (slot, randomPattern());
                if (unit.slot (slot) != prior)
                {
                    editedTo = unit.slot (slot);
                    ++tally.edits;
                    if (restoring)
                        ++tally.restoreEdits;
                }
            }
            beforeDump = unit.slot (slot);
            const bool yes = ! (mayDecline && chance (0.04));
            if (chance (0.5))
                answer (yes);
            else
                juce::MessageManager::callAsync ([answer, yes] { answer (yes); });
        };
    }

    ~Campaign()
    {
        unit.answerFor = nullptr;
        unit.copyFor = nullptr;
        masterReference.clear();
    }

    int draw (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); }
    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p; }

    Pattern randomPattern()
    {
        std::string text;
        for (int k = 0; k < 16; ++k)
        {
            const int what = draw (0, 9);
            if (what == 0)
                text += "- ";
            else if (what == 1)
                text += ". ";
            else
                text += std::to_string (draw (0, 48)) + (chance (0.3) ? "a" : "") + (chance (0.3) ? "s" : "") + " ";
        }
        auto p = patternFrom (text, draw (1, 16));
        p.triplet = chance (0.2);
        return p;
    }

    /** Up to `faultsLeft` faults, spread over the messages the unit gets
        during a write: its own and the link's checks. Bytes altered in transit
        flip 02h and bytes altered when stored flip 01h, at distinct offsets,
        so that two faults never cancel out: a single read cannot see a flip
        on the way in that still decodes, and the campaign does not pretend
        that it can. A stored dump keeps its address, so a restore can find
        the slot. */
    Answer chooseAnswer (const Bytes& message)
    {
        if (faultsLeft <= 0 || ! chance (0.3))
            return Answer::normal();
        --faultsLeft;
        faulted = true;

        const bool isDump = message.size() > 7 && message[7] == 0x78;
        const auto freshOffset = [&] (int low, int high)
        {
            for (;;)
            {
                const int o = draw (low, high);
                if (std::find (offsetsUsed.begin(), offsetsUsed.end(), o) == offsetsUsed.end())
                {
                    offsetsUsed.push_back (o);
                    return o;
                }
            }
        };

        switch (draw (0, 8))
        {
            case 8:
                ++tally.overtaken;
                return Answer::overtaken();
            case 0:
                return Answer::silent();
            case 1:
                return Answer::late (draw (1, 20)); // well within the time-out
            case 2:
                ++tally.stalls;
                return Answer::held(); // later than the time-out, and everything after it too
            case 3:
                return Answer::addressedTo (draw (0, 63));
            case 4:
                return isDump ? Answer::altered (freshOffset (10, 121), 0x01) : Answer::altered (freshOffset (8, 121), 0x02);
            case 5:
                return Answer::refused();
            case 6:
                return Answer::status ((std::uint8_t) draw (0, 0x7F), (std::uint8_t) draw (0, 0x7F), chance (0.7));
            default:
                return Answer::status (0x00, 0x00, false); // says accepted, keeps nothing
        }
    }

    /** Connected twice, every reply or every other one comes again: a
        moment after it, or around the reply to the next message. */
    SimulatedTd3::Copy chooseCopy()
    {
        if (! chance (copyChance))
            return {};
        ++tally.copies;
        if (chance (0.5))
        {
            ++tally.laggingCopies;
            return { SimulatedTd3::Copy::When::afterNextHeard, draw (0, 3) };
        }
        return { SimulatedTd3::Copy::When::after, draw (0, 4) };
    }

    void noteEvent (const DeviceEvent& e)
    {
        if (e.kind == DeviceEvent::Kind::sent)
        {
            if (e.text.contains ("every late reply is in"))
                ++tally.checks;
            if (e.text.contains ("again: the replies that came could not be told from copies"))
                ++tally.askedAgainForCopies;
            // A stalled reply may end right after a message goes out, ahead
            // of that message's own answer.
            if (stalled() && linkMs == 0 && chance (0.2))
                releaseStall();
        }
        else if (e.kind == DeviceEvent::Kind::unmatched && e.text.contains ("a late reply to"))
        {
            ++tally.lateDropped;
        }
        else if (e.kind == DeviceEvent::Kind::failed && e.text.startsWith ("Nothing sent: the unit did not answer a read"))
        {
            ++tally.checksUnanswered;
            timeOutsDuringStall += stalled() ? 1 : 0;
        }
        else if (e.kind == DeviceEvent::Kind::timeout)
        {
            timeOutsDuringStall += stalled() ? 1 : 0;
        }
    }

    bool stalled() const { return unit.heldReplies() > 0; }

    void releaseStall()
    {
        if (timeOutsDuringStall > 0)
            ++tally.stallsPastATimeOut;
        if (timeOutsDuringStall > 1)
            ++tally.stallsPastTwoTimeOuts;
        timeOutsDuringStall = 0;
        releaseAsked = false;
        const bool anyOrder = chance (0.4);
        tally.shuffledReleases += anyOrder ? 1 : 0;
        unit.releaseHeld (draw (1, 8), anyOrder ? (unsigned) draw (1, 1 << 30) : 0u);
    }

    /** The link waits with nothing on its way. A stall may end now;
        otherwise time passes: the link's timer fires (a request's or a
        check's time-out). On real timers, a stall ends after up to three
        time-outs, and the link's own timer fires by itself. */
    void letTimePassAtRandom()
    {
        // A copy that lags comes before time passes.
        if (unit.laggingCopies() > 0)
        {
            unit.releaseLagging();
            return;
        }
        if (linkMs > 0)
        {
            if (stalled() && ! releaseAsked)
            {
                releaseAsked = true;
                juce::WeakReference<Campaign> self (this);
                juce::Timer::callAfterDelay (draw (0, 3 * linkMs),
                                             [self]
                                             {
                                                 if (auto* c = self.get())
                                                     c->releaseStall();
                                             });
            }
            return;
        }

        if (stalled() && chance (0.45))
        {
            releaseStall();
            return;
        }
        link.timerCallback();
    }

    /** Runs one write to completion and checks what it says against the
        unit's memory; returns the write. */
    PatternWrite run (PatternWrite w, bool withFaults)
    {
        slot = w.group * 16 + w.pattern;
        beforeDump = unit.slot (slot);
        editedTo.reset();
        faultsLeft = withFaults ? draw (0, 3) : 0;
        faulted = false;
        offsetsUsed.clear();
        const auto dumpsBefore = unit.dumpsReceived();
        const auto target = w.toWrite;
        restoring = w.mode == PatternWrite::Mode::restore;

        driver.startWrite (std::move (w));
        const bool finished = runUntil ([this] { return driver.writeReported(); },
                                        20000 + 60 * linkMs,
                                        [this] { letTimePassAtRandom(); });
        ++tally.writes;
        tally.faultedWrites += faulted ? 1 : 0;
        if (! finished)
        {
            ++tally.hangs;
            ADD_FAILURE() << "the write never finished";
            return *driver.write;
        }
        faultsLeft = 0;

        const auto& done = *driver.write;
        const auto now = unit.slot (slot);
        ++tally.results[std::string (restoring ? "restore: " : "write: ") + nameOf (done.result)];
        SCOPED_TRACE (driver.sentence);

        bool truthful = true;
        switch (done.result)
        {
            case Result::identical:
                truthful = now == done.bytesToWrite && done.bytesRead == beforeDump
                        && (restoring ? now == done.bytesToRestore : decodePatternDump (now).decoded->pattern == target);
                EXPECT_EQ (now, done.bytesToWrite) << "a \"Verified\" or \"Restored\" that the unit does not hold";
                if (restoring)
                    EXPECT_EQ (now, done.bytesToRestore);
                else
                    EXPECT_EQ (decodePatternDump (now).decoded->pattern, target);
                EXPECT_EQ (done.bytesRead, beforeDump) << "the bytes kept for a restore are not what the slot held";
                break;
            case Result::differs:
            case Result::unknown:
                truthful = done.bytesRead == beforeDump;
                EXPECT_EQ (done.bytesRead, beforeDump) << "the bytes kept for a restore are not what the slot held";
                break;
            case Result::cancelled:
            case Result::nothingWritten:
            case Result::nothingToWrite:
                truthful = now == beforeDump && unit.dumpsReceived() == dumpsBefore;
                EXPECT_EQ (now, beforeDump) << "\"nothing written\" changed the slot";
                EXPECT_EQ (unit.dumpsReceived(), dumpsBefore);
                break;
            case Result::none:
                truthful = false;
                ADD_FAILURE() << "no result";
                break;
        }
        tally.falseVerdicts += truthful ? 0 : 1;

        // An edit made on the unit while the question was open is kept: the
        // write or restore does not go out, and says nothing was written.
        if (editedTo.has_value())
        {
            const bool saysSo = done.result == Result::nothingWritten || done.result == Result::cancelled;
            const bool kept = now == *editedTo && saysSo;
            EXPECT_EQ (now, *editedTo) << "an edit made on the unit was overwritten";
            EXPECT_TRUE (saysSo) << nameOf (done.result);
            tally.lostEdits += kept ? 0 : 1;
            tally.editsKept += kept ? 1 : 0;
            tally.restoreEditsKept += kept && restoring ? 1 : 0;
        }
        return done;
    }

    void runAll (int writes)
    {
        for (int s = 0; s < slotsUsed; ++s)
            unit.setSlotPattern (s, randomPattern());

        for (int i = 0; i < writes && ! ::testing::Test::HasFailure(); ++i)
        {
            SCOPED_TRACE ("write " + std::to_string (i));
            // A stall from the write before may go on into this one.
            if (stalled() && linkMs == 0 && chance (0.5))
                releaseStall();

            if (chance (0.05))
                copyChance = chance (0.5) ? 0.0 : (chance (0.6) ? 1.0 : 0.5);

            const int s = draw (0, slotsUsed - 1);
            const auto atStart = unit.slot (s);
            const std::optional<Bytes> asLoaded = chance (0.5) ? std::optional<Bytes> (atStart) : std::nullopt;

            editDuringQuestion = chance (0.2);
            const auto w = run (PatternWrite (s / 16, s % 16, randomPattern(), asLoaded), true);
            editDuringQuestion = false;

            const auto before = beforeDump;
            if (unit.slot (s) == before)
                continue;

            // The write changed the slot: put back what it held, first with
            // faults and maybe an edit on the unit during the restore's own
            // question, then as often as needed without either.
            ASSERT_EQ (w.bytesRead, before);
            editDuringQuestion = chance (0.35);
            run (PatternWrite::restoring (s / 16, s % 16, w.bytesRead), true);
            const bool editedDuringRestore = editedTo.has_value();
            editDuringQuestion = false;
            if (editedDuringRestore)
                continue; // the slot now holds the user's own edit: it stays

            mayDecline = false;
            for (int attempt = 0; attempt < 2 && unit.slot (s) != before; ++attempt)
            {
                if (stalled())
                    releaseStall();
                unit.clearAnswers();
                const auto r = run (PatternWrite::restoring (s / 16, s % 16, w.bytesRead), false);
                EXPECT_TRUE (r.result == Result::identical || r.result == Result::nothingToWrite) << driver.sentence;
            }
            mayDecline = true;
            EXPECT_EQ (unit.slot (s), before) << "a changed slot could not be restored";
        }

        if (stalled())
            releaseStall();
    }

    const int linkMs = fromEnvironment ("KELVANE_CAMPAIGN_LINK_MS", 0);
    unsigned seed;
    std::mt19937 rng;
    Tally& tally;

    int slot = 0;
    bool restoring = false;
    bool editDuringQuestion = false;
    bool mayDecline = true;
    Bytes beforeDump;
    std::optional<Bytes> editedTo;

    int faultsLeft = 0;
    bool faulted = false;
    std::vector<int> offsetsUsed;
    int timeOutsDuringStall = 0;
    bool releaseAsked = false;
    double copyChance = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Campaign)
};
} // namespace

TEST (WriteCampaign, EveryVerdictIsTrueOfTheUnitAndEveryEditOnTheUnitIsKept)
{
    const auto first = firstSeed();
    const auto seeds = std::max (1, fromEnvironment ("KELVANE_CAMPAIGN_SEEDS", 1));
    const auto writes = std::max (1, fromEnvironment ("KELVANE_CAMPAIGN_WRITES", 300));

    Tally total;
    for (int k = 0; k < seeds && ! ::testing::Test::HasFailure(); ++k)
    {
        const auto seed = first + (unsigned) k;
        std::printf ("Write campaign seed: %u\n", seed);
        SCOPED_TRACE ("seed " + std::to_string (seed));
        Tally tally;
        {
            Campaign campaign (seed, tally);
            campaign.runAll (writes);
        }
        tally.print (("Write campaign seed " + std::to_string (seed)).c_str());

        total.writes += tally.writes;
        total.faultedWrites += tally.faultedWrites;
        total.questions += tally.questions;
        total.edits += tally.edits;
        total.editsKept += tally.editsKept;
        total.restoreEdits += tally.restoreEdits;
        total.restoreEditsKept += tally.restoreEditsKept;
        total.stalls += tally.stalls;
        total.stallsPastATimeOut += tally.stallsPastATimeOut;
        total.stallsPastTwoTimeOuts += tally.stallsPastTwoTimeOuts;
        total.lateDropped += tally.lateDropped;
        total.checks += tally.checks;
        total.checksUnanswered += tally.checksUnanswered;
        total.shuffledReleases += tally.shuffledReleases;
        total.overtaken += tally.overtaken;
        total.copies += tally.copies;
        total.laggingCopies += tally.laggingCopies;
        total.askedAgainForCopies += tally.askedAgainForCopies;
        total.falseVerdicts += tally.falseVerdicts;
        total.lostEdits += tally.lostEdits;
        total.hangs += tally.hangs;
        for (const auto& [what, n] : tally.results)
            total.results[what] += n;
    }
    if (seeds > 1)
        total.print (("Write campaign, " + std::to_string (seeds) + " seeds from " + std::to_string (first)).c_str());

    EXPECT_EQ (total.falseVerdicts, 0);
    EXPECT_EQ (total.lostEdits, 0);
    EXPECT_EQ (total.hangs, 0);
}
