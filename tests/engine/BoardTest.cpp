#include "StompHarness.h"

#include "engine/stomp/PedalRegistry.h"

#include <gtest/gtest.h>

#include <random>

using stomp::dsp::Board;
using namespace kelvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int eqPedal = 15; // flat at its knob middles with High at 0 dB
constexpr int pushPedal = 13; // clean at drive 0
constexpr int rodentPedal = 1;

int argMax (const std::vector<float>& x)
{
    return (int) (std::max_element (x.begin(), x.end(), [] (float a, float b)
                                    { return std::abs (a) < std::abs (b); })
                  - x.begin());
}

std::vector<float> impulseAt (int at, int n)
{
    std::vector<float> x ((size_t) n, 0.0f);
    x[(size_t) at] = 1.0f;
    return x;
}

/** A prepared board that has played settings long enough for every fade to end. */
std::unique_ptr<Board> settled (const Board::Settings& s, int oversampling)
{
    auto board = std::make_unique<Board>();
    board->prepare (rate, oversampling);
    renderBoard (*board, std::vector<float> (9600, 0.0f), s);
    return board;
}
} // namespace

// The latency the board reports is what an impulse measures through the
// pedals, through the wet/dry mix and through an empty board, at every
// oversampling.
TEST (Board, ReportedLatencyIsTheMeasuredOne)
{
    for (int os = 0; os <= 3; ++os)
    {
        auto s = onePedal (eqPedal, 0.5f, 0.5f, 0.0f, os);
        s.dcBlock = false;
        auto board = settled (s, os);
        const auto latency = board->latencyFor (os);
        SCOPED_TRACE ("oversampling " + std::to_string (os) + ", latency " + std::to_string (latency));
        EXPECT_EQ (latency == 0, os == 0);

        const auto wet = renderBoard (*board, impulseAt (100, 1024), s);
        EXPECT_EQ (argMax (wet), 100 + latency);
        EXPECT_GT (std::abs (wet[(size_t) (100 + latency)]), 0.5f);

        // Dry through the mix comes out at the same place, untouched.
        s.mix = 0.0f;
        s.inputDb = 12.0f; // the input gain does not reach the dry path
        auto dryBoard = settled (s, os);
        EXPECT_EQ (renderBoard (*dryBoard, impulseAt (100, 1024), s), impulseAt (100 + latency, 1024));

        // An empty board passes the gained input, delayed alike.
        Board::Settings empty;
        empty.oversampling = os;
        empty.inputDb = -6.0f;
        auto emptyBoard = settled (empty, os);
        const auto passed = renderBoard (*emptyBoard, impulseAt (100, 1024), empty);
        EXPECT_EQ (argMax (passed), 100 + latency);
        EXPECT_FLOAT_EQ (passed[(size_t) (100 + latency)], std::pow (10.0f, -6.0f / 20.0f));
    }
}

TEST (Board, LimiterHoldsAFullScaleSineOfTwoBelowTheCeiling)
{
    for (const auto id : { 0, pushPedal })
    {
        auto s = onePedal (id, 0.0f, 0.5f, 0.0f, 2);
        s.limiter = true;
        Board board;
        board.prepare (rate, 2);
        std::vector<float> left = sine (220.0, 2.0, 9600), right = left;
        float worst = 0.0f, deepest = 0.0f;
        for (size_t start = 0; start < left.size(); start += 32)
        {
            board.process (left.data() + start, right.data() + start, 32, s);
            worst = std::max ({ worst, peakOf (left, (int) start, (int) start + 32), peakOf (right, (int) start, (int) start + 32) });
            deepest = std::max (deepest, board.reductionDb());
        }
        EXPECT_LE (worst, std::pow (10.0f, -0.3f / 20.0f)) << "pedal " << id;
        // At least the 6.3 dB that 2.0 needs; a little more where the
        // oversampling filters ring on the way in.
        EXPECT_GE (deepest, 20.0f * std::log10 (2.0f) + 0.29f) << "pedal " << id;
        EXPECT_LT (deepest, 20.0f * std::log10 (2.0f) + 0.6f) << "pedal " << id;
    }
}

