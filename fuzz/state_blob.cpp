// The state blob a host hands back (and the application's "filterState"):
// a blob that restores saves a blob that restores to the same blob; one that
// does not restore changes nothing, and is kept and handed back unchanged
// only while the instance has no session of its own. And whatever names a
// session holds, its blob restores them.

#include "FuzzCheck.h"

#include "core/files/XmlWriter.h"
#include "processor/PluginProcessor.h"

namespace
{
// Made once and never destroyed: the framework's own objects go at exit in
// an order a static processor would not survive.
KelvaneAudioProcessor* makeProcessor()
{
    kelvane::fuzz::privateHome();
    [[maybe_unused]] static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::plugin);
}

KelvaneAudioProcessor& processor()
{
    static auto* instance = makeProcessor();
    return *instance;
}

/** The instance whose session carries the input as its names. */
KelvaneAudioProcessor& named()
{
    static auto* instance = makeProcessor();
    return *instance;
}

/** A session whose preset, board preset and clock output are named with
    whatever the input holds saves a blob that restores, each name as the
    program's XML writer puts it (a character XML cannot carry as U+FFFD),
    and that saves the same blob again. */
void checkNamesReadBack (const juce::String& text)
{
    auto& p = named();
    p.presetSaved ({ text, zarn::presets::Kind::synth, {}, false, {}, {} });
    p.presetSaved ({ text, zarn::presets::Kind::board, {}, false, {}, {} });
    p.setClockTargets ({ { "box", text } });

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    KELVANE_FUZZ_CHECK (p.takeRestoreProblem().isEmpty());

    const auto readBack = zarn::xml::writable (text);
    {
        const juce::ScopedLock sl (p.sessionLock);
        KELVANE_FUZZ_CHECK (p.session.presetName == readBack);
        KELVANE_FUZZ_CHECK (p.session.boardPreset == readBack);
    }
    const auto targets = p.getClockTargets();
    KELVANE_FUZZ_CHECK (targets.size() == 1 && targets.front().name == readBack);

    juce::MemoryBlock again;
    p.getStateInformation (again);
    KELVANE_FUZZ_CHECK (again == blob);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkNamesReadBack (kelvane::fuzz::textOf (data, size));

    auto& p = processor();
    juce::MemoryBlock before;
    p.getStateInformation (before);

    p.setStateInformation (data, (int) size);
    const auto problem = p.takeRestoreProblem();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (! problem.isEmpty())
    {
        // Kept by an instance without a session of its own; otherwise
        // nothing changed.
        KELVANE_FUZZ_CHECK (problem.kept ? saved.matches (data, size) : saved == before);

        // The application's load of the same bytes changes nothing at all.
        KELVANE_FUZZ_CHECK (! p.loadSavedState (data, (int) size).isEmpty());
        juce::MemoryBlock after;
        p.getStateInformation (after);
        KELVANE_FUZZ_CHECK (after == saved);
        return 0;
    }

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    KELVANE_FUZZ_CHECK (p.takeRestoreProblem().isEmpty());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    KELVANE_FUZZ_CHECK (again == saved);
    return 0;
}
