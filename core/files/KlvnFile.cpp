/*
 * Writes pattern entries to a tagged binary file and reads them back. After the KLVN tag, a
 * version byte and a count, each entry is a PATN tag, a length-prefixed text of key=value lines
 * and a length-prefixed dump; END. closes the file. The reader walks the bytes through one
 * bounds-checked cursor, then parses each entry's text line by line. Structural damage or an
 * unreadable value refuses the whole file with an error, while unknown keys, bands out of range
 * and a faulty ending only add notes. Dumps are carried as raw bytes and not inspected here.
 */
#include "core/files/KlvnFile.h"

#include "core/files/NumberText.h"
#include "core/files/PatternFileLimits.h"

#include <cstring>

namespace zarn::fileformat
{
namespace
{
    constexpr protocol::u8 formatVersion = 1;
    constexpr std::uint32_t mostEntries = 4096;

    // Bands the session can hold: -1 to 4, or unset. The file takes -2 to 127
    // so that older files still read; anything else is dropped to unset.
    constexpr int lowestBand = -1;
    constexpr int highestBand = 4;

    void putTag (protocol::Bytes& bytes, const char* tag)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((protocol::u8) tag[i]);
    }

    // Least significant byte first, the order Reader::u32 expects: 300 becomes 2C 01 00 00. Only
    // the low 32 bits of the value are written.
    void put32 (protocol::Bytes& bytes, std::uint64_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((protocol::u8) (value >> shift));
    }

    /** 1 to 6 characters: an optional leading minus and at least one digit,
        nothing else; the value must lie in low..high. */
    std::optional<int> number (const std::string& text, int low, int high)
    {
        // The length is checked before any arithmetic, which is what keeps the sum below within an
        // int. "-12" passes as -12; "-", "+3" and " 3" give nothing.
        if (text.empty() || text.size() > 6)
            return std::nullopt;

        const bool negative = text[0] == '-';
        const auto digits = text.substr (negative ? 1 : 0);
        if (digits.empty())
            return std::nullopt;

        int value = 0;
        for (char c : digits)
        {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0'); // at most 6 digits: cannot overflow
        }
        if (negative)
            value = -value;

        if (value < low || value > high)
            return std::nullopt;
        return value;
    }

    /** A read position over the file. Lengths are compared with what remains,
        never added to the position first, so no input can overflow it. */
    struct Reader
    {
        const protocol::Bytes& bytes;
        // Never passes bytes.size(): each advance follows a check against remaining(), whose
        // unsigned subtraction would otherwise wrap to a huge number. The reader only refers to
        // the file's bytes, so they must outlive it.
        std::size_t position = 0;

        std::size_t remaining() const { return bytes.size() - position; }

        /** Advances past the tag when the next 4 bytes are it; otherwise
            leaves the position where it was. */
        bool tag (const char* name)
        {
            if (remaining() < 4 || std::memcmp (bytes.data() + position, name, 4) != 0)
                return false;
            position += 4;
            return true;
        }

        std::optional<std::uint32_t> u32()
        {
            if (remaining() < 4)
                return std::nullopt;
            const auto* d = bytes.data() + position;
            position += 4;
            // Each byte is widened before its shift, so the top byte lands in bits 24 to 31
            // without touching a sign bit.
            return (std::uint32_t) d[0] | ((std::uint32_t) d[1] << 8) | ((std::uint32_t) d[2] << 16) | ((std::uint32_t) d[3] << 24);
        }

        /** The next `length` bytes, or nothing when fewer remain. */
        std::optional<protocol::Bytes> take (std::uint32_t length)
        {
            // A length of 0 succeeds with an empty result, even at the end of the file, so callers
            // can tell an empty block from a missing one.
            if (remaining() < length)
                return std::nullopt;
            const auto from = bytes.begin() + (std::ptrdiff_t) position;
            position += length;
            return protocol::Bytes (from, from + (std::ptrdiff_t) length);
        }
    };

    // Builds the text that readEntryText parses, so a key changed here must change there too.
    // Optional values are left out when absent, and root and mask go out as a pair because the
    // reader refuses one without the other. The octaves line is written for every entry.
    std::string entryText (const KLVNEntry& e)
    {
        std::string text;
        if (e.slot)
            text += "slot=" + std::to_string (*e.slot) + "\n";
        if (e.scale)
            text += "root=" + std::to_string (e.scale->root) + "\nmask=" + std::to_string ((unsigned) e.scale->mask) + "\n";
        if (e.unset)
            text += "unset=1\n";

        text += "octaves=";
        for (std::size_t k = 0; k < e.octaves.size(); ++k)
        {
            if (k > 0)
                text += ',';
            text += std::to_string ((int) e.octaves[k]);
        }
        text += "\n";

        if (e.mutes != 0)
        {
            text += "mutes=";
            // Step 0 comes first, so the text reads left to right as the steps play, not as a
            // binary number: a set with bits 0 and 2 starts "1010".
            for (int k = 0; k < 16; ++k)
                text += domain::stepInSet (e.mutes, k) ? '1' : '0';
            text += "\n";
        }
        return text;
    }

