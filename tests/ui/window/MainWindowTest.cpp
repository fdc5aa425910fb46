// The main window as a musician first meets it: its size and limits, where
// every part lies, what widening it grows, the panel colour it paints, the
// About trigger, tooltips, and a picture of the whole window.

#include "WindowFixture.h"

#include "harness/Pixels.h"
#include "state/SharedSettings.h"
#include "ui/kit/AboutPanel.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;
using zarn::uitest::colourNear;
using zarn::uitest::MainWindowTest;
using zarn::uitest::settingsFile;
using zarn::uitest::Stage;

// The expected rectangles fit together. With 12 px margins the row ends at 1120 - 12 = 1108: the
// synth panel covers 12 to 820, then an 8 px gap, then the monitor strip from 828 to 1108. In the
// header the subtitle ends at 220 + 168 = 388, where the preset bar begins. A change to one width
// usually moves its neighbours' numbers too.
TEST_F (MainWindowTest, OpensAt1120By904WithEveryPartAtItsPlace)
{
    EXPECT_EQ (window->getWidth(), 1120);
    EXPECT_EQ (window->getHeight(), 904);
    EXPECT_EQ (window->titleLabel.getText(), "Kelvane");
    EXPECT_EQ (window->subtitleLabel.getText(), "Pattern Editor & Librarian");

    const std::tuple<const char*, juce::Rectangle<int>, juce::Rectangle<int>> parts[] = {
        { "title", window->titleLabel.getBounds(), { 12, 8, 128, 32 } },
        { "brand mark", window->brandArea, { 144, 9, 72, 30 } },
        { "subtitle", window->subtitleLabel.getBounds(), { 220, 8, 168, 32 } },
        { "preset bar", window->presetBar.getBounds(), { 388, 8, 624, 32 } },
        { "options key", window->optionsKey.getBounds(), { 1028, 10, 80, 28 } },
        { "synth panel", window->synthPanel.getBounds(), { 12, 52, 808, 112 } },
        { "monitor strip", window->monitorStrip.getBounds(), { 828, 52, 280, 112 } },
        { "pattern editor", window->patternEditor.getBounds(), { 12, 174, 1096, 722 } },
        { "learn catcher", window->learnCatcher.getBounds(), { 0, 0, 1120, 904 } },
    };
    for (const auto& [name, actual, expected] : parts)
        EXPECT_EQ (actual, expected) << name;
    // The rule lies midway between the header row, which ends at 8 + 32 = 40, and the panels,
    // which begin at 52.
    EXPECT_EQ (window->topRuleY, 46);

    // Later children lie above: the learn layer above the pages, the options
    // key above the learn layer.
    EXPECT_GT (window->getIndexOfChildComponent (&window->learnCatcher), window->getIndexOfChildComponent (&window->patternEditor));
    EXPECT_GT (window->getIndexOfChildComponent (&window->optionsKey), window->getIndexOfChildComponent (&window->learnCatcher));
}

TEST_F (MainWindowTest, WideningGrowsOnlyThePresetBarTheSynthPanelAndThePatternPage)
{
    // make_tuple stores copies of the rectangles, so the resize below cannot change what is
    // compared against.
    const auto before = std::make_tuple (window->titleLabel.getBounds(),
                                         window->subtitleLabel.getBounds(),
                                         window->presetBar.getBounds(),
                                         window->synthPanel.getBounds(),
                                         window->monitorStrip.getBounds(),
                                         window->patternEditor.getBounds());
    // The window grows by 400 across and 100 down, and the numbers below follow from that. The
    // preset bar goes from 624 to 1024 and the synth panel from 808 to 1208. The options key and
    // the monitor strip keep their size and move right by 400, to 1428 and 1228. The pattern page
    // takes both: 1096 + 400 = 1496 and 722 + 100 = 822.
    window->setSize (1520, 1004);

    EXPECT_EQ (window->titleLabel.getBounds(), std::get<0> (before));
    EXPECT_EQ (window->subtitleLabel.getBounds(), std::get<1> (before));
    EXPECT_EQ (window->presetBar.getBounds(), std::get<2> (before).withWidth (1024));
    EXPECT_EQ (window->optionsKey.getBounds(), juce::Rectangle<int> (1428, 10, 80, 28));
    EXPECT_EQ (window->synthPanel.getBounds(), std::get<3> (before).withWidth (1208));
    EXPECT_EQ (window->monitorStrip.getBounds(), std::get<4> (before).withX (1228));
    EXPECT_EQ (window->patternEditor.getBounds(), std::get<5> (before).withWidth (1496).withHeight (822));
}

