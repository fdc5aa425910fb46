// The pattern page at rest does nothing: the shared playhead clock ticks only
// while the pattern plays, and stops when it stops; the transport bar and the
// clock-out lamp follow the change messages the processor sends when the
// audio thread (or anyone else) changes what they show.

#include "PageFixture.h"

#include "ui/kit/PlayheadClock.h"

using zarn::uitest::PatternPageTest;
using zarn::uitest::Stage;

namespace
{
using PageAtRest = PatternPageTest;

TEST_F (PageAtRest, ThePlayheadClockTicksOnlyWhileThePatternPlays)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);
    placePage (page);
    Stage stage (page);
    juce::SharedResourcePointer<zarn::ui::PlayheadClock> playheadClock;

    Stage::runFor (100);
    EXPECT_FALSE (playheadClock->isTicking());
    EXPECT_EQ (page.pianoRoll.playheadStep, -1);

    // The audio thread starts playing and says so.
    processor->playPosition.store (2.5);
    processor->tellMessageThread();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return playheadClock->isTicking() && page.pianoRoll.playheadStep == 2; },
                                  1000));

    // Moving on while it plays is no news: the clock brings it.
    processor->playPosition.store (7.2);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return page.pianoRoll.playheadStep == 7 && page.muteLane.playheadStep == 7; },
                                  1000));

    // Stopped: the playhead goes, and so does the clock.
    processor->playPosition.store (-1.0);
    processor->tellMessageThread();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! playheadClock->isTicking() && page.pianoRoll.playheadStep == -1; },
                                  1000));
    Stage::runFor (100);
    EXPECT_FALSE (playheadClock->isTicking());
}

TEST_F (PageAtRest, TwoPagesPlayingShareOneClock)
{
    auto first = makeProcessor();
    auto second = makeProcessor();
    auto a = std::make_unique<PatternEditor> (*first);
    PatternEditor b (*second);
    placePage (*a);
    placePage (b);
    juce::SharedResourcePointer<zarn::ui::PlayheadClock> playheadClock;

    for (auto* p : { first.get(), second.get() })
    {
        p->playPosition.store (4.0);
        p->tellMessageThread();
    }
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return playheadClock->isFollowedBy (*a) && playheadClock->isFollowedBy (b); },
                                  1000));

    // One page goes while playing; the other still follows.
    a.reset();
    second->playPosition.store (9.0);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return b.pianoRoll.playheadStep == 9; },
                                  1000));
    EXPECT_TRUE (playheadClock->isTicking());

    second->playPosition.store (-1.0);
    second->tellMessageThread();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! playheadClock->isTicking(); },
                                  1000));
}

TEST_F (PageAtRest, TheClockOutLampFollowsTheSwitchWithoutPlaying)
{
    auto processor = makeProcessor();
    PatternEditor page (*processor);
    placePage (page);
    Stage stage (page);

    for (const auto on : { true, false, true })
    {
        processor->setClockOut (on);
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return page.clockOutLamp.getToggleState() == on; },
                                      1000));
    }
    EXPECT_EQ (page.clockTicks, 0);
}

} // namespace
