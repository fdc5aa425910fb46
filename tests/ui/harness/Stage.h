#pragma once

// The UI tests' stage: puts a component on a window of its own on the test
// program's private display and drives it with real input. The mouse and the
// keys go through the X server (XTEST), so every event reaches the component
// as it would from a user: through the window's peer, the framework's mouse
// sources (drags, double-clicks, unbounded movement, the component under the
// pointer) and the focused component's key handling.
//
// Use:
//
//     TEST (SomeComponent, DoesWhatItShould)
//     {
//         MyComponent c;
//         c.setSize (300, 200);
//         zarn::uitest::Stage stage (c);            // shown at (40, 40)
//
//         stage.click (c.key, { 10, 10 });         // left button, key-local point
//         stage.drag (c.box, { 20, 10 }, { 20, 0 }); // press, 5 moves, release
//         stage.holdKeys (juce::ModifierKeys::altModifier);
//         ASSERT_TRUE (stage.runUntil ([&] { return c.showsResetSign(); }));
//         stage.releaseKeys();
//
//         auto image = zarn::uitest::Stage::render (c);
//         EXPECT_EQ (image.getPixelAt (5, 5), expected);
//         zarn::uitest::Stage::saveScreenshot (c, "my-component");  // build/screenshots/my-component.png
//     }
//
// Points are in the target component's own coordinates. Every input call
// returns once the framework has handled the events it caused (or found it
// caused none) and every message posted meanwhile has been delivered: what a
// click does at once, and through change messages and async calls, is done.
// What a timer does later is not: wait for that state with runUntil, never
// for a time. Cmd is Ctrl here; pass commandModifier or ctrlModifier.
// Message thread only (the test's main thread).
//
// The machine may be busy. Time limits (runUntil's) are limits of an idle
// machine that stretch with its load (support/Pump.h), and a click on a
// popup menu that has only just opened waits until the menu takes clicks.

#include "FakeInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarn::uitest
{

class Stage final
{
public:
    /** Shows content (at its current size) as a borderless window whose top
        left corner is at screenTopLeft, with the keyboard focus; returns once
        the program has handled the events of its showing. */
    explicit Stage (juce::Component& content, juce::Point<int> screenTopLeft = { 40, 40 });

    /** Releases held buttons and keys and takes the window away. */
    ~Stage();

    Stage (const Stage&) = delete;
    Stage& operator= (const Stage&) = delete;

    // The mouse. Buttons: 1 left, 3 right.
    void moveTo (const juce::Component& target, juce::Point<float> local);
    void moveToScreen (juce::Point<int> screen);
    /** Moves by a distance from where the pointer is (after any warp the
        program made). */
    void moveBy (int dx, int dy);
    void press (int button = 1);
    void release (int button = 1);
    /** click, doubleClick and drag first wait until a press can no longer
        make a double-click with the one before. */
    void click (const juce::Component& target, juce::Point<float> local, int button = 1);
    void click (const juce::Component& target, int button = 1);
    void doubleClick (const juce::Component& target, juce::Point<float> local);
    /** A double-click at a point of the screen (another program's window). */
    void doubleClickAt (juce::Point<int> screen);
    /** Presses at from, moves to `to` in `steps` equal moves and releases
        (unless release is false). */
    void drag (const juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 5, bool release = true);
    /** Turns the wheel by whole notches over a point: positive up. */
    void wheel (const juce::Component& target, juce::Point<float> local, int notches);

    /** Where the X server's pointer is, in screen pixels. */
    juce::Point<int> pointer() const;

    // The keys, to the window that has the focus.
    /** Holds Shift, Ctrl (Cmd) and Alt as given, until releaseKeys. */
    void holdKeys (juce::ModifierKeys keys);
    void releaseKeys();
    /** Types digits, lower-case letters, spaces, "-" and ".". */
    void type (const juce::String& text);
    void pressReturn();
    void pressEscape();
    /** Presses and releases one key (an arrow, Delete, ...) with the keys
        held by holdKeys. */
    void tap (fake::Key key);

    // Time.
    /** Runs the message loop until done() or a limit of timeoutMs on an idle
        machine (longer on a busy one); returns done(). */
    static bool runUntil (const std::function<bool()>& done, int timeoutMs = 5000);
    /** Runs the message loop until every message posted so far (change
        messages, async calls) has been delivered; false only when that
        did not happen within the limit. */
    static bool settle();
    /** Delivers what was posted, then runs the message loop through a
        spell of ms on an idle machine, longer on a busy one: for a check
        that something does not happen within it, or a step that must come
        at least that long after another. Never to let something happen:
        wait for it. */
    static void runFor (int ms);

    // Pictures.
    /** Draws c and its children into an image, as it would appear. */
    static juce::Image render (juce::Component& c, float scale = 1.0f);
    /** Saves render (c, scale) as <build>/screenshots/<name>.png; returns
        the file. */
    static juce::File saveScreenshot (juce::Component& c, const juce::String& name, float scale = 1.0f);

private:
    /** Returns once the program has handled what was sent so far and the
        messages posted meanwhile have been delivered. */
    void handled();
    void pressButton (int button);
    void pressed();
    void waitUntilAMenuUnderThePointerTakesClicks();
    juce::Point<int> toScreen (const juce::Component& target, juce::Point<float> local) const;
    void avoidDoubleClick();

    juce::Component& content;
    std::shared_ptr<fake::Connection> input;
    int heldButtons = 0;
    juce::ModifierKeys heldKeys;
    double lastPressMs = -1.0e9;
};

} // namespace zarn::uitest
