/*
 * Offers the Alt-click action as a single menu item, in a menu handed in or in one of its own.
 * Both ways end in menuItemChosen, whose index counts from firstId, so 0 is the item.
 */
#include "ui/kit/AltAction.h"

namespace zarn::ui
{
void AltAction::addMenuItems (juce::PopupMenu& menu, int firstId)
{
    if (hasMenuItems())
        menu.addItem (firstId, altItem);
}

void AltAction::menuItemChosen (int index)
{
    if (index == 0 && onAltClick)
        onAltClick();
}

bool AltAction::hasMenuItems() const
{
    return onAltClick && altItem.isNotEmpty();
}

void AltAction::showAltMenu (juce::Component& control)
{
    juce::PopupMenu menu;
    // The id starts at 1 because JUCE reports 0 for a menu closed without a choice.
    addMenuItems (menu, 1);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control),
                        [safe = juce::Component::SafePointer<juce::Component> (&control), this] (int id)
                        {
                            // The control is this object: gone with it.
                            if (safe != nullptr && id == 1)
                                menuItemChosen (0);
                        });
}

} // namespace zarn::ui
