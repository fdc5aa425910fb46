#include "core/device/DeviceConnection.h"
#include "support/Pump.h"
#include "support/SimulatedMidi.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zarn::device;
using zarn::sim::pumpUntil;
using zarn::sim::SimulatedMidi;
using Kind = DeviceEvent::Kind;
using Bytes = std::vector<u8>;

namespace
{
Bytes request (u8 group, u8 pattern)
{
    return { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x77, group, pattern, 0xF7 };
}

/** A 123-byte dump of the given slot, `held` standing for what the slot
    holds; the link matches no further than its head. */
Bytes dump (u8 group, u8 pattern, u8 held = 0)
{
    Bytes d (123, 0x00);
    const Bytes head { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, group, pattern };
    std::copy (head.begin(), head.end(), d.begin());
    d[12] = held;
    d.back() = 0xF7;
    return d;
}

const Bytes statusOk { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01, 0x00, 0x00, 0xF7 };

juce::MidiMessage message (const Bytes& b)
{
    return juce::MidiMessage (b.data(), (int) b.size());
}

/** A link on a simulated device whose input and output are both "Unit". */
struct LinkTest : public ::testing::Test
{
    LinkTest()
    {
        midi->addInput ("Unit", "unit-in");
        midi->addOutput ("Unit", "unit-out", [this] (const juce::MidiMessage& m) {
            const std::lock_guard<std::mutex> guard (heardLock);
            heard.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        });
        link.onEvent = [this] (const DeviceEvent& e) { events.push_back (e); };
    }

    void openBoth()
    {
        ASSERT_TRUE (link.openInput ({ "Unit", "unit-in" }));
        ASSERT_TRUE (link.openOutput ({ "Unit", "unit-out" }));
    }

    /** The unit sends `b`; pumps until the link has reported it. */
    void arrive (const Bytes& b)
    {
        const auto before = events.size();
        midi->sendFrom ("unit-in", message (b));
        ASSERT_TRUE (pumpUntil ([&] { return events.size() > before; }));
    }

    std::vector<Bytes> heardCopy()
    {
        const std::lock_guard<std::mutex> guard (heardLock);
        return heard;
    }

    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    DeviceConnection link { midi };
    std::vector<DeviceEvent> events;
    std::mutex heardLock;
    std::vector<Bytes> heard;
};
} // namespace

TEST_F (LinkTest, ARequestIsSentThenMatchedByItsReplyAndASecondDumpIsUnmatched)
{
    openBoth();
    EXPECT_EQ (link.getInputName(), "Unit");
    EXPECT_EQ (link.getOutputIdentifier(), "unit-out");
    EXPECT_EQ (link.getTimeoutMs(), 0);

    // The sent event reaches the receiver before the request is pending.
    bool pendingWhenSent = true;
    link.onEvent = [&] (const DeviceEvent& e) {
        if (e.kind == Kind::sent)
            pendingWhenSent = link.isRequestPending();
        events.push_back (e);
    };
    ASSERT_TRUE (link.send (request (2, 14), Expecting::patternDump));
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].kind, Kind::sent);
    EXPECT_EQ (events[0].bytes, request (2, 14));
    EXPECT_EQ (events[0].text, "Sent to \"Unit\"");
    EXPECT_FALSE (pendingWhenSent);
    EXPECT_EQ (heardCopy(), std::vector<Bytes> { request (2, 14) });
    EXPECT_TRUE (link.isRequestPending());
    EXPECT_EQ (link.getTimeoutMs(), 3000);

    arrive (dump (2, 14));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().expecting, Expecting::patternDump);
    EXPECT_EQ (events.back().bytes, dump (2, 14));
    EXPECT_EQ (events.back().text, "Reply on \"Unit\"");
    EXPECT_FALSE (link.isRequestPending());
    EXPECT_TRUE (link.getPendingBytes().empty());

    arrive (dump (2, 14));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_EQ (events.back().expecting, Expecting::nothing);
    EXPECT_EQ (events.back().text,
               "On \"Unit\", not matched to a pending request (a multi-message dump arrives this way after its first message)");
}

