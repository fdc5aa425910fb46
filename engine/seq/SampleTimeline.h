#pragma once

// Where a host that tells its place only as a time in samples stands, in
// quarter notes. JUCE's LV2 wrapper hands the plug-in no quarter-note
// position: only the host's sample ("frame"), whether it plays and its tempo,
// and through some hosts (jalv) only on the blocks where the transport
// starts, stops, jumps or changes tempo. The host's tempo map is never seen,
// so the position is counted: from each report on, block after block, at the
// tempo that held over each stretch.
//
// - A report at the sample where the count stands (or a start where the
//   host stopped) goes on counting. When it brings a new tempo, the change
//   took effect on the last whole beat the previous block crossed (a host's
//   tempo changes sit on beats and bars), or at the block's start when it
//   crossed none.
// - A report anywhere else is a jump. Its place is read from the stretches
//   of the host's time counted so far, so that a loop or a return to a place
//   already played lands on the host's grid even across tempo changes; from
//   the nearest stretch beside it when that ran at the reported tempo; and
//   otherwise as if the reported tempo had held since sample 0. A block is
//   taken into the stretches only once the next one began without a tempo
//   change (or up to a change reported then): a jump may cut it short.
// - A stretch counted at another tempo than the host reports there means
//   the host's tempo map changed: what was counted is forgotten.
//
// Audio thread; a plain value of fixed size that allocates nothing.

#include <array>
#include <cstdint>

namespace zarn::seq
{
class SampleTimeline final
{
public:
    /** The host reports that the block about to be played begins at its
        sample `frame`, at `bpm` (above 0), at `sampleRate` (above 0).
        Returns the quarter-note position of the block's first sample. */
    double report (std::int64_t frame, double bpm, double sampleRate) noexcept;

    /** Whether a count runs: a block without a report goes on from it. */
    [[nodiscard]] bool isCounting() const noexcept { return counting; }

    /** The quarter-note position and the tempo of the next block's first
        sample while a count runs. */
    [[nodiscard]] double position() const noexcept { return ppq; }
    [[nodiscard]] double tempo() const noexcept { return bpm; }

    /** The block of `numSamples` begun at the reported or counted position
        has been played: the count moves on by it. */
    void advance (int numSamples) noexcept;

    /** The host stopped: blocks without a report no longer count on. A
        report where the count stood goes on from there; any other starts a
        new count. What was counted so far stays known. */
    void stop() noexcept;

    /** Forgets everything (a new sample rate, a new preparation). */
    void reset() noexcept;

    /** How many stretches of the host's time are known. */
    [[nodiscard]] int numStretches() const noexcept { return numKnown; }

    static constexpr int maxStretches = 64;

private:
    /** A stretch of the host's samples, [start, end), that ran at `bpm` from
        `ppq` at `start`. */
    struct Stretch
    {
        double start = 0.0, end = 0.0;
        double ppq = 0.0;
        double bpm = 0.0;
    };

    double ppqAt (const Stretch&, double frame) const noexcept;
    double relocate (double frame, double reportedBpm) noexcept;
    /** Takes [start, end) at `bpm` from `ppqAtStart` into the known stretches,
        over whatever was known there. */
    void learn (double start, double end, double ppqAtStart, double bpm) noexcept;
    /** The current stretch and a neighbour on the same line become one. */
    void joinNeighbours() noexcept;
    void remove (int index) noexcept;
    int insertAt (int index) noexcept;

    bool counting = false;
    bool stood = false; // `frame` and `ppq` hold where a count stood
    double frame = 0.0; // the host's sample of the next block's first sample
    double ppq = 0.0; // quarter notes at `frame`
    double bpm = 0.0;
    double rate = 0.0; // samples per second
    // The last block, counted but not yet known: it ended at `frame`.
    bool previousBlock = false;
    double previousFrame = 0.0;
    double previousPpq = 0.0;

    std::array<Stretch, maxStretches> known {}; // sorted by start, not overlapping
    int numKnown = 0;
    int current = -1; // the stretch the count extends
};
} // namespace zarn::seq
