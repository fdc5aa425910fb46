// The options menu: its sections, items and ticks as the settings stand, what
// each choice writes, the background colour of one window or of all, the
// question where changed MIDI mappings apply, and what cannot be opened.

#include "WindowFixture.h"

#include "core/files/XmlReader.h"
#include "engine/ParamIds.h"
#include "harness/Opener.h"
#include "harness/Pixels.h"
#include "state/SharedSettings.h"
#include "ui/kit/Product.h"
#include "ui/kit/Style.h"
#include "ui/kit/SystemOpen.h"

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::dialogsOn;
using zarn::uitest::MainWindowTest;
using zarn::uitest::settingsFile;
using zarn::uitest::Stage;

namespace
{
/** The menu as lines: "-" a separator, "# text" a header, "id text [x]" an
    item (ticked), "(disabled)" after a greyed item, "> text" a submenu whose
    lines follow indented. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    // The iterator stays on one level, so submenus are reached by the function calling itself with
    // two more spaces of indent. An item two levels down therefore reads "  16 Ask each time [x]",
    // and tests must include those spaces when they look for it.
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators and headers are items too, so they are sorted out first. Otherwise they would
        // be written as choices with an id.
        if (item.isSeparator)
            lines.add (indent + "-");
        else if (item.isSectionHeader)
            lines.add (indent + "# " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text);
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (disabled)"));
    }
    return lines;
}

/** The settings file's values, read back through the program's reader. */
juce::StringPairArray savedSettings()
{
    // A file that does not parse gives an empty set. Looking up a key then yields an empty string,
    // so a test waiting for a value simply goes on waiting.
    juce::StringPairArray values;
    const auto parsed = zarn::xml::parseFile (settingsFile(), 1 << 20);
    if (parsed.root == nullptr)
        return values;
    // A value is stored either in the "val" attribute or, when it is XML itself, as a child
    // element. The child is turned into one line of text without a header, which a test can parse
    // again, as the one for the tool defaults does.
    for (const auto* value : parsed.root->getChildIterator())
        values.set (value->getStringAttribute ("name"),
                    value->getFirstChildElement() != nullptr ? value->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                             : value->getStringAttribute ("val"));
    return values;
}

juce::Colour shownColour (KelvaneAudioProcessorEditor& w)
{
    // The point is on bare panel, under the preset bar and above the rule at 46. Rendering into an
    // image means the window need not be in front, so a second instance can be read the same way.
    return Stage::render (w).getPixelAt (600, 44);
}

} // namespace

