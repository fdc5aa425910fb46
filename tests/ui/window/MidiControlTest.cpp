// Mapped controllers moving the window's controls by their "ui:" targets:
// knobs as one gesture, keys on the rise through the middle, choice boxes by
// position, nothing while the MIDI map is open or the control is disabled.

#include "WindowFixture.h"

#include "support/Pump.h"

#include "ui/kit/Knob.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"

#include <vector>

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
/** Controls on the pattern page, each with a "ui:" target. */
struct MappedControls
{
    explicit MappedControls (juce::Component& page)
        : knob ("decay", zarn::ui::style::knobGrey, "", ""),
          other ("accent", zarn::ui::style::knobGrey, "", "")
    {
        const auto target = [] (juce::Component& c, const char* t)
        { c.getProperties().set (zarn::ui::midi::targetProperty, t); };
        target (knob, "ui:tools.decay");
        target (other, "ui:tools.accent");
        target (key, "ui:pattern.clear");
        target (box, "ui:tools.scale");

        for (auto* k : { &knob, &other })
        {
            k->slider.setRange (0.0, 100.0);
            k->slider.onDragStart = [this, k]
            { events.add ((k == &knob ? "start " : "start other ") + juce::String (juce::Time::getMillisecondCounter())); };
            k->slider.onDragEnd = [this, k]
            { events.add ((k == &knob ? "end " : "end other ") + juce::String (juce::Time::getMillisecondCounter())); };
        }
        key.onClick = [this]
        { ++clicks; };

        for (auto* c : std::initializer_list<juce::Component*> { &knob, &other, &key, &box })
            page.addAndMakeVisible (c);
        knob.setBounds (10, 10, 70, 100);
        other.setBounds (90, 10, 70, 100);
        key.setBounds (170, 10, 60, 24);
        box.setBounds (240, 10, 120, 24);
    }

    Knob knob, other;
    juce::TextButton key { "clear" };
    juce::ComboBox box;
    juce::StringArray events;
    int clicks = 0;
};

} // namespace

TEST_F (MainWindowTest, MappedKnobMakesOneGestureEndingAfterItsLastValue)
{
    MappedControls c (window->patternEditor);

    // A value every 40 ms. A busy machine may hold the test back longer
    // between two of them than the gesture waits: a gesture may then end
    // there, and the next value starts another.
    std::vector<double> sentMs, takenMs; // just before and after each value
    auto longGaps = 0;
    for (int i = 0; i <= 10; ++i)
    {
        sentMs.push_back (juce::Time::getMillisecondCounter());
        window->midiControl ("ui:tools.decay", (float) i / 10.0f, false);
        takenMs.push_back (juce::Time::getMillisecondCounter());
        if (i > 0 && takenMs[(size_t) i] - sentMs[(size_t) i - 1] >= 400.0)
            ++longGaps;
        ASSERT_TRUE (c.events.size() % 2 == 1 && c.events[c.events.size() - 1].startsWith ("start "))
            << "a gesture is open after a value: " << c.events.joinIntoString (", ");
        zarn::sim::pumpFor (40);
    }
    EXPECT_DOUBLE_EQ (c.knob.slider.getValue(), 100.0);
    ASSERT_TRUE (Stage::runUntil ([&c]
                                  { return c.events.size() % 2 == 0; }));
    EXPECT_LE (c.events.size() / 2, 1 + longGaps) << c.events.joinIntoString (", ");
    for (int e = 0; e < c.events.size(); ++e)
        ASSERT_TRUE (c.events[e].startsWith (e % 2 == 0 ? "start " : "end ")) << c.events.joinIntoString (", ");

    // A gesture ends only 400 ms after the last value before it, and soon
    // after that.
    for (int e = 1; e < c.events.size(); e += 2)
    {
        const auto endMs = c.events[e].fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
        size_t lastBefore = 0;
        for (size_t v = 0; v < sentMs.size(); ++v)
            if (sentMs[v] <= endMs)
                lastBefore = v;
        EXPECT_GE (endMs - sentMs[lastBefore], 400.0);
        if (e == c.events.size() - 1)
        {
            EXPECT_EQ (lastBefore, sentMs.size() - 1);
            EXPECT_LE (endMs - takenMs.back(), zarn::sim::limitMs (560.0));
        }
    }

    // A second knob ends the first one's gesture at once.
    c.events.clear();
    window->midiControl ("ui:tools.decay", 0.5f, false);
    window->midiControl ("ui:tools.accent", 0.5f, false);
    ASSERT_EQ (c.events.size(), 3);
    EXPECT_TRUE (c.events[0].startsWith ("start "));
    EXPECT_TRUE (c.events[1].startsWith ("end "));
    EXPECT_TRUE (c.events[2].startsWith ("start other"));
    ASSERT_TRUE (Stage::runUntil ([&c]
                                  { return c.events.size() == 4; }));
}