TEST_F (MainWindowTest, CannotBeSizedBeyondItsLimits)
{
    auto* constrainer = window->getConstrainer();
    // An assertion rather than an expectation, because the lines after it dereference the pointer.
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1100);
    EXPECT_EQ (constrainer->getMinimumHeight(), 824);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1800);

    // setBoundsConstrained goes through the constrainer, so 900 by 600 comes out as the minimum of
    // 1100 by 824. Plain setSize does not ask the constrainer, which is why the step after this
    // one can reach 10 by 10.
    window->setBoundsConstrained (window->getBounds().withSize (900, 600));
    EXPECT_EQ (window->getWidth(), 1100);
    EXPECT_EQ (window->getHeight(), 824);

    // Smaller than the content (a host may force it): nothing goes negative.
    window->setSize (10, 10);
    for (auto* child : window->getChildren())
    {
        EXPECT_GE (child->getWidth(), 0) << child->getName();
        EXPECT_GE (child->getHeight(), 0) << child->getName();
    }
}

TEST_F (MainWindowTest, PaintsThePanelColourWithEngravedRulesAndTheBrandMark)
{
    // The column x = 600 is read where no child lies: y = 44 is below the header row (ends at 40)
    // and above the rule at 46, and y = 170 is between the panel row (ends at 164) and the pattern
    // page (starts at 174). Moving the layout means choosing new sample points.
    const auto image = Stage::render (*window);
    EXPECT_TRUE (colourNear (image.getPixelAt (600, 44), style::panel, 0));
    // A rule is two pixel rows, a dark one at topRuleY and a light one right under it, which gives
    // the engraved look.
    EXPECT_TRUE (colourNear (image.getPixelAt (600, 46), style::engrave, 0));
    EXPECT_TRUE (colourNear (image.getPixelAt (600, 47), style::engraveLight, 0));
    EXPECT_TRUE (colourNear (image.getPixelAt (600, 170), style::engrave, 0));
    EXPECT_TRUE (colourNear (image.getPixelAt (600, 171), style::engraveLight, 0));

    // The brand mark's upper line is in the light brand blue.
    auto brandInk = 0;
    // The loops cover the brand area of the layout test, x from 144 to 215 and y from 9 to 38. The
    // looser tolerance of 24 lets softened edge pixels count, and asking for more than 20 hits
    // rather than an exact number leaves room for small differences in how the line is drawn.
    for (int y = 9; y < 39; ++y)
        for (int x = 144; x < 216; ++x)
            brandInk += colourNear (image.getPixelAt (x, y), style::brandLight, 24) ? 1 : 0;
    EXPECT_GT (brandInk, 20);

    {
        // The session is written under its lock, and the block ends the lock before the window is
        // asked to read the colour and paint.
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.panelColour = 0xff2a2b2f;
    }
    // Writing to the session directly does not tell the window, so the test has it take over the
    // colour itself before the second picture.
    window->applyPanelColour();
    const auto dark = Stage::render (*window);
    EXPECT_TRUE (colourNear (dark.getPixelAt (600, 44), juce::Colour (0xff2a2b2f), 0));
    // The title's ink turns light on the dark panel.
    EXPECT_GT (zarn::uitest::strongestInk (dark, window->titleLabel.getBounds(), juce::Colour (0xff2a2b2f)).getBrightness(), 0.8f);
}

