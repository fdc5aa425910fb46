// The in-window dialog under real clicks and keys: one answer, delivered
// after the dialog has gone; Return only for a single key, Escape for the last;
// Ctrl shortcuts passing on to the window; its size rules; its parts.

#include "ui/kit/PanelDialog.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

namespace
{
/** A window behind the dialog that notes the keys reaching it. */
class Host final : public juce::Component
{
public:
    Host()
    {
        // The host must be able to take the focus: the settle helper waits for that, and keys that
        // a dialog lets through are counted here.
        setWantsKeyboardFocus (true);
        setSize (900, 600);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Returning true for each key ends its journey here, so the list holds just what got past
        // the dialog.
        keys.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};

/** Lets the window's own focus event arrive (it gives the focus to the window
    itself) before a test opens a dialog, so that it does not take the focus
    from the dialog later. The stage's sync makes the program read it. */
void settle (Stage& stage, juce::Component& window)
{
    // The empty text presses no key, so nothing is added to the host's list before the test proper
    // starts.
    stage.type ({});
    Stage::runUntil ([&window]
                     { return window.hasKeyboardFocus (true); });
}

// Looks only at the direct children, since a dialog is added straight to its host. Null means that
// no dialog is left, which the tests use as their sign of "closed".
PanelDialog* openDialog (Host& host)
{
    for (auto* child : host.getChildren())
        if (auto* dialog = dynamic_cast<PanelDialog*> (child))
            return dialog;
    return nullptr;
}

// What the answer callback saw. The flag starts true and is and-ed at each answer, so a single
// answer that arrives with the dialog still there turns it false for good.
struct Answers
{
    juce::Array<int> keys;
    bool dialogGoneFirst = true;
};

// The skin is declared before the host, so it is built first and destroyed last: the host and any
// dialog still in it never outlive the look they are drawn with.
class Dialog : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    Host host;
};

} // namespace

TEST_F (Dialog, AnswersOnceAfterItHasGone)
{
    Stage stage (host);
    settle (stage, host);
    Answers answers;
    auto* dialog = PanelDialog::show (&host, "Write to the unit?", "Slot 1-A1 is overwritten.", { "Write", "Cancel" }, [&] (int key)
                                      {
                                          answers.keys.add (key);
                                          answers.dialogGoneFirst = answers.dialogGoneFirst && openDialog (host) == nullptr; });
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), host.getLocalBounds());
    EXPECT_TRUE (dialog->hasKeyboardFocus (true));

    // Keys read left to right in the given order, the last at the right.
    EXPECT_LT (dialog->keys[0]->getX(), dialog->keys[1]->getX());
    // The last key ends 16 px inside the card's right edge.
    EXPECT_EQ (dialog->keys[1]->getRight(), dialog->panelArea.getRight() - 16);

    auto& write = *dialog->keys[0];
    stage.click (write);
    EXPECT_TRUE (answers.keys.isEmpty() || openDialog (host) == nullptr); // never inside the click
    // A second try at answering: Escape alone would give 1, the last key. The list must still hold
    // just the 0 from the click.
    stage.pressEscape();
    Stage::settle();
    EXPECT_EQ (answers.keys, juce::Array<int> ({ 0 }));
    EXPECT_TRUE (answers.dialogGoneFirst);
    EXPECT_EQ (openDialog (host), nullptr);
}

TEST_F (Dialog, ReturnOnlyForASingleKeyEscapeForTheLast)
{
    Stage stage (host);
    settle (stage, host);
    struct Case
    {
        juce::StringArray keys;
        bool useReturn;
        // Index of the key that answers, counted from the left.
        int expected; // -1: still open
    };
    // Escape gives the last index, so 1 of two keys and 2 of three. Return answers 0 when there is
    // one key and does nothing when there are two. The empty list stands for a dialog that makes
    // its own single key, hence 0 as well.
    const Case cases[] = {
        { { "Write", "Cancel" }, true, -1 },
        { { "Write", "Cancel" }, false, 1 },
        { { "Keep", "Use", "Cancel" }, false, 2 },
        { { "OK" }, true, 0 },
        { {}, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys.joinIntoString ("/") + (c.useReturn ? " Return" : " Escape"));
        // No key has the index -1, so an untouched value shows that the callback has not run.
        int answer = -1;
        auto* dialog = PanelDialog::show (&host, "T", "M", c.keys, [&answer] (int key)
                                          { answer = key; });
        EXPECT_EQ (dialog->keys.size(), juce::jmax (c.keys.size(), 1));
        c.useReturn ? stage.pressReturn() : stage.pressEscape();
        Stage::settle();
        EXPECT_EQ (answer, c.expected);
        // The first case leaves its dialog open; without this the next one would open on top of
        // it.
        PanelDialog::closeAll (host);
    }
    // Return on the two-key dialog gave no answer, yet it was not handed on to the window either.
    EXPECT_TRUE (host.keys.isEmpty());
}

