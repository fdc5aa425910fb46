// The unit strip's fourteen file and TB-03 commands reach the page's own:
// each callback starts exactly what the page's command starts (the same
// chooser, menu or question), and no two commands start the same thing.

#include "FilesFixture.h"

#include <map>

using kelvane::test::patternFrom;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;

namespace
{
// Checks the strip's callbacks against the page's commands by comparing text. The test calls a
// strip callback, has started() write down the chooser, menu or dialog now open, clears that with
// forget(), then calls the page's command and describes again. The two texts must match and must
// not have turned up for an earlier command. The clearing between the two calls matters, since
// started() reads fixture state that would otherwise still hold the first call's requests.
class StripCommands : public FilesTest
{
protected:
    /** What the last command started: its chooser, its menu or its
        question, described; empty when it started nothing. */
    juce::String started()
    {
        juce::String s;
        // Only the file name of the start location goes in, not its folder. Title, patterns and
        // flags are included too, so two choosers that share a title still give different texts if
        // their patterns differ.
        for (const auto& r : chooserRequests)
            s << "chooser " << r.title << " | " << r.start.getFileName() << " | " << r.patterns << " | " << r.flags << "\n";
        if (pendingMenu != nullptr)
            for (const auto& item : menuItems())
                s << "menu " << item.text << " " << item.itemID << "\n";
        if (dialog() != nullptr)
            s << "dialog " << dialogTitle() << " | " << dialogText() << "\n";
        return s;
    }

    // Drops what is open without answering it, so no command runs on to its write and the next one
    // starts from the same session.
    void forget()
    {
        chooserRequests.clear();
        pendingChooser = nullptr;
        pendingMenu = nullptr;
        shownMenu = {};
        PanelDialog::closeAll (*page);
        Stage::settle();
    }
};

} // namespace

TEST_F (StripCommands, EachCallbackStartsThePagesOwnCommand)
{
    mountDrive();
    processor->applyEdit (patternFrom ("24 26 28"), "Draw");
    auto mapShown = 0;
    page->onShowMidiMap = [&mapShown]
    { ++mapShown; };
    auto& strip = page->unitStrip;

    // The second element is a reference to the strip's own std::function, so the loop calls what
    // is installed there and not a copy.
    const std::vector<std::tuple<const char*, std::function<void()>&, std::function<void()>>> commands {
        { "open file", strip.onOpenFile, [this]
          { page->openSyx(); } },
        { "save syx", strip.onSaveSyx, [this]
          { page->saveSyx(); } },
        { "save seq", strip.onSaveSeq, [this]
          { page->saveSeq(); } },
        { "save pattern file", strip.onSavePatternFile, [this]
          { page->savePatternFile(); } },
        { "save memory", strip.onSaveMemory, [this]
          { page->saveMemory(); } },
        { "export mid", strip.onExportMid, [this]
          { page->exportMid(); } },
        { "export all mid", strip.onExportAllMid, [this]
          { page->exportAllMid(); } },
        { "import mid", strip.onImportMid, [this]
          { page->importMid(); } },
        { "save prm", strip.onSavePrm, [this]
          { page->savePrm(); } },
        { "open from TB-03", strip.onOpenFromTb03, [this]
          { page->openFromTB03Backup(); } },
        { "save to TB-03", strip.onSaveToTb03, [this]
          { page->saveToTB03Backup(); } },
        { "read all TB-03", strip.onReadAllTb03, [this]
          { page->readAllTB03(); } },
        { "send all TB-03", strip.onSendAllTb03, [this]
          { page->sendAllTB03(); } },
    };

    std::map<juce::String, juce::String> seen;
    for (const auto& [name, callback, command] : commands)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (callback != nullptr);
        callback();
        Stage::settle();
        const auto fromStrip = started();
        forget();
        command();
        Stage::settle();
        const auto fromPage = started();
        forget();

        // Without this, a callback and a command that both start nothing would compare equal and
        // pass.
        EXPECT_FALSE (fromStrip.isEmpty());
        EXPECT_EQ (fromStrip, fromPage);
        // The streamed name is evaluated only on failure, when the key is already in the map, so
        // the lookup adds no entry.
        EXPECT_EQ (seen.count (fromStrip), 0u) << "also started by " << seen[fromStrip];
        seen[fromStrip] = name;
    }

    ASSERT_TRUE (strip.onShowMidiMap != nullptr);
    strip.onShowMidiMap();
    EXPECT_EQ (mapShown, 1);
    // The strip's callback stays set while the page's is cleared. A count still at 1 shows it
    // looks up the page's callback at each call.
    page->onShowMidiMap = nullptr;
    strip.onShowMidiMap(); // nothing set: nothing happens
    EXPECT_EQ (mapShown, 1);
}
