#pragma once

// Whether the program under test has handled what the X server sent it.

namespace zarn::uitest
{
/** True when the framework's own connection to the display holds no event it
    has not handled: none in its queue and none waiting on its socket. The
    framework reads and handles its events one after the other in one go, on
    the message thread; once the server has taken some input (fake::sync),
    this turning true means the program has handled every event the input
    caused, or that it caused none. Message thread only. */
bool programHasHandledItsEvents();

} // namespace zarn::uitest
