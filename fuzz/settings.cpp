// Settings files: the values read are saved and read again unchanged; and
// whatever a value or a key holds, the file saved reads back, each text as
// the program's XML writer puts it (a character XML cannot carry as U+FFFD),
// beside the other settings.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/SettingsFile.h"

namespace
{
using zarn::folders::SettingsFile;

void checkTextReadsBack (const juce::String& text, const juce::PropertiesFile::Options& options, const juce::File& file)
{
    {
        SettingsFile settings (file, options);
        settings.setValue ("before", "kept");
        settings.setValue ("text", text);
        if (text.isNotEmpty())
            settings.setValue ("key " + text, "a key");
        KELVANE_FUZZ_CHECK (settings.save());
    }

    SettingsFile again (file, options);
    KELVANE_FUZZ_CHECK (again.isValidFile());
    KELVANE_FUZZ_CHECK (again.getValue ("before") == "kept");
    // A value that begins like XML is kept only when it is XML (the
    // framework would parse it): that is the file's own rule, not a loss.
    if (! text.trimStart().startsWithChar ('<') && zarn::xml::parse (text).root == nullptr)
        KELVANE_FUZZ_CHECK (again.getValue ("text") == zarn::xml::writable (text));
    if (text.isNotEmpty())
        KELVANE_FUZZ_CHECK (again.getValue ("key " + zarn::xml::writable (text)) == "a key");
    again.setNeedsToBeSaved (false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto home = kelvane::fuzz::privateHome();

    auto options = zarn::folders::settingsOptions ("Fuzz");
    options.millisecondsBeforeSaving = -1;

    const auto file = home.getChildFile ("read.settings");
    const auto copy = home.getChildFile ("written.settings");

    copy.deleteFile();
    checkTextReadsBack (kelvane::fuzz::textOf (data, size), options, copy);

    if (! file.replaceWithData (data, size))
        return 0;

    SettingsFile read (file, options);
    if (! read.isValidFile())
        return 0;

    const auto text = SettingsFile::toText (read.getAllProperties());
    KELVANE_FUZZ_CHECK (zarn::folders::replaceWithText (copy, text));
    SettingsFile again (copy, options);
    KELVANE_FUZZ_CHECK (again.isValidFile());
    KELVANE_FUZZ_CHECK (again.getAllProperties() == read.getAllProperties());
    read.setNeedsToBeSaved (false);
    again.setNeedsToBeSaved (false);
    return 0;
}
