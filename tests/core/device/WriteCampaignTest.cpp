// Verified writes and restores over the real link against the simulated unit,
// with random faults on their messages (silent, late within and beyond the
// time-out, answered from another slot, altered in transit or when stored,
// refused or odd status), the slot sometimes edited on the unit while the
// question is open, and a restore after every write that changed the slot.
// Whatever happens, what a write reports must be true of the unit's memory.
//
// Time passes at once whenever the link waits with nothing on its way (see
// UnitBench), so the product's time-outs cost no real waiting; a reply later
// than its time-out is kept back by the unit and let go at a random point
// after it. The seed is printed; KELVANE_CAMPAIGN_SEED runs another one.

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
#include <random>

using namespace zarn::protocol;
using kelvane::test::patternFrom;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Result = PatternWrite::Result;

namespace
{
constexpr int writes = 300;
constexpr int slotsUsed = 6;

unsigned campaignSeed()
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

struct Campaign : public ::testing::Test, public zarn::sim::UnitBench
{
    Campaign() : seed (campaignSeed()), rng (seed)
    {
        std::printf ("Write campaign seed: %u\n", seed);

        // A late reply that is due arrives right after a message goes out,
        // ahead of that message's own answer.
        link.onEvent = [this, toDriver = link.onEvent] (const zarn::device::DeviceEvent& e)
        {
            toDriver (e);
            if (e.kind == zarn::device::DeviceEvent::Kind::sent)
                deliverDueReplies();
        };
        driver.confirm = [this] (const std::string&, std::function<void (bool)> answer)
        {
            ++questions;
            if (editDuringQuestion)
            {
                unit.setSlotPattern (slot, randomPattern());
                ++edits;
            }
            beforeDump = unit.slot (slot);
            const bool yes = ! (mayDecline && chance (0.04));
            if (chance (0.5))
                answer (yes);
            else
                juce::MessageManager::callAsync ([answer, yes]
                                                 { answer (yes); });
        };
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

    /** A fault for the message at `position` of a write (0 the read, 1 the
        read after the go-ahead, 2 the dump, 3 the read-back). Bytes altered
        in transit flip 02h and bytes altered when stored flip 01h, at distinct
        offsets, so that two faults never cancel out: a single read cannot see
        a flip on the way in that still decodes, and the campaign does not
        pretend that it can. */
    Answer fault (int position, std::vector<int>& offsetsUsed)
    {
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

        switch (draw (0, 7))
        {
            case 0:
                return Answer::silent();
            case 1:
                return Answer::late (draw (1, 20)); // well within the time-out
            case 2:
                return Answer::held(); // beyond the time-out, within the quiet period after it
            case 3:
                return Answer::addressedTo (draw (0, 63));
            case 4:
                // Stored bytes keep their address: a restore must find the slot.
                return position == 2 ? Answer::altered (freshOffset (10, 121), 0x01) : Answer::altered (freshOffset (8, 121), 0x02);
            case 5:
                return Answer::refused();
            case 6:
                return Answer::status ((std::uint8_t) draw (0, 0x7F), (std::uint8_t) draw (0, 0x7F), chance (0.7));
            default:
                return Answer::status (0x00, 0x00, false); // says accepted, keeps nothing
        }
    }

    /** Up to three faults on the four messages of a write. */
    void planFaults()
    {
        unit.clearAnswers();
        std::array<Answer, 4> plan {};
        std::vector<int> offsets;
        const int count = draw (0, 3);
        for (int i = 0; i < count; ++i)
        {
            const int position = draw (0, 3);
            plan[(size_t) position] = fault (position, offsets);
        }
        for (const auto& a : plan)
            unit.then (a);
    }

    /** The link is stuck. A reply kept back past its request's time-out is
        due before any timer of the link: it arrives now. Otherwise the
        link's timer fires; when that was a time-out with its reply kept
        back, the reply comes at once or after up to 5 further messages to
        the unit, but always before the link's next timer (the end of the
        quiet period). */
    void letTimePassAtRandom()
    {
        if (dueAfterSent >= 0)
        {
            unit.releaseHeld();
            dueAfterSent = -1;
            return;
        }
        const bool replyKeptBack = unit.heldReplies() > 0;
        link.timerCallback();
        if (replyKeptBack)
        {
            dueAfterSent = sentSoFar() + draw (0, 5);
            deliverDueReplies();
        }
    }

    void deliverDueReplies()
    {
        if (dueAfterSent >= 0 && sentSoFar() >= dueAfterSent)
        {
            unit.releaseHeld();
            dueAfterSent = -1;
        }
    }

    int sentSoFar()
    {
        for (; eventsCounted < driver.events.size(); ++eventsCounted)
            if (driver.events[eventsCounted].kind == zarn::device::DeviceEvent::Kind::sent)
                ++sent;
        return sent;
    }

    /** Runs one write to completion and checks what it says against the
        unit's memory; returns the write. */
    PatternWrite run (PatternWrite w)
    {
        slot = w.group * 16 + w.pattern;
        beforeDump = unit.slot (slot);
        const auto dumpsBefore = unit.dumpsReceived();
        const auto target = w.toWrite;
        const bool restoring = w.mode == PatternWrite::Mode::restore;

        driver.startWrite (std::move (w));
        EXPECT_TRUE (runUntil ([this]
                               { return driver.writeReported(); },
                               20000,
                               [this]
                               { letTimePassAtRandom(); }))
            << "the write never finished";
        unit.clearAnswers();

        const auto& done = *driver.write;
        const auto now = unit.slot (slot);
        ++results[std::string (restoring ? "restore: " : "write: ") + nameOf (done.result)];
        SCOPED_TRACE (driver.sentence);

        switch (done.result)
        {
            case Result::identical:
                EXPECT_EQ (now, done.bytesToWrite) << "a verified write that the unit does not hold";
                if (restoring)
                    EXPECT_EQ (now, done.bytesToRestore);
                else
                    EXPECT_EQ (decodePatternDump (now).decoded->pattern, target);
                EXPECT_EQ (done.bytesRead, beforeDump) << "the bytes kept for a restore are not what the slot held";
                break;
            case Result::differs:
            case Result::unknown:
                EXPECT_EQ (done.bytesRead, beforeDump) << "the bytes kept for a restore are not what the slot held";
                break;
            case Result::cancelled:
            case Result::nothingWritten:
            case Result::nothingToWrite:
                EXPECT_EQ (now, beforeDump) << "\"nothing written\" changed the slot";
                EXPECT_EQ (unit.dumpsReceived(), dumpsBefore);
                break;
            case Result::none:
                ADD_FAILURE() << "no result";
                break;
        }
        return done;
    }

    unsigned seed;
    std::mt19937 rng;
    int slot = 0;
    bool editDuringQuestion = false;
    bool mayDecline = true;
    Bytes beforeDump;
    int questions = 0, edits = 0;
    int dueAfterSent = -1, sent = 0;
    std::size_t eventsCounted = 0;
    std::map<std::string, int> results;
};
} // namespace

TEST_F (Campaign, EveryVerdictIsTrueOfTheUnitAndEveryChangedSlotCanBeRestored)
{
    SCOPED_TRACE ("seed " + std::to_string (seed));
    for (int s = 0; s < slotsUsed; ++s)
        unit.setSlotPattern (s, randomPattern());

    for (int i = 0; i < writes && ! HasFailure(); ++i)
    {
        SCOPED_TRACE ("write " + std::to_string (i));
        const int s = draw (0, slotsUsed - 1);
        const auto atStart = unit.slot (s);
        const std::optional<Bytes> asLoaded = chance (0.5) ? std::optional<Bytes> (atStart) : std::nullopt;

        planFaults();
        editDuringQuestion = chance (0.2);
        const auto w = run (PatternWrite (s / 16, s % 16, randomPattern(), asLoaded));
        editDuringQuestion = false;

        const auto before = beforeDump;
        if (unit.slot (s) == before)
            continue;

        // The write changed the slot: put back what it held, first with
        // faults, then as often as needed without.
        ASSERT_EQ (w.bytesRead, before);
        planFaults();
        run (PatternWrite::restoring (s / 16, s % 16, w.bytesRead));
        mayDecline = false;
        for (int attempt = 0; attempt < 2 && unit.slot (s) != before; ++attempt)
        {
            unit.clearAnswers();
            const auto r = run (PatternWrite::restoring (s / 16, s % 16, w.bytesRead));
            EXPECT_TRUE (r.result == Result::identical || r.result == Result::nothingToWrite) << driver.sentence;
        }
        mayDecline = true;
        EXPECT_EQ (unit.slot (s), before) << "a changed slot could not be restored";
    }

    std::string tally;
    for (const auto& [what, n] : results)
        tally += "  " + what + ": " + std::to_string (n) + "\n";
    std::printf ("Write campaign seed %u: %d questions, %d edits while asked\n%s", seed, questions, edits, tally.c_str());
}
