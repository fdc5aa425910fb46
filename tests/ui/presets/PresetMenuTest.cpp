// The sound-preset menu as the effects panel's presets key opens it: the
// built-in presets in their category submenus, the user's own, saving under a
// name (and replacing), loading a file as it is now, deleting to the trash,
// and the menu of several kinds.

#include "sound/SoundFixture.h"

#include "engine/ParamIds.h"
#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "state/Trash.h"
#include "ui/presets/PresetMenu.h"

namespace id = zarn::params::id;
using zarn::presets::Kind;
using zarn::uitest::dialogsOn;
using zarn::uitest::MainWindowTest;
using zarn::uitest::menuItem;
using zarn::uitest::expectLongNameCut;
using zarn::uitest::menuTexts;
using zarn::uitest::menuWindows;
using zarn::uitest::plainValue;
using zarn::uitest::Stage;

namespace
{
class PresetMenuTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        for (auto kind : { Kind::synth, Kind::effects, Kind::all, Kind::board })
            zarn::presets::folder (kind).deleteRecursively();
        MainWindowTest::SetUp();
    }

    /** Writes a user preset of the kind with one value. */
    juce::File writeUserPreset (Kind kind, const juce::String& name, const char* parameter, float value)
    {
        zarn::presets::Preset p;
        p.name = name;
        p.kind = kind;
        p.values = { { parameter, value } };
        const auto file = zarn::presets::fileFor (kind, name);
        juce::String error;
        EXPECT_TRUE (zarn::presets::save (p, file, error)) << error;
        return file;
    }

    /** Opens the effects overlay and clicks its presets key; the menu on
        screen. */
    juce::Component* openEffectsMenu()
    {
        if (window->effectsOverlay == nullptr)
            window->showEffects();
        stage->click (window->effectsOverlay->panel.presetsKey);
        if (! Stage::runUntil ([]
                               { return menuWindows().size() == 1; }))
            return nullptr;
        return menuWindows().front();
    }

    /** Clicks the item with this text in the newest menu on screen, opening
        its submenu first when a submenu is named. */
    void choose (const juce::String& text, const juce::String& subMenu = {})
    {
        if (subMenu.isNotEmpty())
        {
            auto* entry = menuItem (*menuWindows().back(), subMenu);
            ASSERT_NE (entry, nullptr) << subMenu;
            const auto count = menuWindows().size();
            stage->click (*entry);
            ASSERT_TRUE (Stage::runUntil ([count]
                                          { return menuWindows().size() == count + 1; }))
                << subMenu;
        }
        auto* item = menuItem (*menuWindows().back(), text);
        ASSERT_NE (item, nullptr) << text << " in " << menuTexts (*menuWindows().back()).joinIntoString (" | ");
        stage->click (*item);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }));
        // The choice runs from a message the closing menu posts.
        Stage::settle();
    }

    /** Clicks into a text field and replaces its text by typing. */
    void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        stage->click (field, { 5.0f, 5.0f });
        stage->holdKeys (juce::ModifierKeys::commandModifier);
        stage->type ("a");
        stage->releaseKeys();
        stage->type (text);
    }

    /** The newest dialog over the window, once one shows; null when none
        does. */
    PanelDialog* dialog()
    {
        Stage::runUntil ([this]
                         { return ! dialogsOn (*window).empty(); });
        const auto open = dialogsOn (*window);
        return open.empty() ? nullptr : open.back();
    }

    /** Saves the effects under a name the folder already has, and waits
        for the question that asks about the file of that name. */
    void saveEffectsOverAndWaitFor (const juce::String& name, const juce::String& questionTitle)
    {
        ASSERT_NE (openEffectsMenu(), nullptr);
        choose ("Save effects as a preset...");
        ASSERT_NE (dialog(), nullptr);
        typeInto (*dialog()->textField, name);
        stage->pressReturn();
        ASSERT_TRUE (Stage::runUntil ([this, questionTitle]
                                      {
                                          const auto open = dialogsOn (*window);
                                          return ! open.empty() && open.back()->title == questionTitle; }));
    }
};

