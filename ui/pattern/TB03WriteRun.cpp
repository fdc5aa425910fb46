/*
 * Writes patterns into a TB-03 BACKUP folder one file at a time and puts the outcome into words
 * for the user. notWritableAtAnswer looks at the folder first; writeTB03Files then fills a
 * WriteRun with indexes into its item list, and sendAllReport or saveOneReport turns that run into
 * a notice. A report has to be given the same items the run was made from, since the run holds
 * positions and no copies. Words for a lost drive come from asking the FolderWatch again, so they
 * tell how things stand when the report is made, which can differ from the moment the run stopped.
 */
#include "ui/pattern/TB03WriteRun.h"

#include "ui/unit/MemoryGrid.h"

namespace zarn::pagefiles
{
namespace
{
/** The file's bytes now, when it reads. */
std::optional<std::string> bytesNow (const juce::File& file)
{
    // The read is bounded by the largest size allowed for a pattern file. A failed read gives
    // nullopt, which keeps it apart from contents that merely differ.
    const auto now = readAtMost (file, tb03::fileformat::maxPatternFileBytes);
    if (! now.bytes.has_value())
        return std::nullopt;
    return std::string (now.bytes->begin(), now.bytes->end());
}

// Meant for a state other than `there`, which would come out as gone; the callers test for `there`
// before they ask.
WriteRun::Stop stopFor (FolderWatch::Now now)
{
    return now == FolderWatch::Now::replaced ? WriteRun::Stop::replaced : WriteRun::Stop::gone;
}

// Asking for more problems than there are gives them all. The lines are joined with line breaks,
// which the report of a folder no longer whole turns into commas.
juce::String firstProblems (const juce::StringArray& problems, int count)
{
    juce::StringArray first;
    for (int i = 0; i < juce::jmin (count, problems.size()); ++i)
        first.add (problems[i]);
    return first.joinIntoString ("\n");
}

// The indexes are used unchecked, so `which` must come from a run over these same items.
juce::String placesOf (const std::vector<TB03Write>& items, const std::vector<std::size_t>& which)
{
    juce::StringArray places;
    for (const auto i : which)
        places.add (tb03PlaceName (items[i].place));
    return places.joinIntoString (", ");
}

/** What the drive, or the drive of a folder chosen by hand, is called. */
juce::String driveOf (const FolderWatch& watch)
{
    return watch.drive.has_value() ? juce::String ("The TB-03 drive") : "The drive of " + watch.folder.getFullPathName();
}

/** The title and the opening words for a folder no longer there as it was,
    and the words that differ between a drive removed and one replaced. */
struct GoneWords
{
    juce::String title;
    juce::String what;
    // True only when another drive stands in the place of the first; the text then has two drives
    // to tell apart, as in "either" or "the first drive".
    bool replaced = false;
};

// Asks the watch anew instead of taking the run's stop, so one function serves both the check
// before a run and the reports after it.
GoneWords goneWords (const FolderWatch& watch)
{
    const auto now = watch.now();
    if (now == FolderWatch::Now::replaced)
        return { watch.drive.has_value() ? "TB-03 drive changed" : "Drive changed", driveOf (watch) + " was taken away and another drive put in its place", true };
    // A run also stops as gone when a pattern file cannot be read although the folder still
    // stands, and a drive may be back by the time of the report. Neither fits "removed", hence
    // these words.
    if (now == FolderWatch::Now::there)
        return { "TB-03 drive not readable", watch.folder.getFullPathName() + " could no longer be read (was the drive removed?)" };
    if (watch.drive.has_value())
        return { "TB-03 drive removed", "The TB-03 drive was removed" };
    return { "Folder gone", watch.folder.getFullPathName() + " went away (deleted, or its drive removed)" };
}

/** The files that did not work before a run stopped, as a sentence; empty
    when none did. */
juce::String failedBefore (const std::vector<TB03Write>& items, const WriteRun& run)
{
    if (run.failed.empty())
        return {};
    const auto one = run.failed.size() == 1;
    // Ends in a space so that the next sentence can follow directly; where it comes last, the
    // caller trims it.
    return placesOf (items, run.failed) + (one ? " did not work: its file may hold its old pattern, the new one or nothing, so do NOT press [TAP] until it is written. " : " did not work: their files may hold their old pattern, the new one or nothing, so do NOT press [TAP] until they are written. ");
}

// Says that every file is as it was, so it may be used only when the run wrote nothing and was not
// in the middle of a file.
juce::String readOnlyNow (const FolderWatch& watch, bool sendAll)
{
    return driveOf (watch) + " is read-only (mounted read-only, or made so after an error on it), so nothing was written to it, and every file on it is as it was. "
           + (watch.drive.has_value() ? "Eject it and connect it again" : "Make it writable") + ", then " + (sendAll ? "send all again." : "save again.");
}
} // namespace

std::vector<std::size_t> WriteRun::notReached (std::size_t itemCount) const
{
    std::vector<std::size_t> left;
    // Without this return a finished run would list every item, because stoppedAt is 0 by default.
    if (stop == Stop::none)
        return left;
    // The item stopped at counts as not reached unless it was being written. With five items and a
    // stop at 2, the result is 2, 3, 4, or 3, 4 when touched.
    for (auto i = stoppedAt + (touched ? 1 : 0); i < itemCount; ++i)
        left.push_back (i);
    return left;
}

// Each item ends up in written, changed or failed, or else it stops the run. The state of the
// folder is checked again for each item because a drive can be pulled, swapped or remounted
// between two files.
WriteRun writeTB03Files (const FolderWatch& watch, const std::vector<TB03Write>& items, const std::function<void (const juce::File&)>& afterEach)
{
    using Stop = WriteRun::Stop;
    WriteRun run;
    // Fills in the three stop fields and returns the run with the lists gathered so far, so that
    // each way out is a single return.
    const auto stopAt = [&run] (std::size_t i, Stop why, bool touched = false)
    {
        run.stop = why;
        run.stoppedAt = i;
        run.touched = touched;
        return run;
    };

    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto target = watch.folder.getChildFile (tb03FileName (item.place));
        if (const auto now = watch.now(); now != FolderWatch::Now::there)
            return stopAt (i, stopFor (now));
        // The list is stored in the run as part of the test, so the report can name the files; it
        // is empty again after each check that passes.
        if (run.missing = missingTB03Files (watch.folder); ! run.missing.isEmpty())
        {
            // A drive pulled during the scan also makes files look missing. Only a folder that is
            // still there is reported as not whole.
            const auto now = watch.now();
            return stopAt (i, now == FolderWatch::Now::there ? Stop::notWhole : stopFor (now));
        }
        // Tested before the file is tried, so that a drive already read-only stops the run with
        // touched false and the report can say this file is as it was.
        if (readOnly (watch.folder))
            return stopAt (i, Stop::readOnly);
        const auto before = bytesNow (target);
        if (! before.has_value())
            return stopAt (i, Stop::gone);
        // A file changed since the question is skipped and the run goes on: if item 1 of three has
        // changed, items 0 and 2 can still be written.
        if (*before != item.asked)
        {
            run.changed.push_back (i);
            continue;
        }

        // Only a file that was both written and read back identical counts as written and reaches
        // afterEach.
        if (writeAndReadBack (target, item.text))
        {
            run.written.push_back (i);
            if (afterEach != nullptr)
                afterEach (target);
            continue;
        }
        // The write had begun and the file can no longer be looked at, so the item is marked as
        // touched.
        if (const auto now = watch.now(); now != FolderWatch::Now::there)
            return stopAt (i, stopFor (now), true);
        // A drive made read-only or full refuses the file before it is
        // moved into place: the file is as it was.
        const auto asItWas = bytesNow (target) == item.asked;
        if (readOnly (watch.folder))
            return stopAt (i, Stop::readOnly, ! asItWas);
        // Full is reported only when the file still holds its old bytes, so touched stays false
        // and the reports may say that this file was not written.
        if (asItWas && noRoomFor (watch.folder, item.text.size()))
            return stopAt (i, Stop::full);
        // The folder is still there and writable and no lack of room explains the failure, so only
        // this item is marked and the run goes on with the next.
        run.failed.push_back (i);
    }
    return run;
}

