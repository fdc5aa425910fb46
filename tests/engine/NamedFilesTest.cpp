// The one naming rule of the user's files, through the three kinds of file
// named by it: sound presets, calibrations and MIDI maps.

#include "ParamHost.h"

#include "core/files/XmlWriter.h"
#include "engine/presets/PresetFiles.h"
#include "state/Calibration.h"
#include "state/MidiMapFile.h"
#include "state/NamedFiles.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace presets = zarn::presets;
namespace folders = zarn::folders;
using presets::Kind;

namespace
{
juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Names that the old rule put in one file: all-Cyrillic and all-CJK names
// (every one "Preset"), and names differing only by a slash, a dot or case.
const juce::String names[] = {
    "Acid bass",
    utf8 ("\xd0\x9a\xd0\xb8\xd1\x81\xd0\xbb\xd1\x8b\xd0\xb9 \xd0\xb1\xd0\xb0\xd1\x81"), // Кислый бас
    utf8 ("\xd0\x9c\xd0\xb8\xd1\x80"), // Мир
    utf8 ("\xe9\x85\xb8\xe3\x81\xae\xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9"), // 酸のベース
    utf8 ("\xe4\xbd\x8e\xe9\x9f\xb3"), // 低音
    "Bass/1",
    "Bass1",
    "Bass.1",
    "bass1",
    "BASS1",
    ".hidden",
    "50% wet",
    "a:b*c?\"d\"<e>|f\\g",
    "Tab\there",
    // Beginnings a path joiner or a listing takes for something else: a home
    // folder, a hidden file, an option; blanks around a name are trimmed.
    "~Bass",
    "~",
    "~/Bass",
    "-Bass",
    "--",
    ".~Bass",
    "  Spaced start",
    " ~ blank first",
    // Too long for a file name: cut, with the whole name's hash.
    juce::String::repeatedString ("Long name ", 30),
    juce::String::repeatedString ("Long name ", 30) + "2",
};

// One kind of named file: how a save of a name goes, and what the folder
// lists afterwards (name, file).
struct Kind3
{
    const char* label;
    std::function<folders::SavePlace (const juce::String&)> place;
    std::function<bool (const juce::String&, const juce::File&)> save;
    std::function<std::vector<folders::NamedFile>()> list;
    juce::File folder;
};

class NamedFiles : public ::testing::Test
{
protected:
    void SetUp() override { documents().deleteRecursively(); }
    void TearDown() override { documents().deleteRecursively(); }

    kelvane::test::ParamHost host;

    std::vector<Kind3> kinds()
    {
        const auto mapFolder = zarn::MidiMap::userPresetFolder();
        return {
            { "preset",
              [] (const juce::String& name) { return presets::savePlace (Kind::synth, name); },
              [] (const juce::String& name, const juce::File& file)
              {
                  juce::String error;
                  return presets::save ({ name, Kind::synth, { { "cutoff", 300.0f } }, false, {}, {} }, file, error);
              },
              []
              {
                  std::vector<folders::NamedFile> out;
                  for (const auto& p : presets::userPresets (Kind::synth))
                      out.push_back ({ p.name, p.file });
                  return out;
              },
              presets::folder (Kind::synth) },
            { "calibration",
              [] (const juce::String& name) { return zarn::calibration::savePlace (name); },
              [] (const juce::String& name, const juce::File& file)
              {
                  juce::String error;
                  return zarn::calibration::save (name, zarn::Calibration {}, file, error);
              },
              []
              {
                  std::vector<folders::NamedFile> out;
                  for (const auto& c : zarn::calibration::user())
                      out.push_back ({ c.name, c.file });
                  return out;
              },
              zarn::calibration::folder() },
            { "MIDI map",
              [mapFolder] (const juce::String& name) { return zarn::mapfile::savePlace (mapFolder, name); },
              [mapFolder] (const juce::String& name, const juce::File& file)
              {
                  zarn::MidiMap map;
                  zarn::MidiBinding binding;
                  binding.channel = 1;
                  binding.cc = 74;
                  binding.target = "param:cutoff";
                  map.bind (binding);
                  return mapFolder.createDirectory().wasOk() && zarn::mapfile::write (file, map, {}, {}, name);
              },
              [mapFolder]
              {
                  std::vector<folders::NamedFile> out;
                  for (const auto& f : zarn::mapfile::presetFiles (mapFolder))
                      if (zarn::mapfile::read (f).error.isEmpty())
                          out.push_back ({ zarn::mapfile::presetName (f), f });
                  return out;
              },
              mapFolder },
        };
    }
};
} // namespace

