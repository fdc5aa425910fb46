/*
 * Splits raw bytes into SysEx messages in one forward pass, and words a found pattern for a list.
 * Each turn of the loop consumes one stretch (stray bytes, a message cut short or a complete
 * message) and moves the position to its end, so stretches join without gap or overlap. Complete
 * messages are kept whether or not they decode.
 */
#include "core/files/SyxFile.h"

#include "core/files/NumberText.h"
#include "core/files/PatternFileLimits.h"

#include <algorithm>

namespace zarn::fileformat
{
namespace
{
    constexpr protocol::u8 sysexStart = 0xF0;
    constexpr protocol::u8 sysexEnd = 0xF7;
} // namespace

SyxContents readSyx (const protocol::Bytes& file)
{
    SyxContents out;
    const auto size = file.size();

    if (size == 0)
    {
        out.notes.push_back ("The file is empty.");
        return out;
    }

    if (size > maxPatternFileBytes)
    {
        out.notes.push_back ("The file is " + zarn::text::sizeText ((juce::int64) size).toStdString() + ", more than any pattern file can be (at most "
                             + zarn::text::sizeText ((juce::int64) maxPatternFileBytes).toStdString() + "); not read.");
        return out;
    }

    // Gives the file size when no F0 follows, which ends the loop.
    const auto nextStart = [&file] (std::size_t from)
    {
        return (std::size_t) (std::find (file.begin() + (std::ptrdiff_t) from, file.end(), sysexStart) - file.begin());
    };

    std::size_t p = 0;
    while (p < size)
    {
        if (file[p] != sysexStart)
        {
            // The byte at p is not F0, so q lies beyond p and the loop moves on.
            const auto q = nextStart (p);
            const auto n = q - p;
            auto hex = protocol::toHex (file.data() + p, std::min<std::size_t> (n, 8));
            if (n >= 9)
                hex += " ...";
            out.notes.push_back (std::to_string (n) + (n == 1 ? " byte" : " bytes") + " outside any SysEx message at offset "
                                 + std::to_string (p) + " (" + hex + "). Kept out of the pattern list.");
            p = q;
            continue;
        }

        // Any byte but F0 and F7 belongs to the message, status bytes too:
        // the decoder names them.
        std::size_t q = p + 1;
        while (q < size && file[q] != sysexEnd && file[q] != sysexStart)
            ++q;

        // Resumes at the F0 that cut the message short, so the message it starts is not lost: F0
        // 01 F0 02 F7 gives a note of 2 bytes, then a message at offset 2.
        if (q == size || file[q] == sysexStart)
        {
            out.notes.push_back ("A message starting at offset " + std::to_string (p) + " has no F7 (" + std::to_string (q - p)
                                 + " bytes). Not read as a pattern.");
            p = q;
            continue;
        }

        // Taken before the append, so it is the new message's own index. Messages that fail to
        // decode count too, so it can run ahead of the index in patterns.
        const auto index = (int) out.messages.size();
        out.messages.emplace_back (file.begin() + (std::ptrdiff_t) p, file.begin() + (std::ptrdiff_t) q + 1);
        const auto& message = out.messages.back();

        auto result = protocol::decodePatternDump (message);
        if (result.decoded)
            out.patterns.push_back ({ index, p, result.decoded->pattern, result.decoded->extras });
        else
            out.notes.push_back ("Message " + std::to_string (index + 1) + " at offset " + std::to_string (p) + " ("
                                 + std::to_string (message.size()) + " bytes) is not a pattern dump: " + result.error);
        p = q + 1;
    }
    return out;
}

std::string describeForList (const SyxPattern& found)
{
    const auto group = found.extras[0];
    const auto number = found.extras[1];

    // The address bytes count from 0, the text from 1: bytes 0 and 2 read "group 1, pattern 3".
    std::string text = (group <= 3 && number <= 15)
                           ? "group " + std::to_string (group + 1) + ", pattern " + std::to_string (number + 1)
                           : "address " + protocol::toHex (found.extras.data(), 2);

    const auto& pattern = found.pattern;
    const auto spans = domain::noteSpans (pattern);
    // Leaves out spans that begin on a tie and notes that begin beyond the pattern's end: with 8
    // steps, one at index 8 is not counted.
    const auto notes = std::count_if (spans.begin(), spans.end(), [&pattern] (const domain::NoteSpan& s)
                                      { return ! s.startsOnTie && s.first < pattern.stepCount; });

    text += ": " + std::to_string (notes) + (notes == 1 ? " note" : " notes") + " in " + std::to_string (pattern.stepCount) + " steps";
    if (pattern.triplet)
        text += ", triplet";
    return text;
}

} // namespace zarn::fileformat