TEST_F (MainWindowTest, ClickOnTheTitleSubtitleOrBrandOpensAboutButNotADragNorTheBar)
{
    // The cases that must not open the panel come first, while aboutPanel is still null, so a
    // wrong trigger shows at once. The point is in the bar's own coordinates.
    stage->click (window->presetBar, { 40.0f, 16.0f });
    stage->click (*window, { 1100.0f, 45.0f }); // beside the options key, on the bare panel
    EXPECT_EQ (window->aboutPanel, nullptr);

    // The drag starts and ends inside the title (x 12 to 140, y 8 to 40), so only the movement
    // tells it apart from a click that would open the panel.
    stage->drag (*window, { 40.0f, 20.0f }, { 60.0f, 24.0f });
    EXPECT_EQ (window->aboutPanel, nullptr);

    for (const auto point : { juce::Point<float> (260.0f, 20.0f), juce::Point<float> (40.0f, 20.0f), juce::Point<float> (180.0f, 22.0f) })
    {
        // The points hit the subtitle (x from 220), the title (x from 12) and the brand area (x
        // from 144) in turn. They are given in window coordinates, so they depend on the opening
        // layout.
        stage->click (*window, point);
        ASSERT_NE (window->aboutPanel, nullptr) << point.toString();
        stage->pressEscape();
        // The panel must be gone before the next round, or the next check would find the old panel
        // and pass without a new one having opened.
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return window->aboutPanel == nullptr; }));
    }
}

