/*
 * Compares patterns by what they play: both are resolved through played and their records are set
 * side by side. samePlayed only asks whether describeChanges found a line, so the yes-or-no answer
 * and the report cannot disagree.
 */
#include "ChangeDescription.h"

#include <algorithm>
#include <cstdio>

namespace zarn::domain
{
namespace
{
const char* onOff (bool on) { return on ? "on" : "off"; }

bool playDifferently (const Played& a, const Played& b)
{
    if (a.kind != b.kind)
        return true;
    // For rests and ties the pitch, accent and slide fields are ignored, even when their values
    // differ.
    if (a.kind != Played::note)
        return false;
    return a.pitch != b.pitch || a.accent != b.accent || a.slide != b.slide;
}
} // namespace

std::string describeStep (const Played& r)
{
    if (r.kind == Played::rest)
        return "rest";
    if (r.kind == Played::tie)
        return "tie";

    auto text = noteName ((u8) (r.pitch & 0x7F));

    // The name comes from the low seven bits: 0xB0 leaves 48, four octaves above C0, hence C4.
    if ((r.pitch & 0x80) != 0)
    {
        char hex[4];
        std::snprintf (hex, sizeof (hex), "%02X", (unsigned) r.pitch);
        text += std::string (" (raw ") + hex + ")";
    }
    if (r.accent)
        text += " accent";
    if (r.slide)
        text += " slide";
    return text;
}

std::vector<std::string> describeChanges (const Pattern& a, const Pattern& b)
{
    std::vector<std::string> lines;

    if (a.stepCount != b.stepCount)
        lines.push_back ("Step count: " + std::to_string (a.stepCount) + " -> " + std::to_string (b.stepCount));

    if (a.triplet != b.triplet)
        lines.push_back (std::string ("Triplet: ") + onOff (a.triplet) + " -> " + onOff (b.triplet));

    const auto pa = played (a);
    const auto pb = played (b);
    // Going from 8 to 16 steps also compares steps 9 to 16. The cap keeps the index inside the
    // records.
    const int n = std::min (std::max (a.stepCount, b.stepCount), 16);

    for (int i = 1; i <= n; ++i)
    {
        const auto& ra = pa[(size_t) i - 1];
        const auto& rb = pb[(size_t) i - 1];
        if (playDifferently (ra, rb))
            lines.push_back ("Step " + std::to_string (i) + ": " + describeStep (ra) + " -> " + describeStep (rb));
    }
    return lines;
}

bool samePlayed (const Pattern& a, const Pattern& b)
{
    return describeChanges (a, b).empty();
}

} // namespace zarn::domain
