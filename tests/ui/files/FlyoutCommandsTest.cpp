// The unit strip on the pattern page: every file, MIDI-file and TB-03 entry
// of the pattern and bank flyouts, the strip's TB-03 keys in both modes and
// the ports panel's MIDI map key, clicked as a user does, reach the page's
// own command (its chooser, its menu or its question), one command each.

#include "FilesFixture.h"

#include "ui/unit/ActionList.h"
#include "ui/unit/MidiPorts.h"

namespace
{
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;

class FlyoutCommands : public FilesTest
{
protected:
    UnitStrip& strip() { return page->unitStrip; }

    /** Opens a flyout (as its lamp does) and clicks the key under a section
        header; waits until the flyout has gone. */
    void clickEntry (Stage& stage, UnitStrip::Flyout which, const juce::String& section, const juce::String& key)
    {
        strip().showFlyout (which);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return dynamic_cast<ActionList*> (strip().flyoutContent.get()) != nullptr; }));
        auto* list = dynamic_cast<ActionList*> (strip().flyoutContent.get());
        juce::TextButton* found = nullptr;
        juce::String header;
        for (int i = 0; i < list->keys.size(); ++i)
        {
            if (list->keys[i] == nullptr)
                header = list->helps[i]->getText();
            else if (header == section && list->keys[i]->getButtonText() == key)
                found = list->keys[i];
        }
        ASSERT_NE (found, nullptr) << section << " > " << key;
        ASSERT_TRUE (found->isEnabled()) << key;
        stage.click (*found);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return strip().flyoutBox == nullptr; }));
    }

    /** What the page showed for the command, answered so that nothing
        changes: "chooser: <title> | <start file>", "menu: <header>" or
        "dialog: <title>". */
    juce::String whatCame()
    {
        Stage::runUntil ([this]
                         { return pendingChooser != nullptr || pendingMenu != nullptr || dialog() != nullptr; });
        if (pendingChooser != nullptr)
        {
            const auto& request = chooserRequests.back();
            answerChooser ({});
            return "chooser: " + request.title + " | " + request.start.getFileName().upToFirstOccurrenceOf (" 2", false, false);
        }
        if (pendingMenu != nullptr)
        {
            const auto header = menuItems().front().text;
            answerMenu (0);
            return "menu: " + header;
        }
        if (dialog() != nullptr)
        {
            const auto title = dialogTitle();
            answerDialog (keysOf (*dialog()).size() - 1);
            return "dialog: " + title;
        }
        return "nothing";
    }
};

} // namespace

TEST_F (FlyoutCommands, EveryFileAndTb03EntryAndKeyRunsThePagesCommand)
{
    mountDrive();
    processor->applyEdit (kelvane::test::patternFrom ("24 26a 28 - 31s"), "Paint notes");
    int maps = 0;
    page->onShowMidiMap = [&maps]
    { ++maps; };
    Stage stage (*page);
    Stage::settle();

    struct Case
    {
        bool bank;
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        { false, "Behringer TD-3-MO", "save .syx...", "chooser: Save the pattern as .syx | group1_pattern01.syx" },
        { false, "Behringer TD-3-MO", "save .seq...", "chooser: Save the pattern as .seq | group1_pattern01.seq" },
        { false, "Roland TB-03", "open from TB-03...", "menu: Open into slot 1-A1 from the TB-03:" },
        { false, "Roland TB-03", "save to TB-03...", "menu: Save slot 1-A1 to the TB-03, replacing:" },
        { false, "Roland TB-03", "save .PRM...", "chooser: Save the pattern as .PRM | TB03_PTN1_01.PRM" },
        { false, "Kelvane", "open...", "chooser: Open a pattern (.klvn, .syx, SynthTribe .seq or TB-03 .PRM) | Kelvane" },
        { false, "Kelvane", "save .klvn...", "chooser: Save the pattern as .klvn | group1_pattern01.klvn" },
        { false, "MIDI files", "import .mid...", "chooser: Import a MIDI file | Kelvane" },
        { false, "MIDI files", "export .mid...", "chooser: Save the pattern as .mid | Kelvane 1-A1.mid" },
        { false, "MIDI files", "export all .mid...", "chooser: Choose a folder for the MIDI files | Kelvane" },
        { true, "Roland TB-03", "read all", "dialog: Read all from the TB-03?" },
        { true, "Roland TB-03", "send all", "dialog: Send all to the TB-03?" },
        { true, "Kelvane", "save memory...", "chooser: Save the pattern as .klvn | Kelvane memory" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        clickEntry (stage, c.bank ? UnitStrip::Flyout::bank : UnitStrip::Flyout::pattern, c.section, c.key);
        EXPECT_EQ (whatCame(), c.expected);
        Stage::settle();
        EXPECT_EQ (dialog(), nullptr);
        EXPECT_EQ (pendingChooser, nullptr);
    }

    // The strip's own TB-03 keys: send, and with Alt held, load.
    const std::pair<juce::TextButton*, const char*> keys[] = {
        { &strip().tb03PatternKey, "menu: Save slot 1-A1 to the TB-03, replacing:" },
        { &strip().tb03BankKey, "dialog: Send all to the TB-03?" },
    };
    for (const auto& [key, expected] : keys)
    {
        stage.click (*key);
        EXPECT_EQ (whatCame(), expected);
    }
    stage.holdKeys (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().loadMode; }));
    stage.click (strip().tb03PatternKey);
    stage.releaseKeys();
    EXPECT_EQ (whatCame(), "menu: Open into slot 1-A1 from the TB-03:");
    stage.holdKeys (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return strip().loadMode; }));
    stage.click (strip().tb03BankKey);
    stage.releaseKeys();
    EXPECT_EQ (whatCame(), "dialog: Read all from the TB-03?");

    // The ports panel's MIDI map key reaches the window's MIDI map through
    // the page.
    strip().showFlyout (UnitStrip::Flyout::midi);
    ASSERT_NE (dynamic_cast<MidiPorts*> (strip().flyoutContent.get()), nullptr);
    stage.click (dynamic_cast<MidiPorts*> (strip().flyoutContent.get())->midiMapKey);
    EXPECT_TRUE (Stage::runUntil ([&maps]
                                  { return maps == 1; }));

    // Nothing was written anywhere, and the slot is as it was.
    EXPECT_EQ (kelvane::test::textOf (processor->getPattern()), "24 26a 28 - 31s");
}