TEST_F (MainWindowTest, MappedKeyFiresOnlyOnTheRise)
{
    MappedControls c (window->patternEditor);
    window->midiControl ("ui:pattern.clear", 0.9f, false);
    EXPECT_EQ (c.clicks, 0);
    window->midiControl ("ui:pattern.clear", 0.9f, true);
    EXPECT_TRUE (Stage::runUntil ([&c]
                                  { return c.clicks == 1; }));

    // A key that is never shown still answers while enabled; not once it or
    // its page is disabled.
    c.key.setVisible (false);
    window->midiControl ("ui:pattern.clear", 1.0f, true);
    EXPECT_TRUE (Stage::runUntil ([&c]
                                  { return c.clicks == 2; }));
    window->patternEditor.setEnabled (false);
    window->midiControl ("ui:pattern.clear", 1.0f, true);
    Stage::settle();
    EXPECT_EQ (c.clicks, 2);
    window->patternEditor.setEnabled (true);

    // Nothing moves while the MIDI map is open; unknown targets do nothing.
    window->showMidiMap();
    window->midiControl ("ui:pattern.clear", 1.0f, true);
    Stage::settle();
    EXPECT_EQ (c.clicks, 2);
    window->midiMapOverlay.reset();
    window->midiControl ("ui:pattern.nothing", 1.0f, true);
    window->midiControl ("ui:Pattern.clear", 1.0f, true);
    Stage::settle();
    EXPECT_EQ (c.clicks, 2);
}

TEST_F (MainWindowTest, MappedChoiceBoxPicksItsItemByPosition)
{
    MappedControls c (window->patternEditor);
    auto changes = 0;
    c.box.onChange = [&changes]
    { ++changes; };

    struct Case
    {
        juce::StringArray items;
        float value;
        int expectedId;
    };
    const Case cases[] = {
        { { "major", "minor", "dorian", "phrygian" }, 0.0f, 1 },
        { { "major", "minor", "dorian", "phrygian" }, 1.0f / 3.0f, 2 },
        { { "major", "minor", "dorian", "phrygian" }, 2.0f / 3.0f, 3 },
        { { "major", "minor", "dorian", "phrygian" }, 1.0f, 4 },
        { { "on", "off" }, 0.49f, 1 },
        { { "on", "off" }, 0.5f, 1 }, // halves go to the even entry
        { { "on", "off" }, 0.51f, 2 },
        { { "only" }, 0.9f, 1 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.items.joinIntoString ("/") + " at " + juce::String (k.value));
        c.box.clear (juce::dontSendNotification);
        c.box.addItemList (k.items, 1);
        c.box.addItem ("user scale...", 400); // never chosen by a controller
        c.box.setSelectedId (k.expectedId == 1 ? 2 : 1, juce::dontSendNotification);
        changes = 0;
        window->midiControl ("ui:tools.scale", k.value, false);
        EXPECT_EQ (c.box.getSelectedId(), k.expectedId);
        EXPECT_EQ (changes, 1);
    }
}