TEST_F (MainWindowTest, OptionsMenuHasItsSectionsItemsAndTicks)
{
    // The ids belong to the items and do not follow the order on screen: 21 stands right after 15.
    // They also tell apart entries with the same text, such as the two called Silver, 100 and 108.
    // Item 10 is greyed because no tool defaults have been saved yet.
    const juce::StringArray expected {
        "# Kelvane",
        "3 About Kelvane...",
        "6 Manual",
        "7 Show help tooltips [x]",
        "8 MIDI map...",
        "> MIDI mappings in other Kelvanes",
        "  # After you change the MIDI mappings",
        "  16 Ask each time [x]",
        "  17 Use them in all Kelvanes",
        "  18 Use them in new Kelvanes",
        "  19 Keep them in this one only",
        "20 MIDI learn ignores inputs playing notes [x]",
        "-",
        "# Patterns",
        "12 Ask for the root of new patterns [x]",
        "13 Change pattern at once [x]",
        "14 Change pattern at the end of the pattern",
        "-",
        "# Sound",
        "15 Preview synth or MIDI out, not both (every instance)",
        "21 Filter and distortion (303 mode, what the knobs cover)...",
        "-",
        "# Look",
        "> Background colour (this instance)",
        "  # Soft colours",
        "  100 Silver [x]",
        "  101 Ivory",
        "  102 Sand",
        "  103 Rose",
        "  104 Lavender",
        "  105 Mist blue",
        "  106 Sage",
        "  107 Stone",
        "  -",
        "  # Hardware colours",
        "  108 Silver",
        "  109 Black",
        "  110 Red",
        "  111 Yellow",
        "  112 Blue",
        "  113 Green",
        "  114 Orange",
        "  115 Purple",
        "  -",
        "  # Where",
        "  11 Same colour for every instance",
        "-",
        "# Defaults",
        "9 Save tool settings as default...",
        "10 Use factory defaults... (disabled)",
        "-",
        "# Orvenel",
        "4 orvenel.example",
        "5 Email support@orvenel.example",
    };
    EXPECT_EQ (describe (window->buildOptionsMenu()), expected);

    // Settings changed on disk (by another instance) show at the next click.
    zarn::folders::writeSettings (*processor->settings,
                                  [] (auto& s)
                                  {
                                      // 3 is none of the choices the menu writes (1, 2 and -1
                                      // appear in the test of the settings items), so the tick is
                                      // expected on "Ask each time".
                                      s.setValue ("mappingShareChoice", 3);
                                      s.setValue ("learnIgnoresNotes", false);
                                      s.setValue ("panelColourShared", true);
                                      // The colour is stored as hexadecimal text, alpha first.
                                      // This one is the Silver under the hardware colours, so the
                                      // tick moves from 100 to 108.
                                      s.setValue ("panelColour", "ffb9bdc2");
                                  });
    // When the pattern changes is kept in the processor's session and not in the shared file, so
    // it is set apart from the values above.
    processor->setChangeAtEnd (true);
    // The menu is built anew at each call, so it shows the values just written without the window
    // being reopened.
    auto lines = describe (window->buildOptionsMenu());
    EXPECT_TRUE (lines.contains ("  16 Ask each time [x]"));
    EXPECT_TRUE (lines.contains ("20 MIDI learn ignores inputs playing notes"));
    EXPECT_TRUE (lines.contains ("14 Change pattern at the end of the pattern [x]"));
    EXPECT_TRUE (lines.contains ("> Background colour (every instance)"));
    // contains() compares whole lines, so finding the text without "[x]" proves that the item is
    // not ticked.
    EXPECT_TRUE (lines.contains ("  100 Silver"));
    EXPECT_TRUE (lines.contains ("  108 Silver [x]"));
    EXPECT_TRUE (lines.contains ("  11 Same colour for every instance [x]"));

    // The plug-in's menu has no Sound section.
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    lines = describe (window->buildOptionsMenu());
    EXPECT_FALSE (lines.contains ("# Sound"));
    // Here the lines are joined and searched for a part of the text, which would find the item
    // whatever its ending or tick.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("15 Preview synth"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("21 Filter and distortion"));
}

TEST_F (MainWindowTest, DismissingTheMenuChangesNothing)
{
    // The whole file is compared as text, so any write that alters it counts as a change, not just
    // one to a known key.
    const auto before = settingsFile().loadFileAsString();
    stage->click (window->optionsKey);
    // The menu opens in a window of its own and not at once, so the test waits for that window
    // rather than looking inside the editor.
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().size() == 1; }));
    Stage::saveScreenshot (*zarn::uitest::menuWindows().front(), "window-options-menu");
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().empty(); }));
    // The result of a closed menu can arrive after its window has gone, so the queue is emptied
    // before the file is compared.
    Stage::settle();
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    EXPECT_EQ (window->aboutPanel, nullptr);
}

