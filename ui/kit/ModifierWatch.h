#pragma once

// Which of Alt and Shift are held, for the keys and pages that change what
// they show while one is (the dice keys' reset signs, the unit strip's load
// keys, the tools panel's set-only hint), told the moment it changes.
//
// On X11 it listens to the X server's keyboard state through the XKB
// extension on a connection of its own, in the message loop's poll: the
// server says when a modifier goes down or up, anywhere on the display (as a
// query of the pointer's state would), and nothing is asked or polled while
// nothing changes. Where that is not available (no X display, no XKB) it
// looks at the framework's last known modifiers every 66 ms, which asks the
// X server nothing.
//
// The server's state is the system's own: a key let go while another program
// had the focus counts as let go, although the framework's last known
// modifiers (the keys that reached this program's windows) may still hold it.
// One instance serves the process: hold it through a
// juce::SharedResourcePointer. Message thread only; listeners are told
// synchronously.

#include "core/events/LoopTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zarn::ui
{
class ModifierWatch final : public juce::ChangeBroadcaster
{
public:
    ModifierWatch();
    ~ModifierWatch() override;

    [[nodiscard]] bool isAltDown() const;
    [[nodiscard]] bool isShiftDown() const;

    /** Whether it hears the X server's keyboard state (else it polls the
        framework's last known modifiers). */
    [[nodiscard]] bool hearsTheServer() const noexcept { return server != nullptr; }

    /** Looks again now and tells the listeners when anything changed. */
    void update();

private:
    struct Server;

    std::shared_ptr<Server> server;
    std::unique_ptr<zarn::events::LoopTimer> poll;
    bool altShown = false, shiftShown = false;

    JUCE_DECLARE_NON_COPYABLE (ModifierWatch)
};

} // namespace zarn::ui
