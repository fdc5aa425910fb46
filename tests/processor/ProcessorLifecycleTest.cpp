// Construction, the answers the processor gives a host, host notices and the
// process-wide objects instances share.

#include "ProcessorHarness.h"

#include "state/Calibration.h"
#include "state/SessionIds.h"
#include "state/SessionStateCodec.h"
#include "support/Seed.h"

#include <atomic>
#include <random>
#include <thread>

using namespace kelvane::test;
using Deliverable = KelvaneAudioProcessor::Deliverable;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
using Lifecycle = ProcessorTest;

// Runs whole processors, built by make() over an emptied settings folder, through the calls a host
// would make and compares what can be seen from outside. Settings and calibration files are
// written before make(), because the constructor is what picks them up. Change messages and host
// notices arrive through the message thread, so the tests of them pump before they compare and
// pump on afterwards to catch a surplus one. Where an instance has to count as hosted, the wrapper
// type is set just before construction and put back to undefined straight after. The parameterised
// suite at the end runs one check over several saved texts.
TEST_F (Lifecycle, AnswersTheHostAsTheApplicationOrAsTheMidiEffect)
{
    const auto app = make (Deliverable::application);
    EXPECT_EQ (app->getName(), "Kelvane");
    EXPECT_FALSE (app->isMidiEffect());
    EXPECT_EQ (app->getBusCount (true), 0);
    ASSERT_EQ (app->getBusCount (false), 1);
    EXPECT_EQ (app->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (app->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    const auto plugin = make (Deliverable::plugin);
    EXPECT_EQ (plugin->getName(), "Kelvane MIDI");
    EXPECT_TRUE (plugin->isMidiEffect());
    // Neither count can be negative, so a sum of 0 means no audio bus in either direction.
    EXPECT_EQ (plugin->getBusCount (true) + plugin->getBusCount (false), 0);

    for (auto* p : { app.get(), plugin.get() })
    {
        EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 0.05);
        EXPECT_TRUE (p->acceptsMidi());
        EXPECT_TRUE (p->producesMidi());
        EXPECT_TRUE (p->hasEditor());
        EXPECT_EQ (p->getNumPrograms(), 1);
        EXPECT_EQ (p->getCurrentProgram(), 0);
        // Index 0 is the one valid program; -1 and 7 lie on either side of it. A host that passes
        // them must not move the current program.
        for (int i : { -1, 0, 7 })
        {
            p->setCurrentProgram (i);
            EXPECT_EQ (p->getCurrentProgram(), 0);
            EXPECT_EQ (p->getProgramName (i), "");
        }
    }
}

TEST_F (Lifecycle, InstancesMadeFedAndDestroyedOnAHostsThreadLeaveNothingHalfGoneToTheMessageThread)
{
    // A host makes, feeds and destroys instances on a thread of its own while
    // the message thread runs what they own there: the pump (its first run
    // watches the ports and applies the machine routes), the parameter
    // tree's timer, notices and listeners. Each lives from no block at all
    // to a few tens of milliseconds, with the host's position in every block
    // and parameter changes. Under the sanitizers (scripts/sanitize.sh) a use
    // of anything a destructor freed is reported.
    const auto seed = zarn::test::campaignSeed ("KELVANE_HOST_THREAD_SEED", 4417u);
    constexpr int instances = 40;
    // Raised on the host thread and polled by the pump on this one, hence atomic. It goes up only
    // after p.reset() has returned, so 40 means that every destructor has finished.
    std::atomic<int> destroyed { 0 };
    std::thread host ([&]
                      {
                          std::mt19937 random (seed);
                          const auto uniform = [&random] (int lo, int hi)
                          { return std::uniform_int_distribution<int> (lo, hi) (random); };
                          const char* const ids[] = { "tempo", "playPattern", "midiOut", "previewOn", "cutoff" };
                          for (int i = 0; i < instances; ++i)
                          {
                              // The constructor sees this value, so it brackets the construction
                              // alone. Left set, it would make later processors built on this
                              // thread count as hosted too.
                              juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
                              auto p = std::make_unique<KelvaneAudioProcessor> (Deliverable::plugin, midi);
                              juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
                              // The processor keeps a bare pointer to the play head, and head is
                              // declared after p, so at the end of the scope head would go first.
                              // The explicit p.reset() further down ends the processor while head
                              // still exists.
                              struct Head final : juce::AudioPlayHead
                              {
                                  juce::Optional<PositionInfo> getPosition() const override { return info; }
                                  PositionInfo info;
                              } head;
                              p->setPlayHead (&head);
                              p->prepareToPlay (48000.0, 512);
                              // No channels, because the plug-in has no audio bus; the buffer only
                              // tells processBlock() how many samples the block covers.
                              juce::AudioBuffer<float> buffer (0, 512);
                              juce::MidiBuffer midiBuffer;
                              double ppq = uniform (0, 400) / 4.0;
                              // One instance in four gets no block at all and is destroyed right
                              // after prepareToPlay(), perhaps before the pump ran for it once.
                              // The others get 1 to 60 blocks with a pause of up to 1.5 ms after
                              // each, so at most 90 ms of pauses.
                              for (int b = uniform (0, 3) == 0 ? 0 : uniform (1, 60); b > 0; --b)
                              {
                                  head.info.setIsPlaying (true);
                                  head.info.setBpm (120.0);
                                  head.info.setPpqPosition (ppq);
                                  if (uniform (0, 3) == 0)
                                      p->parameters.getParameter (ids[uniform (0, 4)])->setValueNotifyingHost ((float) uniform (0, 100) / 100.0f);
                                  const int n = uniform (1, 512);
                                  buffer.setSize (0, n, false, false, true);
                                  midiBuffer.clear();
                                  p->processBlock (buffer, midiBuffer);
                                  // At 120 BPM two quarter notes pass in a second: a block of 480
                                  // samples is 0.01 s and moves the position by 0.02. The position
                                  // stays continuous across blocks of random length.
                                  ppq += n * 2.0 / 48000.0;
                                  std::this_thread::sleep_for (std::chrono::microseconds (uniform (0, 1500)));
                              }
                              p->releaseResources();
                              p.reset();
                              destroyed.fetch_add (1);
                          }
                      });
    // This thread is the message thread and has to keep pumping while the host thread works, or
    // nothing would run against the destructors. The join comes after the wait even when the two
    // minutes run out, since the thread uses this function's locals by reference.
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return destroyed.load() == instances; },
                                       120000));
    host.join();
}

