#pragma once

// PianoRoll: the note grid of the pattern page. The current slot's pattern is
// drawn as notes on rows of semitones above the scale root (row 0 the root,
// row 12 its octave), with a key column at the left, a band of step numbers at
// the top and 16 equal step columns (StepColumns.h, shared with the octave
// grid and the lanes).
//
// The roll shows copies that the pattern page hands over after every change
// message of the processor (its refresh writes the public members below,
// each only when it differs, and moves the playhead); it changes the processor's state only
// through its public operations, from its gestures, keys and menus:
// - mouse (PianoRollMouse.cpp): paint, draw, move, resize, box select and
//   moving several notes, each ending in at most one undo step;
// - keys (PianoRollKeys.cpp): transpose, move, lengthen, delete, accent,
//   slide, mute and tie the selected notes;
// - menus and row commands (PianoRollMenus.cpp);
// - drawing (PianoRollPaint.cpp).
//
// Message thread only. The roll takes no lock of its own; every processor
// call takes the session lock itself.

#include "processor/PluginProcessor.h"
#include "ui/kit/DiceButton.h"
#include "ui/roll/PitchClass.h"
#include "ui/roll/StepColumns.h"

#include <bitset>
#include <functional>
#include <optional>
#include <vector>

class PianoRoll final : public juce::Component,
                        public juce::TooltipClient,
                        public juce::ChangeListener
{
public:
    /** The gesture in progress. */
    enum class DragMode : int
    {
        none = 0,
        paint = 1, ///< repitch every step the pointer passes
        draw = 2, ///< one note from the pressed step to the pointer (an Alt press)
        move = 3, ///< one note
        resize = 4, ///< one note's right edge
        boxSelect = 5,
        moveMany = 6 ///< several selected notes
    };

    /** The Alt zones of a key in the key column: the C, F and P pills. */
    enum class KeyAction : int
    {
        none = -1,
        clear = 0,
        fill = 1,
        paint = 2
    };

    /** Fades the Alt hint of a key the pointer has left (every 33 ms). */
    class LingerTimer final : public juce::Timer
    {
    public:
        explicit LingerTimer (PianoRoll& o) : owner (o) {}
        void timerCallback() override;

        PianoRoll& owner;
    };

    /** What the step menu remembers of its step when it opens. */
    struct StepMenuState
    {
        int step = 0;
        bool wholeLocked = false;
        bool muted = false;
    };

    /** What the note menu remembers of its note when it opens. */
    struct NoteMenuState
    {
        int first = 0;
        int last = 0;
        juce::uint8 pitch = 0;
        bool noteLocked = false;
        bool accentLocked = false;
        bool slideLocked = false;
        bool muted = false;
    };

    /** Takes the processor's current pattern; the page's first refresh
        brings the octave bands, locks, mutes and scale settings. */
    explicit PianoRoll (KelvaneAudioProcessor&);
    ~PianoRoll() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // Rows and geometry, in the roll's own pixels

    void rebuildRows();
    void countHidden();
    [[nodiscard]] juce::Rectangle<float> spanBounds (const zarn::domain::NoteSpan&) const;
    [[nodiscard]] int degreeAt (float y) const;
    [[nodiscard]] const zarn::domain::NoteSpan* spanUnder (juce::Point<float>, bool& onRightEdge) const;
    [[nodiscard]] KeyAction keyActionAt (juce::Point<float>, int& row) const;
    [[nodiscard]] std::vector<int> startsOnRow (int row) const;
    [[nodiscard]] juce::String rowName (int row) const;
    void updateKeyHover (juce::Point<float>);

    /** 26, or 42 with the fold banner over the band of step numbers. */
    [[nodiscard]] float headerHeight() const noexcept { return hiddenCount > 0 ? 42.0f : 26.0f; }
    [[nodiscard]] float bannerHeight() const noexcept { return hiddenCount > 0 ? 16.0f : 0.0f; }
    [[nodiscard]] float gridWidth() const noexcept { return juce::jmax ((float) (getWidth() - zarn::ui::columns::keyColumn), 0.0f); }
    [[nodiscard]] float columnWidth() const noexcept { return zarn::ui::columns::stepWidth (getWidth()); }
    /** Left edge of step s's column. */
    [[nodiscard]] float columnX (int step) const noexcept { return (float) zarn::ui::columns::keyColumn + (float) step * columnWidth(); }
    /** The step under x, 0-15. */
    [[nodiscard]] int stepAt (float x) const noexcept { return zarn::ui::columns::stepAt (x, getWidth()); }
    /** x lies over the steps, not the key column nor right of the last step. */
    [[nodiscard]] bool overSteps (float x) const noexcept { return x >= (float) zarn::ui::columns::keyColumn && x < (float) zarn::ui::columns::keyColumn + gridWidth(); }
    [[nodiscard]] float gridHeight() const noexcept { return juce::jmax ((float) getHeight() - headerHeight(), 0.0f); }
    [[nodiscard]] float rowHeight() const noexcept { return gridHeight() / (float) juce::jmax ((int) rows.size(), 1); }
    /** Top of the row at index i of `rows`. */
    [[nodiscard]] float rowTop (int index) const noexcept { return headerHeight() + (float) index * rowHeight(); }
    /** The row (0-12) a span sits on. */
    [[nodiscard]] int rowOf (const zarn::domain::NoteSpan&, const std::array<int, 16>& bands) const;
    /** How strongly the fading key's pills still show: 1, falling to 0. */
    [[nodiscard]] float lingerStrength() const;

    //==============================================================================
    // Gestures shared with the keys

    /** The modifiers of an event, with Alt while the latch is set. */
    [[nodiscard]] juce::ModifierKeys held (juce::ModifierKeys mods) const;
    /** Sets or drops the Alt latch; the roll shows it while it is set. */
    void setAltLatched (bool);
    /** Where the roll shows the latch: a lit "ALT" in place of the step
        band's caption, beside the fold key. */
    [[nodiscard]] juce::Rectangle<float> altLatchArea() const noexcept { return { 30.0f, bannerHeight() + 4.0f, 46.0f, 18.0f }; }
    void startPaint (juce::Point<float> point, const juce::ModifierKeys& mods);
    void continueOrStartMoveRun();
    /** One step of the drag, heard at once; a drag that has ended (its slot
        changed under it) stops instead. */
    void livePreview (const zarn::domain::Pattern&);
    /** Opens the drag's gesture on the current slot. */
    void beginDrag (const juce::String& label);
    /** Ends a drag whose gesture was ended under it, writing nothing. */
    void dropDrag();
    void pruneSelection();
    void pushOctaves();

    /** Ends a key edit that produced `after`. */
    void keyEdit (const zarn::domain::Pattern& after, const juce::String& label, int anchorStep);

    //==============================================================================
    // Menus and row commands

    void showRowMenu (int row);
    void showSelectMenu (juce::Point<float> point);
    void showStepMenu (int step);
    void showNoteMenu (int step);
    void addQuickReference (juce::PopupMenu& menu);

    /** Each menu as it is built when it opens, and what its items do; the
        show functions use them. */
    [[nodiscard]] juce::PopupMenu rowMenu (int row);
    void rowMenuChosen (int row, int id);
    [[nodiscard]] juce::PopupMenu selectMenu();
    void selectMenuChosen (int id);
    [[nodiscard]] StepMenuState stepMenuState (int step) const;
    [[nodiscard]] juce::PopupMenu stepMenu (const StepMenuState&);
    void stepMenuChosen (const StepMenuState&, int id);
    /** Empty when no note covers the step. */
    [[nodiscard]] std::optional<NoteMenuState> noteMenuState (int step) const;
    [[nodiscard]] juce::PopupMenu noteMenu (const NoteMenuState&);
    void noteMenuChosen (const NoteMenuState&, int id);

    void deleteRow (int row);
    void fillRow (int row, bool everyStep);
    void paintRow (int row);
    void selectRow (int row, bool add);
    void selectAll();
    void storeLocks (const zarn::domain::StepLocks& newLocks);
    void muteSteps (int first, int last, bool mute, const juce::String& label);
    /** The current slot's mutes become `newMutes`, one undo step. */
    void storeMutes (std::bitset<16> newMutes, const juce::String& label);

    //==============================================================================
    // Members, public to the page and the lanes, as the refresh writes them.

    std::function<void()> onFoldClicked;
    std::bitset<16> boxBaseSelection;
    juce::Rectangle<float> selectionBox;
    KelvaneAudioProcessor& processor;
    zarn::domain::Pattern pattern;
    std::vector<zarn::domain::NoteSpan> spans;
    int playheadStep = -1;
    DragMode dragMode = DragMode::none;
    /** The drag's gesture (0 none): it writes only into the slot it began
        in; once that slot changed under it, the drag ends there. */
    int gesture = 0;
    zarn::domain::Pattern dragStartPattern;
    int dragStep = 0;
    int grabOffset = 0;
    int lastPaintStep = -1;
    zarn::domain::Bands stepOctaves = zarn::domain::unsetBands();
    zarn::domain::Bands dragStartOctaves = zarn::domain::unsetBands();
    int anchor = -1;
    std::bitset<16> selection;
    bool moveRunActive = false;
    zarn::domain::Pattern moveRunBase;
    zarn::domain::Pattern moveRunLast;
    zarn::domain::EditExtras moveRunBaseExtras;
    zarn::domain::EditExtras moveRunLastExtras;
    std::bitset<16> moveRunBaseSelection;
    std::bitset<16> moveRunLastSelection;
    int moveRunOffset = 0;
    zarn::domain::Pattern moveManyStartPattern;
    zarn::domain::EditExtras moveManyStartExtras;
    int moveManyStartOffset = 0;
    int moveManyPressStep = 0;
    int moveManyPressRow = 0;
    int moveManyFirstStep = -1;
    bool moveManyMoved = false;
    int lockOnReleaseStep = -1;
    /** The next press (click or drag, to its release) or arrow key acts as
        with Alt held: a menu item sets it, for desktops whose window manager
        takes Alt with the mouse. It serves that one press or arrow, used or
        not (only Left and Right moving notes use it among the arrows), and
        shows while set (setAltLatched). */
    bool altLatched = false;
    /** The press under way uses the latch; its release ends it. */
    bool latchInUse = false;
    bool fitNotes = true;
    juce::TextButton foldKey { "F" };
    zarn::domain::StepLocks locks;
    std::bitset<16> mutes;
    int lingerRow = -1;
    double lingerStartMs = 0.0;
    LingerTimer lingerTimer { *this };
    juce::SharedResourcePointer<DiceButton::AltMode> altMode;
    int hoverRow = -1;
    KeyAction hoverAction = KeyAction::none;
    // The session a press began in: its release and the double click that
    // breaks a tie write nothing into a session a restore put in its place.
    KelvaneAudioProcessor::SessionId pressSession = 0;
    bool tieBreakArmed = false;
    KelvaneAudioProcessor::SessionId tieBreakSession = 0;
    int tieBreakStep = -1;
    zarn::domain::Pattern tieBreakBefore;
    zarn::domain::Bands tieBreakOctaves = zarn::domain::unsetBands();
    zarn::domain::Pattern tieBreakAfter;
    /** The arming press recorded an undo step of its own ("Paint notes"), so
        a tie break may take exactly that step back. */
    bool tieBreakRecorded = false;
    bool tieJustBroken = false;
    std::vector<int> rows;
    int hiddenCount = 0;
    zarn::domain::Scale scale { 0, 0x0FFF };
    bool fold = false;

private:
    /** Pointer positions can be turned into steps and rows (no column or row
        of zero size to divide by). */
    [[nodiscard]] bool pointerGeometryUsable() const noexcept;
    /** The key strip of a row: what the hover code repaints. */
    void repaintKeyStrip (int row);
    /** The row's pitch in a band, snapped when the snap rule asks. */
    [[nodiscard]] int rowPitch (int row, int band, bool altHeld) const;
    /** The first span whose cells hold the point, by spanBounds. */
    [[nodiscard]] const zarn::domain::NoteSpan* spanHit (juce::Point<float>) const;
    void gridPress (const juce::MouseEvent&);
    void breakTie (const juce::MouseEvent&);
    void dragMany (const juce::MouseEvent&);
    /** Fills step i of `working` with the row as fillRow does. */
    void fillStep (zarn::domain::Pattern& working, int i, int row);
    /** Ends an edit of the menus and row commands. */
    void menuEdit (const zarn::domain::Pattern& after, const juce::String& label);
    void showMenu (juce::PopupMenu, juce::Rectangle<float> area, std::function<void (PianoRoll&, int)> chosen);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRoll)
};
