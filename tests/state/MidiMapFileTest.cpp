// ".klvnmap" files as the MIDI map page reads them: a file that cannot be a
// map is refused with its real reason, larger than the limit, nested too
// deeply, or not XML (bytes that are not UTF-8 included).

#include "state/MidiMapFile.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

TEST (MidiMapFile, RefusesAFileWithItsRealReason)
{
    // Maps around each limit, and files with one fault placed at random.
    // The seed is printed; KELVANE_MAPFILE_SEED runs another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_MAPFILE_SEED", 20260417u);
    juce::Random random ((juce::int64) seed);

    const auto file = juce::File ("~").getChildFile ("maps").getChildFile ("map.klvnmap");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const std::string entry = "  <Map channel=\"0\" cc=\"7\" target=\"param:cutoff\" name=\"Cutoff\"/>\r\n";
    const char* notUtf8[] = { "\xff", "\xc0\x80", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80" };

    for (int i = 0; i < 40; ++i)
    {
        std::string bytes;
        std::string expected;
        switch (i % 4)
        {
            case 0:
            {
                // Valid XML around 1 MiB, the same entry repeated: a map
                // only below the limit (as a map it repeats a target).
                const auto size = zarn::mapfile::maxFileBytes - 2000 + random.nextInt (4000);
                bytes = "<MidiMap>\r\n";
                while ((juce::int64) (bytes.size() + entry.size() + 12) <= size)
                    bytes += entry;
                bytes.append ((size_t) (size - (juce::int64) bytes.size() - 12), ' ');
                bytes += "</MidiMap>\r\n";
                expected = size > zarn::mapfile::maxFileBytes ? "map.klvnmap is larger than 1 MB." : "MIDI map: \"param:cutoff\" is mapped twice.";
                break;
            }
            case 1:
            {
                const int depth = 200 + random.nextInt (120);
                for (int d = 0; d < depth; ++d)
                    bytes += "<MidiMap>";
                for (int d = 0; d < depth; ++d)
                    bytes += "</MidiMap>";
                expected = depth > 256 ? "map.klvnmap is nested too deeply." : "MIDI map entry 1 is <MidiMap>, expected <Map>.";
                break;
            }
            case 2:
                bytes = "<MidiMap>\r\n" + entry + "</MidiMap>\r\n";
                bytes.insert ((size_t) random.nextInt ((int) bytes.size()), notUtf8[random.nextInt ((int) std::size (notUtf8))]);
                expected = "map.klvnmap is not an XML file.";
                break;
            default:
                bytes = "<MidiMap>\r\n" + entry + "</MidiMap>\r\n";
                break;
        }

        SCOPED_TRACE ("case " + std::to_string (i) + ", " + std::to_string (bytes.size()) + " bytes");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto read = zarn::mapfile::read (file);
        EXPECT_EQ (read.error, juce::String (expected));
        EXPECT_EQ (read.map.bindings.size(), expected.empty() ? 1u : 0u);
    }

    EXPECT_EQ (zarn::mapfile::read (file.getSiblingFile ("missing.klvnmap")).error, "missing.klvnmap is not an XML file.");
    file.getParentDirectory().deleteRecursively();
}
