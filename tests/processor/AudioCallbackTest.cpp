// The audio callback plays the current pattern in time: on its own clock or
// the host's play head, across block edges, loops and slot switches, to the
// MIDI output and the unit lanes.

#include "CallbackHarness.h"

using namespace kelvane::test;
using Transport = KelvaneAudioProcessor::PatternTransport;
namespace id = zarn::params::id;

namespace
{
bool noteOn (const Heard& h) { return h.isNoteOn(); }
bool noteOff (const Heard& h) { return h.isNoteOff(); }

/** The pattern with every note moved by `semitones`. */
zarn::domain::Pattern shifted (zarn::domain::Pattern pattern, int semitones)
{
    for (auto& step : pattern.steps)
        step.pitch = (zarn::domain::u8) (step.pitch + semitones);
    return pattern;
}

std::vector<std::int64_t> everyStep (std::int64_t first, std::int64_t step, int count)
{
    std::vector<std::int64_t> t;
    for (int k = 0; k < count; ++k)
        t.push_back (first + step * k);
    return t;
}
} // namespace

//==============================================================================
// Straight and triplet patterns at exact samples, on either clock and any
// block size

struct Clocked
{
    bool host;
    int blockSize;
};

class PatternTiming : public CallbackTest,
                      public ::testing::WithParamInterface<Clocked>
{
protected:
    void start (const zarn::domain::Pattern& pattern)
    {
        if (GetParam().host)
        {
            p->setPatternLive (pattern);
            p->setPatternTransport (Transport::pause);
            head.playing = true;
            head.ppq = 0.0;
            head.bpm = 120.0;
        }
        else
        {
            set (id::tempo, 120.0f);
            play (pattern);
        }
    }
};

TEST_P (PatternTiming, StraightStepsFallEvery6000SamplesWithHalfStepGates)
{
    // Accents on even steps, plain notes on odd ones, at 48 kHz and 120 BPM.
    start (makePattern ("anananananananan"));
    render (16 * 6000, GetParam().blockSize);

    const auto ons = only (out, noteOn);
    const auto offs = only (out, noteOff);
    ASSERT_EQ (ons.size(), 16u);
    EXPECT_EQ (times (ons), everyStep (0, 6000, 16));
    EXPECT_EQ (times (offs), everyStep (3000, 6000, 16));
    for (size_t k = 0; k < ons.size(); ++k)
    {
        EXPECT_EQ (ons[k].bytes, (std::vector<zarn::device::u8> { 0x90, (zarn::device::u8) (36 + k), (zarn::device::u8) (k % 2 == 0 ? 112 : 80) }));
        EXPECT_EQ (offs[k].bytes, (std::vector<zarn::device::u8> { 0x80, (zarn::device::u8) (36 + k), 0 }));
    }
}

TEST_P (PatternTiming, TripletStepsFallEvery8000Samples)
{
    start (makePattern ("nnnnnnnnnnnn", 12, true));
    render (12 * 8000, GetParam().blockSize);

    EXPECT_EQ (times (only (out, noteOn)), everyStep (0, 8000, 12));
    EXPECT_EQ (times (only (out, noteOff)), everyStep (4000, 8000, 12));
}

INSTANTIATE_TEST_SUITE_P (Clocks,
                          PatternTiming,
                          ::testing::Values (Clocked { false, 256 }, Clocked { false, 333 }, Clocked { false, 4096 }, Clocked { true, 64 }, Clocked { true, 1001 }),
                          [] (const ::testing::TestParamInfo<Clocked>& c)
                          { return std::string (c.param.host ? "Host" : "OwnClock") + std::to_string (c.param.blockSize); });

//==============================================================================
// Slot switches, loops, stops and the transport keys

class SlotSwitchAtEnd : public CallbackTest,
                        public ::testing::WithParamInterface<int>
{
};

