#include "MidiFileIO.h"

#include "core/files/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarn::midifile
{
namespace
{
using zarn::fileformat::MidiNote;

constexpr int writtenTicksPerQuarter = 96;
constexpr int writtenBarTicks = 4 * writtenTicksPerQuarter;

int microsecondsPerQuarter (double bpm)
{
    // Written this way round so that a NaN tempo takes the slow branch.
    if (! (bpm >= 20.0))
        return 3000000;
    return (int) std::lround (60000000.0 / std::min (bpm, 400.0));
}

void addAt (juce::MidiMessageSequence& seq, juce::MidiMessage m, int tick)
{
    m.setTimeStamp (tick);
    seq.addEvent (m);
}

/** Adds one pattern's marker and notes from `start`; returns the tick at
    which the next pattern starts (its whole bars later). */
int addPattern (juce::MidiMessageSequence& seq, const Named& named, int start)
{
    const auto& p = named.pattern;
    const int s = p.triplet ? 32 : 24;

    addAt (seq,
           juce::MidiMessage::textMetaEvent (6,
                                             named.name + ", " + juce::String (p.stepCount) + " steps, "
                                                 + (p.triplet ? "triplet" : "straight")),
           start);

    const auto spans = zarn::domain::noteSpans (p);
    const auto pl = zarn::domain::played (p);

    for (std::size_t i = 0; i < spans.size(); ++i)
    {
        const auto& span = spans[i];
        const int pitch = span.pitch & 0x7F;

        if (span.startsOnTie || span.first >= p.stepCount || pitch >= 116)
            continue;

        const auto& first = pl[(std::size_t) span.first];
        int length = (std::min (span.last, p.stepCount - 1) - span.first + 1) * s;

        if (first.slide)
        {
            // A slide into the same pitch is one held note on the unit;
            // overlapping it would read back as two notes.
            const bool samePitchNext = i + 1 < spans.size() && (spans[i + 1].pitch & 0x7F) == pitch;
            if (! samePitchNext)
                length += s / 4;
        }
        else
        {
            length -= s / 2;
        }

        const int on = start + span.first * s;
        const int note = pitch + 12;
        addAt (seq, juce::MidiMessage::noteOn (1, note, (juce::uint8) (first.accent ? 112 : 80)), on);
        addAt (seq, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), on + length);
    }

    const int n = std::clamp (p.stepCount, 1, 16);
    const int bars = std::max (1, (s * n + writtenBarTicks - 1) / writtenBarTicks);
    return start + bars * writtenBarTicks;
}

/** A marker's text as JUCE text: UTF-8 when it is valid UTF-8, otherwise
    byte by byte, so a stray byte never garbles the rest of the name. */
juce::String metaText (const juce::MidiMessage& m)
{
    const auto* data = reinterpret_cast<const char*> (m.getMetaEventData());
    const int length = m.getMetaEventLength();

    if (length <= 0)
        return {};
    if (juce::CharPointer_UTF8::isValidString (data, length))
        return juce::String::fromUTF8 (data, length);

    juce::String text;
    for (int i = 0; i < length; ++i)
        text += (juce::juce_wchar) (unsigned char) data[i];
    return text;
}

/** Takes the step count and timing from a name such as
    "1-A1, 16 steps, straight"; any other name is kept whole. */
void applyMarkerName (Region& region, const juce::String& name)
{
    region.name = name;
    region.stepCount = 0;
    region.triplet = -1;

    juce::StringArray pieces;
    for (int from = 0;;)
    {
        const int comma = name.indexOfChar (from, ',');
        pieces.add (name.substring (from, comma < 0 ? name.length() : comma));
        if (comma < 0)
            break;
        from = comma + 1;
    }

    if (pieces.size() != 3)
        return;

    const auto count = pieces[1].trim();
    const auto timing = pieces[2].trim();
    if (! count.endsWith (" steps") || (timing != "triplet" && timing != "straight"))
        return;

    const auto digits = count.dropLastCharacters (6);
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return;

    int value = 0;
    for (auto c : digits)
        value = std::min (value * 10 + (int) (c - '0'), 1000);

    region.name = pieces[0].trim();
    region.stepCount = std::clamp (value, 1, 16);
    region.triplet = timing == "triplet" ? 1 : 0;
}

struct FoundNote
{
    std::int64_t start = 0;
    std::int64_t length = 1;
    int note = 0;
    int velocity = 0;
};

struct Marker
{
    std::int64_t tick = 0;
    juce::String text;
};

/** The first channel message of a track with a data byte of 128 or more, as
    the refusal names it; empty when there is none. The framework's file
    reader takes such bytes as they come, and a note number past 127 is no
    note: the file is damaged. */
juce::String damagedDataByte (const juce::MidiMessageSequence& track, int trackNumber)
{
    for (int j = 0; j < track.getNumEvents(); ++j)
    {
        const auto& m = track.getEventPointer (j)->message;
        const auto* raw = m.getRawData();
        const int size = m.getRawDataSize();
        if (size < 1 || raw[0] < 0x80 || raw[0] >= 0xF0)
            continue;

        for (int i = 1; i < size; ++i)
            if (raw[i] >= 0x80)
                return "This MIDI file is damaged: track " + juce::String (trackNumber)
                       + " has a channel message with a data byte of 128 or more at tick "
                       + juce::String ((juce::int64) std::llround (m.getTimeStamp())) + ".";
    }
    return {};
}

/** Reads the notes and markers of one track. A note-on ends at the next
    note-off or note-on of the same key and channel, as JUCE pairs them,
    found here in one backward pass. Returns false when an event lies
    beyond `maxTick`. */
bool collectTrack (const juce::MidiMessageSequence& track, int ticksPerQuarter, std::vector<FoundNote>& notes, std::vector<Marker>& markers)
{
    std::array<std::int64_t, 16 * 128> nextOnKey {};
    nextOnKey.fill (-1);
    std::vector<FoundNote> found;
    std::vector<Marker> trackMarkers;

    for (int j = track.getNumEvents(); --j >= 0;)
    {
        const auto& m = track.getEventPointer (j)->message;
        const bool noteOn = m.isNoteOn();
        const bool marker = m.isMetaEvent() && m.getMetaEventType() == 6;

        if (! noteOn && ! m.isNoteOff() && ! marker)
            continue;

        const auto tick = (std::int64_t) std::llround (m.getTimeStamp());
        if (tick < 0 || tick > maxTick)
            return false;

        if (marker)
        {
            trackMarkers.push_back ({ tick, metaText (m) });
            continue;
        }

        const auto key = (std::size_t) ((m.getChannel() - 1) * 128 + m.getNoteNumber());
        if (noteOn)
        {
            const auto end = nextOnKey[key];
            FoundNote n;
            n.start = tick;
            n.length = std::max<std::int64_t> (1, end >= 0 ? end - tick : ticksPerQuarter / 4);
            n.note = m.getNoteNumber();
            n.velocity = m.getVelocity();
            found.push_back (n);
        }
        nextOnKey[key] = tick;
    }

    notes.insert (notes.end(), found.rbegin(), found.rend());
    markers.insert (markers.end(), trackMarkers.rbegin(), trackMarkers.rend());
    return true;
}
} // namespace

