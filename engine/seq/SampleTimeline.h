#pragma once

// Where a host that reports its place only now and then stands, in quarter
// notes. JUCE's LV2 wrapper hands the plug-in what the host sent at a block's
// start, and through some hosts (jalv) only on the blocks where the transport
// starts, stops, jumps or changes tempo: the host's sample ("frame"), whether
// it plays, its tempo, and from hosts that send it, its musical position (the
// bar and the beat within it). The position is counted from each report on,
// block after block, at the tempo that held over each stretch.
//
// - Where the host reports its musical position, that position holds. A host
//   counts it in ticks (1/1920 of a beat in JACK's timebase masters and in
//   Ardour) and rounds it down or to the nearest tick: finer than a block but
//   coarser than a sample. While the count stands from half a tick before
//   the host's place to a tick after it (half a tick where the host reports
//   block after block at one tempo) it goes on, so that a tempo step on a
//   beat stays on its sample; otherwise, or where the count had to guess, it
//   starts again from the host's place. A place the host rounded down is
//   taken in the middle of its tick, so that a start lands within half a
//   tick of the true place. Where a count that knew its place
//   stood further off than a few of the host's ticks, the host's tempo map
//   changed and what was counted before is forgotten; unless it went on at a
//   tempo the host reported but its place has not shown yet (Ardour reports
//   a tempo marker's own note, not always a quarter note): then only what
//   was counted at that tempo is.
// - A start or a jump (any report but one where the count stands) takes
//   its place from that report alone, never from what was played before:
//   a located start plays as a fresh instance started there. A host that
//   gives its bar and beat but no place in quarter notes (jalv, Ardour's LV2
//   reports) counts every bar before at the meter it reports now, so after
//   a change of meter a start counts the bars before at the meter reported
//   there. A host that gives only the place within the quarter note
//   (Ardour's bars in 2/2, counted from the bar line) gives its quarter
//   note by its sample at the reported tempo, to the nearest. What was
//   counted before tells only whether the host's tempo map changed.
// - Rolling on, the count holds its footing: where the host's bars move by
//   a whole number of sixteenths (at a change of meter) the count goes on
//   on the sixteenth it stands on, so that no note is struck twice or left
//   out, and the host's bars hold it within that sixteenth. Rolled into, a
//   place may therefore play other steps than started there, as jalv tells
//   nothing at a change of meter.
// - A report at the sample where the count stands (or a start where the host
//   stopped) goes on counting. When it brings a new tempo:
//   - after a block whose own report changed the tempo the same way, the
//     tempo is ramping: the block just played ran steadily from the one tempo
//     to the other (the ramp's first change was taken as a step);
//   - otherwise the tempo stepped on the last whole beat the previous block
//     crossed (a host's tempo changes sit on beats and bars; where the host
//     gives its place, on the last beat of its meter that the place shows),
//     or at the block's start when it crossed none: a step off the beat is
//     known only to within a block.
// - Where the host gives no place, a report anywhere else is a jump whose
//   place is read from the stretches of the host's time counted so far, so that a loop or a return to a place
//   already played lands on the host's grid across tempo changes and ramps;
//   from the nearest stretch beside it when the tempo at its near end is the
//   reported one; and otherwise as if the reported tempo had held since
//   sample 0. A block is taken into the stretches only once the next one
//   began without a tempo change (or up to a change reported then): a jump
//   may cut it short.
// - A stretch counted at another tempo than the host reports there means the
//   host's tempo map changed: what was counted is forgotten.
// - A host that reports its beat on block after block without a new tempo
//   shows its pace: where its beats move on at another tempo than it reports
//   (Ardour reports a ramp's first tempo all through the ramp), the count
//   goes at the tempo its beats show over the last 85 ms since the last
//   jump or new tempo (beats that jump while the host's sample runs on,
//   beyond an eighth or eight times the tempo counted, count as a jump).
//
// Audio thread; a plain value of fixed size that allocates nothing.

#include "engine/seq/HostReport.h"

#include <array>
#include <cstdint>
#include <optional>

namespace zarn::seq
{
class SampleTimeline final
{
public:
    /** The host reports that the block about to be played begins at its
        sample `frame`, at `bpm` (quarter notes a minute, above 0), at
        `sampleRate` (above 0), and where it gives one, at the musical place
        `host`. Returns the quarter-note position of the block's first
        sample. */
    double report (std::int64_t frame, double bpm, double sampleRate, std::optional<HostPlace> host = std::nullopt) noexcept;

    /** Whether a count runs: a block without a report goes on from it. */
    [[nodiscard]] bool isCounting() const noexcept { return counting; }

    /** The quarter-note position and the tempo of the next block's first
        sample while a count runs (after a report, the block it reported). */
    [[nodiscard]] double position() const noexcept { return ppq; }
    [[nodiscard]] double tempo() const noexcept { return bpm; }
    /** How far (quarter notes) the last report's position stands past the
        host's place, read in the middle of the tick it was rounded down to:
        a step between the two is under the play head. 0 where the count did
        not take the host's place. */
    [[nodiscard]] double readPast() const noexcept { return pastHostPlace; }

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
    /** A stretch of the host's samples, [start, end), over which the tempo
        went from `bpmStart` to `bpmEnd`: held, or changing steadily. Between
        its ends the position is the cubic that meets both ends' positions and
        tempos, which is exact for a held tempo and for a steady ramp. */
    struct Stretch
    {
        double start = 0.0, end = 0.0;
        double ppqStart = 0.0, ppqEnd = 0.0;
        double bpmStart = 0.0, bpmEnd = 0.0;
        double slack = 0.0; // how far (quarter notes) it may stray from what was counted
    };

