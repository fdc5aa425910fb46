// Every way a read, a write, a read all and a send all can fail or stop on a
// misbehaving unit ends in a status line a musician can read: it names the
// slot, says why, and shows no bytes. Through the real device controller and
// link against the simulated unit, with the product's times on the bench's
// own clock (VirtualTime).

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "support/VirtualTime.h"

#include <gtest/gtest.h>

#include <regex>

using kelvane::test::ControllerBench;
using kelvane::test::patternFrom;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;
using Op = DeviceController::Op;
using Phase = zarn::protocol::PatternWrite::Phase;

namespace
{
/** Bytes written out as hex: two or more pairs in a row ("F0 00 20",
    "01 00"), or a pair that only hex has ("1F", "0A", "F7"). */
bool hasHexBytes (const juce::String& text)
{
    // Matching is case-sensitive and takes any two-digit pairs in a row, so "12 34" counts as hex
    // even though both may be decimal. A lone all-digit pair passes, which lets statuses say "63
    // of 64 slots": the word between the numbers breaks the run. Static, so the expression is
    // built once for all the cases.
    static const std::regex bytes (R"(\b[0-9A-F]{2}( [0-9A-F]{2})+\b|\b[0-9][A-F]\b|\bF[0-9]\b)");
    return std::regex_search (text.toStdString(), bytes);
}

// A slot is one number from the two address bytes, both counted from 0: group times 16 plus
// pattern. Slot 17 is 1 * 16 + 1, which the statuses call "group 2, pattern 2"; slot 40 is 2 * 16
// + 8, "group 3, pattern 9".
bool isRequestFor (const Bytes& m, int slot)
{
    // The size test must stay first: it stops the evaluation before a shorter message is indexed
    // out of range.
    return m.size() == 11 && m[7] == 0x77 && m[8] * 16 + m[9] == slot;
}

// Same slot arithmetic as isRequestFor, but for the long message that carries a pattern; length
// and byte 7 tell the two apart.
bool isDumpFor (const Bytes& m, int slot)
{
    return m.size() == 123 && m[7] == 0x78 && m[8] * 16 + m[9] == slot;
}

enum class Operation
{
    read,
    write,
    readAll,
    sendAll
};

// One row of the table, filled by position: a field added or moved here shifts the meaning of
// every row. The rows spell out `unplug` because fields without a default follow it.
struct Case
{
    const char* what;
    Operation operation;
    /** When the unit gets this message (while the controller is as it is),
        it answers `answer`, once; or the unit goes away once the link has
        sent it (`unplug`). */
    std::function<bool (const Bytes& message, const DeviceController&)> when;
    // Rows that unplug put Answer::normal() here, since the fault is then the port going away and
    // not a reply.
    Answer answer;
    bool unplug = false;
    // The slot the status must name, which is not always the one that `when` matched: a read all
    // disturbed at slot 4 that stops after three lost replies names slot 6, "group 1, pattern 7".
    const char* slot; ///< named in the status
    const char* reason; ///< said in the status
    const char* begins; ///< the status begins so
    // False only for the read all with an altered reply, where the run still reaches all 64 slots
    // and the status is a report, not an error.
    bool isError = true;
};

/** The slot of the running write is read first (before its question). */
std::function<bool (const Bytes&, const DeviceController&)> writeIn (Phase phase, bool dump = false)
{
    // The phase is needed because the first read and the read-back of a write are the same request
    // for the same slot; the bytes alone cannot tell them apart.
    return [phase, dump] (const Bytes& m, const DeviceController& c)
    {
        // No write is running during plain reads or between writes, so the pointer is tested
        // before the phase is looked at.
        if (c.write == nullptr || c.write->phase != phase)
            return false;
        const int s = c.write->group * 16 + c.write->pattern;
        return dump ? isDumpFor (m, s) : isRequestFor (m, s);
    };
}

std::function<bool (const Bytes&, const DeviceController&)> readOf (int slot, Op during)
{
    // The operation is compared as well, since a read all and the backup of a send all both ask
    // for slot 4 with the same message.
    return [slot, during] (const Bytes& m, const DeviceController& c) { return c.op == during && isRequestFor (m, slot); };
}
} // namespace

