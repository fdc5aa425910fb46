#include "state/NamedFiles.h"

#include "core/files/XmlWriter.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zarn::folders
{
namespace
{
/** File names are at most 255 bytes on the usual file systems; the stem
    leaves room for the extension and a " (n)". */
constexpr size_t longestStemBytes = 200;
constexpr size_t cutStemBytes = 180;

/** A leading "." would hide the file; a leading "~" is read as a home
    folder by the framework's path joining (getChildFile). */
bool escaped (juce::juce_wchar c, bool first)
{
    return c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|%").containsChar (c) || (first && (c == '.' || c == '~'));
}

void appendEscaped (std::string& out, juce::juce_wchar c)
{
    const char* const hex = "0123456789ABCDEF";
    char bytes[8] {};
    juce::CharPointer_UTF8 (bytes).write (c);
    for (const char* b = bytes; *b != 0; ++b)
    {
        const auto byte = (unsigned char) *b;
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
}

juce::String hashOf (const juce::String& name)
{
    // FNV-1a over the name's UTF-8: the same on every system and run.
    std::uint64_t h = 14695981039346656037ull;
    for (const char* p = name.toRawUTF8(); *p != 0; ++p)
    {
        h ^= (unsigned char) *p;
        h *= 1099511628211ull;
    }
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

/** Whether bytes are UTF-8 as the standard has it: no overlong form, no
    surrogate, nothing above U+10FFFF. */
bool strictUtf8 (const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size())
    {
        const auto b = (unsigned char) bytes[i];
        const int extra = b < 0x80 ? 0 : b >= 0xc2 && b < 0xe0 ? 1 : b >= 0xe0 && b < 0xf0 ? 2 : b >= 0xf0 && b < 0xf5 ? 3 : -1;
        if (extra < 0 || i + (size_t) extra >= bytes.size())
            return false;
        std::uint32_t c = extra == 0 ? (std::uint32_t) b : (std::uint32_t) (b & (0x3f >> extra));
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = (unsigned char) bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3f);
        }
        const std::uint32_t least[] = { 0, 0x80, 0x800, 0x10000 };
        if (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

/** The length of the sequence at `at` when the framework's text holds it as
    it stands (its directory listing leaves out a name holding any other),
    else 0: a lead byte with all its continuation bytes, not overlong. */
size_t heldLength (const std::string& bytes, size_t at)
{
    const auto b = (unsigned char) bytes[at];
    if (b < 0x80)
        return 1;
    if (b < 0xc0)
        return 0;
    const size_t extra = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    if (at + extra >= bytes.size())
        return 0;
    std::uint32_t c = b & (extra == 1 ? 0x1fu : 0x0fu);
    for (size_t i = 1; i <= extra; ++i)
    {
        const auto next = (unsigned char) bytes[at + i];
        if ((next & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3fu);
    }
    const std::uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    return c >= least ? extra + 1 : 0;
}

int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);
    return -1;
}
} // namespace

juce::String fileStemFor (const juce::String& name)
{
    const auto text = xml::writable (name.trim());
    std::string out;
    std::vector<size_t> boundaries; // where each character of the stem starts
    bool first = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        boundaries.push_back (out.size());
        if (escaped (c, first))
        {
            appendEscaped (out, c);
        }
        else
        {
            char bytes[8] {};
            juce::CharPointer_UTF8 (bytes).write (c);
            out += bytes;
        }
        first = false;
    }

    if (out.empty())
        return "%00";

    if (out.size() > longestStemBytes)
    {
        size_t cut = 0;
        for (const auto at : boundaries)
            if (at <= cutStemBytes)
                cut = at;
        out.resize (cut);
        out += '~';
        out += hashOf (text).toRawUTF8();
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

namespace
{
/** Every run of "%XX" escapes whose bytes are UTF-8 text, decoded. */
juce::String decodedStem (const juce::String& stem)
{
    juce::String name;
    auto p = stem.getCharPointer();
    while (! p.isEmpty())
    {
        // A run of escapes is decoded when its bytes are UTF-8 text.
        std::string bytes;
        auto q = p;
        for (;;)
        {
            auto r = q;
            if (r.getAndAdvance() != '%')
                break;
            const auto high = hexValue (r.getAndAdvance());
            const auto low = high < 0 ? -1 : hexValue (r.getAndAdvance());
            if (low < 0)
                break;
            bytes += (char) (high * 16 + low);
            q = r;
        }

        if (! bytes.empty() && strictUtf8 (bytes))
        {
            name += juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            p = q;
            continue;
        }
        name += juce::String::charToString (p.getAndAdvance());
    }
    return name;
}
} // namespace

juce::String nameOfFileStem (const juce::String& stem)
{
    if (stem == "%00")
        return {};

    // Only a stem this rule made reads decoded: an older version's file
    // named "Bass%41" stands for "Bass%41", not "BassA".
    const auto name = decodedStem (stem);
    return fileStemFor (name) == stem ? name : stem;
}

bool isCutStem (const juce::String& stem)
{
    const auto tail = stem.fromLastOccurrenceOf ("~", false, false);
    return stem.contains ("~") && tail.length() == 16 && tail.containsOnly ("0123456789abcdef") && stem.getNumBytesAsUTF8() > cutStemBytes;
}

SavePlace savePlace (const juce::File& folder, const juce::String& name, const juce::String& extension, const std::vector<NamedFile>& listed, const NewerVersionOf& newerOf)
{
    // A file of this name that this version may write over is the place;
    // one a newer version wrote is only remembered, to be saved beside.
    SavePlace newer;
    const auto take = [&] (const juce::File& file, const juce::String& holds) -> std::optional<SavePlace>
    {
        const auto version = newerOf != nullptr ? newerOf (file) : juce::String();
        if (version.isEmpty())
            return SavePlace { file, holds, {}, {} };
        if (newer.besideNewer == juce::File())
        {
            newer.besideNewer = file;
            newer.newerVersion = version;
        }
        return std::nullopt;
    };

    const auto saved = xml::writable (name.trim());
    for (const auto& entry : listed)
        if (entry.name == saved && entry.file.existsAsFile())
            if (auto place = take (entry.file, entry.name))
                return *place;

    const auto stem = fileStemFor (name);
    auto file = folder.getChildFile (stem + extension);

    // A file this rule named for a name too long for it, listed under its
    // stem as no name could be read (an older version's MIDI map holds
    // none): the name's start and the whole name's hash make it this name's.
    if (isCutStem (stem))
        for (const auto& entry : listed)
            if (entry.file == file && entry.name == stem)
                if (auto place = take (file, saved))
                    return *place;

    for (int n = 2; file.exists() || file.isSymbolicLink(); ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
    newer.file = file;
    return newer;
}

juce::String besideNewerTitle()
{
    return "Saved by a newer Kelvane";
}

juce::String besideNewerMessage (const juce::String& thing, const juce::String& shownName, const SavePlace& place)
{
    return "A " + thing + " named \"" + shownName + "\" is already there, saved by a newer Kelvane (" + place.besideNewer.getFullPathName()
           + "; format version \"" + place.newerVersion + "\", this version reads 1). This version does not write over it: save this one beside it, as "
           + place.file.getFileName() + "?";
}

juce::StringArray namesNotText (const juce::File& folder, const juce::String& extension)
{
    namespace fs = std::filesystem;
    juce::StringArray names;
    std::error_code error;
    fs::directory_iterator it (folder.getFullPathName().toStdString(), error);
    if (error)
        return names;

    const auto suffix = extension.toStdString();
    for (const auto& entry : it)
    {
        const auto name = entry.path().filename().string();
        if (name.size() < suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;

        // Readable: what the listing would hold as it stands, every other
        // byte as U+FFFD.
        std::string readable;
        bool left = false;
        for (size_t i = 0; i < name.size();)
        {
            if (const auto n = heldLength (name, i); n > 0)
            {
                readable += name.substr (i, n);
                i += n;
                continue;
            }
            readable += "\xef\xbf\xbd";
            left = true;
            ++i;
        }
        if (left)
            names.add (juce::String::fromUTF8 (readable.data(), (int) readable.size()));
    }
    names.sort (false);
    return names;
}

} // namespace zarn::folders
