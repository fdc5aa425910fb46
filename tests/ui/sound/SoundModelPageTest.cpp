// The filter and distortion page in the main window: its card, three
// columns and boxes with their entries; lamps and boxes that only ask the
// processor and mirror what is in force (also when it changes elsewhere);
// the model lock; and how the overlay closes.

#include "SoundFixture.h"

#include "ui/sound/SoundModelPage.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::menuItem;
using zarn::uitest::menuTexts;
using zarn::uitest::menuWindows;
using zarn::uitest::Stage;

namespace
{
class SoundModelTest : public MainWindowTest
{
protected:
    SoundModelPage& openPage()
    {
        window->showSoundModel();
        EXPECT_NE (window->soundModelOverlay, nullptr);
        Stage::settle();
        return window->soundModelOverlay->page;
    }

    const zarn::params::SoundModelLive& model() const { return *processor->soundModel; }

    bool locked()
    {
        const juce::ScopedLock sl (processor->sessionLock);
        return processor->session.modelLocked;
    }

    /** Opens a box's list and clicks the entry; returns the texts listed. */
    juce::StringArray choose (juce::ComboBox& box, const juce::String& text)
    {
        stage->click (box);
        if (! Stage::runUntil ([]
                               { return menuWindows().size() == 1; }))
            return {};
        auto* list = menuWindows().front();
        const auto texts = menuTexts (*list);
        if (auto* item = menuItem (*list, text))
            stage->click (*item);
        EXPECT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }));
        Stage::settle();
        return texts;
    }
};
} // namespace

TEST_F (SoundModelTest, ThreeColumnsOnACardAtMost358PixelsHigh)
{
    auto& page = openPage();
    auto& overlay = *window->soundModelOverlay;
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 258, 1120, 646));
    EXPECT_EQ (overlay.panel, juce::Rectangle<int> (12, 8, 1096, 358));
    EXPECT_EQ (page.getBounds(), overlay.panel);
    EXPECT_TRUE (overlay.hasKeyboardFocus (true));

    EXPECT_EQ (page.title.getText(), "filter and distortion");
    EXPECT_EQ (page.closeKey.getBounds(), juce::Rectangle<int> (1052, 10, 28, 28));
    EXPECT_EQ (page.lockLamp.getRight(), 1042);
    EXPECT_EQ (page.filterColumn, juce::Rectangle<int> (20, 52, 260, 290));
    EXPECT_EQ (page.calibrationColumn, juce::Rectangle<int> (316, 52, 464, 290));
    EXPECT_EQ (page.distortionColumn, juce::Rectangle<int> (816, 52, 260, 290));
    EXPECT_EQ (page.versionBox.getBounds(), juce::Rectangle<int> (30, 224, 244, 30));
    EXPECT_EQ (page.calibration.getBounds(), juce::Rectangle<int> (316, 86, 464, 256));
    EXPECT_EQ (page.filterOwnNote.getText(), "Kelvane's own filter");
    EXPECT_EQ (page.distortion303Note.getText(), "as a pedal after the filter");

    // A narrower page gives the calibration 420 px and halves the rest.
    overlay.setSize (1000, 646);
    EXPECT_EQ (page.calibrationColumn.getWidth(), 420);
    EXPECT_EQ (page.filterColumn.getWidth(), (1000 - 24 - 40 - 420 - 72) / 2);

    // However tall the overlay, the card stays 358 px high.
    overlay.setSize (1120, 900);
    EXPECT_EQ (overlay.panel.getHeight(), 358);
    overlay.setSize (1120, 646);
    Stage::saveScreenshot (*window, "sound-model-page");
}