TEST_F (MainWindowTest, ChoosingAColourRepaintsThisWindowOnlyUntilItIsShared)
{
    // A second processor and editor stand for another instance, which shows whether a choice stays
    // in one window or reaches both.
    auto otherProcessor = zarn::uitest::makeProcessor (midi);
    KelvaneAudioProcessorEditor other (*otherProcessor);

    chooseOption ("Rose", "Background colour (this instance)");
    EXPECT_TRUE (colourNear (shownColour (*window), juce::Colour (0xffd0bfbf), 0));
    EXPECT_TRUE (colourNear (shownColour (other), style::panel, 0));
    {
        const juce::ScopedLock sl (processor->sessionLock);
        // While colours are not shared, the choice goes into the project's session and the
        // settings file gets no panelColour.
        EXPECT_EQ (processor->session.panelColour, 0xffd0bfbfu);
    }
    EXPECT_FALSE (savedSettings().containsKey ("panelColour"));

    // Sharing on: this window's colour becomes every window's.
    chooseOption ("Same colour for every instance", "Background colour (this instance)");
    // The other window learns of the shared colour some time later, so its picture is taken again
    // and again until it matches.
    EXPECT_TRUE (Stage::runUntil ([&other]
                                  { return colourNear (shownColour (other), juce::Colour (0xffd0bfbf), 0); }));
    EXPECT_EQ (savedSettings()["panelColourShared"], "1");
    EXPECT_EQ (savedSettings()["panelColour"], "ffd0bfbf");

    // A shared choice reaches the settings file and both windows, not the
    // project's own colour.
    chooseOption ("Black", "Background colour (every instance)");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return colourNear (shownColour (*window), juce::Colour (0xff2a2b2f), 0)
                                           && colourNear (shownColour (other), juce::Colour (0xff2a2b2f), 0); }));
    EXPECT_EQ (savedSettings()["panelColour"], "ff2a2b2f");
    Stage::saveScreenshot (*window, "window-black-panel");
    {
        const juce::ScopedLock sl (processor->sessionLock);
        // The session keeps Rose (d0bfbf) while the window shows the shared Black. That is what
        // lets Rose come back when sharing ends.
        EXPECT_EQ (processor->session.panelColour, 0xffd0bfbfu);
    }

    // Sharing off again: the project's own colour comes back; a project
    // without one keeps the last shared colour.
    chooseOption ("Same colour for every instance", "Background colour (every instance)");
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return colourNear (shownColour (*window), juce::Colour (0xffd0bfbf), 0); }));
    Stage::settle();
    // The other project never had a colour chosen for it, so it stays on the Black that was shared
    // last.
    EXPECT_TRUE (colourNear (shownColour (other), juce::Colour (0xff2a2b2f), 0));
}

TEST_F (MainWindowTest, ToolDefaultsAreSavedAndForgottenAfterAQuestion)
{
    chooseOption ("Save tool settings as default...");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1; }));
    auto dialogs = dialogsOn (*window);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->title, "Save tool settings as default");
    Stage::saveScreenshot (*window, "window-dialog");
    // keys[0] is the dialog's first key, the one that carries out what the title asks. The test
    // looks for the result in the file and not in the dialog.
    stage->click (*dialogs[0]->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return savedSettings().containsKey ("defaultToolSettings"); }));
    // The defaults are stored as an element inside the settings file, so their text is parsed once
    // more to check that an Editor element was saved.
    const auto saved = zarn::xml::parse (savedSettings()["defaultToolSettings"]);
    ASSERT_NE (saved.root, nullptr);
    EXPECT_TRUE (saved.root->hasTagName ("Editor"));

    // The item loses its "(disabled)" as soon as saved defaults exist.
    EXPECT_TRUE (describe (window->buildOptionsMenu()).contains ("10 Use factory defaults..."));
    chooseOption ("Use factory defaults...");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1; }));
    // The list is fetched anew, because the dialog it pointed to earlier has been answered and
    // this is a different one.
    dialogs = dialogsOn (*window);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0]->keys[0]->getButtonText(), "Forget");
    // Escape answers a dialog opened from the menu ("Cancel"): the focus
    // that the closing menu hands back to the window goes on to the dialog.
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).empty(); }));
    // Cancelling must leave the saved defaults alone. The same question is then asked again and
    // answered with its first key, which removes them.
    EXPECT_TRUE (savedSettings().containsKey ("defaultToolSettings"));

    chooseOption ("Use factory defaults...");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1; }));
    stage->click (*dialogsOn (*window)[0]->keys[0]);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return ! savedSettings().containsKey ("defaultToolSettings"); }));
}

