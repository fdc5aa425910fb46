// What the program writes as XML reads back through its own reader, whatever
// a text held: a name typed or pasted with a control character in it, U+FFFE
// or U+FFFF, text decoded from bytes that are not UTF-8, a very long name. A
// character XML cannot carry reads back as U+FFFD; everything else as it was.
// Each writer is tested as the program uses it: the settings file, the state
// blob (into a new instance and through "Load a saved state..."), a sound
// preset, a MIDI map file and a calibration.

#include "ProcessorHarness.h"

#include "core/files/NumberText.h"
#include "engine/presets/PresetFiles.h"
#include "state/Calibration.h"
#include "state/MidiMapFile.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kelvane::test;
using zarn::folders::SettingsFile;

namespace
{
constexpr juce::juce_wchar replacement = 0xFFFD;

/** A text the user might have given and what the program's reader gives back. */
struct Text
{
    juce::String what;
    juce::String text;
    juce::String readBack;
};

juce::String withCharacter (juce::juce_wchar c)
{
    return juce::String ("Acid") + juce::String::charToString (c) + "1";
}

/** The bytes decoded as the framework decodes bytes that are not UTF-8
    (String::fromUTF8), held encoded again: the framework's string keeps such
    bytes as they are, and its functions then step through them differently
    (one of its copies overruns its buffer). */
juce::String fromBytes (const char* bytes)
{
    std::vector<juce::juce_wchar> characters;
    for (auto c = juce::CharPointer_UTF8 (bytes); ! c.isEmpty();)
        if (const auto decoded = c.getAndAdvance(); decoded != 0)
            characters.push_back (decoded);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

/** Each control character, U+FFFE, U+FFFF, texts from bytes that are not
    UTF-8, characters that only need escaping, and a 70,000-character name. */
std::vector<Text> texts()
{
    std::vector<Text> list;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
    {
        const bool kept = c == '\t' || c == '\n' || c == '\r';
        list.push_back ({ "U+" + juce::String::toHexString ((int) c).paddedLeft ('0', 4), withCharacter (c), withCharacter (kept ? c : replacement) });
    }
    list.push_back ({ "U+FFFE", withCharacter (0xFFFE), withCharacter (replacement) });
    list.push_back ({ "U+FFFF", withCharacter (0xFFFF), withCharacter (replacement) });

    // The framework decodes a lone continuation byte 9B as ESC, a lead byte
    // without its continuation as a control character, and ED A0 80 as a
    // surrogate half.
    list.push_back ({ "not UTF-8: 9B", fromBytes ("Acid\x9b"
                                                  "1"),
                      withCharacter (replacement) });
    list.push_back ({ "not UTF-8: C3 (", fromBytes ("Acid\xc3(1"), "Acid" + juce::String::charToString (replacement) + "(1" });
    list.push_back ({ "not UTF-8: ED A0 80", fromBytes ("Acid\xed\xa0\x80"
                                                        "1"),
                      withCharacter (replacement) });

    const auto escaped = fromBytes ("Acid <& \"Bass\" 'caf\xc3\xa9' \xf0\x9f\x8e\xb9>");
    list.push_back ({ "escaped characters", escaped, escaped });

    const auto longName = juce::String::repeatedString ("Acid bass ", 7000);
    list.push_back ({ "70,000 characters", longName, longName });
    return list;
}

bool isLong (const Text& t) { return t.text.length() > 1000; }

juce::MemoryBlock saved (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String presetNameOf (KelvaneAudioProcessor& p)
{
    const juce::ScopedLock sl (p.sessionLock);
    return p.session.presetName;
}

class WrittenTexts : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        cleanFolders();
        folder = juce::File ("~").getChildFile ("written-texts");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        cleanFolders();
        ProcessorTest::TearDown();
    }

    static void cleanFolders()
    {
        zarn::presets::folder (zarn::presets::Kind::synth).deleteRecursively();
        zarn::calibration::folder().deleteRecursively();
    }

    /** Saves the text into a settings file beside other settings, as a value
        and as a key, and reads the file again. */
    void checkSettingsFile (const Text& t, const juce::File& file)
    {
        {
            SettingsFile settings (file, options());
            settings.setValue ("before", "kept");
            settings.setValue ("name", t.text);
            settings.setValue (t.text, "as a key");
            settings.setValue ("after", "kept too");
            ASSERT_TRUE (settings.save());
        }
        SettingsFile again (file, options());
        ASSERT_TRUE (again.isValidFile());
        EXPECT_EQ (again.getValue ("name"), t.readBack);
        EXPECT_EQ (again.getValue (t.readBack), "as a key");
        EXPECT_EQ (again.getValue ("before"), "kept");
        EXPECT_EQ (again.getValue ("after"), "kept too");
    }

    /** Saves a preset of the text's name and reads the file, and the folder's
        list, again. A name that would make the file larger than the reader
        takes is refused, and nothing is written. */
    void checkPreset (const Text& t, KelvaneAudioProcessor& p)
    {
        using namespace zarn::presets;
        const auto kind = Kind::synth;
        const Preset preset { t.text, kind, currentValues (kind, p.parameters, *p.soundModel), false, {}, {} };
        const auto file = fileFor (kind, t.text);
        file.deleteFile();

        juce::String error;
        const bool written = save (preset, file, error);
        if (isLong (t))
        {
            EXPECT_FALSE (written);
            const auto bytes = (juce::int64) toXmlText (preset).getNumBytesAsUTF8();
            EXPECT_EQ (error, "the file would be larger than any preset can be (" + zarn::text::sizeText (bytes) + "; the limit is 64 kB); a shorter name fits");
            EXPECT_FALSE (file.exists());
            return;
        }
        ASSERT_TRUE (written) << error;

        const auto read = fromFile (file, p.parameters, error);
        ASSERT_TRUE (read.has_value()) << error;
        EXPECT_EQ (read->name, t.readBack.trim()); // the reader trims a name
        EXPECT_EQ (read->values, preset.values);

        const auto listed = userPresets (kind);
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed.front().name, t.readBack);
        file.deleteFile();
    }

