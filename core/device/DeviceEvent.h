#pragma once

// What the link to the unit reports, and what a request to the unit waits
// for. Plain values, handed to the link's receiver on the message thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zarn::device
{
using u8 = std::uint8_t;

/** What a request waits for, and how an arriving SysEx message is tested
    against it (leading bytes only; the rest is the decoder's business). */
enum class Expecting
{
    nothing,
    identityReply,
    behringerSysEx,
    patternDump
};

/** The name used inside messages: "an identity reply", ... */
[[nodiscard]] juce::String shownName (Expecting expecting);

/** Whether `message` answers a request that expects `expecting`.
    `request` is the request as sent, and narrows two expectations so that a
    reply meant for another request is never taken:
    - a pattern dump answers a request that names a slot in its bytes 8-9
      only when it names the same slot;
    - a pattern dump sent to the unit expecting Behringer SysEx is answered
      only by a write status reply (F0 00 20 32 00 01 0A 01 ...), never by a
      pattern dump or another Behringer message that happens to arrive. */
[[nodiscard]] bool answers (const std::vector<u8>& message, Expecting expecting, const std::vector<u8>& request);

struct DeviceEvent
{
    enum class Kind
    {
        sent,      ///< a message went out
        reply,     ///< a SysEx message matched the pending request
        unmatched, ///< a SysEx message matched nothing (a late reply is dropped this way)
        timeout,   ///< the pending request got no reply in time
        failed     ///< nothing was sent, or a port did not open
    };

    Kind kind = Kind::sent;
    /** Sent or received; for `failed`, the message that was not sent
        (empty when a port did not open); empty for `timeout`. */
    std::vector<u8> bytes;
    Expecting expecting = Expecting::nothing; ///< for a reply: what the matched request expected
    juce::String text;                      ///< a sentence for the user
    /** Time-out and failed: the same in a musician's words, for a status
        line: what was asked (the read of, the write to a slot) and why it
        ended, with no bytes. Empty for the other kinds. */
    juce::String words {};
    /** Unmatched only: nothing the link sent or heard accounts for the
        message (it is no late reply, no copy of one that came, no answer
        to the link's own reads), so it may be the unit's answer to the
        request out, addressed elsewhere. */
    bool stray = false;
};

} // namespace zarn::device
