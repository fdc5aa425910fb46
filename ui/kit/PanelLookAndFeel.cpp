/*
 * Gives JUCE widgets one hardware-panel look, with moulded keys, lamps, rotary knobs, sliders with
 * a thumb, tabs and call-outs, painted in the colours of the style namespace. One object holds the
 * colour scheme, per-widget colours and two embedded typefaces; JUCE calls its overrides while
 * widgets paint or measure themselves. Most of the drawing takes its state from the widget passed
 * in, and shared helpers draw the key, the thumb and the lamp. A small owner object makes the look
 * the program-wide default and has to outlive the components that use it, because JUCE keeps only
 * a pointer to the default.
 */
#include "ui/kit/PanelLookAndFeel.h"

#include "ui/kit/Style.h"
#include "ui/window/HostMenuKeys.h"

#include <KelvaneFonts.h>

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
// The nine colours are positional, in the order of JUCE's ColourScheme::UIColour: window, widget
// and menu background, outline, default text, default fill, highlighted text, highlighted fill,
// menu text. Swapping two entries still compiles but recolours unrelated widgets.
juce::LookAndFeel_V4::ColourScheme panelScheme()
{
    return { style::panel,
             style::panelLight,
             style::panelLight,
             style::engrave,
             style::panelText,
             style::knobBlue,
             juce::Colours::white,
             style::knobBlue,
             style::panelText };
}

// The result is a factor to multiply into colour alphas, not a finished alpha.
// Component::isEnabled is also false when a parent is disabled, so a whole disabled group fades
// together.
float enabledAlpha (const juce::Component& c, float disabledAlpha)
{
    return c.isEnabled() ? 1.0f : disabledAlpha;
}

/** The rectangular key of text buttons and combo boxes. A tint with a
    non-zero alpha pulls both gradient colours 28 % towards it. */
void drawKey (juce::Graphics& g, juce::Rectangle<float> area, bool down, bool highlighted, float alpha, juce::Colour tint)
{
    // A raised key runs from light at the top to shade at the bottom. A pressed one starts at the
    // shade and ends slightly darker, which makes it look sunk; hover changes only a raised key.
    auto top = down ? style::panelShade : style::panelLight.brighter (highlighted ? 0.12f : 0.05f);
    auto bottom = down ? style::panelShade.darker (0.06f) : style::panelShade;

    if (tint.getAlpha() != 0)
    {
        top = top.interpolatedWith (tint, 0.28f);
        bottom = bottom.interpolatedWith (tint, 0.28f);
    }
    top = top.withMultipliedAlpha (alpha);
    bottom = bottom.withMultipliedAlpha (alpha);

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setGradientFill (juce::ColourGradient (top, x, y, bottom, x, y + h, false));
    g.fillRoundedRectangle (area, 4.0f);

    // The light upper edge belongs to a raised key only. It stops 4 px short of each side, the
    // corner radius, so it doesn't run into the rounded corners.
    if (! down)
    {
        g.setColour (juce::Colours::white.withAlpha (0.45f * alpha));
        g.drawLine (x + 4.0f, y + 1.5f, x + w - 4.0f, y + 1.5f, 1.0f);
    }

    // Moving the outline in by half a pixel keeps its 1 px stroke inside the area. The jmax calls
    // keep a very small key from producing a negative size.
    g.setColour (style::engrave.darker (0.25f).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);
}

/** "keyTint" holds AARRGGBB; characters that are not hexadecimal digits are
    skipped. An absent property gives a transparent tint. */
juce::Colour keyTintOf (const juce::Button& button)
{
    const auto* value = button.getProperties().getVarPointer ("keyTint");
    if (value == nullptr)
        return juce::Colours::transparentBlack;

    // Each digit shifts the earlier ones up four bits, so "ff3366cc" becomes 0xff3366cc. Six
    // digits such as "3366cc" leave the alpha at zero, which drawKey treats as no tint. Beyond
    // eight digits the first ones are shifted out.
    juce::uint32 argb = 0;
    for (auto c : value->toString())
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit >= 0)
            argb = (argb << 4) | static_cast<juce::uint32> (digit);
    }
    return juce::Colour (argb);
}

