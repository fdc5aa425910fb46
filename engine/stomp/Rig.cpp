/*
 * Runs the pedalboard as two boards, one before and one after the filter, and divides the six
 * slots between them by the split. followSwitches fades the sound out before it takes over a new
 * on, split or oversampling value into applied; writeSettings then builds both boards' settings
 * from applied and the parameters, so it belongs after followSwitches and ahead of process and
 * processAfter. The peaks pass to the pages through atomics. The kick gets a matching delay, so
 * that it stays in line with the latency the boards add.
 */
#include "engine/stomp/Rig.h"

namespace stomp
{
namespace
{
constexpr int rowInput = 30;
constexpr int rowOutput = 31;
constexpr int rowMix = 32;
constexpr int rowLowKeep = 33;
constexpr int rowGate = 34;
constexpr int rowLimiter = 35;
constexpr int rowDcBlock = 36;
// Slot k owns rows 5k to 5k + 4, so the six slots fill rows 0-29 and the rows above begin at 30.
constexpr int rowsPerSlot = 5;

bool validRow (int row) noexcept { return row >= 0 && row < numParameters; }
bool validSlot (int slot) noexcept { return slot >= 0 && slot < dsp::Board::numSlots; }
} // namespace

Rig::Rig (juce::AudioProcessorValueTreeState& s)
    : state (s)
{
    // Looks each parameter up once, so later reads need no search by id. A row the state lacks
    // stays null, which getParam's callers test for.
    for (int row = 0; row < numParameters; ++row)
        params[(size_t) row] = state.getParameter (spec (row).id);
}

Rig::~Rig() = default;

void Rig::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    applied = readSwitches();
    before.prepare (sampleRate, applied.oversampling);
    after.prepare (sampleRate, applied.oversampling);
    latencyTotal = latencyOf (applied);

    const auto longest = after.latencyFor (3);
    // With slots on both sides of the filter the delay is twice one board's latency, so the ring
    // must hold 2 x longest. If longest is 100, it has max (200, 960) + 64 = 1024 samples.
    alignment.assign ((size_t) (std::max (2 * longest, 960) + 64), 0.0f);
    alignmentIndex = 0;
    // A count equal to the ring's size means that every sample in it is zero.
    alignmentSilence = alignment.size();

    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fading = false;
}

void Rig::release() noexcept
{
    before.reset();
    after.reset();
    std::fill (alignment.begin(), alignment.end(), 0.0f);
    // alignmentIndex may stay where it is: with the whole ring zero, the reading place makes no
    // difference.
    alignmentSilence = alignment.size();
}

//==============================================================================
juce::RangedAudioParameter* Rig::getParam (int row) const
{
    return validRow (row) ? params[(size_t) row] : nullptr;
}

float Rig::getValue (int row) const
{
    return rawValue (row);
}

