// The state blob a host stores with its project (and the application under
// "filterState"): "VC2!", the XML text's byte length as a 32-bit little-endian
// number, the session tree as one line of XML with the parameter tree inside,
// and a NUL byte.
//
// A state that does not read changes nothing. Its bytes are kept, and given
// back in place of a new session, only by an instance that has no session of
// its own yet: a host restoring a project into a new instance, or the
// application starting with what it saved when it last quit.

#include "processor/PluginProcessor.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "engine/SynthParameters.h"
#include "state/SessionIds.h"
#include "state/SessionStateCodec.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr std::uint8_t blobMagic[4] { 0x56, 0x43, 0x32, 0x21 }; // "VC2!"

juce::String notKelvaneXml (int size)
{
    return "Session state: " + juce::String (size) + " bytes from the host are not Kelvane XML (bad magic number or unparseable)";
}

/** A blob read: the session, or the log line and the reason the window
    gives (words that follow the name of what held the bytes). */
struct BlobRead
{
    std::optional<zarn::SessionState> state;
    juce::String error;
    juce::String reason;
};

BlobRead notKelvane (int size)
{
    return { std::nullopt, notKelvaneXml (size), "is not Kelvane XML (bad magic number or unparseable)" };
}

/** A blob that begins as a Kelvane state and ends before its text does (a
    file or a host's copy cut off): said as such, with the whole size when
    its header got that far. */
BlobRead cutShort (int size, std::optional<juce::int64> whole)
{
    if (! whole.has_value())
        return { std::nullopt,
                 "Session state: " + juce::String (size) + " bytes from the host are a Kelvane state cut short",
                 "is a Kelvane state cut short: only its first " + zarn::text::sizeText (size) + " are there" };
    return { std::nullopt,
             "Session state: " + juce::String (size) + " bytes from the host are a Kelvane state cut short (it has " + juce::String (*whole) + " bytes)",
             "is a Kelvane state cut short: only " + zarn::text::sizeText (size) + " of its " + zarn::text::sizeText (*whole) + " are there" };
}

/** The session reader's words name the plug-in; the application is not one. */
juce::String forBuild (const juce::String& text, KelvaneAudioProcessor::Deliverable deliverable)
{
    if (deliverable != KelvaneAudioProcessor::Deliverable::application)
        return text;
    return text.replace ("Update the plugin", "Update Kelvane");
}

/** Reads the session out of a blob; the messages say why not, in the words
    of the build that reads it. */
BlobRead readBlob (const void* data, int size, KelvaneAudioProcessor::Deliverable deliverable)
{
    if (data == nullptr || size <= 0)
        return { std::nullopt, "Session state: the host passed no data (" + juce::String (size) + " bytes)", "is empty" };

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (size < 4 || std::memcmp (bytes, blobMagic, 4) != 0)
        return notKelvane (size);
    if (size < 8)
        return cutShort (size, std::nullopt);

    const auto length = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return notKelvane (size);

    // The magic, the length, the text and a NUL.
    const auto whole = (juce::int64) length + 9;
    const auto present = (size_t) (size - 8);

    // The text ends at the length, at the end of the data, or at a NUL,
    // whichever comes first.
    auto n = std::min ((size_t) length, present);
    const auto* nul = static_cast<const std::uint8_t*> (std::memchr (bytes + 8, 0, n));
    if (nul != nullptr)
        n = (size_t) (nul - (bytes + 8));

    const auto parsed = zarn::xml::parse (bytes + 8, n);
    if (parsed.root == nullptr)
    {
        // Text that stops because the data does, before its length: cut.
        if (nul == nullptr && present < (size_t) length)
            return cutShort (size, whole);
        return notKelvane (size);
    }

    auto read = zarn::SessionStateCodec::fromValueTree (zarn::xml::toValueTree (*parsed.root));
    if (read.state.has_value())
        return { std::move (read.state), {}, {} };

    const auto error = forBuild (read.error, deliverable);
    auto why = error.startsWith ("Session state: ") ? error.fromFirstOccurrenceOf ("Session state: ", false, false) : error;
    if (why.endsWithChar ('.'))
        why = why.dropLastCharacters (1);
    return { std::nullopt, error, "cannot be used: " + why };
}

