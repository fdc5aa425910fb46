#include "core/files/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using zarn::numbers::leadingDouble;
using zarn::numbers::wholeNumber;

constexpr auto inf = std::numeric_limits<double>::infinity();

TEST (NumberText, LeadingDoubleReadsAsTheFrameworkDoesWithoutItsOverflow)
{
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

    EXPECT_TRUE (std::isnan (leadingDouble (std::string_view ("nan"))));
    EXPECT_EQ (leadingDouble (juce::String (" 12.5")), 12.5);
}

TEST (NumberText, WholeNumbersAreDigitsOnlyAndInRange)
{
    EXPECT_EQ (wholeNumber<int> ("0042"), 42);
    EXPECT_EQ (wholeNumber<int> ("2147483647"), 2147483647);
    EXPECT_EQ (wholeNumber<int> ("2147483648"), std::nullopt);
    EXPECT_EQ (wholeNumber<std::uint32_t> ("FF00ff00", 16), 0xFF00FF00u);
    for (const auto* bad : { "", "+1", "-1", "1 ", " 1", "1.0", "x" })
        EXPECT_EQ (wholeNumber<int> (bad), std::nullopt) << bad;

    EXPECT_EQ (zarn::numbers::toFloat (1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ (zarn::numbers::toFloat (-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (zarn::numbers::toFloat (0.5), 0.5f);
}

} // namespace
