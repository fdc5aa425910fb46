/*
 * Pins down how calibration values are compared, validated, put into words, matched to names and
 * stored as XML files. Values flow from make() into calibration::save, back through fromXmlText,
 * loadDefault or user(), and are then compared by expectSame, by the looser operator== or by their
 * text. The tests on CalibrationStoreTest work with real files and begin with the user calibration
 * folder removed, as user() and nameOf() both look at what is stored there. The last test also
 * drains a list of kept files in zarn::folders, which outlives a single call and so has to be
 * emptied on each pass. Many messages are spelled out whole, so rewording one means changing its
 * expectation too.
 */
#include "state/Calibration.h"
#include "state/AppFolders.h"
#include "support/Damage.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>

using zarn::Calibration;
namespace calibration = zarn::calibration;

namespace
{
// Takes three low/high pairs: cutoff in Hz, then envelope and accent in octaves. Nothing is
// checked or reordered here, which lets the tests build reversed ranges, values outside the limits
// and NaN.
Calibration make (float lowHz, float highHz, float envLow, float envHigh, float accentLow, float accentHigh)
{
    Calibration c;
    c.cutoffLowHz = lowHz;
    c.cutoffHighHz = highHz;
    c.envLowOct = envLow;
    c.envHighOct = envHigh;
    c.accentLowOct = accentLow;
    c.accentHighOct = accentHigh;
    return c;
}

// Compares field by field with gtest's float comparison (within 4 units in the last place), which
// is far stricter than Calibration's own operator==. A failure also shows which field differs, and
// the remaining fields are still checked.
void expectSame (const Calibration& a, const Calibration& b)
{
    EXPECT_FLOAT_EQ (a.cutoffLowHz, b.cutoffLowHz);
    EXPECT_FLOAT_EQ (a.cutoffHighHz, b.cutoffHighHz);
    EXPECT_FLOAT_EQ (a.envLowOct, b.envLowOct);
    EXPECT_FLOAT_EQ (a.envHighOct, b.envHighOct);
    EXPECT_FLOAT_EQ (a.accentLowOct, b.accentLowOct);
    EXPECT_FLOAT_EQ (a.accentHighOct, b.accentHighOct);
}

// What loadDefault and readDefault are expected to fall back to. It is not what a
// default-constructed Calibration holds: that one has the TB-303 row's values, as the first test
// shows.
const Calibration kelvaneDefault = make (100, 2500, 0, 1, 0, 2);

// Goes through the raw bytes so that line ends such as "\r\n" reach the comparison as they are on
// disk. The result of the read is ignored, so a file that can't be read gives an empty string.
juce::String text (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// Each test starts without a user calibration folder and leaves none behind.
class CalibrationStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { calibration::folder().deleteRecursively(); }
    void TearDown() override { juce::File ("~/Documents").deleteRecursively(); }

    // The file name and the calibration name are independent: the first is only where the file
    // lies, the second is stored inside it. EXPECT_TRUE does not stop the test, so the path is
    // returned even when the save failed.
    juce::File saveUser (const juce::String& fileName, const juce::String& name, const Calibration& c)
    {
        const auto file = calibration::folder().getChildFile (fileName);
        juce::String error;
        EXPECT_TRUE (calibration::save (name, c, file, error)) << error;
        return file;
    }
};
} // namespace

TEST (Calibration, DefaultsAndTheNumberTexts)
{
    expectSame (Calibration(), make (250, 2500, 0.5f, 3, 0, 2));

    // Below 1000 the text is a whole number of Hz, from there on kHz with three significant digits
    // and no trailing zeros. The unit is chosen after rounding: 999.5 rounds to 1000 and becomes
    // "1 kHz", not "1000 Hz". In the same way 9995 becomes "10 kHz", while 9994 stays "9.99 kHz".
    const std::pair<float, const char*> hz[] = {
        { 100.0f, "100 Hz" }, { 999.0f, "999 Hz" }, { 998.5f, "998 Hz" }, { 997.5f, "998 Hz" }, // halves to even
        { 999.5f, "1 kHz" }, { 2500.0f, "2.5 kHz" }, { 1234.0f, "1.23 kHz" }, { 9994.0f, "9.99 kHz" },
        { 9995.0f, "10 kHz" }, { 12000.0f, "12 kHz" }, { 20000.0f, "20 kHz" }, { 19.9f, "20 Hz" },
        { -3.0e9f, "-3000000000 Hz" }, { -1.0e10f, "-10000000000 Hz" }, // beyond an int, still the number itself
    };
    for (const auto& [value, expected] : hz)
        EXPECT_EQ (calibration::hz (value), expected) << value;

    // One decimal at most, dropped when it is zero: 1.06 gives "1.1" and 3 gives "3".
    const std::pair<float, const char*> oct[] = { { 0.5f, "0.5" }, { 3.0f, "3" }, { 0.0f, "0" }, { 1.06f, "1.1" }, { 8.0f, "8" }, { -0.1f, "-0.1" } };
    for (const auto& [value, expected] : oct)
        EXPECT_EQ (calibration::oct (value), expected) << value;

    // describe() joins the texts of hz() and oct(), so the units and rounding checked above show
    // up here and in the messages of problem().
    EXPECT_EQ (kelvaneDefault.describe(), "cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct");
    EXPECT_EQ (make (30, 12000, 0, 5, 0, 2).describe(), "cutoff 30 Hz - 12 kHz, env mod 0 - 5 oct, accent 0 - 2 oct");
}

