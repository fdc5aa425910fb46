// The sound-preset menu as the preset bar's name key opens it: its items,
// categories and ticks; saving (file names cleaned, replacing asked), loading
// a user file that has gone bad, deleting into the trash (and for good only
// when asked), and showing the presets folder (or where it is).

#include "PresetsFixture.h"

#include "harness/Opener.h"

#include "engine/presets/FactoryPresets.h"
#include "engine/presets/PresetFiles.h"
#include "ui/kit/SystemOpen.h"
#include "ui/presets/PresetMenu.h"

#include <cmath>
#include <optional>
#include <string>

namespace
{
using zarn::presets::Kind;
using zarn::presets::Preset;
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;
namespace presetmenu = zarn::ui::presetmenu;

// The first kind fills the top level of the menu and the others become ">Synth only" and ">Effects
// only" submenus, so the order matters to the expected outlines. Most tests build a menu of their
// own from this list, find an item's id by its text and pass it to choose, then answer the dialogs
// that follow. Files on disk and the processor's session record are the shared state they check
// afterwards.
const std::vector<Kind> barKinds { Kind::all, Kind::synth, Kind::effects };

/** A user preset file of the kind, as the menu would save it. */
juce::File saveUserPreset (Kind kind, const juce::String& name, KelvaneAudioProcessor& p)
{
    Preset preset;
    preset.name = name;
    preset.kind = kind;
    // The values are the processor's parameters at this moment, so a caller that cares about a
    // value sets it first. The session is not told of the save: a test that needs this preset to
    // count as the loaded one calls presetSaved itself.
    preset.values = zarn::presets::currentValues (kind, p.parameters, *p.soundModel);
    const auto file = zarn::presets::fileFor (kind, name);
    juce::String error;
    // A failed save is recorded as a test failure with its reason, but the path is returned all
    // the same and the calling test goes on.
    EXPECT_TRUE (zarn::presets::save (preset, file, error)) << error;
    return file;
}

/** The value a preset file's text holds for a parameter; NaN when none. */
double valueIn (const juce::String& text, const juce::String& id)
{
    // The closing quote of the id is part of the key, so "cutoff" cannot match a longer id that
    // starts the same way. The value attribute has to follow the id directly. From <Param
    // id="cutoff" value="300"/> the text between key and next quote is 300, which gives 300.0.
    const auto key = "<Param id=\"" + id + "\" value=\"";
    // Without this check a missing parameter would leave an empty text, on which std::stod throws.
    // NaN makes an EXPECT_NEAR on the result fail instead, since no comparison with NaN holds.
    if (! text.contains (key))
        return std::nan ("");
    return std::stod (text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\"", false, false).toStdString());
}

/** The categories' first path segments in order of first appearance. */
juce::StringArray topCategories (Kind kind)
{
    juce::StringArray names;
    // A category such as "Classic filter/Saw" counts as "Classic filter", and one without a slash
    // is taken whole. Presets with no category are skipped because they make no submenu.
    for (const auto& p : zarn::presets::factoryPresets (kind))
        if (p.category.isNotEmpty())
            names.addIfNotAlreadyThere (p.category.upToFirstOccurrenceOf ("/", false, false));
    return names;
}

// Adds to the window fixture a way to the preset bar's name key, which the tests use both as the
// thing to click and as the opener handed to presetmenu::build.
class PresetBarMenuTest : public PresetsWindowTest
{
protected:
    juce::Component& nameKey() { return *window->presetBar.nameKey; }
};

