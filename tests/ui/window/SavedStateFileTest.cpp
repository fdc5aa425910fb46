// The application's "Load a saved state..." (ui/window/SavedStateFile.h): a
// file that holds no saved state leaves the session on screen, keeps nothing
// of its bytes, and the notice says so; the state the application saves when
// it quits and restores when it starts again is the user's session, whole.
// A state that reads is asked about first where the session would be lost,
// and loads as one step that one undo takes back.

#include "WindowFixture.h"

#include "core/PatternText.h"
#include "core/files/NumberText.h"
#include "state/SettingsFile.h"
#include "ui/kit/PanelDialog.h"
#include "ui/window/SavedStateFile.h"

#include <filesystem>

using kelvane::test::patternFrom;
using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
using Deliverable = KelvaneAudioProcessor::Deliverable;
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

juce::MemoryBlock stateOf (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** What the application's window holder does when it quits: the state goes
    to "filterState" in its settings. */
void quitSaving (KelvaneAudioProcessor& p)
{
    zarn::folders::SettingsFile settings (zarn::folders::settingsOptions ("Standalone"));
    settings.setValue ("filterState", stateOf (p).toBase64Encoding());
    EXPECT_TRUE (settings.save());
}

/** And when it starts: the state from "filterState" is restored. */
void startRestoring (KelvaneAudioProcessor& p)
{
    zarn::folders::SettingsFile settings (zarn::folders::settingsOptions ("Standalone"));
    juce::MemoryBlock data;
    if (data.fromBase64Encoding (settings.getValue ("filterState")) && data.getSize() > 0)
        p.setStateInformation (data.getData(), (int) data.getSize());
}

float tempoOf (KelvaneAudioProcessor& p)
{
    auto* tempo = p.parameters.getParameter ("tempo");
    return tempo->convertFrom0to1 (tempo->getValue());
}
} // namespace

TEST_F (MainWindowTest, LoadingFilesThatHoldNoSavedStateLeavesTheSessionWholeAcrossAQuit)
{
    open (Deliverable::application, standalone);

    // A session with edits in many slots, another current slot and tempo.
    for (int slot = 0; slot < 64; slot += 7)
        processor->setSlotPattern (slot, patternFrom (std::to_string (30 + slot % 20) + " 40a - 41s"), "Open file");
    processor->selectSlot (14);
    auto* tempo = processor->parameters.getParameter ("tempo");
    tempo->setValueNotifyingHost (tempo->convertTo0to1 (97.0f));
    // The page settles the shown slot's octave bands when it catches up.
    Stage::settle();
    const auto session = stateOf (*processor);

    const auto scratch = zarn::folders::support().getChildFile ("state files");
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const auto empty = scratch.getChildFile ("empty.state");
    ASSERT_TRUE (empty.replaceWithText ({}));
    ASSERT_EQ (empty.getSize(), 0);

    const juce::File data (KELVANE_TEST_DATA);
    auto files = data.getChildFile ("real/td3-dumps").findChildFiles (juce::File::findFiles, false, "*.syx");
    files.addArray (data.getChildFile ("hostile").findChildFiles (juce::File::findFiles, false, "*.bin"));
    ASSERT_GE (files.size(), 4);
    files.add (empty);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto why = file == empty ? "is empty" : "is not Kelvane XML (bad magic number or unparseable)";
        EXPECT_EQ (zarn::host::loadStateFile (*processor, file),
                   "Not loaded: \"" + file.getFileName() + "\" " + why + ". Your session is unchanged.");
        EXPECT_EQ (stateOf (*processor), session);
        EXPECT_EQ (processor->getCurrentSlot(), 14);
    }

    EXPECT_EQ (zarn::host::loadStateFile (*processor, scratch.getChildFile ("gone.state")),
               "Not loaded: \"gone.state\" could not be read. Your session is unchanged.");

    // A saved state cut off, and a file far too large: said as a person
    // reads sizes.
    const auto cut = scratch.getChildFile ("cut.state");
    ASSERT_TRUE (cut.replaceWithData (session.getData(), 1000));
    EXPECT_EQ (zarn::host::loadStateFile (*processor, cut),
               "Not loaded: \"cut.state\" is a Kelvane state cut short: only 1000 bytes of its " + zarn::text::sizeText ((juce::int64) session.getSize())
                   + " are there. Your session is unchanged.");
    const auto huge = scratch.getChildFile ("huge.state");
    ASSERT_TRUE (huge.create().wasOk());
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), 73400320); // sparse: nothing is written
    EXPECT_EQ (zarn::host::loadStateFile (*processor, huge),
               "Not loaded: \"huge.state\" is larger than any saved state can be (70 MB; the limit is 64 MB). Your session is unchanged.");
    EXPECT_EQ (stateOf (*processor), session);
    huge.deleteFile();

    // The window adds no notice of its own to the application's.
    Stage::runFor (100);
    EXPECT_TRUE (zarn::uitest::dialogsOn (*window).empty());

    quitSaving (*processor);
    open (Deliverable::application, standalone);
    startRestoring (*processor);

    EXPECT_EQ (stateOf (*processor), session);
    EXPECT_EQ (processor->getCurrentSlot(), 14);
    EXPECT_NEAR (tempoOf (*processor), 97.0f, 0.01f);
    for (int slot = 0; slot < 64; slot += 7)
        EXPECT_TRUE (processor->isSlotUsed (slot)) << slot;
    Stage::runFor (100);
    EXPECT_TRUE (zarn::uitest::dialogsOn (*window).empty());

    // A state the application saved loads, and replaces the session.
    const auto saved = scratch.getChildFile ("saved.state");
    {
        const auto other = zarn::uitest::makeProcessor (midi, Deliverable::application, standalone);
        other->setSlotPattern (3, patternFrom ("24 36"), "Open file");
        ASSERT_TRUE (saved.replaceWithData (stateOf (*other).getData(), stateOf (*other).getSize()));
    }
    EXPECT_EQ (zarn::host::loadStateFile (*processor, saved), "");
    EXPECT_TRUE (processor->isSlotUsed (3));
    EXPECT_FALSE (processor->isSlotUsed (14));
}

