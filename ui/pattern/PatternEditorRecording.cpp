// What becomes of a pass recording: the page offers to write the kept passes
// into consecutive memory slots, to save each as a SynthTribe file, or to
// drop them. Nothing is written before the user answers; every later step
// holds the page through a safe pointer and does nothing once it is gone.

#include "ui/pattern/PatternEditor.h"

#include "core/files/SeqFile.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/unit/MemoryGrid.h"

using zarn::domain::Pattern;
using SafePage = juce::Component::SafePointer<PatternEditor>;

namespace
{
// The plural is made by adding an s unless the count is exactly 1, so 1 gives "1 file" and 3 gives
// "3 files"; a word with an irregular plural would come out wrong.
juce::String plural (int n, const juce::String& word)
{
    return juce::String (n) + " " + word + (n == 1 ? "" : "s");
}

/** The title of a save report: every file, some of them, or none. */
juce::String savedTitle (int saved, int tried)
{
    // Tested before the partial case, because 0 is also below tried and would otherwise read as
    // "Saved 0 of 5".
    if (saved == 0)
        return "Not saved";
    if (saved < tried)
        return "Saved " + juce::String (saved) + " of " + juce::String (tried);
    return "Saved " + plural (saved, "file");
}

} // namespace

// Shows the question and returns at once; the passes live on inside the dialog's callback until it
// is answered. Write and save each lead to a further step, while Discard has no branch of its own:
// the passes simply go away with the callback.
void PatternEditor::offerRecording (std::vector<Pattern> passes, bool afterARestore)
{
    const auto n = (int) passes.size();
    // With no pass there is nothing to ask about, so the user only learns why, and no slot menu or
    // folder chooser can be reached with an empty list.
    if (n == 0)
    {
        PanelDialog::show (this, "Nothing recorded", "No pass of the pattern was completed while recording (it is kept each time it comes round).", { "OK" }, nullptr);
        return;
    }

    // Offered again when a restore came while the slot menu was open: the
    // passes are the user's; only the slots chosen belonged to the session
    // the restore replaced.
    juce::String message = n == 1 ? "Write it into a memory slot you choose next, or save it as a file."
                                  : "Write them into the memory from a slot you choose next (one slot each, in order), or save each as a file.";
    if (afterARestore)
        message = zarn::ui::answerInAReplacedSession (processor) + "\n\n" + message;
    PanelDialog::show (this,
                       "Recorded " + plural (n, "pattern"),
                       message + " Nothing has been written yet.",
                       { "Write to slots...", "Save as files...", "Discard" },
                       [safe = SafePage (this), passes = std::move (passes)] (int answer)
                       {
                           if (safe == nullptr)
                               return;
                           // The answer is the index of the button in the list above: 0 writes to
                           // slots, 1 saves files, and anything else leaves the memory and the
                           // disk alone.
                           if (answer == 0)
                               safe->chooseRecordingSlot (passes);
                           else if (answer == 1)
                               safe->saveRecordingAsFiles (passes);
                       });
}

// Builds the menu without changing anything. An item's id is its slot plus 1, since JUCE returns 0
// for a menu closed without a choice; chooseRecordingSlot takes the 1 off again.
juce::PopupMenu PatternEditor::recordingSlotMenu (int n) const
{
    const auto current = juce::jlimit (0, 63, processor.getCurrentSlot());
    // The suggested slot is the one after the current, held to the last slot: current 5 suggests
    // 6, while 62 and 63 both suggest 63.
    const auto next = std::min (current, 62) + 1;

    juce::PopupMenu menu;
    menu.addSectionHeader (n == 1 ? juce::String ("Write the recording into:") : "Write the " + juce::String (n) + " patterns from:");
    for (int group = 1; group <= 4; ++group)
    {
        juce::PopupMenu slots;
        const auto first = 16 * (group - 1);
        for (int s = first; s < first + 16; ++s)
        {
            // The last slot the run would reach, held to 63. With 4 passes from slot 62, last is
            // 63 and 62 + 4 - 1 - 63 = 2 passes do not fit, which the item's text says before the
            // user picks it.
            const auto last = std::min (s + n - 1, 63);
            auto inUse = 0;
            // Counts the used slots in the whole run, not just the first one, so the warning
            // covers everything the choice would replace.
            for (int k = s; k <= last; ++k)
                inUse += processor.isSlotUsed (k) ? 1 : 0;

            auto text = MemoryGrid::shortName (s);
            if (last > s)
                text << " to " << MemoryGrid::shortName (last);
            if (s + n > 64)
                text << " (" << (s + n - 1 - last) << " do not fit)";
            if (inUse > 0)
                text << "  - replaces " << inUse << " in use";
            slots.addItem (s + 1, text, true, s == next);
        }
        // Marks the submenu the suggestion is in, so it can be found without opening all four:
        // slot 20 lies in 16 to 31, which is group 2.
        const bool holdsNext = next >= first && next < first + 16;
        menu.addSubMenu ("Group " + juce::String (group) + (holdsNext ? "  (next slot)" : ""), slots);
    }
    menu.addSeparator();
    menu.addSectionHeader ("Quickly");
    // Carries the same id as the ticked item in its group, so both lead to the same slot.
    menu.addItem (next + 1, "The next slot: " + MemoryGrid::shortName (next));
    return menu;
}

