#include "state/SettingsFile.h"
#include "state/AppFolders.h"
#include "state/SharedSettings.h"
#include "support/Damage.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using zarn::folders::SettingsFile;

namespace
{
juce::PropertiesFile::Options options (int msBeforeSaving = -1)
{
    auto o = zarn::folders::settingsOptions ("Kelvane");
    o.millisecondsBeforeSaving = msBeforeSaving;
    return o;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File ("~").getChildFile ("settings").getChildFile (info->name());
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

// Values of every kind a settings file holds: plain text, text that needs
// escaping, and values that are XML documents (stored as child elements).
const std::pair<const char*, const char*> values[] = {
    { "showTooltips", "1" },
    { "panelColour", "FF102030" },
    { "name", "Acid & \"more\" <live>\n\ttabbed\r\nline" },
    { "userScales", "<Scales><Scale name=\"Minor &amp; more\" notes=\"0 2 3 5 7 8 10\"/></Scales>" },
    { "defaultToolSettings", "<?xml version=\"1.0\"?>\n<Editor weight0=\"50\">text</Editor>" },
    { "empty", "" },
};
} // namespace

TEST_F (SettingsFileTest, WritesTheFrameworksBytesAndReadsItsFilesAlike)
{
    const auto theirs = folder.getChildFile ("theirs.settings");
    const auto mine = folder.getChildFile ("mine.settings");
    {
        juce::PropertiesFile reference (theirs, options());
        SettingsFile ours (mine, options());
        for (const auto& [key, value] : values)
        {
            reference.setValue (key, value);
            ours.setValue (key, value);
        }
        ASSERT_TRUE (reference.save());
        ASSERT_TRUE (ours.save());
    }
    EXPECT_EQ (bytesOf (mine), bytesOf (theirs));

    // The framework's reading of its own file is the reference here; the
    // program never lets it read one.
    juce::PropertiesFile reference (theirs, options());
    SettingsFile ours (theirs, options());
    EXPECT_TRUE (ours.isValidFile());
    EXPECT_EQ (ours.getAllProperties(), reference.getAllProperties());
    EXPECT_EQ (ours.getValue ("name"), values[2].second);
}

TEST_F (SettingsFileTest, HostileFilesAndValuesAreReadSafely)
{
    const auto file = folder.getChildFile ("Kelvane.settings");
    SettingsFile settings (file, options());
    settings.setValue ("kept", "yes");

    // Documents that hang or overread the framework's parser are refused,
    // and the values in memory stay.
    for (const auto* text : { "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><?p?>x</PROPERTIES>", "<PROPERTIES>&#x", "<a>&<b>&#x;</a>", "<OTHER/>" })
    {
        ASSERT_TRUE (file.replaceWithText (text));
        const bool read = settings.reload();
        EXPECT_EQ (read, juce::String (text).startsWith ("<PROPERTIES><VALUE")) << text;
        EXPECT_EQ (settings.getValue ("kept"), "yes") << text;
    }
    EXPECT_EQ (settings.getValue ("a"), "1");

    // A value that is XML though stored as text comes back in the writer's
    // layout; one that begins like XML but is not is left out.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"x\" val=\"&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;\"/>"
                                       "<VALUE name=\"y\" val=\"&lt;a&gt;&amp;#x\"/><VALUE name=\"z\" val=\"&lt;b/&gt;tail\"/>"
                                       "<VALUE name=\"mixed\"><a>x<b><c/></b></a></VALUE></PROPERTIES>"));
    ASSERT_TRUE (settings.reload());
    EXPECT_EQ (settings.getValue ("mixed"), "<a>x<b><c/></b></a>"); // once a crash in the framework's writer
    EXPECT_EQ (settings.getValue ("x"), "<a>x</a>");
    EXPECT_FALSE (settings.containsKey ("y")) << "damaged XML is never handed to the framework's parser";
    EXPECT_FALSE (settings.containsKey ("z"));

    ASSERT_TRUE (settings.save());
    SettingsFile again (file, options());
    EXPECT_EQ (again.getAllProperties(), settings.getAllProperties());
}