TEST_F (LinkTest, WhatAnswersWhichRequest)
{
    struct Case
    {
        const char* what;
        Expecting expecting;
        Bytes sent, arriving;
        bool matches;
    };
    const Bytes identity { 0xF0, 0x7E, 0x05, 0x06, 0x02, 0x00, 0x20, 0x32, 0xF7 };
    const Case cases[] = {
        { "dump of the slot asked for", Expecting::patternDump, request (0, 0), dump (0, 0), true },
        { "dump of another pattern", Expecting::patternDump, request (0, 0), dump (0, 5), false },
        { "dump of another group", Expecting::patternDump, request (1, 3), dump (0, 3), false },
        { "dump head without an address", Expecting::patternDump, request (0, 0),
          { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78, 0xF7 }, false },
        { "status reply is no dump", Expecting::patternDump, request (0, 0), statusOk, false },
        { "any Behringer SysEx", Expecting::behringerSysEx, dump (0, 0), statusOk, true },
        { "a dump is Behringer SysEx too", Expecting::behringerSysEx, request (0, 0), dump (3, 3), true },
        { "a written dump is answered by a status only", Expecting::behringerSysEx, dump (0, 0), dump (0, 0), false },
        { "an odd status still answers a written dump", Expecting::behringerSysEx, dump (0, 0),
          { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01, 0x05, 0xF7 }, true },
        { "another maker", Expecting::behringerSysEx, dump (0, 0), { 0xF0, 0x00, 0x20, 0x33, 0xF7 }, false },
        { "identity reply, any device number", Expecting::identityReply, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, identity, true },
        { "identity request is no reply", Expecting::identityReply, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 },
          { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A link of its own, so that no request is left over from the case before.
        DeviceConnection fresh { midi };
        fresh.onEvent = [this] (const DeviceEvent& e) { events.push_back (e); };
        ASSERT_TRUE (fresh.openInput ({ "Unit", "unit-in" }));
        ASSERT_TRUE (fresh.openOutput ({ "Unit", "unit-out" }));
        ASSERT_TRUE (fresh.send (c.sent, c.expecting));
        arrive (c.arriving);
        EXPECT_EQ (events.back().kind, c.matches ? Kind::reply : Kind::unmatched);
        EXPECT_EQ (fresh.isRequestPending(), ! c.matches) << "an unmatched message leaves the request pending";
    }
}

TEST_F (LinkTest, RefusedSendsSayWhyAndChangeNothing)
{
    // Without an output the output is named, even when the input is missing too.
    EXPECT_FALSE (link.send (request (0, 0), Expecting::patternDump));
    EXPECT_EQ (events.back().kind, Kind::failed);
    EXPECT_EQ (events.back().text, "Nothing sent: no MIDI output is chosen.");
    EXPECT_EQ (events.back().bytes, request (0, 0)) << "a refusal carries what was not sent";

    ASSERT_TRUE (link.openOutput ({ "Unit", "unit-out" }));
    EXPECT_FALSE (link.send (request (0, 0), Expecting::patternDump));
    EXPECT_EQ (events.back().text, "Nothing sent: no MIDI input is chosen, so a reply could not be heard.");

    ASSERT_TRUE (link.openInput ({ "Unit", "unit-in" }));
    struct Case
    {
        Bytes bytes;
        const char* text;
    };
    const Case incomplete[] = {
        { { 0xF0 }, "Nothing sent: not a complete SysEx message (F0)." },
        { { 0xF0, 0x00, 0x20 }, "Nothing sent: not a complete SysEx message (F0 00 20)." },
        { { 0x90, 0x3C, 0xF7 }, "Nothing sent: not a complete SysEx message (90 3C F7)." },
        { {}, "Nothing sent: not a complete SysEx message ()." },
    };
    for (const auto& c : incomplete)
    {
        EXPECT_FALSE (link.send (c.bytes, Expecting::behringerSysEx));
        EXPECT_EQ (events.back().text, c.text);
    }
    EXPECT_TRUE (heardCopy().empty());
    EXPECT_FALSE (link.isRequestPending());

    ASSERT_TRUE (link.send (request (3, 15), Expecting::patternDump));
    EXPECT_FALSE (link.send (request (0, 1), Expecting::patternDump));
    EXPECT_EQ (events.back().kind, Kind::failed);
    EXPECT_EQ (events.back().text,
               "Nothing sent: still waiting for a pattern dump (F0 00 20 32 00 01 0A 78 ...) to "
               "F0 00 20 32 00 01 0A 77 03 0F F7. Wait for it to arrive or time out.");
    EXPECT_EQ (events.back().bytes, request (0, 1));
    EXPECT_EQ (link.getPendingBytes(), request (3, 15));
    EXPECT_EQ (heardCopy().size(), 1u);

    // The first request still completes normally.
    arrive (dump (3, 15));
    EXPECT_EQ (events.back().kind, Kind::reply);

    // The shortest complete message goes out.
    EXPECT_TRUE (link.send ({ 0xF0, 0xF7 }, Expecting::nothing));
    EXPECT_EQ (heardCopy().back(), (Bytes { 0xF0, 0xF7 }));
}

TEST_F (LinkTest, ARequestExpectingNothingLeavesNothingPending)
{
    openBoth();
    ASSERT_TRUE (link.send ({ 0xF0, 0x01, 0xF7 }, Expecting::nothing));
    EXPECT_FALSE (link.isRequestPending());
    EXPECT_EQ (link.getTimeoutMs(), 3000);
    EXPECT_TRUE (link.send (request (0, 0), Expecting::nothing));

    const auto count = events.size();
    link.timerCallback();
    EXPECT_EQ (events.size(), count) << "a time-out with nothing pending reports nothing";
}

TEST_F (LinkTest, ARequestTimesOutAfter3000msAndALateReplyIsUnmatched)
{
    openBoth();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    ASSERT_TRUE (pumpUntil ([&] { return events.back().kind == Kind::timeout; }, 5000));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, 2990.0);
    EXPECT_LT (waited, 3000.0 + zarn::sim::limitMs (1000.0));

    const auto& e = events.back();
    EXPECT_TRUE (e.bytes.empty());
    EXPECT_EQ (e.expecting, Expecting::nothing);
    EXPECT_EQ (e.text,
               "No reply within 3000 ms. Sent F0 00 20 32 00 01 0A 77 00 04 F7 to \"Unit\", listening on \"Unit\" "
               "for a pattern dump (F0 00 20 32 00 01 0A 78 ...). The unit may not answer this message, or may be on another port.");
    EXPECT_FALSE (link.isRequestPending());

    arrive (dump (0, 4));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
}