void PatternEditor::chooseRecordingSlot (const std::vector<Pattern>& passes)
{
    // The callback runs after this method has returned, so it holds its own copy of the passes
    // rather than the caller's reference.
    recordingSlotMenu ((int) passes.size())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&unitStrip),
                        [safe = SafePage (this), asked = zarn::ui::AskedIn (processor), passes] (int result)
                        {
                            if (safe == nullptr || result <= 0 || result > 64)
                                return;
                            // When run reports that the write did not take place, the passes are
                            // offered again instead of being lost with the closed menu.
                            if (! asked.run ([&]
                                             { safe->writeRecording (passes, result - 1); }))
                                safe->offerRecording (passes, true);
                        });
}

// Writes pass k into slot first + k, each as a step of its own, so the slots are undone
// separately. The run stops at the end of the memory: 4 passes from slot 62 fill 62 and 63, and
// the last two are not written.
void PatternEditor::writeRecording (const std::vector<Pattern>& passes, int first)
{
    // Every slot written gets the scale and octave bands of the slot the
    // passes were recorded in.
    const auto current = juce::jlimit (0, 63, processor.getCurrentSlot());
    // Read once before the loop, because the run may include the current slot itself.
    const auto scale = processor.getSlotScale (current);
    const auto bands = processor.getStepOctaves (current);

    auto slot = first;
    for (const auto& pass : passes)
    {
        if (slot < 0 || slot > 63)
            break;
        processor.changeSlotAsOneStep (slot,
                                       "Recorded",
                                       [&]
                                       {
                                           processor.setSlotScale (slot, scale);
                                           processor.setScaleUnset (slot, false);
                                           processor.setStepOctaves (slot, bands);
                                           processor.forgetDumpSourceFor (slot);
                                           processor.setSlotPattern (slot, pass, "Recorded");
                                           // The slot is left without a source, since a recording
                                           // came from no file; holdsUserWork in the TB-03 reading
                                           // code counts such a slot as the user's own work.
                                           processor.restoreSlotSource (slot, std::nullopt);
                                       });
        ++slot;
    }
    unitStrip.refresh();
}

void PatternEditor::saveRecordingAsFiles (const std::vector<Pattern>& passes)
{
    lastFolder.createDirectory();
    // Kept in a member because a JUCE file chooser must outlive its asynchronous dialog; a local
    // one would be destroyed on return and take the dialog with it.
    fileChooser = std::make_unique<juce::FileChooser> ("Choose a folder for the recorded patterns (.seq)", lastFolder, juce::String());
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = SafePage (this), passes] (const juce::FileChooser& chooser)
                              {
                                  const auto folder = chooser.getResult();
                                  // A cancelled chooser gives an empty File, which ends the save
                                  // without a message.
                                  if (safe == nullptr || folder == juce::File() || ! folder.isDirectory())
                                      return;
                                  safe->lastFolder = folder;
                                  safe->writeRecordingFiles (passes, folder);
                              });
}

void PatternEditor::writeRecordingFiles (const std::vector<Pattern>& passes, const juce::File& folder)
{
    // Taken once, so all files of one recording share the same stamp even if the minute turns
    // while they are written.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M");
    const zarn::fileformat::SeqHeader header; // "TD-3-MO", "2.0.1"

    auto saved = 0;
    juce::String lastError;
    for (size_t k = 0; k < passes.size(); ++k)
    {
        const auto& pass = passes[k];
        // A pass without a location is written with group 0 and pattern 0.
        const zarn::protocol::DumpExtras extras { (zarn::protocol::u8) (pass.location ? pass.location->group : 0),
                                                  (zarn::protocol::u8) (pass.location ? pass.location->pattern : 0),
                                                  0x00,
                                                  0x01,
                                                  0x00,
                                                  0x00 };
        const auto bytes = zarn::fileformat::writeSeq (pass, extras, header);
        if (! bytes.bytes.has_value())
        {
            // A pass that cannot be converted does not stop the others. Only the latest error is
            // kept, so the report gives one reason even when several passes failed.
            lastError = bytes.error;
            continue;
        }

        // Never over an existing file: a name in use gets a number in brackets.
        const auto file = folder.getNonexistentChildFile ("Recorded " + stamp + " " + juce::String (k + 1).paddedLeft ('0', 2), ".seq", true);
        if (file.replaceWithData (bytes.bytes->data(), bytes.bytes->size()))
            ++saved;
        else
            lastError = "could not write " + file.getFullPathName();
    }

    auto message = "In " + folder.getFullPathName() + ".";
    if (lastError.isNotEmpty())
        message << "\n\nNot all were saved: " << lastError;
    // The title counts against all passes, so 3 files written out of 5 reads "Saved 3 of 5", with
    // the latest error in the text below.
    PanelDialog::show (this, savedTitle (saved, (int) passes.size()), message, { "OK" }, nullptr);
}
