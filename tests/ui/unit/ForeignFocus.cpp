/*
 * Takes the X11 input focus off whatever holds it, using a short-lived connection; XSync pushes
 * the request through before closing.
 */
#include "ForeignFocus.h"

#include <X11/Xlib.h>

namespace kelvane::test
{
void focusAwayFromTheProgram()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XSetInputFocus (display, None, RevertToNone, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace kelvane::test
