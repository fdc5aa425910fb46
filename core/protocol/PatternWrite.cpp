/*
 * Carries one slot write from the first read to the verdict on the read-back, as a state machine
 * that acts on what it is told and sends nothing itself. `phase` says which reply is expected, and
 * `replyReceived` hands the reply to the step for that phase; a step either moves `phase` on or
 * ends the write through `finish`. `checkRead` settles `bytesRead` and `bytesToWrite`, and the
 * recheck, the planned change and the final comparison all rest on those two. `goAhead` leads
 * through a second read, `goAheadWithoutAsking` straight to the write.
 */
#include "core/protocol/PatternWrite.h"

#include "core/domain/ChangeDescription.h"

#include <algorithm>
#include <iterator>

namespace zarn::protocol
{
namespace
{
std::string hexByte (int b)
{
    const auto v = (u8) b;
    return toHex (&v, 1);
}

// Zero takes the plural, as in "0 bytes"; just 1 takes the singular.
std::string counted (std::size_t n, const char* one, const char* many)
{
    return std::to_string (n) + " " + (n == 1 ? one : many);
}

/** The text with its first letter upper case, to begin a sentence. */
std::string capitalised (std::string text)
{
    // Letters a to z alone are shifted, so the outcome does not depend on the locale; an empty
    // text or another first character passes through unchanged.
    if (! text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = (char) (text[0] - 'a' + 'A');
    return text;
}
} // namespace

PatternWrite::PatternWrite (int g, int p, domain::Pattern target, std::optional<Bytes> loaded)
    : group (g), pattern (p), toWrite (std::move (target)), asLoaded (std::move (loaded))
{
    // The request builder doubles as the range check: no request means no such slot. The object is
    // then born finished, and later replies or go-aheads leave it as it is.
    if (! td3DumpRequest (group, pattern).has_value())
        finish (Result::nothingWritten, "Nothing written: there is no " + slotName() + ".", "The unit has no " + slotName() + ".");
}

PatternWrite PatternWrite::restoring (int group, int pattern, Bytes bytes)
{
    // Built through the ordinary constructor so that the slot gets the same range check; a
    // finished phase below means it was refused, and that reason must stay.
    PatternWrite w (group, pattern, {}, std::nullopt);
    w.mode = Mode::restore;
    w.bytesToRestore = std::move (bytes);
    if (w.phase == Phase::finished)
        return w;

    // The kept bytes are checked before the unit is asked for anything. Their decoded pattern goes
    // into `toWrite` so that `plannedChange` can describe it; what gets sent is still
    // `bytesToRestore`.
    const auto decoded = decodePatternDump (w.bytesToRestore);
    if (! decoded.decoded)
        w.finish (Result::nothingWritten,
                  "Nothing written: the bytes to restore do not decode (" + decoded.error + ").",
                  "The pattern to put back into " + w.slotName() + " is damaged: " + decoded.words + ".");
    else if (decoded.decoded->extras[0] != group || decoded.decoded->extras[1] != pattern)
        w.finish (Result::nothingWritten,
                  "Nothing written: the bytes to restore belong to another slot.",
                  "The pattern to put back into " + w.slotName() + " belongs to another slot.");
    else
        w.toWrite = decoded.decoded->pattern;
    return w;
}

std::string PatternWrite::slotName (int g, int p)
{
    // Slots count from 0 in the code and from 1 in words: (0, 15) gives "group 1, pattern 16".
    return "group " + std::to_string (g + 1) + ", pattern " + std::to_string (p + 1);
}

Bytes PatternWrite::readRequest() const
{
    return td3DumpRequest (group, pattern).value_or (Bytes {});
}

// Overwrites an earlier result and reason without asking, so a step must return right after
// calling it. Leaving `reason` out clears `why`.
void PatternWrite::finish (Result r, const std::string& line, const std::string& reason)
{
    result = r;
    phase = Phase::finished;
    log.push_back (line);
    why = reason;
}

void PatternWrite::cancel()
{
    if (phase == Phase::awaitingGoAhead)
        finish (Result::cancelled, "Cancelled: nothing was written to " + slotName() + ".");
}

void PatternWrite::goAhead()
{
    if (phase == Phase::awaitingGoAhead)
        phase = Phase::awaitingRecheck;
}

void PatternWrite::goAheadWithoutAsking()
{
    // Skips the recheck, so `bytesRead` stays what the first read saw.
    if (phase == Phase::awaitingGoAhead)
        phase = Phase::awaitingStatus;
}

void PatternWrite::messageSent (const Bytes& bytes)
{
    // The first read, the recheck and the read-back share the same request bytes, so the phase has
    // to tell them apart. Report a send before feeding in its answer: once `takeStatus` has moved
    // the phase on, the write's bytes no longer set `writeSent`.
    if (phase == Phase::awaitingStatus && ! bytesToWrite.empty() && bytes == bytesToWrite)
        writeSent = true;
    else if (phase == Phase::awaitingReadBack && bytes == readRequest())
        readBackSent = true;
}

void PatternWrite::replyReceived (const Bytes& reply)
{
    switch (phase)
    {
        case Phase::awaitingRead:
            checkRead (reply);
            break;
        case Phase::awaitingRecheck:
            checkUnchanged (reply);
            break;
        case Phase::awaitingStatus:
            takeStatus (reply);
            break;
        case Phase::awaitingReadBack:
            compareReadBack (reply);
            break;
        case Phase::awaitingGoAhead:
        case Phase::finished:
            break;
    }
}

void PatternWrite::checkRead (const Bytes& reply)
{
    const auto slot = slotName();
    const bool restoring = mode == Mode::restore;
    // The checks run from form to content: decodable, right slot, exact round trip, unchanged
    // since loading. `bytesRead` is filled after all of them, so a write refused here leaves it
    // empty.
    const auto decoded = decodePatternDump (reply);

    // A restore may put its bytes over a slot whose content is damaged, as
    // long as the reply is a dump that names this slot.
    static constexpr u8 dumpHead[] { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78 };
    // The length test comes first: it keeps the comparison inside the reply and makes `reply[8]`
    // and `reply[9]` valid further down.
    const bool namesASlot = reply.size() > 9 && std::equal (std::begin (dumpHead), std::end (dumpHead), reply.begin());
    if (! decoded.decoded && ! (restoring && namesASlot))
    {
        finish (Result::nothingWritten,
                "Nothing written: the read of " + slot + " did not decode (" + decoded.error + ").",
                "The unit's reply for " + slot + " did not decode: " + decoded.words + ".");
        return;
    }

    const DumpExtras extras = decoded.decoded ? decoded.decoded->extras : DumpExtras { reply[8], reply[9] };
    if (extras[0] != group || extras[1] != pattern)
    {
        // The reply may name a slot outside the 4 by 16 memory: extras 1 and 3 read "group 2,
        // pattern 4", extras 4 and 0 "no slot of the unit".
        const auto addressed = extras[0] < 4 && extras[1] < 16 ? slotName (extras[0], extras[1]) : std::string ("no slot of the unit");
        finish (Result::nothingWritten,
                "Nothing written: asked for " + slot + " but the reply is addressed " + hexByte (extras[0]) + " "
                    + hexByte (extras[1]) + ".",
                "Asked for " + slot + " but the reply is addressed to " + addressed + ".");
        return;
    }

    std::string defect;
    if (decoded.decoded)
    {
        // Encoding what was just decoded, with the reply's own extras, shows whether the pattern
        // holds all that the slot does. Anything lost on the way would also be lost from a write
        // based on it.
        const auto again = encodePatternDump (decoded.decoded->pattern, extras);
        if (! again.bytes || *again.bytes != reply)
        {
            const auto difference = again.bytes ? byteDifferences (reply, *again.bytes).front() : again.error;
            defect = "does not round-trip byte for byte (" + difference + ")";
            if (! restoring)
            {
                finish (Result::nothingWritten,
                        "Nothing written: " + slot + " " + defect + ".",
                        "The unit's " + slot
                            + " holds something this program cannot write back exactly as it is, so it is not written over.");
                return;
            }
        }
    }
    else
    {
        defect = "does not decode (" + decoded.error + ")";
    }

    // Skipped when the program has no earlier copy, as in a write made by `restoring`.
    if (asLoaded && *asLoaded != reply)
    {
        changedOnUnit = true;
        const auto n = byteDifferences (*asLoaded, reply).size();
        const auto what = "the unit's copy of " + slot + " has changed since it was loaded (" + counted (n, "byte differs", "bytes differ")
                          + "). It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot.";
        finish (Result::nothingWritten, "Nothing written: " + what, capitalised (what));
        return;
    }

    // An undecodable slot leaves `readPattern` empty; `readDefect` is then set, which keeps
    // `plannedChange` from comparing against it.
    bytesRead = reply;
    readDefect = defect;
    readPattern = decoded.decoded ? decoded.decoded->pattern : domain::Pattern {};

    if (! restoring)
    {
        // The slot's own extras go into the encoding, so the result can be compared byte for byte
        // with the read.
        const auto encoded = encodePatternDump (toWrite, extras);
        if (! encoded.bytes)
        {
            finish (Result::nothingWritten,
                    "Nothing written: the pattern could not be encoded (" + encoded.error + ").",
                    "The pattern for " + slot + " could not be put into the unit's format.");
            return;
        }
        bytesToWrite = *encoded.bytes;
        if (bytesToWrite == bytesRead)
        {
            finish (Result::nothingToWrite, "Nothing written: " + slot + " already holds exactly this pattern.");
            return;
        }
    }
    else
    {
        // Taken as kept, not encoded again, so the slot gets back exactly those bytes.
        bytesToWrite = bytesToRestore;
        if (bytesToWrite == bytesRead)
        {
            finish (Result::nothingToWrite, "Nothing written: " + slot + " already holds exactly what it held before the write.");
            return;
        }
    }

    // A defect gets this far in restore mode alone; an ordinary write has already ended.
    if (defect.empty())
        log.push_back ("Read " + slot + ": 123 bytes, decodes, round-trips exactly.");
    else
        log.push_back ("Read " + slot + ": " + std::to_string (reply.size()) + " bytes, " + defect
                       + "; the kept bytes are written over it.");
    phase = Phase::awaitingGoAhead;
}

void PatternWrite::checkUnchanged (const Bytes& reply)
{
    const auto slot = slotName();
    // Comparing whole replies also covers damage and a wrong address, since the first read passed
    // those checks; nothing needs decoding again.
    if (reply != bytesRead)
    {
        changedOnUnit = true;
        const auto n = byteDifferences (bytesRead, reply).size();
        const auto what = "the unit's copy of " + slot + " has changed while the question was open ("
                          + counted (n, "byte differs", "bytes differ")
                          + "). It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot.";
        finish (Result::nothingWritten, "Nothing written: " + what, capitalised (what));
        return;
    }

    bytesRead = reply;
    log.push_back ("Read " + slot + " again after the go-ahead: unchanged.");
    phase = Phase::awaitingStatus;
}

void PatternWrite::takeStatus (const Bytes& reply)
{
    if (const auto s = readWriteStatusReply (reply))
    {
        if (s->first == 0x00 && s->second == 0x00)
        {
            status = "the unit replied 01 00 00 (LIKELY \"accepted\")";
            statusWords = "the unit said it accepted the write";
        }
        else if (s->first == 0x00 && s->second == 0x01)
        {
            status = "the unit replied 01 00 01 (LIKELY \"NOT accepted\")";
            statusWords = "the unit said it did NOT accept the write";
        }
        else
        {
            status = "the unit replied 01 " + hexByte (s->first) + " " + hexByte (s->second) + " (a status code not seen before)";
            statusWords = "the unit answered the write with a status not seen before";
        }
    }
    else
    {
        status = "the unit replied with something unexpected: " + toHex (reply);
        statusWords = "the unit answered the write with something other than a status";
    }

    // Even "NOT accepted" goes on: the read-back decides.
    log.push_back ("Wrote " + slotName() + ": " + status + ".");
    phase = Phase::awaitingReadBack;
}

void PatternWrite::compareReadBack (const Bytes& reply)
{
    const auto slot = slotName();
    bytesReadBack = reply;
    if (bytesReadBack == bytesToWrite)
    {
        finish (Result::identical,
                "Read back " + slot + ": IDENTICAL to what was sent (all " + std::to_string (bytesToWrite.size()) + " bytes).");
        return;
    }

    const auto d = byteDifferences (bytesToWrite, bytesReadBack);
    auto line = "Read back " + slot + ": DIFFERS from what was sent, " + counted (d.size(), "place", "places")
                + " (sent -> read):";
    // At most 12 places are listed: with 13, the line shows 12 and ends in "; ...".
    for (std::size_t i = 0; i < d.size() && i < 12; ++i)
        line += (i == 0 ? " " : "; ") + d[i];
    if (d.size() > 12)
        line += "; ...";
    auto reason = capitalised (slot) + " read back with " + counted (d.size(), "byte", "bytes") + " unlike what was sent";
    // Tells a write that left no trace from a slot that now holds something else; only the second
    // counts as a change on the unit.
    if (bytesReadBack == bytesRead)
    {
        line += " The slot still holds what it held before the write.";
        reason += ": it still holds what it held before the write.";
    }
    else
    {
        changedOnUnit = true;
        reason += ".";
    }
    finish (Result::differs, line, reason);
}

std::string PatternWrite::plannedChange() const
{
    // Meaningful once `checkRead` has accepted a read; until then both sides are empty.
    const auto d = byteDifferences (bytesRead, bytesToWrite);
    if (d.empty())
        return "No bytes change: the slot's own 123 bytes go back exactly as read.";

    std::string text;
    if (! readDefect.empty())
    {
        // What it plays now cannot be told from bytes that are not sound.
        text.append ("The slot as read ").append (readDefect).append (": the kept bytes replace all of it.\n");
        text.append ("(").append (counted (d.size(), "byte", "bytes")).append (" of 123 differ.)");
        return text;
    }

    // Lists up to 16 changes: 20 give 16 lines and "... and 4 more". The byte count at the end
    // covers all differences, including stored data that no line describes.
    const auto lines = domain::describeChanges (readPattern, toWrite);
    for (std::size_t i = 0; i < lines.size() && i < 16; ++i)
        text += lines[i] + "\n";
    if (lines.size() > 16)
        text.append ("... and ").append (std::to_string (lines.size() - 16)).append (" more\n");
    if (lines.empty())
        text += "Nothing that plays changes (only stored data that does not sound).\n";
    text.append ("(").append (counted (d.size(), "byte", "bytes")).append (" of 123 differ.)");
    return text;
}

} // namespace zarn::protocol
