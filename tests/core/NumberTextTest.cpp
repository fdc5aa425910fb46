/*
 * Checks the conversions between numbers and text. The readers differ in strictness: readNumber
 * and wholeNumber refuse a text unless the whole of it is a number, while leadingDouble takes the
 * number at the front and gives 0 when there is none. The writers cover fixed decimals, six
 * significant digits and file sizes. Most tests are tables of input and expected result; the size
 * text is also tried on random values against its rounding rule.
 */
#include "core/files/NumberText.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using zarn::text::readNumber;

TEST (NumberText, ReadsOnlyWholeDecimalNumbers)
{
    // A text that is refused gives nullopt, which keeps it apart from a real 0. The two ends of
    // the range are treated differently: 1e-400 is accepted as 0, but 1e400 is refused instead of
    // becoming infinity.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "0.5", 0.5 },
        { "-3", -3.0 },
        { "+1e3", 1000.0 },
        { "12.", 12.0 },
        { ".25", 0.25 },
        { "2E-2", 0.02 },
        { "1e-400", 0.0 }, // too small for a double: zero
        { "", std::nullopt },
        { ".", std::nullopt },
        { "-", std::nullopt },
        { "+-1", std::nullopt },
        { "--1", std::nullopt },
        { "1.2.3", std::nullopt },
        { "1e", std::nullopt },
        { "e5", std::nullopt },
        { " 1", std::nullopt },
        { "1 ", std::nullopt },
        { "0x10", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "1e400", std::nullopt }, // too large for a double
        { "-1e400", std::nullopt },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (readNumber (text), value) << text;
}

TEST (NumberText, WritesFixedAndGeneralForms)
{
    // The number is rounded to the given decimals, then trailing zeros and a bare point are cut:
    // 2.50001 becomes 2.5000, then 2.5. A value that rounds to zero loses its minus sign. 1e300
    // has 301 digits before the point, so the text must not be cut to a short buffer.
    EXPECT_EQ (zarn::text::trimmedFixed (2.50001, 4), "2.5");
    EXPECT_EQ (zarn::text::trimmedFixed (-0.00001, 4), "0");
    EXPECT_EQ (zarn::text::trimmedFixed (100.0, 4), "100");
    EXPECT_EQ (zarn::text::trimmedFixed (1e300, 2).length(), 301);

    // Exponent form starts at 1e6 and below 0.0001. 0.9f widens to a double slightly under 0.9,
    // and rounding to six digits hides the difference.
    const std::pair<double, const char*> general[] = { { 0.0, "0" }, { 20000.0, "20000" }, { 0.5, "0.5" }, { 0.9f, "0.9" }, { -24.0, "-24" }, { 1e6, "1e+06" }, { 1234567.0, "1.23457e+06" }, { 0.0001, "0.0001" }, { 0.00001, "1e-05" } };
    for (const auto& [value, text] : general)
        EXPECT_EQ (zarn::text::sixDigits (value), text) << value;
}