TEST_F (MainWindowTest, PointerTurnsToAHandOverTheAboutTrigger)
{
    // The cursor is asked of the window itself, not of the label under the pointer. The first
    // point is in the subtitle, the second on bare panel between the header row and the rule at
    // 46.
    stage->moveTo (*window, { 260.0f, 20.0f });
    EXPECT_EQ (window->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    stage->moveTo (*window, { 600.0f, 45.0f });
    EXPECT_EQ (window->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (MainWindowTest, TooltipsFollowTheSetting)
{
    EXPECT_NE (window->tooltipWindow, nullptr);
    EXPECT_EQ (window->titleLabel.getTooltip(), "Kelvane v1.1.1 by Orvenel. Click for more.");

    // The setting has to be written before open(), because the check is on how a newly opened
    // window starts.
    zarn::folders::setSetting (*processor->settings, "showTooltips", false);
    open();
    EXPECT_EQ (window->tooltipWindow, nullptr);

    // The menu item turns them on again; twice leaves one tooltip window.
    chooseOption ("Show help tooltips");
    EXPECT_NE (window->tooltipWindow, nullptr);
    // The tooltipWindow member can name only one object, so the children are counted by type to
    // find a second one that was left behind. The cast gives null for other kinds of children.
    auto tooltipWindows = 0;
    for (auto* child : window->getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tooltipWindows, 1);
}

TEST_F (MainWindowTest, ClosingTheWindowDropsAnOpenDialogWithoutAnswerAndALabelEdit)
{
    // The callback counts its calls through a reference, so an answer given while the window is
    // torn down would show as 1 below.
    auto answers = 0;
    PanelDialog::show (&window->patternEditor, "Question", "Still there?", { "Yes", "No" }, [&answers] (int)
                       { ++answers; });
    // The test owns the label, so it outlives the window: a JUCE parent lets go of its children
    // when it is destroyed but does not delete them. That is what allows its text to be read at
    // the end.
    auto owned = std::make_unique<juce::Label> (juce::String(), "before");
    auto& label = *owned;
    label.setEditable (true);
    window->patternEditor.addAndMakeVisible (label);
    label.setBounds (10, 10, 100, 20);
    label.showEditor();
    // The text goes into the open editor only. The label still holds "before" until the edit is
    // committed, and closing the window must not commit it.
    label.getCurrentTextEditor()->setText ("typed", false);

    // A SafePointer turns null when its component is deleted, so it can be asked about the dialog
    // after the window has gone. A plain pointer would dangle.
    juce::Component::SafePointer<PanelDialog> dialog (zarn::uitest::dialogsOn (*window).front());
    // The stage works on the window, so it goes first. Settling afterwards delivers messages still
    // in the queue, so that a late answer would be counted before the checks.
    stage.reset();
    window.reset();
    Stage::settle();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (answers, 0);
    EXPECT_EQ (label.getText(), "before");
}

TEST_F (MainWindowTest, PlugInWindowShowsItsMidiOutputPanelInTheRow)
{
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    EXPECT_EQ (window->subtitleLabel.getText(), "MIDI effect");
    ASSERT_NE (window->midiOutPanel, nullptr);
    // The panel fills the space that the synth panel and the monitor strip share in the
    // application: 808 + 8 + 280 = 1096. The pattern page below keeps the same place in both
    // builds.
    EXPECT_EQ (window->midiOutPanel->getBounds(), juce::Rectangle<int> (12, 52, 1096, 112));
    EXPECT_EQ (window->patternEditor.getBounds(), juce::Rectangle<int> (12, 174, 1096, 722));
    EXPECT_FALSE (window->synthPanel.isShowing());
    EXPECT_FALSE (window->monitorStrip.isShowing());
    EXPECT_FALSE (window->presetBar.showPresetKeys);
}

TEST_F (MainWindowTest, SecondWindowSharesTheSkinAndKeepsItWhenTheFirstCloses)
{
    // This pair is made by hand rather than by the fixture, so that close() ends the fixture's
    // window and leaves this one open.
    auto second = zarn::uitest::makeProcessor (midi);
    auto otherWindow = std::make_unique<KelvaneAudioProcessorEditor> (*second);
    // Addresses are compared, not contents: both windows must hold the very same look-and-feel
    // object.
    EXPECT_EQ (&window->lookAndFeelInstall->lookAndFeel(), &otherWindow->lookAndFeelInstall->lookAndFeel());

    close();
    // If the first window to close took the skin with it, the default look-and-feel would no
    // longer be the object the second window still uses.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &otherWindow->lookAndFeelInstall->lookAndFeel());
    // The editor goes before its processor, since a JUCE editor reports to its processor when it
    // is destroyed.
    otherWindow.reset();
}

// Pictures for a reviewer, in <build>/screenshots/: the window in both builds.
// The overlays, dialogs and menus are pictured by the tests that open them
// (window-effects-open, window-pedalboard-open, window-sound-model-open,
// window-midi-map, window-about, window-dialog, window-mapping-question,
// window-options-menu, window-black-panel). A page that replaces its stand-in
// is pictured here with the window.
TEST_F (MainWindowTest, SavesPicturesOfTheWindow)
{
    // Only the existence of the file is checked. The pixels are not compared, so a changed look
    // does not fail here.
    EXPECT_TRUE (Stage::saveScreenshot (*window, "window").existsAsFile());
    EXPECT_TRUE (Stage::saveScreenshot (*window, "window-2x", 2.0f).existsAsFile());

    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    EXPECT_TRUE (Stage::saveScreenshot (*window, "window-plugin").existsAsFile());
}

TEST (MenuBarKeys, CtrlShortcutsTheWindowDoesNotUseReachTheMenuBar)
{
    // This test runs without the fixture and so holds the skin itself. Being declared first, it is
    // released last, after the window that uses it.
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    // Deleting the settings file keeps values written by earlier tests out of this one.
    settingsFile().deleteFile();
    auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
    auto processor = zarn::uitest::makeProcessor (midi);

    // The window inside a parent, as the standalone window holds it.
    juce::Component parent;
    parent.setSize (1120, 904);
    {
        // The inner scope destroys the window while its parent and its processor still exist.
        KelvaneAudioProcessorEditor window (*processor);
        parent.addAndMakeVisible (window);
        // Joining a parent is what gives the window a host for the menu bar keys; leaving it
        // clears the host again, as the end of the test checks.
        EXPECT_EQ (window.menuBarKeysHost.get(), &parent);

        juce::StringArray menuKeys;
        // The handler keeps a reference to menuKeys, so it must be taken out again before that
        // array goes out of scope.
        zarn::host::MenuBarKeys::setMenuBar ([&menuKeys] (const juce::KeyPress& key)
                                             {
                                                 menuKeys.add (key.getTextDescription());
                                                 return true; });
        Stage stage (parent);
        stage.type ({});
        Stage::runUntil ([&window]
                         { return window.hasKeyboardFocus (true); });
        // The focus is put on the window itself, so that keys start there and pass up to the
        // parent only when the window does not use them.
        window.grabKeyboardFocus();

        stage.type ("q");
        stage.holdKeys (juce::ModifierKeys::commandModifier);
        stage.type ("q");
        stage.releaseKeys();
        // The plain "q" typed first must not be in the list; only the press with Ctrl held reaches
        // the menu bar.
        EXPECT_EQ (menuKeys, juce::StringArray ({ "ctrl + Q" }));

        // Ctrl+Z is the window's own.
        auto pattern = processor->getPattern();
        // The copy is taken before the slide is flipped, so it is the state that undo has to bring
        // back. The menu count staying at 1 shows that the window used the key up.
        const auto before = pattern;
        pattern.steps[2].slide = ! pattern.steps[2].slide;
        processor->applyEdit (pattern, "Slide on");
        stage.holdKeys (juce::ModifierKeys::commandModifier);
        stage.type ("z");
        stage.releaseKeys();
        EXPECT_EQ (menuKeys.size(), 1);
        EXPECT_EQ (processor->getPattern(), before);

        zarn::host::MenuBarKeys::setMenuBar ({});
        parent.removeChildComponent (&window);
        EXPECT_EQ (window.menuBarKeysHost.get(), nullptr);
    }
}

TEST_F (MainWindowTest, SaysOnceWhenASavedStateCouldNotBeReadAndWhichSessionItShows)
{
    using Deliverable = KelvaneAudioProcessor::Deliverable;
    const char garbage[] = "VC2!\x05\x00\x00\x00<oops";
    // sizeof takes the whole array of 14 bytes, with the zeros inside it and the closing one.
    // Measuring it as a string would stop at the first zero, after 5 bytes.
    const juce::MemoryBlock unread (garbage, sizeof (garbage));

    struct Case
    {
        const char* what;
        Deliverable deliverable;
        juce::AudioProcessor::WrapperType wrapper;
        bool edited;
        const char* title;
        const char* message;
        const char* picture;
    };
    // The edited flag decides the outcome. An untouched session gets the "not read" notice, and
    // the unread bytes are kept for the next save; an edited one gets "not loaded" and stays as it
    // is. The application speaks of its own session where the plug-in speaks of the project.
    const Case cases[] = {
        { "a project restored into a new plug-in", Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2, false, "Saved state not read",
          "Kelvane could not read the state saved with this project, so it shows a fresh session. The saved state is kept as it was and "
          "saved back unchanged until you change something here.\n\nThe saved state is not Kelvane XML (bad magic number or unparseable).",
          nullptr },
        { "a state restored into a running plug-in", Deliverable::plugin, juce::AudioProcessor::wrapperType_VST3, true, "Saved state not loaded",
          "Not loaded: the saved state the host restored is not Kelvane XML (bad magic number or unparseable). Your session is unchanged.",
          "window-state-not-loaded" },
        { "the application starting", Deliverable::application, juce::AudioProcessor::wrapperType_Standalone, false, "Saved state not read",
          "Kelvane could not read the session it saved when it last quit, so it shows a fresh session. The saved session is kept as it was "
          "and saved again unchanged until you change something here.\n\nThe saved session is not Kelvane XML (bad magic number or unparseable).",
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        open (c.deliverable, c.wrapper);
        if (c.edited)
        {
            processor->selectSlot (5);
            processor->setStepMutes (5, 0x00F0);
        }
        const auto pattern = processor->getPattern();
        juce::MemoryBlock own;
        // The state is taken before the bad bytes arrive, so it can serve as the expected save for
        // the edited case.
        processor->getStateInformation (own);

        processor->setStateInformation (unread.getData(), (int) unread.getSize());
        // The notice does not have to be there when setStateInformation returns, so the test waits
        // for it.
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return ! zarn::uitest::dialogsOn (*window).empty(); }));
        auto* dialog = zarn::uitest::dialogsOn (*window).front();
        EXPECT_EQ (dialog->title, c.title);
        EXPECT_EQ (dialog->message.getText(), c.message);
        if (c.picture != nullptr)
            Stage::saveScreenshot (*window, c.picture);

        // What the words say: the session shown, and what a save gives.
        EXPECT_EQ (processor->getPattern(), pattern);
        EXPECT_EQ (processor->getCurrentSlot(), c.edited ? 5 : 0);
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        // The edited session saves its own state. A fresh one gives back the unread bytes exactly,
        // so saving the project does not destroy what could not be read.
        EXPECT_EQ (saved, c.edited ? own : unread);

        stage->pressReturn();
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return zarn::uitest::dialogsOn (*window).empty(); }));
        // A further change message must not bring the notice back. JUCE delivers it later, so the
        // queue is settled before looking.
        processor->sendChangeMessage();
        Stage::settle();
        EXPECT_TRUE (zarn::uitest::dialogsOn (*window).empty());
    }
}

