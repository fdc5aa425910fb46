// The tools panel's construction, layout, painting, the set-only hint, and how
// a settings record is shown in the controls.

#include "ui/tools/ToolsPanel.h"

#include "state/GeneratorSettings.h"
#include "state/PlatformWords.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"

#include <cmath>
#include <utility>

namespace style = zarn::ui::style;

namespace
{
const juce::Colour setOnlyOutline { 0xffe8a33d };

// Indexed by semitones above C. The root box lists them in this order, and showSettings() reads
// them rotated so that the first toggle carries the root's name.
const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

const char* const gridCaptionText = "Top: how often each note is chosen. Under it: how often it goes to another octave. Cmd: all at once.";
const char* const setOnlyOffText = "Shift+Alt+drag: set only";
const char* const setOnlyOnText = "SET ONLY: pattern stays";

// Starts with a space because it is joined straight onto the first sentence of each lane box's
// tooltip.
const char* const laneTail = " Drag up or down, or double-click to type. Hold Shift+Alt (Shift+Option) to set it without changing the pattern: the next randomize uses it.";

/** A label as the panel's captions look: bold 14 or plain 12, panel text,
    left-aligned and vertically centred, shown on parent. */
void setUp (juce::Label& label, const juce::String& text, juce::Component& parent, bool bold)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (bold ? juce::Font (14.0f, juce::Font::bold) : juce::Font (12.0f));
    label.setColour (juce::Label::textColourId, style::panelText);
    label.setJustificationType (juce::Justification::centredLeft);
    parent.addAndMakeVisible (label);
}

/** Nearest whole number, halves to the even neighbour. */
int nearestEven (double v)
{
    // nearbyint follows the current rounding mode, which by default sends halves to the even side:
    // 2.5 gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (v);
}

/** 100 times a share, as a box shows it. */
int percentOf (double v)
{
    // Rounds first and clamps after, so a share outside 0-1 still gives a valid box value: 0.125
    // gives 12.5 and then 12, while 1.2 gives 120 and then 100.
    return juce::jlimit (0, 100, nearestEven (100.0 * v));
}

/** Places c; a negative width or height counts as 0. */
void place (juce::Component& c, int x, int y, int w, int h)
{
    // resized() gets many sizes by subtraction, and in a small panel these can fall below zero; a
    // grid cell 3 px wide, for example, asks for a box of 3 - 4 = -1.
    c.setBounds (x, y, juce::jmax (0, w), juce::jmax (0, h));
}

/** The three dials: 0-1 in steps of 0.01, shown as whole percents. */
void setUpDial (Knob& knob, std::optional<double> doubleClickValue)
{
    knob.slider.setRange (0.0, 1.0, 0.01);
    // Without a value the slider's double-click setting is left as it was; density is set up that
    // way.
    if (doubleClickValue.has_value())
        knob.slider.setDoubleClickReturnValue (true, *doubleClickValue);
    knob.slider.textFromValueFunction = [] (double v)
    { return juce::String (nearestEven (v * 100.0)) + " %"; };
    // The reverse of the readout, which shows percents while the slider holds 0-1: typed 12 gives
    // 0.12, and 150 is held to 1.0. Text without a leading number gives nothing instead of 0.
    zarn::ui::typed::readTypedText (knob.slider, [] (const juce::String& typed) -> std::optional<double>
                                    {
                                        if (const auto percent = zarn::ui::typed::leadingNumber (typed))
                                            return juce::jlimit (0.0, 1.0, *percent / 100.0);
                                        return std::nullopt; });
    // Comes last, so the readout is refreshed with the range and the percent text already in
    // place.
    knob.updateReadout();
}

void setLearn (juce::Component& c, const juce::String& target, const juce::String& name)
{
    // The target and its display name travel as properties on the component itself, so one helper
    // serves boxes, lamps, keys and knobs alike.
    c.getProperties().set (zarn::ui::midi::targetProperty, target);
    c.getProperties().set (zarn::ui::midi::nameProperty, name);
}

} // namespace

juce::String ToolsPanel::keyText (const juce::String& text)
{
    // Texts that name modifier keys such as Cmd, Alt or Option go through here before they are
    // shown, so a new tooltip that mentions one needs the same call.
    return zarn::words::forPlatform (text);
}

