/*
 * Exercises writeKLVN and readKLVN, which turn a list of KLVNEntry values into bytes and back. The
 * helpers build files by hand from a header, entries and a closing mark, so a test can spoil one
 * part and leave the rest correct. The reader answers with an error, notes about what it left out,
 * and the entries; when there is an error the entry list comes back empty. The tests share no
 * state, but they pin exact messages and byte positions, so a change of wording or layout has to
 * be made here too.
 */
#include "core/files/KlvnFile.h"
#include "core/files/PatternFileLimits.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

using namespace zarn::fileformat;
using zarn::domain::Scale;
using zarn::protocol::Bytes;

using kelvane::test::join;

namespace
{
Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

// Shifts the number out lowest byte first, so the result does not depend on the machine's byte
// order: 1000 (0x3E8) becomes E8 03 00 00.
Bytes le32 (std::uint32_t v)
{
    return { (zarn::protocol::u8) v, (zarn::protocol::u8) (v >> 8), (zarn::protocol::u8) (v >> 16), (zarn::protocol::u8) (v >> 24) };
}

// Both lengths are measured from the arguments and so are correct; cases with a wrong or cut
// length join their bytes by hand. With the default dump an entry takes 14 bytes plus its text.
Bytes entryBytes (const std::string& entryText, const Bytes& dump = { 0xF0, 0xF7 })
{
    return join ({ text ("PATN"), le32 ((std::uint32_t) entryText.size()), text (entryText), le32 ((std::uint32_t) dump.size()), dump });
}

// The count is written as given, which lets a test claim more entries than it supplies. Magic,
// version and count take 4 + 1 + 4 bytes, so the first entry starts at byte 9, the number in the
// messages below.
Bytes fileWith (std::uint32_t count, const Bytes& entries, const Bytes& tail = text ("END."))
{
    return join ({ text ("KLVN"), { 0x01 }, le32 (count), entries, tail });
}

const std::string allUnset = "octaves=127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127\n";
} // namespace

TEST (KlvnFile, WritesEveryFieldExactly)
{
    KLVNEntry full;
    full.slot = 37;
    full.dump = { 0xF0, 0x01, 0xF7 };
    full.scale = Scale { 2, 2741 };
    full.unset = true;
    full.octaves = { -1, 0, 1, 2, 3, 4, 127, 127, 127, 127, 127, 127, 127, 127, 127, 2 };
    // Bit 0 is step 1, and the text puts step 1 first. This value reads the same from both ends,
    // so the order of the digits is pinned by the test with 0x0002 further down.
    full.mutes = 0x8001; // steps 1 and 16

    const auto fullText = std::string ("slot=37\n"
                                       "root=2\n"
                                       "mask=2741\n"
                                       "unset=1\n"
                                       "octaves=-1,0,1,2,3,4,127,127,127,127,127,127,127,127,127,2\n"
                                       "mutes=1000000000000001\n");

    const auto expected = join ({
        text ("KLVN"),
        { 0x01 }, //                           format version
        { 0x02, 0x00, 0x00, 0x00 }, //         two entries
        text ("PATN"),
        le32 ((std::uint32_t) fullText.size()),
        text (fullText),
        { 0x03, 0x00, 0x00, 0x00 }, //         dump length
        { 0xF0, 0x01, 0xF7 },
        text ("PATN"), //                      a default entry: only its octave bands
        le32 ((std::uint32_t) allUnset.size()),
        text (allUnset),
        { 0x00, 0x00, 0x00, 0x00 }, //         no dump
        text ("END."),
    });

    EXPECT_EQ (writeKLVN ({ full, KLVNEntry {} }), expected);
}