TEST_F (PresetBarMenuTest, ListsEachKindWithItsCategoriesYoursSaveOnlySubmenusDeleteAndFolder)
{
    // Picked by its place in the factory list. The category check below stops the test if a
    // reordered list puts a preset of another category there; the tick on "Acid classic" further
    // down depends on the same preset.
    const auto acidClassic = zarn::presets::factoryPresets (Kind::all)[2];
    ASSERT_EQ (acidClassic.category, "Acid");
    EXPECT_EQ (processor->loadPreset (acidClassic), "");
    saveUserPreset (Kind::all, "Mine", *processor);
    saveUserPreset (Kind::synth, "Acid classic", *processor); // the same name in another kind: not ticked

    // Built after the load and both saves, since the ticks and the user's presets show how things
    // stood at the time of the build.
    const auto opening = presetmenu::build (nameKey(), *processor, barKinds);

    // In an outline, square brackets mark a header, ">" a submenu, "-" a separator, a trailing "*"
    // a tick and a trailing "~" a greyed item. The Acid submenu is ticked itself because the
    // loaded preset is inside it.
    juce::StringArray expected { "[Everything]", "Init" };
    for (const auto& category : topCategories (Kind::all))
        expected.add (">" + category + (category == "Acid" ? "*" : ""));
    // "Mine" is the one entry under "[Yours]", although two presets were saved: the synth one
    // belongs to another kind and shows up in the synth submenu and among the deletions.
    expected.addArray (juce::StringArray { "-", "[Yours]", "Mine", "-", "Save everything as a preset...", "-", ">Synth only", ">Effects only", "-", ">Delete one of yours", "Show the presets folder" });
    EXPECT_EQ (outline (opening.menu), expected);

    const auto* acid = zarn::uitest::subMenuOf (opening.menu, "Acid");
    ASSERT_NE (acid, nullptr);
    EXPECT_TRUE (outline (*acid).contains ("Acid classic*"));
    EXPECT_TRUE (outline (*acid).contains ("Acid rave"));

    // The synth section: no header, nested categories after the top-level
    // presets, the user's synth preset not ticked (the loaded one is of the
    // everything kind), its own save item last.
    const auto* synth = zarn::uitest::subMenuOf (opening.menu, "Synth only");
    ASSERT_NE (synth, nullptr);
    const auto synthLines = outline (*synth);
    EXPECT_EQ (synthLines[0], "Init");
    EXPECT_TRUE (synthLines.contains (">Classic filter"));
    // contains compares whole lines, so a ticked "Acid classic*" would not satisfy this.
    EXPECT_TRUE (synthLines.contains ("Acid classic"));
    EXPECT_EQ (synthLines[synthLines.size() - 1], "Save synth as a preset...");
    const auto* classic = zarn::uitest::subMenuOf (*synth, "Classic filter");
    ASSERT_NE (classic, nullptr);
    EXPECT_TRUE (outline (*classic).contains (">Saw"));

    const auto* deletions = zarn::uitest::subMenuOf (opening.menu, "Delete one of yours");
    ASSERT_NE (deletions, nullptr);
    // One delete submenu serves all the kinds, in the order of barKinds. The kind in front of the
    // name tells apart presets that share a name across kinds.
    EXPECT_EQ (outline (*deletions), (juce::StringArray { "Everything: Mine", "Synth: Acid classic" }));

    // One kind and nothing of the user's: no "only" submenus, no "Yours",
    // and the delete submenu shown greyed.
    const auto effectsOnly = presetmenu::build (nameKey(), *processor, { Kind::effects });
    const auto lines = outline (effectsOnly.menu);
    EXPECT_EQ (lines[0], "[Effects]");
    EXPECT_FALSE (lines.contains ("[Yours]"));
    // Counted from the end, because the number of effect categories above may change. The save
    // item followed at once by the separator and the delete submenu also shows that no "only"
    // submenus come between them.
    EXPECT_EQ (lines[lines.size() - 4], "Save effects as a preset...");
    EXPECT_EQ (lines[lines.size() - 3], "-");
    EXPECT_EQ (lines[lines.size() - 2], ">Delete one of yours~");
    // With no kinds there is nothing to choose from and choose tests as false, so it has to be
    // checked before it is called with such a list.
    EXPECT_FALSE (presetmenu::build (nameKey(), *processor, {}).choose);
}

TEST_F (PresetBarMenuTest, TheNameKeyOpensItAndAChosenPresetLoads)
{
    stage->click (nameKey());
    // A second menu, separate from the one the click opened, used to look the item up by its text.
    // The two match as long as neither the presets nor the session change in between.
    const auto opening = presetmenu::build (nameKey(), *processor, barKinds);
    clickMenuItem (opening.menu, "Init");
    EXPECT_EQ (processor->session.presetName, "Init");

    // Dismissing runs nothing.
    processor->setParameterFromEditor ("cutoff", 400.0f);
    stage->click (nameKey());
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return ! zarn::uitest::menuWindows().empty(); }));
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().empty(); }));
    // Gives a late menu callback time to run; without it the cutoff check could pass before a
    // wrongly chosen preset had been loaded.
    Stage::settle();
    EXPECT_FLOAT_EQ (plain ("cutoff"), 400.0f);
}