    /** Writes a map whose binding, device and controller input carry the
        text, and reads the file again. */
    void checkMapFile (const Text& t, const juce::File& file)
    {
        zarn::MidiMap map;
        map.bindings.push_back ({ 1, 74, "param:cutoff", t.text, "device", t.text });
        map.bindings.push_back ({ 0, 71, "param:resonance", "Resonance", {}, {} });
        ASSERT_TRUE (zarn::mapfile::write (file, map, t.text, t.text));

        const auto read = zarn::mapfile::read (file);
        ASSERT_EQ (read.error, "");
        ASSERT_EQ (read.map.bindings.size(), 2u);
        EXPECT_EQ (read.map.bindings[0].name, t.readBack);
        EXPECT_EQ (read.map.bindings[0].portName, t.readBack);
        EXPECT_EQ (read.map.bindings[1], map.bindings[1]);
        EXPECT_EQ (read.port, t.readBack);
        EXPECT_EQ (read.portName, t.readBack);
    }

    /** Saves a calibration of the text's name and lists the folder again. */
    void checkCalibration (const Text& t)
    {
        const zarn::Calibration calibration { 150.0f, 4000.0f, 0.5f, 2.0f, 0.0f, 1.5f };
        const auto file = zarn::calibration::folder().getChildFile ("written.klvncal");
        juce::String error;
        ASSERT_TRUE (zarn::calibration::save (t.text, calibration, file, error)) << error;

        const auto listed = zarn::calibration::user();
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed.front().name, t.readBack.trim()); // the reader trims a name
        EXPECT_TRUE (listed.front().calibration == calibration);
        file.deleteFile();
    }

    /** A session whose preset, board preset, clock output and mapping carry
        the text, saved and restored into a new instance and through "Load a
        saved state...", each of which then saves the same bytes. */
    void checkSavedState (const Text& t)
    {
        const auto a = make();
        a->presetSaved ({ t.text, zarn::presets::Kind::synth, {}, false, {}, {} });
        a->presetSaved ({ t.text, zarn::presets::Kind::board, {}, false, {}, {} });
        a->setClockTargets ({ { "@td3", "TD-3-MO midi out" }, { "box", t.text } });
        a->setMidiMap ({ { { 0, 7, "param:cutoff", t.text, "pads", t.text } } }, true);
        a->setSlotPattern (5, patternFrom ("30a - . 40s 41"), "Read from unit");
        const auto blob = saved (*a);

        const auto b = make();
        b->setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_TRUE (b->takeRestoreProblem().isEmpty());
        EXPECT_EQ (presetNameOf (*b), t.readBack);
        {
            const juce::ScopedLock sl (b->sessionLock);
            EXPECT_EQ (b->session.boardPreset, t.readBack);
        }
        ASSERT_EQ (b->getClockTargets().size(), 2u);
        EXPECT_EQ (b->getClockTargets()[1].name, t.readBack);
        ASSERT_EQ (b->getMidiMap().bindings.size(), 1u);
        EXPECT_EQ (b->getMidiMap().bindings[0].name, t.readBack);
        EXPECT_EQ (b->getMidiMap().bindings[0].portName, t.readBack);
        EXPECT_EQ (b->getSlotPattern (5), a->getSlotPattern (5));
        EXPECT_EQ (saved (*b), blob);

        const auto c = make();
        EXPECT_TRUE (c->loadSavedState (blob.getData(), (int) blob.getSize()).isEmpty());
        EXPECT_EQ (presetNameOf (*c), t.readBack);
        EXPECT_EQ (saved (*c), blob);
    }

    static juce::PropertiesFile::Options options()
    {
        auto o = zarn::folders::settingsOptions ("Kelvane");
        o.millisecondsBeforeSaving = -1;
        return o;
    }

    juce::File folder;
};

