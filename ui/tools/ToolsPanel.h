#pragma once

// ToolsPanel: the band of pattern tools along the bottom of the pattern page.
// It holds the scale and root choosers with their switches, the shift and
// transpose keys, the twelve note toggles with their note weights and octave
// shares, the generators' dials and keys (randomize pattern, shuffle notes,
// randomize notes, evolve), and the set-only hint.
//
// The panel reaches the pattern and the tool settings only through the
// processor's public operations; it never listens to the processor itself.
// The page that owns it calls showSettings and patternChanged after every
// change message, shows or hides the unset prompt, and hands the three lane
// amount boxes to the flag lanes.
//
// The randomiser behind the generator controls recomputes every pattern it
// shows from a stored base (a pattern, settings and a seed) and the current
// settings, so a dial turned away and back gives back exactly the pattern
// that was there. When the pattern on screen is one the randomiser did not
// make (a hand edit, an undo, a slot switch), it re-bases on it.
//
// Message thread only. The panel holds no lock; the processor takes its own.

#include "core/domain/Generators.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/DiceButton.h"
#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/ModifierWatch.h"
#include "ui/kit/NumberBox.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ToolsPanel final : public juce::Component,
                         public juce::ChangeListener
{
public:
    using Pattern = zarn::domain::Pattern;

    /** One degree of the scale, in or out: a press or a mapped controller's
        press flips it and runs onChange. */
    class NoteToggle final : public juce::Component,
                             public juce::SettableTooltipClient,
                             public zarn::ui::midi::Controllable
    {
    public:
        NoteToggle();

        /** The degree is in the scale. */
        bool on = true;
        /** The note name shown. */
        juce::String label;
        /** Run after every flip made by the user or a controller. */
        std::function<void()> onChange;

        void mouseDown (const juce::MouseEvent&) override;
        void midiControl (float value, bool pressed) override;
        void paint (juce::Graphics&) override;

    private:
        void flip();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteToggle)
    };

    /** The root chooser; its own menu (a popup-menu press) offers "shift
        from": move notes written on another root to this one. */
    class RootBox final : public juce::ComboBox,
                          public zarn::ui::midi::MenuExtras
    {
    public:
        explicit RootBox (KelvaneAudioProcessor&);

        /** Given the root 0-11 the notes were written on. */
        std::function<void (int)> onShiftFrom;

        void addMenuItems (juce::PopupMenu& menu, int firstId) override;
        void menuItemChosen (int id) override;
        void mouseDown (const juce::MouseEvent&) override;
        void showPopup() override;

    private:
        KelvaneAudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootBox)
    };

    /** The scale chooser. Its list is long (nine groups of built-in scales,
        the user's own, the actions), so its menu may take several columns
        rather than scroll the actions out of sight. */
    class ScaleBox final : public juce::ComboBox
    {
    public:
        explicit ScaleBox (KelvaneAudioProcessor& p) : processor (p) {}
        void showPopup() override;

    private:
        KelvaneAudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleBox)
    };

    /** The question put over the right block while the current slot waits
        for the root its pattern was written on. Its answers go straight to
        the processor; the page hides it at its next refresh. */
    class UnsetPrompt final : public juce::Component,
                              public juce::SettableTooltipClient
    {
    public:
        explicit UnsetPrompt (KelvaneAudioProcessor&);

        /** Pops up the menu of roots the pattern may have been written on. */
        void chooseRoot();

        /** The keys of a shown question, from the window: 1, 2 and 3 press
            the numbered keys, and Escape answers "3. ignore all", the answer
            that leaves the notes as they are. Answers whether the key was
            used. */
        bool answerKey (const juce::KeyPress&);

        void paint (juce::Graphics&) override;
        void resized() override;

        KelvaneAudioProcessor& processor;
        juce::Label title;
        juce::TextButton rootKey { "1. its original root..." };
        juce::TextButton fitKey { "2. ignore its root" };
        juce::TextButton keepKey { "3. ignore all" };
        juce::TextButton dontAskKey { "don't ask again" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnsetPrompt)
    };

    /** The fill colour of the three dials. */
    static constexpr juce::uint32 dialColour = 0xff2c63c6;

    explicit ToolsPanel (KelvaneAudioProcessor&);
    ~ToolsPanel() override;

    /** Shows a settings record in every control without running any
        control's action; repaints only what changed. */
    void showSettings (const zarn::EditorSettings& s);
    /** Enables the revert key and dims the weight boxes. */
    void updateEnablement();

    /** Told the pattern now shown (after every change message): re-bases the
        randomiser and ends the evolve and shift runs when it is not theirs. */
    void patternChanged (const Pattern& shown);
    /** Recomputes the pattern on screen from the randomiser's base for the
        current settings: live (no undo step) or as one undo step. */
    void regenerate (bool live);
    /** The value action of the density and roots knobs and the lane amounts. */
    void randomMoved();
    /** Randomize notes: a new note on every played step. */
    void generatePattern();
    /** Set only: the randomiser takes the pattern on screen as its base with
        the current settings; nothing on screen changes. */
    void rebase();
    /** Merges a produced pattern into `old` under the current slot's locks. */
    Pattern keepSlotLocks (const Pattern& old, const Pattern& produced) const;

    /** kind 0 rotates the played steps, 1 transposes; direction -1 or +1. */
    void applyShift (int kind, int direction);
    /** A new placement of one flag at its lane's amount: 0 ties, 1 slides,
        2 (or any other) accents. */
    void rerollFlags (int flag);

    /** Fills the scale box when the user's scales changed. */
    void fillScaleBox();
    void saveUserScale();
    void deleteUserScale();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The set-only hint follows Shift and Alt: the process's modifier watch
        calls it whenever a modifier goes down or up. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void visibilityChanged() override;

    //==============================================================================
    // Members, in construction order. The page fills the two hooks, shows the
    // prompt, hands the lane boxes to the lanes and works the octave choices
    // through `settings` and the randomiser's operations.

    /** Run by an Alt-click on the randomize-notes die; empty does nothing. */
    std::function<void()> onClearPattern;
    /** Run by an Alt-click on the randomize-pattern die; empty does nothing. */
    std::function<void()> onResetPattern;

    KelvaneAudioProcessor& processor;
    /** The panel's copy of the tool settings. */
    zarn::EditorSettings settings;
    std::unique_ptr<UnsetPrompt> unsetPrompt;
    /** Kept by the page: the prompt is up. */
    bool unsetShown = false;
    /** Set while showSettings or fillScaleBox write into the controls; every
        control action returns at once meanwhile. */
    bool updating = false;

    juce::Label rootLabel, gridCaption;
    ScaleBox scaleBox { processor };
    RootBox rootBox { processor };
    juce::OwnedArray<NoteToggle> noteToggles;
    juce::OwnedArray<NumberBox> weightBoxes;
    LampButton foldLamp { "fold to scale" };
    LampButton globalLamp { "global scale" };
    LampButton snapLamp { "snap to\nscale" };
    LampButton followRootLamp { "follow\nroot" };
    /** What the scale box was last filled with: name "=" mask, per user scale. */
    juce::StringArray userScaleKey;
    juce::TextButton shiftLeftKey { "<" }, shiftRightKey { ">" }, shiftDownKey { "v" }, shiftUpKey { "^" };
    juce::TextButton revertKey { "revert" };
    LampButton byDegreeLamp { "by scale" };
    DiceButton randomizeDie { 6, "pattern" };
    ShuffleButton shuffleKey { "notes", ShuffleButton::Sign::shuffle };
    DiceButton generateDie { 5, "notes" };
    Knob densityKnob { "density", juce::Colour (dialColour), "0", "10" };
    Knob rootsKnob { "roots", juce::Colour (dialColour), "0", "10" };
    ShuffleButton evolveKey { "evolve", ShuffleButton::Sign::evolve };
    Knob evolveKnob { "evolve", juce::Colour (dialColour), "0", "10" };
    LampButton keepRootsLamp { "keep\nroots" };

    // The evolve run.
    std::optional<Pattern> evolveStart, evolveFrom, evolveResult;
    std::uint64_t evolveSeed = 0;
    Pattern evolveBefore;
    bool evolveGesture = false;
    /** The evolve dial's gesture while it is turned (0 none). */
    int evolveGestureId = 0;

    /** Lane amounts: owned here, shown in the lanes, never children here. */
    NumberBox slidesBox { 25 }, tiesBox { 0 }, accentsBox { 2 };
    juce::OwnedArray<NumberBox> shareBoxes;
    juce::Label weightLabel, octaveLabel, hintLabel;
    /** Shift and Alt are held while the panel shows, or set only is kept on
        (setOnlyKept). */
    bool setOnly = false;
    /** A click (or right-click) on the set-only hint keeps set only on,
        without Shift and Alt, until the next click there: for desktops
        whose window manager takes Alt with the mouse. */
    bool setOnlyKept = false;
    juce::SharedResourcePointer<zarn::ui::ModifierWatch> modifierWatch;
    /** x of each engraved vertical divider. */
    std::vector<int> dividers;
    /** The engraved line of the right block: x1, y1, x2, y2. */
    std::array<int, 4> rule {};

    // The shift run.
    std::optional<Pattern> shiftStart, shiftResult;

    // The randomiser.
    Pattern basePattern;
    zarn::domain::RandomSettings baseSettings;
    std::uint64_t shapeSeed = 1;
    bool randomMode = false;
    std::uint64_t randomSeed = 0;
    Pattern randomTemplate;
    std::optional<Pattern> lastProduced;
    Pattern beforeGesture;
    bool generatedMode = false;
    bool useGenerate = false;
    Pattern generatedBase;
    /** The pattern before each shuffle of the run, oldest first. */
    std::vector<Pattern> shuffleHistory;
    std::uint64_t generatedSeed = 0;
    std::array<int, 16> generatedBands {};
    bool gestureActive = false;
    /** The gesture of the dial or box being turned (0 none): it writes only
        into the slot it began in; once that slot changed under it, the turn
        goes on without writing. */
    int dialGesture = 0;

    static constexpr size_t shuffleHistoryLimit = 100;
    /** Tries of a press that must change the pattern. */
    static constexpr int noteTries = 24;
    static constexpr int evolveRetries = 8;
    static constexpr int flagTries = 24;
    /** The longest name of a saved scale, in characters. */
    static constexpr int userScaleNameLimit = 40;

    /** Whether a move sets only (the pattern stays): Shift and Alt held, or
        set only kept on. */
    bool setOnlyHeld() const;
    /** A click on the set-only hint. */
    void mouseUp (const juce::MouseEvent&) override;

private:
    void makeControls();
    void setLearnTargets();
    void applySettings();
    zarn::domain::RandomSettings randomPart() const;
    zarn::domain::Scale scale() const;
    /** The shaping mode's undo label. */
    juce::String dialsLabel() const;
    static std::uint64_t freshSeed();
    /** A text that names keys, in the words of the platform it runs on. */
    static juce::String keyText (const juce::String& text);

    // Actions of the controls.
    void scaleChosen();
    void rootChosen();
    void shiftFrom (int root);
    void noteToggled (int degree);
    void switchClicked (LampButton& lamp, bool zarn::EditorSettings::*field);
    void boxGestureEnd (const juce::String& label);
    void boxChanged (NumberBox& box, std::array<double, 12> zarn::EditorSettings::*field, int degree, int value, bool everyDegree);
    void gestureStart();
    void gestureEnd();
    void randomizePattern();
    void shuffleNotes();
    /** New notes over `before` (generated, or rerolled when not
        `generate`), retried until they differ, as one undo step. */
    void rollNotes (const Pattern& before, bool generate);
    void undoShuffle();
    void evolve();
    void evolveAmountMoved();
    void backToBeforeEvolving();
    void keepRootsClicked();
    void revertShifts();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolsPanel)
};
