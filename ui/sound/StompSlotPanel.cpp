// The slot panel: one stompbox of the pedalboard.

#include "engine/StompParameters.h"
#include "engine/stomp/PedalRegistry.h"
#include "ui/sound/StompUI.h"

#include <cmath>
#include <vector>

namespace stomp::ui
{
namespace
{
// Gives nullptr for an id that is not in the list; the panel then shows the slot as empty.
const dsp::PedalInfo* findPedal (int id)
{
    for (const auto* info : dsp::pedalList())
        if (info->id == id)
            return info;
    return nullptr;
}

void setText (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() != text)
        b.setButtonText (text);
}

// The knob draws its name itself, so a new name needs a repaint, and an unchanged one costs
// nothing.
void rename (Knob& knob, const juce::String& name)
{
    if (knob.name == name)
        return;
    knob.name = name;
    knob.repaint();
}
} // namespace

//==============================================================================
SlotPanel::NameButton::NameButton (SlotPanel& o)
    : owner (o)
{
}

SlotPanel::NameButton::~NameButton() = default;

// The panel gets the drag first. The button's own handling runs only while the panel declines it,
// for instance before the pointer has moved far enough.
void SlotPanel::NameButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! owner.handleDrag (e))
        juce::TextButton::mouseDrag (e);
}

void SlotPanel::NameButton::mouseUp (const juce::MouseEvent& e)
{
    if (owner.dragging)
    {
        // The drag ends here: the key goes back to rest without a click, so
        // no menu opens.
        owner.dragging = false;
        // The panel, and this key with it, must outlive onDragEnd, because the key's state is
        // still set afterwards.
        if (owner.onDragEnd)
            owner.onDragEnd (owner);
        setState (juce::Button::buttonNormal);
        return;
    }
    juce::TextButton::mouseUp (e);
}

//==============================================================================
SlotPanel::SlotPanel (stomp::Host& h, int s)
    : host (h),
      slot (s),
      nameButton (*this),
      drive (h, 5 * s + 2, "Drive"),
      character (h, 5 * s + 3, "Character"),
      level (h, 5 * s + 4, "Level"),
      footswitch (h, 5 * s + 1)
{
    // Each slot owns five rows in the parameter table: the pedal, then footswitch, drive,
    // character and level. Slot 2 has rows 10 to 14, with its footswitch at 11.
    nameButton.setTitle (stomp::spec (5 * slot).name);
    nameButton.setTooltip ("The pedal in this slot. Click to choose one. Drag it (or any bare part of the pedal) along the board "
                           "to move the pedal: the others make room. Slots left of the FILTER bar run before the synth's filter, the rest after it");
    nameButton.setWantsKeyboardFocus (false);
    nameButton.onClick = [this]
    { showPedalMenu(); };

    addAndMakeVisible (nameButton);
    addAndMakeVisible (drive);
    addAndMakeVisible (character);
    addAndMakeVisible (level);
    addAndMakeVisible (footswitch);
    setSize (196, 330);
    // Fills in names, colours and value texts now, without waiting for the owner's first refresh.
    refresh();
}

SlotPanel::~SlotPanel() = default;

void SlotPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The 32 px on the left leave room for the slot number that paint draws there.
    nameButton.setBounds (32, 12, w - 44, 24);
    // Three 60 px knobs share the width with four equal gaps. At 196 px the gap is 4, which puts
    // the knobs at 4, 68 and 132.
    const auto g = (w - 180) / 4;
    drive.setBounds (g, 58, 60, 84);
    character.setBounds (2 * g + 60, 58, 60, 84);
    level.setBounds (3 * g + 120, 58, 60, 84);
    footswitch.setBounds ((w - 76) / 2, h - 112, 76, 96);
}

void SlotPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // The 1 px inset leaves room for the outer half of the 1.5 px outline, which would otherwise
    // be clipped.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0));
    const auto shown = findPedal (shownPedal) != nullptr;

    if (shown)
    {
        g.setColour (theme::panel.interpolatedWith (colour, shownOn ? 0.16f : 0.05f));
        g.fillRoundedRectangle (r, 10.0f);
        // The cast picks the byte version of withAlpha. An active slot's outline is about 70 %
        // opaque, a bypassed one's about 35 %.
        g.setColour (colour.withAlpha ((juce::uint8) (shownOn ? 0xb2 : 0x59)));
        g.drawRoundedRectangle (r, 10.0f, 1.5f);
    }
    else
    {
        g.setColour (theme::panel);
        g.fillRoundedRectangle (r, 10.0f);

        juce::Path outline, dashed;
        outline.addRoundedRectangle (r, 10.0f);
        const float dashes[] = { 6.0f, 5.0f };
        // Dashes of 6 px with 5 px between them. createDashedStroke turns them into shapes, which
        // is why the result is filled and not stroked.
        juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (theme::grid.brighter (0.15f));
        g.fillPath (dashed);

        g.setColour (theme::textFaint);
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        g.drawFittedText ("Empty slot: the signal goes straight through", 14, 158, w - 28, 40, juce::Justification::centred, 2);
    }

    g.setColour (shown ? colour : theme::textFaint);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (juce::String (slot + 1), 10, 12, 20, 24, juce::Justification::centred, false);

    // Drawn last, so the highlight lies over the normal outline of an empty or a filled slot.
    if (lifted)
    {
        g.setColour (theme::textBright.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (r, 10.0f, 1.5f);
    }
}

void SlotPanel::refresh()
{
    // Names, tooltips and colours are rebuilt only when the slot's pedal has changed, so refresh
    // can be called repeatedly at little cost.
    if (const auto id = host.getPedal (slot); id != shownPedal)
    {
        shownPedal = id;
        const auto* info = findPedal (id);
        colour = info != nullptr ? juce::Colour (info->colour) : theme::textFaint;

        setText (nameButton, dsp::pedalName (id));

        rename (drive, info != nullptr ? info->driveName : juce::String ("Drive"));
        rename (character, info != nullptr ? info->characterName : juce::String ("Character"));
        // A pedal may name its third control; without a name the knob stays the plain output
        // level, with the general help text.
        const auto hasThird = info != nullptr && info->thirdName.isNotEmpty();
        rename (level, hasThird ? info->thirdName : juce::String ("Level"));

        drive.slider.setTooltip ((info != nullptr ? info->driveHelp : juce::String ("Drive: how hard the pedal in this slot is pushed (no pedal here yet)")) + doubleClickSuffix);
        character.slider.setTooltip ((info != nullptr ? info->characterHelp : juce::String ("Character: each pedal's own second control (no pedal here yet)")) + doubleClickSuffix);
        level.slider.setTooltip ((hasThird && info->thirdHelp.isNotEmpty() ? info->thirdHelp : juce::String ("Level: the slot's output, into the next slot. Use it to hit the next pedal harder or softer")) + doubleClickSuffix);

        for (auto* knob : { &drive, &character, &level })
        {
            // In an empty slot the three knobs are disabled, and isDisabled then has them drawn in
            // grey.
            knob->setEnabled (info != nullptr);
            knob->setKnobColour (colour);
        }

        const auto led = colour.brighter (0.2f);
        if (led != footswitch.ledColour || (info != nullptr) != footswitch.lit)
        {
            footswitch.ledColour = led;
            footswitch.lit = info != nullptr;
            footswitch.repaint();
        }
        repaint();
    }

    // Checked apart from the pedal, since the footswitch can change while the pedal stays the
    // same. The parameter is a number, so anything above 0.5 counts as on.
    if (const auto on = host.getValue (5 * slot + 1) > 0.5f; on != shownOn)
    {
        shownOn = on;
        repaint();
    }

    // The value texts are read on every call; a knob repaints only if its text differs.
    drive.refresh();
    character.refresh();
    level.refresh();
}