TEST_F (Lifecycle, AcceptsOnlyTheBusLayoutsOfItsDeliverable)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (std::initializer_list<Set> ins, std::initializer_list<Set> outs)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.addArray (ins);
        l.outputBuses.addArray (outs);
        return l;
    };

    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool application, plugin;
    };
    // The application takes no active input and one mono or stereo output; the plug-in takes
    // nothing active at all. A disabled bus counts as absent: a disabled input beside a stereo
    // output still suits the application, and two disabled buses suit the plug-in.
    const Case cases[] = {
        { layout ({}, { Set::stereo() }), true, false },
        { layout ({}, { Set::mono() }), true, false },
        { layout ({ Set::disabled() }, { Set::stereo() }), true, false },
        { layout ({ Set::mono() }, { Set::stereo() }), false, false },
        { layout ({}, { Set::quadraphonic() }), false, false },
        { layout ({}, {}), false, true },
        { layout ({ Set::disabled() }, { Set::disabled() }), false, true },
        { layout ({ Set::mono() }, { Set::disabled() }), false, false },
    };

    const auto app = make (Deliverable::application);
    const auto plugin = make (Deliverable::plugin);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (app->isBusesLayoutSupported (cases[i].layout), cases[i].application);
        EXPECT_EQ (plugin->isBusesLayoutSupported (cases[i].layout), cases[i].plugin);
    }
}

