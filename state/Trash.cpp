/*
 * Finds the user's trash folder from the environment or the home directory and moves a file into
 * it in two steps: the record in info first, then the file into files under the same name. If the
 * second step fails, the record is removed again, so that the trash lists nothing it does not
 * hold.
 */
#include "state/Trash.h"

namespace zarn::trash
{
namespace
{
/** The path written into a .trashinfo file: percent-encoded as a URL
        path, "/" kept. */
juce::String encodedPath (const juce::File& file)
{
    juce::String out;
    const auto utf8 = file.getFullPathName().toStdString();
    for (const auto ch : utf8)
    {
        // Without the cast a byte above 127 may be negative and print as eight hex digits. With it
        // "é", the bytes C3 A9, becomes "%C3%A9".
        const auto c = (unsigned char) ch;
        const auto plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                           || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            out << (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out;
}
} // namespace

juce::File folder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (dataHome.isNotEmpty() && juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

bool moveToTrash (const juce::File& file, const juce::File& trashFolder)
{
    if (! file.exists())
        return false;

    const auto files = trashFolder.getChildFile ("files");
    const auto info = trashFolder.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    // A name free in both folders; the info file is created first, as the
    // layout asks, so that two moves cannot take the same name.
    const auto base = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    juce::String name = file.getFileName();
    juce::File infoFile;
    // Numbering starts at 2 and goes before the extension: with a.txt taken, a.2.txt is tried,
    // then a.3.txt.
    for (int n = 2;; ++n)
    {
        infoFile = info.getChildFile (name + ".trashinfo");
        // Both folders are checked, since a leftover in just one of them also blocks the name.
        if (! infoFile.exists() && ! files.getChildFile (name).exists())
            break;
        name = base + "." + juce::String (n) + extension;
    }

    const auto text = "[Trash Info]\nPath=" + encodedPath (file) + "\nDeletionDate="
                      + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
    if (! infoFile.replaceWithText (text, false, false, "\n"))
        return false;

    if (! file.moveFileTo (files.getChildFile (name)))
    {
        infoFile.deleteFile();
        return false;
    }
    return true;
}

} // namespace zarn::trash