TEST_F (Dialog, CtrlShortcutsPassOnToTheWindowOtherKeysStop)
{
    Stage stage (host);
    settle (stage, host);
    PanelDialog::show (&host, "T", "M", { "Yes", "No" }, {});

    // The plain letter must stop at the dialog. Were it to pass, the host would have two keys
    // below instead of one.
    stage.type ("a");
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.type ("z");
    stage.releaseKeys();
    Stage::settle();

    ASSERT_EQ (host.keys.size(), 1);
    EXPECT_TRUE (host.keys[0].getModifiers().isCommandDown());
    // The key code may come as a small or a capital letter, so it is compared in upper case.
    EXPECT_EQ (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) host.keys[0].getKeyCode()), 'Z');
    EXPECT_NE (openDialog (host), nullptr);
    PanelDialog::closeAll (host);
}

TEST_F (Dialog, SizesItsCardToTheMessageAndTheWindow)
{
    // Sets the window's size before opening, as the card is laid out against it, and copies the
    // card's area before closing, while the dialog pointer is still good.
    const auto sizeFor = [this] (juce::Rectangle<int> window, const juce::String& message)
    {
        host.setSize (window.getWidth(), window.getHeight());
        auto* dialog = PanelDialog::show (&host, "Title", message, { "OK" }, {});
        const auto area = dialog->panelArea;
        PanelDialog::closeAll (host);
        return area;
    };

    // A short message in a wide window: 480 wide, centred.
    const auto shortCard = sizeFor ({ 1120, 904 }, "Saved.");
    EXPECT_EQ (shortCard.getWidth(), 480);
    EXPECT_EQ (shortCard.getCentreX(), 560);

    // A long message widens the card in steps of 80 up to the window less 40,
    // then is cut to the window's height and scrolls.
    juce::String longMessage;
    // Long enough to reach both limits of the small window: 700 - 40 = 660 wide and 400 - 40 = 360
    // high.
    for (int i = 0; i < 150; ++i)
        longMessage << "Slot " << i << " differs from the unit in steps 1, 5 and 9, accents and slides. ";
    const auto wide = sizeFor ({ 700, 400 }, longMessage);
    EXPECT_EQ (wide.getWidth(), 660);
    EXPECT_EQ (wide.getHeight(), 360);

    const auto middle = sizeFor ({ 1120, 904 }, longMessage);
    EXPECT_GT (middle.getWidth(), 480);
    // Widths run 480, 560, 640 and so on to 1040; the next step, 1120, would pass the limit of
    // 1120 - 40, so 1080 is the one width off the grid.
    EXPECT_TRUE ((middle.getWidth() - 480) % 80 == 0 || middle.getWidth() == 1080) << middle.getWidth();
    EXPECT_LE (middle.getHeight(), 864);

    // A tiny window: 200 x 124, centred even past the edges.
    const auto tiny = sizeFor ({ 200, 100 }, "Saved.");
    // The top is (100 - 124) / 2 = -12: the card keeps its least height and overhangs equally
    // above and below.
    EXPECT_EQ (tiny, juce::Rectangle<int> (0, -12, 200, 124));
}

