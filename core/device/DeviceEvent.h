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
    `request` is the request as sent: a pattern dump answers a request that
    names a slot in its bytes 8-9 only when it names the same slot, so a late
    reply for one slot never lands in another. */
[[nodiscard]] bool answers (const std::vector<u8>& message, Expecting expecting, const std::vector<u8>& request);

struct DeviceEvent
{
    enum class Kind
    {
        sent,      ///< a message went out
        reply,     ///< a SysEx message matched the pending request
        unmatched, ///< a SysEx message matched nothing
        timeout,   ///< the pending request got no reply in time
        failed     ///< nothing was sent, or a port did not open
    };

    Kind kind = Kind::sent;
    std::vector<u8> bytes;                  ///< sent or received; empty for the other kinds
    Expecting expecting = Expecting::nothing; ///< for a reply: what the matched request expected
    juce::String text;                      ///< a sentence for the user
};

} // namespace zarn::device
