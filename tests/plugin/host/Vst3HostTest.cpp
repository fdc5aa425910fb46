// The built "Kelvane MIDI" VST3 loaded by a host: the framework's own VST3
// hosting, as a DAW would load it. It must show itself as a MIDI effect with
// its 85 parameters and no audio channels, hand its state from one instance
// to another unchanged, and send through the host exactly the MIDI that the
// processor sends when the block-callback scenarios are played on it
// directly (their states and MIDI come from kelvane_plugin_scenarios).
//
// Usage: kelvane_vst3_host_test <Kelvane MIDI.vst3> <scenario file> [gtest options]
//
// This program builds the framework itself with VST3 hosting and links no
// part of the program: the plug-in brings its own copy.

#include "../scenarios/PluginScenarios.h"
#include "support/PrivateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace
{
namespace scenarios = kelvane::scenarios;

juce::File bundle;
juce::File scenarioFile;

/** What kelvane_plugin_scenarios wrote for one scenario. */
struct Expected
{
    juce::MemoryBlock state;
    std::vector<std::string> heard;
};

std::map<std::string, Expected> readScenarioFile()
{
    std::map<std::string, Expected> all;
    juce::StringArray lines;
    lines.addLines (scenarioFile.loadFileAsString());

    Expected* current = nullptr;
    for (const auto& line : lines)
    {
        if (line.startsWith ("scenario "))
            current = &all[line.fromFirstOccurrenceOf (" ", false, false).toStdString()];
        else if (current != nullptr && line.startsWith ("state "))
            current->state.fromBase64Encoding (line.fromFirstOccurrenceOf (" ", false, false));
        else if (current != nullptr && line == "end")
            current = nullptr;
        else if (current != nullptr && line.isNotEmpty())
            current->heard.push_back (line.toStdString());
    }
    return all;
}

class Vst3Host : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.isEmpty())
        {
            ADD_FAILURE() << "no plug-in in " << bundle.getFullPathName();
            return {};
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], scenarios::sampleRate, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** Hands the instance a state the processor wrote: the host keeps a
        plug-in's state as its component's stream inside its own record. */
    static void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        juce::XmlElement record ("VST3PluginState");
        record.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (record, data);
        instance.setStateInformation (data.getData(), (int) data.getSize());
    }

    juce::VST3PluginFormat format;
};

TEST_F (Vst3Host, ShowsItselfAsAMidiEffectWith85ParametersAndNoAudio)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Kelvane MIDI");
    EXPECT_EQ (found[0]->manufacturerName, "Orvenel");
    EXPECT_FALSE (found[0]->isInstrument);
    EXPECT_EQ (found[0]->numInputChannels, 0);
    EXPECT_EQ (found[0]->numOutputChannels, 0);

    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    // Beside its own parameters the framework's VST3 client gives the host a
    // bypass switch and hidden parameters that bring the track's MIDI
    // controllers in (VST3 has no controller events).
    int own = 0;
    for (auto* parameter : instance->getParameters())
        if (parameter != instance->getBypassParameter() && ! parameter->getName (64).startsWith ("MIDI CC "))
            ++own;
    EXPECT_EQ (own, 85);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
}

TEST_F (Vst3Host, AStateGoesFromOneInstanceToAnotherUnchanged)
{
    const auto expected = readScenarioFile();
    ASSERT_TRUE (expected.count ("switch") == 1) << "no scenario file";

    const auto first = load();
    const auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A state with patterns in two slots and parameters away from their
    // defaults.
    restore (*first, expected.at ("switch").state);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    second->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_TRUE (again == saved);
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_EQ (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue()) << first->getParameters()[i]->getName (64);
}

TEST_F (Vst3Host, PlaysTheScenariosAsTheProcessorDoes)
{
    const auto expected = readScenarioFile();
    ASSERT_EQ (expected.size(), scenarios::all().size()) << "the scenario file does not match";

    for (const auto& scenario : scenarios::all())
    {
        SCOPED_TRACE (scenario.name);
        ASSERT_EQ (expected.count (scenario.name), 1u);
        const auto& wanted = expected.at (scenario.name);

        const auto instance = load();
        ASSERT_NE (instance, nullptr);
        restore (*instance, wanted.state);
        const auto heard = scenarios::run (*instance, scenario, []
                                           { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); });
        EXPECT_FALSE (heard.empty());
        EXPECT_EQ (heard, wanted.heard);
    }
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <Kelvane MIDI.vst3> <scenario file> [gtest options]\n", argv[0]);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bundle = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    scenarioFile = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));

    // The plug-in reads and writes its per-user settings, and opens ports,
    // only in what the run made itself.
    const auto home = zarn::test::beginPrivateRun ("kelvane-vst3-host");
    if (home.empty())
        return 2;

    int result;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
