#include "core/events/MessageThreadHold.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace zarn::events
{
struct MessageThreadHold::Gate
{
    enum State
    {
        posted,
        holding,
        givenUp
    };

    std::atomic<int> state { posted };
    juce::WaitableEvent arrived, letGo;
};

/** Waits on the message thread until let go; does nothing when the thread
    that posted it gave up waiting first. */
struct MessageThreadHold::Stand final : juce::MessageManager::MessageBase
{
    explicit Stand (std::shared_ptr<Gate> g) : gate (std::move (g)) {}

    void messageCallback() override
    {
        int expected = Gate::posted;
        if (! gate->state.compare_exchange_strong (expected, Gate::holding))
            return;
        gate->arrived.signal();
        gate->letGo.wait (-1);
    }

    const std::shared_ptr<Gate> gate;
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
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
        return Outcome::notNeeded;

    auto waiting = std::make_shared<Gate>();
    if (! (new Stand (waiting))->post())
        return Outcome::notNeeded; // the loop was told to stop: it runs no message any more

    if (! waiting->arrived.wait (patienceMs))
    {
        int expected = Gate::posted;
        if (waiting->state.compare_exchange_strong (expected, Gate::givenUp))
            return Outcome::gaveUp;
        waiting->arrived.wait (-1); // it took the message just now
    }
    gate = std::move (waiting);
    return Outcome::held;
}

void MessageThreadHold::release()
{
    if (gate == nullptr)
        return;
    gate->letGo.signal();
    gate.reset();
}

} // namespace zarn::events
