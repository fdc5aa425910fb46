// The user's scales as the settings file keeps them, and what a change made
// here keeps of a newer version's scales: everything this version does not
// know stays as it was.

#include "state/UserScales.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using zarn::UserScale;
namespace userscales = zarn::userscales;

namespace
{
// As a newer version might keep them: a higher version, attributes of its
// own on the root and on scales, a folder of scales, and a scale of more
// than 12 notes that this version cannot hold.
const juce::String newer = "<Scales version=\"2\" tuning=\"12-TET\" order=\"manual\">"
                           "<Scale name=\"Dorian\" mask=\"1709\" colour=\"teal\" id=\"u1\"/>"
                           "<Folder name=\"Modes\"><Scale name=\"Lydian\" mask=\"2773\"/></Folder>"
                           "<Scale name=\"Micro\" mask=\"8191\" cents=\"0 50 100\"/>"
                           "<Scale name=\"Minor\" mask=\"1453\" id=\"u2\"/>"
                           "</Scales>";

std::vector<UserScale> removed (std::vector<UserScale> scales, const juce::String& name)
{
    scales.erase (std::remove_if (scales.begin(), scales.end(), [&] (const UserScale& s)
                                  { return s.name == name; }),
                  scales.end());
    return scales;
}
} // namespace

TEST (UserScales, ThisVersionsTextReadsAndWritesAsEver)
{
    const std::vector<UserScale> two { { "Minor", 1453 }, { "Blues & more", 1257 } };
    const auto text = userscales::write (two);
    EXPECT_EQ (text, "<Scales><Scale name=\"Minor\" mask=\"1453\"/><Scale name=\"Blues &amp; more\" mask=\"1257\"/></Scales>");
    EXPECT_EQ (userscales::write (two, "<Scales version=\"1\" extra=\"x\"><Scale name=\"Old\" mask=\"5\" id=\"1\"/></Scales>"), text)
        << "a text of this version is written as this version writes it";

    const auto read = userscales::read (text);
    EXPECT_EQ (read.scales, two);
    EXPECT_TRUE (read.problem.isEmpty());
    EXPECT_TRUE (read.newerVersion.isEmpty());

    // What does not read in this version's text is damage, and said.
    const auto damaged = userscales::read ("<Scales><Scale name=\"Zero\" mask=\"0\"/><Scale name=\"Ok\" mask=\"7\"/></Scales>");
    EXPECT_EQ (damaged.scales, (std::vector<UserScale> { { "Ok", 7 } }));
    EXPECT_EQ (damaged.problem, "saved scales that do not read: \"Zero\" (mask 0)");
    EXPECT_TRUE (userscales::read ("not xml").problem.startsWith ("the saved scales are not XML: "));
    EXPECT_TRUE (userscales::read ({}).scales.empty());
}

TEST (UserScales, ANewerVersionsScalesKeepWhatThisVersionDoesNotKnow)
{
    const auto read = userscales::read (newer);
    EXPECT_EQ (read.newerVersion, "2");
    EXPECT_TRUE (read.problem.isEmpty()) << "a newer version's own scales are no damage";
    EXPECT_EQ (read.scales, (std::vector<UserScale> { { "Dorian", 1709 }, { "Minor", 1453 } }));

    // A scale added: the root, every scale and what cannot be read stay as
    // they were, where they were; the new scale comes last.
    auto added = read.scales;
    added.push_back ({ "Blues", 1257 });
    const auto afterAdding = userscales::write (added, newer);
    EXPECT_EQ (afterAdding, "<Scales version=\"2\" tuning=\"12-TET\" order=\"manual\">"
                            "<Scale name=\"Dorian\" mask=\"1709\" colour=\"teal\" id=\"u1\"/>"
                            "<Folder name=\"Modes\"><Scale name=\"Lydian\" mask=\"2773\"/></Folder>"
                            "<Scale name=\"Micro\" mask=\"8191\" cents=\"0 50 100\"/>"
                            "<Scale name=\"Minor\" mask=\"1453\" id=\"u2\"/>"
                            "<Scale name=\"Blues\" mask=\"1257\"/>"
                            "</Scales>");
    EXPECT_EQ (userscales::read (afterAdding).scales, added);

    // A scale deleted: only it goes; what followed it stays first.
    const auto afterDeleting = userscales::write (removed (added, "Dorian"), afterAdding);
    EXPECT_EQ (afterDeleting, "<Scales version=\"2\" tuning=\"12-TET\" order=\"manual\">"
                              "<Folder name=\"Modes\"><Scale name=\"Lydian\" mask=\"2773\"/></Folder>"
                              "<Scale name=\"Micro\" mask=\"8191\" cents=\"0 50 100\"/>"
                              "<Scale name=\"Minor\" mask=\"1453\" id=\"u2\"/>"
                              "<Scale name=\"Blues\" mask=\"1257\"/>"
                              "</Scales>");

    // Saved again under its name with other notes, as the scale menu saves:
    // the new notes replace the old scale.
    auto resaved = removed (userscales::read (afterDeleting).scales, "Minor");
    resaved.push_back ({ "Minor", 1455 });
    const auto afterResaving = userscales::write (resaved, afterDeleting);
    EXPECT_TRUE (afterResaving.endsWith ("<Scale name=\"Blues\" mask=\"1257\"/><Scale name=\"Minor\" mask=\"1455\"/></Scales>")) << afterResaving;
    EXPECT_TRUE (afterResaving.contains ("<Scale name=\"Micro\" mask=\"8191\" cents=\"0 50 100\"/>"));
}

