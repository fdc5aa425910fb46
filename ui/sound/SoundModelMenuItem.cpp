/*
 * Hangs two callbacks on a knob: one adds an item to its right-click menu, the other has the
 * editor window around the knob show the sound-model page.
 */
#include "ui/sound/SoundModelMenuItem.h"

#include "ui/kit/Knob.h"
#include "ui/window/PluginEditor.h"

namespace zarn::ui::soundmodel
{
void attachToKnob (Knob& knob, KelvaneAudioProcessor&, bool whatTheKnobsCover)
{
    knob.onAddMenuItems = [whatTheKnobsCover] (juce::PopupMenu& menu, int firstId)
    {
        menu.addItem (firstId,
                      whatTheKnobsCover ? "Filter and distortion (303 mode, what the knobs cover)..."
                                        : "Filter and distortion (303 mode)...",
                      true,
                      false);
    };

    knob.onMenuItemChosen = [safe = juce::Component::SafePointer<Knob> (&knob)] (int index)
    {
        // Index 0 is the single item added above under firstId.
        if (index != 0)
            return;
        // The knob is looked up again when the posted call runs, since it may be gone by then.
        juce::MessageManager::callAsync ([safe]
                                         {
                                             if (auto* k = safe.getComponent())
                                                 if (auto* window = k->findParentComponentOfClass<KelvaneAudioProcessorEditor>())
                                                     window->showSoundModel(); });
    };
}

} // namespace zarn::ui::soundmodel
