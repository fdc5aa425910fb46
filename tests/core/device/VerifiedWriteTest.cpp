// The verified write driven over the real link against the simulated unit,
// one step per link event, as the device controller drives it.

#include "core/device/PatternWriteSteps.h"
#include "core/protocol/Td3Dump.h"
#include "support/UnitBench.h"

#include "../PatternText.h"

#include <gtest/gtest.h>

using namespace zarn::protocol;
using kelvane::test::patternFrom;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Result = PatternWrite::Result;

namespace
{
// The pattern written in these tests. It differs from a blank slot, so writing it over one has
// something to send.
const Pattern edited = patternFrom ("24 25a - 27s . 30 31", 7);

// UnitBench supplies the simulated unit, the link and the driver; this fixture adds the answer to
// the go-ahead question. The test framework builds a new fixture for each test, so slots, queued
// answers and counts start afresh, but they carry over between several runs inside one test.
struct WriteTest : public ::testing::Test, public zarn::sim::UnitBench
{
    WriteTest()
    {
        // The answer is given inside the call, and goAhead is looked up at that moment, so a test
        // can change it up to the start of a run. A test that installs its own confirm no longer
        // adds to questions.
        driver.confirm = [this] (const std::string& planned, std::function<void (bool)> answer)
        {
            questions.push_back (planned);
            answer (goAhead);
        };
    }

    // Starts the write and pumps the link until the driver reports a result. A failed ASSERT here
    // returns from run alone, so the calling test still goes on to its own expectations.
    void run (PatternWrite w, bool sendAll = false)
    {
        driver.startWrite (std::move (w), sendAll);
        ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }));
        // Nothing further happens once the result is reported.
        zarn::sim::pumpSpell (20);
        // Expected to be 1 after each run, also when one test runs several writes, so the count
        // has to belong to the current write and not to the whole fixture.
        EXPECT_EQ (driver.stepsInFinished, 1);
    }

    // Reads through the write the driver now holds, so the log is that of the last write started.
    // Call it again after starting another one instead of keeping the reference.
    [[nodiscard]] const std::vector<std::string>& log() const { return driver.write->log; }

    bool goAhead = true;
    // Nothing clears this between runs, so its size counts the questions of the whole test.
    std::vector<std::string> questions;
};
} // namespace

TEST_F (WriteTest, AWriteReadsAsksWritesHearsTheStatusAndReadsBack)
{
    // The real capture of group 1, pattern 1 is what the program last read.
    const auto capture = SimulatedTd3::realDump ("catmidi-reply.syx");
    // The same bytes are put in the slot and handed to the write as its last known copy, so the
    // first read finds no change and the write goes on to ask.
    unit.setSlot (0, capture);
    const auto read = *decodePatternDump (capture).decoded;

    run (PatternWrite (0, 0, edited, capture));

    EXPECT_EQ (driver.sentence,
               "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_EQ (driver.write->result, Result::identical);

    // One request serves for three messages: the first read, the second read and the read-back.
    // The whole traffic is compared in order, so one extra or missing message fails the test.
    const auto request = *td3DumpRequest (0, 0);
    // The expected dump joins the edited pattern with the extras decoded from the slot's old
    // content: what the pattern itself does not carry has to survive the write.
    const auto sent = *encodePatternDump (edited, read.extras).bytes;
    // The slot is read again after the go-ahead, just before the write.
    EXPECT_EQ (unit.received(), (std::vector<Bytes> { request, request, sent, request }));
    EXPECT_EQ (unit.slot (0), sent);

    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0], driver.write->plannedChange());
    EXPECT_EQ (log(),
               (std::vector<std::string> { "Read group 1, pattern 1: 123 bytes, decodes, round-trips exactly.",
                                           "Read group 1, pattern 1 again after the go-ahead: unchanged.",
                                           "Wrote group 1, pattern 1: the unit replied 01 00 00 (LIKELY \"accepted\").",
                                           "Read back group 1, pattern 1: IDENTICAL to what was sent (all 123 bytes)." }));
}

