// The MIDI-effect plug-in in a host: its block callback follows the host's
// transport by "playPattern" and sends the pattern on channel 1 into the
// track's MIDI; the track's MIDI passes, transposes or chooses slots; the
// controller mode's knob CCs go into the track when the units' ports cannot
// take them.

#include "CallbackHarness.h"

using namespace kelvane::test;
using Transport = KelvaneAudioProcessor::PatternTransport;
namespace id = zarn::params::id;

namespace
{
bool noteOn (const Heard& h) { return h.isNoteOn(); }

juce::MidiMessage on (int note, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }
juce::MidiMessage cc (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, value); }

const auto everyNote = makePattern ("nnnnnnnnnnnnnnnn");
} // namespace

/** A plug-in instance made by a host's wrapper, without audio channels. */
class PlugIn : public CallbackTest
{
protected:
    PlugIn()
    {
        deliverable = KelvaneAudioProcessor::Deliverable::plugin;
        wrapper = juce::AudioProcessor::wrapperType_VST3;
        channels = 0;
    }

    /** The host plays from `ppq` at 120 BPM with the pattern current. */
    void hostPlays (const zarn::domain::Pattern& pattern, double ppq = 0.0)
    {
        p->setPatternLive (pattern);
        head.playing = true;
        head.ppq = ppq;
        head.bpm = 120.0;
    }

    void setNormalised (const char* parameterId, float value) { p->parameters.getParameter (parameterId)->setValueNotifyingHost (value); }

    int knobCc (const char* parameterId)
    {
        return (int) std::nearbyint (p->parameters.getParameter (parameterId)->getValue() * 127.0f);
    }

    std::vector<Heard> noteOns() const { return only (out, noteOn); }
};

//==============================================================================
// Following the host

TEST_F (PlugIn, JoinsAPlayingHostInItsFirstBlockOnTheHostsSixteenthsOnChannel1)
{
    set (id::midiOutChannel, 4.0f); // channel 5, which the application would use
    ASSERT_EQ (p->patternTransport.load(), Transport::pause);
    hostPlays (makePattern ("nnnnnnan"), 0.3);
    render (24000, 512);

    EXPECT_EQ (p->patternTransport.load(), Transport::play);
    EXPECT_EQ (p->playState.load(), 1);
    // 0.3 quarter notes in, step 3 begins 0.2 quarter notes (4800 samples)
    // later; the accented step is 112 loud, the others 80.
    EXPECT_EQ (describe (noteOns()), (std::vector<std::string> { "4800:90 26 50", "10800:90 27 50", "16800:90 28 50", "22800:90 29 50" }));
    render (24000, 512);
    EXPECT_EQ (describe (noteOns())[4], "28800:90 2A 70");
}

class PlugInSlides : public PlugIn,
                     public ::testing::WithParamInterface<std::pair<int, std::vector<std::string>>>
{
};

