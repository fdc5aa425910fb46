// The sequencer's notes on their way out: the MIDI output (the block's MIDI,
// or the pattern port's sender), the TD-3-MO lane and the TB-03 lane, each one
// note at a time, with slides turned into what the receiver understands; and
// the controller mode's knob mirror.
//
// Audio thread only. A note-off is never dropped here: the scratch buffer has
// room for the worst block, and a sender keeps a place in its queue for the
// note-off of every note-on it took (a full queue drops note-ons only).

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr zarn::device::u8 noteOffStatus = 0x80;
constexpr zarn::device::u8 noteOnStatus = 0x90;
constexpr zarn::device::u8 controllerStatus = 0xB0;
constexpr int slideController = 102;

int velocityFor (bool unitStyle, bool accent) noexcept
{
    // The TD-3's accent and plain velocities, or the TB-03's.
    if (unitStyle)
        return accent ? 127 : 64;
    return accent ? 112 : 80;
}
} // namespace

int KelvaneAudioProcessor::midiOutChannelParam() const noexcept
{
    // Choice 0-15 is channel 1-16; choice 16 "Omni" is 0, all 16 channels.
    const int index = std::clamp ((int) std::lround (realValue (raw.midiOutChannel, 0.0f)), 0, 16);
    return index == 16 ? 0 : index + 1;
}

int KelvaneAudioProcessor::outputChannel() const noexcept
{
    return thisBlock.standalone ? midiOutChannelParam() : 1;
}

int KelvaneAudioProcessor::laneChannel() const noexcept
{
    const int channel = midiOutChannelParam();
    return channel == 0 ? 1 : channel;
}

int KelvaneAudioProcessor::midiOutStyle() const noexcept
{
    return std::clamp ((int) std::lround (realValue (raw.midiOutStyle, 0.0f)), 0, 2);
}

void KelvaneAudioProcessor::pushToSender (zarn::device::PatternPortSender& sender, zarn::device::u8 status, int data1, int data2, int offset) noexcept
{
    const zarn::device::u8 bytes[3] = { status, (zarn::device::u8) (data1 & 0x7F), (zarn::device::u8) (data2 & 0x7F) };
    sender.push (bytes, 3, thisBlock.startMs + (double) offset * 1000.0 / sampleRate);
}

void KelvaneAudioProcessor::sendMidiOut (zarn::device::u8 status, int data1, int data2, int channel, bool viaPort, int offset) noexcept
{
    const int first = channel == 0 ? 1 : std::clamp (channel, 1, 16);
    const int last = channel == 0 ? 16 : first;
    const bool endsNote = status == noteOffStatus;

    for (int ch = first; ch <= last; ++ch)
    {
        const auto withChannel = (zarn::device::u8) (status | (ch - 1));
        if (viaPort)
        {
            // While the host renders offline nothing new starts on the port,
            // but a note that went out there is still ended.
            if (! thisBlock.offline || endsNote)
                pushToSender (patternPortSender, withChannel, data1, data2, offset);
        }
        else
        {
            const juce::uint8 bytes[3] = { withChannel, (juce::uint8) (data1 & 0x7F), (juce::uint8) (data2 & 0x7F) };
            scratchMidi.addEvent (bytes, 3, offset);
        }
    }
}

//==============================================================================
// The MIDI output

void KelvaneAudioProcessor::midiNoteOff (int offset) noexcept
{
    auto& out = midiOutNote;
    if (out.pendingNote >= 0 && out.pendingDue <= offset)
        flushPendingOff (std::max (out.pendingDue, 0));

    if (out.heldNote >= 0)
    {
        sendMidiOut (noteOffStatus, out.heldNote, 0, out.heldChannel, out.heldViaPort, offset);
        out.heldNote = -1;
    }
}

void KelvaneAudioProcessor::flushPendingOff (int offset) noexcept
{
    auto& out = midiOutNote;
    if (out.pendingNote < 0)
        return;
    sendMidiOut (noteOffStatus, out.pendingNote, 0, out.pendingChannel, out.pendingViaPort, offset);
    out.pendingNote = -1;
}

