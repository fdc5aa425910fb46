#pragma once

// A look at another program's windows on the test display, through Xlib: find
// its top-level windows by title, ask one to close as a window manager would
// (WM_DELETE_WINDOW), and copy what the screen shows. Kept apart from the
// framework's headers: Xlib's macros clash with its names.

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::uitest::xwindows
{
struct Window
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

/** The mapped top-level windows titled `title`, on the display named by
    DISPLAY. */
std::vector<Window> findByTitle (const std::string& title);

/** Creates the atoms of the close request on the display. A program looks
    them up when it starts and ignores the request when they did not exist
    then; a window manager has always made them, a bare test display has not. */
void prepareCloseRequests();

/** Sends the window the close request a window manager sends when the user
    clicks its close box. */
void askToClose (unsigned long window);

/** Gives the window the keys, as a window manager does when it makes a
    window the active one (a bare test display has no window manager). */
void activate (unsigned long window);

/** The window that has the keys (0 for none). */
unsigned long focused();

/** The screen's pixels in an area, as 0xRRGGBB values row by row; empty when
    the area cannot be read. */
std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height);

} // namespace zarn::uitest::xwindows