ToolsPanel::ToolsPanel (KelvaneAudioProcessor& p)
    : processor (p)
{
    // Added hidden; resized() gives it the same corner as the scale and root controls, so it lies
    // in their area when shown.
    unsetPrompt = std::make_unique<UnsetPrompt> (processor);
    addChildComponent (*unsetPrompt);

    setUp (rootLabel, "root", *this, true);
    setUp (gridCaption, keyText (gridCaptionText), *this, false);
    gridCaption.setColour (juce::Label::textColourId, style::panelDim);
    gridCaption.setMinimumHorizontalScale (0.8f);
    gridCaption.setJustificationType (juce::Justification::centred);

    // The controls must exist before they get their learn targets, since setLearnTargets() indexes
    // the toggles and boxes that makeControls() adds to the arrays.
    makeControls();
    setLearnTargets();

    // The randomiser starts on what is on screen, shaped with seed 1.
    basePattern = processor.getPattern();
    lastProduced = basePattern;
    // Must come before randomPart(), which derives its result from this member. The base taken
    // here is what updateEnablement() later compares the density with.
    settings = processor.getEditorSettings();
    baseSettings = randomPart();
    shapeSeed = 1;

    showSettings (processor.getEditorSettings());
    patternChanged (processor.getPattern());
}

ToolsPanel::~ToolsPanel()
{
    // Undoes the registration made in makeControls(), so the watch cannot call back into a
    // destroyed panel.
    modifierWatch->removeChangeListener (this);
    // A turn cut short by a closing page keeps what it did, as one step.
    processor.endGesture (dialGesture);
    processor.endGesture (evolveGestureId);
}

