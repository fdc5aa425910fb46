#pragma once

// Values typed into the program's value boxes (slider text boxes, knob and
// fader readouts): text that does not read as a value changes nothing. Only
// the value boxes' own readers turn a number into a value; these functions
// decide whether there is a number at all.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace zarn::ui::typed
{
/** The finite number a typed text begins with, after leading blanks: one
    sign, digits with an optional point, an optional exponent ("12", "-5",
    "2.5 kHz", "+1e3 ms"). Nothing when it begins with no digit ("abc",
    "kilo", "", "-", "."), and for "nan" and "inf". */
[[nodiscard]] std::optional<double> leadingNumber (const juce::String& text);

/** Whether typed text reads as one of the slider's values: it begins with a
    number, or it is one of the slider's own value texts (a choice's name). */
[[nodiscard]] bool readsAsValue (juce::Slider& slider, const juce::String& text);

/** The slider's value box reads typed text with `reader`; text the reader
    gives nothing for leaves the slider's value as it is (the box shows the
    value again). */
void readTypedText (juce::Slider& slider, std::function<std::optional<double> (const juce::String&)> reader);

/** The slider's value box keeps reading typed text as it does now (its own
    reader, an attachment's, or the framework's), but text that does not read
    as a value (readsAsValue) leaves the slider's value as it is. Call it again
    after an attachment replaces the reader. */
void refuseUnreadableText (juce::Slider& slider);
} // namespace zarn::ui::typed