/** A "PARAM" value as XML gives it (text), read as a finite number. */
std::optional<double> numberOf (const juce::var& value)
{
    const auto number = (value.isDouble() || value.isInt() || value.isInt64())
                            ? std::optional<double> ((double) value)
                            : zarn::text::readNumber (value.toString().trim());
    return number.has_value() && std::isfinite (*number) ? number : std::nullopt;
}
} // namespace

void KelvaneAudioProcessor::getStateInformation (juce::MemoryBlock& block)
{
    zarn::SessionState copy;
    {
        const juce::ScopedLock sl (sessionLock);

        if (userTouched.load())
            keptState.reset();

        if (! keptState.isEmpty())
        {
            block = keptState;
            return;
        }
        static_cast<zarn::SessionSetup&> (copy) = session;
        slots.saveInto (copy);
    }

    copy.parameters = parameterState();

    // The framework's layout (copyXmlToBinary's), through the program's own
    // writer, so that whatever a name held reads back.
    const auto text = zarn::xml::toDocument (zarn::SessionStateCodec::toValueTree (copy), zarn::xml::Layout::oneLine).toStdString();
    juce::MemoryOutputStream out (block, false);
    out.write (blobMagic, sizeof (blobMagic));
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
}

juce::ValueTree KelvaneAudioProcessor::parameterState()
{
    auto params = parameters.copyState();

    // A parameter set from MIDI on the audio thread is set without a notice,
    // so the tree may not have it yet: every parameter's own value.
    for (int i = 0; i < numRouteParameters; ++i)
    {
        auto* p = routeParameters[(size_t) i];
        auto child = params.getChildWithProperty (zarn::ids::paramId, p->paramID);
        if (child.isValid())
            child.setProperty (zarn::ids::paramValue, p->convertFrom0to1 (p->getValue()), nullptr);
    }
    return params;
}

void KelvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto read = readBlob (data, sizeInBytes, kind);

    if (! read.state.has_value())
    {
        zarn::logging::compose (read.error);
        if (data == nullptr || sizeInBytes <= 0)
            return;

        // A project restored into a new instance may hold the only copy of
        // the user's work: keep it. An instance that has a session of its
        // own keeps that one, and nothing of bytes it cannot read.
        if (hasOwnSession())
            tellUnreadState (read.reason);
        else
            keepUnreadState (data, sizeInBytes, read.reason);
        return;
    }

    restoreSession (std::move (*read.state), sizeInBytes);
}

KelvaneAudioProcessor::RestoreProblem KelvaneAudioProcessor::loadSavedState (const void* data, int sizeInBytes)
{
    auto read = readBlob (data, sizeInBytes, kind);

    if (! read.state.has_value())
    {
        zarn::logging::compose (read.error);
        return { read.reason, false };
    }

    auto& loaded = *read.state;
    const auto stopped = loaded.patternStopped;
    replaceWork ({ zarn::SlotBank::slotsOf (loaded), loaded.currentSlot, loaded, loaded.parameters.createCopy() }, "Load saved state", SessionBegan::load);

    {
        const juce::ScopedLock sl (sessionLock);
        keptState.reset();
        restoreProblem = {};
    }
    if (stopped)
        setPatternTransport (PatternTransport::stop);
    ownSession.store (true);
    sendChangeMessage();

    zarn::logging::compose ("Saved state loaded (" + juce::String (sizeInBytes) + " bytes)");
    return {};
}

KelvaneAudioProcessor::SavedStateRead KelvaneAudioProcessor::readSavedState (const void* data, int sizeInBytes) const
{
    auto read = readBlob (data, sizeInBytes, kind);
    return { std::move (read.state), read.reason };
}

bool KelvaneAudioProcessor::hasOwnSession() const noexcept
{
    return ownSession.load() || userTouched.load();
}

