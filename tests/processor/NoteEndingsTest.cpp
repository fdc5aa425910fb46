// A note is only ever ended by its own note-off: a slid note's note-off held
// back 20 ms for a TB-03 goes out before a new note of the same key, on the
// MIDI output (styles "TB-03" and "TB-03 with CC 102") and on the TB-03 lane,
// whatever the transport does in between.

#include "CallbackHarness.h"

#include <cstdlib>
#include <iostream>
#include <random>

using namespace kelvane::test;
using Transport = KelvaneAudioProcessor::PatternTransport;
namespace id = zarn::params::id;

namespace
{
/** The note messages of one key, in order. */
std::vector<std::string> ofKey (const std::vector<Heard>& heard, int key)
{
    std::vector<std::string> out;
    for (const auto& h : heard)
        if ((h.isNoteOn() || h.isNoteOff()) && h.bytes[1] == key)
            out.push_back (describe (h));
    return out;
}

/** No note-off finds its note silent: each ends a note that sounds. */
void expectNoOrphanNoteOff (const std::vector<Heard>& heard, const std::string& where)
{
    std::map<std::pair<int, int>, bool> sounding;
    for (const auto& h : heard)
    {
        const auto key = std::make_pair (h.channel(), h.bytes.size() > 1 ? (int) h.bytes[1] : -1);
        if (h.isNoteOn())
            sounding[key] = true;
        else if (h.isNoteOff() && ! std::exchange (sounding[key], false))
            ADD_FAILURE() << where << ": a note-off at sample " << h.at << " for channel " << key.first << " note " << key.second << ", which was not sounding";
    }
}
} // namespace

class ReStruckNote : public CallbackTest,
                     public ::testing::WithParamInterface<int>
{
};

TEST_P (ReStruckNote, IsNotEndedByTheSlidNotesNoteOffStillWaiting)
{
    // C slides into C#; stop 2 ms (96 samples) into C#, play again: the new C
    // comes 192 samples after C#, while C's note-off still waits (until
    // sample 6960). That note-off goes right before the new C, which then
    // sounds on towards its slide: no other note-off reaches it.
    lanes (false, true);
    set (id::midiOutStyle, (float) GetParam());
    play (makePattern ("sn"));
    render (6096, 96);
    p->setPatternTransport (Transport::stop);
    render (96, 96);
    p->setPatternTransport (Transport::play);
    render (3400, 96);

    const std::vector<std::string> expected { "0:90 24 40", "6192:80 24 00", "6192:90 24 40" };
    EXPECT_EQ (ofKey (out, 0x24), expected);
    EXPECT_EQ (ofKey (heard (tb03Recorder), 0x24), expected);
    expectNoOrphanNoteOff (out, "MIDI output");
    expectNoOrphanNoteOff (heard (tb03Recorder), "TB-03 lane");
}

INSTANTIATE_TEST_SUITE_P (TB03Styles, ReStruckNote, ::testing::Values (1, 2));

TEST_F (CallbackTest, ASlidNoteStruckAgainOnOmniEndsOnlyOnceBeforeTheNewNote)
{
    // On all 16 channels: the held-back note-off on each channel precedes
    // the new note-on there.
    set (id::midiOutStyle, 1.0f);
    set (id::midiOutChannel, 16.0f);
    play (makePattern ("sn"));
    render (6096, 96);
    p->setPatternTransport (Transport::stop);
    render (96, 96);
    p->setPatternTransport (Transport::play);
    render (96, 96);

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto onChannel = only (out, [channel] (const Heard& h)
                                     { return h.channel() == channel && h.bytes[1] == 0x24; });
        ASSERT_EQ (onChannel.size(), 3u) << channel;
        EXPECT_TRUE (onChannel[1].isNoteOff() && onChannel[1].at == 6192) << channel;
        EXPECT_TRUE (onChannel[2].isNoteOn() && onChannel[2].at == 6192) << channel;
    }
    expectNoOrphanNoteOff (out, "MIDI output");
}

namespace
{
int noteEndingRuns()
{
    if (const char* text = std::getenv ("KELVANE_NOTES_RUNS"))
        return std::max (1, std::atoi (text));
    return 4;
}
} // namespace

class RandomSlidesAndRestarts : public CallbackTest,
                                public ::testing::WithParamInterface<int>
{
};

TEST_P (RandomSlidesAndRestarts, NeverEndANoteWithAnotherNotesNoteOff)
{
    // Patterns of two keys full of slides, at fast tempos, with the transport
    // stopped or paused and played again soon after at random samples, the
    // output style, channel and tempo changed on the way, in blocks of
    // random size.
    unsigned seed = 3803u;
    if (const char* text = std::getenv ("KELVANE_NOTES_SEED"))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    seed += (unsigned) GetParam();
    std::cout << "KELVANE_NOTES_SEED=" << seed << " KELVANE_NOTES_RUNS=1\n";
    SCOPED_TRACE (testing::Message() << "KELVANE_NOTES_SEED=" << seed);

    std::mt19937 random (seed);
    const auto uniform = [&random] (int lo, int hi)
    { return std::uniform_int_distribution<int> (lo, hi) (random); };
    const auto randomPattern = [&]
    {
        std::string steps;
        for (int k = 0; k < 16; ++k)
            steps += "nnssssa-."[(size_t) uniform (0, 8)];
        auto pattern = makePattern (steps, uniform (2, 16));
        // Two keys, so that notes come back onto keys still waiting.
        for (auto& step : pattern.steps)
            step.pitch = (zarn::domain::u8) (24 + uniform (0, 1));
        return pattern;
    };

    lanes (true, true);
    play (randomPattern());
    for (int action = 0; action < 2000; ++action)
    {
        render (uniform (1, 6000), uniform (1, 512));
        switch (uniform (0, 9))
        {
            case 0:
            case 1:
            case 2:
            case 3:
                // Stop or pause, and play again within the 20 ms a slid
                // note's note-off waits (or a little later).
                p->setPatternTransport (uniform (0, 2) == 0 ? Transport::pause : Transport::stop);
                render (uniform (1, 1200), uniform (1, 512));
                p->setPatternTransport (Transport::play);
                break;
            case 4:
                set (id::midiOutStyle, (float) uniform (0, 2));
                break;
            case 5:
                set (id::midiOutChannel, (float) uniform (0, 16));
                break;
            case 6:
                set (id::tempo, (float) uniform (100, 300));
                break;
            case 7:
                p->setPatternLive (randomPattern());
                break;
            default:
                break;
        }
    }

    expectNoOrphanNoteOff (out, "MIDI output");
    expectNoOrphanNoteOff (heard (td3Recorder), "TD-3-MO lane");
    expectNoOrphanNoteOff (heard (tb03Recorder), "TB-03 lane");
    // The harness then stops and checks that every note was ended once.
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomSlidesAndRestarts, ::testing::Range (0, noteEndingRuns()));