// Builds and wires the controls without giving them positions, which is left to resized(), or
// stored values, which come from showSettings(). The handlers capture this or a control owned by
// the panel, so they must not outlive it.
void ToolsPanel::makeControls()
{
    fillScaleBox();
    scaleBox.setTooltip ("The scale: the roll's rows, snapping, transpose by degree and the randomizer use it. At the bottom of the list: your own scales, and saving the current one as yours.");
    scaleBox.onChange = [this]
    { scaleChosen(); };
    addAndMakeVisible (scaleBox);

    // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected". Root 0 is therefore
    // id 1, and showSettings() adds the same 1 when it selects.
    for (int k = 0; k < 12; ++k)
        rootBox.addItem (noteNames[k], k + 1);
    rootBox.setTooltip ("The scale's root: the roll shows one octave, from the root to the root above. Right-click: shift from, to move notes written on another root to this one.");
    rootBox.onShiftFrom = [this] (int root)
    { shiftFrom (root); };
    rootBox.onChange = [this]
    { rootChosen(); };
    addAndMakeVisible (rootBox);

    const auto weightTip = keyText ("How often the randomizer picks this note, relative to the others, 0 to 100. 0 = never (still drawable by hand). Drag up or down, or double-click to type; hold Cmd to set every note at once; hold Shift+Alt (Shift+Option) to set it without changing the pattern. Dimmed: it does not change the pattern on screen now (that pattern is your own, not a random line), and applies to the next randomize.");
    const auto shareTip = keyText ("How often the randomizer puts this note in another octave (one of those allowed in the octave grid) instead of the home one, 0 to 100. Drag up or down, or double-click to type; hold Cmd to set every note at once; hold Shift+Alt (Shift+Option) to set it without changing the pattern. On your own pattern too: turned up, some of its notes of this name move to another allowed octave; turned down, some go back to the pattern's home octave.");

    for (int k = 0; k < 12; ++k)
    {
        // The array owns the new toggle, and add() returns the pointer for the wiring below. Index
        // k means k semitones above the root, not a fixed note name.
        auto* toggle = noteToggles.add (new NoteToggle());
        toggle->setTooltip ("In or out of the scale. Changing one makes the scale User.");
        toggle->onChange = [this, k]
        { noteToggled (k); };
        addAndMakeVisible (*toggle);

        auto* weight = weightBoxes.add (new NumberBox (100));
        weight->setTooltip (weightTip);
        weight->onGestureStart = [this]
        { gestureStart(); };
        weight->onGestureEnd = [this]
        { boxGestureEnd ("Note weights"); };
        // The member pointer tells the shared handler which array of the settings to change, so
        // weights and octave shares need no handler each. The last argument marks a Cmd change,
        // which is meant for all notes at once. Capturing the raw pointer works because the box
        // owns the lambda.
        weight->onChange = [this, weight, k] (int v)
        { boxChanged (*weight, &zarn::EditorSettings::weights, k, v, false); };
        weight->onCmdChange = [this, weight, k] (int v)
        { boxChanged (*weight, &zarn::EditorSettings::weights, k, v, true); };
        addAndMakeVisible (*weight);

        auto* share = shareBoxes.add (new NumberBox (20));
        share->setTooltip (shareTip);
        share->onGestureStart = [this]
        { gestureStart(); };
        // Ends what onGestureStart opened, with a name for the whole drag. The share boxes use the
        // same pair under another name.
        share->onGestureEnd = [this]
        { boxGestureEnd ("Octave shares"); };
        share->onChange = [this, share, k] (int v)
        { boxChanged (*share, &zarn::EditorSettings::octaveShares, k, v, false); };
        share->onCmdChange = [this, share, k] (int v)
        { boxChanged (*share, &zarn::EditorSettings::octaveShares, k, v, true); };
        addAndMakeVisible (*share);
    }

    setUp (weightLabel, "weight", *this, false);
    setUp (octaveLabel, "octave", *this, false);
    for (auto* label : { &weightLabel, &octaveLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        label->setColour (juce::Label::textColourId, style::panelDim);
        label->setFont (juce::Font (11.0f));
    }

    followRootLamp.setTooltip ("Follow root. On: changing the root moves every note with it, by the same interval, so the pattern looks the same on screen in the new key. Off: the notes stay where they are; with snap to scale on, each moves to the nearest note of the new scale. Switching it on moves notes left at an earlier root to the root shown, at once.");
    foldLamp.setTooltip ("Show only the scale's rows in the roll (taller). Notes outside the scale are hidden, and counted above the roll.");
    byDegreeLamp.setTooltip ("By scale: v and ^ (and the Up / Down keys in the roll) move notes to the next note of the scale instead of a semitone.");
    globalLamp.setTooltip ("Global scale. On: one scale for every pattern slot. Off: each slot keeps its own scale, saved with its pattern (a pattern read from the unit or a file starts with none).");
    snapLamp.setTooltip (keyText ("Snap to scale. On: notes you put in the roll, and notes played in (to the preview synth, or recorded), land on the scale's nearest note; changing the scale or root moves each note to the new scale; switching it on moves the notes there now (one undo step; a note half way between two is decided by the pattern). Off: notes go where you put or play them, and stay. Alt while drawing: the other way for that gesture."));
    // Each lamp hands over itself and the settings field it stands for, so a new switch needs one
    // more line here and its counterpart in showSettings().
    foldLamp.onClick = [this]
    { switchClicked (foldLamp, &zarn::EditorSettings::foldScale); };
    globalLamp.onClick = [this]
    { switchClicked (globalLamp, &zarn::EditorSettings::scaleGlobal); };
    snapLamp.onClick = [this]
    { switchClicked (snapLamp, &zarn::EditorSettings::fitNotes); };
    followRootLamp.onClick = [this]
    { switchClicked (followRootLamp, &zarn::EditorSettings::rootTransposes); };
    byDegreeLamp.onClick = [this]
    { switchClicked (byDegreeLamp, &zarn::EditorSettings::byDegree); };

    shiftLeftKey.setTooltip ("Rotate the played steps one step earlier (wraps).");
    shiftRightKey.setTooltip ("Rotate the played steps one step later (wraps).");
    shiftDownKey.setTooltip ("Transpose down: a semitone, or a scale degree with By degree. Clamped, never wraps.");
    shiftUpKey.setTooltip ("Transpose up: a semitone, or a scale degree with By degree. Clamped, never wraps.");
    revertKey.setTooltip ("Back to the pattern as it was before this run of shifts.");
    // The first argument chooses the kind of shift, 0 for rotating and 1 for transposing; the
    // second is the direction, -1 for earlier or down and 1 for later or up.
    shiftLeftKey.onClick = [this]
    { applyShift (0, -1); };
    shiftRightKey.onClick = [this]
    { applyShift (0, 1); };
    shiftDownKey.onClick = [this]
    { applyShift (1, -1); };
    shiftUpKey.onClick = [this]
    { applyShift (1, 1); };
    revertKey.onClick = [this]
    { revertShifts(); };

    randomizeDie.setTooltip (keyText ("Randomize the whole pattern: a new random pattern over the played steps, from a new seed. Density, roots, the lanes' amounts, the weights and octaves then reshape it live. After any other edit they shape your own pattern instead, from how it is then. Hold Alt (Option) and click to reset instead: the pattern cleared, and every step back in the home octave."));
    shuffleKey.setTooltip (keyText ("Shuffle notes: every note in the roll gets a new note from the scale, the weights and roots, in the octave its step shows. Steps without a note stay empty; the rhythm, ties, accents and slides stay. One undo step. Hold Alt (Option) and click to step back through the shuffles, one per click, to the notes before the first."));
    generateDie.setTooltip (keyText ("Randomize the notes: a new note on every played step, from the scale, the weights and roots, in the octave each step shows. Only the notes: ties and rests become notes; the octaves, and the accents and slides on note steps, stay. One undo step. Hold Alt (Option) and click to clear the pattern instead: every note off, every lock off."));
    evolveKey.setTooltip (keyText ("Evolve: the pattern drifts a little from what it is, staying in the scale, so it still sounds like itself. How much: the evolve dial (turn it right after a press to have more or less of that press's changes). Locked notes stay; with keep roots on, root notes stay too. One undo step per press. Hold Alt (Option) and click to go back to the pattern before you started evolving."));
    keepRootsLamp.setTooltip ("Keep roots: evolving leaves notes on the root as they are, so the familiar parts of the line survive. Their accents and slides can still change.");

    randomizeDie.onRoll = [this]
    { randomizePattern(); };
    // The owner supplies this action, and calling an empty std::function throws, so it is tested
    // at each click. The same holds for onClearPattern below.
    randomizeDie.onAltClick = [this]
    {
        if (onResetPattern)
            onResetPattern();
    };
    randomizeDie.altItem = "Reset the pattern: cleared, every step back in the home octave";
    shuffleKey.onShuffle = [this]
    { shuffleNotes(); };
    shuffleKey.onAltClick = [this]
    { undoShuffle(); };
    shuffleKey.altItem = "Step back: the notes before this shuffle";
    generateDie.onRoll = [this]
    { generatePattern(); };
    generateDie.onAltClick = [this]
    {
        if (onClearPattern)
            onClearPattern();
    };
    generateDie.altItem = "Clear the pattern: every note off, every lock off";
    evolveKey.onShuffle = [this]
    { evolve(); };
    evolveKey.onAltClick = [this]
    { backToBeforeEvolving(); };
    evolveKey.altItem = "Back to the pattern before you started evolving";
    keepRootsLamp.onClick = [this]
    { keepRootsClicked(); };

    // The list type is spelled out because the pointers have different types and could not be
    // deduced. Refusing keyboard focus leaves it where it was on a click, so the roll's Up and
    // Down keys go on working after a button is pressed.
    for (juce::Button* b : std::initializer_list<juce::Button*> { &foldLamp, &globalLamp, &snapLamp, &followRootLamp, &byDegreeLamp, &shiftLeftKey, &shiftRightKey, &shiftDownKey, &shiftUpKey, &revertKey, &randomizeDie, &generateDie, &shuffleKey, &evolveKey, &keepRootsLamp })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    // The dials are set up before their handlers are assigned further down, so nothing done in
    // setup can count as the user turning one.
    setUpDial (densityKnob, std::nullopt);
    setUpDial (rootsKnob, 0.12);
    setUpDial (evolveKnob, 0.3);
    densityKnob.slider.setTooltip (keyText ("Density: how many steps sound. Hold Shift+Alt (Shift+Option) to set it without changing the pattern: the next randomize uses it."));
    rootsKnob.slider.setTooltip (keyText ("Roots: how many notes are made the root, step 1 first, then the strong steps like the others. The rest are picked by the weights, so the root comes up there too: 12 % gives about 30 % of the notes as roots. For randomizing, shuffle notes, and notes density adds. Hold Shift+Alt (Shift+Option) to set it without changing the pattern."));
    evolveKnob.slider.setTooltip ("Evolve: how much the evolve button changes. Low: a note or two moves to a neighbouring scale note. High: about half the notes move, now and then by an octave, and some accents, slides and rests change. Turned right after a press, it redoes that press with more or fewer of the same changes.");
    // Density and roots both reshape the pattern through randomMoved() and share one gesture pair.
    // The evolve dial is kept out because it redoes the last press and has its own gesture.
    for (auto* knob : { &densityKnob, &rootsKnob })
    {
        knob->slider.onValueChange = [this]
        { randomMoved(); };
        knob->slider.onDragStart = [this]
        { gestureStart(); };
        knob->slider.onDragEnd = [this]
        { gestureEnd(); };
    }
    evolveKnob.slider.onValueChange = [this]
    { evolveAmountMoved(); };
    // Takes the pattern as it stands before the dial changes anything. A gesture left open is
    // ended before a new one begins, so its id is not overwritten while still in use.
    evolveKnob.slider.onDragStart = [this]
    {
        evolveGesture = true;
        evolveBefore = processor.getPattern();
        processor.endGesture (evolveGestureId);
        evolveGestureId = processor.beginGesture ("Evolve amount");
    };
    evolveKnob.slider.onDragEnd = [this]
    {
        evolveGesture = false;
        // The exchange clears the stored id before the call, so neither the next drag nor the
        // destructor ends the same gesture a second time.
        processor.endGesture (std::exchange (evolveGestureId, 0), "Evolve amount");
    };
    addAndMakeVisible (densityKnob);
    addAndMakeVisible (rootsKnob);
    addAndMakeVisible (evolveKnob);

    hintLabel.setText (keyText (setOnlyOffText), juce::dontSendNotification);
    hintLabel.setFont (juce::Font (10.5f));
    hintLabel.setJustificationType (juce::Justification::centred);
    hintLabel.setColour (juce::Label::textColourId, style::panelDim);
    hintLabel.setTooltip (keyText ("Hold Shift+Alt (Shift+Option) while moving density, roots, a weight, an octave share or a lane's amount: the setting moves and the pattern on screen does not. The next randomize uses it."));
    // A label's mouse events do not reach its parent by themselves; listening to it brings its
    // clicks to mouseUp(). The false leaves out events from the label's own children.
    hintLabel.addMouseListener (this, false);
    addAndMakeVisible (hintLabel);

    // From here on a change of the modifier keys arrives in changeListenerCallback(), which turns
    // the set-only display on and off. The destructor removes the listener again.
    modifierWatch->addChangeListener (this);

    slidesBox.setTooltip (keyText (juce::String ("How many notes slide into the next, 0 to 100.") + laneTail));
    tiesBox.setTooltip (keyText (juce::String ("How many steps hold the note before them, 0 to 100.") + laneTail));
    accentsBox.setTooltip (keyText (juce::String ("How many notes are accented, 0 to 100.") + laneTail));
    // The lane boxes are wired here but neither added as children nor placed by resized(). The
    // panel still handles their gestures and shows their values.
    for (auto* box : { &slidesBox, &tiesBox, &accentsBox })
    {
        box->onGestureStart = [this]
        { gestureStart(); };
        box->onGestureEnd = [this]
        { gestureEnd(); };
        // The new value is ignored in the argument; all three lanes report to the same handler as
        // the density and roots dials.
        box->onChange = [this] (int)
        { randomMoved(); };
    }
}

// The target string identifies the control, while the name is the wording shown for it. The two
// need not match: the follow root lamp has the target "ui:tools.transpose", and the shuffle key
// has "ui:tools.randomizeNotes".
void ToolsPanel::setLearnTargets()
{
    setLearn (scaleBox, "ui:tools.scale", "scale");
    setLearn (rootBox, "ui:tools.root", "root");
    for (int k = 0; k < 12; ++k)
    {
        // Targets count from 0 and names from 1, so k = 0 gives "ui:tools.note0" with the name
        // "note 1 in scale".
        setLearn (*noteToggles[k], "ui:tools.note" + juce::String (k), "note " + juce::String (k + 1) + " in scale");
        setLearn (*weightBoxes[k], "ui:tools.weight" + juce::String (k), "weight " + juce::String (k + 1));
        setLearn (*shareBoxes[k], "ui:tools.octaveShare" + juce::String (k), "octave share " + juce::String (k + 1));
    }
    setLearn (foldLamp, "ui:tools.fold", "fold to scale");
    setLearn (globalLamp, "ui:tools.global", "global scale");
    setLearn (snapLamp, "ui:tools.snap", "snap to scale");
    setLearn (followRootLamp, "ui:tools.transpose", "follow root");
    setLearn (shiftLeftKey, "ui:tools.shiftLeft", "shift <");
    setLearn (shiftRightKey, "ui:tools.shiftRight", "shift >");
    setLearn (shiftDownKey, "ui:tools.shiftDown", "shift v");
    setLearn (shiftUpKey, "ui:tools.shiftUp", "shift ^");
    setLearn (revertKey, "ui:tools.revert", "revert");
    setLearn (byDegreeLamp, "ui:tools.byDegree", "by scale");
    setLearn (randomizeDie, "ui:tools.randomize", "randomize pattern");
    setLearn (shuffleKey, "ui:tools.randomizeNotes", "shuffle notes");
    setLearn (generateDie, "ui:tools.generate", "randomize notes");
    setLearn (densityKnob, "ui:tools.density", "density");
    setLearn (rootsKnob, "ui:tools.roots", "roots");
    setLearn (evolveKey, "ui:tools.evolve", "evolve");
    setLearn (evolveKnob, "ui:tools.evolveAmount", "evolve amount");
    setLearn (keepRootsLamp, "ui:tools.evolveKeepRoots", "evolve: keep roots");
    setLearn (slidesBox, "ui:tools.slides", "slides");
    setLearn (tiesBox, "ui:tools.ties", "ties");
    setLearn (accentsBox, "ui:tools.accents", "accents");
}

//==============================================================================
void ToolsPanel::resized()
{
    // Lays the panel out from both ends: the keys, dials and shift arrows from the left, following
    // the key column's width, the scale controls from the right edge, and the note grid in what
    // remains between them.
    const int W = getWidth(), H = getHeight();
    const int h = juce::jmax (0, H - 8);
    // Four keys with three gaps of 3 px. A panel 124 px high gives h = 116 and keyH = 107 / 4 =
    // 26, so the keys start at 4, 33, 62 and 91.
    const int keyH = (h - 9) / 4;

    // The key column: as wide as the widest of the four keys needs.
    int colW = 0;
    // The ideal width depends on the key height, so keyH has to be known first. Everything on the
    // left is placed relative to the result.
    colW = juce::jmax (colW, evolveKey.idealWidth (keyH));
    colW = juce::jmax (colW, shuffleKey.idealWidth (keyH));
    colW = juce::jmax (colW, generateDie.idealWidth (keyH));
    colW = juce::jmax (colW, randomizeDie.idealWidth (keyH));
    place (evolveKey, 2, 4, colW, keyH);
    place (shuffleKey, 2, keyH + 7, colW, keyH);
    place (generateDie, 2, 2 * keyH + 10, colW, keyH);
    place (randomizeDie, 2, 3 * keyH + 13, colW, keyH);

    // Emptied on each layout, otherwise paint() would go on drawing the dividers of earlier sizes.
    dividers.clear();
    dividers.push_back (colW + 8);

    // The two dials end at y = h - 12, exactly where the hint begins. The hint runs to their
    // common right edge at colW + 158.
    place (densityKnob, colW + 16, 4, 70, h - 16);
    place (rootsKnob, colW + 88, 4, 70, h - 16);
    place (hintLabel, colW + 12, h - 12, 146, 16);
    place (evolveKnob, colW + 168, 4, 70, h - 22);
    {
        // Centres the lamp under the 70 px dial. A lamp wider than the dial gives a negative
        // offset and sticks out equally on both sides: 90 px starts 10 px to the left.
        const int w = keepRootsLamp.inlineWidth();
        place (keepRootsLamp, evolveKnob.getX() + (70 - w) / 2, h - 18, w, 22);
    }
    dividers.push_back (colW + 244);

    // The arrows form a cross around x = colW + 314. The revert key and the by-degree lamp are
    // centred on the same line, so moving one of them means moving the others too.
    place (shiftUpKey, colW + 299, 6, 30, 24);
    place (shiftDownKey, colW + 299, 33, 30, 24);
    place (shiftLeftKey, colW + 261, 19, 30, 24);
    place (shiftRightKey, colW + 337, 19, 30, 24);
    place (revertKey, colW + 284, 64, 60, 24);
    {
        const int w = byDegreeLamp.inlineWidth();
        place (byDegreeLamp, colW + 314 - w / 2, 92, w, 22);
    }
    dividers.push_back (colW + 382);

    place (scaleBox, W - 248, 8, 150, 26);
    place (snapLamp, W - 90, 8, snapLamp.inlineWidth(), 26);
    place (rootLabel, W - 244, 44, 40, 26);
    place (rootBox, W - 202, 44, 104, 26);
    place (followRootLamp, W - 90, 44, followRootLamp.inlineWidth(), 26);
    place (*unsetPrompt, W - 252, 4, 250, h);
    // Start x, y, end x, y of the line between the root row and the lamps under it; paint() reads
    // it by index.
    rule = { W - 238, 80, W - 16, 80 };
    place (foldLamp, W - 246, 90, foldLamp.inlineWidth(), 22);
    {
        const int w = globalLamp.inlineWidth();
        place (globalLamp, W - w - 6, 90, w, 22);
    }
    dividers.push_back (W - 256);

    // The note grid: cells of at most 44 px, centred in the space left.
    const int gridX = colW + 390;
    // The grid ends at W - 262, 6 px before the divider at W - 256. With W = 1400 and colW = 120
    // it gets 628 px: cells stop at 44, leaving a margin of (628 - 528) / 2 = 50 on each side.
    const int gridW = W - colW - 652;
    const double cell = juce::jmin ((double) gridW / 12.0, 44.0);
    const int margin = nearestEven (((double) gridW - 12.0 * cell) / 2.0);
    const int left = gridX + margin;
    for (int k = 0; k < 12; ++k)
    {
        // Both edges are rounded from the exact position instead of adding up a rounded width, so
        // neighbours meet without gaps and errors do not build up. A grid of 488 px has edges at
        // 0, 41, 81 and 122, which gives widths of 41, 40 and 41.
        const int x0 = left + nearestEven (k * cell);
        const int x1 = left + nearestEven ((k + 1) * cell);
        place (*noteToggles[k], x0, 6, x1 - x0, 26);
        place (*weightBoxes[k], x0 + 2, 36, x1 - x0 - 4, 22);
        place (*shareBoxes[k], x0 + 2, 62, x1 - x0 - 4, 22);
    }
    // The row labels sit to the left of the first cell, so they are shown just when the centring
    // margin leaves room for them.
    const bool rowLabels = margin >= 34;
    weightLabel.setVisible (rowLabels);
    octaveLabel.setVisible (rowLabels);
    place (weightLabel, left - 44, 36, 42, 22);
    place (octaveLabel, left - 44, 62, 42, 22);

    // Room for a second line: at the window's usual width the caption does
    // not fit on one.
    place (gridCaption, gridX, 88, gridW, 28);

    // The dividers and the rule are painted by the panel and are not children, so their new
    // positions need a repaint of their own.
    repaint();
}

void ToolsPanel::paint (juce::Graphics& g)
{
    const int H = getHeight();
    // Fills the whole area first; everything below draws over it, and the child components are
    // painted after this method, on top of the outlines.
    g.fillAll (style::panelColourOf (*this));

    if (setOnly)
    {
        g.setColour (setOnlyOutline);
        const auto outline = [&g] (juce::Rectangle<int> r)
        { g.drawRoundedRectangle (r.toFloat(), 4.0f, 2.0f); };
        const auto grown = [] (const juce::Component& c, int by)
        {
            const auto b = c.getBounds();
            return juce::Rectangle<int> (b.getX() - by, b.getY() - by, juce::jmax (0, b.getWidth() + 2 * by), juce::jmax (0, b.getHeight() + 2 * by));
        };
        outline (grown (densityKnob, 1));
        outline (grown (rootsKnob, 1));
        outline (grown (hintLabel, 1));
        // The first weight box and the last share box are opposite corners of the two rows, so
        // their union frames all 24 boxes. If one is empty, as in a very narrow panel, the other's
        // bounds are used alone.
        if (! weightBoxes.isEmpty())
        {
            const auto a = weightBoxes.getFirst()->getBounds();
            const auto b = shareBoxes.getLast()->getBounds();
            const auto both = a.isEmpty() ? b : (b.isEmpty() ? a : a.getUnion (b));
            outline (both.expanded (3));
        }
    }

    // Each divider is a pair of lines, the second in the light colour 1 px to the right, which
    // makes it look cut into the panel.
    for (const int x : dividers)
    {
        g.setColour (style::engrave);
        g.drawLine ((float) x, 6.0f, (float) x, (float) (H - 6), 1.0f);
        g.setColour (style::engraveLight);
        g.drawLine ((float) (x + 1), 6.0f, (float) (x + 1), (float) (H - 6), 1.0f);
    }

    // Nothing is drawn while both values are 0. Both ends take their y from rule[1], so the line
    // is level.
    if (rule[0] != 0 || rule[1] != 0)
    {
        g.setColour (style::engrave);
        g.drawLine ((float) rule[0], (float) rule[1], (float) rule[2], (float) rule[1], 1.0f);
        g.setColour (style::engraveLight);
        g.drawLine ((float) rule[0], (float) (rule[1] + 1), (float) rule[2], (float) (rule[1] + 1), 1.0f);
    }
}

void ToolsPanel::visibilityChanged()
{
    // Set-only counts just while the panel is showing, so hiding or showing it has to work the
    // state out again. The callback does not use its argument, so null will do.
    changeListenerCallback (nullptr);
}

void ToolsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Either the click on the hint or both keys held turn it on. This flag drives the display,
    // while setOnlyHeld() answers for the moment it is called.
    const bool now = (setOnlyKept || (modifierWatch->isShiftDown() && modifierWatch->isAltDown())) && isShowing();
    // Other modifier changes arrive here too; without this return each of them would reset the
    // hint and repaint the panel.
    if (now == setOnly)
        return;

    setOnly = now;
    if (setOnly)
    {
        hintLabel.setText (setOnlyOnText, juce::dontSendNotification);
        hintLabel.setFont (juce::Font (11.0f, juce::Font::bold));
        hintLabel.setColour (juce::Label::textColourId, style::panelText);
    }
    else
    {
        hintLabel.setText (keyText (setOnlyOffText), juce::dontSendNotification);
        hintLabel.setFont (juce::Font (10.5f));
        hintLabel.setColour (juce::Label::textColourId, style::panelDim);
    }
    repaint();
}