TEST_F (SettingsFileTest, WhateverItReadsASaveGivesBackExactly)
{
    // Line ends and tabs in element text and attribute values, written as
    // they stand and as references: the framework's writer puts a carriage
    // return in text as it stands, which reads back as a line feed. The seed
    // is printed; KELVANE_SETTINGS_SEED runs another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_SETTINGS_SEED", 20260415u);
    juce::Random random ((juce::int64) seed);

    const char* pieces[] = { "\r", "\n", "\r\n", "&#13;", "&#10;", "&#xD;&#xA;", "\t", "&#9;", " ", "x", ";", "&amp;", "&lt;", "\xc3\xa9" };
    const auto randomText = [&]
    {
        std::string text;
        for (int n = random.nextInt (8); --n >= 0;)
            text += pieces[random.nextInt ((int) std::size (pieces))];
        return text;
    };

    std::vector<juce::MemoryBlock> documents;
    juce::MemoryBlock fixture;
    ASSERT_TRUE (juce::File (KELVANE_TEST_DATA).getChildFile ("hostile/settings-carriage-return-in-element-text.settings").loadFileAsData (fixture));
    documents.push_back (fixture);
    for (int d = 0; d < 300; ++d)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";
        for (int v = random.nextInt (4); v >= 0; --v)
        {
            text += "  <VALUE name=\"k" + std::to_string (v) + "\"";
            if (random.nextBool())
                text += " val=\"" + randomText() + "\"/>\r\n";
            else
                text += "><Scales a=\"" + randomText() + "\">" + randomText() + "<S>" + randomText() + "</S>" + randomText() + "</Scales></VALUE>\r\n";
        }
        text += "</PROPERTIES>\r\n";
        documents.emplace_back (text.data(), text.size());
    }

    const auto file = folder.getChildFile ("read.settings");
    const auto copy = folder.getChildFile ("written.settings");
    for (size_t d = 0; d < documents.size(); ++d)
    {
        SCOPED_TRACE ("document " + std::to_string (d) + ": " + documents[d].toString().toStdString());
        ASSERT_TRUE (file.replaceWithData (documents[d].getData(), documents[d].getSize()));
        SettingsFile read (file, options());
        ASSERT_TRUE (read.isValidFile());

        copy.deleteFile();
        {
            SettingsFile written (copy, options());
            for (int i = 0; i < read.getAllProperties().size(); ++i)
                written.setValue (read.getAllProperties().getAllKeys()[i], read.getAllProperties().getAllValues()[i]);
            ASSERT_TRUE (written.save());
        }
        SettingsFile again (copy, options());
        EXPECT_EQ (again.getAllProperties(), read.getAllProperties());
    }

    // The fixture's value keeps its carriage return, in a form that reads
    // back as one.
    ASSERT_TRUE (file.replaceWithData (fixture.getData(), fixture.getSize()));
    EXPECT_EQ (SettingsFile (file, options()).getValue ("useres"), "<Scales>;&#13;  </Scales>");
}

TEST_F (SettingsFileTest, AnXmlValueTheFrameworkWroteWithACharacterXmlCannotCarryReadsBack)
{
    // The framework's standalone window stores its audio setup with the
    // framework's writer, which puts a control character of a device name in
    // as a reference no XML reader takes. It reads back as U+FFFD, in the
    // one-line layout, beside the other settings; so does such a value in a
    // file an earlier version saved.
    const auto file = folder.getChildFile ("Kelvane.settings");
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", juce::String ("Card\x1b") + juce::String::charToString (0xFFFE) + "1");
    const auto readBack = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Card&#65533;&#65533;1\"/>";
    {
        SettingsFile settings (file, options());
        settings.setValue ("audioSetup", &setup);
        ASSERT_TRUE (settings.getValue ("audioSetup").contains ("&#27;"));
        settings.setValue ("other", "kept");
        ASSERT_TRUE (settings.save());
    }
    SettingsFile again (file, options());
    ASSERT_TRUE (again.isValidFile());
    EXPECT_EQ (again.getValue ("audioSetup"), readBack);
    EXPECT_EQ (again.getValue ("other"), "kept");

    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot; "
                                       "audioOutputDeviceName=&quot;Card&amp;#27;&amp;#xfffe;1&quot;/&gt;\"/></PROPERTIES>"));
    EXPECT_EQ (SettingsFile (file, options()).getValue ("audioSetup"), readBack);
}

