/*
 * Declares each id as an inline constexpr array, so the source files that include it share one
 * object and can use the text in constant expressions. The parameter reader repeats these strings
 * as literals, in the same order, instead of naming these constants. The compiler doesn't compare
 * the two, so an id added, removed or moved here has to be matched by hand in the reader's list
 * and in its handle numbers.
 */
#pragma once

// The ids of the 45 host parameters of the sound engine, in the order of the
// parameter layout. They are saved in host projects, sessions and preset
// files, so they never change. The pedalboard's 40 ids live in its own
// table (stomp::spec).

namespace zarn::params::id
{
inline constexpr const char waveform[] = "waveform";
inline constexpr const char glide[] = "glide";
inline constexpr const char cutoff[] = "cutoff";
inline constexpr const char resonance[] = "resonance";
inline constexpr const char envAmount[] = "envAmount";
inline constexpr const char decay[] = "decay";
inline constexpr const char accent[] = "accent";
inline constexpr const char level[] = "level";
// Read on its own by Reader::tempo(), so it appears in neither PreviewParams nor EffectParams.
inline constexpr const char tempo[] = "tempo";
inline constexpr const char previewOn[] = "previewOn";
inline constexpr const char kickOn[] = "kickOn";
inline constexpr const char kickStyle[] = "kickStyle";
inline constexpr const char kickLevel[] = "kickLevel";
inline constexpr const char oscRetrigger[] = "oscRetrigger";
inline constexpr const char outInvert[] = "outInvert";
inline constexpr const char playPattern[] = "playPattern";
inline constexpr const char midiOut[] = "midiOut";
inline constexpr const char midiOutChannel[] = "midiOutChannel";
inline constexpr const char incomingMidi[] = "incomingMidi";
inline constexpr const char kickDecay[] = "kickDecay";
inline constexpr const char midiOutStyle[] = "midiOutStyle";
inline constexpr const char fxDistOn[] = "fxDistOn";
inline constexpr const char fxDrive[] = "fxDrive";
inline constexpr const char fxDistTone[] = "fxDistTone";
inline constexpr const char fxDistMix[] = "fxDistMix";
inline constexpr const char fxDelayOn[] = "fxDelayOn";
// Holds a choice, not a time: the reader rounds it to a whole number that picks a row of
// delayDivisions.
inline constexpr const char fxDelayTime[] = "fxDelayTime";
inline constexpr const char fxDelayFeedback[] = "fxDelayFeedback";
inline constexpr const char fxDelayMix[] = "fxDelayMix";
// Ends up in delayLowPass, as a 0-1 position and not a frequency.
inline constexpr const char fxDelayTone[] = "fxDelayTone";
inline constexpr const char fxDelayHighPass[] = "fxDelayHighPass";
inline constexpr const char fxDelayPingPong[] = "fxDelayPingPong";
inline constexpr const char fxDistType[] = "fxDistType";
inline constexpr const char fxDistPre[] = "fxDistPre";
// Overrides fxDistOn, fxDelayOn and eqOn while the effects are read; their own stored values stay
// as they are.
inline constexpr const char fxBypass[] = "fxBypass";
inline constexpr const char eqOn[] = "eqOn";
inline constexpr const char eqLowCut[] = "eqLowCut";
inline constexpr const char eqHighCut[] = "eqHighCut";
inline constexpr const char eqLowShelfFreq[] = "eqLowShelfFreq";
inline constexpr const char eqLowShelfGain[] = "eqLowShelfGain";
inline constexpr const char eqMidFreq[] = "eqMidFreq";
inline constexpr const char eqMidGain[] = "eqMidGain";
inline constexpr const char eqMidQ[] = "eqMidQ";
inline constexpr const char eqHighShelfFreq[] = "eqHighShelfFreq";
inline constexpr const char eqHighShelfGain[] = "eqHighShelfGain";
} // namespace zarn::params::id
