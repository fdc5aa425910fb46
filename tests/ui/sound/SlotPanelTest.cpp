// A stompbox slot: what an empty slot shows, how choosing a pedal from the
// name key's menu renames and recolours it, a pedal this version does not
// know, and where a press on the name key opens the menu and where it starts
// a drag of the pedal instead.

#include "SoundFixture.h"

#include "engine/stomp/PedalRegistry.h"
#include "harness/Pixels.h"
#include "ui/sound/StompUI.h"

using zarn::uitest::colourNear;
using zarn::uitest::makeProcessor;
using zarn::uitest::menuItem;
using zarn::uitest::menuTexts;
using zarn::uitest::menuWindows;
using zarn::uitest::Stage;
namespace theme = stomp::ui::theme;

namespace
{
/** A slot panel on the pedal skin, with its drags counted. */
class Holder final : public juce::Component
{
public:
    Holder (stomp::Host& host, int slot)
        : panel (host, slot)
    {
        // The skin is a member, and members are destroyed before the Component base, so the
        // destructor has to detach it first. Being declared before the panel, it also outlives the
        // panel.
        setLookAndFeel (&skin);
        // The three callbacks stand in for the board: they only record, so a test can tell a drag
        // that started from one that ended and see the last x reported.
        panel.onDragStart = [this] (stomp::ui::SlotPanel&, int x)
        {
            ++starts;
            lastX = x;
        };
        panel.onDragMove = [this] (stomp::ui::SlotPanel&, int x)
        { lastX = x; };
        panel.onDragEnd = [this] (stomp::ui::SlotPanel&)
        { ++ends; };
        addAndMakeVisible (panel);
        // The offset from the corner is deliberate: it makes x in the holder differ from x in the
        // panel, so a test can tell which of the two a callback passes.
        panel.setTopLeftPosition (20, 10);
        setSize (236, 350);
    }
    ~Holder() override { setLookAndFeel (nullptr); }

    stomp::ui::LookAndFeel skin;
    stomp::ui::SlotPanel panel;
    int starts = 0, ends = 0, lastX = -1;
};

class SlotPanelTest : public ::testing::Test
{
protected:
    // Menus are dismissed and waited for while the panel that opened them still exists. Then the
    // stage goes before the holder it shows, and the holder before the processor whose rig the
    // panel uses.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        Stage::runUntil ([]
                         { return menuWindows().empty(); });
        stage.reset();
        holder.reset();
        processor.reset();
    }

    // Builds the panel for a slot counted from 0 and puts it on the display. It must come before
    // openMenu, which clicks through both the stage and the holder.
    stomp::ui::SlotPanel& show (int slot)
    {
        holder = std::make_unique<Holder> (*processor->stompRig, slot);
        stage = std::make_unique<Stage> (*holder);
        return holder->panel;
    }

    // Returns null when no menu appears in time, so callers check the result before they use it.
    juce::Component* openMenu()
    {
        stage->click (holder->panel.nameButton);
        Stage::runUntil ([]
                         { return menuWindows().size() == 1; });
        return menuWindows().empty() ? nullptr : menuWindows().front();
    }

    // Looks a pedal up by its id and not by its place in the registry list. An id that is not
    // there throws, which fails the test at once instead of handing back a wrong pedal.
    const stomp::dsp::PedalInfo& pedal (int id)
    {
        for (const auto* info : stomp::dsp::pedalList())
            if (info->id == id)
                return *info;
        throw std::runtime_error ("no pedal");
    }

    // The order of these members matters: the processor's initialiser uses midi, so midi must be
    // declared first, and the program skin is in place before any component is made.
    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> programSkin;
    std::unique_ptr<KelvaneAudioProcessor> processor = makeProcessor (midi);
    std::unique_ptr<Holder> holder;
    std::unique_ptr<Stage> stage;
};
} // namespace

