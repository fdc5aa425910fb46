// The unit strip inside the real main window: where the pattern page puts
// it, its flyout over the window, and its hidden read key clicked by a mapped
// controller.

#include "StripBench.h"
#include "core/PatternText.h"
#include "ui/window/PluginEditor.h"

using zarn::uitest::Stage;

TEST (StripInWindow, ShowsInThePatternPageAndAnswersMappedControllers)
{
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
    zarn::sim::SimulatedTd3 unit (*midi);
    const auto riff = kelvane::test::patternFrom ("24 25a - 27s . 30 31", 7);
    unit.setSlotPattern (0, riff);

    KelvaneAudioProcessor processor (KelvaneAudioProcessor::Deliverable::application, midi);
    auto window = std::make_unique<KelvaneAudioProcessorEditor> (processor);
    Stage stage (*window, { 20, 20 });
    Stage::settle();

    auto& strip = window->patternEditor.unitStrip;
    EXPECT_TRUE (strip.isShowing());
    EXPECT_GT (strip.grid.getWidth(), 300);
    EXPECT_TRUE (strip.td3PatternKey.isEnabled());
    Stage::saveScreenshot (*window, "window-with-unit-strip");

    // A controller mapped to "ui:unit.read" clicks the hidden read key.
    window->midiControl ("ui:unit.read", 1.0f, true);
    ASSERT_TRUE (Stage::runUntil ([&processor, &riff]
                                  { return processor.getSlotPattern (0).steps == riff.steps; },
                                  5000));

    stage.click (strip.midiLamp, { 20.0f, 10.0f });
    ASSERT_TRUE (Stage::runUntil ([&strip]
                                  { return strip.flyoutBox != nullptr; }));
    EXPECT_EQ (strip.flyoutBox->getParentComponent(), window.get());
    Stage::saveScreenshot (*window, "window-with-midi-flyout");
    strip.closeFlyout();
}