TEST_F (WrittenTexts, ReadBackFromTheSettingsFile)
{
    for (const auto& t : texts())
    {
        SCOPED_TRACE (t.what);
        const auto file = folder.getChildFile ("Kelvane.settings");
        file.deleteFile();
        checkSettingsFile (t, file);
    }
}

TEST_F (WrittenTexts, ReadBackFromASavedState)
{
    for (const auto& t : texts())
    {
        SCOPED_TRACE (t.what);
        checkSavedState (t);
    }
}

TEST_F (WrittenTexts, ReadBackFromAPresetOrAreRefusedBeforeWriting)
{
    const auto p = make();
    for (const auto& t : texts())
    {
        SCOPED_TRACE (t.what);
        checkPreset (t, *p);
    }
}

TEST_F (WrittenTexts, ReadBackFromAMapFileAndACalibration)
{
    for (const auto& t : texts())
    {
        SCOPED_TRACE (t.what);
        checkMapFile (t, folder.getChildFile ("written.klvnmap"));
        checkCalibration (t);
    }
}

TEST_F (WrittenTexts, RandomTextsThroughEveryWriterReadBack)
{
    // Texts of random characters from every range (those XML cannot carry
    // among them) and of random bytes, through writers chosen at random; a
    // settings file gathers every text so far, so no save may lose an
    // earlier one. The seed is printed; KELVANE_WRITTEN_TEXT_SEED runs
    // another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_WRITTEN_TEXT_SEED", 20260512u);
    juce::Random random ((juce::int64) seed);

    const auto carried = [] (juce::juce_wchar c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    };

    const auto randomText = [&]
    {
        Text t;
        std::vector<juce::juce_wchar> characters;
        if (random.nextInt (4) == 0)
        {
            // Random bytes, decoded as the framework decodes them.
            std::string bytes;
            for (int n = 1 + random.nextInt (12); --n >= 0;)
                bytes += (char) (1 + random.nextInt (255));
            t.what = "bytes " + juce::String::toHexString (bytes.data(), (int) bytes.size());
            t.text = fromBytes (bytes.c_str());
            for (auto p = t.text.getCharPointer(); ! p.isEmpty();)
                characters.push_back (p.getAndAdvance());
        }
        else
        {
            static constexpr juce::juce_wchar starts[] = { 1, 0x20, 0x7F, 0xD7F0, 0xDFF0, 0xFFF0, 0x1F3B0, 0x10FFF0 };
            for (int n = 1 + random.nextInt (12); --n >= 0;)
                characters.push_back (starts[random.nextInt ((int) std::size (starts))] + random.nextInt (0x20));
            characters.push_back (0);
            t.text = juce::String (juce::CharPointer_UTF32 (characters.data()));
            characters.pop_back();
            t.what = "characters";
            for (auto c : characters)
                t.what << " " << juce::String::toHexString ((int) c);
        }

        for (auto& c : characters)
            if (! carried (c))
                c = replacement;
        characters.push_back (0);
        t.readBack = juce::String (juce::CharPointer_UTF32 (characters.data()));
        return t;
    };

    const auto p = make();
    const auto gathered = folder.getChildFile ("gathered.settings");
    std::vector<std::pair<juce::String, juce::String>> settingsSoFar;

    for (int round = 0; round < 200; ++round)
    {
        const auto t = randomText();
        SCOPED_TRACE ("round " + juce::String (round) + ", " + t.what);
        if (t.readBack.trim().isEmpty())
            continue; // a name of blanks alone is not saved

        switch (random.nextInt (5))
        {
            case 0:
            {
                const auto key = "text" + juce::String (round);
                {
                    SettingsFile settings (gathered, options());
                    settings.setValue (key, t.text);
                    ASSERT_TRUE (settings.save());
                }
                settingsSoFar.emplace_back (key, t.readBack);
                SettingsFile again (gathered, options());
                ASSERT_TRUE (again.isValidFile());
                for (const auto& [k, v] : settingsSoFar)
                    EXPECT_EQ (again.getValue (k), v) << k;
                break;
            }
            case 1:
                if (round % 4 == 1)
                    checkSavedState (t); // the slowest: a few rounds
                break;
            case 2:
                checkPreset (t, *p);
                break;
            case 3:
                checkMapFile (t, folder.getChildFile ("random.klvnmap"));
                break;
            default:
                checkCalibration (t);
                break;
        }
        if (HasFatalFailure())
            return;
    }
}

} // namespace
