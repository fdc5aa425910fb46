#pragma once

// The value readout under knobs and faders: the slider's value text in the
// secondary ink, typed into after a double-click. Losing the focus commits the
// typed text like Return.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn::ui::readout
{
/** Sets up label as the readout of slider: finished typing goes into the
    slider (see take), and when an edit ends the readout shows the slider's
    value again (it may have moved while the user typed). */
void setUp (juce::Label& label, juce::Slider& slider);

/** Shows the slider's current value text unless the label is being edited. */
void show (juce::Label& label, juce::Slider& slider);

/** Reads the typed text into the slider (clamped to its range, one
    synchronous change), then shows the value as the slider formats it. Empty
    text changes nothing. */
void take (juce::Label& label, juce::Slider& slider);

} // namespace zarn::ui::readout
