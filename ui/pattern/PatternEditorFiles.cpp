// The page's pattern file commands, run by the unit strip's pattern and bank
// actions: open a .klvn, .syx, SynthTribe .seq or TB-03 .PRM file into the
// current slot, and save the slot (or the whole memory) in those formats.
// Every command uses the page's one chooser, starts in `lastFolder` and
// reports through `tell`; every later step holds the page through a safe
// pointer and does nothing once it is gone. Files are read only up to the
// size their kind can have, and written through a temporary file beside the
// target, so a failed write leaves the old file whole.

#include "ui/pattern/PatternEditor.h"

#include "core/domain/ChangeDescription.h"
#include "core/files/NumberText.h"
#include "core/files/PatternFileLimits.h"
#include "core/files/SeqFile.h"
#include "core/files/TB03Bridge.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/ReplaceQuestion.h"
#include "ui/kit/SaveChooserKeys.h"
#include "ui/pattern/PageFiles.h"
#include "ui/unit/MemoryGrid.h"

using zarn::domain::Pattern;
using SafePage = juce::Component::SafePointer<PatternEditor>;
namespace files = zarn::fileformat;
namespace pagefiles = zarn::pagefiles;

namespace
{
/** "group<G>_pattern<PP>" from the pattern's location, else "pattern". */
juce::String baseName (const Pattern& pattern)
{
    if (! pattern.location.has_value())
        return "pattern";
    // Group and pattern are stored from zero and shown from one, with the pattern padded to two
    // digits: group 0, pattern 4 gives "group1_pattern05".
    return "group" + juce::String (pattern.location->group + 1) + "_pattern" + juce::String (pattern.location->pattern + 1).paddedLeft ('0', 2);
}

/** The extras a slot's dump is saved with when none were read for it: its
    group and pattern, then zeros. */
zarn::protocol::DumpExtras defaultExtras (const Pattern& pattern)
{
    // The braces zero every byte, so a pattern without a location gets the same extras as one in
    // group 0, pattern 0.
    zarn::protocol::DumpExtras extras {};
    if (pattern.location.has_value())
    {
        extras[0] = (zarn::protocol::u8) pattern.location->group;
        extras[1] = (zarn::protocol::u8) pattern.location->pattern;
    }
    return extras;
}

// The slot's pattern with its muted steps turned into rests, for the formats saved here without a
// separate place for mutes: saveSyx, saveSeq and savePrm use it. klvnEntryFor must not, because it
// stores the mutes beside the untouched pattern.
Pattern heardPattern (const KelvaneAudioProcessor& processor, int slot)
{
    return zarn::domain::withMutesAsRests (processor.getSlotPattern (slot), (zarn::domain::StepSet) processor.getStepMutes (slot).to_ulong());
}

// Copies the characters one for one, without a terminating zero, so the text can go through
// saveBytes like any other format.
std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

} // namespace

// For messages that need no decision: the null callback means nothing in the page waits for the
// OK.
void PatternEditor::tell (juce::Component* near, const juce::String& title, const juce::String& message)
{
    PanelDialog::show (near, title, message, { "OK" }, nullptr);
}

// Returns before the user has picked anything; the rest of the command must live in `answer`.
// Whatever `answer` captures has to be a copy or a safe pointer, since the caller's locals are
// gone by the time it runs.
void PatternEditor::choose (const ChooserRequest& request, ChooserAnswer answer)
{
    // A chooseFile callback, when set, takes the whole request over: no JUCE chooser is made and
    // the key handling below is skipped.
    if (chooseFile)
    {
        chooseFile (request, std::move (answer));
        return;
    }
    // The chooser is a member because JUCE needs it alive until its callback has run; a local one
    // would be destroyed while its window is still open. Starting another request replaces the
    // earlier chooser.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns);
    // A cancelled chooser gives an empty File as its result, which is why the callers compare with
    // juce::File() before doing anything.
    fileChooser->launchAsync (request.flags, [answer = std::move (answer)] (const juce::FileChooser& chooser)
                              { answer (chooser.getResult()); });
    if ((request.flags & juce::FileBrowserComponent::saveMode) != 0)
        zarn::ui::nameBoxTakesTheKeys();
}

