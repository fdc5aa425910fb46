// Looks at the framework's own display connection, which its public headers
// show only with Xlib's. Built without the test program's precompiled header,
// which holds the framework's headers without Xlib's.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ProgramEvents.h"

namespace juce
{
/** The framework's hidden window for its own messages; it drops whatever
    else reaches it. */
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace zarn::uitest
{
bool programHasHandledItsEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return true;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (XEventsQueued (display, QueuedAfterReading) == 0)
        return true;

    // Events wait in the connection's queue. The framework reads it when its
    // socket has something to read, and an event read while it waited for a
    // reply (or by the look above) has left the socket: a message to its own
    // hidden window gives the socket something, and the framework reads the
    // whole queue with it.
    static const auto wake = XInternAtom (display, "KELVANE_TEST_WAKE", False);
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = juce::juce_messageWindowHandle;
    message.xclient.message_type = wake;
    message.xclient.format = 32;
    XSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &message);
    XFlush (display);
    return false;
}

} // namespace zarn::uitest