TEST (Board, LimiterOffLetsTheSineThrough)
{
    Board::Settings s;
    s.oversampling = 0;
    auto board = settled (s, 0);
    const auto out = renderBoard (*board, sine (220.0, 2.0, 4800), s);
    EXPECT_NEAR (peakOf (out, 0, 4800), 2.0f, 1e-3f);
    EXPECT_EQ (board->reductionDb(), 0.0f);
}

// The gate watches the raw input: it opens at its threshold, stays open down
// to 6 dB below it, and closes below that after 30 ms of hold.
TEST (Board, GateOpensAtItsThresholdAndClosesSixDecibelsBelow)
{
    struct Case
    {
        float firstDb;
        bool openAfterFirst;
        float thenDb;
        bool openAtEnd;
    };
    const Case cases[] = {
        { -40.1f, false, -40.1f, false }, // just below the threshold: stays closed
        { -39.9f, true, -39.9f, true }, // at it: opens
        { -39.9f, true, -45.9f, true }, // opened, then inside the 6 dB: stays open
        { -39.9f, true, -46.1f, false }, // opened, then below them: closes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.firstDb) + " then " + std::to_string (c.thenDb));
        Board::Settings s;
        s.oversampling = 0;
        s.gateDb = -40.0f;
        Board board;
        board.prepare (rate, 0);
        // Silence closes the gate; then steady levels, where the output
        // over the input is the gate's gain.
        renderBoard (board, std::vector<float> (9600, 0.0f), s);
        const auto first = std::vector<float> (4800, std::pow (10.0f, c.firstDb / 20.0f));
        const auto a = renderBoard (board, first, s);
        EXPECT_EQ (a.back() / first.back() > 0.5f, c.openAfterFirst);

        const auto then = std::vector<float> (9600, std::pow (10.0f, c.thenDb / 20.0f));
        const auto b = renderBoard (board, then, s);
        const auto gainAt = [&] (int i)
        { return b[(size_t) i] / then[(size_t) i]; };
        EXPECT_EQ (gainAt (9599) > 0.5f, c.openAtEnd);
        if (c.openAfterFirst && ! c.openAtEnd)
        {
            // Held for 30 ms (after the detector fell to the close level),
            // then falling over 60 ms.
            EXPECT_FLOAT_EQ (gainAt (1400), 1.0f);
            EXPECT_LT (gainAt (2400), 0.99f);
            EXPECT_LT (gainAt (9599), 0.1f);
        }
    }
}

// With low keep at 100 Hz the lows skip the oversampled pedals and come back
// delayed by the same latency: the crossover sums flat around its frequency.
TEST (Board, LowKeepReturnsTheLowsAlignedWithThePedals)
{
    for (const auto hz : { 50.0, 100.0, 200.0, 1000.0 })
    {
        auto s = onePedal (eqPedal, 0.5f, 0.5f, 0.0f, 3);
        s.dcBlock = false;
        s.lowKeepHz = 100.0f;
        auto board = settled (s, 3);
        const auto in = sine (hz, 0.5, 48000);
        const auto out = renderBoard (*board, in, s);
        EXPECT_NEAR (rmsDb (out, 24000, 48000), rmsDb (in, 24000, 48000), 0.05) << hz << " Hz";
    }

    // At its minimum (20 Hz) the crossover is off: the same output as none.
    auto s = onePedal (rodentPedal, 0.7f, 0.3f, 0.0f, 2);
    auto off = s;
    off.lowKeepHz = 20.0f;
    s.lowKeepHz = 0.0f;
    const auto in = sine (80.0, 0.5, 4800);
    EXPECT_EQ (renderBoard (*settled (off, 2), in, off), renderBoard (*settled (s, 2), in, s));
}