TEST_F (NamedFiles, EveryNameGetsItsOwnFileReadBackUnderItsOwnNameAndAReplaceNamesWhatItReplaces)
{
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.label);
        std::set<juce::String> files;
        for (const auto& name : names)
        {
            const auto place = kind.place (name);
            EXPECT_TRUE (place.replaces.isEmpty()) << name << " would replace " << place.replaces;
            EXPECT_TRUE (files.insert (place.file.getFileName()).second) << name << " shares " << place.file.getFileName();
            EXPECT_EQ (place.file.getParentDirectory(), kind.folder) << name << " goes to " << place.file.getFullPathName();
            ASSERT_TRUE (kind.save (name.trim(), place.file)) << name; // trimmed, as every save key does
        }

        // Every name reads back under its own name, from its own file.
        const auto listed = kind.list();
        ASSERT_EQ (listed.size(), std::size (names));
        for (const auto& name : names)
        {
            const auto saved = zarn::xml::writable (name.trim());
            const auto it = std::find_if (listed.begin(), listed.end(), [&] (const auto& e) { return e.name == saved; });
            ASSERT_NE (it, listed.end()) << name;

            // A second save of the name replaces that file, and says so by
            // the name the file holds.
            const auto again = kind.place (name);
            EXPECT_EQ (again.file, it->file) << name;
            EXPECT_EQ (again.replaces, saved) << name;
        }
    }
}