TEST_F (WriteTest, TheRequestNamesTheSlotAndASlotOutsideTheMemoryIsNeverAsked)
{
    // Group and pattern count from zero here and from one in the texts. Group 3, pattern 15 is the
    // last slot there is, and goes out as 03 0F just before the closing F7. With std::nullopt
    // there is no earlier copy to compare the first read with.
    run (PatternWrite (3, 15, edited, std::nullopt));
    EXPECT_EQ (unit.received().front(), (Bytes { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x77, 0x03, 0x0F, 0xF7 }));
    EXPECT_EQ (driver.write->result, Result::identical);

    // The unit's list of messages keeps growing over both runs, so an unchanged size afterwards
    // shows that group 4 led to no message at all.
    const auto heard = unit.received().size();
    run (PatternWrite (4, 0, edited, std::nullopt));
    EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
    EXPECT_EQ (unit.received().size(), heard);
}

TEST_F (WriteTest, AReadBackWithOneAlteredByteIsAMismatch)
{
    // Queued answers are used up in order, one for each message the unit hears, so the first three
    // must be accounted for before the read-back can be given a special one.
    for (int i = 0; i < 3; ++i) // read, read again, write
        unit.then (Answer::normal());
    // The fourth message is the read-back. Its reply has 01 at offset 30 where 00 was sent, and
    // that one place is what the log must name.
    unit.then (Answer::altered (30));
    run (PatternWrite (0, 0, edited, std::nullopt));

    EXPECT_EQ (driver.write->result, Result::differs);
    EXPECT_EQ (driver.sentence, "MISMATCH: the slot does not read back as sent. (the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_EQ (log().back(), "Read back group 1, pattern 1: DIFFERS from what was sent, 1 place (sent -> read): offset 30: 00 -> 01");
}

TEST_F (WriteTest, DecliningTheGoAheadSendsNoDump)
{
    goAhead = false;
    run (PatternWrite (0, 0, edited, std::nullopt));
    EXPECT_EQ (driver.sentence, "Cancelled: nothing was written.");
    EXPECT_EQ (log().back(), "Cancelled: nothing was written to group 1, pattern 1.");
    EXPECT_EQ (unit.dumpsReceived(), 0);
    // The question comes after the first read and before the second, so a refusal leaves exactly
    // one message heard.
    EXPECT_EQ (unit.received().size(), 1u);
    EXPECT_EQ (unit.slot (0), SimulatedTd3::blankDump (0));

    // No way to ask is a no as well.
    driver.confirm = nullptr;
    // The slot is still blank after the refusal above, so this run again has a change to propose
    // and gets as far as the question.
    run (PatternWrite (0, 0, edited, std::nullopt));
    EXPECT_EQ (driver.write->result, Result::cancelled);
    EXPECT_EQ (unit.dumpsReceived(), 0);
}

TEST_F (WriteTest, HowTheUnitAnswersDecidesTheResult)
{
    // One row of unit behaviour and the outcome it must give. A row may list fewer than four
    // answers: the unit then answers the remaining messages normally, as in the first row, where
    // the read-back has no entry and still verifies.
    struct Case
    {
        const char* what;
        std::vector<Answer> answers; // read, read again after the go-ahead, write, read-back
        std::string sentence;
        std::string lastLog; // empty: not checked
        // Counted at the unit, as the number of dumps it heard during this case.
        int dumpsSent;
    };
    // This same ending follows a "Verified" and a "MISMATCH" sentence below: the status is quoted
    // to the user, but the read-back alone settles the result.
    const std::string notAccepted = "(the unit replied 01 00 01 (LIKELY \"NOT accepted\").)";
    // The rows follow the stages of a write. Trouble before the dump leaves the slot untouched
    // with no dump sent; once the dump is out, a missing read-back can only give UNKNOWN. Both
    // status (0, 1) and refused() report 01 00 01, but the first stores the dump and the second
    // does not.
    const Case cases[] = {
        { "NOT accepted, but stored",
          { Answer::normal(), Answer::normal(), Answer::status (0, 1) },
          "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. " + notAccepted,
          "",
          1 },
        { "NOT accepted and not stored",
          { Answer::normal(), Answer::normal(), Answer::refused() },
          "MISMATCH: the slot does not read back as sent. " + notAccepted,
          "",
          1 },
        { "no status reply: the read-back decides",
          { Answer::normal(), Answer::normal(), Answer::silent() },
          "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. (no status reply.)",
          "Read back group 1, pattern 1: IDENTICAL to what was sent (all 123 bytes).",
          1 },
        { "no reply to the read-back",
          { Answer::normal(), Answer::normal(), Answer::normal(), Answer::silent() },
          "UNKNOWN: the slot may or may not have changed. Read it to check.",
          "UNKNOWN: the write was sent, but reading group 1, pattern 1 back got no reply. The slot may or may not have "
          "changed: read it to check. No reply within 3000 ms. Sent F0 00 20 32 00 01 0A 77 00 00 F7 to \"TD-3-MO\", "
          "listening on \"TD-3-MO\" for a pattern dump (F0 00 20 32 00 01 0A 78 ...). The unit may not answer this "
          "message, or may be on another port.",
          1 },
        { "no reply to the read", { Answer::silent() }, "Nothing was written: the slot is untouched.", "", 0 },
        { "the read answered from another slot never counts",
          { Answer::addressedTo (5) },
          "Nothing was written: the slot is untouched.",
          "",
          0 },
        { "the read altered",
          { Answer::altered (40) },
          "Nothing was written: the slot is untouched.",
          "Nothing written: the unit's copy of group 1, pattern 1 has changed since it was loaded (1 byte differs). "
          "It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot.",
          0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        backInStep(); // so that each case's answers go to the write's own messages
        // Earlier cases leave the edited pattern in the slot. Without this reset the next read
        // would differ from the blank copy passed below, and the write would stop before its dump.
        unit.setSlot (0, SimulatedTd3::blankDump (0));
        // The unit's count runs on from case to case, so each case is judged by the difference.
        const int dumpsBefore = unit.dumpsReceived();
        for (const auto& a : c.answers)
            unit.then (a);
        // The blank dump is passed as the copy loaded earlier, which is what lets the altered
        // first read be noticed: one byte differs, so the write ends before the question.
        run (PatternWrite (0, 0, edited, SimulatedTd3::blankDump (0)));
        EXPECT_EQ (driver.sentence, c.sentence);
        if (! c.lastLog.empty())
        {
            EXPECT_EQ (log().back(), c.lastLog);
        }
        EXPECT_EQ (unit.dumpsReceived() - dumpsBefore, c.dumpsSent);
    }
    // The reply for slot 5 has to turn up as an unmatched event instead of vanishing. The events
    // of the cases pile up in one list, so it can be looked for once, after the loop.
    EXPECT_NE (driver.events.end(),
               std::find_if (driver.events.begin(), driver.events.end(), [] (const auto& e) {
                   return e.kind == zarn::device::DeviceEvent::Kind::unmatched && e.bytes == SimulatedTd3::blankDump (5);
               }));
}

TEST_F (WriteTest, AFailureElsewhereAfterTheDumpWentOutLeavesTheReadBackToDecide)
{
    // Another part of the program tries to send while the status is awaited.
    unit.then (Answer::normal());
    unit.then (Answer::normal());
    // The delay leaves room for the foreign send below, yet the status still comes in time: the
    // sentence quotes it.
    unit.then (Answer::late (150));
    driver.startWrite (PatternWrite (0, 0, edited, std::nullopt));
    // Waiting for the dump to be heard places the next send between the dump and its status, when
    // the link is still waiting for an answer and refuses another request.
    ASSERT_TRUE (runUntil ([this] { return unit.dumpsReceived() == 1; }));
    EXPECT_FALSE (link.send (*td3DumpRequest (1, 1), zarn::device::Expecting::patternDump));
    ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }));
    EXPECT_EQ (driver.sentence,
               "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");

    // A port that fails to open takes the input away: the read-back cannot be
    // sent, so what the slot holds is unknown, never "untouched".
    unit.then (Answer::normal());
    unit.then (Answer::normal());
    unit.then (Answer::silent());
    driver.startWrite (PatternWrite (0, 1, edited, std::nullopt));
    // The count includes the dump of the write above, so this write's dump is number two.
    ASSERT_TRUE (runUntil ([this] { return unit.dumpsReceived() == 2; }));
    EXPECT_FALSE (link.openInput ({ "Ghost", "ghost" }));
    ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }));
    // The dump has been heard by now, so failing to send the read-back must not be reported as a
    // slot left untouched.
    EXPECT_EQ (driver.write->result, Result::unknown);
    EXPECT_EQ (driver.sentence, "UNKNOWN: the slot may or may not have changed. Read it to check.");
    EXPECT_EQ (log().back(),
               "UNKNOWN: the write was sent, but the read-back could not be sent. Read group 1, pattern 2 to check. "
               "Nothing sent: no MIDI input is chosen, so a reply could not be heard.");

    // After a status time-out the read-back is held back for a late status.
    // Someone else's refused send meanwhile does not end the write: the
    // read-back still goes out and decides.
    ASSERT_TRUE (link.openInput (unit.input()));
    backInStep();
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::held() })
        unit.then (a);
    driver.startWrite (PatternWrite (0, 2, edited, std::nullopt));
    // Holding back begins once the status has timed out, so the refused send below falls between
    // that time-out and the read-back.
    ASSERT_TRUE (runUntil ([this] { return link.isHoldingBack(); }));
    EXPECT_FALSE (link.send (*td3DumpRequest (1, 1), zarn::device::Expecting::patternDump));
    ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }));
    EXPECT_EQ (driver.sentence, "Verified: group 1, pattern 3 now holds this pattern, read back byte for byte. (no status reply.)");
}