TEST_P (SlotSwitchAtEnd, LandsOnTheExactBoundarySampleAndIsReportedOnce)
{
    const auto a = makePattern ("nnnnnnnnnnnnnnnn");
    const auto b = shifted (a, 12);
    p->setChangeAtEnd (true);
    p->setSlotPattern (1, b, "Test");
    play (a);
    render (9000, GetParam());
    p->requestSlot (1);
    render (2 * 96000 - 9000, GetParam());

    const auto ons = only (out, noteOn);
    ASSERT_EQ (ons.size(), 32u);
    EXPECT_EQ (times (ons), everyStep (0, 6000, 32));
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ (ons[k].bytes[1], (k < 16 ? 36 : 48) + (int) (k % 16)) << "step " << k;
    EXPECT_EQ (CallbackTestAccess::switchReport (*p).second, 1);
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, SlotSwitchAtEnd, ::testing::Values (333, 6000));

TEST_F (CallbackTest, AHostLoopWrappingInsideABlockNeitherDropsNorDoublesAStep)
{
    // One bar of 16 steps, and a loop of three beats (12 steps) that cuts the
    // pattern short; 700-sample blocks put the loop end inside a block.
    for (const double loopEnd : { 4.0, 3.0 })
    {
        out.clear();
        p->setPatternLive (makePattern ("nnnnnnnnnnnnnnnn"));
        head = {};
        head.playing = head.looping = true;
        head.loopEnd = loopEnd;
        const auto loopSamples = (std::int64_t) (loopEnd * 24000.0);
        const auto first = sample;
        render (3 * loopSamples, 700);

        std::vector<std::int64_t> expected;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto t : everyStep (first + pass * loopSamples, 6000, (int) (loopEnd * 4)))
                expected.push_back (t);
        EXPECT_EQ (times (only (out, noteOn)), expected) << "loop of " << loopEnd << " beats";

        head.playing = false;
        render (480, 480);
    }
}

TEST_F (CallbackTest, AHostStopEndsTheSoundingNoteAtTheFirstSampleOfTheNextBlock)
{
    p->setPatternLive (makePattern ("n---------------"));
    p->setPatternTransport (Transport::pause);
    head.playing = true;
    render (4800, 480);
    head.playing = false;
    render (480, 480);

    EXPECT_EQ (describe (out), (std::vector<std::string> { "0:90 24 50", "4800:80 24 00" }));
}

TEST_F (CallbackTest, PauseContinuesStopStartsAgainAndATempoChangeKeepsThePosition)
{
    const auto pattern = makePattern ("nnnnnnnnnnnnnnnn");
    set (id::tempo, 120.0f);
    play (pattern);
    render (15000, 500); // steps 1-3 begin at 0, 6000, 12000
    p->setPatternTransport (Transport::pause);
    render (10000, 500);
    p->setPatternTransport (Transport::play);
    render (4000, 500); // step 4 was due at 18000: 3000 samples after play
    EXPECT_EQ (times (only (out, noteOn)), (std::vector<std::int64_t> { 0, 6000, 12000, 28000 }));
    EXPECT_EQ (notes (only (out, noteOn)).back(), 39);

    out.clear();
    p->setPatternTransport (Transport::stop);
    render (1000, 500);
    p->setPatternTransport (Transport::play);
    const auto restart = sample;
    render (9000, 500); // one and a half steps at 120 BPM...
    set (id::tempo, 60.0f);
    render (20000, 500); // ...and the next half step takes 6000 samples at 60 BPM
    const auto ons = only (out, noteOn);
    ASSERT_GE (ons.size(), 3u);
    EXPECT_EQ (ons[0].at, restart);
    EXPECT_EQ (ons[0].bytes[1], 36);
    EXPECT_EQ (ons[1].at, restart + 6000);
    EXPECT_EQ (ons[2].at, restart + 9000 + 6000); // 1.5 steps at 120, then half a step at 60
}

TEST_F (CallbackTest, ANewPrepareEndsWhatSoundedAtTheFirstSampleOfTheNextBlock)
{
    lanes (true, true);
    play (makePattern ("n---------------"));
    render (4800, 480);
    p->prepareToPlay (rate, maxBlock);
    const auto first = sample;
    render (480, 480);

    // The old note ends before the pattern starts again from its step 1.
    for (const auto& [name, heardThere] : { std::pair { "MIDI output", out }, { "TD-3-MO lane", heard (td3Recorder) }, { "TB-03 lane", heard (tb03Recorder) } })
    {
        const auto offs = only (heardThere, noteOff);
        ASSERT_EQ (offs.size(), 1u) << name;
        EXPECT_EQ (offs[0].at, first) << name;
    }
}

