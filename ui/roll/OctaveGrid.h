#pragma once

// OctaveGrid: the strip above the piano roll that shows and sets the octave
// band of every step. A band is an octave counted from the scale root: a note
// in band b on row n has the pitch root + n + 12 x b. Five band rows (the
// bands that meet 0-48 for the root: 4..0 with the root on C, else 3..-1)
// over the roll's 16 step columns; a click in a cell puts that step in that
// band, moving its note by whole octaves. The left 80 px hold the band names
// with a mark for the bands the randomizer may use, the octave die and two
// arrow keys that move the whole pattern an octave up or down.
//
// Edits, all through the processor's public operations:
// - a drag over the cells is heard at once through its gesture and its
//   release is one undo step "Octave" of the slot it began in when a note
//   moved (notes and bands; bands over rests alone make none); once that
//   slot changed under it, it ends and writes no more;
// - every step to one band, the home row and the arrow keys are one undo
//   step each, octave bands included;
// - octave locks (Alt-click, step menu) are stored at once, never undone.
//
// The page writes the public copies after every change message (pattern and
// octaves only while no drag is under way) and fills the two hooks.
//
// Message thread only. The grid takes no lock of its own.

#include "core/domain/Generators.h"
#include "ui/kit/DiceButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <vector>

class KelvaneAudioProcessor;
class PianoRoll;

class OctaveGrid final : public juce::Component,
                         public juce::SettableTooltipClient,
                         public juce::ChangeListener
{
public:
    /** One of the two keys that move the whole pattern by an octave. */
    class ArrowKey final : public juce::Button
    {
    public:
        /** Up for a positive direction, else down. */
        explicit ArrowKey (int direction);

        const int direction;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void enablementChanged() override { repaint(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowKey)
    };

    /** What the step menu remembers of its step when it opens. */
    struct StepMenuState
    {
        int step = 0;
        bool octaveLocked = false;
        bool wholeLocked = false;
    };

    OctaveGrid (KelvaneAudioProcessor&, const PianoRoll&);
    ~OctaveGrid() override;

    /** A plain click on a band name, or the band menu's randomizer item,
        with the band -1 to 4. */
    std::function<void (int band)> onBandNameClicked;
    /** The die's plain click. */
    std::function<void()> onRandomize;

    /** The lowest band row for the root: 0 for C, else -1. */
    [[nodiscard]] int lowestBand() const noexcept { return scale.root == 0 ? 0 : -1; }

    /** The band name for a root, such as "C2" or "A#-1". */
    [[nodiscard]] static juce::String bandName (int root, int band);

    /** Puts the note at `step` (or, on a step without one, only the step)
        into `band` in the given copies; a note that would leave 0-48 stays
        and so do its bands. */
    void setBand (zarn::domain::Pattern&, zarn::domain::Bands&, int step, int band) const;

    /** One drag step: the step into the band, heard at once. */
    void apply (int step, int band);

    /** Every step into one band as one undo step with its octave bands. */
    void setAllSteps (int band, const juce::String& label);

    /** Every step into the home band (2) as one undo step. */
    void toHomeRow();

    /** The whole pattern an octave up (+1) or down (-1) as one undo step;
        nothing when a note has no room in 0-48. */
    void movePattern (int direction);

    /** Enables each arrow key when there is a note and every note has room
        to move. */
    void updateArrows();

    /** The band menu as it is built when it opens, and what its items do. */
    [[nodiscard]] juce::PopupMenu bandMenu (int band) const;
    void bandMenuChosen (int band, const juce::String& name, int id);
    void showBandMenu (int band);

    /** The step menu, likewise. */
    [[nodiscard]] StepMenuState stepMenuState (int step) const;
    [[nodiscard]] juce::PopupMenu stepMenu (const StepMenuState&) const;
    void stepMenuChosen (const StepMenuState&, int id);

    /** The die's right-click menu: one item, every step to the home row. */
    [[nodiscard]] juce::PopupMenu dieMenu() const;

    /** Geometry in the grid's own pixels. */
    [[nodiscard]] float rowHeight() const noexcept { return (float) getHeight() / 5.0f; }
    [[nodiscard]] int rowAt (float y) const noexcept;
    [[nodiscard]] int bandOfRow (int row) const noexcept { return lowestBand() + 4 - row; }
    /** The point lies on its row's "all" pill. */
    [[nodiscard]] bool onAllPill (juce::Point<float>) const noexcept;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // Members, public to the page as its refresh writes them.

    static constexpr int noBand = std::numeric_limits<int>::min();

    juce::SharedResourcePointer<DiceButton::AltMode> altMode;
    /** Band of the name row under the pointer, or noBand. */
    int hoverBand = noBand;
    bool hoverOnAll = false;
    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;
    zarn::domain::Pattern pattern;
    zarn::domain::Pattern dragStartPattern;
    std::vector<zarn::domain::NoteSpan> spans;
    zarn::domain::Bands stepOctaves = zarn::domain::unsetBands();
    /** The scale in force; only its root is used. */
    zarn::domain::Scale scale { 0, 0x0FFF };
    /** The generator settings; only the octave bits are used (bit b + 1:
        the randomizer may use band b). */
    zarn::domain::RandomSettings randomSettings;
    int playheadStep = -1;
    DiceButton die { 1, {} };
    ArrowKey octaveUp { 1 };
    ArrowKey octaveDown { -1 };
    zarn::domain::StepLocks locks;
    /** A drag over the cells is under way. */
    bool dragging = false;
    /** The drag's gesture (0 none). */
    int gesture = 0;
    /** Shift was held at the press: every step passed gets the pressed band. */
    bool dragKeepsBand = false;
    int dragBand = 0;
    int lastDragStep = -1;

private:
    [[nodiscard]] bool bandAllowed (int band) const noexcept;
    void showMenu (juce::PopupMenu, juce::Component* target, juce::Rectangle<int> screenArea, std::function<void (OctaveGrid&, int)> chosen);
    void storeLocks (const zarn::domain::StepLocks&);
    void repaintNames();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OctaveGrid)
};
