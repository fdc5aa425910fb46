#pragma once

// Element and attribute names of the session tree, shared by its writer and
// its reader (and by the processor, which checks the root of its saved tool
// defaults against `editor`). Several constants share a text ("Slot",
// "index", "accent", ...): they are told apart only by their parent element.
// Built during static initialisation, read-only afterwards, so any thread may
// use them.

#include <juce_core/juce_core.h>

namespace zarn::ids
{
// Root element and its attributes.
inline const juce::Identifier root { "KelvaneState" };
inline const juce::Identifier oldRoot { "VelmoraState" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier panelColour { "panelColour" };
inline const juce::Identifier presetName { "presetName" };
inline const juce::Identifier presetKind { "presetKind" };
inline const juce::Identifier presetModified { "presetModified" };
inline const juce::Identifier presetFile { "presetFile" };
inline const juce::Identifier boardPreset { "boardPreset" };
inline const juce::Identifier boardPresetModified { "boardPresetModified" };
inline const juce::Identifier filter303 { "filter303" };
inline const juce::Identifier filter303Version { "filter303Version" };
inline const juce::Identifier distortion303 { "distortion303" };
inline const juce::Identifier distortionVoicing { "distortionVoicing" };
inline const juce::Identifier modelLocked { "modelLocked" };

// Ports, channels, clock and routing.
inline const juce::Identifier device { "Device" };
inline const juce::Identifier midiInputIdentifier { "midiInputIdentifier" };
inline const juce::Identifier midiInputName { "midiInputName" };
inline const juce::Identifier midiOutputIdentifier { "midiOutputIdentifier" };
inline const juce::Identifier midiOutputName { "midiOutputName" };
inline const juce::Identifier patternPortIdentifier { "patternPortIdentifier" };
inline const juce::Identifier patternPortName { "patternPortName" };
inline const juce::Identifier clockOut { "clockOut" };
inline const juce::Identifier clockDelayMs { "clockDelayMs" };
inline const juce::Identifier patternStopped { "patternStopped" };
inline const juce::Identifier changeAtEnd { "changeAtEnd" };
inline const juce::Identifier notesInChannel { "notesInChannel" };
inline const juce::Identifier controllerChannel { "controllerChannel" };
inline const juce::Identifier controllerInputIdentifier { "controllerInputIdentifier" };
inline const juce::Identifier controllerInputName { "controllerInputName" };
inline const juce::Identifier notesInputIdentifier { "notesInputIdentifier" };
inline const juce::Identifier notesInputName { "notesInputName" };
inline const juce::Identifier tb03InputIdentifier { "tb03InputIdentifier" };
inline const juce::Identifier tb03InputName { "tb03InputName" };
inline const juce::Identifier tb03OutputIdentifier { "tb03OutputIdentifier" };
inline const juce::Identifier tb03OutputName { "tb03OutputName" };
inline const juce::Identifier sendToTd3 { "sendToTd3" };
inline const juce::Identifier sendToTb03 { "sendToTb03" };
inline const juce::Identifier tb03Controller { "tb03Controller" };
inline const juce::Identifier td3Controller { "td3Controller" };
inline const juce::Identifier td3ReceivesTb03 { "td3ReceivesTb03" };
inline const juce::Identifier clockTargets { "ClockTargets" };
inline const juce::Identifier clockTarget { "Target" };
inline const juce::Identifier identifier { "identifier" };
inline const juce::Identifier name { "name" };

// Calibrations (their six values are plain attribute names of the
// calibration's fields, shared with calibration files).
inline const juce::Identifier calibration { "Calibration" };
inline const juce::Identifier calibrationDecided { "CalibrationDecidedFor" };

// A pattern and its steps.
inline const juce::Identifier pattern { "Pattern" };
inline const juce::Identifier stepCount { "stepCount" };
inline const juce::Identifier triplet { "triplet" };
inline const juce::Identifier locationGroup { "locationGroup" };
inline const juce::Identifier locationPattern { "locationPattern" };
inline const juce::Identifier step { "Step" };
inline const juce::Identifier pitch { "pitch" };
inline const juce::Identifier accent { "accent" };
inline const juce::Identifier slide { "slide" };
inline const juce::Identifier tie { "tie" };
inline const juce::Identifier rest { "rest" };

// Per-slot data; every per-slot element carries its slot in "index".
inline const juce::Identifier memory { "Memory" };
inline const juce::Identifier currentSlot { "currentSlot" };
inline const juce::Identifier slot { "Slot" };
inline const juce::Identifier slotIndex { "index" };
inline const juce::Identifier scales { "Scales" };
inline const juce::Identifier scalesUnset { "unset" };
inline const juce::Identifier scale { "Scale" };
inline const juce::Identifier scaleRoot { "scaleRoot" };
inline const juce::Identifier scaleMask { "scaleMask" };
inline const juce::Identifier octaves { "Octaves" };
inline const juce::Identifier slotOctaves { "Slot" };
inline const juce::Identifier bands { "bands" };
inline const juce::Identifier locks { "Locks" };
inline const juce::Identifier slotLocks { "Slot" };
inline const juce::Identifier lockNote { "note" };
inline const juce::Identifier lockAccent { "accent" };
inline const juce::Identifier lockSlide { "slide" };
inline const juce::Identifier lockTie { "tie" };
inline const juce::Identifier lockOctave { "octave" };
inline const juce::Identifier mutes { "Mutes" };
inline const juce::Identifier slotMutes { "Slot" };
inline const juce::Identifier mutedSteps { "steps" };
inline const juce::Identifier sources { "Sources" };
inline const juce::Identifier source { "Source" };
inline const juce::Identifier origin { "origin" };

// The pattern tools' settings (also the root of the saved tool defaults).
// Weight attributes are `weightPrefix` + 0..11; the octave shares are the
// plain text "octave" + 0..11.
inline const juce::Identifier editor { "Editor" };
inline const juce::Identifier density { "density" };
inline const juce::Identifier ties { "ties" };
inline const juce::Identifier slides { "slides" };
inline const juce::Identifier accents { "accents" };
inline const juce::Identifier roots { "roots" };
inline const juce::Identifier evolve { "evolve" };
inline const juce::Identifier evolveKeepRoots { "evolveKeepRoots" };
inline const juce::Identifier randomOctaves { "randomOctaves" };
inline const juce::Identifier foldScale { "foldScale" };
inline const juce::Identifier byDegree { "byDegree" };
inline const juce::Identifier scaleGlobal { "scaleGlobal" };
inline const juce::Identifier fitNotes { "fitNotes" };
inline const juce::Identifier rootTransposes { "rootTransposes" };
inline const juce::Identifier weightPrefix { "weight" };

// Older editor attributes: still read, never written.
inline const juce::Identifier octDown { "octDown" };
inline const juce::Identifier octUp { "octUp" };
inline const juce::Identifier foldNotes { "foldNotes" };

// The copy of the parameter tree inside the session.
inline const juce::Identifier parameters { "Parameters" };
inline const juce::Identifier param { "PARAM" };
inline const juce::Identifier paramId { "id" };
inline const juce::Identifier paramValue { "value" };

} // namespace zarn::ids