// Compares whole words, split at spaces, tabs and hyphens, whatever their case: "Bold Italic" and
// "Semi-Bold" count as bold, "SemiBold" does not.
bool namesBoldStyle (const juce::String& styleName)
{
    for (const auto& word : juce::StringArray::fromTokens (styleName, " \t-", {}))
        if (word.equalsIgnoreCase ("Bold"))
            return true;
    return false;
}

// Draws the 10 px high slider thumb centred on the point (cx, p), where p is the slider's value
// position in pixels. The width is capped at 22: a 30 px wide slider gets 22, a 16 px one gets 14,
// leaving 1 px on each side.
void drawThumb (juce::Graphics& g, float cx, float p, float width, float alpha)
{
    const auto tw = juce::jmin (22.0f, width - 2.0f);
    const auto l = cx - tw / 2.0f;
    const auto t = p - 5.0f;

    g.setColour (juce::Colours::black.withAlpha (0.25f * alpha));
    g.fillRoundedRectangle (l, t + 1.5f, tw, 10.0f, 2.5f);

    // withAlpha replaces a colour's alpha instead of scaling it, so the cap colour's own alpha is
    // multiplied in first. Otherwise a translucent cap colour would turn opaque on an enabled
    // slider.
    const auto capAlpha = style::capDark.getFloatAlpha() * alpha;
    g.setGradientFill (juce::ColourGradient (style::capDark.brighter (0.3f).withAlpha (capAlpha),
                                             l,
                                             t,
                                             style::capDark.withAlpha (capAlpha),
                                             l,
                                             t + 10.0f,
                                             false));
    g.fillRoundedRectangle (l, t, tw, 10.0f, 2.5f);

    g.setColour (style::pointer.withMultipliedAlpha (alpha));
    g.drawLine (l + 3.0f, p, l + tw - 3.0f, p, 1.5f);
}

// Builds the typeface from font data in memory, so the face doesn't have to be installed on the
// system.
juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

} // namespace

// The base class first derives its widget colours from the scheme; the setColour calls then
// replace single entries, so they have to stay in the body, after the base constructor. A
// component that sets one of these ids itself still wins over them.
PanelLookAndFeel::PanelLookAndFeel()
    : juce::LookAndFeel_V4 (panelScheme())
{
    // The index matters: getTypefaceForFont takes slot 0 for regular and slot 1 for bold.
    typefaces[0] = loadTypeface (KelvaneFonts::InterRegular_otf, KelvaneFonts::InterRegular_otfSize);
    typefaces[1] = loadTypeface (KelvaneFonts::InterBold_otf, KelvaneFonts::InterBold_otfSize);

    setColour (juce::ResizableWindow::backgroundColourId, style::panel);
    setColour (juce::Label::textColourId, style::panelText);
    setColour (juce::TextButton::textColourOffId, style::panelText);
    setColour (juce::TextButton::textColourOnId, style::panelText);
    setColour (juce::ToggleButton::textColourId, style::panelText);
    setColour (juce::ToggleButton::tickColourId, style::panelText);
    setColour (juce::ComboBox::textColourId, style::panelText);
    setColour (juce::ComboBox::arrowColourId, style::panelText);
    setColour (juce::ComboBox::outlineColourId, style::engrave);
    // A slider's value box is a dark well, so unlike the other text it takes the light display
    // colour. createSliderTextBox reads this id again for the editing ink.
    setColour (juce::Slider::textBoxTextColourId, style::lcdText);
    setColour (juce::Slider::textBoxBackgroundColourId, style::bezel);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, style::knobBlue);
    // Only a default: drawRotarySlider looks the colour up through the slider, so a single knob
    // can be given another cap colour.
    setColour (juce::Slider::rotarySliderFillColourId, style::knobGrey);
    setColour (juce::TooltipWindow::backgroundColourId, style::panelLight);
    setColour (juce::TooltipWindow::textColourId, style::panelText);
    setColour (juce::TooltipWindow::outlineColourId, style::engrave);
    setColour (juce::PopupMenu::backgroundColourId, style::panelLight);
    setColour (juce::PopupMenu::textColourId, style::panelText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, style::knobBlue);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    // Same colour as the front tab's fill in drawTabButton, so the front tab and its page read as
    // one surface.
    setColour (juce::TabbedComponent::backgroundColourId, style::panel);
}

