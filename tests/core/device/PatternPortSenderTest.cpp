/*
 * Checks a sender that queues short MIDI messages with a due time and plays them to a chosen port
 * from its own thread. Many of the tests use PortRig: they push messages, move a clock by hand,
 * wait until a Recorder has heard the result, and compare bytes and time stamps. The clock may
 * move on only after the awaited message was heard, since the stamp is read at that moment. The
 * last two tests run on system time instead, because they judge how quickly the real thread wakes
 * and stops.
 */
#include "core/device/PatternPortSender.h"
#include "SenderTestSupport.h"
#include "core/device/DeviceConnection.h"

#include <gtest/gtest.h>

#include <map>

using namespace zarn::device;
using zarn::sim::SimulatedMidi;
using zarn::test::CountingClock;
using zarn::test::Heard;
using zarn::test::ManualClock;
using zarn::test::Recorder;
using zarn::test::waitUntil;
using Bytes = std::vector<u8>;

namespace
{
// Channels count from 0 and must stay below 16, or they would spill into the status bits. noteOn
// (2, 40) gives 92 28 64 in hex, which is channel 3.
Bytes noteOn (int channel, int note, int velocity = 100)
{
    return { (u8) (0x90 | channel), (u8) note, (u8) velocity };
}

// The default velocity of 0 equals that of the note-offs the sender makes up itself when it
// silences a port. A test that passes another velocity can tell its own queued note-off from
// those.
Bytes noteOff (int channel, int note, int velocity = 0)
{
    return { (u8) (0x80 | channel), (u8) note, (u8) velocity };
}

// A control change on channel 1, recognisable by its value, which must stay below 128. It starts
// and ends no note, so expectEveryNoteEnded passes over it.
Bytes marker (int value)
{
    return { 0xB0, 0x10, (u8) value };
}

/** A sender on a manual clock with two simulated outputs. Its thread is
    real: the test moves the clock and waits for what it should hear. */
struct PortRig
{
    // The order of these members matters. The recorders and the sender refer to the clock, and the
    // sender's thread plays into the recorders. Members are destroyed in reverse, so the sender
    // goes first, while everything it uses still exists.
    ManualClock clock { 20000.0 };
    Recorder portA { clock }, portB { clock };
    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    PatternPortSender sender { midi, clock };

    PortRig()
    {
        midi->addOutput ("Port A", "a", portA.receiver());
        midi->addOutput ("Port B", "b", portB.receiver());
    }

    bool push (const Bytes& bytes, double timeMs) { return sender.push (bytes.data(), (int) bytes.size(), timeMs); }
};

std::vector<Bytes> bytesOf (const std::vector<Heard>& heard)
{
    std::vector<Bytes> all;
    for (const auto& h : heard)
        all.push_back (h.bytes);
    return all;
}

/** Every note-on is ended by a later note-off of the same channel and note,
    and nothing sounds at the end. */
void expectEveryNoteEnded (const std::vector<Heard>& heard)
{
    // Keyed by channel and note: 1 while the note sounds, 0 once it has ended. A repeated note-on
    // leaves the value at 1, so a single note-off is enough to end it.
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& h : heard)
    {
        if (h.bytes.size() != 3)
            continue;
        const auto key = std::make_pair (h.bytes[0] & 0x0F, (int) h.bytes[1]);
        const auto status = h.bytes[0] & 0xF0;
        // A note-on with velocity 0 fails this test and falls to the next branch, where it ends
        // the note. So 90 3D 64 followed by 90 3D 00 leaves note 61 at 0.
        if (status == 0x90 && h.bytes[2] > 0)
            sounding[key] = 1;
        else if (status == 0x80 || status == 0x90)
            sounding[key] = 0;
    }
    for (const auto& [key, on] : sounding)
        EXPECT_EQ (on, 0) << "channel " << key.first + 1 << " note " << key.second << " left sounding";
}

//==============================================================================
class PatternPlayback : public ::testing::TestWithParam<double>
{
};

