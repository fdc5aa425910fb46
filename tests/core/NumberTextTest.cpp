#include "core/files/NumberText.h"

#include <gtest/gtest.h>

#include <optional>

using zarn::text::readNumber;

TEST (NumberText, ReadsOnlyWholeDecimalNumbers)
{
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
    EXPECT_EQ (zarn::text::trimmedFixed (2.50001, 4), "2.5");
    EXPECT_EQ (zarn::text::trimmedFixed (-0.00001, 4), "0");
    EXPECT_EQ (zarn::text::trimmedFixed (100.0, 4), "100");
    EXPECT_EQ (zarn::text::trimmedFixed (1e300, 2).length(), 301);

    const std::pair<double, const char*> general[] = { { 0.0, "0" }, { 20000.0, "20000" }, { 0.5, "0.5" }, { 0.9f, "0.9" }, { -24.0, "-24" }, { 1e6, "1e+06" }, { 1234567.0, "1.23457e+06" }, { 0.0001, "0.0001" }, { 0.00001, "1e-05" } };
    for (const auto& [value, text] : general)
        EXPECT_EQ (zarn::text::sixDigits (value), text) << value;
}
