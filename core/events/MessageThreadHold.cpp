#include "core/events/MessageThreadHold.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn::events
{
// The framework's own lock of the message manager: the message thread waits
// inside a message of the framework's until it is let go, and the framework
// takes this thread for the one that holds it (its checks for the message
// thread pass here meanwhile).
struct MessageThreadHold::Gate
{
    juce::MessageManager::Lock lock;
};

MessageThreadHold::~MessageThreadHold()
{
    release();
}

MessageThreadHold::Outcome MessageThreadHold::hold (int patienceMs)
{
    if (gate != nullptr)
        return Outcome::held;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
        return Outcome::notNeeded;

    // The framework's lock waits for ever; past the patience it is called
    // off from beside it.
    auto waiting = std::make_shared<Gate>();
    std::mutex mutex;
    std::condition_variable settledChanged;
    bool settled = false;
    std::atomic<bool> calledOff { false };
    std::thread patience ([&]
                          {
                              std::unique_lock<std::mutex> lock (mutex);
                              if (! settledChanged.wait_for (lock, std::chrono::milliseconds (patienceMs), [&] { return settled; }))
                              {
                                  calledOff.store (true);
                                  waiting->lock.abort();
                              }
                          });
    const bool entered = waiting->lock.tryEnter();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        settled = true;
    }
    settledChanged.notify_one();
    patience.join();

    if (! entered)
        return calledOff.load() ? Outcome::gaveUp : Outcome::notNeeded; // else the loop was told to stop: it runs no message any more
    gate = std::move (waiting);
    return Outcome::held;
}

void MessageThreadHold::release()
{
    if (gate == nullptr)
        return;
    gate->lock.exit();
    gate.reset();
}

} // namespace zarn::events
