/*
 * Carries each block through a fixed chain: raw dry copy, input gain, choice of pedals, gained dry
 * copy, crossover, pedal slots at the oversampled rate, gate, then mix and limiter. The dry and
 * low paths run through delay lines set to the oversampler's latency, so every path meets the wet
 * signal in step. Changes of pedal or oversampling are requested at the start of a block, wait for
 * a fade to reach zero in the sample loops, and are carried out at the start of a later block.
 * Mono and stereo share the same templates; mono moves just the left states, which are copied
 * across before the next stereo block. Until prepare has run, a block is returned untouched.
 */
#include "engine/stomp/Board.h"

#include "engine/stomp/PedalRegistry.h"

namespace stomp::dsp
{
namespace
{
/** The larger magnitude of the channels' values (NaN when the first is). */
template <int numChannels, typename Value>
float largest (Value value) noexcept
{
    if constexpr (numChannels == 1)
        return std::abs (value (0));
    else
        return std::max (std::abs (value (0)), std::abs (value (1)));
}

// The min and max stop the value exactly on the target: 0.95 toward 1 by 0.1 gives 1, not 1.05.
// The tests for fades at 0 and at 1 rely on that.
float moveToward (float value, float target, float step) noexcept
{
    return value < target ? std::min (value + step, target) : std::max (value - step, target);
}

// -0.3 dB
const float limiterCeiling = (float) std::pow (10.0, -0.015);
} // namespace

//==============================================================================
void Board::DelayLine::setSize (int size)
{
    // At least one cell is kept per channel, even when the delay asked for is zero.
    for (auto& d : data)
        d.assign ((size_t) std::max (size, 1), 0.0f);
    length = std::min (length, (int) data[0].size());
    writeIndex = 0;
}

void Board::DelayLine::setLength (int newLength) noexcept
{
    // The length in use stays within the allocated size, so a change needs no allocation. Old
    // samples stay in the line, which is why setRates clears it right after.
    length = std::clamp (newLength, 0, (int) data[0].size());
    writeIndex = 0;
}

void Board::DelayLine::clear() noexcept
{
    for (auto& d : data)
        std::fill (d.begin(), d.end(), 0.0f);
    writeIndex = 0;
}

// Each sample changes places with the one stored `length` samples earlier. With length 3, the
// input a, b, c, d comes out as 0, 0, 0, a. A length of zero passes the signal through and also
// keeps the modulo below from dividing by zero.
template <int numChannels>
void Board::DelayLine::process (float* const* io, int n) noexcept
{
    if (length <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = io[c];
        auto* line = data[c].data();
        // Both channels start from the same index, so the member moves once, after the loop.
        auto index = writeIndex;
        for (int i = 0; i < n; ++i)
        {
            std::swap (x[i], line[index]);
            if (++index >= length)
                index = 0;
        }
    }
    writeIndex = (writeIndex + n) % length;
}

// The write index is shared by the channels, so the samples are all there is to copy.
void Board::DelayLine::copyLeftToRight() noexcept
{
    std::copy (data[0].begin(), data[0].end(), data[1].begin());
}

//==============================================================================
Board::Board()
{
    inputGain.setCurrentAndTarget (1.0f);
    outputGain.setCurrentAndTarget (1.0f);
    mixAmount.setCurrentAndTarget (1.0f);

    for (auto& slot : slots)
        slot.level.setCurrentAndTarget (1.0f);

    for (const auto* info : pedalList())
    {
        // The ids, the third-knob flags and every slot's pedals are filled in the same order, so
        // one index from indexOf serves all three.
        pedalIds.push_back (info->id);
        hasThirdKnob.push_back (info->thirdName.isNotEmpty());
        for (auto& slot : slots)
            slot.pedals.push_back (info->factory());
    }
}

Board::~Board() = default;

void Board::prepare (double newSampleRate, int oversampling)
{
    // A rate that is zero, negative or NaN falls back to 48 kHz.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    osIndex = std::clamp (oversampling, 0, 3);

    for (int stages = 1; stages <= 3; ++stages)
    {
        auto os = std::make_unique<HalfBandOversampler> (stages, blockLimit);
        // The half-band cascades lag 49, 59.5 and 64.25 samples: a pad of
        // whole samples at the oversampled rate always rounds them up to a
        // whole base-rate sample.
        const auto l = (double) os->latency();
        // Taking off 1e-6 keeps a rounding error just above a whole number from costing an extra
        // sample. At 4x, 59.5 becomes 60 and the pad is 0.5 * 4 = 2 samples; at 8x, 64.25 becomes
        // 65 and the pad is 0.75 * 8 = 6.
        const auto whole = (int) std::ceil (l - 1e-6);
        const auto padSamples = (whole - l) * (double) (1 << stages);
        jassert (std::abs (padSamples - std::round (padSamples)) <= 0.001);
        latency[(size_t) stages] = whole;
        latencyPad[(size_t) stages] = (int) std::round (padSamples);
        oversamplers[(size_t) stages] = std::move (os);
    }
    latency[0] = latencyPad[0] = 0;

    // The lines are sized for the longest latency, so a later switch on the audio thread just
    // changes the length in use. The pad makes up less than one base-rate sample, so eight cells
    // cover it even at 8x.
    const auto longest = std::max (1, *std::max_element (latency.begin(), latency.end()));
    rawDry.setSize (longest);
    gainedDry.setSize (longest);
    lows.setSize (longest);
    pad.setSize (maxFactor);

    // Pedals are prepared for the worst case, 8 times the rate and 32 * 8 = 256 samples; setRates
    // then gives them the rate in use.
    for (auto& slot : slots)
        for (auto& pedal : slot.pedals)
            pedal->prepare (maxFactor * sampleRate, blockLimit * maxFactor);

    // These three smoothers step once per base-rate sample, 960 steps at 48 kHz. The slot levels
    // step at the oversampled rate and get their ramp in setRates.
    const auto ramp = (int) std::floor (0.02 * sampleRate);
    inputGain.reset (ramp);
    outputGain.reset (ramp);
    mixAmount.reset (ramp);

    gateDecay = (float) std::exp (-1.0 / (0.01 * sampleRate));
    gateRise = timeCoefficient (0.001, sampleRate);
    gateFall = timeCoefficient (0.06, sampleRate);
    gateHoldSamples = (int) (0.03 * sampleRate);
    limiterRelease = timeCoefficient (0.08, sampleRate);

    prepared = true;
    setRates();
    reset();
}

void Board::setRates() noexcept
{
    // Everything that runs inside the slots is timed at this rate, for example 192 kHz for a 48
    // kHz signal at 4x. osIndex must therefore be set before the call.
    const auto rate = sampleRate * (double) (1 << osIndex);
    dcCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 8.0 / rate));

    for (auto* line : { &rawDry, &gainedDry, &lows })
    {
        // The new length comes with a clear, as samples stored for the old latency would otherwise
        // play at the wrong time.
        line->setLength (latency[(size_t) osIndex]);
        line->clear();
    }
    pad.setLength (latencyPad[(size_t) osIndex]);
    pad.clear();

    const auto ramp = (int) std::floor (0.02 * rate);
    for (auto& slot : slots)
    {
        slot.level.reset (ramp);
        for (auto& pedal : slot.pedals)
        {
            pedal->setSampleRate (rate);
            pedal->reset();
        }
    }
}

