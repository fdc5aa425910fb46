// The preset bar in the main window: its layout in both builds and when
// narrow, the loaded preset's name, mark and place, stepping, the lock count
// and lock menu, undo and redo following the slot, and the reset menu whose
// every pattern item is one undo step.

#include "PresetsFixture.h"

#include "core/domain/Pattern.h"
#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "support/Pump.h"
#include "ui/presets/PresetBar.h"

namespace
{
using zarn::domain::EditExtras;
using zarn::domain::Pattern;
using zarn::presets::Kind;
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

class PresetBarTest : public PresetsWindowTest
{
protected:
    PresetBar& bar() { return window->presetBar; }

    /** The bar's name and its kind and place, as drawn now. */
    juce::String texts()
    {
        bar().refresh();
        return bar().nameKey->nameText + "|" + bar().nameKey->kindText;
    }

    static juce::String placeText (int index, int count)
    {
        return "everything   " + juce::String (index) + " / " + juce::String (count);
    }

    void setLoaded (const juce::String& name, Kind kind, bool modified)
    {
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.presetName = name;
        processor->session.presetKind = (int) kind;
        processor->session.presetModified = modified;
    }

    /** A slot with something in every part: notes with accents, slides and
        ties, 12 triplet steps, octave bands, locks and mutes. */
    void fillSlot()
    {
        Pattern p;
        for (int s = 0; s < 12; ++s)
        {
            p.steps[(size_t) s].pitch = (zarn::domain::u8) (24 + s);
            p.steps[(size_t) s].accent = s % 3 == 0;
            p.steps[(size_t) s].slide = s % 4 == 1;
        }
        p.steps[5].tie = true;
        p.stepCount = 12;
        p.triplet = true;
        EditExtras e;
        e.octaves[0] = 3;
        e.locks.accent = 0b11;
        e.locks.lockStep (4, true);
        e.mutes = 0b1000000;
        processor->applyEdit (p, e, "Set up");
        Stage::settle();
    }
};

TEST_F (PresetBarTest, KeysLieInARowWithTheNameTakingTheSpareWidth)
{
    ASSERT_EQ (bar().getBounds().getWidth(), 624);
    const std::vector<std::pair<juce::Button*, juce::Rectangle<int>>> expected {
        { bar().lockKey.get(), { 0, 2, 56, 28 } },
        { bar().previousKey.get(), { 66, 2, 30, 28 } },
        { bar().nameKey.get(), { 102, 2, 296, 28 } },
        { bar().nextKey.get(), { 404, 2, 30, 28 } },
        { bar().undoKey.get(), { 450, 2, 32, 28 } },
        { bar().redoKey.get(), { 486, 2, 32, 28 } },
        { bar().resetKey.get(), { 534, 2, 90, 28 } },
    };
    for (const auto& [key, bounds] : expected)
    {
        EXPECT_EQ (key->getBounds(), bounds) << key->getTooltip();
        EXPECT_FALSE (key->getWantsKeyboardFocus());
    }
    EXPECT_EQ (bar().undoKey->getProperties()["midiTarget"].toString(), "ui:pattern.undo");
    EXPECT_EQ (bar().nextKey->getProperties()["midiName"].toString(), "next preset");

    // Narrow: the keys on the right shrink first, nothing below 0.
    bar().setSize (200, 32);
    EXPECT_EQ (bar().nameKey->getBounds(), juce::Rectangle<int> (102, 2, 98, 28));
    for (juce::Button* key : { (juce::Button*) bar().nextKey.get(), (juce::Button*) bar().undoKey.get(), (juce::Button*) bar().redoKey.get(), (juce::Button*) bar().resetKey.get() })
        EXPECT_EQ (key->getWidth(), 0);

    // The plug-in: lock, undo, redo and reset only, the last three at the right.
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    EXPECT_FALSE (bar().showPresetKeys);
    EXPECT_EQ (bar().previousKey->getParentComponent(), nullptr);
    EXPECT_EQ (bar().nameKey->getParentComponent(), nullptr);
    EXPECT_EQ (bar().undoKey->getBounds(), juce::Rectangle<int> (450, 2, 32, 28));
    EXPECT_EQ (bar().resetKey->getBounds().getRight(), bar().getWidth());
    window->midiControl ("ui:presets.next", 1.0f, true);
    EXPECT_EQ (processor->session.presetName, "Init");
}

TEST_F (PresetBarTest, NameKeyShowsTheLoadedPresetItsMarkKindAndPlace)
{
    const auto count = (int) zarn::presets::factoryPresets (Kind::all).size();

    setLoaded ({}, Kind::all, false);
    EXPECT_EQ (texts(), "no preset|");

    setLoaded ("Acid classic", Kind::all, true);
    EXPECT_EQ (texts(), "Acid classic *|everything   3 / " + juce::String (count));

    // A user preset of a factory name shows the factory one's place; a
    // name in no list shows the kind alone.
    zarn::presets::Preset mine { "Acid classic", Kind::all, {}, false, {}, {} };
    juce::String error;
    ASSERT_TRUE (zarn::presets::save (mine, zarn::presets::fileFor (Kind::all, "Acid classic"), error));
    EXPECT_EQ (texts(), "Acid classic *|everything   3 / " + juce::String (count + 1));
    setLoaded ("Gone", Kind::synth, false);
    EXPECT_EQ (texts(), "Gone|synth");

    // With no preset "next" loads the first of the stored kind, and the
    // arrows step and wrap.
    setLoaded ({}, Kind::all, false);
    stage->click (*bar().nextKey);
    EXPECT_EQ (bar().nameKey->nameText, "Init");
    stage->click (*bar().previousKey); // wraps to the user's preset, shown at its own place
    EXPECT_EQ (texts(), "Acid classic|everything   " + juce::String (count + 1) + " / " + juce::String (count + 1));

    // A control the preset holds moves: the mark follows within a tick.
    stage->click (*bar().nextKey);
    processor->setParameterFromEditor ("cutoff", 321.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return bar().nameKey->nameText == "Init *"; },
                                  500));
}