TEST_F (SoundModelTest, ChoosingAVersionSwitchesTo303AndTheBoxesListTheirEntries)
{
    processor->setFilter303 (false);
    auto& page = openPage();
    EXPECT_TRUE (page.filterOwnLamp.getToggleState());
    EXPECT_FALSE (page.filter303Lamp.getToggleState());
    EXPECT_NEAR (page.versionBox.getAlpha(), 0.55f, 0.005f) << "dimmed while classic is in force";
    EXPECT_NEAR (page.versionHelp.getAlpha(), 0.55f, 0.005f);

    const auto versions = choose (page.versionBox, "TB-03, knobs as on a TB-03");
    EXPECT_EQ (versions, (juce::StringArray { "TB-03, env mod from none (1.1.1)", "TB-03, knobs as on a TB-03", "TB-03, 1.1.0's knobs", "the first 303 filter (1.1.0)" }));
    EXPECT_TRUE (model().filter303.load());
    EXPECT_EQ (model().filter303Version.load(), 3);
    EXPECT_TRUE (page.filter303Lamp.getToggleState()) << "at once";
    EXPECT_FALSE (page.filterOwnLamp.getToggleState());
    EXPECT_FLOAT_EQ (page.versionBox.getAlpha(), 1.0f);

    // The version in force, chosen again while 303 is on, changes nothing.
    const auto changes = processor->modelChangeCount.load();
    choose (page.versionBox, "TB-03, knobs as on a TB-03");
    EXPECT_EQ (processor->modelChangeCount.load(), changes);

    const auto voicings = choose (page.voicingBox, "1.1.0's");
    EXPECT_EQ (voicings, (juce::StringArray { "highs into the clipper", "1.1.0's" }));
    EXPECT_EQ (model().distortionVoicing.load(), 1);

    // The lamps ask; the processor decides.
    stage->click (page.distortion303Lamp, { 10.0f, 11.0f });
    EXPECT_TRUE (model().distortion303.load());
    EXPECT_TRUE (page.distortion303Lamp.getToggleState());
    stage->click (page.filterOwnLamp, { 10.0f, 11.0f });
    EXPECT_FALSE (model().filter303.load());
    EXPECT_TRUE (page.filterOwnLamp.getToggleState());
    Stage::saveScreenshot (*window, "sound-model-classic");
}

TEST_F (SoundModelTest, AMirrorTickBetweenAChoiceAndItsAnnouncementKeepsTheChoice)
{
    // A box's list answers by selecting the entry; the box announces it to
    // the page through the message queue. On a busy machine the page's
    // mirror tick can run in between: it must not put the old entry back.
    processor->setFilter303 (false);
    processor->setFilter303Version (4);
    processor->setDistortionVoicing (2);
    auto& page = openPage();

    page.versionBox.setSelectedId (3); // as the list's answer does
    page.timerCallback();
    page.voicingBox.setSelectedId (1);
    page.timerCallback();
    EXPECT_EQ (page.versionBox.getSelectedId(), 3);
    EXPECT_EQ (page.voicingBox.getSelectedId(), 1);

    Stage::settle();
    EXPECT_TRUE (model().filter303.load());
    EXPECT_EQ (model().filter303Version.load(), 3);
    EXPECT_EQ (model().distortionVoicing.load(), 1);
    EXPECT_TRUE (page.filter303Lamp.getToggleState());

    // Once announced, the boxes follow changes made elsewhere again.
    processor->setFilter303Version (2);
    processor->setDistortionVoicing (2);
    page.timerCallback();
    EXPECT_EQ (page.versionBox.getSelectedId(), 2);
    EXPECT_EQ (page.voicingBox.getSelectedId(), 2);
}

TEST_F (SoundModelTest, TheLockAndChangesMadeElsewhereShowWithinAQuarterSecond)
{
    auto& page = openPage();
    ASSERT_FALSE (locked());
    stage->click (page.lockLamp, { 10.0f, 11.0f });
    EXPECT_TRUE (locked());
    EXPECT_TRUE (page.lockLamp.getToggleState());

    processor->setFilter303Version (2);
    processor->setDistortionVoicing (1);
    processor->setDistortion303 (true);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return page.versionBox.getSelectedId() == 2 && page.voicingBox.getSelectedId() == 1
                                           && page.distortion303Lamp.getToggleState(); },
                                  400));

    stage->click (page.lockLamp, { 10.0f, 11.0f });
    EXPECT_FALSE (locked());
    EXPECT_FALSE (page.lockLamp.getToggleState());
}

TEST_F (SoundModelTest, EscapeThePressOutsideTheCardAndTheCloseKeyClose)
{
    auto& page = openPage();

    // A press on the card but on no control keeps it open and takes the keys.
    stage->click (page, { 600.0f, 30.0f });
    Stage::settle();
    ASSERT_NE (window->soundModelOverlay, nullptr);
    EXPECT_TRUE (window->soundModelOverlay->hasKeyboardFocus (true));

    stage->holdKeys (juce::ModifierKeys::shiftModifier);
    stage->pressEscape();
    stage->releaseKeys();
    Stage::settle();
    ASSERT_NE (window->soundModelOverlay, nullptr) << "Shift+Escape is not taken";

    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->soundModelOverlay == nullptr; }));

    openPage();
    stage->click (*window->soundModelOverlay, { 500.0f, 500.0f });
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->soundModelOverlay == nullptr; }));

    auto& again = openPage();
    stage->click (again.closeKey);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->soundModelOverlay == nullptr; }));
}