void Board::reset() noexcept
{
    // Entry 0 stands for no oversampling and holds no object, hence the null test.
    for (auto& os : oversamplers)
        if (os != nullptr)
            os->reset();

    for (auto& slot : slots)
    {
        // With no current pedal and a fade of zero, the next block takes up the wanted pedals at
        // once and fades them in.
        slot.current = -1;
        slot.fade = slot.fadeTarget = 0.0f;
        // Smoothers jump to their targets instead of losing them, so the gains hold their settings
        // across a reset.
        slot.level.setCurrentAndTarget (slot.level.getTarget());
        slot.dc = {};
        for (auto& pedal : slot.pedals)
            pedal->reset();
    }
    activeFade = activeFadeTarget = 0.0f;

    for (auto* line : { &rawDry, &gainedDry, &lows, &pad })
        line->clear();

    clearCrossover();
    crossoverReady = false;

    gateDetector = 0.0f;
    gateGain = 1.0f;
    gateHold = 0;
    gateOpen = true;
    limiterGain = 1.0f;

    inputGain.setCurrentAndTarget (inputGain.getTarget());
    outputGain.setCurrentAndTarget (outputGain.getTarget());
    mixAmount.setCurrentAndTarget (mixAmount.getTarget());

    osFade = 1.0f;
    osPending = false;
    muteCount = 0;
    inputPeak = outputPeak = 0.0f;
}