TEST_F (Lifecycle, ANewInstanceStartsStoppedStandaloneAndPausedInAHost)
{
    const auto standalone = make();
    EXPECT_EQ (standalone->patternTransport.load(), Transport::stop);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    const auto hosted = make (Deliverable::plugin);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (hosted->patternTransport.load(), Transport::pause);
}

TEST_F (Lifecycle, ThePlugInTransposesByDefaultAndKeepsItsSoundParametersUnused)
{
    // Gives the value in the parameter's own units; getValue() alone is normalised to the range 0
    // to 1.
    const auto valueOf = [] (KelvaneAudioProcessor& p, const char* id)
    {
        auto* parameter = p.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    };

    EXPECT_EQ (valueOf (*make(), "incomingMidi"), 0.0f);
    // Switched on before the plug-in is made, so the later check that previewOn and midiOut are
    // both 1 shows that this setting does not couple them here.
    writeSetting ("synthOrMidiExclusive", true);
    const auto plugin = make (Deliverable::plugin);
    EXPECT_EQ (valueOf (*plugin, "incomingMidi"), 1.0f);

    // The pedal boards would report latency; the plug-in builds none.
    for (const auto* id : { "stompOn", "stompOversampling" })
        plugin->parameters.getParameter (id)->setValueNotifyingHost (1.0f);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->stompRig, nullptr);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // The preview synth and the MIDI output stay independent in the plug-in.
    plugin->setParameterFromEditor ("previewOn", 0.0f);
    // Off first, so that switching on is a real change and not a repeat of the value already
    // there.
    plugin->setParameterFromEditor ("previewOn", 1.0f);
    plugin->drainControlChanges();
    EXPECT_EQ (valueOf (*plugin, "previewOn"), 1.0f);
    EXPECT_EQ (valueOf (*plugin, "midiOut"), 1.0f);

    // Every parameter, the pedalboard's included, goes through the state.
    for (auto* parameter : plugin->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged->getParameterID().startsWith ("stomp"))
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (0.75f)));
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto restored = make (Deliverable::plugin);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // The loop indexes up to 84, so a different count has to stop the test here.
    ASSERT_EQ (restored->getParameters().size(), 85);
    // The normalised values are compared exactly. That works for the pedal parameters because each
    // was converted to its own units and back before saving, which puts 0.75 on a value the
    // parameter can really hold.
    for (int i = 0; i < 85; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue())
            << dynamic_cast<juce::RangedAudioParameter*> (plugin->getParameters()[i])->getParameterID();
}

TEST_F (Lifecycle, ANewInstanceHasThe303ModelAndTheDefaultCalibration)
{
    const auto p = make();
    EXPECT_TRUE (p->soundModel->filter303.load());
    EXPECT_EQ (p->soundModel->filter303Version.load(), 4);
    EXPECT_EQ (p->soundModel->distortionVoicing.load(), 2);
    EXPECT_FALSE (p->soundModel->distortion303.load());

    // Without a default calibration file: the program's own default.
    const juce::ScopedLock sl (p->sessionLock);
    // The calibration is held twice: in the session, read under sessionLock, and in
    // calibrationLive as atomics that need no lock. Both have to show the same numbers.
    EXPECT_EQ (p->session.calibration, (zarn::Calibration { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f }));
    EXPECT_FLOAT_EQ (p->calibrationLive->cutoffLowHz.load(), 100.0f);
    EXPECT_FLOAT_EQ (p->calibrationLive->envHighOct.load(), 1.0f);
}