TEST (KlvnFile, EntriesRoundTrip)
{
    const auto dump = kelvane::test::readBytes (kelvane::test::dataPath ("real/td3-dumps/readme-capture.syx"));

    std::vector<KLVNEntry> entries;
    for (int slot = 0; slot < 64; ++slot)
    {
        KLVNEntry e;
        e.slot = slot;
        e.dump = dump;
        // The masks run from 0 at slot 0 to 63 * 61 = 3843 at slot 63, below the 4096 that the
        // reader refuses.
        if (slot % 3 == 0)
            e.scale = Scale { slot % 12, (zarn::domain::u16) (slot * 61 % 4096) };
        e.unset = slot % 5 == 0;
        for (std::size_t k = 0; k < 16; ++k)
            e.octaves[k] = (std::int8_t) ((slot + (int) k) % 7 == 6 ? 127 : (slot + (int) k) % 7 - 2 + 1); // -1 .. 4 and unset
        // The largest product, 63 * 1031 = 64953, still fits in sixteen bits, one for each step.
        e.mutes = (zarn::domain::StepSet) (slot * 1031);
        entries.push_back (e);
    }

    KLVNEntry scaleOfNothing; // no slot, a present scale whose mask is 0
    scaleOfNothing.scale = Scale { 0, 0 };
    entries.push_back (scaleOfNothing);
    entries.push_back (KLVNEntry {});

    const auto read = readKLVN (writeKLVN (entries));
    EXPECT_EQ (read.error, "");
    EXPECT_TRUE (read.notes.empty());
    EXPECT_EQ (read.entries, entries);
}

TEST (KlvnFile, AFileWithNoEntriesReadsCleanly)
{
    const auto read = readKLVN (fileWith (0, {}));
    EXPECT_EQ (read.error, "");
    EXPECT_TRUE (read.entries.empty());
    EXPECT_TRUE (read.notes.empty());
}

TEST (KlvnFile, RefusesBrokenFilesWithTheirMessage)
{
    const auto one = entryBytes (allUnset);
    // A whole file with no entries, so the version byte is the only thing left to refuse.
    auto version = [] (zarn::protocol::u8 v) { return join ({ text ("KLVN"), { v }, le32 (0), text ("END.") }); };

    struct Case
    {
        const char* what;
        Bytes file;
        std::string error;
    };

    // Messages name the byte where the entry starts, not where reading stopped. With one 86-byte
    // entry and a count of 2, PATN is looked for at 9 + 86 = 95, where END. stands. The cut
    // lengths need the empty tail, or the bytes of END. would complete them. The lengths near 2^32
    // guard against wrap-around: the text would start at byte 17, and 17 + 0xFFFFFFFF is 16 in 32
    // bits, which looks like a place inside the file.
    const std::vector<Case> cases {
        { "empty", {}, "The file is empty." },
        { "three bytes", text ("KLV"), "This is not a .klvn file (it does not start with KLVN)." },
        { "another magic", text ("KLVX\x01"), "This is not a .klvn file (it does not start with KLVN)." },
        { "only the magic", text ("KLVN"), "The file ends after its first 4 bytes." },
        { "version 2", version (2), "Made by a newer Kelvane (file version 2, this one reads 1)." },
        { "version 0", version (0), "Made by a newer Kelvane (file version 0, this one reads 1)." },
        { "count cut short", join ({ text ("KLVN"), { 0x01, 0x00, 0x00, 0x00 } }), "Its pattern count is missing or impossible." },
        { "count 4097", fileWith (4097, {}), "Its pattern count is missing or impossible." },
        { "fewer entries than counted", fileWith (2, one), "Pattern 2 (byte " + std::to_string (9 + one.size()) + "): expected PATN." },
        { "text length cut", fileWith (1, join ({ text ("PATN"), { 0x05, 0x00 } }), {}), "Pattern 1 (byte 9): its text runs past the end of the file." },
        { "text longer than the file", fileWith (1, join ({ text ("PATN"), le32 (1000), text ("slot=1\n") })), "Pattern 1 (byte 9): its text runs past the end of the file." },
        { "text length near 2^32", fileWith (1, join ({ text ("PATN"), le32 (0xFFFFFFFF) })), "Pattern 1 (byte 9): its text runs past the end of the file." },
        { "dump length cut", fileWith (1, join ({ text ("PATN"), le32 (0), { 0x01 } }), {}), "Pattern 1 (byte 9): its dump runs past the end of the file." },
        { "dump longer than the file", fileWith (1, join ({ text ("PATN"), le32 (0), le32 (123), { 0xF0 } })), "Pattern 1 (byte 9): its dump runs past the end of the file." },
        { "dump length near 2^32", fileWith (1, join ({ text ("PATN"), le32 (0), le32 (0xFFFFFFF0) })), "Pattern 1 (byte 9): its dump runs past the end of the file." },
    };

    for (const auto& c : cases)
    {
        const auto read = readKLVN (c.file);
        EXPECT_EQ (read.error, c.error) << c.what;
        EXPECT_TRUE (read.entries.empty()) << c.what;
    }
}

