/*
 * Resolves the 16 records of a pattern into what each step plays, and derives note spans, octave
 * bands and muted versions from that. played reads the note entries in step order and packPlayed
 * writes them back the same way, so both must agree on which steps use up an entry. noteSpans
 * groups the resolved steps, and effectiveBands builds on those spans. Functions that change notes
 * edit a copy of the resolved steps and repack it, so the caller's pattern stays as it was.
 */
#include "Pattern.h"

#include <algorithm>
#include <cstdio>

namespace zarn::domain
{
PlayedSteps played (const Pattern& p)
{
    PlayedSteps out {};
    int entry = 0;

    for (int k = 0; k < 16; ++k)
    {
        const auto& s = p.steps[(size_t) k];
        auto& r = out[(size_t) k];
        // Rest is tested first, so a step with both flags set resolves to a rest.
        r.kind = s.rest ? Played::rest : (s.tie ? Played::tie : Played::note);

        if (! s.tie && ! s.rest)
        {
            // The entry index lags behind the step index after ties and rests: for note, tie,
            // note, the third step plays entry 1, not entry 2.
            const auto& e = p.steps[(size_t) entry];
            r.noteIndex = entry;
            r.pitch = e.pitch;
            r.accent = e.accent;
            r.slide = e.slide;
            ++entry;
        }
    }
    return out;
}

Pattern packPlayed (const Pattern& base, const PlayedSteps& w)
{
    Pattern out = base;
    const auto before = played (base);
    int entry = 0;

    for (int k = 0; k < 16; ++k)
    {
        auto& rec = out.steps[(size_t) k];
        const auto& want = w[(size_t) k];
        bool takesEntry;

        // A changed kind sets both flags, so a tie+rest step that becomes a note loses both and
        // takes an entry.
        if (want.kind != before[(size_t) k].kind)
        {
            rec.tie = want.kind == Played::tie;
            rec.rest = want.kind == Played::rest;
            takesEntry = want.kind == Played::note;
        }
        else
        {
            // Unchanged kind keeps its flags exactly as read, tie+rest included.
            takesEntry = ! rec.tie && ! rec.rest;
        }

        if (takesEntry)
        {
            // The entry index never passes k, and only the note half of the record is written, so
            // flags still to be read stay intact. If the first of the notes A, B, C becomes a
            // rest, B moves to entry 0 and C to entry 1, while entry 2 still holds C.
            auto& e = out.steps[(size_t) entry];
            e.pitch = want.pitch;
            e.accent = want.accent;
            e.slide = want.slide;
            ++entry;
        }
    }
    return out;
}

std::vector<NoteSpan> noteSpans (const Pattern& p)
{
    const auto pl = played (p);
    std::vector<NoteSpan> spans;

    for (int k = 0; k < 16; ++k)
    {
        const auto& r = pl[(size_t) k];

        if (r.kind == Played::rest)
            continue;

        if (r.kind == Played::note)
        {
            spans.push_back ({ k, k, r.pitch, false });
            continue;
        }

        // A tie joins the last span only if that span reaches the step just before. At step 0 or
        // after a rest there is nothing to hold, so the tie opens a span marked startsOnTie.
        if (! spans.empty() && spans.back().last == k - 1)
        {
            spans.back().last = k;
            continue;
        }

        int j = k;
        while (j >= 0 && pl[(size_t) j].kind == Played::tie)
            --j;

        u8 pitch = 24;
        if (j >= 0 && pl[(size_t) j].noteIndex >= 0)
            pitch = pl[(size_t) j].pitch;

        spans.push_back ({ k, k, pitch, true });
    }
    return spans;
}

std::string validationError (const Pattern& p)
{
    if (p.stepCount < 1 || p.stepCount > 16)
        return "Step count is " + std::to_string (p.stepCount) + "; it must be 1 to 16.";

    // The location is optional and checked only when present. The messages add 1 because the
    // stored numbers start at 0.
    if (p.location.has_value())
    {
        if (p.location->group < 0 || p.location->group > 3)
            return "Group is " + std::to_string (p.location->group + 1) + "; it must be 1 to 4.";

        if (p.location->pattern < 0 || p.location->pattern > 15)
            return "Pattern number is " + std::to_string (p.location->pattern + 1) + "; it must be 1 to 16.";
    }
    return {};
}

int Scale::snap (int pitch, int highest) const
{
    if ((mask & 0xFFFu) == 0)
        return pitch;

    const auto inScale = [this] (int x) { return ((mask >> floorMod (x - root, 12)) & 1u) != 0; };

    // Searches outwards and tries the higher pitch first. In C major (root 0, mask 0xAB5) pitch 1
    // gives 2, but with highest 1 it gives 0. Twelve semitones cover every pitch class, so only
    // the range limits can leave the search without a result.
    for (int i = 0; i <= 12; ++i)
    {
        if (pitch + i <= highest && inScale (pitch + i))
            return pitch + i;
        if (pitch - i >= 0 && inScale (pitch - i))
            return pitch - i;
    }
    return pitch;
}

const std::vector<ScalePreset>& scalePresets()
{
    // Built once, on the first call, so the returned reference stays valid. Bit n of a mask is the
    // pitch n semitones above the root: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11.
    static const std::vector<ScalePreset> presets {
        { "Chromatic", 0xFFF, "Basic" },
        { "Major", 0xAB5, "Basic" },
        { "Minor", 0x5AD, "Basic" },
        { "Harmonic minor", 0x9AD, "Basic" },
        { "Dorian", 0x6AD, "Modes" },
        { "Phrygian", 0x5AB, "Modes" },
        { "Lydian", 0xAD5, "Modes" },
        { "Mixolydian", 0x6B5, "Modes" },
        { "Minor pentatonic", 0x4A9, "Pentatonic and blues" },
        { "Major pentatonic", 0x295, "Pentatonic and blues" },
        { "Blues", 0x4E9, "Pentatonic and blues" },
        { "Locrian", 0x56B, "Modes" },
        { "Melodic minor", 0xAAD, "Basic" },
        { "Major blues", 0x29D, "Pentatonic and blues" },
        { "Egyptian", 0x4A5, "Pentatonic and blues" },
        { "Goa / Phrygian dominant (Hijaz)", 0x5B3, "Trance and acid" },
        { "Hungarian minor", 0x9CD, "Eastern European" },
        { "Hungarian major", 0x6D9, "Eastern European" },
        { "Romanian minor (Ukrainian Dorian)", 0x6CD, "Eastern European" },
        { "Gypsy", 0x5CD, "Eastern European" },
        { "Arabic / double harmonic (Bhairav)", 0x9B3, "Middle Eastern" },
        { "Persian", 0x973, "Middle Eastern" },
        { "Raga Todi", 0x9CB, "Indian" },
        { "Raga Marwa", 0xAD3, "Indian" },
        { "Raga Purvi", 0x9D3, "Indian" },
        { "Hirajoshi", 0x18D, "Japanese" },
        { "In-sen", 0x4A3, "Japanese" },
        { "Iwato", 0x463, "Japanese" },
        { "Kumoi", 0x28D, "Japanese" },
        { "Pelog (approx.)", 0x18B, "Japanese" },
        { "Whole tone", 0x555, "Symmetric and other" },
        { "Diminished (half-whole)", 0x6DB, "Symmetric and other" },
        { "Diminished (whole-half)", 0xB6D, "Symmetric and other" },
        { "Neapolitan minor", 0x9AB, "Symmetric and other" },
        { "Neapolitan major", 0xAAB, "Symmetric and other" },
        { "Enigmatic", 0xD53, "Symmetric and other" },
        { "Prometheus", 0x655, "Symmetric and other" },
    };
    return presets;
}

int pitchInBand (int interval, int band, int root)
{
    // Root 2, interval 3 and band 4 make 53, which folds to 41.
    return foldInto0To48 (root + interval + 12 * band);
}

std::array<int, 16> effectiveBands (const Pattern& p, const Bands& bands, int root)
{
    // These are the lowest and highest bands that can reach pitches 0 to 48: 0 to 4 for root 0,
    // and -1 to 3 for root 5.
    const int lo = -floorDiv (root + 11, 12);
    const int hi = floorDiv (48 - root, 12);
    const auto limit = [lo, hi] (int b) { return std::clamp (b, lo, hi); };

    std::array<int, 16> out {};
    out.fill (unsetBand);

    for (const auto& span : noteSpans (p))
    {
        if (span.startsOnTie)
            continue;

        const int q = std::min (span.pitch & 0x7F, 48);
        const int stored = bands[(size_t) span.first];
        int band;

        // The upper limit of 12 is inclusive, so a root note may count as the top of the band
        // below. With root 0, pitch 24 stays in a stored band 1, but without a stored band it
        // falls in band 2.
        if (stored != unsetBand && q - (root + 12 * stored) >= 0 && q - (root + 12 * stored) <= 12)
            band = stored;
        else
            band = floorDiv (q - root, 12);

        for (int k = span.first; k <= span.last; ++k)
            out[(size_t) k] = limit (band);
    }

    // Rests and spans that start on a tie use their own stored band, else that of the step before.
    // This relies on going upwards, so that the step before is already filled.
    for (int k = 0; k < 16; ++k)
    {
        if (out[(size_t) k] != unsetBand)
            continue;

        if (bands[(size_t) k] != unsetBand)
            out[(size_t) k] = limit (bands[(size_t) k]);
        else
            out[(size_t) k] = k == 0 ? limit (2) : out[(size_t) k - 1];
    }
    return out;
}

Bands heardBands (const Pattern& p, const Bands& bands, int root)
{
    const auto effective = effectiveBands (p, bands, root);
    auto heard = bands;
    for (const auto& span : noteSpans (p))
    {
        if (span.startsOnTie || span.first > 15 || span.last < span.first)
            continue;
        for (int k = span.first; k <= std::min (span.last, 15); ++k)
            heard[(size_t) k] = (std::int8_t) effective[(size_t) k];
    }
    return heard;
}

Pattern withMutesAsRests (const Pattern& p, StepSet mutes)
{
    if (mutes == 0)
        return p;

    auto w = played (p);
    bool silencing = false;
    bool changed = false;

    for (int k = 0; k < 16; ++k)
    {
        auto& r = w[(size_t) k];

        if (r.kind == Played::rest)
        {
            silencing = false;
            continue;
        }

        const bool muted = stepInSet (mutes, k);
        // A mute also silences the ties after it. With a note on step 0 held over 1 and 2, a mute
        // on step 1 leaves step 0 sounding and turns 1 and 2 into rests.
        if (muted || (r.kind == Played::tie && silencing))
        {
            r = Played {};
            silencing = true;
            changed = true;
        }
        else
        {
            silencing = false;
        }
    }
    // Repacking closes the gaps in note memory: muting the first of two notes moves the second
    // into entry 0.
    return changed ? packPlayed (p, w) : p;
}

StepSet audibleMutes (const Pattern& p, StepSet mutes)
{
    const int n = std::min (p.stepCount, 16);
    if (mutes == 0 || n <= 0)
        return 0;

    const auto pl = played (p);
    StepSet out = 0;
    // Only the muted step itself is reported, not the ties it silences.
    for (int k = 0; k < n; ++k)
        if (stepInSet (mutes, k) && pl[(size_t) k].kind != Played::rest)
            out = (StepSet) (out | (1u << k));
    return out;
}

Pattern clearPattern (Pattern p)
{
    auto w = played (p);
    // With no notes left, packPlayed rewrites no entry, which is how the note memory survives.
    for (auto& r : w)
        r.kind = Played::rest;
    return packPlayed (p, w);
}

int notesBelowSynthTribeRange (const Pattern& p)
{
    const int n = std::clamp (p.stepCount, 1, 16);
    const auto pl = played (p);
    // Ties are not counted, so a held note counts once. The pitch is compared without its top bit.
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (pl[(size_t) k].kind == Played::note && (pl[(size_t) k].pitch & 0x7F) < 12)
            ++count;
    return count;
}

std::string noteName (u8 pitch)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Pitch 37 gives C#3: 37 % 12 is 1 and 37 / 12 is 3.
    if (pitch < 120)
        return std::string (names[pitch % 12]) + std::to_string (pitch / 12);

    char hex[4];
    std::snprintf (hex, sizeof (hex), "%02X", (unsigned) pitch);
    return std::string ("?") + hex;
}

void StepLocks::lockStep (int step, bool locked)
{
    // A step outside the pattern has no bit; shifting by it would be undefined.
    if (step < 0 || step > 15)
        return;

    // The same bit changes in all five sets, and the bits of other steps stay.
    const auto bit = (StepSet) (1u << step);
    for (auto* set : { &note, &accent, &slide, &tie, &octave })
        *set = locked ? (StepSet) (*set | bit) : (StepSet) (*set & ~bit);
}

} // namespace zarn::domain
