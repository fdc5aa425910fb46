#pragma once

// The undo and redo stacks of one memory slot, as a plain value. The owner
// (the audio processor, one per slot) decides whether an edit changed
// anything and moves entries between the stacks on undo and redo; the
// history only records and trims. No lock: use it from one thread.

#include "core/domain/Pattern.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace zarn::domain
{
struct PatternHistory
{
    /** A slot's own scale (none for no scale of its own) and whether it
        waits for a root. */
    struct SlotScale
    {
        std::optional<Scale> scale;
        bool unset = false;

        bool operator== (const SlotScale&) const = default;
    };

    struct Entry
    {
        /** The slot's pattern to go back to. */
        Pattern pattern;
        /** Present when the change also touched the slot's octave bands,
            locks or mutes; holds all three as they were before it. */
        std::optional<EditExtras> extras;
        /** The change as the user would name it ("Paint notes"). */
        std::string label;
        /** Present when the change also touched the slot's own scale; holds
            it as it was before. */
        std::optional<SlotScale> scale;

        bool operator== (const Entry&) const = default;
    };

    /** The most entries the undo stack keeps. */
    std::size_t limit = 200;
    /** Oldest first; back() is the next to undo. */
    std::deque<Entry> undo;
    /** Oldest first; back() is the next to redo. */
    std::deque<Entry> redo;

    /** Pushes {pattern, extras, label, scale} as the newest undo entry,
        empties the redo stack and drops the oldest entries beyond `limit`.
        Records every call, also an unchanged pattern or an empty label. */
    void record (const Pattern& pattern,
                 const std::string& label,
                 std::optional<EditExtras> extras = std::nullopt,
                 std::optional<SlotScale> scale = std::nullopt);

    /** Empties both stacks; the limit stays. */
    void clear();
};

} // namespace zarn::domain
