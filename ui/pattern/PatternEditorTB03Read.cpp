// The TB-03 drive, as far as reading goes: finding the drive, the dialog that
// waits for it, choosing a folder by hand, reading a BACKUP folder, and the
// two commands that bring its patterns into the memory (read all into the 64
// slots, open one into the current slot). Neither writes anything.
//
// Slot s belongs to TB-03 group s / 16 + 1, pattern s % 16 + 1: sections A
// and B of the TB-03 are the memory, section C has no slot.

#include "ui/pattern/PatternEditor.h"

#include "core/domain/ChangeDescription.h"
#include "core/files/NumberText.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/pattern/PageFiles.h"
#include "ui/unit/MemoryGrid.h"

using zarn::domain::Pattern;
using SafePage = juce::Component::SafePointer<PatternEditor>;
namespace files = zarn::fileformat;
namespace pagefiles = zarn::pagefiles;

namespace
{
// Shown by askTB03Connect after zarn::words::forPlatform has adapted it. The "line below" it
// mentions is the status text the dialog polls for, so the wording here and in the status provider
// must stay in step.
const juce::String connectMessage {
    "The TB-03 is not connected as a drive. Its patterns can only go in and out that way (it takes no patterns over MIDI). To connect it:\n\n"
    "1. Switch the TB-03 off.\n"
    "2. Connect it to this computer with a USB cable.\n"
    "3. Hold [RUN/STOP] and switch the TB-03 on.\n"
    "4. Wait for a drive named TB-03 to appear (in the Finder on a Mac, in File Explorer on Windows). Its 96 patterns are in its BACKUP folder.\n\n"
    "After step 3 the computer takes a few seconds, sometimes ten or more, to load the drive: the line below says when it is there, and Continue works from then. "
    "Or choose a folder on this computer instead (a copy of a TB-03's BACKUP folder)."
};

/** "<k> note(s), <s> steps[, triplet]": the notes counted over all 16 played
    steps. */
juce::String describeTB03 (const Pattern& pattern)
{
    // Only steps of kind note are counted; a tie or a rest adds nothing. One note in a 16-step
    // triplet pattern reads "1 note, 16 steps, triplet".
    auto notes = 0;
    for (const auto& step : zarn::domain::played (pattern))
        notes += step.kind == zarn::domain::Played::note ? 1 : 0;

    auto text = juce::String (notes) + (notes == 1 ? " note, " : " notes, ") + juce::String (pattern.stepCount) + " steps";
    if (pattern.triplet)
        text << ", triplet";
    return text;
}

bool holdsUserWork (const KelvaneAudioProcessor& processor, int slot)
{
    // The user's own work: a pattern with no source, or one edited since it
    // was read.
    const auto source = processor.getSlot (slot).source;
    // A source whose origin is none counts as no source at all, so such a slot is treated as the
    // user's own work.
    const bool hasSource = source.has_value() && source->origin != zarn::SessionState::Origin::none;
    return ! hasSource || processor.slotEditedSinceSource (slot);
}

} // namespace

//==============================================================================
// Finding and connecting

juce::File PatternEditor::findTB03Drive() const
{
    // Returns the drive's BACKUP folder, not its root. An empty File means no drive was found, and
    // the callers test for exactly that.
    if (const auto drive = zarn::tb03drive::find (drivePlaces))
        return drive->backup;
    return {};
}