TEST_F (Lifecycle, ReadsTheDefaultCalibrationBesideTheSettingsFile)
{
    juce::String error;
    // Five of the six numbers differ from the program's own default, so a processor that skipped
    // the file could not pass. A failed save stops the test here, before it could look like a
    // failed read.
    ASSERT_TRUE (zarn::calibration::save ("Default", { 200.0f, 3000.0f, 0.5f, 2.0f, 0.0f, 1.5f }, settingsFile().getSiblingFile ("Default calibration.klvncal"), error))
        << error;

    const auto p = make();
    const juce::ScopedLock sl (p->sessionLock);
    EXPECT_EQ (p->session.calibration, (zarn::Calibration { 200.0f, 3000.0f, 0.5f, 2.0f, 0.0f, 1.5f }));
    EXPECT_FLOAT_EQ (p->calibrationLive->cutoffHighHz.load(), 3000.0f);
}

TEST_F (Lifecycle, TwoInstancesShareTheProcessWideObjects)
{
    auto first = make();
    const auto second = make();

    juce::SharedResourcePointer<zarn::logging::LogSink> sink;
    juce::SharedResourcePointer<KelvaneAudioProcessor::MappingNews> mapping;
    juce::SharedResourcePointer<KelvaneAudioProcessor::PanelColourNews> colour;
    EXPECT_EQ (&first->logSink.get(), &sink.get());
    EXPECT_EQ (&second->logSink.get(), &sink.get());
    // Each SharedResourcePointer adds one to the count: one in each of the two processors and the
    // local one make 3. After first.reset() the count is 2, and the unchanged address shows that
    // the object was not built anew.
    EXPECT_EQ (mapping.getReferenceCount(), 3);
    EXPECT_EQ (colour.getReferenceCount(), 3);

    // The first going leaves the objects to the second.
    auto* news = &mapping.get();
    first.reset();
    EXPECT_EQ (mapping.getReferenceCount(), 2);
    EXPECT_EQ (&mapping.get(), news);
    EXPECT_EQ (sink.getReferenceCount(), 2);
}

TEST_F (Lifecycle, ChangesOfSavedStateTellTheHostOnceAfterOfflineRenderingEnds)
{
    const auto p = make();
    Notices notices (*p);
    // Messages still under way from construction would otherwise be counted as answers to the
    // change below.
    notices.settle();

    // Straight after construction a change reaches the host at once.
    p->setChangeAtEnd (true);
    p->setStepMutes (0, 0x0001);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.hostNotices == 1 && notices.changes == 1; }));
    // The wait above ends at the first notice. Pumping on gives a second one time to arrive, so
    // the counts mean exactly one.
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (notices.hostNotices, 1);
    EXPECT_EQ (notices.changes, 1);

    // While rendering offline the notice waits and the pump retries it after.
    notices.settle();
    // The mute mask goes from 0x0001 to 0x0003 below, a real change. Only the host's notice is
    // held back: the change message still arrives, which is why changes is 1 while hostNotices is
    // 0.
    p->setNonRealtime (true);
    p->setStepMutes (0, 0x0003);
    zarn::sim::pumpSpell (60);
    EXPECT_EQ (notices.hostNotices, 0);
    EXPECT_EQ (notices.changes, 1);

    // Nothing is changed after this, so the notice that arrives can only be the one that was held
    // back.
    p->setNonRealtime (false);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.hostNotices == 1; }));
    zarn::sim::pumpSpell (60);
    EXPECT_EQ (notices.hostNotices, 1);
}

