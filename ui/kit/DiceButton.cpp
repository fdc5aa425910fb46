/*
 * Draws and runs two kinds of button that share a captioned key and a second action on Alt. For a
 * click JUCE calls clicked first, which notes whether Alt was held, and then onClick, where
 * runClick uses up that note to pick the action. A right-click with something to offer is kept
 * from juce::Button altogether. AltMode tells the buttons when Alt goes down or up, and those with
 * an Alt action repaint to show the reset sign meanwhile.
 */
#include "ui/kit/DiceButton.h"

#include "ui/kit/Style.h"

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
juce::Colour inkFor (const juce::Component& key)
{
    return style::panelText.withAlpha (static_cast<juce::uint8> (key.isEnabled() ? 0xff : 0x66));
}

const juce::Font& captionFont()
{
    static const juce::Font font (13.0f, juce::Font::bold);
    return font;
}

// Mirrors the layout of drawCaptionKey, so change both together. At height 28 the square is 18 px;
// a caption of 40.5 px gives 18 + 24 + 40.5 = 82.5, rounded up to 83, which leaves the text at
// least 8 px to spare.
int idealKeyWidth (const juce::String& caption, int height)
{
    return (int) std::ceil ((float) juce::jmin (26, height - 10) + 24.0f + captionFont().getStringWidthFloat (caption));
}

/** The panel key of a captioned die or sign: body and caption; returns the
    square left for the die or sign. */
juce::Rectangle<float> drawCaptionKey (juce::Graphics& g, const juce::Component& key, const juce::String& caption, bool highlighted, bool down)
{
    const auto w = (float) key.getWidth(), h = (float) key.getHeight();
    // A pressed key sits 1 px lower and still ends inside the component. The returned square is
    // derived from the body, so the sign moves along with it.
    const juce::Rectangle<float> body (1.0f, down ? 2.0f : 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    g.setColour (highlighted ? style::panelLight : style::panel.brighter (0.05f));
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (style::panelShade.darker (0.25f));
    g.drawRoundedRectangle (body.reduced (0.5f), 4.0f, 1.0f);

    const auto s = juce::jmin (26.0f, body.getHeight() - 8.0f);
    const juce::Rectangle<float> square (body.getX() + 6.0f, body.getY() + body.getHeight() / 2.0f - s / 2.0f, s, s);

    g.setColour (inkFor (key));
    g.setFont (captionFont());
    g.drawText (caption,
                juce::Rectangle<float> (body.getX() + s + 12.0f,
                                        body.getY(),
                                        juce::jmax (juce::jmax (body.getWidth() - s - 10.0f, 0.0f) - 4.0f, 0.0f),
                                        body.getHeight()),
                juce::Justification::centredLeft,
                true);
    return square;
}

void drawArrowHead (juce::Graphics& g, juce::Point<float> tip, float e)
{
    juce::Path head;
    // The base lies 0.5 px behind the tip, so it overlaps the end of the line and no gap shows
    // between them.
    head.addTriangle (tip.x - 0.5f, tip.y - 0.6f * e, tip.x - 0.5f, tip.y + 0.6f * e, tip.x + 0.85f * e, tip.y);
    g.fillPath (head);
}

void drawEvolveSign (juce::Graphics& g, float x0, float y0, float w, float h, float t)
{
    juce::Path wave;
    wave.startNewSubPath (x0, y0 + h / 2.0f);
    juce::Point<float> last;
    for (int k = 1; k <= 24; ++k)
    {
        const auto f = (float) k / 24.0f;
        // Three half waves whose height grows from 8 to 30 percent of h. The sine is 0 again at f
        // = 1, so the line ends at mid height; stopping at 0.82 w leaves room for the head, which
        // reaches 0.17 w further.
        last = { x0 + 0.82f * w * f,
                 y0 + h / 2.0f - (0.08f + 0.22f * f) * h * std::sin (3.0f * juce::MathConstants<float>::pi * f) };
        wave.lineTo (last);
    }
    g.strokePath (wave, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    drawArrowHead (g, last, 0.2f * w);
}

void drawShuffleSign (juce::Graphics& g, float x0, float y0, float w, float h, float t)
{
    const auto xr = x0 + 0.84f * w;
    const auto yTop = y0 + 0.28f * h;
    const auto yBottom = y0 + 0.72f * h;
    const auto xm = (x0 + xr) / 2.0f;
    const auto dx = 0.22f * (xr - x0);

    for (const auto& [from, to] : { std::pair { yTop, yBottom }, std::pair { yBottom, yTop } })
    {
        juce::Path arrow;
        arrow.startNewSubPath (x0, from);
        arrow.lineTo (xm - dx, from);
        // Both control points lie at xm, so the curve leaves and arrives level and joins the
        // straight ends without a kink, and the head can point straight right.
        arrow.cubicTo (xm, from, xm, to, xm + dx, to);
        arrow.lineTo (xr, to);
        g.strokePath (arrow, juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        drawArrowHead (g, { xr, to }, 0.2f * w);
    }
}

} // namespace

DiceButton::AltMode::AltMode()
{
    altDown = keys->isAltDown();
    keys->addChangeListener (this);
}

DiceButton::AltMode::~AltMode()
{
    keys->removeChangeListener (this);
}

void DiceButton::AltMode::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto down = keys->isAltDown();
    // Changes of other keys end here, so listeners hear only of Alt itself.
    if (down == altDown)
        return;
    altDown = down;
    sendSynchronousChangeMessage();
}

DiceButton::DiceButton (int pipsToShow, const juce::String& caption)
    : juce::Button (caption),
      pips (juce::jlimit (1, 6, pipsToShow))
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // onClick is taken by the button itself; callers set onRoll and onAltClick. Replacing it would
    // skip runClick and leave altClick standing.
    onClick = [this]
    { runClick(); };
    altMode->addChangeListener (this);
}