TEST_F (LinkTest, ALateReplyThatComesBeforeTheNextRequestPutsTheLinkBackInStep)
{
    openBoth();
    link.setTiming ({ 30, 0, 10 });
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    ASSERT_TRUE (pumpUntil ([&] { return events.back().kind == Kind::timeout; }));
    EXPECT_TRUE (events.back().text.startsWith ("No reply within 30 ms. Sent F0 00 20 32 00 01 0A 77 00 04 F7"));
    EXPECT_TRUE (link.isOutOfStep());
    // The requests from here on are answered: however busy the machine,
    // their replies come in time.
    link.setTiming ({ (int) zarn::sim::limitMs (3000.0), 0, 500 });

    arrive (dump (0, 4));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_EQ (events.back().text,
               "On \"Unit\", a late reply to F0 00 20 32 00 01 0A 77 00 04 F7, which had already timed out. "
               "Dropped: it is not taken for another request.");
    EXPECT_FALSE (link.isOutOfStep());

    // The unit answers in order, so nothing else can be on its way: the next
    // request goes out at once. The slot has changed meanwhile, so its reply
    // is no copy of the late one.
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { request (0, 4), request (0, 4) }));
    arrive (dump (0, 4, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);
}

TEST_F (LinkTest, AfterATimeOutTheNextRequestGoesOutOnlyOnceACheckIsAnswered)
{
    // The read of group 1, pattern 5 times out; the next request reads the
    // same slot, as a restore's second read does.
    openBoth();
    link.setTiming ({ 3000, 0, 250 }); // connected once: no reply is doubted
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    link.timerCallback();
    ASSERT_EQ (events.back().kind, Kind::timeout);

    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    EXPECT_TRUE (link.isHoldingBack());
    EXPECT_TRUE (link.isRequestPending());
    EXPECT_EQ (link.getPendingBytes(), request (0, 4));
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { request (0, 4), request (0, 0) })) << "a read of a slot nothing else names";
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, request (0, 0));
    EXPECT_EQ (events.back().text,
               "Sent to \"Unit\": a read of group 1, pattern 1, to be sure that every late reply is in before the next "
               "request goes out.");
    EXPECT_FALSE (link.send (request (1, 1), Expecting::patternDump));
    EXPECT_EQ (events.back().text,
               "Nothing sent: still waiting for a pattern dump (F0 00 20 32 00 01 0A 78 ...) to "
               "F0 00 20 32 00 01 0A 77 00 04 F7. Wait for it to arrive or time out.");

    // The first read's reply, however late, is dropped; so is anything else
    // before the check's reply.
    arrive (dump (0, 4));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_TRUE (events.back().text.contains ("a late reply to F0 00 20 32 00 01 0A 77 00 04 F7"));
    arrive (dump (0, 4, 9));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_TRUE (events.back().text.contains ("not matched to a pending request"));
    EXPECT_TRUE (link.isHoldingBack());
    EXPECT_EQ (heardCopy().size(), 2u);

    // The check's reply: every earlier reply is in, and the request goes out.
    arrive (dump (0, 0));
    ASSERT_GE (events.size(), 2u);
    const auto& check = events[events.size() - 2];
    EXPECT_EQ (check.kind, Kind::unmatched);
    EXPECT_EQ (check.bytes, dump (0, 0));
    EXPECT_EQ (check.text, "On \"Unit\", the reply to the read of group 1, pattern 1 that checked for late replies: every earlier reply is in.");
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, request (0, 4));
    EXPECT_FALSE (link.isHoldingBack());
    EXPECT_FALSE (link.isOutOfStep());

    arrive (dump (0, 4, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_FALSE (link.isRequestPending());

    // In step again, the next request goes out at once.
    ASSERT_TRUE (link.send (request (0, 6), Expecting::patternDump));
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, request (0, 6));
}

