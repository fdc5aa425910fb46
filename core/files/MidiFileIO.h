#pragma once

// Standard MIDI files in and out.
//
// `write` turns named patterns into one file (format 1, one track, 96 ticks a
// quarter), one pattern after another, each opened by a marker such as
// "1-A1, 16 steps, straight" that names it and records its step count and
// timing. `read` turns any Standard MIDI File into regions, one per marker (or
// one per bar when there are none), each with its notes in ticks; then
// `zarn::fileformat::notesToPattern` (NoteImport.h) fits one region onto a
// pattern.
//
// Both are pure functions of their arguments, built on JUCE's MIDI file
// classes; they hold no state and may run on any thread.

#include "core/domain/Pattern.h"
#include "core/files/NoteImport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zarn::midifile
{
/** Files above this size are refused before they are parsed: it is far
    beyond any file whose notes could sensibly go into patterns, and it keeps
    the reader's work bounded. */
constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

/** Ticks beyond this are refused, so every tick, length and region end of a
    read stays well inside 32 bits. */
constexpr std::int64_t maxTick = std::int64_t { 1 } << 30;

/** One pattern to export: callers pass the slot's short name ("1-A1") and the
    pattern as heard (muted steps already rests). */
struct Named
{
    juce::String name;
    zarn::domain::Pattern pattern;
};

/** One pattern found in a file. `stepCount` is 1-16 from the marker, 0 when
    the marker gave none; `triplet` is 1 triplet, 0 straight, -1 not given. */
struct Region
{
    juce::String name;
    std::vector<zarn::fileformat::MidiNote> notes;
    int lengthTicks = 0;
    int stepCount = 0;
    int triplet = -1;
};

struct ReadResult
{
    std::vector<Region> regions;
    int ticksPerQuarter = 96;
    /** Empty unless the file was refused; then there are no regions. A file
        without notes gives no regions and no error. */
    juce::String error;
    /** One line for every note the read left out (those past the two bars a
        marker's region may span), in file order. */
    std::vector<juce::String> notes;
};

/** The bytes of one file holding the patterns in order, at `bpm` (limited to
    at most 400; below 20 the tempo is written as 20). */
[[nodiscard]] juce::MemoryBlock write (const std::vector<Named>& patterns, double bpm);

/** Reads a file (also inside a RIFF wrapper). Never throws: a file that is
    not a Standard MIDI File, counts SMPTE frames, is too large, runs too
    long or holds a channel message with a data byte of 128 or more is
    refused with one error text, and then nothing is read. */
[[nodiscard]] ReadResult read (const juce::MemoryBlock& bytes);

} // namespace zarn::midifile
