/*
 * Builds and reads three fixed-layout SysEx messages: a dump request, a 123-byte pattern dump and
 * a write status reply. They share one eight-byte header, which appendHeader writes and hasHeader
 * checks by building it again. Decoding tests length, header, end byte and data bytes in that
 * order before it reads a field, so later steps can index without bounds checks. Fields travel as
 * byte pairs, and the nibble and flag helpers come in matching read and write forms. The decoder
 * and encoder use the same offsets, so a layout change must be made in both.
 */
#include "core/protocol/Td3Dump.h"

#include <algorithm>

namespace zarn::protocol
{
namespace
{
    // Offsets count from the F0 at byte 0. The header takes bytes 0-7, and the sixteen-step tables
    // take 32 bytes each: pitch 12-43, accent 44-75, slide 76-107. Together with the extras'
    // offsets and the final byte, these fields fill the dump with no gap or overlap.
    constexpr std::size_t pitchAt = 12;
    constexpr std::size_t accentAt = 44;
    constexpr std::size_t slideAt = 76;
    constexpr std::size_t tripletAt = 108;
    constexpr std::size_t stepCountAt = 110;
    // Ties and rests are 16-bit masks split into two bytes, each byte stored as a nibble pair. The
    // low byte covers steps 1-8 and comes first.
    constexpr std::size_t tieLowAt = 114;
    constexpr std::size_t tieHighAt = 116;
    constexpr std::size_t restLowAt = 118;
    constexpr std::size_t restHighAt = 120;
    constexpr std::size_t lastAt = patternDumpSize - 1;

    constexpr char hexDigits[] = "0123456789ABCDEF";

    std::string hexByte (u8 b)
    {
        // The braces select the character-list constructor, giving a two-character text: 3C gives
        // '3' and 'C'.
        return { hexDigits[b >> 4], hexDigits[b & 0x0F] };
    }

    void appendHeader (Bytes& out, u8 command)
    {
        out.push_back (0xF0);
        out.insert (out.end(), behringerManufacturerId.begin(), behringerManufacturerId.end());
        out.insert (out.end(), td3DeviceHeader.begin(), td3DeviceHeader.end());
        out.push_back (command);
    }

    // Reads eight bytes without knowing the length, so callers must have checked the message size
    // first.
    bool hasHeader (const u8* data, u8 command)
    {
        Bytes expected;
        appendHeader (expected, command);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (data[i] != expected[i])
                return false;
        return true;
    }

    // Only the error gets the prefix; words stays bare for use in a sentence. The prefix also
    // keeps error from being empty on a refusal, which is how callers tell it from a success.
    PatternDumpDecodeResult refused (std::string message, std::string words)
    {
        return { std::nullopt, "Pattern dump: " + std::move (message), std::move (words) };
    }

    /** A field of the dump: its label in the error ("pitch, step 3") and in
        words ("the pitch of step 3"). */
    struct Field
    {
        std::string label, words;
    };

    std::string holdsNoPatternValue (const Field& field)
    {
        return field.words + " holds a value no pattern has";
    }

    /** Reads the nibble pair at p, or sets `error` and returns nothing. */
    std::optional<u8> nibblePair (const u8* d, std::size_t p, const Field& field, std::string& error)
    {
        // Both bytes are checked before they are combined, because a high nibble above 0F would
        // lose bits in the shift. The first bad one is named in the error.
        for (auto q : { p, p + 1 })
        {
            if (d[q] > 0x0F)
            {
                error = "byte " + std::to_string (q) + " (" + field.label + ") is " + hexByte (d[q])
                        + "; each byte of a nibble pair must be 00-0F.";
                return std::nullopt;
            }
        }
        // The high nibble comes first: 01 08 gives 18h, which is 24.
        return (u8) ((d[p] << 4) | d[p + 1]);
    }

    // Reads an on/off pair, or sets error and returns nothing. The result has three states: an
    // empty optional is a failure, while a present false is a valid "off". Callers must therefore
    // test the optional before its value.
    std::optional<bool> flagPair (const u8* d, std::size_t p, const Field& field, std::string& error)
    {
        if (d[p] == 0x00 && (d[p + 1] == 0x00 || d[p + 1] == 0x01))
            return d[p + 1] == 0x01;

        error = "bytes " + std::to_string (p) + "-" + std::to_string (p + 1) + " (" + field.label + ") are "
                + hexByte (d[p]) + " " + hexByte (d[p + 1])
                + "; only 00 00 (off) and 00 01 (on) have been seen on the unit.";
        return std::nullopt;
    }

    void putNibblePair (Bytes& out, std::size_t p, u8 value)
    {
        out[p] = (u8) (value >> 4);
        out[p + 1] = (u8) (value & 0x0F);
    }

