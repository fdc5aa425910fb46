#include "processor/PluginProcessor.h"

#include "engine/ParamIds.h"
#include "engine/SynthParameters.h"
#include "engine/presets/Preset.h"
#include "state/AppFolders.h"
#include "state/Calibration.h"
#include "state/SharedSettings.h"

#include <thread>

/** Notes that the user began a gesture on a parameter: from then on a state
    the host handed over that could not be read is no longer given back. Called
    on whichever thread the gesture comes from; only sets a flag. */
class KelvaneAudioProcessor::GestureWatch final : public juce::AudioProcessorListener
{
public:
    explicit GestureWatch (std::atomic<bool>& flag) : touched (flag) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { touched.store (true); }

private:
    std::atomic<bool>& touched;
};

KelvaneAudioProcessor::BusesProperties KelvaneAudioProcessor::busesFor (Deliverable d)
{
    // The application plays its preview synth on one stereo output; the
    // MIDI-effect plug-in has no audio bus at all.
    if (d == Deliverable::application)
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    return BusesProperties();
}

KelvaneAudioProcessor::KelvaneAudioProcessor (Deliverable d,
                                              std::shared_ptr<zarn::device::MidiDeviceProvider> midi,
                                              const zarn::device::TimeSource& time)
    : AudioProcessor (busesFor (d)),
      kind (d),
      midiDevices (std::move (midi)),
      timeSource (time),
      calibrationLive (std::make_shared<zarn::params::CalibrationLive>()),
      soundModel (std::make_shared<zarn::params::SoundModelLive>()),
      parameterMoves (std::make_shared<zarn::params::ParameterMoves>()),
      // The framework's parameter tree starts its timer before it adds the
      // parameters: made on a host's thread, the message thread could run
      // that timer over a half-built table. The message thread stands still
      // while the tree is made, and goes on as the next member is.
      parameters (*this,
                  nullptr,
                  zarn::params::stateType,
                  ((void) messageThreadHold.hold (messageThreadPatienceMs),
                   zarn::params::createLayout (calibrationLive, soundModel, parameterMoves, d == Deliverable::plugin))),
      paramReader ((messageThreadHold.release(), calibrationLive), soundModel, parameters),
      unitConnection (midiDevices),
      tb03Sender (midiDevices, timeSource),
      clockSender (transportSnapshot, unitConnection, tb03Sender, timeSource),
      patternPortSender (midiDevices, timeSource),
      td3Sender (midiDevices, timeSource)
{
    {
        const juce::ScopedLock sl (sessionLock);
        publishPattern();
    }

    patternTransport.store (isStandalone() ? PatternTransport::stop : PatternTransport::pause);

    zarn::folders::moveOldFiles();
    settings = std::make_unique<zarn::folders::SettingsFile> (zarn::folders::settingsOptions ("Kelvane"));

    {
        // The tool settings, the calibration and the sound model a new
        // instance starts with; each slot in the saved scale where every
        // slot keeps its own.
        const auto fresh = newInstanceSetup();
        const auto scale = newInstanceSlot (fresh.editor).scale;
        const juce::ScopedLock sl (sessionLock);
        takeWorkAndSound (fresh);
        if (scale.has_value())
            for (int slot = 0; slot < numSlots; ++slot)
                writeSlot (slot, [&scale] (zarn::SlotValue& v)
                           { v.scale = scale; });
    }

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && numRouteParameters < maxRouteParameters)
            routeParameters[(size_t) numRouteParameters++] = ranged;

    synthIds = zarn::presets::parameterIds (zarn::presets::Kind::synth);
    effectsIds = zarn::presets::parameterIds (zarn::presets::Kind::effects);
    kickIds = { zarn::params::id::kickStyle, zarn::params::id::kickDecay, zarn::params::id::kickLevel };

    if (kind == Deliverable::application)
        stompRig = std::make_unique<stomp::Rig> (parameters);

    {
        const juce::ScopedLock sl (sessionLock);
        loadedPresetKind.store (session.presetKind);
    }

    initAudioCallback();

    for (auto& route : routeTable)
        route.store (-1);
    for (auto& value : hostCcValues)
        value.store (-1);

    gestureWatch = std::make_unique<GestureWatch> (userTouched);
    addListener (gestureWatch.get());

    attachMessageSide();
    addChangeListener (&changeWake);
    audioNewsSeen = audioNews();
    audioNewsRung = audioNewsSeen;
    pump.start();

    zarn::logging::compose ("Processor created");
}

