/*
 * Turns the 18-line pattern text into a `tb03::Pattern` and back, holding no state between calls.
 * Reading goes from coarse to fine: `parsePattern` checks the text as a whole, `lexLines` cuts it
 * into key, number and value, and `readStepLine` takes each step apart with `parseFields` and
 * `parseWholeNumber`. Refusals travel back as message strings, and unusual rests add warnings
 * without stopping the read. Writing is one pass in `serializePattern`, which evens out rests that
 * reading keeps as found.
 */
#include "TB03Text.h"

#include "core/files/NumberText.h"

#include <algorithm>
#include <stdexcept>

namespace tb03
{
int checkedIndex (int index)
{
    // Throws instead of clamping, so a wrong index cannot quietly read or change another step. The
    // loops in `parsePattern` and `serializePattern` stay within 0-15.
    if (index < 0 || index > 15)
        throw std::out_of_range ("Pattern step index " + std::to_string (index)
                                 + " is outside 0-15; a pattern always has exactly 16 steps.");
    return index;
}
} // namespace tb03

namespace tb03::fileformat
{
namespace
{
// Used for writing. `lexLines` tests the same three characters one by one, so a change here needs
// the same change there.
constexpr const char* separator = "\t= ";

std::string linePrefix (int lineNumber)
{
    return "Line " + std::to_string (lineNumber);
}

std::string quoted (const std::string& s)
{
    return "\"" + s + "\"";
}

/** Cuts the text (which ends in LF) into lines and checks each one's
    shape. Stops at the first refused line. */
LexResult lexLines (const std::string& text)
{
    LexResult result;
    std::size_t start = 0;
    int lineNumber = 0;

    // Relies on the final LF that `parsePattern` has checked. Without it, `find` would give npos,
    // `end + 1` would wrap to 0 and the loop would start over without end. With it, the last
    // `start` equals the size and the loop stops.
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        const auto raw = text.substr (start, end - start);
        start = end + 1;
        ++lineNumber;

        // Returns a copy of `result`, so a refused text still carries the lines lexed before the
        // bad one.
        const auto fail = [&result] (std::string message)
        {
            result.ok = false;
            result.error = std::move (message);
            return result;
        };

        if (raw.empty())
            return fail (linePrefix (lineNumber) + " is empty.");

        const auto tab = raw.find ('\t');
        if (tab == std::string::npos)
            return fail (linePrefix (lineNumber) + ": no tab found. The key and value are separated by a tab.");

        if (raw.find ('\t', tab + 1) != std::string::npos)
            return fail (linePrefix (lineNumber) + ": more than one tab. Each line has exactly one.");

        // No tab can be left in this part. An empty value ("TRIPLET\t= ") passes here and is
        // refused later by whoever reads the value.
        const auto after = raw.substr (tab + 1);
        if (after.size() < 2 || after[0] != '=' || after[1] != ' ')
        {
            std::string what = "nothing";
            if (! after.empty())
            {
                what = describeByte (after[0]);
                if (after.size() > 1)
                    what += " then " + describeByte (after[1]);
            }
            return fail (linePrefix (lineNumber) + ": expected \"= \" after the tab, found " + what + ".");
        }

        Line line;
        line.lineNumber = lineNumber;
        line.value = after.substr (2);

        const auto keyPart = raw.substr (0, tab);
        // Splits at the first space: "STEP 3" gives key "STEP" and number 3. With two spaces the
        // rest is " 3", which `parseWholeNumber` refuses.
        const auto space = keyPart.find (' ');
        if (space == std::string::npos)
        {
            line.key = keyPart;
        }
        else
        {
            line.key = keyPart.substr (0, space);
            line.number = parseWholeNumber (keyPart.substr (space + 1));
            if (! line.number.has_value())
                return fail (linePrefix (lineNumber) + ": " + quoted (keyPart) + " does not end in a whole number.");
        }

        // Reached when the line starts with the tab, or with a space followed by a number.
        if (line.key.empty())
            return fail (linePrefix (lineNumber) + ": the key is empty.");

        result.lines.push_back (std::move (line));
    }
    return result;
}

/** Reads one step line into `step`; empty on success, else the message. */
std::string readStepLine (const Line& line, int stepNumber, Step& step, std::vector<std::string>& warnings)
{
    const auto prefix = linePrefix (line.lineNumber);
    const auto expected = "STEP " + std::to_string (stepNumber);

    if (line.key != "STEP")
        return prefix + ": expected " + quoted (expected) + ", found " + quoted (line.key) + ".";

    // An empty optional never equals an int, so "STEP" without a number is refused here too.
    if (line.number != stepNumber)
        return prefix + ": expected " + expected + ", found STEP "
               + (line.number.has_value() ? std::to_string (*line.number) : std::string ("with no number"))
               + ". Steps are written in order, 1 to 16.";

    std::vector<Field> fields;
    std::string error;
    if (! parseFields (line.value, line.lineNumber, fields, error))
        return error;

    // Optionals tell a missing field from one that is 0. A field given twice overwrites the first,
    // so "NOTE=40 NOTE=41" reads as 41, but both values must pass the checks.
    std::optional<int> state, note;
    std::optional<bool> accent, slide;

    for (const auto& field : fields)
    {
        if (field.key == "STATE")
        {
            const auto n = parseWholeNumber (field.value);
            if (! n.has_value() || *n < 0 || *n > 2)
                return prefix + ": STATE is " + quoted (field.value) + ", expected 0 (rest), 1 (note) or 2 (tie).";
            state = n;
        }
        else if (field.key == "NOTE")
        {
            const auto n = parseWholeNumber (field.value);
            if (! n.has_value())
                return prefix + ": NOTE is " + quoted (field.value) + ", which is not a whole number.";
            if (*n < 0 || *n > 127)
                return prefix + ": NOTE is " + std::to_string (*n) + ", outside the MIDI range 0-127.";
            note = n;
        }
        else if (field.key == "ACCENT" || field.key == "SLIDE")
        {
            // Compared as text, so "01" is refused here, while STATE and NOTE accept leading zeros
            // through `parseWholeNumber`.
            if (field.value != "0" && field.value != "1")
                return prefix + ": " + field.key + " is " + quoted (field.value) + ", expected 0 or 1.";
            (field.key == "ACCENT" ? accent : slide) = field.value == "1";
        }
        else
        {
            return prefix + ": unknown field " + quoted (field.key) + ". A step has STATE, NOTE, ACCENT and SLIDE.";
        }
    }

    // Gathers the absent names so that one message lists them together, such as "missing NOTE,
    // SLIDE."
    std::string missing;
    const auto need = [&missing] (bool present, const char* name)
    {
        if (! present)
            missing += (missing.empty() ? "" : ", ") + std::string (name);
    };
    need (state.has_value(), "STATE");
    need (note.has_value(), "NOTE");
    need (accent.has_value(), "ACCENT");
    need (slide.has_value(), "SLIDE");
    if (! missing.empty())
        return prefix + ": missing " + missing + ".";

    // Only rests are examined. Their note, accent and slide are stored as read, whereas
    // `serializePattern` writes 48, 0 and 0, so reading and writing back such a file changes that
    // line.
    if (*state == 0)
    {
        const auto k = std::to_string (stepNumber);
        if (*accent || *slide)
        {
            const char* what = (*accent && *slide) ? "accent and slide" : (*accent ? "accent" : "slide");
            warnings.push_back ("Step " + k + " is a rest but has " + what
                                + " set. The TB-03 has not been observed writing that combination.");
        }
        if (*note != 48)
            warnings.push_back ("Step " + k + " is a rest with NOTE=" + std::to_string (*note)
                                + "; the hardware writes NOTE=48 on every rest. This file was probably not written by a TB-03.");
    }

    // Assigned after the last check, so a refused line leaves `step` as it was.
    step.state = (std::uint8_t) *state;
    step.note = *note;
    step.accent = *accent;
    step.slide = *slide;
    return {};
}
} // namespace