TEST_F (PresetBarTest, TheArrowsStepPastAUserPresetNamedLikeABuiltInOne)
{
    const auto factory = zarn::presets::factoryPresets (Kind::all);
    const auto count = (int) factory.size() + 2;
    const auto place = [count] (int index)
    { return placeText (index, count); };

    // Yours: "Acid classic" (a built-in name) and "Zed", after the built-in ones.
    for (const auto& [name, fileName] : { std::pair<const char*, const char*> { "Acid classic", "My acid classic" }, { "Zed", "Zed" } })
    {
        zarn::presets::Preset mine { name, Kind::all, { { "cutoff", 3100.0f } }, false, {}, {} };
        juce::String error;
        ASSERT_TRUE (zarn::presets::save (mine, zarn::presets::folder (Kind::all).getChildFile (juce::String (fileName) + ".klvnpreset"), error)) << error;
    }
    ASSERT_EQ (factory[1].name, "Acid rave");
    ASSERT_EQ (factory[2].name, "Acid classic");
    (void) processor->loadPreset (factory[1]);
    EXPECT_EQ (texts(), "Acid rave|" + place (2));

    // Next: the built-in "Acid classic", then on to "Acid scream", not to
    // the user's preset of that name.
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), "Acid classic|" + place (3));
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), factory[3].name + "|" + place (4));
    stage->click (*bar().previousKey);
    stage->click (*bar().previousKey);
    EXPECT_EQ (texts(), "Acid rave|" + place (2));

    // Back past "Init" to the user's presets, each at its own place, and on
    // from the user's "Acid classic" to its neighbour.
    stage->click (*bar().previousKey);
    stage->click (*bar().previousKey);
    EXPECT_EQ (texts(), "Zed|" + place (count));
    stage->click (*bar().previousKey);
    EXPECT_EQ (texts(), "Acid classic|" + place (count - 1));
    EXPECT_NEAR (plain ("cutoff"), 3100.0f, 1.0f) << "the user's preset, not the built-in one";
    Stage::saveScreenshot (bar(), "presets-bar-user-named-like-built-in");
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), "Zed|" + place (count));
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), "Init|" + place (1));
}