DiceButton::~DiceButton()
{
    altMode->removeChangeListener (this);
}

int DiceButton::idealWidth (int height) const
{
    return idealKeyWidth (getButtonText(), height);
}

void DiceButton::drawDie (juce::Graphics& g, juce::Rectangle<float> area, int pipCount, bool over, bool down, bool enabled)
{
    const auto r = 0.2f * area.getWidth();
    // A pressed die drops by 1 px and loses its shadow, so it looks pushed in.
    if (down)
    {
        area = area.translated (0.0f, 1.0f);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x47)));
        g.fillRoundedRectangle (area.translated (0.0f, 1.5f), r);
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (juce::Colour (over ? 0xfff5f2eb : 0xfff4f1ea).withAlpha (static_cast<juce::uint8> (enabled ? 0xff : 0x73)));
    g.fillRoundedRectangle (area, r);

    g.setColour (style::panelText.withAlpha (static_cast<juce::uint8> (enabled ? 0xd9 : 0x59)));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), r, 1.2f);

    // Pip centres on a 3 x 3 grid, (column, row) from 1 to 3.
    static constexpr std::array<std::array<std::pair<int, int>, 6>, 7> faces { {
        { {} },
        { { { 2, 2 } } },
        { { { 1, 1 }, { 3, 3 } } },
        { { { 1, 1 }, { 2, 2 }, { 3, 3 } } },
        { { { 1, 1 }, { 3, 1 }, { 1, 3 }, { 3, 3 } } },
        { { { 1, 1 }, { 3, 1 }, { 2, 2 }, { 1, 3 }, { 3, 3 } } },
        { { { 1, 1 }, { 3, 1 }, { 1, 2 }, { 3, 2 }, { 1, 3 }, { 3, 3 } } },
    } };

    // Keeps the row index within the table. Each row fills just its first count entries, and the
    // loop stops before the unused ones. A count of 0 draws a blank face, the ground for the reset
    // sign.
    const auto count = juce::jlimit (0, 6, pipCount);
    const auto d = juce::jmax (0.17f * w, 2.0f);
    // Pip centres fall at a quarter, half and three quarters of the width: for w = 24, pip (1, 3)
    // is centred 6 px across and 18 px down. The width serves for both axes, so the area has to be
    // square.
    const auto q = w / 4.0f;
    g.setColour (style::panelText.withAlpha (static_cast<juce::uint8> (enabled ? 0xff : 0x66)));
    for (int p = 0; p < count; ++p)
    {
        const auto [i, j] = faces[(size_t) count][(size_t) p];
        g.fillEllipse (x + (float) i * q - d / 2.0f, y + (float) j * q - d / 2.0f, d, d);
    }
}

void DiceButton::drawResetSign (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto w = area.getWidth();
    const auto rr = 0.32f * w;
    const auto c = area.getCentre();
    // JUCE measures arc angles in radians clockwise from twelve o'clock: this runs from 63 to 342
    // degrees and leaves a gap at the top right. The head sits at the start of the arc, so the
    // arrow reads as anticlockwise.
    constexpr auto start = 1.0995574f, end = 5.969026f;

    juce::Path arc;
    arc.addCentredArc (c.x, c.y, rr, rr, 0.0f, start, end, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (juce::jmax (0.1f * w, 1.6f), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const juce::Point<float> p (c.x + rr * std::sin (start), c.y - rr * std::cos (start));
    const auto u = 0.75f * rr;
    const auto v = 0.9f * u;
    juce::Path head;
    head.addTriangle (p.x - u, p.y - v, p.x + v, p.y - 0.15f * u, p.x - 0.2f * u, p.y + v);
    g.fillPath (head);
}

// False when there is neither a handler nor a menu item; the press then goes to juce::Button.
// mouseDown and mouseUp use the same test, so the base class gets both halves of a click or
// neither.
bool DiceButton::isRightClick (const juce::MouseEvent& e) const
{
    return e.mods.isPopupMenu() && (onRightClick || hasMenuItems());
}

void DiceButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isRightClick (e))
        juce::Button::mouseDown (e);
}

