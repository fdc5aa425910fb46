/*
 * Drives a component on the test display as a user would. The constructor puts it on the desktop
 * and waits for its focus; the input methods turn positions in a component into screen points and
 * queue fake X input. Input is followed by handled(), which waits for the server and then the
 * program, so that a test's next line sees the effect. pressButton() only queues, and its callers
 * finish with pressed(). heldButtons, heldKeys and lastPressMs carry state from call to call, and
 * the destructor lets go of what is still held.
 */
#include "Stage.h"

#include "FakeInput.h"
#include "Menus.h"
#include "ProgramEvents.h"
#include "support/Pump.h"

#include <cmath>

namespace zarn::uitest
{
namespace
{
/** The limit (on an idle machine) of the wait for the program to handle
    what an input call sent it. It only decides when a stuck program is
    given up on. */
constexpr int handlingLimitMs = 10000;

/** Two presses closer than this in time may make a double-click. */
constexpr double doubleClickGapMs = 450.0;

/** The popup menu under a screen point (on the desktop or inside a
    window), or null. */
juce::Component* menuAt (juce::Point<int> screen)
{
    // The search gives the innermost component, which can be a row inside the menu, so the walk
    // goes up through its parents.
    for (auto* c = juce::Desktop::getInstance().findComponentAt (screen); c != nullptr; c = c->getParentComponent())
        if (c->getName() == "menu")
            return c;
    return nullptr;
}

} // namespace

// The component is used, not owned: it must outlive the Stage, whose destructor takes it off the
// desktop.
Stage::Stage (juce::Component& contentToShow, juce::Point<int> screenTopLeft)
    : content (contentToShow),
      input (fake::connect())
{
    // The pointer waits in a corner, away from where windows open.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    // getBottom() is one past the last row: on a screen of 1600 x 1000 at the origin the pointer
    // goes to (0, 999).
    fake::moveTo (*input, screen.getX(), screen.getBottom() - 1);
    handled();

    content.setTopLeftPosition (screenTopLeft);
    content.addToDesktop (0);
    content.setVisible (true);
    // A window can take the focus only once the server shows it, so each round asks again until
    // the peer reports it.
    runUntil ([this]
              {
                  auto* peer = content.getPeer();
                  if (peer == nullptr)
                      return false;
                  if (! peer->isFocused())
                      peer->grabFocus();
                  return peer->isFocused(); });
    handled();
}

Stage::~Stage()
{
    // Button n has bit n: 2 for button 1, 8 for button 3. The server would keep a button or key
    // down for whatever uses the display next, so they are let go while the window still exists.
    for (int button = 1; button <= 3; ++button)
        if ((heldButtons & (1 << button)) != 0)
            release (button);
    releaseKeys();

    content.removeFromDesktop();
}

juce::Point<int> Stage::toScreen (const juce::Component& target, juce::Point<float> local) const
{
    const auto screen = target.localPointToGlobal (local);
    // Rounds to the nearest pixel: 99.6 becomes 100, where a plain cast would give 99.
    return { (int) std::lround (screen.x), (int) std::lround (screen.y) };
}

void Stage::handled()
{
    // The order matters. After the sync the events have been written to the program's connection,
    // the pump then lets the program handle them, and last come the messages that this handling
    // posted.
    fake::sync (*input);
    zarn::sim::pumpUntil (programHasHandledItsEvents, handlingLimitMs);
    zarn::sim::deliverPosted (handlingLimitMs);
}

void Stage::moveTo (const juce::Component& target, juce::Point<float> local)
{
    moveToScreen (toScreen (target, local));
}

void Stage::moveToScreen (juce::Point<int> screen)
{
    // A component that came under a resting pointer gets no motion from this call.
    if (pointer() == screen)
        return;
    fake::moveTo (*input, screen.x, screen.y);
    handled();
}

void Stage::moveBy (int dx, int dy)
{
    fake::moveBy (*input, dx, dy);
    handled();
}

void Stage::waitUntilAMenuUnderThePointerTakesClicks()
{
    auto* menu = menuAt (pointer());
    if (menu == nullptr)
        return;
    // After the framework's rule, with room for the two counters' rounding.
    const auto from = menuFirstSeen (*menu) + menuDeafMs + 20;
    // A menu first seen at 1000 takes the press once the counter is past 1270. Pumping can close
    // and delete the menu, so it is not touched after its time was read.
    while (juce::Time::getMillisecondCounter() <= from)
        zarn::sim::pumpFor (5);
}

void Stage::pressButton (int button)
{
    // Has to come before the press is queued: it asks for the pointer, and that round trip would
    // send the press ahead of the release a caller wants to add.
    waitUntilAMenuUnderThePointerTakesClicks();
    fake::button (*input, button, true);
    heldButtons |= 1 << button;
}

void Stage::pressed()
{
    handled();
    // Taken once the server has handled the press: the framework times
    // double-clicks by the server's clock.
    lastPressMs = juce::Time::getMillisecondCounterHiRes();
}

void Stage::press (int button)
{
    pressButton (button);
    pressed();
}

void Stage::release (int button)
{
    fake::button (*input, button, false);
    heldButtons &= ~(1 << button);
    handled();
}

void Stage::avoidDoubleClick()
{
    const auto since = juce::Time::getMillisecondCounterHiRes() - lastPressMs;
    // With the last press 120.5 ms ago, 329.5 ms are left and the pump runs for 330.
    if (since < doubleClickGapMs)
        zarn::sim::pumpFor ((int) std::ceil (doubleClickGapMs - since));
}

void Stage::click (const juce::Component& target, juce::Point<float> local, int button)
{
    // Worked out before the waits below, which run messages that may move or delete the target.
    const auto at = toScreen (target, local);
    avoidDoubleClick();
    moveToScreen (at);
    // Down and up go together, as from a quick hand: the framework takes a
    // press held longer than 300 ms for the start of a drag.
    pressButton (button);
    fake::button (*input, button, false);
    heldButtons &= ~(1 << button);
    pressed();
}

void Stage::click (const juce::Component& target, int button)
{
    click (target, target.getLocalBounds().toFloat().getCentre(), button);
}

void Stage::doubleClick (const juce::Component& target, juce::Point<float> local)
{
    doubleClickAt (toScreen (target, local));
}

void Stage::doubleClickAt (juce::Point<int> at)
{
    // Keeps an earlier click from counting as the first of these two.
    avoidDoubleClick();
    moveToScreen (at);
    // All four together: a busy machine must not stretch them apart beyond
    // the double-click time.
    pressButton (1);
    fake::button (*input, 1, false);
    // Queued directly, not through pressButton(), whose look at the pointer would send the first
    // click on its own.
    fake::button (*input, 1, true);
    fake::button (*input, 1, false);
    heldButtons &= ~(1 << 1);
    pressed();
}

void Stage::drag (const juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps, bool releaseAtEnd)
{
    const auto start = toScreen (target, from);
    avoidDoubleClick();
    moveToScreen (start);
    press();
    // Four steps from 0 to 100 go to 25, 50, 75 and 100, so the last lands on the end point. Each
    // move is handled before the next, so the program sees a path, not one jump. The point is
    // converted anew through target, which must therefore live through the drag; if the drag moves
    // it, the screen points shift along.
    for (int i = 1; i <= steps; ++i)
        moveTo (target, from + (to - from) * ((float) i / (float) steps));
    if (releaseAtEnd)
        release();
}

void Stage::wheel (const juce::Component& target, juce::Point<float> local, int notches)
{
    moveTo (target, local);
    const auto button = notches > 0 ? 4 : 5;
    // Each notch is handled by itself: -3 gives three separate turns down, and 0 only moves the
    // pointer. These buttons stay out of heldButtons and lastPressMs.
    for (int i = 0; i < std::abs (notches); ++i)
    {
        fake::button (*input, button, true);
        fake::button (*input, button, false);
        handled();
    }
}

juce::Point<int> Stage::pointer() const
{
    const auto [x, y] = fake::pointer (*input);
    return { x, y };
}

void Stage::holdKeys (juce::ModifierKeys keys)
{
    const auto press = [this, keys] (int flag, fake::Key key)
    {
        // A key already down is not pressed again. Either of the control and command flags stands
        // for the one Control key.
        if ((keys.getRawFlags() & flag) != 0 && (heldKeys.getRawFlags() & flag) == 0)
            fake::key (*input, key, true);
    };
    press (juce::ModifierKeys::shiftModifier, fake::Key::shift);
    press (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier, fake::Key::control);
    press (juce::ModifierKeys::altModifier, fake::Key::alt);

    // withFlags adds to what is held: Shift in one call and Control in the next leaves both down
    // until releaseKeys(). The mask drops mouse button flags, which have no key to release.
    heldKeys = heldKeys.withFlags (keys.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers);
    handled();
}

void Stage::releaseKeys()
{
    const auto held = heldKeys.getRawFlags();
    if (held == 0)
        return;
    if ((held & juce::ModifierKeys::shiftModifier) != 0)
        fake::key (*input, fake::Key::shift, false);
    if ((held & (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier)) != 0)
        fake::key (*input, fake::Key::control, false);
    if ((held & juce::ModifierKeys::altModifier) != 0)
        fake::key (*input, fake::Key::alt, false);

    // Cleared so that a second call, such as the destructor's, sends no further releases.
    heldKeys = {};
    handled();
}

void Stage::type (const juce::String& text)
{
    // The whole text is queued first and then sent in one go; each character must be one that
    // character() has a key for.
    for (auto c : text)
        fake::character (*input, (char) c);
    handled();
}

void Stage::pressReturn()
{
    tap (fake::Key::returnKey);
}

void Stage::pressEscape()
{
    tap (fake::Key::escape);
}

void Stage::tap (fake::Key key)
{
    // Both go out together, so the key is not held long enough to repeat.
    fake::key (*input, key, true);
    fake::key (*input, key, false);
    handled();
}

void Stage::runFor (int ms)
{
    zarn::sim::pumpSpell (ms);
}

bool Stage::runUntil (const std::function<bool()>& done, int timeoutMs)
{
    return zarn::sim::pumpUntil (done, timeoutMs);
}

bool Stage::settle()
{
    return zarn::sim::deliverPosted (handlingLimitMs);
}

juce::Image Stage::render (juce::Component& c, float scale)
{
    // Paints the component into an image instead of reading the screen, so windows over it do not
    // show. At scale 2 a component of 100 x 50 gives 200 x 100 pixels.
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

juce::File Stage::saveScreenshot (juce::Component& c, const juce::String& name, float scale)
{
    const juce::File folder (KELVANE_SCREENSHOTS);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream writes on at the end of an existing file, so an older picture has to go
    // first.
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // An empty File tells the caller that nothing usable was written.
    if (! out.openedOk() || ! png.writeImageToStream (render (c, scale), out))
        return {};
    return file;
}

} // namespace zarn::uitest