PanelLookAndFeel::~PanelLookAndFeel() = default;

juce::Label* PanelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The scheme's text colour for editing is the panel's dark ink, which
    // would vanish on the well: only the selection would show.
    const auto ink = slider.findColour (juce::Slider::textBoxTextColourId);
    // The editor and caret ids are set on the label because a Label hands its explicitly set
    // colours to the TextEditor it opens. The ink is read once, when the box is made.
    box->setColour (juce::Label::textWhenEditingColourId, ink);
    box->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    box->setColour (juce::CaretComponent::caretColourId, ink);
    return box;
}

void PanelLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    // The menu window is a desktop window of its own, outside the main
    // window's parents, so the main window's menu bar keys never see what is
    // typed while it is open.
    static zarn::host::MenuBarKeys menuBarKeys;
    // A component doesn't own its key listeners. The static object is made with the first menu and
    // shared by later ones, so the pointer stays valid for as long as any menu window can be open.
    menuWindow.addKeyListener (&menuBarKeys);
}

// The diameter is that of the bulb alone. A lit lamp's glow reaches 1.9 times the radius, so
// callers need to leave room: diameter 7 gives a bulb radius of 3.5 and a glow of 6.65 px around
// the centre.
void PanelLookAndFeel::drawLamp (juce::Graphics& g, juce::Point<float> c, float diameter, bool lit)
{
    const auto r = diameter / 2.0f;
    const auto circle = [c] (float radius)
    { return juce::Rectangle<float> (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius); };

    if (lit)
    {
        g.setColour (style::lampOn.withAlpha (0.28f));
        g.fillEllipse (circle (1.9f * r));
        g.setColour (style::lampOn.withAlpha (0.35f));
        g.fillEllipse (circle (1.35f * r));
    }

    const auto inner = lit ? style::lampOn.brighter (0.6f) : style::lampOff.brighter (0.25f);
    const auto outer = lit ? style::lampOn : style::lampOff.darker (0.4f);
    // The radial gradient is centred up and left of the middle, so the light seems to come from
    // there. Its end point lies about 1.98 r away while the farthest rim is about 1.57 r away, so
    // the rim gets roughly 79 % of the way to the outer colour.
    g.setGradientFill (juce::ColourGradient (inner, c.x - 0.4f * r, c.y - 0.4f * r, outer, c.x + r, c.y + r, true));
    g.fillEllipse (circle (r));

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (circle (r), 1.0f);

    g.setColour (juce::Colours::white.withAlpha (lit ? 0.75f : 0.3f));
    g.fillEllipse (c.x - 0.45f * r, c.y - 0.55f * r, 0.5f * r, 0.4f * r);
}

