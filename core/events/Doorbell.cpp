#include "core/events/Doorbell.h"

#include "core/events/WatchedDescriptor.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#endif

namespace zarn::events
{
#if JUCE_LINUX || JUCE_BSD

struct Doorbell::Shared final : WatchedDescriptor
{
    explicit Shared (Doorbell& d) : WatchedDescriptor (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)), owner (&d) {}

    void readable() override
    {
        std::uint64_t count = 0;
        if (::read (fd, &count, sizeof (count)) != (ssize_t) sizeof (count))
            return;
        // The owner cannot go between the look and the call: its destructor
        // waits for the call (or, in the call itself, goes through).
        const std::lock_guard<std::recursive_mutex> calling (ownerLock);
        if (auto* d = owner)
            d->callback();
    }

    void disown()
    {
        const std::lock_guard<std::recursive_mutex> calling (ownerLock);
        owner = nullptr;
    }

    std::recursive_mutex ownerLock;
    Doorbell* owner; // guarded by ownerLock
    std::atomic<bool> pending { false };
};

Doorbell::Doorbell (std::function<void()> onRing) : callback (std::move (onRing)), shared (std::make_shared<Shared> (*this))
{
    shared->startWatching();
}

Doorbell::~Doorbell()
{
    shared->disown();
    shared->stopWatching();
}

void Doorbell::ring() noexcept
{
    if (shared->pending.exchange (true) || shared->fd < 0)
        return;
    const std::uint64_t one = 1;
    (void) ::write (shared->fd, &one, sizeof (one));
}

#else

struct Doorbell::Shared final : juce::AsyncUpdater
{
    explicit Shared (Doorbell& d) : owner (d) {}
    void handleAsyncUpdate() override { owner.callback(); }

    Doorbell& owner;
    std::atomic<bool> pending { false };
};

Doorbell::Doorbell (std::function<void()> onRing) : callback (std::move (onRing)), shared (std::make_shared<Shared> (*this)) {}

Doorbell::~Doorbell()
{
    shared->cancelPendingUpdate();
}

void Doorbell::ring() noexcept
{
    if (! shared->pending.exchange (true))
        shared->triggerAsyncUpdate();
}

#endif

void Doorbell::answer() noexcept
{
    // What the owner reads next must not be read before the doorbell is free
    // again: a ring made after that read finds it free and writes.
    shared->pending.store (false);
    std::atomic_thread_fence (std::memory_order_seq_cst);
}

void Doorbell::hold() noexcept
{
    shared->pending.store (true);
}

bool Doorbell::isPending() const noexcept
{
    return shared->pending.load();
}

} // namespace zarn::events
