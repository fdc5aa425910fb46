// Sound presets, the 303 model switches and the filter calibration: loading a
// preset into the parameters, stepping through a kind's presets, resetting
// groups to their defaults, and noticing when the loaded preset is changed by
// hand, by automation or by a controller.
//
// Message thread, except PresetWatch::parameterChanged, which runs on
// whichever thread changes a parameter and touches atomics only.

#include "processor/PluginProcessor.h"

#include "engine/presets/PresetFiles.h"
#include "state/Calibration.h"

#include <cmath>

namespace
{
using zarn::presets::Kind;

// The loop in loadPreset passes over these ids without reporting them as unknown. The four 303 ids
// are applied after the loop through their own setters, unless the model is locked; the first
// three keep their present values.
const juce::StringArray neverApplied { "kickOn", "fxBypass", "previewOn", zarn::presets::filter303Id, zarn::presets::filter303VersionId, zarn::presets::distortion303Id, zarn::presets::distortionVoicingId };

juce::String kindName (Kind kind)
{
    switch (kind)
    {
        case Kind::synth:
            return "Synth";
        case Kind::effects:
            return "Effects";
        case Kind::board:
            return "Pedalboard";
        case Kind::all:
            break;
    }
    return "Everything";
}

// The first pair with the id wins. An empty result lets the caller tell a value the preset lacks
// from a stored 0.
std::optional<float> valueOf (const zarn::presets::Preset& preset, const char* id)
{
    for (const auto& [pairId, value] : preset.values)
        if (pairId == id)
            return value;
    return std::nullopt;
}

/** A preset's plain value brought into the parameter's range: the range's
    own snapping when it has one, else its interval, then its ends. */
float limitToRange (const juce::NormalisableRange<float>& range, float value)
{
    // The ends are checked after the snapping, since a range's own snapping function may return a
    // value outside them.
    value = range.snapToLegalValue (value);
    if (value <= range.start)
        return range.start;
    if (value > range.end)
        return range.end;
    return value;
}
} // namespace

void KelvaneAudioProcessor::PresetWatch::parameterChanged (const juce::String& id, float)
{
    // loadPreset and initSound change parameters too; while they hold this flag their changes do
    // not count as edits to the preset.
    if (owner.restoring.load())
        return;

    // The atomic twin of session.presetKind, kept by presetSaved, because this thread may not take
    // sessionLock.
    const auto kind = (Kind) owner.loadedPresetKind.load();
    // With a synth preset loaded, a change to an id found only in effectsIds leaves the flag
    // alone. With the everything kind, a change to any watched parameter sets it.
    if ((kind == Kind::synth && owner.synthIds.contains (id))
        || (kind == Kind::effects && owner.effectsIds.contains (id))
        || (kind != Kind::synth && kind != Kind::effects))
        owner.presetChanged.store (true);

    // Tested apart from the loaded kind: one pedal change can count against both the board preset
    // and an everything preset.
    if (id.startsWith ("stomp"))
        owner.boardPresetChanged.store (true);

    // The pump marks the preset modified and follows the rig's latency.
    owner.pump.wake();
}

// Takes a normalised value from 0 to 1. The begin and end calls must enclose it, so that the host
// sees one complete touch when it records automation.
void KelvaneAudioProcessor::setAsGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

void KelvaneAudioProcessor::markPresetModified()
{
    {
        const juce::ScopedLock sl (sessionLock);
        // With no preset loaded there is nothing to mark. Once marked, later calls return here, so
        // a long knob movement notifies the host and the listeners once.
        if (session.presetName.isEmpty() || session.presetModified)
            return;
        session.presetModified = true;
    }
    if (! closing.load())
        hostDirty.triggerAsyncUpdate();
    sendChangeMessage();
}