// Pressing moves the cap down 1 px over a shadow that stays put and thins the light front lip from
// 24 % to 10 % of the height. At h = 20 the lip drawn is 3.3 px raised and 0.5 px pressed; a
// pressed cap of 15 px or less shows none.
void PanelLookAndFeel::drawCap (juce::Graphics& g, juce::Rectangle<float> area, bool down, bool hot)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (x - 1.0f, y + 1.0f, juce::jmax (w + 2.0f, 0.0f), juce::jmax (h + 2.0f, 0.0f), 3.5f);

    const juce::Rectangle<float> cap (x, down ? y + 1.0f : y, w, h);
    g.setGradientFill (juce::ColourGradient (style::capDark.brighter (hot ? 0.25f : 0.12f),
                                             cap.getX(),
                                             cap.getY(),
                                             style::capDark.darker (0.2f),
                                             cap.getX(),
                                             cap.getBottom(),
                                             false));
    g.fillRoundedRectangle (cap, 3.0f);

    const auto f = down ? 0.1f : 0.24f;
    g.setColour (style::capDark.brighter (0.55f));
    g.fillRoundedRectangle (cap.getX() + 1.5f,
                            cap.getBottom() - f * h,
                            juce::jmax (w - 3.0f, 0.0f),
                            juce::jmax (f * h - 1.5f, 0.0f),
                            2.0f);

    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (cap.getX() + 0.5f, cap.getY() + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
}

// The thumb's start and size are pixels along the bar's direction, in the same coordinates as x
// and y; across the bar the thumb takes the full thickness, before the 2.5 px inset on each side.
void PanelLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    g.setColour (juce::Colour (0xff1d1e21));
    g.fillRect (x, y, width, height);

    // A size of zero means there is no thumb to show, so the bare track remains.
    if (thumbSize <= 0)
        return;

    auto thumb = vertical ? juce::Rectangle<float> ((float) x, (float) thumbStart, (float) width, (float) thumbSize)
                          : juce::Rectangle<float> ((float) thumbStart, (float) y, (float) thumbSize, (float) height);
    thumb = { thumb.getX() + 2.5f, thumb.getY() + 2.5f, juce::jmax (thumb.getWidth() - 5.0f, 0.0f), juce::jmax (thumb.getHeight() - 5.0f, 0.0f) };

    // Pressed is tested before hover, since the pointer is normally over the thumb while it is
    // dragged.
    g.setColour (down ? style::panelShade : over ? style::panelLight
                                                 : style::panel.darker (0.05f));
    g.fillRoundedRectangle (thumb, 3.0f);

    g.setColour (style::panelDim);
    const auto c = thumb.getCentre();
    for (auto offset : { -3.0f, 0.0f, 3.0f })
    {
        if (vertical)
            g.drawLine (c.x - 4.0f, c.y + offset, c.x + 4.0f, c.y + offset, 1.0f);
        else
            g.drawLine (c.x + offset, c.y - 4.0f, c.x + offset, c.y + 4.0f, 1.0f);
    }
}

// Only fonts that ask for the default sans-serif by its placeholder name get the embedded faces; a
// font naming its own family goes to the base class. So does a default font whose embedded face is
// null. Italic without bold gets the regular face.
juce::Typeface::Ptr PanelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        if (auto face = typefaces[namesBoldStyle (font.getTypefaceStyle()) ? 1 : 0])
            return face;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void PanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour, bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const juce::Rectangle<float> area (0.5f, 1.0f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    const auto alpha = enabledAlpha (button, 0.5f);

    // The colour passed in is the one the button looked up. If it equals this look's own default,
    // the button is drawn as a moulded key, with its tint. Any other colour takes the flat path
    // below, which reads neither the tint nor the hover and pressed states.
    if (colour == findColour (juce::TextButton::buttonColourId))
    {
        drawKey (g, area, down || button.getToggleState(), highlighted, alpha, keyTintOf (button));
        return;
    }

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f * alpha));
    g.drawRoundedRectangle (1.0f, 1.5f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 4.0f, 1.0f);
}

juce::Font PanelLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Text with a line break gets a smaller share so that two lines fit: together they take 0.74
    // of the height. On a 30 px button, two lines get 11.1, while a single line would get 16.5 and
    // is capped at 14.
    const auto share = button.getButtonText().containsChar ('\n') ? 0.37f : 0.55f;
    return juce::Font (juce::jmin (14.0f, share * (float) buttonHeight));
}

void PanelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const auto alpha = enabledAlpha (box, 0.5f);
    const auto w = (float) width, h = (float) height;
    // The mouse-over test includes child components, because the box's text is a Label lying on
    // top of it; without that, the highlight would vanish over the text. Combo boxes pass a
    // transparent tint, so keyTint has no effect on them.
    drawKey (g,
             { 0.5f, 1.0f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) },
             isButtonDown,
             box.isMouseOver (true),
             alpha,
             juce::Colours::transparentBlack);

    juce::Path arrow;
    // The arrow is placed from the right edge, spanning 16 to 8 px from it, and doesn't use the
    // button rectangle JUCE passes in.
    arrow.startNewSubPath (w - 16.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 12.0f, h / 2.0f + 2.5f);
    arrow.lineTo (w - 8.0f, h / 2.0f - 2.0f);
    g.setColour (style::panelText.withMultipliedAlpha (alpha));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font PanelLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Same size rule as a one-line text button, so a box and a button of equal height match: 24 px
    // gives 13.2 for both.
    return juce::Font (juce::jmin (14.0f, 0.55f * (float) box.getHeight()));
}

void PanelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is edited, its TextEditor shows the text, so drawing it here as well would
    // put two copies on top of each other.
    if (! label.isBeingEdited())
    {
        const auto alpha = enabledAlpha (label, 0.5f);
        const auto font = getLabelFont (label);

        // A combo box's text lies on the box's own light key, not on the
        // panel, so it keeps its ink whatever the panel colour.
        const auto ink = label.findColour (juce::Label::textColourId);
        const auto onKey = dynamic_cast<const juce::ComboBox*> (label.getParentComponent()) != nullptr;
        g.setColour ((onKey ? ink : style::inkOn (label, ink)).withMultipliedAlpha (alpha));
        g.setFont (font);

        // The number of lines allowed is how many whole font heights fit, and at least one: a 40
        // px area with a 15 px font allows two lines, a 10 px area still one.
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        g.drawFittedText (label.getText(),
                          textArea,
                          label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

// Handles bars and vertical sliders with one or two thumbs, each branch returning when done; the
// remaining styles go to the base class. The positions are pixels in the slider's coordinates, not
// values.
void PanelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos, float maxPos, juce::Slider::SliderStyle sliderStyle, juce::Slider& slider)
{
    const auto alpha = enabledAlpha (slider, 0.45f);

    if (sliderStyle == juce::Slider::LinearBar || sliderStyle == juce::Slider::LinearBarVertical)
    {
        // Bars fill the slider's whole bounds, not the x, y, width and height passed in. A
        // horizontal bar fills from 2 to pos. A vertical one fills from pos down to 2 px above the
        // bottom: height 100 and pos 30 give a fill 68 high, ending at 98.
        const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
        g.setColour (style::bezel.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

        g.setColour (style::lcdText.withAlpha (0.2f * alpha));
        if (sliderStyle == juce::Slider::LinearBar)
            g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (pos - 2.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f), 2.0f);
        else
            g.fillRoundedRectangle (2.0f, pos, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 2.0f - pos, 0.0f), 2.0f);

        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
        return;
    }

    if (sliderStyle == juce::Slider::LinearVertical || sliderStyle == juce::Slider::TwoValueVertical)
    {
        const auto cx = (float) x + (float) width / 2.0f;
        const auto top = (float) y, bottom = (float) (y + height);

        // The groove overhangs the travel by 2 px at both ends, so its rounded ends lie beyond the
        // thumb's end positions.
        g.setColour (style::bezel.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (cx - 2.0f, top - 2.0f, 4.0f, (float) height + 4.0f, 2.0f);
        g.setColour (style::engraveLight.withMultipliedAlpha (alpha));
        g.drawLine (cx + 2.5f, top, cx + 2.5f, bottom, 1.0f);

        g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (alpha));
        if (sliderStyle == juce::Slider::LinearVertical)
        {
            // Pixels grow downwards, so the filled part runs from the thumb to the groove's lower
            // end. With y = 10, height = 100 and pos = 40 it is 72 high and ends at 112, exactly
            // where the groove does.
            g.fillRoundedRectangle (cx - 1.5f, pos, 3.0f, juce::jmax (bottom + 2.0f - pos, 0.0f), 1.5f);
            drawThumb (g, cx, pos, (float) width, alpha);
        }
        else
        {
            // The lower value lies further down, so minPos is the larger pixel number: minPos 80
            // and maxPos 30 fill 50 px starting at 30. The thumb for the upper value is drawn last
            // and covers the other where they meet.
            g.fillRoundedRectangle (cx - 1.5f, juce::jmin (minPos, maxPos), 3.0f, juce::jmax (minPos - maxPos, 0.0f), 1.5f);
            drawThumb (g, cx, minPos, (float) width, alpha);
            drawThumb (g, cx, maxPos, (float) width, alpha);
        }
        return;
    }

    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, pos, minPos, maxPos, sliderStyle, slider);
}

void PanelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float startAngle, float endAngle, juce::Slider& slider)
{
    // The factor 0.4 leaves room for the end marks, which reach 1.22 r: in a 50 px square r is 20
    // and the marks end at 24.4, just inside the half side of 25.
    const auto r = 0.4f * (float) juce::jmin (width, height);
    const juce::Point<float> c ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const auto alpha = enabledAlpha (slider, 0.45f);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // Angles are in radians, clockwise from twelve o'clock, as JUCE gives them; hence sine for x
    // and negative cosine for y. Angle 0 at distance 10 lands 10 px straight above the centre.
    const auto at = [c] (float angle, float distance)
    { return c + juce::Point<float> (distance * std::sin (angle), -distance * std::cos (angle)); };
    const auto circle = [] (juce::Point<float> centre, float radius)
    { return juce::Rectangle<float> (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius); };

    // The end marks lie on the panel outside the knob, so their ink is chosen through inkOn for
    // the slider, while the pointer keeps a fixed colour because it lies on the cap.
    g.setColour (style::inkOn (slider, style::panelText).withMultipliedAlpha (0.8f * alpha));
    for (auto angle : { startAngle, endAngle })
        g.drawLine (juce::Line<float> (at (angle, 1.06f * r), at (angle, 1.22f * r)), juce::jmax (0.05f * r, 1.2f));

    g.setColour (juce::Colours::black.withAlpha (0.16f * alpha));
    g.fillEllipse (c.x - 1.04f * r, c.y - 0.96f * r, 2.08f * r, 2.12f * r);
    g.setColour (juce::Colours::black.withAlpha (0.18f * alpha));
    g.fillEllipse (circle (c.translated (0.0f, 0.07f * r), r));

    g.setColour (style::knobRing.withMultipliedAlpha (alpha));
    g.fillEllipse (circle (c, r));

    const auto rc = 0.84f * r;
    const auto capAlpha = fill.getFloatAlpha() * alpha;
    g.setGradientFill (juce::ColourGradient (fill.brighter (0.22f).withAlpha (capAlpha),
                                             c + juce::Point<float> (-0.6f * rc, -0.7f * rc),
                                             fill.darker (0.18f).withAlpha (capAlpha),
                                             c + juce::Point<float> (0.6f * rc, 0.8f * rc),
                                             false));
    g.fillEllipse (circle (c, rc));

    g.setColour (juce::Colours::white.withAlpha (0.18f * alpha));
    g.drawEllipse (circle (c, rc - 0.5f), 1.0f);

    // Here pos is a proportion from 0 to 1, not pixels as in drawLinearSlider. With angles from
    // -2.5 to 2.5, a pos of 0.75 points to 1.25.
    const auto angle = startAngle + pos * (endAngle - startAngle);
    juce::Path pointerLine;
    pointerLine.startNewSubPath (at (angle, 0.18f * rc));
    pointerLine.lineTo (at (angle, 0.86f * rc));
    g.setColour (style::pointer.withMultipliedAlpha (alpha));
    g.strokePath (pointerLine, juce::PathStrokeType (juce::jmax (0.1f * r, 2.0f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

int PanelLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    // Measured in bold for every tab, because the front tab is drawn bold; the width then stays
    // the same when a tab comes to the front. The font must match the one in drawTabButton. Of the
    // 46 px, 28 go to the margins and the lamp when the active area spans the full width, leaving
    // 18 spare.
    return (int) std::ceil (juce::Font (15.0f, juce::Font::bold).getStringWidthFloat (button.getButtonText())) + 46;
}

void PanelLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool over, bool)
{
    const auto front = button.getToggleState();
    const auto active = button.getActiveArea().toFloat();
    // The extra 4 px push the shape's lower edge below the active area. Where that area reaches
    // the button's bottom, the lower outline is clipped away and the tab looks open towards its
    // page.
    const juce::Rectangle<float> tab (active.getX() + 2.0f,
                                      active.getY() + 2.0f,
                                      juce::jmax (active.getWidth() - 4.0f, 0.0f),
                                      juce::jmax (active.getHeight() - 2.0f, 0.0f) + 4.0f);

    juce::Path shape;
    shape.addRoundedRectangle (tab.getX(), tab.getY(), tab.getWidth(), tab.getHeight(), 5.0f, 5.0f, true, true, false, false);
    g.setColour (front ? style::panel : over ? style::panelShade.brighter (0.08f)
                                             : style::panelShade);
    g.fillPath (shape);
    g.setColour (style::engrave);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // The lamp is centred 14 px in and the text starts at 24. A lit lamp of this size glows out to
    // 20.65 px, so it stays clear of the text.
    drawLamp (g, { tab.getX() + 14.0f, tab.getCentreY() }, 7.0f, front);

    g.setColour (front ? style::panelText : style::panelDim);
    g.setFont (juce::Font (15.0f, front ? juce::Font::bold : juce::Font::plain));
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (tab.getX() + 24.0f, tab.getY(), juce::jmax (tab.getWidth() - 24.0f, 0.0f), tab.getHeight()),
                juce::Justification::centredLeft,
                true);
}

// JUCE layers this between the back tabs and the front one, so the line crosses the back tabs
// while the front tab covers it. The light line is centred on the bottom edge, so only its upper
// half falls inside the strip.
void PanelLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics& g, int w, int h)
{
    g.setColour (style::engrave);
    g.drawLine (0.0f, (float) h - 1.0f, (float) w, (float) h - 1.0f, 1.0f);
    g.setColour (style::engraveLight);
    g.drawLine (0.0f, (float) h, (float) w, (float) h, 1.0f);
}

void PanelLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    // The shadow goes first so that the fill covers the part under the bubble. It is rendered
    // again on each paint; the image JUCE offers for caching is left unused.
    juce::DropShadow (juce::Colours::black.withAlpha (0.35f), 10, { 0, 3 }).drawForPath (g, path);

    g.setColour (style::panelColourOf (box));
    g.fillPath (path);

    g.setColour (style::engrave.darker (0.3f));
    g.strokePath (path, juce::PathStrokeType (1.2f));
}

int PanelLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    // Space in pixels between the content and the box's edge. The bubble's outline, its arrow and
    // the shadow have to fit in it, since painting is clipped to the box.
    return 16;
}

PanelLookAndFeelInstall::PanelLookAndFeelInstall()
    : skin (std::make_unique<PanelLookAndFeel>())
{
    // JUCE asks the default look for typefaces, so this call also brings the embedded faces to
    // plain juce::Font objects. The cache is cleared afterwards because it may hold faces already
    // resolved through the previous default.
    juce::LookAndFeel::setDefaultLookAndFeel (skin.get());
    juce::Typeface::clearTypefaceCache();
}

PanelLookAndFeelInstall::~PanelLookAndFeelInstall()
{
    // The order matters: JUCE first returns to its built-in look, then drops cached faces that
    // came from this one, and only then is the skin deleted. Deleting it first would leave the
    // default pointing at a destroyed object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    skin.reset();
}
