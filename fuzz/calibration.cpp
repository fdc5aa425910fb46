// Calibration files, read as the calibration list reads them: a calibration
// that reads saves and reads again with the same name and values.

#include "FuzzCheck.h"

#include "state/Calibration.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    kelvane::fuzz::privateHome();

    const auto folder = calibration::folder();
    folder.createDirectory();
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
