#pragma once

// The program's own pattern file, .klvn: one entry (the current slot) or 64
// (the whole memory, slots 0-63 in order). Each entry is one TD-3 pattern
// dump with what the dump cannot carry: the slot it was saved from, the
// slot's scale and scale-unset mark, the octave bands and the step mutes.
//
// Layout (counts and lengths unsigned 32-bit little-endian):
//   "KLVN", version byte 1, entry count N, N entries, "END."
//   entry: "PATN", text length T, T bytes of key=value lines each ended by
//          LF, dump length D, D dump bytes
//
// The reader checks every length against what remains before it reads, stops
// at the first problem with one error and no entries, and reports what it
// left out as notes. Pure functions: safe on any thread.

#include "core/domain/Pattern.h"
#include "core/protocol/Td3Dump.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::fileformat
{
struct KLVNEntry
{
    std::optional<int> slot; // 0-63, absent when the file does not say
    protocol::Bytes dump; // one complete pattern dump; the format carries any length
    std::optional<domain::Scale> scale;
    bool unset = false; // arrived without a scale, none chosen yet
    domain::Bands octaves = domain::unsetBands();
    domain::StepSet mutes = 0;

    bool operator== (const KLVNEntry&) const = default;
};

struct KLVNRead
{
    std::vector<KLVNEntry> entries; // empty whenever error is set
    std::string error; // empty when the file was read
    std::vector<std::string> notes; // kept also when a later error stops the read
};

/** The whole file; it cannot fail. The count written is entries.size(). */
[[nodiscard]] protocol::Bytes writeKLVN (const std::vector<KLVNEntry>& entries);

[[nodiscard]] KLVNRead readKLVN (const protocol::Bytes& file);

} // namespace zarn::fileformat
