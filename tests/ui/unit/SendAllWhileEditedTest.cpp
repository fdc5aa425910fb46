// Send all while the user edits the unit: each slot is edited on the unit
// 30, 150 or 300 ms after the send all's read of it has reached the program,
// with the unit answering after 2, 20 or 80 ms, over a clean cable and over
// one that delivers every message again 300 ms later. Time is the bench's
// own (VirtualTime): the program's steps between a reply and its next
// request take none of it, as on an idle machine, and the waits cost none.
//
// Whatever the timing, no edit is overwritten: the write follows its read at
// once, so an edit comes after it, and one that the read-back then shows is
// named as left as it is.

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <map>

using kelvane::test::ControllerBench;
using kelvane::test::patternFrom;
using zarn::sim::SimulatedTd3;
using Bytes = std::vector<std::uint8_t>;
using Phase = zarn::protocol::PatternWrite::Phase;
using Record = SimulatedTd3::Record;

namespace
{
constexpr int slotsSent = 8;

double msOf (std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli> (d).count();
}

struct Case
{
    int delayMs = 2;
    int editMs = 30;
    bool copies = false;
};

std::string nameOf (const Case& c)
{
    return "reply after " + std::to_string (c.delayMs) + " ms, edit " + std::to_string (c.editMs) + " ms after the read, "
           + (c.copies ? "every message again 300 ms later" : "clean cable");
}
} // namespace

TEST (DeviceControllerSendAll, AnEditOnTheUnitAfterEachReadIsNeverOverwrittenAndTheSlotIsNamedWhenTheReadBackShowsIt)
{
    std::vector<Case> cases;
    for (const bool copies : { false, true })
        for (const int delay : { 2, 20, 80 })
            for (const int edit : { 30, 150, 300 })
                cases.push_back ({ delay, edit, copies });

    int namedSlots = 0, verifiedBeforeTheirEdit = 0;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (nameOf (k));
        ControllerBench bench;
        auto& c = *bench.controller;
        bench.link().setTiming ({}); // the product's
        zarn::sim::VirtualTime time (*bench.midi, bench.link());
        const auto start = bench.midi->now();
        bench.unit.setReplyDelayMs (k.delayMs);
        if (k.copies)
            bench.unit.copyFor = [] (const Bytes&)
            { return SimulatedTd3::Copy { SimulatedTd3::Copy::When::after, 300 }; };

        for (int s = 0; s < slotsSent; ++s)
            bench.processor.setSlotPattern (s, patternFrom (std::to_string (24 + s) + " " + std::to_string (30 + s) + "a"), "Edit");

        // Each slot's send-all read that reaches the program schedules an
        // edit of that slot.
        std::map<int, Bytes> edits;
        std::map<int, double> editedAt;
        int editsDue = 0;
        bench.link().onEvent = [&, toController = bench.link().onEvent] (const zarn::device::DeviceEvent& e)
        {
            const bool sendAllRead = e.kind == zarn::device::DeviceEvent::Kind::reply && c.op == DeviceController::Op::SendAllWrite
                                     && c.write != nullptr && c.write->phase == Phase::awaitingRead;
            if (sendAllRead)
            {
                const int s = c.write->group * 16 + c.write->pattern;
                ++editsDue;
                time.after (k.editMs,
                            [&, s]
                            {
                                bench.unit.setSlotPattern (s, patternFrom ("40s 41 - 42a", 3 + s));
                                edits[s] = bench.unit.slot (s);
                                editedAt[s] = time.nowMs();
                                --editsDue;
                            });
            }
            toController (e);
        };

        c.sendAll();
        ASSERT_TRUE (time.run ([&]
                               { return c.op == DeviceController::Op::Idle && ! bench.link().isRequestPending() && editsDue == 0; }));

        // Where the unit was asked for each slot after storing the write: the
        // read-back saw the edit when the edit came first.
        const auto records = bench.unit.records();
        int firstSeen = -1;
        for (int s = 0; s < slotsSent && firstSeen < 0; ++s)
        {
            double storedAt = -1.0;
            for (const auto& r : records)
            {
                if (r.slot != s)
                    continue;
                if (r.kind == Record::Kind::stored)
                    storedAt = msOf (r.at - start);
                else if (r.kind == Record::Kind::asked && storedAt >= 0.0)
                {
                    if (editedAt.count (s) != 0 && editedAt[s] <= msOf (r.at - start))
                        firstSeen = s;
                    break;
                }
            }
        }

        for (const auto& [s, edit] : edits)
            EXPECT_EQ (bench.unit.slot (s), edit) << "the edit of slot " << s << " was overwritten";

        if (firstSeen >= 0)
        {
            const auto name = juce::String (zarn::protocol::PatternWrite::slotName (firstSeen / 16, firstSeen % 16));
            EXPECT_TRUE (c.status.startsWith ("Send all STOPPED at " + name + ": MISMATCH")) << c.status;
            EXPECT_TRUE (c.status.contains ("it may have been changed on the unit while it was written, and is left as it is."))
                << c.status;
            EXPECT_TRUE (c.status.contains (juce::String (firstSeen) + " of 8 were written and verified before it.")) << c.status;
            ++namedSlots;
            verifiedBeforeTheirEdit += firstSeen;
        }
        else
        {
            EXPECT_TRUE (c.status.startsWith ("Send all complete: 8 of 8 written and verified.")) << c.status;
            verifiedBeforeTheirEdit += slotsSent;
        }
        bench.unit.copyFor = nullptr;
    }

    // Only where the unit answers more slowly than the edit comes does a
    // read-back see it (80 ms and an edit at 30 ms, with and without copies).
    EXPECT_EQ (namedSlots, 2);
    std::printf ("Send all while the unit is edited: %zu runs, %d slots named as changed on the unit, %d verified before "
                 "their edit came\n",
                 cases.size(),
                 namedSlots,
                 verifiedBeforeTheirEdit);
}