// Applies the plain parameters first, then the 303 model unless it is locked, and last records the
// preset as loaded. Unknown ids do not stop the load: they are gathered and returned as text, and
// an empty string means there were none.
juce::String KelvaneAudioProcessor::loadPreset (const zarn::presets::Preset& preset)
{
    restoring.store (true);
    const auto known = zarn::presets::parameterIds (preset.kind);

    juce::StringArray notApplied;
    for (const auto& [id, value] : preset.values)
    {
        if (neverApplied.contains (id))
            continue;

        auto* p = parameters.getParameter (id);
        // An id is refused when no such parameter exists, or when it lies outside the preset's
        // kind, so a preset cannot change a group it does not cover.
        if (p == nullptr || ! known.contains (id))
        {
            notApplied.add (id);
            continue;
        }
        // Presets hold plain values, the host takes normalised ones. In a linear range from 0 to
        // 10, a stored 12 is limited to 10 and sent as 1.0.
        setAsGesture (*p, p->convertTo0to1 (limitToRange (p->getNormalisableRange(), value)));
    }

    if (! notApplied.isEmpty())
        zarn::logging::compose ("Preset \"" + preset.name + "\": not applied (unknown here): " + notApplied.joinIntoString (", "));
    zarn::logging::compose ("Preset applied: " + kindName (preset.kind) + " \"" + preset.name + "\"");

    bool locked;
    {
        const juce::ScopedLock sl (sessionLock);
        // Copied out so that the lock is free again before the setters below, which take it
        // themselves and notify the host.
        locked = session.modelLocked;
    }

    if (! locked)
    {
        if (const auto filter = valueOf (preset, zarn::presets::filter303Id))
        {
            setFilter303 (*filter >= 0.5f);
            if (*filter >= 0.5f)
            {
                // Read only when the filter is switched on. A missing version counts as 1, 2.6
                // rounds to 3, and 9 is limited to 4.
                const auto version = valueOf (preset, zarn::presets::filter303VersionId);
                setFilter303Version (version ? juce::jlimit (1, 4, (int) std::lround (*version)) : 1);
            }
        }
        if (const auto distortion = valueOf (preset, zarn::presets::distortion303Id))
        {
            setDistortion303 (*distortion >= 0.5f);
            // Set even when the distortion is off, unlike the filter's version. A missing voicing
            // gives 1, and 2 or more gives 2.
            const auto voicing = valueOf (preset, zarn::presets::distortionVoicingId);
            setDistortionVoicing (voicing && std::lround (*voicing) >= 2 ? 2 : 1);
        }
    }

    // Cleared after the setters have run: they read this flag, and with it down they would mark
    // the previously loaded preset as modified.
    restoring.store (false);

    if (preset.kind == Kind::board)
    {
        // Drops a change flagged before the load, which would otherwise make the pump mark the
        // fresh board preset as modified.
        boardPresetChanged.store (false);
        bool allLoaded;
        {
            const juce::ScopedLock sl (sessionLock);
            session.boardPreset = preset.name;
            session.boardPresetModified = false;
            allLoaded = session.presetKind == (int) Kind::all;
        }
        // The pedalboard is part of a loaded preset of the everything kind.
        if (allLoaded)
            markPresetModified();
        if (! closing.load())
            hostDirty.userChange();
    }
    else
    {
        presetChanged.store (false);
        boardPresetChanged.store (false);

        // An everything preset with pedal values replaces the board, so the board preset's name no
        // longer fits and is cleared. Without such values the pedals were not touched and the name
        // stays.
        const bool carriesBoard = std::any_of (preset.values.begin(), preset.values.end(), [] (const auto& pair)
                                               { return pair.first.startsWith ("stomp"); });
        if (preset.kind == Kind::all && carriesBoard)
        {
            const juce::ScopedLock sl (sessionLock);
            session.boardPreset.clear();
            session.boardPresetModified = false;
        }
        presetSaved (preset);
    }

    if (notApplied.isEmpty())
        return {};
    return "Not applied (unknown to this version): " + notApplied.joinIntoString (", ");
}

// Records a preset as the loaded, unmodified one without touching a parameter. A board preset has
// its own name and flag in the session, so it never replaces the loaded sound preset or its kind.
void KelvaneAudioProcessor::presetSaved (const zarn::presets::Preset& preset)
{
    if (preset.kind == Kind::board)
    {
        boardPresetChanged.store (false);
        const juce::ScopedLock sl (sessionLock);
        session.boardPreset = preset.name;
        session.boardPresetModified = false;
    }
    else
    {
        // A change the pump has not taken yet is in the saved file already.
        presetChanged.store (false);
        {
            const juce::ScopedLock sl (sessionLock);
            session.presetName = preset.name;
            session.presetKind = (int) preset.kind;
            session.presetModified = false;
            // A factory preset is remembered by name alone; a user preset also by its file name,
            // without the folder.
            session.presetFile = preset.factory ? juce::String() : preset.file.getFileName();
        }
        // Keeps the copy read by PresetWatch::parameterChanged in step with the session.
        loadedPresetKind.store ((int) preset.kind);
    }

    if (! closing.load())
        hostDirty.userChange();
}