TEST_F (PresetBarMenuTest, SavingNamesTheFileAfterTheNameAndAsksBeforeReplacingThatPresetOnly)
{
    const auto opening = presetmenu::build (nameKey(), *processor, barKinds);
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));

    auto* ask = waitForDialog ("Save everything as a preset");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), "The preview synth, the effects, the pedalboard and the kick, as they are now (not the patterns).");
    ASSERT_NE (ask->textField, nullptr);
    EXPECT_EQ (ask->textField->getText(), "My everything preset");
    EXPECT_EQ (keyTexts (*ask), (juce::StringArray { "Save", "Cancel" }));
    ask->textField->setText ("  a/b: c?  ");
    // Changed while the name dialog is open, and expected in the file: the settings are taken when
    // Save is answered, not when the dialog appears.
    processor->setParameterFromEditor ("cutoff", 1234.5f);
    answer (*ask, "Save");

    // The spaces around the name are trimmed and the inner one stays, while "/" becomes %2F, ":"
    // becomes %3A and "?" becomes %3F. The name inside the file and in the session keeps its own
    // characters, so the encoding concerns the file name alone.
    const auto file = zarn::presets::folder (Kind::all).getChildFile ("a%2Fb%3A c%3F.klvnpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("kind=\"all\" name=\"a/b: c?\"")) << text;
    EXPECT_NEAR (valueIn (text, "cutoff"), 1234.5, 0.01);
    EXPECT_EQ (processor->session.presetName, "a/b: c?");
    EXPECT_FALSE (processor->session.presetModified);

    // "ab c" (once cleaned to the same file) is another preset, in its own
    // file: nothing is asked and the first stays as it was.
    const auto before = file.loadFileAsString();
    // The same opening serves for every save in this test, so choosing an item again must work on
    // a menu built before the earlier saves.
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    ask = waitForDialog ("Save everything as a preset");
    ASSERT_NE (ask, nullptr);
    ask->textField->setText ("ab c");
    processor->setParameterFromEditor ("cutoff", 300.0f);
    answer (*ask, "Save");
    const auto other = zarn::presets::folder (Kind::all).getChildFile ("ab c.klvnpreset");
    ASSERT_TRUE (Stage::runUntil ([&] { return other.existsAsFile(); }));
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (processor->session.presetName, "ab c");

    // The same name again: asked, naming the preset and its file; Cancel keeps it.
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    ask = waitForDialog ("Save everything as a preset");
    ask->textField->setText ("a/b: c?");
    processor->setParameterFromEditor ("cutoff", 300.0f);
    answer (*ask, "Save");
    auto* replace = waitForDialog ("Replace the preset?");
    ASSERT_NE (replace, nullptr);
    EXPECT_EQ (replace->message.getText(), "A preset named \"a/b: c?\" is already there (" + file.getFullPathName() + "). Replace it with the settings as they are now?");
    processor->setParameterFromEditor ("cutoff", 5000.0f); // after the name: not in the file
    answer (*replace, "Cancel");
    EXPECT_EQ (file.loadFileAsString(), before);

    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    ask = waitForDialog ("Save everything as a preset");
    ask->textField->setText ("a/b: c?");
    processor->setParameterFromEditor ("cutoff", 300.0f);
    answer (*ask, "Save");
    replace = waitForDialog ("Replace the preset?");
    ASSERT_NE (replace, nullptr);
    // Cutoff was 300 when the name was confirmed and is 5000 when the replacing is confirmed. The
    // file must hold 300, so the settings have to be kept from the first answer through the second
    // question.
    processor->setParameterFromEditor ("cutoff", 5000.0f);
    answer (*replace, "Replace");
    EXPECT_NEAR (valueIn (file.loadFileAsString(), "cutoff"), 300.0, 0.01);
    EXPECT_NEAR (valueIn (other.loadFileAsString(), "cutoff"), 300.0, 0.01);
    EXPECT_EQ (processor->session.presetName, "a/b: c?");

    // Names of other scripts keep their letters, each in its own file.
    for (const auto* name : { "\xd0\x9a\xd0\xb8\xd1\x81\xd0\xbb\xd1\x8b\xd0\xb9", "\xe9\x85\xb8\xe3\x81\xae\xe3\x83\x99" })
    {
        opening.choose (idOf (opening.menu, "Save everything as a preset..."));
        ask = waitForDialog ("Save everything as a preset");
        // The bytes go beyond ASCII, which the plain const char* constructor of juce::String does
        // not take, so they are read as UTF-8 explicitly, here and in the expected file name.
        ask->textField->setText (juce::String::fromUTF8 (name));
        answer (*ask, "Save");
        EXPECT_TRUE (Stage::runUntil ([name] { return zarn::presets::folder (Kind::all).getChildFile (juce::String::fromUTF8 (name) + ".klvnpreset").existsAsFile(); })) << name;
        EXPECT_EQ (dialog(), nullptr);
    }

    // A blank name saves nothing and says nothing.
    const auto files = zarn::presets::folder (Kind::all).getNumberOfChildFiles (juce::File::findFiles);
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    ask = waitForDialog ("Save everything as a preset");
    ask->textField->setText ("   ");
    answer (*ask, "Save");
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (zarn::presets::folder (Kind::all).getNumberOfChildFiles (juce::File::findFiles), files);
}

