// MIDI that reaches the audio thread: the block's incoming MIDI and what the
// notes input queued. "Incoming MIDI" chooses what notes do (play the preview
// synth, transpose the pattern, pass through to the output, choose the
// pattern); notes may be fitted to the current scale and are recorded while
// recording is armed; controllers move parameters through the CC routes and
// are queued for the pump.
//
// Audio thread only: rings and atomics, no lock, no allocation.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int modePlaySynth = 0;
constexpr int modeTranspose = 1;
constexpr int modePassThrough = 2;
constexpr int modeChoosePattern = 3;

// Recording mode 0, in passes, takes its notes from the pass marks.
constexpr int recordOverdub = 1;
constexpr int recordStep = 2;

constexpr std::uint8_t noSnap = 255;
} // namespace

int KelvaneAudioProcessor::snapToScale (int note) const noexcept
{
    const int word = noteFitScale.load();
    if (word < 0)
        return note;
    const int root = word / 4096;
    const int mask = word % 4096;
    if (mask == 0)
        return note;

    const auto inScale = [root, mask] (int n)
    { return ((mask >> ((((n - root) % 12) + 12) % 12)) & 1) != 0; };

    // The nearest note of the scale, upward first at equal distance.
    for (int d = 0; d <= 12; ++d)
    {
        if (note + d <= 127 && inScale (note + d))
            return note + d;
        if (note - d >= 0 && inScale (note - d))
            return note - d;
    }
    return note;
}

void KelvaneAudioProcessor::followIncomingMode (int offset) noexcept
{
    const int mode = incomingMode();
    if (mode == lastIncomingMode)
        return;
    const int was = lastIncomingMode;
    lastIncomingMode = mode;
    if (was < 0)
        return;

    // The keys held in the old mode would end in the new one, where their
    // note-offs no longer pass, release the voice or move the transpose: what
    // they started ends here instead.
    for (size_t ch = 0; ch < passedNotes.size(); ++ch)
    {
        if (passedNotes[ch].none())
            continue;
        for (int note = 0; note < 128; ++note)
            if (passedNotes[ch][(size_t) note])
                addOutputMessage (0x80 | (int) ch, note, 0, offset);
        passedNotes[ch].reset();
    }
    if (was == modePlaySynth)
        voice.allNotesOff();
    numTransposeKeys = 0;
    noteTranspose = 0;
}

