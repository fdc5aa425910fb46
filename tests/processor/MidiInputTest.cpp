// MIDI into the audio thread: what notes do in each "Incoming MIDI" mode,
// fitting to the scale, recording, and controllers through the CC routes.

#include "CallbackHarness.h"

using namespace kelvane::test;
using Transport = KelvaneAudioProcessor::PatternTransport;
namespace id = zarn::params::id;

namespace
{
juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

juce::MidiMessage cc (int controller, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

std::vector<int> noteOnNumbers (const std::vector<Heard>& all)
{
    std::vector<int> numbers;
    for (const auto& h : all)
        if (h.isNoteOn())
            numbers.push_back (h.bytes[1]);
    return numbers;
}

constexpr int cMajor = 0xAB5; // C D E F G A B
} // namespace

class MidiInput : public CallbackTest
{
protected:
    const zarn::audio::PreviewEngine& voice() { return CallbackTestAccess::voice (*p); }

    /** A message from the notes input, handled at the next block's start. */
    void fromNotesInput (const juce::MidiMessage& m)
    {
        ASSERT_TRUE (CallbackTestAccess::pushNotesInput (*p, m.getRawData()[0], m.getRawData()[1], m.getRawData()[2]));
    }
};

//==============================================================================
TEST_F (MidiInput, PlaySynthPlaysKeysWithAccentFromVelocity100AndAllNotesOffReleasesThem)
{
    send (100, on (60, 99));
    render (512, 512);
    EXPECT_EQ (voice().heldCount(), 1);
    EXPECT_FALSE (voice().isAccentOn());
    EXPECT_GT (peak, 0.01f);

    send (sample + 10, off (60));
    send (sample + 20, on (62, 100));
    render (512, 512);
    EXPECT_EQ (voice().heldCount(), 1);
    EXPECT_TRUE (voice().isAccentOn());

    // Held keys from both inputs; all notes off forgets them all.
    fromNotesInput (on (64));
    render (512, 512);
    EXPECT_EQ (voice().heldCount(), 2);
    send (sample + 10, cc (123, 0));
    render (512, 512);
    EXPECT_EQ (voice().heldCount(), 0);
    EXPECT_TRUE (out.empty());
}

TEST_F (MidiInput, TransposeFollowsTheNewestHeldKeyFromC4)
{
    set (id::incomingMidi, 1.0f);
    play (makePattern ("nnnnnn"));

    // One step per block; the notes input is read at each block's start.
    fromNotesInput (on (60));
    render (6000, 6000);
    fromNotesInput (on (62));
    render (6000, 6000);
    fromNotesInput (off (62)); // C4 is still held
    render (6000, 6000);
    fromNotesInput (on (62));
    render (6000, 6000);
    fromNotesInput (cc (123, 0));
    render (6000, 6000);

    EXPECT_EQ (noteOnNumbers (out), (std::vector<int> { 36, 37 + 2, 38, 39 + 2, 40 }));
    EXPECT_EQ (voice().heldCount(), 0); // the keys do not play the voice
}

TEST_F (MidiInput, PassThroughCopiesEveryMessageAtItsOffsetAheadOfTheSequencersNote)
{
    set (id::incomingMidi, 2.0f);
    set (id::previewOn, 0.0f);
    set (id::tempo, 120.0f);
    p->setPatternLive (makePattern ("n"));
    send (100, juce::MidiMessage::programChange (1, 5));
    send (200, juce::MidiMessage::pitchWheel (3, 9000));
    render (6000, 1000);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "100:C0 05", "200:E2 28 46" }));

    // The sequencer's note-on at the same sample comes after the incoming ones.
    out.clear();
    p->setPatternTransport (Transport::play);
    send (6000, on (70, 90, 2));
    send (6000, off (70, 2));
    render (1000, 1000);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "6000:91 46 5A", "6000:81 46 00", "6000:90 24 50" }));
    EXPECT_EQ (voice().heldCount(), 0);
}

