// The verified write as a value: every check of the slot read, the status
// answer, the read-back comparison and the planned change, fed reply by reply.
// The same write driven over the link against the simulated unit is in
// device/VerifiedWriteTest.cpp.

#include "core/protocol/PatternWrite.h"

#include "PatternText.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

using namespace zarn::protocol;
using kelvane::test::patternFrom;
using zarn::domain::Pattern;
using Phase = PatternWrite::Phase;
using Result = PatternWrite::Result;

namespace
{
// Group and pattern are zero-based here while the log texts count from one, so (0, 0) is logged as
// group 1, pattern 1. The four carried bytes are zero. The result is dereferenced unchecked, so p
// must be encodable: a step count above 16 yields no bytes.
Bytes dumpOf (const Pattern& p, int group = 0, int pattern = 0)
{
    return *encodePatternDump (p, { (u8) group, (u8) pattern, 0, 0, 0, 0 }).bytes;
}

// These two patterns differ in four dump bytes, which many expected texts below rely on. Note
// memory is packed, with no entry for ties and rests, so pitch 25 (hex 19) against 24 (hex 18)
// changes entry 2 at offset 15. The added 31 (hex 1F) fills entry 5 at offsets 20 and 21, and step
// 7 no longer being a rest changes the rest mask at offset 118.
const Pattern onUnit = patternFrom ("24 24a - 27s . 30");
const Pattern edited = patternFrom ("24 25a - 27s . 30 31");

// Works on its own copy and toggles the lowest bit, so each offset given once makes exactly one
// differing byte. Offsets must lie inside b, since operator[] does not check them.
Bytes flipped (Bytes b, std::initializer_list<std::size_t> offsets)
{
    for (auto o : offsets)
        b[o] ^= 0x01;
    return b;
}
} // namespace