TEST_F (PresetBarTest, AfterARestartTheBarAndTheArrowsGoOnFromTheEntryThatWasLoaded)
{
    const auto factory = zarn::presets::factoryPresets (Kind::all);
    const auto count = (int) factory.size() + 1;
    const auto place = [count] (int index)
    { return placeText (index, count); };

    // Yours, named like the built-in "Acid classic" (3rd), listed last.
    zarn::presets::Preset mine { "Acid classic", Kind::all, { { "cutoff", 3100.0f } }, false, {}, {} };
    juce::String error;
    ASSERT_TRUE (zarn::presets::save (mine, zarn::presets::fileFor (Kind::all, "My acid classic"), error)) << error;
    ASSERT_EQ (factory[2].name, "Acid classic");

    // Loaded with the arrows: back from "Init" wraps to it.
    (void) processor->loadPreset (factory.front());
    stage->click (*bar().previousKey);
    ASSERT_EQ (texts(), "Acid classic|" + place (count));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    // The program starts again with that session: the bar shows the user's
    // preset where it is, and next goes on from there.
    open();
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    Stage::settle();
    EXPECT_EQ (texts(), "Acid classic|" + place (count));
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), "Init|" + place (1));
    stage->click (*bar().previousKey);
    EXPECT_EQ (texts(), "Acid classic|" + place (count));
    EXPECT_NEAR (plain ("cutoff"), 3100.0f, 1.0f);

    // A session that does not say which of the two was loaded (saved by an
    // older build): the bar shows the built-in one, and the arrows step on
    // from where the bar shows it.
    setLoaded ("Acid classic", Kind::all, false);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.presetFile.clear();
    }
    EXPECT_EQ (texts(), "Acid classic|" + place (3));
    stage->click (*bar().nextKey);
    EXPECT_EQ (texts(), factory[3].name + "|" + place (4));
}

TEST_F (PresetBarTest, AUserPresetThatDoesNotLoadIsSteppedPastAndSaysWhy)
{
    const auto factory = zarn::presets::factoryPresets (Kind::all);
    const auto count = (int) factory.size() + 2;
    const auto place = [count] (int index)
    { return placeText (index, count); };

    // Yours: "Broken" (a newer format this build does not read), then "Zed".
    const auto broken = zarn::presets::fileFor (Kind::all, "Broken");
    ASSERT_TRUE (broken.getParentDirectory().createDirectory());
    ASSERT_TRUE (broken.replaceWithText ("<KelvanePreset version=\"2\" kind=\"all\" name=\"Broken\"><Param id=\"cutoff\" value=\"100\"/></KelvanePreset>"));
    zarn::presets::Preset zed { "Zed", Kind::all, { { "cutoff", 3200.0f } }, false, {}, {} };
    juce::String error;
    ASSERT_TRUE (zarn::presets::save (zed, zarn::presets::fileFor (Kind::all, "Zed"), error)) << error;

    bool pictured = false;
    const auto skippedSays = [&]
    {
        auto* d = waitForDialog ("Preset skipped");
        if (d == nullptr)
            return juce::String ("no notice");
        const auto text = d->message.getText();
        if (! std::exchange (pictured, true))
            Stage::saveScreenshot (*window, "presets-bar-skipped");
        stage->pressReturn();
        Stage::runUntil ([this]
                         { return dialog() == nullptr; });
        return text;
    };
    const auto why = broken.getFullPathName() + ": preset format version \"2\" (this version reads 1).\n\nIt does not load, so the arrows step past it.";

    // Every press that comes to it steps past it, either way, and says why.
    (void) processor->loadPreset (factory.back());
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        stage->click (*bar().nextKey);
        EXPECT_EQ (skippedSays(), why);
        EXPECT_EQ (texts(), "Zed|" + place (count));
        EXPECT_NEAR (plain ("cutoff"), 3200.0f, 1.0f);
        stage->click (*bar().previousKey);
        EXPECT_EQ (skippedSays(), why);
        EXPECT_EQ (texts(), factory.back().name + "|" + place (count - 2));
    }
}