TEST_F (MidiInput, ChoosePatternAsksForSlots1To64FromNotes36To99AndPlaysNothing)
{
    set (id::incomingMidi, 3.0f);
    p->recordArmed = true;
    p->recordMode = 2;
    for (const int note : { 36, 35, 99, 100, 50 })
        send (10 + note, on (note));
    send (300, off (50));
    render (512, 512);

    EXPECT_EQ (CallbackTestAccess::slotRequests (*p), (std::vector<int> { 0, 14, 63 }));
    EXPECT_EQ (voice().heldCount(), 0);
    EXPECT_EQ (peak, 0.0f);
    EXPECT_TRUE (CallbackTestAccess::recorded (*p).empty());
}

TEST_F (MidiInput, NotesAreFittedToTheScaleUpwardFirstAndTheirNoteOffsFollow)
{
    CallbackTestAccess::setNoteFitScale (*p, 0, cMajor);
    p->recordArmed = true;
    p->recordMode = 2;
    send (10, on (61)); // C#4 plays D4
    render (256, 256);
    ASSERT_EQ (voice().heldCount(), 1);
    EXPECT_EQ (voice().heldKey (0), 62);

    // Moving the scale while the key is down still releases what it played.
    CallbackTestAccess::setNoteFitScale (*p, 1, cMajor);
    send (sample + 10, off (61));
    render (256, 256);
    EXPECT_EQ (voice().heldCount(), 0);

    const auto recorded = CallbackTestAccess::recorded (*p);
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].note, 62);
    EXPECT_EQ (recorded[0].kind, KelvaneAudioProcessor::RecEvent::noteOn);
}

TEST_F (MidiInput, NotesOnOtherChannelsThanTheNotesChannelAreIgnored)
{
    CallbackTestAccess::setNotesChannel (*p, 2);
    send (10, on (60, 100, 1));
    render (256, 256);
    EXPECT_EQ (voice().heldCount(), 0);
    send (sample + 10, on (60, 100, 2));
    send (sample + 20, off (60, 2));
    render (256, 256);
    EXPECT_EQ (voice().heldCount(), 0);
    EXPECT_GT (peak, 0.0f);
}

TEST_F (MidiInput, OverdubPlacesNotesInThePatternAndPassesAreMarkedAtTheirEnds)
{
    set (id::tempo, 120.0f);
    p->recordMode = 1;
    p->recordArmed = true;
    play (makePattern ("nnnnnnnnnnnnnnnn"));
    send (9000, on (60, 110)); // one and a half steps in
    send (96000 + 3000, on (62, 90)); // half a step into the second pass
    render (2 * 96000 + 1000, 1000);

    using Rec = KelvaneAudioProcessor::RecEvent;
    const auto recorded = CallbackTestAccess::recorded (*p);
    ASSERT_EQ (recorded.size(), 4u);
    EXPECT_EQ (recorded[0].kind, Rec::noteOn);
    EXPECT_NEAR (recorded[0].position, 1.5, 1.0e-9);
    EXPECT_EQ (recorded[0].pass, 0);
    EXPECT_EQ (recorded[0].note, 60);
    EXPECT_EQ (recorded[0].velocity, 110);
    EXPECT_EQ (recorded[1].kind, Rec::passMark);
    EXPECT_EQ (recorded[1].pass, 0);
    EXPECT_EQ (recorded[1].flag, 1); // complete: it started at step 1
    EXPECT_EQ (recorded[2].kind, Rec::noteOn);
    EXPECT_NEAR (recorded[2].position, 0.5, 1.0e-9);
    EXPECT_EQ (recorded[2].pass, 1);
    EXPECT_EQ (recorded[3].kind, Rec::passMark);
    EXPECT_EQ (recorded[3].pass, 1);
}

//==============================================================================
// Controllers

