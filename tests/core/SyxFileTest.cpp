/*
 * Tests how a .syx file is split into SysEx messages, which run from F0 to F7, and how the pattern
 * dumps among them are found. readSyx keeps the complete messages in one list and the decoded
 * patterns in another, each with its message index and file offset, and turns what it cannot use
 * into notes. describeForList then makes the line of text for one found pattern. The inputs are
 * dumps from disk joined with cut or stray bytes; a dump is 123 bytes long, and the expected
 * offsets build on that.
 */
#include "core/files/PatternFileLimits.h"
#include "core/files/SyxFile.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

using namespace zarn::fileformat;
using zarn::protocol::Bytes;
using zarn::protocol::DumpExtras;
using zarn::domain::Pattern;

namespace
{
Bytes realDump (const char* name)
{
    return kelvane::test::readBytes (kelvane::test::dataPath (std::string ("real/td3-dumps/") + name));
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}

// Counts up from 00. n must not exceed 240, or the run would contain F0 and start a message.
Bytes run (std::size_t n)
{
    Bytes out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back ((zarn::protocol::u8) i);
    return out;
}
} // namespace

TEST (SyxFile, AnEmptyFileHoldsNothingAndSaysSo)
{
    const auto c = readSyx ({});
    EXPECT_TRUE (c.messages.empty());
    EXPECT_TRUE (c.patterns.empty());
    EXPECT_EQ (c.notes, (std::vector<std::string> { "The file is empty." }));
}

// message is an index into messages and offset counts bytes from the start of the file. The second
// dump therefore has index 1 and offset 123, the length of the first.
TEST (SyxFile, FindsEveryDumpInFileOrder)
{
    const auto first = realDump ("catmidi-reply.syx");
    const auto second = realDump ("readme-capture.syx");
    const auto c = readSyx (join ({ first, second }));

    EXPECT_TRUE (c.notes.empty());
    ASSERT_EQ (c.messages.size(), 2u);
    EXPECT_EQ (c.messages[0], first);
    EXPECT_EQ (c.messages[1], second);
    ASSERT_EQ (c.patterns.size(), 2u);
    EXPECT_EQ (c.patterns[0].message, 0);
    EXPECT_EQ (c.patterns[0].offset, 0u);
    EXPECT_EQ (c.patterns[1].message, 1);
    EXPECT_EQ (c.patterns[1].offset, 123u);
    // The first two extras are the address as stored, counted from zero, so 03 0F is group 4,
    // pattern 16.
    EXPECT_EQ (c.patterns[1].extras, (DumpExtras { 0x03, 0x0F, 0x00, 0x01, 0x00, 0x00 }));
    EXPECT_EQ (c.patterns[1].pattern, zarn::protocol::decodePatternDump (second).decoded->pattern);

    // One note on step 1, rests on 2-4, and ties from step 5 that continue nothing.
    EXPECT_EQ (describeForList (c.patterns[0]), "group 1, pattern 1: 1 note in 4 steps");
}

