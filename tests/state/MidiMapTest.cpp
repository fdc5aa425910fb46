/*
 * Checks how a map from MIDI controls to targets is edited, looked up and stored. Bindings enter
 * through bind(), which removes those that clash in source or target before it appends, or are set
 * directly where a test needs a list that bind() would not leave standing. Maps go out through
 * toValueTree() and come back through fromValueTree(), which returns an empty string on success
 * and otherwise a reason, with the map left as it was. The factory maps must pass the same bind()
 * rules. Order counts, because lookup takes the first fit.
 */
#include "state/MidiMap.h"

#include <gtest/gtest.h>

using zarn::MidiBinding;
using zarn::MidiMap;

namespace
{
// Leaves port and portName empty and uses the target as the name too, for tests where only
// channel, CC and target matter.
MidiBinding hostCc (int channel, int cc, const char* target) { return { channel, cc, target, target, {}, {} }; }

std::vector<juce::String> targetsOf (const MidiMap& m)
{
    std::vector<juce::String> t;
    for (const auto& b : m.bindings)
        t.push_back (b.target);
    return t;
}

juce::ValueTree entry (std::initializer_list<juce::NamedValueSet::NamedValue> attributes)
{
    return juce::ValueTree ("Map", attributes);
}
} // namespace

TEST (MidiMap, AnyChannelBindingPushesOutEveryChannelOfItsCcAndPort)
{
    MidiMap m;
    m.bind (hostCc (3, 74, "param:cutoff"));
    m.bind (hostCc (5, 74, "param:decay"));
    m.bind ({ 0, 74, "param:accent", "accent", "dev", "Device" });
    // Channel 0 means any channel, so this pushes out the bindings of channels 3 and 5.
    // param:accent has the same channel and CC but the port "dev", so it stays.
    m.bind (hostCc (0, 74, "param:resonance"));
    EXPECT_EQ (targetsOf (m), (std::vector<juce::String> { "param:accent", "param:resonance" })) << "a device binding has a source of its own";

    // The overlap works the other way round too: channel 3 lies within "any", so param:resonance
    // goes.
    m.bind (hostCc (3, 74, "param:glide"));
    EXPECT_EQ (targetsOf (m), (std::vector<juce::String> { "param:accent", "param:glide" }));

    m.bind (hostCc (4, 74, "param:level"));
    EXPECT_EQ (targetsOf (m), (std::vector<juce::String> { "param:accent", "param:glide", "param:level" })) << "other channels stay";
}

TEST (MidiMap, BindingATargetAgainMovesItToTheEnd)
{
    MidiMap m;
    m.bind (hostCc (0, 1, "param:cutoff"));
    m.bind (hostCc (0, 2, "param:decay"));
    m.bind (hostCc (0, 3, "param:accent"));
    // The new source is free, but the target is already bound to CC 1. That binding is removed and
    // the new one appended, so a target is held only once.
    m.bind (hostCc (0, 9, "param:cutoff"));

    EXPECT_EQ (targetsOf (m), (std::vector<juce::String> { "param:decay", "param:accent", "param:cutoff" }));
    EXPECT_EQ (m.bindings.back().cc, 9);
}

TEST (MidiMap, ForgetReportsWhetherAnythingWent)
{
    MidiMap m;
    m.bind (hostCc (0, 1, "param:cutoff"));
    EXPECT_FALSE (m.forget ("param:decay"));
    EXPECT_EQ (m.bindings.size(), 1u);
    EXPECT_TRUE (m.forget ("param:cutoff"));
    EXPECT_TRUE (m.bindings.empty());
}

TEST (MidiMap, ForSourceFindsTheFirstFittingBinding)
{
    MidiMap m;
    // Set directly because bind() would not keep this list: param:b on any channel would push out
    // param:a, and param:c would then push out param:b.
    m.bindings = { hostCc (2, 10, "param:a"), hostCc (0, 10, "param:b"), hostCc (5, 10, "param:c"), { 0, 10, "param:d", "", "dev", "" } };

    ASSERT_NE (m.forSource ({}, 5, 10), nullptr);
    // Channel 5 fits both param:b (any) and param:c (exactly 5). Position decides, not the closer
    // fit.
    EXPECT_EQ (m.forSource ({}, 5, 10)->target, "param:b") << "any channel fits, and the earlier of two wins";
    EXPECT_EQ (m.forSource ({}, 2, 10)->target, "param:a");
    EXPECT_EQ (m.forSource ("dev", 7, 10)->target, "param:d");
    EXPECT_EQ (m.forSource ("other", 7, 10), nullptr);
    EXPECT_EQ (m.forSource ({}, 5, 11), nullptr);
}

