#pragma once

// How a driver (the device controller) runs a PatternWrite over the unit
// link, one step per link event: what to send in each phase, how each event
// changes the write, and the sentence that reports a finished write.
// Message thread.
//
// The driver's loop: after starting the write and after every event that
// applyEvent took, it posts one step to the message thread. The step
// - in awaitingGoAhead asks the user (showing plannedChange()) and on yes
//   calls goAhead(), on no (or with no way to ask) cancel(); a send all
//   calls goAheadWithoutAsking() instead of asking; then the next step;
// - in finished reports resultSentence();
// - otherwise sends requestFor() on the link, ignoring what send returns (a
//   refusal comes back as a `failed` event).

#include "core/device/DeviceConnection.h"
#include "core/protocol/PatternWrite.h"

#include <optional>
#include <string>

namespace zarn::device
{
/** A message for the link, what its reply must be and what it is for. */
struct LinkRequest
{
    std::vector<u8> bytes;
    Expecting expecting = Expecting::nothing;
    ReplyUse use = ReplyUse::read;
};

/** What to send for the write's phase: the slot read (awaitingRead and
    awaitingRecheck), the write itself or the read-back. Nothing in awaitingGoAhead (the driver asks
    the user) and finished (the driver reports). With no bytes to write the
    write ends at once as nothingToWrite rather than waiting for a reply that
    cannot come. */
[[nodiscard]] std::optional<LinkRequest> requestFor (protocol::PatternWrite& write);

/** Applies one event of the link to a running write; true when the driver
    should take its next step. A reply counts only in the phase that waits
    for it (a pattern dump while reading, a status while the write is out).
    A `failed` event counts only when it refuses the write's own message;
    any other failure is ignored, since the write's request still ends in a
    reply or a time-out. */
bool applyEvent (protocol::PatternWrite& write, const DeviceEvent& event);

/** The sentence that reports a finished write; empty while it runs. */
[[nodiscard]] std::string resultSentence (const protocol::PatternWrite& write);

/** The same for a status line: the unit's status answer in words, with no
    bytes. Beside it the write's `why` says what went wrong. */
[[nodiscard]] std::string resultInWords (const protocol::PatternWrite& write);

} // namespace zarn::device