void Rig::gesture (int row, float value)
{
    if (auto* p = getParam (row))
    {
        p->beginChangeGesture();
        // The host takes the normalised value, so the row's own units are converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

void Rig::setValue (int row, float value)
{
    gesture (row, value);
}

int Rig::getPedal (int slot) const
{
    // Only the six slots' pedal rows hold pedal ids.
    if (! validSlot (slot))
        return 0;
    // Rounds rather than truncates: an id that comes back from its normalised form as 6.9999 must
    // read as 7, not 6.
    return (int) std::lround (getValue (rowsPerSlot * slot));
}

void Rig::setPedal (int slot, int id)
{
    if (! validSlot (slot))
        return;
    gesture (rowsPerSlot * slot, (float) id);
    // Emptying a slot leaves the switch alone, and an already lit pedalboard gets no needless
    // gesture.
    if (id != 0 && getValue (rowOn) < 0.5f)
        gesture (rowOn, 1.0f);
}

void Rig::swapSlots (int a, int b)
{
    if (! validSlot (a) || ! validSlot (b) || a == b)
        return;
    for (int r = 0; r < rowsPerSlot; ++r)
    {
        const auto rowA = rowsPerSlot * a + r;
        const auto rowB = rowsPerSlot * b + r;
        // Kept before the first gesture overwrites row A. For slots 1 and 4, r = 2 exchanges rows
        // 7 and 22.
        const auto valueA = getValue (rowA);
        gesture (rowA, getValue (rowB));
        gesture (rowB, valueA);
    }
}

void Rig::moveSlot (int from, int to)
{
    if (! validSlot (from) || ! validSlot (to) || from == to)
        return;
    const auto direction = to > from ? 1 : -1;
    for (int r = 0; r < rowsPerSlot; ++r)
    {
        const auto moved = getValue (rowsPerSlot * from + r);
        // Walks from the vacated slot toward the target, so each neighbour is read before it is
        // overwritten. Moving 1 to 4 copies 2 into 1, 3 into 2 and 4 into 3; the saved value then
        // goes into 4.
        for (int k = from; k != to; k += direction)
            gesture (rowsPerSlot * k + r, getValue (rowsPerSlot * (k + direction) + r));
        gesture (rowsPerSlot * to + r, moved);
    }
}

float Rig::takeDb (std::atomic<float>& meter) noexcept
{
    // Reads and clears in one step, so a peak raised by the audio thread in between cannot be
    // lost.
    const auto peak = meter.exchange (0.0f);
    // Written as a negation so that NaN as well as 0 reads as silence. A peak of 0.5 gives about
    // -6 dB.
    if (! (peak > 0.0f))
        return -120.0f;
    return std::max (-120.0f, 20.0f * std::log10 (peak));
}

float Rig::takeInputPeakDb()
{
    return takeDb (inPeak);
}

float Rig::takeOutputPeakDb()
{
    return takeDb (outPeak);
}

bool Rig::isLimiting() const
{
    return limiting.load (std::memory_order_relaxed);
}

double Rig::latencyMs() const
{
    if (sampleRate <= 0.0)
        return 0.0;
    return latencyForParameters() * 1000.0 / sampleRate;
}

// Works from the parameters rather than applied, so it already gives the new latency while
// followSwitches is still fading the old setting out.
int Rig::latencyForParameters() const
{
    if (sampleRate <= 0.0 || getValue (rowOn) <= 0.5f)
        return 0;
    Switches s;
    s.on = true;
    s.split = std::clamp ((int) std::lround (getValue (rowSplit)), 0, 6);
    s.oversampling = std::clamp ((int) std::lround (getValue (rowOversampling)), 0, 3);
    return latencyOf (s);
}

int Rig::latencyOf (const Switches& s) const noexcept
{
    if (! s.on)
        return 0;
    const auto l = after.latencyFor (s.oversampling);
    // Each board that holds slots adds its own latency. If one adds 40 samples, split 0 or 6 gives
    // 40 and any split between gives 80.
    return (s.split > 0 ? l : 0) + (s.split < 6 ? l : 0);
}

//==============================================================================
void Rig::raise (std::atomic<float>& meter, float value) noexcept
{
    // The pages may take the meter at any moment: never lose their reset.
    auto current = meter.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so the value is tested again against what is there now:
    // after a reset to 0 it is still written, and a larger peak is left in place.
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

Rig::Pass Rig::runBoard (dsp::Board& board, const dsp::Board::Settings& settings, float* mono, int n) noexcept
{
    Pass pass;
    // A board takes at most blockLimit samples at once, so longer buffers go through in pieces;
    // the peaks keep the largest piece's value and limiting stays set once any piece was reduced
    // by more than 0.05 dB.
    for (int start = 0; start < n; start += dsp::Board::blockLimit)
    {
        const auto len = std::min (dsp::Board::blockLimit, n - start);
        // The voice's signal on both channels comes out the same on both, so
        // the board runs it once: their mean is that one channel.
        board.processMono (mono + start, len, settings);
        pass.inPeak = std::max (pass.inPeak, board.inPeak());
        pass.outPeak = std::max (pass.outPeak, board.outPeak());
        pass.limiting = pass.limiting || board.reductionDb() > 0.05f;
    }
    return pass;
}

int Rig::latencySamples()
{
    return before.latencyFor (applied.oversampling);
}

void Rig::process (float* mono, int n)
{
    // With every slot before the filter (or the pedals off) this pass ends
    // the chain, so it owns the output meter and the limiting flag.
    const auto endsChain = ! applied.on || applied.split >= 6;
    const auto pass = runBoard (before, beforeSettings, mono, n);
    raise (inPeak, pass.inPeak);
    if (endsChain)
    {
        raise (outPeak, pass.outPeak);
        limiting.store (pass.limiting, std::memory_order_relaxed);
    }
}

void Rig::processAfter (float* mono, int n) noexcept
{
    // Nothing runs after the filter here, and process has already written the output meter and the
    // limiting flag.
    if (! applied.on || applied.split > 5)
        return;
    const auto pass = runBoard (after, afterSettings, mono, n);
    if (applied.split == 0)
        raise (inPeak, pass.inPeak);
    raise (outPeak, pass.outPeak);
    limiting.store (pass.limiting, std::memory_order_relaxed);
}

//==============================================================================
float Rig::rawValue (int row) const noexcept
{
    // The parameter's own value, as the rest of the chain reads it: a
    // controller mapped on the audio thread moves it at once, and the
    // state's copy only once the host is told (later, while the host renders
    // ahead of real time).
    if (const auto* p = getParam (row))
        return p->convertFrom0to1 (p->getValue());
    return 0.0f;
}

Rig::Switches Rig::readSwitches() const noexcept
{
    Switches s;
    s.on = rawValue (rowOn) > 0.5f;
    // The split counts the slots before the filter: 0 puts all six after it, 6 puts all before.
    s.split = std::clamp ((int) std::lround (rawValue (rowSplit)), 0, 6);
    s.oversampling = std::clamp ((int) std::lround (rawValue (rowOversampling)), 0, 3);
    return s;
}

// Meant to be called again and again: the first call that sees a change only starts the fade-out,
// applyFade brings the gain down, and a later call that finds it at 0 makes the switch. Returns
// true only on that call.
bool Rig::followSwitches() noexcept
{
    // One full fade takes 5 ms: at 48000 Hz the step is 1/240 per sample.
    const auto step = (float) (1.0 / std::max (1.0, 0.005 * sampleRate));
    const auto wanted = readSwitches();
    if (wanted == applied)
    {
        // The switches went back to the applied values during the fade-out. The fade still runs
        // down to 0, and from there the sound comes up again with nothing reset.
        if (fading && fadeGain <= 0.0f)
        {
            fading = false;
            fadeStep = step;
        }
        return false;
    }

    if (! fading)
    {
        // fading is true only on the way out, so a change during a fade-in turns the gain round
        // from where it stands.
        fading = true;
        fadeStep = -step;
    }
    if (fadeGain > 0.0f)
        return false;

    // From here the output is silent, so clearing the filters and the delay cannot click. applied
    // comes first because the latency is worked out from it.
    applied = wanted;
    latencyTotal = latencyOf (applied);
    before.reset();
    after.reset();
    std::fill (alignment.begin(), alignment.end(), 0.0f);
    alignmentSilence = alignment.size();
    fading = false;
    fadeStep = step;
    return true;
}

void Rig::writeSettings() noexcept
{
    dsp::Board::Settings s;
    for (int k = 0; k < dsp::Board::numSlots; ++k)
    {
        auto& slot = s.slots[(size_t) k];
        const auto row = rowsPerSlot * k;
        slot.pedal = (int) std::lround (rawValue (row));
        slot.on = rawValue (row + 1) > 0.5f;
        slot.drive = rawValue (row + 2);
        slot.character = rawValue (row + 3);
        slot.level = rawValue (row + 4);
    }
    s.mix = rawValue (rowMix);
    s.lowKeepHz = rawValue (rowLowKeep);
    s.gateDb = rawValue (rowGate);
    s.dcBlock = rawValue (rowDcBlock) > 0.5f;
    // Taken from applied, not from the parameter, so the boards keep their old rate until the fade
    // has reached silence.
    s.oversampling = applied.oversampling;

    const auto inputDb = rawValue (rowInput);
    const auto outputDb = rawValue (rowOutput);
    const auto limiter = rawValue (rowLimiter) > 0.5f;

    beforeSettings = s;
    afterSettings = s;
    // Each slot stays in just one of the two copies. With split 2, slots 0 and 1 run before the
    // filter and 2-5 after it.
    for (int k = 0; k < dsp::Board::numSlots; ++k)
    {
        if (k >= applied.split)
            beforeSettings.slots[(size_t) k].pedal = 0;
        else
            afterSettings.slots[(size_t) k].pedal = 0;
    }

    // The input gain belongs to the first board of the chain, the output
    // gain and the limiter to the last.
    const auto allBefore = applied.split >= 6;
    const auto noneBefore = applied.split == 0;
    beforeSettings.inputDb = inputDb;
    // When the second board follows, this one passes its signal on at 0 dB, so the output gain is
    // not applied twice.
    beforeSettings.outputDb = ! applied.on || allBefore ? outputDb : 0.0f;
    beforeSettings.limiter = (! applied.on || allBefore) && limiter;
    afterSettings.inputDb = ! applied.on || noneBefore ? inputDb : 0.0f;
    afterSettings.outputDb = outputDb;
    afterSettings.limiter = limiter;
}

void Rig::alignKick (float* kick, int n) noexcept
{
    if (latencyTotal <= 0 || alignment.empty())
        return;
    const auto size = alignment.size();
    // A delay equal to the ring's size would wrap round to the sample just written, which is no
    // delay at all.
    const auto delay = std::min ((size_t) latencyTotal, size - 1);
    for (int i = 0; i < n; ++i)
    {
        alignmentSilence = kick[i] == 0.0f ? std::min (alignmentSilence + 1, size) : 0;
        // The input must be stored before kick[i] is overwritten with the delayed sample.
        alignment[alignmentIndex] = kick[i];
        // Adding size first keeps the unsigned sum from going below zero: index 10, size 1024 and
        // delay 80 read place 954.
        kick[i] = alignment[(alignmentIndex + size - delay) % size];
        alignmentIndex = (alignmentIndex + 1) % size;
    }
}

bool Rig::kickAlignmentSilent() const noexcept
{
    // Waits for a whole ring of zeros, which is longer than the delay, so no part of a kick's tail
    // is still to come out.
    return latencyTotal <= 0 || alignment.empty() || alignmentSilence >= alignment.size();
}

void Rig::applyFade (float* l, float* r, int n) noexcept
{
    // Ends early once the gain is back at 1 with no step left, leaving the remaining samples
    // untouched. After a fade-out the step stays negative, so the output is held at 0 until
    // followSwitches turns it round.
    for (int i = 0; i < n && (fadeStep != 0.0f || fadeGain < 1.0f); ++i)
    {
        fadeGain = std::clamp (fadeGain + fadeStep, 0.0f, 1.0f);
        if (fadeGain >= 1.0f && fadeStep > 0.0f)
            fadeStep = 0.0f;
        l[i] *= fadeGain;
        if (r != nullptr)
            r[i] *= fadeGain;
    }
}
} // namespace stomp
