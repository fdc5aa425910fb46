/*
 * Checks both directions of MIDI file exchange: write turns named patterns and a tempo into one
 * track, and read turns a file into regions of notes that notesToPattern can put back on steps.
 * The input comes from the exporter, from JUCE's writer or from bytes laid out by hand. A marker
 * event opens each written pattern and carries its name, step count and feel, which the reader
 * takes from there. At 96 ticks a quarter a straight step is 24 ticks, a triplet step 32 and a bar
 * 384; the expected numbers follow from these.
 */
#include "core/files/MidiFileIO.h"

#include "PatternText.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

using namespace zarn::midifile;
using zarn::domain::Pattern;
using zarn::domain::Played;
using zarn::fileformat::MidiNote;

using kelvane::test::note;
using kelvane::test::patternOf;
using kelvane::test::rest;
using kelvane::test::tie;

namespace
{
using Bytes = std::vector<int>;

// Reads through an unsigned pointer, so the ints run from 0 to 255 and compare equal to the hex
// values in the tests.
Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* d = static_cast<const juce::uint8*> (block.getData());
    return Bytes (d, d + block.getSize());
}

// Each int is narrowed to one byte, so values must lie between 0 and 255; a larger one would lose
// its upper bits without an error.
juce::MemoryBlock blockOf (const Bytes& bytes)
{
    juce::MemoryBlock block;
    for (auto b : bytes)
    {
        const auto byte = (juce::uint8) b;
        block.append (&byte, 1);
    }
    return block;
}

// The cast keeps a character above 127 from becoming a negative int where char is signed.
void append (Bytes& out, const std::string& text)
{
    for (auto c : text)
        out.push_back ((unsigned char) c);
}

/** A file built with JUCE's writer, for inputs the exporter never makes. */
juce::MemoryBlock fileWith (const juce::MidiMessageSequence& seq, int ticksPerQuarter)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (seq);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

// Takes the message by value, so the time stamp is set on a copy. JUCE keeps the sequence sorted
// by time stamp, so events may be added out of time order. Those at the same tick stay in the
// order they were added, which matters where two markers share a tick.
void add (juce::MidiMessageSequence& seq, juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    seq.addEvent (m);
}

// The last tick is where the note-off stands, not a length: a note from 10 to 20 is read back with
// length 10.
void addNote (juce::MidiMessageSequence& seq, int note, double on, double off, int velocity = 100)
{
    add (seq, juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), on);
    add (seq, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), off);
}

/** The single region's notes of the file the exporter writes for `p`. */
std::vector<MidiNote> writtenNotes (const Pattern& p)
{
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that must return one.
    const auto r = read (write ({ { "x", p } }, 120.0));
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    // A pattern that sounds no note gives no region, and front on an empty vector is undefined.
    return r.regions.empty() ? std::vector<MidiNote> {} : r.regions.front().notes;
}
} // namespace

TEST (MidiFileWrite, OnePatternByteForByte)
{
    // Step 1: C2 with accent tied over step 2; step 5: C3 sliding into nothing.
    const auto p = patternOf ({ note (24, true), tie, rest, rest, note (36, false, true) });

    Bytes track;
    // The first byte of each event is the time in ticks since the event before it. A single
    // pattern lends its name to the track; with three patterns, further down, the track is plain
    // Kelvane.
    track.insert (track.end(), { 0x00, 0xFF, 0x03, 12 }); // track name, 12 bytes
    append (track, "Kelvane 1-A1");
    track.insert (track.end(), { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }); // 500000 us a quarter
    track.insert (track.end(), { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 }); // 4/4
    track.insert (track.end(), { 0x00, 0xFF, 0x06, 24 }); // marker at tick 0
    append (track, "1-A1, 16 steps, straight");
    track.insert (track.end(), { 0x00, 0x90, 0x24, 0x70 }); // on: pitch 24 + 12, velocity 112
    track.insert (track.end(), { 0x24, 0x80, 0x24, 0x00 }); // off at 36: two steps less half a step
    // The time counts from the note-off at 36: 96 - 36 = 60, or 0x3C.
    track.insert (track.end(), { 0x3C, 0x90, 0x30, 0x50 }); // on at 96 (step 5), velocity 80
    track.insert (track.end(), { 0x1E, 0x80, 0x30, 0x00 }); // off at 126: a step and a quarter
    // 384 - 126 = 258 needs two groups of seven bits, 2 * 128 + 2. The top bit of the first byte
    // says that another follows.
    track.insert (track.end(), { 0x82, 0x02, 0xFF, 0x2F, 0x00 }); // end of track at 384

    Bytes expected { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96 }; // format 1, one track, 96 a quarter
    append (expected, "MTrk");
    // The chunk length is four bytes, highest first. This track has 80 bytes, so the last one is
    // enough; a track of 256 bytes or more would need the others too.
    expected.insert (expected.end(), { 0, 0, 0, (int) track.size() });
    expected.insert (expected.end(), track.begin(), track.end());

    EXPECT_EQ (bytesOf (write ({ { "1-A1", p } }, 120.0)), expected);
}