//==============================================================================
void ToolsPanel::showSettings (const zarn::EditorSettings& s)
{
    // Marks the whole refresh as coming from the program and not from the user. The setter puts
    // the old value back on leaving, so a nested call does not clear the mark too early.
    const juce::ScopedValueSetter<bool> busy (updating, true);
    settings = s;
    // Refilled before the selection below, because an id can be selected only once its entry is in
    // the box.
    fillScaleBox();

    // Ids come in three ranges: presets from 1, the user's scales from 200, and 100 when neither
    // list has the mask. The third preset is id 3, the second user scale 201. Masks are compared
    // without the root, and the first match wins, with presets ahead of the user's scales.
    int id = 100;
    const auto& presets = zarn::domain::scalePresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].mask == s.scaleMask)
        {
            id = (int) i + 1;
            break;
        }
    }
    if (id == 100)
    {
        const auto mine = processor.getUserScales();
        for (size_t i = 0; i < mine.size(); ++i)
        {
            if (mine[i].mask == s.scaleMask)
            {
                id = 200 + (int) i;
                break;
            }
        }
    }
    scaleBox.setSelectedId (id, juce::dontSendNotification);
    rootBox.setSelectedId (s.scaleRoot + 1, juce::dontSendNotification);

    for (int k = 0; k < 12; ++k)
    {
        // Bit k is the note k semitones above the root, so changing the root renames the toggles
        // without touching the mask.
        const bool inScale = ((s.scaleMask >> k) & 1) != 0;
        auto& toggle = *noteToggles[k];
        // The second modulo keeps the index within 0-11 even for a negative root. Root 2 with k =
        // 11 gives 13 % 12 = 1, C#; root -1 with k = 0 gives 11, B.
        const juce::String name = noteNames[((s.scaleRoot + k) % 12 + 12) % 12];
        // Repaints a toggle just when its state or name differs, since this runs on every settings
        // change.
        if (toggle.on != inScale || toggle.label != name)
        {
            toggle.on = inScale;
            toggle.label = name;
            toggle.repaint();
        }
        weightBoxes[k]->setValue (percentOf (s.weights[(size_t) k]));
        weightBoxes[k]->setEnabled (inScale);
        shareBoxes[k]->setValue (percentOf (s.octaveShares[(size_t) k]));
        shareBoxes[k]->setEnabled (inScale);
    }

    foldLamp.setToggleState (s.foldScale, juce::dontSendNotification);
    byDegreeLamp.setToggleState (s.byDegree, juce::dontSendNotification);
    globalLamp.setToggleState (s.scaleGlobal, juce::dontSendNotification);
    snapLamp.setToggleState (s.fitNotes, juce::dontSendNotification);
    followRootLamp.setToggleState (s.rootTransposes, juce::dontSendNotification);

    // Set without notification, so loading stored settings does not run randomMoved() as a turn of
    // the dial would.
    densityKnob.slider.setValue (s.density, juce::dontSendNotification);
    densityKnob.updateReadout();
    slidesBox.setValue (percentOf (s.slides));
    tiesBox.setValue (percentOf (s.ties));
    accentsBox.setValue (percentOf (s.accents));
    rootsKnob.slider.setValue (s.roots, juce::dontSendNotification);
    rootsKnob.updateReadout();
    evolveKnob.slider.setValue (s.evolve, juce::dontSendNotification);
    evolveKnob.updateReadout();
    keepRootsLamp.setToggleState (s.evolveKeepRoots, juce::dontSendNotification);
}