TEST_P (PlugInSlides, PlayEachStylesVelocitiesAndSlides)
{
    // An accent, then a slide into the next note. The TB-03 styles hold the
    // slid note's note-off 960 samples (20 ms) past the next note-on, across
    // a block end; "TB-03 with CC 102" marks each change of the slide flag.
    set (id::midiOutStyle, (float) GetParam().first);
    set (id::midiOutChannel, 16.0f); // omni in the application
    hostPlays (makePattern ("asn"));
    render (96000, 512);
    EXPECT_EQ (describe (out), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P (Styles,
                          PlugInSlides,
                          ::testing::Values (std::make_pair (0, std::vector<std::string> { "0:90 24 70", "3000:80 24 00", "6000:90 25 50", "12000:90 26 50", "12000:80 25 00", "15000:80 26 00" }),
                                             std::make_pair (1, std::vector<std::string> { "0:90 24 7F", "3000:80 24 00", "6000:90 25 40", "12000:90 26 40", "12960:80 25 00", "15000:80 26 00" }),
                                             std::make_pair (2, std::vector<std::string> { "0:90 24 7F", "3000:80 24 00", "6000:90 25 40", "6000:B0 66 7F", "12000:90 26 40", "12000:B0 66 00", "12960:80 25 00", "15000:80 26 00" })));

TEST_F (PlugIn, AHostStopPausesAtItsFirstSampleAndAStopChosenByTheUserHolds)
{
    hostPlays (makePattern ("n---------------"));
    render (4800, 480);
    head.playing = false;
    render (960, 480);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "0:90 24 50", "4800:80 24 00" }));
    EXPECT_EQ (p->patternTransport.load(), Transport::pause);

    head.playing = true;
    render (480, 480);
    EXPECT_EQ (p->patternTransport.load(), Transport::play);

    // Stop while the host plays: nothing, also across the host's stop and
    // start, until the user presses play.
    p->setPatternTransport (Transport::stop);
    p->setPatternLive (everyNote);
    out.clear();
    render (24000, 480);
    head.playing = false;
    render (480, 480);
    head.playing = true;
    render (24000, 480);
    EXPECT_TRUE (noteOns().empty());
    EXPECT_EQ (p->patternTransport.load(), Transport::stop);

    p->setPatternTransport (Transport::play);
    render (6000, 480);
    EXPECT_EQ (noteOns().size(), 1u);
}

TEST_F (PlugIn, WithoutDawSyncTheOwnClockRunsAtTheHostsTempoElseAtItsOwn)
{
    set (id::playPattern, 0.0f);
    set (id::tempo, 130.0f);
    head.bpm = 100.0;
    p->setPatternLive (everyNote);
    p->setPatternTransport (Transport::play);
    render (30000, 512);
    EXPECT_EQ (times (noteOns()), (std::vector<std::int64_t> { 0, 7200, 14400, 21600, 28800 }));

    // No tempo from the host: the "tempo" parameter.
    p->setPatternTransport (Transport::stop);
    render (512, 512);
    out.clear();
    head.bpm = 0.0;
    p->setPatternTransport (Transport::play);
    const auto start = sample;
    render (17000, 512);
    EXPECT_EQ (times (noteOns()), (std::vector<std::int64_t> { start, start + 5539, start + 11077, start + 16616 }));
}

TEST_F (PlugIn, DawSyncSwitchedOffGoesOnWithoutAJumpAndKeepsItsPlaceWhenTheHostRelocates)
{
    hostPlays (everyNote);
    render (12000, 480);
    set (id::playPattern, 0.0f);
    render (12000, 480);
    EXPECT_EQ (times (noteOns()), (std::vector<std::int64_t> { 0, 6000, 12000, 18000 }));
    EXPECT_EQ (p->playState.load(), 2);

    // The host jumps to 10.1 quarter notes; the pattern stood at 1.0 and goes
    // on from 1.1 (where it was, moved onto the host's sixteenths): the note
    // of step 5 under the play head is struck again, and step 6 comes 0.15
    // quarter notes later.
    out.clear();
    head.ppq = 10.1;
    render (6000, 480);
    EXPECT_EQ (describe (noteOns()), (std::vector<std::string> { "24000:90 28 50", "27600:90 29 50" }));
}

TEST_F (PlugIn, ASlotSwitchLandsOnThePatternsEndAlsoWhereTheHostsLoopWraps)
{
    const auto other = makePattern ("n.n.n.n.n.n.n.n.");
    p->setChangeAtEnd (true);
    p->setSlotPattern (1, other, "Test");

    // A one-bar loop: its end (sample 96000) falls inside a block, and there
    // the pattern begins again, as the new one.
    hostPlays (everyNote);
    head.looping = true;
    head.loopEnd = 4.0;
    render (9000, 512);
    p->requestSlot (1);
    render (192000 - 9000, 512);

    const auto ons = noteOns();
    ASSERT_EQ (ons.size(), 24u);
    for (size_t k = 0; k < ons.size(); ++k)
    {
        const bool switched = k >= 16;
        const auto step = switched ? 2 * (k - 16) : k;
        EXPECT_EQ (ons[k].at, switched ? 96000 + 6000 * (std::int64_t) step : 6000 * (std::int64_t) k) << k;
        EXPECT_EQ (ons[k].bytes[1], 36 + (int) step) << k;
    }
    EXPECT_EQ (CallbackTestAccess::switchReport (*p).second, 1);
}

