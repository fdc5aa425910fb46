#include "engine/stomp/FoldPedal.h"

namespace stomp::dsp
{
FoldPedal::FoldPedal()
{
    setSampleRate (48000.0);
}

float FoldPedal::fold (float x, float g, float h) noexcept
{
    constexpr auto piF = (float) pi;
    auto s = std::sin (x * piF * 0.5f * g);
    const auto whole = std::clamp ((int) h, 1, 6);
    for (int k = 1; k < whole; ++k)
        s = std::sin (piF * s);
    const auto fraction = h - std::floor (h);
    if (whole < 6 && fraction > 0.0f)
        s += (std::sin (piF * s) - s) * fraction;
    return s;
}

void FoldPedal::setSampleRate (double newRate)
{
    sampleRate = newRate;
    c5 = smoothingCoefficient (sampleRate);
    dcCut = onePoleCoefficient (15.0, sampleRate);
}

void FoldPedal::reset()
{
    for (auto& d : dc)
        d.clear();
    gain.reset();
    folds.reset();
}

void FoldPedal::process (float* left, float* right, int n, float drive, float character)
{
    const auto gainTarget = dbToGain (30.0f * std::clamp (drive, 0.0f, 1.0f));
    const auto foldsTarget = 1.0f + 5.0f * std::clamp (character, 0.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto g = gain.next (gainTarget, c5);
        const auto h = folds.next (foldsTarget, c5);
        const auto l = fold (left[i], g, h);
        const auto r = fold (right[i], g, h);
        left[i] = dc[0].highPass (l, dcCut) * 0.5f;
        right[i] = dc[1].highPass (r, dcCut) * 0.5f;
    }
}
} // namespace stomp::dsp
