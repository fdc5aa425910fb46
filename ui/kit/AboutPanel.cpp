/*
 * Covers the parent with a dimming layer and centres a card on it, its text painted by hand and
 * its buttons real children. A change of the parent's size sets the panel's bounds, which makes
 * resized compute card and place the buttons; paint reads the same card. The close key, a click
 * and a plain Return or Escape lead to dismiss, which posts the call of onDismiss, as that call
 * may delete the panel.
 */
#include "ui/kit/AboutPanel.h"

#include "ui/kit/Product.h"
#include "ui/kit/Style.h"
#include "ui/kit/SystemOpen.h"

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
constexpr int inset = 24;

void styleLink (juce::HyperlinkButton& link, const juce::String& text, const juce::URL& url)
{
    link.setButtonText (text);
    link.setURL (url);
    // The false keeps the font at 13 px instead of fitting it to the link's height; linkWidth
    // measures with this same font, so change both together.
    link.setFont (juce::Font (13.0f, juce::Font::plain), false, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, style::brandDark);
    link.setWantsKeyboardFocus (false);
    link.setMouseClickGrabsKeyboardFocus (false);
}

int linkWidth (const juce::HyperlinkButton& link)
{
    return (int) std::ceil (juce::Font (13.0f, juce::Font::plain).getStringWidthFloat (link.getButtonText())) + 4;
}

/** Places a link 20 px high, vertically centred on row, from its left edge;
    a link wider than the row is centred on it. */
void placeLink (juce::HyperlinkButton& link, juce::Rectangle<int> row)
{
    const auto w = linkWidth (link);
    const auto x = w <= row.getWidth() ? row.getX() : row.getX() + (row.getWidth() - w) / 2;
    link.setBounds (x, row.getY() + (row.getHeight() - 20) / 2, w, 20);
}

} // namespace

void AboutPanel::Link::clicked()
{
    zarn::ui::openWithSystem (getURL().toString (true), this, "the web page");
}

AboutPanel::AboutPanel (const juce::String& wrapper)
    : wrapperName (wrapper)
{
    // dimFrom is an index into this list: entry 4 starts the dim paragraph, so a line added or
    // removed above it needs dimFrom changed too. Empty strings become 8 px gaps.
    lines = { "Pattern editor, librarian and preview synth for the Behringer TD-3-MO.",
              "",
              "Inter typeface by The Inter Project Authors, SIL Open Font License 1.1.",
              "",
              "TD-3-MO is a product of Behringer (Music Tribe). Kelvane is an",
              "independent tool, not made, endorsed or supported by Behringer.",
              "The preview synth is an audition instrument. Its 303 mode is modelled",
              "on published TB-303 measurements; it is not a copy of the hardware." };

    // A focused button would take Return for itself; without focus, the keys stay with the panel
    // and reach keyPressed.
    closeKey.setWantsKeyboardFocus (false);
    closeKey.setMouseClickGrabsKeyboardFocus (false);
    closeKey.onClick = [this]
    { dismiss(); };
    addAndMakeVisible (closeKey);

    styleLink (siteLink, zarn::product::websiteHost, juce::URL (zarn::product::websiteUrl));
    styleLink (supportLink, zarn::product::supportAddress, juce::URL (juce::String ("mailto:") + zarn::product::supportAddress));
    addAndMakeVisible (siteLink);
    addAndMakeVisible (supportLink);

    setWantsKeyboardFocus (true);
}

AboutPanel::~AboutPanel() = default;

juce::String AboutPanel::versionLine() const
{
    return juce::String ("Version ") + zarn::product::version + "  (" + wrapperName + ")";
}

void AboutPanel::dismiss()
{
    // Posted because the callers are still inside an event handler of the panel or its button,
    // which must not be deleted under them. Two quick clicks post two calls; if the first deletes
    // the panel, the second finds null.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AboutPanel> (this)]
                                     {
                                         if (auto* panel = safe.getComponent(); panel != nullptr && panel->onDismiss)
                                             panel->onDismiss(); });
}

