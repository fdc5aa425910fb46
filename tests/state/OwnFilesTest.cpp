// The program's own files in the support folder (the settings file, the
// default calibration) where they cannot simply be written: a symbolic link
// to a file not made yet, a folder that may not be written, a linked file
// that does not read. Each save goes where the link points, or the link
// stays and the user is told why, once; nothing the user had is lost.

#include "state/AppFolders.h"
#include "state/Calibration.h"
#include "state/SettingsFile.h"
#include "state/SharedSettings.h"

#include "PeerProcess.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace zarn::folders;

namespace
{
namespace fs = std::filesystem;

std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString().toStdString();
}

std::string linkText (const juce::File& link)
{
    std::error_code error;
    return fs::read_symlink (link.getFullPathName().toStdString(), error).string();
}

void makeLink (const juce::File& link, const std::string& target)
{
    std::error_code error;
    fs::create_symlink (target, link.getFullPathName().toStdString(), error);
    ASSERT_FALSE (error) << error.message();
}

const zarn::Calibration mine { 120.0f, 3000.0f, 0.0f, 2.0f, 0.0f, 1.0f };

/** One of the program's own files, saved as the program saves it. */
struct Own
{
    const char* name;
    /** Saves something of this test's; whether the save says it wrote. */
    std::function<bool (const juce::File&, int round)> save;
    /** Whether the file read at `file` holds what save() wrote in `round`. */
    std::function<bool (const juce::File&, int round)> holds;
};

const std::vector<Own>& ownFiles()
{
    static const std::vector<Own> files {
        { "Kelvane.settings",
          [] (const juce::File& f, int round)
          {
              SettingsFile settings (f, settingsOptions ("Kelvane"));
              return setSetting (settings, "round", round);
          },
          [] (const juce::File& f, int round)
          { return SettingsFile (f, settingsOptions ("Kelvane")).getValue ("round") == juce::String (round); } },
        { "Default calibration.klvncal",
          [] (const juce::File& f, int round)
          {
              auto c = mine;
              c.cutoffHighHz += (float) round;
              juce::String error;
              return zarn::calibration::saveDefault (c, f, error);
          },
          [] (const juce::File& f, int round)
          {
              auto c = mine;
              c.cutoffHighHz += (float) round;
              return zarn::calibration::loadDefault (f) == c;
          } },
    };
    return files;
}

class OwnFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home = juce::File ("~").getChildFile ("own").getChildFile (info->name());
        support = home.getChildFile ("support");
        elsewhere = home.getChildFile ("elsewhere");
        ASSERT_TRUE (support.createDirectory().wasOk());
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        (void) takeFileNotices();
    }

    void TearDown() override
    {
        removeLockFile (settingsLockName (support.getChildFile ("Kelvane.settings")));
        home.deleteRecursively();
    }

    juce::File home, support, elsewhere;
};
} // namespace

TEST_F (OwnFilesTest, ALinkToAFileNotMadeYetIsWrittenThroughAndStaysALink)
{
    // The user keeps the file elsewhere and links it in before it exists:
    // the save makes the file the link names, by an absolute or a relative
    // target, or at the end of a chain of links; the link stays as it was.
    struct Way
    {
        const char* name;
        std::function<std::string (const Own&)> target; // the link's text
        juce::File end;
    };
    for (const auto& own : ownFiles())
    {
        const auto end = elsewhere.getChildFile (own.name);
        const std::vector<Way> ways {
            { "absolute", [&] (const Own&)
              { return end.getFullPathName().toStdString(); },
              end },
            { "relative", [&] (const Own&)
              { return "../elsewhere/" + std::string (own.name); },
              end },
            { "a chain of links",
              [&] (const Own&)
              {
                  const auto middle = elsewhere.getChildFile ("middle");
                  makeLink (middle, "deeper/" + std::string (own.name));
                  EXPECT_TRUE (elsewhere.getChildFile ("deeper").createDirectory().wasOk());
                  return middle.getFullPathName().toStdString();
              },
              elsewhere.getChildFile ("deeper").getChildFile (own.name) },
        };
        for (const auto& way : ways)
        {
            SCOPED_TRACE (std::string (own.name) + ", " + way.name);
            const auto link = support.getChildFile (own.name);
            const auto text = way.target (own);
            makeLink (link, text);
            ASSERT_FALSE (way.end.exists());

            for (int round = 1; round <= 3; ++round)
            {
                EXPECT_TRUE (own.save (link, round));
                EXPECT_TRUE (link.isSymbolicLink());
                EXPECT_EQ (linkText (link), text) << "the link is left as it was";
                EXPECT_TRUE (way.end.existsAsFile());
                EXPECT_TRUE (own.holds (way.end, round)) << "the file the link points to holds the save";
            }
            EXPECT_TRUE (takeFileNotices().empty());

            link.deleteFile();
            elsewhere.deleteRecursively();
            ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        }
    }
}

