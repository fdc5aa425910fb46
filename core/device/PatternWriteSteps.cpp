/*
 * Drives a pattern write as a state machine whose state lives in the PatternWrite itself.
 * requestFor() turns the current phase into the next message for the link, and applyEvent() feeds
 * what the link reports back into the write, returning true when another step is due. The two must
 * agree on the phases: the reply type asked for in one is the type accepted in the other. Once the
 * write has a result, resultSentence() and resultInWords() put it into text.
 */
#include "core/device/PatternWriteSteps.h"

namespace zarn::device
{
using protocol::PatternWrite;
using Phase = PatternWrite::Phase;
using Result = PatternWrite::Result;

std::optional<LinkRequest> requestFor (PatternWrite& write)
{
    switch (write.phase)
    {
        case Phase::awaitingRead:
        // The recheck repeats the first read with the same request and use; only the phase tells
        // their replies apart.
        case Phase::awaitingRecheck:
            return LinkRequest { write.readRequest(), Expecting::patternDump, ReplyUse::beforeWrite };
        case Phase::awaitingReadBack:
            return LinkRequest { write.readRequest(), Expecting::patternDump, ReplyUse::readBack };
        case Phase::awaitingStatus:
            if (write.bytesToWrite.empty())
            {
                write.finish (Result::nothingToWrite, "Nothing written: there are no bytes to write to " + write.slotName() + ".");
                return std::nullopt;
            }
            return LinkRequest { write.bytesToWrite, Expecting::behringerSysEx };
        case Phase::awaitingGoAhead:
        case Phase::finished:
            break;
    }
    return std::nullopt;
}

bool applyEvent (PatternWrite& write, const DeviceEvent& event)
{
    const auto phase = write.phase;
    // Neither phase has a request of its own out, so an event arriving then, such as a late reply,
    // must not move the write.
    if (phase == Phase::awaitingGoAhead || phase == Phase::finished)
        return false;

    const auto slot = write.slotName();
    const auto text = event.text.toStdString();
    const auto words = (event.words.isNotEmpty() ? event.words : event.text).toStdString();

    switch (event.kind)
    {
        case DeviceEvent::Kind::sent:
            // Recorded without asking for a next step: the reply or time-out that follows moves
            // the write on, and stepping here would send the same phase's request again.
            write.messageSent (event.bytes);
            return false;

        case DeviceEvent::Kind::unmatched:
            return false;

        case DeviceEvent::Kind::reply:
        {
            // A pattern dump is taken in the two reading phases before the write and in the
            // read-back; a status only while awaiting it. So a dump that arrives during
            // awaitingStatus is passed over, as is a reply to any other kind of request.
            const bool wanted = event.expecting == Expecting::patternDump
                                    ? phase != Phase::awaitingStatus
                                    : (event.expecting == Expecting::behringerSysEx && phase == Phase::awaitingStatus);
            if (! wanted)
                return false;
            write.replyReceived (event.bytes);
            return true;
        }

        case DeviceEvent::Kind::timeout:
            // What a time-out means depends on whether the write has gone out. Before that the
            // slot is reported as not written; after it the outcome is either still checked or
            // unknown.
            if (phase == Phase::awaitingRead)
            {
                write.finish (Result::nothingWritten, "Nothing written: no reply to the read of " + slot + ". " + text, words);
            }
            else if (phase == Phase::awaitingRecheck)
            {
                write.finish (Result::nothingWritten,
                              "Nothing written: no reply when reading " + slot + " again after the go-ahead. " + text,
                              "Reading " + slot + " again after the go-ahead got no reply. " + words);
            }
            else if (phase == Phase::awaitingStatus)
            {
                // A missing status does not end the write, because the read-back can still show
                // what the slot holds. Setting the phase here makes the next requestFor() ask for
                // that read-back, and the status text stands in for the answer in the final
                // sentence.
                write.status = "no status reply";
                write.statusWords = "no status reply";
                write.log.push_back ("Wrote " + slot + ": no status reply. Reading back to check.");
                write.phase = Phase::awaitingReadBack;
            }
            else
            {
                write.finish (Result::unknown,
                              "UNKNOWN: the write was sent, but reading " + slot
                                  + " back got no reply. The slot may or may not have changed: read it to check. " + text,
                              "The write to " + slot + " was sent, but reading it back got no reply. " + words);
            }
            return true;

        case DeviceEvent::Kind::failed:
        {
            // Only the refusal of this write's own message counts. Any other
            // failure (a port that did not open, someone else's refused send)
            // leaves the write's request to end as it will, in a reply or a
            // time-out: the write may be out, or held back to go out.
            const auto own = phase == Phase::awaitingStatus ? write.bytesToWrite : write.readRequest();
            // The empty check matters when bytesToWrite is empty too: a failure that carries no
            // bytes would otherwise compare equal and end the write.
            if (event.bytes.empty() || event.bytes != own)
                return false;
            // By the read-back the write has already been sent, so a refusal now leaves the slot's
            // content unknown. A refusal in an earlier phase, or of the write message itself,
            // means nothing went out to change it.
            if (phase == Phase::awaitingReadBack)
                write.finish (Result::unknown,
                              "UNKNOWN: the write was sent, but the read-back could not be sent. Read " + slot
                                  + " to check. " + text,
                              "The write to " + slot + " was sent, but the read-back could not be. " + words);
            else
                write.finish (Result::nothingWritten, "Nothing written to " + slot + ": " + text, words);
            return true;
        }
    }
    return false;
}

std::string resultSentence (const PatternWrite& write)
{
    const bool restore = write.mode == PatternWrite::Mode::restore;
    const auto slot = write.slotName();
    // The restore mode changes the wording only for identical and nothingToWrite; the other
    // results read the same in both modes. A write with no result yet leaves the switch and gives
    // an empty string.
    switch (write.result)
    {
        case Result::identical:
            return restore ? "Restored: " + slot + " holds exactly what it held before the write, read back byte for byte. (" + write.status + ".)"
                           : "Verified: " + slot + " now holds this pattern, read back byte for byte. (" + write.status + ".)";
        case Result::differs:
            return "MISMATCH: the slot does not read back as sent. (" + write.status + ".)";
        case Result::cancelled:
            return "Cancelled: nothing was written.";
        case Result::nothingWritten:
            return "Nothing was written: the slot is untouched.";
        case Result::nothingToWrite:
            return restore ? "Nothing to restore: the slot already holds what it held before the write."
                           : "Nothing to write: the slot already holds exactly this pattern.";
        case Result::unknown:
            return "UNKNOWN: the slot may or may not have changed. Read it to check.";
        case Result::none:
            break;
    }
    return {};
}

std::string resultInWords (const PatternWrite& write)
{
    // Only the read-back that differs says what the unit answered to the
    // write; the other sentences carry no bytes.
    if (write.result == Result::differs)
        return "MISMATCH: the slot does not read back as sent. (" + write.statusWords + ".)";
    return resultSentence (write);
}

} // namespace zarn::device
