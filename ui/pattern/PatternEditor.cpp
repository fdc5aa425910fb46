// The pattern page: construction, layout, painting, and how it follows the
// processor (refresh on every change message, the playhead and the
// clock-out lamp on its 16 ms timer).

#include "ui/pattern/PatternEditor.h"

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "state/GeneratorSettings.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"
#include "ui/roll/StepColumns.h"

#include <cmath>

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
using namespace zarn::domain;

namespace
{
void noFocus (juce::Component& c)
{
    // Both switches are needed: the first keeps the component from being given the focus, the
    // second keeps a click on it from taking the focus away from the roll.
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

void setLearnTarget (juce::Component& c, const char* target, const char* name)
{
    // The target travels with the component as a property. Those beginning with "ui:" stand for
    // commands of the window, those with "param:" for a processor parameter. The name is what the
    // user is shown.
    c.getProperties().set (midi::targetProperty, target);
    c.getProperties().set (midi::nameProperty, name);
}

/** Nearest whole number, halves to even (the default rounding mode). */
int roundHalfEven (double v)
{
    return (int) std::nearbyint (v);
}

/** A rectangle with its width and height held at 0 or more. */
juce::Rectangle<float> sized (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

} // namespace

//==============================================================================
PatternEditor::PatternEditor (KelvaneAudioProcessor& p)
    : processor (p),
      transportBar (p),
      unitStrip (p),
      pianoRoll (p),
      octaveGrid (p, pianoRoll),
      accentLane (p, pianoRoll, StepLane::accents),
      slideLane (p, pianoRoll, StepLane::slides),
      tieLane (p, pianoRoll, StepLane::ties),
      muteLane (p, pianoRoll),
      toolsPanel (p)
{
    // Keys that are never shown: they carry the MIDI targets of the commands.
    undoKey.onClick = [this]
    { processor.undo(); };
    redoKey.onClick = [this]
    { processor.redo(); };
    clearKey.onClick = [this]
    { clear(); };
    resetKey.onClick = [this]
    { resetAll(); };
    // addChildComponent, unlike addAndMakeVisible, leaves the keys hidden, while they are still
    // children that carry properties and an enabled state, which refresh keeps in step with the
    // undo history.
    for (auto* key : { &undoKey, &redoKey, &clearKey, &resetKey })
        addChildComponent (key);

    unitStrip.onOpenFile = [this]
    { openSyx(); };
    unitStrip.onSaveSyx = [this]
    { saveSyx(); };
    unitStrip.onSaveSeq = [this]
    { saveSeq(); };
    unitStrip.onSavePatternFile = [this]
    { savePatternFile(); };
    unitStrip.onSaveMemory = [this]
    { saveMemory(); };
    unitStrip.onShowMidiMap = [this]
    {
        // Checked at the time of the click, since calling an empty std::function throws.
        if (onShowMidiMap)
            onShowMidiMap();
    };
    unitStrip.onExportMid = [this]
    { exportMid(); };
    unitStrip.onExportAllMid = [this]
    { exportAllMid(); };
    unitStrip.onImportMid = [this]
    { importMid(); };
    unitStrip.onSavePrm = [this]
    { savePrm(); };
    unitStrip.onOpenFromTb03 = [this]
    { openFromTB03Backup(); };
    unitStrip.onSaveToTb03 = [this]
    { saveToTB03Backup(); };
    unitStrip.onReadAllTb03 = [this]
    { readAllTB03(); };
    unitStrip.onSendAllTb03 = [this]
    { sendAllTB03(); };

    lastFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane");

    // The keyboard stays with the roll and the window.
    for (auto* c : std::initializer_list<juce::Component*> { &undoKey, &redoKey, &clearKey, &resetKey, &tripletLamp, &dawSyncLamp, &clockOutLamp, &midiOutLamp, &stepsSlider })
        noFocus (*c);

    stepsSlider.setSliderStyle (juce::Slider::IncDecButtons);
    stepsSlider.setRange (1.0, 16.0, 1.0);
    stepsSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsNotDraggable);
    stepsSlider.setScrollWheelEnabled (false);
    stepsSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 84, 24);
    // Wraps the reader the slider has at this moment, so it must be called again if anything
    // replaces valueFromTextFunction later. Typing "abc" then gives back the present step count
    // instead of a new one.
    zarn::ui::typed::refuseUnreadableText (stepsSlider);
    stepsSlider.setTooltip ("Steps: how many steps play. Click - or +, or a step number over the roll. Steps past it are kept.");
    stepsSlider.onValueChange = [this]
    { setStepCount(); };
    addAndMakeVisible (stepsSlider);

