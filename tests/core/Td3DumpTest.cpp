/*
 * Checks the byte format of TD-3 pattern dumps: encodePatternDump and decodePatternDump must undo
 * each other for captured files, random patterns and random well-formed bytes. A dump is 123
 * bytes, and six of them travel beside the Pattern as DumpExtras, so writing a dump back unchanged
 * needs both parts of the decoded result. The refusal tests mostly edit bytes of validDump() and
 * pin the exact message, which also fixes the order in which faults are found. The remaining tests
 * cover the dump request, the write status reply and the hex and difference texts.
 */
#include "core/protocol/Td3Dump.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <random>

using namespace zarn::protocol;
using zarn::domain::Location;
using zarn::domain::Pattern;

namespace
{
Bytes zeros (std::size_t n) { return Bytes (n, 0x00); }

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}

/** A valid dump of the default pattern, the base the corruption cases edit. */
Bytes validDump()
{
    // The result is dereferenced directly, so the tests built on this base need the default
    // Pattern to stay encodable.
    return *encodePatternDump (Pattern {}, DumpExtras {}).bytes;
}

std::vector<std::filesystem::path> realDumps()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator (kelvane::test::dataPath ("real/td3-dumps")))
        if (entry.path().extension() == ".syx")
            files.push_back (entry.path());
    // directory_iterator gives no particular order; sorting makes failures appear in the same
    // order on each machine.
    std::sort (files.begin(), files.end());
    return files;
}
} // namespace

TEST (Td3DumpRequest, AddressesTheSlotAndRefusesSlotsOutsideTheMemory)
{
    // Group and pattern follow command byte 77 and are both zero-based, so the last slot, (3, 15),
    // is sent as 03 0F.
    EXPECT_EQ (td3DumpRequest (3, 15), (Bytes { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x77, 0x03, 0x0F, 0xF7 }));
    EXPECT_EQ (td3DumpRequest (0, 0), (Bytes { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x77, 0x00, 0x00, 0xF7 }));

    // Each pair is just past an end of groups 0-3 or patterns 0-15. Such a slot gives no request
    // at all; it is not clamped to the nearest one.
    for (auto [group, pattern] : { std::pair { 4, 0 }, { 0, 16 }, { 4, 16 }, { -1, 0 }, { 0, -1 } })
        EXPECT_FALSE (td3DumpRequest (group, pattern).has_value()) << group << ", " << pattern;
}

TEST (Td3Dump, EveryRealDumpDecodesAndEncodesBackToTheSameBytes)
{
    const auto files = realDumps();
    // An exact count, so that a missing capture fails here instead of shortening the loop.
    ASSERT_EQ (files.size(), 3u);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.filename().string());
        const auto bytes = kelvane::test::readBytes (file);
        ASSERT_EQ (bytes.size(), patternDumpSize);

        const auto result = decodePatternDump (bytes);
        ASSERT_TRUE (result.decoded.has_value()) << result.error;
        EXPECT_EQ (result.error, "");
        // The slot a dump names stays in the extras, as bytes 8 and 9, and decoding leaves the
        // pattern's own location empty.
        EXPECT_FALSE (result.decoded->pattern.location.has_value());

        const auto again = encodePatternDump (result.decoded->pattern, result.decoded->extras);
        ASSERT_TRUE (again.bytes.has_value()) << again.error;
        EXPECT_EQ (*again.bytes, bytes);
    }
}