TEST_F (NamedFiles, FilesNamedByTheOldRuleAreFoundByTheNameTheyHoldAndNeverTakeAnotherName)
{
    // Before, "Привет" and "Мир" both went to Preset.klvnpreset and "Bass/1"
    // to Bass1.klvnpreset.
    const auto privet = utf8 ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    const auto dir = presets::folder (Kind::synth);
    juce::String error;
    const auto old1 = dir.getChildFile ("Preset.klvnpreset");
    const auto old2 = dir.getChildFile ("Bass1.klvnpreset");
    ASSERT_TRUE (presets::save ({ privet, Kind::synth, { { "cutoff", 300.0f } }, false, {}, {} }, old1, error));
    ASSERT_TRUE (presets::save ({ "Bass/1", Kind::synth, { { "cutoff", 400.0f } }, false, {}, {} }, old2, error));

    const auto replacing = presets::savePlace (Kind::synth, privet);
    EXPECT_EQ (replacing.file, old1);
    EXPECT_EQ (replacing.replaces, privet);
    EXPECT_EQ (presets::savePlace (Kind::synth, "Bass/1").file, old2);

    // Names whose new file an old one holds get a file of their own.
    const auto bass1 = presets::savePlace (Kind::synth, "Bass1");
    EXPECT_TRUE (bass1.replaces.isEmpty());
    EXPECT_EQ (bass1.file.getFileName(), "Bass1 (2).klvnpreset");
    const auto preset = presets::savePlace (Kind::synth, "Preset");
    EXPECT_EQ (preset.file.getFileName(), "Preset (2).klvnpreset");

    // A MIDI map is named by its file: an old one lists under its file's name.
    const auto mapFolder = zarn::MidiMap::userPresetFolder();
    ASSERT_TRUE (mapFolder.createDirectory().wasOk());
    ASSERT_TRUE (mapFolder.getChildFile ("100% acid.klvnmap").replaceWithText ("<MidiMap/>"));
    const auto listed = zarn::mapfile::presetFiles (mapFolder);
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (zarn::mapfile::presetName (listed[0]), "100% acid");
    EXPECT_EQ (zarn::mapfile::savePlace (mapFolder, "100% acid").file, listed[0]);

    // Names the new rule would write otherwise read as they stand: "%41" is
    // no escape of this rule, and a leading "~" or "." it would escape.
    for (const auto* old : { "Bass%41", "%41cid", "~Old" })
    {
        SCOPED_TRACE (old);
        // Joined by hand: the framework's joining takes a leading "~" for a home folder.
        const juce::File file (mapFolder.getFullPathName() + "/" + old + ".klvnmap");
        ASSERT_TRUE (file.replaceWithText ("<MidiMap/>"));
        EXPECT_EQ (zarn::mapfile::presetName (file), old);
        EXPECT_EQ (zarn::mapfile::savePlace (mapFolder, old).file, file);
    }

    // A map saved under a name too long for a file name by the version
    // before held no name: it lists under its file's name, a save of that
    // name replaces it, and from then on it lists under the name.
    const auto longName = juce::String::repeatedString ("Controller ", 25).trim();
    const auto cut = mapFolder.getChildFile (folders::fileStemFor (longName) + zarn::mapfile::extension);
    ASSERT_TRUE (cut.replaceWithText ("<MidiMap/>"));
    EXPECT_EQ (zarn::mapfile::presetName (cut), cut.getFileNameWithoutExtension());
    const auto place = zarn::mapfile::savePlace (mapFolder, longName);
    EXPECT_EQ (place.file, cut);
    EXPECT_EQ (place.replaces, longName);
    ASSERT_TRUE (zarn::mapfile::write (cut, {}, {}, {}, longName));
    EXPECT_EQ (zarn::mapfile::presetName (cut), longName);
    EXPECT_EQ (zarn::mapfile::savePlace (mapFolder, longName).file, cut);
    EXPECT_EQ (zarn::mapfile::presetFiles (mapFolder).size(), 5);
}

TEST_F (NamedFiles, DistinctNamesNeverShareAFileAndEveryStemReadsBackAsItsName)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_NAMES_SEED", 20260503u);
    juce::Random random ((juce::int64) seed);

    const juce::juce_wchar pool[] = { 'a', 'B', ' ', '.', '/', '\\', '%', ':', '?', '*', '"', '<', '>', '|', '~', '-', '(', '2', ')',
                                      0x1b, '\t', 0x7f, 0xe9, 0x416, 0x44f, 0x9178, 0x30d9, 0xfffe, 0x1f3b9, 0xfffd };
    std::map<juce::String, juce::String> stems; // stem -> name as saved
    int names = 0;
    for (int i = 0; i < 20000; ++i)
    {
        juce::String name;
        const auto length = 1 + random.nextInt (i % 50 == 0 ? 120 : 12);
        for (int k = 0; k < length; ++k)
            name += juce::String::charToString (pool[random.nextInt ((int) std::size (pool))]);

        const auto saved = zarn::xml::writable (name.trim());
        const auto stem = folders::fileStemFor (name);
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (stem.toRawUTF8(), (int) stem.getNumBytesAsUTF8()));
        EXPECT_FALSE (stem.containsAnyOf ("/\\:*?\"<>|")) << stem;
        EXPECT_FALSE (stem.startsWith (".") || stem.startsWith ("~")) << stem;
        EXPECT_EQ (documents().getChildFile (stem).getParentDirectory(), documents()) << stem;
        EXPECT_LE (stem.getNumBytesAsUTF8(), 240u) << stem;

        const auto [at, inserted] = stems.emplace (stem, saved);
        EXPECT_EQ (at->second, saved) << "\"" << saved << "\" and \"" << at->second << "\" share " << stem;
        if (inserted)
            ++names;
        // A stem cut for its length ends in "~" and the whole name's hash;
        // the name is in the file then.
        if (! folders::isCutStem (stem))
        {
            EXPECT_EQ (folders::nameOfFileStem (stem), saved);
        }
        if (saved.length() <= 15)
        {
            EXPECT_FALSE (folders::isCutStem (stem)) << stem;
        }
    }
    std::cout << names << " distinct names, " << stems.size() << " distinct files\n";
}