KelvaneAudioProcessor::~KelvaneAudioProcessor()
{
    closing.store (true);

    // The framework does not call the audio callback once the processor is
    // being destroyed, but a host's render thread may still be inside it
    // (it waits for nothing, so the message thread goes on meanwhile).
    for (int i = 0; i < 500 && callbackCount.load() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // A host may destroy the instance on a thread of its own while the
    // message thread runs the instance's pump, the parameter tree's timer,
    // its notices and listeners. The pump's timer and doorbell wait for a
    // tick that runs, but the framework's timers, notices and change messages
    // do not: stopped from here, one that runs goes on into freed members.
    // So the message thread stands still until every member is gone
    // (messageThreadHold, the first member, lets it go last). Where it does
    // not come within the patience, it is most likely waiting for the thread
    // that destroys: the instance then goes without it (the pump still waits
    // for its own tick), and the log says so.
    if (messageThreadHold.hold (messageThreadPatienceMs) == zarn::events::MessageThreadHold::Outcome::gaveUp)
        zarn::logging::compose ("Processor destroyed without the message thread, which did not answer within "
                                + juce::String (messageThreadPatienceMs) + " ms");

    removeListener (gestureWatch.get());
    detachListeners();
    hostDirty.cancelPendingUpdate();

    removeChangeListener (&changeWake);
    pump.stop();
    closeInputs();

    // The change broadcaster outlives the members and the hold: no change
    // message of it is left to be delivered.
    removeAllChangeListeners();
    dispatchPendingMessages();

    zarn::logging::compose ("Processor destroyed");
}

void KelvaneAudioProcessor::publishSoundModel()
{
    const auto& c = session.calibration;
    calibrationLive->cutoffLowHz.store (c.cutoffLowHz);
    calibrationLive->cutoffHighHz.store (c.cutoffHighHz);
    calibrationLive->envLowOct.store (c.envLowOct);
    calibrationLive->envHighOct.store (c.envHighOct);
    calibrationLive->accentLowOct.store (c.accentLowOct);
    calibrationLive->accentHighOct.store (c.accentHighOct);

    soundModel->filter303.store (session.filter303);
    soundModel->filter303Version.store (session.filter303Version);
    soundModel->distortion303.store (session.distortion303);
    soundModel->distortionVoicing.store (session.distortionVoicing);
}

//==============================================================================
const juce::String KelvaneAudioProcessor::getName() const
{
    return kind == Deliverable::plugin ? "Kelvane MIDI" : "Kelvane";
}

bool KelvaneAudioProcessor::isStandalone() const noexcept
{
    return wrapperType == wrapperType_Undefined || wrapperType == wrapperType_Standalone;
}

bool KelvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // The plug-in is a MIDI effect: no audio in or out.
    if (kind == Deliverable::plugin)
        return in.isDisabled() && out.isDisabled();

    return in.isDisabled() && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

namespace
{
std::atomic<KelvaneAudioProcessor::EditorFactory> editorFactory { nullptr };
}

void KelvaneAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* KelvaneAudioProcessor::createEditor()
{
    if (const auto factory = editorFactory.load())
        return factory (*this);
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
// Host notices

void KelvaneAudioProcessor::markChanged()
{
    // Every change of the session a page makes comes through here: from now
    // on the state handed back to the host is the instance's own.
    {
        const juce::ScopedLock sl (sessionLock);
        keptState.reset();
    }
    ownSession.store (true);

    if (! closing.load())
        hostDirty.triggerAsyncUpdate();
    sendChangeMessage();
}

void KelvaneAudioProcessor::HostDirty::handleAsyncUpdate()
{
    // The session changed: what the pump publishes for the audio thread
    // (the unit output, the scale word, the CC routes) follows at once.
    owner.pump.wake();

    // Held back: the pump tries again every 20 ms until the host renders
    // in real time again.
    if (owner.isNonRealtime() || owner.timeSource.nowMs() - owner.offlineStamp.load() < 1000.0)
    {
        owner.hostDirtyRetry = true;
        owner.pump.wake();
        return;
    }

    owner.hostDirtyRetry = false;
    owner.updateHostDisplay (ChangeDetails {}.withNonParameterStateChanged (true));
}

void KelvaneAudioProcessor::HostDirty::userChange()
{
    owner.userTouched.store (true);
    triggerAsyncUpdate();
}

void KelvaneAudioProcessor::retryHostNotice()
{
    if (hostDirtyRetry && ! isNonRealtime() && ! closing.load()
        && timeSource.nowMs() - offlineStamp.load() >= 1000.0)
        hostDirty.triggerAsyncUpdate();
}

//==============================================================================
void KelvaneAudioProcessor::addMidiControlListener (MidiControlListener* listener)
{
    midiControlListeners.add (listener);
}

void KelvaneAudioProcessor::removeMidiControlListener (MidiControlListener* listener)
{
    midiControlListeners.remove (listener);
}
