/*
 * Builds a column of keys with help text beside them, lays it out and rules a line above its
 * section headers. The constructor makes the child components and adds up a height from the same
 * row sizes that the layout later hands out, so the two sets of numbers have to change together.
 * Layout records where the section lines go, and painting draws from that record. A click
 * dismisses the enclosing call-out box, then posts the action to the message queue.
 */
#include "ui/unit/ActionList.h"

#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

namespace
{
constexpr int keyColumn = 130;

/** Red, green and blue divided by 1.3, alpha kept. */
juce::Colour darker (juce::Colour c)
{
    return juce::Colour::fromFloatRGBA (c.getFloatRed() / 1.3f, c.getFloatGreen() / 1.3f, c.getFloatBlue() / 1.3f, c.getFloatAlpha());
}
} // namespace

ActionList::ActionList (const juce::String& titleText, std::vector<Action> entries, const juce::String& noteText, bool showNote)
    : actions (std::move (entries))
{
    title.setText (titleText, juce::dontSendNotification);
    title.setFont (juce::Font (14.0f, juce::Font::bold));
    addAndMakeVisible (title);

    const bool noteShown = noteText.isNotEmpty() && showNote;
    if (noteShown)
    {
        note.setText ("! " + noteText, juce::dontSendNotification);
        note.setFont (juce::Font (12.0f, juce::Font::bold));
        note.setColour (juce::Label::textColourId, darker (style::knobRed));
        note.setMinimumHorizontalScale (0.8f);
        note.setTooltip (noteText);
        addAndMakeVisible (note);
    }

    // 34 is the two 8-pixel margins, the 20-pixel title and the 4-pixel gap, less the 6-pixel gap
    // under the last key, which the layout lets run out of room. Two actions and one header
    // without a note come to 34 + 76 + 32 = 142.
    int height = 34 + (noteShown ? 20 : 0);
    for (std::size_t i = 0; i < actions.size(); ++i)
    {
        const auto& a = actions[i];
        auto* help = helps.add (new juce::Label ({}, a.help));
        if (a.label.isNotEmpty())
        {
            auto* key = keys.add (new juce::TextButton (a.label));
            key->setEnabled (a.enabled);
            key->setWantsKeyboardFocus (false);
            key->setMouseClickGrabsKeyboardFocus (false);
            // The key remembers just its index, so `actions` must keep its order and length once
            // the keys exist.
            key->onClick = [this, i]
            { clicked (i); };
            addAndMakeVisible (key);

            help->setFont (juce::Font (12.0f));
            help->setColour (juce::Label::textColourId, style::panelDim);
            help->setJustificationType (juce::Justification::centredLeft);
            help->setMinimumHorizontalScale (0.9f);
            // The row already keeps its gap from the key: the whole width
            // goes to the text, so that two lines hold the longest help.
            help->setBorderSize ({ 1, 0, 1, 0 });
            height += 38;
        }
        else
        {
            // The null entry keeps keys, helps and actions on the same index.
            keys.add (nullptr);
            help->setFont (juce::Font (12.0f, juce::Font::bold));
            height += 32;
        }
        addAndMakeVisible (help);
    }

    // This comes last because a change of size runs resized() at once, which needs the children in
    // place.
    setSize (width, height);
}

void ActionList::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    auto take = [&area] (int h)
    { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    title.setBounds (take (20));
    if (note.isVisible())
        note.setBounds (take (20));
    take (4);

    separatorYs.clear();
    for (std::size_t i = 0; i < actions.size(); ++i)
    {
        auto* key = keys[(int) i];
        auto* help = helps[(int) i];
        if (key != nullptr)
        {
            auto row = take (32);
            auto keyArea = row.removeFromLeft (juce::jmin (keyColumn, row.getWidth()));
            key->setBounds (keyArea.withSizeKeepingCentre (keyColumn, 26));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
            help->setBounds (row);
            take (6);
        }
        else
        {
            const auto band = take (14);
            // The line sits 4 pixels into the band: a band at y 100 gives lines at 104 and 105,
            // and the header's text starts at 114.
            separatorYs.push_back (band.getY() + 14 / 2 - 3);
            help->setBounds (take (18));
        }
    }
}

void ActionList::paint (juce::Graphics& g)
{
    g.fillAll (style::panelColourOf (*this));
    for (const auto y : separatorYs)
    {
        g.setColour (style::engrave);
        g.fillRect (10, y, getWidth() - 20, 1);
        g.setColour (style::engraveLight);
        g.fillRect (10, y + 1, getWidth() - 20, 1);
    }
}

void ActionList::clicked (std::size_t index)
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* box = dynamic_cast<juce::CallOutBox*> (parent))
        {
            box->dismiss();
            break;
        }
    }

    // The function is copied out, so it no longer depends on this list when the queue runs it.
    if (auto run = actions[index].run)
        juce::MessageManager::callAsync (std::move (run));
}
