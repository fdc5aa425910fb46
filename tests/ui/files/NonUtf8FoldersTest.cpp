// Folders holding file names that are not UTF-8 text, through the
// framework's file chooser (as every chooser of the program opens it) and the
// copy of the TB-03 drive's files. Run under AddressSanitizer too
// (scripts/sanitize.sh address): such a name once overflowed the heap.

#include "harness/Menus.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "support/NonUtf8Names.h"
#include "ui/pattern/PageFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using zarn::uitest::chooserOnScreen;
using zarn::uitest::findIn;
using zarn::uitest::Stage;

namespace
{
using zarn::test::hostileStems;
using zarn::test::pathOf;

void plant (const juce::File& folder)
{
    const auto dir = pathOf (folder);
    std::filesystem::create_directories (dir);
    for (const auto& stem : hostileStems)
    {
        std::ofstream (dir / (stem + ".syx"), std::ios::binary) << "hostile";
        std::filesystem::create_directories (dir / (stem + " folder"));
    }
}

class Host final : public juce::Component
{
public:
    Host() { setSize (600, 400); }
};

class NonUtf8Folders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("non-utf8-names");
        folder.deleteRecursively();
        plant (folder);
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    juce::File folder;
};
} // namespace

TEST_F (NonUtf8Folders, TheFileChooserListsTheRestAndOpensWhatIsPicked)
{
    Host host;
    Stage stage (host);
    const auto good = folder.getChildFile ("pattern.syx");
    ASSERT_TRUE (good.replaceWithText ("the pattern"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());

    juce::FileChooser chooser ("Open a pattern", folder, "*.syx");
    juce::File result;
    bool answered = false;
    chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [&] (const juce::FileChooser& fc)
                         {
                             result = fc.getResult();
                             answered = true;
                         });
    ASSERT_TRUE (Stage::runUntil ([] { return chooserOnScreen() != nullptr; }));
    auto* box = chooserOnScreen();
    auto* list = findIn<juce::ListBox> (*box);
    ASSERT_NE (list, nullptr);

    // The folder "sub" and the file: every name that is not text is left out.
    ASSERT_TRUE (Stage::runUntil ([list] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 2; }));
    Stage::saveScreenshot (*box, "file-chooser-non-utf8-names");

    // The user picks the file with the mouse.
    auto* browser = findIn<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    for (int r = 0; r < 2 && browser->getHighlightedFile() != good; ++r)
    {
        const auto* row = list->getComponentForRowNumber (r);
        ASSERT_NE (row, nullptr);
        stage.click (*row);
        Stage::runUntil ([browser] { return browser->getHighlightedFile() != juce::File(); });
    }
    ASSERT_EQ (browser->getHighlightedFile(), good);
    auto* open = findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (Stage::runUntil ([open] { return open->isEnabled(); }));
    stage.click (*open);
    ASSERT_TRUE (Stage::runUntil ([&] { return answered; }));
    EXPECT_EQ (result, good);
    EXPECT_EQ (result.loadFileAsString(), "the pattern");

    // A folder chooser lists the folders the same way.
    juce::FileChooser folders ("Choose a folder", folder, {});
    answered = false;
    folders.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, [&] (const juce::FileChooser&) { answered = true; });
    ASSERT_TRUE (Stage::runUntil ([] { return chooserOnScreen() != nullptr; }));
    auto* folderList = findIn<juce::ListBox> (*chooserOnScreen());
    ASSERT_NE (folderList, nullptr);
    ASSERT_TRUE (Stage::runUntil ([folderList] { return folderList->getModel() != nullptr && folderList->getModel()->getNumRows() == 1; }));
    stage.pressEscape();
    ASSERT_TRUE (Stage::runUntil ([&] { return answered && chooserOnScreen() == nullptr; }));
}

TEST_F (NonUtf8Folders, TheTB03DrivesFilesAreCopiedWithEveryNameAsItStands)
{
    // The copy made before anything is written to the drive keeps every
    // file, whatever bytes its name holds.
    const auto dest = folder.getSiblingFile ("non-utf8-names-copy");
    dest.deleteRecursively();
    ASSERT_TRUE (zarn::pagefiles::copyFolderFiles (folder, dest));
    size_t copied = 0;
    for (const auto& entry : std::filesystem::directory_iterator (pathOf (dest)))
    {
        ++copied;
        std::ifstream in (entry.path(), std::ios::binary);
        std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        EXPECT_EQ (bytes, "hostile");
    }
    EXPECT_EQ (copied, hostileStems.size());
    dest.deleteRecursively();
}
