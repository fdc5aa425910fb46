/*
 * Turns a MIDI map into XML text on disk and back, and works out which file a preset name belongs
 * to. Saving goes from the map's value tree to text and then to a whole-file replace; loading
 * parses, builds a tree and lets the map reader judge it. For a preset, savePlace comes first,
 * since it picks the file that write then replaces or creates. Nothing is cached, so each call
 * looks at the disk again.
 */
#include "state/MidiMapFile.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/Log.h"

#include <algorithm>

namespace zarn::mapfile
{
namespace
{
const juce::Identifier presetNameId { "name" };
} // namespace

juce::String toText (const MidiMap& map, const juce::String& port, const juce::String& portName, const juce::String& name)
{
    auto tree = map.toValueTree();
    if (port.isNotEmpty())
    {
        tree.setProperty ("port", port, nullptr);
        tree.setProperty ("portName", portName, nullptr);
    }
    if (name.isNotEmpty())
        tree.setProperty (presetNameId, name, nullptr);

    return xml::toDocument (tree);
}

juce::String newerVersionIn (const juce::File& file)
{
    return folders::newerVersionOfFile (file, "MidiMap", 1, maxFileBytes);
}

bool write (const juce::File& file, const MidiMap& map, const juce::String& port, const juce::String& portName, const juce::String& presetName)
{
    // A newer version's file is never written over: that version would
    // lose what this one cannot write.
    if (newerVersionIn (file).isNotEmpty())
        return false;

    // Only a name the file's own name cannot give back is written.
    const auto stem = file.getFileNameWithoutExtension();
    // Trimmed and made writable just as fileStemFor does before hashing, so presetName can match
    // the name to the stem again. A name of 250 ASCII letters gives 180 letters, "~" and 16 hex
    // digits, a cut stem of 197 bytes, so it is written; "Bass" is not.
    const auto name = presetName.isNotEmpty() && folders::isCutStem (stem) ? xml::writable (presetName.trim()) : juce::String();

    // A file the reader would refuse for its size is not written.
    const auto text = toText (map, port, portName, name);
    // The replace comes last, so a failed check leaves the disk untouched. A text of exactly
    // 1048576 bytes still passes.
    return text.isNotEmpty() && (juce::int64) text.getNumBytesAsUTF8() <= maxFileBytes && folders::replaceWithText (file, text);
}

ReadResult read (const juce::File& file)
{
    ReadResult result;
    const auto parsed = xml::parseFile (file, maxFileBytes);
    if (parsed.root == nullptr)
    {
        using Problem = xml::ReadResult::Problem;
        result.error = file.getFileName()
                       + (parsed.problem == Problem::tooLarge  ? " is larger than 1 MB."
                          : parsed.problem == Problem::tooDeep ? " is nested too deeply."
                                                               : " is not an XML file.");
        return result;
    }

    const auto tree = xml::toValueTree (*parsed.root);
    // On an error the map stays empty, and port and portName are not filled in either.
    result.error = MidiMap::fromValueTree (tree, result.map);
    if (result.error.isEmpty())
        MidiMap::presetPortOf (tree, result.port, result.portName);
    return result;
}

juce::Array<juce::File> presetFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    for (const auto& name : folders::namesNotText (folder, extension))
        logging::compose ("MIDI map preset " + folder.getChildFile (name).getFullPathName() + " left out: its name is not UTF-8 text");
    // Upper case puts "bass" before "Cello", which plain character codes would reverse. The order
    // also counts in savePlace, where the first listed match wins.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0; });
    return files;
}

juce::String presetName (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    // The hash check rejects a root name left over from before the file was renamed; the stem is
    // then read like any other.
    if (folders::isCutStem (stem))
    {
        // The name is read only for such a file, and counts only when it
        // is the name this file was made for.
        if (const auto parsed = xml::parseFile (file, maxFileBytes); parsed.root != nullptr)
            if (const auto name = parsed.root->getStringAttribute (presetNameId); name.isNotEmpty() && folders::fileStemFor (name) == stem)
                return name;
    }
    return folders::nameOfFileStem (stem);
}

folders::SavePlace savePlace (const juce::File& folder, const juce::String& name)
{
    std::vector<folders::NamedFile> listed;
    // Only files with a cut stem are opened for their name here, and newerVersionIn runs only on
    // files that match.
    for (const auto& file : presetFiles (folder))
        listed.push_back ({ presetName (file), file });
    return folders::savePlace (folder, name, extension, listed, newerVersionIn);
}

} // namespace zarn::mapfile