TEST_F (PlugIn, OfflineBlocksPlayThePatternAsInRealTime)
{
    hostPlays (everyNote);
    p->setNonRealtime (true);
    render (24000, 4096);
    p->setNonRealtime (false);
    EXPECT_EQ (times (noteOns()), (std::vector<std::int64_t> { 0, 6000, 12000, 18000 }));
}

class Lv2Host : public PlugIn
{
protected:
    Lv2Host() { wrapper = juce::AudioProcessor::wrapperType_LV2; }
};

TEST_F (Lv2Host, ThePositionIsCountedOnFromTheHostsLastReport)
{
    // JUCE's LV2 wrapper: a position (time in samples and tempo, no quarter
    // notes) only on the block where the transport starts, none after, and
    // one that says it stopped.
    hostPlays (everyNote);
    head.hasPpq = false;
    head.hasTime = true;
    render (512, 512);
    head.present = false;
    render (43008, 512);
    head.present = true;
    head.playing = false;
    render (512, 512);

    EXPECT_EQ (times (noteOns()), (std::vector<std::int64_t> { 0, 6000, 12000, 18000, 24000, 30000, 36000, 42000 }));
    EXPECT_EQ (notes (noteOns()).back(), 36 + 7);
    EXPECT_EQ (describe (out.back()), "43520:80 2B 00"); // at the stopped block's first sample
}

TEST_F (PlugIn, WithoutAPositionAVst3HostCountsAsStopped)
{
    hostPlays (everyNote);
    render (512, 512);
    head.present = false;
    render (12000, 512);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "0:90 24 50", "512:80 24 00" }));
    EXPECT_EQ (p->patternTransport.load(), Transport::pause);
}

//==============================================================================
// The track's MIDI

TEST_F (PlugIn, PlaySynthPassesThroughAndSysExNeverLeaves)
{
    // Notes on any channel reach the plug-in in a host: the track chooses.
    CallbackTestAccess::setNotesChannel (*p, 3);
    const juce::uint8 sysEx[] = { 0xF0, 0x00, 0x20, 0x32, 0xF7 };
    for (const int mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (mode);
        set (id::incomingMidi, (float) mode);
        render (512, 512); // the mode change settles
        out.clear();
        send (sample + 5, juce::MidiMessage (sysEx, (int) sizeof (sysEx)));
        send (sample + 10, on (60, 7));
        send (sample + 20, off (60, 7));
        const auto start = sample;
        render (512, 512);

        std::vector<std::string> expected;
        if (mode == 0 || mode == 2)
            expected = { describe (Heard { start + 10, { 0x96, 0x3C, 0x64 } }), describe (Heard { start + 20, { 0x86, 0x3C, 0x00 } }) };
        EXPECT_EQ (describe (out), expected);
    }
}

TEST_F (PlugIn, HeldKeysTransposeThePatternFromMiddleC)
{
    // A step every 6000 samples; keys change between steps, on any channel.
    CallbackTestAccess::setNotesChannel (*p, 3);
    hostPlays (everyNote);
    send (3000, on (62, 9)); // step 2: +2
    send (9000, on (55, 9)); // step 3: -5
    send (15000, off (55, 9)); // step 4: +2 again
    send (21000, cc (123, 0)); // step 5: all notes off, as written
    for (int k = 0; k < 17; ++k) // the 17th key is not taken: step 6 plays 60 + 15
        send (27000 + k, on (60 + k));
    render (36000, 512);

    EXPECT_EQ (notes (noteOns()), (std::vector<int> { 36, 37 + 2, 38 - 5, 39 + 2, 40, 41 + 15 }));
}

