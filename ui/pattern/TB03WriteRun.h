#pragma once

// A run of writes into a TB-03 BACKUP folder, and what it tells the user.
//
// Each file is written only while the folder is still there, on the file
// system it was on when the question was asked (not another drive put in the
// place of the one asked about), whole and writable, and only while the file
// still holds what the question saw. A run stops when the drive goes, is
// replaced, stops being whole, becomes read-only or fills up; its report names
// every file that was written, every one that did not work, and, for a full
// drive, every one that was not written.
//
// Message thread (the file work is synchronous there).

#include "ui/pattern/PageFiles.h"

#include <functional>
#include <optional>
#include <vector>

namespace zarn::pagefiles
{
/** How a run of writes into a TB-03 folder went. Indexes are into its items. */
struct WriteRun
{
    enum class Stop
    {
        none,
        gone, ///< the folder went away (its drive removed) or could no longer be read
        replaced, ///< another file system (another drive) stands where the folder's was
        notWhole, ///< a file of the folder went missing
        readOnly, ///< its drive can only be read now
        full, ///< no room on its drive for the next file
    };

    std::vector<std::size_t> written; ///< written and read back identical
    std::vector<std::size_t> changed; ///< changed since the question: left as they are
    std::vector<std::size_t> failed; ///< did not write or read back otherwise
    Stop stop = Stop::none;
    /** The item the run stopped at: not written, or (when `touched`) being
        written when it stopped. The items after it were not looked at. */
    std::size_t stoppedAt = 0;
    /** The file stoppedAt names may hold its new text: it was being written. */
    bool touched = false;
    /** For notWhole: the files of the folder that were missing. */
    juce::StringArray missing;

    /** The items from the stop on that were not written and hold what they
        held (all of them past the one being written). */
    [[nodiscard]] std::vector<std::size_t> notReached (std::size_t itemCount) const;
};

/** Writes the items in order into watch.folder, each only while the folder is
    as it was and the file holds what the question saw; `afterEach` is called
    with each file written and read back. A file that cannot be read is not
    taken for a changed one: the folder is gone or no longer whole, and
    nothing more is written. */
[[nodiscard]] WriteRun writeTB03Files (const FolderWatch& watch,
                                       const std::vector<TB03Write>& items,
                                       const std::function<void (const juce::File&)>& afterEach);

/** A notice for the user; `saved` when the text is the report of a write to
    offer the drive's eject with. */
struct WriteNotice
{
    juce::String title;
    juce::String text;
    bool saved = false;
};

/** Why a folder found as it was asked about cannot be written into, before
    anything is copied or written: gone, replaced, or read-only. None when it
    can be. `sendAll` picks the words of send all, else of the save of one
    slot. */
[[nodiscard]] std::optional<WriteNotice> notWritableAtAnswer (const FolderWatch& watch, bool sendAll);

/** The report of a send all's run; `copyAt` is the copy of the folder made
    before it. */
[[nodiscard]] WriteNotice sendAllReport (const WriteRun& run, const std::vector<TB03Write>& items, const FolderWatch& watch, const juce::String& copyAt);

/** The report of the save of one slot's run; `note` follows the report of a
    success. */
[[nodiscard]] WriteNotice saveOneReport (const WriteRun& run, const TB03Write& item, const FolderWatch& watch, const juce::String& copyAt, const juce::String& note);

/** The text that refuses a folder that is not whole; `sinceAsked` when it
    was whole when the question was asked. */
[[nodiscard]] juce::String notWholeText (const juce::File& folder, const juce::StringArray& problems, bool saveOne, bool sinceAsked);

} // namespace zarn::pagefiles
