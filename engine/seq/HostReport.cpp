#include "engine/seq/HostReport.h"

#include <cmath>

namespace zarn::seq
{
namespace
{
std::optional<double> finite (const std::optional<double>& value) noexcept
{
    return value.has_value() && std::isfinite (*value) ? value : std::nullopt;
}

// A tick of a host that counts 1/1920 of a beat, in quarter notes, with the
// float in which LV2 carries a beat (a bar's last beats at bar 10,000 of 7/4
// still round to well under 1e-6).
double ticksOf (double quartersPerBeat) noexcept
{
    return quartersPerBeat / 1920.0 + 1.0e-6;
}
} // namespace

HostQuarters inQuarterNotes (const HostReport& report) noexcept
{
    HostQuarters result;
    const auto tempo = finite (report.tempo);

    if (report.convention == HostConvention::quarterNotes)
    {
        result.tempo = tempo;
        if (const auto quarters = finite (report.quarters))
            result.place = HostPlace { *quarters, HostPlace::Kind::song, 0.0, 1.0, ticksOf (1.0) };
        return result;
    }

    // LV2: the meter's beat unit; without one, quarter notes.
    const auto unit = finite (report.beatUnit);
    const auto quartersPerBeat = unit.has_value() && *unit > 0.0 ? 4.0 / *unit : 1.0;
    const auto beatsPerBar = finite (report.beatsPerBar);
    const auto barBeat = finite (report.barBeat);
    const bool hasBars = report.bar.has_value() && barBeat.has_value() && beatsPerBar.has_value() && *beatsPerBar > 0.0;
    const auto barLength = hasBars ? *beatsPerBar * quartersPerBeat : 0.0;

    if (report.convention == HostConvention::ardour)
    {
        // The tempo counts the note of Ardour's tempo marker, which is not
        // reported: taken as quarter notes (a new session's); the count goes
        // at the pace of Ardour's beats from the second block it reports on.
        result.tempo = tempo;
        if (! hasBars)
            return result;

        // Beats of the beat unit, plus ticks of a quarter note.
        const auto whole = std::floor (*barBeat);
        const auto ticks = *barBeat - whole;
        if (quartersPerBeat > 1.0)
            result.place = HostPlace { ticks, HostPlace::Kind::withinQuarter, barLength, 1.0, ticksOf (1.0) };
        else
            result.place = HostPlace { (double) *report.bar * barLength + whole * quartersPerBeat + ticks, HostPlace::Kind::bars, barLength, quartersPerBeat, ticksOf (1.0) };
        return result;
    }

    // LV2 and JACK: beats of the beat unit throughout. JACK's bars and beats
    // are rounded down to a tick: the true place lies within the tick after
    // them.
    if (tempo.has_value())
        result.tempo = *tempo * quartersPerBeat;
    if (const auto beat = finite (report.beat))
        result.place = HostPlace { *beat * quartersPerBeat, HostPlace::Kind::song, 0.0, quartersPerBeat, ticksOf (quartersPerBeat) };
    else if (hasBars)
        result.place = HostPlace { ((double) *report.bar * *beatsPerBar + *barBeat) * quartersPerBeat, HostPlace::Kind::bars, barLength, quartersPerBeat,
                                   ticksOf (quartersPerBeat), true };
    return result;
}
} // namespace zarn::seq
