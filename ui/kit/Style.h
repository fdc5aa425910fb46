#pragma once

// The one palette of the program's skin: a light-grey hardware panel with dark
// engraved lines, coloured knob caps, round lamps and dark LCD-style wells on
// dark editing grounds. Every painter takes its colours from here and varies
// them only by brightening, darkening, alpha and interpolation.
//
// Message thread only (the helpers draw).

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace zarn::ui::style
{
// Dark grounds: the piano roll, octave grid, step lanes and pattern page.
inline const juce::Colour background { 0xff1c1d20 };
inline const juce::Colour whiteKeyRow { 0xff2a2c31 };
inline const juce::Colour blackKeyRow { 0xff222327 };
inline const juce::Colour gridLine { 0xff34363c };
inline const juce::Colour beatLine { 0xff4a4d55 };
inline const juce::Colour text { 0xffd8dade };
inline const juce::Colour dimText { 0xff7d818b };
inline const juce::Colour note { 0xfff2b33d };
inline const juce::Colour noteEdge { 0xff8a5a0c };
inline const juce::Colour noteText { 0xff2a1a00 };
inline const juce::Colour pastEnd { 0xcc141518 };
inline const juce::Colour endMarker { 0xffe8e8e8 };
inline const juce::Colour flagOn { 0xffe36b5a };
inline const juce::Colour slideOn { 0xff58a6e0 };
inline const juce::Colour octaveCell { 0xff2a2c31 };

// The panel and what is drawn on it.
inline const juce::Colour panel { 0xffc3c5c7 };
inline const juce::Colour panelLight { 0xffd3d5d7 };
inline const juce::Colour panelShade { 0xffb2b4b7 };
inline const juce::Colour panelText { 0xff1f2023 };
inline const juce::Colour panelDim { 0xff6c6f74 };
inline const juce::Colour panelTextLight { 0xfff2f1ec };
inline const juce::Colour panelDimLight { 0xffc4c6ca };
inline const juce::Colour engrave { 0xff95989c };
inline const juce::Colour engraveLight { 0xffdfe1e3 };
inline const juce::Colour brandLight { 0xff90a0b8 };
inline const juce::Colour brandDark { 0xff607088 };

// Knobs, keys, lamps and wells.
inline const juce::Colour knobBlue { 0xff2c63c6 };
inline const juce::Colour knobRed { 0xffcc3330 };
inline const juce::Colour knobGrey { 0xff8e8b86 };
inline const juce::Colour knobRing { 0xff27282b };
inline const juce::Colour pointer { 0xfff4f4f1 };
inline const juce::Colour capDark { 0xff2b2c2f };
inline const juce::Colour lampOff { 0xff3c2925 };
inline const juce::Colour lampOn { 0xffff5424 };
inline const juce::Colour bezel { 0xff141517 };
inline const juce::Colour lcdText { 0xfff2b33d };

// Locked areas.
inline const juce::Colour lockMark { 0xffe8e8e8 };
inline const juce::Colour lockEdge { 0xffff3b30 };
inline const juce::Colour lockedText { 0xfff0f0f0 };

/** The component property that holds the user's panel colour: an integer
    whose low 32 bits are the ARGB value. The main window sets it on itself;
    painters look for it up the parent chain. */
inline const juce::Identifier panelColourProperty { "zarnPanelColour" };

/** One panel colour the user can choose. */
struct PanelColour
{
    const char* name;
    juce::uint32 argb;
};

/** The soft panel colours, offered in this order. */
inline constexpr std::array<PanelColour, 8> panelPalette { {
    { "Silver", 0xffc3c5c7 },
    { "Ivory", 0xffd8d6cf },
    { "Sand", 0xffcfc6b6 },
    { "Rose", 0xffd0bfbf },
    { "Lavender", 0xffc4bfd1 },
    { "Mist blue", 0xffbac4cf },
    { "Sage", 0xffbcc6b8 },
    { "Stone", 0xffb4b4b0 },
} };

/** The colours of hardware units, offered after the soft ones. */
inline constexpr std::array<PanelColour, 8> hardwarePalette { {
    { "Silver", 0xffb9bdc2 },
    { "Black", 0xff2a2b2f },
    { "Red", 0xffc4262e },
    { "Yellow", 0xfff0c419 },
    { "Blue", 0xff1f58a8 },
    { "Green", 0xff2f8a4f },
    { "Orange", 0xffe5741d },
    { "Purple", 0xff663d96 },
} };

/** The panel colour in force for c: the "zarnPanelColour" property of c or of
    its nearest ancestor that has it, else `panel`. */
[[nodiscard]] juce::Colour panelColourOf (const juce::Component& c);

/** The ink for text or marks drawn on c's panel: on a dark panel (perceived
    brightness below one half) `panelText` becomes `panelTextLight` and
    `panelDim` becomes `panelDimLight`, keeping the ink's alpha; any other ink
    is returned unchanged. */
[[nodiscard]] juce::Colour inkOn (const juce::Component& c, juce::Colour ink);

/** The maker's name as a two-line logotype inside area; size is the height of
    the first line's capitals. */
void drawBrandMark (juce::Graphics& g, juce::Rectangle<float> area, float size, juce::Justification j);

/** The colour of an octave band, clamped to -1..4. */
[[nodiscard]] juce::Colour octaveColour (int band);

/** The body colour of a locked note, flag or octave cell: the colour with
    its saturation times 0.4, then its brightness times 0.55. */
[[nodiscard]] juce::Colour lockedShade (juce::Colour c);

/** White cross-hatching over a locked area, clipped to its rounded corners. */
void lockedHatch (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** The red outline of a locked area with a padlock badge at its right. */
void lockedEdge (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** The shading of steps past the pattern's step count. */
void hatch (juce::Graphics& g, juce::Rectangle<float> area);

} // namespace zarn::ui::style
