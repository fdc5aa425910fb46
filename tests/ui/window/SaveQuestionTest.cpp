// Saving over a file, through the real file choosers: the chooser asks
// nothing itself (its own question would open apart from the window, at the
// screen's corner); the question comes over the main window, as every other
// question does, and Escape or "Cancel" leaves the file as it was.
// Picture: <build>/screenshots/window-replace-question.png

#include "WindowFixture.h"

#include "ui/presets/MidiMapOverlay.h"

using zarn::uitest::chooserOnScreen;
using zarn::uitest::dialogsOn;
using zarn::uitest::findIn;
using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
/** Whether the framework shows a question of its own anywhere on the
    desktop. */
bool frameworkQuestionShown()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
            return true;
    return false;
}
} // namespace

TEST_F (MainWindowTest, SavingOverAFileAsksOverTheWindowNotInTheChooser)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane");
    documents.deleteRecursively();

    struct Save
    {
        const char* what;
        std::function<void()> start;
        juce::String title; // of the question, for the file's name
    };
    const std::vector<Save> saves {
        { "pattern as .seq", [this]
          { window->patternEditor.saveSeq(); },
          "Replace %?" },
        { "MIDI map export", [this]
          {
              if (window->midiMapOverlay == nullptr)
                  window->showMidiMap();
              window->midiMapOverlay->exportMap();
          },
          "Replace the file?" },
    };

    for (const auto& save : saves)
    {
        for (const bool replace : { false, true })
        {
            SCOPED_TRACE (juce::String (save.what) + (replace ? ", Replace" : ", Escape"));
            save.start();
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return chooserOnScreen() != nullptr; }))
                << "no chooser";
            auto* box = chooserOnScreen();

            // The name the chooser offers names a file that is already there.
            auto* name = findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e)
                                                   { return e.isShowing() && ! e.isReadOnly(); });
            ASSERT_NE (name, nullptr);
            const auto file = documents.getChildFile (name->getText());
            ASSERT_TRUE (file.replaceWithText ("old"));

            auto* saveKey = findIn<juce::TextButton> (*box, [] (juce::TextButton& b)
                                                      { return b.getButtonText() == "Save"; });
            ASSERT_NE (saveKey, nullptr);
            stage->click (*saveKey);
            ASSERT_TRUE (Stage::runUntil ([this]
                                          { return chooserOnScreen() == nullptr && ! dialogsOn (*window).empty(); }))
                << "no question over the window";
            EXPECT_FALSE (frameworkQuestionShown());
            auto* question = dialogsOn (*window).back();
            EXPECT_EQ (question->title, save.title.replace ("%", file.getFileName()));
            EXPECT_EQ (question->getParentComponent(), window.get());
            if (! replace && save.what[0] == 'p')
                Stage::saveScreenshot (*window, "window-replace-question");

            if (replace)
            {
                auto* key = findIn<juce::TextButton> (*question, [] (juce::TextButton& b)
                                                      { return b.getButtonText() == "Replace"; });
                ASSERT_NE (key, nullptr);
                stage->click (*key);
            }
            else
            {
                stage->pressEscape();
            }
            ASSERT_TRUE (Stage::runUntil ([this]
                                          { return dialogsOn (*window).empty() || dialogsOn (*window).back()->title == "Saved"; }));
            if (replace)
            {
                EXPECT_NE (file.loadFileAsString(), "old") << "replaced";
            }
            else
            {
                EXPECT_EQ (file.loadFileAsString(), "old") << "left as it was";
            }
            PanelDialog::closeAll (*window);
        }
    }
    documents.deleteRecursively();
}
