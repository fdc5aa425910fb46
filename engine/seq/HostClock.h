#pragma once

// Where a host's transport stands at each block: the one place that turns
// what a host reports (engine/seq/HostReport.h: its sample, its tempo, its
// place in quarter notes or in bars and beats, in its own units) into the
// quarter-note position and the tempo the sequencer plays. Both plug-in
// formats go through it by the same rule:
//
// - A host that reports its sample and tempo while it plays is counted on
//   from its reports (engine/seq/SampleTimeline: stretch by stretch, at the
//   pace its place shows, held to its place within its rounding). A block
//   without a report goes on from the last where the host reports only now
//   and then (JUCE's LV2 wrapper hands on what the host sent, and jalv sends
//   only when its transport starts, stops, jumps or changes tempo). A report
//   that gives the same sample and place as the block before, or the same
//   place while its sample moved on, says nothing new: the count goes on.
// - A host that gives its place in quarter notes but not its sample: the
//   place holds, and one that stays the same over several blocks while the
//   host plays is counted on from where it was reported, at the tempo then.
// - Anything else does not play.
//
// Audio thread: a plain value of fixed size that allocates nothing; `reset`
// on a new preparation.

#include "engine/seq/HostReport.h"
#include "engine/seq/SampleTimeline.h"

#include <cstdint>
#include <optional>

namespace zarn::seq
{
class HostClock final
{
public:
    /** What a block plays by. */
    struct Block
    {
        bool playing = false; // the host plays, with a position
        double position = 0.0; // quarter notes at the block's first sample (0 when it gives none)
        double tempo = 0.0; // quarter notes a minute as the count goes (0 when the host gives none)
        double readPast = 0.0; // quarter notes the position stands past the host's place (SampleTimeline::readPast)
    };

    /** The block of `numSamples` (above 0) about to play at `sampleRate`:
        `report` is what the host reported for it, none when it said nothing;
        `nowAndThen` that the host reports only now and then, so a block
        without a report goes on from the last; `fallbackTempo` the tempo to
        count a place on at where the host gives none. */
    Block follow (const std::optional<HostReport>& report, bool nowAndThen, double sampleRate, int numSamples, double fallbackTempo) noexcept;

    /** Forgets everything (a new preparation). */
    void reset() noexcept { *this = HostClock {}; }

    /** The count behind it, for tests. */
    [[nodiscard]] const SampleTimeline& count() const noexcept { return timeline; }

private:
    SampleTimeline timeline;

    // The last report the count took, and whether it was the last block's.
    bool lastValid = false;
    std::int64_t lastFrame = 0;
    std::optional<double> lastPlace;

    // A place in quarter notes without a sample: as last reported, and how
    // far the blocks have gone since.
    struct Held
    {
        bool valid = false;
        double reported = 0.0;
        std::int64_t samplesSince = 0;
        double tempo = 120.0; // the tempo it is counted on at
    };
    Held held;
};
} // namespace zarn::seq