TEST_F (CallbackTest, ADeviceWithoutARatePlaysOnTheFallbackRate)
{
    // Every other step of 5512.5 samples at 44.1 kHz and 120 BPM falls on a
    // whole sample.
    p->prepareToPlay (0.0, maxBlock);
    set (id::tempo, 120.0f);
    play (makePattern ("nnnnnnnnnnnnnnnn"));
    render (2 * 44100, 441);

    const auto ons = only (out, noteOn);
    ASSERT_EQ (ons.size(), 16u);
    for (size_t k = 0; k < 16; k += 2)
        EXPECT_EQ (ons[k].at, (std::int64_t) k / 2 * 11025) << "step " << k;
    EXPECT_GT (peak, 0.0f); // the voice sounds at that rate too
}

//==============================================================================
// The unit lanes and the MIDI output: velocities, slides, CC 102, Omni, the
// pattern port

TEST_F (CallbackTest, EachLanePlaysItsUnitsVelocitiesWithHalfStepGates)
{
    lanes (true, true);
    play (makePattern ("an"));
    render (12000, 256);

    EXPECT_EQ (describe (heard (td3Recorder)), (std::vector<std::string> { "0:90 24 70", "3000:80 24 00", "6000:90 25 50", "9000:80 25 00" }));
    EXPECT_EQ (describe (heard (tb03Recorder)), (std::vector<std::string> { "0:90 24 7F", "3000:80 24 00", "6000:90 25 40", "9000:80 25 00" }));
}

struct SlideCase
{
    int style; // "midiOutStyle"
    int blockSize;
};

class Slides : public CallbackTest,
               public ::testing::WithParamInterface<SlideCase>
{
};

TEST_P (Slides, OverlapOnTheTd3AndA20MillisecondNoteOffOnTheTb03)
{
    // C slides into C#; 20 ms is 960 samples. With 6400-sample blocks the
    // TB-03's held-back note-off falls into the next block.
    lanes (true, true);
    set (id::midiOutStyle, (float) GetParam().style);
    play (makePattern ("sn"));
    render (12000, GetParam().blockSize);

    const std::vector<std::string> overlap { "0:90 24 50", "6000:90 25 50", "6000:80 24 00", "9000:80 25 00" };
    const std::vector<std::string> heldBack { "0:90 24 40", "6000:90 25 40", "6960:80 24 00", "9000:80 25 00" };
    EXPECT_EQ (describe (heard (td3Recorder)), overlap);
    if (GetParam().style == 2)
        EXPECT_EQ (describe (heard (tb03Recorder)),
                   (std::vector<std::string> { "0:90 24 40", "0:B0 66 7F", "6000:90 25 40", "6000:B0 66 00", "6960:80 24 00", "9000:80 25 00" }));
    else
        EXPECT_EQ (describe (heard (tb03Recorder)), heldBack);

    if (GetParam().style == 0)
        EXPECT_EQ (describe (out), overlap);
    else if (GetParam().style == 1)
        EXPECT_EQ (describe (out), heldBack);
    else
        EXPECT_EQ (describe (out), describe (heard (tb03Recorder)));
}

INSTANTIATE_TEST_SUITE_P (StylesAndBlocks,
                          Slides,
                          ::testing::Values (SlideCase { 0, 256 }, SlideCase { 1, 256 }, SlideCase { 1, 6400 }, SlideCase { 2, 6400 }),
                          [] (const ::testing::TestParamInfo<SlideCase>& c)
                          { return "Style" + std::to_string (c.param.style) + "Block" + std::to_string (c.param.blockSize); });

