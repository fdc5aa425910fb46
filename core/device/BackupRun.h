#pragma once

// One read of the unit's whole memory: a dump request per slot, one at a
// time, each reply kept exactly as received with a check line, and the
// summary a backup folder carries. The device controller drives it (for a
// backup, the automatic backup before a send all, and a read into the
// memory) one step per link event: after each event that apply() takes it
// asks for nextRequest() or, once finished, saves or uses the results.
// Message thread; a plain record.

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

    /** Takes a reply (expecting a pattern dump), a time-out or a failure for
        slot `next`; true when it did, and the driver then asks for the next
        slot or finishes the run. Every other event changes nothing. A reply
        that names another slot is never stored as this one's: it counts as
        a miss. */
    bool apply (const DeviceEvent& event);

    /** Every slot answered. */
    [[nodiscard]] bool complete() const noexcept { return backedUp == slots; }

    /** The text of summary.txt, LF line ends. */
    [[nodiscard]] juce::String summary (juce::Time finishedAt) const;

    /** Saves into `folder` (made when missing) one "group<G>_pattern<PP>.syx"
        per slot with bytes, "all.syx" with every reply in slot order and
        "summary.txt". Empty on success, else what could not be written. */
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
    juce::Time started;

private:
    void miss (const juce::String& line);
    void advance();
};

} // namespace zarn::device