TEST (MidiMap, DescribeNamesTheSource)
{
    EXPECT_EQ (MidiMap::describe (hostCc (0, 74, "param:cutoff")), "CC 74");
    EXPECT_EQ (MidiMap::describe (hostCc (2, 74, "param:cutoff")), "CC 74 ch 2");
    // The device's name is shown when there is one, otherwise its port id, as in the next check.
    // Channel 0 adds no "ch" part.
    EXPECT_EQ (MidiMap::describe ({ 16, 0, "ui:x.y", "", "id-9", "Faderfox" }), "CC 0 ch 16 on Faderfox");
    EXPECT_EQ (MidiMap::describe ({ 0, 7, "ui:x.y", "", "id-9", "" }), "CC 7 on id-9");
}

TEST (MidiMap, TreeRoundTripsAsValuesAndAsXml)
{
    MidiMap m;
    m.bind ({ 0, 74, "param:cutoff", "cutoff", {}, {} });
    // Top of both ranges, with quotes and an ampersand that must survive the escaping in XML.
    m.bind ({ 16, 127, "ui:tools.density", "density \"dice\"", "dev-1", "nano & co" });
    m.bind ({ 1, 0, "param:fxDistType=3", "", "dev-2", "" });

    const auto tree = m.toValueTree();
    EXPECT_EQ (tree.getType().toString(), "MidiMap");
    EXPECT_FALSE (tree.getChild (0).hasProperty ("port"));
    EXPECT_FALSE (tree.getChild (0).hasProperty ("portName"));
    EXPECT_TRUE (tree.getChild (2).hasProperty ("portName")) << "written even when empty";

    const auto xml = juce::parseXML (tree.toXmlString());
    ASSERT_NE (xml, nullptr);
    // A tree parsed from XML holds its attributes as text, so the reader has to give equal
    // bindings from that form as well as from the tree in memory.
    for (const auto& t : { tree, juce::ValueTree::fromXml (*xml) })
    {
        MidiMap back;
        EXPECT_EQ (MidiMap::fromValueTree (t, back), "");
        EXPECT_EQ (back, m);
    }

    MidiMap empty, filled = m;
    EXPECT_EQ (empty.toValueTree().getNumChildren(), 0);
    // Reading replaces what the map held: filled starts with three bindings and ends with none.
    EXPECT_EQ (MidiMap::fromValueTree (empty.toValueTree(), filled), "");
    EXPECT_TRUE (filled.bindings.empty());
}

TEST (MidiMap, ANameWithoutADeviceIsNotWritten)
{
    MidiMap m;
    m.bindings = { { 0, 1, "param:a", "a", {}, "stray name" } };
    MidiMap back;
    ASSERT_EQ (MidiMap::fromValueTree (m.toValueTree(), back), "");
    EXPECT_EQ (back.bindings[0].portName, "");
}

TEST (MidiMap, WriterLeavesOutWhatTheReaderWouldRefuse)
{
    MidiMap m;
    // Only "first" and "wide" come through. "cutoff" lacks a known prefix and the second param:a
    // repeats a target, so both are left out. Numbers out of range do not cost a binding its
    // place: channel -4 becomes 0 and CC 300 becomes 127.
    m.bindings = { { 0, 1, "cutoff", "no form", {}, {} },
                   { 0, 2, "param:a", "first", {}, {} },
                   { 0, 3, "param:a", "again", {}, {} },
                   { -4, 300, "ui:b", "wide", {}, {} } };
    MidiMap back;
    ASSERT_EQ (MidiMap::fromValueTree (m.toValueTree(), back), "");
    ASSERT_EQ (back.bindings.size(), 2u);
    EXPECT_EQ (back.bindings[0].name, "first");
    EXPECT_EQ (back.bindings[1], (MidiBinding { 0, 127, "ui:b", "wide", {}, {} }));
}