TEST_F (WriteTest, AFailedSendOfTheWriteItselfWritesNothing)
{
    // The output goes away while the user is asked.
    driver.confirm = [this] (const std::string&, std::function<void (bool)> answer)
    {
        // The output closes before the yes is given. The first read has therefore succeeded, and
        // the next send after the go-ahead is the one that finds no output.
        link.closeOutput();
        answer (true);
    };
    run (PatternWrite (0, 0, edited, std::nullopt));
    EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
    // The log carries the link's own reason for the failure. No dump had left, so the result is
    // "untouched" and not UNKNOWN.
    EXPECT_EQ (log().back(), "Nothing written to group 1, pattern 1: Nothing sent: no MIDI output is chosen.");
    EXPECT_EQ (unit.dumpsReceived(), 0);
}

TEST_F (WriteTest, NothingToWriteEndsAtOnceWithNothingSent)
{
    // With the slot already holding the edited pattern, the first read is enough to end the write:
    // one message heard and no question asked.
    unit.setSlotPattern (0, edited);
    run (PatternWrite (0, 0, edited, std::nullopt));
    EXPECT_EQ (driver.sentence, "Nothing to write: the slot already holds exactly this pattern.");
    EXPECT_EQ (unit.received().size(), 1u);
    EXPECT_TRUE (questions.empty());

    // A restore given no bytes has nothing to send: it ends at once instead
    // of waiting for a status answer that cannot come.
    PatternWrite empty (0, 0, {}, std::nullopt);
    // Built with the ordinary constructor and then switched over, this restore has no kept bytes,
    // unlike one made by PatternWrite::restoring.
    empty.mode = PatternWrite::Mode::restore;
    run (std::move (empty));
    EXPECT_EQ (driver.write->result, Result::nothingToWrite);
    EXPECT_EQ (driver.sentence, "Nothing to restore: the slot already holds what it held before the write.");
    EXPECT_EQ (unit.dumpsReceived(), 0);
}