TEST (MidiFileWrite, TempoIsLimitedAndRounded)
{
    // The event holds microseconds a quarter, 60,000,000 / bpm, taken after bpm is limited to
    // between 20 and 400. NaN compares false with any limit and so needs care; it has to come out
    // as 20 bpm.
    const std::vector<std::pair<double, Bytes>> cases {
        { 120.0, { 0x07, 0xA1, 0x20 } },
        { 10.0, { 0x2D, 0xC6, 0xC0 } }, // 3,000,000 below 20 bpm
        { 1000.0, { 0x02, 0x49, 0xF0 } }, // 150,000: 400 bpm at most
        { 133.0, { 0x06, 0xE2, 0x38 } }, // 451127.8 rounds to 451128
        { std::nan (""), { 0x2D, 0xC6, 0xC0 } },
    };
    for (const auto& [bpm, tempo] : cases)
    {
        // An export without patterns still carries the tempo event, so none is needed here.
        const auto bytes = bytesOf (write ({}, bpm));
        const Bytes head { 0xFF, 0x51, 0x03 };
        const auto at = std::search (bytes.begin(), bytes.end(), head.begin(), head.end());
        // Without this stop, a missing event would make the next line read beyond the end.
        ASSERT_NE (at, bytes.end());
        EXPECT_EQ (Bytes (at + 3, at + 6), tempo) << bpm;
    }
}

