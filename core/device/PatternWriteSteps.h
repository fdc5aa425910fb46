#pragma once

// How a driver (the device controller) runs a PatternWrite over the unit
// link, one step per link event: what to send in each phase, how each event
// changes the write, and the sentence that reports a finished write.
// Message thread.

#include "core/device/DeviceEvent.h"
#include "core/protocol/PatternWrite.h"

#include <optional>
#include <string>

namespace zarn::device
{
/** A message for the link and what its reply must be. */
struct LinkRequest
{
    std::vector<u8> bytes;
    Expecting expecting = Expecting::nothing;
};

/** What to send for the write's phase: the slot read, the write itself or
    the read-back. Nothing in awaitingGoAhead (the driver asks the user) and
    finished (the driver reports). With no bytes to write the write ends at
    once as nothingToWrite rather than waiting for a reply that cannot come. */
[[nodiscard]] std::optional<LinkRequest> requestFor (protocol::PatternWrite& write);

/** Applies one event of the link to a running write; true when the driver
    should take its next step. Once the write (or the read-back request) has
    gone out, a `failed` event that is not the refusal of that send is
    ignored: the pending request still ends in a reply or a time-out, and
    only the read-back can tell what the slot holds. */
bool applyEvent (protocol::PatternWrite& write, const DeviceEvent& event);

/** The sentence that reports a finished write; empty while it runs. */
[[nodiscard]] std::string resultSentence (const protocol::PatternWrite& write);

} // namespace zarn::device