// Times are compared exactly, which works because the clock stands still at the due time until the
// message has been heard. Even with an offset of -100 the first message is due at 20900, still
// ahead of the clock's start at 20000, so nothing is late when it is pushed.
TEST_P (PatternPlayback, ArrivesInOrderEachMessageAtItsTimePlusTheOffset)
{
    const auto offset = GetParam();
    PortRig rig;
    rig.sender.setOffsetMs (offset);
    rig.sender.choose ({ "Port A", "a" });
    ASSERT_TRUE (rig.sender.isOpen());
    EXPECT_TRUE (rig.sender.isEnabled());

    // Sixteenths at 120 BPM, each note held 90 ms; steps 5 and 11 rest.
    struct Timed
    {
        Bytes bytes;
        double timeMs;
    };
    std::vector<Timed> pattern;
    for (int step = 0; step < 16; ++step)
    {
        if (step % 6 == 5)
            continue;
        const auto at = 21000.0 + step * 125.0;
        // Stays within 36 to 47 and changes from step to step, so swapped messages would show:
        // step 1 gives 41, step 3 gives 36 + 15 % 12 = 39.
        const auto pitch = 36 + (step * 5) % 12;
        pattern.push_back ({ noteOn (0, pitch), at });
        pattern.push_back ({ noteOff (0, pitch), at + 90.0 });
    }
    for (const auto& m : pattern)
        ASSERT_TRUE (rig.push (m.bytes, m.timeMs));

    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        // Moving the clock only as far as this message keeps the later ones waiting. If it moved
        // on before the message was heard, the recorder would stamp it with the next message's
        // time.
        rig.clock.set (pattern[i].timeMs + offset);
        ASSERT_TRUE (waitUntil ([&]
                                { return rig.portA.size() >= i + 1; }))
            << "message " << i;
    }

    const auto heard = rig.portA.all();
    // Fourteen steps play, so 28 messages are expected; one sent twice would make the sizes
    // differ.
    ASSERT_EQ (heard.size(), pattern.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
    {
        EXPECT_EQ (heard[i].bytes, pattern[i].bytes) << "message " << i;
        EXPECT_EQ (heard[i].timeMs, pattern[i].timeMs + offset) << "message " << i;
    }
    expectEveryNoteEnded (heard);
    EXPECT_EQ (rig.sender.numQueued(), 0);
}

INSTANTIATE_TEST_SUITE_P (Offsets,
                          PatternPlayback,
                          ::testing::Values (0.0, 100.0, -100.0),
                          [] (const auto& testInfo)
                          {
                              // GoogleTest allows no minus sign in a test name, so the sign
                              // becomes a word: -100.0 turns into "Earlier100Ms".
                              const auto ms = (int) testInfo.param;
                              return ms == 0 ? std::string ("NoOffset") : (ms > 0 ? "Later" : "Earlier") + std::to_string (std::abs (ms)) + "Ms";
                          });

TEST (PatternPortSender, DropsNoteOnsMoreThan150MsLateButNeverANoteOff)
{
    PortRig rig;
    const auto now = 30000.0;
    // The clock is not moved again in this test, so each message is exactly as late as its case
    // says, however long the thread takes to reach it.
    rig.clock.set (now);
    rig.sender.choose ({ "Port A", "a" });

    struct Case
    {
        Bytes bytes;
        double lateMs;
        bool sent;
    };
    // The first two cases sit on either side of the limit: 151 ms is dropped and exactly 150 ms
    // still goes out. The note-off for 60 is sent although its note-on was dropped.
    const std::vector<Case> cases {
        { noteOn (0, 60), 151.0, false },
        { noteOn (0, 61), 150.0, true },
        { noteOn (0, 62), 10.0, true },
        { noteOff (0, 60), 10000.0, true },
        { noteOn (0, 61, 0), 10000.0, true }, // velocity 0 ends a note
    };
    for (const auto& c : cases)
        ASSERT_TRUE (rig.push (c.bytes, now - c.lateMs));
    // Messages leave in the order they were pushed, so once this marker is heard every case before
    // it has been either sent or dropped.
    ASSERT_TRUE (rig.push (marker (1), now));
    ASSERT_TRUE (waitUntil ([&]
                            { return ! rig.portA.all().empty() && rig.portA.all().back().bytes == marker (1); }));

    std::vector<Bytes> expected;
    for (const auto& c : cases)
        if (c.sent)
            expected.push_back (c.bytes);
    expected.push_back (marker (1));
    EXPECT_EQ (bytesOf (rig.portA.all()), expected);

    EXPECT_FALSE (rig.sender.isSounding (0, 60)) << "a dropped note-on is not marked";
    EXPECT_FALSE (rig.sender.isSounding (0, 61));
    // Only this note was started and never ended; 61 was ended by its velocity 0 message.
    EXPECT_TRUE (rig.sender.isSounding (0, 62));
}