void KelvaneAudioProcessor::handleMidi (const juce::uint8* bytes, int length, int offset) noexcept
{
    if (bytes == nullptr || length < 1 || length > 3)
        return;

    followIncomingMode (offset);
    const int mode = lastIncomingMode;

    const int status = bytes[0] & 0xF0;
    const int channel = (bytes[0] & 0x0F) + 1;
    const int number = length >= 2 ? bytes[1] & 0x7F : 0;
    const int value = length >= 3 ? bytes[2] & 0x7F : 0;
    const bool full = length == 3;
    const bool noteOn = full && status == 0x90 && value > 0;
    const bool noteOff = full && (status == 0x80 || (status == 0x90 && value == 0));
    const bool isNote = noteOn || noteOff;
    const bool allNotesOff = full && status == 0xB0 && (number == 120 || number == 123);

    if (mode == modePassThrough && (bytes[0] & 0x80) != 0)
    {
        // Past the block's share of room only what ends a note still goes
        // (the buffer then grows): a note is never left hanging.
        const bool ends = noteOff || allNotesOff;
        if (thisBlock.passThrough < maxPassThroughPerBlock || ends)
        {
            scratchMidi.addEvent (bytes, length, offset);
            ++thisBlock.passThrough;
            auto& sounding = passedNotes[(size_t) channel - 1];
            if (noteOn)
                sounding.set ((size_t) number);
            else if (noteOff)
                sounding.reset ((size_t) number);
            else if (allNotesOff)
                sounding.reset();
        }
    }

    if (! full)
        return;

    if (noteOn)
        hostNoteTime.store (timeSource.nowMs());

    if (isNote)
    {
        // In a host the track decides which notes reach the plug-in.
        if (const int only = notesChannel.load(); thisBlock.standalone && only != 0 && channel != only)
            return;

        if (mode == modeChoosePattern)
        {
            if (noteOn && number >= 36 && number <= 99)
                slotRequests.push (number - 36);
            return;
        }
    }

    if (! isNote)
    {
        if (status != 0xB0)
            return;

        if (number <= 119)
        {
            const bool applied = applyMappedControlRT (channel, number, value);
            if (applied)
                paramsTouched = true;
            hostCcQueue.push ({ channel, number, value, applied });
        }
        else if (number == 120 || number == 123)
        {
            // All sound off, all notes off.
            if (mode == modePlaySynth)
                voice.allNotesOff();
            numTransposeKeys = 0;
            noteTranspose = 0;
        }
        return;
    }

    // The note played for an incoming note: fitted to the scale on its
    // note-on, and its note-off reaches the same note.
    int played = number;
    if (noteOn)
    {
        played = snapToScale (number);
        snapMap[(size_t) number] = (std::uint8_t) played;
    }
    else if (snapMap[(size_t) number] != noSnap)
    {
        played = snapMap[(size_t) number];
        snapMap[(size_t) number] = noSnap;
    }

    if (recordArmed.load())
    {
        const int recording = recordMode.load();
        if (recording == recordStep && noteOn)
        {
            RecEvent e;
            e.kind = RecEvent::noteOn;
            e.flag = 1;
            e.note = (std::uint8_t) played;
            e.velocity = (std::uint8_t) value;
            pushRecEvent (e);
        }
        else if (recording == recordOverdub && passes.active)
        {
            RecEvent e;
            e.kind = noteOn ? RecEvent::noteOn : RecEvent::noteOff;
            e.flag = 1;
            e.pass = passes.passCount;
            e.position = offset * passes.stepsPerSample + passes.positionAtStart;
            if (e.position >= passes.steps)
            {
                e.position -= passes.steps;
                e.pass = passes.passCount + 1;
            }
            e.note = (std::uint8_t) played;
            e.velocity = (std::uint8_t) value;
            pushRecEvent (e);
        }
    }

    if (mode == modeTranspose)
    {
        // The newest key still held sets the transpose, counted from C4.
        auto* keysEnd = transposeKeys.begin() + numTransposeKeys;
        numTransposeKeys = (int) (std::remove (transposeKeys.begin(), keysEnd, number) - transposeKeys.begin());
        if (noteOn && numTransposeKeys < (int) transposeKeys.size())
            transposeKeys[(size_t) numTransposeKeys++] = number;
        noteTranspose = numTransposeKeys > 0 ? transposeKeys[(size_t) numTransposeKeys - 1] - 60 : 0;
    }
    else if (mode == modePlaySynth)
    {
        if (noteOn)
            voice.noteOn (played, value >= 100);
        else
            voice.noteOff (played);
    }
}

bool KelvaneAudioProcessor::applyMappedControlRT (int channel, int controller, int value) noexcept
{
    if (learnPause.load() || channel < 1 || channel > 16 || controller < 0 || controller > 127)
        return false;

    const auto i = (size_t) ((channel - 1) * 128 + controller);
    const int last = hostCcValues[i].load();
    const bool rising = last < 64 && value >= 64;
    hostCcValues[i].store ((std::int8_t) std::clamp (value, 0, 127));

    const int route = routeTable[i].load();
    if (route < 0 || route / 8 >= numRouteParameters)
        return false;

    auto* parameter = routeParameters[(size_t) (route / 8)];
    const int mode = route % 8;
    const float current = parameter->getValue();
    float target = (float) value / 127.0f;

    switch (mode)
    {
        case 2: // stepped: the nearest real value
        {
            const auto& range = parameter->getNormalisableRange();
            const float real = range.convertFrom0to1 ((float) value / 127.0f);
            target = range.convertTo0to1 ((float) std::round (real));
            break;
        }
        case 3: // toggle on a rising edge across 64
            if (! rising)
                return true;
            target = current >= 0.5f ? 0.0f : 1.0f;
            break;
        case 4: // a fixed value on a rising edge
            if (! rising)
                return true;
            target = routeValues[i].load();
            break;
        default:
            break;
    }

    if (target != current)
    {
        // The host hears of it later, from the pump, with a gesture.
        parameter->setValue (target);
        flagParameterChange (route / 8);
    }
    return true;
}

void KelvaneAudioProcessor::pushRecEvent (const RecEvent& event) noexcept
{
    (void) recQueue.push (event);
}