// The answer gets the chosen item's id, or 0 when the menu is dismissed. Callers therefore number
// their items from 1 and check the range before using the id as an index.
void PatternEditor::showCommandMenu (const juce::PopupMenu& menu, std::function<void (int)> answer)
{
    if (showMenu)
    {
        showMenu (menu, std::move (answer));
        return;
    }
    // showMenuAsync is not a const method, so it is called on a copy of the caller's menu.
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&unitStrip), std::move (answer));
}

//==============================================================================
// Open

void PatternEditor::openSyx()
{
    // AskedIn is made when the command starts, before the chooser appears, and the open runs
    // through its answer instead of directly. Both spellings of the PRM extension are listed for
    // file systems and choosers that tell upper from lower case.
    choose ({ "Open a pattern (.klvn, .syx, SynthTribe .seq or TB-03 .PRM)",
              lastFolder,
              "*.klvn;*.syx;*.seq;*.prm;*.PRM",
              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
            [safe = SafePage (this), asked = zarn::ui::AskedIn (processor)] (const juce::File& file)
            {
                // The page is tested first, as nothing of it may be touched once it is gone. An
                // empty file means the chooser was cancelled.
                if (safe != nullptr && file != juce::File())
                    asked.answer (safe, "Nothing opened", [&]
                                  { safe->openFile (file); });
            });
}

// Picks the reader by the file's extension alone. Each failure returns before the processor is
// changed, so the slot keeps what it had.
void PatternEditor::openFile (const juce::File& file)
{
    // Set before the read, so the next chooser starts in this folder even if the file turns out to
    // be unusable.
    lastFolder = file.getParentDirectory();

    // The dot is dropped and the case folded, so "A.PRM" gives "prm". A name without an extension
    // gives an empty string and ends in the last branch, where it is read as .syx.
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    // A .PRM file has a limit of its own; the other kinds share one.
    const auto limit = extension == "prm" ? tb03::fileformat::maxPatternFileBytes : files::maxPatternFileBytes;
    const auto read = pagefiles::readAtMost (file, limit);
    // Tested before the missing bytes, so that a file refused for its size gets its own message
    // and not the one about a failed read.
    if (read.tooLarge)
    {
        tell (this, "Nothing opened", file.getFileName() + " is larger than any pattern file can be (" + zarn::text::sizeText (file.getSize()) + "), so it was not read and the editor is unchanged.");
        return;
    }
    if (! read.bytes.has_value())
    {
        tell (this, "Nothing opened", "Could not read " + file.getFullPathName() + ".");
        return;
    }
    // This refers into `read` and is valid only until the function returns. Anything a later menu
    // answer needs has to be copied into its callback.
    const auto& bytes = *read.bytes;

    if (extension == "klvn")
    {
        openKLVN (file, bytes);
    }
    else if (extension == "prm")
    {
        openTB03 (file, std::string (bytes.begin(), bytes.end()), {});
    }
    else if (extension == "seq")
    {
        // A .seq gives at most one pattern here, so there is no menu: it either has contents or an
        // error text to show.
        const auto seq = files::readSeq (bytes);
        if (! seq.contents.has_value())
        {
            tell (this, "Nothing opened", file.getFileName() + " could not be read as a SynthTribe .seq, so the editor is unchanged.\n\n" + juce::String (seq.error));
            return;
        }
        const auto& contents = *seq.contents;
        const auto slot = processor.getCurrentSlot();
        const auto label = "Open " + file.getFileName();
        // Pattern, dump extras, header and origin change inside one step, so a single undo takes
        // back the whole open.
        processor.changeSlotAsOneStep (slot,
                                       label,
                                       [&]
                                       {
                                           // The comparison has to come before setSlotPattern,
                                           // since afterwards the current pattern would already be
                                           // the file's. Opening a pattern that plays the same as
                                           // the slot's skips the note about a missing scale.
                                           if (! zarn::domain::samePlayed (processor.getPattern(), contents.pattern))
                                               processor.noteArrivedWithoutScale (slot, contents.pattern);
                                           processor.setSlotPattern (slot, contents.pattern, label);
                                           // The extras and the header are kept with the slot so
                                           // that saveSeq can write them back in place of its
                                           // defaults; saveSyx uses the extras too.
                                           processor.noteDumpSourceFor (slot, contents.extras);
                                           processor.noteSeqHeaderFor (slot, contents.header);
                                           processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                       });
    }
    else
    {
        // Everything that is not .klvn, .prm or .seq is read as .syx. The reader returns the
        // patterns it found together with notes on what else was in the file.
        const auto syx = files::readSyx (bytes);
        if (syx.patterns.empty())
        {
            tell (this, "Nothing opened", file.getFileName() + " holds no pattern dump, so the editor is unchanged." + pagefiles::listProblems (syx.notes));
            return;
        }
        // With a single pattern there is nothing to choose, so it opens without a menu.
        if (syx.patterns.size() == 1)
        {
            openPatternFromFile (syx.patterns.front(), file, syx.notes);
            return;
        }

        juce::PopupMenu menu;
        menu.addSectionHeader (file.getFileName() + ": " + juce::String ((int) syx.patterns.size()) + " patterns");
        // Ids start at 1 because 0 stands for a dismissed menu. With three patterns the ids are 1
        // to 3, and id 3 opens patterns[2].
        for (size_t k = 0; k < syx.patterns.size(); ++k)
            menu.addItem ((int) k + 1, juce::String (files::describeForList (syx.patterns[k])));
        // The menu answers after this function has returned, so the parsed patterns and the file
        // are captured as copies. AskedIn is made anew, because this is a second question after
        // the chooser's.
        showCommandMenu (menu, [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), syx, file] (int id)
                         {
                             if (safe != nullptr && id >= 1 && id <= (int) syx.patterns.size())
                                 asked.answer (safe, "Nothing opened", [&]
                                               { safe->openPatternFromFile (syx.patterns[(size_t) id - 1], file, syx.notes); }); });
    }
}