TEST (PatternPortSender, AMessageThatIsDueWaitsBehindAnEarlierOneThatIsNot)
{
    PortRig rig;
    const auto t = 30000.0;
    rig.clock.set (t);
    rig.sender.choose ({ "Port A", "a" });
    ASSERT_TRUE (rig.push (marker (1), t + 50.0));
    ASSERT_TRUE (rig.push (marker (2), t + 10.0));

    rig.clock.set (t + 20.0);
    // Real time has to pass here, because the sender's thread runs on while the manual clock
    // stands at t + 20, when only the second message is due.
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // a chance to send out of order
    EXPECT_EQ (rig.portA.size(), 0u);

    rig.clock.set (t + 50.0);
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portA.size() == 2; }));
    const auto heard = rig.portA.all();
    EXPECT_EQ (bytesOf (heard), (std::vector<Bytes> { marker (1), marker (2) }));
    // Due at t + 10 but sent at t + 50: the queue keeps the order of pushing and does not sort by
    // time.
    EXPECT_EQ (heard[1].timeMs, t + 50.0);
}

TEST (PatternPortSender, ChoosingAnotherPortEndsSoundingNotesOnTheOldPortFirst)
{
    PortRig rig;
    const auto t = 30000.0;
    rig.clock.set (t);
    rig.sender.choose ({ "Port A", "a" });
    // Pushed in neither channel nor note order, so the sorted note-offs expected further down
    // can't come out right by chance.
    for (const auto& on : { noteOn (0, 36), noteOn (2, 40), noteOn (0, 30) })
        ASSERT_TRUE (rig.push (on, t));
    // Velocity 64 marks this as the queued note-off. It is not due for another second, so note 36
    // is still sounding when the port changes.
    ASSERT_TRUE (rig.push (noteOff (0, 36, 64), t + 1000.0));
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portA.size() == 3; }));

    rig.sender.choose ({ "Port A", "a" }); // the same port while open: nothing
    EXPECT_EQ (rig.portA.size(), 3u);
    EXPECT_TRUE (rig.sender.isSounding (0, 36));

    rig.sender.choose ({ "Port B", "b" });
    // Compared without waiting, so choose must have sent the note-offs by the time it returns.
    EXPECT_EQ (bytesOf (rig.portA.all()),
               (std::vector<Bytes> { noteOn (0, 36), noteOn (2, 40), noteOn (0, 30), // played
                                     noteOff (0, 30),
                                     noteOff (0, 36),
                                     noteOff (2, 40) })) // by channel, then by note
        << "note-offs on the old port";
    EXPECT_EQ (rig.portB.size(), 0u);
    EXPECT_EQ (rig.sender.getName(), "Port B");
    EXPECT_TRUE (rig.sender.isOpen());
    EXPECT_EQ (rig.sender.numQueued(), 1) << "queued messages stay queued";

    rig.clock.set (t + 1000.0);
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portB.size() == 1; }));
    // The old port got a made-up note-off for 36 with velocity 0. The queued one, with velocity
    // 64, still comes at its own time and goes to the port that is now open.
    EXPECT_EQ (rig.portB.all()[0].bytes, noteOff (0, 36, 64));

    ASSERT_TRUE (rig.push (noteOn (1, 50), t + 1000.0));
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portB.size() == 2; }));
    // Choosing no port must end the note sounding on port B, close it and stop the thread, all
    // before the call returns.
    rig.sender.choose ({}); // no port
    EXPECT_EQ (rig.portB.all().back().bytes, noteOff (1, 50));
    EXPECT_FALSE (rig.sender.isEnabled());
    EXPECT_FALSE (rig.sender.isOpen());
    EXPECT_FALSE (rig.sender.isThreadRunning());
    EXPECT_TRUE (rig.sender.getIdentifier().isEmpty());
}

TEST (PatternPortSender, QueuesOneToThreeBytesAndAtMost1023Messages)
{
    PortRig rig; // not open: nothing takes messages from the queue
    // Longer than either length tried below, so even the refused length of 4 stays inside the
    // array.
    const u8 five[] = { 0x90, 0x3C, 0x64, 0x00, 0x00 };
    EXPECT_FALSE (rig.sender.push (five, 0, 0.0));
    EXPECT_FALSE (rig.sender.push (five, 4, 0.0));
    EXPECT_EQ (rig.sender.numQueued(), 0);

    // The remainder keeps the marker's value within the 0 to 127 that a data byte can hold.
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE (rig.push (marker (i % 128), 0.0)) << i;
    EXPECT_FALSE (rig.push (marker (0), 0.0)) << "the 1024th";
    // No note-on was accepted before this, so no place was kept for a note-off and a full queue
    // refuses this one too.
    EXPECT_FALSE (rig.push (noteOff (0, 60), 0.0));
    EXPECT_EQ (rig.sender.numQueued(), 1023);
}