TEST_F (WriteTest, ARestoreAndASendAllRunWithoutSurprises)
{
    // These bytes are sent as they are, and the slot must equal them in full afterwards. The slot
    // starts blank, so the restore has something to change.
    const auto before = SimulatedTd3::realDump ("alternating-slides.syx"); // group 1, pattern 2
    run (PatternWrite::restoring (0, 1, before));
    EXPECT_EQ (driver.sentence,
               "Restored: group 1, pattern 2 holds exactly what it held before the write, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_EQ (unit.slot (1), before);

    // A send all goes ahead without asking.
    run (PatternWrite (0, 2, edited, std::nullopt), true);
    EXPECT_EQ (driver.write->result, Result::identical);
    // The one question is the restore's; the send all that followed added none.
    EXPECT_EQ (questions.size(), 1u);
}

TEST_F (WriteTest, AnEditOnTheUnitWhileTheQuestionIsOpenIsNeverOverwritten)
{
    const auto capture = SimulatedTd3::realDump ("catmidi-reply.syx");
    unit.setSlot (0, capture);
    // The edit made on the unit keeps the capture's extras, so the two dumps differ through the
    // pattern alone.
    const auto extras = decodePatternDump (capture).decoded->extras;
    const auto editedOnUnit = *encodePatternDump (patternFrom ("36 36a . 40s 40", 5), extras).bytes;
    driver.confirm = [&] (const std::string&, std::function<void (bool)> answer)
    {
        // The change lands after the first read and before the answer, so only the second read can
        // reveal it.
        unit.setSlot (0, editedOnUnit);
        answer (true);
    };

    run (PatternWrite (0, 0, edited, capture));
    EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
    // The wording tells which comparison failed. "While the question was open" sets the second
    // read against the first; "since it was loaded" sets the first read against the copy the write
    // was given.
    EXPECT_EQ (log().back(),
               "Nothing written: the unit's copy of group 1, pattern 1 has changed while the question was open (39 bytes "
               "differ). It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another "
               "slot.");
    EXPECT_EQ (unit.dumpsReceived(), 0);
    EXPECT_EQ (unit.slot (0), editedOnUnit);
}

TEST_F (WriteTest, ConnectedTwiceAnEditOnTheUnitWhileTheQuestionIsOpenIsNeverOverwrittenNorShownVerified)
{
    // Every reply comes twice; the copy of the slot read lags until the unit
    // hears its next message, the read after the go-ahead, and comes before
    // or after that read's own reply. Taken for it, it would show the slot
    // unchanged, and the write would go over the edit and read back
    // "Verified".
    link.setTiming ({ 240000, 60000, 60000 });
    const auto capture = SimulatedTd3::realDump ("catmidi-reply.syx");
    const auto extras = decodePatternDump (capture).decoded->extras;
    const auto editedOnUnit = *encodePatternDump (patternFrom ("36 36a . 40s 40", 5), extras).bytes;
    // What the slot must hold when nobody touches it during the question: the edited pattern with
    // the capture's extras.
    const auto sent = *encodePatternDump (edited, extras).bytes;

    for (const int lagMs : { 0, 5 })
    {
        // The pass without an edit matters as much as the one with it: a check that refused each
        // doubled reply would pass the first and fail the second.
        for (const bool editOnUnit : { true, false })
        {
            SCOPED_TRACE ((editOnUnit ? "edited on the unit, " : "left alone, ") + std::to_string (lagMs) + " ms after the read");
            // The pass before left either the unit's edit or the written pattern here, and both
            // would differ from the copy given to this write.
            unit.setSlot (0, capture);
            // Asked for the copy to go with a reply. The copy is held until the unit hears its
            // next message and then follows lagMs later, so one pass has 0 and the other 5.
            unit.copyFor = [lagMs] (const Bytes&)
            { return SimulatedTd3::Copy { SimulatedTd3::Copy::When::afterNextHeard, lagMs }; };
            driver.confirm = [&] (const std::string&, std::function<void (bool)> answer)
            {
                if (editOnUnit)
                    unit.setSlot (0, editedOnUnit);
                answer (true);
            };
            const auto dumps = unit.dumpsReceived();
            run (PatternWrite (0, 0, edited, capture));

            if (editOnUnit)
            {
                EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
                EXPECT_EQ (unit.slot (0), editedOnUnit);
                EXPECT_EQ (unit.dumpsReceived(), dumps);
            }
            else
            {
                EXPECT_EQ (driver.sentence,
                           "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
                           "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
                EXPECT_EQ (unit.slot (0), sent);
            }
            // The order matters: first stop making copies, then let go of those still waiting,
            // then drain the deliveries. Otherwise a copy from this pass could arrive during the
            // next.
            unit.copyFor = nullptr;
            unit.releaseLagging();
            ASSERT_TRUE (runUntil ([this]
                                   { return midi->pendingDeliveries() == 0; }));
        }
    }
}

TEST_F (WriteTest, ALateReadBackIsDroppedAndNeverTakenByTheRestoreAfterIt)
{
    // Its read-back comes later than the time-out: the write ends UNKNOWN.
    // The late read-back then arrives before the restore starts, or while the
    // restore's first request waits for it.
    const auto before = SimulatedTd3::realDump ("alternating-slides.syx"); // group 1, pattern 2
    // What the read-back holds when it finally arrives, used below to recognise the dropped reply
    // by its bytes.
    const auto written = *encodePatternDump (edited, decodePatternDump (before).decoded->extras).bytes;
    for (const bool beforeTheRestore : { true, false })
    {
        SCOPED_TRACE (beforeTheRestore ? "arrives before the restore" : "arrives while the restore waits");
        unit.setSlot (1, before);
        // Only the fourth answer, the read-back, is kept back; both reads and the status come
        // normally, so the dump is stored.
        for (const auto& a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::held() })
            unit.then (a);
        run (PatternWrite (0, 1, edited, before));
        EXPECT_EQ (driver.sentence, "UNKNOWN: the slot may or may not have changed. Read it to check.");
        // Even after an UNKNOWN result the write still has the bytes it read before sending. The
        // restore below is made from them.
        EXPECT_EQ (driver.write->bytesRead, before);
        // Without a reply still held, the rest of this pass would test nothing about late ones.
        ASSERT_EQ (unit.heldReplies(), 1);

        const auto eventsBefore = driver.events.size();
        if (beforeTheRestore)
        {
            unit.releaseHeld();
            // Waits until the late reply has been turned into an event, so the restore starts with
            // it already dealt with.
            ASSERT_TRUE (runUntil ([&] { return driver.events.size() > eventsBefore; }));
        }
        run (PatternWrite::restoring (0, 1, driver.write->bytesRead));
        EXPECT_EQ (driver.sentence,
                   "Restored: group 1, pattern 2 holds exactly what it held before the write, read back byte for byte. "
                   "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
        EXPECT_EQ (unit.slot (1), before);

        // The search starts at the events added since the write, as the first pass has left an
        // unmatched event of its own in the list.
        const auto late = std::find_if (driver.events.begin() + (std::ptrdiff_t) eventsBefore, driver.events.end(), [] (const auto& e)
                                        { return e.kind == zarn::device::DeviceEvent::Kind::unmatched; });
        // An ASSERT, because the lines below read through the iterator.
        ASSERT_NE (late, driver.events.end());
        EXPECT_EQ (late->bytes, written);
        EXPECT_EQ (late->text,
                   "On \"TD-3-MO\", a late reply to F0 00 20 32 00 01 0A 77 00 01 F7, which had already timed out. "
                   "Dropped: it is not taken for another request.");
    }
}

TEST_F (WriteTest, AWriteTakesOnlyItsOwnWriteStatus)
{
    // A status later than the time-out is dropped while the read-back waits
    // for it; the next write, whose dump gets no answer, has no status.
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::held() })
        unit.then (a);
    run (PatternWrite (0, 0, edited, std::nullopt));
    EXPECT_EQ (driver.sentence, "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. (no status reply.)");
    EXPECT_NE (std::find_if (driver.events.begin(), driver.events.end(), [] (const auto& e)
                             { return e.kind == zarn::device::DeviceEvent::Kind::unmatched && e.bytes == writeStatusReply ({}); }),
               driver.events.end());

    // The slot now holds the edited pattern, so a different one is needed: writing the same again
    // would end with nothing to write.
    const auto other = patternFrom ("30 30 30 30");
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::silent() })
        unit.then (a);
    run (PatternWrite (0, 0, other, std::nullopt));
    // The unit gave this dump no answer. Any status quoted here would have been the one left over
    // from the first write.
    EXPECT_EQ (driver.sentence, "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. (no status reply.)");

    // A read-back later than its own time-out and later than the next
    // write's check: that write goes no further than the check, and the
    // read-back, when it comes at last, answers nothing.
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::held() })
        unit.then (a);
    run (PatternWrite (0, 0, edited, std::nullopt));
    ASSERT_EQ (driver.write->result, Result::unknown);
    ASSERT_EQ (unit.heldReplies(), 1);

    const auto dumps = unit.dumpsReceived();
    driver.startWrite (PatternWrite (0, 0, other, std::nullopt));
    // This wait is given its own step, which runs the link's timer. The held read-back stays held
    // throughout, so the check ahead of the first read times out too and the write ends.
    ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }, 10000, [this] { link.timerCallback(); }));
    EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
    EXPECT_EQ (log().back(),
               "Nothing written to group 1, pattern 1: The unit has stopped answering: a reply it owes has not come for 3 "
               "seconds, and one still on its way could be taken for the read of group 1, pattern 1, so it was not asked for. "
               "Check that the unit is on and that its MIDI ports (\"TD-3-MO\" and \"TD-3-MO\") are chosen, then try again.");
    EXPECT_EQ (unit.dumpsReceived(), dumps);

    const auto eventsBefore = driver.events.size();
    unit.releaseHeld();
    // Two late replies are due: the held read-back and the answer to the check sent after it.
    // Neither may be taken for a request, so both must show up as unmatched.
    ASSERT_TRUE (runUntil ([&] { return driver.events.size() == eventsBefore + 2; }));
    for (auto i = eventsBefore; i < driver.events.size(); ++i)
    {
        EXPECT_EQ (driver.events[i].kind, zarn::device::DeviceEvent::Kind::unmatched);
        EXPECT_TRUE (driver.events[i].text.contains ("a late reply to"));
    }

    // With the owed replies in, the link sends again without being reset, and this write runs to
    // the end.
    run (PatternWrite (0, 0, other, std::nullopt));
    EXPECT_EQ (driver.sentence,
               "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    // Entry 0 is the first read, entry 1 the read after the go-ahead and entry 2 the write with
    // its status.
    EXPECT_EQ (log()[2], "Wrote group 1, pattern 1: the unit replied 01 00 00 (LIKELY \"accepted\").");
}