TEST (Calibration, EqualityAllowsAThousandthOfTheRightHandSide)
{
    const auto base = make (1000, 2500, 0, 1, 0, 2);

    auto near = base;
    // The difference is 1 Hz. The allowance is 1.0 with 1000 on the right and 1.001 with 1001 on
    // the right, so both directions pass, the first of them exactly on its limit.
    near.cutoffLowHz = 1001.0f;
    EXPECT_TRUE (base == near);
    EXPECT_TRUE (near == base);

    // The tolerance is the right-hand value's, so the margin is one-sided.
    near.cutoffLowHz = 1001.0005f;
    // The difference is about 1.0005. With near on the right the allowance is about 1.001 and it
    // passes; with base on the right it is 1.0 and it fails. Equality is therefore not symmetric,
    // and swapping the operands can change a result.
    EXPECT_TRUE (base == near);
    EXPECT_FALSE (near == base);

    // Small values are measured against 1, not against themselves.
    auto small = base;
    // With 0 on the other side the allowance is a fixed 0.001, so 0.0009 passes and 0.002 does
    // not. Without that floor a value near zero would have almost no tolerance.
    small.envLowOct = 0.0009f;
    EXPECT_TRUE (base == small);
    small.envLowOct = 0.002f;
    EXPECT_FALSE (base == small);
    EXPECT_TRUE (base != small);

    // Any comparison with NaN is false, so a calibration holding one does not even equal itself.
    // Code that looks for a calibration by equality can't find such a one.
    auto broken = base;
    broken.accentHighOct = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (broken == broken);
    EXPECT_FALSE (base == broken);
}

TEST (Calibration, ProblemNamesTheFirstThingWrong)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        // The values under test, which need not be valid.
        Calibration c;
        // The exact text expected from problem(); empty means the calibration is usable.
        const char* problem;
    };
    // The limits themselves are allowed, as the first row shows, and envelope and accent may have
    // low equal to high, but the cutoff may not. Order matters where two things are wrong: a 10 Hz
    // cutoff beside a NaN reports the NaN, and a bad envelope is reported before a bad accent. The
    // checks use the raw values but the messages show rounded ones, so 19.9 is refused although it
    // prints as "20 Hz", and 20001 although it prints as "20 kHz".
    const Case cases[] = {
        { make (20, 20000, 0, 8, 0, 4), "" },
        { make (250, 2500, 1, 1, 2, 2), "" },
        { make (19.9f, 2500, 0, 1, 0, 2), "cutoff outside 20 Hz - 20 kHz (20 Hz - 2.5 kHz)" },
        { make (19.9f, 20000, 0, 1, 0, 2), "cutoff outside 20 Hz - 20 kHz (20 Hz - 20 kHz)" },
        { make (100, 20001, 0, 1, 0, 2), "cutoff outside 20 Hz - 20 kHz (100 Hz - 20 kHz)" },
        { make (1000, 1000, 0, 1, 0, 2), "cutoff low (1 kHz) not below high (1 kHz)" },
        { make (3000, 1000, 0, 1, 0, 2), "cutoff low (3 kHz) not below high (1 kHz)" },
        { make (100, 2500, -0.1f, 1, 0, 2), "env mod -0.1 - 1 oct (0 to 8, low not above high)" },
        { make (100, 2500, 0, 8.1f, 0, 2), "env mod 0 - 8.1 oct (0 to 8, low not above high)" },
        { make (100, 2500, 2, 1, 0, 2), "env mod 2 - 1 oct (0 to 8, low not above high)" },
        { make (100, 2500, 0, 1, 0, 4.5f), "accent 0 - 4.5 oct (0 to 4, low not above high)" },
        { make (100, 2500, 0, 1, 3, 2), "accent 3 - 2 oct (0 to 4, low not above high)" },
        { make (100, 2500, 0, 1, -1, 2), "accent -1 - 2 oct (0 to 4, low not above high)" },
        { make (10, 2500, 0, 1, 0, nan), "a value that is not a number" },
        { make (100, inf, 0, 1, 0, 2), "a value that is not a number" },
        { make (100, 2500, 9, 1, 5, 2), "env mod 9 - 1 oct (0 to 8, low not above high)" },
        { make (-3.0e9f, 2500, 0, 1, 0, 2), "cutoff outside 20 Hz - 20 kHz (-3000000000 Hz - 2.5 kHz)" },
    };
    // The description is added to a failure because the table rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ (c.c.problem(), c.problem) << c.c.describe();
}