TEST (PatternPortSender, AFullQueueDropsTheNewestNoteOnsAndNeverANoteOff)
{
    PortRig rig;
    const auto t = 30000.0;
    rig.clock.set (t);
    rig.sender.choose ({ "Port A", "a" });
    // This note leaves the queue but still needs a place for its note-off, which is why the count
    // below comes to 511.
    ASSERT_TRUE (rig.push (noteOn (0, 60), t));
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portA.size() == 1; })); // sounding

    // Far more note-ons than fit, on every channel and note.
    std::vector<Bytes> accepted;
    int refused = 0;
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int note = 0; note < 128; ++note)
        {
            // Note 60 on channel 0 already sounds from the push above, and a second note-on for it
            // would upset the sums below.
            if (channel == 0 && note == 60)
                continue;
            if (rig.push (noteOn (channel, note), t + 1000.0))
            {
                // Room must not come back while the clock stands still, as nothing queued is due
                // yet. Accepted notes are therefore one unbroken run from the start.
                EXPECT_EQ (refused, 0) << "once refused, later note-ons are refused too";
                accepted.push_back (noteOn (channel, note));
            }
            else
                ++refused;
        }
    }
    // Each queued note-on and the one sounding keep a place for their
    // note-offs: 511 note-ons and 512 places left.
    EXPECT_EQ (accepted.size(), 511u);

    // The note-offs use up the places kept for them: one here and 511 in the loop bring the queue
    // from 511 to 1023 messages.
    ASSERT_TRUE (rig.push (noteOff (0, 60), t + 2000.0));
    for (const auto& on : accepted)
        ASSERT_TRUE (rig.push (noteOff (on[0] & 0x0F, on[1]), t + 2000.0));
    EXPECT_EQ (rig.sender.numQueued(), 1023);
    EXPECT_FALSE (rig.push (noteOn (5, 5), t + 2000.0));

    // Only the note-ons are due now. Waiting for them before moving on keeps them from being more
    // than 150 ms late, which would get them dropped.
    rig.clock.set (t + 1000.0);
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portA.size() == 1 + accepted.size(); }));
    rig.clock.set (t + 2000.0);
    ASSERT_TRUE (waitUntil ([&]
                            { return rig.portA.size() == 2 + 2 * accepted.size(); }));

    const auto heard = rig.portA.all();
    const auto all = bytesOf (heard);
    // The first message heard is the note-on for 60, sent before the flood, so the comparison
    // starts one place after it.
    EXPECT_EQ (std::vector<Bytes> (all.begin() + 1, all.begin() + 1 + (long) accepted.size()), accepted)
        << "the oldest note-ons were kept";
    expectEveryNoteEnded (heard);
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            ASSERT_FALSE (rig.sender.isSounding (channel, note));

    // With the note-offs through, the room is there for note-ons again.
    EXPECT_TRUE (rig.push (noteOn (5, 5), t + 3000.0));
}

TEST (PatternPortSender, SendsNotesThroughTheUnitLinkButNeverClockBytes)
{
    ManualClock clock { 30000.0 };
    Recorder unitHeard { clock };
    auto midi = std::make_shared<SimulatedMidi>();
    midi->addOutput ("Unit", "unit-out", unitHeard.receiver());
    // Declared before the sender, whose send function holds a reference to it, so the link is
    // destroyed last.
    DeviceConnection link { midi };
    ASSERT_TRUE (link.openOutput ({ "Unit", "unit-out" }));

    PatternPortSender sender { midi, clock };
    // With a function in place of a port the sender counts as enabled and open straight away, and
    // reports the identifier it was given.
    sender.useSendFunction ([&link] (const juce::MidiMessage& m)
                            { link.sendToOutput (m); },
                            "TD-3-MO midi out",
                            "@sink");
    EXPECT_TRUE (sender.isEnabled());
    EXPECT_TRUE (sender.isOpen());
    EXPECT_EQ (sender.getIdentifier(), "@sink");

    const auto on = noteOn (0, 48);
    ASSERT_TRUE (sender.push (on.data(), 3, 30000.0));
    ASSERT_TRUE (waitUntil ([&]
                            { return unitHeard.size() == 1; }));

    sender.sendRealtime (0xF8);
    // The size stays at 1 because sendRealtime must pass nothing on while a send function is in
    // use.
    EXPECT_EQ (unitHeard.size(), 1u) << "the unit's clock comes from the clock sender";

    sender.stopAndSilence();
    // Stopping sends the missing note-off through the same function before the sender closes.
    EXPECT_EQ (bytesOf (unitHeard.all()), (std::vector<Bytes> { on, noteOff (0, 48) }));
    EXPECT_FALSE (sender.isOpen());
}

