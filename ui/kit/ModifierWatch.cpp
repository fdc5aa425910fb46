/*
 * Tells listeners when Alt or Shift goes down or up. With an XKB connection, the message loop
 * watches its descriptor, readEvents() stores the newest modifier bits and calls update(). Without
 * one, a timer calls update() and both queries read the framework's modifiers instead. Either way
 * update() compares against the pair last reported, so an event that changes neither key reaches
 * no listener. Server holds a plain reference to the watch that owns it and must not outlive it.
 */
#include "ui/kit/ModifierWatch.h"

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace zarn::ui
{
namespace
{
constexpr int pollMs = 66;
}

#if JUCE_LINUX || JUCE_BSD

// A display connection of its own that hears XKB state changes. The modifier
// bit of Alt is the one the server's modifier map gives Alt_L (as the
// framework finds it), Mod1 where none does.
struct ModifierWatch::Server
{
    static std::shared_ptr<Server> open (ModifierWatch& owner)
    {
        const auto* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == 0)
            return {};

        auto* display = XOpenDisplay (name);
        if (display == nullptr)
            return {};

        // The two version numbers go in as the ones compiled against and may come back changed; a
        // mismatch fails the query and leads to polling.
        int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (! XkbQueryExtension (display, &opcode, &eventBase, &errorBase, &major, &minor)
            || ! XkbSelectEventDetails (display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask))
        {
            XCloseDisplay (display);
            return {};
        }

        auto s = std::shared_ptr<Server> (new Server (owner, display, eventBase));
        // Events report changes only, so a key already held at this point has to be read once
        // here.
        XkbStateRec state {};
        if (XkbGetState (display, XkbUseCoreKbd, &state) == Success)
            s->mods = state.mods;
        XFlush (display);

        // A callback the loop collected before the watch went finds nothing.
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [weak = std::weak_ptr<Server> (s)] (int)
                                                  {
                                                      if (const auto server = weak.lock())
                                                          server->readEvents();
                                                  });
        return s;
    }

    ~Server()
    {
        // Unregister while the display is still open: the descriptor comes from it, and a closed
        // number may be reused by another file.
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }

    void readEvents()
    {
        bool changed = false;
        // Drain the queue fully: events Xlib has already read no longer make the descriptor
        // readable. Several changes in one batch lead to a single update().
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type != xkbEventBase)
                continue;
            // XKB sends its events under one event type; the kind is in xkb_type.
            const auto& xkb = reinterpret_cast<const XkbEvent&> (event);
            if (xkb.any.xkb_type == XkbStateNotify)
            {
                mods = xkb.state.mods;
                changed = true;
            }
        }
        if (changed)
            owner.update();
    }

    bool altDown() const noexcept { return (mods & altMask) != 0; }
    bool shiftDown() const noexcept { return (mods & ShiftMask) != 0; }

private:
    Server (ModifierWatch& o, Display* d, int base) : owner (o), display (d), xkbEventBase (base)
    {
        const auto altLeft = XKeysymToKeycode (display, XK_Alt_L);
        if (auto* map = XGetModifierMapping (display))
        {
            // The map holds eight rows of max_keypermod keycodes. A match in row 3 gives 1 << 3 =
            // 8, which is Mod1Mask. Unused slots hold 0, as does altLeft when no key has the
            // keysym, hence the test for 0.
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int k = 0; k < map->max_keypermod; ++k)
                    if (altLeft != 0 && map->modifiermap[modifier * map->max_keypermod + k] == altLeft)
                        altMask = 1u << modifier;
            XFreeModifiermap (map);
        }
    }

    ModifierWatch& owner;
    Display* const display;
    const int xkbEventBase;
    unsigned int altMask = Mod1Mask;
    unsigned int mods = 0;
};

#else

struct ModifierWatch::Server
{
    static std::shared_ptr<Server> open (ModifierWatch&) { return {}; }
    bool altDown() const noexcept { return false; }
    bool shiftDown() const noexcept { return false; }
};

#endif

ModifierWatch::ModifierWatch()
{
    // The framework connects to the X server first (the order in which a
    // program that uses threads must do it).
    (void) juce::Desktop::getInstance().getDisplays();

    server = Server::open (*this);
    if (server == nullptr)
    {
        poll = std::make_unique<zarn::events::LoopTimer> ([this]
                                                          { update(); });
        poll->start (pollMs);
    }

    // The starting state counts as already reported, so the first message needs a real change.
    altShown = isAltDown();
    shiftShown = isShiftDown();
}

ModifierWatch::~ModifierWatch() = default;

bool ModifierWatch::isAltDown() const
{
    return server != nullptr ? server->altDown() : juce::ModifierKeys::currentModifiers.isAltDown();
}

bool ModifierWatch::isShiftDown() const
{
    return server != nullptr ? server->shiftDown() : juce::ModifierKeys::currentModifiers.isShiftDown();
}

void ModifierWatch::update()
{
    const auto alt = isAltDown();
    const auto shift = isShiftDown();
    if (alt == altShown && shift == shiftShown)
        return;
    // Stored before the message goes out, so a listener that calls update() again does not set off
    // a second round.
    altShown = alt;
    shiftShown = shift;
    sendSynchronousChangeMessage();
}

} // namespace zarn::ui