TEST (MidiFileWrite, NoteLengthsFollowSlidesAndTheStepCount)
{
    struct Case
    {
        const char* what;
        Pattern pattern;
        std::vector<MidiNote> notes; // start, length, note, velocity
    };
    // Pitches are raised by 12, after the top bit is dropped: 138 becomes 10, then 22. A plain
    // note ends half a step early, 24 - 12 = 12 or 32 - 16 = 16. A sliding one runs a quarter step
    // over, 24 + 6 = 30 or 32 + 8 = 40, even with a rest next. Before the same pitch it stops at
    // 24, or its note-off would cut the new note. With 3 steps, the span from step 2 keeps two of
    // them: 48 - 12 = 36.
    const std::vector<Case> cases {
        { "one step straight", patternOf ({ note (0) }), { { 0, 12, 12, 80 } } },
        { "one step triplet", patternOf ({ note (0) }, 16, true), { { 0, 16, 12, 80 } } },
        { "sliding straight", patternOf ({ note (0, false, true), rest, note (2) }), { { 0, 30, 12, 80 }, { 48, 12, 14, 80 } } },
        { "sliding triplet", patternOf ({ note (0, false, true), rest, note (2) }, 16, true), { { 0, 40, 12, 80 }, { 64, 16, 14, 80 } } },
        { "slide into the same pitch", patternOf ({ note (5, true, true), note (5) }), { { 0, 24, 17, 112 }, { 24, 12, 17, 80 } } },
        { "span cut at the step count", patternOf ({ rest, note (3), tie, tie, tie, note (4) }, 3), { { 24, 36, 15, 80 } } },
        { "tie-opened spans and notes past MIDI 127 left out", patternOf ({ tie, rest, note (116), rest, note (115) }), { { 96, 12, 127, 80 } } },
        { "top bit dropped", patternOf ({ note (0x80 | 10) }), { { 0, 12, 22, 80 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (writtenNotes (c.pattern), c.notes) << c.what;
}

// Each pattern starts on a bar line, so lengths are rounded up to bars of 384 ticks. 16 triplet
// steps are 512 ticks and take 768; 4 straight steps are 96 and take 384; 1 triplet step is 32 and
// takes 384. That gives starts at 0, 768 and 1152 and the end at 1536.
TEST (MidiFileWrite, PatternsFollowEachOtherInWholeBars)
{
    const auto bytes = write ({ { "a", patternOf ({ note (1) }, 16, true) }, // two bars
                                { "b", patternOf ({ note (2) }, 4) }, // one bar
                                { "c", patternOf ({ note (3) }, 1, true) } },
                              120.0);

    // With false the stream does not copy the bytes, so the block has to outlive it.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    ASSERT_EQ (file.getNumTracks(), 1);
    const auto& track = *file.getTrack (0);

    std::vector<std::pair<double, juce::String>> metas;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        // Tempo and time signature are meta events without text and are passed over here, which
        // leaves the track name, the markers and the end.
        if (m.isTextMetaEvent() || m.isEndOfTrackMetaEvent())
            metas.emplace_back (m.getTimeStamp(), m.isEndOfTrackMetaEvent() ? juce::String ("end") : m.getTextFromTextMetaEvent());
    }
    const std::vector<std::pair<double, juce::String>> expected {
        { 0, "Kelvane" },
        { 0, "a, 16 steps, triplet" },
        { 768, "b, 4 steps, straight" },
        { 1152, "c, 1 steps, triplet" },
        { 1536, "end" },
    };
    EXPECT_EQ (metas, expected);
}

TEST (MidiFileWrite, EndOfTrackComesAfterALastSlidingNote)
{
    // A slide on step 16 overlaps past the bar; nothing may follow the end of track.
    auto steps = std::vector<Played> (15, rest);
    // Step 16 starts at 15 * 24 = 360 and the slide makes the note 30 ticks long, so it ends at
    // 390, 6 past the bar line. A delta time cannot be negative, so the end of track moves there
    // too, with a delta of 0.
    steps.push_back (note (7, false, true));
    const auto bytes = bytesOf (write ({ { "1-A1", patternOf (steps) } }, 120.0));

    const Bytes tail { 0x1E, 0x80, 0x13, 0x00, 0x00, 0xFF, 0x2F, 0x00 }; // off at 390, end at 390
    ASSERT_GE (bytes.size(), tail.size());
    EXPECT_EQ (Bytes (bytes.end() - (long) tail.size(), bytes.end()), tail);
}

TEST (MidiFileRead, WrittenPatternsComeBackAsRegions)
{
    // 12 straight steps and 9 triplet steps both take 288 ticks, and both regions are rounded up
    // to 384. The length therefore cannot tell the step count; it has to come through the marker.
    Pattern a = patternOf ({ note (24, true), tie, tie, note (30, false, true), note (33), rest, note (48, true, true), tie, note (40), rest, rest, note (0) }, 12);
    a.location = zarn::domain::Location { 1, 2 };
    const Pattern b = patternOf ({ rest, note (12), tie, note (13) }, 9, true);

    const auto r = read (write ({ { "2-A3", a }, { "2-B1", b } }, 128.0));
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_EQ (r.ticksPerQuarter, 96);
    ASSERT_EQ (r.regions.size(), 2u);

    const std::vector<std::tuple<juce::String, int, int, int>> expected { { "2-A3", 12, 0, 384 }, { "2-B1", 9, 1, 384 } };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& region = r.regions[i];
        EXPECT_EQ (std::make_tuple (region.name, region.stepCount, region.triplet, region.lengthTicks), expected[i]);

        const auto& source = i == 0 ? a : b;
        // The notes hold no location, so the one compared below can only come from the source
        // pattern passed in here.
        const auto back = zarn::fileformat::notesToPattern (region.notes, r.ticksPerQuarter, region.lengthTicks, source, region.stepCount, region.triplet);
        EXPECT_TRUE (back.notes.empty());
        EXPECT_EQ (zarn::domain::played (back.pattern), zarn::domain::played (source)) << region.name;
        EXPECT_EQ (back.pattern.stepCount, source.stepCount);
        EXPECT_EQ (back.pattern.triplet, source.triplet);
        EXPECT_EQ (back.pattern.location, source.location);
    }
}

TEST (MidiFileRead, RefusedFiles)
{
    // A set top bit in the division means SMPTE time: 0xE7 is -25 as a signed byte. The track
    // holds nothing but its end, so the timing is all there is to refuse.
    Bytes smpte { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x28 }; // 25 frames, 40 subframes
    append (smpte, "MTrk");
    smpte.insert (smpte.end(), { 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00 });

    auto truncated = bytesOf (write ({ { "1-A1", patternOf ({ note (1) }) } }, 120.0));
    // Removes FF 2F 00 while the chunk length still counts them, so the track claims three bytes
    // more than the file has.
    truncated.resize (truncated.size() - 3);

    // One byte over the limit and all zeros. It gets the size message although it is no MIDI file
    // either, so the size is checked first. The size shown is rounded up, so that one byte over
    // does not read as 4 MB.
    juce::MemoryBlock huge (maxFileBytes + 1, true);

    const std::vector<std::pair<juce::MemoryBlock, juce::String>> cases {
        { {}, "This is not a Standard MIDI File (or it is damaged)." },
        { blockOf ({ 'R', 'I', 'F', 'F', 0, 0, 0, 0 }), "This is not a Standard MIDI File (or it is damaged)." },
        { blockOf (truncated), "This is not a Standard MIDI File (or it is damaged)." },
        { blockOf (smpte), "This MIDI file counts time in SMPTE frames, not beats, so its notes cannot be put on steps." },
        { huge, "This MIDI file is too large to import (4.01 MB; the limit is 4 MB)." },
    };
    for (const auto& [bytes, error] : cases)
    {
        const auto r = read (bytes);
        EXPECT_EQ (r.error, error);
        EXPECT_TRUE (r.regions.empty());
    }
}

TEST (MidiFileRead, RefusesEventsBeyondTheLongestImport)
{
    // The largest delta time is 2^28 - 1, so steps of 2^27 fit. The eighth controller message
    // lands on maxTick itself, 2^30, which is still allowed; the second note starts one tick
    // beyond.
    juce::MidiMessageSequence seq;
    addNote (seq, 60, 0, 10);
    // A delta time holds at most 28 bits: step there with controller messages.
    for (std::int64_t t = 1 << 27; t <= maxTick; t += 1 << 27)
        add (seq, juce::MidiMessage::controllerEvent (1, 7, 100), (double) t);
    addNote (seq, 62, (double) maxTick + 1, (double) maxTick + 5);
    const auto r = read (fileWith (seq, 96));
    EXPECT_EQ (r.error, "This MIDI file runs too long to import: it has events after tick 1073741824.");
    EXPECT_TRUE (r.regions.empty());
}

TEST (MidiFileRead, RefusesDataBytesOf128OrMoreNamingTrackAndTick)
{
    // Note numbers 128-255 on channel 16 once indexed past the note table.
    struct Case
    {
        juce::MemoryBlock bytes;
        juce::String error;
    };

    const auto fixture = [] (const char* name)
    {
        const auto bytes = kelvane::test::readBytes (kelvane::test::dataPath (std::string ("hostile/") + name));
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };

    // A good first track, then a controller value of 200 at tick 96 in the second.
    auto twoTracks = bytesOf (write ({ { "1-A1", patternOf ({ note (1) }) } }, 120.0));
    // Bytes 10 and 11 of the header hold the number of tracks, highest byte first. Without this
    // the header would still announce one track.
    twoTracks[11] = 2;
    append (twoTracks, "MTrk");
    // Three events of 4 bytes each make the length 12. The delta 0x60 puts the controller at tick
    // 96, and its value 200 has the top bit set, which a MIDI data byte may not have.
    twoTracks.insert (twoTracks.end(), { 0, 0, 0, 12, 0, 0x90, 60, 100, 0x60, 0xB0, 7, 200, 0, 0xFF, 0x2F, 0 });

    const Case cases[] = {
        { fixture ("midifile-note-number-above-127-ch16.mid"),
          "This MIDI file is damaged: track 1 has a channel message with a data byte of 128 or more at tick 0." },
        { fixture ("midifile-ch16-notes-128-255-segv-release.mid"),
          "This MIDI file is damaged: track 1 has a channel message with a data byte of 128 or more at tick 128." },
        { blockOf (twoTracks),
          "This MIDI file is damaged: track 2 has a channel message with a data byte of 128 or more at tick 96." },
    };
    // One bad message refuses the whole file, so even the good first track must give no region.
    for (const auto& c : cases)
    {
        const auto r = read (c.bytes);
        EXPECT_EQ (r.error, c.error);
        EXPECT_TRUE (r.regions.empty());
        EXPECT_TRUE (r.notes.empty());
    }
}

TEST (MidiFileRead, ReadsInsideARiffWrapper)
{
    const auto smf = bytesOf (write ({ { "1-A1", patternOf ({ note (1) }) } }, 120.0));
    const int n = (int) smf.size();
    Bytes riff { 'R', 'I', 'F', 'F' };
    // The RIFF size counts what comes after it: RMID, data and the inner size at 4 bytes each,
    // then the n bytes of the MIDI file.
    const int riffSize = n + 12;
    // RIFF sizes go lowest byte first, unlike those in the MIDI file. Only the two low bytes are
    // filled in, so this works for sizes below 65536.
    riff.insert (riff.end(), { riffSize & 0xFF, (riffSize >> 8) & 0xFF, 0, 0 });
    append (riff, "RMIDdata");
    riff.insert (riff.end(), { n & 0xFF, (n >> 8) & 0xFF, 0, 0 });
    riff.insert (riff.end(), smf.begin(), smf.end());

    const auto r = read (blockOf (riff));
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    ASSERT_EQ (r.regions.size(), 1u);
    EXPECT_EQ (r.regions[0].name, "1-A1");
}

TEST (MidiFileRead, RegionsFromMarkers)
{
    juce::MidiMessageSequence seq;
    addNote (seq, 40, 10, 20); // before the first marker: the "start" region
    add (seq, juce::MidiMessage::textMetaEvent (6, "verse"), 100);
    addNote (seq, 41, 100, 110);
    addNote (seq, 42, 100 + 8 * 96, 100 + 8 * 96 + 10); // past two bars: cut off
    // The next marker stands at the same tick, which leaves this one no room for notes, and it
    // makes no region. Three markers and the start therefore give three regions, not four.
    add (seq, juce::MidiMessage::textMetaEvent (6, "empty, 4 steps, straight"), 2000);
    add (seq, juce::MidiMessage::textMetaEvent (6, "Bass, 24 steps, triplet"), 2000);
    addNote (seq, 43, 2010, 3000); // notes' end 3000: rounds up to 3072
    const auto r = read (fileWith (seq, 96));
    ASSERT_TRUE (r.error.isEmpty());

    ASSERT_EQ (r.regions.size(), 3u);
    EXPECT_EQ (r.regions[0].name, "start");
    // This region stops at the first marker and is not rounded to a bar.
    EXPECT_EQ (r.regions[0].lengthTicks, 100);
    EXPECT_EQ (r.regions[0].notes, (std::vector<MidiNote> { { 10, 10, 40, 100 } }));

    EXPECT_EQ (r.regions[1].name, "verse");
    EXPECT_EQ (r.regions[1].lengthTicks, 768);
    // Note starts count from the region's own start, so tick 100 becomes 0.
    EXPECT_EQ (r.regions[1].notes, (std::vector<MidiNote> { { 0, 10, 41, 100 } }));
    // 0 and -1 mean that the marker gave no step count and no feel.
    EXPECT_EQ (r.regions[1].stepCount, 0);
    EXPECT_EQ (r.regions[1].triplet, -1);

    EXPECT_EQ (r.regions[2].name, "Bass");
    EXPECT_EQ (r.regions[2].stepCount, 16);
    EXPECT_EQ (r.regions[2].triplet, 1);
    EXPECT_EQ (r.regions[2].lengthTicks, 768); // 1072 to the bar end, cut at two bars

    // The note the cut left behind is reported, not silently lost.
    EXPECT_EQ (r.notes, (std::vector<juce::String> { "A note (F#2) lies more than two bars after the marker \"verse\" and was left out." }));
}

// Region a is cut at 768 although b starts only at 1000, so the notes from 768 to 999 still belong
// to a and are reported under its name. The start of a note decides: 1767 - 1000 = 767 is kept,
// 1768 - 1000 = 768 is not.
TEST (MidiFileRead, EachMarkerReportsOnlyTheNotesItsOwnCutLeavesOut)
{
    juce::MidiMessageSequence seq;
    add (seq, juce::MidiMessage::textMetaEvent (6, "a"), 0);
    addNote (seq, 60, 0, 10);
    addNote (seq, 61, 768, 778); // exactly two bars on: the first tick cut off
    addNote (seq, 62, 999, 1009); // the last tick before the next marker
    add (seq, juce::MidiMessage::textMetaEvent (6, "b"), 1000);
    addNote (seq, 63, 1000, 1010); // b's own: never reported under a
    addNote (seq, 64, 1767, 1777); // the last tick b keeps
    addNote (seq, 65, 1768, 1778); // b's region runs on to 1920 but is cut at 1768
    const auto r = read (fileWith (seq, 96));
    ASSERT_TRUE (r.error.isEmpty());

    ASSERT_EQ (r.regions.size(), 2u);
    EXPECT_EQ (r.regions[0].notes, (std::vector<MidiNote> { { 0, 10, 60, 100 } }));
    EXPECT_EQ (r.regions[1].notes, (std::vector<MidiNote> { { 0, 10, 63, 100 }, { 767, 10, 64, 100 } }));
    EXPECT_EQ (r.notes,
               (std::vector<juce::String> { "A note (C#4) lies more than two bars after the marker \"a\" and was left out.",
                                            "A note (D4) lies more than two bars after the marker \"a\" and was left out.",
                                            "A note (F4) lies more than two bars after the marker \"b\" and was left out." }));
}

// The first bar line after the note is at 384, only 334 ticks from the marker at 50, yet the
// region must be a full 384.
TEST (MidiFileRead, LastMarkerRegionCoversAtLeastABar)
{
    juce::MidiMessageSequence seq;
    add (seq, juce::MidiMessage::textMetaEvent (6, "x"), 50);
    addNote (seq, 60, 50, 60);
    const auto r = read (fileWith (seq, 96));
    ASSERT_EQ (r.regions.size(), 1u);
    EXPECT_EQ (r.regions[0].lengthTicks, 384);
}

TEST (MidiFileRead, MarkerNames)
{
    // A marker is split only if the whole text fits name, steps and feel, with spaces around the
    // parts dropped; otherwise all of it is the name, with 0 and -1. A further comma is enough to
    // prevent the split. The number is limited to between 1 and 16, so 0 gives 1 and 24 gives 16.
    // The twenty nines do not fit in 64 bits and must still end at 16 rather than wrap round.
    const std::vector<std::tuple<juce::String, juce::String, int, int>> cases {
        { "1-A1, 16 steps, straight", "1-A1", 16, 0 },
        { " Bass ,24 steps,  triplet ", "Bass", 16, 1 },
        { "Bass, 0 steps, straight", "Bass", 1, 0 },
        { "Bass, 0007 steps, straight", "Bass", 7, 0 },
        { "Bass, 99999999999999999999 steps, straight", "Bass", 16, 0 },
        { "Bass, x steps, straight", "Bass, x steps, straight", 0, -1 },
        { "Bass; 16 steps", "Bass; 16 steps", 0, -1 },
        { "Bass, 16 steps, swing", "Bass, 16 steps, swing", 0, -1 },
        { "a,b, 16 steps, straight", "a,b, 16 steps, straight", 0, -1 },
        { "Bass,  steps, straight", "Bass,  steps, straight", 0, -1 },
    };
    for (const auto& [marker, name, steps, triplet] : cases)
    {
        juce::MidiMessageSequence seq;
        add (seq, juce::MidiMessage::textMetaEvent (6, marker), 0);
        addNote (seq, 60, 0, 10);
        const auto r = read (fileWith (seq, 96));
        ASSERT_EQ (r.regions.size(), 1u) << marker;
        EXPECT_EQ (std::make_tuple (r.regions[0].name, r.regions[0].stepCount, r.regions[0].triplet), std::make_tuple (name, steps, triplet)) << marker;
    }
}

TEST (MidiFileRead, WithoutMarkersEveryBarWithNotesIsARegion)
{
    juce::MidiMessageSequence seq;
    addNote (seq, 60, 0, 10);
    // 3 * 384 is the start of the fourth bar. Bars 2 and 3 have no notes and make no region, but
    // they still count towards the name bar 4.
    addNote (seq, 61, 3 * 384 + 5, 3 * 384 + 20);
    add (seq, juce::MidiMessage::noteOn (2, 62, (juce::uint8) 90), 3 * 384 + 100); // no note-off: a sixteenth
    add (seq, juce::MidiMessage::noteOn (1, 63, (juce::uint8) 0), 200); // velocity 0 is a note-off
    const auto r = read (fileWith (seq, 96));

    ASSERT_EQ (r.regions.size(), 2u);
    EXPECT_EQ (r.regions[0].name, "bar 1");
    EXPECT_EQ (r.regions[1].name, "bar 4");
    EXPECT_EQ (r.regions[1].lengthTicks, 384);
    // Notes of channels 1 and 2 end up in the same region. The one without a note-off gets 96 / 4
    // = 24 ticks.
    EXPECT_EQ (r.regions[1].notes, (std::vector<MidiNote> { { 5, 15, 61, 100 }, { 100, 24, 62, 90 } }));
}

TEST (MidiFileRead, ANoteOnOfTheSameKeyEndsTheOneBefore)
{
    // Sounding notes are told apart by channel as well as key. The note-on at 30 ends the first
    // note, and the note-off at 50 then ends the second, 20 ticks long. The notes come back in
    // order of their starts; by their ends, the one on channel 2 would be last.
    juce::MidiMessageSequence seq;
    add (seq, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    add (seq, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 10); // another channel: no effect
    add (seq, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 30);
    add (seq, juce::MidiMessage::noteOff (1, 60), 50);
    add (seq, juce::MidiMessage::noteOff (2, 60), 70);
    const auto r = read (fileWith (seq, 96));
    ASSERT_EQ (r.regions.size(), 1u);
    EXPECT_EQ (r.regions[0].notes, (std::vector<MidiNote> { { 0, 30, 60, 100 }, { 10, 60, 60, 100 }, { 30, 20, 60, 100 } }));
}

// A marker alone makes no region. Since the error stays empty too, a caller has to look at the
// regions to learn that there is nothing to import.
TEST (MidiFileRead, FileWithoutNotesGivesNoRegionsAndNoError)
{
    juce::MidiMessageSequence seq;
    add (seq, juce::MidiMessage::textMetaEvent (6, "lonely"), 0);
    const auto r = read (fileWith (seq, 120));
    EXPECT_TRUE (r.error.isEmpty());
    EXPECT_TRUE (r.regions.empty());
    EXPECT_EQ (r.ticksPerQuarter, 120);
}

TEST (MidiFileRead, VeryCoarseTicksStillImport)
{
    // One tick a quarter: a step is a quarter of a tick.
    juce::MidiMessageSequence seq;
    addNote (seq, 48, 0, 1);
    addNote (seq, 50, 1, 2);
    add (seq, juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100), 3); // no note-off: at least one tick
    const auto r = read (fileWith (seq, 1));
    ASSERT_TRUE (r.error.isEmpty());
    ASSERT_EQ (r.regions.size(), 1u);
    // Four quarters of one tick each make the bar.
    EXPECT_EQ (r.regions[0].lengthTicks, 4);
    EXPECT_EQ (r.regions[0].notes.back(), (MidiNote { 3, 1, 52, 100 }));

    // 0 and -1 leave the step count and feel to notesToPattern. One tick covers four steps, so
    // tick 1 is index 4 and tick 3 is index 12. Pitches come back 12 lower, 50 as 38 and 52 as 40,
    // which undoes what the writer adds.
    const auto back = zarn::fileformat::notesToPattern (r.regions[0].notes, r.ticksPerQuarter, r.regions[0].lengthTicks, Pattern {}, 0, -1);
    const auto pl = zarn::domain::played (back.pattern);
    EXPECT_EQ (back.pattern.stepCount, 16);
    EXPECT_EQ (pl[0].kind, Played::note);
    EXPECT_EQ (pl[4].pitch, 38);
    EXPECT_EQ (pl[12].pitch, 40);
}
