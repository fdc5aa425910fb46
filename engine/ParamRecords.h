#pragma once

// The plain records the sound engine works from. The audio thread never reads
// the parameter tree: once per block the parameter reader fills a
// PreviewParams and an EffectParams (plain copyable values, audio thread
// only). Beside the host parameters, two live records carry what is not a
// host parameter but changes the sound: the filter calibration and the 303
// model switches. The processor writes them on the message thread, field by
// field; the reader and the cutoff's value text load each field on its own, so
// a reader may see a half-stored calibration for one block or one text.

#include <atomic>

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
/** The calibration in force, shared between the processor (the only writer,
    message thread) and its readers (audio thread, value texts). Each field is
    loaded and stored on its own with sequentially consistent atomics. */
struct CalibrationLive
{
    std::atomic<float> cutoffLowHz { 250.0f };
    std::atomic<float> cutoffHighHz { 2500.0f };
    std::atomic<float> envLowOct { 0.5f };
    std::atomic<float> envHighOct { 3.0f };
    std::atomic<float> accentLowOct { 0.0f };
    std::atomic<float> accentHighOct { 2.0f };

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
    std::atomic<bool> filter303 { false };
    std::atomic<bool> distortion303 { false };
    std::atomic<int> filter303Version { 1 };   // 1-4
    std::atomic<int> distortionVoicing { 1 };  // 1-2
};
} // namespace zarn::params
