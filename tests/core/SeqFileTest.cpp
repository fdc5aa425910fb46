/*
 * Tests reading and writing .seq files against bytes built by hand and one file from disk. The
 * layout is a 4-byte magic, then device name, version and pattern record, each behind a 4-byte
 * big-endian length; the texts are UTF-16 and the record is bytes 10 to 121 of a pattern dump.
 * readSeq returns header, pattern and extras, or an error with a file offset, and writeSeq takes
 * those three back. The helpers join parts without checking them, so a case can state a wrong
 * length or stop anywhere.
 */
#include "core/files/PatternFileLimits.h"
#include "core/files/SeqFile.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

using namespace zarn::fileformat;
using zarn::protocol::Bytes;
using zarn::protocol::DumpExtras;
using zarn::domain::Pattern;

using kelvane::test::join;

namespace
{
Bytes zeros (std::size_t n) { return Bytes (n, 0x00); }

const Bytes magic { 0x23, 0x98, 0x54, 0x76 };

/** The record of a default pattern with zero extras: dump bytes 10-121. */
Bytes defaultRecord()
{
    // The first 100 zeros cover dump bytes 10 to 109: two extras, 32 bytes each for pitch, accent
    // and slide, and the triplet pair. The nibble pair 01 00 is step count 16, followed by two
    // more extras. In the tie mask a set bit means not tied, in the rest mask a clear bit means no
    // rest. Together that is 112 bytes.
    return join ({ zeros (2 + 32 + 32 + 32 + 2), { 0x01, 0x00 }, zeros (2), { 0x0F, 0x0F, 0x0F, 0x0F }, zeros (4) });
}

// Passing empty later parts ends the file early, which is how the cut-off cases are made.
Bytes seqWith (Bytes lengthAndDevice, Bytes lengthAndVersion, Bytes recordLength, Bytes record)
{
    return join ({ magic, lengthAndDevice, lengthAndVersion, recordLength, record });
}

// With td3, v1 and len112 the record starts at offset 4 + 8 + 6 + 4 = 22, and a whole file has 22
// + 112 = 134 bytes. The expected errors use both numbers.
const Bytes td3 { 0x00, 0x00, 0x00, 0x04, 0x00, 0x54, 0x00, 0x33 }; // "T3"
const Bytes v1 { 0x00, 0x00, 0x00, 0x02, 0x00, 0x31 }; // "1"
const Bytes len112 { 0x00, 0x00, 0x00, 0x70 };
} // namespace

// The exact round trip depends on handing back the header that was read. The default header has a
// longer device name and would change the file's length.
TEST (SeqFile, ReadsTheFileSynthTribeWroteAndWritesItBackByteForByte)
{
    const auto file = kelvane::test::readBytes (kelvane::test::dataPath ("real/seq/bass_line_16.seq"));
    // 4 for the magic, 4 + 8 for "TD-3", 4 + 10 for "1.3.7" and 4 + 112 for the record make 146.
    ASSERT_EQ (file.size(), 146u);

    const auto read = readSeq (file);
    ASSERT_TRUE (read.contents.has_value()) << read.error;
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.contents->header.device, u"TD-3");
    EXPECT_EQ (read.contents->header.deviceAscii(), "TD-3");
    EXPECT_EQ (read.contents->header.versionAscii(), "1.3.7");
    EXPECT_EQ (read.contents->pattern.stepCount, 16);
    EXPECT_EQ (read.contents->pattern.steps[0].pitch, 0x13);
    EXPECT_EQ (read.contents->extras, (DumpExtras { 0, 0, 0, 0, 0, 0 }));

    const auto written = writeSeq (read.contents->pattern, read.contents->extras, read.contents->header);
    ASSERT_TRUE (written.bytes.has_value()) << written.error;
    EXPECT_EQ (*written.bytes, file);
}

