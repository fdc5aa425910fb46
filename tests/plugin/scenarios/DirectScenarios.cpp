// Plays the plug-in's block-callback scenarios on the processor itself, made
// as a VST3 host's wrapper makes it, and writes for each scenario the state
// it was restored from and the MIDI it sent:
//
//   scenario <name>
//   state <the state, in the framework's base64>
//   <sample>:<bytes>          (one line per message)
//   end
//
// The VST3 host test plays the same scenarios on the built plug-in from
// these states and compares. Usage: kelvane_plugin_scenarios <output file>

#include "PluginScenarios.h"
#include "engine/SeqHarness.h"
#include "processor/PluginProcessor.h"
#include "support/PrivateRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
std::unique_ptr<KelvaneAudioProcessor> makeInstance()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::plugin);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

juce::MemoryBlock stateOf (const kelvane::scenarios::Scenario& scenario)
{
    const auto p = makeInstance();
    p->setPatternLive (kelvane::test::makePattern (scenario.pattern));
    if (! scenario.otherPattern.empty())
        p->setSlotPattern (1, kelvane::test::makePattern (scenario.otherPattern), "Scenario");
    p->setChangeAtEnd (scenario.changeAtEnd);
    for (const auto& [id, value] : scenario.parameters)
    {
        auto* parameter = p->parameters.getParameter (id);
        if (parameter == nullptr)
        {
            std::fprintf (stderr, "no parameter %s\n", id.c_str());
            std::exit (1);
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock state;
    p->getStateInformation (state);
    return state;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }

    // The plug-in reads and writes its per-user settings, and opens ports,
    // only in what the run made itself.
    const auto home = zarn::test::beginPrivateRun ("kelvane-scenarios");
    if (home.empty())
        return 2;

    juce::String text;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        for (const auto& scenario : kelvane::scenarios::all())
        {
            const auto state = stateOf (scenario);
            const auto p = makeInstance();
            p->setStateInformation (state.getData(), (int) state.getSize());
            const auto heard = kelvane::scenarios::run (*p, scenario, []
                                                        { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); });

            text << "scenario " << scenario.name << "\n"
                 << "state " << state.toBase64Encoding() << "\n";
            for (const auto& line : heard)
                text << line << "\n";
            text << "end\n";
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])).replaceWithText (text))
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