// A pedal change: the old pedal fades out over 15 ms, the new one is reset
// and fades in over 15 ms.
TEST (Board, SwitchingAPedalCrossfadesThroughTheDrySignal)
{
    auto s = onePedal (rodentPedal, 0.8f, 0.2f, 0.0f, 0);
    s.dcBlock = false;
    auto board = settled (s, 0);
    const auto in = sine (440.0, 0.3, 4800);
    renderBoard (*board, in, s);

    // Rodent to an EQ with a strong mid boost.
    auto to = onePedal (eqPedal, 0.5f, 1.0f, 0.0f, 0);
    to.dcBlock = false;
    const auto out = renderBoard (*board, in, to);

    // The reference: a fresh EQ starting where the old pedal has gone.
    const auto fadeOut = 720, start = 736; // 15 ms, then the next block
    auto eq = stomp::dsp::pedalList()[14]->factory();
    eq->prepare (8 * rate, 256);
    eq->setSampleRate (rate);
    eq->reset();
    eq->setThirdKnob (0.0f);
    std::vector<float> tail (in.begin() + start, in.end());
    const auto expected = renderPedal (*eq, tail, 0.5f, 1.0f, 32);

    EXPECT_GT (std::abs (out[10] - in[10]), 0.01f) << "the Rodent still sounds";
    for (int i = fadeOut; i < start; ++i)
        EXPECT_EQ (out[(size_t) i], in[(size_t) i]) << "only the dry signal between the two, at " << i;
    for (int i = start + 720; i < (int) in.size(); ++i)
        ASSERT_NEAR (out[(size_t) i], expected[(size_t) (i - start)], 1e-5f) << i;
    // Halfway through the fade-in, halfway between dry and the EQ.
    const auto mid = start + 360;
    const auto wet = expected[(size_t) (mid - start)];
    EXPECT_NEAR (out[(size_t) mid], in[(size_t) mid] + (wet - in[(size_t) mid]) * 0.5f, 2e-3f);
}

// The slot's level gains the slot, except for a pedal with a third knob (the
// EQ), which takes it as its High band instead.
TEST (Board, TheLevelIsTheEqsHighBand)
{
    struct Case
    {
        int pedal;
        double hz, db;
    };
    const Case cases[] = {
        { pushPedal, 100.0, 6.0 },
        { pushPedal, 15000.0, 6.0 },
        { eqPedal, 100.0, 0.0 },
        { eqPedal, 15000.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        auto s = onePedal (c.pedal, 0.0f, 0.5f, 6.0f, 0);
        if (c.pedal == eqPedal)
            s.slots[0].drive = 0.5f;
        auto board = settled (s, 0);
        const auto in = sine (c.hz, 0.1, 48000);
        EXPECT_NEAR (rmsDb (renderBoard (*board, in, s), 24000, 48000) - rmsDb (in, 24000, 48000), c.db, 0.1) << c.pedal << " at " << c.hz;
    }
}

// From 4x to 8x while playing: 5 ms fade out, silence for the 8x latency,
// 5 ms fade in, then the signal delayed by the 8x latency.
TEST (Board, ChangingOversamplingFadesOutMutesForTheLatencyAndFadesIn)
{
    auto s = onePedal (pushPedal, 0.0f, 0.5f, 0.0f, 2);
    auto board = settled (s, 2);
    const auto in = sine (500.0, 0.5, 9600);
    renderBoard (*board, in, s);

    s.oversampling = 3;
    const auto out = renderBoard (*board, in, s);
    const auto l8 = board->latencyFor (3);
    EXPECT_EQ (board->oversamplingInUse(), 3);

    // Fading out: 240 samples, the last ones already near silence.
    EXPECT_GT (peakOf (out, 0, 40), 0.4f);
    EXPECT_LT (peakOf (out, 220, 240), 0.05f);
    // Silent from the end of the fade for at least the new latency.
    int firstSound = 240;
    while (firstSound < 9600 && out[(size_t) firstSound] == 0.0f)
        ++firstSound;
    EXPECT_GE (firstSound - 240, l8);
    EXPECT_LE (firstSound - 240, l8 + 40);
    // Then 5 ms up to full level, delayed by the 8x latency.
    const auto back = firstSound + 240 + 720;
    for (int i = back; i < 9600; ++i)
        ASSERT_NEAR (out[(size_t) i], in[(size_t) (i - l8)], 0.01f) << i;
}

// A block of infinities or NaNs silences that block and resets the board;
// the next block plays again.
TEST (Board, RecoversFromNonFiniteInputWithinOneBlock)
{
    for (const auto bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        auto s = onePedal (rodentPedal, 0.5f, 0.5f, 0.0f, 2);
        s.lowKeepHz = 120.0f;
        s.gateDb = -60.0f;
        s.mix = 0.7f;
        s.limiter = true;
        auto board = settled (s, 2);
        renderBoard (*board, sine (330.0, 0.5, 960), s);

        std::vector<float> left (32, bad), right (32, bad);
        board->process (left.data(), right.data(), 32, s);
        EXPECT_EQ (peakOf (left, 0, 32), 0.0f);
        EXPECT_EQ (peakOf (right, 0, 32), 0.0f);

        const auto after = renderBoard (*board, sine (330.0, 0.5, 4800), s);
        EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float v)
                                  { return std::isfinite (v); }));
        EXPECT_GT (peakOf (after, 2400, 4800), 0.1f);
    }
}