TEST_F (MainWindowTest, SettingsItemsWriteTheSharedFile)
{
    struct Case
    {
        const char* item;
        const char* subMenu;
        const char* key;
        const char* value;
    };
    // The two on/off items start ticked, so choosing each once writes "0". The three mapping
    // choices write 1, 2 and then -1, and the last stands for asking each time.
    const Case cases[] = {
        { "MIDI learn ignores inputs playing notes", "", "learnIgnoresNotes", "0" },
        { "Ask for the root of new patterns", "", "askUnsetScale", "0" },
        { "Use them in new Kelvanes", "MIDI mappings in other Kelvanes", "mappingShareChoice", "1" },
        { "Keep them in this one only", "MIDI mappings in other Kelvanes", "mappingShareChoice", "2" },
        { "Ask each time", "MIDI mappings in other Kelvanes", "mappingShareChoice", "-1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        chooseOption (c.item, c.subMenu);
        EXPECT_EQ (savedSettings()[c.key], c.value);
    }

    chooseOption ("Change pattern at the end of the pattern");
    {
        const juce::ScopedLock sl (processor->sessionLock);
        // This choice goes into the session and not into the shared file, so it is read under the
        // session lock.
        EXPECT_TRUE (processor->session.changeAtEnd);
    }

    // Exclusive on: with the synth and MIDI out both on, MIDI out goes off.
    for (const auto* id : { zarn::params::id::previewOn, zarn::params::id::midiOut })
        processor->parameters.getParameter (id)->setValueNotifyingHost (1.0f);
    // Turning the setting on settles the conflict at once: of the two parameters just set to 1,
    // preview stays on and MIDI out is switched off.
    chooseOption ("Preview synth or MIDI out, not both (every instance)");
    EXPECT_EQ (savedSettings()["synthOrMidiExclusive"], "1");
    EXPECT_GT (processor->parameters.getParameter (zarn::params::id::previewOn)->getValue(), 0.5f);
    EXPECT_LT (processor->parameters.getParameter (zarn::params::id::midiOut)->getValue(), 0.5f);
}

TEST_F (MainWindowTest, MappingEditsAreAskedAboutOnceWhenNothingHoldsThemBack)
{
    auto otherProcessor = zarn::uitest::makeProcessor (midi);
    KelvaneAudioProcessorEditor other (*otherProcessor);

    // Ten edits while a question is open give one question afterwards, in the
    // window whose mappings changed.
    PanelDialog::show (window.get(), "Busy", "Another question.", { "OK" }, {});
    // The window compares nothing until it hears of a change, so raising the count goes together
    // with a change message. Ten edits under one message must still lead to a single question.
    processor->mappingEditCount += 10;
    processor->sendChangeMessage(); // as every edit does
    // There is nothing to wait for when nothing should happen, so the test lets 400 ms pass and
    // then checks that only the "Busy" dialog is there.
    Stage::runFor (400);
    ASSERT_EQ (dialogsOn (*window).size(), 1u);
    stage->pressReturn();
    // The number of dialogs is 1 both before and after the change-over, so the title has to show
    // that the new one has come.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1 && dialogsOn (*window)[0]->title != "Busy"; }));
    auto* question = dialogsOn (*window)[0];
    EXPECT_EQ (question->title, "Use these MIDI mappings in other Kelvanes?");
    // There is one key for each way to apply the mappings: in all instances, in new ones, or in
    // this one only.
    EXPECT_EQ (question->keys.size(), 3);
    ASSERT_NE (question->checkBox, nullptr);
    EXPECT_FALSE (question->checkBox->getToggleState());
    EXPECT_TRUE (dialogsOn (other).empty());
    Stage::saveScreenshot (*window, "window-mapping-question");

    // Escape answers "This one only"; nothing is remembered unticked.
    stage->pressEscape();
    Stage::runFor (400);
    EXPECT_TRUE (dialogsOn (*window).empty());
    // Without the tick no choice is stored, so the next edit asks again, which the following step
    // relies on.
    EXPECT_FALSE (savedSettings().containsKey ("mappingShareChoice"));

    // Ticked, the answer is remembered and the next edit asks no more.
    processor->mappingEditCount += 1;
    processor->sendChangeMessage(); // as every edit does
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1; }));
    question = dialogsOn (*window)[0];
    stage->click (*question->checkBox, { 10.0f, 14.0f });
    // The second key stands for new instances, stored as "1", the same value that the menu item
    // "Use them in new Kelvanes" writes.
    stage->click (*question->keys[1]);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return savedSettings()["mappingShareChoice"] == "1"; }));
    processor->mappingEditCount += 1;
    processor->sendChangeMessage(); // as every edit does
    // The remembered answer must hold the question back, so again a fixed time passes before the
    // window is checked for dialogs.
    Stage::runFor (400);
    EXPECT_TRUE (dialogsOn (*window).empty());

    // An edit made while the MIDI map is open is settled when it closes; a
    // stored choice out of range asks again.
    zarn::folders::setSetting (*processor->settings, "mappingShareChoice", 3);
    window->showMidiMap();
    processor->mappingEditCount += 1;
    processor->sendChangeMessage(); // as every edit does
    Stage::runFor (400);
    EXPECT_TRUE (dialogsOn (*window).empty());
    // The edit made under the open map is not lost. Closing the map brings up its question, and
    // the stored 3 does not count as an answer to it.
    stage->click (window->midiMapOverlay->doneKey);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialogsOn (*window).size() == 1; }));
    // The last question is closed unanswered, so that it does not stay open into the tear-down.
    PanelDialog::closeAll (*window);
}