TEST_F (WriteTest, AReadBackLaterThanAnyTimeOutNeverAnswersTheRestoreAfterIt)
{
    // The write's read-back stalls the unit past its time-out: the write
    // ends UNKNOWN. The restore's first request waits behind a check; the
    // unit then catches up, answering one message every 5 ms: the read-back,
    // the check, the restore's reads. Edited on the unit while the restore's
    // question is open, the slot keeps the edit; left alone, it is restored.
    const auto before = SimulatedTd3::realDump ("alternating-slides.syx"); // group 1, pattern 2
    const auto extras = decodePatternDump (before).decoded->extras;
    const auto written = *encodePatternDump (edited, extras).bytes;
    const auto editedOnUnit = *encodePatternDump (patternFrom ("36 36a . 40s 40", 5), extras).bytes;
    // The restore's first read finds the written bytes and its second finds the unit's edit, so
    // the count in the message is between these two, not against the kept bytes.
    const auto differing = byteDifferences (written, editedOnUnit).size();

    for (const bool editOnUnit : { true, false })
    {
        SCOPED_TRACE (editOnUnit ? "edited on the unit during the restore's question" : "left alone");
        backInStep();
        unit.setSlot (1, before);
        for (const auto& a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::held() })
            unit.then (a);
        run (PatternWrite (0, 1, edited, before));
        ASSERT_EQ (driver.write->result, Result::unknown);
        ASSERT_EQ (unit.heldReplies(), 1);

        driver.confirm = [&] (const std::string&, std::function<void (bool)> answer)
        {
            if (editOnUnit)
                unit.setSlot (1, editedOnUnit);
            answer (true);
        };
        // Taken after the first write, whose dump did go out, so that only a dump from the restore
        // would change it.
        const auto dumps = unit.dumpsReceived();
        // Started without run, because the held reply has to be released while the restore is
        // still under way.
        driver.startWrite (PatternWrite::restoring (0, 1, driver.write->bytesRead));
        // Makes sure the restore's first request is already waiting when the late read-back is let
        // go; released sooner, it would arrive before there was a request to confuse it with.
        ASSERT_TRUE (runUntil ([this] { return link.isHoldingBack(); }));
        unit.releaseHeld (5);
        ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }));

        if (editOnUnit)
        {
            EXPECT_EQ (driver.sentence, "Nothing was written: the slot is untouched.");
            EXPECT_EQ (log().back(),
                       "Nothing written: the unit's copy of group 1, pattern 2 has changed while the question was open ("
                           + std::to_string (differing)
                           + " bytes differ). It may have been edited on the unit or in SynthTribe. Read it again to see it, or "
                             "choose another slot.");
            // Stopping the restore keeps the newer edit, even though the kept bytes are then not
            // put back.
            EXPECT_EQ (unit.slot (1), editedOnUnit);
            EXPECT_EQ (unit.dumpsReceived(), dumps);
        }
        else
        {
            EXPECT_EQ (driver.sentence,
                       "Restored: group 1, pattern 2 holds exactly what it held before the write, read back byte for byte. "
                       "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
            EXPECT_EQ (unit.slot (1), before);
        }
    }
}

