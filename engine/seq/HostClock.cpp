/*
 * Turns each block's optional host report into a play state, position and tempo, using one of two
 * counts that never run together. A report with a sample and a tempo above 0 drives the timeline;
 * a whole place without them drives the held count, and each path ends the other. Positions are
 * read before the count moves on by numSamples, so blocks must come once each, in order.
 */
#include "engine/seq/HostClock.h"

#include <algorithm>

namespace zarn::seq
{
HostClock::Block HostClock::follow (const std::optional<HostReport>& report, bool nowAndThen, double sampleRate, int numSamples, double fallbackTempo) noexcept
{
    Block block;
    const bool lastBlockReported = lastValid;
    // Only a block whose report drives the timeline sets this again, so a report after a silent
    // block is never taken for a repeat.
    lastValid = false;

    if (! report.has_value())
    {
        held.valid = false;
        if (nowAndThen && timeline.isCounting())
        {
            block = { true, timeline.position(), timeline.tempo() };
            timeline.advance (numSamples);
        }
        else
        {
            timeline.stop();
        }
        return block;
    }

    const auto quarters = inQuarterNotes (*report);
    block.tempo = quarters.tempo.has_value() ? std::max (0.0, *quarters.tempo) : 0.0;
    const auto& place = quarters.place;
    const auto placeNow = place.has_value() ? std::optional<double> (place->position) : std::nullopt;

    if (report->playing && report->frame.has_value() && block.tempo > 0.0)
    {
        held.valid = false;
        lastValid = true;
        // Two absent places compare equal, so a repeated sample alone is enough here.
        if (lastBlockReported && *report->frame == lastFrame && placeNow == lastPlace && timeline.isCounting())
        {
            // The host's play head has not moved since the last block.
            block = { true, timeline.position(), timeline.tempo() };
            timeline.advance (numSamples);
            return block;
        }

        // A place that has not moved while the host's sample did is stale.
        auto given = place;
        if (lastBlockReported && placeNow.has_value() && placeNow == lastPlace)
            given.reset();
        lastFrame = *report->frame;
        // Stored even when withheld above, so a place stuck for several blocks stays withheld.
        lastPlace = placeNow;

        block.position = timeline.report (*report->frame, block.tempo, sampleRate, given);
        block.tempo = timeline.tempo();
        block.readPast = timeline.readPast();
        block.playing = true;
        timeline.advance (numSamples);
        return block;
    }

    timeline.stop();
    const bool whole = place.has_value() && place->kind != HostPlace::Kind::withinQuarter;
    if (whole)
        block.position = place->position;
    if (! report->playing || ! whole)
    {
        held.valid = false;
        return block;
    }

    // A place without the host's sample: one that stays the same over
    // several blocks is counted on from where it was reported.
    if (held.valid && place->position == held.reported)
        block.position = held.reported + (double) held.samplesSince * held.tempo / 60.0 / sampleRate;
    else
        held = { true, place->position, 0, block.tempo > 0.0 ? block.tempo : fallbackTempo };
    // At 120, 48000 Hz and 512 samples, a place held at 8 plays at 8, then 8.0213.
    held.samplesSince += numSamples;
    block.playing = true;
    return block;
}
} // namespace zarn::seq
