#pragma once

// The three System Exclusive messages the TD-3 exchanges about its pattern
// memory, built and checked byte for byte:
//
//   dump request       F0 00 20 32 00 01 0A 77 gg pp F7            (11 bytes)
//   pattern dump       F0 00 20 32 00 01 0A 78 gg pp ... F7        (123 bytes)
//   write status reply F0 00 20 32 00 01 0A 01 xx yy F7            (11 bytes)
//
// Decoding is strict: anything that is not exactly a pattern dump is refused
// with one sentence naming the first bad byte, and nothing is guessed.
// Encoding is its exact inverse, so a dump read from the unit encodes back to
// the same 123 bytes (the verified write compares on that). The six dump bytes
// a Pattern does not model travel beside it as DumpExtras.
//
// Every function is pure and keeps no state: safe on any thread.

#include "core/domain/Pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::protocol
{
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;

inline constexpr std::array<u8, 3> behringerManufacturerId { 0x00, 0x20, 0x32 };
inline constexpr std::array<u8, 3> td3DeviceHeader { 0x00, 0x01, 0x0A };

inline constexpr u8 dumpRequestCommand = 0x77;
inline constexpr u8 patternDumpCommand = 0x78;
inline constexpr u8 writeStatusCommand = 0x01;

inline constexpr std::size_t dumpRequestSize = 11;
inline constexpr std::size_t patternDumpSize = 123;
inline constexpr std::size_t writeStatusReplySize = 11;

/** The dump bytes a Pattern does not model, in this order: dump bytes 8, 9
    (the group 0-3 and pattern 0-15 the dump is addressed to), 10, 11, 112
    and 113. Each must be a MIDI data byte (below 80h) to be written. */
using DumpExtras = std::array<u8, 6>;

/** Where each DumpExtras byte sits in the dump. */
inline constexpr std::array<std::size_t, 6> dumpExtrasOffsets { 8, 9, 10, 11, 112, 113 };

struct DecodedDump
{
    domain::Pattern pattern;
    DumpExtras extras {};

    bool operator== (const DecodedDump&) const = default;
};

/** `decoded` is present exactly when `error` is empty. A decoded pattern
    never carries a location: bytes 8 and 9 stay in the extras. */
struct PatternDumpDecodeResult
{
    std::optional<DecodedDump> decoded;
    std::string error;
    /** What is wrong, for a status line: in words, with no bytes ("it is 40
        bytes long where a pattern dump has 123", "the pitch of step 3 holds
        a value no pattern has"); empty when it decoded. */
    std::string words;
};

/** `bytes` (123 long) is present exactly when `error` is empty. */
struct PatternDumpEncodeResult
{
    std::optional<Bytes> bytes;
    std::string error;
};

/** The two status bytes of a write status reply. */
struct WriteStatus
{
    u8 first = 0;
    u8 second = 0;

    bool operator== (const WriteStatus&) const = default;
};

/** The 11-byte request for group 0-3, pattern 0-15; nothing for any other
    slot (negative values included). */
[[nodiscard]] std::optional<Bytes> td3DumpRequest (int group, int pattern);

/** Decodes one complete message; `data` may be null when `length` is 0. */
[[nodiscard]] PatternDumpDecodeResult decodePatternDump (const u8* data, std::size_t length);
[[nodiscard]] PatternDumpDecodeResult decodePatternDump (const Bytes& message);

/** The 123-byte dump of a valid pattern with data-byte extras. The pattern's
    location is not written: bytes 8 and 9 come from the extras. */
[[nodiscard]] PatternDumpEncodeResult encodePatternDump (const domain::Pattern& pattern, const DumpExtras& extras);

/** The status bytes when the message is exactly a write status reply (11
    bytes, both status bytes below 80h); nothing for anything else. */
[[nodiscard]] std::optional<WriteStatus> readWriteStatusReply (const u8* data, std::size_t length);
[[nodiscard]] std::optional<WriteStatus> readWriteStatusReply (const Bytes& message);

/** The reply the unit sends after storing a dump; both bytes must be data
    bytes for it to read back as a status reply. */
[[nodiscard]] Bytes writeStatusReply (WriteStatus status);

/** Upper-case two-digit hex separated by single spaces: "F0 00 20 32". No
    bytes give an empty text. */
[[nodiscard]] std::string toHex (const u8* data, std::size_t length);
[[nodiscard]] std::string toHex (const Bytes& bytes);

/** "offset <i>: <AA> -> <BB>" for each differing position below the shorter
    length (i decimal, a's byte first), then "length <a> -> <b> bytes" when the
    lengths differ. Equal vectors give an empty list. */
[[nodiscard]] std::vector<std::string> byteDifferences (const Bytes& a, const Bytes& b);

} // namespace zarn::protocol