TEST_F (SettingsFileTest, AFileTheFrameworkWroteBeforeTheProgramsOwnWriterReadsWithEveryValue)
{
    // The framework's own properties file puts an XML value in as a child
    // element, and a control character in it (an ESC in a device name, a
    // pasted scale name) as "&#27;", which no XML reader takes: the whole
    // file once read as nothing, and the next save wrote over the session.
    (void) zarn::folders::takeKeptFiles();
    const auto file = folder.getChildFile ("Standalone.settings");
    juce::MemoryBlock session;
    juce::Random random (7);
    for (int i = 0; i < 200000; ++i)
        session.append (&i, 1 + (size_t) random.nextInt (3));
    const auto sessionText = session.toBase64Encoding();
    {
        juce::PropertiesFile framework (file, options());
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "USB\x1b" "Audio");
        framework.setValue ("audioSetup", &setup);
        juce::XmlElement scales ("Scales");
        auto* scale = scales.createNewChildElement ("Scale");
        scale->setAttribute ("name", "Pasted\x1b scale");
        scale->setAttribute ("notes", "0 2 3 5 7 8 10");
        framework.setValue ("userScales", &scales);
        framework.setValue ("filterState", sessionText);
        framework.setValue ("windowX", 120);
        framework.setValue ("name", "Acid & \"more\"");
        ASSERT_TRUE (framework.save());
    }
    ASSERT_TRUE (file.loadFileAsString().contains ("<DEVICESETUP"));
    ASSERT_TRUE (file.loadFileAsString().contains ("USB&#27;Audio"));

    SettingsFile settings (file, options());
    ASSERT_TRUE (settings.isValidFile());
    EXPECT_EQ (settings.getAllProperties().size(), 5);
    EXPECT_EQ (settings.getValue ("audioSetup"), juce::String::fromUTF8 ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"USB&#65533;Audio\"/>"));
    EXPECT_EQ (settings.getValue ("userScales"), "<Scales><Scale name=\"Pasted&#65533; scale\" notes=\"0 2 3 5 7 8 10\"/></Scales>");
    EXPECT_EQ (settings.getValue ("filterState"), sessionText);
    EXPECT_EQ (settings.getValue ("windowX"), "120");
    EXPECT_EQ (settings.getValue ("name"), "Acid & \"more\"");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "nothing was moved aside";
    EXPECT_TRUE (zarn::folders::takeKeptFiles().isEmpty());
}