TEST_F (Dialog, AskTextGivesTheTypedTextWithTheKey)
{
    Stage stage (host);
    settle (stage, host);
    struct Result
    {
        // A start value that is neither a key index nor -1, so a callback that never ran cannot
        // pass for an answer.
        int key = -9;
        juce::String text;
    };

    for (const auto useReturn : { true, false })
    {
        Result result;
        PanelDialog::askText (&host, "Save preset", "Name:", "Acid 1", { "Save", "Cancel" }, [&result] (int key, juce::String text)
                              { result = { key, text }; });
        auto* dialog = openDialog (host);
        ASSERT_NE (dialog->textField, nullptr);
        EXPECT_TRUE (dialog->textField->hasKeyboardFocus (false));
        // The suggested text is selected, so typing replaces it: the result is "bass" and not
        // "Acid 1bass".
        EXPECT_EQ (dialog->textField->getHighlightedText(), "Acid 1");

        stage.type ("bass");
        useReturn ? stage.pressReturn() : stage.pressEscape();
        Stage::settle();
        // With a text field Return answers the first key even though there are two, unlike in a
        // plain dialog. Escape still gives the last, and the typed text comes with both.
        EXPECT_EQ (result.key, useReturn ? 0 : 1);
        EXPECT_EQ (result.text, "bass");
        EXPECT_EQ (openDialog (host), nullptr);
    }
}

TEST_F (Dialog, ReportsTheChoiceAndTheTickOfItsParts)
{
    Stage stage (host);
    settle (stage, host);
    struct Result
    {
        int combo = -9, check = -9;
        bool ticked = false;
    } result;

    auto* dialog = PanelDialog::show (&host, "Import", "Which track?", { "Import", "Cancel" }, {});
    dialog->comboBox = std::make_unique<juce::ComboBox>();
    // Item ids start at 1 because a combo box keeps 0 for "nothing selected". Id 3 is therefore
    // the third item, reported below as the index 2.
    dialog->comboBox->addItemList ({ "Track 1", "Track 2", "Track 3" }, 1);
    dialog->comboBox->setSelectedId (3);
    dialog->addAndMakeVisible (*dialog->comboBox);
    dialog->comboDone = [&result] (int, int choice)
    { result.combo = choice; };
    dialog->checkBox = std::make_unique<juce::ToggleButton> ("Remember");
    dialog->addAndMakeVisible (*dialog->checkBox);
    dialog->checkDone = [&result] (int key, bool ticked)
    { result.check = key; result.ticked = ticked; };
    // The parts were added after the dialog had been laid out, so they have no place until it is
    // laid out again.
    dialog->resized();

    // One 28 px row for the parts (the height does not grow for the second).
    EXPECT_EQ (dialog->checkBox->getBottom() + 10, dialog->comboBox->getY());
    stage.click (*dialog->checkBox, { 10.0f, 14.0f });
    stage.click (*dialog->keys[0]);
    Stage::settle();
    EXPECT_EQ (result.combo, 2);
    EXPECT_EQ (result.check, 0);
    EXPECT_TRUE (result.ticked);

    auto plainChoice = -9;
    dialog = PanelDialog::show (&host, "T", "M", { "OK" }, {});
    dialog->comboDone = [&plainChoice] (int, int choice)
    { plainChoice = choice; };
    stage.pressReturn();
    Stage::settle();
    // The combo callback runs even without a combo box and then gets -1 as the choice.
    EXPECT_EQ (plainChoice, -1);
}

TEST_F (Dialog, StatusLineEnablesItsKeyWhenReadyWithoutClosing)
{
    Stage stage (host);
    settle (stage, host);
    // The provider reads this by reference, so changing it later plays the part of the unit being
    // plugged in.
    auto ready = false;
    auto* dialog = PanelDialog::show (&host, "Connect the TB-03", "Plug it in.", { "Open", "Cancel" }, {});
    dialog->statusProvider = [&ready] (juce::String& text)
    {
        text = ready ? "TB-03 found" : "Waiting for the TB-03...";
        return ready;
    };
    dialog->statusKey = 0;
    // Asks the provider once by hand, so that the text and the key's state are set without waiting
    // for a timer tick.
    dialog->pollStatus();
    dialog->resized();

    EXPECT_FALSE (dialog->statusArea.isEmpty());
    EXPECT_FALSE (dialog->keys[0]->isEnabled());
    EXPECT_EQ (dialog->statusText, "Waiting for the TB-03...");

    ready = true;
    // From here on nothing calls the poll by hand: the key has to become enabled through the
    // timer, every 500 ms.
    dialog->statusTimer.startTimer (500);
    ASSERT_TRUE (Stage::runUntil ([dialog]
                                  { return dialog->keys[0]->isEnabled(); }));
    EXPECT_TRUE (dialog->statusReady);
    EXPECT_EQ (openDialog (host), dialog);
    // The provider refers to a local of this test, so the dialog is closed before that goes out of
    // scope.
    PanelDialog::closeAll (host);
}

