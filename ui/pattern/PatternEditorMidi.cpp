// The page's Standard MIDI File commands: import a file into the current
// slot (and, for a file of several bars or marked regions, the slots after
// it), export the current slot, and export every used slot as one file each
// plus one file holding all of them.

#include "ui/pattern/PatternEditor.h"

#include "core/files/NumberText.h"
#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/pattern/PageFiles.h"
#include "ui/unit/MemoryGrid.h"

using zarn::domain::Pattern;
using SafePage = juce::Component::SafePointer<PatternEditor>;
namespace pagefiles = zarn::pagefiles;

namespace
{
// An empty block gives an empty vector, since begin and end are then the same pointer.
std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// A slot as the MIDI writer takes it: its short name and its pattern with muted steps as rests, so
// the file plays what is heard. The name also goes into the file name.
zarn::midifile::Named namedSlot (const KelvaneAudioProcessor& processor, int slot)
{
    return { MemoryGrid::shortName (slot),
             zarn::domain::withMutesAsRests (processor.getSlotPattern (slot), (zarn::domain::StepSet) processor.getStepMutes (slot).to_ulong()) };
}

// Used both to look for an existing file and to write it, so the two cannot disagree. The closing
// message of writeMidiExports spells the name out by itself and has to be changed along with it.
const juce::String allPatternsFile { "Kelvane all patterns.mid" };

// The search for existing files and the export both build names here. writeMidiExports compares
// these strings with the agreed list, so a different spelling in one place would make an agreed
// file count as new.
juce::String fileNameFor (const zarn::midifile::Named& named)
{
    return "Kelvane " + named.name + ".mid";
}

} // namespace

double PatternEditor::exportTempo() const
{
    // The raw value is an atomic that can be read from this thread directly. The lookup gives null
    // if no parameter has this id, and 120 BPM is then used.
    if (const auto* tempo = processor.parameters.getRawParameterValue (zarn::params::id::tempo))
        return (double) tempo->load();
    return 120.0;
}

//==============================================================================
// Import

void PatternEditor::importMid()
{
    choose ({ "Import a MIDI file", lastFolder, "*.mid;*.midi", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
            [safe = SafePage (this), asked = zarn::ui::AskedIn (processor)] (const juce::File& file)
            {
                // Either the page has closed or the chooser was cancelled; neither needs a
                // message.
                if (safe == nullptr || file == juce::File())
                    return;
                asked.answer (safe, "Nothing imported", [&]
                              { safe->importFile (file); });
            });
}

// Reads and checks the file, then either imports at once or asks how many patterns to take. No
// slot changes before importRegions runs.
void PatternEditor::importFile (const juce::File& file)
{
    lastFolder = file.getParentDirectory();

    // The size limit comes from the MIDI reader, but the message below has it typed out as 4 MB,
    // so the two must be changed together.
    const auto read = pagefiles::readAtMost (file, zarn::midifile::maxFileBytes);
    if (read.tooLarge)
    {
        tell (this, "Nothing imported", file.getFileName() + ": this file is larger than a MIDI file Kelvane imports can be (" + zarn::text::sizeText (file.getSize()) + "; the limit is 4 MB), so it was not read. The editor is unchanged.");
        return;
    }
    if (! read.bytes.has_value())
    {
        tell (this, "Nothing imported", "Could not read " + file.getFullPathName() + ".");
        return;
    }

    const auto result = zarn::midifile::read (juce::MemoryBlock (read.bytes->data(), read.bytes->size()));
    // A file that parses but yields no region is refused too, with a reason given here because the
    // reader reported no error.
    if (result.error.isNotEmpty() || result.regions.empty())
    {
        const auto reason = result.error.isNotEmpty() ? result.error : juce::String ("no notes found.");
        tell (this, "Nothing imported", file.getFileName() + ": " + reason + " The editor is unchanged.");
        return;
    }

    // Fixed now and carried through the question, so selecting another slot while the dialog is
    // open does not move the import.
    const auto first = juce::jlimit (0, 63, processor.getCurrentSlot());
    const auto n = (int) result.regions.size();
    const auto name = file.getFileName();
    // One region needs no question and goes straight into the current slot.
    if (n == 1)
    {
        importRegions (result.regions, result.ticksPerQuarter, first, name, result.notes);
        return;
    }

    // Only the slots from `first` to the last one can be filled. With first at 60 and 8 regions, k
    // is min(4, 8) = 4, which fills slots 60 to 63.
    const auto k = std::min (64 - first, n);
    auto message = name + " holds " + juce::String (n) + " patterns. Put them into slots " + MemoryGrid::shortName (first) + " to "
                   + MemoryGrid::shortName (first + k - 1) + " (each undoable in its slot), or only the first into " + MemoryGrid::shortName (first) + "?";
    if (k < n)
        message << "\n\nOnly " << k << " fit before the last slot.";

    // The dialog answers after this function has returned, so regions, notes and names are
    // captured as copies.
    PanelDialog::show (this,
                       "Import " + name,
                       message,
                       { "All " + juce::String (k), "First only", "Cancel" },
                       [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), regions = result.regions, ticks = result.ticksPerQuarter, first, k, name, left = result.notes] (int answer)
                       {
                           // Answers are the button's index: 0 takes k patterns, 1 takes the
                           // first. Any other value, Cancel among them, leaves the slots alone.
                           if (safe == nullptr || (answer != 0 && answer != 1))
                               return;
                           asked.answer (safe,
                                         "Nothing imported",
                                         [&]
                                         {
                                             // k is never more than the number of regions, so the
                                             // range stays inside the vector.
                                             if (answer == 0)
                                                 safe->importRegions ({ regions.begin(), regions.begin() + k }, ticks, first, name, left);
                                             else
                                                 safe->importRegions ({ regions.front() }, ticks, first, name, left);
                                         });
                       });
}

