// TB-03 .PRM text and the bridge to Kelvane's pattern: the file parser's
// result serialises to a text that parses and serialises to itself; an
// opened pattern writes a text that opens without notes and writes the same
// text again.

#include "FuzzCheck.h"

#include "core/files/TB03Bridge.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    const auto parsed = tb03::fileformat::parsePattern (text);
    if (parsed.ok)
    {
        // A rest is written as the unit writes one, whatever the file said
        // of its note: the written text is the fixed point.
        const auto text1 = tb03::fileformat::serializePattern (parsed.pattern);
        const auto again = tb03::fileformat::parsePattern (text1);
        KELVANE_FUZZ_CHECK (again.ok);
        KELVANE_FUZZ_CHECK (tb03::fileformat::serializePattern (again.pattern) == text1);
    }

    const auto opened = zarn::fileformat::readTB03 (text);
    KELVANE_FUZZ_CHECK (opened.pattern.has_value() == opened.error.empty());
    if (! opened.pattern.has_value())
        return 0;

    KELVANE_FUZZ_CHECK (zarn::domain::validationError (*opened.pattern).empty());
    const auto written = zarn::fileformat::writeTB03 (*opened.pattern);
    if (! written.error.empty())
        return 0;

    const auto reopened = zarn::fileformat::readTB03 (written.text);
    KELVANE_FUZZ_CHECK (reopened.pattern.has_value());
    KELVANE_FUZZ_CHECK (reopened.notes.empty());
    KELVANE_FUZZ_CHECK (zarn::fileformat::writeTB03 (*reopened.pattern).text == written.text);
    return 0;
}
