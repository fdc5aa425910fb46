/*
 * Ties the effects controls to the processor's parameters, lays them out and draws the section
 * headings. Knobs, the type box and the on/off lamps follow their parameters through attachments.
 * The preset name and the 303 mode are read from the processor instead, by updatePresetName and
 * sync303, which run on a 250 ms timer and right after a click on the 303 lamp. resized works out
 * the three section rectangles that paint later reads. Closing the panel and opening the
 * sound-model page can delete it, so both are posted to the message queue and find the panel again
 * through a SafePointer.
 */
#include "ui/sound/EffectsPanel.h"

#include "engine/EffectTables.h"
#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/presets/PresetMenu.h"
#include "ui/sound/Engraved.h"
#include "ui/sound/Gesture.h"
#include "ui/sound/SoundModelMenuItem.h"
#include "ui/window/PluginEditor.h"

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
namespace id = zarn::params::id;

namespace
{
/** A knob's parameter, MIDI name and slider tooltip, in the order they are
    attached. */
struct KnobRow
{
    // A pointer to member, so one constant table serves every panel: the constructor joins it to
    // its own instance with this->*.
    Knob EffectsPanel::*knob;
    const char* parameterId;
    const char* midiName;
    const char* tooltip;
};

// This order sets only the order of attaching. Where a knob stands is decided by the lists in
// resized, so a new knob needs an entry in both.
const KnobRow knobRows[] = {
    { &EffectsPanel::drive, id::fxDrive, "drive", "Distortion drive: how hard the synth is pushed into the type above. The level is matched as you turn it (approximately), so it changes the sound more than the loudness." },
    { &EffectsPanel::tone, id::fxDistTone, "distortion tone", "Distortion tone: a low-pass after the clipper, from dark to bright." },
    { &EffectsPanel::distMix, id::fxDistMix, "distortion mix", "Distortion mix: the clean sound blended with the distorted one, dry to wet (wet: the distortion alone, as before). Lined up in time, so a blend keeps the clean low end and attack under the grit." },
    { &EffectsPanel::time, id::fxDelayTime, "delay time", "Delay time, in notes of the tempo the pattern plays at (D: dotted, T: triplet). 1/8D, a dotted eighth, is the classic acid echo." },
    { &EffectsPanel::feedback, id::fxDelayFeedback, "delay feedback", "Delay feedback: how many times it repeats, up to 90 %." },
    { &EffectsPanel::delayMix, id::fxDelayMix, "delay mix", "Delay mix: from dry to wet, at an even loudness (equal power). The echoes are also turned down as feedback rises, so the delay does not make the synth much louder." },
    { &EffectsPanel::highPass, id::fxDelayHighPass, "delay high-pass", "Delay high-pass: takes the low end out of the echoes, more with each repeat." },
    { &EffectsPanel::lowPass, id::fxDelayTone, "delay low-pass", "Delay low-pass: takes the top off the echoes, more with each repeat." },
    { &EffectsPanel::lowCut, id::eqLowCut, "EQ low cut", "EQ low cut: takes out everything below it, 12 dB an octave. At 20 Hz: off." },
    { &EffectsPanel::lowFreq, id::eqLowShelfFreq, "EQ low freq", "EQ low shelf: where the lows start." },
    { &EffectsPanel::lowGain, id::eqLowShelfGain, "EQ low", "EQ low shelf: lows up or down, up to 15 dB." },
    { &EffectsPanel::midFreq, id::eqMidFreq, "EQ mid freq", "EQ mid: the frequency it lifts or cuts." },
    { &EffectsPanel::midGain, id::eqMidGain, "EQ mid", "EQ mid: up or down, up to 15 dB." },
    { &EffectsPanel::midQ, id::eqMidQ, "EQ mid Q", "EQ mid: how wide (left) or narrow (right) a band." },
    { &EffectsPanel::highFreq, id::eqHighShelfFreq, "EQ high freq", "EQ high shelf: where the highs start." },
    { &EffectsPanel::highGain, id::eqHighShelfGain, "EQ high", "EQ high shelf: highs up or down, up to 15 dB." },
    { &EffectsPanel::highCut, id::eqHighCut, "EQ high cut", "EQ high cut: takes out everything above it, 12 dB an octave. At 20 kHz: off." },
};

const char* const distTypeTooltip = "Distortion type. soft clip: smooth; overdrive: a diode's lopsided bite; tube: warm, strong even harmonics; hard clip: flat-topped; fuzz: near-square; fold: folds back on itself as drive rises; rectify: an octave up blended in; crush: fewer bits and a lower sample rate; tape: gentle and rounded; sine: glassy; pedal od: mids pushed into a soft clip, lows kept clean (in the spirit of a green overdrive pedal); pedal dist: treble pushed into a hard clip (in the spirit of a classic distortion pedal); muffler: soft, and darker as drive rises (inspired by the TD-3-MO's own); desk: an overloaded mixer channel, the lows thickening with the rest; crossover: the wave drops out near zero, spitty; slew: the wave cannot move fast, dull then growling; half rectify: half the wave folded away, an octave up and lopsided; harmonic: only the 2nd and 3rd harmonics added.";

/** Takes n pixels (at most what is left) from the left of r. */
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)
{
    // The piece can be narrower than asked: with 40 pixels left, a request for 70 gives 40 and
    // later ones give 0. A negative n takes nothing.
    return r.removeFromLeft (juce::jlimit (0, r.getWidth(), n));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)
{
    return r.removeFromRight (juce::jlimit (0, r.getWidth(), n));
}

} // namespace

