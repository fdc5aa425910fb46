// The state blob a host hands back (and the application's "filterState"):
// a blob that restores saves a blob that restores to the same blob; one that
// does not restore is kept and handed back unchanged.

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
    p.setStateInformation (data, (int) size);
    const bool refused = p.takeRestoreProblem().isNotEmpty();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (refused)
    {
        KELVANE_FUZZ_CHECK (saved.matches (data, size));
        return 0;
    }

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    KELVANE_FUZZ_CHECK (p.takeRestoreProblem().isEmpty());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    KELVANE_FUZZ_CHECK (again == saved);
    return 0;
}