// Reads the container only; each entry still holds its pattern as dump bytes, which are decoded
// for the menu and again when one is opened.
void PatternEditor::openKLVN (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    const auto read = files::readKLVN (bytes);
    // A file that reads without error but has no entries is refused as well, with a reason
    // supplied here since the reader gave none.
    if (! read.error.empty() || read.entries.empty())
    {
        const auto reason = read.error.empty() ? juce::String ("It holds no patterns.") : juce::String (read.error);
        tell (this, "Nothing opened", file.getFileName() + " could not be read, so the editor is unchanged.\n\n" + reason);
        return;
    }
    // A lone entry skips the menu, and with it the check that its dump holds a pattern;
    // openKLVNEntry makes that check itself.
    if (read.entries.size() == 1)
    {
        openKLVNEntry (read.entries.front(), file);
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (file.getFileName() + ": " + juce::String ((int) read.entries.size()) + " patterns (bulk > load backup... loads them all)");
    for (size_t k = 0; k < read.entries.size(); ++k)
    {
        const auto& entry = read.entries[k];
        // An entry need not name a slot. Without one the item shows just the pattern's
        // description.
        const auto prefix = entry.slot.has_value() ? MemoryGrid::shortName (*entry.slot) + ": " : juce::String();
        const auto inside = files::readSyx (entry.dump);
        // An entry whose dump does not hold exactly one pattern stays in the list but cannot be
        // picked. Leaving it out is not needed for the ids, which follow the entry's index either
        // way, and the user sees that it is there.
        if (inside.patterns.size() == 1)
            menu.addItem ((int) k + 1, prefix + juce::String (files::describeForList (inside.patterns.front())));
        else
            menu.addItem ((int) k + 1, prefix + "(not a pattern)", false);
    }
    // The entries are copied into the callback because `read` ends with this function.
    showCommandMenu (menu, [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), entries = read.entries, file] (int id)
                     {
                         if (safe != nullptr && id >= 1 && id <= (int) entries.size())
                             asked.answer (safe, "Nothing opened", [&]
                                           { safe->openKLVNEntry (entries[(size_t) id - 1], file); }); });
}

