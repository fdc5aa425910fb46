// The message loop's own timer and doorbell: a timer ticks on the message
// thread until stopped and may stop, restart or destroy itself in its tick;
// a doorbell rung from any thread calls its owner once until answered, and
// nothing left after an answer goes unnoticed. Held still from another
// thread, the message thread runs nothing until let go.

#include "core/events/Doorbell.h"
#include "core/events/LoopTimer.h"
#include "core/events/MessageThreadHold.h"
#include "support/Pump.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

using zarn::events::Doorbell;
using zarn::events::LoopTimer;
using zarn::events::MessageThreadHold;
using zarn::sim::pumpFor;
using zarn::sim::pumpUntil;

namespace
{
int limitMs (int ms)
{
    return (int) (ms * zarn::sim::slowdown);
}

TEST (LoopTimer, TicksOnTheMessageThreadUntilStopped)
{
    int ticks = 0;
    bool onMessageThread = true;
    LoopTimer timer ([&]
                     {
                         ++ticks;
                         onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
                     });
    EXPECT_FALSE (timer.isRunning());
    pumpFor (30);
    EXPECT_EQ (ticks, 0);

    timer.start (5);
    EXPECT_TRUE (timer.isRunning());
    EXPECT_EQ (timer.getInterval(), 5);
    EXPECT_TRUE (pumpUntil ([&]
                            { return ticks >= 3; },
                            limitMs (2000)));
    EXPECT_TRUE (onMessageThread);

    timer.stop();
    EXPECT_FALSE (timer.isRunning());
    EXPECT_EQ (timer.getInterval(), 0);
    const auto stoppedAt = ticks;
    pumpFor (40);
    EXPECT_EQ (ticks, stoppedAt);

    // A start replaces the interval; at least 1 ms.
    timer.start (0);
    EXPECT_EQ (timer.getInterval(), 1);
    EXPECT_TRUE (pumpUntil ([&]
                            { return ticks > stoppedAt; },
                            limitMs (2000)));
}

TEST (LoopTimer, TicksDueWhileTheThreadWasBusyComeAsOne)
{
    int ticks = 0;
    LoopTimer timer ([&]
                     { ++ticks; });
    timer.start (2);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_EQ (ticks, 1);
}

TEST (LoopTimer, ItsTickMayStopRestartOrDestroyIt)
{
    int ticks = 0;
    LoopTimer once ([&]
                    {
                        ++ticks;
                        // Stopped in its tick: a one-shot.
                        once.stop();
                    });
    once.start (3);
    pumpFor (60);
    EXPECT_EQ (ticks, 1);

    int slowTicks = 0;
    std::unique_ptr<LoopTimer> changing;
    changing = std::make_unique<LoopTimer> ([&]
                                            {
                                                if (++slowTicks == 1)
                                                    changing->start (2);
                                                else
                                                    changing.reset();
                                            });
    changing->start (20);
    EXPECT_TRUE (pumpUntil ([&]
                            { return changing == nullptr; },
                            limitMs (2000)));
    EXPECT_EQ (slowTicks, 2);
    pumpFor (30);
}

TEST (MessageThreadHold, FromAnotherThreadNothingRunsOnTheMessageThreadUntilLetGo)
{
    std::atomic<int> ticks { 0 };
    LoopTimer timer ([&]
                     { ticks.fetch_add (1); });
    timer.start (1);
    ASSERT_TRUE (pumpUntil ([&]
                            { return ticks.load() > 0; },
                            limitMs (2000)));

    // Held from another thread: no tick while held, ticks again once let go.
    std::atomic<bool> released { false };
    MessageThreadHold::Outcome outcome {};
    int ticksWhileHeld = -1;
    std::thread other ([&]
                       {
                           MessageThreadHold hold;
                           outcome = hold.hold (limitMs (5000));
                           const auto heldAt = ticks.load();
                           std::this_thread::sleep_for (std::chrono::milliseconds (30));
                           ticksWhileHeld = ticks.load() - heldAt;
                           hold.release();
                           released.store (true);
                       });
    EXPECT_TRUE (pumpUntil ([&]
                            { return released.load(); },
                            limitMs (5000)));
    other.join();
    EXPECT_EQ (outcome, MessageThreadHold::Outcome::held);
    EXPECT_EQ (ticksWhileHeld, 0);
    const auto afterwards = ticks.load();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ticks.load() > afterwards; },
                            limitMs (2000)));

    // On the message thread itself nothing needs holding.
    MessageThreadHold own;
    EXPECT_EQ (own.hold (10), MessageThreadHold::Outcome::notNeeded);

    // A message thread that does not answer (here it waits for the thread
    // that holds) is not waited for beyond the patience; the message it was
    // sent does nothing when it comes.
    std::thread waiting ([&]
                         {
                             MessageThreadHold hold;
                             outcome = hold.hold (20);
                         });
    waiting.join();
    EXPECT_EQ (outcome, MessageThreadHold::Outcome::gaveUp);
    const auto beforeLate = ticks.load();
    EXPECT_TRUE (pumpUntil ([&]
                            { return ticks.load() > beforeLate; },
                            limitMs (2000)));
}