TEST (KlvnFile, TakesTheLargestCountItAccepts)
{
    Bytes entries;
    // Without text or dump an entry is 12 bytes, so the whole file is only 49165 bytes and stays
    // clear of the size limit.
    const auto empty = entryBytes ("", {});
    for (int i = 0; i < 4096; ++i)
        entries.insert (entries.end(), empty.begin(), empty.end());

    const auto read = readKLVN (fileWith (4096, entries));
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.entries.size(), 4096u);
}

TEST (KlvnFile, RefusesEveryLineThatBreaksItsRule)
{
    // Values are read strictly: a plus sign, a space or nothing at all is refused. An octave list
    // needs sixteen values; one comma after the last is accepted in the next test, two are not.
    const std::vector<std::string> lines {
        "unset=2",
        "slot=64",
        "slot=",
        "slot",
        "slot=-1",
        "slot=0000001", // seven characters
        "root=+1",
        "root= 1",
        "mask=4096",
        "mutes=101",
        "mutes=000000000000000x",
        "octaves=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
        "octaves=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
        "octaves=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,",
        "octaves=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-3",
        "octaves=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,128",
        "octaves=0,0,0,0,0,0,0,,0,0,0,0,0,0,0,0",
        "slot=1\r", // CR LF line ends leave the CR in the value
    };

    for (const auto& line : lines)
    {
        // The good line in front shows that what was already read of an entry is dropped when a
        // later line fails.
        const auto read = readKLVN (fileWith (1, entryBytes ("unset=1\n" + line + "\n")));
        EXPECT_EQ (read.error, "Pattern 1 (byte 9): \"" + line + "\" cannot be read.") << line;
        EXPECT_TRUE (read.entries.empty()) << line;
    }

    // Each line is valid by itself and the two may come in either order, so the missing half can
    // only be noticed after the whole text has been read.
    for (const auto* half : { "root=3\n", "mask=5\n" })
        EXPECT_EQ (readKLVN (fileWith (1, entryBytes (half))).error, "Pattern 1 (byte 9): a root without a scale, or a scale without a root.");
}

