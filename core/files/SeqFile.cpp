/*
 * Converts between .seq bytes and a pattern with its header texts. Reading moves one cursor
 * through signature, two length-prefixed texts, record length and record, checking each length
 * before touching the bytes behind it; the first problem ends the read with an error and no
 * contents. The pattern bytes are not interpreted here: the reader wraps the record into a full
 * dump for the protocol decoder, and the writer cuts it out of the dump the encoder returns.
 */
#include "core/files/SeqFile.h"

#include "core/files/NumberText.h"
#include "core/files/PatternFileLimits.h"

namespace zarn::fileformat
{
namespace
{
    constexpr std::array<protocol::u8, 4> seqMagic { 0x23, 0x98, 0x54, 0x76 };
    constexpr std::uint32_t recordSize = 112;
    constexpr std::uint32_t longestText = 256;

    // The record is dump bytes 10-121: the header and address before it and
    // the final F7 are not stored.
    constexpr std::size_t recordStartInDump = 10;

    // Works per code unit, so a character stored as a surrogate pair comes out as two question
    // marks.
    std::string ascii (const std::u16string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (auto unit : text)
            out += (unit >= 32 && unit <= 126) ? (char) unit : '?';
        return out;
    }

    /** A read position over the file. Every length is compared with what
        remains, never added to the position first, so nothing can overflow. */
    struct Cursor
    {
        const protocol::Bytes& bytes;
        std::size_t position = 0;

        std::size_t remaining() const { return bytes.size() - position; }

        // Does no bounds check: the caller must have seen at least 4 bytes remaining. That also
        // keeps position within the file, so remaining() cannot wrap.
        std::uint32_t u32()
        {
            const auto* d = bytes.data() + position;
            position += 4;
            return ((std::uint32_t) d[0] << 24) | ((std::uint32_t) d[1] << 16) | ((std::uint32_t) d[2] << 8) | d[3];
        }
    };

    /** Every error names the read position at which the problem was found. */
    std::string atOffset (const std::string& text, std::size_t position)
    {
        return text + " (offset " + std::to_string (position) + ").";
    }

    SeqRead refused (const std::string& text, std::size_t position)
    {
        return { std::nullopt, atOffset (text, position) };
    }

