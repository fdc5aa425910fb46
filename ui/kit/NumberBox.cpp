#include "ui/kit/NumberBox.h"

#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"

#include <algorithm>
#include <cmath>

namespace style = zarn::ui::style;

namespace
{
constexpr int lowest = 0;
constexpr int highest = 100;

/** A MIDI touch stays open while messages keep coming this often. */
constexpr int midiTouchMs = 400;

/** The typing field takes any text up to this length ("33.7", "1e3", "50 %"):
    what it means is read when it is committed. */
constexpr int typedLength = 32;

/** The largest and the smallest text height of the box and its typing
    field. */
constexpr float largestText = 15.0f;
constexpr float smallestText = 6.0f;

const juce::Colour well { 0xff141416 };
const juce::Colour disabledWell { 0xff46484c };
const juce::Colour disabledText { 0xff9a9ca1 };

int clamped (int v)
{
    return juce::jlimit (lowest, highest, v);
}

} // namespace

NumberBox::NumberBox (int defaultValueToUse)
    : value (defaultValueToUse),
      defaultValue (defaultValueToUse)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    onAltClick = [this]
    { backToDefault (false); };
    altItem = "Back to the default, " + juce::String (clamped (defaultValue));
}

NumberBox::~NumberBox()
{
    stopTimer();
    if (typingField != nullptr)
    {
        typingField->onFocusLost = nullptr;
        typingField->onReturnKey = nullptr;
        typingField->onEscapeKey = nullptr;
        typingField.reset();
    }
}

void NumberBox::setValue (int newValue)
{
    store (clamped (newValue));
}

void NumberBox::setDimmed (bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

bool NumberBox::store (int newValue)
{
    if (newValue == value)
        return false;
    value = newValue;
    repaint();
    return true;
}

void NumberBox::tell (int newValue)
{
    if (cmdGesture && onCmdChange)
        onCmdChange (newValue);
    else if (onChange)
        onChange (newValue);
}

void NumberBox::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || isTyping())
        return;

    if (e.mods.isPopupMenu())
    {
        // A right-click the learn layer did not take: the box's own menu.
        showAltMenu (*this);
        return;
    }

    const auto cmd = e.mods.isCommandDown();
    cmdGesture = cmd && onCmdChange;

    if (e.mods.isAltDown() && ! e.mods.isShiftDown())
    {
        backToDefault (cmdGesture);
        return;
    }

    if (cmdGesture)
        onCmdChange (value);

    dragging = true;
    gestureStarted = false;
    dragStartValue = value;
}

void NumberBox::backToDefault (bool cmd)
{
    const auto reset = clamped (defaultValue);
    cmdGesture = cmd && onCmdChange;
    if (cmdGesture)
    {
        value = reset;
        repaint();
        onCmdChange (value);
    }
    else if (store (reset))
    {
        tell (value);
    }
}

void NumberBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto fine = e.mods.isShiftDown() && ! e.mods.isAltDown();
    const auto pixelsPerStep = fine ? 8.0 : 2.0;
    const auto dy = std::lround (e.position.y - e.mouseDownPosition.y);
    const auto steps = (int) std::lround ((double) -dy / pixelsPerStep);
    const auto target = dragStartValue + steps;

    if (! gestureStarted)
    {
        if (target == value)
            return;
        gestureStarted = true;
        if (onGestureStart)
            onGestureStart();
    }

    if (store (clamped (target)))
        tell (value);
}

void NumberBox::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (std::exchange (gestureStarted, false) && onGestureEnd)
        onGestureEnd();
}

void NumberBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    cmdGesture = e.mods.isCommandDown() && onCmdChange;
    if (isEnabled() && ! isTyping())
        startTyping();
}

void NumberBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || isTyping())
    {
        for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        {
            if (ancestor->isEnabled())
            {
                ancestor->mouseWheelMove (e.getEventRelativeTo (ancestor), wheel);
                return;
            }
        }
        return;
    }

    cmdGesture = e.mods.isCommandDown() && onCmdChange;

    const auto amount = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    wheelRemainder += amount * 7.0f;
    const auto steps = (int) wheelRemainder;
    if (steps == 0)
        return;
    wheelRemainder -= (float) steps;

    if (store (clamped (value + steps)))
        tell (value);
}

void NumberBox::startTyping()
{
    typingField = std::make_unique<juce::TextEditor>();
    auto& field = *typingField;
    field.setJustification (juce::Justification::centred);
    field.setFont (juce::Font (largestText));
    field.setInputRestrictions (typedLength);
    field.setColour (juce::TextEditor::backgroundColourId, well);
    field.setColour (juce::TextEditor::textColourId, style::lcdText);
    field.setColour (juce::TextEditor::outlineColourId, style::lcdText.withAlpha (static_cast<juce::uint8> (0x99)));
    field.setColour (juce::TextEditor::focusedOutlineColourId, style::lcdText);
    field.setText (juce::String (value), false);
    field.selectAll();
    field.onReturnKey = [this]
    { finishTyping (true); };
    field.onEscapeKey = [this]
    { finishTyping (false); };
    field.onFocusLost = [this]
    { finishTyping (false); };
    field.onTextChange = [this]
    { fitTypedText(); };

    addAndMakeVisible (field);
    resized();
    repaint();
    field.grabKeyboardFocus();
}

