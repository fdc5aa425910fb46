#pragma once

// Another program takes the keyboard focus: the test display's focus moves
// to no window at all, as when the user switches to some other application.
// Kept apart from the framework's headers: Xlib's macros clash with its names.

namespace kelvane::test
{
void focusAwayFromTheProgram();
}
