/*
 * Finds the learnable control under a right-click, shows its learn menu and hands the answer to
 * the processor. A control is known by the target and name in its component properties, and a
 * mapping by the same target string. hitTest decides whether the layer gets the click, mouseDown
 * looks the control up again, and the menu's answer comes back later through menuAnswer. The
 * processor's change message then leads to a repaint, and paint asks the processor afresh what is
 * being learnt. Both lookups set `searching`, which makes the layer invisible to its own search.
 */
#include "ui/presets/MidiLearnCatcher.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/MidiLearn.h"

#include <cmath>

namespace midi = zarn::ui::midi;

namespace
{
juce::String targetOf (const juce::Component& c)
{
    return c.getProperties()[midi::targetProperty].toString();
}

juce::String nameOf (const juce::Component& c)
{
    return c.getProperties()[midi::nameProperty].toString();
}

// The result points into `map`, so the caller must keep that map alive and unchanged while it uses
// the pointer. Null when nothing is mapped to the target.
const zarn::MidiBinding* bindingOf (const zarn::MidiMap& map, const juce::String& target)
{
    for (const auto& b : map.bindings)
        if (b.target == target)
            return &b;
    return nullptr;
}

} // namespace

MidiLearnCatcher::MidiLearnCatcher (KelvaneAudioProcessor& p, juce::Component& rootComponent)
    : processor (p),
      root (rootComponent)
{
    // The layer itself may take clicks, children of it may not; hitTest narrows this down further.
    setInterceptsMouseClicks (true, false);
    processor.addChangeListener (this);
}

MidiLearnCatcher::~MidiLearnCatcher()
{
    processor.removeChangeListener (this);
}

//==============================================================================
juce::Component* MidiLearnCatcher::controlAt (juce::Point<int> point) const
{
    // The search runs in root's coordinates. It asks each component's hitTest on the way, this
    // layer's included, so callers set `searching` first.
    const auto inRoot = root.getLocalPoint (this, point);
    // A click on a child without a target, such as a label inside a control, climbs to the parent
    // that has one. A hidden holder ends the search with null; it does not climb on.
    for (auto* c = root.getComponentAt (inRoot); c != nullptr && c != &root; c = c->getParentComponent())
        if (targetOf (*c).isNotEmpty())
            return c->isShowing() ? c : nullptr;
    return nullptr;
}

bool MidiLearnCatcher::stopLearning()
{
    if (processor.getLearnTarget().isEmpty())
        return false;
    processor.cancelMidiLearn();
    return true;
}

bool MidiLearnCatcher::hitTest (int x, int y)
{
    // While searching, the answer is no, so the search sees the controls below and does not call
    // itself without end.
    if (searching || ! juce::ModifierKeys::currentModifiers.isPopupMenu())
        return false;

    searching = true;
    auto* control = controlAt ({ x, y });
    searching = false;

    if (control == nullptr)
        return false;
    // Refusing the point lets the right-click fall through to the lamp, which then runs its own
    // alternate click.
    if (auto* lamp = dynamic_cast<LampButton*> (control); lamp != nullptr && lamp->onAltClick)
        return false;
    return true;
}

void MidiLearnCatcher::mouseDown (const juce::MouseEvent& e)
{
    // Puts back the value found on entry instead of a plain false, so a search already under way
    // stays marked.
    const auto before = searching;
    searching = true;
    auto* control = controlAt (e.getPosition());
    searching = before;

    if (control != nullptr)
        showMenuFor (*control);
}

//==============================================================================
juce::PopupMenu MidiLearnCatcher::menuFor (juce::Component& control) const
{
    const auto target = targetOf (control);
    const auto name = nameOf (control);
    // A local copy: `binding` points into it until the menu is built.
    const auto map = processor.getMidiMap();
    const auto* binding = bindingOf (map, target);
    const auto learningThis = processor.getLearnTarget() == target;

    juce::PopupMenu menu;
    if (auto* extras = dynamic_cast<midi::MenuExtras*> (&control); extras != nullptr && extras->hasMenuItems())
    {
        menu.addSectionHeader (name);
        // The control's items are numbered from firstExtraId up, clear of the four fixed ids.
        extras->addMenuItems (menu, firstExtraId);
        menu.addSeparator();
    }

    menu.addSectionHeader ("MIDI: " + name + (binding != nullptr ? " (" + zarn::MidiMap::describe (*binding) + ")" : juce::String()));
    if (learningThis)
        menu.addItem (stopId, "Stop learning");
    else if (binding != nullptr)
        menu.addItem (learnId, "Learn again (move a control on your controller)");
    else
        menu.addItem (learnId, "Learn (move a control on your controller)");
    menu.addItem (forgetId, "Forget this mapping", binding != nullptr);
    menu.addSeparator();
    menu.addSectionHeader ("Every mapping");
    menu.addItem (openMapId, "MIDI map...");
    return menu;
}