int Board::latencyFor (int oversampling) const noexcept
{
    return latency[(size_t) std::clamp (oversampling, 0, 3)];
}

// An id that is not in the registry gives -1, which run treats as an empty slot.
int Board::indexOf (int pedalId) const noexcept
{
    for (size_t i = 0; i < pedalIds.size(); ++i)
        if (pedalIds[i] == pedalId)
            return (int) i;
    return -1;
}

// Called when osFade has reached zero, so the break in the signal is silent. osFade stays at zero
// here: runOutput first counts muteCount down while the delay lines refill, then raises the fade.
void Board::switchOversampling (int choice) noexcept
{
    osIndex = choice;
    if (auto& os = oversamplers[(size_t) osIndex])
        os->reset();
    setRates();
    for (auto& slot : slots)
    {
        slot.current = -1;
        slot.fade = slot.fadeTarget = 0.0f;
    }
    activeFade = activeFadeTarget = 0.0f;
    muteCount = latency[(size_t) osIndex];
    osPending = false;
}

void Board::makeCrossover (float hz) noexcept
{
    // The corner is held below half the sample rate, where the filter design is valid. Two
    // Butterworth sections (Q 0.707) in series give each side of the Linkwitz-Riley split.
    const auto f = std::clamp ((double) hz, 5.0, 0.49 * sampleRate);
    const auto q = 1.0 / std::sqrt (2.0);
    lowPass = Biquad::lowPass (f, q, sampleRate);
    highPass = Biquad::highPass (f, q, sampleRate);
    // Keeps the frequency asked for, not the held one. Otherwise a request outside the range would
    // differ from it in every block and rebuild the filters each time.
    crossoverHz = hz;
}

void Board::clearCrossover() noexcept
{
    for (auto& channel : crossover)
        for (auto& stage : channel)
            stage.clear();
}

//==============================================================================
void Board::process (float* left, float* right, int n, const Settings& s) noexcept
{
    // The right channel must catch up before it runs, or it would go on from states that are older
    // than the left channel's.
    if (rightBehind)
        copyLeftToRight();
    float* io[2] = { left, right };
    run<2> (io, n, s);
}

void Board::processMono (float* mono, int n, const Settings& s) noexcept
{
    float* io[1] = { mono };
    run<1> (io, n, s);
    rightBehind = true;
}

// The gate, the limiter, the fades and the smoothers hold one value for both channels and need no
// copy.
void Board::copyLeftToRight() noexcept
{
    for (auto& os : oversamplers)
        if (os != nullptr)
            os->copyFirstToSecond();
    for (auto* line : { &rawDry, &gainedDry, &lows, &pad })
        line->copyLeftToRight();
    crossover[1] = crossover[0];
    for (auto& slot : slots)
    {
        slot.dc[1] = slot.dc[0];
        for (auto& pedal : slot.pedals)
            pedal->copyLeftToRight();
    }
    rightBehind = false;
}

