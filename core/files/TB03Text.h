#pragma once

// The text of one Roland TB-03 pattern file (".PRM" on the unit's USB drive),
// read and written exactly as the unit lays it out. This layer knows nothing
// of Kelvane's pattern model: it works on `tb03::Pattern`, a plain record of
// what one file says; TB03Bridge converts to and from `zarn::domain::Pattern`.
//
// The text is 18 LF-terminated lines, each "<key>\t= <value>":
//   END_STEP\t= 15
//   TRIPLET\t= 0
//   STEP 1\t= STATE=0 NOTE=48 ACCENT=0 SLIDE=0     (and so on to STEP 16)
// The reader accepts only that layout, with two freedoms inside a step line
// (field order, a field given twice). The first deviation refuses the whole
// text with one message naming the line; odd but well-formed steps are
// accepted with a warning.
//
// Everything here is a pure function of its arguments: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb03
{
/** One step of a file. `state`: 0 rest, 1 note, 2 tie. `note` is a MIDI note
    number (0-127 in a file that was read). */
struct Step
{
    std::uint8_t state = 0;
    int note = 36;
    bool accent = false;
    bool slide = false;

    bool operator== (const Step&) const = default;
};

/** Returns an index 0-15 unchanged. Any other index is a programming error
    and throws std::out_of_range: a pattern always has exactly 16 steps. */
[[nodiscard]] int checkedIndex (int index);

/** One file. `endStep` is the zero-based index of the last step played (the
    step count minus 1). Steps are reached through `step`, which checks the
    index. */
struct Pattern
{
    std::array<Step, 16> steps {};
    int endStep = 15;
    bool triplet = false;

    [[nodiscard]] Step& step (int index) { return steps[(std::size_t) checkedIndex (index)]; }
    [[nodiscard]] const Step& step (int index) const { return steps[(std::size_t) checkedIndex (index)]; }

    bool operator== (const Pattern&) const = default;
};
} // namespace tb03

namespace tb03::fileformat
{
/** A real pattern file is under a kilobyte; text beyond this is refused
    before anything is looked at. Callers may also check a file's size
    against it before loading the file. */
constexpr std::size_t maxPatternFileBytes = 64 * 1024;

struct PatternParseResult
{
    bool ok = false;
    std::string error;
    /** Remarks on accepted but unusual steps, in step order. They stay when a
        later line refuses the text. */
    std::vector<std::string> warnings;
    /** Meaningful only when `ok`. */
    tb03::Pattern pattern;
};

/** One lexed line: the key, the whole number written after the key and one
    space ("STEP 3"), the value after "\t= ", and the line number from 1. */
struct Line
{
    std::string key;
    std::optional<int> number;
    std::string value;
    int lineNumber = 0;
};

struct LexResult
{
    bool ok = true;
    std::string error;
    std::vector<Line> lines;
};

/** One "KEY=value" field of a step line. */
struct Field
{
    std::string key;
    std::string value;
};

/** Reads the whole text of one file (its bytes as a string). */
[[nodiscard]] PatternParseResult parsePattern (const std::string& text);

/** The file text of a pattern. Never fails and checks no range: `endStep` and
    `state` are written as held. A rest is always written as NOTE=48 ACCENT=0
    SLIDE=0, as the unit writes it. */
[[nodiscard]] std::string serializePattern (const tb03::Pattern& pattern);

/** Splits a step line's value into fields separated by single spaces.
    `fields` is emptied first; on failure `error` gets the message. */
bool parseFields (const std::string& value, int lineNumber, std::vector<Field>& fields, std::string& error);

/** An optional "-" and one or more ASCII digits, magnitude at most 1000000
    (leading zeros allowed); anything else is nothing. */
[[nodiscard]] std::optional<int> parseWholeNumber (const std::string& text);

/** How a character is shown in a message: "a space", "a carriage return",
    "a tab", else the character between single quotes. */
[[nodiscard]] std::string describeByte (char c);

} // namespace tb03::fileformat