// What is kept depends on the fault. A complete message that is no dump stays in messages and
// merely has no pattern, while a message without its F7 and bytes outside any message appear only
// in the notes. The notes follow file order.
TEST (SyxFile, EverythingThatIsNotAPatternBecomesANote)
{
    const auto dump = realDump ("alternating-slides.syx");
    Bytes cut (dump.begin(), dump.end() - 1); // its F7 is missing

    struct Case
    {
        const char* what;
        Bytes file;
        std::size_t messages;
        std::vector<std::size_t> patternOffsets;
        std::vector<std::string> notes;
    };

    // A new F0 ends an unfinished message, so the dump behind the 122-byte cut one is still found,
    // at offset 122. Up to 8 stray bytes are printed in full; of twelve, the first 8 and three
    // dots. In the last case the second dump starts at 123 + 1 + 4 = 128, and the 90 inside the
    // short message does not end it. The notes number messages from one, the message field from
    // zero.
    const std::vector<Case> cases {
        { "a dump without its F7 before a valid one",
          join ({ cut, dump }),
          1,
          { 122 },
          { "A message starting at offset 0 has no F7 (122 bytes). Not read as a pattern." } },
        { "a dump cut short at the end of the file",
          join ({ dump, cut }),
          1,
          { 0 },
          { "A message starting at offset 123 has no F7 (122 bytes). Not read as a pattern." } },
        { "an empty SysEx message",
          { 0xF0, 0xF7 },
          1,
          {},
          { "Message 1 at offset 0 (2 bytes) is not a pattern dump: Pattern dump: expected 123 bytes, got 2." } },
        { "one stray byte",
          { 0x41 },
          0,
          {},
          { "1 byte outside any SysEx message at offset 0 (41). Kept out of the pattern list." } },
        { "twelve stray bytes before a dump",
          join ({ run (12), dump }),
          1,
          { 12 },
          { "12 bytes outside any SysEx message at offset 0 (00 01 02 03 04 05 06 07 ...). Kept out of the pattern list." } },
        { "eight stray bytes",
          run (8),
          0,
          {},
          { "8 bytes outside any SysEx message at offset 0 (00 01 02 03 04 05 06 07). Kept out of the pattern list." } },
        { "a stray F7 between dumps and a status byte inside a message",
          join ({ dump, { 0xF7 }, { 0xF0, 0x90, 0x7F, 0xF7 }, dump }),
          3,
          { 0, 128 },
          { "1 byte outside any SysEx message at offset 123 (F7). Kept out of the pattern list.",
            "Message 2 at offset 124 (4 bytes) is not a pattern dump: Pattern dump: expected 123 bytes, got 4." } },
    };

    for (const auto& c : cases)
    {
        const auto read = readSyx (c.file);
        EXPECT_EQ (read.messages.size(), c.messages) << c.what;
        EXPECT_EQ (read.notes, c.notes) << c.what;
        std::vector<std::size_t> offsets;
        for (const auto& p : read.patterns)
            offsets.push_back (p.offset);
        EXPECT_EQ (offsets, c.patternOffsets) << c.what;
    }

    // The broken first message is not kept, so the valid dump is message 0.
    EXPECT_EQ (readSyx (join ({ cut, dump })).patterns.at (0).message, 0);
}

TEST (SyxFile, AFileLargerThanAnyPatternFileIsNotRead)
{
    Bytes huge;
    const auto dump = realDump ("catmidi-reply.syx");
    // Only whole, valid dumps are appended, so nothing but the size can be the reason for
    // refusing. The loop stops less than one dump over the limit.
    while (huge.size() <= maxPatternFileBytes)
        huge.insert (huge.end(), dump.begin(), dump.end());

    const auto c = readSyx (huge);
    EXPECT_TRUE (c.messages.empty());
    EXPECT_TRUE (c.patterns.empty());
    EXPECT_EQ (c.notes, (std::vector<std::string> { "The file is 1.01 MB, more than any pattern file can be (at most 1 MB); not read." }));
}

// An address in range is shown counted from one. A group above 3 or a pattern above 15 has no such
// name and is shown as two hex bytes, so pattern 16 appears as 10.
TEST (SyxFile, DescribesAddressNotesStepsAndTriplet)
{
    // The first steps, as many as notes says, each start a note, because their rest flag is
    // cleared and ties are off by default. Message index and offset are left at zero, as neither
    // appears in the text.
    auto found = [] (DumpExtras extras, int notes, int stepCount, bool triplet)
    {
        Pattern p;
        for (auto& s : p.steps)
            s.rest = true;
        for (int k = 0; k < notes; ++k)
            p.steps[(std::size_t) k].rest = false;
        p.stepCount = stepCount;
        p.triplet = triplet;
        return SyxPattern { 0, 0, p, extras };
    };

    struct Case
    {
        DumpExtras extras;
        int notes, stepCount;
        bool triplet;
        const char* text;
    };

    const std::vector<Case> cases {
        { { 1, 10, 0, 0, 0, 0 }, 3, 16, false, "group 2, pattern 11: 3 notes in 16 steps" },
        { { 3, 15, 0, 0, 0, 0 }, 1, 8, true, "group 4, pattern 16: 1 note in 8 steps, triplet" },
        { { 0, 0, 0, 0, 0, 0 }, 0, 1, false, "group 1, pattern 1: 0 notes in 1 steps" },
        { { 4, 0, 0, 0, 0, 0 }, 2, 16, false, "address 04 00: 2 notes in 16 steps" },
        { { 0, 16, 0, 0, 0, 0 }, 2, 16, false, "address 00 10: 2 notes in 16 steps" },
        // Notes that start at or after the step count are not heard, so not counted.
        { { 0, 0, 0, 0, 0, 0 }, 6, 4, false, "group 1, pattern 1: 4 notes in 4 steps" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeForList (found (c.extras, c.notes, c.stepCount, c.triplet)), c.text);
}
