/*
 * Pins down how presets become XML files and come back: the exact bytes, the file names, the
 * folder scan and the wording of the errors. A preset goes out through toXmlText or save and
 * returns through fromXmlText or fromFile, which take the host's state and report a refusal in an
 * error string. scanFolder is the lighter path, which lists presets without their values. The
 * tests share one documents directory on disk, which the fixture deletes whole before and after
 * each test, so a test that writes files directly has to make its folder first.
 */
#include "ParamHost.h"

#include "core/files/NumberText.h"
#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

using kelvane::test::ParamHost;
using zarn::presets::Kind;
using zarn::presets::Pair;
using zarn::presets::Preset;

namespace presets = zarn::presets;

namespace zarn::presets
{
// googletest finds this by argument-dependent lookup, so it has to stand in Preset's own
// namespace. The kind is printed as a number, which also works for values outside the enum.
void PrintTo (const Preset& p, std::ostream* os)
{
    *os << "\"" << p.name << "\" kind " << (int) p.kind << ":";
    // The factory flag, category and file are not printed, so two presets that print alike can
    // still differ there.
    for (const auto& [id, value] : p.values)
        *os << " " << id << "=" << value;
}
} // namespace zarn::presets

namespace
{
// No line ends are converted on the way, so a test can compare the \r\n pairs. A missing file
// gives an empty text, which then fails the caller's comparison.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// The pairs as a file holds them: values to 6 decimals.
juce::StringArray textsOf (const std::vector<Pair>& values)
{
    // Round trips are compared as texts because six decimals do not keep every float: 0.1234567 is
    // written as 0.123457, which reads back as another number. The order of the pairs and repeated
    // ids count in the comparison.
    juce::StringArray texts;
    for (const auto& [id, value] : values)
        texts.add (id + "=" + presets::valueText ((double) value));
    return texts;
}

// Both arguments go in unescaped, so a test can leave out an attribute or misspell it; the caller
// has to write them as XML.
juce::String presetText (const juce::String& rootAttributes, const juce::String& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KelvanePreset " + rootAttributes + ">" + params + "</KelvanePreset>";
}

// Nothing is escaped here either, so the id and value must not hold quotes or other XML special
// characters unless a test wants broken XML.
juce::String param (const juce::String& id, const juce::String& value)
{
    return "<Param id=\"" + id + "\" value=\"" + value + "\"/>";
}

// Each test starts without the user's preset folders and leaves none behind.
class PresetFiles : public ::testing::Test
{
protected:
    // This removes the directory itself, not just the preset folders in it, since one test puts a
    // plain file at that very path.
    void SetUp() override { documents().deleteRecursively(); }
    void TearDown() override { documents().deleteRecursively(); }

    static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

    std::optional<Preset> read (const juce::String& text, juce::String& error) { return presets::fromXmlText (text, host.state, error); }

    // The error of a text that must not read.
    juce::String refusal (const juce::String& text)
    {
        // A text that reads after all records a failure and returns an empty error, so the
        // caller's comparison fails too and its loop goes on. This is EXPECT and not ASSERT
        // because googletest's fatal checks only compile in functions that return void.
        juce::String error;
        EXPECT_FALSE (read (text, error).has_value()) << text;
        return error;
    }

    // googletest builds a new fixture for each test, so values set here by one test do not carry
    // over to the next.
    ParamHost host;
};
} // namespace

