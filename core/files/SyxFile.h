#pragma once

// Reading .syx files: raw System Exclusive bytes as MIDI tools store them.
// The reader never refuses a file: it splits it into complete messages,
// decodes every TD-3 pattern dump among them and reports everything else
// (other messages, unterminated messages, stray bytes) as one note each.
// Pure functions on byte vectors: safe on any thread.

#include "core/protocol/Td3Dump.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zarn::fileformat
{
/** One pattern dump found in a .syx. */
struct SyxPattern
{
    int message = 0; // index into SyxContents::messages, from 0
    std::size_t offset = 0; // file position of the message's F0
    domain::Pattern pattern;
    protocol::DumpExtras extras {}; // bytes 0 and 1: the group and pattern it is addressed to
};

struct SyxContents
{
    std::vector<protocol::Bytes> messages; // every complete F0 .. F7 message, in file order
    std::vector<SyxPattern> patterns; // the messages that decoded as pattern dumps
    std::vector<std::string> notes; // one line per thing not read as a pattern
};

[[nodiscard]] SyxContents readSyx (const protocol::Bytes& file);

/** "group 1, pattern 3: 5 notes in 16 steps, triplet"; a dump addressed
    outside the memory shows its two address bytes: "address 04 00: ...". */
[[nodiscard]] std::string describeForList (const SyxPattern& found);

} // namespace zarn::fileformat