TEST_F (PresetBarTest, UndoAndRedoFollowTheSlotWithinATick)
{
    EXPECT_FALSE (bar().undoKey->isEnabled());
    EXPECT_EQ (bar().undoKey->getTooltip(), "Nothing to undo");
    EXPECT_EQ (bar().redoKey->getTooltip(), "Nothing to redo");

    auto p = processor->getPattern();
    const auto before = p.steps[0].pitch;
    p.steps[0].pitch = 30;
    processor->applyEdit (p, "Move note");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return bar().undoKey->getTooltip() == "Undo Move note (Ctrl+Z)"; }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, zarn::sim::limitMs (250.0));
    EXPECT_TRUE (bar().undoKey->isEnabled());

    stage->click (*bar().undoKey);
    EXPECT_EQ (processor->getPattern().steps[0].pitch, before);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return bar().redoKey->getTooltip() == "Redo Move note (Shift+Ctrl+Z)"; }));
    EXPECT_FALSE (bar().undoKey->isEnabled());
    stage->click (*bar().redoKey);
    EXPECT_EQ (processor->getPattern().steps[0].pitch, 30);
}

TEST_F (PresetBarTest, LockCountAndLockMenu)
{
    {
        auto e = processor->currentExtras();
        e.mutes = 0b111;
        processor->applyEdit (processor->getPattern(), e, "Mute");
    }
    bar().refresh();
    EXPECT_EQ (bar().lockKey->lockCount, 0);

    auto outlineNow = [this]
    {
        juce::StringArray lines;
        const auto menu = bar().lockMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                lines.add ("-");
            else if (item.isSectionHeader)
                lines.add ("[" + item.text + "]");
            else
                lines.add (item.text + (item.isEnabled ? "" : "~") + (item.shortcutKeyDescription.isEmpty() ? "" : " " + item.shortcutKeyDescription)
                           + (item.image != nullptr ? " #" : ""));
        }
        return lines;
    };
    EXPECT_EQ (outlineNow(), (juce::StringArray { "[Locks and mutes, slot 1-A1]", "Unlock notes~ none #", "Unlock octaves~ none #", "Unlock accents~ none #", "Unlock slides~ none #", "Unlock ties~ none #", "Unlock whole steps~ none #", "-", "Unmute all steps 3", "-", "Unlock and unmute everything 3 #", "-", "The same in all 64 slots..." }));

    // A step locked in all five sets: 5 locks, 1 whole step.
    {
        auto e = processor->currentExtras();
        e.locks.lockStep (9, true);
        e.locks.accent |= 1;
        processor->applyEdit (processor->getPattern(), e, "Lock");
    }
    bar().refresh();
    EXPECT_EQ (bar().lockKey->lockCount, 6);
    const auto lines = outlineNow();
    EXPECT_EQ (lines[3], "Unlock accents 2 #");
    EXPECT_EQ (lines[6], "Unlock whole steps 1 #");
    EXPECT_EQ (lines[10], "Unlock and unmute everything 9 #");

    // Chosen with a click: one kind goes, one undo step, the count follows.
    stage->click (*bar().lockKey);
    clickMenuItem (bar().lockMenu(), "Unlock accents");
    EXPECT_EQ (processor->currentExtras().locks.accent, 0);
    EXPECT_EQ (processor->undoDescription(), "Unlock accents");
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return bar().lockKey->lockCount == 4; }));

    // The other slots only after a question; Cancel keeps everything.
    processor->setStepMutes (5, 0b1);
    stage->click (*bar().lockKey);
    clickMenuItem (bar().lockMenu(), "The same in all 64 slots...");
    auto* ask = waitForDialog ("Unlock and unmute every slot?");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (keyTexts (*ask), (juce::StringArray { "Unlock all 64", "Cancel" }));
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialog() == nullptr; }));
    EXPECT_EQ (processor->getStepMutes (5).to_ulong(), 1u);
    EXPECT_EQ (bar().lockKey->lockCount, 4);
}

