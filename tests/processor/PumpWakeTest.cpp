// The pump at rest: while nothing is left for it, it runs only for the 3 s
// port watch and sends nothing. Whatever leaves something wakes it, and it
// acts at once: a controller on a MIDI input, a recorded note, a slot request
// or a transport change from the audio thread, a parameter moved on another
// thread. While a duty waits on time (a host gesture) it runs every 20 ms,
// then sleeps again.

#include "MessageSideHarness.h"
#include "support/Seed.h"

#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;
using Rec = P::RecEvent;

namespace
{
int limitMs (int ms)
{
    return (int) (ms * zarn::sim::slowdown);
}

class PumpWake : public MessageSideTest
{
protected:
    void SetUp() override
    {
        MessageSideTest::SetUp();
        knobs = midi->addInput ("Knobs", "knobs");
    }

    /** A processor whose pump runs on its own, with the knobs' CC 21 on the
        cutoff and a loaded synth preset. */
    std::unique_ptr<P> makeLive()
    {
        auto p = std::make_unique<P> (P::Deliverable::application, midi, clock);
        EXPECT_EQ (p->chooseControllerInput (knobs, true), "");
        zarn::MidiMap map;
        map.bindings.push_back ({ 1, 21, "param:cutoff", "Cutoff", {}, {} });
        p->setMidiMap (map, false);
        {
            const juce::ScopedLock sl (p->sessionLock);
            p->session.presetName = "Mine";
            p->session.presetKind = (int) zarn::presets::Kind::synth;
            p->session.presetModified = false;
        }
        EXPECT_TRUE (sleeps (*p));
        return p;
    }

    /** Waits until the pump sleeps (runs only for the port watch). */
    static bool sleeps (const P& p)
    {
        return zarn::sim::pumpUntil ([&p]
                                     { return PumpTestAccess::pumpInterval (p) == P::CcPump::idleMs; },
                                     limitMs (3000));
    }

    static bool presetModified (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        return p.session.presetModified;
    }

    static void clearModified (P& p)
    {
        const juce::ScopedLock sl (p.sessionLock);
        p.session.presetModified = false;
    }

    juce::MidiDeviceInfo knobs;
};

TEST_F (PumpWake, AtRestItSleepsAndSendsNothing)
{
    const auto p = makeLive();
    Notices notices (*p);
    notices.settle();

    zarn::sim::pumpFor (300);
    EXPECT_EQ (PumpTestAccess::pumpInterval (*p), P::CcPump::idleMs);
    EXPECT_EQ (notices.changes, 0);
    EXPECT_EQ (notices.hostNotices, 0);

    // Stopped for good, nothing wakes it any more.
    PumpTestAccess::stopPump (*p);
    EXPECT_EQ (PumpTestAccess::pumpInterval (*p), 0);
    midi->sendFrom ("knobs", cc (1, 21, 127));
    deliver();
    zarn::sim::pumpFor (50);
    EXPECT_EQ (PumpTestAccess::controlsWaiting (*p), 1);
}

TEST_F (PumpWake, EachKindOfNewsWakesItAndIsTakenAtOnce)
{
    const auto p = makeLive();
    Notices notices (*p);
    notices.settle();

    // A controller on the controller input: the binding moves the cutoff,
    // and the host gesture keeps the pump running every 20 ms until it ends.
    HostGestures host (*p, "cutoff");
    midi->sendFrom ("knobs", cc (1, 21, 127));
    deliver();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return host.begins == 1; },
                                       limitMs (1000)));
    EXPECT_FLOAT_EQ (plain (*p, "cutoff"), 12000.0f);
    EXPECT_EQ (PumpTestAccess::pumpInterval (*p), P::CcPump::busyMs);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return host.ends == 1; },
                                       limitMs (3000)));
    EXPECT_TRUE (sleeps (*p));

    // A parameter of the loaded preset moved on another thread.
    clearModified (*p);
    std::thread ([&]
                 { p->parameters.getParameter ("resonance")->setValueNotifyingHost (0.9f); })
        .join();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return presetModified (*p); },
                                       limitMs (1000)));
    EXPECT_TRUE (sleeps (*p));

    // A step-recorded note, queued by the audio thread.
    p->recordMode.store (2);
    p->stepRecordPosition = 0;
    p->recordArmed.store (true);
    ASSERT_TRUE (PumpTestAccess::record (*p, { Rec::noteOn, 1, 0, 0.0, 60, 100 }));
    p->tellMessageThread();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return p->stepRecordPosition == 1; },
                                       limitMs (1000)));
    p->recordArmed.store (false);
    EXPECT_TRUE (sleeps (*p));

    // A slot asked for by an incoming note.
    ASSERT_TRUE (PumpTestAccess::requestFromNotes (*p, 5));
    p->tellMessageThread();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return p->getCurrentSlot() == 5; },
                                       limitMs (1000)));
    EXPECT_TRUE (sleeps (*p));

    // The audio thread starts playing: the pages hear of it.
    notices.settle();
    p->playPosition.store (0.5);
    p->tellMessageThread();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.changes > 0; },
                                       limitMs (1000)));
    notices.settle();
    p->playPosition.store (1.5); // moving on while playing is no news
    p->tellMessageThread();
    zarn::sim::pumpFor (60);
    EXPECT_EQ (notices.changes, 0);
    p->playPosition.store (-1.0);
    p->tellMessageThread();
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.changes > 0; },
                                       limitMs (1000)));

    // A transport key on the message thread, with no audio running.
    notices.settle();
    p->setPatternTransport (P::PatternTransport::play);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return notices.changes > 0; },
                                       limitMs (1000)));
    EXPECT_TRUE (sleeps (*p));
}