TEST_F (PresetFiles, AreWrittenByteForByte)
{
    // The name needs two different escapes: in the XML both the ampersand and the quotes become
    // entities, while in the file name only the quotes change, to %22.
    const Preset preset { "Acid & \"friends\"", Kind::synth, { { "cutoff", 1234.5678901f }, { "resonance", 0.1f }, { "model:filter303", 0.0f } }, false, {}, {} };
    const auto file = presets::fileFor (Kind::synth, preset.name);

    juce::String error;
    // The fixture has removed the folders, so save has to make the whole path before it writes.
    ASSERT_TRUE (presets::save (preset, file, error)) << error;
    EXPECT_EQ (file.getFileName(), "Acid & %22friends%22.klvnpreset");

    // The float nearest 1234.5678901 is 1234.5678710937.
    EXPECT_EQ (bytesOf (file),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<KelvanePreset version=\"1\" kind=\"synth\" name=\"Acid &amp; &quot;friends&quot;\">\r\n"
               "  <Param id=\"cutoff\" value=\"1234.567871\"/>\r\n"
               "  <Param id=\"resonance\" value=\"0.1\"/>\r\n"
               "  <Param id=\"model:filter303\" value=\"0\"/>\r\n"
               "</KelvanePreset>\r\n");

    // An attribute list past 60 characters goes on under the element's name; a preset
    // without values is one empty element.
    const Preset longId { "Long", Kind::board, { { "anIdLongerThanAnyThisVersionOfKelvaneEverWritesInItsPresetFiles", -6.0f } }, false, {}, {} };
    // The break comes before an attribute, once those ahead of it are past the limit: the id's
    // text alone has 63 characters, so value moves down. It is indented by 9, the 2 of the element
    // plus the 7 characters of "<Param ", which lines it up under id.
    EXPECT_EQ (presets::toXmlText (longId),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<KelvanePreset version=\"1\" kind=\"board\" name=\"Long\">\r\n"
               "  <Param id=\"anIdLongerThanAnyThisVersionOfKelvaneEverWritesInItsPresetFiles\"\r\n"
               "         value=\"-6\"/>\r\n"
               "</KelvanePreset>\r\n");

    // A kind outside the enum is written as "all", just as folder() sends such a kind to the All
    // folder.
    const Preset bare { "Bare", (Kind) 9, {}, false, {}, {} };
    EXPECT_EQ (presets::toXmlText (bare),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<KelvanePreset version=\"1\" kind=\"all\" name=\"Bare\"/>\r\n");
}