TEST_F (MainWindowTest, AFileThatCannotBeKeptAsideAndANewerVersionsFileAreToldOneNoticeAfterTheOther)
{
    // A folder where the settings file should be (nothing can be saved
    // there) and a default calibration a newer Kelvane wrote: the window
    // names each file, one notice per kind, one after the other.
    close();
    (void) zarn::folders::takeFileNotices();
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    const auto calibration = settingsFile().getSiblingFile ("Default calibration.klvncal");
    ASSERT_TRUE (calibration.replaceWithText ("<KelvaneCalibration version=\"2\" name=\"Default\" cutoffLowHz=\"120\" cutoffHighHz=\"3000\" envLowOct=\"0.5\" "
                                              "envHighOct=\"2\" accentLowOct=\"0\" accentHighOct=\"1\"/>"));

    open();
    // The order matters: the loop expects the settings notice first and the calibration notice
    // second. Only the start of each message is compared, which leaves the rest of the wording
    // free.
    const struct
    {
        const char* title;
        juce::String starts;
        const char* picture;
    } notices[] = {
        { "File not read", "Kelvane could not read its settings file " + settingsFile().getFullPathName() + ": a folder is in its place, so ", "window-settings-not-read" },
        { "Saved by a newer Kelvane", "Kelvane's default calibration " + calibration.getFullPathName() + " was saved by a newer Kelvane", "window-newer-version-file" },
    };
    for (const auto& n : notices)
    {
        SCOPED_TRACE (n.title);
        ASSERT_TRUE (Stage::runUntil ([this] { return ! zarn::uitest::dialogsOn (*window).empty(); }));
        auto* dialog = zarn::uitest::dialogsOn (*window).front();
        EXPECT_EQ (dialog->title, n.title);
        EXPECT_TRUE (dialog->message.getText().startsWith (n.starts)) << dialog->message.getText();
        Stage::saveScreenshot (*window, n.picture);
        // The wait is for this very dialog to be deleted. Waiting for a window without dialogs
        // could miss its moment, because the second notice may open as soon as the first has
        // closed.
        const juce::Component::SafePointer<PanelDialog> shown (dialog);
        stage->pressReturn();
        ASSERT_TRUE (Stage::runUntil ([&shown] { return shown == nullptr; }));
    }
    Stage::settle();
    EXPECT_TRUE (zarn::uitest::dialogsOn (*window).empty());

    // The window is closed before the folder is checked, so that a write made on closing would be
    // seen as well.
    close();
    EXPECT_TRUE (settingsFile().isDirectory()) << "nothing was written in its place";
    ASSERT_TRUE (settingsFile().deleteRecursively() && calibration.deleteFile());
}

