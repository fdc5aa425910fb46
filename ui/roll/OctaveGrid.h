#pragma once

// The strip above the piano roll that shows the octave band of every step:
// five band rows (the bands that meet 0-48 for the root) over the roll's step
// columns, the band names at the left with a mark for the bands the
// randomizer may use, and the octave die.
//
// The page keeps the public copies current and fills the two hooks. A plain
// click on a band name runs `onBandNameClicked`, the die's plain click
// `onRandomize` and its Alt-click puts every step in the home band. Dragging
// across the cells is not part of it yet.
//
// Message thread only.

#include "core/domain/Generators.h"
#include "ui/kit/DiceButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KelvaneAudioProcessor;
class PianoRoll;

class OctaveGrid final : public juce::Component
{
public:
    OctaveGrid (KelvaneAudioProcessor&, const PianoRoll&);
    ~OctaveGrid() override;

    /** A plain click on a band name, with the band -1 to 4. */
    std::function<void (int band)> onBandNameClicked;
    /** The die's plain click. */
    std::function<void()> onRandomize;

    KelvaneAudioProcessor& processor;
    const PianoRoll& roll;

    zarn::domain::Pattern pattern;
    std::vector<zarn::domain::NoteSpan> spans;
    zarn::domain::Bands stepOctaves = zarn::domain::unsetBands();
    /** The scale in force; only its root is used. */
    zarn::domain::Scale scale { 0, 0x0FFF };
    /** The generator settings; only the octave bits are used. */
    zarn::domain::RandomSettings randomSettings;
    int playheadStep = -1;
    DiceButton die { 1, {} };
    zarn::domain::StepLocks locks;
    /** A drag over the cells is under way. */
    bool dragging = false;

    /** The lowest band row for the root: 0 for C, else -1. */
    [[nodiscard]] int lowestBand() const noexcept { return scale.root == 0 ? 0 : -1; }

    /** The band name for a root, such as "C2" or "A#-1". */
    [[nodiscard]] static juce::String bandName (int root, int band);

    /** Puts the note at `step` (or, on a rest, only the step) into `band` in
        the given copies; a note that would leave 0-48 stays. */
    void setBand (zarn::domain::Pattern&, zarn::domain::Bands&, int step, int band) const;

    /** Every step into one band as one undo step with its octave bands. */
    void setAllSteps (int band, const juce::String& label);

    /** Enables the octave arrow keys by the notes' room in 0-48; the keys
        are not part of the grid yet. */
    void updateArrows() {}

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OctaveGrid)
};