TEST_F (Lifecycle, RenderingFasterThanRealTimeHoldsHostNoticesBackForASecond)
{
    const auto p = make();
    // A block of 4096 samples at 48 kHz is about 85 ms of sound, so rendering takes far less time
    // than the sound lasts unless the machine is very busy.
    p->prepareToPlay (48000.0, 4096);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer events;

    // An export: blocks as fast as the machine renders them, until the
    // callback takes it for one (a busy machine renders more slowly).
    const auto start = juce::Time::getMillisecondCounterHiRes();
    zarn::sim::Deadline limit (10000);
    // The stamp and start are read as the same clock, so a stamp at or past start was set by one
    // of these blocks. The limit of ten seconds turns a machine that is too slow into a failed
    // assertion instead of an endless loop.
    while (ProcessorTestAccess::offlineStamp (*p) < start && ! limit.passed())
        p->processBlock (buffer, events);
    const auto stamp = ProcessorTestAccess::offlineStamp (*p);
    ASSERT_GE (stamp, start) << "never rendered faster than real time";

    Notices notices (*p);
    p->setStepMutes (0, 0x0001);
    zarn::sim::pumpFor (200);
    // Held back (unless a busy machine kept the test away past the second).
    if (juce::Time::getMillisecondCounterHiRes() - stamp < 1000.0)
    {
        EXPECT_EQ (notices.hostNotices, 0);
    }
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.hostNotices == 1; }));
    // The second runs from the stamp and not from the change: a change made 300 ms after the stamp
    // is told about 700 ms later at the earliest.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - stamp, 1000.0);
}

TEST_F (Lifecycle, TheAudioCallbackIsSilentAndConsumesItsMidi)
{
    const auto p = make();
    // A sample rate of 0 must not upset the callback.
    p->prepareToPlay (0.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // One loud sample and one controller event go in, so silence and an empty MIDI buffer
    // afterwards show that the callback cleared both.
    buffer.setSample (0, 10, 1.0f);
    juce::MidiBuffer events;
    events.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);

    p->processBlock (buffer, events);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (events.isEmpty());
}

//==============================================================================
// The tool settings a new instance starts with

struct SavedDefaults
{
    const char* text;
    int root;
    // One bit for each semitone above the root: 2741 is binary 101010110101, so steps 0, 2, 4, 5,
    // 7, 9 and 11, a major scale. 4095 has all twelve bits set.
    int mask;
    bool slotsTakeTheScale;
};

class ToolDefaults : public ProcessorTest,
                     public ::testing::WithParamInterface<SavedDefaults>
{
};

TEST_P (ToolDefaults, ComeFromTheSettingsFileWhenTheyRead)
{
    const auto& c = GetParam();
    writeSetting ("defaultToolSettings", juce::String (c.text));

    const auto p = make();
    const auto e = p->getEditorSettings();
    // By the split that inSlot() uses, these are 0/0, 1/1 and 3/15, so the scale has to reach more
    // than the first group of 16.
    for (int slot : { 0, 17, 63 })
    {
        const auto own = p->getSlotScale (slot);
        EXPECT_EQ (own.has_value(), c.slotsTakeTheScale) << slot;
        if (own.has_value())
        {
            EXPECT_EQ (*own, (zarn::domain::Scale { c.root, (std::uint16_t) c.mask }));
        }
    }
    EXPECT_EQ (e.scaleRoot, c.root);
    EXPECT_EQ (e.scaleMask, c.mask);
}

// A bad value spoils the whole text: in the last case the mask 2741 would be fine, yet root 13
// makes the processor drop it too and start with 0 and 4095.
INSTANTIATE_TEST_SUITE_P (
    Processor,
    ToolDefaults,
    ::testing::Values (
        // Per-slot scale D major: every slot starts in it.
        SavedDefaults { R"(<Editor scaleRoot="2" scaleMask="2741" scaleGlobal="0"/>)", 2, 2741, true },
        // One scale for every slot: the slots keep none of their own.
        SavedDefaults { R"(<Editor scaleRoot="2" scaleMask="2741" scaleGlobal="1"/>)", 2, 2741, false },
        // C chromatic is no scale.
        SavedDefaults { R"(<Editor scaleRoot="0" scaleMask="4095"/>)", 0, 4095, false },
        // Not an <Editor>, not XML, a bad value: the factory settings.
        SavedDefaults { R"(<Scales scaleRoot="2" scaleMask="2741"/>)", 0, 4095, false },
        SavedDefaults { "<Editor scaleRoot=", 0, 4095, false },
        SavedDefaults { R"(<Editor scaleRoot="13" scaleMask="2741"/>)", 0, 4095, false }));

} // namespace