TEST_F (MidiInput, AToggleRouteFlipsOnlyOnRisingEdgesAcross64)
{
    CallbackTestAccess::route (*p, 1, 64, id::kickOn, 3);
    auto* kick = p->parameters.getParameter (id::kickOn);
    std::vector<float> seen;
    for (const int value : { 0, 127, 127, 0, 127 })
    {
        send (sample + 5, cc (64, value));
        render (64, 64);
        seen.push_back (kick->getValue());
    }
    EXPECT_EQ (seen, (std::vector<float> { 0.0f, 1.0f, 1.0f, 1.0f, 0.0f }));
    EXPECT_TRUE (CallbackTestAccess::changeMarked (*p, id::kickOn));

    const auto queued = CallbackTestAccess::hostCcs (*p);
    ASSERT_EQ (queued.size(), 5u);
    for (const auto& e : queued)
    {
        EXPECT_EQ (e.channel, 1);
        EXPECT_EQ (e.controller, 64);
        EXPECT_TRUE (e.applied);
    }
}

TEST_F (MidiInput, ContinuousAndSteppedRoutesSetTheValueAndLearningHoldsThemBack)
{
    CallbackTestAccess::route (*p, 3, 20, id::cutoff, 1);
    CallbackTestAccess::route (*p, 3, 21, id::midiOutChannel, 2);
    send (10, cc (20, 127, 3));
    send (20, cc (21, 64, 3)); // 64/127 of 0-16 is 8.06: choice 8
    render (256, 256);
    EXPECT_FLOAT_EQ (p->parameters.getParameter (id::cutoff)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->parameters.getParameter (id::midiOutChannel)->getValue(), 0.5f);

    p->learnPause = true;
    send (sample + 10, cc (20, 0, 3));
    render (256, 256);
    EXPECT_FLOAT_EQ (p->parameters.getParameter (id::cutoff)->getValue(), 1.0f);

    const auto queued = CallbackTestAccess::hostCcs (*p);
    ASSERT_EQ (queued.size(), 3u);
    EXPECT_TRUE (queued[0].applied);
    EXPECT_FALSE (queued[2].applied); // still queued for the pump, not applied
    EXPECT_EQ (queued[2].value, 0);
}

TEST_F (MidiInput, ChangingTheModeWhileKeysAreHeldEndsWhatTheyStarted)
{
    set (id::tempo, 120.0f);
    play (makePattern ("nnnnnnnnnnnnnnnn"));

    // Play synth: the key held on the voice is released by the change.
    send (100, on (60));
    render (1000, 500);
    EXPECT_EQ (voice().heldCount(), 1);
    set (id::incomingMidi, 2.0f);
    render (1000, 500);
    EXPECT_EQ (voice().heldCount(), 0);

    // Pass through: the key passed on is ended at the change (its note-off
    // would no longer pass).
    send (2100, on (62));
    render (500, 500);
    set (id::incomingMidi, 1.0f);
    render (500, 500);
    const auto fromTrack = [this]
    { return describe (only (out, [] (const Heard& h)
                             { return h.bytes[1] == 62; })); };
    EXPECT_EQ (fromTrack(), (std::vector<std::string> { "2100:90 3E 64", "2500:80 3E 00" }));

    // Transpose: the held key's transposition ends with the mode, and does
    // not come back with it.
    send (3100, on (64));
    render (9000, 500); // step 2 at 6000: +4
    set (id::incomingMidi, 2.0f);
    render (6000, 500); // step 3 at 12000
    set (id::incomingMidi, 1.0f);
    send (18500, off (64));
    render (6000, 500); // step 4 at 18000
    const auto steps = only (out, [] (const Heard& h)
                             { return h.isNoteOn() && h.at % 6000 == 0 && h.at > 0; });
    EXPECT_EQ (noteOnNumbers (steps), (std::vector<int> { 37 + 4, 38, 39 }));
}