// Gets a folder and hands it to then. With the drive already there, then runs before this method
// returns; otherwise it runs later from the dialog or the folder chooser, and on Cancel it does
// not run at all. Callers must therefore not rely on anything local still being alive, and they
// pass callbacks that check the page first.
void PatternEditor::askTB03Connect (std::function<void (juce::File)> then)
{
    const auto drive = findTB03Drive();
    if (drive != juce::File())
    {
        lastTB03Folder = drive;
        then (drive);
        return;
    }

    auto* dialog = PanelDialog::show (this,
                                      "Connect the TB-03",
                                      zarn::words::forPlatform (connectMessage),
                                      { "Continue", "Choose a folder...", "Cancel" },
                                      [safe = SafePage (this), then] (int answer)
                                      {
                                          if (safe == nullptr)
                                              return;
                                          // Continue starts over with a new search: if the drive
                                          // has appeared its folder goes to then, and if not the
                                          // same dialog comes up again.
                                          if (answer == 0)
                                              safe->askTB03Connect (then);
                                          else if (answer == 1)
                                              safe->chooseTB03Folder (then);
                                      });
    // The status line below needs a dialog to belong to, so without one there is nothing more to
    // set up.
    if (dialog == nullptr)
        return;

    // Polled while the dialog is open. It returns true once the drive is found, and a page that
    // has gone away is reported like a drive that is not there.
    dialog->statusProvider = [safe = SafePage (this)] (juce::String& text)
    {
        const auto found = safe != nullptr ? safe->findTB03Drive() : juce::File();
        if (found == juce::File())
        {
            text = "TB-03 drive: not loaded yet (waiting for it...)";
            return false;
        }
        text = "TB-03 drive: LOADED (" + found.getFullPathName() + ")";
        return true;
    };
    dialog->statusKey = 0;
    // The first poll is made by hand so that the status line has its text at once instead of after
    // the first 500 ms; the layout is then redone with that text in place.
    dialog->pollStatus();
    dialog->resized();
    dialog->statusTimer.startTimer (500);
}