// The two texts after each colour are plain captions for the ends of the knob's travel; the real
// range comes from the parameter when the slider is attached below.
EffectsPanel::EffectsPanel (KelvaneAudioProcessor& p)
    : processor (p),
      drive ("drive", style::knobRed, "0", "10"),
      tone ("tone", style::knobRed, "dark", "bright"),
      distMix ("mix", style::knobGrey, "dry", "wet"),
      time ("time", style::knobRed, "1/32", "1/2"),
      feedback ("feedback", style::knobRed, "0", "90"),
      delayMix ("mix", style::knobGrey, "dry", "wet"),
      highPass ("high-pass", style::knobRed, "20", "2k"),
      lowPass ("low-pass", style::knobRed, "500", "20k"),
      lowCut ("low cut", style::knobRed, "20", "1k"),
      lowFreq ("low freq", style::knobRed, "40", "500"),
      lowGain ("low", style::knobGrey, "-15", "+15"),
      midFreq ("mid freq", style::knobRed, "100", "8k"),
      midGain ("mid", style::knobGrey, "-15", "+15"),
      midQ ("mid Q", style::knobRed, "wide", "narrow"),
      highFreq ("high freq", style::knobRed, "1k", "12k"),
      highGain ("high", style::knobGrey, "-15", "+15"),
      highCut ("high cut", style::knobRed, "1k", "20k")
{
    auto& tree = processor.parameters;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    for (const auto& row : knobRows)
    {
        auto& knob = this->*(row.knob);
        // The attachment gives the slider its parameter's range and present value, so the readout
        // is updated only after it. It also listens to the slider, and so must be destroyed before
        // the knob.
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, row.parameterId, knob.slider));
        knob.slider.setTooltip (row.tooltip);
        knob.updateReadout();
        addAndMakeVisible (knob);
        midi::setTarget (knob, juce::String ("param:") + row.parameterId, row.midiName);
    }

    eqOnAttachment = std::make_unique<ButtonAttachment> (tree, id::eqOn, eqLamp);
    eqLamp.setTooltip ("EQ on or off. After the distortion, before the delay; on the synth only.");
    addAndMakeVisible (eqLamp);
    // The id is written out here, while the attachment uses id::eqOn; if the parameter's id
    // changes, this string has to change with it. The same goes for the other literal "param:"
    // targets below.
    midi::setTarget (eqLamp, "param:eqOn", "EQ on");

    // The distortion's three knobs return to their parameters' defaults.
    drive.slider.setDoubleClickReturnValue (true, 0.5);
    // These calls come after the attachments, because a slider attachment sets a double-click
    // value of its own.
    tone.slider.setDoubleClickReturnValue (true, 0.6);
    distMix.slider.setDoubleClickReturnValue (true, 1.0);
    for (auto* knob : { &drive, &tone, &distMix })
        zarn::ui::soundmodel::attachToKnob (*knob, processor, false);

    mode303.setTooltip ("303 mode for the distortion: as a pedal after a 303, always after the filter, the whole sound into one clipper, its level not evened out. Off: Kelvane's own. Right-click or Alt-click for the filter and distortion page.");
    // A click does not flip the lamp by itself. toggle303 changes the processor and sync303 then
    // lights the lamp from the processor's state, so the two cannot drift apart.
    mode303.setClickingTogglesState (false);
    mode303.onClick = [this]
    { toggle303(); };
    mode303.onAltClick = [this]
    { openSoundModel(); };
    addAndMakeVisible (mode303);

    distOnAttachment = std::make_unique<ButtonAttachment> (tree, id::fxDistOn, distOn);
    delayOnAttachment = std::make_unique<ButtonAttachment> (tree, id::fxDelayOn, delayOn);
    pingPongAttachment = std::make_unique<ButtonAttachment> (tree, id::fxDelayPingPong, pingPong);
    distPreAttachment = std::make_unique<ButtonAttachment> (tree, id::fxDistPre, distPre);
    distOn.setTooltip ("Distortion on or off. On the synth only; the kick stays clean.");
    distPre.setTooltip ("Where the distortion sits. Lit: before the synth's filter (pre): the filter shapes the distorted sound, and its resonance stays clean. Off: after the filter (post): the resonant peak itself is driven into the clipper, as a pedal after a 303 does, and screams. In 303 distortion mode it is always after.");
    delayOn.setTooltip ("Delay on or off. On the synth only; the kick stays dry. Off lets the echoes fade out.");
    pingPong.setTooltip ("Ping-pong: the echoes go left, then right, then left. Off: in the middle.");

    // Item ids start at 1 because a combo box uses 0 for no selection.
    for (int i = 0; i < (int) zarn::audio::distortionTypes.size(); ++i)
        distType.addItem (zarn::audio::distortionTypes[(size_t) i].name, i + 1);
    distType.setTooltip (distTypeTooltip);
    // Made after the list is filled: the attachment picks the item from the parameter's position
    // in its range and the number of items. The order of distortionTypes must therefore be the
    // order of the parameter's values.
    distTypeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, id::fxDistType, distType);
    distType.setWantsKeyboardFocus (false);
    addAndMakeVisible (distType);
    midi::setTarget (distType, "param:fxDistType", "distortion type");

    midi::setTarget (pingPong, "param:fxDelayPingPong", "delay ping-pong");
    midi::setTarget (distPre, "param:fxDistPre", "distortion pre filter");
    for (auto* lamp : { &distOn, &delayOn, &pingPong, &distPre })
        addAndMakeVisible (*lamp);
    midi::setTarget (distOn, "param:fxDistOn", "distortion on");
    midi::setTarget (delayOn, "param:fxDelayOn", "delay on");

    title.setText ("effects", juce::dontSendNotification);
    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, style::panelText);
    addAndMakeVisible (title);

    presetsKey.setTooltip ("Effects presets: distortion, EQ and delay together, factory ones and your own. Presets for everything are on the presets key under the Kelvane name.");
    presetsKey.onClick = [this]
    { zarn::ui::presetmenu::show (presetsKey, processor, { zarn::presets::Kind::effects }); };
    resetKey.setTooltip ("The effects as a new instance has them: distortion, EQ and delay off, every knob back (the 303 mode lock is kept).");
    resetKey.onClick = [this]
    { processor.initSound (false, true, false); };

    presetLabel.setFont (juce::Font (14.0f, juce::Font::plain));
    presetLabel.setJustificationType (juce::Justification::centredRight);
    presetLabel.setColour (juce::Label::textColourId, style::panelText);
    // Presses on the name go through to the panel, as if the label were not there.
    presetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (presetLabel);

    // The close runs after this click has been handled: it deletes the panel.
    closeKey.setTooltip ("Close the effects (or Esc, or the fx lamp again). They keep playing.");
    closeKey.onClick = [this]
    {
        // The SafePointer turns null if the panel is deleted before the message is handled, and
        // the call then does nothing.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<EffectsPanel> (this)]
                                         {
                                             if (auto* panel = safe.getComponent(); panel != nullptr && panel->onClose)
                                             {
                                                 // Runs from a local copy, since the callback may
                                                 // delete the panel and, with it, the onClose member
                                                 // that would still be executing.
                                                 const auto close = panel->onClose;
                                                 close();
                                             } });
    };

    fxOn.setClickingTogglesState (false);
    fxOn.setTooltip ("All the effects on or off at once (off: bypassed, their settings kept). The fx lamp shows it.");
    // The lamp is the inverse of the parameter: bypass 0 lights it, bypass 1 puts it out. Without
    // the parameter the lamp gets no click handler.
    if (auto* bypass = tree.getParameter (id::fxBypass))
    {
        bypassAttachment = std::make_unique<juce::ParameterAttachment> (
            *bypass,
            [this] (float value)
            { fxOn.setToggleState (value < 0.5f, juce::dontSendNotification); },
            nullptr);
        // The attachment otherwise reports only changes, so this call gives the lamp its first
        // state.
        bypassAttachment->sendInitialUpdate();
        // The lamp does not toggle on a click, so its state here is still the one before the
        // click: lit asks for bypass 1, unlit for 0. The lamp itself changes when the attachment
        // reports the new value.
        fxOn.onClick = [this, bypass]
        { zarn::ui::setAsGesture (*bypass, fxOn.getToggleState() ? 1.0f : 0.0f); };
    }
    addAndMakeVisible (fxOn);
    midi::setTarget (fxOn, "param:fxBypass", "effects on (bypass)");

    for (auto* key : { &presetsKey, &resetKey, &closeKey })
    {
        key->setWantsKeyboardFocus (false);
        addAndMakeVisible (*key);
    }

    // Seeded with the opposite of the live state so that the first sync303 does not return early.
    // With the mode off this holds true, the two differ, and the lamp and the pre key are set.
    lastDistortion303 = ! processor.soundModel->distortion303.load();
    updatePresetName();
    sync303();
    // Started once the controls are built and filled, as its callback works on them.
    startTimer (250);
    setSize (892, 306);
}