TEST_F (SettingsFileTest, AFileThatDoesNotReadIsKeptBesideItsReplacementByteForByte)
{
    // Settings files damaged in many ways, read as the application reads its
    // window and session file (open, change, save) and as the processor
    // reads its own (a shared write): whatever does not read is moved aside
    // under a name that says so before anything takes its place, and the
    // user is told where. The seed is printed; KELVANE_DAMAGE_SEED runs another.
    (void) zarn::folders::takeKeptFiles();
    const auto seed = zarn::test::campaignSeed ("KELVANE_DAMAGE_SEED", 20260503u);
    juce::Random random ((juce::int64) seed);

    juce::StringPairArray good;
    good.set ("filterState", juce::MemoryBlock (std::string (3000, 'x').data(), 3000).toBase64Encoding());
    good.set ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    good.set ("userScales", "<Scales><Scale name=\"Minor\" notes=\"0 2 3 5 7 8 10\"/></Scales>");
    good.set ("windowX", "120");
    const auto goodText = SettingsFile::toText (good).toStdString();

    int kept = 0, read = 0;
    for (int i = 0; i < 240; ++i)
    {
        auto bytes = goodText;
        const auto at = (size_t) random.nextInt ((int) bytes.size());
        const int kind = i % 10;
        using zarn::test::damageKinds;
        if (kind < damageKinds)
            zarn::test::damage (bytes, (zarn::test::Damage) kind, at, random);
        else if (kind == damageKinds)
            bytes.replace (bytes.find ("PROPERTIES"), 10, "SETTINGS"); // another root
        else if (kind == damageKinds + 1)
            bytes.insert (bytes.find ("<VALUE"), "<VALUE name=\"x\"><a>&#1;<b></VALUE>"); // damaged old form
        else if (kind == damageKinds + 2)
            bytes.insert (bytes.find ("<VALUE"), std::string (300, '<'));
        else if (kind == damageKinds + 3)
            bytes = std::string (300, '\0');
        else
            bytes.insert (bytes.find ("<VALUE"), "<VALUE name=\"y\"><a b=\"&#27;\"/></VALUE>"); // the old form: reads

        const auto dir = folder.getChildFile ("run" + juce::String (i));
        ASSERT_TRUE (dir.createDirectory().wasOk());
        const auto file = dir.getChildFile (i % 2 == 0 ? "Standalone.settings" : "Kelvane.settings");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        SCOPED_TRACE ("damage " + std::to_string (kind) + " at " + std::to_string (at) + ", " + file.getFileName().toStdString());

        bool didRead = false;
        if (i % 2 == 0)
        {
            SettingsFile settings (file, options());
            didRead = settings.isValidFile();
            settings.setValue ("filterState", "new session");
            ASSERT_TRUE (settings.save());
        }
        else
        {
            ASSERT_TRUE (file.deleteFile());
            SettingsFile instance (file, options());
            ASSERT_TRUE (zarn::folders::setSetting (instance, "showTooltips", "1"));
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            ASSERT_TRUE (zarn::folders::setSetting (instance, "filterState", "new session"));
            didRead = instance.isValidFile();
            if (! didRead)
            {
                EXPECT_EQ (SettingsFile (file, options()).getValue ("showTooltips"), "1") << "what the instance knew is written in the file's place";
            }
        }

        const auto files = dir.findChildFiles (juce::File::findFiles, false, "*");
        const auto lines = zarn::folders::takeKeptFiles();
        if (didRead)
        {
            ++read;
            EXPECT_EQ (files.size(), 1);
            EXPECT_TRUE (lines.isEmpty());
            EXPECT_TRUE (kind == (int) zarn::test::Damage::byteChanged || kind == (int) zarn::test::Damage::tooLarge || kind == damageKinds + 4)
                << "only a changed byte in a text, spaces after the settings (a settings file has no size limit), or the old form, still reads";
            continue;
        }

        ++kept;
        ASSERT_EQ (files.size(), 2);
        const auto aside = files[0] == file ? files[1] : files[0];
        EXPECT_TRUE (aside.getFileName().startsWith (file.getFileNameWithoutExtension() + " (not read ")) << aside.getFileName();
        EXPECT_EQ (aside.getFileExtension(), ".settings");
        juce::MemoryBlock asideBytes;
        ASSERT_TRUE (aside.loadFileAsData (asideBytes));
        EXPECT_EQ (asideBytes, juce::MemoryBlock (bytes.data(), bytes.size())) << "kept byte for byte";

        SettingsFile replacement (file, options());
        EXPECT_TRUE (replacement.isValidFile());
        EXPECT_EQ (replacement.getValue ("filterState"), "new session");
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains (aside.getFullPathName())) << lines[0];
        EXPECT_TRUE (lines[0].contains (file.getFullPathName())) << lines[0];
    }
    std::cout << kept << " damaged files kept beside their replacements, " << read << " still read\n";
    EXPECT_GT (kept, 150);
}