TEST_F (CallbackTest, ASlideOntoTheSameNoteSendsNothingAndTheNoteGoesOn)
{
    lanes (true, true);
    set (id::midiOutStyle, 1.0f);
    auto pattern = makePattern ("sn");
    pattern.steps[1].pitch = pattern.steps[0].pitch;
    play (pattern);
    render (12000, 256);

    const std::vector<std::string> one { "0:90 24 50", "9000:80 24 00" };
    EXPECT_EQ (describe (heard (td3Recorder)), one);
    EXPECT_EQ (describe (out), (std::vector<std::string> { "0:90 24 40", "9000:80 24 00" }));
    EXPECT_EQ (describe (heard (tb03Recorder)), (std::vector<std::string> { "0:90 24 40", "9000:80 24 00" }));
}

TEST_F (CallbackTest, Cc102FollowsTheSlideFlagOnlyWhenItChanges)
{
    set (id::midiOutStyle, 2.0f);
    play (makePattern ("ssnn"));
    render (24000, 256);

    const auto ccs = only (out, [] (const Heard& h)
                           { return h.status() == 0xB0; });
    EXPECT_EQ (describe (ccs), (std::vector<std::string> { "0:B0 66 7F", "12000:B0 66 00" }));
}

TEST_F (CallbackTest, OmniSendsEveryNoteOnAll16ChannelsAndTheLanesOnChannel1)
{
    lanes (true, false);
    set (id::midiOutChannel, 16.0f);
    play (makePattern ("n"));
    render (6000, 256);

    const auto ons = only (out, noteOn);
    const auto offs = only (out, noteOff);
    ASSERT_EQ (ons.size(), 16u);
    ASSERT_EQ (offs.size(), 16u);
    for (int ch = 1; ch <= 16; ++ch)
    {
        EXPECT_EQ (ons[(size_t) ch - 1].channel(), ch);
        EXPECT_EQ (ons[(size_t) ch - 1].at, 0);
        EXPECT_EQ (offs[(size_t) ch - 1].channel(), ch);
        EXPECT_EQ (offs[(size_t) ch - 1].at, 3000);
    }
    EXPECT_EQ (describe (heard (td3Recorder)), (std::vector<std::string> { "0:90 24 50", "3000:80 24 00" }));
}

TEST_F (CallbackTest, WithAPatternPortTheMidiOutputPlaysThereInsteadOfTheBlock)
{
    connect (p->patternPortSender, portInfo);
    play (makePattern ("nn"));
    render (12000, 333);

    EXPECT_TRUE (out.empty());
    EXPECT_EQ (describe (heard (portRecorder)), (std::vector<std::string> { "0:90 24 50", "3000:80 24 00", "6000:90 25 50", "9000:80 25 00" }));
}

TEST_F (CallbackTest, ChangingTheOutputChannelOrPathEndsTheHeldNoteAtTheNextBlock)
{
    play (makePattern ("n-n-------------"));
    render (1000, 500);
    set (id::midiOutChannel, 4.0f); // channel 5
    render (11500, 500);
    connect (p->patternPortSender, portInfo);
    render (500, 500);

    // Each note ends where it was sent: on its channel, in the block.
    EXPECT_EQ (describe (out), (std::vector<std::string> { "0:90 24 50", "1000:80 24 00", "12000:94 26 50", "12500:84 26 00" }));
    EXPECT_TRUE (heard (portRecorder).empty());
}

TEST_F (CallbackTest, AFullSenderQueueDropsNoteOnsButNeverANoteOffEvenOnAll16Channels)
{
    // The port's thread is stopped and the harness does not drain it: notes
    // pile up until the queue is full. Every note-on it took is ended.
    p->patternPortSender.choose (portInfo);
    p->patternPortSender.stopThread (2000);
    set (id::midiOutChannel, 16.0f);
    play (makePattern ("nnnnnnnnnnnnnnnn"));
    renderSeconds (8.0, 512);
    p->setPatternTransport (Transport::stop);
    render (512, 512);
    EXPECT_EQ (p->patternPortSender.numQueued(), zarn::device::PatternPortSender::queueSize - 1);

    for (double t = timeOf (0.0); p->patternPortSender.numQueued() > 0; t += 1.0)
    {
        clock.set (t);
        while (p->patternPortSender.numQueued() > 0 && p->patternPortSender.runOnePass() == zarn::device::SenderPause::goOn())
        {
        }
    }
    const auto all = heard (portRecorder);
    EXPECT_GT (only (all, noteOn).size(), 400u);
    EXPECT_GE (only (all, noteOff).size(), only (all, noteOn).size());
    expectEveryNoteEnded (all, "a full pattern port");
}