EffectsPanel::~EffectsPanel()
{
    // Stopped before the controls go, so that no callback can reach them half destroyed.
    stopTimer();
}

//==============================================================================
void EffectsPanel::updatePresetName()
{
    juce::String name;
    int kind;
    bool modified;
    {
        // The three fields are copied under one lock so that they belong to the same preset; the
        // label is set after it is released.
        const juce::ScopedLock sl (processor.sessionLock);
        name = processor.session.presetName;
        kind = processor.session.presetKind;
        modified = processor.session.presetModified;
    }

    using Kind = zarn::presets::Kind;
    juce::String text;
    // A preset of another kind leaves the text empty, because its name would say nothing about the
    // effects. A changed preset "Dub" reads "Dub *".
    if (name.isNotEmpty() && (kind == (int) Kind::effects || kind == (int) Kind::all))
        text = modified ? name + " *" : name;

    // Runs four times a second, so the label is touched only when its text differs.
    if (presetLabel.getText() != text)
        presetLabel.setText (text, juce::dontSendNotification);
}

void EffectsPanel::sync303()
{
    // Read once, so that the lamp and the pre key are set from the same value even if the mode
    // changes meanwhile.
    const auto live = processor.soundModel->distortion303.load();
    if (live == lastDistortion303)
        return;
    lastDistortion303 = live;
    // In 303 mode the distortion always sits after the filter, so the pre choice is greyed out.
    // Its parameter is not changed and counts again when the mode goes off.
    distPre.setEnabled (! live);
    mode303.setToggleState (live, juce::dontSendNotification);
}