void KelvaneAudioProcessor::midiNoteOn (int note, bool accent, bool slidInto, bool slide, int offset) noexcept
{
    auto& out = midiOutNote;
    const int style = midiOutStyle();
    const int channel = outputChannel();
    const int velocity = velocityFor (style != 0, accent);

    if (slidInto)
    {
        // A slide onto the note that sounds: it simply goes on.
        if (out.heldNote == note && out.heldChannel == channel)
            return;

        // A TB-03 slides when the next note starts before the last one ends:
        // the old note's note-off waits 20 ms.
        if (style != 0 && out.heldNote >= 0)
        {
            flushPendingOff (offset);
            out.pendingNote = out.heldNote;
            out.pendingChannel = out.heldChannel;
            out.pendingViaPort = out.heldViaPort;
            out.pendingDue = offset + (int) std::lround (0.02 * sampleRate);
            out.heldNote = -1;
        }
    }
    else
    {
        midiNoteOff (offset);
    }

    // A slid note's note-off still waiting would end this new note of the
    // same key: it goes now, before the note-on.
    const bool channelsMeet = out.pendingChannel == channel || out.pendingChannel == 0 || channel == 0;
    if (out.pendingNote == note && channelsMeet && out.pendingViaPort == thisBlock.viaPort)
        flushPendingOff (offset);

    sendMidiOut (noteOnStatus, note, velocity, channel, thisBlock.viaPort, offset);

    if (style == 2)
    {
        const int value = slide ? 127 : 0;
        if (value != out.lastCc102)
        {
            out.lastCc102 = value;
            sendMidiOut (controllerStatus, slideController, value, channel, thisBlock.viaPort, offset);
        }
    }

    // A TD-3 slides when the notes overlap: the old note ends right after the
    // new one began.
    if (slidInto)
        midiNoteOff (offset);

    out.heldNote = note;
    out.heldChannel = channel;
    out.heldViaPort = thisBlock.viaPort;
}

void KelvaneAudioProcessor::checkMidiOutChannel() noexcept
{
    auto& out = midiOutNote;
    if (out.heldNote < 0)
        return;

    if (! isOn (raw.midiOut) || outputChannel() != out.heldChannel || thisBlock.viaPort != out.heldViaPort)
        midiNoteOff (0);
}

//==============================================================================
// The unit lanes

void KelvaneAudioProcessor::lanePush (MachineLane& lane, zarn::device::u8 status, int data1, int data2, int offset) noexcept
{
    if (lane.active && lane.sender != nullptr)
        pushToSender (*lane.sender, status, data1, data2, offset);
}

void KelvaneAudioProcessor::laneBlockStart (MachineLane& lane, bool active) noexcept
{
    if (lane.active && ! active)
    {
        // Switched off: end what it plays while it may still send.
        if (lane.pendingNote >= 0)
        {
            lanePush (lane, (zarn::device::u8) (noteOffStatus | (lane.pendingChannel - 1)), lane.pendingNote, 0, 0);
            lane.pendingNote = -1;
        }
        laneNoteOff (lane, 0);
    }
    else if (active && lane.heldNote >= 0 && lane.heldChannel != laneChannel())
    {
        laneNoteOff (lane, 0);
    }
    lane.active = active;
}