TEST (StopsInWords, EveryFailureAndStopNamesTheSlotAndWhyWithoutBytes)
{
    // The read and the write are of group 2, pattern 2; the send all writes
    // group 1, patterns 2, 3 and 6, and its second write misbehaves.
    const auto readAll = Op::ReadAll;
    const auto backup = Op::SendAllBackup;
    // A late answer comes after 3500 ms, past the 3 second limit, so it counts as none. In the
    // read all rows the fault starts at slot 4, after slots 0 to 3 were read: hence "only 4 of 64"
    // when slots 4, 5 and 6 all stay unanswered and the run stops, but "63 of 64" when just slot 4
    // is lost and the run goes on.
    const std::vector<Case> cases {
        { "read, no reply", Operation::read, readOf (17, Op::ReadOne), Answer::silent(), false, "group 2, pattern 2",
          "did not answer the read of group 2, pattern 2 within 3 seconds", "Nothing read from group 2, pattern 2: " },
        { "read, late", Operation::read, readOf (17, Op::ReadOne), Answer::late (3500), false, "group 2, pattern 2",
          "did not answer the read of group 2, pattern 2 within 3 seconds", "Nothing read from group 2, pattern 2: " },
        { "read, misaddressed", Operation::read, readOf (17, Op::ReadOne), Answer::addressedTo (40), false, "group 2, pattern 2",
          "the reply is addressed to group 3, pattern 9", "Nothing loaded: asked for group 2, pattern 2" },
        { "read, altered", Operation::read, readOf (17, Op::ReadOne), Answer::altered (12, 0x10), false, "group 2, pattern 2",
          "did not decode (the pitch of step 1 holds a value no pattern has)", "Nothing loaded: the unit's reply for group 2, pattern 2" },
        { "read, port gone", Operation::read, readOf (17, Op::ReadOne), Answer::normal(), true, "group 2, pattern 2",
          "its MIDI port \"TD-3-MO\" went away (unplugged or switched off)", "Nothing read from group 2, pattern 2: " },

        { "write, no reply to the read", Operation::write, writeIn (Phase::awaitingRead), Answer::silent(), false, "group 2, pattern 2",
          "did not answer the read of group 2, pattern 2 within 3 seconds", "Nothing was written: the slot is untouched. " },
        { "write, misaddressed read", Operation::write, writeIn (Phase::awaitingRead), Answer::addressedTo (40), false,
          "group 2, pattern 2", "only the pattern of group 3, pattern 9 came", "Nothing was written: the slot is untouched. " },
        { "write, late read-back", Operation::write, writeIn (Phase::awaitingReadBack), Answer::late (3500), false,
          "group 2, pattern 2", "reading it back got no reply", "UNKNOWN: the slot may or may not have changed." },
        { "write, altered", Operation::write, writeIn (Phase::awaitingStatus, true), Answer::altered (20), false, "group 2, pattern 2",
          "read back with 1 byte unlike what was sent", "MISMATCH: the slot does not read back as sent. (the unit said it accepted the write.)" },
        { "write, refused", Operation::write, writeIn (Phase::awaitingStatus, true), Answer::refused(), false, "group 2, pattern 2",
          "it still holds what it held before the write",
          "MISMATCH: the slot does not read back as sent. (the unit said it did NOT accept the write.)" },
        { "write, port gone", Operation::write, writeIn (Phase::awaitingStatus, true), Answer::normal(), true, "group 2, pattern 2",
          "went away (unplugged or switched off)", "UNKNOWN: the slot may or may not have changed." },

        { "read all, no reply", Operation::readAll, readOf (4, readAll), Answer::held(), false, "group 1, pattern 7",
          "3 slots got no answer, the last three in a row, so the run stopped there",
          "Read all: only 4 of 64 slots could be read, so the memory is unchanged." },
        { "read all, late", Operation::readAll, readOf (4, readAll), Answer::late (3500), false, "group 1, pattern 5",
          "did not answer the read of group 1, pattern 5 within 3 seconds", "Read all: only 63 of 64 slots could be read" },
        { "read all, misaddressed", Operation::readAll, readOf (4, readAll), Answer::addressedTo (40), false, "group 1, pattern 5",
          "only the pattern of group 3, pattern 9 came", "Read all: only 63 of 64 slots could be read" },
        { "read all, altered", Operation::readAll, readOf (4, readAll), Answer::altered (12, 0x10), false, "group 1, pattern 5",
          "did not decode and were left as they were", "Read all 64 patterns from the unit into the memory.", false },
        { "read all, port gone", Operation::readAll, readOf (4, readAll), Answer::normal(), true, "group 1, pattern 7",
          "went away (unplugged or switched off)", "Read all: only 4 of 64 slots could be read" },

        { "send all, no reply to the backup", Operation::sendAll, readOf (4, backup), Answer::held(), false, "group 1, pattern 7",
          "3 slots got no answer, the last three in a row, so the run stopped there",
          "Send all stopped, nothing written: only 4 of 64 slots could be read." },
        { "send all, lost read", Operation::sendAll, writeIn (Phase::awaitingRead), Answer::silent(), false, "group 1, pattern 3",
          "did not answer the read of group 1, pattern 3",
          "Send all STOPPED at group 1, pattern 3: Nothing was written: the slot is untouched. " },
        { "send all, misaddressed read", Operation::sendAll, writeIn (Phase::awaitingRead), Answer::addressedTo (40), false,
          "group 1, pattern 3", "only the pattern of group 3, pattern 9 came",
          "Send all STOPPED at group 1, pattern 3: Nothing was written: the slot is untouched. " },
        { "send all, late read-back", Operation::sendAll, writeIn (Phase::awaitingReadBack), Answer::late (3500), false,
          "group 1, pattern 3", "reading it back got no reply", "Send all STOPPED at group 1, pattern 3: UNKNOWN" },
        { "send all, altered", Operation::sendAll, writeIn (Phase::awaitingStatus, true), Answer::altered (20), false,
          "group 1, pattern 3", "read back with 1 byte unlike what was sent", "Send all STOPPED at group 1, pattern 3: MISMATCH" },
        { "send all, refused", Operation::sendAll, writeIn (Phase::awaitingStatus, true), Answer::refused(), false,
          "group 1, pattern 3", "the unit said it did NOT accept the write", "Send all STOPPED at group 1, pattern 3: MISMATCH" },
        { "send all, port gone", Operation::sendAll, writeIn (Phase::awaitingStatus, true), Answer::normal(), true,
          "group 1, pattern 3", "went away (unplugged or switched off)", "Send all STOPPED at group 1, pattern 3: UNKNOWN" },
    };

    // Each row gets a new bench, so a stopped run or an unplugged port cannot colour the next row.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        ControllerBench bench;
        // The "within 3 seconds" texts and the 3500 ms late answers both rest on these times.
        bench.link().setTiming ({}); // the product's
        zarn::sim::VirtualTime time { *bench.midi, bench.link() };
        auto& c = *bench.controller;

        // A send all misbehaves in its second write.
        bool done = false;
        // Called for messages reaching the unit; `done` makes the fault happen once, and
        // everything after it is answered normally.
        bench.unit.answerFor = [&] (const Bytes& m)
        {
            // True for everything but the writing part of a send all, where it holds only while
            // slot 2 is being written. Slots 1, 2 and 5 are edited below, so slot 1 goes through
            // first and the run is stopped midway.
            const bool second = k.operation != Operation::sendAll || c.op != Op::SendAllWrite
                             || (c.write != nullptr && c.write->group * 16 + c.write->pattern == 2);
            if (done || k.unplug || ! second || ! k.when (m, c))
                return Answer::normal();
            done = true;
            return k.answer;
        };
        bool unplugged = false;
        // The capture takes a copy of the controller's handler before the assignment replaces it,
        // so the wrapper can pass events on instead of calling itself.
        bench.link().onEvent = [&, toController = bench.link().onEvent] (const zarn::device::DeviceEvent& e)
        {
            // The controller goes first, so `when` below sees the phase it has moved to after the
            // send.
            toController (e);
            const bool second = k.operation != Operation::sendAll || c.op != Op::SendAllWrite
                             || (c.write != nullptr && c.write->group * 16 + c.write->pattern == 2);
            if (k.unplug && ! unplugged && e.kind == zarn::device::DeviceEvent::Kind::sent && second && k.when (e.bytes, c))
            {
                // Set before unplugging, so that an event raised by the unplugging itself cannot
                // start a second one.
                unplugged = true;
                bench.midi->unplug ("td3");
            }
        };

        // readCurrent takes no slot, so the read rows depend on this selection.
        bench.processor.selectSlot (17);
        // Must differ from what the unit holds in slot 17; otherwise a refused write would read
        // back as sent and the MISMATCH row would fail.
        bench.processor.setSlotPattern (17, patternFrom ("24 25 26"), "Edit");
        for (const auto& [slot, text] : { std::pair { 1, "27 28" }, std::pair { 2, "29 - 30" }, std::pair { 5, "31a 32" } })
            bench.processor.setSlotPattern (slot, patternFrom (text), "Edit");

        switch (k.operation)
        {
            case Operation::read:
                c.readCurrent();
                break;
            case Operation::write:
                c.sendTo (17, 17);
                break;
            case Operation::readAll:
                c.readAll();
                break;
            case Operation::sendAll:
                c.sendAll();
                break;
        }
        // Idle alone is not enough: a request may still be pending or a question open, and nothing
        // here answers questions. The limit is 1000 seconds of virtual time, ample even for 64
        // waits of 3 seconds (192). A failure here ends the whole test, so later rows do not run.
        ASSERT_TRUE (time.run ([&] { return c.op == Op::Idle && ! bench.link().isRequestPending() && ! c.isAsking(); },
                               time.nowMs() + 1.0e6))
            << c.status;

        // Without this, a matcher that never fired would leave an undisturbed run, and the
        // failures below would not say why.
        EXPECT_TRUE (done || unplugged) << "the misbehaviour did not come";
        EXPECT_TRUE (c.status.startsWith (k.begins)) << c.status;
        // Case is ignored because the slot may open a sentence; the reason below must match
        // exactly.
        EXPECT_TRUE (c.status.containsIgnoreCase (k.slot)) << c.status;
        EXPECT_TRUE (c.status.contains (k.reason)) << c.status;
        EXPECT_FALSE (hasHexBytes (c.status)) << c.status;
        EXPECT_EQ (c.statusIsError, k.isError) << c.status;
        // The callback refers to `done`, which is destroyed before the bench, so it is taken out
        // while its references still hold.
        bench.unit.answerFor = nullptr;
    }
}