template <int numChannels>
void Board::run (float* const* io, int n, const Settings& s) noexcept
{
    // The base-rate scratch buffers hold 32 samples, so the rest of a longer block stays as it
    // came in.
    n = std::min (n, blockLimit);
    if (! prepared || n <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // A change of oversampling waits until the output has faded out.
    const auto wanted = std::clamp (s.oversampling, 0, 3);
    // The flag stays up even if the choice returns to the one in use during the fade. The same
    // choice is then switched to again, which clears the flag and lets the output come back.
    if (wanted != osIndex)
        osPending = true;
    if (osPending && osFade <= 0.0f)
        switchOversampling (wanted);

    // Taken before the input gain. The delayed copy is the dry side of the mix and also what the
    // gate listens to, so the gate's threshold does not move with the input gain.
    float* raw[2] = { rawDryCopy[0].data(), rawDryCopy[1].data() };
    for (int c = 0; c < numChannels; ++c)
        std::copy (io[c], io[c] + n, raw[c]);
    rawDry.process<numChannels> (raw, n);

    inputGain.setTarget (inputGainOfDb (s.inputDb));
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto g = inputGain.next();
        for (int c = 0; c < numChannels; ++c)
            io[c][i] *= g;
        peak = std::max (peak, largest<numChannels> ([io, i] (int c)
                                                     { return io[c][i]; }));
    }
    inputPeak = peak;

    bool anyActive = false;
    for (size_t k = 0; k < slots.size(); ++k)
    {
        auto& slot = slots[k];
        const auto& wantedSlot = s.slots[k];
        const auto want = wantedSlot.on ? indexOf (wantedSlot.pedal) : -1;
        // The old pedal keeps its place until runSlots has brought its fade to zero; a following
        // block then moves the index and resets the new pedal, so it starts without sound from an
        // earlier use.
        if (slot.current != want)
        {
            slot.fadeTarget = 0.0f;
            if (slot.fade <= 0.0f)
            {
                slot.current = want;
                if (want >= 0)
                    slot.pedals[(size_t) want]->reset();
            }
        }
        // Also true when the setting returns to the current pedal in the middle of a fade-out: the
        // fade turns round from where it is, without a reset.
        if (slot.current == want)
            slot.fadeTarget = want >= 0 ? 1.0f : 0.0f;

        auto levelGain = slot.levelOfDb (wantedSlot.level);
        if (slot.current >= 0 && hasThirdKnob[(size_t) slot.current])
        {
            // The setting goes to the pedal itself, so the slot's own gain moves to 1 and does not
            // apply it a second time.
            slot.pedals[(size_t) slot.current]->setThirdKnob (wantedSlot.level);
            levelGain = 1.0f;
        }
        slot.level.setTarget (levelGain);

        // A pedal that is still fading out counts as active, which keeps the chain running until
        // it is silent.
        if (slot.current >= 0 && (slot.fade > 0.0f || slot.fadeTarget > 0.0f))
            anyActive = true;
    }

    // This copy has the input gain and the full latency. It is what plays with no pedal active, so
    // the timing of the output stays the same when pedals go on or off.
    float* gained[2] = { gainedDryCopy[0].data(), gainedDryCopy[1].data() };
    for (int c = 0; c < numChannels; ++c)
        std::copy (io[c], io[c] + n, gained[c]);
    gainedDry.process<numChannels> (gained, n);

    bool bypass = false;
    if (activeFade <= 0.0f)
    {
        if (activeFadeTarget <= 0.0f)
        {
            // Coming back from rest: nothing stale may leak out of the
            // oversampler, and the crossover starts clean.
            if (anyActive && osIndex > 0)
            {
                oversamplers[(size_t) osIndex]->reset();
                pad.clear();
            }
            crossoverReady = false;
        }
        activeFadeTarget = anyActive ? 1.0f : 0.0f;
        bypass = ! anyActive;
    }
    else
    {
        // The chain keeps running here even with no active slot, until the fade to the gained dry
        // signal is done.
        activeFadeTarget = anyActive ? 1.0f : 0.0f;
    }

    if (bypass)
    {
        for (int c = 0; c < numChannels; ++c)
            std::copy (gained[c], gained[c] + n, io[c]);
        // Slot levels count oversampled samples, so 32 samples at 4x skip 128 steps.
        for (auto& slot : slots)
            slot.level.skip (n << osIndex);
    }
    else
    {
        const auto keepLows = s.lowKeepHz > 20.5f;
        float* lowBand[2] = { lowBandCopy[0].data(), lowBandCopy[1].data() };
        if (keepLows)
        {
            // Moves of up to 0.25 Hz do not rebuild the filters. A larger move while the crossover
            // runs changes the coefficients and keeps the states, so the sound goes on; a fresh
            // start clears them.
            if (! crossoverReady || std::abs (crossoverHz - s.lowKeepHz) > 0.25f)
            {
                const auto wasReady = crossoverReady;
                makeCrossover (s.lowKeepHz);
                if (! wasReady)
                {
                    clearCrossover();
                    lows.clear();
                }
            }
            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                auto f = crossover[c];
                const auto lp = lowPass, hp = highPass;
                auto* x = io[c];
                auto* low = lowBand[c];
                for (int i = 0; i < n; ++i)
                {
                    const auto v = x[i];
                    // Sections 0 and 1 make the low band, 2 and 3 the high band. The input is read
                    // into `v` first because the high band overwrites it.
                    low[i] = f[1].process (f[0].process (v, lp), lp);
                    x[i] = f[3].process (f[2].process (v, hp), hp);
                }
                crossover[c] = f;
            }
            lows.process<numChannels> (lowBand, n);
        }
        crossoverReady = keepLows;

        auto* up = oversamplers[(size_t) osIndex].get();
        // Without oversampling the slots work directly on the block; otherwise they work on the
        // oversampler's own buffers.
        float* os[2] = { io[0], numChannels > 1 ? io[1] : nullptr };
        auto m = n;
        if (osIndex > 0)
        {
            const float* input[2] = { io[0], numChannels > 1 ? io[1] : nullptr };
            up->up (input, numChannels, n);
            for (int c = 0; c < numChannels; ++c)
                os[c] = up->oversampled (c);
            m = n * up->factor();
        }

        runSlots<numChannels> (os, m, s);

        if (osIndex > 0)
        {
            // The pad has to run before the signal comes down, while it can still delay by part of
            // a base-rate sample: 2 samples at 4x add the half sample that turns 59.5 into 60.
            pad.process<numChannels> (os, m);
            up->down (io, numChannels, n);
        }

        // The lows return before the fade below, since the gained dry signal already contains
        // them.
        if (keepLows)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    io[c][i] += lowBand[c][i];

        const auto activeStep = (float) (1.0 / (0.015 * sampleRate));
        for (int i = 0; i < n; ++i)
        {
            activeFade = moveToward (activeFade, activeFadeTarget, activeStep);
            if (activeFade < 1.0f)
                for (int c = 0; c < numChannels; ++c)
                    io[c][i] = gained[c][i] + (io[c][i] - gained[c][i]) * activeFade;
        }
    }

    runGate<numChannels> (io, n, s.gateDb);
    runOutput<numChannels> (io, n, s);
}

