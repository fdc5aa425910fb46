/*
 * Draws and wires the pedalboard's basic controls: knobs, toggles, footswitches and a level meter,
 * with the skin they share. A control is built for a row of the parameter table; the row's spec
 * gives the id, and a JUCE attachment then carries values both ways between control and parameter.
 * A knob's value text is not pushed but fetched by refresh, which the owner has to call. The
 * knob's colour travels as a slider property named "colour", set by Knob and read by LookAndFeel
 * when it draws the dial.
 */
#include "ui/sound/StompUI.h"

#include "engine/StompParameters.h"

#include <cmath>
#include <utility>

namespace stomp::ui
{
namespace
{
/** The byte alphas of the skin: 0x40 is a quarter, 0xd9 is 85 %. */
juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    // The cast picks the byte version of withAlpha; the float version expects 0 to 1.
    return c.withAlpha ((juce::uint8) alpha);
}

juce::String idOf (int row)
{
    return stomp::spec (row).id;
}
} // namespace

// Rows 30 to 39, which belong to the whole board, have a text of their own. Any other row falls
// back to its spec name; for the three knobs of a slot, SlotPanel::refresh then puts the pedal's
// help in its place. The row is not clamped here, so callers pass a valid one.
juce::String paramHelp (int row)
{
    switch (row)
    {
        case 30:
            return "Input: the level going into the first pedal in use. Turn it up to drive the pedals harder";
        case 31:
            return "Output: the level leaving the board (after the last pedal in use), after Mix";
        case 32:
            return "Mix: 0 % is the untouched signal, 100 % is the board only. In between, both, in step with each other. With pedals on both sides of the filter, each side is mixed on its own";
        case 33:
            return "Low Keep: everything below this frequency goes round the pedals and stays clean, so the bass keeps its weight however hard the board is driven. All the way down: off";
        case 34:
            return "Gate: shuts the board between notes. It listens to the clean signal, so even pedals that hiss or howl go silent when the synth does. Set it just above the noise. All the way down: off";
        case 35:
            return "Limiter: a safety net on the board's output, just under 0 dB. It leaves anything quieter untouched and adds no latency. The button turns red while it is holding the level down. Off: nothing stops the peaks";
        case 36:
            return "DC Block: takes away any offset a pedal leaves (a lopsided pedal can push the whole wave off centre), so it does not eat the next pedal's headroom or reach the output. Leave it on unless you want that lopsidedness";
        case 37:
            return "Oversampling for the whole board: higher means less aliasing from the distortion, more CPU and a little more latency (reported to the host). Not automatable";
        case 38:
            return "The pedalboard in the synth's path, or not (its settings kept). Not automatable: it changes the latency";
        case 39:
            return "How many slots, from the left, run before the synth's filter (the FILTER bar). None: every pedal after the filter, as pedals after a 303. Not automatable: it changes the latency";
        default:
            return stomp::spec (row).name;
    }
}

// Looks at the component and all its parents. SlotPanel disables the Knob, not the slider inside
// it, yet the slider has to be drawn grey too.
bool isDisabled (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return true;
    return false;
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, theme::background);
    setColour (juce::Slider::rotarySliderFillColourId, theme::accent);
    setColour (juce::Slider::thumbColourId, theme::textBright);
    setColour (juce::Slider::trackColourId, theme::accent);
    setColour (juce::Slider::backgroundColourId, theme::knobTrack);
    setColour (juce::TextButton::buttonColourId, theme::panelRaised);
    setColour (juce::TextButton::textColourOffId, theme::textBright);
    setColour (juce::TextButton::buttonOnColourId, theme::accent);
    setColour (juce::TextButton::textColourOnId, theme::onColour);
    setColour (juce::Label::textColourId, theme::textBright);
}

