#pragma once

// Every control of the kit on one page, on the default panel, on the hardware
// "Black" and "Yellow" panels and on the dark editing ground, with the states
// a musician meets: lit and unlit, pressed, disabled, dimmed, with and without
// an Alt action. The UI tests look at it and click on it.

#include "ui/kit/DiceButton.h"
#include "ui/kit/Fader.h"
#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/NumberBox.h"

#include <memory>
#include <vector>

namespace zarn::uitest
{
/** A panel in a colour of its own: carries the panel-colour property and
    paints itself in it. */
class PanelPatch final : public juce::Component
{
public:
    explicit PanelPatch (juce::uint32 argb);
    void paint (juce::Graphics&) override;
};

/** The controls every panel shows, so inks can be compared across panels. */
struct PanelSet
{
    explicit PanelSet (const juce::String& title);

    juce::Label title;
    juce::Label dimNote;
    Knob knob;
    LampButton lamp;
    juce::TextButton key;
    DiceButton dice;
    NumberBox box;

    void addTo (juce::Component& panel);
    void layOut (int x, int y);
};

class KitGallery final : public juce::Component
{
public:
    KitGallery();
    ~KitGallery() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    PanelPatch silver, black, yellow;

    // On the default panel.
    juce::Label heading;
    juce::Rectangle<int> brandArea;
    Knob cutoff, resonance, envMod, decay;
    Fader level;
    LampButton midiOut, sync, fxSend, clockOut;
    juce::TextButton undo, redo, play, flat;
    juce::ComboBox scale;
    DiceButton density, accents, ties;
    std::vector<std::unique_ptr<DiceButton>> bareDice;
    DiceButton bareDisabled;
    ShuffleButton shuffle, evolve;
    NumberBox weight, dimmedWeight, disabledWeight;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::ScrollBar scroll { false };

    PanelSet onBlack, onYellow;

    // Where the dark-ground samples are drawn.
    juce::Rectangle<int> groundArea, octaveArea, pastEndArea, lockedArea;

    /** What the keys' actions did, for the tests to read. */
    juce::StringArray actions;
};

} // namespace zarn::uitest