void MidiLearnCatcher::showMenuFor (juce::Component& control)
{
    auto menu = menuFor (control);
    // The menu answers after this call has returned, when the control or the layer may be gone.
    // Both are held by safe pointers, and the target and name are copied now so that learning does
    // not need the control.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control),
                        [self = juce::Component::SafePointer<MidiLearnCatcher> (this),
                         safeControl = juce::Component::SafePointer<juce::Component> (&control),
                         target = targetOf (control),
                         name = nameOf (control)] (int id)
                        {
                            // An answer of 1002 reaches the control as its item 2.
                            if (id >= firstExtraId)
                            {
                                // The control's own items need only the control.
                                if (auto* extras = dynamic_cast<midi::MenuExtras*> (safeControl.getComponent()))
                                    extras->menuItemChosen (id - firstExtraId);
                                return;
                            }
                            if (auto* catcher = self.getComponent())
                                catcher->menuAnswer (id, safeControl.getComponent(), target, name);
                        });
}

void MidiLearnCatcher::menuAnswer (int id, juce::Component* control, const juce::String& target, const juce::String& name)
{
    switch (id)
    {
        case learnId:
            processor.startMidiLearn (target, name);
            break;
        case forgetId:
        {
            // Works on a copy and sets it only when forget() reports a change.
            auto map = processor.getMidiMap();
            if (map.forget (target))
                processor.setMidiMap (map, true);
            break;
        }
        case stopId:
            processor.cancelMidiLearn();
            break;
        case openMapId:
            if (onOpenMap)
                onOpenMap();
            break;
        // A menu closed without a choice answers 0 and ends here with nothing done.
        default:
            if (auto* extras = dynamic_cast<midi::MenuExtras*> (control); extras != nullptr && id >= firstExtraId)
                extras->menuItemChosen (id - firstExtraId);
            break;
    }
}

//==============================================================================
void MidiLearnCatcher::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto target = processor.getLearnTarget();
    // The processor sends change messages for other reasons too; only another learn target needs a
    // repaint.
    if (target != shownTarget)
    {
        shownTarget = target;
        repaint();
    }
}

void MidiLearnCatcher::paint (juce::Graphics& g)
{
    const auto target = processor.getLearnTarget();
    if (target.isEmpty())
        return;

    juce::Array<juce::Component*> controls;
    midi::collect (root, controls);
    for (auto* c : controls)
    {
        // Several controls may share one target, and each one showing is marked. Those on hidden
        // pages are passed over.
        if (targetOf (*c) != target || ! c->isShowing())
            continue;

        const auto bounds = getLocalArea (c, c->getLocalBounds()).toFloat();
        // Two pixels larger on every side: a 40 x 20 control at (100, 50) gives 44 x 24 at (98,
        // 48).
        const juce::Rectangle<float> r (bounds.getX() - 2.0f, bounds.getY() - 2.0f, juce::jmax (0.0f, bounds.getWidth() + 4.0f), juce::jmax (0.0f, bounds.getHeight() + 4.0f));
        g.setColour (learnColour.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (learnColour);
        g.drawRoundedRectangle (r, 4.0f, 2.5f);
        drawBadge (g, r, "move a control", learnColour);
    }
}

// Draws only the badge; the fill and the outline are the caller's. It sits on the lower left
// corner of r and reaches 2 pixels below it (13 up, 15 high). Its width follows the text, so it
// can be wider than r.
void MidiLearnCatcher::drawBadge (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, juce::Colour colour)
{
    const juce::Font font (11.0f, juce::Font::bold);
    const auto width = std::ceil (font.getStringWidthFloat (text)) + 8.0f;
    const juce::Rectangle<float> badge (r.getX(), r.getBottom() - 13.0f, width, 15.0f);

    g.setColour (colour);
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, badge, juce::Justification::centred, false);
}