// A refusal has to end the write on the spot: phase finished, the reason in the log and no bytes
// left that could be sent.
TEST (PatternWrite, ARefusedReadFinishesWithNothingWritten)
{
    struct Case
    {
        const char* what;
        // The slot as it was loaded earlier, to be held against the reply. With nullopt there is
        // nothing to compare, so a change since loading cannot be the reason for a refusal.
        std::optional<Bytes> asLoaded;
        Bytes reply;
        std::string line;
    };
    const auto read = dumpOf (onUnit);
    const Case cases[] = {
        { "does not decode",
          std::nullopt,
          Bytes (read.begin(), read.end() - 1),
          "Nothing written: the read of group 1, pattern 1 did not decode (Pattern dump: expected 123 bytes, got 122.)." },
        { "addressed elsewhere",
          std::nullopt,
          dumpOf (onUnit, 0, 5),
          "Nothing written: asked for group 1, pattern 1 but the reply is addressed 00 05." },
        { "changed in one byte since loaded",
          flipped (read, { 40 }),
          read,
          "Nothing written: the unit's copy of group 1, pattern 1 has changed since it was loaded (1 byte differs). "
          "It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot." },
        { "changed in three bytes since loaded",
          flipped (read, { 40, 50, 61 }),
          read,
          "Nothing written: the unit's copy of group 1, pattern 1 has changed since it was loaded (3 bytes differ). "
          "It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatternWrite w (0, 0, edited, c.asLoaded);
        w.replyReceived (c.reply);
        EXPECT_EQ (w.phase, Phase::finished);
        EXPECT_EQ (w.result, Result::nothingWritten);
        // The whole log is compared, not just its last line, so a line reporting a good read
        // before the refusal would fail here.
        EXPECT_EQ (w.log, std::vector<std::string> { c.line });
        EXPECT_TRUE (w.bytesToWrite.empty());
    }

    // Group indexes end at 3, so 4 is refused by the constructor itself, before any reply is fed.
    PatternWrite outside (4, 0, edited, std::nullopt);
    EXPECT_EQ (outside.result, Result::nothingWritten);
    EXPECT_EQ (outside.log, std::vector<std::string> { "Nothing written: there is no group 5, pattern 1." });

    // The slot read is sound this time, and what stops the write is the new pattern: 17 is one
    // step over the limit. The encoder's own text ends up inside the parentheses.
    Pattern tooLong = edited;
    tooLong.stepCount = 17;
    PatternWrite unencodable (0, 0, tooLong, std::nullopt);
    unencodable.replyReceived (read);
    EXPECT_EQ (unencodable.result, Result::nothingWritten);
    EXPECT_TRUE (unencodable.log.back().starts_with ("Nothing written: the pattern could not be encoded (Not encoded: "))
        << unencodable.log.back();
}

// The new pattern is encoded with the address and the four carried bytes of the reply. Those bytes
// travel outside Pattern, so filling in zeros would alter data the edit never touched.
TEST (PatternWrite, ASoundReadKeepsTheUnitsOwnCarriedBytesAndAwaitsTheGoAhead)
{
    // The last four values are distinct and not zero, so a dropped or swapped byte would show.
    // They land in dump bytes 10, 11, 112 and 113.
    auto read = *encodePatternDump (onUnit, { 2, 7, 0x11, 0x22, 0x33, 0x44 }).bytes;
    PatternWrite w (2, 7, edited, read);
    w.replyReceived (read);

    EXPECT_EQ (w.phase, Phase::awaitingGoAhead);
    EXPECT_EQ (w.bytesRead, read);
    EXPECT_EQ (w.readPattern, onUnit);
    EXPECT_EQ (w.bytesToWrite, *encodePatternDump (edited, { 2, 7, 0x11, 0x22, 0x33, 0x44 }).bytes);
    EXPECT_EQ (w.log, std::vector<std::string> { "Read group 3, pattern 8: 123 bytes, decodes, round-trips exactly." });
    EXPECT_EQ (w.plannedChange(), "Step 2: C2 accent -> C#2 accent\nStep 7: rest -> G2\n(4 bytes of 123 differ.)");

    // Only the go-ahead phase can be cancelled; replies there change nothing.
    w.replyReceived (read);
    EXPECT_EQ (w.phase, Phase::awaitingGoAhead);
    // Setting the phase by hand reaches the later state without the go-ahead. From there cancel
    // must do nothing, because the status and the read-back are still to come.
    w.phase = Phase::awaitingStatus;
    w.cancel();
    EXPECT_EQ (w.phase, Phase::awaitingStatus);
}

// plannedChange compares on two levels: what the steps play, and how many raw bytes differ. A
// change that cannot be heard is therefore still reported.
TEST (PatternWrite, PlannedChangeNamesWhatPlaysAndCountsBytes)
{
    // A spare note-memory entry changes bytes but nothing that sounds.
    Pattern spare = onUnit;
    // This is the sixteenth entry of the note memory, not the pitch of step 16. The four notes of
    // onUnit use entries 1 to 4, so no step plays it. Pitch 8 is the nibble pair 00 08, hence one
    // changed byte.
    spare.steps[15].pitch = 8;
    PatternWrite quiet (0, 0, spare, std::nullopt);
    quiet.replyReceived (dumpOf (onUnit));
    EXPECT_EQ (quiet.plannedChange(), "Nothing that plays changes (only stored data that does not sound).\n(1 byte of 123 differ.)");

    // More than 16 lines are cut with a count of the rest.
    Pattern all = patternFrom ("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", 8);
    // All sixteen steps differ, and so do step count and triplet, which makes 18 lines. The first
    // 16 reach step 14 and leave 2 to be counted. Steps 9 to 14 are listed although the old
    // pattern stops after 8, because the comparison covers every stored step.
    Pattern other = patternFrom ("2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2", 16);
    other.triplet = true;
    PatternWrite many (0, 0, other, std::nullopt);
    many.replyReceived (dumpOf (all));
    const auto text = many.plannedChange();
    EXPECT_TRUE (text.starts_with ("Step count: 8 -> 16\nTriplet: off -> on\nStep 1: ")) << text;
    EXPECT_NE (text.find ("\nStep 14: C#0 -> D0\n... and 2 more\n("), std::string::npos) << text;

    // Both byte fields are filled by hand and no reply is fed. Equal bytes get a sentence of their
    // own instead of a count of zero.
    PatternWrite same (0, 0, onUnit, std::nullopt);
    same.bytesRead = same.bytesToWrite = dumpOf (onUnit);
    EXPECT_EQ (same.plannedChange(), "No bytes change: the slot's own 123 bytes go back exactly as read.");
}

// Whatever the unit answers, the next step is to read the slot back, since only that shows what it
// stored. A refusal code, an unknown code and a malformed reply all lead to awaitingReadBack and
// differ only in the text kept in status.
TEST (PatternWrite, TheStatusAnswerIsNotedAndTheReadBackAlwaysFollows)
{
    struct Case
    {
        Bytes reply;
        std::string status;
    };
    const Case cases[] = {
        { writeStatusReply ({ 0x00, 0x00 }), "the unit replied 01 00 00 (LIKELY \"accepted\")" },
        { writeStatusReply ({ 0x00, 0x01 }), "the unit replied 01 00 01 (LIKELY \"NOT accepted\")" },
        { writeStatusReply ({ 0x05, 0x7F }), "the unit replied 01 05 7F (a status code not seen before)" },
        { { 0xF0, 0x00, 0x20, 0x32, 0x01, 0xF7 }, "the unit replied with something unexpected: F0 00 20 32 01 F7" },
    };
    for (const auto& c : cases)
    {
        PatternWrite w (0, 0, edited, std::nullopt);
        w.replyReceived (dumpOf (onUnit));
        // Skips the go-ahead and the second read, which have a test of their own. Without this
        // line the reply would be ignored, because replies change nothing while the go-ahead is
        // awaited.
        w.phase = Phase::awaitingStatus;
        w.replyReceived (c.reply);
        EXPECT_EQ (w.status, c.status);
        EXPECT_EQ (w.phase, Phase::awaitingReadBack);
        EXPECT_EQ (w.log.back(), "Wrote group 1, pattern 1: " + c.status + ".");
    }
}

// The read-back is held against the bytes sent, not against a decoded pattern, so a difference
// that does not sound counts too.
TEST (PatternWrite, TheReadBackIsComparedByteForByte)
{
    const auto read = dumpOf (onUnit);
    const auto sent = dumpOf (edited);
    // Gives each outcome a fresh write that has already had its status answer, so that the next
    // reply is taken as the read-back.
    const auto atReadBack = [&]
    {
        PatternWrite w (0, 0, edited, std::nullopt);
        w.replyReceived (read);
        w.phase = Phase::awaitingStatus;
        w.replyReceived (writeStatusReply ({ 0, 0 }));
        return w;
    };

    auto same = atReadBack();
    same.replyReceived (sent);
    EXPECT_EQ (same.result, Result::identical);
    EXPECT_EQ (same.log.back(), "Read back group 1, pattern 1: IDENTICAL to what was sent (all 123 bytes).");

    // Fifteen places: twelve are listed.
    Bytes fifteen = sent;
    // Changes offsets 45, 47 and so on up to 73, the low nibbles of accent entries 1 to 15. The
    // twelfth is 45 + 2 * 11 = 67, the last one listed before the three dots.
    for (std::size_t i = 0; i < 15; ++i)
        fifteen[44 + 2 * i + 1] ^= 0x01;
    auto many = atReadBack();
    many.replyReceived (fifteen);
    EXPECT_EQ (many.result, Result::differs);
    const auto& line = many.log.back();
    EXPECT_TRUE (line.starts_with ("Read back group 1, pattern 1: DIFFERS from what was sent, 15 places (sent -> read): offset 45: "))
        << line;
    EXPECT_TRUE (line.ends_with ("; offset 67: 00 -> 01; ...")) << line;

    // A read-back equal to the first read means the write left no trace, and a closing sentence
    // says so. The sent value comes first: 09 -> 08 at offset 15 means pitch 25 was sent and 24 is
    // still there.
    auto unchanged = atReadBack();
    unchanged.replyReceived (read);
    EXPECT_EQ (unchanged.log.back(),
               "Read back group 1, pattern 1: DIFFERS from what was sent, 4 places (sent -> read): offset 15: 09 -> 08; "
               "offset 20: 01 -> 00; offset 21: 0F -> 00; offset 118: 09 -> 0D The slot still holds what it held before the write.");

    // This reply matches neither the bytes sent nor the earlier read, so the closing sentence is
    // absent. One difference also takes the singular "place".
    auto one = atReadBack();
    one.replyReceived (flipped (sent, { 80 }));
    EXPECT_EQ (one.log.back(), "Read back group 1, pattern 1: DIFFERS from what was sent, 1 place (sent -> read): offset 80: 00 -> 01");
}

// A restore sends the kept bytes as they are instead of encoding a pattern, and toWrite is only
// their decoded form. The address inside those bytes must therefore name the slot being written.
TEST (PatternWrite, ARestoreWritesTheGivenBytesOfItsOwnSlotOnly)
{
    const auto before = dumpOf (onUnit, 1, 2);
    auto w = PatternWrite::restoring (1, 2, before);
    EXPECT_EQ (w.mode, PatternWrite::Mode::restore);
    EXPECT_EQ (w.toWrite, onUnit);
    w.replyReceived (dumpOf (edited, 1, 2));
    EXPECT_EQ (w.bytesToWrite, before);
    EXPECT_EQ (w.phase, Phase::awaitingGoAhead);

    // When the slot already equals the kept bytes there is nothing to send. That has its own
    // result, nothingToWrite, apart from nothingWritten, which stands for a refusal.
    auto again = PatternWrite::restoring (1, 2, before);
    again.replyReceived (before);
    EXPECT_EQ (again.result, Result::nothingToWrite);
    EXPECT_EQ (again.log.back(), "Nothing written: group 2, pattern 3 already holds exactly what it held before the write.");

    // Both refusals come from restoring itself, before any reply. Bytes 8 and 9 of before hold 01
    // 02, which does not match a request for pattern index 3.
    EXPECT_EQ (PatternWrite::restoring (1, 3, before).log.back(), "Nothing written: the bytes to restore belong to another slot.");
    EXPECT_EQ (PatternWrite::restoring (1, 2, { 0xF0, 0xF7 }).log.back(),
               "Nothing written: the bytes to restore do not decode (Pattern dump: expected 123 bytes, got 2.).");
}

// The slot can change while the question waits for an answer. goAhead therefore calls for a second
// read, and only a reply equal to the first in every byte leads on to awaitingStatus.
TEST (PatternWrite, AfterTheGoAheadTheSlotIsReadAgainAndAnyChangeWritesNothing)
{
    const auto read = dumpOf (onUnit);
    const auto asked = [&]
    {
        PatternWrite w (0, 0, edited, std::nullopt);
        w.replyReceived (read);
        return w;
    };

    auto same = asked();
    same.goAhead();
    EXPECT_EQ (same.phase, Phase::awaitingRecheck);
    same.replyReceived (read);
    EXPECT_EQ (same.phase, Phase::awaitingStatus);
    EXPECT_EQ (same.bytesRead, read);
    EXPECT_EQ (same.log.back(), "Read group 1, pattern 1 again after the go-ahead: unchanged.");

    struct Case
    {
        Bytes reread;
        std::string line;
    };
    // In the second case the slot has come to hold exactly what was going to be written. It is
    // refused all the same, because the comparison is with the first read and not with
    // bytesToWrite.
    const Case cases[] = {
        { flipped (read, { 40 }),
          "Nothing written: the unit's copy of group 1, pattern 1 has changed while the question was open (1 byte differs). "
          "It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot." },
        { dumpOf (edited),
          "Nothing written: the unit's copy of group 1, pattern 1 has changed while the question was open (4 bytes differ). "
          "It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot." },
    };
    for (const auto& c : cases)
    {
        auto w = asked();
        w.goAhead();
        w.replyReceived (c.reread);
        EXPECT_EQ (w.result, Result::nothingWritten);
        EXPECT_EQ (w.log.back(), c.line);
        EXPECT_EQ (w.bytesRead, read) << "what was read before the question is kept";
    }

    // A send all goes on without a question; neither works in another phase.
    auto unasked = asked();
    // This goes straight to awaitingStatus with no second read, so the first read is the one
    // relied on.
    unasked.goAheadWithoutAsking();
    EXPECT_EQ (unasked.phase, Phase::awaitingStatus);
    unasked.goAhead();
    EXPECT_EQ (unasked.phase, Phase::awaitingStatus);
    PatternWrite reading (0, 0, edited, std::nullopt);
    // No reply has come yet, so there are no bytes to send and both calls must leave the phase
    // alone.
    reading.goAhead();
    reading.goAheadWithoutAsking();
    EXPECT_EQ (reading.phase, Phase::awaitingRead);
}

// A restore replaces the whole slot, so it need not understand what is there. It still has to see
// that the reply is a dump from the right slot.
TEST (PatternWrite, ARestoreWritesOverADamagedSlotButOnlyOverItsOwn)
{
    const auto before = dumpOf (onUnit);
    auto damaged = dumpOf (edited);
    damaged[12] = 0x10; // a pitch nibble out of range
    auto damagedElsewhere = damaged;
    // Byte 9 holds the pattern index. This reply now has two faults, and the wrong address is the
    // one that gets reported.
    damagedElsewhere[9] = 0x05;

    struct Case
    {
        const char* what;
        Bytes read;
        Phase phase;
        std::string line;
    };
    // Cutting off the last byte leaves the address in bytes 8 and 9 intact, so the slot can still
    // be recognised. The 11-byte status reply is no dump and is refused with the decoder's text.
    const Case cases[] = {
        { "does not decode",
          damaged,
          Phase::awaitingGoAhead,
          "Read group 1, pattern 1: 123 bytes, does not decode (Pattern dump: byte 12 (pitch, step 1) is 10; each byte "
          "of a nibble pair must be 00-0F.); the kept bytes are written over it." },
        { "cut short",
          Bytes (damaged.begin(), damaged.end() - 1),
          Phase::awaitingGoAhead,
          "Read group 1, pattern 1: 122 bytes, does not decode (Pattern dump: expected 123 bytes, got 122.); the kept "
          "bytes are written over it." },
        { "damaged and addressed to another slot",
          damagedElsewhere,
          Phase::finished,
          "Nothing written: asked for group 1, pattern 1 but the reply is addressed 00 05." },
        { "not a dump at all",
          writeStatusReply ({ 0, 0 }),
          Phase::finished,
          "Nothing written: the read of group 1, pattern 1 did not decode (Pattern dump: expected 123 bytes, got 11.)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto w = PatternWrite::restoring (0, 0, before);
        w.replyReceived (c.read);
        EXPECT_EQ (w.phase, c.phase);
        EXPECT_EQ (w.log.back(), c.line);
        if (c.phase == Phase::awaitingGoAhead)
        {
            EXPECT_EQ (w.bytesToWrite, before);
            // The damaged reply is kept just as it came, with 122 bytes in the cut case.
            EXPECT_EQ (w.bytesRead, c.read);
        }
        else
        {
            EXPECT_EQ (w.result, Result::nothingWritten);
        }
    }

    // The question cannot say what a damaged slot plays, only that it goes.
    auto w = PatternWrite::restoring (0, 0, before);
    // Five bytes differ: the four that separate onUnit from edited, and byte 12, where before has
    // 01 and the damaged slot has 10.
    w.replyReceived (damaged);
    EXPECT_EQ (w.plannedChange(),
               "The slot as read does not decode (Pattern dump: byte 12 (pitch, step 1) is 10; each byte of a nibble "
               "pair must be 00-0F.): the kept bytes replace all of it.\n(5 bytes of 123 differ.)");

    // A pattern write still refuses a slot it cannot read.
    PatternWrite write (0, 0, onUnit, std::nullopt);
    // Unlike a restore, this write must take the carried bytes from the slot before it can encode,
    // so it depends on a reply that decodes.
    write.replyReceived (damaged);
    EXPECT_EQ (write.result, Result::nothingWritten);
}
