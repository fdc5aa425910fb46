#include "Stage.h"

#include "FakeInput.h"
#include "support/Pump.h"

#include <cmath>
#include <memory>

namespace zarn::uitest
{
namespace
{
/** Events that cause no framework event (a move between two places
        outside every window) end their wait after this long. */
constexpr int eventWaitMs = 1000;

/** Two presses closer than this in time may make a double-click. */
constexpr double doubleClickGapMs = 450.0;

/** Runs the message loop until every message posted so far has been
    delivered (they are delivered in order): what a click set going through
    change messages has arrived when this returns, however slow the build. */
void deliverPosted()
{
    const auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { *delivered = true; });
    zarn::sim::pumpUntil ([delivered]
                          { return *delivered; },
                          eventWaitMs);
}

} // namespace

/** Counts the mouse events the framework hands to any component. */
class Stage::EventCount final : public juce::MouseListener
{
public:
    int count = 0;

    void mouseMove (const juce::MouseEvent&) override { ++count; }
    void mouseEnter (const juce::MouseEvent&) override { ++count; }
    void mouseExit (const juce::MouseEvent&) override { ++count; }
    void mouseDown (const juce::MouseEvent&) override { ++count; }
    void mouseDrag (const juce::MouseEvent&) override { ++count; }
    void mouseUp (const juce::MouseEvent&) override { ++count; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
};

Stage::Stage (juce::Component& contentToShow, juce::Point<int> screenTopLeft)
    : content (contentToShow),
      input (fake::connect()),
      events (std::make_unique<EventCount>())
{
    juce::Desktop::getInstance().addGlobalMouseListener (events.get());

    // The pointer waits in a corner, away from where windows open.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    fake::moveTo (*input, screen.getX(), screen.getBottom() - 1);

    content.setTopLeftPosition (screenTopLeft);
    content.addToDesktop (0);
    content.setVisible (true);
    runUntil ([this]
              {
                  auto* peer = content.getPeer();
                  if (peer == nullptr)
                      return false;
                  if (! peer->isFocused())
                      peer->grabFocus();
                  return peer->isFocused(); },
              3000);
}

Stage::~Stage()
{
    for (int button = 1; button <= 3; ++button)
        if ((heldButtons & (1 << button)) != 0)
            release (button);
    releaseKeys();

    juce::Desktop::getInstance().removeGlobalMouseListener (events.get());
    content.removeFromDesktop();
}

juce::Point<int> Stage::toScreen (const juce::Component& target, juce::Point<float> local) const
{
    const auto screen = target.localPointToGlobal (local);
    return { (int) std::lround (screen.x), (int) std::lround (screen.y) };
}

void Stage::waitForMouse (int before)
{
    runUntil ([this, before]
              { return events->count > before; },
              eventWaitMs);
}

void Stage::moveTo (const juce::Component& target, juce::Point<float> local)
{
    moveToScreen (toScreen (target, local));
}

void Stage::moveToScreen (juce::Point<int> screen)
{
    const auto from = pointer();
    if (from == screen)
        return;

    auto& desktop = juce::Desktop::getInstance();
    const auto seen = desktop.findComponentAt (from) != nullptr || desktop.findComponentAt (screen) != nullptr;
    const auto before = events->count;
    fake::moveTo (*input, screen.x, screen.y);
    if (seen)
        waitForMouse (before);
}

void Stage::moveBy (int dx, int dy)
{
    const auto before = events->count;
    fake::moveBy (*input, dx, dy);
    waitForMouse (before);
}

void Stage::press (int button)
{
    const auto before = events->count;
    fake::button (*input, button, true);
    heldButtons |= 1 << button;
    lastPressMs = juce::Time::getMillisecondCounterHiRes();
    waitForMouse (before);
}

void Stage::release (int button)
{
    const auto before = events->count;
    fake::button (*input, button, false);
    heldButtons &= ~(1 << button);
    waitForMouse (before);
    deliverPosted();
}

void Stage::avoidDoubleClick()
{
    const auto since = juce::Time::getMillisecondCounterHiRes() - lastPressMs;
    if (since < doubleClickGapMs)
        runFor ((int) std::ceil (doubleClickGapMs - since));
}

void Stage::click (const juce::Component& target, juce::Point<float> local, int button)
{
    const auto at = toScreen (target, local);
    avoidDoubleClick();
    moveToScreen (at);
    press (button);
    release (button);
}

void Stage::click (const juce::Component& target, int button)
{
    click (target, target.getLocalBounds().toFloat().getCentre(), button);
}

void Stage::doubleClick (const juce::Component& target, juce::Point<float> local)
{
    const auto at = toScreen (target, local);
    avoidDoubleClick();
    moveToScreen (at);
    press();
    release();
    press();
    release();
}

void Stage::drag (const juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps, bool releaseAtEnd)
{
    const auto start = toScreen (target, from);
    avoidDoubleClick();
    moveToScreen (start);
    press();
    for (int i = 1; i <= steps; ++i)
        moveTo (target, from + (to - from) * ((float) i / (float) steps));
    if (releaseAtEnd)
        release();
}

void Stage::wheel (const juce::Component& target, juce::Point<float> local, int notches)
{
    moveTo (target, local);
    const auto button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs (notches); ++i)
    {
        const auto before = events->count;
        fake::button (*input, button, true);
        fake::button (*input, button, false);
        waitForMouse (before);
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
        if ((keys.getRawFlags() & flag) != 0 && (heldKeys.getRawFlags() & flag) == 0)
            fake::key (*input, key, true);
    };
    press (juce::ModifierKeys::shiftModifier, fake::Key::shift);
    press (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier, fake::Key::control);
    press (juce::ModifierKeys::altModifier, fake::Key::alt);

