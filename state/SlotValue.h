#pragma once

// One memory slot as one value: everything the session keeps for a slot
// (its pattern, whether it is used, its own scale and the mark that it waits
// for its root, octave bands, step locks, step mutes, where its pattern came
// from) and what a read or a file brought with the pattern (the dump bytes a
// pattern does not model, the sequencer-file header, the TB-03 file last seen
// holding it).
//
// A plain copyable value with equality; no lock.

#include "core/domain/Pattern.h"
#include "core/files/SeqFile.h"
#include "core/protocol/Td3Dump.h"
#include "state/SessionState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarn
{
/** What a TB-03 pattern file held when the slot's pattern was read from it,
    seen to play it, or written to it: how send all tells a file changed on
    the drive since. It holds while the slot keeps the source it had then. */
struct TB03FileSeen
{
    std::string path;
    std::string text;
    std::optional<SessionState::SlotSource> source;

    bool operator== (const TB03FileSeen&) const = default;
};

struct SlotValue
{
    domain::Pattern pattern = SessionState::restPattern();
    bool used = false;
    std::optional<domain::Scale> scale;
    bool scaleUnset = false;
    domain::Bands octaves = domain::unsetBands();
    domain::StepLocks locks;
    domain::StepSet mutes = 0;
    std::optional<SessionState::SlotSource> source;
    std::optional<protocol::DumpExtras> dumpExtras;
    std::optional<fileformat::SeqHeader> seqHeader;
    std::optional<TB03FileSeen> tb03File;

    bool operator== (const SlotValue&) const = default;
};

/** A set of a slot's fields, one bit each in the order of SlotValue. */
enum class SlotFields : std::uint16_t
{
    none = 0,
    pattern = 1 << 0,
    used = 1 << 1,
    scale = 1 << 2,
    scaleUnset = 1 << 3,
    octaves = 1 << 4,
    locks = 1 << 5,
    mutes = 1 << 6,
    source = 1 << 7,
    dumpExtras = 1 << 8,
    seqHeader = 1 << 9,
    tb03File = 1 << 10
};

[[nodiscard]] constexpr SlotFields operator| (SlotFields a, SlotFields b) noexcept
{
    return (SlotFields) ((unsigned) a | (unsigned) b);
}

[[nodiscard]] constexpr SlotFields operator& (SlotFields a, SlotFields b) noexcept
{
    return (SlotFields) ((unsigned) a & (unsigned) b);
}

[[nodiscard]] constexpr bool contains (SlotFields set, SlotFields field) noexcept
{
    return ((unsigned) set & (unsigned) field) != 0;
}

/** What the user makes of a slot: its pattern, whether it is in use, its
    own scale and waiting mark, bands, locks and mutes. An undo gives it back
    whole, as it stood before the action; a redo as it stood at the undo. */
inline constexpr SlotFields contentFields = SlotFields::pattern | SlotFields::used | SlotFields::scale | SlotFields::scaleUnset
                                            | SlotFields::octaves | SlotFields::locks | SlotFields::mutes;

/** What the slot's pattern came from and came with: facts about the unit
    and the files, not edits. A step gives back the facts it changed (a read
    brought them) and leaves the others as they are. */
inline constexpr SlotFields factFields = SlotFields::source | SlotFields::dumpExtras | SlotFields::seqHeader | SlotFields::tb03File;

/** The fields in which a and b differ. */
[[nodiscard]] SlotFields differingFields (const SlotValue& a, const SlotValue& b);

/** `current` with the fields of `fields` taken from `from`; the others keep
    what they hold. */
[[nodiscard]] SlotValue withFields (SlotValue current, const SlotValue& from, SlotFields fields);

} // namespace zarn
