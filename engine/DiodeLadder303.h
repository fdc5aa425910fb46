#pragma once

// The 303's diode-ladder filter as the preview voice runs it: a four-pole
// ladder of coupled stages whose feedback loop passes a high-pass, integrated
// by the trapezoidal rule with its tanh nonlinearity held for the step, which
// gives five linear equations per sample (solved by Gaussian elimination with
// partial pivoting). Around it: an AC-coupled input, a resonance-dependent
// output gain, a low-pass blend (versions 2-4) and a DC low cut.
//
// The voice computes the cutoff (from the 303 cutoff laws) and the shaped
// resonance and hands them in per sample. Real-time contract: everything runs
// on the audio thread, allocates nothing, takes no lock and never throws.

namespace zarn::audio
{
class DiodeLadder303 final
{
public:
    /** Takes the sample rate (Hz, above 0), makes the input and output
        filter coefficients and clears every state. */
    void prepare (double sampleRate) noexcept;

    /** Sets the per-block constants: those of versions 2-4 when `use303`,
        else the classic ones (also what a new model holds). */
    void setVersion (bool use303) noexcept;

    /** One sample: input x, cutoff fc in Hz and shaped resonance j (0-1).
        A non-finite ladder value silences the sample and resets the model,
        so that the next sample starts from rest. */
    [[nodiscard]] float process (float x, float fc, float j) noexcept;

    /** Clears the five ladder values, the previous coupled input and the
        previous nonlinearity argument. */
    void clearLadder() noexcept;

    /** Clears the ladder and the input, DC and blend filter states. */
    void clear() noexcept;

    /** The feedback gain for a shaped resonance (0 at 0, 16.32 x the version's
        scale at 1). */
    [[nodiscard]] double feedbackGain (float j) const noexcept;

    [[nodiscard]] bool isAtRest() const noexcept;

    /** Solves the ladder's five trapezoidal equations for the new y0-y4,
        given a = tan of the corner, b = tan of the feedback high-pass
        corner, p = 2 a T k and the right-hand sides r. */
    static void solveStep (double a, double b, double p, const double (&r)[5], double (&y)[5]) noexcept;

private:
    double sampleRate = 44100.0;

    // y0-y4, then the previous coupled input and the previous argument of
    // the nonlinearity.
    double y[5] {};
    double previousInput = 0.0;
    double previousArgument = 0.0;

    double inputState = 0.0, inputCoef = 0.0; // 44.5 Hz coupling
    double dcState = 0.0, dcCoef = 0.0; // 24.2 Hz low cut
    double blendState = 0.0;
    bool blend = false;

    double feedbackGainScale = 1.0;
    double compensationExponent = 0.4;
    double stage3Share = 0.0;
    double stage2Share = 0.0;
    double feedbackHighPassHz = 150.0;

    // Made from the constants above and the rate (updateConstants), and from
    // the shaped resonance while it stands still.
    void updateConstants() noexcept;
    bool versionSet = false;
    double highPassG = 0.0;
    float gainFor = 0.0f; // the shaped resonance k and outputGain were made for; NaN = none
    double k = 0.0;
    double outputGain = 1.0;
};
} // namespace zarn::audio
