#pragma once

// The filter calibration of the instance, row by row: where the cutoff, env
// mod and accent knobs' travel starts (the knob at 0) and ends (the knob at
// 10), with a presets key (the factory and user calibrations) and a save-as
// key. The middle column of the sound-model page.
//
// The processor holds the calibration: every edit is applied at once (the
// sound follows a drag), and saved as the user's default for new instances
// when the change is complete. An edit changes only the value edited; a value
// that would cross its partner stops at it. The panel re-reads the processor
// every 250 ms and after each change, so changes made elsewhere show here
// without being applied back.
//
// Message thread only.

#include "state/Calibration.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

class KelvaneAudioProcessor;

namespace zarn::ui::calibrationtext
{
/** "200 Hz", "2.5 kHz", "20 kHz". */
[[nodiscard]] juce::String hzText (double hz);
/** The frequency typed text gives: its leading number, times 1000 when the
    text holds a "k" ("2.5k" and "2.5 kHz" give 2500); nothing when it does
    not begin with a number or the number is not above 0. */
[[nodiscard]] std::optional<double> hzValue (const juce::String& text);
/** "0.5 oct", "3.0 oct". */
[[nodiscard]] juce::String octText (double octaves);
/** The octaves typed text gives: its leading number; nothing when it does
    not begin with a number or the number is below 0. */
[[nodiscard]] std::optional<double> octValue (const juce::String& text);
} // namespace zarn::ui::calibrationtext

class CalibrationPanel final : public juce::Component,
                               private juce::Timer
{
public:
    explicit CalibrationPanel (KelvaneAudioProcessor& processor);
    ~CalibrationPanel() override;

    /** Shows the processor's calibration in the rows and the presets key. */
    void fromProcessor();

    /** Applies slider `index` (0 cutoff low, 1 cutoff high, 2 env low, 3 env
        high, 4 accent low, 5 accent high) as the new value of that field
        alone, held so that the low stays below its high; saved as the
        default when commit is set or no mouse button is down on a slider. */
    void apply (bool commit, int index);

    void resized() override;
    /** The 250 ms poll (public so a test can run one at once). */
    void timerCallback() override;

    struct Row
    {
        Row();

        juce::Label name;
        juce::Slider low;
        juce::Slider high;
        juce::Label lowCaption;
        juce::Label highCaption;
    };

    /** The slider of a field, 0-5 in the order of `apply`. */
    juce::Slider& sliderFor (int index) noexcept;

    KelvaneAudioProcessor& processor;
    std::array<Row, 3> rows;
    juce::Label presetCaption;
    juce::Label hint;
    juce::TextButton presetsKey;
    juce::TextButton saveKey { "save as..." };
    /** The calibration last read from the processor. */
    zarn::Calibration shown { 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f };
    bool updating = false;

private:
    void showPresetsMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalibrationPanel)
};
