// The simulated unit that every later test talks to, checked through the real
// link: what it answers and how it misbehaves when told.

#include "core/device/DeviceConnection.h"
#include "core/protocol/Td3Dump.h"
#include "support/Pump.h"
#include "support/SimulatedTd3.h"

#include <gtest/gtest.h>

using namespace zarn::device;
using zarn::sim::SimulatedMidi;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Kind = DeviceEvent::Kind;

namespace
{
struct UnitTest : public ::testing::Test
{
    UnitTest()
    {
        link.onEvent = [this] (const DeviceEvent& e) {
            if (e.kind != Kind::sent)
                events.push_back (e);
        };
        // Connected once: the link doubts no reply, so every exchange is one
        // message each way.
        link.setTiming ({ LinkTiming {}.replyTimeoutMs, 0, 0 });
        EXPECT_TRUE (link.openInput (unit.input()));
        EXPECT_TRUE (link.openOutput (unit.output()));
    }

    /** Sends and waits for the reply, unmatched message or time-out. */
    DeviceEvent exchange (const std::vector<u8>& bytes, Expecting expecting)
    {
        const auto before = events.size();
        EXPECT_TRUE (link.send (bytes, expecting));
        EXPECT_TRUE (zarn::sim::pumpUntil ([&] { return events.size() > before; }));
        return events.empty() ? DeviceEvent {} : events.back();
    }

    std::shared_ptr<SimulatedMidi> midi = std::make_shared<SimulatedMidi>();
    SimulatedTd3 unit { *midi };
    DeviceConnection link { midi };
    std::vector<DeviceEvent> events;
};
} // namespace

TEST_F (UnitTest, AnswersRequestsFromItsMemoryAndStoresWrites)
{
    const auto capture = SimulatedTd3::realDump ("readme-capture.syx");
    ASSERT_EQ (capture.size(), 123u);
    unit.setSlot (63, capture);

    auto e = exchange (*zarn::protocol::td3DumpRequest (3, 15), Expecting::patternDump);
    EXPECT_EQ (e.kind, Kind::reply);
    EXPECT_EQ (e.bytes, capture);

    e = exchange (*zarn::protocol::td3DumpRequest (0, 7), Expecting::patternDump);
    EXPECT_EQ (e.bytes, SimulatedTd3::blankDump (7));

    // A dump of slot 63 sent to the unit is stored and answered "accepted".
    auto written = capture;
    written[12] = 0x02;
    e = exchange (written, Expecting::behringerSysEx);
    EXPECT_EQ (e.bytes, zarn::protocol::writeStatusReply ({ 0x00, 0x00 }));
    EXPECT_EQ (unit.slot (63), written);
    EXPECT_EQ (unit.dumpRequestsReceived(), 2);
    EXPECT_EQ (unit.dumpsReceived(), 1);
}

TEST_F (UnitTest, MisbehavesOncePerQueuedAnswer)
{
    const auto request = *zarn::protocol::td3DumpRequest (0, 0);

    unit.then (Answer::altered (20));
    auto e = exchange (request, Expecting::patternDump);
    EXPECT_EQ (zarn::protocol::byteDifferences (SimulatedTd3::blankDump (0), e.bytes),
               (std::vector<std::string> { "offset 20: 00 -> 01" }));

    // Refused: "NOT accepted" and the slot keeps what it held.
    auto dump = SimulatedTd3::blankDump (0);
    dump[40] = 0x01;
    unit.then (Answer::refused());
    e = exchange (dump, Expecting::behringerSysEx);
    EXPECT_EQ (e.bytes, zarn::protocol::writeStatusReply ({ 0x00, 0x01 }));
    EXPECT_EQ (unit.slot (0), SimulatedTd3::blankDump (0));

    // Afterwards it answers normally again.
    e = exchange (dump, Expecting::behringerSysEx);
    EXPECT_EQ (e.bytes, zarn::protocol::writeStatusReply ({ 0x00, 0x00 }));
    EXPECT_EQ (unit.slot (0), dump);

    unit.then (Answer::addressedTo (5));
    e = exchange (request, Expecting::patternDump);
    EXPECT_EQ (e.kind, Kind::unmatched) << "a dump of another slot answers nothing";
    EXPECT_EQ (e.bytes, SimulatedTd3::blankDump (5));
    link.timerCallback();
    EXPECT_EQ (events.back().kind, Kind::timeout);

    // The link now checks before its next request (a read of group 1,
    // pattern 2): a silent unit leaves the check to time out.
    unit.then (Answer::silent());
    ASSERT_TRUE (link.send (request, Expecting::patternDump));
    zarn::sim::pumpSpell (30);
    EXPECT_TRUE (link.isHoldingBack());
    link.timerCallback();
    EXPECT_EQ (events.back().kind, Kind::failed);

    // A late reply to the next check (group 1, pattern 3) comes after its
    // time-out, and answers nothing.
    unit.then (Answer::late (60));
    ASSERT_TRUE (link.send (request, Expecting::patternDump));
    link.timerCallback();
    EXPECT_EQ (events.back().kind, Kind::failed);
    ASSERT_TRUE (zarn::sim::pumpUntil ([&] { return events.back().kind == Kind::unmatched; }));
    EXPECT_EQ (events.back().bytes, SimulatedTd3::blankDump (2));
    EXPECT_EQ (unit.received().back(), *zarn::protocol::td3DumpRequest (0, 2));
}

TEST_F (UnitTest, AnswersInTheOrderItIsAsked)
{
    // A reply held back holds back every reply after it; a late one is never
    // overtaken by a prompt one.
    const auto first = *zarn::protocol::td3DumpRequest (0, 1);
    const auto second = *zarn::protocol::td3DumpRequest (0, 2);
    const auto third = *zarn::protocol::td3DumpRequest (0, 3);
    std::vector<std::vector<u8>> arrived;
    link.onEvent = [&] (const DeviceEvent& e)
    {
        if (e.kind == Kind::reply || e.kind == Kind::unmatched)
            arrived.push_back (e.bytes);
    };

    unit.then (Answer::held());
    ASSERT_TRUE (link.send (first, Expecting::nothing));
    ASSERT_TRUE (link.send (second, Expecting::nothing));
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (unit.heldReplies(), 2);
    EXPECT_TRUE (arrived.empty());
    unit.releaseHeld();

    unit.then (Answer::late (80));
    ASSERT_TRUE (link.send (third, Expecting::nothing));
    ASSERT_TRUE (link.send (first, Expecting::nothing));
    ASSERT_TRUE (zarn::sim::pumpUntil ([&] { return arrived.size() == 4; }));
    EXPECT_EQ (arrived,
               (std::vector<std::vector<u8>> { SimulatedTd3::blankDump (1),
                                                SimulatedTd3::blankDump (2),
                                                SimulatedTd3::blankDump (3),
                                                SimulatedTd3::blankDump (1) }));
}