    heldKeys = heldKeys.withFlags (keys.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers);
    const auto wanted = heldKeys.getRawFlags();
    runUntil ([wanted]
              { return (juce::ModifierKeys::currentModifiers.getRawFlags() & wanted) == wanted; },
              eventWaitMs);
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

    heldKeys = {};
    runUntil ([held]
              { return (juce::ModifierKeys::currentModifiers.getRawFlags() & held) == 0; },
              eventWaitMs);
}

void Stage::syncKeys()
{
    // Keys reach the program in order: once it has seen Shift go down and
    // up, it has handled every key before it.
    if (heldKeys.isShiftDown())
    {
        runFor (50);
        return;
    }
    fake::key (*input, fake::Key::shift, true);
    runUntil ([]
              { return juce::ModifierKeys::currentModifiers.isShiftDown(); },
              eventWaitMs);
    fake::key (*input, fake::Key::shift, false);
    runUntil ([]
              { return ! juce::ModifierKeys::currentModifiers.isShiftDown(); },
              eventWaitMs);
}

void Stage::type (const juce::String& text)
{
    for (auto c : text)
        fake::character (*input, (char) c);
    syncKeys();
}

void Stage::pressReturn()
{
    fake::key (*input, fake::Key::returnKey, true);
    fake::key (*input, fake::Key::returnKey, false);
    syncKeys();
}

void Stage::pressEscape()
{
    tap (fake::Key::escape);
}

void Stage::tap (fake::Key key)
{
    fake::key (*input, key, true);
    fake::key (*input, key, false);
    syncKeys();
}

void Stage::runFor (int ms)
{
    zarn::sim::pumpFor (ms);
}

bool Stage::runUntil (const std::function<bool()>& done, int timeoutMs)
{
    return zarn::sim::pumpUntil (done, timeoutMs);
}

juce::Image Stage::render (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

juce::File Stage::saveScreenshot (juce::Component& c, const juce::String& name, float scale)
{
    const juce::File folder (KELVANE_SCREENSHOTS);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (render (c, scale), out))
        return {};
    return file;
}

} // namespace zarn::uitest