void NumberBox::finishTyping (bool commit)
{
    if (typingField == nullptr || ! typingField->isVisible())
        return;

    const auto text = typingField->getText().trim();
    typingField->setVisible (false);

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<NumberBox> (this)]
                                     {
                                         auto* box = safe.getComponent();
                                         if (box == nullptr || box->typingField == nullptr || box->typingField->isVisible())
                                             return;
                                         box->typingField->onFocusLost = nullptr;
                                         box->typingField->onTextChange = nullptr;
                                         box->typingField.reset();
                                         box->repaint(); });

    // Typed text reads as in every value box of the program: its leading
    // number, rounded to a whole one (halves away from zero) within the range;
    // text that does not read as a number changes nothing.
    if (commit)
        if (const auto typed = zarn::ui::typed::leadingNumber (text))
            if (store ((int) std::lround (std::clamp (*typed, (double) lowest, (double) highest))))
                tell (value);
    repaint();
}

void NumberBox::midiControl (float value01, bool)
{
    if (! isEnabled())
        return;

    if (! midiTouch)
    {
        midiTouch = true;
        if (onGestureStart)
            onGestureStart();
    }

    cmdGesture = false;
    // Halves to even, like the controller's own scaling elsewhere.
    const auto scaled = (int) std::nearbyint (value01 * 100.0f);
    if (store (clamped (scaled)) && onChange)
        onChange (value);

    startTimer (midiTouchMs);

    if (afterMidiControl)
        afterMidiControl();
}

void NumberBox::timerCallback()
{
    stopTimer();
    if (std::exchange (midiTouch, false) && onGestureEnd)
        onGestureEnd();
}

void NumberBox::enablementChanged()
{
    repaint();
}

void NumberBox::paint (juce::Graphics& g)
{
    const auto enabled = isEnabled();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax ((float) getWidth() - 2.0f, 0.0f), juce::jmax ((float) getHeight() - 2.0f, 0.0f));

    g.setColour (enabled ? well : disabledWell);
    g.fillRoundedRectangle (r, 3.0f);

    if (typingField != nullptr && typingField->isVisible())
        return;

    if (! enabled)
        g.setColour (disabledText);
    else if (dimmed)
        g.setColour (style::lcdText.withMultipliedSaturation (0.15f).withAlpha (static_cast<juce::uint8> (0x73)));
    else
        g.setColour (style::lcdText);

    // Digits fill about three fifths of a font's height, and the part below
    // them stays empty: a font a little taller than the well keeps them
    // readable in the smallest boxes (the lanes of a small window).
    g.setFont (juce::Font (juce::jlimit (0.1f, largestText, r.getHeight() + 2.0f)));
    g.drawText (enabled ? juce::String (value) : juce::String ("-"), r, juce::Justification::centred, false);
}

void NumberBox::resized()
{
    if (typingField == nullptr)
        return;

    // A low box gives its typing field all of its height.
    const auto inset = getHeight() >= 18 ? 2 : 0;
    typingField->setBounds (getLocalBounds().reduced (inset));
    fitTypedText();
}

void NumberBox::fitTypedText()
{
    if (typingField == nullptr)
        return;
    auto& field = *typingField;

    // What is typed must show whole: a narrow field would otherwise scroll
    // "150" to "50" and "33.7" to "3.7". The text is as tall as the field
    // allows and shrinks to fit its width (with room for at least three
    // digits); only a text too long even at the smallest height scrolls.
    constexpr float borderAndCaret = 8.0f;
    const auto room = (float) field.getWidth() - borderAndCaret;
    auto height = juce::jlimit (smallestText, largestText, (float) field.getHeight() - 2.0f);
    const juce::Font font (height);
    const auto widest = juce::jmax (font.getStringWidthFloat ("000"), font.getStringWidthFloat (field.getText()));
    if (widest > room)
        height = juce::jmax (smallestText, height * room / widest);
    const auto fits = juce::Font (height).getStringWidthFloat (field.getText()) <= room;

    // The field centres its text both ways itself.
    field.setIndents (0, 0);
    field.applyFontToAllText (juce::Font (height), true);
    field.setScrollToShowCursor (! fits);
    if (fits)
        for (auto* child : field.getChildren())
            if (auto* view = dynamic_cast<juce::Viewport*> (child))
                view->setViewPosition (0, 0);
}
