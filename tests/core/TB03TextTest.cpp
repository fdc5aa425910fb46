/*
 * Checks the reading and writing of TB-03 pattern text: parsePattern turns 18 lines into a Pattern
 * with an error and warnings, and serializePattern writes a Pattern back as text. Real backup
 * files pin the round trip byte for byte, while most synthetic cases start from plainLines(),
 * change a line or two and join the result before parsing. The refusal cases compare messages word
 * for word, so both the wording and the order of checks are under test. The last tests call the
 * smaller pieces directly: whole numbers, field splitting, byte descriptions and the step index
 * check.
 */
#include "core/files/TB03Text.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace tb03;
using namespace tb03::fileformat;

namespace
{
// If this folder is missing, directory_iterator throws and the test fails, rather than passing
// with nothing checked.
std::filesystem::path backupFolder()
{
    return std::filesystem::path (KELVANE_TEST_DATA) / "real" / "tb03" / "BACKUP";
}

/** The 18 lines of a plain file: 16 steps, straight, step 1 a note. */
std::vector<std::string> plainLines()
{
    std::vector<std::string> lines { "END_STEP\t= 15", "TRIPLET\t= 0", "STEP 1\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0" };
    for (int k = 2; k <= 16; ++k)
        lines.push_back ("STEP " + std::to_string (k) + "\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0");
    return lines;
}

std::string joined (const std::vector<std::string>& lines)
{
    // The last line gets its LF too, because the reader refuses a file that does not end with one.
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

/** The plain file with line `number` (from 1) replaced. */
std::string withLine (int number, const std::string& line)
{
    // The index is not checked, so number must be 1 to 18.
    auto lines = plainLines();
    lines[(size_t) number - 1] = line;
    return joined (lines);
}
} // namespace

TEST (TB03Text, EveryRealPatternFileParsesAndWritesBackByteForByte)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator (backupFolder()))
    {
        const auto name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, which makes this a prefix test. It
        // skips other files in the folder, such as TB03_TRACK1.PRM.
        if (name.rfind ("TB03_PTN", 0) != 0)
            continue;

        const auto text = kelvane::test::readText (entry.path());
        const auto parsed = parsePattern (text);
        ASSERT_TRUE (parsed.ok) << name << ": " << parsed.error;
        EXPECT_TRUE (parsed.warnings.empty()) << name;
        // Comparing with the text as read, rather than parsing a second time, also catches changes
        // a parse would accept, such as another field order or a leading zero.
        EXPECT_EQ (serializePattern (parsed.pattern), text) << name;
        ++files;
    }
    // Without the count, a folder with no matching names would let the loop pass without checking
    // a file.
    EXPECT_EQ (files, 96);
}

TEST (TB03Text, RealTrackFilesAreRefusedAsNotPatterns)
{
    const auto text = kelvane::test::readText (backupFolder() / "TB03_TRACK1.PRM");
    const auto parsed = parsePattern (text);
    EXPECT_FALSE (parsed.ok);
    // Only the start of the message is compared, since the number of lines found depends on the
    // track file. Reaching this message also means the file got through the line-by-line lexing,
    // which comes before the count.
    EXPECT_EQ (parsed.error.rfind ("Expected 18 lines (2 header and 16 steps), found ", 0), 0u) << parsed.error;
}

TEST (TB03Text, WriterLaysOutEveryFieldExactly)
{
    Pattern p;
    p.endStep = 11;
    p.triplet = true;
    // The values run state, note, accent, slide, so this one is written as STATE=1 NOTE=60
    // ACCENT=1 SLIDE=0.
    p.step (0) = { 1, 60, true, false };
    p.step (1) = { 2, 60, false, true };
    p.step (2) = { 0, 61, true, true }; // a rest is written as the unit writes one

    std::string expected;
    expected += "END_STEP\t= 11\n"; // zero-based last step
    expected += "TRIPLET\t= 1\n";
    expected += "STEP 1\t= STATE=1 NOTE=60 ACCENT=1 SLIDE=0\n";
    expected += "STEP 2\t= STATE=2 NOTE=60 ACCENT=0 SLIDE=1\n";
    // The pattern holds note 61 with accent and slide here, but for state 0 the writer puts 48, 0
    // and 0 instead.
    expected += "STEP 3\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0\n";
    for (int k = 4; k <= 16; ++k)
        expected += "STEP " + std::to_string (k) + "\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0\n";

    const auto text = serializePattern (p);
    EXPECT_EQ (text, expected);

    const auto back = parsePattern (text);
    ASSERT_TRUE (back.ok) << back.error;
    EXPECT_TRUE (back.warnings.empty());
    // The texts are compared, not the whole patterns, because step 3 comes back as a plain rest
    // and so differs from p. Step 2 is a tie, which loses nothing, and is compared directly below.
    EXPECT_EQ (serializePattern (back.pattern), text);
    EXPECT_EQ (back.pattern.step (1), p.step (1));
}