    /** Reads one length-prefixed text, or gives the error that stops the read. */
    std::optional<std::u16string> readText (Cursor& in, const std::string& name, std::string& error)
    {
        if (in.remaining() < 4)
        {
            error = atOffset ("The file ends inside the " + name + " length", in.position);
            return std::nullopt;
        }

        const auto length = in.u32();
        // From here on in.position lies just past the length field, so the offset reported is that
        // of the text's first byte.
        if (length % 2 != 0)
        {
            error = atOffset ("The " + name + " length is " + std::to_string (length) + ", which is odd: not UTF-16", in.position);
            return std::nullopt;
        }
        if (length > longestText)
        {
            error = atOffset ("The " + name + " length is " + std::to_string (length) + " bytes, more than any .seq seen", in.position);
            return std::nullopt;
        }
        if (in.remaining() < length)
        {
            error = atOffset ("The file ends inside the " + name, in.position);
            return std::nullopt;
        }

        std::u16string text;
        // The length is even here, so i + 1 stays inside the text. The high byte comes first: 00
        // 54 becomes 0x0054, "T".
        for (std::uint32_t i = 0; i < length; i += 2)
            text += (char16_t) ((in.bytes[in.position + i] << 8) | in.bytes[in.position + i + 1]);
        in.position += length;
        return text;
    }
} // namespace

std::string SeqHeader::deviceAscii() const { return ascii (device); }
std::string SeqHeader::versionAscii() const { return ascii (version); }

SeqRead readSeq (const protocol::Bytes& file)
{
    const auto size = file.size();
    if (size == 0)
        return refused ("The file is empty", 0);

    if (size > maxPatternFileBytes)
        return refused ("The file is " + zarn::text::sizeText ((juce::int64) size).toStdString() + ", more than any pattern file can be; not read", 0);

    // The size test must come first, since std::equal would read four bytes even from a shorter
    // file.
    if (size < 4 || ! std::equal (seqMagic.begin(), seqMagic.end(), file.begin()))
        return refused ("Not a SynthTribe .seq: it does not start 23 98 54 76 (it starts "
                            + protocol::toHex (file.data(), std::min<std::size_t> (size, 4)) + ")",
                        0);

    Cursor in { file, 4 };
    SeqHeader header;
    std::string error;

    auto device = readText (in, "device name", error);
    if (! device)
        return { std::nullopt, error };
    auto version = readText (in, "version", error);
    if (! version)
        return { std::nullopt, error };
    header.device = std::move (*device);
    header.version = std::move (*version);

    if (in.remaining() < 4)
        return refused ("The file ends before the pattern record's length", in.position);

    const auto length = in.u32();
    if (length != recordSize)
        return refused ("The pattern record is " + std::to_string (length) + " bytes; the one .seq seen had 112. Not read, rather than guessed at",
                        in.position);

    // Tests for equality, so a cut-off record and extra bytes after it are both refused. With the
    // default header texts, 14 and 10 bytes long, the record starts at 4 + 4 + 14 + 4 + 10 + 4 =
    // 40 and the file must be 152 bytes.
    if (in.remaining() != recordSize)
        return refused ("The file is " + std::to_string (size) + " bytes; with a 112-byte record it should be "
                            + std::to_string (in.position + recordSize) + ". Not read, rather than guessed at",
                        in.position);

    // Puts back what the file leaves out, so the decoder gets a complete message. The two zeros
    // fill the group and pattern address, which a .seq does not store; the record must then begin
    // at dump byte 10.
    protocol::Bytes dump { 0xF0 };
    dump.insert (dump.end(), protocol::behringerManufacturerId.begin(), protocol::behringerManufacturerId.end());
    dump.insert (dump.end(), protocol::td3DeviceHeader.begin(), protocol::td3DeviceHeader.end());
    dump.insert (dump.end(), { protocol::patternDumpCommand, 0x00, 0x00 });
    dump.insert (dump.end(), file.begin() + (std::ptrdiff_t) in.position, file.end());
    dump.push_back (0xF7);

    // The decoder counts from the start of the rebuilt dump. To find its offset in the file,
    // subtract 10 and add in.position: dump offset 15 with the record at 40 is file offset 45.
    auto decoded = protocol::decodePatternDump (dump);
    if (! decoded.decoded)
        return refused ("The pattern record does not decode: " + decoded.error + " (dump offsets; the record starts at file offset "
                            + std::to_string (in.position) + " = dump offset 10)",
                        in.position);

    return { SeqContents { std::move (header), decoded.decoded->pattern, decoded.decoded->extras }, {} };
}

protocol::PatternDumpEncodeResult writeSeq (const domain::Pattern& pattern, const protocol::DumpExtras& extras, const SeqHeader& header)
{
    auto encoded = protocol::encodePatternDump (pattern, extras);
    if (! encoded.bytes)
        return encoded;

    const auto& dump = *encoded.bytes;
    protocol::Bytes out (seqMagic.begin(), seqMagic.end());
    putString (out, header.device);
    putString (out, header.version);
    putU32 (out, recordSize);
    // Drops the first 10 bytes, address included, and the closing F7. The length written above is
    // right only while the encoder returns 123-byte dumps.
    out.insert (out.end(), dump.begin() + (std::ptrdiff_t) recordStartInDump, dump.end() - 1);
    return { std::move (out), {} };
}

void putU32 (protocol::Bytes& bytes, std::uint32_t value)
{
    // Shifts by 24, 16, 8 and 0: 112 goes out as 00 00 00 70.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back ((protocol::u8) (value >> shift));
}

void putString (protocol::Bytes& bytes, const std::u16string& text)
{
    putU32 (bytes, (std::uint32_t) (text.size() * 2));
    for (auto unit : text)
    {
        bytes.push_back ((protocol::u8) (unit >> 8));
        bytes.push_back ((protocol::u8) (unit & 0xFF));
    }
}

} // namespace zarn::fileformat