TEST_F (PresetBarMenuTest, AUserFileThatWentBadIsNotLoadedAndChangesNothing)
{
    const auto file = saveUserPreset (Kind::synth, "Broken", *processor);
    const auto opening = presetmenu::build (nameKey(), *processor, barKinds);
    // The id is fetched while the file is still good. The file is spoiled after the menu is built,
    // so this tests the reading done when the item is chosen.
    const auto id = idOf (*zarn::uitest::subMenuOf (opening.menu, "Synth only"), "Broken");
    ASSERT_GT (id, 0);

    // The root element is never closed, so the text is not well-formed XML.
    ASSERT_TRUE (file.replaceWithText ("<KelvanePreset version=\"1\" kind=\"synth\" name=\"Broken\"><Param id=\"cutoff\" value=\"-5\"/>"));
    processor->setParameterFromEditor ("cutoff", 777.0f);
    // Taken after cutoff is moved to 777, so a load that applied even some of its values, or reset
    // them, would show as a difference.
    const auto before = allValues();
    const auto presetName = processor->session.presetName;

    opening.choose (id);
    auto* notice = waitForDialog ("Preset not loaded");
    ASSERT_NE (notice, nullptr);
    const auto message = notice->message.getText();
    // Just the start and the end of the message are fixed; the reason between them comes from the
    // reader and may be worded freely.
    EXPECT_TRUE (message.startsWith (file.getFullPathName() + ": ")) << message;
    EXPECT_TRUE (message.endsWith (". Nothing was changed.")) << message;
    EXPECT_EQ (keyTexts (*notice), (juce::StringArray { "OK" }));
    EXPECT_EQ (allValues(), before);
    EXPECT_EQ (processor->session.presetName, presetName);
    answer (*notice, "OK");
}