// Lets the user pick any folder, such as a copy on the computer. The folder is not checked for
// completeness here: scanTB03Folder finds what is missing or unreadable, and each command decides
// what to do about it.
void PatternEditor::chooseTB03Folder (std::function<void (juce::File)> then)
{
    auto start = findTB03Drive();
    // Without a drive the chooser opens at the last TB-03 folder if it still exists, and otherwise
    // at the page's general last folder.
    if (start == juce::File())
        start = lastTB03Folder != juce::File() && lastTB03Folder.isDirectory() ? lastTB03Folder : lastFolder;

    choose ({ "Choose the TB-03's BACKUP folder (on the TB-03 drive)", start, {}, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
            [safe = SafePage (this), then] (const juce::File& chosen)
            {
                if (safe == nullptr || chosen == juce::File())
                    return;

                // The drive itself, or the folder above BACKUP, means its
                // BACKUP folder.
                auto folder = chosen;
                // The first pattern file tells whether the chosen folder is already the right one.
                // Picking the drive's root finds no such file there but a BACKUP folder below, so
                // that is used; a folder that holds the file is taken as it is, even with a BACKUP
                // folder inside.
                if (! chosen.getChildFile ("TB03_PTN1_01.PRM").exists() && chosen.getChildFile ("BACKUP").isDirectory())
                    folder = chosen.getChildFile ("BACKUP");

                // The corrected folder is remembered, not the one clicked, so the next chooser
                // opens directly in BACKUP.
                safe->lastTB03Folder = folder;
                then (folder);
            });
}

// Reads all 96 pattern files and looks for the 7 track files. A place's text is stored only when
// the file parsed, so an empty text marks a place that cannot be used, and its description says
// why. Problems are gathered instead of ending the scan, because the reading commands can work
// with a partial folder while the writing ones refuse it.
PatternEditor::TB03Folder PatternEditor::scanTB03Folder (const juce::File& folder)
{
    TB03Folder scan;
    scan.folder = folder;

    for (int p = 0; p < 96; ++p)
    {
        const auto name = pagefiles::tb03FileName (p);
        const auto file = folder.getChildFile (name);
        // The size limit keeps a wrong or huge file under a pattern's name from being loaded
        // whole; too large and unreadable are told apart so that each gets its own message.
        const auto read = pagefiles::readAtMost (file, tb03::fileformat::maxPatternFileBytes);
        if (read.tooLarge)
        {
            scan.problems.add (name + " cannot be read: The file is too large for a TB-03 pattern (" + zarn::text::sizeText (file.getSize()) + "; a pattern file is under 1 kB).");
            scan.descriptions[(size_t) p] = "(cannot be read)";
            continue;
        }
        if (! read.bytes.has_value())
        {
            scan.problems.add (name + " is missing");
            scan.descriptions[(size_t) p] = "(missing)";
            continue;
        }

        std::string text (read.bytes->begin(), read.bytes->end());
        const auto r = files::readTB03 (text);
        if (! r.pattern.has_value())
        {
            scan.problems.add (name + " cannot be read: " + juce::String (r.error));
            scan.descriptions[(size_t) p] = "(cannot be read)";
            continue;
        }
        // The text is kept rather than the parsed pattern, since the callers also need the exact
        // wording to note what the file held; they parse it again when they need the pattern.
        scan.texts[(size_t) p] = std::move (text);
        scan.descriptions[(size_t) p] = describeTB03 (*r.pattern);
    }

    // The tracks are only checked for being there; their contents are not read.
    for (int n = 1; n <= 7; ++n)
    {
        const auto name = pagefiles::tb03TrackName (n);
        if (folder.getChildFile (name).existsAsFile())
            ++scan.tracks;
        else
            scan.problems.add (name + " is missing");
    }
    return scan;
}

//==============================================================================
// Read all

void PatternEditor::readAllTB03()
{
    askTB03Connect ([safe = SafePage (this)] (juce::File folder)
                    {
                        if (safe != nullptr)
                            safe->readAllFrom (folder); });
}

// Compares each slot with its place, collects those that differ, asks once, and then changes them
// all. Places that could not be read are named and their slots left alone, so a partial folder
// still brings in what it has.
void PatternEditor::readAllFrom (const juce::File& folder)
{
    // All that one slot's change needs, copied into the dialog's callback. What gets written is
    // therefore what was read when the question was asked, even if the drive is removed before the
    // answer.
    struct Item
    {
        int slot;
        Pattern pattern;
        bool keptDifferently;
        juce::File file;
        std::string text;
    };

    const auto scan = scanTB03Folder (folder);
    std::vector<Item> items;
    juce::StringArray notRead;
    auto edited = 0;

    for (int s = 0; s < 64; ++s)
    {
        // Places run 24 to a group and slots 16, so the two numbers part after the first group:
        // slot 20 is group 2, pattern 5, which is place 24 + 4 = 28 in the numbering
        // showOpenTB03Menu uses.
        const auto p = pagefiles::placeOfSlot (s);
        // A place the scan could not use has an empty text, which yields no pattern and so lands
        // in the list of places not read.
        const auto r = files::readTB03 (scan.texts[(size_t) p]);
        if (! r.pattern.has_value())
        {
            notRead.add (pagefiles::tb03PlaceName (p));
            continue;
        }

        const auto file = folder.getChildFile (pagefiles::tb03FileName (p));
        const auto cur = processor.getSlotPattern (s);
        // Step count and triplet are compared as well as the described changes, so a slot is
        // skipped only when all three agree.
        if (zarn::domain::describeChanges (cur, *r.pattern).empty() && cur.stepCount == r.pattern->stepCount && cur.triplet == r.pattern->triplet)
        {
            // The slot already plays the file: seen so, a later change of the
            // file on the drive is told from an edit here.
            processor.noteTB03FileFor (s, file, scan.texts[(size_t) p]);
            continue;
        }

        // The reader's notes say what Kelvane keeps differently; here only whether there were any
        // is kept, for the count in the closing message.
        items.push_back ({ s, *r.pattern, ! r.notes.empty(), file, scan.texts[(size_t) p] });
        // Counted only among the slots about to change, so the question warns of work that would
        // really be replaced. A slot that is not in use does not count.
        if (processor.isSlotUsed (s) && holdsUserWork (processor, s))
            ++edited;
    }

    if (items.empty())
    {
        if (notRead.isEmpty())
        {
            tell (this, "Nothing to read", "The memory already holds what the TB-03's sections A and B hold.");
        }
        else
        {
            juce::StringArray first;
            // At most 8 names are shown, as up to 64 places can fail at once.
            for (int i = 0; i < juce::jmin (8, notRead.size()); ++i)
                first.add (notRead[i]);
            tell (this, "Nothing to read", "Nothing could be read from " + folder.getFullPathName() + " (" + first.joinIntoString (", ") + "...).");
        }
        return;
    }

    const auto n = (int) items.size();
    auto message = "Read sections A and B of the TB-03's four groups into the memory: I-A1 to I-B8 into 1-A1 to 1-B8, and so on. " + juce::String (n) + " slot(s) will change";
    if (edited > 0)
        message << ", " << edited << " of them edited here";
    message << ". Each can be undone in its own slot (select it, then Cmd+Z). The TB-03's section C, and the TB-03 itself, stay as they are.";
    if (! notRead.isEmpty())
        message << "\n\nNot read (missing or unreadable): " << notRead.joinIntoString (", ");

    PanelDialog::show (this,
                       "Read all from the TB-03?",
                       zarn::words::forPlatform (message),
                       { "Read " + juce::String (n), "Cancel" },
                       [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), items] (int answer)
                       {
                           // Closing the dialog any other way than with the Read button leaves
                           // every slot as it was.
                           if (safe == nullptr || answer != 0)
                               return;
                           auto& p = safe->processor;
                           auto differently = 0;
                           // The slots the question named, in the session it was asked in.
                           const auto read = asked.answer (safe,
                                                           "Nothing read",
                                                           [&]
                                                           {
                                                               for (const auto& item : items)
                                                               {
                                                                   // Each slot gets its own step, which is what lets
                                                                   // the question promise that each can be undone in
                                                                   // its own slot.
                                                                   p.changeSlotAsOneStep (item.slot,
                                                                                          "Read all from TB-03",
                                                                                          [&]
                                                                                          {
                                                                                              // Must come before setSlotPattern: afterwards the
                                                                                              // slot would already hold the new pattern and the
                                                                                              // comparison would find no change.
                                                                                              if (! zarn::domain::describeChanges (p.getSlotPattern (item.slot), item.pattern).empty())
                                                                                                  p.noteArrivedWithoutScale (item.slot, item.pattern);
                                                                                              p.setSlotPattern (item.slot, item.pattern, "Read all from TB-03");
                                                                                              p.forgetDumpSourceFor (item.slot);
                                                                                              p.setSlotSource (item.slot, zarn::SessionState::Origin::file);
                                                                                              // Remembers the exact text read. Send all later
                                                                                              // compares it with the file on the drive to tell
                                                                                              // whether another pattern was put there in the
                                                                                              // meantime.
                                                                                              p.noteTB03FileFor (item.slot, item.file, item.text);
                                                                                          });
                                                                   differently += item.keptDifferently ? 1 : 0;
                                                               }
                                                           });
                           if (! read)
                               return;

                           // A read without differences ends without a message; this one appears
                           // only when at least one file held something that was not kept as
                           // written.
                           if (differently > 0)
                               tell (safe,
                                     "Read, with differences",
                                     juce::String ((int) items.size()) + " slot(s) read. In " + juce::String (differently)
                                         + " of them, a tie held a note or accent of its own, which Kelvane does not keep (a tie holds the note before it). Open one of those patterns on its own (pattern > open from TB-03) to see exactly what.");
                       });
}