TEST_F (LinkTest, WhenTheCheckGetsNoReplyTheRequestEndsUnsentAndItsRepliesStillNeverCount)
{
    openBoth();
    link.setTiming ({ 3000, 0, 250 }); // connected once: no reply is doubted
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    link.timerCallback();
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    link.timerCallback();

    const auto& failed = events.back();
    EXPECT_EQ (failed.kind, Kind::failed);
    EXPECT_EQ (failed.bytes, request (0, 4)) << "the failure carries the request that was not sent";
    EXPECT_EQ (failed.text,
               "The unit has stopped answering: a reply it owes has not come for 3 seconds, and one still on its way could "
               "be taken for the read of group 1, pattern 5, so it was not asked for. Check that the unit is on and that its "
               "MIDI ports (\"Unit\" and \"Unit\") are chosen, then try again.");
    EXPECT_FALSE (link.isRequestPending());
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { request (0, 4), request (0, 0) }));

    // The next check reads a slot that neither earlier request names. The
    // replies to both come late, in order, and are dropped; the check's
    // reply lets the request out.
    ASSERT_TRUE (link.send (request (0, 4), Expecting::patternDump));
    EXPECT_EQ (heardCopy().back(), request (0, 1));
    arrive (dump (0, 4));
    EXPECT_TRUE (events.back().text.contains ("a late reply to F0 00 20 32 00 01 0A 77 00 04 F7"));
    arrive (dump (0, 0));
    EXPECT_TRUE (events.back().text.contains ("a late reply to F0 00 20 32 00 01 0A 77 00 00 F7"));
    EXPECT_TRUE (link.isHoldingBack());
    arrive (dump (0, 1));
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, request (0, 4));
    arrive (dump (0, 4, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);

    // A port gone while a request is held back: it fails, with its bytes,
    // when its time comes (once the check is answered and the read that
    // timed out can no longer be answered).
    ASSERT_TRUE (link.send (request (0, 7), Expecting::patternDump));
    link.timerCallback();
    ASSERT_TRUE (link.send (request (0, 7), Expecting::patternDump));
    ASSERT_TRUE (link.isHoldingBack());
    link.closeOutput();
    arrive (dump (0, 0));
    EXPECT_TRUE (link.isHoldingBack());
    link.timerCallback();
    EXPECT_EQ (events.back().kind, Kind::failed);
    EXPECT_EQ (events.back().text, "Nothing sent: no MIDI output is chosen.");
    EXPECT_EQ (events.back().bytes, request (0, 7));
    EXPECT_FALSE (link.isRequestPending());
}

TEST_F (LinkTest, ALateWriteStatusIsNeverTakenForTheNextWritesStatus)
{
    openBoth();
    ASSERT_TRUE (link.send (dump (0, 0), Expecting::behringerSysEx));
    link.timerCallback();

    // The next write is held back for a check that reads neither slot.
    ASSERT_TRUE (link.send (dump (0, 1), Expecting::behringerSysEx));
    EXPECT_EQ (heardCopy().back(), request (0, 2));
    arrive (statusOk);
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_TRUE (events.back().text.startsWith ("On \"Unit\", a late reply to F0 00 20 32 00 01 0A 78 00 00 00"));

    // The check is answered: the write goes out at once. A copy of the late
    // status could still come and be taken for its status; that changes
    // nothing, since the read-back after it decides.
    arrive (dump (0, 2));
    EXPECT_FALSE (link.isHoldingBack());
    EXPECT_EQ (events.back().bytes, dump (0, 1));
    EXPECT_EQ (heardCopy().back(), dump (0, 1));

    const Bytes refused { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01, 0x00, 0x01, 0xF7 };
    arrive (refused);
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, refused);
}

