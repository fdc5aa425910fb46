#pragma once

// Everything one instance remembers between runs that is not a host
// parameter: ports and channels, clock and routing, the loaded presets, the
// filter calibration and model switches, the panel colour, the 64 memory
// slots with their scales, octave bands, locks, mutes and sources, the tools'
// settings, the MIDI map and a copy of the parameter tree. SessionSetup is
// all of it but the slots.
//
// A plain copyable value with no behaviour and no lock: the processor guards
// its own instance with its session lock and hands out copies. The tree form
// is SessionStateCodec's business.

#include "core/domain/Pattern.h"
#include "state/Calibration.h"
#include "state/EditorSettings.h"
#include "state/MidiMap.h"
#include "state/Presets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarn
{
/** Everything a session keeps beside its memory slots. The processor holds
    this part as its session and keeps the slots in a home of their own
    (SlotBank); a whole SessionState is what is saved and restored. */
struct SessionSetup
{
    /** One extra MIDI clock output. "@td3" and "@tb03" stand for the units'
        own outputs. */
    struct ClockTarget
    {
        juce::String identifier;
        juce::String name;

        bool operator== (const ClockTarget&) const = default;
    };

    /** The defaults of a new instance: one clock target "@td3" and the wide
        session calibration. */
    SessionSetup();

    juce::String midiInputIdentifier;
    juce::String midiInputName;
    juce::String controllerInputIdentifier;
    juce::String controllerInputName;
    juce::String notesInputIdentifier;
    juce::String notesInputName;
    int notesInChannel = 0; // 0 = any, 1-16
    int controllerChannel = 0; // 0 = any, 1-16
    juce::String midiOutputIdentifier;
    juce::String midiOutputName;
    juce::String patternPortIdentifier;
    juce::String patternPortName;
    bool clockOut = false;
    int clockDelayMs = 0; // -100 to 300
    std::vector<ClockTarget> clockTargets;
    juce::String tb03InputIdentifier;
    juce::String tb03InputName;
    juce::String tb03OutputIdentifier;
    juce::String tb03OutputName;
    bool sendToTd3 = false;
    bool sendToTb03 = false;
    bool tb03Controller = false;
    bool td3Controller = false;
    bool td3ReceivesTb03 = false;
    juce::String presetName { "Init" };
    int presetKind = (int) presets::Kind::all; // 0-2
    bool presetModified = false;
    /** The file name, in its kind's folder, of the loaded user preset; empty
        for a built-in one. A user preset may carry a built-in one's name:
        the file tells which of the two was loaded. */
    juce::String presetFile;
    juce::String boardPreset;
    bool boardPresetModified = false;
    Calibration calibration;
    std::optional<Calibration> calibrationDecidedFor;
    bool filter303 = false;
    bool distortion303 = false;
    int filter303Version = 1; // 1-4
    int distortionVoicing = 1; // 1-2
    bool modelLocked = false;
    bool patternStopped = false;
    bool changeAtEnd = false;
    std::uint32_t panelColour = 0; // ARGB, 0 = none chosen
    EditorSettings editor;
    MidiMap midiMap;
    juce::ValueTree parameters; // shared on copy, like any ValueTree
};

struct SessionState : SessionSetup
{
    /** Where a slot's pattern came from. */
    enum class Origin : int
    {
        none = 0,
        unit = 1,
        file = 2
    };

    /** The pattern as it was read from the unit or loaded from a file
        (mutes applied as rests). */
    struct SlotSource
    {
        Origin origin = Origin::none;
        domain::Pattern pattern;

        bool operator== (const SlotSource&) const = default;
    };

    static constexpr int numSlots = 64;

    /** The defaults of a new instance with every memory pattern located at
        its own slot. */
    SessionState();

    domain::Pattern pattern; // working copy of the current slot
    std::array<domain::Pattern, numSlots> memory;
    std::array<bool, numSlots> used {};
    int currentSlot = 0; // 0-63
    std::array<std::optional<domain::Scale>, numSlots> scales;
    std::uint64_t scalesUnset = 0; // bit s = slot s
    std::array<domain::Bands, numSlots> octaves;
    std::array<domain::StepLocks, numSlots> locks;
    std::array<domain::StepSet, numSlots> mutes {};
    std::array<std::optional<SlotSource>, numSlots> sources;

    /** 16 rests of pitch 24, step count 16, not triplet, no location: what a
        slot holds before anything is put in it. */
    [[nodiscard]] static domain::Pattern restPattern();
};

/** What the session reader returns: a session, or the one message that
    stopped the read. */
struct SessionStateReadResult
{
    std::optional<SessionState> state;
    juce::String error;
};

} // namespace zarn