// One refused input: text is a whole file, error must match in full, and what only labels a
// failure.
struct Refusal
{
    const char* what;
    std::string text;
    std::string error;
};

TEST (TB03Text, RefusesTheFirstDeviationWithItsMessage)
{
    auto crlf = joined (plainLines());
    // Inserting the CR at i moves the LF to i + 1, so the search resumes at i + 2. Resuming at i +
    // 1 would find the same LF again and never end.
    for (size_t i = crlf.find ('\n'); i != std::string::npos; i = crlf.find ('\n', i + 2))
        crlf.insert (i, "\r");

    auto lateCr = plainLines();
    lateCr[1] = "TRIPLET = 0"; // malformed, but the CR check comes first
    lateCr[4] += "\r";

    auto tooFew = plainLines();
    tooFew.pop_back();
    auto tooMany = plainLines();
    tooMany.push_back ("STEP 17\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0");

    // This drops only the LF after STEP 16, so all 18 lines are still present and just the ending
    // is wrong.
    const auto noFinalLf = joined (plainLines()).substr (0, joined (plainLines()).size() - 1);

    // Some messages depend on how text is split. In "END_STEP 3" the 3 is taken off as the number,
    // so both quoted names read END_STEP. A trailing space, or an empty value, leaves an empty
    // field and gets the two-spaces message. The last case has no final LF either, so the size
    // check must come before that one; its 64.7 kB is maxPatternFileBytes plus the 705 bytes of
    // the plain file.
    const std::vector<Refusal> cases {
        { "empty", "", "The file is empty." },
        { "CR LF line ends", crlf, "Line 1: found a carriage return. TB-03 files use LF line endings only." },
        { "only CR on line 5", joined (lateCr), "Line 5: found a carriage return. TB-03 files use LF line endings only." },
        { "no final LF", noFinalLf, "The file does not end with a newline; every TB-03 file does." },
        { "17 lines", joined (tooFew), "Expected 18 lines (2 header and 16 steps), found 17." },
        { "19 lines", joined (tooMany), "Expected 18 lines (2 header and 16 steps), found 19." },
        { "empty line 7 (lexing comes before the count)", withLine (7, ""), "Line 7 is empty." },
        { "no tab", withLine (4, "STEP 2 = STATE=0 NOTE=48 ACCENT=0 SLIDE=0"), "Line 4: no tab found. The key and value are separated by a tab." },
        { "two tabs", withLine (4, "STEP 2\t= STATE=0\tNOTE=48 ACCENT=0 SLIDE=0"), "Line 4: more than one tab. Each line has exactly one." },
        { "= then digit", withLine (1, "END_STEP\t=5"), "Line 1: expected \"= \" after the tab, found '=' then '5'." },
        { "tab ends line", withLine (1, "END_STEP\t"), "Line 1: expected \"= \" after the tab, found nothing." },
        { "= ends line", withLine (1, "END_STEP\t="), "Line 1: expected \"= \" after the tab, found '='." },
        { "space then =", withLine (1, "END_STEP\t =15"), "Line 1: expected \"= \" after the tab, found a space then '='." },
        { "two spaces before number", withLine (3, "STEP  1\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0"), "Line 3: \"STEP  1\" does not end in a whole number." },
        { "empty key", withLine (3, " 1\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0"), "Line 3: the key is empty." },
        { "END_STEP with a number", withLine (1, "END_STEP 3\t= 15"), "Line 1: expected \"END_STEP\", found \"END_STEP\"." },
        { "END_STEP trailing space", withLine (1, "END_STEP\t= 15 "), "Line 1: END_STEP is \"15 \", which is not a whole number." },
        { "END_STEP 16", withLine (1, "END_STEP\t= 16"), "Line 1: END_STEP is 16, outside 0-15. It is a zero-based index, so a 16-step pattern writes 15." },
        { "line 2 key", withLine (2, "TRIPLE\t= 0"), "Line 2: expected \"TRIPLET\", found \"TRIPLE\"." },
        { "TRIPLET 2", withLine (2, "TRIPLET\t= 2"), "Line 2: TRIPLET is \"2\", expected 0 or 1." },
        { "step key", withLine (3, "STEPS 1\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0"), "Line 3: expected \"STEP 1\", found \"STEPS\"." },
        { "step without number", withLine (3, "STEP\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0"), "Line 3: expected STEP 1, found STEP with no number. Steps are written in order, 1 to 16." },
        { "step out of order", withLine (3, "STEP 2\t= STATE=1 NOTE=36 ACCENT=1 SLIDE=0"), "Line 3: expected STEP 1, found STEP 2. Steps are written in order, 1 to 16." },
        { "space after last field", withLine (5, "STEP 3\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0 "), "Line 5: found two spaces in a row; fields are separated by exactly one." },
        { "empty value", withLine (5, "STEP 3\t= "), "Line 5: found two spaces in a row; fields are separated by exactly one." },
        { "field without =", withLine (5, "STEP 3\t= STATE NOTE=48 ACCENT=0 SLIDE=0"), "Line 5: \"STATE\" is not a KEY=value pair." },
        { "field ending in =", withLine (5, "STEP 3\t= STATE= NOTE=48 ACCENT=0 SLIDE=0"), "Line 5: \"STATE=\" is not a KEY=value pair." },
        { "field with two =", withLine (5, "STEP 3\t= STATE=0 NOTE==48 ACCENT=0 SLIDE=0"), "Line 5: \"NOTE==48\" has more than one '='." },
        { "STATE 3", withLine (5, "STEP 3\t= STATE=3 NOTE=48 ACCENT=0 SLIDE=0"), "Line 5: STATE is \"3\", expected 0 (rest), 1 (note) or 2 (tie)." },
        { "NOTE 1000000", withLine (5, "STEP 3\t= STATE=1 NOTE=1000000 ACCENT=0 SLIDE=0"), "Line 5: NOTE is 1000000, outside the MIDI range 0-127." },
        { "NOTE 1000001", withLine (5, "STEP 3\t= STATE=1 NOTE=1000001 ACCENT=0 SLIDE=0"), "Line 5: NOTE is \"1000001\", which is not a whole number." },
        { "NOTE +5", withLine (5, "STEP 3\t= STATE=1 NOTE=+5 ACCENT=0 SLIDE=0"), "Line 5: NOTE is \"+5\", which is not a whole number." },
        { "ACCENT 2", withLine (5, "STEP 3\t= STATE=1 NOTE=48 ACCENT=2 SLIDE=0"), "Line 5: ACCENT is \"2\", expected 0 or 1." },
        { "SLIDE yes", withLine (5, "STEP 3\t= STATE=1 NOTE=48 ACCENT=0 SLIDE=yes"), "Line 5: SLIDE is \"yes\", expected 0 or 1." },
        { "unknown field", withLine (5, "STEP 3\t= STATE=1 NOTE=48 ACCENT=0 SLIDE=0 GATE=1"), "Line 5: unknown field \"GATE\". A step has STATE, NOTE, ACCENT and SLIDE." },
        { "lower-case key", withLine (5, "STEP 3\t= state=1 NOTE=48 ACCENT=0 SLIDE=0"), "Line 5: unknown field \"state\". A step has STATE, NOTE, ACCENT and SLIDE." },
        { "missing fields", withLine (5, "STEP 3\t= STATE=1 NOTE=48"), "Line 5: missing ACCENT, SLIDE." },
        { "far too large", joined (plainLines()) + std::string (maxPatternFileBytes, 'x'), "The file is too large for a TB-03 pattern (64.7 kB; a pattern file is under 1 kB)." },
    };

    // EXPECT rather than ASSERT lets the remaining cases run after one fails.
    for (const auto& c : cases)
    {
        const auto parsed = parsePattern (c.text);
        EXPECT_FALSE (parsed.ok) << c.what;
        EXPECT_EQ (parsed.error, c.error) << c.what;
    }
}