TEST_F (SlotPanelTest, AnEmptySlotSaysTheSignalGoesStraightThrough)
{
    auto& panel = show (2);
    EXPECT_EQ (panel.nameButton.getButtonText(), "Empty");
    // Slots are counted from 0 in code and from 1 in what the user reads: slot 2 is titled 3.
    EXPECT_EQ (panel.nameButton.getTitle(), "Pedal Slot 3 Pedal");
    EXPECT_EQ (panel.drive.getBounds(), juce::Rectangle<int> (4, 58, 60, 84));
    EXPECT_EQ (panel.level.getBounds(), juce::Rectangle<int> (132, 58, 60, 84));
    EXPECT_EQ (panel.footswitch.getBounds(), juce::Rectangle<int> (60, 218, 76, 96));

    // The tooltip is the help text plus a common ending on the double-click, added in the loop
    // below.
    const std::pair<stomp::ui::Knob*, const char*> knobs[] = {
        { &panel.drive, "Drive: how hard the pedal in this slot is pushed (no pedal here yet)" },
        { &panel.character, "Character: each pedal's own second control (no pedal here yet)" },
        { &panel.level, "Level: the slot's output, into the next slot. Use it to hit the next pedal harder or softer" },
    };
    const char* names[] = { "Drive", "Character", "Level" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (knobs[i].first->name, names[i]);
        EXPECT_EQ (knobs[i].first->slider.getTooltip(), juce::String (knobs[i].second) + ".  Double-click: back to the default");
        EXPECT_FALSE (knobs[i].first->isEnabled());
    }
    EXPECT_FALSE (panel.footswitch.lit);

    // The dashed outline leaves gaps in the slot's edge; the number is faint.
    const auto image = Stage::render (panel);
    int gaps = 0;
    for (int y = 30; y < 300; ++y)
        gaps += colourNear (image.getPixelAt (1, y), theme::panel, 6) ? 1 : 0;
    EXPECT_GT (gaps, 60);
    Stage::saveScreenshot (panel, "pedalboard-slot-empty", 2.0f);
}

TEST_F (SlotPanelTest, ChoosingAPedalRenamesAndColoursTheSlotAndSwitchesTheBoardOn)
{
    auto& panel = show (0);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);

    const auto texts = menuTexts (*menu);
    // The texts include the section headers, and separators count as empty texts, so these indices
    // are rows of the menu and not pedal ids.
    EXPECT_EQ (texts[0], "Slot 1");
    EXPECT_EQ (texts[1], "Empty");
    EXPECT_EQ (texts[2], "Distortions");
    EXPECT_EQ (texts[3], "Rodent");
    EXPECT_TRUE (texts.contains ("Amps") && texts.contains ("Utilities") && texts.contains ("Extreme"));
    EXPECT_EQ (texts[texts.size() - 2], "Move left");
    EXPECT_EQ (texts[texts.size() - 1], "Move right");
    // Categories in the order they first appear in the registry.
    EXPECT_LT (texts.indexOf ("Extreme"), texts.indexOf ("Amps"));
    EXPECT_LT (texts.indexOf ("Amps"), texts.indexOf ("Utilities"));

    // The click travels the whole way from the menu to the engine, so the pedal id is waited for
    // and not read at once.
    stage->click (*menuItem (*menu, "Tweed"));
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return processor->stompRig->getPedal (0) == 8; }));
    EXPECT_FLOAT_EQ (processor->stompRig->getValue (38), 1.0f) << "a pedal put in switches the board on";

    // The panel stands alone here, without the overlay whose tick keeps the slots in step, so the
    // test has to refresh it after each change in the engine.
    panel.refresh();
    const auto& tweed = pedal (8);
    EXPECT_EQ (panel.nameButton.getButtonText(), "Tweed");
    EXPECT_EQ (panel.character.name, tweed.characterName);
    EXPECT_EQ (panel.drive.slider.getTooltip(), tweed.driveHelp + ".  Double-click: back to the default");
    EXPECT_TRUE (panel.drive.isEnabled());
    // The property holds the colour as a signed int. An ARGB value with a full alpha byte comes
    // out negative there, so it is cast back to unsigned before the comparison.
    EXPECT_EQ ((juce::uint32) (int) panel.drive.slider.getProperties()["colour"], tweed.colour);
    EXPECT_TRUE (panel.footswitch.lit);
    EXPECT_EQ (panel.footswitch.ledColour, juce::Colour (tweed.colour).brighter (0.2f));

    // The card: the pedal's colour blended 16 % while on, 5 % while off.
    const auto on = Stage::render (panel).getPixelAt (20, 190);
    EXPECT_TRUE (colourNear (on, theme::panel.interpolatedWith (juce::Colour (tweed.colour), 0.16f), 3));
    // Row 1 is this slot's own on switch, unlike row 38, which switches the whole board.
    processor->stompRig->setValue (1, 0.0f);
    panel.refresh();
    const auto off = Stage::render (panel).getPixelAt (20, 190);
    EXPECT_TRUE (colourNear (off, theme::panel.interpolatedWith (juce::Colour (tweed.colour), 0.05f), 3));

    // The menu ticks the pedal shown; "Move left" is off in slot 1.
    const auto built = panel.buildPedalMenu();
    for (juce::PopupMenu::MenuItemIterator it (built); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == "Tweed" || item.text == "Empty" || item.text == "Rodent")
        {
            EXPECT_EQ (item.isTicked, item.text == "Tweed") << item.text;
        }
        if (item.text == "Move left" || item.text == "Move right")
        {
            EXPECT_EQ (item.isEnabled, item.text == "Move right") << item.text;
        }
    }
    Stage::saveScreenshot (panel, "pedalboard-slot", 2.0f);
}