    // Keeps empty parts: "a,,b" gives three, a trailing separator adds an empty last one, and
    // empty text gives a single empty part. Callers rely on this to count bands exactly and must
    // skip blank lines themselves.
    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (;;)
        {
            const auto at = text.find (separator, from);
            parts.push_back (text.substr (from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                return parts;
            from = at + 1;
        }
    }

    std::optional<domain::Bands> octaveBands (const std::string& value)
    {
        auto parts = split (value, ',');
        if (parts.size() == 17 && parts.back().empty()) // a comma after the last band
            parts.pop_back();
        if (parts.size() != 16)
            return std::nullopt;

        domain::Bands bands {};
        for (std::size_t k = 0; k < 16; ++k)
        {
            // The accepted range also fits the signed 8-bit band it is cast to below. Bands that
            // are readable but outside what the session holds are dealt with later by
            // normaliseBands, so they cost a note and not the file.
            const auto band = number (parts[k], -2, 127);
            if (! band)
                return std::nullopt;
            bands[k] = (std::int8_t) *band;
        }
        return bands;
    }

    std::optional<domain::StepSet> muteSteps (const std::string& value)
    {
        if (value.size() != 16)
            return std::nullopt;

        domain::StepSet mutes = 0;
        for (std::size_t k = 0; k < 16; ++k)
        {
            if (value[k] != '0' && value[k] != '1')
                return std::nullopt;
            // Character k sets bit k, the reverse of the writer's loop: "0100000000000000" gives
            // 2.
            if (value[k] == '1')
                mutes = (domain::StepSet) (mutes | (1u << k));
        }
        return mutes;
    }

    /** Bands the session cannot hold become unset, so a read file can always
        be kept in the session and saved again. Returns the note, or nothing. */
    std::optional<std::string> normaliseBands (domain::Bands& bands)
    {
        std::string changed;
        for (std::size_t k = 0; k < bands.size(); ++k)
        {
            const int band = bands[k];
            if (band == domain::unsetBand || (band >= lowestBand && band <= highestBand))
                continue;
            if (! changed.empty())
                changed += ", ";
            // Steps are counted from 1 in the note: a band of 7 at index 2 reads "step 3: 7".
            changed += "step " + std::to_string (k + 1) + ": " + std::to_string (band);
            bands[k] = domain::unsetBand;
        }
        if (changed.empty())
            return std::nullopt;
        return "octave bands outside -1 to 4 were left unset (" + changed + ")";
    }

    /** Applies the entry's text to `entry`; an error text stops the read. */
    std::string readEntryText (const std::string& text, const std::string& where, KLVNEntry& entry, std::vector<std::string>& notes)
    {
        // Collected apart from the entry because the two lines may come in either order; they are
        // paired only after the last line.
        std::optional<int> root, mask;

        for (const auto& line : split (text, '\n'))
        {
            if (line.empty())
                continue;

            const auto equals = line.find ('=');
            // Without an equals sign the whole line becomes the key and the value is empty. A bare
            // "slot" is then refused as unreadable, while a bare unknown word only adds a note.
            // When a key is repeated, the later line wins.
            const auto key = line.substr (0, equals);
            const auto value = equals == std::string::npos ? std::string() : line.substr (equals + 1);
            const auto unreadable = where + "\"" + line + "\" cannot be read";

            if (key == "slot")
            {
                const auto v = number (value, 0, 63);
                if (! v)
                    return unreadable;
                entry.slot = v;
            }
            else if (key == "root")
            {
                root = number (value, 0, 11);
                if (! root)
                    return unreadable;
            }
            else if (key == "mask")
            {
                // Twelve bits, one for each semitone above the root: 2741 sets bits 0, 2, 4, 5, 7,
                // 9 and 11, a major scale.
                mask = number (value, 0, 4095);
                if (! mask)
                    return unreadable;
            }
            else if (key == "unset")
            {
                const auto v = number (value, 0, 1);
                if (! v)
                    return unreadable;
                entry.unset = *v == 1;
            }
            else if (key == "octaves")
            {
                auto bands = octaveBands (value);
                if (! bands)
                    return unreadable;
                if (auto note = normaliseBands (*bands))
                    notes.push_back (where + *note);
                entry.octaves = *bands;
            }
            else if (key == "mutes")
            {
                const auto mutes = muteSteps (value);
                if (! mutes)
                    return unreadable;
                entry.mutes = *mutes;
            }
            else
            {
                notes.push_back (where + "\"" + key + "\" is not known to this version, left out");
            }
        }

        if (root.has_value() != mask.has_value())
            return where + "a root without a scale, or a scale without a root";
        if (root)
            entry.scale = domain::Scale { *root, (domain::u16) *mask };
        return {};
    }
} // namespace

// Lengths and the count go out ahead of what they measure, so the reader can check each block
// before copying it. No entries at all still gives a complete file of 13 bytes: tag, version, a
// zero count and END.
protocol::Bytes writeKLVN (const std::vector<KLVNEntry>& entries)
{
    protocol::Bytes out;
    putTag (out, "KLVN");
    out.push_back (formatVersion);
    put32 (out, entries.size());