    void putFlagPair (Bytes& out, std::size_t p, bool on)
    {
        out[p] = 0x00;
        out[p + 1] = on ? 0x01 : 0x00;
    }
} // namespace

std::optional<Bytes> td3DumpRequest (int group, int pattern)
{
    // The range is checked while the values are still ints. After the cast to a byte, 256 would
    // pass as group 0.
    if (group < 0 || group > 3 || pattern < 0 || pattern > 15)
        return std::nullopt;

    Bytes out;
    appendHeader (out, dumpRequestCommand);
    out.push_back ((u8) group);
    out.push_back ((u8) pattern);
    out.push_back (0xF7);
    return out;
}

PatternDumpDecodeResult decodePatternDump (const u8* d, std::size_t length)
{
    // A null pointer counts as an empty message, so the size check below refuses it before
    // anything is read.
    if (d == nullptr)
        length = 0;

    if (length != patternDumpSize)
        return refused ("expected 123 bytes, got " + std::to_string (length) + ".",
                        "it is " + std::to_string (length) + " bytes long where a pattern dump has 123");

    if (! hasHeader (d, patternDumpCommand))
        return refused ("does not start F0 00 20 32 00 01 0A 78 (starts " + toHex (d, 8) + ").", "it is not a pattern dump");

    if (d[lastAt] != 0xF7)
        return refused ("last byte is " + hexByte (d[lastAt]) + ", expected F7.", "it does not end where a pattern dump ends");

    // The F0 at byte 0 and the F7 at the end are left out, being the only bytes allowed above 7F.
    // Running this before the fields are read means that a pitch byte of 90 is reported as damaged
    // MIDI data, not as a bad nibble.
    for (std::size_t i = 1; i < lastAt; ++i)
        if (d[i] >= 0x80)
            return refused ("byte " + std::to_string (i) + " is " + hexByte (d[i]) + ", which is not a MIDI data byte.",
                            "byte " + std::to_string (i) + " of it is damaged (not MIDI data)");

    // Filled by the pair readers when they fail, then passed to refused. The pattern is local too,
    // so a refusal halfway through the steps hands out nothing half filled.
    std::string error;
    domain::Pattern pattern;

    // Entry by entry, so a bad slide of entry 1 is reported before a bad
    // pitch of entry 2.
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto step = std::to_string (i + 1);
        auto& record = pattern.steps[i];

        const Field pitchField { "pitch, step " + step, "the pitch of step " + step };
        const auto pitch = nibblePair (d, pitchAt + 2 * i, pitchField, error);
        if (! pitch)
            return refused (error, holdsNoPatternValue (pitchField));

        const Field accentField { "accent, step " + step, "the accent of step " + step };
        const auto accent = flagPair (d, accentAt + 2 * i, accentField, error);
        if (! accent)
            return refused (error, holdsNoPatternValue (accentField));

        const Field slideField { "slide, step " + step, "the slide of step " + step };
        const auto slide = flagPair (d, slideAt + 2 * i, slideField, error);
        if (! slide)
            return refused (error, holdsNoPatternValue (slideField));

        record.pitch = *pitch;
        record.accent = *accent;
        record.slide = *slide;
    }

    const Field tripletField { "triplet", "the triplet flag" };
    const auto triplet = flagPair (d, tripletAt, tripletField, error);
    if (! triplet)
        return refused (error, holdsNoPatternValue (tripletField));

    const Field stepCountField { "step count", "the step count" };
    const auto stepCount = nibblePair (d, stepCountAt, stepCountField, error);
    if (! stepCount)
        return refused (error, holdsNoPatternValue (stepCountField));
    // A nibble pair can hold 0 to 255, so a well-formed pair still needs this range check. Sixteen
    // steps arrive as 01 00.
    if (*stepCount == 0 || *stepCount > 16)
        return refused ("step count (bytes 110-111) is " + std::to_string (*stepCount) + "; expected 1 to 16.",
                        "its step count is " + std::to_string (*stepCount) + " where a pattern has 1 to 16");

    const Field fields[] { { "tie, steps 1-8", "the ties of steps 1-8" },
                           { "tie, steps 9-16", "the ties of steps 9-16" },
                           { "rest, steps 1-8", "the rests of steps 1-8" },
                           { "rest, steps 9-16", "the rests of steps 9-16" } };
    const auto tieLow = nibblePair (d, tieLowAt, fields[0], error);
    if (! tieLow)
        return refused (error, holdsNoPatternValue (fields[0]));
    const auto tieHigh = nibblePair (d, tieHighAt, fields[1], error);
    if (! tieHigh)
        return refused (error, holdsNoPatternValue (fields[1]));
    const auto restLow = nibblePair (d, restLowAt, fields[2], error);
    if (! restLow)
        return refused (error, holdsNoPatternValue (fields[2]));
    const auto restHigh = nibblePair (d, restHighAt, fields[3], error);
    if (! restHigh)
        return refused (error, holdsNoPatternValue (fields[3]));

    // Flags are read for all 16 steps whatever the step count: the unit keeps
    // them, and a later longer step count plays them.
    const unsigned ties = (unsigned) *tieLow | ((unsigned) *tieHigh << 8);
    const unsigned rests = (unsigned) *restLow | ((unsigned) *restHigh << 8);
    // Bit i belongs to step i + 1. If the tie bytes combine to FFFA, bits 0 and 2 are clear, so
    // steps 1 and 3 are tied and the others are not.
    for (std::size_t i = 0; i < 16; ++i)
    {
        pattern.steps[i].tie = ((ties >> i) & 1u) == 0; // a set tie bit means NOT tied
        pattern.steps[i].rest = ((rests >> i) & 1u) != 0;
    }

