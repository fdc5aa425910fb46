// The process's modifier watch hears Alt and Shift from the X server's
// keyboard state as they go down and up, and tells its listeners once per
// change; the keys that show a reset sign while Alt is held follow it.

#include "harness/Stage.h"
#include "ui/kit/DiceButton.h"
#include "ui/kit/ModifierWatch.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

namespace
{
struct Changes final : juce::ChangeListener
{
    explicit Changes (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~Changes() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

TEST (ModifierWatch, HearsAltAndShiftFromTheServerAsTheyChange)
{
    juce::Component c;
    c.setSize (120, 60);
    Stage stage (c);
    juce::SharedResourcePointer<zarn::ui::ModifierWatch> keys;
    juce::SharedResourcePointer<DiceButton::AltMode> altMode;
    EXPECT_TRUE (keys->hearsTheServer());

    Changes changes (*keys);
    Stage::runFor (50);
    EXPECT_FALSE (keys->isAltDown());
    EXPECT_FALSE (keys->isShiftDown());

    stage.holdKeys (juce::ModifierKeys::altModifier);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return keys->isAltDown() && altMode->altDown; }));
    EXPECT_FALSE (keys->isShiftDown());

    stage.holdKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return keys->isAltDown() && keys->isShiftDown(); }));

    stage.releaseKeys();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! keys->isAltDown() && ! keys->isShiftDown() && ! altMode->altDown; }));
    EXPECT_GE (changes.count, 3);

    // Nothing changes while the keys rest.
    const auto before = changes.count;
    Stage::runFor (200);
    EXPECT_EQ (changes.count, before);
}

} // namespace