    for (const auto& e : entries)
    {
        const auto text = entryText (e);
        putTag (out, "PATN");
        put32 (out, text.size());
        out.insert (out.end(), text.begin(), text.end());
        put32 (out, e.dump.size());
        out.insert (out.end(), e.dump.begin(), e.dump.end());
    }

    putTag (out, "END.");
    return out;
}

KLVNRead readKLVN (const protocol::Bytes& file)
{
    KLVNRead result;
    // Refusals are sentences, as the other pattern readers write theirs: the
    // page shows them as they stand.
    const auto fail = [&result] (std::string error)
    {
        // A refused file yields no entries, even those read before the fault; notes gathered so
        // far stay. Messages passed in start in lower case and carry no full stop, since both are
        // settled here.
        result.entries.clear();
        if (! error.empty() && error.front() >= 'a' && error.front() <= 'z')
            error.front() = (char) (error.front() - 'a' + 'A');
        result.error = std::move (error) + ".";
        return result;
    };

    Reader in { file, 0 };
    if (file.empty())
        return fail ("the file is empty");
    if (! in.tag ("KLVN"))
        return fail ("this is not a .klvn file (it does not start with KLVN)");
    // Past this check a fifth byte exists, which the version lookup below needs. The size limit is
    // tested before any entry is copied.
    if (file.size() == 4)
        return fail ("the file ends after its first 4 bytes");
    if (file.size() > maxPatternFileBytes)
        return fail ("the file is " + zarn::text::sizeText ((juce::int64) file.size()).toStdString() + ", more than any .klvn can be; not read");

    const auto version = file[4];
    if (version != formatVersion)
        return fail ("made by a newer Kelvane (file version " + std::to_string (version) + ", this one reads 1)");
    in.position = 5;

    // Entries are added one by one as their bytes are found: nothing is
    // reserved from a count the file has not yet backed up.
    const auto count = in.u32();
    if (! count || *count > mostEntries)
        return fail ("its pattern count is missing or impossible");

    for (std::uint32_t n = 1; n <= *count; ++n)
    {
        // Taken before the tag is read, so it names the byte where the entry starts. The first
        // entry follows 4 tag bytes, the version and a 4-byte count, giving "pattern 1 (byte 9):
        // ".
        const auto where = "pattern " + std::to_string (n) + " (byte " + std::to_string (in.position) + "): ";

        if (! in.tag ("PATN"))
            return fail (where + "expected PATN");

        const auto textLength = in.u32();
        // A missing length and a length larger than the rest of the file both end as no text, and
        // so share one message.
        const auto text = textLength ? in.take (*textLength) : std::nullopt;
        if (! text)
            return fail (where + "its text runs past the end of the file");

        const auto dumpLength = in.u32();
        auto dump = dumpLength ? in.take (*dumpLength) : std::nullopt;
        if (! dump)
            return fail (where + "its dump runs past the end of the file");

        KLVNEntry entry;
        entry.dump = std::move (*dump);

        // An error leaves the entry half filled, which does no harm as it is added only after its
        // whole text has been read.
        if (auto error = readEntryText (std::string (text->begin(), text->end()), where, entry, result.notes); ! error.empty())
            return fail (error);

        result.entries.push_back (std::move (entry));
    }

    const auto afterEntries = in.position;
    // All counted entries are complete by now, so a missing end tag or extra bytes leave them in
    // the result and only add a note.
    if (in.tag ("END."))
    {
        if (in.remaining() > 0)
            result.notes.push_back (std::to_string (in.remaining()) + " byte(s) after END. were left out");
    }
    else
    {
        result.notes.push_back ("the file does not end with END. (byte " + std::to_string (afterEntries) + "): it may have been cut short");
    }
    return result;
}

} // namespace zarn::fileformat
