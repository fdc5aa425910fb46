// Sound presets, the 303 model switches and the calibration; the preview and
// MIDI output kept exclusive on request; parameters set from the pages; the
// panel colour.

#include "MessageSideHarness.h"

#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "state/Calibration.h"

using namespace kelvane::test;
using zarn::presets::Kind;
using zarn::presets::Preset;

namespace
{
Preset preset (Kind kind, const juce::String& name, std::vector<zarn::presets::Pair> values)
{
    Preset p;
    p.name = name;
    p.kind = kind;
    p.values = std::move (values);
    return p;
}

struct Loaded
{
    juce::String name;
    int kind = 0;
    bool modified = false;
    juce::String board;
    bool boardModified = false;
};

Loaded loaded (KelvaneAudioProcessor& p)
{
    const juce::ScopedLock sl (p.sessionLock);
    return { p.session.presetName, p.session.presetKind, p.session.presetModified, p.session.boardPreset, p.session.boardPresetModified };
}

class Sound : public MessageSideTest
{
protected:
    void TearDown() override
    {
        for (auto kind : { Kind::synth, Kind::effects, Kind::all, Kind::board })
            zarn::presets::folder (kind).deleteRecursively();
        MessageSideTest::TearDown();
    }
};

TEST_F (Sound, APresetSetsTheParametersOfItsKindAndNamesTheIdsItLeftOut)
{
    const auto p = makeDriven();
    const auto driveBefore = plain (*p, "fxDrive");
    HostGestures gestures (*p, "cutoff");

    const auto result = p->loadPreset (preset (Kind::synth, "Mine", { { "cutoff", 1000.0f }, { "fxDrive", 0.9f }, { "previewOn", 0.0f }, { "glideAway", 3.0f }, { "resonance", 7.0f } }));

    EXPECT_EQ (result, "Not applied (unknown to this version): fxDrive, glideAway");
    EXPECT_NEAR (plain (*p, "cutoff"), 1000.0f, 0.5f);
    EXPECT_FLOAT_EQ (plain (*p, "resonance"), 1.0f); // held to its range
    EXPECT_FLOAT_EQ (plain (*p, "fxDrive"), driveBefore);
    EXPECT_GE (plain (*p, "previewOn"), 0.5f); // never taken from a preset
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    const auto l = loaded (*p);
    EXPECT_EQ (l.name, "Mine");
    EXPECT_EQ (l.kind, (int) Kind::synth);
    EXPECT_FALSE (l.modified);

    // Its own parameters mark it changed; others do not.
    p->setParameterFromEditor ("fxDrive", 0.1f);
    p->drainControlChanges();
    EXPECT_FALSE (loaded (*p).modified);
    p->setParameterFromEditor ("cutoff", 700.0f);
    p->drainControlChanges();
    EXPECT_TRUE (loaded (*p).modified);
}

TEST_F (Sound, APresetSwitchesTheModelUnlessTheModelIsLocked)
{
    struct Case
    {
        std::vector<zarn::presets::Pair> values;
        bool filter;
        int version;
        bool distortion;
        int voicing;
    };
    // A new instance has the 303 filter at version 4 and voicing 2.
    const Case cases[] = {
        { { { "model:filter303", 1.0f }, { "model:filter303Version", 0.6f } }, true, 1, false, 2 },
        { { { "model:filter303", 1.0f }, { "model:filter303Version", 7.0f } }, true, 4, false, 2 },
        { { { "model:filter303", 1.0f } }, true, 1, false, 2 },
        { { { "model:filter303", 0.2f }, { "model:filter303Version", 2.0f } }, false, 4, false, 2 },
        { { { "model:distortion303", 1.0f } }, true, 4, true, 1 },
        { { { "model:distortion303", 0.0f }, { "model:distortionVoicing", 1.6f } }, true, 4, false, 2 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto p = makeDriven();
        p->loadPreset (preset (Kind::all, "Model", cases[i].values));
        EXPECT_EQ (p->soundModel->filter303.load(), cases[i].filter) << i;
        EXPECT_EQ (p->soundModel->filter303Version.load(), cases[i].version) << i;
        EXPECT_EQ (p->soundModel->distortion303.load(), cases[i].distortion) << i;
        EXPECT_EQ (p->soundModel->distortionVoicing.load(), cases[i].voicing) << i;
    }

    const auto p = makeDriven();
    {
        const juce::ScopedLock sl (p->sessionLock);
        p->session.modelLocked = true;
    }
    p->loadPreset (preset (Kind::all, "Locked", { { "model:filter303", 0.0f }, { "model:distortion303", 1.0f } }));
    p->drainControlChanges();
    EXPECT_TRUE (p->soundModel->filter303.load());
    EXPECT_FALSE (p->soundModel->distortion303.load());
    EXPECT_FALSE (loaded (*p).modified);
}

TEST_F (Sound, ModelSwitchesMarkOnlyAPresetTheyBelongTo)
{
    const auto p = makeDriven();

    p->loadPreset (preset (Kind::effects, "Fx", {}));
    p->setFilter303 (false);
    p->setFilter303Version (2);
    EXPECT_FALSE (loaded (*p).modified);
    p->setDistortion303 (true);
    EXPECT_TRUE (loaded (*p).modified);

    p->loadPreset (preset (Kind::synth, "Voice", {}));
    p->setDistortion303 (false);
    p->setDistortionVoicing (1);
    EXPECT_FALSE (loaded (*p).modified);
    const auto count = p->modelChangeCount.load();
    p->setFilter303Version (3);
    EXPECT_TRUE (loaded (*p).modified);
    EXPECT_EQ (p->modelChangeCount.load(), count + 1);

    // The same version again changes nothing.
    p->setFilter303Version (3);
    EXPECT_EQ (p->modelChangeCount.load(), count + 1);
}

TEST_F (Sound, AChangeMadeJustBeforeASaveIsInTheSavedPresetNotAModification)
{
    const auto p = makeDriven();
    p->loadPreset (preset (Kind::synth, "Voice", {}));

    // Moved, then saved before the pump looked: the file holds the move.
    p->setParameterFromEditor ("cutoff", 900.0f);
    p->presetSaved (preset (Kind::synth, "Mine", {}));
    p->drainControlChanges();
    EXPECT_FALSE (loaded (*p).modified);

    p->setParameterFromEditor ("cutoff", 1200.0f);
    p->drainControlChanges();
    EXPECT_TRUE (loaded (*p).modified);
}

TEST_F (Sound, StepsThroughTheKindsPresetsAndWraps)
{
    const auto factory = zarn::presets::factoryPresets (Kind::synth);
    const auto p = makeDriven();

    p->presetSaved (preset (Kind::synth, factory.back().name, {}));
    p->stepPreset (1);
    EXPECT_EQ (loaded (*p).name, factory.front().name);
    p->stepPreset (-1);
    EXPECT_EQ (loaded (*p).name, factory.back().name);

    // A name not in the list: the first going forward, the last going back.
    p->presetSaved (preset (Kind::synth, "Gone", {}));
    p->stepPreset (1);
    EXPECT_EQ (loaded (*p).name, factory.front().name);
    p->presetSaved (preset (Kind::synth, "Gone", {}));
    p->stepPreset (-1);
    EXPECT_EQ (loaded (*p).name, factory.back().name);
}

TEST_F (Sound, AUserPresetIsReadAgainWhenSteppedToAndOneThatNoLongerReadsIsSteppedPast)
{
    const auto p = makeDriven();
    const auto factory = zarn::presets::factoryPresets (Kind::synth);

    // A user preset named like the first built-in one, after the last.
    auto mine = preset (Kind::synth, factory.front().name, { { "cutoff", 2000.0f } });
    juce::String error;
    const auto file = zarn::presets::fileFor (Kind::synth, "Mine");
    ASSERT_TRUE (zarn::presets::save (mine, file, error)) << error;

    p->presetSaved (preset (Kind::synth, factory.back().name, {}));
    EXPECT_EQ (p->stepPreset (1), "");
    EXPECT_NEAR (plain (*p, "cutoff"), 2000.0f, 1.0f);
    {
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_EQ (p->session.presetFile, "Mine.klvnpreset");
    }

    // Its file changed to one that does not read: each arrow steps past it,
    // says why, and never stops there.
    LogLines log;
    ASSERT_TRUE (file.replaceWithText ("<KelvanePreset version=\"2\" kind=\"synth\" name=\"Mine\"><Param id=\"cutoff\" value=\"100\"/></KelvanePreset>"));
    const auto why = file.getFullPathName() + ": preset format version \"2\" (this version reads 1)";
    p->presetSaved (preset (Kind::synth, factory.back().name, {}));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        EXPECT_EQ (p->stepPreset (1), why);
        EXPECT_EQ (loaded (*p).name, factory.front().name);
        EXPECT_EQ (p->stepPreset (-1), why);
        EXPECT_EQ (loaded (*p).name, factory.back().name);
    }
    EXPECT_TRUE (log.contains ("Preset " + file.getFullPathName() + " not loaded: "));
}

namespace
{
unsigned presetSeed()
{
    if (const char* text = std::getenv ("KELVANE_PRESET_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20260401u;
}

/** The kind's list as the preset bar's arrows step through it: built-in
    presets, then the user's. */
std::vector<Preset> listOf (Kind kind)
{
    auto list = zarn::presets::factoryPresets (kind);
    for (auto& user : zarn::presets::userPresets (kind))
        list.push_back (std::move (user));
    return list;
}

/** Saves a user preset of everything under `name` in the file `fileName`
    with its own cutoff, as the preset menu does. */
juce::File saveUserPreset (const juce::String& name, const juce::String& fileName, float cutoff)
{
    auto mine = preset (Kind::all, name, { { "cutoff", cutoff } });
    juce::String error;
    const auto file = zarn::presets::folder (Kind::all).getChildFile (fileName + ".klvnpreset");
    EXPECT_TRUE (zarn::presets::save (mine, file, error)) << error;
    return file;
}

/** Loads entry i of the list as the preset menu does (a user preset read
    again from its file). */
void loadEntry (KelvaneAudioProcessor& p, const std::vector<Preset>& list, int i)
{
    auto entry = list[(size_t) i];
    if (! entry.factory)
    {
        juce::String error;
        auto read = zarn::presets::fromXmlText (entry.file.loadFileAsString(), p.parameters, error);
        ASSERT_TRUE (read.has_value()) << error;
        read->file = entry.file;
        entry = *read;
    }
    (void) p.loadPreset (entry);
}
} // namespace

TEST_F (Sound, AUserPresetNamedLikeABuiltInOneDoesNotTrapTheArrows)
{
    const auto p = makeDriven();
    saveUserPreset ("Acid classic", "My acid classic", 3100.0f);
    saveUserPreset ("Zed", "Zed", 3200.0f);
    const auto list = listOf (Kind::all);
    const int count = (int) list.size();

    int rave = -1, classic = -1, mine = -1;
    for (int i = 0; i < count; ++i)
    {
        if (list[(size_t) i].factory && list[(size_t) i].name == "Acid rave")
            rave = i;
        if (list[(size_t) i].factory && list[(size_t) i].name == "Acid classic")
            classic = i;
        if (! list[(size_t) i].factory && list[(size_t) i].name == "Acid classic")
            mine = i;
    }
    ASSERT_GE (rave, 0);
    ASSERT_EQ (classic, rave + 1);
    ASSERT_GT (mine, classic);

    // Forward from "Acid rave": the built-in "Acid classic", then on through
    // every entry once and round to "Acid rave" again.
    loadEntry (*p, list, rave);
    std::vector<int> visited;
    for (int n = 0; n < count; ++n)
    {
        p->stepPreset (1);
        const auto at = p->loadedPresetIndex (list);
        ASSERT_TRUE (at.has_value()) << "step " << n;
        visited.push_back (*at);
    }
    EXPECT_EQ (visited.front(), classic);
    EXPECT_EQ (visited.back(), rave);
    for (int n = 0; n < count; ++n)
        EXPECT_EQ (visited[(size_t) n], (rave + 1 + n) % count) << "step " << n;

    // The user's "Acid classic" loads with its own values and steps on to
    // its neighbours in the list, not to the built-in one's.
    loadEntry (*p, list, mine);
    EXPECT_NEAR (plain (*p, "cutoff"), 3100.0f, 1.0f);
    EXPECT_EQ (p->loadedPresetIndex (list), mine);
    p->stepPreset (-1);
    EXPECT_EQ (p->loadedPresetIndex (list), mine - 1);
    p->stepPreset (1);
    EXPECT_EQ (p->loadedPresetIndex (list), mine);
    EXPECT_NEAR (plain (*p, "cutoff"), 3100.0f, 1.0f);

    // The loaded entry travels with the saved session: after a restart the
    // arrows go on from the user's preset, not from the built-in one.
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    const auto again = makeDriven();
    again->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (again->loadedPresetIndex (list), mine);
    again->stepPreset (1);
    EXPECT_EQ (again->loadedPresetIndex (list), (mine + 1) % count);

    // A preset made current without a file of its own (a session saved by an
    // older build) is the built-in one of its name, as the bar shows it, and
    // the arrows step from there.
    p->presetSaved (preset (Kind::all, "Acid classic", {}));
    EXPECT_EQ (p->loadedPresetIndex (list), classic);
    p->stepPreset (1);
    EXPECT_EQ (p->loadedPresetIndex (list), classic + 1);
}

TEST_F (Sound, TheArrowsStepFromTheEntryThatWasLoadedWhateverIsMixedIn)
{
    const auto seed = presetSeed();
    std::printf ("preset stepping seed %u (KELVANE_PRESET_SEED)\n", seed);
    SCOPED_TRACE (seed);
    juce::Random random ((juce::int64) seed);

    auto p = makeDriven();
    const auto factory = zarn::presets::factoryPresets (Kind::all);
    // User presets named like built-in ones, and one named like another user
    // preset, each with a cutoff of its own.
    const juce::String names[] = { factory.front().name, factory[1].name, factory.back().name, "Twin", "Twin" };
    for (int i = 0; i < 5; ++i)
        saveUserPreset (names[i], "User " + juce::String (i), 3000.0f + 100.0f * (float) i);
    const auto list = listOf (Kind::all);
    const int count = (int) list.size();

    // User files that no longer read (a newer format): the arrows step past
    // them. Their names stay, so the list stays as it is.
    std::vector<bool> broken ((size_t) count, false);
    const auto setBroken = [&] (int i, bool on)
    {
        const auto& entry = list[(size_t) i];
        const auto cutoff = 3000.0f + 100.0f * (float) entry.file.getFileNameWithoutExtension().getTrailingIntValue();
        if (on)
            ASSERT_TRUE (entry.file.replaceWithText ("<KelvanePreset version=\"2\" kind=\"all\" name=\"" + entry.name + "\"/>"));
        else if (entry.file.deleteFile()) // a newer version's file is never written over
            saveUserPreset (entry.name, entry.file.getFileNameWithoutExtension(), cutoff);
        broken[(size_t) i] = on;
    };
    const auto stepExpected = [&] (int from, int delta, int& skippedCount)
    {
        auto at = (from + delta + count) % count;
        while (broken[(size_t) at])
        {
            ++skippedCount;
            at = (at + delta + count) % count;
        }
        return at;
    };

    int expected = random.nextInt (count);
    loadEntry (*p, list, expected);
    for (int action = 0; action < 600; ++action)
    {
        const auto what = random.nextInt (13);
        if (what < 8)
        {
            const auto delta = what < 4 ? 1 : -1;
            int skipped = 0;
            expected = stepExpected (expected, delta, skipped);
            const auto said = p->stepPreset (delta);
            ASSERT_EQ (said.isEmpty() ? 0 : juce::StringArray::fromLines (said).size(), skipped) << "action " << action;
        }
        else if (what < 9)
        {
            do
                expected = random.nextInt (count);
            while (broken[(size_t) expected]);
            loadEntry (*p, list, expected);
        }
        else if (what < 10)
        {
            // A control moved: the preset is changed, still the same entry.
            p->setParameterFromEditor ("resonance", random.nextFloat());
            p->drainControlChanges();
        }
        else if (what < 11)
        {
            // The program quits and starts again with the saved session.
            juce::MemoryBlock blob;
            p->getStateInformation (blob);
            p = makeDriven();
            p->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        else
        {
            // A user file goes bad, or is mended.
            const auto i = (int) zarn::presets::factoryPresets (Kind::all).size() + random.nextInt (5);
            setBroken (i, ! broken[(size_t) i]);
        }

        const auto l = loaded (*p);
        ASSERT_EQ (l.name, list[(size_t) expected].name) << "action " << action;
        ASSERT_EQ (p->loadedPresetIndex (list), expected) << "action " << action;
        // A user preset's own values came in: "User <i>" holds 3000 + 100 i.
        const auto& entry = list[(size_t) expected];
        if (! entry.factory && what < 9 && ! broken[(size_t) expected])
        {
            ASSERT_NEAR (plain (*p, "cutoff"), 3000.0f + 100.0f * (float) entry.file.getFileNameWithoutExtension().getTrailingIntValue(), 1.0f)
                << "action " << action;
        }
    }
}

TEST_F (Sound, InitResetsTheChosenGroups)
{
    const auto p = makeDriven();

    p->loadPreset (preset (Kind::all, "Loud", { { "cutoff", 3000.0f }, { "fxDrive", 0.9f }, { "kickLevel", 0.0f } }));
    p->setFilter303 (false);
    p->initSound (true, true, true);

    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 500.0f);
    EXPECT_FLOAT_EQ (plain (*p, "fxDrive"), 0.5f);
    EXPECT_FLOAT_EQ (plain (*p, "kickLevel"), -9.0f);
    EXPECT_TRUE (p->soundModel->filter303.load());
    EXPECT_EQ (p->soundModel->filter303Version.load(), 4);
    const auto l = loaded (*p);
    EXPECT_EQ (l.name, "Init");
    EXPECT_EQ (l.kind, (int) Kind::all);
    EXPECT_FALSE (l.modified);

    // Resetting part of what a loaded preset covers changes it; resetting
    // what it does not cover does not.
    p->loadPreset (preset (Kind::effects, "Fx", { { "fxDrive", 0.9f } }));
    p->initSound (true, false, false);
    p->drainControlChanges();
    EXPECT_FALSE (loaded (*p).modified);
    p->initSound (false, true, false);
    p->drainControlChanges();
    EXPECT_TRUE (loaded (*p).modified);
    EXPECT_FLOAT_EQ (plain (*p, "fxDrive"), 0.5f);
}

TEST_F (Sound, APedalboardPresetIsTrackedBesideTheSoundPreset)
{
    const auto p = makeDriven();
    p->loadPreset (preset (Kind::synth, "Voice", {}));
    p->loadPreset (preset (Kind::board, "Fuzz", { { "stompSlot1Type", 1.0f } }));

    auto l = loaded (*p);
    EXPECT_EQ (l.name, "Voice");
    EXPECT_EQ (l.board, "Fuzz");

    p->setParameterFromEditor ("stompSlot1Type", 2.0f);
    PumpTestAccess::tick (*p);
    l = loaded (*p);
    EXPECT_TRUE (l.boardModified);
    EXPECT_FALSE (l.modified);

    // A preset of everything that carries the board forgets the board's name.
    p->loadPreset (preset (Kind::all, "Whole", { { "stompSlot1Type", 0.0f } }));
    PumpTestAccess::tick (*p);
    l = loaded (*p);
    EXPECT_EQ (l.board, "");
    EXPECT_FALSE (l.boardModified);
}

TEST_F (Sound, ACalibrationWithAProblemIsRefusedAndAGoodOneCanBecomeTheDefault)
{
    const auto p = makeDriven();
    const auto before = p->calibrationLive->cutoffLowHz.load();
    const auto count = p->modelChangeCount.load();

    auto bad = zarn::Calibration {};
    bad.cutoffLowHz = 10.0f;
    EXPECT_EQ (p->setCalibration (bad, true), "Calibration not set: " + bad.problem());
    EXPECT_FLOAT_EQ (p->calibrationLive->cutoffLowHz.load(), before);
    EXPECT_EQ (p->modelChangeCount.load(), count);
    EXPECT_FALSE (settingsFile().getSiblingFile ("Default calibration.klvncal").exists());

    auto good = zarn::Calibration {};
    good.cutoffLowHz = 120.0f;
    EXPECT_EQ (p->setCalibration (good, true), "");
    EXPECT_FLOAT_EQ (p->calibrationLive->cutoffLowHz.load(), 120.0f);
    EXPECT_EQ (p->modelChangeCount.load(), count + 1);
    {
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_EQ (p->session.calibrationDecidedFor, good);
    }

    // A new instance starts with it.
    const auto next = makeDriven();
    EXPECT_FLOAT_EQ (next->calibrationLive->cutoffLowHz.load(), 120.0f);

    // A default that cannot be written still leaves the calibration in force.
    const auto target = settingsFile().getSiblingFile ("Default calibration.klvncal");
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (target.createDirectory());
    good.cutoffLowHz = 140.0f;
    EXPECT_TRUE (p->setCalibration (good, true).startsWith ("Default calibration not saved: "));
    EXPECT_FLOAT_EQ (p->calibrationLive->cutoffLowHz.load(), 140.0f);
}

//==============================================================================
// Exclusivity, parameters from the pages, panel colour

TEST_F (Sound, WithTheOptionOnThePreviewAndTheMidiOutputAreNeverBothOn)
{
    writeSetting ("synthOrMidiExclusive", true);
    const auto p = makeDriven();

    // Both start on; switching the MIDI output on again (a page) turns the
    // preview off.
    p->setParameterFromEditor ("midiOut", 0.0f);
    p->setParameterFromEditor ("midiOut", 1.0f);
    p->drainControlChanges();
    EXPECT_LT (plain (*p, "previewOn"), 0.5f);
    EXPECT_GE (plain (*p, "midiOut"), 0.5f);

    // Host automation on another thread only leaves a note for the pump.
    std::thread automation ([&]
                            { p->parameters.getParameter ("previewOn")->setValueNotifyingHost (1.0f); });
    automation.join();
    EXPECT_GE (plain (*p, "midiOut"), 0.5f);
    p->drainControlChanges();
    EXPECT_GE (plain (*p, "previewOn"), 0.5f);
    EXPECT_LT (plain (*p, "midiOut"), 0.5f);

    // Switching one off never switches the other.
    p->setParameterFromEditor ("previewOn", 0.0f);
    p->drainControlChanges();
    EXPECT_LT (plain (*p, "midiOut"), 0.5f);

    // The main window asks for it when the user switches the option on.
    p->setParameterFromEditor ("midiOut", 1.0f);
    p->drainControlChanges();
    p->parameters.getParameter ("previewOn")->setValueNotifyingHost (1.0f);
    writeSetting ("synthOrMidiExclusive", false);
    p->drainControlChanges();
    EXPECT_GE (plain (*p, "previewOn"), 0.5f);
    EXPECT_GE (plain (*p, "midiOut"), 0.5f);
    writeSetting ("synthOrMidiExclusive", true);
    p->applyExclusive (true);
    EXPECT_LT (plain (*p, "midiOut"), 0.5f);
}

TEST_F (Sound, DuringAnOfflineRenderAPageChangeReachesTheHostOnceRenderingIsRealTimeAgain)
{
    const auto p = makeDriven();
    HostGestures host (*p, "cutoff");

    PumpTestAccess::renderedOfflineAt (*p, clock.nowMs());
    p->setParameterFromEditor ("cutoff", 800.0f);
    EXPECT_NEAR (plain (*p, "cutoff"), 800.0f, 0.5f);
    p->drainControlChanges();
    EXPECT_EQ (host.values + host.begins, 0);

    clock.advance (1000.0);
    p->drainControlChanges();
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.values, 1);
    clock.advance (300.0);
    p->drainControlChanges();
    EXPECT_EQ (host.ends, 1);

    // In real time a page's change is one whole gesture at once.
    p->setParameterFromEditor ("cutoff", 900.0f);
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
    p->setParameterFromEditor ("noSuchParameter", 1.0f);
}

TEST_F (Sound, ThePanelColourIsTheProjectsOwnOrTheSharedOne)
{
    struct Case
    {
        juce::String setting;
        bool shared;
        std::uint32_t own;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "FF112233", false, 0, 0xFF112233 },
        { "ff112233", false, 0xFF445566, 0xFF445566 },
        { "ff112233", true, 0xFF445566, 0xFF112233 },
        { "112233", false, 0, 0xFFC3C5C7 },
        { "FF11223G", true, 0xFF445566, 0xFFC3C5C7 },
        { "", false, 0, 0xFFC3C5C7 },
    };

    const auto p = makeDriven();
    for (const auto& c : cases)
    {
        writeSetting ("panelColour", c.setting);
        writeSetting ("panelColourShared", c.shared);
        {
            const juce::ScopedLock sl (p->sessionLock);
            p->session.panelColour = c.own;
        }
        EXPECT_EQ (p->getPanelColour(), c.expected) << c.setting;
    }
}
} // namespace