LookAndFeel::~LookAndFeel() = default;

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto& desktopDefault = juce::LookAndFeel::getDefaultLookAndFeel();
    // If this object is itself the desktop default, forwarding would call this same method without
    // end, so the base class answers. Otherwise the text uses the typefaces of the rest of the
    // program.
    if (&desktopDefault == this)
        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    return desktopDefault.getTypefaceForFont (font);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text takes 60 % of the height up to 13.5: a 20 px button gets 12, and from 22.5 px up
    // the size stays the same.
    return juce::Font (juce::jmin (0.6f * (float) buttonHeight, 13.5f), juce::Font::plain);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp.
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0), (float) juce::jmax (button.getHeight() - 1, 0));
    const auto on = button.getToggleState();

    // The colour is looked up from the toggle state, and the background colour passed in is
    // ignored.
    auto base = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (isDisabled (button))
        base = withAlphaByte (base, 0x66);

    auto fill = base;
    if (highlighted)
        fill = fill.brighter (0.12f);
    // Adds to the hover step above, so a key pressed under the pointer is brightened twice.
    if (down)
        fill = fill.brighter (0.2f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 5.0f);

    // When the button is on, the outline takes its alpha from base, so it is dimmed along with the
    // fill if the button is disabled.
    g.setColour (on ? fill.brighter (0.2f).withAlpha (base.getAlpha()) : theme::grid);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float a0, float a1, juce::Slider& slider)
{
    const auto property = slider.getProperties()["colour"];
    // The property holds the ARGB value as an int, which is negative for an opaque colour, hence
    // the cast back to 32 unsigned bits. A slider without the property gets the accent colour.
    const auto colour = property.isVoid() ? theme::accent : juce::Colour ((juce::uint32) (int) property);
    const auto disabled = isDisabled (slider);

    const juce::Rectangle<float> b ((float) x + 3.0f, (float) y + 3.0f, (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 6, 0));
    // The radius follows the shorter side. An area of 60 by 56 shrinks to 54 by 50, and the radius
    // is 25 - 3 = 22, which leaves room for the thick stroke.
    const auto radius = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f - 3.0f;
    const auto c = b.getCentre();
    const juce::PathStrokeType stroke (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (c.x, c.y, radius, radius, 0.0f, a0, a1, true);
    g.setColour (theme::knobTrack);
    g.strokePath (track, stroke);

    // A range symmetric about 0 (a gain of -24 to +24 dB) grows from the top.
    const auto to = a0 + pos * (a1 - a0);
    const auto min = slider.getMinimum(), max = slider.getMaximum();
    // The tolerance allows for rounding in the range's ends. With -24 to +24 the arc starts at the
    // middle angle, so 0 shows no arc; a range of 0 to 100 starts at a0.
    const auto from = (min < 0.0 && max > 0.0 && std::abs (min + max) < 0.000001) ? (a0 + a1) / 2.0f : a0;

    juce::Path value;
    // Below the middle of a symmetric range, to is smaller than from, so the two are put in order
    // first.
    value.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
    if (disabled)
    {
        // The grey takes the brightest channel, so a colour of 200, 120, 40 becomes a grey of 200,
        // at 40 % opacity.
        const auto level = juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue());
        g.setColour (juce::Colour (level, level, level, (juce::uint8) 0x66));
    }
    else
    {
        g.setColour (colour);
    }
    g.strokePath (value, stroke);

    const auto r2 = radius - 4.5f;
    g.setColour (theme::knobBody);
    g.fillEllipse (c.x - r2, c.y - r2, 2.0f * r2, 2.0f * r2);
    g.setColour (theme::grid);
    g.drawEllipse (c.x - r2, c.y - r2, 2.0f * r2, 2.0f * r2, 1.0f);

    // Angles run clockwise from the top, so x uses the sine and y the negative cosine: at angle 0
    // the pointer stands straight up.
    const auto along = [&] (float d)
    { return juce::Point<float> (c.x + d * std::sin (to), c.y - d * std::cos (to)); };
    g.setColour (disabled ? theme::textFaint : theme::textBright);
    // The pointer runs from a quarter of the body's radius to 2 px inside its edge. With a body
    // radius of 17.5 that is from about 4.4 to 15.5.
    g.drawLine (juce::Line<float> (along (0.25f * r2), along (r2 - 2.0f)), 2.0f);
}

//==============================================================================
void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Remembered for the whole press, because the drag and release that follow must go the same
    // way: the base slider has not seen this press begin.
    menuPress = e.mods.isPopupMenu();
    if (! menuPress)
    {
        juce::Slider::mouseDown (e);
        return;
    }
    // With no default to return to, or on a disabled knob, no menu opens. menuPress stays set, so
    // the rest of the press is still kept from the slider.
    if (! isEnabled() || ! isDoubleClickReturnEnabled())
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Back to the default, " + getTextFromValue (getDoubleClickReturnValue()));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<KnobSlider> (this)] (int id)
                        {
                            // The menu reports after mouseDown has returned, so the slider may be
                            // gone. An id of 0 means the menu was dismissed.
                            if (safe != nullptr && id == 1)
                                safe->setValue (safe->getDoubleClickReturnValue(), juce::sendNotificationSync);
                        });
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! menuPress)
        juce::Slider::mouseDrag (e);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    // Reads the flag and clears it in one step, so the next press starts afresh.
    if (! std::exchange (menuPress, false))
        juce::Slider::mouseUp (e);
}

