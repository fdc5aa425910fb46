/*
 * Translates patterns to and from TB-03 text and reports what the trip changes. Reading parses the
 * text, packs its notes into the pattern's entries, then converts the result back and compares the
 * texts to list what a save would alter. fromKelvane serves both that check and writing, and
 * untouchedStepsLost runs both directions to find steps a save alters without an edit.
 */
#include "TB03Bridge.h"

#include <algorithm>
#include <cstdlib>

namespace zarn::fileformat
{
namespace
{
using zarn::domain::Played;

constexpr std::uint8_t restState = 0;
constexpr std::uint8_t noteState = 1;
constexpr std::uint8_t tieState = 2;

/** The last step of the tie run that starts at `index`: the step itself
    and the ties that directly follow it, up to step 16. */
int lastOfTieRun (const tb03::Pattern& p, int index)
{
    int last = index;
    // Stopping at index 15 keeps last + 1 in range; a run does not wrap to step 1. A note at index
    // 3 with ties at 4 and 5 gives 5.
    while (last < 15 && p.step (last + 1).state == tieState)
        ++last;
    return last;
}

std::string tabsAsSpaces (std::string s)
{
    std::replace (s.begin(), s.end(), '\t', ' ');
    return s;
}
} // namespace

TB03Read readTB03 (const std::string& text)
{
    TB03Read result;

    const auto parsed = tb03::fileformat::parsePattern (text);
    if (! parsed.ok)
    {
        result.error = parsed.error;
        return result;
    }

    result.notes = parsed.warnings;
    const auto& file = parsed.pattern;

    // A blank pattern: every step a rest, every entry C2 without accent or
    // slide, so entries that no note takes read back the same every time.
    zarn::domain::Pattern p;
    for (auto& s : p.steps)
        s = { 24, false, false, false, true };

    // Rest and tie flags belong to the step, but pitch, accent and slide are packed in note order:
    // note, rest, note fills entries 0 and 1, not 0 and 2. It advances only on notes, so it cannot
    // pass i.
    std::size_t entry = 0;
    for (int i = 0; i < 16; ++i)
    {
        const auto& s = file.step (i);
        auto& record = p.steps[(std::size_t) tb03::checkedIndex (i)];

        record.tie = s.state == tieState;
        record.rest = s.state == restState;

        if (s.state != noteState)
            continue;

        // Without this test the subtraction below would wrap in the unsigned byte.
        if (s.note < 12)
        {
            result.error = "Step " + std::to_string (i + 1) + " has NOTE=" + std::to_string (s.note)
                           + ", below C0 (NOTE=12), the lowest note Kelvane holds. Nothing was opened.";
            return result;
        }

        auto& e = p.steps[entry++];
        e.pitch = (zarn::domain::u8) (s.note - 12);
        e.accent = s.accent;
        // The file's slide is read from the last tie of a held note; the pattern keeps it with the
        // note's entry.
        e.slide = file.step (lastOfTieRun (file, i)).slide;
    }

    p.stepCount = file.endStep + 1;
    p.triplet = file.triplet;

    std::string error;
    const auto back = fromKelvane (p, error);
    if (error.empty())
    {
        const auto written = tb03::fileformat::serializePattern (back);
        if (written != text)
        {
            const auto asRead = linesOf (text);
            const auto asWritten = linesOf (written);
            const auto count = std::max (asRead.size(), asWritten.size());

            // Lines are paired by index, so an inserted line also shifts those after it. A final
            // line feed present in only one text gives no note, since linesOf yields the same
            // lines either way.
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto a = i < asRead.size() ? asRead[i] : std::string();
                const auto b = i < asWritten.size() ? asWritten[i] : std::string();
                if (a != b)
                    result.notes.push_back ("Kept differently: \"" + tabsAsSpaces (a) + "\" would be saved as \""
                                            + tabsAsSpaces (b) + "\".");
            }
        }
    }

    result.pattern = p;
    return result;
}

