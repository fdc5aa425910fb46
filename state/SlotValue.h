#pragma once

// One memory slot as one value: everything the session keeps for a slot
// (its pattern, whether it is used, its own scale and the mark that it waits
// for its root, octave bands, step locks, step mutes, where its pattern came
// from) and what a read or a file brought with the pattern (the dump bytes a
// pattern does not model, the sequencer-file header). An undo step holds two
// of these, so undo gives back the whole slot, not only its pattern.
//
// A plain copyable value with equality; no lock.

#include "core/domain/Pattern.h"
#include "core/files/SeqFile.h"
#include "core/protocol/Td3Dump.h"
#include "state/SessionState.h"

#include <optional>

namespace zarn
{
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

    bool operator== (const SlotValue&) const = default;
};

/** `current` with every field in which `from` and `to` differ taken from
    `to`; the fields a change did not touch keep what they hold now. Undo is
    withChange (current, after, before), redo withChange (current, before,
    after). */
[[nodiscard]] SlotValue withChange (SlotValue current, const SlotValue& from, const SlotValue& to);

} // namespace zarn