PatternParseResult parsePattern (const std::string& text)
{
    PatternParseResult result;
    // Leaves `result.pattern` at its defaults and keeps warnings already gathered.
    const auto refuse = [&result] (std::string message)
    {
        result.ok = false;
        result.error = std::move (message);
        return result;
    };

    if (text.empty())
        return refuse ("The file is empty.");

    // Exactly 65536 bytes still pass. Testing the size first keeps the scans below from running
    // over a huge text.
    if (text.size() > maxPatternFileBytes)
        return refuse ("The file is too large for a TB-03 pattern (" + zarn::text::sizeText ((juce::int64) text.size()).toStdString()
                       + "; a pattern file is under 1 kB).");

    if (const auto cr = text.find ('\r'); cr != std::string::npos)
    {
        const auto line = 1 + std::count (text.begin(), text.begin() + (std::ptrdiff_t) cr, '\n');
        return refuse (linePrefix ((int) line) + ": found a carriage return. TB-03 files use LF line endings only.");
    }

    if (text.back() != '\n')
        return refuse ("The file does not end with a newline; every TB-03 file does.");

    // The whole text is lexed before any content is judged, so a missing tab in the last line is
    // reported ahead of a bad END_STEP in the first.
    const auto lexed = lexLines (text);
    if (! lexed.ok)
        return refuse (lexed.error);

    const auto& lines = lexed.lines;
    // Makes the fixed indices below valid, up to `lines[17]` for step 16. A blank line at the end
    // never gets this far: `lexLines` refuses it as empty.
    if (lines.size() != 18)
        return refuse ("Expected 18 lines (2 header and 16 steps), found " + std::to_string (lines.size()) + ".");

    // The number must be absent as well, since "END_STEP 3" lexes to the same key.
    const auto& first = lines[0];
    if (first.key != "END_STEP" || first.number.has_value())
        return refuse ("Line 1: expected \"END_STEP\", found " + quoted (first.key) + ".");

    const auto endStep = parseWholeNumber (first.value);
    if (! endStep.has_value())
        return refuse ("Line 1: END_STEP is " + quoted (first.value) + ", which is not a whole number.");
    if (*endStep < 0 || *endStep > 15)
        return refuse ("Line 1: END_STEP is " + std::to_string (*endStep)
                       + ", outside 0-15. It is a zero-based index, so a 16-step pattern writes 15.");

    const auto& second = lines[1];
    if (second.key != "TRIPLET" || second.number.has_value())
        return refuse ("Line 2: expected \"TRIPLET\", found " + quoted (second.key) + ".");
    if (second.value != "0" && second.value != "1")
        return refuse ("Line 2: TRIPLET is " + quoted (second.value) + ", expected 0 or 1.");

    tb03::Pattern pattern;
    pattern.endStep = *endStep;
    pattern.triplet = second.value == "1";

    // Reads 16 steps whatever END_STEP says, so those past the end are checked and kept too. Step
    // k is at `lines[k + 1]`, after the two header lines, and goes to index k - 1: step 1 comes
    // from `lines[2]` and goes to index 0.
    for (int k = 1; k <= 16; ++k)
    {
        const auto error = readStepLine (lines[(std::size_t) k + 1], k, pattern.step (k - 1), result.warnings);
        if (! error.empty())
            return refuse (error);
    }

    result.ok = true;
    result.pattern = pattern;
    return result;
}