void EffectsPanel::toggle303()
{
    processor.setDistortion303 (! processor.soundModel->distortion303.load());
    // Called here as well as by the timer so that the click shows at once, not up to 250 ms later.
    updatePresetName();
    sync303();
}

void EffectsPanel::openSoundModel()
{
    // Opening the page closes the effects overlay and so deletes this panel:
    // it runs from the message queue, after the lamp's own handler.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<EffectsPanel> (this)]
                                     {
                                         // The editor is looked up when the message runs. If the
                                         // panel is gone by then, or is not inside an editor,
                                         // nothing happens.
                                         if (auto* panel = safe.getComponent())
                                             if (auto* window = panel->findParentComponentOfClass<KelvaneAudioProcessorEditor>())
                                                 window->showSoundModel(); });
}

void EffectsPanel::timerCallback()
{
    // Picks up changes made outside the panel, such as a preset loaded elsewhere.
    updatePresetName();
    sync303();
}

//==============================================================================
void EffectsPanel::resized()
{
    using juce::jmax;
    using juce::jmin;

    const auto w = getWidth(), h = getHeight();

    // The top bar: title and all-effects lamp from the left; close, reset,
    // presets and the preset's name from the right.
    const auto topH = jmin (44, h);
    // The numbers below are for the panel's own size, 892 by 306: this row is 860 wide from x 16,
    // and 26 high.
    juce::Rectangle<int> row (16, 9, jmax (0, w - 32), jmax (0, topH - 18));
    const auto rowH = row.getHeight();

    const auto t = takeLeft (row, 130).getWidth();
    // Starts 4 pixels left of its slot and is 4 wider, so its right edge still meets the slot's:
    // 12 + 134 = 16 + 130.
    title.setBounds (12, 9, t + 4, rowH);

    const auto fxW = fxOn.inlineWidth();
    const auto fxSlot = takeLeft (row, fxW);
    fxOn.setBounds (fxSlot.getX() + (fxSlot.getWidth() - fxW) / 2, 9 + (rowH - 22) / 2, fxW, 22);

    // Taken from the right, in order of importance: close 848 to 876, reset 776 to 840, presets
    // 692 to 768, the name 424 to 684. On a narrow panel the name, taken last, is the first to
    // lose its room.
    closeKey.setBounds (takeRight (row, 28));
    takeRight (row, 8);
    resetKey.setBounds (takeRight (row, 64));
    takeRight (row, 8);
    presetsKey.setBounds (takeRight (row, 76));
    takeRight (row, 8);
    presetLabel.setBounds (takeRight (row, 260));

    // The body: at most 860 wide and centred; the EQ below, the distortion
    // and delay side by side above it.
    const auto bodyW = jmin (w, 876) - 16;
    juce::Rectangle<int> body ((w - bodyW) / 2, topH, bodyW, jmax (0, h - topH - 10));
    // Of a body 252 high the EQ takes 252 / 2 - 4 = 122 at the bottom. After the 8 pixel gap, 122
    // are left for the upper sections, so both rows are equally high.
    eqArea = body.removeFromBottom (juce::jlimit (0, body.getHeight(), body.getHeight() / 2 - 4));
    body.removeFromBottom (juce::jlimit (0, body.getHeight(), 8));
    // 366 is the 156 pixel switch column plus three knobs of 70. The delay gets what is left after
    // a 16 pixel gap: 478 at full width.
    distArea = takeLeft (body, 366);
    takeLeft (body, 16);
    delayArea = body;

    const auto w303 = mode303.inlineWidth();
    mode303.setBounds (distArea.getRight() - w303 - 6, distArea.getY() - 2, w303, 18);

    // Leaves out the top 20 pixels of a section, where paint puts the heading and its rule.
    const auto controlsOf = [] (juce::Rectangle<int> section)
    { return juce::Rectangle<int> (section.getX(), section.getY() + 20, section.getWidth(), jmax (0, section.getHeight() - 20)); };

    // Distortion: on and pre filter over the type box, then three knobs.
    {
        auto controls = controlsOf (distArea);
        const auto column = takeLeft (controls, 156);
        const auto bx = column.getX() + 2 + (jmax (0, column.getWidth() - 4) - 150) / 2;
        // 56 is the height of the group being centred: a 22 pixel lamp, a gap of 8 and the 26
        // pixel type box.
        const auto by = controls.getY() + (controls.getHeight() - 56) / 2;
        const auto onW = jmin (distOn.inlineWidth(), 150);
        distOn.setBounds (bx, by, onW, 22);
        // Both lamps share the 150 pixels above the type box. If the on lamp takes 60, the gap is
        // 10 and the pre lamp may have up to 80; if it takes all 150, gap and pre lamp shrink to
        // 0.
        const auto gap = jmin (10, 150 - onW);
        distPre.setBounds (bx + onW + gap, by, jmin (150 - onW - gap, distPre.inlineWidth()), 22);
        distType.setBounds (bx, by + 30, 150, 26);
        for (auto* knob : { &drive, &tone, &distMix })
            knob->setBounds (takeLeft (controls, 70));
    }

    // Delay: on over ping-pong, then five knobs.
    {
        auto controls = controlsOf (delayArea);
        // The column is as wide as the ping-pong lamp needs. Five knobs of 70 take 350 of the 478
        // pixels, so up to 128 are free for it before the last knob gets narrower.
        const auto pingW = pingPong.inlineWidth() + 8;
        const auto column = takeLeft (controls, jmin (controls.getWidth(), pingW));
        const auto x = column.getX() + (column.getWidth() - pingW) / 2;
        // Two lamps of 22 with 8 between them make up the 52.
        const auto by = controls.getY() + (controls.getHeight() - 52) / 2;
        delayOn.setBounds (x, by, jmax (0, delayOn.inlineWidth()), 22);
        pingPong.setBounds (x, by + 30, jmax (0, pingPong.inlineWidth()), 22);
        for (auto* knob : { &time, &feedback, &delayMix, &highPass, &lowPass })
            knob->setBounds (takeLeft (controls, 70));
    }

    // EQ: its lamp, then nine knobs sharing the rest, at most 70 each.
    {
        auto controls = controlsOf (eqArea);
        const auto lampW = eqLamp.inlineWidth();
        const auto slot = takeLeft (controls, jmin (controls.getWidth(), lampW + 10));
        eqLamp.setBounds (slot.getX() + (slot.getWidth() - lampW) / 2, controls.getY() + (controls.getHeight() - 22) / 2, lampW, 22);
        // With 780 pixels left the share is 86 and the knobs stop at 70; with 540 left each gets
        // 60. Pixels left over by the division stay empty on the right.
        const auto share = controls.getWidth() / 9;
        for (auto* knob : { &lowCut, &lowFreq, &lowGain, &midFreq, &midGain, &midQ, &highFreq, &highGain, &highCut })
            knob->setBounds (takeLeft (controls, jmin (share, 70)));
    }
}

void EffectsPanel::paint (juce::Graphics& g)
{
    namespace engraved = zarn::ui::engraved;

    // Holds pointers to the members, not copies, so that the loop can tell the distortion section
    // by its address.
    const std::pair<const juce::Rectangle<int>*, const char*> sectionsToDraw[] = {
        { &distArea, "distortion" },
        { &delayArea, "delay" },
        { &eqArea, "eq" },
    };
    for (const auto& [area, heading] : sectionsToDraw)
    {
        const auto b = *area;
        engraved::heading (g, *this, heading, b);
        // The distortion's rule stops 4 pixels before the 303 lamp, which sits at the right end of
        // that heading; the others run to 6 pixels from the section's edge.
        const auto end = area == &distArea ? mode303.getX() - 4 : b.getRight() - 6;
        engraved::across (g, b.getX() + 6, end, b.getY() + 16);
    }

    // Runs down the middle of the 16 pixel gap that resized leaves between distortion and delay;
    // if that gap changes, the 8 must change too.
    engraved::down (g, delayArea.getX() - 8, delayArea.getY(), delayArea.getBottom());
}