// The folder being gone is tested before read-only, since the second test means nothing for a
// folder that is away or on another drive.
std::optional<WriteNotice> notWritableAtAnswer (const FolderWatch& watch, bool sendAll)
{
    if (watch.gone())
    {
        const auto gone = goneWords (watch);
        return WriteNotice { gone.title, gone.what + " after the question was asked, so nothing was written to " + (gone.replaced ? "either." : "it.") };
    }
    if (readOnly (watch.folder))
        return WriteNotice { watch.drive.has_value() ? "TB-03 drive read-only" : "Drive read-only", readOnlyNow (watch, sendAll) };
    return std::nullopt;
}

juce::String notWholeText (const juce::File& folder, const juce::StringArray& problems, bool saveOne, bool sinceAsked)
{
    // The list is cut at 12 problems, and only the save of one slot says how many were left out:
    // 15 problems give 12 lines and "... and 3 more".
    auto text = folder.getFullPathName() + (sinceAsked ? " is no longer" : " is not") + " a whole TB-03 BACKUP folder (96 patterns and 7 tracks), so nothing was written to it. "
                + "What the TB-03 does with a folder that is not whole when you press [TAP] is not known" + (saveOne ? ", and it could clear what is missing" : "") + ".\n\n"
                + firstProblems (problems, 12);
    if (saveOne && problems.size() > 12)
        text << "\n... and " << (problems.size() - 12) << " more";
    return text;
}

