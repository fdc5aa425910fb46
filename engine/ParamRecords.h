#pragma once

// The plain records the sound engine works from. The audio thread never reads
// the parameter tree: once per block the parameter reader fills a
// PreviewParams and an EffectParams (plain copyable values, audio thread
// only). Beside the host parameters, two live records carry what is not a
// host parameter but changes the sound: the filter calibration and the 303
// model switches. The processor writes them on the message thread, field by
// field, and each record counts the stores that changed it; the reader and
// the cutoff's value text load each field on its own, so a reader may see a
// half-stored calibration for one block or one text. The host parameters
// count their changes too, in ParameterMoves.

#include <atomic>
#include <cstdint>

namespace zarn::audio
{
struct PreviewParams
{
    /** The calibration handed to the 303 cutoff laws: the cutoff knob's range
        in Hz and the env mod and accent ranges in octaves. */
    struct Calibration303
    {
        float cutoffLowHz = 250.0f;
        float cutoffHighHz = 2500.0f;
        float envLowOct = 0.5f;
        float envHighOct = 3.0f;
        float accentLowOct = 0.0f;
        float accentHighOct = 2.0f;

        bool operator== (const Calibration303&) const = default;
    };

    int waveform = 0;             // 0 saw, 1 square
    float glideMs = 60.0f;
    float cutoffHz = 500.0f;      // moved onto the live calibration's range
    float resonance = 0.6f;       // 0-1
    float envMod = 0.5f;          // 0-1
    float decayMs = 400.0f;
    float accent = 0.5f;          // 0-1
    float levelDb = -6.0f;
    float envLowOct = 0.0f;       // the classic filter's env mod range
    float envHighOct = 5.0f;
    float accentLowOct = 0.0f;    // the classic filter's accent range
    float accentHighOct = 2.0f;
    bool filter303 = false;
    float cutoffPosition = 0.5f;  // ln (cutoff / 30 Hz) / ln 400, cutoff held to 30-12000 Hz
    Calibration303 calibration303;
    int filter303Version = 1;     // 1-4
    float cutoffNorm = 0.5f;      // the cutoff knob's 0-1 position
    float decayNorm = 0.5f;       // the decay knob's 0-1 position
    bool oscRetrigger = true;
    bool outInvert = false;
};

struct EffectParams
{
    bool distOn = false;
    bool distPreFilter = false;
    int distType = 0;             // 0-17, the order of distortionTypes
    float distDrive = 0.5f;
    float distTone = 0.6f;
    float distMix = 1.0f;
    bool distortion303 = false;
    int distortionVoicing = 1;    // 1-2
    bool delayOn = false;
    double delayBeats = 0.75;
    float delayFeedback = 0.4f;   // 0-0.9
    float delayMix = 0.3f;
    float delayHighPass = 0.2f;   // 0-1 position; delayHighPassHz gives the corner
    float delayLowPass = 0.6f;    // 0-1 position; delayLowPassHz gives the corner
    bool delayPingPong = false;
    bool eqOn = false;
    float eqLowCutHz = 20.0f;
    float eqHighCutHz = 20000.0f;
    float eqLowShelfHz = 120.0f;
    float eqLowShelfDb = 0.0f;
    float eqMidHz = 1000.0f;
    float eqMidDb = 0.0f;
    float eqMidQ = 1.0f;
    float eqHighShelfHz = 5000.0f;
    float eqHighShelfDb = 0.0f;
};
} // namespace zarn::audio

namespace zarn::params
{
/** One field of a live record, loaded and stored on its own with sequentially
    consistent atomics. A store that changes the value counts a move of its
    record after it, so whoever writes a record (a setter, a preset, a
    restored session), the audio callback learns that what the sound is made
    from has moved: a count read before the fields tells of every change that
    block did not see. */
template <typename T>
class LiveField
{
public:
    LiveField (std::atomic<std::uint32_t>& recordMoves, T initial) noexcept : moves (recordMoves), value (initial) {}
    LiveField (const LiveField&) = delete;
    LiveField& operator= (const LiveField&) = delete;

    [[nodiscard]] T load() const noexcept { return value.load(); }

    void store (T v) noexcept
    {
        if (value.exchange (v) != v)
            moves.fetch_add (1, std::memory_order_release);
    }

    /** As std::atomic's: stores (and counts) the value and gives it back. */
    T operator= (T v) noexcept
    {
        store (v);
        return v;
    }

private:
    std::atomic<std::uint32_t>& moves;
    std::atomic<T> value;
};

/** The calibration in force, shared between the processor (the only writer,
    message thread) and its readers (audio thread, value texts). */
struct CalibrationLive
{
    /** How many stores changed a field so far (any thread). */
    std::atomic<std::uint32_t> moves { 0 };

    LiveField<float> cutoffLowHz { moves, 250.0f };
    LiveField<float> cutoffHighHz { moves, 2500.0f };
    LiveField<float> envLowOct { moves, 0.5f };
    LiveField<float> envHighOct { moves, 3.0f };
    LiveField<float> accentLowOct { moves, 0.0f };
    LiveField<float> accentHighOct { moves, 2.0f };

    /** All six fields, each loaded on its own. */
    [[nodiscard]] audio::PreviewParams::Calibration303 load() const noexcept
    {
        return { cutoffLowHz.load(), cutoffHighHz.load(), envLowOct.load(),
                 envHighOct.load(), accentLowOct.load(), accentHighOct.load() };
    }
};

/** The 303 model switches in force; same sharing rules as CalibrationLive. */
struct SoundModelLive
{
    /** How many stores changed a field so far (any thread). */
    std::atomic<std::uint32_t> moves { 0 };

    LiveField<bool> filter303 { moves, false };
    LiveField<bool> distortion303 { moves, false };
    LiveField<int> filter303Version { moves, 1 };   // 1-4
    LiveField<int> distortionVoicing { moves, 1 };  // 1-2
};

/** How many stores changed the value of a host parameter so far, on any
    thread: every parameter of the layout counts here (see
    CountedParameters.h), whatever stored the value and whether or not anyone
    was told of it. */
struct ParameterMoves
{
    std::atomic<std::uint32_t> moves { 0 };
};
} // namespace zarn::params
