#include "core/domain/Generators.h"

#include "core/domain/GeneratorSteps.h"

#include <algorithm>

namespace zarn::domain
{
namespace gs = generatorSteps;

namespace
{
    // The share of the steps that gain or lose a feature when its chance
    // moves from one setting to the other.
    struct Shares
    {
        double gain = 0.0;
        double lose = 0.0;

        Shares (double from, double to) noexcept
            : gain (gs::gain (from, to)),
              lose (gs::lose (from, to))
        {
        }
    };

    // The octave band most generated notes sit in (the lower one on a tie):
    // notes that lose their octave share go back there.
    int homeBand (const PlayedSteps& in, int count, int root) noexcept
    {
        const int lowest = floorDiv (-root, 12);
        std::array<int, 8> notes {};

        for (int i = 0; i < count; ++i)
        {
            const auto& r = in[(size_t) i];
            const int p = r.pitch & 0x7F;
            if (r.kind != Played::note || p > 48)
                continue;
            const int band = std::clamp (floorDiv (p - root, 12), lowest, lowest + 7);
            ++notes[(size_t) (band - lowest)];
        }

        int home = 2;
        int most = 0;
        for (int b = 0; b < (int) notes.size(); ++b)
        {
            if (notes[(size_t) b] > most)
            {
                most = notes[(size_t) b];
                home = lowest + b;
            }
        }
        return home;
    }

    // Turns a feature on or off by its rank: on when the gained share passes
    // the rank, off when the lost share passes its mirror, so the steps that
    // got it first lose it last.
    void shapeFlag (bool& flag, const Shares& shares, double rank) noexcept
    {
        if (! flag && shares.gain > rank)
            flag = true;
        else if (flag && shares.lose > 1.0 - rank)
            flag = false;
    }

    // The weights for picking a new degree for a root note: the root itself
    // is out, and when nothing else is weighted every other degree counts
    // alike.
    DegreeWeights weightsWithoutRoot (const Scale& scale, const DegreeWeights& weights) noexcept
    {
        DegreeWeights w = weights;
        w[0] = 0.0;

        double others = 0.0;
        for (int k = 1; k < 12; ++k)
            if (((scale.mask >> k) & 1u) != 0)
                others += std::max (w[(size_t) k], 0.0);

        if (! (others > 0.0))
            std::fill (w.begin() + 1, w.end(), 1.0);
        return w;
    }
} // namespace

Pattern shapePattern (const Pattern& pattern,
                      u64 seed,
                      const RandomSettings& from,
                      const RandomSettings& to,
                      const Scale& scale,
                      const DegreeWeights& weights)
{
    if (from == to)
        return pattern;

    const Shares density (from.density, to.density);
    const Shares ties (from.ties, to.ties);
    const Shares slides (from.slides, to.slides);
    const Shares accents (from.accents, to.accents);
    const Shares roots (from.roots, to.roots);

    const int root = scale.root;
    const int n = gs::count (pattern);
    const auto in = played (pattern);
    const int home = homeBand (in, n, root);
    const auto rootless = weightsWithoutRoot (scale, weights);
    auto out = in;

    bool sounds = false;
    bool removed = false; // the previous note was just turned into a rest
    u8 lastPitch = 24;

    for (int i = 0; i < n; ++i)
    {
        const auto h = [seed, i] (int s) { return gs::draw (seed, i, s); };
        const auto& o = in[(size_t) i];
        auto& w = out[(size_t) i];

        if (o.kind == Played::rest)
        {
            removed = false;
            if (! (density.gain > h (salts::sounds)))
            {
                sounds = false;
                continue;
            }

            int degree = pickDegree (h (salts::degree), scale, weights);
            if (to.roots > gs::rootRank (seed, i))
                degree = 0;
            w = Played { Played::note, -1, (u8) pitchFor (degree, h (salts::octave), scale, to), false, false };
        }
        else if (o.kind == Played::note)
        {
            if (density.lose > h (salts::sounds))
            {
                w = Played {};
                removed = true;
                sounds = false;
                continue;
            }
            removed = false;
        }
        else
        {
            // A tie whose note went away (or never sounded) would hang on
            // nothing: it goes too.
            if (removed || ! sounds)
            {
                w = Played {};
                sounds = false;
                continue;
            }

            if (! (ties.lose > 1.0 - musicalRank (seed, i, salts::tie)))
                continue;

            w = Played { Played::note, -1, lastPitch, false, false };
        }

        // A sounding note.
        if (sounds && ties.gain > musicalRank (seed, i, salts::tie))
        {
            w = Played { Played::tie, -1, 0, false, false };
            continue;
        }

        shapeFlag (w.accent, accents, musicalRank (seed, i, salts::accent));
        shapeFlag (w.slide, slides, musicalRank (seed, i, salts::slide));
        sounds = true;
        lastPitch = w.pitch;

        // Roots and octaves are reshaped only on the input's own notes;
        // notes made above already follow the new settings.
        if (o.kind != Played::note || (o.pitch & 0x7F) > 48)
            continue;

        {
            const int p = o.pitch & 0x7F;
            const int c = floorMod (p - root, 12);
            const double rank = gs::rootRank (seed, i);

            if (c != 0 && roots.gain > rank)
            {
                w.pitch = (u8) foldInto0To48 (p - c);
            }
            else if (c == 0 && roots.lose > 0.0 && roots.lose >= 1.0 - rank)
            {
                const int d = pickDegree (h (salts::degree), scale, rootless);
                if (d > 0)
                    w.pitch = (u8) foldInto0To48 (p + d);
            }
        }

        const int p = w.pitch & 0x7F;
        if (p <= 48)
        {
            const int c = floorMod (p - root, 12);
            const int band = floorDiv (p - root, 12);
            const Shares share (from.octaveShares[(size_t) c], to.octaveShares[(size_t) c]);

            if (share.gain > h (salts::slideFlip))
            {
                const auto choices = gs::octaveChoices (root, c, band, to.octaveBits);
                if (choices.count > 0)
                    w.pitch = (u8) (root + 12 * choices.pick (h (salts::octave)) + c);
            }
            else if (band != home && share.lose > 1.0 - h (salts::slideFlip))
            {
                const int homePitch = root + 12 * home + c;
                if (homePitch >= 0 && homePitch <= 48)
                    w.pitch = (u8) homePitch;
            }
        }

        lastPitch = w.pitch;
    }

    return packPlayed (pattern, out);
}

} // namespace zarn::domain
