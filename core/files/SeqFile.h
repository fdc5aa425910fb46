#pragma once

// SynthTribe .seq pattern files. Layout (lengths unsigned 32-bit big-endian,
// text UTF-16 big-endian without byte-order mark or terminator):
//
//   0        4   magic 23 98 54 76
//   4        4   L1, byte length of the device name (even, at most 256)
//   8        L1  device name
//   8+L1     4   L2, byte length of the version (even, at most 256)
//   12+L1    L2  version
//   12+L1+L2 4   record length, always 112
//   16+L1+L2 112 bytes 10-121 of the TD-3 pattern dump
//
// The file ends right after the record. The reader refuses anything whose
// lengths do not add up exactly, rather than guess. Pure functions: safe on
// any thread.

#include "core/protocol/Td3Dump.h"

#include <optional>
#include <string>

namespace zarn::fileformat
{
/** The two texts of a .seq. A default header is what the program writes when
    it has no header of a read file to keep. */
struct SeqHeader
{
    std::u16string device = u"TD-3-MO";
    std::u16string version = u"2.0.1";

    /** For messages: code units 32-126 as ASCII, every other one as "?". */
    [[nodiscard]] std::string deviceAscii() const;
    [[nodiscard]] std::string versionAscii() const;

    bool operator== (const SeqHeader&) const = default;
};

struct SeqContents
{
    SeqHeader header;
    domain::Pattern pattern;
    protocol::DumpExtras extras {}; // group and pattern bytes read as 0
};

struct SeqRead
{
    std::optional<SeqContents> contents; // present exactly when error is empty
    std::string error;
};

[[nodiscard]] SeqRead readSeq (const protocol::Bytes& file);

/** The file bytes, or no bytes and the encoder's text when the pattern or
    its extras cannot be encoded. The header texts are written unchanged. */
[[nodiscard]] protocol::PatternDumpEncodeResult writeSeq (const domain::Pattern& pattern,
                                                          const protocol::DumpExtras& extras,
                                                          const SeqHeader& header);

/** Appends a 32-bit value, most significant byte first. */
void putU32 (protocol::Bytes& bytes, std::uint32_t value);

/** Appends the text's byte length (two per code unit), then each code unit
    high byte first. */
void putString (protocol::Bytes& bytes, const std::u16string& text);

} // namespace zarn::fileformat