// A stop returns from its own case; a run that went through all its items falls out of the switch
// to the returns at the end. Each return adds the files left as they were, whatever else happened.
WriteNotice sendAllReport (const WriteRun& run, const std::vector<TB03Write>& items, const FolderWatch& watch, const juce::String& copyAt)
{
    using Stop = WriteRun::Stop;
    const auto ok = (int) run.written.size();
    const auto written = placesOf (items, run.written);
    const auto failed = failedBefore (items, run);
    // True when at least one file may differ from what it held before the run: written, failed, or
    // being written at the stop. It decides whether the text may say that nothing was written.
    const auto anyTouched = ok > 0 || run.touched || ! run.failed.empty();
    // stoppedAt is used as an index only when touched, as it otherwise may not name an item that
    // was being written.
    const auto beingWritten = run.touched ? tb03PlaceName (items[run.stoppedAt].place) + " was being written: its file holds its old pattern or the whole new one. " : juce::String();

    // Brings its own blank line and stays empty when nothing changed, so the returns below can add
    // it without a test.
    juce::String leftAsTheyAre;
    if (! run.changed.empty())
    {
        juce::StringArray changed;
        for (const auto i : run.changed)
            changed.add (MemoryGrid::shortName (items[i].slot) + " (" + tb03PlaceName (items[i].place) + ")");
        leftAsTheyAre = "\n\nLeft as they are, changed on the drive after the question was asked: " + changed.joinIntoString (", ")
                        + ". To write one of them anyway, save its slot on its own (pattern > save to TB-03).";
    }

    switch (run.stop)
    {
        case Stop::gone:
        {
            const auto gone = goneWords (watch);
            auto text = gone.what + " while Kelvane was writing to it. ";
            if (ok > 0)
                text << ok << " pattern(s) were written and read back identical before that: " << written << ". ";
            text << failed << beingWritten << (anyTouched ? "The others were not written." : "Nothing was written.")
                 << " Connect the drive again and send all again (it writes only what still differs) before you press [TAP]. The folder as it was is in " << copyAt << ".";
            return { gone.title, text + leftAsTheyAre };
        }
        case Stop::replaced:
        {
            // What was written went onto the drive taken away, and the copy
            // is of its folder; the drive in its place is untouched.
            const auto gone = goneWords (watch);
            auto text = gone.what + " while Kelvane was writing to it. ";
            if (ok > 0)
                text << ok << " pattern(s) were written and read back identical before that, onto the drive taken away: " << written << ". ";
            text << failed << beingWritten
                 << (anyTouched ? "The others were not written, and nothing was written onto the drive now in its place." : "Nothing was written to either drive.")
                 << " Connect the first drive again and send all again (it writes only what still differs) before you press [TAP]. The folder of the first drive as it was is in "
                 << copyAt << ".";
            return { gone.title, text + leftAsTheyAre };
        }
        case Stop::notWhole:
        {
            auto text = juce::String (ok) + " written and read back identical";
            // Names the places without the advice of failedBefore, since this text forbids [TAP]
            // itself further on.
            if (! run.failed.empty())
                text << "; these did not work: " << placesOf (items, run.failed);
            // Shows at most three of the missing names, with the line breaks turned into commas to
            // stay within the sentence.
            text << "; then the folder was no longer whole (" << firstProblems (run.missing, 3).replace ("\n", ", ")
                 << " missing), so nothing more was written to it. Do NOT press [TAP]: what the TB-03 does with a folder that is not whole is not known. The folder as it was is in "
                 << copyAt << ": copy its files back onto the TB-03 drive's BACKUP folder.";
            return { "Not all written", text + leftAsTheyAre };
        }
        case Stop::readOnly:
        {
            const auto title = watch.drive.has_value() ? "TB-03 drive read-only" : "Drive read-only";
            // readOnlyNow promises that every file is as it was, which holds only while nothing
            // was touched.
            if (! anyTouched)
                return { title, readOnlyNow (watch, true) + leftAsTheyAre };
            auto text = driveOf (watch) + " became read-only while Kelvane was writing to it (mounted again read-only, or made so after an error on it). ";
            if (ok > 0)
                text << ok << " pattern(s) were written and read back identical before that: " << written << ". ";
            text << failed << beingWritten << "The others were not written and are as they were. "
                 << (watch.drive.has_value() ? "Eject the drive and connect it again" : "Make the drive writable")
                 << ", then send all again (it writes only what still differs) before you press [TAP]. The folder as it was is in " << copyAt << ".";
            return { title, text + leftAsTheyAre };
        }
        case Stop::full:
        {
            auto text = juce::String ("The TB-03 drive is full. ");
            if (! anyTouched)
                text << "Nothing was written into its BACKUP folder, and every file on it is as it was.";
            else
                text << ok << " pattern(s) were written and read back identical before it was; " << placesOf (items, run.notReached (items.size()))
                     << " were not written and are as they were.";
            // The trailing space of failedBefore is trimmed because the next sentence brings its
            // own.
            if (! run.failed.empty())
                text << " Before it was full, " << failed.trimEnd();
            text << " Make room on the drive (delete files you do not need outside its BACKUP folder), then send all again.";
            if (anyTouched)
                text << " The folder as it was is in " << copyAt << ".";
            return { "TB-03 drive full", text + leftAsTheyAre };
        }
        case Stop::none:
            break;
    }

    // From here on the run went through all its items. Failures are told first, even when other
    // files were written.
    if (! run.failed.empty())
        return { "Not all written",
                 juce::String (ok) + " written and read back identical; these did not work: " + placesOf (items, run.failed) + ". Do NOT press [TAP]. The folder as it was is in " + copyAt
                     + ": copy its files back onto the TB-03 drive's BACKUP folder." + leftAsTheyAre };
    // No failure and nothing written means there were no items, or each of them had changed since
    // the question.
    if (ok == 0)
        return { "Nothing written", "Nothing was written into the TB-03's BACKUP folder." + leftAsTheyAre };
    // The only return here that sets saved; its title is left empty.
    return { {}, juce::String (ok) + " pattern(s) written into the TB-03's BACKUP folder and read back identical. The folder as it was is in " + copyAt + "." + leftAsTheyAre, true };
}