// Loading a saved state over the main window: asked first where the session
// holds work the load would lose; nothing asked where the session is the
// file's own, or the one last saved to or loaded from a file; a file that
// does not read is told and changes nothing. The load is one step that one
// undo takes back whole.
TEST_F (MainWindowTest, LoadingAStateAsksFirstWhereTheSessionWouldBeLostAndOneUndoTakesItBack)
{
    open (Deliverable::application, standalone);
    const auto scratch = zarn::folders::support().getChildFile ("load questions");
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const auto file = scratch.getChildFile ("saved.state");
    {
        const auto other = zarn::uitest::makeProcessor (midi, Deliverable::application, standalone);
        other->setSlotPattern (3, patternFrom ("24 36"), "Open file");
        other->selectSlot (3);
        const auto blob = stateOf (*other);
        ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
    }

    processor->setSlotPattern (14, patternFrom ("30 40a - 41s"), "Open file");
    Stage::settle();
    const auto mine = stateOf (*processor);
    juce::MemoryBlock told;
    const auto keep = [&told] (const juce::MemoryBlock& loaded)
    { told = loaded; };

    // Asked; Escape and "Cancel" keep everything.
    for (const auto byEscape : { true, false })
    {
        auto* question = zarn::host::askToLoadStateFile (*window, file, {}, keep);
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->title, zarn::host::loadTitle);
        EXPECT_TRUE (question->message.getText().startsWith ("\"saved.state\" takes the place of this session"));
        if (byEscape)
        {
            Stage::saveScreenshot (*window, "window-load-question");
            stage->pressEscape();
        }
        else
        {
            stage->click (*question->keys[1]);
        }
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return zarn::uitest::dialogsOn (*window).empty(); }));
        EXPECT_EQ (stateOf (*processor), mine);
        EXPECT_TRUE (told.isEmpty());
    }

    // "Load": the file's session, and one undo gives this one back whole.
    auto* question = zarn::host::askToLoadStateFile (*window, file, {}, keep);
    ASSERT_NE (question, nullptr);
    stage->click (*question->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return zarn::uitest::dialogsOn (*window).empty(); }));
    EXPECT_TRUE (processor->isSlotUsed (3));
    EXPECT_FALSE (processor->isSlotUsed (14));
    EXPECT_EQ (processor->getCurrentSlot(), 3);
    ASSERT_TRUE (Stage::runUntil ([&told]
                                  { return ! told.isEmpty(); }));
    EXPECT_TRUE (zarn::host::holdsState (*processor, told)) << "told the session loaded, as the window shows it";
    const auto loaded = told;
    EXPECT_EQ (processor->undo(), "Undo: Load saved state");
    Stage::settle();
    EXPECT_EQ (stateOf (*processor), mine);

    // Nothing to lose: the session is the one last saved or loaded (and so
    // kept in a file), or the file's own. Loaded at once, one undo each.
    told.reset();
    EXPECT_EQ (zarn::host::askToLoadStateFile (*window, file, mine, keep), nullptr);
    EXPECT_TRUE (processor->isSlotUsed (3));
    ASSERT_TRUE (Stage::runUntil ([&told]
                                  { return ! told.isEmpty(); }));
    const auto asLoaded = scratch.getChildFile ("as loaded.state");
    ASSERT_TRUE (asLoaded.replaceWithData (loaded.getData(), loaded.getSize()));
    EXPECT_EQ (zarn::host::askToLoadStateFile (*window, asLoaded, {}, keep), nullptr) << "loading the session it holds asks nothing";
    EXPECT_TRUE (zarn::uitest::dialogsOn (*window).empty());
    EXPECT_EQ (processor->undo(), "Undo: Load saved state");
    EXPECT_EQ (processor->undo(), "Undo: Load saved state");
    Stage::settle();
    EXPECT_EQ (stateOf (*processor), mine);

    // A file that does not read is told, and changes nothing.
    const auto notAState = scratch.getChildFile ("notes.txt");
    ASSERT_TRUE (notAState.replaceWithText ("not a state"));
    auto* notice = zarn::host::askToLoadStateFile (*window, notAState, mine, keep);
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->title, zarn::host::stateNotLoadedTitle);
    EXPECT_EQ (notice->message.getText(), "Not loaded: \"notes.txt\" is not Kelvane XML (bad magic number or unparseable). Your session is unchanged.");
    PanelDialog::closeAll (*window);
    EXPECT_EQ (stateOf (*processor), mine);
}