TEST (Td3Dump, RealDumpsReadAsTheUnitPlaysThem)
{
    {
        // These files lie in the folder that the test above goes through, which is where their
        // decoding is asserted.
        const auto d = *decodePatternDump (kelvane::test::readBytes (kelvane::test::dataPath ("real/td3-dumps/catmidi-reply.syx"))).decoded;
        EXPECT_EQ (d.extras, (DumpExtras { 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ (d.pattern.stepCount, 4);
        EXPECT_FALSE (d.pattern.triplet);
    }
    {
        const auto d = *decodePatternDump (kelvane::test::readBytes (kelvane::test::dataPath ("real/td3-dumps/alternating-slides.syx"))).decoded;
        EXPECT_EQ (d.extras[0], 0); // group 1
        EXPECT_EQ (d.extras[1], 1); // pattern A2
        EXPECT_EQ (d.pattern.stepCount, 16);
        for (std::size_t k = 0; k < 16; ++k)
        {
            const auto& s = d.pattern.steps[k];
            // k is zero-based, so steps 1, 3, 5 and on hold 24 hex and steps 2, 4, 6 and on hold
            // 23.
            EXPECT_EQ (s.pitch, k % 2 == 0 ? 0x24 : 0x23) << k;
            EXPECT_TRUE (s.slide);
            EXPECT_FALSE (s.accent || s.tie || s.rest);
        }
    }
    {
        // Step 14 is a rest whose tie bit is clear too: both flags set, kept
        // exactly so that the dump writes back unchanged.
        const auto d = *decodePatternDump (kelvane::test::readBytes (kelvane::test::dataPath ("real/td3-dumps/readme-capture.syx"))).decoded;
        // The order is dump bytes 8, 9, 10, 11, 112, 113. Here 03 0F is the last slot, group 4 and
        // pattern 16 when counted from 1.
        EXPECT_EQ (d.extras, (DumpExtras { 0x03, 0x0F, 0x00, 0x01, 0x00, 0x00 }));
        EXPECT_TRUE (d.pattern.steps[13].rest);
        EXPECT_TRUE (d.pattern.steps[13].tie);
    }
}

TEST (Td3Dump, EncodesEveryFieldInItsPlace)
{
    Pattern p;
    p.stepCount = 5;
    p.triplet = true;
    p.location = Location { 1, 1 }; // not written: bytes 8-9 come from the extras
    p.steps[0].pitch = 0x18;
    p.steps[0].accent = true;
    p.steps[1].pitch = 0x1B;
    p.steps[1].slide = true;
    p.steps[1].tie = true;
    p.steps[2].pitch = 0xA4; // top bit carried whole
    p.steps[2].rest = true;
    // Step 10 lies beyond the step count of 5, yet its rest is still written: entries past the
    // last step are kept, not cleared.
    p.steps[9].rest = true;

    // Offsets: pitch 12-43, accent 44-75, slide 76-107, triplet 108, step count 110, tie masks
    // 114-117, rest masks 118-121, F7 at 122. Each mask is eight steps split into a high and a low
    // nibble, with the first step in bit 0. The tie on step 2 clears bit 1 of the untied mask, so
    // FF becomes FD and is sent as 0F 0D. The rest on step 3 sets bit 2, giving 00 04, and step 10
    // is the second of its eight, giving 00 02.
    const auto expected = concat ({
        { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78 }, // header, command 78
        { 0x02, 0x05, 0x00, 0x01 }, //                         extras: dump bytes 8-11
        { 0x01, 0x08, 0x01, 0x0B, 0x0A, 0x04 }, //             pitch 18, 1B, A4 of entries 1-3
        zeros (26), //                                         pitch 00 of entries 4-16
        { 0x00, 0x01 }, //                                     accent of entry 1
        zeros (30), //                                         no accent on entries 2-16
        { 0x00, 0x00, 0x00, 0x01 }, //                         slide of entry 2
        zeros (28), //                                         no slide on entries 3-16
        { 0x00, 0x01 }, //                                     triplet
        { 0x00, 0x05 }, //                                     step count 5
        { 0x03, 0x04 }, //                                     extras: dump bytes 112-113
        { 0x0F, 0x0D }, //                                     untied steps 1-8: all but step 2
        { 0x0F, 0x0F }, //                                     untied steps 9-16: all
        { 0x00, 0x04 }, //                                     rest on step 3
        { 0x00, 0x02 }, //                                     rest on step 10
        { 0xF7 },
    });
    // Catches a miscounted run of zeros in the expected bytes before the encoder is compared with
    // them.
    ASSERT_EQ (expected.size(), patternDumpSize);

    const auto encoded = encodePatternDump (p, DumpExtras { 0x02, 0x05, 0x00, 0x01, 0x03, 0x04 });
    ASSERT_TRUE (encoded.bytes.has_value()) << encoded.error;
    EXPECT_EQ (encoded.error, "");
    EXPECT_EQ (*encoded.bytes, expected) << toHex (*encoded.bytes);

    const auto decoded = decodePatternDump (expected);
    ASSERT_TRUE (decoded.decoded.has_value()) << decoded.error;
    auto withoutLocation = p;
    withoutLocation.location.reset();
    EXPECT_EQ (decoded.decoded->pattern, withoutLocation);
}

TEST (Td3Dump, ValidPatternsRoundTripWithoutTheirLocation)
{
    // A fixed seed repeats the same run, and the trace prints it on failure. The distribution's
    // algorithm is left to the standard library, so another library may draw other values.
    const unsigned seed = 20240611;
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 rng (seed);
    auto draw = [&rng] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };

    for (int round = 0; round < 300; ++round)
    {
        Pattern p;
        // Pitch takes the full 0-255 because it is sent as two nibbles. The flags are drawn
        // independently, so a tie together with a rest comes up too, as in the real capture.
        for (auto& s : p.steps)
            s = { (zarn::domain::u8) draw (0, 255), draw (0, 1) == 1, draw (0, 1) == 1, draw (0, 1) == 1, draw (0, 1) == 1 };
        p.stepCount = draw (1, 16);
        p.triplet = draw (0, 1) == 1;
        // About half the patterns carry a location, which must not come back. The ranges stay
        // within the valid slots, since encoding refuses others.
        if (draw (0, 1) == 1)
            p.location = Location { draw (0, 3), draw (0, 15) };

        DumpExtras extras {};
        // Extras go into the dump as they are, so they must be MIDI data bytes, 0 to 127.
        for (auto& b : extras)
            b = (u8) draw (0, 127);

        const auto encoded = encodePatternDump (p, extras);
        ASSERT_TRUE (encoded.bytes.has_value()) << encoded.error;
        const auto decoded = decodePatternDump (*encoded.bytes);
        ASSERT_TRUE (decoded.decoded.has_value()) << decoded.error;

        auto expected = p;
        expected.location.reset();
        ASSERT_EQ (decoded.decoded->pattern, expected) << "round " << round;
        ASSERT_EQ (decoded.decoded->extras, extras) << "round " << round;
    }
}

// The opposite direction to the test above: it starts from bytes, so it would show a bit that
// decoding drops or encoding normalizes.
TEST (Td3Dump, EveryWellFormedDumpEncodesBackToItsBytes)
{
    const unsigned seed = 7012;
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 rng (seed);
    auto draw = [&rng] (int low, int high) { return (u8) std::uniform_int_distribution<int> (low, high) (rng); };

    for (int round = 0; round < 300; ++round)
    {
        auto bytes = validDump();
        for (auto at : dumpExtrasOffsets)
            bytes[at] = draw (0, 0x7F);
        // Entry i has its pitch nibbles at 12 + 2i and 13 + 2i, its accent at 45 + 2i and its
        // slide at 77 + 2i; for i = 15 these are 42, 43, 75 and 107. The first byte of each flag
        // pair stays 00 from the base dump, because a pair such as 01 00 is refused.
        for (std::size_t i = 0; i < 16; ++i)
        {
            bytes[12 + 2 * i] = draw (0, 0x0F);
            bytes[13 + 2 * i] = draw (0, 0x0F);
            bytes[45 + 2 * i] = draw (0, 1);
            bytes[77 + 2 * i] = draw (0, 1);
        }
        bytes[109] = draw (0, 1);
        // The count is split like a pitch, high nibble first: 16 becomes 01 00 and 5 becomes 00
        // 05.
        const auto steps = draw (1, 16);
        bytes[110] = (u8) (steps >> 4);
        bytes[111] = (u8) (steps & 0x0F);
        // Bytes 114-121 are the tie and rest masks. Any nibble is valid there, whatever the step
        // count.
        for (std::size_t i = 114; i < 122; ++i)
            bytes[i] = draw (0, 0x0F);

        const auto decoded = decodePatternDump (bytes);
        ASSERT_TRUE (decoded.decoded.has_value()) << decoded.error;
        const auto again = encodePatternDump (decoded.decoded->pattern, decoded.decoded->extras);
        // again.bytes is an optional; if encoding failed it is empty and compares unequal, so that
        // fails here too.
        ASSERT_EQ (again.bytes, bytes) << "round " << round;
    }
}

TEST (Td3Dump, MaskBytesGiveTiesInvertedAndRestsAsRead)
{
    auto bytes = validDump();
    // Tie masks 0F 0F / 0F 0F: every step untied; rest masks 00 00 / 00 00.
    for (std::size_t i : { 114u, 115u, 116u, 117u })
        bytes[i] = 0x0F;
    for (std::size_t i : { 118u, 119u, 120u, 121u })
        bytes[i] = 0x00;
    auto d = *decodePatternDump (bytes).decoded;
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_FALSE (d.pattern.steps[k].tie || d.pattern.steps[k].rest) << k;

    // Tie mask 00 00 for steps 1-8: those are all tied, the rest untied.
    bytes[114] = 0x00;
    bytes[115] = 0x00;
    d = *decodePatternDump (bytes).decoded;
    // Bytes 114-115 belong to steps 1-8 alone, so indexes 0 to 7 turn tied and 8 to 15 keep their
    // 0F 0F.
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ (d.pattern.steps[k].tie, k < 8) << k;

    // Step count 01 00 is 16, the most a pattern holds.
    bytes[110] = 0x01;
    bytes[111] = 0x00;
    EXPECT_EQ (decodePatternDump (bytes).decoded->pattern.stepCount, 16);
}

TEST (Td3Dump, DecodeRefusesBadLengthsWithTheLengthMessage)
{
    const auto base = validDump();
    EXPECT_EQ (decodePatternDump (base.data(), 122).error, "Pattern dump: expected 123 bytes, got 122.");

    auto longer = base;
    // The longer dump still ends in F7, so its length is the only thing wrong with it.
    longer.push_back (0xF7);
    EXPECT_EQ (decodePatternDump (longer).error, "Pattern dump: expected 123 bytes, got 124.");

    // A null pointer counts as an empty dump whatever length is passed, hence "got 0" and not 123.
    const auto missing = decodePatternDump (nullptr, 123);
    EXPECT_EQ (missing.error, "Pattern dump: expected 123 bytes, got 0.");
    EXPECT_FALSE (missing.decoded.has_value());
    EXPECT_EQ (decodePatternDump (Bytes {}).error, "Pattern dump: expected 123 bytes, got 0.");
}

TEST (Td3Dump, DecodeNamesTheFirstBadByte)
{
    // Edits are offset and value pairs applied to a fresh valid dump. Cases that plant two faults
    // show which one is reported first.
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::size_t, u8>> edits;
        const char* error;
    };

    // Data bytes are all checked before any field, so 80 at byte 100 is named ahead of the bad
    // nibble at byte 12. Fields are then checked entry by entry: the slide of entry 1, at 76-77,
    // is named before the pitch of entry 2, at 14. Step numbers in messages count from 1, so byte
    // 17 = 13 + 2 * 2 belongs to step 3.
    const std::vector<Case> cases {
        { "another manufacturer", { { 3, 0x33 } }, "Pattern dump: does not start F0 00 20 32 00 01 0A 78 (starts F0 00 20 33 00 01 0A 78)." },
        { "another device", { { 6, 0x0B } }, "Pattern dump: does not start F0 00 20 32 00 01 0A 78 (starts F0 00 20 32 00 01 0B 78)." },
        { "a request, not a dump", { { 7, 0x77 } }, "Pattern dump: does not start F0 00 20 32 00 01 0A 78 (starts F0 00 20 32 00 01 0A 77)." },
        { "F0 as the last byte", { { 122, 0xF0 } }, "Pattern dump: last byte is F0, expected F7." },
        { "status byte in the address", { { 8, 0x80 } }, "Pattern dump: byte 8 is 80, which is not a MIDI data byte." },
        { "status byte before a field fault", { { 12, 0x10 }, { 100, 0x80 } }, "Pattern dump: byte 100 is 80, which is not a MIDI data byte." },
        { "status byte at 121", { { 121, 0xFF } }, "Pattern dump: byte 121 is FF, which is not a MIDI data byte." },
        { "low pitch nibble out of range", { { 16, 0x01 }, { 17, 0x10 } }, "Pattern dump: byte 17 (pitch, step 3) is 10; each byte of a nibble pair must be 00-0F." },
        { "high pitch nibble out of range", { { 16, 0x10 }, { 17, 0x01 } }, "Pattern dump: byte 16 (pitch, step 3) is 10; each byte of a nibble pair must be 00-0F." },
        { "accent not a flag", { { 45, 0x02 } }, "Pattern dump: bytes 44-45 (accent, step 1) are 00 02; only 00 00 (off) and 00 01 (on) have been seen on the unit." },
        { "slide of entry 1 before pitch of entry 2", { { 14, 0x7F }, { 76, 0x01 }, { 77, 0x00 } }, "Pattern dump: bytes 76-77 (slide, step 1) are 01 00; only 00 00 (off) and 00 01 (on) have been seen on the unit." },
        { "slide of entry 16", { { 106, 0x00 }, { 107, 0x11 } }, "Pattern dump: bytes 106-107 (slide, step 16) are 00 11; only 00 00 (off) and 00 01 (on) have been seen on the unit." },
        { "triplet not a flag", { { 108, 0x01 }, { 109, 0x01 } }, "Pattern dump: bytes 108-109 (triplet) are 01 01; only 00 00 (off) and 00 01 (on) have been seen on the unit." },
        { "step count nibble", { { 110, 0x10 } }, "Pattern dump: byte 110 (step count) is 10; each byte of a nibble pair must be 00-0F." },
        { "step count 0", { { 110, 0x00 }, { 111, 0x00 } }, "Pattern dump: step count (bytes 110-111) is 0; expected 1 to 16." },
        { "step count 17", { { 110, 0x01 }, { 111, 0x01 } }, "Pattern dump: step count (bytes 110-111) is 17; expected 1 to 16." },
        { "tie mask of steps 9-16", { { 117, 0x1F } }, "Pattern dump: byte 117 (tie, steps 9-16) is 1F; each byte of a nibble pair must be 00-0F." },
        { "rest masks checked in order", { { 120, 0x10 }, { 119, 0x20 } }, "Pattern dump: byte 119 (rest, steps 1-8) is 20; each byte of a nibble pair must be 00-0F." },
        { "rest mask of steps 9-16", { { 120, 0x10 } }, "Pattern dump: byte 120 (rest, steps 9-16) is 10; each byte of a nibble pair must be 00-0F." },
    };

    for (const auto& c : cases)
    {
        // A new base for each case keeps the edits of one from leaking into the next.
        auto bytes = validDump();
        for (auto [at, value] : c.edits)
            bytes[at] = value;
        const auto result = decodePatternDump (bytes);
        EXPECT_EQ (result.error, c.error) << c.what;
        EXPECT_FALSE (result.decoded.has_value()) << c.what;
    }
}

TEST (Td3Dump, PitchNibblesCarryTheWholeByte)
{
    auto bytes = validDump();
    bytes[12] = 0x0A;
    bytes[13] = 0x04;
    const auto d = *decodePatternDump (bytes).decoded;
    // A4 is above 7F and could not be sent as one MIDI data byte; as nibbles it is 0A * 16 + 04.
    EXPECT_EQ (d.pattern.steps[0].pitch, 0xA4);
    EXPECT_EQ (*encodePatternDump (d.pattern, d.extras).bytes, bytes);
}

TEST (Td3Dump, EncodeRefusesInvalidPatternsAndNonDataExtras)
{
    Pattern tooLong;
    tooLong.stepCount = 17;
    const auto a = encodePatternDump (tooLong, {});
    EXPECT_FALSE (a.bytes.has_value());
    EXPECT_EQ (a.error, "Not encoded: Step count is 17; it must be 1 to 16.");

    Pattern misplaced;
    // Location counts from 0 but the message from 1, so group 4 is reported as 5. The location is
    // validated even though it is not written to the dump.
    misplaced.location = Location { 4, 0 };
    EXPECT_EQ (encodePatternDump (misplaced, {}).error, "Not encoded: Group is 5; it must be 1 to 4.");

    // 7F is the highest data byte and passes; 80 has the top bit set, which marks a MIDI status
    // byte and cannot stand inside the message.
    const auto b = encodePatternDump (Pattern {}, DumpExtras { 0x00, 0x7F, 0x00, 0x00, 0x00, 0x80 });
    EXPECT_FALSE (b.bytes.has_value());
    EXPECT_EQ (b.error, "Not encoded: carried-over byte 80 is not a MIDI data byte.");
}

TEST (Td3WriteStatusReply, OnlyTheExactElevenByteShapeIsAStatus)
{
    const Bytes accepted { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01, 0x00, 0x00, 0xF7 };
    EXPECT_EQ (writeStatusReply ({ 0x00, 0x00 }), accepted);
    EXPECT_EQ (readWriteStatusReply (accepted), (WriteStatus { 0x00, 0x00 }));
    // A status other than 00 00 is still read and returned; the reader checks the shape of the
    // reply and leaves its meaning to the caller.
    EXPECT_EQ (readWriteStatusReply (writeStatusReply ({ 0x00, 0x01 })), (WriteStatus { 0x00, 0x01 }));

    // Edits a copy, so accepted stays intact for the next case.
    auto withEdit = [&accepted] (std::size_t at, u8 value)
    {
        auto b = accepted;
        b[at] = value;
        return b;
    };
    auto longer = accepted;
    // The extra byte goes in before F7, so start and end are both right and only the length, 12,
    // is wrong.
    longer.insert (longer.end() - 1, 0x00);

    // In turn: wrong command, wrong header, a status byte in each of the two status places, a
    // missing F7, one byte too many, and nothing at all.
    for (const auto& other : { withEdit (7, 0x78), withEdit (3, 0x33), withEdit (8, 0x80), withEdit (9, 0xF7), withEdit (10, 0x00), longer, Bytes {} })
        EXPECT_FALSE (readWriteStatusReply (other).has_value()) << toHex (other);
}

TEST (Td3Text, HexAndByteDifferences)
{
    const Bytes header { 0xF0, 0x00, 0x20, 0x32 };
    EXPECT_EQ (toHex (header), "F0 00 20 32");
    EXPECT_EQ (toHex (header.data(), 1), "F0");
    EXPECT_EQ (toHex (Bytes { 0xab }), "AB");
    EXPECT_EQ (toHex (Bytes {}), "");

    const auto a = validDump();
    EXPECT_TRUE (byteDifferences (a, a).empty());

    const Bytes shorter (a.begin(), a.end() - 1);
    // The missing last byte shows up only as a length difference, not also as a changed offset.
    EXPECT_EQ (byteDifferences (a, shorter), (std::vector<std::string> { "length 123 -> 122 bytes" }));

    auto b = shorter;
    b[5] = 0x7F;
    b[100] = 0x0A;
    // Offsets within the shared length come first, in rising order, and the length comes last.
    EXPECT_EQ (byteDifferences (a, b), (std::vector<std::string> { "offset 5: 01 -> 7F", "offset 100: 00 -> 0A", "length 123 -> 122 bytes" }));
}