TEST (Board, EveryPedalInEverySlotFromConstruction)
{
    // Six slots of all fifteen pedals, each switched in and played at 8x.
    Board board;
    board.prepare (rate, 3);
    Board::Settings s;
    s.oversampling = 3;
    for (int id = 1; id <= 15; ++id)
    {
        for (auto& slot : s.slots)
            slot = { id, true, 0.6f, 0.4f, -3.0f };
        const auto out = renderBoard (board, sine (110.0, 0.5, 1920), s);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v)
                                  { return std::isfinite (v); }))
            << id;
    }
}

// The rig's mono signal through one channel gives exactly the left channel
// of the same signal on both, for every pedal, switch and oversampling; and
// once two channels are asked for again, both carry on exactly where the
// stereo board would be.
TEST (Board, OneChannelGivesExactlyTheLeftOfTheSameSignalOnBoth)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> knob (0.0f, 1.0f);

    Board stereo, mono;
    stereo.prepare (rate, 0);
    mono.prepare (rate, 0);
    Board::Settings s;
    s.lowKeepHz = 90.0f;
    s.gateDb = -50.0f;
    s.limiter = true;
    s.mix = 0.8f;
    s.inputDb = 6.0f;

    const auto line = sine (97.0, 0.6, 32 * 3000);
    int mismatches = 0;
    for (int part = 0; part < 20; ++part)
    {
        // A new pedal or two, new knobs, and now and then a new oversampling.
        for (int k = 0; k < 2; ++k)
        {
            auto& slot = s.slots[(size_t) ((part + 3 * k) % Board::numSlots)];
            slot = { 1 + (part * 7 + k * 4) % 15, true, knob (random), knob (random), -3.0f };
        }
        if (part % 5 == 4)
            s.oversampling = (s.oversampling + 1) % 4;

        for (int b = 0; b < 150; ++b)
        {
            const auto at = (size_t) (32 * (150 * part + b));
            std::vector<float> left (line.begin() + (long) at, line.begin() + (long) at + 32);
            auto right = left, single = left;
            stereo.process (left.data(), right.data(), 32, s);
            mono.processMono (single.data(), 32, s);
            mismatches += left != single || right != single;
        }
    }
    EXPECT_EQ (mismatches, 0);

    // Different signals on the two channels from here on.
    const auto other = sine (151.0, 0.4, 32 * 300);
    for (int b = 0; b < 300; ++b)
    {
        std::vector<float> left (line.begin() + 32 * b, line.begin() + 32 * (b + 1));
        std::vector<float> right (other.begin() + 32 * b, other.begin() + 32 * (b + 1));
        auto left2 = left, right2 = right;
        stereo.process (left.data(), right.data(), 32, s);
        mono.process (left2.data(), right2.data(), 32, s);
        mismatches += left != left2 || right != right2;
    }
    EXPECT_EQ (mismatches, 0);
}