TEST (MidiMap, ReaderTakesLenientNumbersAndKnownTargetForms)
{
    // The port on the root is not handed down to the entries: the first binding is expected with
    // an empty port.
    juce::ValueTree tree ("MidiMap", { { "port", "ctl" } });
    tree.appendChild (entry ({ { "channel", " 7 " }, { "cc", "07" }, { "target", "ui:x" } }), nullptr);
    // Nothing has to follow "param:", whereas a bare "ui:" is refused in the next test. Attributes
    // the reader does not know are passed over.
    tree.appendChild (entry ({ { "channel", "16" }, { "cc", "127" }, { "target", "param:" }, { "extra", "ignored" } }), nullptr);
    // Same channel and CC as the entry before. The reader insists on distinct targets only, unlike
    // bind(), which would push the earlier one out.
    tree.appendChild (entry ({ { "channel", "16" }, { "cc", "127" }, { "target", "param:other" }, { "portName", "no port" } }), nullptr);

    MidiMap m;
    ASSERT_EQ (MidiMap::fromValueTree (tree, m), "");
    ASSERT_EQ (m.bindings.size(), 3u) << "the same source twice is taken from a tree";
    EXPECT_EQ (m.bindings[0], (MidiBinding { 7, 7, "ui:x", "", "", "" }));
    EXPECT_EQ (m.bindings[2].portName, "") << "a device name without its device is not kept, as the writer would drop it";
}

TEST (MidiMap, ReaderRefusesWithItsReasonAndKeepsTheMap)
{
    const auto mapOf = [] (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree t ("MidiMap");
        for (const auto& c : children)
            t.appendChild (c, nullptr);
        return t;
    };
    const auto good = [] (const char* target)
    { return entry ({ { "channel", "0" }, { "cc", "1" }, { "target", target } }); };

    // Reasons count entries from 1 and quote the text as it stands, so " 128" keeps its space and
    // a missing attribute shows as "". A repeated target is found even when its channel and CC
    // differ.
    const std::pair<juce::ValueTree, const char*> cases[] = {
        { juce::ValueTree ("MappingSetup"), "Not a MIDI map: expected <MidiMap>, found <MappingSetup>." },
        { juce::ValueTree(), "Not a MIDI map: expected <MidiMap>, found <>." },
        { mapOf ({ good ("param:a"), good ("param:b"), juce::ValueTree ("Entry") }), "MIDI map entry 3 is <Entry>, expected <Map>." },
        { mapOf ({ entry ({ { "channel", "-1" }, { "cc", "1" }, { "target", "param:a" } }) }), "MIDI map entry 1: channel is \"-1\"; it should be 0 (any) to 16." },
        { mapOf ({ entry ({ { "channel", "17" }, { "cc", "1" }, { "target", "param:a" } }) }), "MIDI map entry 1: channel is \"17\"; it should be 0 (any) to 16." },
        { mapOf ({ entry ({ { "cc", "1" }, { "target", "param:a" } }) }), "MIDI map entry 1: channel is \"\"; it should be 0 (any) to 16." },
        { mapOf ({ entry ({ { "channel", "1" }, { "cc", " 128" }, { "target", "param:a" } }) }), "MIDI map entry 1: cc is \" 128\"; it should be 0 to 127." },
        { mapOf ({ entry ({ { "channel", "1" }, { "cc", "1.5" }, { "target", "param:a" } }) }), "MIDI map entry 1: cc is \"1.5\"; it should be 0 to 127." },
        { mapOf ({ good ("ui:") }), "MIDI map entry 1: target \"ui:\" is not one Kelvane knows the form of." },
        { mapOf ({ good ("Param:cutoff") }), "MIDI map entry 1: target \"Param:cutoff\" is not one Kelvane knows the form of." },
        { mapOf ({ good ("param:a"), entry ({ { "channel", "5" }, { "cc", "9" }, { "target", "param:a" } }) }), "MIDI map: \"param:a\" is mapped twice." },
    };

    for (const auto& [tree, expected] : cases)
    {
        // The map starts with a binding of its own so that a half-done read would show. In the
        // third case two good entries come before the bad one, and neither may end up in m.
        MidiMap m;
        m.bind (hostCc (0, 99, "param:kept"));
        const auto before = m;
        EXPECT_EQ (MidiMap::fromValueTree (tree, m), expected);
        EXPECT_EQ (m, before);
    }
}

