// Settings files: the values read are saved in the framework's layout and
// read again unchanged.

#include "FuzzCheck.h"

#include "state/AppFolders.h"
#include "state/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using zarn::folders::SettingsFile;
    const auto home = kelvane::fuzz::privateHome();

    auto options = zarn::folders::settingsOptions ("Fuzz");
    options.millisecondsBeforeSaving = -1;

    const auto file = home.getChildFile ("read.settings");
    const auto copy = home.getChildFile ("written.settings");
    if (! file.replaceWithData (data, size))
        return 0;

    SettingsFile read (file, options);
    if (! read.isValidFile())
        return 0;

    KELVANE_FUZZ_CHECK (SettingsFile::toXml (read.getAllProperties())->writeTo (copy));
    SettingsFile again (copy, options);
    KELVANE_FUZZ_CHECK (again.isValidFile());
    KELVANE_FUZZ_CHECK (again.getAllProperties() == read.getAllProperties());
    read.setNeedsToBeSaved (false);
    again.setNeedsToBeSaved (false);
    return 0;
}