    // The lamp does not switch itself: a click asks for the change, and refresh lights the lamp
    // from the pattern's triplet flag. Were it to toggle by itself, it could disagree with the
    // pattern.
    tripletLamp.setClickingTogglesState (false);
    tripletLamp.onClick = [this]
    { toggleTriplet(); };
    tripletLamp.setTooltip ("Switches triplet timing (8th-note triplets: 3 steps per beat instead of 4). Only the flag changes: the step count stays as it is. The unit's own triplet patterns all have 12 steps.");
    addAndMakeVisible (tripletLamp);

    dawSyncLamp.setTooltip ("On: the pattern follows the DAW: it plays and pauses with the DAW's transport, at the DAW's position. Off: the DAW's play and stop are ignored; the pattern runs on its own play, pause and stop keys, at the DAW's tempo.");
    dawSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, zarn::params::id::playPattern, dawSyncLamp);

    // Just one of the two sync lamps becomes a child of the page. resized, showClockOut and
    // timerCallback look at the lamp's parent to learn which, so adding the other one as well
    // would change what they do.
    if (isApplication())
    {
        clockOutLamp.setTooltip ("Send MIDI clock (and start / stop) to the outputs chosen in the midi flyout (send clock > to:), following play, stop and the tempo. The same switch as send clock there. Right-click or Alt-click to open the midi flyout.");
        bool clockOut = false;
        {
            const juce::ScopedLock sl (processor.sessionLock);
            clockOut = processor.session.clockOut;
        }
        // Set without a notification, so that showing the stored switch is not taken for a click
        // that changes it.
        clockOutLamp.setToggleState (clockOut, juce::dontSendNotification);
        clockOutLamp.onClick = [this]
        { setClockOut(); };
        clockOutLamp.onAltClick = [this]
        { showMidiFlyout(); };
        addAndMakeVisible (clockOutLamp);
    }
    else
    {
        addAndMakeVisible (dawSyncLamp);
    }

    midiOutLamp.setTooltip ("Send the pattern as MIDI notes, in time, to play another instrument (the midi flyout says where and on which channel). The same switch as \"send pattern data as realtime midi\" there. Right-click or Alt-click to open the midi flyout.");
    midiOutAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, zarn::params::id::midiOut, midiOutLamp);
    midiOutLamp.onAltClick = [this]
    { showMidiFlyout(); };
    addAndMakeVisible (midiOutLamp);

    setLearnTarget (undoKey, "ui:pattern.undo", "undo");
    setLearnTarget (redoKey, "ui:pattern.redo", "redo");
    setLearnTarget (clearKey, "ui:pattern.clear", "clear");
    setLearnTarget (resetKey, "ui:pattern.reset", "reset");
    setLearnTarget (tripletLamp, "ui:pattern.triplet", "triplet");
    setLearnTarget (stepsSlider, "ui:pattern.steps", "steps");
    setLearnTarget (dawSyncLamp, "param:playPattern", "daw sync");
    // In the plug-in the MIDI output panel's "send pattern" lamp is the one
    // control in the window that maps "midiOut".
    if (processor.deliverable() == KelvaneAudioProcessor::Deliverable::application)
        setLearnTarget (midiOutLamp, "param:midiOut", "midi out");

    for (auto* c : std::initializer_list<juce::Component*> { &transportBar, &unitStrip, &octaveGrid, &pianoRoll, &accentLane, &slideLane, &tieLane, &muteLane, &toolsPanel })
        addAndMakeVisible (c);

    transportBar.onRecorded = [this] (std::vector<Pattern> passes)
    { offerRecording (std::move (passes)); };
    octaveGrid.onBandNameClicked = [this] (int band)
    { toggleOctaveBand (band); };
    octaveGrid.onRandomize = [this]
    { randomizeOctaves(); };
    // Goes through the hidden key's handler, so the panel's button and the MIDI target of clear
    // run the same code.
    toolsPanel.onClearPattern = [this]
    { clearKey.onClick(); };
    // Not the same command as resetKey, which runs resetAll: this one runs clearWithOctaves.
    toolsPanel.onResetPattern = [this]
    { clearWithOctaves(); };
    pianoRoll.onFoldClicked = [this]
    { toggleFold(); };
    // The number given to rerollFlags picks the kind of flag: 2 for accents, 1 for slides, 0 for
    // ties. Each lane is also handed the tools panel's own box, so lane and panel share one
    // setting.
    accentLane.setRandomControls (toolsPanel.accentsBox, [this]
                                  { toolsPanel.rerollFlags (2); });
    slideLane.setRandomControls (toolsPanel.slidesBox, [this]
                                 { toolsPanel.rerollFlags (1); });
    tieLane.setRandomControls (toolsPanel.tiesBox, [this]
                               { toolsPanel.rerollFlags (0); });

    setLearnTarget (pianoRoll.foldKey, "ui:roll.fold", "fold to scale (F)");
    setLearnTarget (accentLane.die, "ui:tools.reroll.accents", "randomize accents");
    setLearnTarget (slideLane.die, "ui:tools.reroll.slides", "randomize slides");
    setLearnTarget (tieLane.die, "ui:tools.reroll.ties", "randomize ties");
    setLearnTarget (accentLane.resetKey, "ui:lanes.reset.accents", "reset accents");
    setLearnTarget (slideLane.resetKey, "ui:lanes.reset.slides", "reset slides");
    setLearnTarget (tieLane.resetKey, "ui:lanes.reset.ties", "reset ties");

    // Registered after the children and their callbacks are set up. The refresh that follows fills
    // the page at once, because a change message comes only with the next change.
    processor.addChangeListener (this);
    refresh();
}