TEST_F (WriteTest, AWriteStatusLaterThanAnyTimeOutIsNeverTheNextWritesStatus)
{
    // The first write's status stalls the unit past its time-out and past
    // the time-out of the check before the read-back: the write ends
    // UNKNOWN. When the status comes at last it is dropped, and the next
    // write reports its own status.
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::held() })
        unit.then (a);
    driver.startWrite (PatternWrite (0, 0, edited, std::nullopt));
    // The timer is run by this wait's own step and the status stays held, so first the status and
    // then the check before the read-back go unanswered.
    ASSERT_TRUE (runUntil ([this] { return driver.writeReported(); }, 10000, [this] { link.timerCallback(); }));
    EXPECT_EQ (driver.sentence, "UNKNOWN: the slot may or may not have changed. Read it to check.");
    // The read-back was never sent, but the dump was, hence UNKNOWN; the log adds the link's
    // reason for not asking.
    EXPECT_EQ (log().back(),
               "UNKNOWN: the write was sent, but the read-back could not be sent. Read group 1, pattern 1 to check. The unit "
               "has stopped answering: a reply it owes has not come for 3 seconds, and one still on its way could be taken for "
               "the read of group 1, pattern 1, so it was not asked for. Check that the unit is on and that its MIDI ports "
               "(\"TD-3-MO\" and \"TD-3-MO\") are chosen, then try again.");

    const auto eventsBefore = driver.events.size();
    unit.releaseHeld (5);
    ASSERT_TRUE (runUntil ([&] { return driver.events.size() == eventsBefore + 2; }));
    // The replies come in the order the unit owed them: the status first, then the answer to the
    // check.
    EXPECT_EQ (driver.events[eventsBefore].bytes, writeStatusReply ({}));
    // The late status is tied to the dump it answers, named by its opening bytes with group 0,
    // pattern 0 at the end.
    EXPECT_TRUE (driver.events[eventsBefore].text.contains ("a late reply to F0 00 20 32 00 01 0A 78 00 00"));

    // This status differs from the late one on purpose of the check below: a sentence quoting 01
    // 00 01 can only have taken it from this write.
    for (const auto& a : { Answer::normal(), Answer::normal(), Answer::status (0x00, 0x01) })
        unit.then (a);
    run (PatternWrite (0, 3, edited, std::nullopt));
    EXPECT_EQ (driver.sentence,
               "Verified: group 1, pattern 4 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 01 (LIKELY \"NOT accepted\").)");
}