TEST_F (MainWindowTest, ASettingsFileThatDoesNotReadIsKeptAsideAndTheWindowSaysWhere)
{
    close();
    (void) zarn::folders::takeKeptFiles();
    // The XML breaks off inside a value, so it cannot be parsed. The CR LF is there so that the
    // byte comparison below would notice line ends being rewritten.
    const std::string damaged = "<?xml version=\"1.0\"?>\r\n<PROPERTIES><VALUE name=\"userScales\"><Scales>";
    ASSERT_TRUE (settingsFile().replaceWithData (damaged.data(), damaged.size()));

    open();
    ASSERT_TRUE (Stage::runUntil ([this] { return ! zarn::uitest::dialogsOn (*window).empty(); }));
    auto* dialog = zarn::uitest::dialogsOn (*window).front();
    EXPECT_EQ (dialog->title, "File kept aside");
    // The pattern leaves open the part of the name that varies. Exactly one match means the file
    // was set aside once.
    const auto kept = settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "Kelvane (not read *).settings");
    ASSERT_EQ (kept.size(), 1);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (kept[0].loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (damaged.data(), damaged.size()));
    EXPECT_TRUE (dialog->message.getText().startsWith ("Kelvane could not read its settings file " + settingsFile().getFullPathName() + " ("))
        << dialog->message.getText();
    // The start and the end of the message are checked, and the reason in between is not. The end
    // must name the file actually found on disk.
    EXPECT_TRUE (dialog->message.getText().endsWith ("The file is kept as it was: " + kept[0].getFullPathName())) << dialog->message.getText();
    Stage::saveScreenshot (*window, "window-settings-kept-aside");

    stage->pressReturn();
    ASSERT_TRUE (Stage::runUntil ([this] { return zarn::uitest::dialogsOn (*window).empty(); }));
    // The kept file is removed, because a leftover would make the count of 1 wrong the next time.
    kept[0].deleteFile();
}
