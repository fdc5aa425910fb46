/*
 * Shortens a name by binary search over its length, measuring each candidate with its ellipsis
 * already attached.
 */
#include "ui/kit/MenuText.h"

namespace zarn::ui::menutext
{
juce::String fitted (const juce::String& name)
{
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont();
    if (font.getStringWidthFloat (name) <= widestName)
        return name;

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto cut = [&name, &ellipsis] (int length)
    { return name.substring (0, length).trimEnd() + ellipsis; };

    // The longest start that fits, by halving: widths grow with length.
    int fits = 0;
    // fits is 0 or a length that measured narrow enough. The loop ends when the two bounds are
    // neighbours; a 100-character name tries 50 first, then 25 or 75.
    int tooLong = name.length();
    while (tooLong - fits > 1)
    {
        const auto middle = (fits + tooLong) / 2;
        if (font.getStringWidthFloat (cut (middle)) <= widestName)
            fits = middle;
        else
            tooLong = middle;
    }
    return cut (fits);
}
} // namespace zarn::ui::menutext
