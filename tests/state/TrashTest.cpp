// Moving files to the trash in the freedesktop layout: the file under a free
// name in files/, an info file saying where it came from, nothing moved when
// it cannot be.

#include "state/Trash.h"

#include <gtest/gtest.h>

namespace
{
struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("trash-test");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};
} // namespace

TEST (Trash, MovesTheFileUnderAFreeNameAndRecordsWhereItCameFrom)
{
    TempFolder temp;
    const auto trash = temp.dir.getChildFile ("Trash");
    const auto place = temp.dir.getChildFile ("My presets");
    place.createDirectory();

    for (int i = 0; i < 2; ++i)
    {
        const auto file = place.getChildFile ("Dub echo.klvnpreset");
        ASSERT_TRUE (file.replaceWithText ("take " + juce::String (i)));
        ASSERT_TRUE (zarn::trash::moveToTrash (file, trash));
        EXPECT_FALSE (file.exists());
    }

    // The second one with the same name gets a number before its extension.
    const auto files = trash.getChildFile ("files");
    EXPECT_EQ (files.getChildFile ("Dub echo.klvnpreset").loadFileAsString(), "take 0");
    EXPECT_EQ (files.getChildFile ("Dub echo.2.klvnpreset").loadFileAsString(), "take 1");

    const auto info = trash.getChildFile ("info").getChildFile ("Dub echo.2.klvnpreset.trashinfo").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (info);
    EXPECT_EQ (lines[0], "[Trash Info]");
    EXPECT_EQ (lines[1], "Path=" + place.getFullPathName().replace (" ", "%20") + "/Dub%20echo.klvnpreset");
    EXPECT_TRUE (lines[2].startsWith ("DeletionDate=")) << lines[2];
    EXPECT_EQ (lines[2].length(), juce::String ("DeletionDate=2026-01-01T00:00:00").length());
}

TEST (Trash, RefusesAMissingFileOrATrashThatCannotBeMade)
{
    TempFolder temp;
    EXPECT_FALSE (zarn::trash::moveToTrash (temp.dir.getChildFile ("gone.klvnpreset"), temp.dir.getChildFile ("Trash")));

    // A plain file where the trash folder should be: nothing is moved.
    const auto blocker = temp.dir.getChildFile ("Blocked");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto file = temp.dir.getChildFile ("keep.klvnpreset");
    ASSERT_TRUE (file.replaceWithText ("kept"));
    EXPECT_FALSE (zarn::trash::moveToTrash (file, blocker));
    EXPECT_EQ (file.loadFileAsString(), "kept");
}
