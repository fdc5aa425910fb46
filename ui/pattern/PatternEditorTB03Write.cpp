// The TB-03 drive, as far as writing goes: send every used slot that plays
// differently from its place in sections A and B, or save the current slot
// into one chosen place, and afterwards offer to eject the drive.
//
// Send all never writes over a file that changed on the drive since the
// slot was read from it (another tool, or the unit, put a newer pattern
// there): such slots are left out and named, and one of them can still be
// saved on its own. Where a slot read from a file and edited here is written
// back, the question names the steps the user did not edit that still
// change, because the file held there what Kelvane keeps differently. The
// question describes the files as they were when it was asked; each file is
// looked at again just before it is written, and one that changed meanwhile
// (another tool wrote it while the question was open) is left as it is and
// named, by send all and by the save of one slot alike.
//
// The TB-03 loads the whole BACKUP folder when [TAP] is pressed, so a write
// never touches anything but the pattern files it replaces: a folder that is
// not whole is never written to, nothing is written before the user agrees,
// the folder's files are first copied to Documents/Kelvane/TB-03 backups, and
// each file is written through a temporary file beside it, flushed to the
// medium and read back; only identical bytes count as written. Patterns are
// written as they are heard: muted steps become rests. Neither command
// changes the program's memory.

#include "ui/pattern/PatternEditor.h"

#include "core/domain/ChangeDescription.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/PanelDialog.h"
#include "ui/pattern/PageFiles.h"
#include "ui/unit/MemoryGrid.h"

using zarn::domain::Pattern;
using SafePage = juce::Component::SafePointer<PatternEditor>;
namespace files = zarn::fileformat;
namespace pagefiles = zarn::pagefiles;

namespace
{
/** The slot's pattern as heard: muted steps as rests. */
Pattern heardPattern (const KelvaneAudioProcessor& processor, int slot)
{
    return zarn::domain::withMutesAsRests (processor.getSlotPattern (slot), (zarn::domain::StepSet) processor.getStepMutes (slot).to_ulong());
}

/** The .PRM text of a slot as heard, or the reason it cannot be one. */
files::TB03Written textOfSlot (const KelvaneAudioProcessor& processor, int slot)
{
    return files::writeTB03 (heardPattern (processor, slot));
}

/** The place already plays what the slot plays. Its text may still differ
    from the slot's: where a file holds what the reader keeps differently (a
    slide on a note before a tie, a note on a tie step), a slot read from it
    and left as it was reads back the same but writes another text, and
    writing it would lose that data. So what plays decides, not the text. */
bool placePlaysSlot (const std::string& placeText, const Pattern& heard)
{
    const auto onDrive = files::readTB03 (placeText);
    return onDrive.pattern.has_value() && zarn::domain::samePlayed (*onDrive.pattern, heard);
}

/** The file plays otherwise than when it was seen: someone put another
    pattern there. The same pattern written out again in other words (as the
    unit's own export may) has not changed. */
bool changedSince (const std::string& seen, const std::string& now)
{
    if (seen == now)
        return false;
    const auto then = files::readTB03 (seen);
    const auto current = files::readTB03 (now);
    return ! then.pattern.has_value() || ! current.pattern.has_value() || ! zarn::domain::samePlayed (*then.pattern, *current.pattern);
}

/** Whether the slot's pattern came from the file as it is now: the file was
    seen holding it, or the slot's source plays as the file reads. */
bool cameFrom (const KelvaneAudioProcessor& processor, int slot, const juce::File& file, const std::string& text)
{
    if (processor.getTB03FileFor (slot, file) == text)
        return true;
    const auto source = processor.getSlot (slot).source;
    const auto onDrive = files::readTB03 (text);
    return source.has_value() && source->origin != zarn::SessionState::Origin::none && onDrive.pattern.has_value()
           && zarn::domain::samePlayed (source->pattern, *onDrive.pattern);
}

juce::String stepList (const std::vector<int>& steps)
{
    juce::StringArray numbers;
    for (const auto s : steps)
        numbers.add (juce::String (s));
    return (steps.size() == 1 ? "step " : "steps ") + numbers.joinIntoString (", ");
}

juce::String firstProblems (const juce::StringArray& problems, int count)
{
    juce::StringArray first;
    for (int i = 0; i < juce::jmin (count, problems.size()); ++i)
        first.add (problems[i]);
    return first.joinIntoString ("\n");
}

const juce::String romanGroups[] { "I", "II", "III", "IV" };

/** The file still holds, byte for byte, what the question that is answered
    was built from. */
bool stillAsAsked (const juce::File& target, const std::string& asked)
{
    const auto now = pagefiles::readAtMost (target, tb03::fileformat::maxPatternFileBytes);
    return now.bytes.has_value() && std::string (now.bytes->begin(), now.bytes->end()) == asked;
}

} // namespace

