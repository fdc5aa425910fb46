#pragma once

// One verified write of a unit slot, as a value. Nothing is written blind:
// the slot is read first and the read is checked (it names the slot asked
// for, re-encodes to the same 123 bytes, still equals what the program last
// knew of the slot); then the bytes to send are decided and the user's
// go-ahead awaited. After the go-ahead the slot is read once more, and the
// write goes out only when it still holds exactly what the first read saw,
// so an edit made on the unit while the question was open is never
// overwritten and the bytes kept for a restore are what the slot held just
// before the write. Then the unit's status answer is noted, and the slot is
// read back and compared byte for byte.
//
// A restore puts known-good bytes back, so in restore mode a slot read that
// does not decode or does not round-trip is no reason to refuse; it must
// still be a dump of the slot asked for.
//
// The write does no input or output: its driver (the device controller, or a
// test playing its part) sends what the phase calls for through the unit
// link, feeds replies in with replyReceived and applies time-outs and
// failures (zarn::device::applyEvent). Message thread; a plain value.

#include "core/domain/Pattern.h"
#include "core/protocol/Td3Dump.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::protocol
{
class PatternWrite
{
public:
    enum class Mode
    {
        writePattern, ///< write `toWrite` (with the slot's own carried-over bytes)
        restore ///< write `bytesToRestore` exactly
    };

    enum class Phase
    {
        awaitingRead, ///< the slot read is requested
        awaitingGoAhead, ///< the read is checked and the bytes to write known
        awaitingRecheck, ///< after the go-ahead, the slot is read again just before the write
        awaitingStatus, ///< the write is (being) sent; the status answer is awaited
        awaitingReadBack, ///< the slot is being read back
        finished
    };

    enum class Result
    {
        none, ///< not finished
        identical, ///< read back exactly as sent
        differs, ///< read back, not as sent
        cancelled, ///< the go-ahead was refused
        nothingWritten, ///< refused or failed before the write was sent
        nothingToWrite, ///< the slot already holds exactly what would be written
        unknown ///< the write was sent but could not be read back
    };

    /** A write of `toWrite` to group 0-3, pattern 0-15. `asLoaded` is the
        slot's 123 bytes as the program last read or wrote them, when known.
        A slot outside the memory finishes the write at once. */
    PatternWrite (int group, int pattern, domain::Pattern toWrite, std::optional<Bytes> asLoaded);

    /** A write that puts `bytes` back into group, pattern exactly: refused
        at once (nothingWritten) when they do not decode or belong to
        another slot. */
    [[nodiscard]] static PatternWrite restoring (int group, int pattern, Bytes bytes);

    /** Ends the write: `line` goes to the log; `why` says, in words that
        name the slot and carry no bytes, why a write that does not hold
        ended so (empty for one that holds or was cancelled). */
    void finish (Result result, const std::string& line, const std::string& why = {});

    /** Advances the write with a reply of the unit; does nothing in
        awaitingGoAhead and finished. */
    void replyReceived (const Bytes& reply);

    /** Notes that the link sent `bytes`, to keep writeSent and readBackSent. */
    void messageSent (const Bytes& bytes);

    /** The user said yes: the slot is read again (awaitingRecheck) and the
        write goes out only if it is unchanged. Only in awaitingGoAhead. */
    void goAhead();

    /** Goes on without a question (a send all, whose slots were just read):
        the write goes out next (awaitingStatus). Only in awaitingGoAhead. */
    void goAheadWithoutAsking();

    /** Refuses the go-ahead; only in awaitingGoAhead. */
    void cancel();

    /** What the write will change, for the go-ahead question. */
    [[nodiscard]] std::string plannedChange() const;

    /** The dump request for the slot (the read and the read-back). */
    [[nodiscard]] Bytes readRequest() const;

    /** "group <group + 1>, pattern <pattern + 1>" */
    [[nodiscard]] static std::string slotName (int group, int pattern);
    [[nodiscard]] std::string slotName() const { return slotName (group, pattern); }

    int group = 0;
    int pattern = 0;
    Mode mode = Mode::writePattern;
    Phase phase = Phase::awaitingRead;
    Result result = Result::none;
    domain::Pattern toWrite;
    Bytes bytesToRestore;
    std::optional<Bytes> asLoaded;
    domain::Pattern readPattern;
    /** The slot as read, exactly as received; after the go-ahead, the read
        just before the write (the same bytes). What a restore puts back. */
    Bytes bytesRead;
    /** Restore mode: why the slot read, taken all the same, is not sound
        ("does not decode (...)" or "does not round-trip byte for byte
        (...)"); empty for a sound read. */
    std::string readDefect;
    Bytes bytesToWrite;
    Bytes bytesReadBack;
    std::string status = "no status reply yet";
    /** The status in words, with no bytes: "the unit said it accepted the
        write", "no status reply". */
    std::string statusWords = "no status reply yet";
    std::vector<std::string> log;
    /** Why the write does not hold, for a status line (see finish). */
    std::string why;

    /** The slot changed on the unit since the program knew it: the read
        differed from what was loaded, the read after the go-ahead from the
        first, or the read-back holds neither what was sent nor what the
        slot held before (an edit on the unit while it was written, or a
        write the unit stored altered). */
    bool changedOnUnit = false;

    /** The write's bytes went out (awaitingStatus onwards). */
    bool writeSent = false;
    /** The read-back request went out. */
    bool readBackSent = false;

private:
    void checkRead (const Bytes& reply);
    void checkUnchanged (const Bytes& reply);
    void takeStatus (const Bytes& reply);
    void compareReadBack (const Bytes& reply);
};

} // namespace zarn::protocol