namespace
{
using zarn::text::leadingDouble;
using zarn::text::wholeNumber;

constexpr auto inf = std::numeric_limits<double>::infinity();

TEST (NumberText, LeadingDoubleReadsAsTheFrameworkDoesWithoutItsOverflow)
{
    // Long enough to push a value out of range by digits alone: a 1 followed by 400 zeros is
    // infinite, and a 1 after 400 decimal zeros reads as 0. Range must be judged on the whole
    // value, since 0.0001e309 is a plain 1e305 although 1e309 would not fit.
    const std::string zeros (400, '0');
    const struct
    {
        std::string text;
        double expected;
    } cases[] = {
        { "1e3", 1000.0 },
        { "  -2.5 kHz", -2.5 },
        { "+.5", 0.5 },
        { "7.", 7.0 },
        { "1.5e", 1.5 },
        { "1.2.3", 1.2 },
        { "--1", 0.0 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "0x10", 0.0 },
        { "inf", inf },
        { "-infinity", -inf },
        { "1e999", inf },
        { "-1e999", -inf },
        { "1" + zeros, inf },
        { "1e-999", 0.0 },
        { "0." + zeros + "1", 0.0 },
        { "0.0001e309", 1e305 },
        // Once an int overflow inside the framework's reader:
        { "000000E0000010000000000000000000000000000000000065992579", 0.0 },
        { "123456789e99999999999999999999999999", inf },
        { "0.000001e-99999999999999999999999999", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (leadingDouble (std::string_view (c.text)), c.expected) << c.text;

    // NaN does not equal itself, so this case cannot go in the table.
    EXPECT_TRUE (std::isnan (leadingDouble (std::string_view ("nan"))));
    EXPECT_EQ (leadingDouble (juce::String (" 12.5")), 12.5);
}

TEST (NumberText, SizesReadAsAPersonReadsThemNeverBelowTheSize)
{
    // Sizes are rounded up to three significant digits: 1025 / 1024 is 1.00098 and shows as 1.01.
    // The unit is picked before rounding, which is why 1048575 shows as 1024 kB and not 1 MB. TB
    // is the largest unit, so the biggest value keeps a long number.
    const std::pair<juce::int64, const char*> cases[] = {
        { -5, "0 bytes" },
        { 0, "0 bytes" },
        { 1, "1 byte" },
        { 2, "2 bytes" },
        { 1023, "1023 bytes" },
        { 1024, "1 kB" },
        { 1025, "1.01 kB" },
        { 65536, "64 kB" },
        { 65537, "64.1 kB" }, // just over the preset limit
        { 70000, "68.4 kB" },
        { 1048575, "1024 kB" },
        { 1048576, "1 MB" },
        { 2000000, "1.91 MB" },
        { 4194305, "4.01 MB" },
        { 73400320, "70 MB" },
        { 5LL * 1024 * 1024 * 1024, "5 GB" },
        { std::numeric_limits<juce::int64>::max(), "8388608 TB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (zarn::text::sizeText (bytes), text) << bytes;
}

TEST (NumberText, AnySizeReadsAtOrJustAboveItself)
{
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_SIZE_SEED", 20260505u));
    const std::pair<const char*, double> units[] = { { " bytes", 1.0 }, { " byte", 1.0 }, { " kB", 1024.0 }, { " MB", 1048576.0 }, { " GB", 1073741824.0 }, { " TB", 1099511627776.0 } };

    for (int n = 0; n < 20000; ++n)
    {
        // Sizes spread over every unit, with many just over a whole one.
        auto bytes = (juce::int64) std::pow (2.0, random.nextDouble() * 50.0);
        // About one value in four is a power of two from 1 to 2^44, plus 0, 1 or 2, because
        // rounding up matters most right at a unit's edge.
        if (random.nextInt (4) == 0)
            bytes = ((juce::int64) 1 << random.nextInt (45)) + random.nextInt (3);
        const auto text = zarn::text::sizeText (bytes);

        // The unit stays 0 if no suffix matches, which the assertion after the loop catches.
        double unit = 0.0;
        juce::String number;
        for (const auto& [suffix, size] : units)
            if (text.endsWith (suffix) && number.isEmpty())
            {
                unit = size;
                number = text.dropLastCharacters ((int) std::strlen (suffix));
            }
        ASSERT_GT (unit, 0.0) << text;
        ASSERT_TRUE (number.containsOnly ("0123456789.")) << text;
        const auto shown = number.getDoubleValue() * unit;
        // Never below the size, and at most one step of its last digit above.
        ASSERT_GE (shown, (double) bytes) << bytes << " " << text;
        const auto decimals = number.contains (".") ? number.fromFirstOccurrenceOf (".", false, false).length() : 0;
        const auto digits = number.removeCharacters (".").trimCharactersAtStart ("0").length();
        ASSERT_LE (digits, 4) << text; // three significant digits, or "1023 bytes" and "1024 kB"
        // Taking one step of the last digit away must fall below the size, or the text was rounded
        // up too far. For 1025 bytes, 1.01 kB is 1034.24, less 0.01 kB is 1024, which is below
        // 1025.
        ASSERT_LT (shown - std::pow (10.0, -decimals) * unit, (double) bytes) << bytes << " " << text;
    }
}

TEST (NumberText, WholeNumbersAreDigitsOnlyAndInRange)
{
    // Leading zeros do not switch to octal, and one past the largest int gives nullopt rather than
    // wrapping round. Base 16 takes upper and lower case.
    EXPECT_EQ (wholeNumber<int> ("0042"), 42);
    EXPECT_EQ (wholeNumber<int> ("2147483647"), 2147483647);
    EXPECT_EQ (wholeNumber<int> ("2147483648"), std::nullopt);
    EXPECT_EQ (wholeNumber<std::uint32_t> ("FF00ff00", 16), 0xFF00FF00u);
    for (const auto* bad : { "", "+1", "-1", "1 ", " 1", "1.0", "x" })
        EXPECT_EQ (wholeNumber<int> (bad), std::nullopt) << bad;

    // A plain cast of a double beyond the float range is undefined in C++, so toFloat has to give
    // the infinity of the same sign itself.
    EXPECT_EQ (zarn::text::toFloat (1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ (zarn::text::toFloat (-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (zarn::text::toFloat (0.5), 0.5f);
}

} // namespace