// The row is clamped to the table, so every later lookup through the member is in range.
Knob::Knob (stomp::Host& h, int r, const juce::String& caption)
    : host (h),
      row (juce::jlimit (0, stomp::numParameters - 1, r)),
      name (caption)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider's built-in menu is turned off, as KnobSlider shows its own on a right click.
    slider.setPopupMenuEnabled (false);
    slider.setWantsKeyboardFocus (false);
    slider.setTitle (stomp::spec (row).name);
    slider.setTooltip (paramHelp (row) + doubleClickSuffix);
    // Seeds the property that drawRotarySlider reads; setKnobColour replaces it later.
    slider.getProperties().set ("colour", (int) theme::accent.getARGB());

    // If the state has no parameter with this id, the knob is left unattached: it still turns, but
    // moves nothing.
    if (host.getState().getParameter (idOf (row)) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (host.getState(), idOf (row), slider);

    // Alt-click returns to the default as a double-click does.
    slider.setDoubleClickReturnValue (true, stomp::spec (row).defaultValue, juce::ModifierKeys::altModifier);
    // Kept for the destructor, which has to know whether a gesture is still open.
    slider.onDragStart = [this]
    { dragging = true; };
    slider.onDragEnd = [this]
    { dragging = false; };

    addAndMakeVisible (slider);
    setSize (60, 84);
}

Knob::~Knob()
{
    // A knob deleted under the pointer would leave the host's gesture open.
    if (dragging)
        if (auto* p = host.getParam (row))
            p->endChangeGesture();
}

void Knob::resized()
{
    // The caption and the value get 14 px each, and the dial the rest. At 60 by 84 that leaves 56
    // px, and s = 56 + 4 = 60 fills the width. If the knob is narrower than the rest is high, the
    // slider reaches 2 px past each side. A height under 28 leaves the dial nothing.
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (14, h);
    auto rest = h - top;
    const auto bottom = juce::jmin (14, rest);
    rest -= bottom;
    const auto s = juce::jmin (rest, w) + 4;
    slider.setBounds ((w - s) / 2, top, s, rest);
}

void Knob::paint (juce::Graphics& g)
{
    const auto disabled = isDisabled (*this);
    const auto w = getWidth(), h = getHeight();
    g.setFont (juce::Font (11.5f, juce::Font::plain));

    g.setColour (disabled ? theme::textFaint : theme::textDim);
    // A long name is squeezed to no less than 80 % of its width before it is cut short; the value
    // below may go down to 75 %.
    g.drawFittedText (name, 0, 0, w, 14, juce::Justification::centred, 1, 0.8f);

    g.setColour (disabled ? theme::textFaint : withAlphaByte (theme::textBright, 0xd9));
    g.drawFittedText (valueText, 0, h - 14, w, 14, juce::Justification::centred, 1, 0.75f);
}

// Takes the text from the parameter and not from the slider, so it carries the parameter's own
// formatting. With no parameter the text is empty. Only a changed text causes a repaint.
void Knob::refresh()
{
    auto* p = host.getParam (row);
    const auto text = p != nullptr ? p->getCurrentValueAsText() : juce::String();
    if (text != valueText)
    {
        valueText = text;
        repaint();
    }
}

void Knob::setKnobColour (juce::Colour c)
{
    const auto argb = (int) c.getARGB();
    // Compared in the same int form in which it is stored, so setting the same colour again costs
    // no repaint.
    if (slider.getProperties()["colour"] == juce::var (argb))
        return;
    slider.getProperties().set ("colour", argb);
    slider.repaint();
}