TEST_F (PresetFiles, ValuesKeepSixDecimals)
{
    // The text is plain decimal with trailing zeros cut: 1234.5678901 rounds to 1234.567890 and
    // loses the last 0. A tiny negative rounds to "0" without a minus sign, and 1.0e21 is written
    // out in full rather than with an exponent. 0.1f widened to double is slightly above 0.1, and
    // the rounding hides that.
    const std::pair<double, const char*> cases[] = {
        { 0.5, "0.5" },
        { 1.0, "1" },
        { 120.0, "120" },
        { 0.0, "0" },
        { -0.0000001, "0" },
        { 0.1234567, "0.123457" },
        { 1234.5678901, "1234.56789" },
        { (double) 0.1f, "0.1" },
        { 12000.0, "12000" },
        { -24.25, "-24.25" },
        { 1.0e21, "1000000000000000000000" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (presets::valueText (value), text) << value;
}

// Every built-in preset written as a file reads back as it was.
TEST_F (PresetFiles, ReadBackAsWritten)
{
    for (auto kind : { Kind::synth, Kind::effects, Kind::board, Kind::all })
        for (auto preset : presets::factoryPresets (kind))
        {
            // These two mark a built-in preset and are not part of the file; a preset that was
            // read has factory false and an empty category.
            preset.factory = false;
            preset.category = {};

            juce::String error;
            const auto back = read (presets::toXmlText (preset), error);
            // This stops the test, since the lines below dereference the result.
            ASSERT_TRUE (back.has_value()) << preset.name << ": " << error;
            EXPECT_EQ (back->name, preset.name);
            EXPECT_EQ (back->kind, preset.kind);
            // Equal lists also show that reading appended nothing. Built-in synth, effects and all
            // presets therefore have to carry their model switches already, or the defaults for
            // older files would turn up here as extra pairs.
            EXPECT_EQ (textsOf (back->values), textsOf (preset.values)) << preset.name;
        }

    // Through the file, with a name that needs escaping.
    const Preset odd { "<Odd> \"name\" & 'more'", Kind::effects, { { "fxDrive", 0.25f }, { "model:distortion303", 1.0f } }, false, {}, {} };
    const auto file = presets::fileFor (odd.kind, odd.name);
    juce::String error;
    ASSERT_TRUE (presets::save (odd, file, error)) << error;
    // Reading the text rather than calling fromFile keeps the preset's file member empty, as it is
    // in odd.
    const auto back = read (file.loadFileAsString(), error);
    ASSERT_TRUE (back.has_value()) << error;
    // The floats can be compared exactly because 0.25 and 1 survive the text unchanged. The list
    // stays as it was because model:distortion303 is present and there is no fxDistOn that would
    // call for a mix value.
    EXPECT_EQ (*back, odd);
}

TEST_F (PresetFiles, RefuseWhatTheyCannotUse)
{
    // A root that reads without complaint, so in the cases built on it the parameter is the only
    // thing wrong.
    const auto ok = "version=\"1\" kind=\"synth\" name=\"A\"";
    // The messages quote the value as the file spells it, so 2e5 is not turned into 200000. An id
    // nobody knows still needs a number that fits a float: 1e39 is past the largest, about 3.4e38.
    // The model switches are held to whole choices, so 0.5 is refused although it lies between 0
    // and 1.
    const std::pair<juce::String, juce::String> cases[] = {
        { "", "not a Kelvane preset (no <KelvanePreset>)" },
        { "<KelvanePreset version=\"1\" kind=\"synth\" name=\"A\">", "not a Kelvane preset (no <KelvanePreset>)" },
        { "<Preset version=\"1\" kind=\"synth\" name=\"A\"/>", "not a Kelvane preset (no <KelvanePreset>)" },
        { presetText ("kind=\"synth\" name=\"A\"", ""), "preset format version \"\" (this version reads 1)" },
        { presetText ("version=\"2\" kind=\"synth\" name=\"A\"", ""), "preset format version \"2\" (this version reads 1)" },
        { presetText ("version=\"x1\" kind=\"synth\" name=\"A\"", ""), "preset format version \"x1\" (this version reads 1)" },
        { presetText ("version=\"1\" kind=\"Synth\" name=\"A\"", ""), "kind \"Synth\" (should be synth, effects or all)" },
        { presetText ("version=\"1\" name=\"A\"", ""), "kind \"\" (should be synth, effects or all)" },
        { presetText ("version=\"1\" kind=\"synth\" name=\" \t \"", ""), "it has no name" },
        { presetText ("version=\"1\" kind=\"synth\"", ""), "it has no name" },
        { presetText (ok, param ("cutoff", "loud")), "parameter \"cutoff\" has value \"loud\", which is not a number" },
        { presetText (ok, "<Param id=\"cutoff\"/>"), "parameter \"cutoff\" has value \"\", which is not a number" },
        { presetText (ok, param ("cutoff", "1.2.3")), "parameter \"cutoff\" has value \"1.2.3\", which is not a number" },
        { presetText (ok, param ("cutoff", "-")), "parameter \"cutoff\" has value \"-\", which is not a number" },
        { presetText (ok, param ("unknown", "1e39")), "parameter \"unknown\" has value \"1e39\", which is not a number" },
        { presetText (ok, param ("resonance", "1.001")), "parameter \"resonance\" is 1.001, outside 0 to 1" },
        { presetText (ok, param ("resonance", "-0.001")), "parameter \"resonance\" is -0.001, outside 0 to 1" },
        { presetText (ok, param ("eqHighCut", "2e5")), "parameter \"eqHighCut\" is 2e5, outside 1000 to 20000" },
        { presetText (ok, param ("fxDelayFeedback", "0.91")), "parameter \"fxDelayFeedback\" is 0.91, outside 0 to 0.9" },
        { presetText (ok, param ("model:filter303", "0.5")), "\"model:filter303\" is 0.5, should be 0 (classic) or 1 (303)" },
        { presetText (ok, param ("model:distortion303", "2")), "\"model:distortion303\" is 2, should be 0 (classic) or 1 (303)" },
        { presetText (ok, param ("model:filter303Version", "2.5")), "\"model:filter303Version\" is 2.5, should be 1, 2, 3 or 4 (which 303 filter)" },
        { presetText (ok, param ("model:distortionVoicing", "3")), "\"model:distortionVoicing\" is 3, should be 1 (1.1.0's distortion) or 2 (highs into the clipper)" },
        // The first problem stops the read.
        { presetText (ok, param ("glide", "x") + param ("cutoff", "y")), "parameter \"glide\" has value \"x\", which is not a number" },
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ (refusal (text), error) << text;

    // An error is written only on failure.
    juce::String error = "untouched";
    // A preset without any <Param> is accepted.
    EXPECT_TRUE (read (presetText (ok, ""), error).has_value());
    EXPECT_EQ (error, "untouched");
}

TEST_F (PresetFiles, ReadWhatTheyCanInAnyLetterCase)
{
    // Element names match in any letter case, while the value of kind does not: "Synth" is refused
    // above. Spaces around the name, the version and the numbers are dropped, a leading plus is
    // allowed, and version 1.9 counts as 1. "+12.5e1" is 12.5 * 10 = 125. The <Other> element is
    // skipped although its id looks like a parameter's.
    const auto text = "<?xml version=\"1.0\"?>\n"
                      "<kelvanepreset name=\"  Spaced  \" extra=\"x\" kind=\"board\" version=\" +1.9\">\n"
                      "  <PARAM value=\" 0.75 \" id=\"stompMix\"/>\n"
                      "  <Other id=\"stompGate\" value=\"-40\"/>\n"
                      "  <param id=\"somethingNew\" value=\"+12.5e1\"/>\n"
                      "  <Param id=\"stompMix\" value=\"1.00005\"/>\n"
                      "  <Param id=\"model:filter303Version\" value=\"4\"/>\n"
                      "</kelvanepreset>";

    juce::String error;
    const auto preset = read (text, error);
    ASSERT_TRUE (preset.has_value()) << error;
    EXPECT_EQ (preset->name, "Spaced");
    EXPECT_EQ (preset->kind, Kind::board);
    EXPECT_FALSE (preset->factory);
    // Text alone has no file to name; a folder scan fills this member in.
    EXPECT_EQ (preset->file, juce::File());
    EXPECT_EQ (preset->category, "");

    // Unknown ids are kept, repeated ids are kept twice, a value just past
    // the range's end is taken as it stands, and a board gains nothing.
    const std::vector<Pair> expected { { "stompMix", 0.75f }, { "somethingNew", 125.0f }, { "stompMix", 1.00005f }, { "model:filter303Version", 4.0f } };
    EXPECT_EQ (preset->values, expected);
}

TEST_F (PresetFiles, OlderFilesGainTheirModelSwitches)
{
    // What is missing goes at the end, in the order model:filter303, model:distortion303,
    // fxDistMix, and what the file holds stays in place. Synth and all gain the filter switch,
    // effects and all the distortion switch, each as 0. Effects and all also gain fxDistMix 1 when
    // fxDistOn is present without it; only its presence matters, so fxDistOn 0 gains the mix as
    // well. The filter version and the distortion voicing are not added.
    const std::tuple<const char*, juce::String, std::vector<Pair>> cases[] = {
        { "synth", param ("cutoff", "300"), { { "cutoff", 300.0f }, { "model:filter303", 0.0f } } },
        { "synth", param ("model:filter303", "1"), { { "model:filter303", 1.0f } } },
        { "all", "", { { "model:filter303", 0.0f }, { "model:distortion303", 0.0f } } },
        { "effects", param ("fxDistOn", "1"), { { "fxDistOn", 1.0f }, { "model:distortion303", 0.0f }, { "fxDistMix", 1.0f } } },
        { "effects", param ("fxDistOn", "1") + param ("fxDistMix", "0.5"), { { "fxDistOn", 1.0f }, { "fxDistMix", 0.5f }, { "model:distortion303", 0.0f } } },
        { "effects", param ("fxDrive", "0.3"), { { "fxDrive", 0.3f }, { "model:distortion303", 0.0f } } },
        { "all", param ("fxDistOn", "0") + param ("model:distortion303", "1"), { { "fxDistOn", 0.0f }, { "model:distortion303", 1.0f }, { "model:filter303", 0.0f }, { "fxDistMix", 1.0f } } },
        // A synth file keeps an effects id; applying it decides what to do.
        { "synth", param ("fxDistOn", "1"), { { "fxDistOn", 1.0f }, { "model:filter303", 0.0f } } },
    };

    for (const auto& [kind, params, values] : cases)
    {
        const auto text = presetText ("version=\"1\" kind=\"" + juce::String (kind) + "\" name=\"Old\"", params);
        juce::String error;
        const auto preset = read (text, error);
        ASSERT_TRUE (preset.has_value()) << error;
        EXPECT_EQ (preset->values, values) << text;
    }
}

TEST_F (PresetFiles, AFolderListsOnlyTheGoodPresetsOfItsKind)
{
    const auto dir = presets::folder (Kind::synth);
    ASSERT_TRUE (dir.createDirectory().wasOk());

    // Writes straight into the folder, past save and fileFor, so that file names and contents can
    // disagree.
    const auto write = [&dir] (const char* name, const juce::String& text)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    };

    // The file names b and c run against the order of the preset names, so the list below can only
    // come out right if it is sorted by preset name.
    const auto named = write ("b.klvnpreset", presetText ("version=\"1\" kind=\"synth\" name=\"preset 10\"", ""));
    write ("c.klvnpreset", presetText ("version=\"1\" kind=\"synth\" name=\"Preset 9\"", ""));
    // Without a name attribute the preset is listed under its file's name, whereas the empty
    // attribute of the next file stays an empty name.
    write ("Unnamed one.klvnpreset", presetText ("version=\"1\" kind=\"synth\"", ""));
    write ("blank.klvnpreset", presetText ("version=\"1\" kind=\"synth\" name=\"\"", ""));
    // Listed despite its version and its unreadable cutoff, because the scan does not judge
    // either; they matter when the preset is loaded. The leading dot does not hide the file from
    // the scan.
    write (".hidden.klvnpreset", presetText ("version=\"2\" kind=\"synth\" name=\"Newer\"", param ("cutoff", "oops")));
    // A file with another extension is passed over without a word in leftOut, and so is the
    // directory made below, whose name does end in .klvnpreset.
    write ("notes.txt", presetText ("version=\"1\" kind=\"synth\" name=\"Not a preset file\"", ""));
    const auto effects = write ("effects.klvnpreset", presetText ("version=\"1\" kind=\"effects\" name=\"FX\"", ""));
    const auto upper = write ("upper.klvnpreset", presetText ("version=\"1\" kind=\"Synth\" name=\"Upper\"", ""));
    // The opening tag is whole and names the right kind, but the element is never closed, so the
    // file is left out.
    const auto broken = write ("broken.klvnpreset", "<KelvanePreset version=\"1\" kind=\"synth\" name=\"Broken\">");
    const auto empty = write ("empty.klvnpreset", "");
    const auto foreign = write ("foreign.klvnpreset", "<KelvaneCalibration version=\"1\" kind=\"synth\" name=\"Cal\"/>");
    ASSERT_TRUE (dir.getChildFile ("folder.klvnpreset").createDirectory().wasOk());

    const auto scan = presets::scanFolder (dir, Kind::synth);

    juce::StringArray names;
    for (const auto& p : scan.presets)
    {
        names.add (p.name);
        EXPECT_EQ (p.kind, Kind::synth);
        // The scan leaves the values unread; fromFile is what fetches them.
        EXPECT_TRUE (p.values.empty());
        EXPECT_FALSE (p.factory);
        EXPECT_EQ (p.category, "");
    }
    // Letter case is ignored and numbers compare by size. A plain character sort would put "preset
    // 10" behind "Unnamed one", and ignoring case alone would put 10 ahead of 9.
    EXPECT_EQ (names, juce::StringArray ({ "", "Newer", "Preset 9", "preset 10", "Unnamed one" }));
    EXPECT_EQ (scan.presets[3].file, named);

    juce::StringArray expectedLeftOut;
    for (const auto& file : { effects, upper, broken, empty, foreign })
        expectedLeftOut.add ("Presets: " + file.getFullPathName() + " is not a synth preset; left out");
    // Sorted on both sides because the order in which a directory yields its files is not fixed.
    // The preset names above are compared unsorted, since their order is part of the result.
    auto leftOut = scan.leftOut;
    leftOut.sort (false);
    expectedLeftOut.sort (false);
    EXPECT_EQ (leftOut, expectedLeftOut);

    // The user's list is the kind's own folder; a missing folder lists nothing.
    EXPECT_EQ (presets::userPresets (Kind::synth).size(), 5u);
    EXPECT_EQ (presets::userPresets (Kind::effects).size(), 0u);
    EXPECT_TRUE (presets::scanFolder (dir.getChildFile ("missing"), Kind::synth).presets.empty());
}

TEST_F (PresetFiles, LiveInAFolderPerKind)
{
    const auto presetsDir = documents().getChildFile ("Kelvane").getChildFile ("Presets");
    EXPECT_EQ (presets::folder (Kind::synth), presetsDir.getChildFile ("Synth"));
    EXPECT_EQ (presets::folder (Kind::effects), presetsDir.getChildFile ("Effects"));
    EXPECT_EQ (presets::folder (Kind::all), presetsDir.getChildFile ("All"));
    EXPECT_EQ (presets::folder (Kind::board), presetsDir.getChildFile ("Pedalboard"));
    EXPECT_EQ (presets::folder ((Kind) 7), presetsDir.getChildFile ("All"));
    // Asking for a folder does not create it; the directories come into being on a save.
    EXPECT_FALSE (presetsDir.exists());

    // The name is trimmed, and characters that cannot stand in a file name become % and their hex
    // code: / is %2F, : is %3A, ? is %3F. Spaces, accents, brackets, & and # stay. For ".." only
    // the first dot is escaped, which gives "%2E." plus the extension. A long name is not
    // shortened; nullptr marks that case, whose expected text is built in the loop.
    const std::pair<juce::String, const char*> names[] = {
        { "  My preset  ", "My preset.klvnpreset" },
        { "a/b: c?", "a%2Fb%3A c%3F.klvnpreset" },
        { "???", "%3F%3F%3F.klvnpreset" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 (2) & more #1"), "Caf\xc3\xa9 (2) & more #1.klvnpreset" },
        { "..", "%2E..klvnpreset" },
        { juce::String::repeatedString ("x", 100), nullptr },
    };
    for (const auto& [name, fileName] : names)
    {
        const auto file = presets::fileFor (Kind::board, name);
        // A slash or ".." in the name must not move the file out of its kind's folder.
        EXPECT_EQ (file.getParentDirectory(), presets::folder (Kind::board)) << name;
        EXPECT_EQ (file.getFileName(), fileName != nullptr ? juce::String::fromUTF8 (fileName) : juce::String::repeatedString ("x", 100) + ".klvnpreset");
    }
}

TEST_F (PresetFiles, ASaveThatFailsSaysWhy)
{
    const Preset preset { "P", Kind::synth, { { "cutoff", 300.0f } }, false, {}, {} };
    juce::String error;

    // A file where the Documents folder should be (a state once saved as
    // ~/Documents): the message names it.
    documents().deleteRecursively();
    ASSERT_TRUE (documents().replaceWithText ("a file where the folder should be"));
    const auto file = presets::fileFor (Kind::synth, "P");
    // The message gives both the folder that was wanted and the plain file further up the path
    // that stops it from being made.
    EXPECT_FALSE (presets::save (preset, file, error));
    EXPECT_EQ (error, "could not make the folder " + file.getParentDirectory().getFullPathName() + " (" + documents().getFullPathName() + " is a file, not a folder)");
    // Frees the path again, since the second half needs real folders there.
    EXPECT_TRUE (documents().deleteFile());

    // A folder in the way of the file.
    const auto inTheWay = presets::fileFor (Kind::synth, "P");
    // This makes a directory at the exact path of the preset file, with something inside it.
    ASSERT_TRUE (inTheWay.getChildFile ("inside").createDirectory().wasOk());
    EXPECT_FALSE (presets::save (preset, inTheWay, error));
    EXPECT_EQ (error, "could not write " + inTheWay.getFullPathName());
    // The failed save must not have cleared the directory away.
    EXPECT_TRUE (inTheWay.getChildFile ("inside").isDirectory());
}

TEST_F (PresetFiles, ANewPresetTakesTheCurrentValuesAndModel)
{
    host.set ("cutoff", 777.0f);
    host.set ("stompSlot6Level", -3.0f);
    // currentValues takes its model as an argument, so this one is separate from the host's own.
    zarn::params::SoundModelLive model;
    model.filter303 = true;
    model.filter303Version = 3;
    model.distortion303 = false;
    model.distortionVoicing = 1;

    const auto synth = presets::currentValues (Kind::synth, host.state, model);
    // Ten parameters and two model pairs; the model pairs come last, at 10 and 11.
    ASSERT_EQ (synth.size(), 12u);
    EXPECT_EQ (synth[2].first, "cutoff");
    EXPECT_NEAR (synth[2].second, 777.0f, 0.01f);
    EXPECT_EQ (synth[10], Pair ("model:filter303", 1.0f));
    EXPECT_EQ (synth[11], Pair ("model:filter303Version", 3.0f));

    const auto effects = presets::currentValues (Kind::effects, host.state, model);
    // Twenty-three parameters, then the two distortion pairs at 23 and 24.
    ASSERT_EQ (effects.size(), 25u);
    EXPECT_EQ (effects[5], Pair ("fxDistMix", 1.0f));
    EXPECT_EQ (effects[23], Pair ("model:distortion303", 0.0f));
    EXPECT_EQ (effects[24], Pair ("model:distortionVoicing", 1.0f));

    const auto board = presets::currentValues (Kind::board, host.state, model);
    ASSERT_EQ (board.size(), 38u);
    EXPECT_EQ (board[29], Pair ("stompSlot6Level", -3.0f));

    // Everything: all parameter pairs first, then the four model switches.
    const auto all = presets::currentValues (Kind::all, host.state, model);
    // 74 parameters at 0 to 73, then the switches at 74 to 77, the two for the filter ahead of the
    // two for the distortion.
    ASSERT_EQ (all.size(), 78u);
    EXPECT_EQ (all[73].first, "stompSplit");
    EXPECT_EQ (all[74].first, "model:filter303");
    EXPECT_EQ (all[77].first, "model:distortionVoicing");
}

TEST_F (PresetFiles, AFileIsReadFromItsBytesUpToTheLargestAPresetCanBe)
{
    // Files around the limit with many <Param> (read whole and in order),
    // and bytes that are not UTF-8 placed at random; the folder scan lists
    // what reads. The seed is printed; KELVANE_PRESETS_SEED runs another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_PRESETS_SEED", 20260418u);
    juce::Random random ((juce::int64) seed);

    const auto dir = presets::folder (Kind::synth);
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const char* notUtf8[] = { "\xff", "\xc0\x80", "\xc3", "\xed\xa0\x80", "\x80" };
    // The names the scan has to return, gathered while the files are written.
    juce::StringArray listed;

    for (int i = 0; i < 24; ++i)
    {
        // One name serves as both attribute and file name, so a file that is too large and is
        // listed under its file's name needs no special expectation.
        std::string name = "f";
        name += std::to_string (i);
        std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvanePreset version=\"1\" kind=\"synth\" name=\"" + name + "\">\r\n";
        const std::string tail = "</KelvanePreset>\r\n";
        int params = 0;
        std::string expected;

        // The 24 files fall into three groups of eight: sizes around the limit, small files with
        // bad bytes put in, and small good files.
        if (i % 3 == 0)
        {
            // The size falls between 3000 bytes below the limit and 2999 above it, so either side
            // can come up. A file of exactly the limit still counts as readable.
            const auto size = presets::maxFileBytes - 3000 + random.nextInt (6000);
            // Adds lines as long as the next one and the closing tag still fit. The values count
            // up from 0, so the check at the end can tell a lost pair from a swapped one.
            for (;;)
            {
                const auto line = "  <Param id=\"p\" value=\"" + std::to_string (params) + "\"/>\r\n";
                if ((juce::int64) (bytes.size() + line.size() + tail.size()) > size)
                    break;
                bytes += line;
                ++params;
            }
            // Pads with spaces so that the text and the closing tag together come to exactly size;
            // spaces between elements do not matter to the reader.
            bytes.append ((size_t) (size - (juce::int64) (bytes.size() + tail.size())), ' ');
            if (size > presets::maxFileBytes)
                expected = "the file is larger than any preset can be (" + zarn::text::sizeText (size).toStdString() + "; the limit is 64 kB)";
        }
        else
        {
            bytes += "  <Param id=\"p\" value=\"0\"/>\r\n";
            params = 1;
            if (i % 3 == 1)
            {
                // The place is drawn from the text before the closing tag is added, and may fall
                // in the declaration, a name or a value. The answer is the same wherever it lands:
                // the whole file is refused.
                bytes.insert ((size_t) random.nextInt ((int) bytes.size()), notUtf8[random.nextInt ((int) std::size (notUtf8))]);
                expected = "not a Kelvane preset (no <KelvanePreset>)";
            }
        }
        bytes += tail;

        SCOPED_TRACE (name + ", " + std::to_string (bytes.size()) + " bytes");
        const auto file = dir.getChildFile (name + ".klvnpreset");
        // Written as raw bytes, because going through a String could change the broken sequences
        // and the exact size.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        juce::String error;
        const auto read = presets::fromFile (file, host.state, error);
        // For a good file expected is empty, so this also checks that a successful read leaves the
        // error alone.
        EXPECT_EQ (error, juce::String (expected));
        if (! expected.empty())
        {
            // Too large to read is listed all the same; loading it says why.
            if (expected.rfind ("the file is larger", 0) == 0)
                listed.add (name);
            continue;
        }

        listed.add (name);
        ASSERT_TRUE (read.has_value());
        ASSERT_EQ (read->values.size(), (size_t) params + 1); // and the filter switch older files lack
        for (int k = 0; k < params; ++k)
            EXPECT_EQ (read->values[(size_t) k], (Pair { "p", (float) k }));
    }

    juce::StringArray scanned;
    for (const auto& p : presets::scanFolder (dir, Kind::synth).presets)
        scanned.add (p.name);
    // Both lists get the same plain sort, which puts f10 ahead of f2, so only the set of names is
    // compared and not the scan's own order.
    scanned.sort (false);
    listed.sort (false);
    EXPECT_EQ (scanned, listed);

    juce::String error;
    // A missing file has its own message and is not reported as something that is not a preset.
    EXPECT_FALSE (presets::fromFile (dir.getChildFile ("missing.klvnpreset"), host.state, error).has_value());
    EXPECT_EQ (error, "the file is missing");
}

TEST_F (PresetFiles, APresetTooLargeToReadIsListedAndSaysWhyItDoesNotLoad)
{
    // A user's 73 kB preset: listed under its file's name, counted with the
    // others, and loading it gives the reason, as a newer version's file does.
    const auto dir = presets::folder (Kind::all);
    ASSERT_TRUE (dir.createDirectory().wasOk());
    juce::String params;
    // The parameters alone reach 73 kB, so the file is over the limit before the root element is
    // added. The text is plain ASCII, so characters and bytes count the same.
    while (params.length() < 73 * 1024)
        params << param ("cutoff", "300") << "\r\n";
    const auto large = dir.getChildFile ("Big pad.klvnpreset");
    ASSERT_TRUE (large.replaceWithText (presetText ("version=\"1\" kind=\"all\" name=\"Big pad\"", params)));
    const auto newer = dir.getChildFile ("Newer.klvnpreset");
    ASSERT_TRUE (newer.replaceWithText (presetText ("version=\"2\" kind=\"all\" name=\"Newer\"", param ("cutoff", "300"))));

    const auto scan = presets::scanFolder (dir, Kind::all);
    EXPECT_TRUE (scan.leftOut.isEmpty()) << scan.leftOut.joinIntoString ("\n");
    // Stops here on a wrong count, since the next lines index into the list.
    ASSERT_EQ (scan.presets.size(), 2u);
    EXPECT_EQ (scan.presets[0].name, "Big pad");
    EXPECT_EQ (scan.presets[0].file, large);
    // The full list is the built-in presets plus the user's, and the two that will not load are
    // counted too.
    EXPECT_EQ (presets::listedPresets (Kind::all).size(), presets::factoryPresets (Kind::all).size() + 2);

    juce::String error;
    EXPECT_FALSE (presets::fromFile (large, host.state, error).has_value());
    // The size is taken from the file on disk, as the root element and the last line bring it past
    // the 73 kB of the loop.
    EXPECT_EQ (error, "the file is larger than any preset can be (" + zarn::text::sizeText (large.getSize()) + "; the limit is 64 kB)");
    std::cout << "listed: " << scan.presets[0].name << "; loading says: " << error << "\n";
    // This file is small and well formed, so its version is the only thing that stops it, and that
    // comes out on loading, not in the scan.
    EXPECT_FALSE (presets::fromFile (newer, host.state, error).has_value());
    EXPECT_EQ (error, "preset format version \"2\" (this version reads 1)");
}
