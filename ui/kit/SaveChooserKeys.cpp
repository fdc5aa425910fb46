#include "ui/kit/SaveChooserKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn::ui
{
namespace
{
juce::FileBrowserComponent* browserIn (juce::Component& c)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
        return browser;
    for (auto* child : c.getChildren())
        if (auto* browser = browserIn (*child))
            return browser;
    return nullptr;
}
} // namespace

void nameBoxTakesTheKeys()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i));
        if (box == nullptr || ! box->isVisible())
            continue;
        auto* browser = browserIn (*box);
        if (browser == nullptr || ! browser->isSaveMode())
            continue;

        // The browser's one text box of its own is the name box.
        for (auto* child : browser->getChildren())
        {
            auto* name = dynamic_cast<juce::TextEditor*> (child);
            if (name == nullptr || name->isReadOnly())
                continue;

            // The window takes no keys itself: when it is activated, they go
            // to the first of its parts, which the name box is made. Return
            // and Escape go on to the chooser's own keys (save, cancel).
            box->setWantsKeyboardFocus (false);
            name->setExplicitFocusOrder (1);
            name->setEscapeAndReturnKeysConsumed (false);
            if (name->isShowing())
                name->grabKeyboardFocus();
            break;
        }
    }
}

} // namespace zarn::ui
