#pragma once

// The framework's four kinds of host parameter, each counting the changes of
// its value into a shared ParameterMoves.
//
// A parameter's value changes only through its own setValue: a host's
// automation, an attachment's gesture, a preset, a restored state, a
// controller mapped on the audio thread or on the message thread, the pages'
// quiet stores while the host renders ahead of real time. Some of these tell
// the listeners at once, some later (when the pump tells the host), some
// never. setValue hands every store to valueChanged, so counting there no
// store can change what the audio thread reads without the count moving.
//
// The count follows the normalised value, from which every reader derives
// what it uses: storing the value a parameter already holds counts nothing.
// Any thread; atomics only (no lock, no allocation), so a store on the audio
// thread stays real-time safe.

#include "engine/ParamRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <bit>
#include <memory>
#include <utility>

namespace zarn::params
{
template <typename Base, typename Changed>
class Counted final : public Base
{
public:
    /** `counter` must not be empty; the rest goes to the framework's
        constructor. */
    template <typename... Args>
    explicit Counted (std::shared_ptr<ParameterMoves> counter, Args&&... args)
        : Base (std::forward<Args> (args)...),
          moves (std::move (counter)),
          seen (bitsOf (normalised()))
    {
        jassert (moves != nullptr);
    }

private:
    void valueChanged (Changed) override
    {
        // Compared bit for bit, so a NaN stored twice counts once. When two
        // threads store at once, each loops until the value it noted is the
        // one it finds: the last note is always the value in force.
        for (auto now = bitsOf (normalised()); seen.exchange (now) != now; now = bitsOf (normalised()))
            moves->moves.fetch_add (1, std::memory_order_release);
    }

    [[nodiscard]] float normalised() const noexcept
    {
        return static_cast<const juce::AudioProcessorParameter&> (*this).getValue();
    }

    static std::uint32_t bitsOf (float v) noexcept { return std::bit_cast<std::uint32_t> (v); }

    std::shared_ptr<ParameterMoves> moves;
    std::atomic<std::uint32_t> seen;
};

using CountedFloat = Counted<juce::AudioParameterFloat, float>;
using CountedSwitch = Counted<juce::AudioParameterBool, bool>;
using CountedChoice = Counted<juce::AudioParameterChoice, int>;
using CountedInteger = Counted<juce::AudioParameterInt, int>;
} // namespace zarn::params