// Expects a run over a list with just this item, so each list holds index 0 or nothing and testing
// whether it is empty is enough.
WriteNotice saveOneReport (const WriteRun& run, const TB03Write& item, const FolderWatch& watch, const juce::String& copyAt, const juce::String& note)
{
    using Stop = WriteRun::Stop;
    const auto place = tb03PlaceName (item.place);
    const auto fileName = tb03FileName (item.place);
    const auto named = "TB-03 pattern " + place + " (" + fileName + ")";

    switch (run.stop)
    {
        case Stop::gone:
        case Stop::replaced:
        {
            const auto gone = goneWords (watch);
            return { gone.title,
                     gone.what
                         + (run.touched ? " while " + named + " was being written: its file holds its old pattern or the whole new one. Connect the " + (gone.replaced ? "first " : "")
                                              + "drive again and save the slot again before you press [TAP]."
                                        : ", so " + named + " was not written" + (gone.replaced ? " to either." : "."))
                         + " The folder as it was is in " + copyAt + "." };
        }
        case Stop::notWhole:
        {
            // The run holds bare file names, while notWholeText prints whole problem lines, so
            // each name is made into one.
            juce::StringArray problems;
            for (const auto& name : run.missing)
                problems.add (name + " is missing");
            return { "Nothing written", notWholeText (watch.folder, problems, true, true) };
        }
        case Stop::readOnly:
        {
            const auto title = watch.drive.has_value() ? "TB-03 drive read-only" : "Drive read-only";
            if (! run.touched)
                return { title, readOnlyNow (watch, false) };
            return { title,
                     driveOf (watch) + " became read-only while " + named + " was being written (mounted again read-only, or made so after an error on it): its file holds its old pattern or the whole new one. "
                         + (watch.drive.has_value() ? "Eject the drive and connect it again" : "Make the drive writable") + ", then save the slot again before you press [TAP]. The folder as it was is in "
                         + copyAt + "." };
        }
        // Full implies that the file still holds its old bytes, and this was the only item, so the
        // text can say that nothing on the drive changed.
        case Stop::full:
            return { "TB-03 drive full",
                     "The TB-03 drive is full, so " + named
                         + " was not written, and nothing on the drive changed. Make room on the drive (delete files you do not need outside its BACKUP folder), then save again." };
        case Stop::none:
            break;
    }

    // Without a stop the one item is in exactly one of the three lists, so whatever gets past this
    // test and the next was written.
    if (! run.changed.empty())
        return { "Not written", named + " changed on the drive after the question was asked, so it was left as it is. To see what it holds now, save the slot again (pattern > save to TB-03)." };
    if (! run.failed.empty())
        return { "Not written",
                 "Writing " + watch.folder.getChildFile (fileName).getFullPathName() + " did not work (or what was read back differs). Do NOT press [TAP]. The folder as it was is in " + copyAt + "." };

    auto report = named + " now holds slot " + MemoryGrid::shortName (item.slot) + ", written and read back identical. The folder as it was is in " + copyAt + ".";
    if (note.isNotEmpty())
        report << "\n\n"
               << note;
    return { {}, report, true };
}

} // namespace zarn::pagefiles
