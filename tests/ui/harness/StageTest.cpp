// The stage's promise, which every UI test stands on: each input call returns
// once the program has handled what it caused (and the messages it posted
// meanwhile), so a test looks at the result at once, however busy the
// machine. A random run of clicks, double-clicks, drags, wheel turns, typed
// keys, held modifiers and popup menus chosen just after they opened, each
// checked the moment its call returns. The seed is printed;
// KELVANE_STAGE_SEED runs another one.

#include "Stage.h"
#include "Menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

using zarn::uitest::menuWindows;
using zarn::uitest::Stage;

namespace
{
/** Notes every mouse and key event it gets; the right button opens a menu
    whose choice it notes when the menu's answer arrives. */
class Recorder final : public juce::Component
{
public:
    Recorder()
    {
        setWantsKeyboardFocus (true);
        setSize (400, 300);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
        {
            juce::PopupMenu menu;
            for (int id = 1; id <= menuItems; ++id)
                menu.addItem (id, "Item " + juce::String (id));
            juce::Component::SafePointer<Recorder> safe (this);
            // Beside the spot clicked, as the program's own menus are: a
            // menu opened under the pointer takes the click's own release
            // as a choice when it comes more than 250 ms after the menu
            // (a busy machine), by the framework's rule.
            const auto spot = juce::Rectangle<int> (4, 4).withCentre (e.getScreenPosition());
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (spot),
                                [safe] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->chosen = result;
                                });
            return;
        }
        ++downs;
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            return;
        ++ups;
        clicks += e.mouseWasClicked() ? 1 : 0;
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            ++drags;
    }

    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        wheelNotches += wheel.deltaY > 0.0f ? 1 : -1;
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.getTextCharacter() >= ' ')
            typed << juce::String::charToString (key.getTextCharacter());
        return true;
    }

    static constexpr int menuItems = 6;
    int downs = 0, ups = 0, clicks = 0, drags = 0, doubleClicks = 0, wheelNotches = 0;
    int chosen = -1;
    juce::String typed;
};

juce::int64 seedOfTheRun()
{
    auto seed = juce::Time::currentTimeMillis();
    if (const char* text = std::getenv ("KELVANE_STAGE_SEED"))
        seed = (juce::int64) std::strtoll (text, nullptr, 10);
    std::cout << "KELVANE_STAGE_SEED=" << seed << "\n";
    return seed;
}

} // namespace

TEST (Stage, EveryInputCallReturnsWithWhatItCausedDone)
{
    juce::Random random (seedOfTheRun());
    Recorder r;
    Stage stage (r);
    r.grabKeyboardFocus();
    ASSERT_TRUE (Stage::runUntil ([&r]
                                  { return r.hasKeyboardFocus (false); }));

    const auto somewhere = [&random, &r]
    {
        return juce::Point<float> ((float) random.nextInt ({ 20, r.getWidth() - 20 }), (float) random.nextInt ({ 20, r.getHeight() - 20 }));
    };

    for (int step = 0; step < 24; ++step)
    {
        const auto before = r.downs;
        const auto ups = r.ups, clicks = r.clicks, drags = r.drags, doubles = r.doubleClicks, wheel = r.wheelNotches;
        const auto action = random.nextInt (7);
        SCOPED_TRACE ("step " + juce::String (step) + ", action " + juce::String (action));
        switch (action)
        {
            case 0: // a click: one press and release, a click and no double-click
                stage.click (r, somewhere());
                EXPECT_EQ (r.downs, before + 1);
                EXPECT_EQ (r.ups, ups + 1);
                EXPECT_EQ (r.clicks, clicks + 1);
                EXPECT_EQ (r.doubleClicks, doubles);
                break;

            case 1: // a double-click
                stage.doubleClick (r, somewhere());
                EXPECT_EQ (r.downs, before + 2);
                EXPECT_EQ (r.doubleClicks, doubles + 1);
                break;

            case 2: // a drag: moved, not a click
            {
                const auto from = juce::Point<float> (30.0f, 30.0f + (float) random.nextInt (200));
                stage.drag (r, from, from.translated (40.0f + (float) random.nextInt (300), 0.0f), 1 + random.nextInt (6));
                EXPECT_EQ (r.downs, before + 1);
                EXPECT_EQ (r.ups, ups + 1);
                EXPECT_GE (r.drags, drags + 1);
                EXPECT_EQ (r.clicks, clicks);
                break;
            }

            case 3: // the wheel
            {
                const auto notches = random.nextBool() ? 1 + random.nextInt (3) : -1 - random.nextInt (3);
                stage.wheel (r, somewhere(), notches);
                EXPECT_EQ (r.wheelNotches, wheel + notches);
                break;
            }

            case 4: // typing
            {
                juce::String text;
                for (int i = 1 + random.nextInt (8); --i >= 0;)
                    text << juce::String::charToString ((juce::juce_wchar) ("abcxyz0189 -."[random.nextInt (13)]));
                const auto typedBefore = r.typed;
                stage.type (text);
                EXPECT_EQ (r.typed, typedBefore + text);
                break;
            }

            case 5: // modifiers held and let go
            {
                const int choices[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier };
                const juce::ModifierKeys keys (choices[random.nextInt (4)]);
                stage.holdKeys (keys);
                EXPECT_EQ (juce::ModifierKeys::currentModifiers.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers, keys.getRawFlags());
                stage.releaseKeys();
                EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown());
                break;
            }

            default: // a menu, an item chosen the moment it shows
            {
                stage.click (r, somewhere(), 3);
                ASSERT_TRUE (Stage::runUntil ([]
                                              { return menuWindows().size() == 1; }));
                auto* menu = menuWindows().front();
                const auto index = random.nextInt (Recorder::menuItems);
                ASSERT_LT (index, menu->getNumChildComponents());
                r.chosen = -1;
                stage.click (*menu->getChildComponent (index));
                EXPECT_EQ (r.chosen, index + 1) << "the menu's answer has arrived";
                EXPECT_TRUE (Stage::runUntil ([]
                                              { return menuWindows().empty(); }));
                // The keys go back to the window once the menu's own window
                // has gone, which the window manager-less display does a
                // moment later, or not at all: the next keys must find it.
                if (! Stage::runUntil ([&r]
                                       { return r.hasKeyboardFocus (false); },
                                       500))
                    r.grabKeyboardFocus();
                ASSERT_TRUE (Stage::runUntil ([&r]
                                              { return r.hasKeyboardFocus (false); }));
                break;
            }
        }
    }
}