TEST_F (SettingsFileTest, AFileWithAValueLeftOutIsKeptAsItWasAndWhatReadTakesItsPlace)
{
    // A value held as text that begins as XML but is damaged is left out:
    // the next save would lose it, so the file as it was goes aside at once,
    // the user is told where, and what read is written in its place. The
    // other values read as ever, in this instance and the next.
    (void) zarn::folders::takeKeptFiles();
    const auto file = folder.getChildFile ("Kelvane.settings");
    for (const auto* damaged : { "&lt;DEVICESETUP", "&lt;a&gt;&lt;/b&gt;", "&lt;Scales&gt;&lt;Scale name=&quot;x" })
    {
        SCOPED_TRACE (damaged);
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            ASSERT_TRUE (f.deleteFile());
        const juce::String text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n")
                                  + "  <VALUE name=\"windowX\" val=\"120\"/>\r\n  <VALUE name=\"audioSetup\" val=\"" + damaged
                                  + "\"/>\r\n  <VALUE name=\"filterState\" val=\"3.abc\"/>\r\n</PROPERTIES>\r\n";
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        const auto before = bytesOf (file);

        SettingsFile settings (file, options());
        EXPECT_TRUE (settings.isValidFile());
        EXPECT_FALSE (settings.containsKey ("audioSetup"));
        EXPECT_EQ (settings.getValue ("windowX"), "120");

        const auto aside = folder.findChildFiles (juce::File::findFiles, false, "Kelvane (not read *).settings");
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (bytesOf (aside[0]), before) << "kept byte for byte";
        const auto lines = zarn::folders::takeKeptFiles();
        ASSERT_EQ (lines.size(), 1);
        EXPECT_EQ (lines[0], "Kelvane could not read all of its settings file " + file.getFullPathName()
                                 + " (\"audioSetup\" is damaged XML), so it goes on without that. The file is kept as it was: "
                                 + aside[0].getFullPathName());

        SettingsFile next (file, options());
        EXPECT_EQ (next.getAllProperties().size(), 2) << "what read is in the file's place";
        EXPECT_EQ (next.getValue ("filterState"), "3.abc");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "kept once";
    }
}

TEST_F (SettingsFileTest, SavesAfterItsDelayOrWhenItGoes)
{
    const auto file = folder.getChildFile ("Kelvane.settings");
    {
        SettingsFile atOnce (file, options (0));
        atOnce.setValue ("a", 1);
        EXPECT_FALSE (atOnce.needsToBeSaved());
        EXPECT_EQ (SettingsFile (file, options()).getValue ("a"), "1");

        SettingsFile later (file, options (-1));
        later.setValue ("b", 2);
        EXPECT_TRUE (later.needsToBeSaved());
        EXPECT_FALSE (SettingsFile (file, options()).containsKey ("b"));
    }
    EXPECT_EQ (SettingsFile (file, options()).getValue ("b"), "2");

    auto readOnly = options();
    readOnly.doNotSave = true;
    SettingsFile neverSaved (folder.getChildFile ("none.settings"), readOnly);
    neverSaved.setValue ("c", 3);
    EXPECT_FALSE (neverSaved.save());
    EXPECT_FALSE (neverSaved.getFile().exists());
}