//==============================================================================
ToggleText::ToggleText (stomp::Host& host, int row, const juce::String& caption)
    : juce::TextButton (caption)
{
    // Clamped before the first lookup, because both the id and the help text are fetched by row.
    row = juce::jlimit (0, stomp::numParameters - 1, row);
    if (host.getState().getParameter (idOf (row)) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (host.getState(), idOf (row), *this);
    setTitle (stomp::spec (row).name);
    setTooltip (paramHelp (row));
    // A click flips the button's own state, and the attachment passes that on to the parameter.
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

ToggleText::~ToggleText() = default;

//==============================================================================
Footswitch::Footswitch (stomp::Host& host, int row)
    : ledColour (theme::ledOn)
{
    row = juce::jlimit (0, stomp::numParameters - 1, row);
    // As for the knobs, a row without a parameter gives a switch that flips on screen only.
    if (host.getState().getParameter (idOf (row)) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (host.getState(), idOf (row), *this);
    setTitle (stomp::spec (row).name);
    setTooltip ("Footswitch: this slot on or off (a short, click-free crossfade). Off, the signal goes round it");
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setSize (76, 96);
}

Footswitch::~Footswitch() = default;

void Footswitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cx = w / 2.0f;
    const auto on = getToggleState();

    const juce::Rectangle<float> led (cx - 5.0f, 4.0f, 10.0f, 10.0f);
    // The lamp needs both: the switch on, and lit, which SlotPanel clears for an empty slot. An
    // empty slot stays dark even when its switch is on.
    if (on && lit)
    {
        g.setColour (withAlphaByte (ledColour, 0x40));
        // The glow is 18 px wide around the 10 px lamp, with the same centre, and is painted first
        // so that the lamp lies on top.
        g.fillEllipse (cx - 9.0f, 0.0f, 18.0f, 18.0f);
        g.setColour (ledColour.brighter (0.3f));
    }
    else
    {
        g.setColour (theme::knobTrack);
    }
    g.fillEllipse (led);
    g.setColour (theme::grid);
    g.drawEllipse (led, 1.0f);

    // The button body is centred in the space below the top 22 px, which belong to the lamp. At 76
    // by 96 the centre is at 22 + 37 = 59 and the radius is 37 - 2 = 35.
    const auto cy = 22.0f + (h - 22.0f) / 2.0f;
    const auto bodyRadius = juce::jmin (h - 22.0f, w) / 2.0f - 2.0f;
    g.setColour (theme::knobTrack);
    g.fillEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);
    g.setColour (theme::grid.brighter (0.2f));
    g.drawEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius, 1.5f);

    // Pressing makes the cap 2 px smaller in radius, 26 instead of 28 at the default size, so it
    // seems to sink in.
    const auto capRadius = bodyRadius - (down ? 9.0f : 7.0f);
    auto base = theme::textDim.interpolatedWith (theme::knobBody, on ? 0.35f : 0.6f);
    if (highlighted)
        base = base.brighter (0.15f);
    if (isDisabled (*this))
        base = withAlphaByte (base, 0x66);

    // Lighter at the top and darker at the bottom, for a domed look. Both ends take the alpha of
    // base, so a disabled switch is dimmed evenly.
    g.setGradientFill (juce::ColourGradient (base.brighter (0.25f).withAlpha (base.getAlpha()),
                                             cx,
                                             cy - capRadius,
                                             base.darker (0.25f).withAlpha (base.getAlpha()),
                                             cx,
                                             cy + capRadius,
                                             false));
    g.fillEllipse (cx - capRadius, cy - capRadius, 2.0f * capRadius, 2.0f * capRadius);
    g.setColour (withAlphaByte (theme::background, 0x99));
    g.drawEllipse (cx - capRadius, cy - capRadius, 2.0f * capRadius, 2.0f * capRadius, 1.0f);
}

//==============================================================================
Meter::Meter (std::function<float()> s)
    : source (std::move (s))
{
}

Meter::~Meter() = default;

void Meter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (theme::knobTrack);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    // Maps the range from -rangeDb to 0 dB onto 0 to 1. If rangeDb were 60, -15 dB would give 45 /
    // 60 = 0.75, and the bar would fill the lower three quarters.
    const auto f = (levelDb + rangeDb) / rangeDb;
    // A level below the range leaves the bar empty, and one above 0 dB just fills it, so the bar
    // stays inside the meter.
    const auto top = h * (f < 0.0f ? 1.0f : 1.0f - juce::jmin (1.0f, f));
    // The whole bar changes colour just before full scale, above -0.5 dB.
    g.setColour (levelDb > -0.5f ? theme::meterHot : theme::meter);
    g.fillRoundedRectangle (0.0f, top, w, juce::jmax (h - top, 0.0f), 2.0f);
}

} // namespace stomp::ui