void PatternEditor::openKLVNEntry (const files::KLVNEntry& entry, const juce::File& file)
{
    // Exactly one pattern is required: with none there is nothing to load, and with several the
    // entry's single scale, octaves and mutes could not be matched to one of them.
    const auto inside = files::readSyx (entry.dump);
    if (inside.patterns.size() != 1)
    {
        tell (this, "Nothing opened", "The pattern in " + file.getFileName() + " is not a pattern dump, so the editor is unchanged." + pagefiles::listProblems (inside.notes));
        return;
    }

    // Pattern, scale, bands and mutes go in as one undo step of the slot.
    const auto& found = inside.patterns.front();
    const auto slot = processor.getCurrentSlot();
    const auto label = "Open " + file.getFileName();
    processor.changeSlotAsOneStep (slot,
                                   label,
                                   [&]
                                   {
                                       // The entry brings its own scale state, so nothing is noted
                                       // about a missing scale here, unlike in the .seq and .syx
                                       // paths.
                                       processor.loadSlot (slot, found.pattern, { entry.scale, entry.unset, entry.octaves, entry.mutes }, label);
                                       processor.noteDumpSourceFor (slot, found.extras);
                                       processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                   });
}

// The end of the .syx path, for a single pattern as well as for one picked from the menu. The
// notes are about the file, not the pattern, and do not stop the open.
void PatternEditor::openPatternFromFile (const files::SyxPattern& found, const juce::File& file, const std::vector<std::string>& notes)
{
    const auto slot = processor.getCurrentSlot();
    const auto label = "Open " + file.getFileName();
    processor.changeSlotAsOneStep (slot,
                                   label,
                                   [&]
                                   {
                                       // Must be evaluated before setSlotPattern replaces the
                                       // pattern it compares with. An empty list of changes means
                                       // the file's pattern matches the slot's, and the scale is
                                       // then left alone.
                                       if (! zarn::domain::describeChanges (processor.getPattern(), found.pattern).empty())
                                           processor.noteArrivedWithoutScale (slot, found.pattern);
                                       processor.setSlotPattern (slot, found.pattern, label);
                                       processor.noteDumpSourceFor (slot, found.extras);
                                       processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                   });

    // Shown after the slot has changed. A file without notes opens with no message at all.
    if (! notes.empty())
        tell (this, "Opened, with notes", "Opened " + juce::String (files::describeForList (found)) + " from " + file.getFileName() + ". The file also holds things that are not patterns:" + pagefiles::listProblems (notes));
}

//==============================================================================
// Save

void PatternEditor::saveBytes (const std::vector<uint8_t>& bytes, const juce::String& name, const juce::String& extension, const juce::String& note, int slot)
{
    // Makes the folder if it does not exist yet, so the chooser has a real place to start in.
    lastFolder.createDirectory();

    // The slot's pattern as it is now, kept so that writeSavedFile can tell whether the slot was
    // edited while the chooser or the question was open. It stays empty for a slot of -1.
    std::optional<Pattern> saved;
    if (slot >= 0)
        saved = processor.getSlotPattern (juce::jlimit (0, 63, slot));
    const auto savedIn = processor.currentSession();

    // The chooser asks nothing: the question about a file already there
    // comes in the window, once the name with its extension is known.
    choose ({ "Save the pattern as ." + extension,
              lastFolder.getChildFile (name + "." + extension),
              "*." + extension,
              juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles },
            [safe = SafePage (this), bytes, extension, note, slot, saved, savedIn] (const juce::File& chosen)
            {
                // The page may have closed while the chooser was open, and a cancelled chooser
                // gives an empty file. Both end the save without a message.
                if (safe == nullptr || chosen == juce::File())
                    return;

                // The target always ends in the format's extension: "riff" and "riff.txt" both
                // become "riff.syx". The test ignores case, so a chosen "riff.prm" is kept as it
                // is when saving a PRM.
                const auto target = chosen.hasFileExtension (extension) ? chosen : chosen.withFileExtension (extension);
                safe->lastFolder = target.getParentDirectory();

                // Both names are passed to the message because adding the extension can lead to a
                // different file from the one chosen.
                zarn::ui::askBeforeReplacing (safe,
                                              target,
                                              zarn::ui::replaceTitle (target),
                                              zarn::ui::replaceMessage (chosen, target),
                                              [safe, target, bytes, note, slot, saved, savedIn]
                                              {
                                                  // Checked a second time, as the page can also go
                                                  // away while the replace question is open.
                                                  if (safe != nullptr)
                                                      safe->writeSavedFile (target, bytes, note, slot, saved, savedIn);
                                              });
            });
}

