#pragma once

// A doorbell: any thread, the audio thread included, wakes the message thread
// to look at something it left (a queue entry, a changed flag).
//
// ring() takes no lock, allocates nothing and waits for nothing: while a ring
// is unanswered further rings cost one atomic exchange; the first one writes
// to an event file descriptor that the message loop's poll watches. On the
// message thread the owner answers a ring (answer()) before it looks at what
// was left, so that anything left after that rings again; it may also hold
// the doorbell (hold()) while it looks on its own anyway, so that rings in
// that time cost nothing at all. Where the message loop is another one, a
// ring posts a message instead (not real-time safe there).
//
// Answer and hold it on the message thread; the callback runs there. It may
// be made and destroyed on another thread (a host's); destroyed there, it
// waits for a call that runs at that moment to end (so the callback must not
// wait for that thread). No thread may ring once the doorbell is gone.

#include <atomic>
#include <functional>
#include <memory>

namespace zarn::events
{
class Doorbell final
{
public:
    /** `onRing` runs on the message thread after a ring; the doorbell is
        still unanswered then. */
    explicit Doorbell (std::function<void()> onRing);
    ~Doorbell();

    Doorbell (const Doorbell&) = delete;
    Doorbell& operator= (const Doorbell&) = delete;

    /** Any thread, real-time safe. */
    void ring() noexcept;

    /** Message thread: later rings wake it again. */
    void answer() noexcept;
    /** Message thread: rings do nothing until answer(). */
    void hold() noexcept;

    /** Whether a ring (or hold) waits for answer(). Any thread. */
    [[nodiscard]] bool isPending() const noexcept;

private:
    struct Shared;

    std::function<void()> callback;
    std::shared_ptr<Shared> shared;
};

} // namespace zarn::events
