/*
 * Couples a label and a slider in both directions through the label's two callbacks. Accepted
 * typing reaches the slider through take, and the end of an edit posts a call to show. Both write
 * the label without notification, so refreshing the text does not start another take.
 */
#include "ui/kit/ReadoutLabel.h"

#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"

namespace zarn::ui::readout
{
void setUp (juce::Label& label, juce::Slider& slider)
{
    label.setText ({}, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, style::panelDim);
    label.setColour (juce::Label::textWhenEditingColourId, style::panelText);
    label.setColour (juce::Label::backgroundWhenEditingColourId, style::panelLight);
    label.setColour (juce::Label::outlineWhenEditingColourId, style::engrave);
    label.setFont (juce::Font (12.0f));
    label.setEditable (false, true, false);
    label.setTooltip ("Double-click to type a value.");
    // The callbacks keep plain references, so the slider must outlive any editing of the label.
    label.onTextChange = [&label, &slider]
    { take (label, slider); };
    // After the edit has been taken (Return, focus lost) or dropped (Escape):
    // the slider may have moved while the user typed.
    label.onEditorHide = [&label, &slider]
    {
        // The label reports the hiding editor before it stores the typed text, so the refresh is
        // posted to run after take; either component may be gone by then.
        juce::MessageManager::callAsync ([safeLabel = juce::Component::SafePointer<juce::Label> (&label),
                                          safeSlider = juce::Component::SafePointer<juce::Slider> (&slider)]
                                         {
                                             if (safeLabel != nullptr && safeSlider != nullptr)
                                                 show (*safeLabel, *safeSlider); });
    };
}

void show (juce::Label& label, juce::Slider& slider)
{
    const auto text = slider.getTextFromValue (slider.getValue());
    // Setting the text closes an open editor and would discard what is being typed.
    if (text != label.getText() && ! label.isBeingEdited())
        label.setText (text, juce::dontSendNotification);
}

void take (juce::Label& label, juce::Slider& slider)
{
    const auto typed = label.getText().trim();
    // Text that reads as no value ("abc", "nan") changes nothing.
    if (typed.isNotEmpty() && typed::readsAsValue (slider, typed))
        slider.setValue (slider.getValueFromText (typed), juce::sendNotificationSync);
    // Also restores the old value's text after rejected input.
    label.setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
}

} // namespace zarn::ui::readout
