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
// not whole is never written to (looked at again when the question is
// answered, and before each file), nothing is written before the user
// agrees, the folder's files are first copied to Documents/Kelvane/TB-03
// backups, and each file is written through a temporary file beside it,
// flushed to the medium and read back; only identical bytes count as
// written. Patterns are written as they are heard: muted steps become rests.
// Neither command changes the program's memory.
//
// A drive that goes away while it is written to (removed, or no longer
// readable) is told as gone, with what was written before it went; a file
// that cannot be read is never taken for one that changed. Another drive put
// in the place of the one asked about (the same device and mount point, as a
// replugged stick often gets) is known by its file system and told as the
// drive changed: nothing is written onto it. A drive made read-only is told
// as read-only, and a full one as full, naming what was not written. A
// question answered after a restore belongs to the session the restore
// replaced: nothing is written. (The run of writes and its reports:
// TB03WriteRun.h.)

#include "ui/pattern/PatternEditor.h"

#include "core/domain/ChangeDescription.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/pattern/PageFiles.h"
#include "ui/pattern/TB03WriteRun.h"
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

const juce::String romanGroups[] { "I", "II", "III", "IV" };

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
    // The session the slots are read from, noted before they are.
    const zarn::ui::AskedIn asked (processor);
    const auto watch = pagefiles::FolderWatch::of (folder, drivePlaces);

    const auto scan = scanTB03Folder (folder);
    if (! scan.whole())
    {
        tell (this, "Nothing written", pagefiles::notWholeText (folder, scan.problems, false, false));
        return;
    }

    std::vector<pagefiles::TB03Write> items;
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
                       [safe = SafePage (this), items, watch, asked] (int answer)
                       {
                           if (safe != nullptr && answer == 0)
                               safe->sendAllWrite (items, watch, asked);
                       });
}

bool PatternEditor::stillWholeAtAnswer (const pagefiles::FolderWatch& watch, bool saveOne)
{
    // The question told of the folder as it was; a folder that is no longer
    // there as it was (gone, or another drive in its place), no longer whole,
    // or that can no longer be written is not written to, nor copied.
    const auto refuse = [this, &watch, saveOne]
    {
        const auto refused = pagefiles::notWritableAtAnswer (watch, ! saveOne);
        if (refused.has_value())
            tell (this, refused->title, refused->text);
        return refused.has_value();
    };
    if (watch.gone())
        return ! refuse();
    if (const auto scan = scanTB03Folder (watch.folder); ! scan.whole())
    {
        if (! refuse())
            tell (this, "Nothing written", pagefiles::notWholeText (watch.folder, scan.problems, saveOne, true));
        return false;
    }
    return ! refuse();
}

void PatternEditor::sendAllWrite (const std::vector<pagefiles::TB03Write>& items, const pagefiles::FolderWatch& watch, const zarn::ui::AskedIn& asked)
{
    // Answered after a restore, the question was about another session.
    if (! asked.answer (this, "Nothing written", [] {}) || ! stillWholeAtAnswer (watch, false))
        return;

    juce::File dest;
    if (! backUpTB03Folder (watch.folder, dest))
        return;

    const auto run = pagefiles::writeTB03Files (watch, items, onTB03FileWritten);

    // What was written is noted in the session it was asked in, not in one
    // a restore put in its place meanwhile.
    (void) asked.run ([&]
                      {
                          for (const auto i : run.written)
                              processor.noteTB03FileFor (items[i].slot, watch.folder.getChildFile (pagefiles::tb03FileName (items[i].place)), items[i].text);
                      });

    const auto report = pagefiles::sendAllReport (run, items, watch, dest.getFullPathName());
    if (report.saved)
        offerTB03Eject (watch.folder, report.text);
    else
        tell (this, report.title, report.text);
}

//==============================================================================
// Save one

void PatternEditor::saveToTB03Backup()
{
    // The session the slot's text is made from, noted before it is.
    const zarn::ui::AskedIn asked (processor);
    const auto slot = juce::jlimit (0, 63, processor.getCurrentSlot());
    const auto written = textOfSlot (processor, slot);
    if (! written.error.empty())
    {
        tell (this, "Nothing written", "The pattern cannot be a TB-03 pattern: " + juce::String (written.error));
        return;
    }
    const auto note = pagefiles::withMutedNote (processor, {});

    askTB03Connect ([safe = SafePage (this), slot, text = written.text, note, asked] (juce::File folder)
                    {
                        if (safe != nullptr)
                            safe->showSaveTB03Menu (folder, slot, text, note, asked); });
}

void PatternEditor::showSaveTB03Menu (const juce::File& folder, int slot, const std::string& text, const juce::String& note, const zarn::ui::AskedIn& asked)
{
    const auto watch = pagefiles::FolderWatch::of (folder, drivePlaces);
    const auto scan = scanTB03Folder (folder);
    if (! scan.whole())
    {
        tell (this, "Nothing written", pagefiles::notWholeText (folder, scan.problems, true, false));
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

    showCommandMenu (menu, [safe = SafePage (this), scan, watch, slot, text, note, asked] (int id)
                     {
                         if (safe == nullptr || id < 1 || id > 96)
                             return;
                         // A choice made after a restore belongs to the session it replaced.
                         if (! asked.answer (safe, "Nothing written", [] {}))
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
                                            [safe, item = pagefiles::TB03Write { slot, p, text, scan.texts[(size_t) p] }, watch, note, asked] (int answer)
                                            {
                                                if (safe != nullptr && answer == 0)
                                                    safe->saveOneWrite (item, watch, note, asked);
                                            }); });
}

void PatternEditor::saveOneWrite (const pagefiles::TB03Write& item, const pagefiles::FolderWatch& watch, const juce::String& note, const zarn::ui::AskedIn& asked)
{
    if (! asked.answer (this, "Nothing written", [] {}) || ! stillWholeAtAnswer (watch, true))
        return;

    juce::File dest;
    if (! backUpTB03Folder (watch.folder, dest))
        return;

    const auto run = pagefiles::writeTB03Files (watch, { item }, onTB03FileWritten);
    if (! run.written.empty())
        (void) asked.run ([&]
                          { processor.noteTB03FileFor (item.slot, watch.folder.getChildFile (pagefiles::tb03FileName (item.place)), item.text); });

    const auto report = pagefiles::saveOneReport (run, item, watch, dest.getFullPathName(), note);
    if (report.saved)
        offerTB03Eject (watch.folder, report.text);
    else
        tell (this, report.title, report.text);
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

    // Another drive put in the place of the one saved to is not ejected in
    // its stead, nor told to load what it does not hold.
    if (drive.fileSystem.has_value() && zarn::tb03drive::isMounted (drivePlaces, drive.mountPoint) && zarn::tb03drive::fileSystemOf (drive.mountPoint) != drive.fileSystem)
    {
        tell (this,
              "TB-03 drive changed",
              "The TB-03 drive that was saved to was taken away and another drive put in its place, so nothing was ejected. To load what was saved: connect that TB-03 again, eject its drive, press [TAP] on it, wait until its lights stop blinking, and switch it off and on.");
        return;
    }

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
