/*
 * Builds a single component that shows the kit's controls in fixed states on three coloured panels
 * above a strip of dark ground. The KitGallery constructor configures the controls, hands them to
 * their panels and ends with the setSize() call that makes resized() place them; resized() also
 * stores the rectangles that the painting methods read later. PanelSet repeats one small group of
 * controls on the black and yellow panels. Click handlers append a line of text to the shared
 * actions list, so what the clicks did can be read back in order.
 */
#include "KitGallery.h"

#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

namespace zarn::uitest
{
PanelPatch::PanelPatch (juce::uint32 argb)
{
    // juce::var has no unsigned 32-bit form, so the colour is widened to int64; an opaque colour
    // (alpha ff) would turn negative in a plain int.
    getProperties().set (style::panelColourProperty, (juce::int64) argb);
}

void PanelPatch::paint (juce::Graphics& g)
{
    // The colour is read back from the property at each paint and no second copy is kept, so the
    // property alone decides the fill.
    g.fillAll (style::panelColourOf (*this));
}

PanelSet::PanelSet (const juce::String& titleText)
    : knob ("cutoff", style::knobBlue, "0", "10"),
      lamp ("sync"),
      key ("undo"),
      dice (2, "slides"),
      box (64)
{
    title.setText (titleText, juce::dontSendNotification);
    dimNote.setText ("secondary text", juce::dontSendNotification);
    dimNote.setColour (juce::Label::textColourId, style::panelDim);
    dimNote.setFont (juce::Font (13.0f));
    // The range comes before the value: a JUCE slider starts with the range 0 to 10 and would
    // clamp 62 to 10.
    knob.slider.setRange (0.0, 100.0, 1.0);
    knob.slider.setValue (62.0);
    lamp.setToggleState (true, juce::dontSendNotification);
}

// The panel does not own these controls; they stay members of the set, which has to live as long
// as they are to be shown.
void PanelSet::addTo (juce::Component& panel)
{
    for (auto* c : std::initializer_list<juce::Component*> { &title, &dimNote, &knob, &lamp, &key, &dice, &box })
        panel.addAndMakeVisible (c);
}

// x and y are in the coordinates of the panel passed to addTo(), not of the gallery. The lamp and
// the dice key supply their own widths; the other sizes are fixed.
void PanelSet::layOut (int x, int y)
{
    title.setBounds (x + 12, y + 8, 200, 22);
    dimNote.setBounds (x + 12, y + 30, 200, 18);
    knob.setBounds (x + 12, y + 56, 72, 100);
    lamp.setBounds (x + 100, y + 60, lamp.inlineWidth(), 28);
    key.setBounds (x + 100, y + 100, 80, 26);
    dice.setBounds (x + 100, y + 136, dice.idealWidth (30), 30);
    box.setBounds (x + 280, y + 62, 44, 22);
}

KitGallery::KitGallery()
    : silver (style::panel.getARGB()),
      black (style::hardwarePalette[1].argb),
      yellow (style::hardwarePalette[3].argb),
      cutoff ("cutoff", style::knobBlue, "0", "10"),
      resonance ("reso", style::knobRed, "0", "10"),
      envMod ("env mod", style::knobGrey, "0", "10"),
      decay ("decay", style::knobGrey, "0", "10"),
      level ("level", style::knobBlue, "-60", "0"),
      midiOut ("midi out"),
      sync ("sync"),
      fxSend ("fx\nsend"),
      clockOut ("clock"),
      undo ("undo"),
      redo ("redo"),
      play ("play"),
      flat ("flat"),
      density (3, "density"),
      accents (5, "accents"),
      ties (4, "ties"),
      bareDisabled (6, {}),
      shuffle ("shuffle", ShuffleButton::Sign::shuffle),
      evolve ("evolve", ShuffleButton::Sign::evolve),
      weight (50),
      dimmedWeight (20),
      disabledWeight (35),
      onBlack ("Black panel"),
      onYellow ("Yellow panel")
{
    addAndMakeVisible (silver);
    addAndMakeVisible (black);
    addAndMakeVisible (yellow);

    heading.setText ("Kelvane", juce::dontSendNotification);
    heading.setFont (juce::Font (22.0f, juce::Font::bold));

    for (auto* knob : { &cutoff, &resonance, &envMod, &decay })
    {
        knob->slider.setRange (0.0, 100.0, 1.0);
        knob->slider.setTextValueSuffix (" %");
    }
    cutoff.slider.setValue (62.0);
    resonance.slider.setValue (75.0);
    envMod.slider.setValue (30.0);
    decay.slider.setValue (40.0);
    decay.setEnabled (false);
    // -12 lies outside a slider's initial range of 0 to 10 and would be clamped to 0 if it were
    // set before this range.
    level.slider.setRange (-60.0, 0.0, 0.1);
    level.slider.setTextValueSuffix (" dB");
    level.slider.setValue (-12.0);

    midiOut.setToggleState (true, juce::dontSendNotification);
    fxSend.setToggleState (true, juce::dontSendNotification);
    clockOut.setToggleState (true, juce::dontSendNotification);
    clockOut.setEnabled (false);
    sync.onAltClick = [this]
    { actions.add ("sync flyout"); };

    undo.getProperties().set ("keyTint", "ff7f9fc4");
    redo.setEnabled (false);
    play.setClickingTogglesState (true);
    play.setToggleState (true, juce::dontSendNotification);
    flat.setColour (juce::TextButton::buttonColourId, style::knobRed);
    // Item ids start at 1 because a JUCE combo box keeps 0 for "nothing selected".
    scale.addItem ("Minor", 1);
    scale.addItem ("Dorian", 2);
    scale.setSelectedId (1, juce::dontSendNotification);

    density.onRoll = [this]
    { actions.add ("roll density"); };
    density.onAltClick = [this]
    { actions.add ("reset density"); };
    accents.onRoll = [this]
    { actions.add ("roll accents"); };
    accents.onRightClick = [this]
    { actions.add ("menu accents"); };
    // The handler is set although the key is disabled just below: a click that got through would
    // show up as "roll ties" in the actions.
    ties.onRoll = [this]
    { actions.add ("roll ties"); };
    ties.setEnabled (false);
    for (int pips = 1; pips <= 6; ++pips)
    {
        auto die = std::make_unique<DiceButton> (pips, juce::String());
        // pips is captured by value, since the handler runs long after the loop variable is gone.
        // The die with n pips sits at index n - 1 and reports "roll n".
        die->onRoll = [this, pips]
        { actions.add ("roll " + juce::String (pips)); };
        // Dice 1 to 3 get an Alt action and 4 to 6 do not, so both kinds stand side by side:
        // "reset 2" can be recorded, "reset 5" cannot.
        if (pips <= 3)
            die->onAltClick = [this, pips]
            { actions.add ("reset " + juce::String (pips)); };
        bareDice.push_back (std::move (die));
    }
    bareDisabled.setEnabled (false);
    shuffle.onShuffle = [this]
    { actions.add ("shuffle"); };
    shuffle.onAltClick = [this]
    { actions.add ("unshuffle"); };
    evolve.onShuffle = [this]
    { actions.add ("evolve"); };

    dimmedWeight.setDimmed (true);
    disabledWeight.setEnabled (false);

    // Index -1 appends the tab, so Synth becomes tab 0 and Effects tab 1.
    tabs.addTab ("Synth", style::panel, -1);
    tabs.addTab ("Effects", style::panel, -1);
    tabs.setCurrentTabIndex (0);
    // The limits come first, because the scroll bar clips its current range to them. The second
    // call takes a start and a size: the thumb covers 20 to 50.
    scroll.setRangeLimits (0.0, 100.0);
    scroll.setCurrentRange (20.0, 30.0);

    for (auto* c : std::initializer_list<juce::Component*> { &heading, &cutoff, &resonance, &envMod, &decay, &level, &midiOut, &sync, &fxSend, &clockOut, &undo, &redo, &play, &flat, &scale, &density, &accents, &ties, &bareDisabled, &shuffle, &evolve, &weight, &dimmedWeight, &disabledWeight, &tabs, &scroll })
        silver.addAndMakeVisible (c);
    for (auto& die : bareDice)
        silver.addAndMakeVisible (*die);

    onBlack.addTo (black);
    onYellow.addTo (yellow);

    // Must stay last: it calls resized(), which walks bareDice and asks keys for widths that
    // depend on their captions. Dice added after it would get no bounds.
    setSize (1000, 600);
}

// Members are destroyed in reverse order of declaration, so the controls go before the three
// panels that hold them as children; each JUCE component detaches itself from its parent.
KitGallery::~KitGallery() = default;

void KitGallery::resized()
{
    // The three panels and the ground strip tile the 1000 x 600 page exactly: 580 + 420 across,
    // 230 + 230 + 140 down.
    silver.setBounds (0, 0, 580, 460);
    black.setBounds (580, 0, 420, 230);
    yellow.setBounds (580, 230, 420, 230);
    groundArea = { 0, 460, 1000, 140 };
    // Six swatches of 40 px with 6 px gaps: 6 * 46 - 6 = 270 px, as there is no gap after the last
    // one. paint() uses the same step of 46.
    octaveArea = { 12, 476, 6 * 46 - 6, 30 };
    pastEndArea = { 312, 476, 200, 60 };
    lockedArea = { 540, 480, 160, 32 };

    // This area is in gallery coordinates while the heading's bounds are in those of silver; they
    // line up only because silver sits at (0, 0).
    brandArea = { 12, 8, 72, 30 };
    heading.setBounds (96, 8, 140, 30);

    auto x = 12;
    // The knobs land at x = 12, 92, 172 and 252, which leaves x at 332 for the fader.
    for (auto* knob : { &cutoff, &resonance, &envMod, &decay })
    {
        knob->setBounds (x, 48, 72, 100);
        x += 80;
    }
    level.setBounds (x, 48, 64, 100);

    x = 12;
    for (auto* lamp : { &midiOut, &sync, &fxSend, &clockOut })
    {
        lamp->setBounds (x, 160, lamp->inlineWidth(), 28);
        x += lamp->inlineWidth() + 10;
    }

    x = 12;
    for (auto* key : { &undo, &redo, &play, &flat })
    {
        key->setBounds (x, 200, 70, 26);
        x += 78;
    }
    scale.setBounds (x, 200, 120, 26);

    x = 12;
    // x is captured by reference, so each call moves the next key along and the order of the calls
    // is the order on the page.
    const auto placeKey = [&x] (juce::Component& key, int width)
    {
        key.setBounds (x, 240, width, 32);
        x += width + 8;
    };
    placeKey (density, density.idealWidth (32));
    placeKey (accents, accents.idealWidth (32));
    placeKey (shuffle, shuffle.idealWidth (32));
    placeKey (evolve, evolve.idealWidth (32));

    x = 12;
    for (auto& die : bareDice)
    {
        die->setBounds (x, 284, 30, 30);
        x += 36;
    }
    // The six dice end with x at 228; this key goes there, and ties follows at 272.
    bareDisabled.setBounds (x, 284, 30, 30);
    x += 44;
    ties.setBounds (x, 284, ties.idealWidth (30), 30);

    x = 12;
    for (auto* box : { &weight, &dimmedWeight, &disabledWeight })
    {
        box->setBounds (x, 326, 44, 22);
        x += 50;
    }

    tabs.setBounds (12, 360, 360, 32);
    scroll.setBounds (12, 404, 360, 14);

    onBlack.layOut (0, 0);
    onYellow.layOut (0, 0);
}

void KitGallery::paint (juce::Graphics& g)
{
    g.setColour (style::background);
    g.fillRect (groundArea);

    for (int band = -1; band <= 4; ++band)
    {
        g.setColour (style::octaveColour (band));
        // Band -1 is the first swatch, hence band + 1: it starts at x = 12, and band 4 starts at
        // 12 + 5 * 46 = 242.
        g.fillRoundedRectangle (juce::Rectangle<int> (octaveArea.getX() + (band + 1) * 46, octaveArea.getY(), 40, 30).toFloat(), 3.0f);
    }

    style::hatch (g, pastEndArea.toFloat());

    const auto locked = lockedArea.toFloat();
    g.setColour (style::note);
    // The fill has to come first, because the hatch and the edge are drawn on top of it.
    g.fillRoundedRectangle (locked, 3.0f);
    style::lockedHatch (g, locked, 3.0f);
    style::lockedEdge (g, locked, 3.5f);
}

void KitGallery::paintOverChildren (juce::Graphics& g)
{
    // Drawn here and not in paint(), which runs before the children: silver fills its whole area
    // and would cover the mark.
    style::drawBrandMark (g, brandArea.toFloat(), 15.0f, juce::Justification::centredLeft);
}

} // namespace zarn::uitest