TEST_F (LinkTest, AUnitThatNeverAnswersEndsEveryRequestAndNeverStopsTheLink)
{
    // Far more requests than there are slots to check with: each one ends,
    // in a time-out or in a failure that carries it, and nothing stays pending.
    openBoth();
    for (int i = 0; i < 150; ++i)
    {
        const auto r = request ((u8) (i % 4), (u8) (i % 16));
        ASSERT_TRUE (link.send (r, Expecting::patternDump)) << i;
        link.timerCallback();
        const auto& e = events.back();
        ASSERT_TRUE (e.kind == Kind::timeout || (e.kind == Kind::failed && e.bytes == r)) << i;
        ASSERT_FALSE (link.isRequestPending()) << i;
    }
    const auto sent = heardCopy();
    EXPECT_EQ (sent.size(), 150u) << "the first request, then a check for each of the others";

    // Once the unit answers again, the link gets back in step. Every slot is
    // owed a reply by now, so the first check's reply cannot be told from a
    // late one: the link drops it, waits the overtaking time for every owed
    // request up to the one it could answer to settle, and asks again, each
    // time reading the slot owed furthest back, until a check's reply can
    // only be its own.
    ASSERT_TRUE (link.send (request (3, 15), Expecting::patternDump));
    int checks = 0;
    while (link.isHoldingBack() && checks < 20)
    {
        const auto last = events.back();
        if (last.kind != Kind::sent)
        {
            // Waiting for what a reply settles.
            link.timerCallback();
            continue;
        }
        ASSERT_NE (last.bytes, request (3, 15));
        ++checks;
        arrive (dump (last.bytes[8], last.bytes[9]));
        if (link.isHoldingBack() && events.back().kind != Kind::sent)
        {
            EXPECT_TRUE (events.back().text.contains ("cannot be told apart") || events.back().text.contains ("or comes within"))
                << events.back().text;
        }
    }
    EXPECT_GT (checks, 1);
    EXPECT_LE (checks, 4) << "150 owed requests over 64 slots";
    EXPECT_EQ (events.back().bytes, request (3, 15));
    arrive (dump (3, 15));
    EXPECT_EQ (events.back().kind, Kind::reply);
}

