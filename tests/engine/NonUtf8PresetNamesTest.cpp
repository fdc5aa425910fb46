// The sound presets' folders holding file names that are not UTF-8 text:
// the scan lists the rest and names what it left out (the other listings:
// tests/state/NonUtf8NamesTest.cpp).

#include "ParamHost.h"

#include "engine/presets/PresetFiles.h"

#include "support/NonUtf8Names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace presets = zarn::presets;
using presets::Kind;

using zarn::test::heldStems;
using zarn::test::hostileStems;
using zarn::test::plantHostileNames;
using zarn::test::writeRaw;

namespace
{
juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

class NonUtf8Names : public ::testing::Test
{
protected:
    void SetUp() override { documents().deleteRecursively(); }
    void TearDown() override { documents().deleteRecursively(); }
    kelvane::test::ParamHost host;
};
} // namespace

TEST_F (NonUtf8Names, ThePresetScanOfEveryKindLeavesThemOutSaysSoAndListsTheRest)
{
    // Presets of every kind, beside one good preset each.
    for (const auto kind : { Kind::synth, Kind::effects, Kind::all, Kind::board })
    {
        const auto dir = presets::folder (kind);
        const auto preset = presets::toXmlText ({ "Good", kind, { { "cutoff", 300.0f } }, false, {}, {} });
        const auto entries = plantHostileNames (dir, ".klvnpreset", preset.toStdString());
        ASSERT_EQ (entries, hostileStems.size());
        juce::String error;
        ASSERT_TRUE (presets::save ({ "Good", kind, { { "cutoff", 300.0f } }, false, {}, {} }, presets::fileFor (kind, "Good"), error)) << error;

        const auto listed = presets::userPresets (kind);
        ASSERT_EQ (listed.size(), 1u) << presets::kindWord (kind);
        EXPECT_EQ (listed[0].name, "Good");

        // Left out, but not without a word: the log names each readably.
        const auto scan = presets::scanFolder (dir, kind);
        ASSERT_EQ ((size_t) scan.leftOut.size(), hostileStems.size());
        for (const auto& line : scan.leftOut)
            EXPECT_TRUE (line.endsWith (" has a name that is not UTF-8 text; left out")) << line;
        EXPECT_TRUE (scan.leftOut.joinIntoString ("\n").contains (juce::String::fromUTF8 ("Bass \xef\xbf\xbd.klvnpreset")));

        // What is listed opens.
        if (kind == Kind::synth)
        {
            const auto read = presets::fromFile (listed[0].file, host.state, error);
            ASSERT_TRUE (read.has_value()) << error;
            EXPECT_EQ (read->name, "Good");
        }
    }

    // Names that are not UTF-8 but that the framework holds as they stand
    // list and open like any other.
    {
        const std::filesystem::path dir (presets::folder (Kind::synth).getFullPathName().toStdString());
        for (const auto& stem : heldStems)
            writeRaw (dir / (stem + ".klvnpreset"), presets::toXmlText ({ juce::String (stem.size()), Kind::synth, { { "cutoff", 500.0f } }, false, {}, {} }).toStdString());
        const auto listed = presets::userPresets (Kind::synth);
        ASSERT_EQ (listed.size(), 1 + heldStems.size());
        for (const auto& p : listed)
        {
            juce::String error;
            const auto read = presets::fromFile (p.file, host.state, error);
            ASSERT_TRUE (read.has_value()) << p.file.getFullPathName() << ": " << error;
            EXPECT_EQ (read->name, p.name);
            EXPECT_TRUE (std::filesystem::exists (std::filesystem::path (p.file.getFullPathName().toStdString())));
        }
    }

}