void KelvaneAudioProcessor::laneNoteOn (MachineLane& lane, int note, bool accent, bool slidInto, bool slide, int offset) noexcept
{
    if (! lane.active)
        return;

    const int channel = laneChannel();
    if (slidInto && lane.heldNote == note && lane.heldChannel == channel)
        return;

    if (! slidInto)
    {
        laneNoteOff (lane, offset);
    }
    else if (lane.isTb03 && lane.heldNote >= 0)
    {
        if (lane.pendingNote >= 0)
            lanePush (lane, (zarn::device::u8) (noteOffStatus | (lane.pendingChannel - 1)), lane.pendingNote, 0, offset);
        lane.pendingNote = lane.heldNote;
        lane.pendingChannel = lane.heldChannel;
        lane.pendingDue = offset + (int) std::lround (0.02 * sampleRate);
        lane.heldNote = -1;
    }

    if (lane.pendingNote == note && lane.pendingChannel == channel)
    {
        // The waiting note-off of a slid note of this key goes first, so
        // that it cannot end the new note.
        lanePush (lane, (zarn::device::u8) (noteOffStatus | (channel - 1)), note, 0, offset);
        lane.pendingNote = -1;
    }

    lanePush (lane, (zarn::device::u8) (noteOnStatus | (channel - 1)), note, velocityFor (lane.isTb03, accent), offset);

    if (lane.isTb03 && midiOutStyle() == 2)
    {
        const int value = slide ? 127 : 0;
        if (value != lane.lastCc102)
        {
            lane.lastCc102 = value;
            lanePush (lane, (zarn::device::u8) (controllerStatus | (channel - 1)), slideController, value, offset);
        }
    }

    if (slidInto)
        laneNoteOff (lane, offset);

    lane.heldNote = note;
    lane.heldChannel = channel;
}

void KelvaneAudioProcessor::laneNoteOff (MachineLane& lane, int offset) noexcept
{
    if (lane.pendingNote >= 0 && lane.pendingDue <= offset)
    {
        lanePush (lane, (zarn::device::u8) (noteOffStatus | (lane.pendingChannel - 1)), lane.pendingNote, 0, std::max (lane.pendingDue, 0));
        lane.pendingNote = -1;
    }
    if (lane.heldNote >= 0)
    {
        lanePush (lane, (zarn::device::u8) (noteOffStatus | (lane.heldChannel - 1)), lane.heldNote, 0, offset);
        lane.heldNote = -1;
    }
}

//==============================================================================
void KelvaneAudioProcessor::endHeldNotes() noexcept
{
    // After a new prepareToPlay: whatever sounded before ends at the first
    // sample, pending slide note-offs included.
    flushPendingOff (0);
    midiNoteOff (0);

    for (auto* lane : { &td3Lane, &tb03Lane })
    {
        if (lane->pendingNote >= 0)
        {
            lanePush (*lane, (zarn::device::u8) (noteOffStatus | (lane->pendingChannel - 1)), lane->pendingNote, 0, 0);
            lane->pendingNote = -1;
        }
        laneNoteOff (*lane, 0);
    }
}

void KelvaneAudioProcessor::endOfBlockNotes() noexcept
{
    const int n = thisBlock.length;

    if (midiOutNote.pendingNote >= 0)
    {
        if (midiOutNote.pendingDue < n)
            flushPendingOff (std::max (midiOutNote.pendingDue, 0));
        else
            midiOutNote.pendingDue -= n;
    }

    for (auto* lane : { &td3Lane, &tb03Lane })
    {
        if (lane->pendingNote < 0)
            continue;
        if (lane->pendingDue < n)
        {
            lanePush (*lane, (zarn::device::u8) (noteOffStatus | (lane->pendingChannel - 1)), lane->pendingNote, 0, std::max (lane->pendingDue, 0));
            lane->pendingNote = -1;
        }
        else
        {
            lane->pendingDue -= n;
        }
    }
}

//==============================================================================
// Controller mode: the filter knobs mirrored to the units