TEST_F (LinkTest, AReadOfASlotThatCameLatelyIsSettledByAReadOfAnotherSlotRightBehindIt)
{
    // Time passes here only when the test lets it.
    openBoth();
    link.setTiming ({ 240000, 60000, 100 });
    const auto read = request (1, 2);
    const auto answerTheLastRead = [this]
    {
        const auto last = heardCopy().back();
        arrive (dump (last[8], last[9]));
    };

    // Nothing came from the slot yet: no reply can be a copy.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    EXPECT_EQ (heardCopy(), std::vector<Bytes> { read });
    arrive (dump (1, 2, 5));
    ASSERT_EQ (events.back().kind, Kind::reply);

    // It has: a read of a slot nothing came from goes right behind, and both
    // replies come together. The unit answers in order, so once the second
    // is answered the slot's reply is in. On a cable where no copy has come,
    // one like the reply before is taken before a write...
    ASSERT_TRUE (link.send (read, Expecting::patternDump, ReplyUse::beforeWrite));
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { read, read, request (0, 0) }));
    EXPECT_EQ (events.back().text,
               "Sent to \"Unit\": a read of group 1, pattern 1, after the read of group 2, pattern 3: its reply tells which "
               "reply to that read is the unit's answer and which a copy.");
    arrive (dump (1, 2, 5));
    EXPECT_EQ (events.back().kind, Kind::unmatched);
    EXPECT_FALSE (events.back().stray);
    arrive (dump (0, 0));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (1, 2, 5));
    EXPECT_FALSE (link.isOutOfStep());

    // ... and read once more before it is shown or kept: a first copy and a
    // reply the unit lost would look alike.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    arrive (dump (1, 2, 5));
    answerTheLastRead();
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events[events.size() - 2].text, "Sent to \"Unit\" again: the reply is like one that came before, so it is read once more.");
    arrive (dump (1, 2, 5));
    answerTheLastRead();
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (1, 2, 5));
    EXPECT_FALSE (link.copiesSeen());

    // The unit lost the read but answered the one after it: no reply, once
    // a reply that one overtook could no longer come.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    EXPECT_EQ (heardCopy().back(), request (0, 3)) << "a slot none came from lately";
    answerTheLastRead();
    EXPECT_TRUE (link.isRequestPending());
    link.timerCallback();
    EXPECT_EQ (events.back().kind, Kind::timeout);
    EXPECT_TRUE (events.back().text.startsWith ("No reply to F0 00 20 32 00 01 0A 77 01 02 F7: the unit answered the read sent after it"));
    EXPECT_FALSE (link.isRequestPending());
    EXPECT_FALSE (link.isOutOfStep());

    // The slot changed, and a copy of the last reply comes first: the new
    // reply, unlike anything before, is the unit's answer.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    arrive (dump (1, 2, 5));
    arrive (dump (1, 2, 6));
    EXPECT_TRUE (link.isRequestPending());
    answerTheLastRead();
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (1, 2, 6));
    EXPECT_TRUE (link.copiesSeen()) << "the reply that was not the unit's answer was a copy";

    // Where copies come, replies that all came before are not taken, even
    // alike: a copy can stand in for a reply the unit lost. Once no copy can
    // still come the slot is asked again, and the first reply then is taken.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    arrive (dump (1, 2, 6));
    answerTheLastRead();
    EXPECT_TRUE (link.isRequestPending());
    const auto sentBefore = heardCopy().size();
    link.timerCallback();
    EXPECT_EQ (heardCopy().size(), sentBefore + 1);
    EXPECT_EQ (heardCopy().back(), read);
    EXPECT_EQ (events.back().text, "Sent to \"Unit\" again: the replies that came could not be told from copies of earlier ones.");
    arrive (dump (1, 2, 6));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (1, 2, 6));

    // Another slot's dump is told apart by its address, copies or not.
    ASSERT_TRUE (link.send (request (1, 3), Expecting::patternDump));
    arrive (dump (1, 3, 6));
    EXPECT_EQ (events.back().kind, Kind::reply);
}

TEST_F (LinkTest, AReadBackLikeAReplyBeforeIsSettledByAReadOfAnotherSlotAfterIt)
{
    openBoth();
    link.setTiming ({ 240000, 60000, 60000 });
    const auto read = request (0, 3);

    // Bytes just written are new: the read-back goes alone.
    ASSERT_TRUE (link.send (read, Expecting::patternDump, ReplyUse::readBack));
    arrive (dump (0, 3, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);
    ASSERT_TRUE (link.send (read, Expecting::patternDump, ReplyUse::readBack));
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { read, read }));

    // Its reply is what came before (the write did not take, or it is a
    // copy): a read of another slot after it tells, and the slot is read
    // once more.
    arrive (dump (0, 3, 1));
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, request (0, 0));
    EXPECT_EQ (events[events.size() - 2].kind, Kind::unmatched);
    arrive (dump (0, 0));
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { read, read, request (0, 0), read, request (0, 1) }));
    arrive (dump (0, 3, 1));
    arrive (dump (0, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (0, 3, 1));
}

TEST_F (LinkTest, AWriteGoesOutAtOnceAndTakesTheFirstStatus)
{
    // Every write is answered with the same status, so a copy of the last
    // one could be taken for the next: that changes nothing, since the
    // read-back after it decides. Nothing waits for copies.
    openBoth();
    link.setTiming ({ 240000, 60000, 60000 });
    ASSERT_TRUE (link.send (dump (0, 0, 1), Expecting::behringerSysEx));
    arrive (statusOk);
    ASSERT_EQ (events.back().kind, Kind::reply);

    ASSERT_TRUE (link.send (dump (0, 1, 1), Expecting::behringerSysEx));
    EXPECT_EQ (heardCopy().back(), dump (0, 1, 1));
    arrive (statusOk);
    EXPECT_EQ (events.back().kind, Kind::reply);

    // The status that came twice shows copies on this input, once.
    arrive (statusOk);
    EXPECT_TRUE (link.copiesSeen());
    EXPECT_TRUE (link.takeCopyNews());
    EXPECT_FALSE (link.takeCopyNews());
    ASSERT_TRUE (link.send (dump (0, 2, 1), Expecting::behringerSysEx));
    EXPECT_EQ (heardCopy().back(), dump (0, 2, 1));
}

