#pragma once

// Real input for the private display, through the X server's XTEST extension:
// the server moves its pointer and presses its buttons and keys as a user
// would, and the program under test receives ordinary X events. The calls
// only queue their input; sync sends what is queued in one go (so that, for
// example, a press and its release reach the program together, as from a
// quick hand) and returns once the server has handled it and passed the
// events it caused to the programs (they may still wait in a program's queue
// until its message loop runs).
//
// Kept apart from the framework's headers: Xlib's macros clash with its names.

#include <memory>
#include <utility>

namespace zarn::uitest::fake
{
enum class Key
{
    shift,
    control,
    alt,
    returnKey,
    escape,
    left,
    right,
    up,
    down,
    deleteKey,
    backspace
};

/** Prepares Xlib as a plug-in host would: thread support, and protocol
    errors ignored (the framework's windows ask for window-manager properties
    that a bare server does not have). Call first, before any other X call. */
void prepareXlib();

/** An open connection to the display named by DISPLAY; the calls below need
    one to be held. */
class Connection;
std::shared_ptr<Connection> connect();

void moveTo (Connection&, int x, int y);
void moveBy (Connection&, int dx, int dy);

/** Button 1 is the left, 3 the right; 4 and 5 turn the wheel up and down. */
void button (Connection&, int number, bool down);

void key (Connection&, Key, bool down);

/** Presses and releases the key of a digit, a lower-case letter, a space,
    "-" or ".". */
void character (Connection&, char c);

/** Sends what the calls before it queued, in one go; returns once the server
    has handled it and has written the events it caused to the programs'
    connections. */
void sync (Connection&);

/** Where the server's pointer is, in screen pixels. */
std::pair<int, int> pointer (Connection&);

} // namespace zarn::uitest::fake
