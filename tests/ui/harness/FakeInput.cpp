/*
 * Turns calls into XTEST requests on one shared Xlib connection. connect() hands out that
 * connection, and the input functions queue their events on it without waiting for the server.
 * sync() sends the queue and waits until it is handled; pointer() needs an answer, so it makes a
 * round trip too. prepareXlib() has to run before the first connect(), because XInitThreads must
 * come before other Xlib calls.
 */
#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <stdexcept>

namespace zarn::uitest::fake
{
// Owns one Display from construction to destruction; copying is deleted because a copy would close
// the same display twice.
class Connection
{
public:
    Connection()
        : display (XOpenDisplay (nullptr))
    {
        // A constructor that throws runs no destructor, so XCloseDisplay never gets the null
        // display.
        if (display == nullptr)
            throw std::runtime_error ("cannot open the test display");
    }

    ~Connection() { XCloseDisplay (display); }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    Display* const display;
};

void prepareXlib()
{
    XInitThreads();
    // Replaces Xlib's default handler, which prints the error and exits the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      { return 0; });
}

std::shared_ptr<Connection> connect()
{
    // Only a weak reference stays here: holders at the same time share one connection, and so one
    // ordered queue of requests. The display closes when the last holder lets go, and a later call
    // opens a new one.
    static std::weak_ptr<Connection> shared;
    auto held = shared.lock();
    if (held == nullptr)
    {
        held = std::make_shared<Connection>();
        shared = held;
    }
    return held;
}

void moveTo (Connection& c, int x, int y)
{
    // Screen -1 is the one the pointer is on. The last argument is a delay in milliseconds, and
    // CurrentTime is 0, so the server acts at once.
    XTestFakeMotionEvent (c.display, -1, x, y, CurrentTime);
}

void moveBy (Connection& c, int dx, int dy)
{
    XTestFakeRelativeMotionEvent (c.display, dx, dy, CurrentTime);
}

void button (Connection& c, int number, bool down)
{
    XTestFakeButtonEvent (c.display, static_cast<unsigned> (number), down ? True : False, CurrentTime);
}

namespace
{
void pressSym (Connection& c, KeySym sym, bool down)
{
    // XTEST takes keycodes, not symbols. No modifier is pressed along with the key, so a symbol
    // that needs Shift arrives as the key's unshifted one.
    const auto code = XKeysymToKeycode (c.display, sym);
    XTestFakeKeyEvent (c.display, code, down ? True : False, CurrentTime);
}

} // namespace

void key (Connection& c, Key k, bool down)
{
    switch (k)
    {
        case Key::shift:
            pressSym (c, XK_Shift_L, down);
            break;
        case Key::control:
            pressSym (c, XK_Control_L, down);
            break;
        case Key::alt:
            pressSym (c, XK_Alt_L, down);
            break;
        case Key::returnKey:
            pressSym (c, XK_Return, down);
            break;
        case Key::escape:
            pressSym (c, XK_Escape, down);
            break;
        case Key::left:
            pressSym (c, XK_Left, down);
            break;
        case Key::right:
            pressSym (c, XK_Right, down);
            break;
        case Key::up:
            pressSym (c, XK_Up, down);
            break;
        case Key::down:
            pressSym (c, XK_Down, down);
            break;
        case Key::deleteKey:
            pressSym (c, XK_Delete, down);
            break;
        case Key::backspace:
            pressSym (c, XK_BackSpace, down);
            break;
    }
}

void character (Connection& c, char ch)
{
    // Latin-1 keysyms equal their characters.
    pressSym (c, static_cast<KeySym> (static_cast<unsigned char> (ch)), true);
    pressSym (c, static_cast<KeySym> (static_cast<unsigned char> (ch)), false);
}

void sync (Connection& c)
{
    // The server writes the events a request causes to the other programs'
    // connections after it has handled the request, in the same round as
    // the reply to the first sync, possibly just after it. It reads the
    // second sync only in a later round: its reply comes after those writes.
    XSync (c.display, False);
    XSync (c.display, False);
}

std::pair<int, int> pointer (Connection& c)
{
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Waiting for the reply also sends whatever was queued before, which would split a press from
    // a release still to be queued.
    XQueryPointer (c.display, DefaultRootWindow (c.display), &root, &child, &x, &y, &wx, &wy, &mask);
    return { x, y };
}

} // namespace zarn::uitest::fake