// Pitch and accent belong to note-memory entries, while ties and rests are one bit per step, four
// steps to a nibble. Steps 1 to 4 sit in the second byte of a mask, so tying step 2 clears bit 1
// there and turns 0F into 0D.
TEST (SeqFile, WritesTheDefaultHeaderAndRecordExactly)
{
    Pattern p;
    p.steps[0].pitch = 0x24;
    p.steps[0].accent = true;
    p.steps[1].tie = true;
    p.stepCount = 12;
    p.location = zarn::domain::Location { 2, 7 };

    const SeqHeader header; // "TD-3-MO" / "2.0.1"
    const auto expected = join ({
        magic,
        { 0x00, 0x00, 0x00, 0x0E }, //                                  device name length 14
        { 0x00, 'T', 0x00, 'D', 0x00, '-', 0x00, '3', 0x00, '-', 0x00, 'M', 0x00, 'O' },
        { 0x00, 0x00, 0x00, 0x0A }, //                                  version length 10
        { 0x00, '2', 0x00, '.', 0x00, '0', 0x00, '.', 0x00, '1' },
        { 0x00, 0x00, 0x00, 0x70 }, //                                  record length 112
        { 0x00, 0x05 }, //                                              dump bytes 10-11 (extras)
        { 0x02, 0x04 }, zeros (30), //                                  pitch 24 of entry 1
        { 0x00, 0x01 }, zeros (30), //                                  accent of entry 1
        zeros (32), //                                                  no slides
        { 0x00, 0x00 }, //                                              not triplet
        { 0x00, 0x0C }, //                                              step count 12
        { 0x06, 0x07 }, //                                              dump bytes 112-113 (extras)
        { 0x0F, 0x0D, 0x0F, 0x0F }, //                                  untied: all but step 2
        { 0x00, 0x00, 0x00, 0x00 }, //                                  no rests
    });
    ASSERT_EQ (expected.size(), 152u);

    // The first two values are the address, which has no place in the record. The other four
    // become dump bytes 10, 11, 112 and 113.
    const DumpExtras extras { 0x02, 0x07, 0x00, 0x05, 0x06, 0x07 };
    const auto written = writeSeq (p, extras, header);
    ASSERT_TRUE (written.bytes.has_value()) << written.error;
    EXPECT_EQ (*written.bytes, expected) << zarn::protocol::toHex (*written.bytes);

    // The address is not stored: it reads back as group and pattern 0.
    const auto read = readSeq (expected);
    ASSERT_TRUE (read.contents.has_value()) << read.error;
    EXPECT_EQ (read.contents->header, header);
    // Only the location is removed before comparing, so everything else in the pattern has to
    // survive the trip.
    auto withoutLocation = p;
    withoutLocation.location.reset();
    EXPECT_EQ (read.contents->pattern, withoutLocation);
    EXPECT_EQ (read.contents->extras, (DumpExtras { 0x00, 0x00, 0x00, 0x05, 0x06, 0x07 }));
}

// deviceAscii replaces a character outside ASCII with a question mark, but the header keeps the
// UTF-16 text. Writing has to use that text, or the second file would differ from the first.
TEST (SeqFile, KeepsTextsItCannotShowInAscii)
{
    SeqHeader header { u"TD\u00e9-3", u"" };
    EXPECT_EQ (header.deviceAscii(), "TD?-3");

    const auto written = writeSeq (Pattern {}, {}, header);
    ASSERT_TRUE (written.bytes.has_value());
    // 128 is the fixed part: 4 for the magic, three lengths of 4 and the 112-byte record. Five
    // UTF-16 units of name add 10 and the empty version adds nothing.
    EXPECT_EQ (written.bytes->size(), 128u + 10u);
    const auto read = readSeq (*written.bytes);
    ASSERT_TRUE (read.contents.has_value()) << read.error;
    EXPECT_EQ (read.contents->header, header);
    EXPECT_EQ (*writeSeq (read.contents->pattern, read.contents->extras, read.contents->header).bytes, *written.bytes);
}