TEST_F (OwnFilesTest, ALinkThatCannotBeWrittenThroughStaysAndTheUserIsToldWhyOnce)
{
    // A link to a file in a folder that is not there (a drive not mounted,
    // a folder since removed) and a loop of links: no folder is made at the
    // far end, the link is left as it was, and three saves tell it once.
    for (const auto& own : ownFiles())
    {
        const auto link = support.getChildFile (own.name);
        const auto unmounted = home.getChildFile ("media").getChildFile ("stick");
        struct Case
        {
            const char* name;
            std::string target;
            juce::String why;
        };
        const std::vector<Case> cases {
            { "missing folder", unmounted.getChildFile (own.name).getFullPathName().toStdString(), "it is a link to " + unmounted.getChildFile (own.name).getFullPathName() + ", and the folder " + unmounted.getFullPathName() + " is not there" },
            { "loop", link.getFullPathName().toStdString(), "it is a link, and the links it leads to go round in a circle" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (own.name) + ", " + c.name);
            makeLink (link, c.target);
            for (int round = 1; round <= 3; ++round)
            {
                EXPECT_FALSE (own.save (link, round));
                EXPECT_EQ (linkText (link), c.target);
            }
            EXPECT_FALSE (unmounted.getParentDirectory().exists()) << "no folder made at the far end of a link";

            const auto notices = takeFileNotices();
            ASSERT_EQ (notices.size(), 1u) << "told once";
            EXPECT_EQ (notices[0].title, "Settings not saved");
            EXPECT_TRUE (notices[0].line.startsWith ("Kelvane cannot save " + juce::String (own.name == juce::String ("Kelvane.settings") ? "its settings file " : "the default calibration ")
                                                     + link.getFullPathName() + " (" + c.why + "). It is left as it is, and "))
                << notices[0].line;
            ASSERT_TRUE (link.deleteFile());
        }
    }
}

TEST_F (OwnFilesTest, AFolderThatMayNotBeWrittenIsToldOnceAndTheFilesStayAsTheyWere)
{
    // A good settings file and default calibration on a read-only mount: no
    // save can write them. The user is told once per file which file and
    // why; the files stay as they were, byte for byte; what the user changes
    // lasts while the program runs, and is saved once the folder can be
    // written again.
    const auto settingsPath = support.getChildFile ("Kelvane.settings");
    const auto calibrationPath = support.getChildFile ("Default calibration.klvncal");
    {
        SettingsFile settings (settingsPath, settingsOptions ("Kelvane"));
        ASSERT_TRUE (setSetting (settings, "showTooltips", "1"));
        juce::String error;
        ASSERT_TRUE (zarn::calibration::saveDefault (mine, calibrationPath, error)) << error;
    }
    const auto settingsBefore = bytesOf (settingsPath);
    const auto calibrationBefore = bytesOf (calibrationPath);

    zarn::test::ReadOnlyFolder readOnly (support);
    if (! readOnly.holds())
        GTEST_SKIP() << readOnly.why();
    std::cout << "made read-only with " << readOnly.way() << "\n";

    SettingsFile settings (settingsPath, settingsOptions ("Kelvane"));
    const char* const keys[] = { "askUnsetScale", "panelColour", "learnIgnoresNotes" };
    for (const auto* key : keys)
    {
        EXPECT_FALSE (setSetting (settings, key, "0"));
        juce::String error;
        EXPECT_FALSE (zarn::calibration::saveDefault ({ 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }, calibrationPath, error));
        EXPECT_EQ (error, "could not write " + calibrationPath.getFullPathName());
    }
    for (const auto* key : keys)
        EXPECT_EQ (settings.getValue (key), "0") << key << ": kept while the program runs";
    EXPECT_EQ (settings.getValue ("showTooltips"), "1");

    EXPECT_EQ (bytesOf (settingsPath), settingsBefore);
    EXPECT_EQ (bytesOf (calibrationPath), calibrationBefore);
    EXPECT_EQ (support.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2) << "nothing beside them";

    const auto notices = takeFileNotices();
    ASSERT_EQ (notices.size(), 2u) << "once per file";
    EXPECT_EQ (notices[0].title, "Settings not saved");
    EXPECT_TRUE (notices[0].line.startsWith ("Kelvane cannot save its settings file " + settingsPath.getFullPathName() + " (could not write in the folder "
                                             + support.getFullPathName() + ": "))
        << notices[0].line;
    EXPECT_TRUE (notices[0].line.endsWith ("). It is left as it is, and settings you change here are kept only until Kelvane closes.")) << notices[0].line;
    EXPECT_EQ (notices[1].title, "Settings not saved");
    EXPECT_TRUE (notices[1].line.startsWith ("Kelvane cannot save the default calibration " + calibrationPath.getFullPathName() + " (could not write in the folder "))
        << notices[1].line;
    EXPECT_TRUE (notices[1].line.endsWith ("). It is left as it is, and new instances start with the default calibration saved before.")) << notices[1].line;
    if (readOnly.way() == "a read-only bind mount")
    {
        EXPECT_TRUE (notices[0].line.contains (": read-only file system)")) << notices[0].line;
    }

    // Writable again: the next change saves what waited with it.
    readOnly.release();
    ASSERT_TRUE (setSetting (settings, "windowX", "10"));
    SettingsFile after (settingsPath, settingsOptions ("Kelvane"));
    for (const auto* key : keys)
        EXPECT_EQ (after.getValue (key), "0") << key;
    EXPECT_EQ (after.getValue ("windowX"), "10");
    EXPECT_EQ (after.getValue ("showTooltips"), "1");
    EXPECT_TRUE (takeFileNotices().empty());
}

