/*
 * Gathers learnable controls recursively; children are searched even when their parent is no
 * target itself.
 */
#include "ui/kit/MidiLearn.h"

namespace zarn::ui::midi
{
void collect (juce::Component& root, juce::Array<juce::Component*>& out)
{
    if (const auto* target = root.getProperties().getVarPointer (targetProperty))
        if (target->toString().isNotEmpty())
            out.add (&root);

    for (auto* child : root.getChildren())
        collect (*child, out);
}

} // namespace zarn::ui::midi