TEST (UserScales, AnyChangesToANewerVersionsScalesLoseNothingOfItsOwn)
{
    // Random newer texts (elements this version cannot read among the
    // scales, attributes of their own) and random adds and deletes: every
    // element of the newer version that was not deleted is in the text as it
    // was, in the order it had, and the text reads back to the list.
    const auto seed = zarn::test::campaignSeed ("KELVANE_SCALES_SEED", 20260611u);
    juce::Random random ((juce::int64) seed);

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        juce::XmlElement root ("Scales");
        root.setAttribute ("version", juce::String (2 + random.nextInt (3)) + (random.nextBool() ? ".1" : ""));
        if (random.nextBool())
            root.setAttribute ("layout", "grid");
        const int count = random.nextInt (7);
        for (int i = 0; i < count; ++i)
        {
            const bool readable = random.nextInt (3) != 0;
            auto* e = root.createNewChildElement (readable ? "Scale" : (random.nextBool() ? "Scale" : "Group"));
            e->setAttribute ("name", "S" + juce::String (random.nextInt (4)));
            e->setAttribute ("mask", readable ? 1 + random.nextInt (4095) : 4096 + random.nextInt (10000));
            if (random.nextBool())
                e->setAttribute ("tag", juce::String (i));
        }
        const auto before = zarn::xml::toSingleLine (root);

        auto scales = userscales::read (before).scales;
        ASSERT_TRUE (userscales::read (before).problem.isEmpty());
        juce::StringArray deleted;
        for (int step = random.nextInt (4); --step >= 0;)
        {
            if (random.nextBool() && ! scales.empty())
            {
                const auto name = scales[(size_t) random.nextInt ((int) scales.size())].name;
                scales = removed (scales, name);
                deleted.add (name);
            }
            else
            {
                scales.push_back ({ "New" + juce::String (step), (std::uint16_t) (1 + random.nextInt (4095)) });
            }
        }

        const auto after = userscales::write (scales, before);
        EXPECT_EQ (userscales::read (after).scales, scales) << after;

        const auto parsed = zarn::xml::parse (after);
        ASSERT_NE (parsed.root, nullptr);
        for (int i = 0; i < root.getNumAttributes(); ++i)
            EXPECT_EQ (parsed.root->getStringAttribute (root.getAttributeName (i)), root.getAttributeValue (i));

        int searchFrom = 0;
        for (const auto* e : root.getChildIterator())
        {
            const bool readable = e->getTagName() == "Scale" && e->getIntAttribute ("mask") < 4096;
            if (readable && deleted.contains (e->getStringAttribute ("name")))
                continue;
            const auto text = zarn::xml::toSingleLine (*e);
            const auto at = after.indexOf (searchFrom, text);
            EXPECT_GE (at, 0) << "kept as it was, after what it followed: " << text << " in " << after;
            if (at >= 0)
                searchFrom = at + 1;
        }
    }
}