tb03::Pattern fromKelvane (const zarn::domain::Pattern& pattern, std::string& error)
{
    tb03::Pattern out;
    const auto pl = zarn::domain::played (pattern);
    std::optional<int> latestNote;

    for (int i = 0; i < 16; ++i)
    {
        const auto& r = pl[(std::size_t) tb03::checkedIndex (i)];
        auto& s = out.step (i);
        s.slide = false;
        s.accent = false;

        if (r.kind == Played::rest)
        {
            s.state = restState;
            s.note = 48;
            // Makes a tie after a rest fall back to 48 rather than take the pitch from before the
            // rest.
            latestNote.reset();
        }
        else if (r.kind == Played::note)
        {
            const int pitch = r.pitch & 0x7F;
            // 115 + 12 = 127, the highest MIDI note.
            if (pitch > 115)
            {
                error = "Step " + std::to_string (i + 1) + "'s note is above MIDI 127, which a TB-03 file cannot hold.";
                return out;
            }
            s.state = noteState;
            s.note = pitch + 12;
            s.accent = r.accent;
            latestNote = s.note;
        }
        else
        {
            s.state = tieState;
            s.note = latestNote.value_or (48);
        }
    }

    // Needs its own pass, because lastOfTieRun looks at the states of later steps, which must be
    // set first. A sliding note at step 1 tied through step 3 gets its slide on step 3 alone.
    for (int i = 0; i < 16; ++i)
    {
        const auto& r = pl[(std::size_t) tb03::checkedIndex (i)];
        if (r.kind == Played::note && r.slide)
            out.step (lastOfTieRun (out, i)).slide = true;
    }

    out.endStep = std::clamp (pattern.stepCount, 1, 16) - 1;
    out.triplet = pattern.triplet;
    error.clear();
    return out;
}

TB03Written writeTB03 (const zarn::domain::Pattern& pattern)
{
    TB03Written result;
    const auto converted = fromKelvane (pattern, result.error);
    if (result.error.empty())
        result.text = tb03::fileformat::serializePattern (converted);
    return result;
}

// Compares three texts line by line: the drive's, the same one read and saved again, and the
// replacement. A step is listed when the replacement holds the resaved line and that differs from
// the drive's; a step edited to something else is left out. The list is also empty when the
// drive's text cannot be read or converted back.
std::vector<int> untouchedStepsLost (const std::string& onDrive, const std::string& replacement)
{
    const auto read = readTB03 (onDrive);
    if (! read.pattern.has_value())
        return {};
    const auto asKelvane = writeTB03 (*read.pattern);
    if (! asKelvane.error.empty())
        return {};

    const auto lineAt = [] (const std::vector<std::string>& lines, std::size_t i)
    { return i < lines.size() ? lines[i] : std::string(); };

    const auto before = linesOf (onDrive);
    const auto rewritten = linesOf (asKelvane.text);
    const auto after = linesOf (replacement);

    std::vector<int> steps;
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        const auto was = lineAt (before, i);
        const auto asRead = lineAt (rewritten, i);
        if (was == asRead || lineAt (after, i) != asRead || was.rfind ("STEP ", 0) != 0)
            continue;
        // Starts after the five characters of "STEP ". Without digits atoi gives 0, which the
        // range test drops.
        const auto step = std::atoi (was.c_str() + 5);
        if (step >= 1 && step <= 16 && std::find (steps.begin(), steps.end(), step) == steps.end())
            steps.push_back (step);
    }
    std::sort (steps.begin(), steps.end());
    return steps;
}

// Splits at line feeds only, so a carriage return stays on its line. Blank lines are kept, a final
// line feed adds no extra line, and an empty text has no lines.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;

    for (auto lf = text.find ('\n'); lf != std::string::npos; lf = text.find ('\n', start))
    {
        lines.push_back (text.substr (start, lf - start));
        start = lf + 1;
    }
    if (start < text.size())
        lines.push_back (text.substr (start));
    return lines;
}

// Patterns count from 1, eight to a letter: group 2, pattern 11 has index 10, so it reads "II-B3".
std::string tb03Name (const TB03Location& location)
{
    static const char* const groups[] = { "I", "II", "III", "IV" };
    const int group = std::clamp (location.group, 1, 4);
    const int index = location.pattern - 1;

    return std::string (groups[group - 1]) + "-" + (char) ('A' + index / 8) + std::to_string (index % 8 + 1);
}

} // namespace zarn::fileformat
