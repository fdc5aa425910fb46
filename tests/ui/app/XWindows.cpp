/*
 * Looks at and steers another program's windows over Xlib. The functions called from outside each
 * open a connection of their own and drop it on return, so the state they share is what the X
 * server holds: windows, atoms and input focus. Without a display they return an empty list or 0,
 * or do nothing. findByTitle supplies the window ids that askToClose and activate take.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace zarn::uitest::xwindows
{
namespace
{
using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

DisplayPtr open()
{
    return DisplayPtr (XOpenDisplay (nullptr), &XCloseDisplay);
}

/** The window's title: _NET_WM_NAME, else WM_NAME, in whatever text type the
    program wrote it. */
std::string titleOf (Display* display, ::Window window)
{
    for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
        // AnyPropertyType accepts both STRING and UTF8_STRING.
        if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data)
                == Success
            && data != nullptr)
        {
            // The item count is a byte count only when format is 8; other formats give an empty
            // title, and the next property is tried.
            std::string title (reinterpret_cast<const char*> (data), format == 8 ? items : 0);
            XFree (data);
            if (! title.empty())
                return title;
        }
    }
    return {};
}
} // namespace

std::vector<Window> findByTitle (const std::string& title)
{
    std::vector<Window> found;
    auto display = open();
    if (display == nullptr)
        return found;

    ::Window root = DefaultRootWindow (display.get()), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display.get(), root, &root, &parent, &children, &count) == 0)
        return found;

    // These are direct children of the root, so the x and y read below are screen positions.
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (titleOf (display.get(), children[i]) == title && XGetWindowAttributes (display.get(), children[i], &attributes) != 0
            && attributes.map_state == IsViewable)
            found.push_back ({ children[i], attributes.x, attributes.y, attributes.width, attributes.height });
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

void prepareCloseRequests()
{
    if (auto display = open())
    {
        // Passing False for only_if_exists is what creates a missing atom.
        XInternAtom (display.get(), "WM_PROTOCOLS", False);
        XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
        XSync (display.get(), False);
    }
}

void askToClose (unsigned long window)
{
    auto display = open();
    if (display == nullptr)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent (display.get(), window, False, NoEventMask, &event);
    XSync (display.get(), False);
}

void activate (unsigned long window)
{
    if (auto display = open())
    {
        // X demands a viewable window here, which findByTitle's results were when found.
        XSetInputFocus (display.get(), window, RevertToPointerRoot, CurrentTime);
        XSync (display.get(), False);
    }
}

unsigned long focused()
{
    auto display = open();
    if (display == nullptr)
        return 0;
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus (display.get(), &window, &revert);
    return window;
}

std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    auto display = open();
    if (display == nullptr || width <= 0 || height <= 0)
        return pixels;

    auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) width * (size_t) height);
    // Row by row means that with width 4 the pixel at row 2, column 1 lands at index 9. The mask
    // keeps the low 24 bits: 0xff123456 becomes 0x123456.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);
    XDestroyImage (image);
    return pixels;
}

} // namespace zarn::uitest::xwindows
