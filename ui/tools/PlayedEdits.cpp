/*
 * Works on a copy of the played steps and hands it back, leaving the caller's array untouched.
 * Each edit first holds its step count to 1-16 and changes just that range, so later steps come
 * through as they were. The shifts can refuse a move by returning nothing, while placing a flag
 * gives back steps in every case. Flags are decided by a rank computed from seed, step and lane,
 * so the same input gives the same placement.
 */
#include "ui/tools/PlayedEdits.h"

#include <algorithm>

namespace zarn::tools
{
using domain::Played;
using domain::PlayedSteps;

namespace
{
constexpr int highestPitch = 48;

int clampedCount (int n)
{
    return std::clamp (n, 1, 16);
}

int withoutTopBit (std::uint8_t pitch)
{
    return pitch & 0x7f;
}
} // namespace

std::optional<PlayedSteps> rotate (const PlayedSteps& steps, int n, int direction)
{
    n = clampedCount (n);
    if (direction == 0 || n < 2)
        return std::nullopt;

    auto out = steps;
    // Reads from steps and writes to out, so no step is overwritten before it has been read. With
    // n = 16 and direction -1, step 0 lands on floorMod (-1, 16) = 15.
    for (int i = 0; i < n; ++i)
        out[(size_t) domain::floorMod (i + direction, n)] = steps[(size_t) i];
    return out;
}

std::optional<PlayedSteps> transposeBySemitone (const PlayedSteps& steps, int n, int direction)
{
    n = clampedCount (n);
    int lowest = 1000, highest = -1;
    for (int i = 0; i < n; ++i)
    {
        if (steps[(size_t) i].kind != Played::note)
            continue;
        const int p = withoutTopBit (steps[(size_t) i].pitch);
        lowest = std::min (lowest, p);
        highest = std::max (highest, p);
    }
    if (highest < 0)
        return std::nullopt;

    // Up by one, or down into range when a note lies above it; a move down
    // stops at the lowest note reaching 0.
    int amount = direction > 0 ? (highest >= highestPitch ? highestPitch - highest : 1) : -1;
    // Limits the move for all notes together, which keeps the intervals between them. With a
    // lowest note of 0, a step down becomes max (-1, 0) = 0 and nothing is returned.
    if (amount < 0)
        amount = std::max (amount, -lowest);
    if (amount == 0)
        return std::nullopt;

    auto out = steps;
    for (int i = 0; i < n; ++i)
        if (out[(size_t) i].kind == Played::note)
            out[(size_t) i].pitch = (std::uint8_t) (withoutTopBit (out[(size_t) i].pitch) + amount);
    return out;
}

std::optional<PlayedSteps> transposeByDegree (const PlayedSteps& steps, int n, int direction, const domain::Scale& scale)
{
    n = clampedCount (n);
    const int step = direction > 0 ? 1 : -1;
    auto out = steps;

    for (int i = 0; i < n; ++i)
    {
        auto& r = out[(size_t) i];
        if (r.kind != Played::note)
            continue;

        int p = withoutTopBit (r.pitch);
        for (;;)
        {
            p += step;
            if (p < 0 || p > highestPitch)
                return std::nullopt;
            // Mask bits count from the root, not from C: with root 2, pitch 1 gives floorMod (-1,
            // 12) = 11 and tests bit 11.
            if (((scale.mask >> domain::floorMod (p - scale.root, 12)) & 1) != 0)
                break;
        }
        r.pitch = (std::uint8_t) p;
    }
    return out;
}

double flagRank (std::uint64_t seed, int step, int flag) noexcept
{
    const int f = (flag == 0 || flag == 1) ? flag : 2;
    return domain::musicalRank (seed, step, domain::salts::tie + f);
}

PlayedSteps placeFlag (const PlayedSteps& steps, int n, int flag, double chance, std::uint64_t seed)
{
    n = clampedCount (n);
    auto out = steps;

    if (flag == 0)
    {
        // Every tie back to the note it held, or a rest when it held none.
        std::optional<std::uint8_t> carried;
        for (int i = 0; i < n; ++i)
        {
            auto& r = out[(size_t) i];
            if (r.kind == Played::note)
                carried = r.pitch;
            else if (r.kind == Played::rest)
                carried.reset();
            else if (carried.has_value())
                r = { Played::note, -1, *carried, false, false };
            else
                r.kind = Played::rest;
        }

        // New ties hold the note before them; one may follow another.
        for (int i = 1; i < n; ++i)
        {
            auto& r = out[(size_t) i];
            if (r.kind == Played::note && out[(size_t) i - 1].kind != Played::rest && flagRank (seed, i, 0) < chance)
                r.kind = Played::tie;
        }
        return out;
    }

    for (int i = 0; i < n; ++i)
    {
        auto& r = out[(size_t) i];
        if (r.kind != Played::note)
            continue;
        // The rank does not depend on chance, so raising the chance under the same seed adds flags
        // and keeps those it already gave.
        const bool on = flagRank (seed, i, flag) < chance;
        if (flag == 1)
            r.slide = on;
        else
            r.accent = on;
    }
    return out;
}

} // namespace zarn::tools