// Steps within the kind of the loaded preset and wraps round at both ends. Returns one line for
// each file it had to pass over, or an empty string.
juce::String KelvaneAudioProcessor::stepPreset (int delta)
{
    Kind loadedKind;
    {
        const juce::ScopedLock sl (sessionLock);
        loadedKind = (Kind) session.presetKind;
    }

    const auto list = zarn::presets::listedPresets (loadedKind);
    if (list.empty())
        return {};

    const int count = (int) list.size();
    // The second modulo handles negatives: with 8 presets, -1 gives -1, then 7, the last one.
    const auto wrapped = [count] (int i)
    { return (i % count + count) % count; };
    const auto found = loadedPresetIndex (list);
    // When the loaded preset is not in the list, stepping forward starts at the first entry and
    // stepping back at the last.
    int next = found.has_value() ? wrapped (*found + delta) : (delta <= 0 ? count - 1 : 0);

    // A user preset's values are read when it is applied: the file may have
    // changed since the list was made. One that no longer reads is stepped
    // past, so the arrows never stop at it; only when none reads at all does
    // nothing load.
    juce::StringArray skipped;
    for (int tries = 0; tries < count; ++tries)
    {
        auto entry = list[(size_t) next];
        // Moved on before the entry is tried, so that continue goes to the next one. Past the
        // first try the step is a single place in the direction of delta, whatever its size, and
        // count tries visit every entry once.
        next = wrapped (next + (delta < 0 ? -1 : 1));
        if (! entry.factory)
        {
            juce::String error;
            auto fresh = zarn::presets::fromFile (entry.file, parameters, error);
            if (! fresh)
            {
                zarn::logging::compose ("Preset " + entry.file.getFullPathName() + " not loaded: " + error);
                skipped.add (entry.file.getFullPathName() + ": " + error);
                continue;
            }
            // The preset read from the file replaces the list's copy; its file is filled in
            // because presetSaved takes the file name from it.
            fresh->file = entry.file;
            entry = std::move (*fresh);
        }

        (void) loadPreset (entry);
        break;
    }
    return skipped.joinIntoString ("\n");
}

std::optional<int> KelvaneAudioProcessor::loadedPresetIndex (const std::vector<zarn::presets::Preset>& list) const
{
    juce::String name, file;
    {
        const juce::ScopedLock sl (sessionLock);
        name = session.presetName;
        file = session.presetFile;
    }
    return zarn::presets::loadedIndex (list, name, file);
}

// Resets the chosen groups to their defaults, with restoring raised as in loadPreset. All three
// groups together count as loading a preset named "Init"; fewer count as an edit to the loaded
// preset, if it covers them.
void KelvaneAudioProcessor::initSound (bool synth, bool effects, bool kickGroup)
{
    juce::StringArray ids;
    if (synth)
        ids.addArray (synthIds);
    if (effects)
        ids.addArray (effectsIds);
    if (kickGroup)
        ids.addArray (kickIds);

    restoring.store (true);
    for (const auto& id : ids)
        if (auto* p = parameters.getParameter (id))
            setAsGesture (*p, p->getDefaultValue());

    bool locked;
    {
        const juce::ScopedLock sl (sessionLock);
        locked = session.modelLocked;
    }
    if (! locked)
    {
        if (synth)
        {
            // The model switches are not reached by the loop over the ids, so their starting
            // values are set here: 303 filter on in version 4, and below, 303 distortion off with
            // voicing 2.
            setFilter303 (true);
            setFilter303Version (4);
        }
        if (effects)
        {
            setDistortion303 (false);
            setDistortionVoicing (2);
        }
    }

    restoring.store (false);
    presetChanged.store (false);

    if (synth && effects && kickGroup)
    {
        zarn::presets::Preset init;
        init.name = "Init";
        init.kind = Kind::all;
        init.factory = true;
        presetSaved (init);
        return;
    }

    Kind loaded;
    {
        const juce::ScopedLock sl (sessionLock);
        loaded = (Kind) session.presetKind;
    }
    // Marked by hand because the watch ignored the resets while restoring was set. Resetting the
    // kick alone marks an everything preset, but not a synth or effects one.
    if (loaded == Kind::all || (effects && loaded == Kind::effects) || (synth && loaded == Kind::synth))
        markPresetModified();
}

//==============================================================================
// The 303 model

