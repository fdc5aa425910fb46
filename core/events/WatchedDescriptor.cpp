/*
 * Closes its descriptor on destruction and routes every change to the watch through one helper,
 * which runs the change at once or posts it to the message thread. A count of posted changes keeps
 * them in order. Outside Linux and BSD, starting, stopping and closing do nothing.
 */
#include "core/events/WatchedDescriptor.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <unistd.h>
#endif

namespace zarn::events
{
WatchedDescriptor::WatchedDescriptor (int descriptor) noexcept : fd (descriptor) {}

WatchedDescriptor::~WatchedDescriptor()
{
#if JUCE_LINUX || JUCE_BSD
    if (fd >= 0)
        ::close (fd);
#endif
}

template <typename Change>
void WatchedDescriptor::onMessageThread (Change&& change)
{
    // A change posted earlier must come first, so while one waits this one
    // is posted behind it.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // With a start from another thread still queued, posted is 1, so a stop made on the message
    // thread queues too and cannot unregister before the register has run.
    if (mm == nullptr || (mm->isThisTheMessageThread() && posted.load() == 0))
    {
        change();
        return;
    }

    posted.fetch_add (1);
    const auto ran = juce::MessageManager::callAsync ([self = shared_from_this(), change]
                                                      {
                                                          change();
                                                          self->posted.fetch_sub (1);
                                                      });
    // Nothing was queued, so no lambda will lower the count: it is lowered here and the change
    // runs on this thread.
    if (! ran)
    {
        posted.fetch_sub (1);
        change();
    }
}

void WatchedDescriptor::startWatching()
{
#if JUCE_LINUX || JUCE_BSD
    if (fd < 0)
        return;
    onMessageThread ([weak = std::weak_ptr<WatchedDescriptor> (shared_from_this()), descriptor = fd]
                     {
                         juce::LinuxEventLoop::registerFdCallback (descriptor, [weak] (int)
                                                                   {
                                                                       // The weak pointer lets a registration outlive the
                                                                       // object; locking it keeps the object alive during
                                                                       // the call.
                                                                       if (const auto watched = weak.lock())
                                                                           watched->readable();
                                                                   });
                     });
#endif
}

void WatchedDescriptor::stopWatching()
{
#if JUCE_LINUX || JUCE_BSD
    if (fd < 0)
        return;
    // Held until the loop no longer watches it: only then may it close.
    onMessageThread ([self = shared_from_this()]
                     { juce::LinuxEventLoop::unregisterFdCallback (self->fd); });
#endif
}

} // namespace zarn::events