TEST_F (PresetBarMenuTest, DeletingMovesTheFileToTheTrashAndDeletesForGoodOnlyWhenAsked)
{
    const auto loaded = saveUserPreset (Kind::synth, "Loaded", *processor);
    const auto other = saveUserPreset (Kind::effects, "Other", *processor);
    // saveUserPreset writes the file alone. This makes "Loaded" the session's current preset, so
    // the test can show that deleting its file leaves the record as it was.
    processor->presetSaved ({ "Loaded", Kind::synth, {}, false, loaded, {} });

    // Each call builds a fresh menu, since the deletions change what is listed. The opening is
    // gone once the lambda returns, before any dialog is answered, so the questions that follow
    // cannot depend on it.
    auto chooseDelete = [this] (const juce::String& text)
    {
        const auto opening = presetmenu::build (nameKey(), *processor, barKinds);
        opening.choose (idOf (opening.menu, text));
    };

    chooseDelete ("Synth: Loaded");
    auto* ask = waitForDialog ("Delete the preset?");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), "Delete the synth preset \"Loaded\" (" + loaded.getFullPathName() + ")? It goes to the trash.");
    EXPECT_EQ (keyTexts (*ask), (juce::StringArray { "Delete", "Cancel" }));
    answer (*ask, "Delete");

    EXPECT_FALSE (loaded.exists());
    const auto trash = zarn::trash::folder();
    EXPECT_TRUE (trash.getChildFile ("files/Loaded.klvnpreset").existsAsFile());
    const auto info = trash.getChildFile ("info/Loaded.klvnpreset.trashinfo").loadFileAsString();
    // The path is stored percent-encoded, so "/a b" reads "/a%20b". Only spaces are replaced here,
    // which expects the run's own path to hold nothing else that needs encoding. The deletion date
    // varies and is left out of the comparison.
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=" + loaded.getFullPathName().replace (" ", "%20") + "\nDeletionDate=")) << info;
    EXPECT_EQ (processor->session.presetName, "Loaded"); // the record stays

    // A trash that cannot be made: asked before deleting for good.
    trash.deleteRecursively();
    // A plain file where the trash folder belongs keeps its subfolders from being created, which
    // forces the second question.
    ASSERT_TRUE (trash.replaceWithText ("in the way"));
    chooseDelete ("Effects: Other");
    answer (*waitForDialog ("Delete the preset?"), "Delete");
    auto* forGood = waitForDialog ("Delete for good?");
    ASSERT_NE (forGood, nullptr);
    EXPECT_EQ (forGood->message.getText(),
               "\"Other\" could not be moved to the trash (" + other.getFullPathName() + "). Delete it for good? This cannot be undone.");
    answer (*forGood, "Cancel");
    EXPECT_TRUE (other.existsAsFile());

    chooseDelete ("Effects: Other");
    answer (*waitForDialog ("Delete the preset?"), "Delete");
    answer (*waitForDialog ("Delete for good?"), "Delete for good");
    EXPECT_FALSE (other.exists());
    EXPECT_EQ (dialog(), nullptr);
    // Removes the blocking file, so that the trash folder can be made again at this path.
    trash.deleteFile();
}

TEST_F (PresetBarMenuTest, ItemsOfAGoneOpenerDoNothingButTheFolderIsStillShown)
{
    saveUserPreset (Kind::synth, "Mine", *processor);
    auto near = std::make_unique<juce::Component>();
    window->addAndMakeVisible (*near);
    // The opener is destroyed while this menu is still held, as happens when a component goes away
    // under an open menu. The items that load, save or delete must notice that it is gone.
    const auto opening = presetmenu::build (*near, *processor, barKinds);
    near.reset();

    processor->setParameterFromEditor ("cutoff", 777.0f);
    opening.choose (idOf (opening.menu, "Init"));
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    opening.choose (idOf (opening.menu, "Synth: Mine"));
    Stage::settle();
    EXPECT_FLOAT_EQ (plain ("cutoff"), 777.0f);
    EXPECT_EQ (dialog(), nullptr);

    // The one preset saved here is of the synth kind, so this folder has not been made yet, and
    // finding it below proves that the item created it.
    ASSERT_FALSE (zarn::presets::folder (Kind::all).exists());
    opening.choose (idOf (opening.menu, "Show the presets folder"));
    EXPECT_TRUE (zarn::presets::folder (Kind::all).isDirectory());
}

TEST_F (PresetBarMenuTest, ANamePastedWithAControlCharacterSavesAPresetThatReadsBackAndOneTooLongIsRefused)
{
    // ESC pasted into the name: the preset, the list and the saved state all
    // carry U+FFFD in its place, and the state reads back.
    const auto opening = presetmenu::build (nameKey(), *processor, barKinds);
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    auto* ask = waitForDialog ("Save everything as a preset");
    ASSERT_NE (ask, nullptr);
    // XML 1.0 allows no ESC character, not even as a character reference, so a name kept as typed
    // would leave a preset file that cannot be parsed.
    ask->textField->setText (juce::String ("Acid") + juce::String::charToString (0x1b) + "1");
    answer (*ask, "Save");

    const auto kept = "Acid" + juce::String::charToString (0xFFFD) + "1";
    EXPECT_EQ (processor->session.presetName, kept);
    const auto listed = zarn::presets::userPresets (Kind::all);
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed.front().name, kept);
    EXPECT_TRUE (outline (presetmenu::build (nameKey(), *processor, barKinds).menu).contains (kept + "*"));

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // Puts another name into the session record, so the name checked after loading can come from
    // nowhere but the saved state.
    processor->presetSaved ({ "Other", Kind::all, {}, false, {}, {} });
    EXPECT_TRUE (processor->loadSavedState (state.getData(), (int) state.getSize()).isEmpty());
    EXPECT_EQ (processor->session.presetName, kept);

    // A name whose file the reader would refuse for its size: said so, and
    // nothing is written.
    opening.choose (idOf (opening.menu, "Save everything as a preset..."));
    ask = waitForDialog ("Save everything as a preset");
    ASSERT_NE (ask, nullptr);
    // Ten characters repeated 7000 times make 70,000, more than 64 kB for the name alone, whatever
    // else the file holds.
    ask->textField->setText (juce::String::repeatedString ("Acid bass ", 7000));
    answer (*ask, "Save");
    auto* refused = waitForDialog ("Preset not saved");
    ASSERT_NE (refused, nullptr);
    const auto said = refused->message.getText();
    EXPECT_TRUE (said.startsWith ("\"Acid bass Acid bass")) << said;
    EXPECT_TRUE (said.contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6\": the file would be larger than any preset can be (")))) << said;
    EXPECT_TRUE (said.endsWith (" kB; the limit is 64 kB); a shorter name fits.")) << said;
    // The message quotes just the beginning of the name; this bound fails if all 70,000 characters
    // end up in the dialog.
    EXPECT_LT (said.length(), 300);
    Stage::saveScreenshot (*window, "presets-name-too-long");
    answer (*refused, "OK");
    EXPECT_EQ (zarn::presets::userPresets (Kind::all).size(), 1u);
    EXPECT_EQ (processor->session.presetName, kept);
}
} // namespace