TEST (TB03Text, AcceptsFieldOrderRepeatsAndLeadingZeros)
{
    auto lines = plainLines();
    lines[2] = "STEP 01\t= NOTE=40 SLIDE=1 STATE=1 ACCENT=0 NOTE=-0"; // NOTE twice: the later counts
    lines[3] = "STEP 2\t= STATE=2 NOTE=060 ACCENT=0 SLIDE=0";
    const auto parsed = parsePattern (joined (lines));

    ASSERT_TRUE (parsed.ok) << parsed.error;
    // STEP 01 counts as step 1, and the later NOTE=-0 replaces 40 with 0.
    EXPECT_EQ (parsed.pattern.step (0), (Step { 1, 0, false, true }));
    // 060 is read as decimal 60; read as octal it would be 48.
    EXPECT_EQ (parsed.pattern.step (1), (Step { 2, 60, false, false }));
    EXPECT_TRUE (parsed.warnings.empty());
}

TEST (TB03Text, OddRestsAreWarnedAboutKeptAsReadAndWrittenPlain)
{
    auto lines = plainLines();
    lines[3] = "STEP 2\t= STATE=0 NOTE=60 ACCENT=1 SLIDE=1";
    lines[4] = "STEP 3\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=1";
    const auto parsed = parsePattern (joined (lines));

    ASSERT_TRUE (parsed.ok) << parsed.error;
    // Warnings come in step order, and within a step the flags come before the note. Step 3 has
    // the usual NOTE=48, so it gives one warning where step 2 gives two.
    const std::vector<std::string> expected {
        "Step 2 is a rest but has accent and slide set. The TB-03 has not been observed writing that combination.",
        "Step 2 is a rest with NOTE=60; the hardware writes NOTE=48 on every rest. This file was probably not written by a TB-03.",
        "Step 3 is a rest but has slide set. The TB-03 has not been observed writing that combination.",
    };
    EXPECT_EQ (parsed.warnings, expected);
    // Parsing keeps the odd rest as it was read; it becomes plain only when written, so such a
    // file does not round-trip to the same bytes.
    EXPECT_EQ (parsed.pattern.step (1), (Step { 0, 60, true, true }));

    const auto written = serializePattern (parsed.pattern);
    EXPECT_NE (written.find ("STEP 2\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0\n"), std::string::npos);
}

