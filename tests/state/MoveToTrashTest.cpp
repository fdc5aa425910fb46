// Moving files into a freedesktop trash folder: the file under a free name,
// an info file that says where it came from and when, and nothing moved when
// it cannot be.

#include "state/Trash.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test a temporary folder of its own. The trash inside it is only named, not created,
// so moveToTrash() has to make it, and a test can put something else in its place first.
class MoveToTrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile() only picks a free name; the folder itself is made on the next line.
        root = juce::File::createTempFile ("trash-test");
        ASSERT_TRUE (root.createDirectory());
        trash = root.getChildFile ("Trash");
    }

    void TearDown() override { root.deleteRecursively(); }

    // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
    // function returning a File cannot do.
    juce::File fileNamed (const juce::String& folder, const juce::String& name, const juce::String& text)
    {
        const auto f = root.getChildFile (folder).getChildFile (name);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    juce::File root, trash;
};

TEST_F (MoveToTrash, MovesUnderAFreeNameWithAnInfoFileThatPointsBack)
{
    const auto first = fileNamed ("a b", "My preset.klvnpreset", "one");
    const auto second = fileNamed ("c", "My preset.klvnpreset", "two");

    // The order decides the names: the first file keeps its own, and the second finds it taken and
    // gets ".2" before the extension.
    ASSERT_TRUE (zarn::trash::moveToTrash (first, trash));
    ASSERT_TRUE (zarn::trash::moveToTrash (second, trash));
    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());

    EXPECT_EQ (trash.getChildFile ("files/My preset.klvnpreset").loadFileAsString(), "one");
    EXPECT_EQ (trash.getChildFile ("files/My preset.2.klvnpreset").loadFileAsString(), "two");

    const auto info = juce::StringArray::fromLines (trash.getChildFile ("info/My preset.klvnpreset.trashinfo").loadFileAsString());
    ASSERT_GE (info.size(), 3);
    EXPECT_EQ (info[0], "[Trash Info]");
    // Spaces are percent-encoded, so "a b" is stored as a%20b, while the slashes stay.
    EXPECT_EQ (info[1], "Path=" + root.getFullPathName() + "/a%20b/My%20preset.klvnpreset");
    // Compares only the day, since the seconds may differ by now. The length check below covers
    // the time part.
    EXPECT_TRUE (info[2].startsWith ("DeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT"))) << info[2];
    EXPECT_EQ (info[2].length(), juce::String ("DeletionDate=2024-01-31T12:00:00").length());
    EXPECT_TRUE (trash.getChildFile ("info/My preset.2.klvnpreset.trashinfo").existsAsFile());
}

TEST_F (MoveToTrash, NothingMovesWhenTheFileIsMissingOrTheTrashCannotBeMade)
{
    EXPECT_FALSE (zarn::trash::moveToTrash (root.getChildFile ("missing"), trash));

    const auto f = fileNamed ("x", "keep.txt", "keep");
    // A plain file at the trash's path means no folders can be made under it, so the move must
    // fail and leave the source intact.
    ASSERT_TRUE (trash.replaceWithText ("a file where the trash should be"));
    EXPECT_FALSE (zarn::trash::moveToTrash (f, trash));
    EXPECT_EQ (f.loadFileAsString(), "keep");
}

} // namespace
