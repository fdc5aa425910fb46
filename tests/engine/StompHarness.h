#pragma once

// Signals and measurements for the pedal and pedalboard tests: sines, levels
// in dB over a window, and a board driven in blocks of 32 with the same
// signal in both channels.

#include "engine/stomp/Board.h"
#include "engine/stomp/Pedal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvane::test
{
inline std::vector<float> sine (double hz, double amplitude, int n, double sampleRate = 48000.0)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * i / sampleRate));
    return out;
}

/** The RMS level of x[from, to) in dB. */
inline double rmsDb (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (std::max (sum / (to - from), 1e-30));
}

inline float peakOf (const std::vector<float>& x, int from, int to)
{
    float p = 0.0f;
    for (int i = from; i < to; ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

/** Runs a pedal over both channels (the same input) in blocks; gives the left output. */
inline std::vector<float> renderPedal (stomp::dsp::Pedal& pedal, std::vector<float> x, float drive, float character, int block = 256)
{
    std::vector<float> right = x;
    for (size_t start = 0; start < x.size(); start += (size_t) block)
    {
        const auto n = (int) std::min ((size_t) block, x.size() - start);
        pedal.process (x.data() + start, right.data() + start, n, drive, character);
    }
    return x;
}

/** Runs a board over a mono signal copied to both channels, 32 samples a call. */
inline std::vector<float> renderBoard (stomp::dsp::Board& board, std::vector<float> x, const stomp::dsp::Board::Settings& settings)
{
    std::vector<float> right = x;
    for (size_t start = 0; start < x.size(); start += stomp::dsp::Board::blockLimit)
    {
        const auto n = (int) std::min ((size_t) stomp::dsp::Board::blockLimit, x.size() - start);
        board.process (x.data() + start, right.data() + start, n, settings);
    }
    return x;
}

/** Settings with one pedal in slot 1 and every other slot empty. */
inline stomp::dsp::Board::Settings onePedal (int id, float drive = 0.5f, float character = 0.5f, float level = 0.0f, int oversampling = 0)
{
    stomp::dsp::Board::Settings s;
    s.slots[0] = { id, true, drive, character, level };
    s.oversampling = oversampling;
    return s;
}
} // namespace kelvane::test