void KelvaneAudioProcessor::mirrorKnobs() noexcept
{
    if (tb03MirrorResend.exchange (false))
        tb03KnobSent.fill (-1);
    if (td3MirrorResend.exchange (false))
        td3CutoffSent = -1;

    const bool toTb03 = tb03KnobMirror.load();
    const bool toTd3 = td3KnobMirror.load();
    if ((! toTb03 && ! toTd3) || thisBlock.offline)
        return;

    const auto channelStatus = (zarn::device::u8) (controllerStatus | (laneChannel() - 1));
    const auto valueOf = [this] (size_t knob)
    { return knobValue (knob); };

    // In a host the units hear the mirror only while it plays in real time
    // and their output is open.
    const bool settled = thisBlock.standalone || timeSource.nowMs() - offlineStamp.load() >= 1000.0;

    if (toTb03 && tb03Sender.isEnabled() && (thisBlock.standalone || (settled && tb03Sender.isOpen())))
    {
        for (size_t k = 0; k < numMirrorKnobs; ++k)
        {
            const int value = valueOf (k);
            if (value == tb03KnobSent[k])
                continue;
            tb03KnobSent[k] = value;
            // A value the unit itself just sent is not echoed back to it.
            if (value != knobReceived[k].load())
            {
                knobReceived[k].store (-1);
                pushToSender (tb03Sender, channelStatus, mirrorKnobCcs[k], value, 0);
            }
        }
    }

    if (toTd3 && td3Sender.isEnabled() && (thisBlock.standalone || (settled && unitOutputOpen.load())))
    {
        const int value = valueOf (0);
        if (value != td3CutoffSent)
        {
            td3CutoffSent = value;
            const bool echo = value == knobReceived[0].load();
            if (! echo)
                knobReceived[0].store (-1);
            if (! echo || td3CutoffAlways.load())
                pushToSender (td3Sender, channelStatus, mirrorKnobCcs[0], value, 0);
        }
    }
}

int KelvaneAudioProcessor::knobValue (size_t knob) const noexcept
{
    // The knob's travel as a CC value, halves to even.
    const auto* p = mirrorKnobParams[knob];
    return p != nullptr ? std::clamp ((int) std::nearbyint (p->getValue() * 127.0f), 0, 127) : 0;
}

void KelvaneAudioProcessor::addOutputMessage (int status, int data1, int data2, int offset) noexcept
{
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) (data1 & 0x7F), (juce::uint8) (data2 & 0x7F) };
    scratchMidi.addEvent (bytes, 3, offset);
}

void KelvaneAudioProcessor::mirrorKnobsInHost() noexcept
{
    // In a host every knob CC goes out on channel 1: to the unit's own port
    // when the processor has it open and the host has rendered in real time
    // for a second, else into the track's MIDI at the block's first sample.
    // Offline blocks send none.
    if (tb03MirrorResend.exchange (false))
        tb03KnobSent.fill (-1);
    if (td3MirrorResend.exchange (false))
        td3CutoffSent = -1;

    const bool toTb03 = tb03KnobMirror.load();
    const bool toTd3 = td3KnobMirror.load();
    if ((! toTb03 && ! toTd3) || thisBlock.offline)
        return;

    const bool settled = timeSource.nowMs() - offlineStamp.load() >= 1000.0;
    const bool tb03Direct = tb03Sender.isEnabled() && tb03Sender.isOpen() && settled;
    const bool td3Direct = td3Sender.isEnabled() && unitOutputOpen.load() && settled;
    bool cutoffInTrack = false;

    if (toTb03)
    {
        for (size_t k = 0; k < numMirrorKnobs; ++k)
        {
            const int value = knobValue (k);
            if (value == tb03KnobSent[k])
                continue;
            tb03KnobSent[k] = value;
            if (value == knobReceived[k].load())
                continue; // the unit's own knob moved it: no echo
            knobReceived[k].store (-1);
            if (tb03Direct)
            {
                pushToSender (tb03Sender, controllerStatus, mirrorKnobCcs[k], value, 0);
            }
            else
            {
                addOutputMessage (controllerStatus, mirrorKnobCcs[k], value, 0);
                cutoffInTrack = cutoffInTrack || k == 0;
            }
        }
    }

    if (toTd3)
    {
        const int value = knobValue (0);
        if (value != td3CutoffSent)
        {
            td3CutoffSent = value;
            const bool echo = value == knobReceived[0].load();
            if (! echo)
                knobReceived[0].store (-1);
            if (! echo || td3CutoffAlways.load())
            {
                if (td3Direct)
                    pushToSender (td3Sender, controllerStatus, mirrorKnobCcs[0], value, 0);
                else if (! cutoffInTrack)
                    addOutputMessage (controllerStatus, mirrorKnobCcs[0], value, 0);
            }
        }
    }
}