void ToolsPanel::updateEnablement()
{
    const auto current = processor.getPattern();
    // Compares patterns instead of counting shifts, so one step left and then one right, which
    // restores the start, leaves nothing to revert.
    revertKey.setEnabled (shiftStart.has_value() && *shiftStart != current);

    // On a pattern of the user's own, the weights matter once density is turned up past its base,
    // because the added notes are picked by them. With a base of 0.5 the boxes are dimmed at 0.5
    // and clear at 0.6.
    const bool dim = ! randomMode && ! generatedMode && ! (settings.density > baseSettings.density);
    for (auto* box : weightBoxes)
        box->setDimmed (dim);
    // The octave shares act on the user's own patterns as well, so these boxes are not dimmed.
    for (auto* box : shareBoxes)
        box->setDimmed (false);
}

//==============================================================================
void ToolsPanel::applySettings()
{
    processor.setEditorSettings (settings);
    // Shows what the processor now holds instead of the record just sent. showSettings() copies it
    // back into settings, so panel and processor agree afterwards.
    showSettings (processor.getEditorSettings());
}

zarn::domain::RandomSettings ToolsPanel::randomPart() const
{
    // Worked out afresh from settings on each call, so the result is a snapshot; the base kept by
    // the constructor does not follow later changes.
    return zarn::generatorSettings (settings);
}