//==============================================================================
// Controller mode, offline rendering, hosts without a position, the kick

TEST_F (CallbackTest, ControllerModeMirrorsTheKnobsWithoutEchoingWhatTheUnitSent)
{
    connect (p->tb03Sender, tb03Info);
    connect (p->td3Sender, td3Info);
    p->tb03KnobMirror = true;
    p->td3KnobMirror = true;
    const auto knob = [this] (const char* knobId, float normalised)
    { p->parameters.getParameter (knobId)->setValueNotifyingHost (normalised); };
    knob (id::cutoff, 0.5f);
    knob (id::resonance, 0.0f);
    knob (id::envAmount, 1.0f);
    knob (id::decay, 0.25f);
    knob (id::accent, 0.75f);
    render (256, 256);
    EXPECT_EQ (describe (heard (tb03Recorder)), (std::vector<std::string> { "0:B0 4A 40", "0:B0 47 00", "0:B0 0C 7F", "0:B0 4B 20", "0:B0 10 5F" }));
    EXPECT_EQ (describe (heard (td3Recorder)), (std::vector<std::string> { "0:B0 4A 40" }));

    // The unit's own cutoff move comes back as the program's value: no echo.
    tb03Recorder.clear();
    td3Recorder.clear();
    p->knobReceived[0] = 70;
    knob (id::cutoff, 70.0f / 127.0f);
    render (256, 256);
    EXPECT_TRUE (heard (tb03Recorder).empty());
    EXPECT_TRUE (heard (td3Recorder).empty());

    // The TD-3-MO may be told to take its cutoff even then; a resend request
    // sends every TB-03 knob again.
    p->td3CutoffAlways = true;
    p->knobReceived[0] = 80;
    knob (id::cutoff, 80.0f / 127.0f);
    p->tb03MirrorResend = true;
    render (256, 256);
    EXPECT_EQ (describe (heard (td3Recorder)), (std::vector<std::string> { "512:B0 4A 50" }));
    EXPECT_EQ (describe (heard (tb03Recorder)), (std::vector<std::string> { "512:B0 47 00", "512:B0 0C 7F", "512:B0 4B 20", "512:B0 10 5F" }));
}

TEST_F (CallbackTest, OfflineRenderingEndsTheLanesNotesAndSendsNothingMoreToThem)
{
    lanes (true, true);
    play (makePattern ("n-n-n-n-n-n-n-n-"));
    render (4800, 480);
    p->setNonRealtime (true);
    render (24000, 480);
    p->setNonRealtime (false);

    EXPECT_EQ (describe (heard (td3Recorder)), (std::vector<std::string> { "0:90 24 50", "4800:80 24 00" }));
    EXPECT_EQ (describe (heard (tb03Recorder)), (std::vector<std::string> { "0:90 24 40", "4800:80 24 00" }));
    EXPECT_EQ (times (only (out, noteOn)), (std::vector<std::int64_t> { 0, 12000, 24000 })); // the block's MIDI plays on
}

class HostReportingNowAndThen : public CallbackTest,
                                public ::testing::WithParamInterface<bool>
{
protected:
    HostReportingNowAndThen()
    {
        if (! GetParam())
            wrapper = juce::AudioProcessor::wrapperType_LV2;
    }
};

TEST_P (HostReportingNowAndThen, IsFollowedFromItsLastReport)
{
    // A host whose position is new only every fourth block: one that hands
    // the same stale quarter notes to the blocks in between, or JUCE's LV2
    // wrapper, which gives only the time in samples and nothing in between.
    // One second in is step 9.
    const bool quarterNotes = GetParam();
    p->setPatternLive (makePattern ("nnnnnnnnnnnnnnnn"));
    p->setPatternTransport (Transport::pause);
    head.playing = true;
    head.hasPpq = quarterNotes;
    head.hasTime = ! quarterNotes;
    for (int b = 0; b < 96; ++b)
    {
        const auto reported = 48000 + b / 4 * 4 * 500;
        head.timeInSamples = reported;
        head.ppq = reported / 24000.0;
        head.present = quarterNotes || b % 4 == 0;
        render (500, 500);
    }

    const auto ons = only (out, noteOn);
    ASSERT_EQ (ons.size(), 8u);
    EXPECT_EQ (times (ons), everyStep (0, 6000, 8));
    EXPECT_EQ (ons[0].bytes[1], 36 + 8);
}