template <int numChannels>
void Board::runSlots (float* const* io, int m, const Settings& s) noexcept
{
    const auto rate = sampleRate * (double) (1 << osIndex);
    const auto dcStep = (float) (1.0 / (0.05 * rate));
    const auto dcTarget = s.dcBlock ? 1.0f : 0.0f;
    const auto fadeStep = (float) (1.0 / (0.015 * rate));

    for (size_t k = 0; k < slots.size(); ++k)
    {
        auto& slot = slots[k];
        if (slot.current < 0 || (slot.fade <= 0.0f && slot.fadeTarget <= 0.0f))
        {
            // The level ramp keeps its time while the slot is silent, so it does not lag when a
            // pedal comes in.
            slot.level.skip (m);
            continue;
        }

        for (size_t c = 0; c < (size_t) numChannels; ++c)
            std::copy (io[c], io[c] + m, dry[c].data());
        auto& pedal = *slot.pedals[(size_t) slot.current];
        if constexpr (numChannels == 1)
            pedal.processMono (io[0], m, s.slots[k].drive, s.slots[k].character);
        else
            pedal.process (io[0], io[1], m, s.slots[k].drive, s.slots[k].character);

        // Local copies: the buffers might overlap the slot as far as the
        // compiler knows, which would send every state through memory.
        auto amount = dcAmount;
        auto dc = slot.dc;
        auto fade = slot.fade;
        const auto fadeTarget = slot.fadeTarget;
        auto level = slot.level;
        const auto dcCoef = dcCoefficient;
        for (int i = 0; i < m; ++i)
        {
            // Every slot replays the same ramp from the board's value in its own copy. The member
            // moves once, after the last slot, by all m steps together; moving it inside the loop
            // over slots would speed it up with each active pedal.
            amount = moveToward (amount, dcTarget, dcStep);
            const auto g = level.next();
            fade = moveToward (fade, fadeTarget, fadeStep);
            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                auto* x = io[c];
                // The estimate follows the signal even when the removal is off, so it is already
                // settled when the removal is faded in.
                dc[c] += dcCoef * (x[i] - dc[c]);
                const auto y = (x[i] - dc[c] * amount) * g;
                // DC removal and level touch just the pedal's output; the fade then blends from
                // the signal that entered the slot.
                x[i] = fade >= 1.0f ? y : dry[c][(size_t) i] + (y - dry[c][(size_t) i]) * fade;
            }
        }
        slot.dc = dc;
        slot.fade = fade;
        slot.level = level;
    }
    dcAmount = moveToward (dcAmount, dcTarget, (float) m * dcStep);
}