zarn::domain::Scale ToolsPanel::scale() const
{
    // Root first, then mask, whose bits count from that root as in the toggles.
    return { settings.scaleRoot, settings.scaleMask };
}

std::uint64_t ToolsPanel::freshSeed()
{
    // The cast keeps all 64 bits, so a negative draw becomes a large seed instead of being lost:
    // -1 turns into the highest 64-bit value.
    return (std::uint64_t) juce::Random::getSystemRandom().nextInt64();
}

bool ToolsPanel::setOnlyHeld() const
{
    // Reads the keys as they are now instead of using setOnly, which waits for a change message
    // and is off while the panel is hidden.
    const auto mods = juce::ModifierKeys::currentModifiers;
    return setOnlyKept || (mods.isShiftDown() && mods.isAltDown());
}

void ToolsPanel::mouseUp (const juce::MouseEvent& e)
{
    // The panel's own releases arrive here as well as the hint's, so the source is checked. The
    // position is relative to the label, and a press dragged off it before release does nothing.
    if (e.eventComponent != &hintLabel || ! hintLabel.getLocalBounds().contains (e.getPosition()))
        return;
    setOnlyKept = ! setOnlyKept;
    // Called directly because a click changes no modifier key, so the watch would send no message
    // and the display would stay as it was.
    changeListenerCallback (nullptr);
}
