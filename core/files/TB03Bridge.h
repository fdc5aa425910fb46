#pragma once

// Converts between a TB-03 pattern file's text and Kelvane's pattern, and
// names the places of the TB-03's pattern memory.
//
// Kelvane holds a tie as the note before it going on (no note, accent or
// slide of its own), a slide as a property of the note, and only the notes
// that are played; a TB-03 file writes every step in full. Reading does not
// refuse a well-formed file for holding what Kelvane keeps differently: it
// opens it and lists, line by line, what would be written in its place.
//
// Callers hand `writeTB03` the pattern as heard (muted steps already rests).
// Pure functions of their arguments: any thread.

#include "core/domain/Pattern.h"
#include "core/files/TB03Text.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::fileformat
{
struct TB03Read
{
    /** Present when the text was opened. */
    std::optional<zarn::domain::Pattern> pattern;
    /** Why nothing was opened; empty when `pattern` is present. */
    std::string error;
    /** The parser's warnings, then one note per line kept differently. */
    std::vector<std::string> notes;
};

struct TB03Written
{
    /** The ".PRM" text; empty on failure. */
    std::string text;
    std::string error;
};

/** A place of the TB-03's memory: group 1-4 (shown I-IV), pattern 1-24
    (section A holds 1-8, B 9-16, C 17-24). */
struct TB03Location
{
    int group = 1;
    int pattern = 1;
};

/** Opens the text of one ".PRM" file. The pattern has no location; its step
    count is END_STEP + 1. */
[[nodiscard]] TB03Read readTB03 (const std::string& text);

/** The ".PRM" text of a pattern. Refused when a played note's 7-bit pitch is
    above 115 (its MIDI note would pass 127). */
[[nodiscard]] TB03Written writeTB03 (const zarn::domain::Pattern& pattern);

/** The conversion under `writeTB03`; on failure `error` is set and the
    returned pattern must not be used. */
[[nodiscard]] tb03::Pattern fromKelvane (const zarn::domain::Pattern& pattern, std::string& error);

/** The steps (1-16, ascending) where writing `replacement` over the file
    `onDrive` loses what the file holds that Kelvane keeps differently (a tie
    with a note, accent or slide of its own, a slide that the tie after it
    does not carry), though the replacement leaves the step as it was read:
    steps whose line the pattern read from `onDrive` would write otherwise,
    and which `replacement` writes just as that pattern would. Empty when
    `onDrive` does not read. */
[[nodiscard]] std::vector<int> untouchedStepsLost (const std::string& onDrive, const std::string& replacement);

/** Every LF ends a line (two in a row make an empty line); text after the last
    LF is one more line only when it is not empty. A CR is an ordinary
    character. */
[[nodiscard]] std::vector<std::string> linesOf (const std::string& text);

/** "I-A1" .. "IV-C8": group (clamped to 1-4) in Roman numerals, the section
    letter and the number within the section. */
[[nodiscard]] std::string tb03Name (const TB03Location& location);

} // namespace zarn::fileformat
