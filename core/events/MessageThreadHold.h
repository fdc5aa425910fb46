#pragma once

// Holds the framework's message thread still, from another thread: the
// message thread waits inside a message of ours until it is let go, so
// nothing else runs there meanwhile (no timer, notice, listener or tick).
//
// An object whose members run on the message thread (timers, asynchronous
// notices, the loop's own ticks) and that a host may destroy on a thread of
// its own holds the message thread while its members go: stopping a timer or
// cancelling a notice from another thread does not wait for a callback that
// is running, and the framework's own timers call back with nothing between
// the check and the call.
//
// hold(): where this is the message thread, where no message loop runs any
// more, or where this thread has locked the message manager, nothing can run
// there beside it and nothing is held. From another thread it takes the
// framework's lock of the message manager (the message thread waits inside a
// message of the framework's, and the framework's checks take this thread for
// the one that holds it). A message thread that does not come to a stop within
// the patience (one that waits for this very thread, or has stopped) is not
// waited for further: nothing is held, and hold() says so. release() (also the
// destructor) lets it go. Not for the audio thread.

#include <memory>

namespace zarn::events
{
class MessageThreadHold final
{
public:
    enum class Outcome
    {
        notNeeded, ///< this is the message thread, or nothing can run there
        held, ///< the message thread waits until release()
        gaveUp, ///< the message thread did not answer within the patience
    };

    MessageThreadHold() = default;
    ~MessageThreadHold();

    MessageThreadHold (const MessageThreadHold&) = delete;
    MessageThreadHold& operator= (const MessageThreadHold&) = delete;

    /** Holds the message thread still, waiting at most `patienceMs` for it to
        come to a stop. */
    Outcome hold (int patienceMs);

    /** Lets a held message thread go on; nothing when none is held. */
    void release();

private:
    struct Gate;
    std::shared_ptr<Gate> gate;
};

} // namespace zarn::events