void PatternEditor::writeSavedFile (const juce::File& target,
                                    const std::vector<uint8_t>& bytes,
                                    const juce::String& note,
                                    int slot,
                                    const std::optional<Pattern>& saved,
                                    std::uint64_t savedIn)
{
    // Returning here leaves the slot's origin as it was, so a failed write never marks the slot as
    // held in a file.
    if (! pagefiles::writeWhole (target, bytes.data(), bytes.size()))
    {
        tell (this, "Not saved", "Could not write " + target.getFullPathName() + ". Check the folder exists and can be written to.");
        return;
    }

    // An edit made while the chooser was open is not in the file, and after
    // a restore the slot is another session's: the file holds what the
    // replaced session's slot held.
    if (slot >= 0 && saved.has_value())
        processor.whileInSession (savedIn,
                                  [&]
                                  {
                                      // `saved` is the slot's own pattern, not the bytes, which
                                      // may have muted steps written as rests. Comparing like with
                                      // like means that mutes alone do not keep the slot from
                                      // being marked.
                                      if (processor.getSlotPattern (juce::jlimit (0, 63, slot)) == *saved)
                                          processor.setSlotSource (slot, zarn::SessionState::Origin::file);
                                  });

    // A save with nothing to add ends silently; only a note brings up the message.
    if (note.isNotEmpty())
        tell (this, "Saved", "Saved to " + target.getFullPathName() + ".\n\n" + note);
}

void PatternEditor::saveSyx()
{
    const auto slot = processor.getCurrentSlot();
    const auto pattern = heardPattern (processor, slot);
    // The extras that came with the slot's pattern, if it was read with them; without them the
    // defaults are used and the note below says so.
    const auto recorded = processor.getDumpSourceFor (slot);

    const auto dump = zarn::protocol::encodePatternDump (pattern, recorded.value_or (defaultExtras (pattern)));
    // The encoder can refuse a pattern. The check comes before saveBytes, so no chooser opens for
    // a file that cannot be made.
    if (! dump.bytes.has_value())
    {
        tell (this, "Not saved", "The pattern could not be saved: " + juce::String (dump.error));
        return;
    }

    const juce::String note = recorded.has_value() ? juce::String()
                                                   : "This pattern has no dump bytes of its own: only a pattern read from the unit or opened from a .syx, .seq or .klvn file has them. So bytes 10-11 and 112-113 were written as 00 00 (what most slots on the unit hold).";
    saveBytes (*dump.bytes, baseName (pattern), "syx", pagefiles::withMutedNote (processor, note), slot);
}

void PatternEditor::saveSeq()
{
    const auto slot = processor.getCurrentSlot();
    const auto pattern = heardPattern (processor, slot);

    // Used only when the slot has no recorded extras. They differ from the ones saveSyx falls back
    // on in a single byte, set on the next line.
    auto extras = defaultExtras (pattern);
    extras[3] = 0x01;
    const auto recorded = processor.getDumpSourceFor (slot);
    // Extras and header are looked up separately, because a pattern from a .syx file has the first
    // without the second. Each falls back to its own default.
    const auto stored = processor.getSeqHeaderFor (juce::jlimit (0, 63, slot));

    const auto bytes = files::writeSeq (pattern, recorded.value_or (extras), stored.value_or (files::SeqHeader {}));
    if (! bytes.bytes.has_value())
    {
        tell (this, "Not saved", "The pattern could not be saved: " + juce::String (bytes.error));
        return;
    }

    // The note depends on the header alone: missing extras are not mentioned in a .seq save.
    const juce::String note = stored.has_value() ? juce::String()
                                                 : "Saved with device \"TD-3-MO\" and version \"2.0.1\", as in the SynthTribe .seq seen so far. Whether SynthTribe checks the version is not yet known.";
    saveBytes (*bytes.bytes, baseName (pattern), "seq", pagefiles::withMutedNote (processor, note), slot);
}