// Three different bytes show which call got through: F8 comes before the port is chosen, FC after
// the stop, and only FA falls in between.
TEST (PatternPortSender, SendsClockBytesOnlyWhileOpen)
{
    PortRig rig;
    rig.sender.sendRealtime (0xF8);
    rig.sender.choose ({ "Port A", "a" });
    rig.sender.sendRealtime (0xFA);
    rig.sender.stopAndSilence();
    rig.sender.sendRealtime (0xFC);
    EXPECT_EQ (bytesOf (rig.portA.all()), (std::vector<Bytes> { { 0xFA } }));
}

TEST (PatternPortSender, AnAbsentDeviceStaysChosenAndItsMessagesWait)
{
    PortRig rig;
    rig.clock.set (30000.0);
    rig.sender.choose ({ "Later", "later" });
    // Enabled says that a port is chosen, open says that it could be reached. Here the first holds
    // without the second, and no thread runs until the port opens.
    EXPECT_TRUE (rig.sender.isEnabled());
    EXPECT_FALSE (rig.sender.isOpen());
    EXPECT_FALSE (rig.sender.isThreadRunning());
    EXPECT_EQ (rig.sender.getName(), "Later");

    ASSERT_TRUE (rig.push (noteOn (0, 40), 30000.0));
    Recorder later { rig.clock };
    rig.midi->addOutput ("Later", "later", later.receiver());
    // Adding the output is followed by an explicit call to open it. The note queued in the
    // meantime is then played, since the clock has not moved and it is not late.
    ASSERT_TRUE (rig.sender.openChosen());
    ASSERT_TRUE (waitUntil ([&]
                            { return later.size() == 1; }));
    // The recorder was declared after the rig and would be destroyed first, while the sender could
    // still play into it.
    rig.sender.choose ({}); // before `later` goes
}

TEST (PatternPortSender, AnIdleSenderSleepsUntilAPushAndGoesAtOnce)
{
    auto midi = std::make_shared<SimulatedMidi>();
    // The sender and the recorder share this clock, so the difference between push time and heard
    // time is a true delay.
    const auto& clock = zarn::device::systemTimeSource();
    Recorder heard { clock };
    midi->addOutput ("Out", "out", heard.receiver());
    PatternPortSender sender { midi, clock };
    sender.choose ({ "Out", "out" });
    ASSERT_TRUE (sender.isThreadRunning());

    // Each time the queue has run dry the thread sleeps for up to a second;
    // a push must end that sleep, not wait it out.
    for (int value = 1; value <= 3; ++value)
    {
        // Gives the thread time to find the queue empty and fall asleep, so that the push has a
        // sleep to end.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto m = marker (value);
        const auto pushedMs = clock.nowMs();
        ASSERT_TRUE (sender.push (m.data(), 3, pushedMs));
        ASSERT_TRUE (waitUntil ([&]
                                { return heard.size() == (size_t) value; }));
        // The limit of 300 ms lies well below the one-second sleep, so a push that failed to wake
        // the thread would usually be caught in one of the three rounds.
        EXPECT_LT (heard.all().back().timeMs - pushedMs, zarn::sim::limitMs (300.0)) << "push " << value;
    }

    const auto stopAskedMs = clock.nowMs();
    sender.stopAndSilence();
    EXPECT_LT (clock.nowMs() - stopAskedMs, zarn::sim::limitMs (300.0)) << "an idle sender stops at once";
}

TEST (PatternPortSender, StopsAtOnceWhenAsked)
{
    auto midi = std::make_shared<SimulatedMidi>();
    Recorder heard { zarn::device::systemTimeSource() };
    midi->addOutput ("Out", "out", heard.receiver());
    CountingClock clock;
    PatternPortSender sender { midi, clock };
    EXPECT_EQ (sender.getThreadName(), "Kelvane pattern port");
    sender.choose ({ "Out", "out" });
    ASSERT_TRUE (sender.isThreadRunning());

    // A message 10 s ahead: the thread sleeps 2 ms at a time, reading the
    // clock once a pass.
    const auto later = marker (1);
    ASSERT_TRUE (sender.push (later.data(), 3, clock.nowMs() + 10000.0));
    // The clock listens for the stop signal, which sets its count to zero and starts the counting.
    // Reads made earlier, while the thread was polling, are left out.
    sender.addListener (&clock);
    sender.stopAndSilence();
    sender.removeListener (&clock);

    EXPECT_FALSE (sender.isThreadRunning());
    // A thread that went on polling every 2 ms after the signal would read the clock again and
    // exceed this.
    EXPECT_LE (clock.reads.load(), 1) << "only the pass under way when the stop was asked";
    // The message 10 s ahead is not sent early just because the sender stops.
    EXPECT_EQ (heard.size(), 0u);
}

} // namespace
