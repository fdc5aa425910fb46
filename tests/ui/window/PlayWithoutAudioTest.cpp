// Play pressed while the application has no running audio device: play
// lights, nothing moves, and a note at the play key says why and where a
// device is chosen. A click anywhere, or leaving play, takes it away; with a
// device, or in the plug-in, there is none.
// Picture: <build>/screenshots/window-play-without-audio.png

#include "WindowFixture.h"

#include "ui/kit/AudioOutput.h"
#include "ui/pattern/TransportBar.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
class PlayWithoutAudio : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        zarn::ui::audiooutput::setDeviceCheck ([this]
                                               { return deviceRuns; });
        open (KelvaneAudioProcessor::Deliverable::application, juce::AudioProcessor::wrapperType_Standalone);
    }

    void TearDown() override
    {
        zarn::ui::audiooutput::setDeviceCheck ({});
        MainWindowTest::TearDown();
    }

    TransportBar& bar() { return window->patternEditor.transportBar; }

    bool noteShown() { return bar().noAudioNote != nullptr && bar().noAudioNote->isVisible(); }

    bool deviceRuns = false;
};
} // namespace

TEST_F (PlayWithoutAudio, PlaySaysWhyNothingMovesAtThePlayKey)
{
    stage->click (bar().playKey);
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);
    ASSERT_TRUE (noteShown());
    auto& note = *bar().noAudioNote;
    EXPECT_EQ (note.getParentComponent(), window.get());
    // Beside the play key, inside the window.
    const auto key = window->getLocalArea (&bar().playKey, bar().playKey.getLocalBounds());
    EXPECT_TRUE (window->getLocalBounds().contains (note.getBounds()));
    EXPECT_LT (note.getBounds().getConstrainedPoint (key.getCentre()).getDistanceFrom (key.getCentre()), 60);
    EXPECT_FALSE (note.getBounds().intersects (key));
    EXPECT_TRUE (zarn::ui::audiooutput::missingText().contains ("no audio device is open"));
    EXPECT_TRUE (zarn::ui::audiooutput::missingText().contains ("Options > Audio Settings"));
    Stage::saveScreenshot (*window, "window-play-without-audio");

    // A click elsewhere takes it away; play stays lit.
    stage->click (*window, { 4.0f, 300.0f }); // the window's left margin
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! noteShown(); }));
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);

    // Space from stop says it again; stop takes it away.
    stage->type (" ");
    ASSERT_EQ (processor->patternTransport.load(), Transport::stop);
    stage->type (" ");
    ASSERT_EQ (processor->patternTransport.load(), Transport::play);
    // The bar hears of it from the processor's pump.
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return noteShown(); }));
    stage->click (bar().stopKey);
    EXPECT_FALSE (noteShown());

    // With a device running, play says nothing.
    deviceRuns = true;
    stage->click (bar().playKey);
    EXPECT_FALSE (noteShown());
    stage->click (bar().stopKey);
}

TEST_F (PlayWithoutAudio, ThePlugInNeverSaysIt)
{
    // A plug-in's host runs its audio: no check, no note.
    zarn::ui::audiooutput::setDeviceCheck ({});
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    stage->click (bar().playKey);
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);
    Stage::settle();
    EXPECT_FALSE (noteShown());
}