//==============================================================================
void AboutPanel::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto cw = juce::jmin (W, 500) - 40;
    const auto ch = juce::jmin (H, 400) - 40;
    // A panel of 800 x 600 gives the largest card, 460 x 360 at (170, 120); one of 400 x 300 gives
    // 360 x 260 at (20, 20), leaving a 20 px margin.
    card = { W / 2 - cw / 2, H / 2 - ch / 2, cw, ch };

    const auto iw = juce::jmax (cw - 2 * inset, 0);
    const auto ih = juce::jmax (ch - 2 * inset, 0);
    const juce::Rectangle<int> content (card.getX() + inset, card.getY() + inset, iw, ih);

    auto row = content.withTop (content.getBottom() - juce::jmin (ih, 28));
    closeKey.setBounds (row.removeFromRight (juce::jmin (iw, 88)));

    auto siteRow = row;
    placeLink (siteLink, siteRow);
    // Cuts off what the site link covers, then a 16 px gap. With 324 px left beside the close key
    // and a site link of 120, the support link gets 188.
    row.removeFromLeft (juce::jmin (row.getWidth(), juce::jmax (siteLink.getRight() - row.getX(), 0)));
    row.removeFromLeft (juce::jmin (row.getWidth(), 16));
    placeLink (supportLink, row);
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));

    const auto area = card.toFloat();
    const auto x = area.getX(), y = area.getY(), cw = area.getWidth(), ch = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (x - 1.0f, y + 2.0f, cw + 2.0f, ch + 2.0f, 7.0f);
    g.setColour (style::panelColourOf (*this));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (style::engrave);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (cw - 1.0f, 0.0f), juce::jmax (ch - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto text = style::inkOn (*this, style::panelText);
    const auto dim = style::inkOn (*this, style::panelDim);

    const auto x0 = card.getX() + inset;
    const auto iw = juce::jmax (card.getWidth() - 2 * inset, 0);
    auto top = card.getY() + inset;
    // In a full-size card the bands add up to 250 of the 312 px of content and the buttons hold
    // the lowest 28, so 34 px are free for further lines.
    const auto bottom = top + juce::jmax (card.getHeight() - 2 * inset, 0);

    // Each text takes the next band from the top, shortened when the height
    // runs out, so a short card loses its lowest lines first.
    const auto band = [&] (int height)
    {
        const auto h = juce::jlimit (0, juce::jmax (bottom - top, 0), height);
        const juce::Rectangle<int> r (x0, top, iw, h);
        top += h;
        return r;
    };
    const auto write = [&g] (const juce::String& s, juce::Rectangle<int> r, juce::Font font, juce::Colour ink)
    {
        if (r.isEmpty())
            return;
        g.setColour (ink);
        g.setFont (font);
        g.drawText (s, r, juce::Justification::centredLeft, false);
    };

    write (zarn::product::name, band (36), juce::Font (30.0f, juce::Font::bold), text);
    write ("TD-3-MO Pattern Editor", band (20), juce::Font (14.0f, juce::Font::plain), dim);
    write (versionLine(), band (20), juce::Font (14.0f, juce::Font::plain), dim);

    style::drawBrandMark (g, { x + cw - 154.0f, y + 28.0f, 130.0f, 50.0f }, 20.0f, juce::Justification::centredRight);

    band (12);
    const auto rule = band (2);
    if (! rule.isEmpty())
    {
        g.setColour (style::engrave);
        g.fillRect (rule.getX(), rule.getY(), rule.getWidth(), 1);
        if (rule.getHeight() > 1)
        {
            g.setColour (style::engraveLight);
            g.fillRect (rule.getX(), rule.getY() + 1, rule.getWidth(), 1);
        }
    }
    band (14);

    for (int i = 0; i < lines.size(); ++i)
        write (lines[i], band (lines[i].isEmpty() ? 8 : 18), juce::Font (13.0f, juce::Font::plain), i >= dimFrom ? dim : text);

    band (6);
    // Read as UTF-8, since JUCE takes a plain char pointer as ASCII.
    write (juce::String (juce::CharPointer_UTF8 (zarn::product::notice)), band (16), juce::Font (12.0f, juce::Font::plain), dim);
}

//==============================================================================
void AboutPanel::mouseUp (const juce::MouseEvent&)
{
    dismiss();
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Left to the parent, so its shortcuts still work. On Linux and Windows the command key is
    // Ctrl, so the Ctrl test below matters on macOS. Other keys, Shift+Return among them, are
    // swallowed by returning true.
    if (mods.isCommandDown())
        return false;

    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    if (plain && (key.getKeyCode() == juce::KeyPress::returnKey || key.getKeyCode() == juce::KeyPress::escapeKey))
        dismiss();
    return true;
}

// JUCE calls this when the parent is resized, not when the panel is added to it, so the first
// bounds have to be set separately.
void AboutPanel::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}