TEST (Calibration, FactoryRowsAndTheirNames)
{
    const auto rows = calibration::factory();
    // Fatal on purpose: the loop below indexes expected[] by the row number, so a seventh row
    // would read past its end.
    ASSERT_EQ (rows.size(), 6u);

    // The order is part of what is checked. TB-303, TD-3 and TB-03 hold the same values, and a
    // lookup by value returns whichever comes first, so moving these rows would change the name
    // that nameOf() gives.
    const std::pair<const char*, Calibration> expected[] = {
        { "Kelvane", kelvaneDefault },
        { "TB-303", make (250, 2500, 0.5f, 3, 0, 2) },
        { "TD-3", make (250, 2500, 0.5f, 3, 0, 2) },
        { "TB-03", make (250, 2500, 0.5f, 3, 0, 2) },
        { "TD-3-MO / Devil Fish", make (125, 5000, 0, 6, 0, 2) },
        { "Kelvane wide (before 1.1.0)", make (30, 12000, 0, 5, 0, 2) },
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (rows[i].name, expected[i].first);
        expectSame (rows[i].calibration, expected[i].second);
        EXPECT_TRUE (rows[i].factory);
        // Factory rows have no file behind them, which is expressed by an empty juce::File.
        EXPECT_EQ (rows[i].file, juce::File());
        EXPECT_EQ (rows[i].calibration.problem(), "");
    }

    EXPECT_EQ (calibration::nameOf (rows[2].calibration), "TB-303") << "the first row with those values";
    EXPECT_EQ (calibration::nameOf (rows[4].calibration), "TD-3-MO / Devil Fish");
    EXPECT_EQ (calibration::nameOf (make (30, 12000, 0, 5, 0, 2)), "Kelvane wide (before 1.1.0)");
    // Each field is off by just under its allowance: 0.09 of about 0.1 at 100 Hz, 2.4 of about 2.5
    // at 2500 Hz, 0.0009 of 0.001 near zero and 0.0019 of about 0.002 at 2 octaves. The name still
    // matches, so a value rounded in a file does not lose it.
    EXPECT_EQ (calibration::nameOf (make (100.09f, 2502.4f, 0.0009f, 1.0009f, 0, 2.0019f)), "Kelvane");
    // Here 0.2 Hz is twice the allowance at 100 Hz, and the answer is an empty name, not the
    // nearest row.
    EXPECT_EQ (calibration::nameOf (make (100.2f, 2500, 0, 1, 0, 2)), "");
    // The flag starts out true, so whatever builds an entry for a user file has to clear it.
    EXPECT_TRUE (calibration::Named().factory);
}

