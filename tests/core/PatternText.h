#pragma once

// A compact way to write and read what a pattern plays, so an edit's
// expected result reads like the steps it describes: "30a - . 40s" is a
// note of pitch 30 with accent, a tie, a rest and a note of 40 with slide.
// Steps not written are rests; textOf leaves trailing rests out.

#include "core/domain/Pattern.h"

#include <sstream>
#include <string>

namespace kelvane::test
{
using namespace zarn::domain;

/** Builds the pattern by packing over an all-rest pattern, so the note
    memory is laid out as the unit would hold it. */
inline Pattern patternFrom (const std::string& text, int stepCount = 16)
{
    Pattern base;
    for (auto& s : base.steps)
        s.rest = true;
    base.stepCount = stepCount;

    PlayedSteps w = played (base);
    std::istringstream in (text);
    std::string token;
    int k = 0;

    while (in >> token && k < 16)
    {
        auto& r = w[(size_t) k++];
        if (token == "-")
            r.kind = Played::tie;
        else if (token == ".")
            r.kind = Played::rest;
        else
        {
            r.kind = Played::note;
            r.pitch = (u8) std::stoi (token);
            r.accent = token.find ('a') != std::string::npos;
            r.slide = token.find ('s') != std::string::npos;
        }
    }
    return packPlayed (base, w);
}

inline std::string textOf (const Pattern& p)
{
    const auto w = played (p);
    int end = 16;
    while (end > 0 && w[(size_t) end - 1].kind == Played::rest)
        --end;

    std::string out;
    for (int k = 0; k < end; ++k)
    {
        const auto& r = w[(size_t) k];
        if (! out.empty())
            out += ' ';
        if (r.kind == Played::tie)
            out += '-';
        else if (r.kind == Played::rest)
            out += '.';
        else
        {
            out += std::to_string (r.pitch);
            if (r.accent)
                out += 'a';
            if (r.slide)
                out += 's';
        }
    }
    return out;
}

/** The step set of the listed steps (0-15). */
inline StepSet stepsOf (std::initializer_list<int> steps)
{
    StepSet s = 0;
    for (int k : steps)
        s = (StepSet) (s | (1u << k));
    return s;
}

} // namespace kelvane::test