bool isTicked (juce::Component& menuWindow, const juce::String& text)
{
    auto* item = menuItem (menuWindow, text);
    return item != nullptr && item->getAccessibilityHandler()->getCurrentState().isChecked();
}

} // namespace

TEST_F (PresetMenuTest, EffectsMenuListsTheBuiltInsByCategoryThenYoursWithTicksOnTheLoadedOne)
{
    const auto builtIns = zarn::presets::factoryPresets (Kind::effects);
    ASSERT_GT (builtIns.size(), 2u);
    writeUserPreset (Kind::effects, "Wide dub", id::fxDelayMix, 0.7f);
    processor->loadPreset (builtIns.back());

    auto* menu = openEffectsMenu();
    ASSERT_NE (menu, nullptr);
    const auto texts = menuTexts (*menu);
    EXPECT_EQ (texts[0], "Effects");
    EXPECT_TRUE (texts.contains ("Yours"));
    EXPECT_TRUE (texts.contains ("Wide dub"));
    EXPECT_TRUE (texts.contains ("Save effects as a preset..."));
    EXPECT_TRUE (texts.contains ("Delete one of yours"));
    EXPECT_EQ (texts[texts.size() - 1], "Show the presets folder");
    EXPECT_FALSE (texts.contains ("Synth only")) << "one kind: no further kinds";

    // The top-level items come before the category submenus, and the way to
    // the loaded preset is ticked.
    const auto& loaded = builtIns.back();
    const auto firstSegment = loaded.category.upToFirstOccurrenceOf ("/", false, false);
    ASSERT_TRUE (firstSegment.isNotEmpty());
    EXPECT_TRUE (texts.contains (firstSegment));
    EXPECT_TRUE (isTicked (*menu, firstSegment));
    EXPECT_FALSE (isTicked (*menu, "Wide dub"));
    if (const auto top = texts.indexOf (builtIns.front().name); top >= 0)
    {
        EXPECT_LT (top, texts.indexOf (firstSegment));
    }
    Stage::saveScreenshot (*menu, "effects-preset-menu");

    // Choosing the user's preset loads its file as it is now.
    writeUserPreset (Kind::effects, "Wide dub", id::fxDelayMix, 0.2f);
    choose ("Wide dub");
    EXPECT_NEAR (plainValue (*processor, id::fxDelayMix), 0.2f, 0.001f);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        EXPECT_EQ (processor->session.presetName, "Wide dub");
        EXPECT_EQ (processor->session.presetKind, (int) Kind::effects);
    }
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->effectsOverlay->panel.presetLabel.getText() == "Wide dub"; }));
}

TEST_F (PresetMenuTest, AUserPresetNamedLikeABuiltInOneIsTickedAloneWhenItIsTheOneLoaded)
{
    // The menu ticks the entry the preset bar shows and its arrows count
    // from: the user's file, not the built-in preset of the same name, and
    // the other way round.
    const auto builtIns = zarn::presets::factoryPresets (Kind::effects);
    const auto& builtIn = builtIns.back();
    const auto category = builtIn.category.upToFirstOccurrenceOf ("/", false, false);
    ASSERT_TRUE (category.isNotEmpty());
    writeUserPreset (Kind::effects, builtIn.name, id::fxDelayMix, 0.3f);

    auto* menu = openEffectsMenu();
    ASSERT_NE (menu, nullptr);
    choose (builtIn.name); // the user's, listed under "Yours"
    EXPECT_NEAR (plainValue (*processor, id::fxDelayMix), 0.3f, 0.001f);

    menu = openEffectsMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (isTicked (*menu, builtIn.name));
    EXPECT_FALSE (isTicked (*menu, category)) << "the built-in one of the same name is not the one loaded";
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));

    processor->loadPreset (builtIn);
    menu = openEffectsMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_FALSE (isTicked (*menu, builtIn.name));
    EXPECT_TRUE (isTicked (*menu, category));
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (PresetMenuTest, ALongNameIsCutWithAnEllipsisAndItsMenuKeepsASaneWidth)
{
    const auto longName = "Long " + juce::String::repeatedString ("abcdefghij", 30).substring (0, 295);
    ASSERT_EQ (longName.length(), 300);
    writeUserPreset (Kind::effects, longName, "fxDrive", 0.25f);

    auto* menu = openEffectsMenu();
    ASSERT_NE (menu, nullptr);
    const auto shown = expectLongNameCut (*menu, longName);
    EXPECT_LT (shown.length(), 100);
    Stage::saveScreenshot (*menu, "presets-menu-long-name");

    // The delete list cuts it too.
    auto* entry = menuItem (*menu, "Delete one of yours");
    ASSERT_NE (entry, nullptr);
    stage->click (*entry);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().size() == 2; }));
    EXPECT_LT (menuWindows().back()->getWidth(), 560);
    EXPECT_EQ (menuTexts (*menuWindows().back()), juce::StringArray ("Effects: " + shown));
    stage->pressEscape();
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));

    // The item loads the preset of the whole name.
    ASSERT_NE (openEffectsMenu(), nullptr);
    choose (shown);
    const juce::ScopedLock sl (processor->sessionLock);
    EXPECT_EQ (processor->session.presetName, longName);
}

