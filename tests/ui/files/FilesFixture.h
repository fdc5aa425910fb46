#pragma once

// What the tests of the page's file and TB-03 commands share: the page over a
// processor, a scratch folder, the chooser and the command menus answered by
// the test in place of the user, and a TB-03 drive made of a copy of a real
// unit's BACKUP folder, "mounted" through a mount table and a by-label folder
// of the test's own.

#include "../pattern/PageFixture.h"

#include "core/PatternText.h"
#include "core/domain/ChangeDescription.h"
#include "core/files/TB03Bridge.h"
#include "core/files/TB03Text.h"

#include <filesystem>
#include <optional>

namespace zarn::uitest
{
class FilesTest : public PatternPageTest
{
protected:
    void SetUp() override
    {
        PatternPageTest::SetUp();
        documents().deleteRecursively();
        work = juce::File::createTempFile ("files");
        work.createDirectory();

        processor = makeProcessor();
        makePage();

        page->drivePlaces.mounts = work.getChildFile ("mounts");
        page->drivePlaces.byLabel = work.getChildFile ("by-label");
        page->drivePlaces.mounts.replaceWithText ("sysfs /sys sysfs rw 0 0\n", false, false, "\n");
        page->drivePlaces.byLabel.createDirectory();
        page->drivePlaces.goneWithinMs = 300;
        // The system's disk tool is never run on a test's pretend device: a
        // test that ejects gives a tool of its own.
        page->drivePlaces.ejectTool = work.getChildFile ("no disk tool").getFullPathName();
    }

    /** The page over the processor, its chooser and menus answered here. */
    void makePage()
    {
        page = std::make_unique<PatternEditor> (*processor);
        placePage (*page);

        page->chooseFile = [this] (const PatternEditor::ChooserRequest& request, PatternEditor::ChooserAnswer answer)
        {
            chooserRequests.push_back (request);
            pendingChooser = std::move (answer);
        };
        page->showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> answer)
        {
            shownMenu = menu;
            pendingMenu = std::move (answer);
        };
    }

    /** The program started again: a new processor restored from the saved
        state of the one before, and a new page on it looking at the same
        places. */
    void restart()
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto places = page->drivePlaces;
        page.reset();
        processor = makeProcessor();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        makePage();
        page->drivePlaces = places;
    }

    void TearDown() override
    {
        page.reset();
        processor.reset();
        work.deleteRecursively();
        documents().deleteRecursively();
        PatternPageTest::TearDown();
    }

    static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane"); }
    static juce::File backupsRoot() { return documents().getChildFile ("TB-03 backups"); }

    static juce::File realBackup() { return juce::File (KELVANE_TEST_DATA).getChildFile ("real/tb03/BACKUP"); }
    static juce::File realFile (const juce::String& path) { return juce::File (KELVANE_TEST_DATA).getChildFile ("real").getChildFile (path); }

    /** A writable copy of the real BACKUP folder at `folder`. */
    static juce::File copyOfBackup (const juce::File& folder)
    {
        folder.createDirectory();
        for (const auto& f : realBackup().findChildFiles (juce::File::findFiles, false))
        {
            f.copyFileTo (folder.getChildFile (f.getFileName()));
            folder.getChildFile (f.getFileName()).setReadOnly (false);
        }
        return folder;
    }

    /** The TB-03 drive mounted at <work>/media/TB-03 from `device`, holding a
        copy of the real BACKUP folder; returns the BACKUP folder. */
    juce::File mountDrive (const juce::String& device = "/dev/sdz1")
    {
        driveRoot = work.getChildFile ("media").getChildFile ("TB-03");
        driveDevice = device;
        auto backup = copyOfBackup (driveRoot.getChildFile ("BACKUP"));
        page->drivePlaces.mounts.replaceWithText ("sysfs /sys sysfs rw 0 0\n" + device + " " + driveRoot.getFullPathName() + " vfat rw,nosuid 0 0\n", false, false, "\n");
        return backup;
    }

    /** Answers the chooser opened last; an empty file cancels it. */
    void answerChooser (const juce::File& chosen)
    {
        ASSERT_TRUE (pendingChooser != nullptr) << "no chooser is open";
        auto answer = std::move (pendingChooser);
        pendingChooser = nullptr;
        answer (chosen);
    }

    /** Answers the command menu shown last; 0 dismisses it. */
    void answerMenu (int id)
    {
        ASSERT_TRUE (pendingMenu != nullptr) << "no menu is open";
        auto answer = std::move (pendingMenu);
        pendingMenu = nullptr;
        answer (id);
    }

    PanelDialog* dialog() { return openDialog (*page); }
    juce::String dialogTitle() { return dialog() != nullptr ? dialog()->title : juce::String(); }
    juce::String dialogText() { return dialog() != nullptr ? dialog()->message.getText() : juce::String(); }

    /** Answers the open dialog with a key and waits until its answer ran. */
    void answerDialog (int key)
    {
        juce::Component::SafePointer<PanelDialog> d (dialog());
        ASSERT_TRUE (d != nullptr) << "no dialog is open";
        d->answer (key);
        ASSERT_TRUE (Stage::runUntil ([&d]
                                      { return d == nullptr; }));
    }

    /** Closes a notice (its one key). */
    void closeNotice() { answerDialog (0); }

    /** The items of the menu shown last, submenus included. */
    std::vector<juce::PopupMenu::Item> menuItems() const { return flatten (shownMenu); }

    static std::string contentOf (const juce::File& f) { return f.loadFileAsString().toStdString(); }

    static std::vector<uint8_t> bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }

    static void writeBytes (const juce::File& f, const std::vector<uint8_t>& bytes) { f.replaceWithData (bytes.data(), bytes.size()); }

    /** A .PRM text: per step {state, note, accent, slide}; rests after. */
    static std::string prmText (const std::vector<std::array<int, 4>>& steps, int endStep = 15)
    {
        tb03::Pattern p;
        p.endStep = endStep;
        for (int k = 0; k < 16; ++k)
        {
            const auto s = k < (int) steps.size() ? steps[(size_t) k] : std::array<int, 4> { 0, 48, 0, 0 };
            p.step (k) = { (std::uint8_t) s[0], s[1], s[2] != 0, s[3] != 0 };
        }
        return tb03::fileformat::serializePattern (p);
    }

    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<PatternEditor> page;
    juce::File work;
    juce::File driveRoot;
    juce::String driveDevice;

    std::vector<PatternEditor::ChooserRequest> chooserRequests;
    PatternEditor::ChooserAnswer pendingChooser;
    juce::PopupMenu shownMenu;
    std::function<void (int)> pendingMenu;
};

} // namespace zarn::uitest