TEST_F (OwnFilesTest, ALinkedFileThatDoesNotReadIsKeptAsideWhereItPointsAndTheLinkStays)
{
    // What the link points to is what did not read: it goes aside in its own
    // folder, byte for byte, and the link stays; what is saved then goes
    // where the link points, as for a link to a file not made yet.
    for (const auto& own : ownFiles())
    {
        SCOPED_TRACE (own.name);
        const auto target = elsewhere.getChildFile (own.name);
        const std::string damaged = "<?xml version=\"1.0\"?>\r\n<PROPERTIES><VALUE name=\"a\" val=\"1\"/><KelvaneCalibration";
        ASSERT_TRUE (target.replaceWithData (damaged.data(), damaged.size()));
        const auto link = support.getChildFile (own.name);
        makeLink (link, "../elsewhere/" + std::string (own.name));

        if (own.name == juce::String ("Kelvane.settings"))
        {
            EXPECT_FALSE (SettingsFile (link, settingsOptions ("Kelvane")).isValidFile());
        }
        else
        {
            EXPECT_TRUE (zarn::calibration::loadDefault (link) == zarn::calibration::factory()[0].calibration);
        }

        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (linkText (link), "../elsewhere/" + std::string (own.name));
        const auto aside = elsewhere.findChildFiles (juce::File::findFiles, false, juce::File (own.name).getFileNameWithoutExtension() + " (not read *)*");
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (bytesOf (aside[0]), damaged) << "kept byte for byte beside what the link points to";
        for (const auto& entry : fs::directory_iterator (support.getFullPathName().toStdString()))
            EXPECT_TRUE (entry.is_symlink()) << entry.path() << ": no plain file in the link's place";

        const auto notices = takeFileNotices();
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].title, "File kept aside");
        EXPECT_TRUE (notices[0].line.endsWith ("The file is kept as it was: " + aside[0].getFullPathName())) << notices[0].line;

        EXPECT_TRUE (own.save (link, 1));
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_TRUE (own.holds (target, 1));
        EXPECT_EQ (bytesOf (aside[0]), damaged);
        EXPECT_TRUE (takeFileNotices().empty());
    }
}

TEST_F (OwnFilesTest, ALinkedFileThatDoesNotReadInAFolderThatMayNotBeWrittenStaysAndIsNeverWrittenOver)
{
    const auto target = elsewhere.getChildFile ("Kelvane.settings");
    const std::string damaged = "<PROPERTIES><VALUE name=\"a\" val=\"1\"/";
    ASSERT_TRUE (target.replaceWithData (damaged.data(), damaged.size()));
    const auto link = support.getChildFile ("Kelvane.settings");
    makeLink (link, target.getFullPathName().toStdString());

    zarn::test::ReadOnlyFolder readOnly (elsewhere);
    if (! readOnly.holds())
        GTEST_SKIP() << readOnly.why();

    for (int round = 1; round <= 3; ++round)
    {
        SettingsFile settings (link, settingsOptions ("Kelvane"));
        EXPECT_FALSE (settings.isValidFile());
        EXPECT_FALSE (setSetting (settings, "b", round));
    }
    EXPECT_EQ (bytesOf (target), damaged);
    EXPECT_EQ (linkText (link), target.getFullPathName().toStdString());
    const auto notices = takeFileNotices();
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].title, "File not read");
    EXPECT_TRUE (notices[0].line.contains (" nor move it aside (")) << notices[0].line;
}