void KelvaneAudioProcessor::keepUnreadState (const void* data, int sizeInBytes, const juce::String& reason)
{
    // The host's copy may be the only one of the user's work: keep it and give
    // it back unchanged, so saving the project does not replace it with a new
    // session, until the user makes this instance's state their own.
    {
        const juce::ScopedLock sl (sessionLock);
        keptState.replaceAll (data, (size_t) sizeInBytes);
        keptStateReason = reason;
        restoreProblem = { reason, true };
        userTouched.store (false);
    }
    sendChangeMessage();
}

void KelvaneAudioProcessor::tellUnreadState (const juce::String& reason)
{
    {
        const juce::ScopedLock sl (sessionLock);
        restoreProblem = { reason, false };
    }
    sendChangeMessage();
}

KelvaneAudioProcessor::RestoreProblem KelvaneAudioProcessor::takeRestoreProblem()
{
    const juce::ScopedLock sl (sessionLock);
    return std::exchange (restoreProblem, {});
}

KelvaneAudioProcessor::RestoreProblem KelvaneAudioProcessor::unreadStateKept() const
{
    const juce::ScopedLock sl (sessionLock);
    if (keptState.isEmpty())
        return {};
    return { keptStateReason, true };
}

void KelvaneAudioProcessor::restoreSession (zarn::SessionState&& restored, int sizeInBytes)
{
    // The parameter state gets a tree of its own: the session's copy is only
    // what was read, and is replaced at the next save.
    auto restoredParams = restored.parameters.createCopy();
    bool stopped;
    int notesIn, controllerIn;

    {
        // An action of the message thread under way ends first: a restore
        // comes between actions, never inside one.
        const juce::ScopedLock sl (sessionLock);
        // Every slot becomes what the restored session says, whole, and no
        // undo step or gesture leads back into the session it replaces.
        slots.restoreFrom (restored);
        sessionBegan = SessionBegan::restore;
        session = std::move (static_cast<zarn::SessionSetup&> (restored));
        keptState.reset();
        restoreProblem = {};
        // The scale a slot waiting for its root is shown in belongs to the
        // session replaced: the restored one starts as a new instance does.
        lastScale.reset();
        // A restore, like a pick, starts a new slot-switch generation: a
        // switch requested before it is not followed after it. Withdrawn
        // before the restored pattern is published, so the audio thread
        // never makes a switch of the replaced session after it took that.
        withdrawSwitches();

        publishSoundSetup();
        publishPattern();

        stopped = session.patternStopped;
        notesIn = session.notesInChannel;
        controllerIn = session.controllerChannel;
    }

    notesChannel.store (notesIn);
    controllerChannel.store (controllerIn);

    if (stopped)
        setPatternTransport (PatternTransport::stop);
    else if (! isStandalone() && patternTransport.load() == PatternTransport::stop)
        setPatternTransport (PatternTransport::pause);

    applyParameterState (restoredParams);

    ownSession.store (true);
    sendChangeMessage();

    // The restored session may name other ports: open them once the restore
    // is over, on the message thread.
    portReopen.triggerAsyncUpdate();

    zarn::logging::compose ("Session state restored (" + juce::String (sizeInBytes) + " bytes)");
}

void KelvaneAudioProcessor::applyParameterState (juce::ValueTree restoredParams)
{
    if (restoredParams.isValid() && restoredParams.hasType (zarn::params::stateType))
    {
        // The framework would read the values' texts with its own number
        // parser; give it numbers read here instead.
        for (auto child : restoredParams)
        {
            if (! child.hasType (zarn::ids::param))
                continue;
            if (const auto number = numberOf (child[zarn::ids::paramValue]))
                child.setProperty (zarn::ids::paramValue, *number, nullptr);
            else if (auto* p = parameters.getParameter (child[zarn::ids::paramId].toString()))
                child.setProperty (zarn::ids::paramValue, p->convertFrom0to1 (p->getValue()), nullptr);
            else
                child.removeProperty (zarn::ids::paramValue, nullptr);
        }

        restoring.store (true);
        parameters.replaceState (restoredParams);
        // The tree sets only the values that differ from its own copies. A
        // value stored quietly (a mapped controller, a page while the host
        // renders ahead of real time) is not in its copy until the pump tells
        // the host, so a saved value equal to the copy would not come back.
        for (int i = 0; i < numRouteParameters; ++i)
        {
            auto* p = routeParameters[(size_t) i];
            if (const auto* copy = parameters.getRawParameterValue (p->paramID); copy != nullptr && p->convertFrom0to1 (p->getValue()) != copy->load())
                p->setValueNotifyingHost (p->convertTo0to1 (copy->load()));
        }
        restoring.store (false);
        presetChanged.store (false);
    }
}