//==============================================================================
// Open one

void PatternEditor::openFromTB03Backup()
{
    askTB03Connect ([safe = SafePage (this)] (juce::File folder)
                    {
                        if (safe != nullptr)
                            safe->showOpenTB03Menu (folder); });
}

// Offers every place of the folder, section C included, since a single pattern goes into the
// current slot and needs no slot of its own.
void PatternEditor::showOpenTB03Menu (const juce::File& folder)
{
    const auto scan = scanTB03Folder (folder);
    // One readable pattern is enough for the menu; the message appears only when none of the 96
    // could be used.
    if (std::all_of (scan.texts.begin(), scan.texts.end(), [] (const std::string& t)
                     { return t.empty(); }))
    {
        tell (this,
              "No TB-03 patterns there",
              folder.getFullPathName()
                  + " holds no TB-03 pattern files (TB03_PTN1_01.PRM to TB03_PTN4_24.PRM). On the TB-03: hold [RUN/STOP] while switching it on, and choose the BACKUP folder on the TB-03 drive.");
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Open into slot " + MemoryGrid::shortName (processor.getCurrentSlot()) + " from the TB-03:");
    for (int g = 0; g < 4; ++g)
    {
        juce::PopupMenu group;
        for (int k = 0; k < 24; ++k)
        {
            // A new heading every 8 patterns: k of 0, 8 and 16 give sections A, B and C.
            if (k % 8 == 0)
                group.addSectionHeader (juce::String ("Section ") + "ABC"[k / 8]);
            const auto p = g * 24 + k;
            // An unusable place stays in the list but cannot be chosen, so its description still
            // shows whether it is missing or unreadable. Ids are the place plus 1: group II,
            // pattern 5 is place 28 and id 29.
            group.addItem (p + 1, pagefiles::tb03PlaceName (p) + "   " + scan.descriptions[(size_t) p], ! scan.texts[(size_t) p].empty());
        }
        menu.addSubMenu (juce::String ("Group ") + juce::StringArray { "I", "II", "III", "IV" }[g], group);
    }

    // The callback holds its own copy of the scan, so the pattern opened is the one the menu
    // described, without reading the drive again.
    showCommandMenu (menu, [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), scan] (int id)
                     {
                         if (safe == nullptr || id < 1 || id > 96)
                             return;
                         const auto p = id - 1;
                         const auto name = pagefiles::tb03FileName (p);
                         asked.answer (safe, "Nothing opened", [&]
                                       { safe->openTB03 (scan.folder.getChildFile (name), scan.texts[(size_t) p], "TB-03 " + pagefiles::tb03PlaceName (p) + " (" + name + ")"); }); });
}