TEST_F (PresetMenuTest, SavingAsksForANameWritesTheFileAndAsksBeforeReplacing)
{
    ASSERT_NE (openEffectsMenu(), nullptr);
    choose ("Save effects as a preset...");
    auto* ask = dialog();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->title, "Save effects as a preset");
    ASSERT_NE (ask->textField, nullptr);
    EXPECT_EQ (ask->textField->getText(), "My effects preset");

    // The private display has no window manager to hand the keyboard back
    // to the window when the menu goes: a click on the field does.
    typeInto (*ask->textField, "  night drive  ");
    stage->pressReturn();
    const auto file = zarn::presets::folder (Kind::effects).getChildFile ("night drive.klvnpreset");
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return file.existsAsFile(); }));
    {
        const juce::ScopedLock sl (processor->sessionLock);
        EXPECT_EQ (processor->session.presetName, "night drive");
        EXPECT_FALSE (processor->session.presetModified);
    }
    juce::String error;
    const auto saved = zarn::presets::fromXmlText (file.loadFileAsString(), processor->parameters, error);
    ASSERT_TRUE (saved.has_value()) << error;
    EXPECT_EQ (saved->kind, Kind::effects);

    // The same name again asks; Cancel leaves the file as it was.
    const auto before = file.loadFileAsString();
    zarn::uitest::automate (*processor, id::fxDrive, 0.95f);
    saveEffectsOverAndWaitFor ("night drive", "Replace the preset?");
    if (HasFatalFailure())
        return;
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).empty(); }));
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (PresetMenuTest, ANewerVersionsPresetOfTheNameIsNeverWrittenOverAndTheUserIsToldFirst)
{
    // A preset a newer version saved under the name the user types: listed
    // as ever, but a save of that name says whose file it is before anything
    // is written, and goes beside it; the newer version's file stays as it
    // was whatever the answer.
    const auto folder = zarn::presets::folder (Kind::effects);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto theirs = folder.getChildFile ("night drive.klvnpreset");
    const std::string newer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvanePreset version=\"2\" kind=\"effects\" name=\"night drive\">\r\n"
                              "  <Param id=\"fxDrive\" value=\"0.4\"/>\r\n  <Chain order=\"delay first\"/>\r\n</KelvanePreset>\r\n";
    ASSERT_TRUE (theirs.replaceWithData (newer.data(), newer.size()));
    const auto unchanged = [&]
    {
        juce::MemoryBlock bytes;
        return theirs.loadFileAsData (bytes) && bytes.toString().toStdString() == newer;
    };
    const auto mine = folder.getChildFile ("night drive (2).klvnpreset");

    for (const auto* key : { "Cancel", "Save beside it" })
    {
        SCOPED_TRACE (key);
        saveEffectsOverAndWaitFor ("night drive", "Saved by a newer Kelvane");
        if (HasFatalFailure())
            return;
        auto* ask = dialogsOn (*window).back();
        EXPECT_EQ (ask->message.getText(),
                   "A preset named \"night drive\" is already there, saved by a newer Kelvane (" + theirs.getFullPathName()
                       + "; format version \"2\", this version reads 1). This version does not write over it: save this one beside it, as night drive (2).klvnpreset?");
        ASSERT_EQ (ask->keys.size(), 2);
        EXPECT_EQ (ask->keys[0]->getButtonText(), "Save beside it");
        EXPECT_EQ (ask->keys[1]->getButtonText(), "Cancel");
        if (juce::String (key) == "Cancel")
        {
            Stage::saveScreenshot (*window, "presets-beside-a-newer-one");
            stage->pressEscape();
        }
        else
        {
            stage->click (*ask->keys[0]);
        }
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return dialogsOn (*window).empty(); }));
        EXPECT_TRUE (unchanged());
        EXPECT_EQ (mine.existsAsFile(), juce::String (key) != "Cancel");
    }

    juce::String error;
    const auto saved = zarn::presets::fromXmlText (mine.loadFileAsString(), processor->parameters, error);
    ASSERT_TRUE (saved.has_value()) << error;
    EXPECT_EQ (saved->name, "night drive");
    const juce::ScopedLock sl (processor->sessionLock);
    EXPECT_EQ (processor->session.presetName, "night drive");
}