TEST_F (LinkTest, CopiesAreLearnedFromTheSameBytesComingAgainWhereNoRequestWasLeftToAnswer)
{
    openBoth();
    link.setTiming ({ 240000, 0, 0 });
    EXPECT_FALSE (link.copiesSeen());

    // A dump of another slot while a read waits may be the unit's answer to
    // it addressed elsewhere: no copy, and a stray for the receiver.
    ASSERT_TRUE (link.send (request (0, 1), Expecting::patternDump));
    arrive (dump (0, 7));
    EXPECT_TRUE (events.back().stray);
    arrive (dump (0, 1));
    ASSERT_EQ (events.back().kind, Kind::reply);
    EXPECT_FALSE (link.copiesSeen()) << "the same bytes have not come twice";

    // Once the read has its own reply, a dump it overtook is one more than
    // was asked for: with the bytes of one that came before, a copy.
    ASSERT_TRUE (link.send (request (0, 2), Expecting::patternDump));
    arrive (dump (0, 1));
    EXPECT_FALSE (link.copiesSeen());
    arrive (dump (0, 2));
    ASSERT_EQ (events.back().kind, Kind::reply);
    EXPECT_TRUE (link.copiesSeen());
    EXPECT_GT (link.copyLatenessMs(), 0.0);
    EXPECT_TRUE (link.takeCopyNews());

    // What copies showed belongs to the input they came on.
    midi->addInput ("Other", "other-in");
    ASSERT_TRUE (link.openInput ({ "Other", "other-in" }));
    EXPECT_FALSE (link.copiesSeen());
    EXPECT_EQ (link.copyLatenessMs(), 0.0);
    ASSERT_TRUE (link.openInput ({ "Unit", "unit-in" }));
    EXPECT_TRUE (link.copiesSeen());
    EXPECT_FALSE (link.takeCopyNews()) << "said once for each input";
}

TEST_F (LinkTest, ALateReplyThatTheChecksReplyOvertakesIsStillDropped)
{
    // The read of group 1, pattern 5 times out; its reply comes after the
    // check's reply, within the overtaking time. The read of the same slot held
    // back meanwhile waits: taken for its answer, the late reply would give
    // the slot as it was before.
    openBoth();
    link.setTiming ({ 240000, 0, 60000 });
    const auto read = request (0, 4);
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    link.timerCallback();
    ASSERT_EQ (events.back().kind, Kind::timeout);

    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    ASSERT_EQ (heardCopy().back(), request (0, 0));
    arrive (dump (0, 0));
    EXPECT_EQ (events.back().text,
               "On \"Unit\", the reply to the read of group 1, pattern 1 that checked for late replies: every earlier reply is "
               "in, or comes within 60000 ms.");
    EXPECT_TRUE (link.isHoldingBack());
    EXPECT_EQ (heardCopy().size(), 2u);

    arrive (dump (0, 4, 1));
    EXPECT_TRUE (events[events.size() - 2].text.contains ("a late reply to F0 00 20 32 00 01 0A 77 00 04 F7"));
    // That was the only owed reply that could be taken for the read's: it
    // goes out.
    EXPECT_EQ (events.back().kind, Kind::sent);
    EXPECT_EQ (events.back().bytes, read);
    arrive (dump (0, 4, 2));
    EXPECT_EQ (events.back().kind, Kind::reply);
    EXPECT_EQ (events.back().bytes, dump (0, 4, 2));

    // When the late reply never comes, the read goes out once the window has
    // passed.
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    link.timerCallback();
    ASSERT_EQ (events.back().kind, Kind::timeout);
    ASSERT_TRUE (link.send (read, Expecting::patternDump));
    const auto check = heardCopy().back();
    arrive (dump (check[8], check[9]));
    EXPECT_TRUE (link.isHoldingBack());
    link.timerCallback();
    EXPECT_EQ (events.back().bytes, read);
    EXPECT_FALSE (link.isOutOfStep());
}

TEST_F (LinkTest, OnlySysExFromTheUnitMakesEvents)
{
    openBoth();
    ASSERT_TRUE (link.send (request (0, 0), Expecting::patternDump));
    const auto count = events.size();
    for (const auto& m : { juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100),
                           juce::MidiMessage::controllerEvent (1, 74, 10),
                           juce::MidiMessage::midiClock(),
                           juce::MidiMessage::pitchWheel (1, 100) })
        midi->sendFrom ("unit-in", m);
    ASSERT_TRUE (pumpUntil ([&] { return midi->pendingDeliveries() == 0; }));
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (events.size(), count);
    EXPECT_TRUE (link.isRequestPending());
}