// Each case is sound up to its one fault, so the expected text shows which check caught it. A bad
// length is reported at the byte after its field: 8 for the name, 16 for the version and 22 for
// the record.
TEST (SeqFile, RefusesEveryFileWhoseLayoutDoesNotAddUp)
{
    const auto record = defaultRecord();
    auto badRecord = record;
    // Index 100 of the record is dump byte 110, because the record starts at dump byte 10.
    badRecord[100] = 0x00; // step count 00 00
    badRecord[101] = 0x00;

    struct Case
    {
        const char* what;
        Bytes file;
        std::string error;
    };

    // FF FF FF FE is even, so oddness cannot be what stops it; added to offset 8 in 32 bits it
    // would wrap round to 6 and look like a short file. Record length and file size must match
    // exactly, so one byte over is refused just like one byte short.
    const std::vector<Case> cases {
        { "empty", {}, "The file is empty (offset 0)." },
        { "too short for the magic", { 0x23, 0x98 }, "Not a SynthTribe .seq: it does not start 23 98 54 76 (it starts 23 98) (offset 0)." },
        { "another magic", { 0x4D, 0x54, 0x68, 0x64, 0x00 }, "Not a SynthTribe .seq: it does not start 23 98 54 76 (it starts 4D 54 68 64) (offset 0)." },
        { "only the magic", magic, "The file ends inside the device name length (offset 4)." },
        { "odd device name length", seqWith ({ 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c' }, v1, len112, record), "The device name length is 3, which is odd: not UTF-16 (offset 8)." },
        { "device name too long", seqWith ({ 0x00, 0x00, 0x01, 0x02 }, {}, {}, {}), "The device name length is 258 bytes, more than any .seq seen (offset 8)." },
        { "a length near 2^32", seqWith ({ 0xFF, 0xFF, 0xFF, 0xFE }, {}, {}, {}), "The device name length is 4294967294 bytes, more than any .seq seen (offset 8)." },
        { "cut inside the device name", seqWith ({ 0x00, 0x00, 0x00, 0x04, 0x00 }, {}, {}, {}), "The file ends inside the device name (offset 8)." },
        { "cut inside the version length", seqWith (td3, { 0x00, 0x00 }, {}, {}), "The file ends inside the version length (offset 12)." },
        { "odd version length", seqWith (td3, { 0x00, 0x00, 0x00, 0x01, 0x31 }, {}, {}), "The version length is 1, which is odd: not UTF-16 (offset 16)." },
        { "cut inside the version", seqWith (td3, { 0x00, 0x00, 0x00, 0x02, 0x00 }, {}, {}), "The file ends inside the version (offset 16)." },
        { "cut before the record length", seqWith (td3, v1, { 0x00, 0x00, 0x00 }, {}), "The file ends before the pattern record's length (offset 18)." },
        { "another record length", seqWith (td3, v1, { 0x00, 0x00, 0x00, 0x6F }, record), "The pattern record is 111 bytes; the one .seq seen had 112. Not read, rather than guessed at (offset 22)." },
        { "one byte short", seqWith (td3, v1, len112, Bytes (record.begin(), record.end() - 1)), "The file is 133 bytes; with a 112-byte record it should be 134. Not read, rather than guessed at (offset 22)." },
        { "one byte over", seqWith (td3, v1, len112, join ({ record, { 0x00 } })), "The file is 135 bytes; with a 112-byte record it should be 134. Not read, rather than guessed at (offset 22)." },
        { "a record that does not decode", seqWith (td3, v1, len112, badRecord), "The pattern record does not decode: Pattern dump: step count (bytes 110-111) is 0; expected 1 to 16. (dump offsets; the record starts at file offset 22 = dump offset 10) (offset 22)." },
    };

    for (const auto& c : cases)
    {
        const auto read = readSeq (c.file);
        EXPECT_EQ (read.error, c.error) << c.what;
        // A refused file must leave no contents, or a caller could take a partly read pattern for
        // a whole one.
        EXPECT_FALSE (read.contents.has_value()) << c.what;
    }

    // The fixture itself is sound: the same parts with the right record read.
    EXPECT_EQ (readSeq (seqWith (td3, v1, len112, record)).error, "");
}

TEST (SeqFile, RefusesAHugeFileBeforeReadingIt)
{
    // The magic is right and the file is 4 bytes over the limit, so size alone stops it. Even so
    // small an excess is shown as 1.01 MB and not as the limit itself.
    auto huge = join ({ magic, Bytes (maxPatternFileBytes, 0x00) });
    EXPECT_EQ (readSeq (huge).error, "The file is 1.01 MB, more than any pattern file can be; not read (offset 0).");
}

// writeSeq passes on the refusal of the dump encoder and returns no bytes. 17 is the first step
// count over the limit.
TEST (SeqFile, WriteFailsWithTheEncodersText)
{
    Pattern p;
    p.stepCount = 17;
    const auto written = writeSeq (p, {}, {});
    EXPECT_FALSE (written.bytes.has_value());
    EXPECT_EQ (written.error, "Not encoded: Step count is 17; it must be 1 to 16.");
}
