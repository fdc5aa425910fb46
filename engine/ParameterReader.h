#pragma once

// Turns the current parameter values into the plain records the audio thread
// works from. Built once by the processor after its parameter state exists;
// every parameter handle is found by id then, so a read is one atomic load
// per parameter: no lookup, no lock, no allocation. read, readEffects and
// tempo run on the audio thread.

#include "engine/ParamRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace zarn::params
{
class Reader final
{
public:
    /** Either live record may be empty: the classic filter, version 1,
        voicing 1, the raw cutoff and the default ranges are used then. */
    Reader (std::shared_ptr<const CalibrationLive> calibration,
            std::shared_ptr<const SoundModelLive> soundModel,
            juce::AudioProcessorValueTreeState& state);

    [[nodiscard]] audio::PreviewParams read() const noexcept;
    [[nodiscard]] audio::EffectParams readEffects() const noexcept;

    /** The "tempo" parameter in BPM (40-240). */
    [[nodiscard]] double tempo() const noexcept;

    static constexpr int numHandles = 45;

private:
    [[nodiscard]] float value (int handle) const noexcept;
    [[nodiscard]] bool isOn (int handle) const noexcept;

    std::shared_ptr<const CalibrationLive> calibration;
    std::shared_ptr<const SoundModelLive> soundModel;
    std::array<juce::RangedAudioParameter*, numHandles> handles {};

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
} // namespace zarn::params
