#pragma once

// The pedalboard of the preview synth as a card over the lower part of the
// main window: it dims what lies under it, draws a shadowed card in the
// user's panel colour with a row of board-wide controls along its top (on
// lamp, filter position, oversampling, latency, the loaded board preset,
// presets, reset, close) and the board below, scaled to fit. A 33 ms timer
// keeps the board in step with the engine: slot contents, value texts,
// meters, the limiter, the on state, the latency and the preset name.
//
// The main window owns it while it is open. Every close is a request posted
// to the message thread that the window carries out; the pedals keep playing
// after it closes.
//
// Message thread only. Application only: the processor's pedal engine must
// exist.

#include "processor/PluginProcessor.h"
#include "ui/kit/CardOverlay.h"
#include "ui/kit/LampButton.h"
#include "ui/sound/BoardView.h"

#include <functional>
#include <memory>

namespace zarn::ui
{
class PedalboardOverlay final : public CardOverlay,
                                private juce::Timer
{
public:
    explicit PedalboardOverlay (KelvaneAudioProcessor& processor);
    ~PedalboardOverlay() override;

    /** What Escape does: cancels a slot or FILTER drag first, else asks to
        close. The window calls it too, wherever the focus is. */
    void escape() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** One tick of the 33 ms timer (public so a test can run one at once). */
    void timerCallback() override;

    KelvaneAudioProcessor& processor;
    stomp::Host* host = nullptr;
    LampButton onLamp { "on" };
    std::unique_ptr<juce::ParameterAttachment> onAttachment;
    juce::Label splitLabel { {}, "filter after slot" };
    juce::Label osLabel { {}, "oversampling" };
    juce::Label presetLabel;
    juce::ComboBox splitBox;
    juce::ComboBox osBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> splitAttachment, osAttachment;
    juce::TextButton presetsKey { "presets" };
    juce::TextButton resetKey { "reset" };
    juce::TextButton closeKey { "x" };
    BoardView board;
    /** The card, in the overlay's coordinates; empty until the first layout. */
    juce::Rectangle<int> panelArea;
    juce::Rectangle<int> latencyArea;
    juce::String latencyText;

private:
    juce::Rectangle<int> cardArea() const override { return panelArea; }
    /** Loads the built-in board preset "Empty". */
    void resetBoard();
    void tickMeter (stomp::ui::Meter&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalboardOverlay)
};

} // namespace zarn::ui