// The comparison covers the XML declaration, the blank line, the wrapping of attributes and the
// "\r\n" line ends, so a change to any of them in the writer shows up here.
TEST_F (CalibrationStoreTest, SavedFilesAreWrittenByteForByteAndReadBack)
{
    struct Case
    {
        const char* name;
        Calibration c;
        const char* expected;
    };
    // The second case covers escaping and rounding. Quotes, ampersands and angle brackets in the
    // name become entities, and its longer name moves the line breaks to other attributes. Numbers
    // keep at most four decimals: 123.45678 is written as 123.4568 and 0.33333 as 0.3333.
    // 4999.99999f is already 5000 as a float.
    const Case cases[] = {
        { "Kelvane", kelvaneDefault,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
          "\r\n"
          "<KelvaneCalibration version=\"1\" name=\"Kelvane\" cutoffLowHz=\"100\" cutoffHighHz=\"2500\"\r\n"
          "                    envLowOct=\"0\" envHighOct=\"1\" accentLowOct=\"0\" accentHighOct=\"2\"/>\r\n" },
        { "Bright \"303\" & <co>", make (123.45678f, 4999.99999f, 0.33333f, 2.5f, 0.1f, 3.75f),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
          "\r\n"
          "<KelvaneCalibration version=\"1\" name=\"Bright &quot;303&quot; &amp; &lt;co&gt;\" cutoffLowHz=\"123.4568\"\r\n"
          "                    cutoffHighHz=\"5000\" envLowOct=\"0.3333\" envHighOct=\"2.5\" accentLowOct=\"0.1\"\r\n"
          "                    accentHighOct=\"3.75\"/>\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The folder "sub" does not exist on the first pass, so save() has to create the missing
        // folders. On the second pass the file is there and has to be replaced.
        const auto file = calibration::folder().getChildFile ("sub").getChildFile ("a.klvncal");
        juce::String error;
        ASSERT_TRUE (calibration::save (c.name, c.c, file, error)) << error;
        EXPECT_EQ (error, "");
        EXPECT_EQ (text (file), c.expected);

        const auto back = calibration::fromXmlText (file.loadFileAsString(), error);
        ASSERT_TRUE (back.has_value()) << error;
        EXPECT_EQ (back->name, c.name);
        // Compared with operator== because the file holds rounded numbers: 0.3333 read back is
        // within the tolerance of 0.33333, but expectSame would reject it.
        EXPECT_TRUE (back->calibration == c.c);
        // fromXmlText sees only a text, so it can't know a path; the entries from user() do carry
        // one.
        EXPECT_EQ (back->file, juce::File());
        EXPECT_EQ (calibration::loadDefault (file).describe(), c.c.describe());
    }
}

TEST_F (CalibrationStoreTest, SaveReportsWhatFailedAndLeavesTheOldFile)
{
    juce::String error;

    // A plain file stands where the parent folder would have to be, so save() fails before it gets
    // to writing. The message names the folder wanted and the item in its way, which here are the
    // same path.
    const auto blocker = calibration::folder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    EXPECT_FALSE (calibration::save ("X", kelvaneDefault, blocker.getChildFile ("x.klvncal"), error));
    EXPECT_EQ (error, "could not make the folder " + blocker.getFullPathName() + " (" + blocker.getFullPathName() + " is a file, not a folder)");

    // The opposite case: the parent exists, but a folder already has the target's name, so the
    // writing itself fails.
    const auto folderInTheWay = calibration::folder().getChildFile ("taken.klvncal");
    ASSERT_TRUE (folderInTheWay.createDirectory().wasOk());
    EXPECT_FALSE (calibration::save ("X", kelvaneDefault, folderInTheWay, error));
    EXPECT_EQ (error, "could not write " + folderInTheWay.getFullPathName());

    // A name that would make a file larger than the reader takes (1 MB):
    // refused, sizes as a person reads them, and nothing written.
    const auto tooLong = calibration::folder().getChildFile ("long.klvncal");
    EXPECT_FALSE (calibration::save (juce::String::repeatedString ("a", 1100000), kelvaneDefault, tooLong, error));
    // The size counts the whole file in units of 1048576 bytes: 1100000 letters plus the XML
    // around them come to about 1.05.
    EXPECT_EQ (error, "the file would be larger than any calibration can be (1.05 MB; the limit is 1 MB); a shorter name fits");
    EXPECT_FALSE (tooLong.exists());

    // A full disk: the write stops short, and the file keeps what it held.
    const auto file = saveUser ("kept.klvncal", "Kept", kelvaneDefault);
    const auto before = text (file);

    // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error instead, as it would on a full disk.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    // 64 bytes is less than the XML declaration and the root element need, so the write begins and
    // then stops short. Only the soft limit is lowered, and that can be raised again without extra
    // rights.
    small.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    // Emptied because it still holds the message of the refused long name.
    error = {};
    // The result is kept and checked only after the limit and the signal handler are restored. The
    // limit applies to the whole process, so a failure report written to a file in between could
    // be cut off as well.
    const bool saved = calibration::save ("Replacement", make (250, 2500, 0.5f, 3, 0, 2), file, error);

    ::setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (error, "could not write " + file.getFullPathName());
    EXPECT_EQ (text (file), before);

    const auto names = calibration::user();
    ASSERT_EQ (names.size(), 1u) << "no partly written file is listed";
    EXPECT_EQ (names[0].name, "Kept");
}

TEST (CalibrationRead, EveryErrorText)
{
    // Wraps the attributes in a well-formed document, so each failing case below that uses it
    // fails because of its attributes.
    const auto xml = [] (const juce::String& attributes) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KelvaneCalibration " + attributes + "/>";
    };
    // The cases change one value by replacing it together with its quotes. "2" in quotes occurs
    // only in accentHighOct and "100" only in cutoffLowHz, so each replacement touches a single
    // attribute. Keep the quoted values distinct wherever a case replaces one.
    const juce::String values = "cutoffLowHz=\"100\" cutoffHighHz=\"2500\" envLowOct=\"0\" envHighOct=\"1\" accentLowOct=\"0\" accentHighOct=\"2\"";
    const juce::String good = "version=\"1\" name=\"Mine\" " + values;

    struct Case
    {
        juce::String text;
        juce::String error;
    };
    // The number 18446744073709551617 is 2^64 + 1, which would wrap round to 1 in 64-bit
    // arithmetic and pass as a supported version. 1e39 is a valid number but beyond the range of a
    // float, so it becomes infinity and gets the same message as NaN. A missing attribute is
    // reported like an empty one.
    const Case cases[] = {
        { "", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { "KelvaneCalibration version=\"1\"", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { "<KelvanePreset version=\"1\" name=\"Mine\" " + values + "/>", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { xml ("version=\"2\" name=\"Mine\" " + values), "calibration format version \"2\" (this version reads 1)" },
        { xml ("name=\"Mine\" " + values), "calibration format version \"\" (this version reads 1)" },
        { xml ("version=\"v1\" name=\"Mine\" " + values), "calibration format version \"v1\" (this version reads 1)" },
        { xml ("version=\"18446744073709551617\" name=\"Mine\" " + values), "calibration format version \"18446744073709551617\" (this version reads 1)" },
        { xml ("version=\"1\" name=\"   \" " + values), "it has no name" },
        { xml ("version=\"1\" " + values), "it has no name" },
        { xml ("version=\"1\" name=\"Mine\" " + values.replace ("\"100\"", "\"12 k\"")), "cutoffLowHz is \"12 k\", not a number" },
        { xml ("version=\"1\" name=\"Mine\" " + values.replace ("envHighOct=\"1\"", "")), "envHighOct is \"\", not a number" },
        { xml ("version=\"1\" name=\"Mine\" " + values.replace ("\"2\"", "\"two\"")), "accentHighOct is \"two\", not a number" },
        { xml ("version=\"1\" name=\"Mine\" " + values.replace ("\"100\"", "\"19.9\"")), "cutoff outside 20 Hz - 20 kHz (20 Hz - 2.5 kHz)" },
        { xml ("version=\"1\" name=\"Mine\" " + values.replace ("\"2500\"", "\"1e39\"")), "a value that is not a number" },
    };
    for (const auto& c : cases)
    {
        // The starting text makes it visible if a failure returned without setting the error.
        juce::String error = "untouched";
        EXPECT_FALSE (calibration::fromXmlText (c.text, error).has_value()) << c.text;
        EXPECT_EQ (error, c.error) << c.text;
    }

    juce::String error = "untouched";
    const auto read = calibration::fromXmlText (xml (good), error);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (error, "untouched") << "written only on failure";
    EXPECT_EQ (read->name, "Mine");
    expectSame (read->calibration, kelvaneDefault);
}

TEST (CalibrationRead, WhatAReaderAccepts)
{
    // The blanks around the name in the first entry are removed, as all three are expected to read
    // as "Mine".
    const std::pair<juce::String, Calibration> accepted[] = {
        // The element name in any case, attributes in any order, extra ones and children ignored.
        { "<kelvanecalibration accentHighOct=\"2\" accentLowOct=\"0\" envHighOct=\"1\" envLowOct=\"0\" cutoffHighHz=\"2500\" cutoffLowHz=\"100\" name=\" Mine \" version=\"1\" colour=\"red\"><Note>hi</Note></kelvanecalibration>",
          kelvaneDefault },
        // A version of 1.5 or +1 reads as 1; numbers may be written with exponents and blanks around them.
        { "<KelvaneCalibration version=\"1.5\" name=\"Mine\" cutoffLowHz=\" 1e2 \" cutoffHighHz=\"2.5E3\" envLowOct=\"+0\" envHighOct=\"1.\" accentLowOct=\"-0\" accentHighOct=\"2\"/>",
          kelvaneDefault },
        { "<KelvaneCalibration version=\" +1\" name=\"Mine\" cutoffLowHz=\"100\" cutoffHighHz=\"1e3\" envLowOct=\"0\" envHighOct=\"1\" accentLowOct=\"0\" accentHighOct=\"2\"/>",
          make (100, 1000, 0, 1, 0, 2) },
    };
    for (const auto& [xmlText, expected] : accepted)
    {
        juce::String error;
        const auto read = calibration::fromXmlText (xmlText, error);
        ASSERT_TRUE (read.has_value()) << error << "\n" << xmlText;
        EXPECT_EQ (read->name, "Mine");
        // Reading a text leaves the flag at its default of true. The entries listed by user() have
        // it false, so the flag says nothing about a calibration that comes straight from
        // fromXmlText.
        EXPECT_TRUE (read->factory);
        expectSame (read->calibration, expected);
    }
}

TEST_F (CalibrationStoreTest, HostileFilesAreRefusedWithTheReadersOwnError)
{
    // Each once hung, read past its text or overflowed inside the framework's readers.
    const std::pair<const char*, juce::String> files[] = {
        { "calibration-long-exponent-int-overflow.klvncal", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { "calibration-processing-instruction-hang.klvncal", "cutoffLowHz is \"\", not a number" },
        { "calibration-processing-instruction-hang.xml", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { "calibration-unfinished-char-reference-overread.xml", "not a Kelvane calibration (no <KelvaneCalibration>)" },
        { "calibration-nested-entity-char-reference-overread.xml", "not a Kelvane calibration (no <KelvaneCalibration>)" },
    };

    const auto folder = calibration::folder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto& [name, expected] : files)
    {
        const auto source = juce::File (KELVANE_TEST_DATA).getChildFile ("hostile").getChildFile (name);
        // The copy gets the calibration extension even where the source is .xml, since user()
        // leaves other extensions out. The two files named calibration-processing-instruction-hang
        // end up under the same copy name, so the later replaces the earlier, and each copy has to
        // be checked within its own pass.
        const auto copy = folder.getChildFile (juce::String (name).upToLastOccurrenceOf (".", false, false) + ".klvncal");
        ASSERT_TRUE (source.copyFileTo (copy)) << name;

        juce::String error;
        EXPECT_FALSE (calibration::fromXmlText (text (source), error).has_value()) << name;
        EXPECT_EQ (error, expected) << name;
        expectSame (calibration::loadDefault (copy), kelvaneDefault);
    }
    // The third way in: listing the folder reads every copy still there and has to leave them all
    // out.
    EXPECT_TRUE (calibration::user().empty());

    // The long exponent on its own, in a well-formed file: its value is 0.
    juce::String error;
    EXPECT_FALSE (calibration::fromXmlText ("<KelvaneCalibration version=\"1\" name=\"x\" cutoffLowHz=\"000000E0000010000000000000000000000000000000000065992579\" "
                                            "cutoffHighHz=\"2500\" envLowOct=\"0\" envHighOct=\"1\" accentLowOct=\"0\" accentHighOct=\"2\"/>",
                                            error));
    // The message comes from the range check, which shows that the number was read as 0 and not
    // rejected as text.
    EXPECT_EQ (error, "cutoff outside 20 Hz - 20 kHz (0 Hz - 2.5 kHz)");
}

TEST_F (CalibrationStoreTest, UserCalibrationsAreSortedNaturallyAndBadFilesLeftOut)
{
    EXPECT_TRUE (calibration::user().empty()) << "no folder yet";

    // The names are chosen to tell sorting rules apart. Plain character order would put "Cal 2"
    // before "alpha", and ignoring case alone would put "cal 10" before "Cal 2". Only comparing
    // the digits as numbers as well gives alpha, Cal 2, cal 10.
    saveUser ("b.klvncal", "cal 10", make (200, 3000, 0, 2, 0, 1));
    saveUser ("a.klvncal", "Cal 2", make (250, 2500, 0.5f, 3, 0, 2));
    saveUser (".hidden.klvncal", "alpha", make (300, 3000, 0, 2, 0, 1));
    // Three entries that must not be listed: one with the right extension but no name or values, a
    // valid calibration under another extension, and a folder whose name ends like a calibration
    // file. The file with a leading dot is valid and is listed.
    ASSERT_TRUE (calibration::folder().getChildFile ("broken.klvncal").replaceWithText ("<KelvaneCalibration version=\"1\"/>"));
    ASSERT_TRUE (calibration::folder().getChildFile ("other.xml").replaceWithText (text (calibration::folder().getChildFile ("b.klvncal"))));
    ASSERT_TRUE (calibration::folder().getChildFile ("folder.klvncal").createDirectory().wasOk());

    const auto list = calibration::user();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "alpha");
    EXPECT_EQ (list[1].name, "Cal 2");
    EXPECT_EQ (list[2].name, "cal 10");
    EXPECT_EQ (list[1].file, calibration::folder().getChildFile ("a.klvncal"));
    for (const auto& named : list)
        EXPECT_FALSE (named.factory);

    // A user calibration with a factory row's values is named after the row;
    // one of its own keeps its own name.
    EXPECT_EQ (calibration::nameOf (make (250, 2500, 0.5f, 3, 0, 2)), "TB-303");
    EXPECT_EQ (calibration::nameOf (make (200, 3000, 0, 2, 0, 1)), "cal 10");
    // 201 is 1 Hz away from the 200 of "cal 10", where the allowance is about 0.2, so no name
    // fits.
    EXPECT_EQ (calibration::nameOf (make (201, 3000, 0, 2, 0, 1)), "");
}

TEST_F (CalibrationStoreTest, LoadDefaultFallsBackToKelvanesOwn)
{
    const auto folder = calibration::folder();
    const auto bad = folder.getChildFile ("bad.klvncal");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (bad.replaceWithText ("<KelvaneCalibration version=\"2\"/>"));

    // No file chosen, a file that is gone, a folder in its place, and a file with a version this
    // reader does not take. Each gives the fallback without an error reaching the caller.
    for (const auto& file : { juce::File(), folder.getChildFile ("missing.klvncal"), folder, bad })
    {
        SCOPED_TRACE (file.getFullPathName());
        expectSame (calibration::loadDefault (file), kelvaneDefault);
    }

    // These values differ from the fallback, so a loadDefault that always fell back would fail
    // here.
    const auto good = saveUser ("Default calibration.klvncal", "Default", make (30, 12000, 0, 5, 0, 2));
    expectSame (calibration::loadDefault (good), make (30, 12000, 0, 5, 0, 2));
}

TEST_F (CalibrationStoreTest, ADefaultThatDoesNotReadIsKeptBesideTheOneSavedInItsPlaceByteForByte)
{
    // The default calibration damaged in many ways, then read as a new
    // instance reads it and a new default saved as the options save one:
    // whatever did not read is first moved aside under a name that says so,
    // and the user is told where. A newer version's file is no damaged one:
    // it stays as it is, and no default is saved over it. The seed is
    // printed; KELVANE_DAMAGE_SEED runs another.
    (void) zarn::folders::takeKeptFiles();
    // The seed fixes the whole sequence of positions and damage, so a failing run can be repeated
    // with the same number.
    const auto seed = zarn::test::campaignSeed ("KELVANE_DAMAGE_SEED", 20260504u);
    juce::Random random ((juce::int64) seed);

    // Three calibrations that can't be confused: mine is the old default, later the one saved over
    // it, and kelvaneDefault the fallback. Whichever comes back tells which path was taken.
    const auto mine = make (30, 12000, 0, 5, 0, 2);
    const auto later = make (120, 3000, 0.5f, 2, 0, 1);
    // A folder of its own, because each pass empties it and then counts the files in it. It lies
    // outside the calibration folder and is deleted at the end of the test.
    const auto folder = juce::File ("~/kelvane-default-calibration");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Default calibration.klvncal");
    juce::String error;
    ASSERT_TRUE (calibration::save ("Default", mine, file, error));
    juce::MemoryBlock goodBlock;
    ASSERT_TRUE (file.loadFileAsData (goodBlock));
    const auto good = goodBlock.toString().toStdString();

    int kept = 0, read = 0, newer = 0;
    // 200 passes over ten kinds give each kind 20 passes.
    for (int i = 0; i < 200; ++i)
    {
        auto bytes = good;
        // Drawn for every kind, although only damage() uses it to change the bytes; the trace
        // prints it for the others too.
        const auto at = (size_t) random.nextInt ((int) bytes.size());
        // Kinds below damageKinds go to damage(), the next four are the edits spelled out below,
        // and what remains leaves the file intact. The 10 has to be greater than damageKinds + 4,
        // or the intact file would never be tried.
        const int kind = i % 10;
        using zarn::test::damageKinds;
        if (kind < damageKinds)
            zarn::test::damage (bytes, (zarn::test::Damage) kind, at, random);
        else if (kind == damageKinds)
            bytes.replace (bytes.find ("KelvaneCalibration"), 18, "KelvanePreset"); // another root
        else if (kind == damageKinds + 1)
            bytes.replace (bytes.find ("version=\"1\""), 11, "version=\"9\""); // a newer version's
        else if (kind == damageKinds + 2)
            bytes.replace (bytes.find ("cutoffLowHz=\""), 13, "cutoffLowHz=\"x"); // a value that is no number
        else if (kind == damageKinds + 3)
            bytes.clear(); // nothing at all (written here, the file is there)
        // else as saved: read, and left where it is

        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory().wasOk());
        {
            // Written as raw bytes, since the damaged content need not be valid text. The inner
            // scope closes the stream, so everything is on disk before the file is read.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && out.write (bytes.data(), bytes.size()));
        }
        SCOPED_TRACE ("damage " + std::to_string (kind) + " at " + std::to_string (at));

        // Unlike loadDefault, this also returns a note when the file belongs to a newer version,
        // and that note decides which rules apply to the rest of the pass.
        const auto loaded = calibration::readDefault (file);
        if (loaded.newerNote.isNotEmpty())
        {
            ++newer;
            // A changed byte can land on the version digit and turn the 1 into something higher,
            // so that kind may end up here too.
            EXPECT_TRUE (kind == damageKinds + 1 || kind == (int) zarn::test::Damage::byteChanged) << "only a higher version number reads as a newer version's";
            // Only the version differs, so the values in the file are still used, although nothing
            // may be saved over it.
            expectSame (loaded.calibration, mine);
            EXPECT_FALSE (calibration::save ("Default", later, file, error));
            EXPECT_TRUE (error.contains (" was saved by a newer Kelvane (calibration format version \"")) << error;
            juce::MemoryBlock now;
            ASSERT_TRUE (file.loadFileAsData (now));
            EXPECT_EQ (now, juce::MemoryBlock (bytes.data(), bytes.size())) << "left byte for byte";
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
            EXPECT_TRUE (zarn::folders::takeKeptFiles().isEmpty());
            continue;
        }
        ASSERT_TRUE (calibration::save ("Default", later, file, error)) << error;
        expectSame (calibration::loadDefault (file), later);
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");

        // The call hands over the lines gathered since the last one. It has to be made on every
        // pass, or the lines of this pass would be counted in the next.
        const auto lines = zarn::folders::takeKeptFiles();
        // The number of files tells what save() did: one means the old default was readable and
        // was simply replaced, two means it was first moved aside.
        if (files.size() == 1)
        {
            ++read;
            EXPECT_TRUE (lines.isEmpty());
            EXPECT_FALSE (loaded.calibration == kelvaneDefault) << "a default that read is used";
            EXPECT_TRUE (kind == (int) zarn::test::Damage::cutShort || kind == (int) zarn::test::Damage::byteChanged
                         || kind == (int) zarn::test::Damage::otherBytes || kind == damageKinds + 4)
                << "only the file as saved, a changed byte, a cut in the last line end, or bytes that happen to be a calibration, still read";
            continue;
        }

        ++kept;
        ASSERT_EQ (files.size(), 2);
        expectSame (loaded.calibration, kelvaneDefault);
        // The order in which findChildFiles returns the two files is not relied on.
        const auto aside = files[0] == file ? files[1] : files[0];
        EXPECT_TRUE (aside.getFileName().startsWith ("Default calibration (not read ")) << aside.getFileName();
        EXPECT_EQ (aside.getFileExtension(), ".klvncal");
        juce::MemoryBlock asideBytes;
        ASSERT_TRUE (aside.loadFileAsData (asideBytes));
        EXPECT_EQ (asideBytes, juce::MemoryBlock (bytes.data(), bytes.size())) << "kept byte for byte";
        // One line per file moved aside, naming both the path that could not be read and the place
        // where the old bytes now are.
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].startsWith ("Kelvane could not read the default calibration " + file.getFullPathName() + " (")) << lines[0];
        EXPECT_TRUE (lines[0].endsWith ("The file is kept as it was: " + aside.getFullPathName())) << lines[0];
    }
    folder.deleteRecursively();
    std::cout << kept << " damaged default calibrations kept beside the one saved in their place, " << read << " still read, " << newer << " a newer version's left as they are\n";
    // The bounds guard against a run that tests little. Another root, a bad value and an empty
    // file account for only 60 passes, so more than 100 needs damage() to have made files
    // unreadable as well. The intact file and the raised version number give 20 passes each, which
    // are the lower bounds for read and newer; lucky changes can only add to them.
    EXPECT_GT (kept, 100);
    EXPECT_GE (read, 20);
    EXPECT_GE (newer, 20);
}
