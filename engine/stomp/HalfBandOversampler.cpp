#include "engine/stomp/HalfBandOversampler.h"

#include "engine/Float4.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>

namespace stomp::dsp
{
namespace
{
using zarn::audio::simd::Float4;
using zarn::audio::simd::load;

constexpr int lanes = 4;

void store (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

/** Keeps the last `keep` values of a history that now holds keep + n. */
void slide (std::vector<float>& history, int keep, int n) noexcept
{
    std::memmove (history.data(), history.data() + n, (size_t) keep * sizeof (float));
}
} // namespace

HalfBandOversampler::HalfBand HalfBandOversampler::makeHalfBand (float transitionWidth, float stopbandDb)
{
    const auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* taps = fir->getRawCoefficients();

    HalfBand h;
    h.order = (int) fir->getFilterOrder();
    h.reach = h.order / 2;
    // The centre sits between two even-phase inputs only when the half
    // order is odd, which the equiripple half-band design always gives.
    jassert (h.order % 2 == 0 && h.reach % 2 == 1);
    for (int k = 0; k < h.reach; k += 2)
        h.pairTaps.push_back (taps[k]);
    h.centreTap = taps[h.reach];
    return h;
}

HalfBandOversampler::HalfBandOversampler (int numStages, int maxBlockSize)
    : maxBlock (std::max (1, maxBlockSize))
{
    numStages = std::clamp (numStages, 1, 3);
    stages.resize ((size_t) numStages);
    for (int n = 0; n < numStages; ++n)
    {
        // The framework's maximum-quality settings for stage n.
        const auto twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[(size_t) n];
        stage.upFilter = makeHalfBand (twUp, -90.0f + 10.0f * (float) n);
        stage.downFilter = makeHalfBand (twDown, -75.0f + 10.0f * (float) n);
        stage.centreDelay = stage.downFilter.reach / 2 + 1;

        const auto in = maxBlock << n; // this stage's input, at its input rate
        for (size_t c = 0; c < maxChannels; ++c)
        {
            stage.upHistory[c].assign ((size_t) (stage.upFilter.reach + in + lanes), 0.0f);
            stage.evenHistory[c].assign ((size_t) (stage.downFilter.reach + in + lanes), 0.0f);
            stage.oddHistory[c].assign ((size_t) (stage.centreDelay + in + lanes), 0.0f);
            stage.output[c].assign ((size_t) (2 * in), 0.0f);
        }
    }
}

float HalfBandOversampler::latency() const noexcept
{
    auto total = 0.0f;
    int order = 1;
    for (const auto& stage : stages)
    {
        order *= 2;
        total += (float) (stage.upFilter.order + stage.downFilter.order) * 0.5f / (float) order;
    }
    return total;
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (size_t c = 0; c < maxChannels; ++c)
            for (auto* v : { &stage.upHistory[c], &stage.evenHistory[c], &stage.oddHistory[c], &stage.output[c] })
                std::fill (v->begin(), v->end(), 0.0f);
}

void HalfBandOversampler::copyFirstToSecond() noexcept
{
    for (auto& stage : stages)
        for (auto* line : { &stage.upHistory, &stage.evenHistory, &stage.oddHistory })
            std::copy ((*line)[0].begin(), (*line)[0].end(), (*line)[1].begin());
}

// One up stage: for each input x[i] the framework's filter puts 2 x[i] at the
// end of its even-phase line and gives
//   y[2i]     = sum over t of (h[i + t] + h[i + L - t]) tap[2t], in t order,
//   y[2i + 1] = h[i + (L + 1) / 2] tap[L],
// where h is the line of doubled inputs, oldest first, with L = order / 2
// older inputs before x[0].
void HalfBandOversampler::upStage (Stage& stage, const float* in, int c, int n) noexcept
{
    const auto& f = stage.upFilter;
    const auto reach = f.reach;
    auto& history = stage.upHistory[(size_t) c];
    auto* h = history.data();
    for (int i = 0; i < n; ++i)
        h[reach + i] = 2.0f * in[i];

    const auto* taps = f.pairTaps.data();
    const auto numTaps = (int) f.pairTaps.size();
    const auto centre = f.centreTap;
    const auto centreAt = (reach + 1) / 2;
    auto* out = stage.output[(size_t) c].data();
    // The last group of four may run past the block: its extra lanes read
    // the history's spare room and are dropped.
    for (int i = 0; i < n; i += lanes)
    {
        Float4 even {};
        for (int t = 0; t < numTaps; ++t)
            even += (load (h + i + t) + load (h + i + reach - t)) * taps[t];
        const auto odd = load (h + i + centreAt) * centre;

        const auto count = std::min (lanes, n - i);
        for (int j = 0; j < count; ++j)
        {
            out[2 * (i + j)] = even[j];
            out[2 * (i + j) + 1] = odd[j];
        }
    }
    slide (history, reach, n);
}

// One down stage: the even-phase inputs u[2i] go through the symmetric pairs
// as above, the odd-phase ones u[2i + 1] through the centre tap after a
// delay of L / 2 + 1 pairs:
//   y[i] = sum over t of (e[i + t] + e[i + L - t]) tap[2t], in t order,
//          then + o[i] tap[L].
void HalfBandOversampler::downStage (Stage& stage, const float* in, float* out, int c, int n) noexcept
{
    const auto& f = stage.downFilter;
    const auto reach = f.reach;
    const auto delay = stage.centreDelay;
    auto& evenHistory = stage.evenHistory[(size_t) c];
    auto& oddHistory = stage.oddHistory[(size_t) c];
    auto* e = evenHistory.data();
    auto* o = oddHistory.data();
    for (int i = 0; i < n; ++i)
    {
        e[reach + i] = in[2 * i];
        o[delay + i] = in[2 * i + 1];
    }

    const auto* taps = f.pairTaps.data();
    const auto numTaps = (int) f.pairTaps.size();
    const auto centre = f.centreTap;
    for (int i = 0; i < n; i += lanes)
    {
        Float4 sum {};
        for (int t = 0; t < numTaps; ++t)
            sum += (load (e + i + t) + load (e + i + reach - t)) * taps[t];
        sum += load (o + i) * centre;

        if (n - i >= lanes)
            store (out + i, sum);
        else
            for (int j = 0; j < n - i; ++j)
                out[i + j] = sum[j];
    }
    slide (evenHistory, reach, n);
    slide (oddHistory, delay, n);
}

void HalfBandOversampler::up (const float* const* input, int channels, int n) noexcept
{
    n = std::clamp (n, 0, maxBlock);
    channels = std::clamp (channels, 0, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        const float* in = input[c];
        auto count = n;
        for (auto& stage : stages)
        {
            upStage (stage, in, c, count);
            in = stage.output[(size_t) c].data();
            count *= 2;
        }
    }
}

void HalfBandOversampler::down (float* const* output, int channels, int n) noexcept
{
    n = std::clamp (n, 0, maxBlock);
    channels = std::clamp (channels, 0, maxChannels);
    for (int c = 0; c < channels; ++c)
    {
        for (auto s = stages.size() - 1; s > 0; --s)
            downStage (stages[s], stages[s].output[(size_t) c].data(), stages[s - 1].output[(size_t) c].data(), c, n << s);
        downStage (stages[0], stages[0].output[(size_t) c].data(), output[c], c, n);
    }
}
} // namespace stomp::dsp