TEST (LoopTimer, DestroyedOnAnotherThreadItWaitsForATickThatRuns)
{
    // The tick is running on the message thread when another thread destroys
    // the timer: the destructor returns only once the tick has ended.
    std::atomic<bool> inTick { false }, tickEnded { false }, destroyed { false };
    auto timer = std::make_unique<LoopTimer> ([&]
                                              {
                                                  inTick.store (true);
                                                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                                  tickEnded.store (true);
                                              });
    timer->start (1);
    bool endedFirst = false;
    std::thread other ([&]
                       {
                           while (! inTick.load())
                               std::this_thread::yield();
                           timer.reset();
                           endedFirst = tickEnded.load();
                           destroyed.store (true);
                       });
    EXPECT_TRUE (pumpUntil ([&]
                            { return destroyed.load(); },
                            limitMs (5000)));
    other.join();
    EXPECT_TRUE (endedFirst);
}

TEST (Doorbell, RingsFromAnyThreadCallItOnceUntilAnswered)
{
    int calls = 0;
    Doorbell bell ([&]
                   { ++calls; });
    EXPECT_FALSE (bell.isPending());

    std::thread ringer ([&]
                        {
                            for (int i = 0; i < 100; ++i)
                                bell.ring();
                        });
    ringer.join();
    EXPECT_TRUE (pumpUntil ([&]
                            { return calls == 1; },
                            limitMs (2000)));
    pumpFor (30);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (bell.isPending());

    bell.answer();
    EXPECT_FALSE (bell.isPending());
    bell.ring();
    EXPECT_TRUE (pumpUntil ([&]
                            { return calls == 2; },
                            limitMs (2000)));

    // Held, rings cost nothing and call nothing: the owner looks anyway.
    bell.answer();
    bell.hold();
    bell.ring();
    pumpFor (30);
    EXPECT_EQ (calls, 2);
    bell.answer();
    pumpFor (30);
    EXPECT_EQ (calls, 2);
}

// A producer thread leaves numbers in bursts and pauses of random length and
// rings after each; the owner answers, then takes everything left. However
// the two interleave, the owner ends with the last number without being
// rung again by anything but the producer.
TEST (Doorbell, NothingLeftAfterAnAnswerGoesUnnoticed)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_DOORBELL_SEED", 20260501u);

    std::atomic<int> sent { 0 };
    int seen = 0, calls = 0;
    Doorbell bell ([&]
                   {
                       ++calls;
                       bell.answer();
                       seen = sent.load();
                   });

    constexpr int total = 3000;
    std::thread producer ([&]
                          {
                              std::mt19937 random (seed);
                              for (int n = 1; n <= total; ++n)
                              {
                                  sent.store (n);
                                  bell.ring();
                                  const auto pause = random() % 8;
                                  if (pause == 0)
                                      std::this_thread::sleep_for (std::chrono::microseconds (random() % 2000));
                                  else if (pause == 1)
                                      std::this_thread::yield();
                              }
                          });

    const auto finished = pumpUntil ([&]
                                     { return seen == total; },
                                     limitMs (20000));
    producer.join();
    EXPECT_TRUE (finished || pumpUntil ([&]
                                        { return seen == total; },
                                        limitMs (2000)))
        << "seen " << seen << " of " << total << " after " << calls << " calls";
    EXPECT_LE (calls, total);
}

} // namespace