std::string serializePattern (const tb03::Pattern& pattern)
{
    std::string out;
    // Room for the usual text: with two-digit notes and END_STEP 15 it comes to 705 bytes. A
    // longer one just makes the string grow.
    out.reserve (720);

    out += "END_STEP";
    out += separator;
    out += std::to_string (pattern.endStep);
    out += '\n';

    out += "TRIPLET";
    out += separator;
    out += pattern.triplet ? '1' : '0';
    out += '\n';

    for (int i = 0; i < 16; ++i)
    {
        const auto& s = pattern.step (i);
        // Any state other than 0, ties included, is written with its own note, accent and slide.
        const bool rest = s.state == 0;

        out += "STEP ";
        out += std::to_string (i + 1);
        out += separator;
        out += "STATE=";
        out += std::to_string ((int) s.state);
        out += " NOTE=";
        out += std::to_string (rest ? 48 : s.note);
        out += " ACCENT=";
        out += (! rest && s.accent) ? '1' : '0';
        out += " SLIDE=";
        out += (! rest && s.slide) ? '1' : '0';
        out += '\n';
    }
    return out;
}

bool parseFields (const std::string& value, int lineNumber, std::vector<Field>& fields, std::string& error)
{
    fields.clear();
    std::size_t start = 0;

    for (;;)
    {
        const auto space = value.find (' ', start);
        const auto field = value.substr (start, space == std::string::npos ? std::string::npos : space - start);

        // An empty value, or a space at the start or end, also yields an empty field and is
        // refused here. After a trailing space `start` equals the size, for which `substr` gives
        // an empty string and does not throw.
        if (field.empty())
        {
            error = linePrefix (lineNumber) + ": found two spaces in a row; fields are separated by exactly one.";
            return false;
        }

        const auto equals = field.find ('=');
        // Both sides of '=' must hold something: "=48" and "NOTE=" are refused.
        if (equals == std::string::npos || equals == 0 || equals == field.size() - 1)
        {
            error = linePrefix (lineNumber) + ": " + quoted (field) + " is not a KEY=value pair.";
            return false;
        }
        if (field.find ('=', equals + 1) != std::string::npos)
        {
            error = linePrefix (lineNumber) + ": " + quoted (field) + " has more than one '='.";
            return false;
        }

        // Keys are not judged here, and fields found before a failure stay in `fields`.
        fields.push_back ({ field.substr (0, equals), field.substr (equals + 1) });

        if (space == std::string::npos)
            return true;
        start = space + 1;
    }
}

std::optional<int> parseWholeNumber (const std::string& text)
{
    const bool negative = ! text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;

    // Refuses an empty text and a lone "-".
    if (text.size() <= first)
        return std::nullopt;

    int value = 0;
    for (std::size_t i = first; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;

        // Testing the limit after each digit keeps `value` at 1000000 or less before the next
        // multiplication, so it cannot pass 10000009 and overflow, however many digits follow.
        value = value * 10 + (c - '0');
        if (value > 1000000)
            return std::nullopt;
    }
    return negative ? -value : value;
}

std::string describeByte (char c)
{
    switch (c)
    {
        case ' ':
            return "a space";
        case '\r':
            return "a carriage return";
        case '\t':
            return "a tab";
        default:
            // Shows a single byte, so a character of several UTF-8 bytes appears only in part.
            return std::string ("'") + c + "'";
    }
}

} // namespace tb03::fileformat
