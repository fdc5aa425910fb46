#pragma once

// What a host says at a block's start, and what the sequencer takes from it:
// a tempo in quarter notes a minute and a place in quarter notes. Hosts count
// in their own ways, written down here beside the code that reads them (the
// tests hold a table of what real hosts sent):
//
// - VST3 (through JUCE's wrapper): the song's place in quarter notes and the
//   tempo in quarter notes a minute. Ardour 7.3 rounds the place to 1/1920 of
//   a quarter note and reports a ramp's first tempo all through the ramp.
// - LV2, as its time vocabulary defines it and JACK's transport counts (jalv hands
//   on what the JACK timebase master gives): time:barBeat and time:beat in
//   beats of time:beatUnit, the tempo (time:beatsPerMinute) in those beats a
//   minute; a beat is rounded down to a tick, 1/1920 of it. In 6/8 at 120
//   quarter notes a minute, barBeat 4.5 is the fifth eighth and a half, and
//   the tempo is 240.
// - Ardour 7.3's LV2 reports (they carry Ardour's own time#scale key):
//   time:barBeat is the beat of time:beatUnit plus ticks of a quarter note
//   (1920 a quarter note, rounded to the nearest): in 7/8 at 120, sample 6000
//   is barBeat 0.25 (bar 1, beat 1, tick 480) and sample 12000 is 1.0. Its
//   tempo counts the note its tempo marker counts, which the report does not
//   say: quarter notes in a new session (120 in 7/8), eighths for a marker in
//   eighths (240). In a meter of half notes or longer, Ardour 7.3's own bars
//   and beats are wrong (bbt_at gives 1|2|0 at quarter note 1 and again at
//   quarter note 2 in 2/2, and its first bar holds 3 quarter notes): only the
//   place within the quarter note is taken from them (its ticks count each
//   quarter note from the bar line again).
//
// JUCE's LV2 wrapper sees none of time:barBeat: a configure-time change to it
// (cmake/KelvaneJucePatches.cmake) hands every key on as the host sent it,
// through a play head that is also a HostReportSource.
//
// Neither jalv nor Ardour sends time:beat, only the bar and the beat within
// it: the place counts every bar before at the meter reported now, which
// stands off the song's quarter notes where an earlier bar had another meter.
// A start takes the bars as they stand; the count (SampleTimeline) holds its
// footing while it rolls through a change of meter.

#include <cstdint>
#include <optional>

namespace zarn::seq
{
/** Whose way of counting a report follows. */
enum class HostConvention
{
    quarterNotes, // the place and the tempo in quarter notes (VST3)
    lv2, // LV2's time:Position as specified, as JACK counts: beats of time:beatUnit
    ardour, // Ardour 7.3's time:Position: beats of time:beatUnit with ticks of a quarter note
};

/** What a host reported for the block about to play, key by key as it said
    it (LV2: the time:Position keys; VST3: the framework's play head). */
struct HostReport
{
    HostConvention convention = HostConvention::quarterNotes;
    bool playing = false;
    std::optional<std::int64_t> frame; // the host's sample
    std::optional<double> tempo; // in the convention's beats a minute
    std::optional<double> quarters; // quarter notes since the song's start (VST3)
    std::optional<double> beat; // time:beat: beats since the song's start
    std::optional<std::int64_t> bar; // time:bar, from 0
    std::optional<double> barBeat; // time:barBeat
    std::optional<double> beatsPerBar; // time:beatsPerBar
    std::optional<double> beatUnit; // time:beatUnit: 4 a quarter note, 8 an eighth
};

/** A place the host gives, in quarter notes. */
struct HostPlace
{
    enum class Kind
    {
        song, // quarter notes since the song's start
        bars, // every bar before counted at the meter reported now
        withinQuarter, // only the place within a quarter note counted from the bar line, from 0 to 1
    };

    double position = 0.0;
    Kind kind = Kind::song;
    double barLength = 0.0; // bars, withinQuarter: quarter notes in a bar of the meter reported now
    double beatLength = 1.0; // quarter notes in a beat of the meter reported now (a quarter note where it is not known)
    double rounding = 1.0 / 1920.0; // how far (quarter notes) the host rounds it, at most
    bool roundedDown = false; // the host rounds it down (the true place lies within `rounding` after it), else to the nearest
};

/** What the sequencer takes from a report. */
struct HostQuarters
{
    std::optional<double> tempo; // quarter notes a minute
    std::optional<HostPlace> place;
};

/** A report in quarter notes, by its host's convention. Numbers that are not
    finite, and a meter without beats, count as not given. */
HostQuarters inQuarterNotes (const HostReport&) noexcept;

/** A play head that also hands on what the host said (the LV2 wrapper's). */
class HostReportSource
{
public:
    /** What the host reported for the block about to play; nothing when it
        reported nothing for it. */
    virtual std::optional<HostReport> hostReport() const noexcept = 0;

protected:
    ~HostReportSource() = default;
};
} // namespace zarn::seq