TEST_F (PresetBarTest, EveryResetItemOfTheSlotIsOneUndoStep)
{
    fillSlot();
    const auto pattern = processor->getPattern();
    const auto extras = processor->currentExtras();

    const std::vector<std::pair<int, juce::String>> items {
        { 2, "Reset" },
        { 100, "Reset notes" },
        { 101, "Reset accents" },
        { 102, "Reset slides" },
        { 103, "Reset ties" },
        { 104, "Unmute all steps" },
        { 105, "Octaves to the home row" },
        { 106, "Reset locks" },
        { 107, "Reset step count and triplet" },
    };
    for (const auto& [id, label] : items)
    {
        SCOPED_TRACE (label);
        bar().resetMenuAnswer (id);
        EXPECT_TRUE (processor->getPattern() != pattern || ! (processor->currentExtras() == extras));
        EXPECT_EQ (processor->undoDescription(), label);
        processor->undo();
        EXPECT_EQ (processor->getPattern(), pattern);
        EXPECT_EQ (processor->currentExtras(), extras);
    }

    // "Init pattern" touches no parameter; "Init synth" touches no pattern.
    processor->setParameterFromEditor ("cutoff", 321.0f);
    bar().resetMenuAnswer (2);
    EXPECT_FLOAT_EQ (plain ("cutoff"), 321.0f);
    processor->undo();
    bar().resetMenuAnswer (3);
    EXPECT_EQ (processor->getPattern(), pattern);
    EXPECT_NE (plain ("cutoff"), 321.0f);
}

TEST_F (PresetBarTest, InitAllFromTheMenuResetsPatternAndSoundAndLoadsInit)
{
    fillSlot();
    processor->setParameterFromEditor ("cutoff", 321.0f);
    processor->setParameterFromEditor ("kickDecay", 900.0f);
    setLoaded ("Acid classic", Kind::all, true);

    stage->click (*bar().resetKey);
    const auto menu = bar().resetMenu();
    EXPECT_EQ (outline (menu), (juce::StringArray { "[Init]", "Init all", "Init pattern", "Init synth", "Init fx", "Init kick", "-", "[Reset in slot 1-A1]", "Notes", "Accents", "Slides", "Ties", "Mutes", "Octaves", "Locks", "Step count and triplet" }));
    clickMenuItem (menu, "Init all");

    EXPECT_EQ (processor->getPattern().stepCount, 16);
    EXPECT_EQ (processor->undoDescription(), "Reset");
    EXPECT_NE (plain ("cutoff"), 321.0f);
    EXPECT_NE (plain ("kickDecay"), 900.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return bar().nameKey->nameText == "Init"; }));
    EXPECT_TRUE (bar().nameKey->kindText.startsWith ("everything"));
}

TEST_F (PresetBarTest, ThePlugInsResetMenuInitialisesThePatternAlone)
{
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    processor->selectSlot (17);
    fillSlot();

    const auto menu = bar().resetMenu();
    EXPECT_EQ (outline (menu), (juce::StringArray { "[Init]", "Init pattern", "-", "[Reset in slot 2-A2]", "Notes", "Accents", "Slides", "Ties", "Mutes", "Octaves", "Locks", "Step count and triplet" }));
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text == "Init pattern")
        {
            EXPECT_EQ (it.getItem().shortcutKeyDescription, "slot 2-A2");
        }
    }

    stage->click (*bar().resetKey);
    clickMenuItem (menu, "Init pattern");
    EXPECT_EQ (processor->getCurrentSlot(), 17);
    EXPECT_EQ (processor->getPattern().stepCount, 16);
    EXPECT_FALSE (processor->getPattern().triplet);
    EXPECT_EQ (processor->undoDescription(), "Reset");
}

} // namespace