// Without xdg-open the manual, the maker's website and the support address
// say what could not be opened and where it is; the manual is the online one
// where this machine has none of its own.
TEST_F (MainWindowTest, WhatCannotBeOpenedIsToldWithWhereItIs)
{
    const struct
    {
        juce::String item;
        const char* what;
        juce::String where;
    } cases[] = {
        { "Manual", "the manual", juce::String ("Its address is ") + zarn::product::onlineManual + "." },
        { zarn::product::websiteHost, "the maker's website", juce::String ("Its address is ") + zarn::product::websiteUrl + "." },
        { juce::String ("Email ") + zarn::product::supportAddress, "a new e-mail to support", juce::String ("The address is ") + zarn::product::supportAddress + "." },
    };
    // With a manual on this machine the first case would open that one and not name the online
    // address, so the test stops here rather than fail further down.
    ASSERT_FALSE (juce::File (zarn::product::localManual).exists()) << "this machine has the manual";

    // The object stays in force until the end of the test, so it covers all three cases and gives
    // way when the test returns.
    zarn::uitest::OpenerForAWhile none ({});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item.toStdString());
        chooseOption (c.item);
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return ! zarn::uitest::dialogsOn (*window).empty(); }));
        auto* told = zarn::uitest::dialogsOn (*window).back();
        EXPECT_EQ (told->title, zarn::ui::notOpenedTitle);
        const auto text = told->message.getText();
        // The reason that follows "xdg-open" is left open. What is fixed is the thing that could
        // not be opened, at the start, and where to find it, at the end.
        EXPECT_TRUE (text.startsWith (juce::String ("Kelvane could not open ") + c.what + ": xdg-open")) << text;
        EXPECT_TRUE (text.endsWith (c.where)) << text;
        stage->pressEscape();
        // The dialog has to be gone before the next case, or the wait there would end at once on
        // the old message.
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return zarn::uitest::dialogsOn (*window).empty(); }));
    }
}
