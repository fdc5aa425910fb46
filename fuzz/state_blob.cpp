// The state blob a host hands back (and the application's "filterState"):
// a blob that restores saves a blob that restores to the same blob; one that
// does not restore changes nothing, and is kept and handed back unchanged
// only while the instance has no session of its own.

#include "FuzzCheck.h"

#include "processor/PluginProcessor.h"

namespace
{
// Made once and never destroyed: the framework's own objects go at exit in
// an order a static processor would not survive.
KelvaneAudioProcessor& processor()
{
    static auto* instance = []
    {
        kelvane::fuzz::privateHome();
        [[maybe_unused]] static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::plugin);
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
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