template <int numChannels>
void Board::runGate (float* const* io, int n, float gateDb) noexcept
{
    if (gateDb > -79.9f)
    {
        // The stored value starts as NaN, which equals nothing, so the first block computes the
        // levels. At -40 dB the gate opens at 0.01 and closes below about 0.005, 6 dB lower.
        if (! (gateDb == gateThresholdsDb))
        {
            gateThresholdsDb = gateDb;
            gateOpenLevel = (float) std::pow (10.0, gateDb / 20.0);
            gateCloseLevel = (float) std::pow (10.0, (gateDb - 6.0) / 20.0);
        }
        const auto open = gateOpenLevel, close = gateCloseLevel;
        for (int i = 0; i < n; ++i)
        {
            const auto level = largest<numChannels> ([this, i] (int c)
                                                     { return rawDryCopy[(size_t) c][(size_t) i]; });
            gateDetector = std::max (gateDetector * gateDecay, level);
            // Between the two levels nothing changes: the gate keeps its state and the hold count
            // stands still. The count runs down on samples below the closing level, 1440 of them
            // at 48 kHz, and reaching the opening level refills it.
            if (gateDetector >= open)
            {
                gateOpen = true;
                gateHold = gateHoldSamples;
            }
            else if (gateDetector < close && gateOpen)
            {
                if (gateHold <= 1)
                    gateOpen = false;
                gateHold = std::max (0, gateHold - 1);
            }
            const auto target = gateOpen ? 1.0f : 0.0f;
            gateGain += (target - gateGain) * (target > gateGain ? gateRise : gateFall);
            // An exponential approach would stop short of its target, and the test for a fully
            // open gate further down needs exactly 1.
            if (std::abs (target - gateGain) < 1e-5f)
                gateGain = target;
            // One gain for both channels keeps the stereo balance.
            for (int c = 0; c < numChannels; ++c)
                io[c][i] *= gateGain;
        }
        return;
    }

    // Off: a gate left closed opens the way it would for a signal.
    if (gateOpen && gateGain == 1.0f)
        return;
    gateOpen = true;
    for (int i = 0; i < n; ++i)
    {
        gateGain += (1.0f - gateGain) * gateRise;
        if (std::abs (1.0f - gateGain) < 1e-5f)
            gateGain = 1.0f;
        for (int c = 0; c < numChannels; ++c)
            io[c][i] *= gateGain;
    }
}