// Region i goes into slot firstSlot + i, each as a separate undo step in its own slot. What had to
// be changed is gathered over all slots and told once at the end.
void PatternEditor::importRegions (const std::vector<zarn::midifile::Region>& regions,
                                   int ticksPerQuarter,
                                   int firstSlot,
                                   const juce::String& fileName,
                                   const std::vector<juce::String>& leftOut)
{
    // Notes the file's read already left out come first.
    std::vector<std::string> changes;
    for (const auto& note : leftOut)
        changes.push_back (note.toStdString());
    // The second condition stops at slot 63 whatever the caller passes; regions beyond it are not
    // imported.
    for (int i = 0; i < (int) regions.size() && i < 64 - firstSlot; ++i)
    {
        const auto slot = firstSlot + i;
        const auto& region = regions[(size_t) i];
        // The slot's present pattern is an input to the conversion, so it has to be read before
        // the step below replaces it.
        const auto result = zarn::fileformat::notesToPattern (region.notes, ticksPerQuarter, region.lengthTicks, processor.getSlotPattern (slot), region.stepCount, region.triplet);

        processor.changeSlotAsOneStep (slot,
                                       "Import " + fileName,
                                       [&]
                                       {
                                           processor.noteArrivedWithoutScale (slot, result.pattern);
                                           // Imported notes have no dump bytes. If the old
                                           // pattern's extras stayed with the slot, saveSyx and
                                           // saveSeq would write them into a file for a different
                                           // pattern.
                                           processor.forgetDumpSourceFor (slot);
                                           processor.setSlotPattern (slot, result.pattern, "Import " + fileName);
                                           processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                       });

        // The slot's name is put before a note only when there are several regions; with one, it
        // is clear which slot is meant.
        for (const auto& note : result.notes)
            changes.push_back (regions.size() > 1 ? (MemoryGrid::shortName (slot) + ": ").toStdString() + note : note);
    }

    // An import that needed no changes ends without a message.
    if (! changes.empty())
        tell (this, "Imported, with changes", "Imported from " + fileName + ". To fit the TD-3-MO's patterns, these changed:" + pagefiles::listProblems (changes));
}

//==============================================================================
// Export

void PatternEditor::exportMid()
{
    const auto slot = juce::jlimit (0, 63, processor.getCurrentSlot());
    const auto named = namedSlot (processor, slot);
    // The -1 means writeSavedFile leaves the slot's origin alone after this export, even though
    // the file came from a single slot.
    saveBytes (bytesOf (zarn::midifile::write ({ named }, exportTempo())), "Kelvane " + named.name, "mid", {}, -1);
}

