#pragma once

// One TD-3 pattern as a plain value, with what the program keeps beside it
// (scale, octave bands, step locks, mutes), and the pure functions that read
// it. Everything here is a free function or a const member on a value: no
// state, no locks, safe on any thread.
//
// The unit does not store a pitch per step. It keeps 16 note-memory entries
// (pitch, accent, slide) that are used up in step order, and per step a tie
// and a rest flag. Record k of `Pattern::steps` holds entry k AND the flags of
// step k; the two halves are unrelated. `played` resolves what each step
// sounds, and every change to notes goes back through `packPlayed`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::domain
{
using u8 = std::uint8_t;
using u16 = std::uint16_t;

/** A set of steps: step 1 is bit 0, step 16 is bit 15. */
using StepSet = u16;

/** Per-step octave band; `unsetBand` means none is stored for the step. */
using Bands = std::array<std::int8_t, 16>;
constexpr std::int8_t unsetBand = 127;

[[nodiscard]] constexpr Bands unsetBands() noexcept
{
    Bands b {};
    for (auto& v : b)
        v = unsetBand;
    return b;
}

/** A band as a session keeps it: -1 to 4 (a move of the root can reach
    past them), or unset. */
[[nodiscard]] constexpr std::int8_t storedBand (std::int8_t band) noexcept
{
    if (band == unsetBand)
        return band;
    return band < -1 ? (std::int8_t) -1 : (band > 4 ? (std::int8_t) 4 : band);
}

/** One record: note-memory entry k (pitch, accent, slide) and the tie and
    rest flags of step k. The pitch's top bit may arrive from the unit and is
    carried through unchanged. */
struct Step
{
    u8 pitch = 0;
    bool accent = false;
    bool slide = false;
    bool tie = false;
    bool rest = false;

    bool operator== (const Step&) const = default;
};

/** Where a pattern lives in the unit's memory: group 0-3, pattern 0-15. */
struct Location
{
    int group = 0;
    int pattern = 0;

    bool operator== (const Location&) const = default;
};

struct Pattern
{
    std::array<Step, 16> steps {};
    int stepCount = 16;
    bool triplet = false;
    std::optional<Location> location;

    /** Byte-for-byte equality: spare entries and the location count. */
    bool operator== (const Pattern&) const = default;
};

/** What one step plays once the note memory is resolved. */
struct Played
{
    static constexpr int note = 0;
    static constexpr int tie = 1;
    static constexpr int rest = 2;

    int kind = rest;
    int noteIndex = -1;
    u8 pitch = 0;
    bool accent = false;
    bool slide = false;

    bool operator== (const Played&) const = default;
};

using PlayedSteps = std::array<Played, 16>;

/** One sounding note over consecutive steps. */
struct NoteSpan
{
    int first = 0;
    int last = 0;
    u8 pitch = 0;
    bool startsOnTie = false;

    bool operator== (const NoteSpan&) const = default;
};

/** A scale: root pitch class 0-11 and a 12-bit mask of the classes above the
    root. A mask with none of the twelve bits set means no scale. */
struct Scale
{
    int root = 0;
    u16 mask = 0;

    /** The nearest pitch of the scale between 0 and `highest`; the higher one
        on a tie. An empty mask returns the pitch unchanged. */
    [[nodiscard]] int snap (int pitch, int highest) const;

    bool operator== (const Scale&) const = default;
};

struct ScalePreset
{
    std::string name;
    u16 mask = 0;
    std::string group;
};

/** Five step sets that lock aspects of steps against the tools. */
struct StepLocks
{
    StepSet note = 0;
    StepSet accent = 0;
    StepSet slide = 0;
    StepSet tie = 0;
    StepSet octave = 0;

    /** Locks or unlocks one step (0-15) in all five sets; any other step
        changes nothing. */
    void lockStep (int step, bool locked);

    bool operator== (const StepLocks&) const = default;
};

/** What a memory slot keeps beside its pattern and undoes with it. */
struct EditExtras
{
    Bands octaves = unsetBands();
    StepLocks locks;
    StepSet mutes = 0;

    bool operator== (const EditExtras&) const = default;
};

/** The resolved steps. Only a step with both flags clear takes the next
    note-memory entry: the unit plays a tie+rest step as a rest that uses up
    no entry, so that is how it is resolved here. */
[[nodiscard]] PlayedSteps played (const Pattern& p);

/** The one re-pack rule: writes the kinds and the notes of `w` back into the
    note memory of `base`. A step whose kind is unchanged keeps its flags;
    entries are rewritten from the start and the unused tail is kept. */
[[nodiscard]] Pattern packPlayed (const Pattern& base, const PlayedSteps& w);

[[nodiscard]] std::vector<NoteSpan> noteSpans (const Pattern& p);

/** Empty when valid, else one sentence naming the first problem. */
[[nodiscard]] std::string validationError (const Pattern& p);

[[nodiscard]] const std::vector<ScalePreset>& scalePresets();

/** root + interval + 12 * band, folded into 0-48 keeping the pitch class. */
[[nodiscard]] int pitchInBand (int interval, int band, int root);

/** The band every step sits in, for the octave grid and the roll. */
[[nodiscard]] std::array<int, 16> effectiveBands (const Pattern& p, const Bands& bands, int root);

/** The stored bands with every sounding step (a span that does not start on
    a tie) taking the band its note is heard in; the other steps keep their
    byte. What a page settles: it says nothing the notes do not say. */
[[nodiscard]] Bands heardBands (const Pattern& p, const Bands& bands, int root);

/** The pattern as heard: muted notes (with their tails) become rests. */
[[nodiscard]] Pattern withMutesAsRests (const Pattern& p, StepSet mutes);

/** The mutes of steps inside the step count that silence something. */
[[nodiscard]] StepSet audibleMutes (const Pattern& p, StepSet mutes);

/** Every step a rest; the note memory, step count and location stay. */
[[nodiscard]] Pattern clearPattern (Pattern p);

/** Played notes inside the step count below C1. */
[[nodiscard]] int notesBelowSynthTribeRange (const Pattern& p);

/** "C0" .. "B9" for 0-119, "?78" style hex for 120-255. */
[[nodiscard]] std::string noteName (u8 pitch);

/** Lowers by 12 while above 48 and raises by 12 while below 0. */
[[nodiscard]] constexpr int foldInto0To48 (int pitch) noexcept
{
    while (pitch > 48)
        pitch -= 12;
    while (pitch < 0)
        pitch += 12;
    return pitch;
}

/** Floor division and a modulo that is always 0..m-1, for pitch classes and
    bands of negative differences. */
[[nodiscard]] constexpr int floorDiv (int a, int b) noexcept
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

[[nodiscard]] constexpr int floorMod (int a, int m) noexcept
{
    // From the remainder, not a - floorDiv (a, m) * m: that product overflows
    // for a near INT_MIN (a shift of that many steps, for one).
    const int r = a % m;
    return (r != 0 && ((r < 0) != (m < 0))) ? r + m : r;
}

[[nodiscard]] constexpr bool stepInSet (StepSet set, int step) noexcept
{
    return step >= 0 && step < 16 && ((static_cast<unsigned> (set) >> static_cast<unsigned> (step)) & 1u) != 0;
}

} // namespace zarn::domain
