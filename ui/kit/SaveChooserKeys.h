#pragma once

// The framework's own file chooser (shown where the desktop offers none of
// its own) gives the keys to its window rather than to its name box: a name
// typed at once would go nowhere, and Return would save under the name the
// chooser offers. Every save chooser of the program, once launched, has its
// name box take the keys whenever its window has them, the name offered all
// selected, so that typing a name and Return saves under that name.
//
// Message thread only.

namespace zarn::ui
{
/** Makes the name box of the framework's save chooser now open take the
    keys (now, and whenever its window is activated again). Nothing for a
    chooser of the desktop's own, or an open chooser. */
void nameBoxTakesTheKeys();

} // namespace zarn::ui