void DiceButton::mouseUp (const juce::MouseEvent& e)
{
    if (! isRightClick (e))
        juce::Button::mouseUp (e);
    else if (onRightClick)
        onRightClick();
    else
        showAltMenu (*this);
}

void DiceButton::clicked (const juce::ModifierKeys& modifiers)
{
    altClick = modifiers.isAltDown();
}

void DiceButton::runClick()
{
    // Cleared before the action runs, so the flag cannot carry over to a later click. An Alt-click
    // without an Alt action falls through to the roll.
    const auto wasAlt = std::exchange (altClick, false);
    if (wasAlt && onAltClick)
        onAltClick();
    else if (onRoll)
        onRoll();
}

void DiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto showReset = onAltClick && altMode->altDown;
    const auto enabled = isEnabled();
    const auto caption = getButtonText();

    if (caption.isNotEmpty())
    {
        const auto area = drawCaptionKey (g, *this, caption, highlighted, down);
        // Hover and press are passed as false because the key's body already shows them and area
        // has already moved.
        drawDie (g, area, showReset ? 0 : pips, false, false, enabled);
        if (showReset)
            drawResetSign (g, area, inkFor (*this));
        return;
    }

    const auto w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    // The 1.5 px is room for the shadow: a 30 x 30 button gets a die of 26.5 at 1.75, whose shadow
    // ends at 29.75.
    const auto s = juce::jmin (w, h) - 1.5f;
    const juce::Rectangle<float> area (1.0f + (w - s) / 2.0f, 1.0f + (h - s) / 2.0f, s, s);

    drawDie (g, area, showReset ? 0 : pips, highlighted, down, enabled);
    // drawDie moves its own copy of the area when pressed, so the sign has to be moved by the same
    // pixel.
    if (showReset)
        drawResetSign (g, down ? area.translated (0.0f, 1.0f) : area, inkFor (*this));
}

void DiceButton::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onAltClick)
        repaint();
}

ShuffleButton::ShuffleButton (const juce::String& caption, Sign signToShow)
    : juce::Button (caption),
      sign (signToShow)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    onClick = [this]
    { runClick(); };
    altMode->addChangeListener (this);
}

ShuffleButton::~ShuffleButton()
{
    altMode->removeChangeListener (this);
}

int ShuffleButton::idealWidth (int height) const
{
    return idealKeyWidth (getButtonText(), height);
}

void ShuffleButton::mouseDown (const juce::MouseEvent& e)
{
    // There is no separate right-click handler here, so only a menu item keeps the press from the
    // base class.
    if (! (e.mods.isPopupMenu() && hasMenuItems()))
        juce::Button::mouseDown (e);
}

void ShuffleButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && hasMenuItems())
        showAltMenu (*this);
    else
        juce::Button::mouseUp (e);
}

void ShuffleButton::clicked (const juce::ModifierKeys& modifiers)
{
    altClick = modifiers.isAltDown();
}

void ShuffleButton::runClick()
{
    const auto wasAlt = std::exchange (altClick, false);
    if (wasAlt && onAltClick)
        onAltClick();
    else if (onShuffle)
        onShuffle();
}

void ShuffleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = drawCaptionKey (g, *this, getButtonText(), highlighted, down);
    const auto ink = inkFor (*this);

    // The reset sign replaces the button's own sign, with no die beneath it.
    if (onAltClick && altMode->altDown)
    {
        DiceButton::drawResetSign (g, area, ink);
        return;
    }

    const auto m = 0.06f * area.getWidth();
    const auto x0 = area.getX() + m, y0 = area.getY() + m;
    const auto w = juce::jmax (area.getWidth() - 2.0f * m, 0.0f);
    const auto h = juce::jmax (area.getHeight() - 2.0f * m, 0.0f);
    // The stroke scales with the sign but stays at least 1.6 px: a 20 px square leaves w = 17.6,
    // whose 9 percent is 1.58, so 1.6 is used.
    const auto t = juce::jmax (0.09f * w, 1.6f);

    g.setColour (ink);
    if (sign == Sign::evolve)
        drawEvolveSign (g, x0, y0, w, h, t);
    else
        drawShuffleSign (g, x0, y0, w, h, t);
}

void ShuffleButton::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onAltClick)
        repaint();
}