juce::MemoryBlock write (const std::vector<Named>& patterns, double bpm)
{
    juce::MidiMessageSequence seq;
    const juce::String trackName = patterns.size() == 1 ? "Kelvane " + patterns.front().name : juce::String ("Kelvane");

    addAt (seq, juce::MidiMessage::textMetaEvent (3, trackName), 0);
    addAt (seq, juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter (bpm)), 0);
    addAt (seq, juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);

    int start = 0;
    for (const auto& named : patterns)
        start = addPattern (seq, named, start);

    // A slide on the very last step overlaps into where the next pattern
    // would start. The end of track goes after that note-off: events after
    // it are not part of the track for most readers, and the note would hang.
    const int end = std::max (start, (int) std::lround (seq.getEndTime()));
    addAt (seq, juce::MidiMessage::endOfTrack(), end);

    seq.sort();
    seq.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (writtenTicksPerQuarter);
    file.addTrack (seq);

    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

ReadResult read (const juce::MemoryBlock& bytes)
{
    ReadResult result;

    if (bytes.getSize() > maxFileBytes)
    {
        result.error = "This MIDI file is too large to import (" + zarn::text::sizeText ((juce::int64) bytes.getSize())
                       + "; the limit is " + zarn::text::sizeText ((juce::int64) maxFileBytes) + ").";
        return result;
    }

    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    if (! file.readFrom (in, false))
    {
        result.error = "This is not a Standard MIDI File (or it is damaged).";
        return result;
    }

    const int timeFormat = file.getTimeFormat();
    if (timeFormat <= 0)
    {
        result.error = "This MIDI file counts time in SMPTE frames, not beats, so its notes cannot be put on steps.";
        return result;
    }

    const int tpq = timeFormat;
    const std::int64_t bar = 4 * (std::int64_t) tpq;

    std::vector<FoundNote> notes;
    std::vector<Marker> markers;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        if (const auto damage = damagedDataByte (*file.getTrack (t), t + 1); damage.isNotEmpty())
        {
            result.error = damage;
            return result;
        }

        if (! collectTrack (*file.getTrack (t), tpq, notes, markers))
        {
            result.error = "This MIDI file runs too long to import: it has events after tick "
                           + juce::String (maxTick) + ".";
            return result;
        }
    }

    result.ticksPerQuarter = tpq;
    if (notes.empty())
        return result;

    std::stable_sort (notes.begin(), notes.end(), [] (const FoundNote& a, const FoundNote& b)
                      { return a.start < b.start; });
    std::stable_sort (markers.begin(), markers.end(), [] (const Marker& a, const Marker& b)
                      { return a.tick < b.tick; });

    std::int64_t notesEnd = 0;
    for (const auto& n : notes)
        notesEnd = std::max (notesEnd, n.start + n.length);

    const auto makeRegion = [&] (const juce::String& name, std::int64_t start, std::int64_t end)
    {
        const auto byStart = [] (const FoundNote& n, std::int64_t tick)
        { return n.start < tick; };
        const auto first = std::lower_bound (notes.begin(), notes.end(), start, byStart);
        const auto last = std::lower_bound (first, notes.end(), end, byStart);
        if (first == last)
            return;

        Region region;
        region.lengthTicks = (int) (end - start);
        for (auto it = first; it != last; ++it)
            region.notes.push_back ({ (std::int32_t) (it->start - start), (std::int32_t) it->length, it->note, it->velocity });

        applyMarkerName (region, name);
        result.regions.push_back (std::move (region));
    };

    if (! markers.empty())
    {
        if (notes.front().start < markers.front().tick)
            makeRegion ("start", 0, markers.front().tick);

        for (std::size_t i = 0; i < markers.size(); ++i)
        {
            const auto start = markers[i].tick;
            auto end = i + 1 < markers.size() ? markers[i + 1].tick
                                              : std::max (start + bar, (notesEnd + bar - 1) / bar * bar);
            const auto cut = std::min (end, start + 2 * bar);
            makeRegion (markers[i].text, start, cut);

            // A pattern holds at most two bars; say what the cut leaves behind
            // rather than losing it silently. The notes are sorted, so only
            // those in [cut, end) are visited: a file of many markers and
            // many notes must not cost markers x notes.
            const auto byStart = [] (const FoundNote& n, std::int64_t tick)
            { return n.start < tick; };
            const auto from = std::lower_bound (notes.begin(), notes.end(), cut, byStart);
            const auto to = std::lower_bound (from, notes.end(), end, byStart);
            for (auto it = from; it != to; ++it)
                result.notes.push_back ("A note (" + juce::String (fileformat::noteText (it->note))
                                        + ") lies more than two bars after the marker \""
                                        + markers[i].text + "\" and was left out.");
        }
    }
    else
    {
        // Only bars that hold a note: a sparse file never walks empty bars.
        for (std::size_t i = 0; i < notes.size();)
        {
            const auto barIndex = notes[i].start / bar;
            makeRegion ("bar " + juce::String (barIndex + 1), barIndex * bar, (barIndex + 1) * bar);
            while (i < notes.size() && notes[i].start / bar == barIndex)
                ++i;
        }
    }
    return result;
}

} // namespace zarn::midifile