    pattern.triplet = *triplet;
    pattern.stepCount = *stepCount;

    // Copied as they stand, with no meaning checked. They have already passed the data byte test
    // above, so encodePatternDump will accept them again.
    DumpExtras extras {};
    for (std::size_t i = 0; i < extras.size(); ++i)
        extras[i] = d[dumpExtrasOffsets[i]];

    return { DecodedDump { pattern, extras }, {}, {} };
}

PatternDumpDecodeResult decodePatternDump (const Bytes& message)
{
    return decodePatternDump (message.data(), message.size());
}

PatternDumpEncodeResult encodePatternDump (const domain::Pattern& pattern, const DumpExtras& extras)
{
    // An empty text means the pattern is valid. This comes before any packing, because the writers
    // below cast and split values without checking them.
    if (auto problem = domain::validationError (pattern); ! problem.empty())
        return { std::nullopt, "Not encoded: " + problem };

    // A byte of 80 or more inside a SysEx message would be taken as a MIDI status byte and break
    // the message.
    for (auto b : extras)
        if (b >= 0x80)
            return { std::nullopt, "Not encoded: carried-over byte " + hexByte (b) + " is not a MIDI data byte." };

    // Created at full size so that fields can be written by offset in any order.
    Bytes out (patternDumpSize, 0x00);
    {
        Bytes header;
        appendHeader (header, patternDumpCommand);
        std::copy (header.begin(), header.end(), out.begin());
    }

    for (std::size_t i = 0; i < extras.size(); ++i)
        out[dumpExtrasOffsets[i]] = extras[i];

    // The tie mask is collected inverted, matching the decoder: a step without a tie sets its bit.
    // A pattern with no ties and no rests gives FFFF and 0000, stored as four 0F bytes and four 00
    // bytes.
    unsigned notTied = 0, rests = 0;
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto& record = pattern.steps[i];
        putNibblePair (out, pitchAt + 2 * i, record.pitch);
        putFlagPair (out, accentAt + 2 * i, record.accent);
        putFlagPair (out, slideAt + 2 * i, record.slide);
        notTied |= (record.tie ? 0u : 1u) << i;
        rests |= (record.rest ? 1u : 0u) << i;
    }

    putFlagPair (out, tripletAt, pattern.triplet);
    putNibblePair (out, stepCountAt, (u8) pattern.stepCount);
    putNibblePair (out, tieLowAt, (u8) (notTied & 0xFF));
    putNibblePair (out, tieHighAt, (u8) (notTied >> 8));
    putNibblePair (out, restLowAt, (u8) (rests & 0xFF));
    putNibblePair (out, restHighAt, (u8) (rests >> 8));
    out[lastAt] = 0xF7;

    return { std::move (out), {} };
}

std::optional<WriteStatus> readWriteStatusReply (const u8* data, std::size_t length)
{
    // The length must be settled first: hasHeader reads bytes 0-7 and the checks after it read up
    // to byte 10.
    if (data == nullptr || length != writeStatusReplySize)
        return std::nullopt;
    if (! hasHeader (data, writeStatusCommand) || data[10] != 0xF7)
        return std::nullopt;
    if (data[8] >= 0x80 || data[9] >= 0x80)
        return std::nullopt;
    return WriteStatus { data[8], data[9] };
}

std::optional<WriteStatus> readWriteStatusReply (const Bytes& message)
{
    return readWriteStatusReply (message.data(), message.size());
}

Bytes writeStatusReply (WriteStatus status)
{
    Bytes out;
    appendHeader (out, writeStatusCommand);
    out.push_back (status.first);
    out.push_back (status.second);
    out.push_back (0xF7);
    return out;
}

std::string toHex (const u8* data, std::size_t length)
{
    std::string out;
    if (data == nullptr)
        return out;

    // Three characters per byte cover two digits and a space; the first byte has no space, so one
    // character stays spare.
    out.reserve (length * 3);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (i > 0)
            out += ' ';
        out += hexByte (data[i]);
    }
    return out;
}

std::string toHex (const Bytes& bytes)
{
    return toHex (bytes.data(), bytes.size());
}

std::vector<std::string> byteDifferences (const Bytes& a, const Bytes& b)
{
    std::vector<std::string> lines;
    // Only positions present in both are compared; the surplus of the longer one is reported as a
    // length change alone. Comparing 01 02 with 01 03 04 gives "offset 1: 02 -> 03" and "length 2
    // -> 3 bytes".
    const auto shorter = std::min (a.size(), b.size());
    for (std::size_t i = 0; i < shorter; ++i)
        if (a[i] != b[i])
            lines.push_back ("offset " + std::to_string (i) + ": " + hexByte (a[i]) + " -> " + hexByte (b[i]));

    if (a.size() != b.size())
        lines.push_back ("length " + std::to_string (a.size()) + " -> " + std::to_string (b.size()) + " bytes");

    return lines;
}

} // namespace zarn::protocol