// Puts one TB-03 text into the current slot. The text is parsed before anything is changed, so one
// that cannot be read leaves the slot untouched. An empty place means the messages and the undo
// step use the file's name instead.
void PatternEditor::openTB03 (const juce::File& file, const std::string& text, const juce::String& place)
{
    const auto r = files::readTB03 (text);
    const auto name = place.isNotEmpty() ? place : file.getFileName();
    if (! r.pattern.has_value())
    {
        tell (this, "Nothing opened", name + " could not be read as a TB-03 pattern, so the editor is unchanged.\n\n" + juce::String (r.error));
        return;
    }

    const auto slot = processor.getCurrentSlot();
    processor.changeSlotAsOneStep (slot,
                                   "Open " + name,
                                   [&]
                                   {
                                       // Asked while the slot still holds its old pattern, as in
                                       // readAllFrom; after setSlotPattern there would be no
                                       // difference to find.
                                       if (! zarn::domain::describeChanges (processor.getPattern(), *r.pattern).empty())
                                           processor.noteArrivedWithoutScale (slot, *r.pattern);
                                       processor.setSlotPattern (slot, *r.pattern, "Open " + name);
                                       processor.forgetDumpSourceFor (slot);
                                       processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                       processor.noteTB03FileFor (slot, file, text);
                                   });

    // The pattern is already in the slot by now; these notes tell what differs from the file, one
    // line each, where read all only gives a count.
    if (! r.notes.empty())
    {
        auto message = "Opened " + name + ". Some of it Kelvane keeps differently (a tie here holds the note before it; it has no note, accent or slide of its own):\n";
        for (const auto& note : r.notes)
            message << "\n- " << juce::String (note);
        message << "\n\nThe file itself is unchanged.";
        tell (this, "Opened, with differences", message);
    }
}