// Builds one slot's entry for both .klvn saves. It reports no error itself: an empty dump means
// the pattern could not be encoded, and the callers must check for that before writing.
files::KLVNEntry PatternEditor::klvnEntryFor (int slot) const
{
    const auto s = juce::jlimit (0, 63, slot);
    // Held across all the reads below, so that pattern, extras, scale, octaves and mutes belong to
    // the same moment. Without it another thread holding this lock to change the slot could do so
    // between two of them.
    const juce::ScopedLock sl (processor.sessionLock);

    files::KLVNEntry entry;
    entry.slot = s;
    // The pattern goes in with its muted steps intact, since the mutes have a field of their own
    // and openKLVNEntry restores them from it.
    const auto pattern = processor.getSlotPattern (s);
    const auto dump = zarn::protocol::encodePatternDump (pattern, processor.getDumpSourceFor (s).value_or (defaultExtras (pattern)));
    if (dump.bytes.has_value())
        entry.dump = *dump.bytes;
    entry.scale = processor.getSlotScale (s);
    entry.unset = processor.isScaleUnset (s);
    entry.octaves = processor.getStepOctaves (s);
    entry.mutes = (zarn::domain::StepSet) processor.getStepMutes (s).to_ulong();
    return entry;
}

void PatternEditor::savePatternFile()
{
    const auto slot = processor.getCurrentSlot();
    const auto entry = klvnEntryFor (slot);
    if (entry.dump.empty())
    {
        tell (this, "Not saved", "The pattern could not be encoded, so nothing was saved.");
        return;
    }
    // Written as a container with one entry, which openKLVN then opens without asking. No note is
    // passed, so a successful save is silent.
    saveBytes (files::writeKLVN ({ entry }), baseName (processor.getPattern()), "klvn", {}, slot);
}

void PatternEditor::saveMemory()
{
    std::vector<files::KLVNEntry> entries;
    // Every slot gets an entry, used or not, and each entry carries its slot number.
    for (int slot = 0; slot < 64; ++slot)
    {
        entries.push_back (klvnEntryFor (slot));
        // One slot that cannot be encoded stops the whole save, so a memory file is never written
        // with a gap. Slots count from 0 in the code and from 1 in the message.
        if (entries.back().dump.empty())
        {
            tell (this, "Not saved", "Slot " + juce::String (slot + 1) + "'s pattern could not be encoded, so nothing was saved.");
            return;
        }
    }
    // Hours and minutes stand without a colon, which Windows does not allow in file names.
    const auto name = "Kelvane memory " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M");
    // The -1 keeps the 64 slots' origins unchanged, as this file stands for the whole memory.
    saveBytes (files::writeKLVN (entries), name, "klvn", {}, -1);
}

void PatternEditor::savePrm()
{
    const auto slot = juce::jlimit (0, 63, processor.getCurrentSlot());
    // No extras are passed for this format, only the pattern with its muted steps as rests. An
    // empty error text means success.
    const auto written = files::writeTB03 (heardPattern (processor, slot));
    if (! written.error.empty())
    {
        tell (this, "Not saved", "The pattern could not be saved as a TB-03 file: " + juce::String (written.error));
        return;
    }

    // saveBytes adds the extension itself, so it is cut off here; otherwise the suggested name
    // would end in ".PRM.PRM".
    const auto name = pagefiles::tb03FileName (pagefiles::placeOfSlot (slot)).upToLastOccurrenceOf (".", false, false);
    // This note is always set, so a successful PRM save always ends with a message, unlike the
    // .klvn one.
    const juce::String note = "To put it on the TB-03 itself, use \"save to TB-03\": it keeps the BACKUP folder whole.";
    saveBytes (bytesOf (written.text), name, "PRM", pagefiles::withMutedNote (processor, note), slot);
}