TEST_F (LinkTest, PortsOpenCloseAndFailWithTheirTexts)
{
    openBoth();
    EXPECT_FALSE (link.openInput ({ "TD-3-MO", "gone-in" }));
    EXPECT_EQ (events.back().kind, Kind::failed);
    EXPECT_EQ (events.back().text,
               "Could not open MIDI input \"TD-3-MO\" (id gone-in). It may have been unplugged; press rescan (midi panel).");
    EXPECT_FALSE (link.hasInput());
    EXPECT_TRUE (link.getInputName().isEmpty());

    EXPECT_FALSE (link.openOutput ({ "TD-3-MO", "gone-out" }));
    EXPECT_EQ (events.back().text,
               "Could not open MIDI output \"TD-3-MO\" (id gone-out). It may have been unplugged; press rescan (midi panel).");
    EXPECT_FALSE (link.hasOutput());

    openBoth();
    EXPECT_TRUE (link.openInput ({ "Unit", "" })) << "an empty identifier closes the input";
    EXPECT_FALSE (link.hasInput());
    EXPECT_TRUE (link.getInputIdentifier().isEmpty());

    // A closed input hears nothing.
    const auto count = events.size();
    midi->sendFrom ("unit-in", message (dump (0, 0)));
    ASSERT_TRUE (pumpUntil ([&] { return midi->pendingDeliveries() == 0; }));
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (events.size(), count);

    link.closeOutput();
    EXPECT_FALSE (link.hasOutput());
    EXPECT_TRUE (link.getOutputName().isEmpty());
}

TEST_F (LinkTest, ClosingAPortKeepsThePendingRequestForAReplyOnANewInput)
{
    openBoth();
    ASSERT_TRUE (link.send (request (1, 1), Expecting::patternDump));
    link.closeInput();
    EXPECT_TRUE (link.isRequestPending());
    ASSERT_TRUE (link.openInput ({ "Unit", "unit-in" }));
    arrive (dump (1, 1));
    EXPECT_EQ (events.back().kind, Kind::reply);
}

TEST_F (LinkTest, WithoutAReceiverEventsAreDroppedButSendingWorks)
{
    link.onEvent = nullptr;
    openBoth();
    EXPECT_TRUE (link.send (request (0, 2), Expecting::patternDump));
    EXPECT_TRUE (link.isRequestPending());
    EXPECT_EQ (heardCopy().size(), 1u);
    midi->sendFrom ("unit-in", message (dump (0, 2)));
    ASSERT_TRUE (pumpUntil ([&] { return ! link.isRequestPending(); }));

    // Events are never kept for a receiver set later.
    link.onEvent = [this] (const DeviceEvent& e) { events.push_back (e); };
    zarn::sim::pumpSpell (20);
    EXPECT_TRUE (events.empty());
}

TEST_F (LinkTest, RealtimeBytesAndSharedMessagesGoOutOnlyWithAnOutput)
{
    link.sendRealtime (0xF8);
    link.sendToOutput (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    EXPECT_TRUE (heardCopy().empty());

    openBoth();
    link.sendRealtime (0xF8);
    link.sendRealtime (0xFA);
    link.sendToOutput (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    EXPECT_EQ (heardCopy(), (std::vector<Bytes> { { 0xF8 }, { 0xFA }, { 0x90, 36, 100 } }));
    EXPECT_TRUE (events.empty()) << "real-time bytes are not requests";
}

TEST (LinkLifetime, AReplyQueuedForADestroyedLinkDoesNothing)
{
    auto midi = std::make_shared<SimulatedMidi>();
    midi->addInput ("Unit", "in");
    midi->addOutput ("Unit", "out", [] (const juce::MidiMessage&) {});
    int events = 0;
    {
        DeviceConnection link (midi);
        link.onEvent = [&] (const DeviceEvent&) { ++events; };
        ASSERT_TRUE (link.openInput ({ "Unit", "in" }));
        ASSERT_TRUE (link.openOutput ({ "Unit", "out" }));
        ASSERT_TRUE (link.send (request (0, 0), Expecting::patternDump));
        // Posted by the input thread, not yet run on the message thread.
        link.handleIncomingMidiMessage (nullptr, message (dump (0, 0)));
        EXPECT_EQ (events, 1);
    }
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (events, 1);
}