TEST_F (PresetMenuTest, ABrokenUserPresetIsRefusedAndChangesNothing)
{
    const auto file = writeUserPreset (Kind::effects, "Broken", id::fxDrive, 0.3f);
    ASSERT_NE (openEffectsMenu(), nullptr);
    file.replaceWithText ("<KelvanePreset version=\"1\" kind=\"effects\" name=\"Broken\"><Param id=\"fxDrive\" value=\"7\"/></KelvanePreset>");
    const auto drive = plainValue (*processor, id::fxDrive);

    choose ("Broken");
    auto* told = dialog();
    ASSERT_NE (told, nullptr);
    EXPECT_EQ (told->title, "Preset not loaded");
    EXPECT_TRUE (told->message.getText().startsWith (file.getFullPathName() + ": "));
    EXPECT_TRUE (told->message.getText().endsWith (". Nothing was changed."));
    EXPECT_EQ (plainValue (*processor, id::fxDrive), drive);
    stage->pressReturn();
}

TEST_F (PresetMenuTest, DeletingAsksAndMovesTheFileToTheTrash)
{
    const auto file = writeUserPreset (Kind::effects, "Old echo", id::fxDelayMix, 0.4f);
    ASSERT_NE (openEffectsMenu(), nullptr);
    choose ("Effects: Old echo", "Delete one of yours");

    auto* ask = dialog();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->title, "Delete the preset?");
    EXPECT_EQ (ask->message.getText(),
               "Delete the effects preset \"Old echo\" (" + file.getFullPathName() + ")? It goes to the trash.");
    stage->click (*ask->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return ! file.exists(); }));

    const auto trash = zarn::trash::folder();
    EXPECT_TRUE (trash.getChildFile ("files").getChildFile ("Old echo.klvnpreset").existsAsFile());
    const auto info = trash.getChildFile ("info").getChildFile ("Old echo.klvnpreset.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.contains ("\nPath=" + file.getFullPathName().replace (" ", "%20") + "\n")) << info;
}

TEST_F (PresetMenuTest, SeveralKindsGiveOnlySubmenusAndNoKindsNoMenu)
{
    zarn::ui::presetmenu::show (window->optionsKey, *processor, {});
    Stage::settle();
    EXPECT_TRUE (menuWindows().empty());

    zarn::ui::presetmenu::show (window->optionsKey, *processor, { Kind::all, Kind::synth, Kind::effects });
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().size() == 1; }));
    const auto texts = menuTexts (*menuWindows().front());
    EXPECT_EQ (texts[0], "Everything");
    EXPECT_TRUE (texts.contains ("Save everything as a preset..."));
    EXPECT_LT (texts.indexOf ("Synth only"), texts.indexOf ("Effects only"));
    EXPECT_FALSE (texts.contains ("Yours"));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));
}