TEST (MidiMap, PresetPortAndUserFolder)
{
    // Both start as "old" to show that a missing portName attribute clears the caller's value
    // instead of leaving it.
    juce::String port = "old", portName = "old";
    MidiMap::presetPortOf (juce::ValueTree ("MidiMap", { { "port", "id-3" } }), port, portName);
    EXPECT_EQ (port, "id-3");
    EXPECT_EQ (portName, "");

    const auto folder = MidiMap::userPresetFolder();
    EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane/MIDI maps"));
    EXPECT_FALSE (folder.exists()) << "not created by asking";
}

TEST (FactoryMidiMaps, SevenMapsInOrderWithTheirBindings)
{
    const auto maps = MidiMap::factoryPresets();
    ASSERT_EQ (maps.size(), 7u);
    EXPECT_EQ (maps, MidiMap::factoryPresets());

    const std::pair<const char*, size_t> expected[] = {
        { "Novation Launch Control XL", 14 },
        { "Korg nanoKEY Studio", 8 },
        { "Korg nanoKONTROL2", 14 },
        { "Akai MPK Mini MK3", 8 },
        { "Arturia MiniLab 3", 12 },
        { "Arturia MiniLab MkII", 14 },
        { "Roland TB-03", 5 },
    };
    for (size_t i = 0; i < maps.size(); ++i)
    {
        EXPECT_EQ (maps[i].name, expected[i].first);
        EXPECT_EQ (maps[i].bindings.size(), expected[i].second) << maps[i].name;
        EXPECT_TRUE (maps[i].description.endsWith ("any channel.")) << maps[i].name;

        // Applied one by one with the learn rules, every binding survives.
        MidiMap applied;
        for (const auto& b : maps[i].bindings)
        {
            EXPECT_EQ (b.channel, 0);
            EXPECT_TRUE (b.port.isEmpty() && b.portName.isEmpty());
            EXPECT_EQ (MidiMap::describe (b), "CC " + juce::String (b.cc));
            applied.bind (b);
        }
        // Equality covers order as well. Two bindings of one map that shared a CC or a target
        // would push one another out in bind() and leave this list shorter.
        EXPECT_EQ (applied.bindings, maps[i].bindings) << maps[i].name;
    }

    // Index 6 is the Roland TB-03 in the order checked above; the indexes further down rely on
    // that same order.
    const auto& tb03 = maps[6].bindings;
    const std::pair<int, const char*> tb03Expected[] = {
        { 74, "param:cutoff" },
        { 71, "param:resonance" },
        { 12, "param:envAmount" },
        { 75, "param:decay" },
        { 16, "param:accent" },
    };
    for (size_t i = 0; i < tb03.size(); ++i)
    {
        EXPECT_EQ (tb03[i].cc, tb03Expected[i].first);
        EXPECT_EQ (tb03[i].target, tb03Expected[i].second);
    }
    EXPECT_EQ (tb03[2].name, "env mod");

    const auto& launch = maps[0].bindings;
    EXPECT_EQ (launch[13], (MidiBinding { 0, 78, "param:kickLevel", "kick level", {}, {} }));
    // CC 0 is a controller like the others here, not a mark for "none".
    EXPECT_EQ (maps[2].bindings[8], (MidiBinding { 0, 0, "param:level", "level", {}, {} }));
    EXPECT_EQ (maps[1].bindings[7], (MidiBinding { 0, 27, "ui:tools.accents", "accents", {}, {} }));

    const auto& mini3 = maps[4].bindings;
    const auto& mini2 = maps[5].bindings;
    // The two MiniLab maps agree in their first five bindings and part at the sixth.
    EXPECT_TRUE (std::equal (mini3.begin(), mini3.begin() + 5, mini2.begin()));
    EXPECT_NE (mini3[5], mini2[5]);
}

TEST (FactoryMidiMaps, ACallersChangesDoNotReachTheNextCall)
{
    auto maps = MidiMap::factoryPresets();
    // maps is the caller's own value, so emptying its first map must leave all 14 bindings in what
    // the next call returns.
    maps[0].bindings.clear();
    EXPECT_EQ (MidiMap::factoryPresets()[0].bindings.size(), 14u);
}