TEST_F (SettingsFileTest, ASaveKeepsALinkALinkAndTheFilesMode)
{
    // The user keeps the settings file elsewhere, private (mode 600), and
    // links it in: a save writes the file the link points to, as it was
    // made, and the link stays a link. The shared MIDI mapping and the
    // default calibration are written the same way (folders::replaceWithText).
    const auto real = folder.getChildFile ("dotfiles").getChildFile ("Kelvane.settings");
    ASSERT_TRUE (real.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (real.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"a\" val=\"1\"/>\r\n</PROPERTIES>\r\n"));
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile ("Kelvane.settings");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info = {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    for (int save = 1; save <= 2; ++save)
    {
        SCOPED_TRACE ("save " + std::to_string (save));
        SettingsFile settings (link, options());
        EXPECT_EQ (settings.getValue ("a"), juce::String (save));
        settings.setValue ("a", save + 1);
        ASSERT_TRUE (settings.save());

        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getLinkedTarget(), real);
        EXPECT_EQ (SettingsFile (real, options()).getValue ("a"), juce::String (save + 1)) << "the file linked to has the save";
        EXPECT_EQ (modeOf (real), 0600);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no plain file beside the link";
        EXPECT_EQ (real.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    }

    // A plain file keeps its mode too.
    const auto plain = folder.getChildFile ("Standalone.settings");
    ASSERT_TRUE (plain.replaceWithText ("<PROPERTIES/>"));
    ASSERT_EQ (::chmod (plain.getFullPathName().toRawUTF8(), 0640), 0);
    SettingsFile standalone (plain, options());
    standalone.setValue ("windowX", 10);
    ASSERT_TRUE (standalone.save());
    EXPECT_EQ (modeOf (plain), 0640);
}

TEST_F (SettingsFileTest, AFileThatCannotBeKeptAsideIsNamedInANoticeAndNeverWrittenOver)
{
    // A folder where the settings file should be, and (where the test does
    // not run as root, which may rename anything) a damaged file in a folder
    // that refuses renames: nothing is written there, and the user is told
    // once which file and what is not kept. The application's own file says
    // its session is not kept.
    (void) zarn::folders::takeFileNotices();
    struct Case
    {
        juce::String name;
        std::function<void (const juce::File&)> make;
        juce::String says;
    };
    std::vector<Case> cases {
        { "Standalone.settings", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory().wasOk()); }, ": a folder is in its place, so " },
    };
    if (::geteuid() != 0)
        cases.push_back ({ "Kelvane.settings",
                           [] (const juce::File& f)
                           {
                               ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/"));
                               ASSERT_EQ (::chmod (f.getParentDirectory().getFullPathName().toRawUTF8(), 0500), 0);
                           },
                           " nor move it aside (permission denied), so " });
    else
        std::cout << "running as root: a folder that refuses renames is not tried\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto place = folder.getChildFile (c.name).getParentDirectory().getChildFile ("held " + c.name).getChildFile (c.name);
        ASSERT_TRUE (place.getParentDirectory().createDirectory().wasOk());
        c.make (place);
        const auto before = place.isDirectory() ? juce::MemoryBlock() : bytesOf (place);

        auto o = zarn::folders::settingsOptions (place.getFileNameWithoutExtension());
        o.millisecondsBeforeSaving = -1;
        for (int round = 0; round < 3; ++round)
        {
            SettingsFile settings (place, o);
            EXPECT_FALSE (settings.isValidFile());
            settings.setValue ("b", 2);
            EXPECT_FALSE (settings.save());
            EXPECT_TRUE (zarn::folders::reloadSettings (settings) == false);
        }

        const auto notices = zarn::folders::takeFileNotices();
        ASSERT_EQ (notices.size(), 1u) << "told once";
        EXPECT_EQ (notices[0].title, "File not read");
        EXPECT_TRUE (notices[0].line.startsWith ("Kelvane could not read its settings file " + place.getFullPathName())) << notices[0].line;
        EXPECT_TRUE (notices[0].line.contains (c.says)) << notices[0].line;
        if (c.name == "Standalone.settings")
        {
            EXPECT_TRUE (notices[0].line.endsWith ("It is left as it is, and until you move or remove that folder, nothing is saved in its place: the session, the window's place and the audio setup are not kept when Kelvane closes."))
                << notices[0].line;
            EXPECT_TRUE (place.isDirectory());
            EXPECT_EQ (place.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
        else
        {
            ::chmod (place.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
            EXPECT_EQ (bytesOf (place), before) << "never written over";
        }
    }
}