TEST_F (Dialog, GoesWithoutAnswerWhenItsHostGoesOrNothingToShowItOn)
{
    auto answers = 0;
    {
        auto doomed = std::make_unique<Host>();
        PanelDialog::show (doomed.get(), "T", "M", { "Yes", "No" }, [&answers] (int)
                           { ++answers; });
        openDialog (*doomed)->answer (0); // posted, but the host goes first
    }
    // Gives the posted answer its chance to arrive; with the host and its dialog destroyed it must
    // come to nothing.
    Stage::settle();
    EXPECT_EQ (answers, 0);

    auto told = -1;
    EXPECT_EQ (PanelDialog::show (nullptr, "T", "M", { "Keep", "Use", "Cancel" }, [&told] (int key)
                                  { told = key; }),
               nullptr);
    // With no parent the callback gets the last key, 2 of three, just as Escape would give, and
    // gets it before the call returns: no messages run in between.
    EXPECT_EQ (told, 2);

    // Starts with a text of its own, so the empty result proves that the callback wrote it and
    // that the suggested "x" is not handed back.
    juce::String text = "unset";
    PanelDialog::askText (nullptr, "T", "M", "x", { "Save", "Cancel" }, [&] (int key, juce::String t)
                          { told = key; text = t; });
    EXPECT_EQ (told, 1);
    EXPECT_EQ (text, "");
}

namespace
{
// The chooser is a window of its own on the desktop and not a child of the host, so it is looked
// for there. One that exists but is hidden does not count.
juce::FileChooserDialogBox* chooserOnScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isShowing())
            return box;
    return nullptr;
}

// Searches depth first: each child is tried before its own children, and the root itself is not
// tried. Null if nothing fits.
template <typename Wanted>
Wanted* findIn (juce::Component& root, const std::function<bool (Wanted&)>& fits)
{
    for (auto* child : root.getChildren())
    {
        if (auto* w = dynamic_cast<Wanted*> (child); w != nullptr && fits (*w))
            return w;
        if (auto* deeper = findIn<Wanted> (*child, fits))
            return deeper;
    }
    return nullptr;
}
} // namespace

TEST_F (Dialog, ANoticeThatFollowsAFileChooserTakesTheKeys)
{
    Stage stage (host);
    settle (stage, host);
    // Cleared first, so files left by a run that stopped early cannot show up in the chooser.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chooser-then-notice");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("pattern.syx").replaceWithText ("not a pattern"));

    for (const bool useReturn : { true, false })
    {
        SCOPED_TRACE (useReturn ? "Return" : "Escape");
        // A file is chosen with the mouse; what was in it is told at once.
        juce::FileChooser chooser ("Open a pattern", folder, "*.syx");
        int answer = -1;
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [this, &answer] (const juce::FileChooser& fc)
                             {
                                 // Opened from inside the chooser's callback, so the notice has to
                                 // win the focus while the chooser is closing.
                                 PanelDialog::show (&host, "Nothing opened", fc.getResult().getFileName() + " holds no pattern.", { "OK" }, [&answer] (int key)
                                                    { answer = key; });
                             });
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return chooserOnScreen() != nullptr; }));
        auto* box = chooserOnScreen();
        // Skipping hidden and read-only editors leaves the field that takes the file name.
        auto* name = findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e)
                                               { return e.isShowing() && ! e.isReadOnly(); });
        ASSERT_NE (name, nullptr);
        stage.click (*name);
        stage.type ("pattern.syx");
        auto* open = findIn<juce::TextButton> (*box, [] (juce::TextButton& b)
                                               { return b.getButtonText() == "Open"; });
        ASSERT_NE (open, nullptr);
        stage.click (*open);
        // Both must hold before a key is pressed, or the key could still land in the chooser.
        ASSERT_TRUE (Stage::runUntil ([this]
                                      { return chooserOnScreen() == nullptr && openDialog (host) != nullptr; }));

        // No click first: the keys answer the notice.
        useReturn ? stage.pressReturn() : stage.pressEscape();
        EXPECT_TRUE (Stage::runUntil ([this, &answer]
                                      { return openDialog (host) == nullptr && answer == 0; }));
        PanelDialog::closeAll (host);
    }
    EXPECT_TRUE (host.keys.isEmpty());
    folder.deleteRecursively();
}