PatternEditor::~PatternEditor()
{
    // The clock and the processor must let go of the page before its members are destroyed, or a
    // tick or change message could reach a page that is half gone.
    playheadClock->leave (*this);
    processor.removeChangeListener (this);
}

bool PatternEditor::isApplication() const
{
    // A processor made without any plug-in wrapper has the undefined type and is treated as the
    // application.
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

//==============================================================================
// Layout and painting

void PatternEditor::resized()
{
    const auto W = getWidth(), H = getHeight();

    // The top strip: three columns cut from the left, each followed by an
    // engraved divider, and the unit strip in what is left.
    dividers.clear();
    const auto T = juce::jmin (H, 82);
    stripHeight = T;
    juce::Rectangle<int> strip (0, 0, W, T);
    // Takes a column, a gap of 12, the divider's x and another gap of 12. In a wide window the
    // first column spans 0 to 96 with its divider at 108, the second 120 to 254 with its divider
    // at 266, and the third starts at 278. Each cut is held to what is left, so a narrow window
    // gives columns of zero width, never negative ones.
    const auto cut = [&] (int wanted)
    {
        const auto column = strip.removeFromLeft (juce::jmin (wanted, strip.getWidth()));
        strip.removeFromLeft (juce::jmin (12, strip.getWidth()));
        dividers.push_back (strip.getX());
        strip.removeFromLeft (juce::jmin (12, strip.getWidth()));
        return column;
    };

    LampButton* syncLamp = dawSyncLamp.getParentComponent() == this    ? &dawSyncLamp
                           : clockOutLamp.getParentComponent() == this ? &clockOutLamp
                                                                       : nullptr;
    // The lamp column is as wide as its widest lamp, so the unit strip begins clear of all the
    // lamps shown.
    const auto lampW = juce::jmax (tripletLamp.inlineWidth(), midiOutLamp.inlineWidth(), syncLamp != nullptr ? syncLamp->inlineWidth() : 0);

    const auto A = cut (96);
    const auto B = cut (134);
    const auto C = cut (lampW);
    unitStrip.setBounds (strip);

    const auto U = A.getUnion (B);
    const auto tw = B.getRight() - A.getX();
    // The transport bar spans the first two columns and is centred in the strip: at the full
    // height of 82 its top is at 9. The step box takes the right part of the bar's lower row, 36
    // below that top.
    const auto yT = U.getY() + (U.getHeight() - 64) / 2;
    transportBar.setBounds (U.getX() + (U.getWidth() - tw) / 2, yT, tw, 64);
    stepsSlider.setBounds (B.getX(), yT + 36, 134, 28);

    // The record row inside the transport bar.
    const juce::Rectangle<int> r (0, 36, juce::jmin (tw, 96), 28);
    // These bounds are in the transport bar's own coordinates, not the page's. At full width the
    // record key takes 30, a gap 3 and the mode key the remaining 63 of 96. The count lies exactly
    // over the mode key, so the two share one place.
    const auto k = juce::jmin (r.getWidth(), 30);
    const auto keyY = r.getY() + (r.getHeight() - 28) / 2;
    transportBar.recordKey.setBounds (r.getX() - (30 - k) / 2, keyY, 30, 28);
    const auto g = juce::jmin (r.getWidth() - k, 3);
    transportBar.modeKey.setBounds (r.getX() + k + g, keyY, r.getWidth() - k - g, 28);
    transportBar.recordCount.setBounds (transportBar.modeKey.getBounds());

    const auto placeLamp = [&C] (LampButton& lamp, int y)
    { lamp.setBounds (C.getX(), y, lamp.inlineWidth(), 22); };
    if (syncLamp != nullptr)
    {
        // Three lamps are centred in thirds of the column: at a height of 82 their tops are at 3,
        // 30 and 57, each lamp being 22 high.
        const auto t = (double) C.getHeight() / 3.0;
        placeLamp (tripletLamp, C.getY() + roundHalfEven (0.5 * t) - 11);
        placeLamp (*syncLamp, C.getY() + roundHalfEven (1.5 * t) - 11);
        placeLamp (midiOutLamp, C.getY() + roundHalfEven (2.5 * t) - 11);
    }
    else
    {
        placeLamp (tripletLamp, yT + 3);
        placeLamp (midiOutLamp, yT + 39);
    }

    // Below the strip: the tools band at the bottom, then from the top the
    // octave grid, the roll and the four lanes.
    const auto rest = H - T;
    const auto g1 = juce::jmin (rest, 12);
    const auto th = juce::jmin (rest - g1, 118);
    toolsPanel.setBounds (0, H - th, W, th);

    // Space is handed out in order: octave grid, gap, lanes, and the roll gets the rest. With a
    // page height of 700, y0 is 94, M is 474 and a lane is 19 high; the lanes take 81 with their
    // margin and start at 487, and R is 306, which leaves the roll 283. When the page shrinks, the
    // roll loses its height first.
    const auto y0 = T + g1;
    const auto m = rest - g1 - th;
    const auto M = m - juce::jmin (m, 14);
    const auto laneH = juce::jmax ((M - 141) / 17, 12);
    const auto innerW = juce::jmax (W - 10, 0);
    const auto o = juce::jmin (M, 74);
    const auto a = juce::jmin (M - o, 13);
    const auto L = juce::jmin (4 * laneH + 5, M - o - a);
    const auto lanesY = y0 + M - L;
    const auto R = M - o - a - L;
    const auto b = juce::jmin (R, 13);

    octaveGrid.setBounds (5, y0 + 7, innerW, juce::jmax (o - 9, 0));
    pianoRoll.setBounds (5, y0 + o + a + 5, innerW, juce::jmax (R - b - 10, 0));

    // The first three lanes take their height from what is left and the mute lane gets the
    // remainder, so together they fill the space and cannot run past it, even when it is too small
    // for four.
    auto laneRest = juce::jmax (L - 5, 0);
    auto y = lanesY;
    for (auto* lane : { &accentLane, &slideLane, &tieLane })
    {
        const auto h = juce::jmin (laneH, laneRest);
        lane->setBounds (5, y, innerW, h);
        y += h;
        laneRest -= h;
    }
    muteLane.setBounds (5, y, innerW, laneRest);

    // Painting reads these rectangles, not the components. The first starts 2 above the octave
    // grid and the last covers all four lanes, so they must be set again whenever the layout
    // changes.
    wells = { { 5, y0 + 5, innerW, juce::jmax (o - 5, 0) },
              pianoRoll.getBounds(),
              { 5, lanesY, innerW, juce::jmax (L - 5, 0) } };
}

void PatternEditor::paint (juce::Graphics& g)
{
    g.fillAll (style::panelColourOf (*this));

    const auto T = stripHeight;
    const auto W = (float) getWidth();
    // A dark line with a light one directly to its right reads as a groove. The positions and the
    // strip height come from the last resized.
    for (const auto x : dividers)
    {
        g.setColour (style::engrave);
        g.fillRect (sized ((float) x, 10.0f, 1.0f, (float) T - 12.0f));
        g.setColour (style::engraveLight);
        g.fillRect (sized ((float) x + 1.0f, 10.0f, 1.0f, (float) T - 12.0f));
    }

    g.setColour (style::engrave);
    g.fillRect (sized (8.0f, (float) T + 5.0f, W - 16.0f, 1.0f));
    g.setColour (style::engraveLight);
    g.fillRect (sized (8.0f, (float) T + 6.0f, W - 16.0f, 1.0f));

    // Painted from the outside in, each shape covering the middle of the one before, so the order
    // matters. The light shape sits 1 lower than the dark one of the same size, which leaves a
    // thin light edge along the bottom.
    for (const auto& well : wells)
    {
        const auto x = (float) well.getX(), y = (float) well.getY();
        const auto w = (float) well.getWidth(), h = (float) well.getHeight();
        g.setColour (style::engraveLight);
        g.fillRoundedRectangle (sized (x - 6.0f, y - 5.0f, w + 12.0f, h + 12.0f), 7.0f);
        g.setColour (style::engrave.darker (0.3f));
        g.fillRoundedRectangle (sized (x - 6.0f, y - 6.0f, w + 12.0f, h + 12.0f), 7.0f);
        g.setColour (style::bezel);
        g.fillRoundedRectangle (sized (x - 5.0f, y - 5.0f, w + 10.0f, h + 10.0f), 6.0f);
        g.setColour (style::background);
        g.fillRoundedRectangle (sized (x - 2.0f, y - 2.0f, w + 4.0f, h + 4.0f), 4.0f);
    }
}

void PatternEditor::paintOverChildren (juce::Graphics& g)
{
    // One groove down every well at the same x, right of the key column.
    const auto X = (float) pianoRoll.getX() + 72.0f;
    for (const auto& well : wells)
    {
        const auto y = (float) well.getY() + 3.0f;
        const auto h = (float) well.getHeight() - 6.0f;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (sized (X - 1.0f, y, 1.5f, h));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
        g.fillRect (sized (X + 0.5f, y, 1.0f, h));
    }
}

//==============================================================================
// Following the processor

void PatternEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

//==============================================================================
// The keys of the roll and the grid

void PatternEditor::focusOfChildComponentChanged (FocusChangeType)
{
    // Remembers which of the two had the focus last, counting focus on a child inside it. When the
    // focus moves elsewhere nothing is cleared, so keys still go to the one used last.
    for (auto* keyed : { static_cast<juce::Component*> (&pianoRoll), static_cast<juce::Component*> (&unitStrip.grid) })
        if (keyed->hasKeyboardFocus (true))
            keyedLast = keyed;
}

bool PatternEditor::keyForRollOrGrid (const juce::KeyPress& key)
{
    juce::Component& roll = pianoRoll;
    juce::Component& grid = unitStrip.grid;
    // Once one of them has had the focus its answer is final and the other is not asked. Before
    // that the roll is tried first, and the grid only gets a key the roll does not use.
    if (keyedLast != nullptr)
        return keyedLast->keyPressed (key);
    return roll.keyPressed (key) || grid.keyPressed (key);
}

void PatternEditor::refresh()
{
    // Brings every part of the page in line with the processor. Most parts keep a copy of what
    // they last showed and are repainted only when it differs, so repeated change messages cost
    // little, and a value a part refuses during a drag is offered again by the next refresh.
    const auto P = processor.getPattern();
    const auto S = processor.getEditorSettings();
    const auto slot = processor.getCurrentSlot();
    // Used for looking up per-slot data. The unclamped slot goes to refreshToolsPanel, which
    // checks the range itself.
    const auto clampedSlot = juce::jlimit (0, 63, slot);
    const auto O = processor.getStepOctaves (clampedSlot);

    // Settle the octave bands: every sounding step takes the band its note
    // is heard in. The write brings one more refresh, which finds nothing.
    const auto O2 = heardBands (P, O, S.scaleRoot);
    if (O2 != O)
        processor.setHeardOctaves (clampedSlot, O2);

    // The roll.
    if (S.scaleRoot != pianoRoll.scale.root || S.scaleMask != pianoRoll.scale.mask || S.foldScale != pianoRoll.fold)
    {
        // Scale and fold are set before the rows are rebuilt, and the hidden notes are counted
        // after that, since what is hidden depends on the rows.
        pianoRoll.scale = { S.scaleRoot, S.scaleMask };
        pianoRoll.fold = S.foldScale;
        pianoRoll.foldKey.setToggleState (S.foldScale, juce::dontSendNotification);
        pianoRoll.rebuildRows();
        pianoRoll.countHidden();
        pianoRoll.repaint();
    }
    pianoRoll.fitNotes = S.fitNotes;
    // During a drag the roll keeps its own octaves, so the user's unfinished gesture is not
    // overwritten. The copy still differs afterwards, and the next refresh takes it over.
    if (pianoRoll.dragMode == PianoRoll::DragMode::none && O2 != pianoRoll.stepOctaves)
    {
        pianoRoll.stepOctaves = O2;
        pianoRoll.countHidden();
        pianoRoll.repaint();
    }
    if (P != pianoRoll.pattern)
    {
        pianoRoll.pattern = P;
        // The spans are derived from the pattern and must be renewed with it, or notes would be
        // drawn with the lengths of the old one.
        pianoRoll.spans = noteSpans (P);
        pianoRoll.pruneSelection();
        pianoRoll.countHidden();
        pianoRoll.repaint();
    }

    // The octave grid.
    octaveGrid.scale.mask = S.scaleMask;
    if (S.scaleRoot != octaveGrid.scale.root)
    {
        octaveGrid.scale.root = S.scaleRoot;
        octaveGrid.repaint();
    }
    if (O2 != octaveGrid.stepOctaves && ! octaveGrid.dragging)
    {
        octaveGrid.stepOctaves = O2;
        octaveGrid.repaint();
    }
    if (S.randomOctaves != octaveGrid.randomSettings.octaveBits)
    {
        octaveGrid.randomSettings = zarn::generatorSettings (S);
        octaveGrid.repaint();
    }
    // Unlike the roll, the grid also holds back the pattern itself while it is being dragged.
    if (P != octaveGrid.pattern && ! octaveGrid.dragging)
    {
        octaveGrid.pattern = P;
        octaveGrid.spans = noteSpans (P);
        octaveGrid.updateArrows();
        octaveGrid.repaint();
    }

    // Locks.
    const auto locks = processor.getStepLocks (clampedSlot);
    // Takes the copy by reference and writes to it, so a child is repainted once for a change of
    // locks and not again.
    const auto takeLocks = [&locks] (juce::Component& child, StepLocks& copy)
    {
        if (copy == locks)
            return;
        copy = locks;
        child.repaint();
    };
    takeLocks (pianoRoll, pianoRoll.locks);
    takeLocks (octaveGrid, octaveGrid.locks);
    takeLocks (accentLane, accentLane.locks);
    takeLocks (slideLane, slideLane.locks);
    takeLocks (tieLane, tieLane.locks);

    for (auto* lane : { &accentLane, &slideLane, &tieLane })
        lane->showPattern (P);

    // Mutes.
    const auto mutes = processor.getStepMutes (clampedSlot);
    if (P != muteLane.pattern || mutes != muteLane.mutes)
    {
        // While a stroke is being painted over the mutes the lane keeps its own, and takes only
        // the pattern. Replacing them would undo the part of the stroke not yet stored.
        muteLane.pattern = P;
        if (! muteLane.painting)
            muteLane.mutes = mutes;
        muteLane.repaint();
    }
    if (mutes != pianoRoll.mutes)
    {
        pianoRoll.mutes = mutes;
        pianoRoll.repaint();
    }

    refreshToolsPanel (S, P, slot);
    unitStrip.refresh();

    // Set without a notification: otherwise onValueChange would call setStepCount and write the
    // pattern's own value back as if the user had chosen it.
    if ((int) stepsSlider.getValue() != P.stepCount)
        stepsSlider.setValue (P.stepCount, juce::dontSendNotification);
    tripletLamp.setToggleState (P.triplet, juce::dontSendNotification);

    undoKey.setEnabled (processor.canUndo());
    redoKey.setEnabled (processor.canRedo());

    showClockOut();
    followPlayhead();
}

void PatternEditor::refreshToolsPanel (const zarn::EditorSettings& S, const Pattern& P, int slot)
{
    toolsPanel.showSettings (S);

    // A slot outside 0 to 63 counts as having its scale set, and isScaleUnset is not asked about
    // it.
    const auto unset = slot >= 0 && slot <= 63 && processor.isScaleUnset (slot);
    auto& prompt = *toolsPanel.unsetPrompt;
    // The prompt's visibility is compared as well as the remembered flag, so the two are brought
    // together even when the flag alone has not changed. While the scale is unset, the controls
    // that depend on it are disabled and the prompt lies in front.
    if (unset != toolsPanel.unsetShown || prompt.isVisible() != unset)
    {
        toolsPanel.unsetShown = unset;
        for (auto* c : std::initializer_list<juce::Component*> { &toolsPanel.scaleBox, &toolsPanel.rootBox, &toolsPanel.globalLamp, &toolsPanel.snapLamp, &toolsPanel.followRootLamp, &toolsPanel.foldLamp })
            c->setEnabled (! unset);
        prompt.setVisible (unset);
        if (unset)
            prompt.toFront (false);
    }

    toolsPanel.patternChanged (P);
}

void PatternEditor::showClockOut()
{
    // In the plug-in this lamp is never added to the page, so there is nothing to show.
    if (clockOutLamp.getParentComponent() != this)
        return;

    bool clockOut = false;
    {
        // The lock covers only the copying of the flag; the lamp is touched after it is released.
        const juce::ScopedLock sl (processor.sessionLock);
        clockOut = processor.session.clockOut;
    }
    if (clockOut != clockOutLamp.getToggleState())
        clockOutLamp.setToggleState (clockOut, juce::dontSendNotification);
}

void PatternEditor::timerCallback()
{
    // The switch can change outside the lamp (the midi flyout); a change
    // message brings it at once, and while the pattern plays the lamp is
    // also checked about every 240 ms.
    if (clockOutLamp.getParentComponent() == this)
    {
        ++clockTicks;
        if (clockTicks % 15 == 0)
            showClockOut();
    }

    movePlayhead();
}

void PatternEditor::playheadTick()
{
    // Moving the playhead comes before leaving the clock, so the tick that finds the pattern
    // stopped still takes the playhead off its last step.
    timerCallback();
    if (processor.playPosition.load() < 0.0)
        playheadClock->leave (*this);
}

void PatternEditor::followPlayhead()
{
    movePlayhead();
    // Position 0 is the start of the first step and counts as playing; a negative one means
    // stopped. Following the clock only while playing spares the page ticks when nothing moves.
    if (processor.playPosition.load() >= 0.0)
        playheadClock->follow (*this);
    else
        playheadClock->leave (*this);
}

void PatternEditor::movePlayhead()
{
    const auto position = processor.playPosition.load();
    // The whole part of the position is the step: 5.7 is step 5, counted from 0, and -1 means no
    // playhead. With the pattern stopped, record armed and record mode 2, the step about to be
    // recorded is marked instead.
    auto step = position >= 0.0 ? (int) position : -1;
    if (step < 0 && processor.recordArmed.load() && processor.recordMode.load() == 2)
        step = processor.stepRecordPosition;

    // The roll's width is used for the grid and the mute lane too. resized gives them all the same
    // width, so the marked columns line up.
    const auto rollWidth = pianoRoll.getWidth();
    zarn::ui::columns::movePlayhead (pianoRoll, pianoRoll.playheadStep, step, rollWidth);
    zarn::ui::columns::movePlayhead (octaveGrid, octaveGrid.playheadStep, step, rollWidth);
    accentLane.setPlayheadStep (step);
    slideLane.setPlayheadStep (step);
    tieLane.setPlayheadStep (step);
    zarn::ui::columns::movePlayhead (muteLane, muteLane.playheadStep, step, rollWidth);
}