TEST (KlvnFile, ReadsLinesAsTheyComeAndLaterOnesWin)
{
    // The blank line is skipped, -0 counts as 0, and the later unset and octaves lines replace the
    // earlier ones. The comma at the end of the second octaves line adds no seventeenth value. The
    // second digit of mutes is step 2, which is bit 1, so 0x0002 is expected.
    const auto read = readKLVN (fileWith (1, entryBytes ("\n"
                                                         "slot=-0\n"
                                                         "tempo=120\n"
                                                         "unset=1\n"
                                                         "octaves=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\n"
                                                         "octaves=0,1,2,3,4,-1,127,0,0,0,0,0,0,0,0,0,\n"
                                                         "unset=0\n"
                                                         "mask=0\n"
                                                         "root=0\n"
                                                         "mutes=0100000000000000\n",
                                                         { 0x01, 0x02 })));
    ASSERT_EQ (read.error, "");
    EXPECT_EQ (read.notes, (std::vector<std::string> { "pattern 1 (byte 9): \"tempo\" is not known to this version, left out" }));
    ASSERT_EQ (read.entries.size(), 1u);

    KLVNEntry expected;
    expected.slot = 0;
    expected.dump = { 0x01, 0x02 };
    expected.scale = Scale { 0, 0 };
    expected.octaves = { 0, 1, 2, 3, 4, -1, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    expected.mutes = 0x0002;
    EXPECT_EQ (read.entries[0], expected);
}

TEST (KlvnFile, AnEntryWithoutTextOrDumpIsADefaultEntry)
{
    const auto read = readKLVN (fileWith (2, join ({ entryBytes ("", { 0xF0, 0xF7 }), entryBytes ("", {}) })));
    ASSERT_EQ (read.error, "");
    ASSERT_EQ (read.entries.size(), 2u);
    KLVNEntry withDump;
    withDump.dump = { 0xF0, 0xF7 };
    EXPECT_EQ (read.entries[0], withDump);
    EXPECT_EQ (read.entries[1], KLVNEntry {});
}

// Bands fail in two ways: -3 or 128 refuses the file, while -2, 5 and 126 become 127 and are
// listed with their step, counted from 1. The 127 at step 6 already means unset and is not listed.
TEST (KlvnFile, BandsTheSessionCannotHoldAreLeftUnsetWithANote)
{
    const auto read = readKLVN (fileWith (1, entryBytes ("octaves=-2,-1,4,5,126,127,0,0,0,0,0,0,0,0,0,0\n")));
    ASSERT_EQ (read.error, "");
    EXPECT_EQ (read.notes, (std::vector<std::string> { "pattern 1 (byte 9): octave bands outside -1 to 4 were left unset (step 1: -2, step 4: 5, step 5: 126)" }));
    ASSERT_EQ (read.entries.size(), 1u);
    EXPECT_EQ (read.entries[0].octaves, (zarn::domain::Bands { 127, -1, 4, 127, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST (KlvnFile, NotesWhatFollowsTheEntries)
{
    const auto one = entryBytes (allUnset);

    // A missing closing mark costs no entries, since they were complete before it. The note gives
    // the byte where END. was expected, 9 + 86 = 95.
    const auto cut = readKLVN (fileWith (1, one, {}));
    EXPECT_EQ (cut.error, "");
    EXPECT_EQ (cut.entries.size(), 1u);
    EXPECT_EQ (cut.notes, (std::vector<std::string> { "the file does not end with END. (byte " + std::to_string (9 + one.size()) + "): it may have been cut short" }));

    const auto other = readKLVN (fileWith (1, one, text ("FIN.")));
    EXPECT_EQ (other.entries.size(), 1u);
    EXPECT_EQ (other.notes, cut.notes);

    const auto extra = readKLVN (fileWith (1, one, text ("END.abc")));
    EXPECT_EQ (extra.error, "");
    EXPECT_EQ (extra.entries.size(), 1u);
    EXPECT_EQ (extra.notes, (std::vector<std::string> { "3 byte(s) after END. were left out" }));
}

TEST (KlvnFile, NotesMetBeforeAnErrorStayButNoEntryDoes)
{
    // This entry takes 14 + 11 = 25 bytes, which puts the second at byte 34.
    const auto first = entryBytes ("colour=red\n");
    const auto read = readKLVN (fileWith (2, join ({ first, entryBytes ("slot=99\n") })));
    EXPECT_EQ (read.error, "Pattern 2 (byte " + std::to_string (9 + first.size()) + "): \"slot=99\" cannot be read.");
    EXPECT_TRUE (read.entries.empty());
    EXPECT_EQ (read.notes, (std::vector<std::string> { "pattern 1 (byte 9): \"colour\" is not known to this version, left out" }));
}

TEST (KlvnFile, RefusesAHugeFileBeforeReadingIt)
{
    // The entry is well formed and its dump alone is as large as the limit. The 25 bytes around it
    // (9 of header, 12 of entry, 4 of tail) carry the file over, so size is the only reason to
    // refuse it.
    auto huge = fileWith (1, entryBytes ("", Bytes (maxPatternFileBytes, 0x00)));
    EXPECT_EQ (readKLVN (huge).error, "The file is 1.01 MB, more than any .klvn can be; not read.");
}