// Random news from the threads that leave it, at random moments: every one is
// taken, however it falls against the pump's runs, and the pump sleeps again
// once nothing is left. KELVANE_PUMP_SEED runs another sequence.
TEST_F (PumpWake, RandomNewsIsNeverLeftWaiting)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_PUMP_SEED", 20260502u);
    std::mt19937 random (seed);

    const auto p = makeLive();
    Notices notices (*p);
    notices.settle();
    p->recordMode.store (2);
    p->recordArmed.store (true);

    int notesRecorded = 0, slot = 0;
    int value = 0;
    for (int action = 0; action < 60; ++action)
    {
        SCOPED_TRACE ("action " + std::to_string (action));
        // A slot asked for while the pattern plays waits for the pattern's
        // end, which only an audio thread brings: asked for while stopped.
        auto kind = (int) (random() % 5);
        if (kind == 3 && p->playPosition.load() >= 0.0)
            kind = 4;
        switch (kind)
        {
            case 0:
            {
                value = (value + 1 + (int) (random() % 100)) % 128;
                midi->sendFrom ("knobs", cc (1, 21, value));
                deliver();
                const auto expected = p->parameters.getParameter ("cutoff")->convertFrom0to1 ((float) value / 127.0f);
                EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                                   { return std::abs (plain (*p, "cutoff") - expected) < 0.01f; },
                                                   limitMs (1000)));
                break;
            }
            case 1:
            {
                clearModified (*p);
                const auto to = (float) (random() % 1000) / 1000.0f;
                std::thread ([&]
                             { p->parameters.getParameter ("decay")->setValueNotifyingHost (to); })
                    .join();
                EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                                   { return presetModified (*p) || p->parameters.getParameter ("decay")->getValue() == to; },
                                                   limitMs (1000)));
                break;
            }
            case 2:
            {
                ASSERT_TRUE (PumpTestAccess::record (*p, { Rec::noteOn, 1, 0, 0.0, (std::uint8_t) (48 + random() % 24), 100 }));
                p->tellMessageThread();
                ++notesRecorded;
                const auto position = notesRecorded % 16;
                EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                                   { return p->stepRecordPosition == position; },
                                                   limitMs (1000)));
                break;
            }
            case 3:
            {
                slot = (slot + 1 + (int) (random() % 63)) % 64;
                ASSERT_TRUE (PumpTestAccess::requestFromNotes (*p, slot));
                p->tellMessageThread();
                EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                                   { return p->getCurrentSlot() == slot; },
                                                   limitMs (1000)));
                break;
            }
            default:
            {
                notices.settle();
                p->playPosition.store (p->playPosition.load() < 0.0 ? (double) (random() % 16) : -1.0);
                p->tellMessageThread();
                EXPECT_TRUE (zarn::sim::pumpUntil ([&]
                                                   { return notices.changes > 0; },
                                                   limitMs (1000)));
                break;
            }
        }

        // Now and then the news comes while the pump has just run.
        if (random() % 3 == 0)
            zarn::sim::pumpFor ((int) (random() % 30));
    }

    p->recordArmed.store (false);
    p->playPosition.store (-1.0);
    p->tellMessageThread();
    EXPECT_TRUE (sleeps (*p));
}

} // namespace