// The run's own xdg-open notes what it was given and opens nothing
// (support/PrivateRun.h); without one, or with one that finds no program to
// open the folder with, the window says so and where the folder is.
TEST_F (PresetBarMenuTest, ShowThePresetsFolderOpensItOrSaysWhereItIsWhenItCannot)
{
    const auto presets = zarn::presets::folder (Kind::all).getParentDirectory();
    const auto opened = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("opened");
    using zarn::uitest::OpenerForAWhile;
    // A case without an opener value leaves the run's own xdg-open in place, and any value puts
    // another in its stead. A null why marks the case that must succeed and selects the branch in
    // the loop.
    const struct
    {
        const char* what;
        std::optional<juce::String> opener; // none: the run's own
        const char* why;
    } cases[] = {
        { "an xdg-open that opens it", std::nullopt, nullptr },
        { "no xdg-open", juce::String(), "xdg-open, which opens files and web pages with the desktop's programs, is not installed" },
        { "an xdg-open that finds no program", juce::String ("exit 3"), "the desktop has no program set to open it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the note of what was opened, so that a path left from before cannot pass for this
        // case's result.
        opened.deleteFile();
        // Declared inside the loop so that it is destroyed at the end of each pass, also on
        // continue, and no case's opener lasts into the next. It is optional because the first
        // case must not create one.
        std::optional<OpenerForAWhile> opener;
        if (c.opener.has_value())
            opener.emplace (*c.opener);

        stage->click (nameKey());
        clickMenuItem (presetmenu::build (nameKey(), *processor, barKinds).menu, "Show the presets folder");
        // Holds in all the cases: the folder is made even when nothing can open it, so the place
        // named in the message exists.
        EXPECT_TRUE (presets.isDirectory());

        if (c.why == nullptr)
        {
            // The opener is a separate program and may write its note after the click has
            // returned, hence the waiting. trim drops a line end after the path.
            EXPECT_TRUE (Stage::runUntil ([&]
                                          { return OpenerForAWhile::opened().trim() == presets.getFullPathName(); }));
            Stage::settle();
            EXPECT_EQ (dialog(), nullptr);
            continue;
        }

        auto* told = waitForDialog (zarn::ui::notOpenedTitle);
        ASSERT_NE (told, nullptr) << "nothing said";
        const auto text = told->message.getText();
        EXPECT_TRUE (text.startsWith ("Kelvane could not open the presets folder: ")) << text;
        EXPECT_TRUE (text.contains (c.why)) << text;
        EXPECT_TRUE (text.endsWith ("It is at " + presets.getFullPathName() + ".")) << text;
        // Reading opener here is sound because the one case without a value also has a null why
        // and has already left through continue.
        Stage::saveScreenshot (*window, juce::String ("presets-folder-not-opened-") + (c.opener->isEmpty() ? "no-xdg-open" : "no-program"));
        answer (*told, "OK");
        EXPECT_EQ (dialog(), nullptr);
    }
}
