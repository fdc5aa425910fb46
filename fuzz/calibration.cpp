// Calibration files, read as the calibration list reads them: a calibration
// that reads saves and reads again with the same name and values; and one
// saved under any name reads back.

#include "FuzzCheck.h"

#include "core/files/XmlWriter.h"
#include "state/Calibration.h"

namespace
{
/** A calibration saved under whatever name the input holds reads back under
    that name as the program's XML writer puts it (a character XML cannot
    carry as U+FFFD), or is refused when its file would be larger than the
    reader takes. */
void checkNameReadsBack (const juce::String& name, const juce::File& file)
{
    using namespace zarn;
    const auto readBack = xml::writable (name).trim();
    if (readBack.isEmpty())
        return;

    const Calibration c { 150.0f, 4000.0f, 0.5f, 2.0f, 0.0f, 1.5f };
    juce::String error;
    if (! calibration::save (name, c, file, error))
    {
        KELVANE_FUZZ_CHECK (error.startsWith ("the file would be larger than any calibration can be"));
        return;
    }
    const auto list = calibration::user();
    KELVANE_FUZZ_CHECK (list.size() == 1);
    KELVANE_FUZZ_CHECK (list.front().name == readBack);
    KELVANE_FUZZ_CHECK (list.front().calibration == c);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    kelvane::fuzz::privateHome();

    const auto folder = calibration::folder();
    folder.createDirectory();
    checkNameReadsBack (kelvane::fuzz::textOf (data, size), folder.getChildFile ("fuzz.klvncal"));

    const auto file = folder.getChildFile ("fuzz.klvncal");
    if (! file.replaceWithData (data, size))
        return 0;

    const auto list = calibration::user();
    KELVANE_FUZZ_CHECK (list.size() <= 1);
    if (list.empty())
        return 0;

    const auto& read = list.front();
    KELVANE_FUZZ_CHECK (read.name.isNotEmpty() && read.name == read.name.trim());
    KELVANE_FUZZ_CHECK (read.calibration.problem().isEmpty());
    (void) read.calibration.describe();

    juce::String error;
    KELVANE_FUZZ_CHECK (calibration::save (read.name, read.calibration, file, error));
    const auto again = calibration::user();
    KELVANE_FUZZ_CHECK (again.size() == 1);
    KELVANE_FUZZ_CHECK (again.front().name == read.name);
    KELVANE_FUZZ_CHECK (again.front().calibration == read.calibration);
    return 0;
}