template <int numChannels>
void Board::runOutput (float* const* io, int n, const Settings& s) noexcept
{
    mixAmount.setTarget (std::clamp (s.mix, 0.0f, 1.0f));
    outputGain.setTarget (outputGainOfDb (s.outputDb));
    const auto osStep = (float) (1.0 / (0.005 * sampleRate));

    float smallestGain = 1.0f;
    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < n; ++i)
    {
        const auto mix = mixAmount.next();
        const auto gain = outputGain.next();
        std::array<float, (size_t) numChannels> y;
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            const auto d = rawDryCopy[c][(size_t) i];
            y[c] = io[c][i];
            // At the ends the blend is skipped. With the mix at 0 a NaN from the pedals stays out,
            // while d + (NaN - d) * 0 would let it through.
            if (mix <= 0.0f)
                y[c] = d;
            else if (mix < 1.0f)
                y[c] = d + (y[c] - d) * mix;
        }

        if (muteCount > 0)
        {
            for (auto& v : y)
                v = 0.0f;
            --muteCount;
        }
        else
        {
            for (auto& v : y)
                v *= gain;
            if (osPending)
            {
                // When this reaches zero the output stays silent for the rest of the block, and
                // the next call to run makes the switch.
                osFade = std::max (0.0f, osFade - osStep);
                for (auto& v : y)
                    v *= osFade;
            }
            else if (osFade < 1.0f)
            {
                osFade = std::min (1.0f, osFade + osStep);
                for (auto& v : y)
                    v *= osFade;
            }
        }

        // After the limiter is turned off this keeps running until the gain has recovered to 1, so
        // the level does not jump.
        if (limiterGain < 1.0f || s.limiter)
        {
            const auto level = largest<numChannels> ([&y] (int c)
                                                     { return y[(size_t) c]; });
            // The gain drops within the same sample and recovers slowly. A level of 2 gives 0.966
            // / 2 = 0.483, which puts the peak at the ceiling; the clamp further down catches
            // rounding.
            const auto target = s.limiter && level > limiterCeiling ? limiterCeiling / level : 1.0f;
            if (limiterGain > target)
                limiterGain = target;
            else
                limiterGain += (target - limiterGain) * limiterRelease;
            if (std::abs (target - limiterGain) < 1e-5f)
                limiterGain = target;
            if (limiterGain < 1.0f)
            {
                for (auto& v : y)
                {
                    v *= limiterGain;
                    if (s.limiter)
                        v = std::clamp (v, -limiterCeiling, limiterCeiling);
                }
            }
            smallestGain = std::min (smallestGain, limiterGain);
        }

        peak = std::max (peak, largest<numChannels> ([&y] (int c)
                                                     { return y[(size_t) c]; }));
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            // Each channel is tested by itself, because the peak's comparisons can drop a NaN.
            finite = finite && std::isfinite (y[c]);
            io[c][i] = y[c];
        }
    }
    outputPeak = peak;

    // The lower bound avoids the logarithm of zero and meets the formula at 120 dB; a gain of 0.5
    // reads about 6 dB.
    if (smallestGain >= 1.0f)
        reduction = 0.0f;
    else if (smallestGain <= 1e-6f)
        reduction = 120.0f;
    else
        reduction = -20.0f * std::log10 (smallestGain);

    // Silencing the block is not enough: a NaN held in a filter state would feed back into later
    // blocks, so all states are cleared too. If a change of oversampling was pending, the next
    // block requests it again.
    if (! finite)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill (io[c], io[c] + n, 0.0f);
        reset();
        outputPeak = 0.0f;
    }
}
} // namespace stomp::dsp