INSTANTIATE_TEST_SUITE_P (QuarterNotesOrTime, HostReportingNowAndThen, ::testing::Bool());

TEST_F (CallbackTest, TheKickStrikesOnEveryBeatWhileThePreviewVoiceIsOff)
{
    set (id::previewOn, 0.0f);
    set (id::kickOn, 1.0f);
    keepAudio = true;
    play (makePattern ("nnnnnnnnnnnnnnnn"));
    render (72000, 333);

    // The beats at 120 BPM are 24000 samples apart: each kick starts right
    // there, out of the last one's quiet tail.
    const auto loudest = [this] (int from, int to)
    {
        float m = 0.0f;
        for (int i = from; i < to; ++i)
            m = std::max (m, std::abs (left[(size_t) i]));
        return m;
    };
    for (const int beat : { 24000, 48000 })
    {
        EXPECT_LT (loudest (beat - 96, beat), 2.0e-3f) << beat;
        EXPECT_GT (loudest (beat, beat + 96), 0.05f) << beat;
    }
    EXPECT_GT (loudest (0, 96), 0.05f);
}

//==============================================================================
// The plug-in: a MIDI effect in a host

TEST_F (ProcessorTest, ThePlugInPlaysTheHostsTransportIntoItsMidiWithoutAudio)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    zarn::test::ManualClock clock;
    KelvaneAudioProcessor plugin (KelvaneAudioProcessor::Deliverable::plugin, midi, clock);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_FALSE (plugin.isStandalone());
    ScriptedPlayHead host;
    plugin.setPlayHead (&host);
    plugin.prepareToPlay (48000.0, 512);
    plugin.setPatternLive (makePattern ("nn"));

    // A block of no samples gives nothing back.
    juce::MidiBuffer midiBuffer;
    midiBuffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> none (0, 0);
    plugin.processBlock (none, midiBuffer);
    EXPECT_TRUE (midiBuffer.isEmpty());

    // Paused in a host until the host plays; then its MIDI carries the notes,
    // and the host's stop ends the last one.
    host.playing = true;
    std::vector<Heard> heardNotes;
    for (int b = 0; b < 13; ++b)
    {
        host.playing = b < 12;
        juce::AudioBuffer<float> noAudio (0, 512);
        midiBuffer.clear();
        plugin.processBlock (noAudio, midiBuffer);
        for (const auto m : midiBuffer)
            heardNotes.push_back ({ b * 512 + m.samplePosition, { m.data, m.data + m.numBytes } });
        host.advance (512, 48000.0);
        clock.advance (512.0 / 48.0);
    }
    EXPECT_EQ (describe (heardNotes), (std::vector<std::string> { "0:90 24 50", "3000:80 24 00", "6000:90 25 50", "6144:80 25 00" }));
    expectEveryNoteEnded (heardNotes, "the plug-in's MIDI");
    EXPECT_EQ (plugin.playState.load(), 0);
}

TEST_F (CallbackTest, RenderingFasterThanRealTimeHoldsHostNoticesBackFor1000Ms)
{
    Notices notices (*p);
    notices.settle();

    // 150 blocks of 5.3 ms of audio each, 1 ms apart on the processor's
    // clock, which the notices read too.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midiBuffer;
    double now = clock.nowMs();
    for (int b = 0; b < 150; ++b)
    {
        clock.set (now += 1.0);
        p->processBlock (buffer, midiBuffer);
    }

    p->hostDirty.triggerAsyncUpdate();
    zarn::sim::pumpSpell (60);
    EXPECT_EQ (notices.hostNotices, 0);

    clock.set (now + 1000.0);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&notices]
                                       { return notices.hostNotices == 1; })); // the pump tries again
    zarn::sim::pumpSpell (60);
    EXPECT_EQ (notices.hostNotices, 1);
}
