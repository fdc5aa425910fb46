#pragma once

// The note grid of the pattern page: the current slot's pattern drawn as
// notes on rows of semitones above the scale root, with an 80 px key column
// and 16 equal step columns (ui/roll/StepColumns.h).
//
// This is the grid's model and its drawing as the pattern page feeds it: the
// page keeps the public copies below current (each compared before it is
// replaced) and moves the playhead; the grid does not listen to the
// processor. The mouse gestures, keys and menus that edit notes are not part
// of it yet.
//
// Message thread only.

#include "core/domain/Pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <bitset>
#include <functional>
#include <vector>

class KelvaneAudioProcessor;

class PianoRoll final : public juce::Component
{
public:
    /** The gesture in progress; the page holds back some updates while one
        runs. */
    enum class DragMode : int
    {
        none = 0,
        paint = 1,
        draw = 2,
        move = 3,
        resize = 4,
        boxSelect = 5,
        moveMany = 6
    };

    explicit PianoRoll (KelvaneAudioProcessor&);
    ~PianoRoll() override;

    /** Run by the F key; the page sets it. */
    std::function<void()> onFoldClicked;

    KelvaneAudioProcessor& processor;

    /** The roll's copy of the current pattern, and its note spans (always
        noteSpans (pattern)). */
    zarn::domain::Pattern pattern;
    std::vector<zarn::domain::NoteSpan> spans;

    /** The playing step 0-15, or -1; written by the page. */
    int playheadStep = -1;
    DragMode dragMode = DragMode::none;

    /** The slot's octave bands (127 = unset). */
    zarn::domain::Bands stepOctaves = zarn::domain::unsetBands();

    /** Selected notes, by the step each starts on. */
    std::bitset<16> selection;

    /** Painted pitches snap to the scale. */
    bool fitNotes = true;

    /** The fold key in the top-left corner. */
    juce::TextButton foldKey { "F" };

    zarn::domain::StepLocks locks;
    std::bitset<16> mutes;

    /** The shown rows from the top, as semitones above the root (12 .. 0). */
    std::vector<int> rows;
    /** Note spans that fold hides. */
    int hiddenCount = 0;

    zarn::domain::Scale scale { 0, 0x0FFF };
    bool fold = false;

    /** Rebuilds `rows` from `scale` and `fold`. */
    void rebuildRows();
    /** Recounts the notes that fold hides; moves the F key on a change. */
    void countHidden();
    /** Drops selected steps that no longer start a note. */
    void pruneSelection();

    /** The row (0-12 semitones above the root) a span sits on. */
    [[nodiscard]] int rowOf (const zarn::domain::NoteSpan&) const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    float headerHeight() const noexcept { return hiddenCount > 0 ? 42.0f : 26.0f; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRoll)
};