void KelvaneAudioProcessor::setFilter303 (bool on)
{
    bool marks;
    {
        const juce::ScopedLock sl (sessionLock);
        session.filter303 = on;
        // Switching the filter counts as an edit unless a preset is being applied, the model is
        // locked and so kept out of presets, or the loaded preset covers effects only. Decided
        // under the lock, acted on after it, since markPresetModified notifies the host.
        marks = ! restoring.load() && ! session.modelLocked && session.presetKind != (int) Kind::effects;
    }
    soundModel->filter303.store (on);
    if (marks)
        markPresetModified();

    modelChangeCount.fetch_add (1);
    sendChangeMessage(); // the cutoff's value text follows the model
    zarn::logging::compose (juce::String ("Filter: ") + (on ? "303 (diode ladder)" : "classic"));

    updateHostDisplay (ChangeDetails {}.withParameterInfoChanged (true));
    if (! closing.load())
        hostDirty.userChange();
}

void KelvaneAudioProcessor::setFilter303Version (int version)
{
    const int v = juce::jlimit (1, 4, version);
    // An unchanged version returns before the session, the log and the host are touched. The
    // comparison uses the limited value, so asking for 7 while 4 is set does nothing.
    if (v == soundModel->filter303Version.load())
        return;

    bool marks;
    {
        const juce::ScopedLock sl (sessionLock);
        session.filter303Version = v;
        marks = ! restoring.load() && ! session.modelLocked && session.presetKind != (int) Kind::effects;
    }
    soundModel->filter303Version.store (v);
    if (marks)
        markPresetModified();

    modelChangeCount.fetch_add (1);
    sendChangeMessage();
    zarn::logging::compose ("303 filter: version " + juce::String (v));

    updateHostDisplay (ChangeDetails {}.withParameterInfoChanged (true));
    if (! closing.load())
        hostDirty.userChange();
}

void KelvaneAudioProcessor::setDistortion303 (bool on)
{
    bool marks;
    {
        const juce::ScopedLock sl (sessionLock);
        session.distortion303 = on;
        // The mirror image of the filter's rule: the distortion belongs to the effects, so here a
        // loaded synth preset is the one left unmarked.
        marks = ! restoring.load() && ! session.modelLocked && session.presetKind != (int) Kind::synth;
    }
    soundModel->distortion303.store (on);
    if (marks)
        markPresetModified();

    zarn::logging::compose (juce::String ("Distortion: ") + (on ? "303 (a pedal after the filter)" : "classic"));
    if (! closing.load())
        hostDirty.userChange();
}

void KelvaneAudioProcessor::setDistortionVoicing (int voicing)
{
    // Two voicings exist: anything below 2 becomes 1, and everything else becomes 2.
    const int d = voicing < 2 ? 1 : 2;
    if (d == soundModel->distortionVoicing.load())
        return;

    bool marks;
    {
        const juce::ScopedLock sl (sessionLock);
        session.distortionVoicing = d;
        marks = ! restoring.load() && ! session.modelLocked && session.presetKind != (int) Kind::synth;
    }
    soundModel->distortionVoicing.store (d);
    if (marks)
        markPresetModified();

    zarn::logging::compose (juce::String ("Distortion voicing: ") + (d == 1 ? "1.1.0's" : "highs into the clipper"));
    if (! closing.load())
        hostDirty.userChange();
}

//==============================================================================
// Calibration

juce::String KelvaneAudioProcessor::setCalibration (const zarn::Calibration& cal, bool saveAsDefault)
{
    // A calibration that reports a problem is refused whole: the session and the sound model keep
    // the old one, and the reason is returned.
    if (const auto problem = cal.problem(); problem.isNotEmpty())
    {
        const auto line = "Calibration not set: " + problem;
        zarn::logging::compose (line);
        return line;
    }

    {
        const juce::ScopedLock sl (sessionLock);
        session.calibration = cal;
        session.calibrationDecidedFor = cal;
        // Published while the lock is still held, so the session's calibration cannot be replaced
        // between storing and publishing it.
        publishSoundModel();
    }
    modelChangeCount.fetch_add (1);
    sendChangeMessage();

    // The host hears of it once the calibration is settled, but it is the
    // user's state from now on.
    userTouched.store (true);

    if (! saveAsDefault)
        return {};

    juce::String error;
    bool saved = false;
    // Without a settings file there is no folder to save beside, so this becomes an ordinary save
    // error in the returned text.
    if (settings == nullptr)
        error = "no settings folder";
    else
        saved = zarn::calibration::saveDefault (cal, settings->getFile().getSiblingFile ("Default calibration.klvncal"), error);

    juce::String result;
    if (! saved)
    {
        // The calibration is in force all the same.
        result = "Default calibration not saved: " + error;
        zarn::logging::compose (result);
    }
    zarn::logging::compose ("Calibration: " + cal.describe());

    updateHostDisplay (ChangeDetails {}.withParameterInfoChanged (true));
    if (! closing.load())
        hostDirty.userChange();
    return result;
}