TEST (StateChooser, OffersAFileNameInAFolderThatExists)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = home.getChildFile ("Documents");
    const auto kept = home.getChildFile ("states");
    documents.deleteRecursively();
    kept.deleteRecursively();
    ASSERT_TRUE (kept.createDirectory().wasOk());
    const auto there = kept.getChildFile ("mine.state");
    ASSERT_TRUE (there.replaceWithText ("x"));
    const auto goneFile = kept.getChildFile ("gone.state");
    const auto goneFolder = home.getChildFile ("gone/old.state");

    const struct
    {
        const char* what;
        bool documentsThere;
        juce::File last;
        juce::File save, load;
    } cases[] = {
        // A home without a Documents folder: never the folder's own name.
        { "nothing chosen yet, no Documents", false, {}, home.getChildFile ("Kelvane state"), home },
        { "nothing chosen yet", true, {}, documents.getChildFile ("Kelvane state"), documents },
        { "the last file", true, there, there, there },
        { "the last file, since removed", true, goneFile, goneFile, kept },
        { "a folder since removed", false, goneFolder, home.getChildFile ("Kelvane state"), home },
        { "a folder chosen", true, kept, documents.getChildFile ("Kelvane state"), documents },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.documentsThere)
            ASSERT_TRUE (documents.createDirectory().wasOk());
        else
            documents.deleteRecursively();
        EXPECT_EQ (zarn::host::stateChooserStart (c.last, true), c.save);
        EXPECT_EQ (zarn::host::stateChooserStart (c.last, false), c.load);
    }
    kept.deleteRecursively();
}
