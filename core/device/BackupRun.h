#pragma once

// One read of the unit's whole memory: a dump request per slot, one at a
// time, each reply kept exactly as received with a check line, and the
// summary a backup folder carries. The device controller drives it (for a
// backup, the automatic backup before a send all, and a read into the
// memory) one step per link event: after each event that apply() takes it
// asks for nextRequest() or, once finished, saves or uses the results.
//
// Only an answer to the slot asked for counts for it: a dump addressed to
// another slot is kept beside it in the backup, marked, and never taken as
// its backup; a failure the link reports for anything but the run's own
// request is no miss. Message thread; a plain record.

#include "core/device/DeviceEvent.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace zarn::device
{
struct BackupRun
{
    struct Entry
    {
        bool tried = false;
        std::optional<std::vector<u8>> bytes; ///< the reply exactly as received
        juce::String line; ///< the check line
        /** A dump addressed to another slot that arrived while this one was
            asked for: saved under strayFileName(), never as this slot's. */
        std::optional<std::vector<u8>> stray;
    };

    /** A file of a backup folder and its contents. */
    struct File
    {
        juce::String name;
        std::vector<u8> bytes;
    };

    static constexpr int slots = 64;
    static constexpr int missesToStop = 3;

    /** A run that starts with slot 0; `folder` is where a backup is saved
        (none for a read into the memory). */
    explicit BackupRun (juce::File folder = {}, juce::Time started = juce::Time::getCurrentTime());

    /** "group <group + 1>, pattern <pattern + 1>" */
    [[nodiscard]] static juce::String slotName (int group, int pattern);

    /** The dump request for slot `next`; nothing once finished. */
    [[nodiscard]] std::optional<std::vector<u8>> nextRequest() const;

    /** "group1_pattern01.syx" ... "group4_pattern16.syx" */
    [[nodiscard]] static juce::String fileName (int slot);

    /** Where a dump addressed elsewhere that came for `slot` is kept:
        "group1_pattern01_misaddressed.syx". */
    [[nodiscard]] static juce::String strayFileName (int slot);

    /** Takes a reply (expecting a pattern dump), a time-out or a failure for
        slot `next`; true when it did, and the driver then asks for the next
        slot or finishes the run. A time-out counts only once the slot's
        request has gone out (its `sent` event), a failure only when it
        refuses that request. A reply that names another slot is never stored
        as this one's: it is kept as the slot's stray and counts as a miss;
        so is a dump for another slot that arrives unmatched while the slot
        waits and that the link cannot account for (DeviceEvent::stray).
        Every other event changes nothing. */
    bool apply (const DeviceEvent& event);

    /** Every slot answered. */
    [[nodiscard]] bool complete() const noexcept { return backedUp == slots; }

    /** The text of summary.txt, LF line ends. */
    [[nodiscard]] juce::String summary (juce::Time finishedAt) const;

    /** What a backup folder holds: one fileName() per slot with bytes and
        one strayFileName() per stray, in slot order, then "all.syx" with
        every reply in slot order (absent when none came) and "summary.txt"
        last. */
    [[nodiscard]] std::vector<File> files (juce::Time finishedAt) const;

    /** Saves files() into `folder` (made when missing). Empty on success,
        else what could not be written. */
    [[nodiscard]] juce::String writeFiles (juce::Time finishedAt) const;

    /** "7 Mar 2026 9:05:03", local time. */
    [[nodiscard]] static juce::String formatTime (juce::Time t);

    juce::File folder;
    std::array<Entry, slots> entries;
    int next = 0;
    int missesInRow = 0;
    int backedUp = 0;
    int failed = 0;
    bool finished = false;
    bool stoppedEarly = false;
    /** The request for slot `next` has gone out. */
    bool asked = false;
    juce::Time started;

private:
    void miss (const juce::String& line);
    void advance();
};

} // namespace zarn::device
