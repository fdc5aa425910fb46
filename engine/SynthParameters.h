#pragma once

// The host-visible parameters of the processor: 45 for the preview
// synthesizer, the kick drum, the MIDI output and the effects, then the 40 of
// the pedalboard. This fixes their ids, names, ranges, defaults and how each
// turns its value into text and a typed text back into a value. The cutoff's
// text follows the filter calibration and the 303 model in force, so the knob
// reads the frequency that is really heard.
//
// The layout is built once on the message thread; value texts are asked for
// on the message thread. Nothing here runs on the audio thread except
// cutoffNormFor and decayNormFor, which allocate nothing after their first
// call.

#include "engine/ParamRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarn::params
{
/** The root type of the parameter state. */
inline const juce::Identifier stateType { "Parameters" };

/** The 45 parameters of the sound engine followed by the 40 of the
    pedalboard. The cutoff's text functions keep the two live records for as
    long as the parameter lives. Without a calibration record the cutoff shows
    the plain "Hz" text; without a sound-model record its text uses the classic
    filter's law. The layout is the same in both deliverables but for one
    default: incoming notes play the preview synth in the application
    ("incomingMidi" 0) and transpose the pattern in the MIDI-effect plug-in,
    which has no synth (1). Every parameter counts the changes of its value
    into `moves` (a counter of its own when empty). */
[[nodiscard]] juce::AudioProcessorValueTreeState::ParameterLayout createLayout (std::shared_ptr<const CalibrationLive> calibration,
                                                                                 std::shared_ptr<const SoundModelLive> soundModel,
                                                                                 std::shared_ptr<ParameterMoves> moves = {},
                                                                                 bool forPlugin = false);

/** The cutoff knob's 0-1 position for a frequency (held to 30-12000 Hz). */
[[nodiscard]] float cutoffNormFor (float hz) noexcept;

/** The decay knob's 0-1 position for a decay (held to 100-2500 ms). */
[[nodiscard]] float decayNormFor (float ms) noexcept;

/** The skew that puts `centre` at the middle of a knob's travel over
    minimum-maximum. */
[[nodiscard]] float skewForCentre (float minimum, float maximum, float centre) noexcept;

/** Value texts of the form "60 ms", "-6 dB", "120.5 BPM"; typed texts read
    their leading number. */
[[nodiscard]] juce::AudioParameterFloatAttributes unit (const juce::String& label);

/** Value texts of the form "60 %" for a 0-1 value; a typed 45 gives 0.45. */
[[nodiscard]] juce::AudioParameterFloatAttributes percent();

/** The cutoff's texts: the frequency heard under the live calibration and
    filter model ("737 Hz", "1.13 kHz"); a typed frequency ("1.2k") gives
    the value that is heard at it. */
[[nodiscard]] juce::AudioParameterFloatAttributes cutoffText (std::shared_ptr<const CalibrationLive> calibration,
                                                              std::shared_ptr<const SoundModelLive> soundModel);

/** EQ frequencies: "999 Hz", "1.0 kHz" (from 999.5 on); a typed text with a
    "k" in it is read in kHz. */
[[nodiscard]] juce::AudioParameterFloatAttributes eqFrequencyText();

/** EQ gains: "+3.0 dB", "0.0 dB", "-2.0 dB" (a plus only above 0.05). */
[[nodiscard]] juce::AudioParameterFloatAttributes eqGainText();

/** The EQ's Q with two decimals: "1.00". */
[[nodiscard]] juce::AudioParameterFloatAttributes qText();

/** The delay repeats' filters show the corner that their 0-1 position gives
    under `law` ("4.6 kHz", "50 Hz"); a typed number is the position itself. */
[[nodiscard]] juce::AudioParameterFloatAttributes delayFilterText (double (*law) (double) noexcept);

/** A number with at most two decimals, trailing zeros and point removed:
    60, 0.5, 1.23; never "-0". */
[[nodiscard]] juce::String upToTwoDecimals (float value);
} // namespace zarn::params