void PatternEditor::exportAllMid()
{
    // The patterns are copied before any dialog opens, so edits made while the user picks a folder
    // are not in the export.
    std::vector<zarn::midifile::Named> all;
    for (int slot = 0; slot < 64; ++slot)
        if (processor.isSlotUsed (slot))
            all.push_back (namedSlot (processor, slot));

    // Checked before the folder is made and the chooser opened, so an empty memory leaves nothing
    // on disk.
    if (all.empty())
    {
        tell (this, "Nothing to export", "No slot has a pattern yet: read from the unit, open a file or draw one first.");
        return;
    }

    lastFolder.createDirectory();
    choose ({ "Choose a folder for the MIDI files", lastFolder, {}, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
            [safe = SafePage (this), all] (const juce::File& folder)
            {
                // A cancelled chooser gives an empty file, and a path that is not an existing
                // folder is ignored as well.
                if (safe == nullptr || folder == juce::File() || ! folder.isDirectory())
                    return;
                safe->lastFolder = folder;

                // Collects the export's own names that are already taken in this folder. The list
                // serves twice: as text for the question and as the record of what the user agreed
                // to replace.
                juce::StringArray existing;
                for (const auto& named : all)
                    if (folder.getChildFile (fileNameFor (named)).exists())
                        existing.add (fileNameFor (named));
                if (folder.getChildFile (allPatternsFile).exists())
                    existing.add (allPatternsFile);

                // With nothing to replace, the empty list means that writeMidiExports may only
                // create new files.
                if (existing.isEmpty())
                {
                    safe->writeMidiExports (all, folder, {});
                    return;
                }

                // One question for all of them.
                const auto n = existing.size();
                auto names = existing.joinIntoString (", ");
                PanelDialog::show (safe,
                                   "Replace existing files?",
                                   (n == 1 ? juce::String ("1 file") : juce::String (n) + " files") + " of this export " + (n == 1 ? "is" : "are") + " already in " + folder.getFullPathName() + ": " + names
                                       + ". Replace " + (n == 1 ? "it" : "them") + " with the exported patterns?",
                                   { "Replace " + juce::String (n), "Cancel" },
                                   [safe, all, folder, existing] (int answer)
                                   {
                                       // Only the first button goes on. Cancel writes nothing, not
                                       // even the files whose names are free.
                                       if (safe != nullptr && answer == 0)
                                           safe->writeMidiExports (all, folder, existing);
                                   });
            });
}

// Writes one file per pattern and then the joint one. A file that fails or is in the way does not
// stop the others; all such names are listed in the closing message.
void PatternEditor::writeMidiExports (const std::vector<zarn::midifile::Named>& all, const juce::File& folder, const juce::StringArray& agreed)
{
    // Read once, so every file of the export has the same tempo even if the parameter moves
    // meanwhile. It is the tempo at writing time, while the patterns date from the start of the
    // command.
    const auto bpm = exportTempo();
    juce::StringArray failed, leftAsTheyAre;
    const auto write = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // A file the question did not name (it came into the folder while
        // the question was open, or while the export ran) is not replaced.
        const auto file = folder.getChildFile (name);
        // The user agreed to replace this one by name, so it is overwritten through writeWhole.
        if (agreed.contains (name))
        {
            if (! pagefiles::writeWhole (file, bytes.getData(), bytes.getSize()))
                failed.add (name);
            return;
        }
        // Creates the file only if the name is still free, and reports one already there apart
        // from a real failure so that the message can explain it.
        const auto written = zarn::folders::writeNewWithData (file, bytes.getData(), bytes.getSize());
        if (written == zarn::folders::NewFile::alreadyThere)
            leftAsTheyAre.add (name);
        else if (written == zarn::folders::NewFile::failed)
            failed.add (name);
    };

    for (const auto& named : all)
        write (fileNameFor (named), zarn::midifile::write ({ named }, bpm));
    // The same writer gets the whole list here, which gives one file holding all the patterns in
    // slot order.
    write (allPatternsFile, zarn::midifile::write (all, bpm));

    const auto n = (int) all.size();
    // The number counts patterns and not files written; names that failed or were left alone are
    // added below it.
    auto message = juce::String (n) + (n == 1 ? " pattern" : " patterns") + " saved to " + folder.getFullPathName()
                   + ": one .mid file each, and all of them one after another in \"Kelvane all patterns.mid\" (one per bar, marked with its slot).";
    if (! failed.isEmpty())
        message << "\n\nCould not write: " << failed.joinIntoString (", ");
    if (! leftAsTheyAre.isEmpty())
        message << "\n\nLeft as they are: " << leftAsTheyAre.joinIntoString (", ")
                << ". They came into the folder after Kelvane looked for files to replace; export again to be asked about them.";
    // The title speaks of problems if even one file failed or was left alone, although the rest
    // have been written.
    tell (this, failed.isEmpty() && leftAsTheyAre.isEmpty() ? "Exported" : "Exported, with problems", message);
}