TEST (TB03Text, WarningsCollectedBeforeARefusalStay)
{
    auto lines = plainLines();
    lines[3] = "STEP 2\t= STATE=0 NOTE=48 ACCENT=1 SLIDE=0";
    lines[10] = "STEP 9\t= STATE=7 NOTE=48 ACCENT=0 SLIDE=0";
    const auto parsed = parsePattern (joined (lines));

    EXPECT_FALSE (parsed.ok);
    EXPECT_EQ (parsed.error, "Line 11: STATE is \"7\", expected 0 (rest), 1 (note) or 2 (tie).");
    // ASSERT, because the next line reads warnings[0].
    ASSERT_EQ (parsed.warnings.size(), 1u);
    EXPECT_EQ (parsed.warnings[0].rfind ("Step 2 is a rest but has accent set.", 0), 0u);
}

TEST (TB03Text, WholeNumbers)
{
    // The limit is one million either side of zero. 1000001 counts as no number at all, which is
    // why the refusal table gives NOTE 1000000 the range message but NOTE 1000001 the whole-number
    // one. 99999999999 would not fit a 32-bit int and must give nullopt, not a wrapped value.
    const std::vector<std::pair<std::string, std::optional<int>>> cases {
        { "0", 0 },
        { "15", 15 },
        { "007", 7 },
        { "-0", 0 },
        { "-12", -12 },
        { "1000000", 1000000 },
        { "-1000000", -1000000 },
        { "1000001", std::nullopt },
        { "99999999999", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "--1", std::nullopt },
        { "+1", std::nullopt },
        { " 1", std::nullopt },
        { "1 ", std::nullopt },
        { "1a", std::nullopt },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (parseWholeNumber (text), value) << '"' << text << '"';
}

TEST (TB03Text, FieldsSplitAtSingleSpaces)
{
    std::vector<Field> fields { { "old", "kept?" } };
    std::string error;
    // The 3 is the file line, used for messages, like the 9 in the refusals below.
    ASSERT_TRUE (parseFields ("A=1 B=x", 3, fields, error));
    // Two fields show that the old entry was cleared; appending would have made three.
    ASSERT_EQ (fields.size(), 2u);
    EXPECT_EQ (fields[1].key, "B");
    EXPECT_EQ (fields[1].value, "x");

    // A leading space leaves an empty first field, so it gets the same message as a double space.
    EXPECT_FALSE (parseFields (" A=1", 9, fields, error));
    EXPECT_EQ (error, "Line 9: found two spaces in a row; fields are separated by exactly one.");
    EXPECT_FALSE (parseFields ("=1", 9, fields, error));
    EXPECT_EQ (error, "Line 9: \"=1\" is not a KEY=value pair.");
}

TEST (TB03Text, DescribesBytesForMessages)
{
    // Blank characters get a name because they would be hard to make out between quotes.
    EXPECT_EQ (describeByte (' '), "a space");
    EXPECT_EQ (describeByte ('\r'), "a carriage return");
    EXPECT_EQ (describeByte ('\t'), "a tab");
    EXPECT_EQ (describeByte ('x'), "'x'");
}

TEST (TB03Text, StepIndexOutsideTheSixteenIsAProgrammingError)
{
    EXPECT_EQ (checkedIndex (0), 0);
    EXPECT_EQ (checkedIndex (15), 15);

    Pattern p;
    // A try block instead of EXPECT_THROW, so that the message can be checked as well as the type.
    try
    {
        (void) p.step (16);
        FAIL() << "index 16 was accepted";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ (e.what(), "Pattern step index 16 is outside 0-15; a pattern always has exactly 16 steps.");
    }
    EXPECT_THROW ((void) checkedIndex (-1), std::out_of_range);
}