TEST_F (PlugIn, ChoosePatternAsksForSlotsFromNotes36To99AndPassesNothing)
{
    set (id::incomingMidi, 3.0f);
    for (const int note : { 35, 36, 99, 100 })
        send (10 + note, on (note, 16));
    render (512, 512);
    EXPECT_EQ (CallbackTestAccess::slotRequests (*p), (std::vector<int> { 0, 63 }));
    EXPECT_TRUE (out.empty());
}

TEST_F (PlugIn, NoNoteOffIsDroppedHoweverManyMessagesABlockCarries)
{
    // 1500 notes passed through in one block: more messages than a block
    // copies, but every note-on that went out is ended.
    set (id::incomingMidi, 2.0f);
    render (512, 512);
    // Each note on its own channel and key, so every one is ended before
    // the same key could be struck again.
    for (int i = 0; i < 1500; ++i)
    {
        send (sample + i, on (i / 16, i % 16 + 1));
        send (sample + 2000 + i, off (i / 16, i % 16 + 1));
    }
    render (4096, 4096);

    EXPECT_GT (noteOns().size(), 0u);
    EXPECT_EQ (only (out, [] (const Heard& h)
                     { return h.isNoteOff(); })
                   .size(),
               1500u);
    expectEveryNoteEnded (out, "the track's notes");
}

//==============================================================================
// Controller mode

TEST_F (PlugIn, KnobCcsGoIntoTheTrackOnceEachWithoutEchoAndNoneOffline)
{
    render (512, 512);
    {
        const juce::ScopedLock sl (p->sessionLock);
        p->session.tb03Controller = true;
    }
    p->applyMachineRoutes();
    render (512, 512);

    // Switched on: the five knobs once, at the block's first sample.
    std::vector<std::string> five;
    int k = 0;
    for (const auto* knob : { id::cutoff, id::resonance, id::envAmount, id::decay, id::accent })
        five.push_back (describe (Heard { 512, { 0xB0, (zarn::device::u8) KelvaneAudioProcessor::mirrorKnobCcs[(size_t) k++], (zarn::device::u8) knobCc (knob) } }));
    EXPECT_EQ (describe (out), five);

    out.clear();
    setNormalised (id::cutoff, 0.5f);
    render (512, 512);
    setNormalised (id::cutoff, 0.6f);
    render (512, 512);
    EXPECT_EQ (describe (out).back(), "1536:B0 4A 4C");

    // A value the TB-03's own knob sent is not sent back.
    out.clear();
    p->knobReceived[0].store (80);
    setNormalised (id::cutoff, 80.0f / 127.0f);
    render (512, 512);
    EXPECT_TRUE (out.empty());

    // With the TD-3-MO's mode on as well: one CC 74 per change.
    {
        const juce::ScopedLock sl (p->sessionLock);
        p->session.td3Controller = true;
    }
    p->applyMachineRoutes();
    render (512, 512);
    out.clear();
    setNormalised (id::cutoff, 0.25f);
    render (512, 512);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "3072:B0 4A 20" }));

    // Offline: none. In the second after it, into the track although the
    // TB-03's port is open; then to the port.
    connect (p->tb03Sender, tb03Info);
    out.clear();
    p->setNonRealtime (true);
    setNormalised (id::resonance, 0.0f);
    render (512, 512);
    EXPECT_TRUE (out.empty());
    p->setNonRealtime (false);
    setNormalised (id::resonance, 1.0f);
    render (512, 512);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "4096:B0 47 7F" }));

    out.clear();
    render (48000, 512);
    setNormalised (id::resonance, 0.0f);
    render (512, 512);
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (describe (heard (tb03Recorder)).back(), describe (Heard { sample - 512, { 0xB0, 0x47, 0x00 } }));
}