//==============================================================================
bool SlotPanel::handleDrag (const juce::MouseEvent& e)
{
    // A menu press (the right button, or Ctrl held) never moves the pedal.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return false;

    auto* parent = getParentComponent();
    // Measured in the parent's coordinates, because the panel itself may move under the pointer
    // during the drag and its own coordinates would move along.
    const auto x = parent != nullptr ? e.getEventRelativeTo (parent).x : e.x;

    if (! dragging)
    {
        // A small movement still counts as a click. The distance is rounded, so 5.4 px does
        // nothing and 5.5 px starts the drag.
        const auto distance = std::lround (e.position.getDistanceFrom (e.mouseDownPosition));
        if (distance < 6)
            return false;

        // Set before onDragStart, so that the callback can refuse the drag by clearing it; the
        // check after the call honours that.
        dragging = true;
        if (onDragStart)
            onDragStart (*this, x);
        if (! dragging)
            return false;
    }

    // Also reached by the event that starts the drag, so the first move follows onDragStart with
    // the same x.
    if (onDragMove)
        onDragMove (*this, x);
    return dragging;
}

void SlotPanel::mouseDown (const juce::MouseEvent&)
{
}

// A drag on a bare part of the panel takes the same path as one on the name key.
void SlotPanel::mouseDrag (const juce::MouseEvent& e)
{
    handleDrag (e);
}

void SlotPanel::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // Cleared before the callback, so onDragEnd finds the drag already over.
    dragging = false;
    if (onDragEnd)
        onDragEnd (*this);
}

//==============================================================================
juce::PopupMenu SlotPanel::buildPedalMenu()
{
    // Each action acts on the slot the menu was opened for, and only while
    // its panel still exists.
    const juce::WeakReference<SlotPanel> safe (this);
    const auto s = slot;
    // Wraps an action so that it looks the panel up when the item is chosen. The menu is shown
    // asynchronously, and the panel may be gone by then.
    const auto act = [safe] (std::function<void (SlotPanel&)> f)
    {
        return [safe, f]
        {
            if (auto* panel = safe.get())
                f (*panel);
        };
    };
    const auto choose = [act, s] (int id)
    { return act ([s, id] (SlotPanel& p)
                  { p.host.setPedal (s, id); }); };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Slot " + juce::String (s + 1));
    // Pedal id 0 stands for an empty slot. The ticks follow shownPedal, the pedal seen by the last
    // refresh.
    menu.addItem ("Empty", true, shownPedal == 0, choose (0));

    const auto pedals = dsp::pedalList();
    juce::StringArray categories;
    // Categories keep the order of their first appearance, and each is listed once. Pedals in
    // categories A, B, A give the headings A and B, with both A pedals under the first.
    for (const auto* info : pedals)
        categories.addIfNotAlreadyThere (info->category);

    for (const auto& category : categories)
    {
        menu.addSectionHeader (category);
        for (const auto* info : pedals)
            if (info->category == category)
                menu.addItem (info->name, true, info->id == shownPedal, choose (info->id));
    }

    menu.addSeparator();
    // Greyed out in the first slot, as the next item is in the sixth, so a swap never names a slot
    // beyond either end.
    menu.addItem ("Move left", s > 0, false, act ([s] (SlotPanel& p)
                                                  { p.host.swapSlots (s, s - 1); }));
    menu.addItem ("Move right", s < 5, false, act ([s] (SlotPanel& p)
                                                   { p.host.swapSlots (s, s + 1); }));
    return menu;
}

void SlotPanel::showPedalMenu()
{
    auto options = juce::PopupMenu::Options().withTargetComponent (&nameButton);
    // Inside a plug-in editor the menu becomes a child of that window instead of a desktop window
    // of its own.
    if (auto* window = findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent (window);
    buildPedalMenu().showMenuAsync (options);
}

} // namespace stomp::ui