TEST_F (SlotPanelTest, APedalWithAThirdKnobRenamesLevelAndAnUnknownOneShowsAsEmpty)
{
    auto& panel = show (5);
    processor->stompRig->setPedal (5, 15); // the EQ
    panel.refresh();
    const auto& eq = pedal (15);
    EXPECT_EQ (panel.level.name, eq.thirdName);
    EXPECT_EQ (panel.level.slider.getTooltip(), eq.thirdHelp + ".  Double-click: back to the default");

    // Row 25 holds the pedal of slot index 5, at five rows to a slot. Writing it directly puts in
    // an id that the registry does not have.
    processor->stompRig->setValue (25, 31.0f);
    panel.refresh();
    EXPECT_EQ (panel.nameButton.getButtonText(), "Pedal 31 (not in this version)");
    // The EQ had renamed this knob, so the refresh must put the plain name back and not merely
    // leave the last one.
    EXPECT_EQ (panel.level.name, "Level");
    EXPECT_FALSE (panel.drive.isEnabled());
    EXPECT_FALSE (panel.footswitch.lit);

    // "Move right" is off in the last slot; "Move left" swaps with slot 5.
    const auto built = panel.buildPedalMenu();
    for (juce::PopupMenu::MenuItemIterator it (built); it.next();)
    {
        if (it.getItem().text == "Move right")
        {
            EXPECT_FALSE (it.getItem().isEnabled);
        }
    }
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    stage->click (*menuItem (*menu, "Move left"));
    // The unknown id 31 moves unchanged, so a pedal that cannot be shown is still not lost. Slot
    // index 4 was empty, and its 0 comes back in the swap.
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return processor->stompRig->getPedal (4) == 31; }));
    EXPECT_EQ (processor->stompRig->getPedal (5), 0);
}

TEST_F (SlotPanelTest, APressThatMovesFivePixelsOpensTheMenuSixStartADrag)
{
    auto& panel = show (1);
    const juce::Point<float> at (40.0f, 12.0f);

    // The pointer moves five pixels in five steps and is then released. That still counts as a
    // click, so the menu opens and no drag is reported.
    stage->drag (panel.nameButton, at, at + juce::Point<float> (5.0f, 0.0f), 5);
    EXPECT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().size() == 1; }));
    EXPECT_EQ (holder->starts, 0);
    // The first menu has to be gone before the next drag, or the check that no menu opened would
    // find this one.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return menuWindows().empty(); }));

    // Thirty pixels in six steps. Many moves follow the one that starts the drag, yet start and
    // end are each reported once.
    stage->drag (panel.nameButton, at, at + juce::Point<float> (30.0f, 0.0f), 6);
    Stage::settle();
    EXPECT_TRUE (menuWindows().empty());
    EXPECT_EQ (holder->starts, 1);
    EXPECT_EQ (holder->ends, 1);
    // The sum is the panel's x in the holder, the name key's x in the panel, the press point in
    // the key and the distance dragged: 122.
    EXPECT_EQ (holder->lastX, 20 + 32 + 40 + 30) << "x in the holder's coordinates";
    EXPECT_FALSE (panel.dragging);
    // The press began on the key before it became a drag, so the key must not be left looking
    // pressed.
    EXPECT_FALSE (panel.nameButton.isDown());

    // The bare surface drags too; the right button never does.
    stage->drag (panel, { 100.0f, 180.0f }, { 150.0f, 180.0f });
    EXPECT_EQ (holder->starts, 2);

    // Sixty pixels with button 3 from the same point that has just started a drag with the left
    // button; the count must stay at 2.
    stage->moveTo (panel, { 100.0f, 180.0f });
    stage->press (3);
    stage->moveBy (-40, 0);
    stage->moveBy (-20, 0);
    stage->release (3);
    Stage::settle();
    EXPECT_EQ (holder->starts, 2) << "a right-button drag";
}