TEST_F (NamedFiles, ANewerVersionsFileOfTheNameIsNeverWrittenOverAndTheSaveGoesBesideIt)
{
    // A file of the name that a newer version wrote (its format version
    // above 1, what this version does not know beside): the save goes to a
    // new file beside it, the place says so (for the question the user is
    // asked first), and a write aimed at it is refused. Once saved, this
    // version's own file of the name is the one a later save replaces.
    const std::map<juce::String, std::string> newer {
        { "preset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvanePreset version=\"2\" kind=\"synth\" name=\"Bass\">\r\n  <Param id=\"cutoff\" value=\"300\"/>\r\n  <Layer id=\"b\"/>\r\n</KelvanePreset>\r\n" },
        { "calibration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvaneCalibration version=\"2\" name=\"Bass\" cutoffLowHz=\"120\" cutoffHighHz=\"3000\" envLowOct=\"0.5\" envHighOct=\"2\" accentLowOct=\"0\" accentHighOct=\"1\" law=\"log\"/>\r\n" },
        { "MIDI map", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MidiMap version=\"2\">\r\n  <Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"Cutoff\" curve=\"log\"/>\r\n</MidiMap>\r\n" },
    };
    const juce::String extensions[] { ".klvnpreset", ".klvncal", ".klvnmap" };

    int k = 0;
    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.label);
        const auto& extension = extensions[k++];
        ASSERT_TRUE (kind.folder.createDirectory().wasOk());
        const auto theirs = kind.folder.getChildFile ("Bass" + extension);
        const auto bytes = newer.at (kind.label);
        ASSERT_TRUE (theirs.replaceWithData (bytes.data(), bytes.size()));

        const auto place = kind.place ("Bass");
        EXPECT_EQ (place.besideNewer, theirs);
        EXPECT_EQ (place.newerVersion, "2");
        EXPECT_EQ (place.file, kind.folder.getChildFile ("Bass (2)" + extension));
        EXPECT_TRUE (place.replaces.isEmpty());
        EXPECT_EQ (folders::besideNewerMessage ("preset", "Bass", place),
                   "A preset named \"Bass\" is already there, saved by a newer Kelvane (" + theirs.getFullPathName()
                       + "; format version \"2\", this version reads 1). This version does not write over it: save this one beside it, as Bass (2)" + extension + "?");

        const auto unchanged = [&]
        {
            juce::MemoryBlock after;
            return theirs.loadFileAsData (after) && after.toString().toStdString() == bytes;
        };
        EXPECT_FALSE (kind.save ("Bass", theirs)) << "a write aimed at it is refused";
        EXPECT_TRUE (unchanged());

        // A MIDI map is named by its file: the one beside is "Bass (2)".
        ASSERT_TRUE (kind.save ("Bass", place.file));
        const juce::String listedAs = kind.label == juce::String ("MIDI map") ? "Bass (2)" : "Bass";
        const auto again = kind.place (listedAs);
        EXPECT_EQ (again.file, place.file) << "this version's own file of the name is replaced";
        EXPECT_EQ (again.replaces, listedAs);
        EXPECT_EQ (again.besideNewer, juce::File());
        EXPECT_TRUE (unchanged());
    }

    // The refusal says why.
    juce::String error;
    EXPECT_FALSE (presets::save ({ "Bass", Kind::synth, {}, false, {}, {} }, presets::folder (Kind::synth).getChildFile ("Bass.klvnpreset"), error));
    EXPECT_EQ (error, presets::folder (Kind::synth).getChildFile ("Bass.klvnpreset").getFullPathName()
                          + " was saved by a newer Kelvane (preset format version \"2\"; this version reads 1), so this version does not write over it");
}