TEST_F (WriteTest, ARestorePutsTheKeptBytesBackOverASlotThatDoesNotDecode)
{
    const auto before = SimulatedTd3::realDump ("alternating-slides.syx"); // group 1, pattern 2
    auto damaged = before;
    damaged[12] = 0x10; // a pitch nibble out of range
    // Guards the premise: 10 is one above the highest nibble, 0F, and if the dump still decoded,
    // the restore below would prove nothing about damaged slots.
    ASSERT_FALSE (decodePatternDump (damaged).decoded.has_value());
    unit.setSlot (1, damaged);

    // A restore compares and sends raw bytes, so it does not need the slot's present content to
    // decode.
    run (PatternWrite::restoring (0, 1, before));
    EXPECT_EQ (driver.sentence,
               "Restored: group 1, pattern 2 holds exactly what it held before the write, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_EQ (unit.slot (1), before);
    ASSERT_EQ (questions.size(), 1u);
    // With no decoded pattern to describe, the question gives the decoding error and a byte count.
    // Only byte 12 was changed, hence 1 of 123.
    EXPECT_EQ (questions[0],
               "The slot as read does not decode (Pattern dump: byte 12 (pitch, step 1) is 10; each byte of a nibble pair "
               "must be 00-0F.): the kept bytes replace all of it.\n(1 byte of 123 differ.)");
}