    double ppqAt (const Stretch&, double frame) const noexcept;
    double tempoAt (const Stretch&, double frame) const noexcept;
    /** Whether the stretch passes through `ppq` at `frame` at `bpm`. */
    bool passes (const Stretch&, double frame, double ppq, double bpm) const noexcept;
    /** How far (quarter notes) `joined` strays from the course of `part`,
        with what `part` strayed already; infinite when a tempo at its ends
        differs. */
    double strays (const Stretch& joined, const Stretch& part) const noexcept;
    /** Whether `joined` may stand for `a` and `b`; sets how far it strays. */
    bool join (Stretch& joined, const Stretch& a, const Stretch& b) const noexcept;
    /** The tempo the host's beats show where they show one, else the one it
        reports. */
    double pace() const noexcept;
    /** The tempo changed at the report where the count stands; `host` is
        the host's place there, where it gives one. Returns whether the count
        knows where the change took it. */
    bool changeTempo (double newBpm, const std::optional<HostPlace>& host) noexcept;
    /** How far (quarter notes, to the nearest sixteenth) the host's place
        stands from the count. */
    double sixteenthsApart (const HostPlace&) const noexcept;
    /** Where in the block just played the tempo changed to `newBpm`, by the
        host's place: the sample and the count there. False where its place
        tells nothing. */
    bool stepOnHostBeat (double newBpm, const std::optional<HostPlace>& host, double& stepAt, double& ppqThen) const noexcept;
    /** How far (quarter notes) past a place rounded down the middle of its
        tick lies: where the count takes it, the true place is best guessed
        there (within half a tick). */
    static double middleOfTick (const HostPlace&) noexcept;
    /** Where the count stands by the stretches counted so far, for a jump;
        `found` tells whether a stretch holds the place. With `hostBeat` the
        host's beat will tell whether its tempo map changed. */
    double relocate (double frame, double reportedBpm, bool hostBeat, bool& found) noexcept;
    /** The host's place in quarter notes while the count rolls on: held to
        the sixteenth the count stands on (bars of another meter before, a
        whole number of sixteenths off the host's bars). */
    double rolledOnto (const HostPlace&) const noexcept;
    /** The host's place in quarter notes at a start or a jump to `frame` at
        `reportedBpm`, from this report alone. */
    double startedAt (double frame, double reportedBpm, const HostPlace&) const noexcept;
    /** Whether the host may report `tempo` inside a known stretch: a tempo
        between those at its ends and at the ends of the stretches right
        beside it (a ramp's first block is counted as a step, its last as a
        whole block of ramp). */
    bool mayReport (int index, double tempo) const noexcept;
    /** What was known over [start, end) gives way, but the stretch `keep`;
        returns where `keep` is now. */
    int giveWay (double start, double end, int keep) noexcept;
    /** Takes a stretch into the known ones, over whatever was known there. */
    void learn (const Stretch&) noexcept;
    /** The current stretch and a neighbour on one line become one. */
    void joinNeighbours() noexcept;
    void forget() noexcept;
    void remove (int index) noexcept;
    int insertAt (int index) noexcept;

    bool counting = false;
    bool stood = false; // `frame` and `ppq` hold where a count stood
    double frame = 0.0; // the host's sample of the next block's first sample
    double ppq = 0.0; // quarter notes at `frame`
    double pastHostPlace = 0.0; // see readPast()
    double bpm = 0.0;
    double rate = 0.0; // samples per second
    // The last block, counted but not yet known: it ended at `frame`.
    bool previousBlock = false;
    double previousFrame = 0.0;
    double previousPpq = 0.0;

    // The last report that changed the tempo: where, which way, and from
    // where the count learnt what it counted at the new tempo.
    bool changed = false;
    double changedAt = 0.0;
    bool rose = false;
    double learntAtNewTempo = 0.0;
    bool tempoShown = false; // the host's place has shown the tempo the count goes at

    double reported = 0.0; // the tempo the host last reported

    // How far the host's place stood from the count at the last report that
    // gave one (whole sixteenths), and its kind and bar length then.
    bool footingKnown = false;
    double footing = 0.0;
    HostPlace::Kind footingKind = HostPlace::Kind::song;
    double footingBarLength = 0.0;
    double rounding = 1.0 / 1920.0; // how far the host's last place may stand from its true place (quarter notes)

    // The host's beats at the starts of the last blocks it reported on, since
    // the last jump or new tempo (a ring; `newestMark` the last).
    struct Mark
    {
        double frame = 0.0, ppq = 0.0;
    };
    static constexpr int maxMarks = 16;
    std::array<Mark, maxMarks> marks {};
    int numMarks = 0;
    int newestMark = 0;
    bool paced = false; // the count goes at the pace of the host's beats

    std::array<Stretch, maxStretches> known {}; // sorted by start, not overlapping
    int numKnown = 0;
    int current = -1; // the stretch the count extends
};
} // namespace zarn::seq