//==============================================================================
// Actions that replace the work: a reset to the default state, a load

void KelvaneAudioProcessor::publishSoundSetup()
{
    loadedPresetKind.store (session.presetKind);
    publishSoundModel();
    modelChangeCount.fetch_add (1);
}

void KelvaneAudioProcessor::takeWorkAndSound (const zarn::SessionSetup& from)
{
    session.presetName = from.presetName;
    session.presetKind = from.presetKind;
    session.presetModified = from.presetModified;
    session.presetFile = from.presetFile;
    session.boardPreset = from.boardPreset;
    session.boardPresetModified = from.boardPresetModified;
    session.calibration = from.calibration;
    session.calibrationDecidedFor = from.calibrationDecidedFor;
    session.filter303 = from.filter303;
    session.distortion303 = from.distortion303;
    session.filter303Version = from.filter303Version;
    session.distortionVoicing = from.distortionVoicing;
    session.modelLocked = from.modelLocked;
    session.editor = from.editor;
    publishSoundSetup();
}

void KelvaneAudioProcessor::takeSetup (const zarn::SessionSetup& from)
{
    // The transport is the user's now, not the setup's.
    const auto stopped = session.patternStopped;
    session = from;
    session.patternStopped = stopped;
    publishSoundSetup();

    notesChannel.store (session.notesInChannel);
    controllerChannel.store (session.controllerChannel);
    portReopen.triggerAsyncUpdate();
}

void KelvaneAudioProcessor::replaceWork (const Replacement& after, const juce::String& label, SessionBegan began)
{
    const auto soundBefore = parameterState();
    const auto wholeSetup = began == SessionBegan::load;

    {
        // One action: a host's restore comes before it or after it.
        const juce::ScopedLock action (sessionLock);
        settleGestures (-1);
        // A load starts a new slot-switch generation, as a restore does.
        if (wholeSetup)
            withdrawSwitches();
        else
            cancelPendingSwitch();

        auto together = std::make_shared<zarn::SlotHistory::Together>();
        together->wholeSetup = wholeSetup;
        together->before = session;
        together->before.parameters = soundBefore;
        together->currentBefore = slots.current();

        std::array<zarn::SlotValue, numSlots> before;
        for (int s = 0; s < numSlots; ++s)
        {
            before[(size_t) s] = slots[s];
            slots.store (s, after.slots[(size_t) s]);
        }
        slots.select (after.current);
        lastScale.reset();
        if (wholeSetup)
            takeSetup (after.setup);
        else
            takeWorkAndSound (after.setup);

        together->after = session;
        together->after.parameters = after.sound;
        together->currentAfter = slots.current();
        slots.recordTogether (before, label, together);
        // A question still open, or a read still on its way, was about the
        // work the action replaced: it writes nothing into what came.
        slots.beginSession();
        sessionBegan = began;
        publishPattern();
    }

    applyParameterState (after.sound);
    markChanged();
}

void KelvaneAudioProcessor::resetToDefaultState()
{
    const auto fresh = newInstanceSetup();
    auto sound = parameterState().createCopy();
    for (auto child : sound)
        if (auto* p = parameters.getParameter (child[zarn::ids::paramId].toString()))
            child.setProperty (zarn::ids::paramValue, p->convertFrom0to1 (p->getDefaultValue()), nullptr);

    Replacement fresher { {}, 0, fresh, sound };
    fresher.slots.fill (newInstanceSlot (fresh.editor));
    replaceWork (fresher, "Reset to default state", SessionBegan::reset);
    zarn::logging::compose ("Reset to the default state");
}
