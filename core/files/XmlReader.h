#pragma once

// The one way the program reads XML that comes from outside: calibration and
// preset files, MIDI maps, the state blob a host hands back, settings files.
// The framework's own XML parser is not used for such text: it can loop for
// ever or read past its input on damaged documents. This reader is built on
// expat and gives the same element tree the framework's parser gives for a
// well-formed document (names, attributes in document order, text with
// entities resolved, whitespace-only text left out, comments dropped), and an
// error for anything else.
//
// Tabs and line ends written inside attribute values and CDATA sections are
// kept as they stand, as the framework's parser keeps them. Entities declared
// in the document's own DTD are expanded (expat bounds how far they may grow);
// an entity outside the text is refused, never loaded. Pure functions: safe
// on any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace zarn::xml
{
struct ReadResult
{
    /** What kind of failure error describes, so that a caller can name it in
        its own words. */
    enum class Problem
    {
        none,
        missingFile, ///< no such file
        tooLarge, ///< a file above its limit, or text beyond what the parser takes
        unreadable, ///< the file could not be read
        tooDeep, ///< elements nested deeper than maxDepth
        notXml ///< not a well-formed document (invalid UTF-8 included), or an outside entity
    };

    std::unique_ptr<juce::XmlElement> root; // null exactly when error is not empty
    juce::String error; // "line 3, column 7: mismatched tag"; empty on success
    Problem problem = Problem::none;
};

/** Elements nested deeper than this are refused: the readers and the tree
    conversions walk elements recursively. */
inline constexpr int maxDepth = 256;

/** What a parse keeps of a document that reads. */
enum class Keep
{
    everything,
    rootOnly ///< the outer element with its attributes, for a caller that needs no more (a folder scan)
};

/** Parses a whole document held as text. */
[[nodiscard]] ReadResult parse (const juce::String& text);

/** Parses a whole document held as bytes: UTF-8 (a leading byte-order mark is
    skipped), or UTF-16 with its byte-order mark. Bytes that are not valid
    UTF-8 are refused like any other damage: files are read through here (or
    parseFile), never decoded to text first, as the framework's text
    decoding takes such bytes as Windows-1252 letters. */
[[nodiscard]] ReadResult parse (const void* data, std::size_t size, Keep keep = Keep::everything);

/** Reads and parses a file, refusing one larger than maxBytes before reading
    it ("the file is larger than N bytes"), or one that cannot be read. The
    whole document is checked whatever is kept. */
[[nodiscard]] ReadResult parseFile (const juce::File& file, juce::int64 maxBytes, Keep keep = Keep::everything);

/** The value tree of an element, as juce::ValueTree::fromXml makes it (tag
    as type, attributes in order as text properties, "base64:" attributes as
    binary data, child elements in order), except that text elements are
    left out quietly, and a "base64:" attribute whose declared size its text
    cannot hold stays text under its full name instead of asking for that
    much memory. */
[[nodiscard]] juce::ValueTree toValueTree (const juce::XmlElement& element);

/** The framework's "<size>.<base64>" text (juce::MemoryBlock::toBase64Encoding)
    as data, when its size is plain digits that the text after the point can
    hold (6 bits a character); nothing otherwise. The framework's own decoder
    takes the size on trust and allocates it first. */
[[nodiscard]] std::optional<juce::MemoryBlock> fromBase64 (const juce::String& text);

} // namespace zarn::xml
