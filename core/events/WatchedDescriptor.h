#pragma once

// A file descriptor the message loop's poll watches (Linux), with what to do
// when it becomes readable. The framework's run loop holds its lock while it
// sleeps in poll, so a descriptor is added and removed only on the message
// thread: called from another thread (a host may create and destroy a plug-in
// on one of its own), the change is posted to the message thread. The
// descriptor stays open until it is no longer watched and nothing holds it,
// so a callback the loop collected just before it went still finds it.
//
// The base of LoopTimer's and Doorbell's descriptors; not for other use.

#include <atomic>
#include <memory>

namespace zarn::events
{
class WatchedDescriptor : public std::enable_shared_from_this<WatchedDescriptor>
{
public:
    /** Takes ownership of fd (closed when the last holder goes); a negative
        fd is never watched. */
    explicit WatchedDescriptor (int fd) noexcept;
    virtual ~WatchedDescriptor();

    WatchedDescriptor (const WatchedDescriptor&) = delete;
    WatchedDescriptor& operator= (const WatchedDescriptor&) = delete;

    /** Any thread: the message loop watches it from now on (or from when
        the message thread has taken the posted change). */
    void startWatching();
    /** Any thread: the message loop stops watching it. */
    void stopWatching();

    const int fd;

protected:
    /** Message thread: fd is readable. */
    virtual void readable() = 0;

private:
    template <typename Change>
    void onMessageThread (Change&&);

    std::atomic<int> posted { 0 };
};

} // namespace zarn::events