bool PatternEditor::backUpTB03Folder (const juce::File& folder, juce::File& dest)
{
    dest = pagefiles::freeBackupFolder (pagefiles::tb03BackupsRoot(), juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S"));
    if (pagefiles::copyFolderFiles (folder, dest))
        return true;

    tell (this, "Nothing written", "Could not save a copy of the TB-03's BACKUP folder in " + dest.getFullPathName() + ", so nothing was written to the TB-03.");
    return false;
}

//==============================================================================
// Send all

void PatternEditor::sendAllTB03()
{
    askTB03Connect ([safe = SafePage (this)] (juce::File folder)
                    {
                        if (safe != nullptr)
                            safe->sendAllTo (folder); });
}

void PatternEditor::sendAllTo (const juce::File& folder)
{
    struct Item
    {
        int slot;
        int place;
        std::string text;
        std::string asked; ///< the file as the question saw it
    };

    const auto scan = scanTB03Folder (folder);
    if (! scan.whole())
    {
        tell (this,
              "Nothing written",
              folder.getFullPathName()
                  + " is not a whole TB-03 BACKUP folder (96 patterns and 7 tracks), so nothing was written to it. What the TB-03 does with a folder that is not whole when you press [TAP] is not known.\n\n"
                  + firstProblems (scan.problems, 12));
        return;
    }

    std::vector<Item> items;
    juce::StringArray lines, notSent, changedOnDrive, keptDifferently;
    auto muted = 0;
    for (int s = 0; s < 64; ++s)
    {
        if (! processor.isSlotUsed (s))
            continue;

        const auto p = pagefiles::placeOfSlot (s);
        const auto target = folder.getChildFile (pagefiles::tb03FileName (p));
        const auto& onDrive = scan.texts[(size_t) p];
        const auto heard = heardPattern (processor, s);
        const auto written = files::writeTB03 (heard);
        if (! written.error.empty())
        {
            notSent.add (MemoryGrid::shortName (s) + ": " + juce::String (written.error));
            continue;
        }
        if (written.text == onDrive || placePlaysSlot (onDrive, heard))
            continue;

        // The drive holds a newer pattern than the one read here: it stays.
        if (const auto seen = processor.getTB03FileFor (s, target); seen.has_value() && changedSince (*seen, onDrive))
        {
            const auto asSeen = files::readTB03 (*seen);
            const bool editedHere = ! asSeen.pattern.has_value() || ! zarn::domain::samePlayed (*asSeen.pattern, heard);
            changedOnDrive.add (MemoryGrid::shortName (s) + " (" + pagefiles::tb03PlaceName (p) + (editedHere ? ", edited here too)" : ")"));
            continue;
        }

        items.push_back ({ s, p, written.text, onDrive });
        lines.add (MemoryGrid::shortName (s) + " to " + pagefiles::tb03PlaceName (p));
        if (zarn::domain::audibleMutes (processor.getSlotPattern (s), (zarn::domain::StepSet) processor.getStepMutes (s).to_ulong()) != 0)
            ++muted;
        if (cameFrom (processor, s, target, onDrive))
            if (const auto lost = files::untouchedStepsLost (onDrive, written.text); ! lost.empty())
                keptDifferently.add (MemoryGrid::shortName (s) + " to " + pagefiles::tb03PlaceName (p) + " (" + stepList (lost) + ")");
    }

    const auto leftOut = "Left as they are, changed on the drive since they were read here: " + changedOnDrive.joinIntoString (", ")
                         + ". To write one of them anyway, save its slot on its own (pattern > save to TB-03).";

    if (items.empty())
    {
        juce::String text;
        if (! notSent.isEmpty())
            text = "Nothing could be sent:\n" + notSent.joinIntoString ("\n");
        else
            text = changedOnDrive.isEmpty() ? "The TB-03's sections A and B already hold every used slot."
                                            : "The TB-03's sections A and B already hold every other used slot.";
        if (! changedOnDrive.isEmpty())
            text << "\n\n"
                 << leftOut;
        tell (this, "Nothing to send", text);
        return;
    }

    const auto n = (int) items.size();
    juce::StringArray shown;
    for (int i = 0; i < juce::jmin (16, n); ++i)
        shown.add (lines[i]);

    auto message = "Write " + juce::String (n) + " pattern(s) into the TB-03's BACKUP folder, each to the same place in sections A and B:\n\n" + shown.joinIntoString (", ");
    if (n > 16)
        message << ", and " << (n - 16) << " more";
    message << "\n\nOnly those files change; section C, the other patterns and the tracks stay as they are. First a copy of the whole folder is saved in Documents/Kelvane/TB-03 backups. Slots never loaded or edited here are not sent.";
    if (muted > 0)
        message << "\n\n"
                << muted << " of them have muted steps: those are written as rests, as you hear them.";
    if (! keptDifferently.isEmpty())
        message << "\n\n"
                << keptDifferently.size()
                << " of them replace a file read here that holds what Kelvane keeps differently (a tie here holds the note before it; it has no note, accent or slide of its own), so steps you did not edit change too: "
                << keptDifferently.joinIntoString ("; ") << ". The copy of the folder keeps the files as they were.";
    if (! changedOnDrive.isEmpty())
        message << "\n\n"
                << leftOut;
    if (! notSent.isEmpty())
        message << "\n\nNot sent: " << notSent.joinIntoString ("; ");

    PanelDialog::show (this,
                       "Send all to the TB-03?",
                       message,
                       { "Write " + juce::String (n), "Cancel" },
                       [safe = SafePage (this), items, folder] (int answer)
                       {
                           if (safe == nullptr || answer != 0)
                               return;

                           juce::File dest;
                           if (! safe->backUpTB03Folder (folder, dest))
                               return;

                           auto ok = 0;
                           juce::StringArray failed, changedSinceAsked;
                           for (const auto& item : items)
                           {
                               const auto target = folder.getChildFile (pagefiles::tb03FileName (item.place));
                               if (! stillAsAsked (target, item.asked))
                               {
                                   changedSinceAsked.add (MemoryGrid::shortName (item.slot) + " (" + pagefiles::tb03PlaceName (item.place) + ")");
                                   continue;
                               }
                               if (pagefiles::writeAndReadBack (target, item.text))
                               {
                                   ++ok;
                                   safe->processor.noteTB03FileFor (item.slot, target, item.text);
                               }
                               else
                               {
                                   failed.add (pagefiles::tb03PlaceName (item.place));
                               }
                           }

                           juce::String leftAsTheyAre;
                           if (! changedSinceAsked.isEmpty())
                               leftAsTheyAre = "\n\nLeft as they are, changed on the drive after the question was asked: " + changedSinceAsked.joinIntoString (", ")
                                               + ". To write one of them anyway, save its slot on its own (pattern > save to TB-03).";

                           if (! failed.isEmpty())
                           {
                               tell (safe,
                                     "Not all written",
                                     juce::String (ok) + " written and read back identical; these did not work: " + failed.joinIntoString (", ")
                                         + ". Do NOT press [TAP]. The folder as it was is in " + dest.getFullPathName()
                                         + ": copy its files back onto the TB-03 drive's BACKUP folder." + leftAsTheyAre);
                               return;
                           }
                           if (ok == 0)
                           {
                               tell (safe, "Nothing written", "Nothing was written into the TB-03's BACKUP folder." + leftAsTheyAre);
                               return;
                           }
                           safe->offerTB03Eject (folder,
                                                 juce::String (ok) + " pattern(s) written into the TB-03's BACKUP folder and read back identical. The folder as it was is in "
                                                     + dest.getFullPathName() + "." + leftAsTheyAre);
                       });
}

//==============================================================================
// Save one

void PatternEditor::saveToTB03Backup()
{
    const auto slot = juce::jlimit (0, 63, processor.getCurrentSlot());
    const auto written = textOfSlot (processor, slot);
    if (! written.error.empty())
    {
        tell (this, "Nothing written", "The pattern cannot be a TB-03 pattern: " + juce::String (written.error));
        return;
    }
    const auto note = pagefiles::withMutedNote (processor, {});

    askTB03Connect ([safe = SafePage (this), slot, text = written.text, note] (juce::File folder)
                    {
                        if (safe != nullptr)
                            safe->showSaveTB03Menu (folder, slot, text, note); });
}

void PatternEditor::showSaveTB03Menu (const juce::File& folder, int slot, const std::string& text, const juce::String& note)
{
    const auto scan = scanTB03Folder (folder);
    if (! scan.whole())
    {
        auto message = folder.getFullPathName()
                       + " is not a whole TB-03 BACKUP folder (96 patterns and 7 tracks), so nothing was written to it. What the TB-03 does with a folder that is not whole when you press [TAP] is not known, and it could clear what is missing.\n\n"
                       + firstProblems (scan.problems, 12);
        if (scan.problems.size() > 12)
            message << "\n... and " << (scan.problems.size() - 12) << " more";
        tell (this, "Nothing written", message);
        return;
    }

    const auto own = pagefiles::placeOfSlot (slot);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Save slot " + MemoryGrid::shortName (slot) + " to the TB-03, replacing:");
    menu.addItem (own + 1, pagefiles::tb03PlaceName (own) + " (same place)   now: " + scan.descriptions[(size_t) own]);
    for (int g = 0; g < 4; ++g)
    {
        juce::PopupMenu group;
        for (int k = 0; k < 24; ++k)
        {
            if (k % 8 == 0)
                group.addSectionHeader (juce::String ("Section ") + "ABC"[k / 8]);
            const auto p = g * 24 + k;
            group.addItem (p + 1, pagefiles::tb03PlaceName (p) + "   now: " + scan.descriptions[(size_t) p]);
        }
        menu.addSubMenu ("Group " + romanGroups[g], group);
    }

    showCommandMenu (menu, [safe = SafePage (this), scan, slot, text, note] (int id)
                     {
                         if (safe == nullptr || id < 1 || id > 96)
                             return;
                         const auto p = id - 1;
                         const auto place = pagefiles::tb03PlaceName (p);
                         const auto fileName = pagefiles::tb03FileName (p);

                         auto message = "Replace TB-03 pattern " + place + " (" + fileName + ", now: " + scan.descriptions[(size_t) p] + ") with slot " + MemoryGrid::shortName (slot)
                                        + ".\n\nOnly that one file changes; the other 95 patterns and the 7 tracks in the folder stay as they are. First a copy of the whole BACKUP folder is saved in Documents/Kelvane/TB-03 backups.\n\n"
                                          "Then, to put it into the TB-03: eject the TB-03 drive, press [TAP] on the TB-03, wait for its lights to stop blinking, and switch it off. [TAP] loads the whole BACKUP folder into the TB-03.";
                         if (note.isNotEmpty())
                             message << "\n\n" << note;

                         PanelDialog::show (safe,
                                            "Save to the TB-03?",
                                            message,
                                            { "Replace " + place, "Cancel" },
                                            [safe, folder = scan.folder, asked = scan.texts[(size_t) p], p, place, fileName, slot, text, note] (int answer)
                                            {
                                                if (safe == nullptr || answer != 0)
                                                    return;

                                                juce::File dest;
                                                if (! safe->backUpTB03Folder (folder, dest))
                                                    return;

                                                const auto target = folder.getChildFile (fileName);
                                                if (! stillAsAsked (target, asked))
                                                {
                                                    tell (safe,
                                                          "Not written",
                                                          "TB-03 pattern " + place + " (" + fileName + ") changed on the drive after the question was asked, so it was left as it is. To see what it holds now, save the slot again (pattern > save to TB-03).");
                                                    return;
                                                }
                                                if (! pagefiles::writeAndReadBack (target, text))
                                                {
                                                    tell (safe,
                                                          "Not written",
                                                          "Writing " + target.getFullPathName() + " did not work (or what was read back differs). Do NOT press [TAP]. The folder as it was is in "
                                                              + dest.getFullPathName() + ".");
                                                    return;
                                                }
                                                safe->processor.noteTB03FileFor (slot, target, text);

                                                auto report = "TB-03 pattern " + place + " (" + fileName + ") now holds slot " + MemoryGrid::shortName (slot)
                                                              + ", written and read back identical. The folder as it was is in " + dest.getFullPathName() + ".";
                                                if (note.isNotEmpty())
                                                    report << "\n\n" << note;
                                                safe->offerTB03Eject (folder, report);
                                            }); });
}

//==============================================================================
// Eject

void PatternEditor::offerTB03Eject (const juce::File& folder, const juce::String& report)
{
    const auto drive = zarn::tb03drive::find (drivePlaces);
    if (! drive.has_value() || ! folder.getFullPathName().equalsIgnoreCase (drive->backup.getFullPathName()))
    {
        tell (this, "Saved", report);
        return;
    }

    PanelDialog::show (this,
                       "Saved to the TB-03",
                       report + "\n\nEject the TB-03 drive now, so the TB-03 can load what was saved? Or save more patterns to it first.",
                       { "Eject the TB-03", "Save more first" },
                       [safe = SafePage (this), drive = *drive] (int answer)
                       {
                           if (safe == nullptr)
                               return;
                           if (answer == 0)
                           {
                               safe->ejectTB03 (drive);
                               return;
                           }
                           tell (safe,
                                 "The TB-03 is still connected",
                                 "Save more patterns to it, then eject it (the last save offers it again, or eject the TB-03 drive yourself), press [TAP] on the TB-03, wait until its lights stop blinking, and switch it off and on.");
                       });
}

void PatternEditor::ejectTB03 (const zarn::tb03drive::Drive& drive)
{
    if (ejector != nullptr && ejector->running())
        return;

    ejector = std::make_unique<zarn::tb03drive::Ejector> (drivePlaces, drive, [safe = SafePage (this)] (bool ejected)
                                                          {
                                                              if (safe == nullptr)
                                                                  return;
                                                              if (ejected)
                                                                  tell (safe,
                                                                        "TB-03 ejected: now load the patterns",
                                                                        "The TB-03 drive is ejected. Now, on the TB-03:\n\n1. Press [TAP]. Its lights blink while it loads the BACKUP folder into its memory.\n2. Wait until they stop blinking.\n3. Switch it off, then on again.\n\nThe patterns you saved are then in the TB-03.");
                                                              else
                                                                  tell (safe,
                                                                        "Not ejected",
                                                                        zarn::words::forPlatform ("The TB-03 drive could not be ejected (something may still be using it). Eject it yourself (in the Finder, or File Explorer), then on the TB-03: press [TAP], wait until its lights stop blinking, and switch it off and on.")); });
    ejector->start();
}
