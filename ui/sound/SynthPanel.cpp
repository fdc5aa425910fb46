/*
 * Builds the preview synth's panel and binds its knobs, lamps and level fader to the processor's
 * parameters, so the values live there and not here. The constructor makes the bindings, then
 * registers for the processor's change messages; each message runs timerCallback, which brings the
 * cutoff readout, the controller rings and the tooltips up to date. Geometry flows one way:
 * resized measures the lamps, layoutFor turns sizes into rectangles, and the section and divider
 * rectangles are kept for paint and mouseDown. The filter page belongs to the editor window, which
 * toggleSoundModel looks up among the parents.
 */
#include "ui/sound/SynthPanel.h"

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/sound/Engraved.h"
#include "ui/sound/Gesture.h"
#include "ui/sound/SoundModelMenuItem.h"
#include "ui/window/PluginEditor.h"

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
namespace id = zarn::params::id;

namespace
{
// timerCallback chooses among these three for the cutoff knob; resonance, env mod, decay and
// accent can only get tb03Tip.
const char* const td3BothTip = "Controller mode: sent to the TD-3-MO (CC 74, blue ring, inner) and the TB-03 (purple ring, outer).";
const char* const td3OnlyTip = "Controller mode: sent to the TD-3-MO as CC 74 (blue ring).";
const char* const tb03Tip = "Controller mode: sent to the TB-03 (purple ring).";

} // namespace

SynthPanel::SynthPanel (KelvaneAudioProcessor& p)
    : processor (p),
      glideKnob ("glide", style::knobRed, "min", "max"),
      cutoffKnob ("cutoff", style::knobRed, "min", "max"),
      resonanceKnob ("resonance", style::knobRed, "0", "10"),
      envModKnob ("env mod", style::knobRed, "0", "10"),
      decayKnob ("decay", style::knobRed, "min", "max"),
      accentKnob ("accent", style::knobRed, "0", "10"),
      levelFader ("level", style::knobGrey, "-48", "+6")
{
    // Saw and square share one two-valued parameter: a click sets its value
    // as one gesture and the lamps show only what the parameter holds.
    if (auto* waveform = processor.parameters.getParameter (id::waveform))
    {
        // getParameter returns null for an id the state does not hold; the lamps are then still
        // shown, but bound to nothing.
        waveformAttachment = zarn::ui::attachChoiceLamps (*waveform, sawLamp, squareLamp);
    }
    for (auto* lamp : { &sawLamp, &squareLamp })
    {
        // With JUCE's own toggling left on, a click would flip the lamp by itself, and saw and
        // square could both look lit while the parameter holds one value.
        lamp->setClickingTogglesState (false);
        addAndMakeVisible (*lamp);
    }

    retrigLamp.setTooltip ("Lit: the oscillator restarts on every struck note, so identical notes sound identical. Off: it runs free, like an analogue oscillator. Slides never restart it.");
    invertLamp.setTooltip ("Lit: the preview's output is upside down (the saw ramps the other way). Switches without a click.");
    // Button and slider attachments keep a reference to their control, so they must be destroyed
    // before it.
    retrigAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, id::oscRetrigger, retrigLamp);
    invertAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, id::outInvert, invertLamp);
    addAndMakeVisible (retrigLamp);
    addAndMakeVisible (invertLamp);
    sawLamp.setTooltip ("Sawtooth oscillator.");
    squareLamp.setTooltip ("Square oscillator.");

    attach (glideKnob, id::glide);
    attach (cutoffKnob, id::cutoff);
    attach (resonanceKnob, id::resonance);
    attach (envModKnob, id::envAmount);
    attach (decayKnob, id::decay);
    attach (accentKnob, id::accent);
    // The same steps as attach, written out for the fader.
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, id::level, levelFader.slider));
    levelFader.updateReadout();
    addAndMakeVisible (levelFader);

    // The two waveform lamps name a value as well as the parameter, 0 for saw and 1 for square,
    // because they share it; the other targets name a parameter alone.
    midi::setTarget (sawLamp, "param:waveform=0", "saw");
    midi::setTarget (squareLamp, "param:waveform=1", "square");
    midi::setTarget (retrigLamp, "param:oscRetrigger", "retrig");
    midi::setTarget (invertLamp, "param:outInvert", "invert");
    midi::setTarget (glideKnob, "param:glide", "glide");
    midi::setTarget (cutoffKnob, "param:cutoff", "cutoff");
    midi::setTarget (resonanceKnob, "param:resonance", "resonance");
    midi::setTarget (envModKnob, "param:envAmount", "env mod");
    midi::setTarget (decayKnob, "param:decay", "decay");
    midi::setTarget (accentKnob, "param:accent", "accent");
    midi::setTarget (levelFader, "param:level", "level");

    zarn::ui::soundmodel::attachToKnob (cutoffKnob, processor, true);
    zarn::ui::soundmodel::attachToKnob (resonanceKnob, processor, false);
    zarn::ui::soundmodel::attachToKnob (envModKnob, processor, true);
    zarn::ui::soundmodel::attachToKnob (accentKnob, processor, true);

    optionsLamp.setTooltip ("The filter and distortion page: the filter classic or 303 and which 303 filter, what the cutoff, env mod and accent knobs cover, and the distortion. Click again to close it.");
    optionsLamp.setClickingTogglesState (false);
    optionsLamp.onClick = [this]
    { toggleSoundModel(); };
    optionsLamp.onAltClick = [this]
    { toggleSoundModel(); };
    addAndMakeVisible (optionsLamp);

    setTooltip ("Preview synth for auditioning patterns. Its filter is Kelvane's own, or in 303 mode a diode ladder modelled on published measurements of the TB-303's circuit (options > Filter and distortion): close in character, not a copy of a TB-303 or of the TD-3-MO. It plays the pattern when the transport runs, and MIDI from the host (overlapping notes slide; velocity 100 or more is an accent).");
    processor.addChangeListener (this);
    // Run once by hand, so that rings and tooltips are right from the start and do not wait for
    // the first change message.
    timerCallback();
}

SynthPanel::~SynthPanel()
{
    // The processor holds a plain pointer to its listener; left registered, it would call a
    // destroyed panel.
    processor.removeChangeListener (this);
}

void SynthPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // JUCE may merge several change messages into one and does not say what changed, so everything
    // is read again.
    timerCallback();
}

void SynthPanel::attach (Knob& knob, const char* parameterId)
{
    // The attachment comes first because it gives the slider the parameter's range and value; a
    // readout updated before it would show the slider's initial value.
    sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, parameterId, knob.slider));
    knob.updateReadout();
    addAndMakeVisible (knob);
}

void SynthPanel::toggleSoundModel()
{
    // Null while the panel is not inside the editor; the call then does nothing.
    if (auto* window = findParentComponentOfClass<KelvaneAudioProcessorEditor>())
        window->showSoundModel();
}

//==============================================================================
SynthPanel::Layout SynthPanel::layoutFor (int w, int h, int lampW, int optionsW)
{
    using juce::jmax;
    using juce::jmin;

    // Computed from the arguments alone, so the same sizes give the same layout.
    Layout l;

    // The 119 px are what is left beside six knobs and two lamp columns: 25 around the lamps, 52
    // for the level fader and three 14 px gutters.
    const auto fromWidth = (w - 2 * lampW - 119) / 6;
    const auto fromHeight = (int) ((float) (jmax (h, 80) - 65) / 0.74f) + 4;
    // Width and height each propose a knob size and the smaller wins, held to 60-130. With w 1000,
    // h 150 and lampW 60 they give 126 and 118, so k is 118.
    const auto k = juce::jlimit (60, 130, jmin (fromWidth, fromHeight));
    // Width the knobs cannot use is shared by the four sections: 1000 - 708 - 120 - 119 leaves 53,
    // so g is 13.
    const auto g = jmax (0, w - 6 * k - 2 * lampW - 119) / 4;

    // Sections from the left, each followed by a 14 px gutter; the top 20 px
    // of each is its title band.
    const char* names[] = { "oscillator", "filter", "envelope", "output" };
    const int requests[] = { k + 2 * lampW + 25, 3 * k, 2 * k, 52 };
    juce::Rectangle<int> content[4];
    auto x = 0;
    for (int i = 0; i < 4; ++i)
    {
        // When even 60 px knobs do not fit, the sections are cut from the right. With w 500 and
        // lampW 60, oscillator and filter keep 205 and 180, the envelope gets 87 of its 120 and
        // the output gets 0.
        const auto remaining = jmax (0, w - x);
        const auto width = jmin (requests[i] + g, remaining);
        l.sections.push_back ({ names[i], { x, 0, width, h } });
        // Half of g goes to each side of the content; an odd pixel stays in the content width.
        content[i] = { x + g / 2, 20, jmax (0, width - 2 * (g / 2)), jmax (0, h - 20) };
        x += width;
        x += jmin (14, jmax (0, w - x));
    }

    // Oscillator: two lamp columns with a divider between them, then glide.
    {
        const auto c = content[0];
        const auto lampsW = jmin (2 * lampW + 25, c.getWidth());
        l.glide = { c.getX() + lampsW, c.getY(), c.getWidth() - lampsW, c.getHeight() };
        // The columns take what remains in turn, so no width goes negative. With lampW 60 and
        // enough room, 145 splits into a 4 px margin, 64, 13 for the divider and 64.
        const auto avail = jmax (0, lampsW - 4);
        // Centres a 52 px block: two 22 px lamps, 8 px apart. The divider overshoots it by 4 px at
        // both ends.
        const auto row1 = c.getY() + (c.getHeight() - 52) / 2;
        const auto row2 = row1 + 30;
        const auto col1 = jmin (lampW + 4, avail);
        l.saw = { c.getX() + 4, row1, col1, 22 };
        l.square = { c.getX() + 4, row2, col1, 22 };
        const auto rest = avail - col1;
        const auto d = jmin (13, rest);
        l.divider = { c.getX() + 4 + col1, row1 - 4, jmax (0, d), 60 };
        const auto col2 = jmin (rest - d, lampW + 4);
        l.retrig = { c.getX() + 4 + col1 + d, row1, col2, 22 };
        l.invert = { c.getX() + 4 + col1 + d, row2, col2, 22 };
    }

    // Knobs side by side, each at most k wide.
    const auto row = [k] (juce::Rectangle<int> c, std::initializer_list<juce::Rectangle<int>*> knobs)
    {
        auto left = c.getX();
        for (auto* r : knobs)
        {
            // Knobs that no longer fit shrink, down to zero width at the right edge.
            const auto width = jmin (k, c.getRight() - left);
            *r = { left, c.getY(), width, c.getHeight() };
            left += width;
        }
    };
    row (content[1], { &l.cutoff, &l.resonance, &l.envMod });
    row (content[2], { &l.decay, &l.accent });
    l.level = content[3];

    const auto& filter = l.sections[1].bounds;
    l.options = { filter.getRight() - optionsW - 8, filter.getY() - 2, optionsW, 18 };
    return l;
}

void SynthPanel::resized()
{
    auto lampW = 0;
    // The widest of the four lamps sets both column widths, so the lamps line up.
    for (auto* lamp : { &sawLamp, &squareLamp, &retrigLamp, &invertLamp })
        lampW = juce::jmax (lampW, lamp->inlineWidth());

    const auto l = layoutFor (getWidth(), getHeight(), lampW, optionsLamp.inlineWidth());
    // paint and mouseDown work from these copies; before the first resize sections is empty and
    // both skip their loops.
    sections = l.sections;
    oscDivider = l.divider;
    sawLamp.setBounds (l.saw);
    squareLamp.setBounds (l.square);
    retrigLamp.setBounds (l.retrig);
    invertLamp.setBounds (l.invert);
    glideKnob.setBounds (l.glide);
    cutoffKnob.setBounds (l.cutoff);
    resonanceKnob.setBounds (l.resonance);
    envModKnob.setBounds (l.envMod);
    decayKnob.setBounds (l.decay);
    accentKnob.setBounds (l.accent);
    levelFader.setBounds (l.level);
    optionsLamp.setBounds (l.options);
}

void SynthPanel::paint (juce::Graphics& g)
{
    namespace engraved = zarn::ui::engraved;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        const auto b = s.bounds;
        engraved::heading (g, *this, s.name, b);

        // The line stops 4 px short of the options lamp while that is visible. The name "filter"
        // must stay the same here, in layoutFor and in mouseDown.
        const auto end = s.name == "filter" && optionsLamp.isVisible() ? optionsLamp.getX() - 4 : b.getRight() - 8;
        engraved::across (g, b.getX() + 8, end, b.getY() + 16);

        // 7 px is the middle of the 14 px gutter; the last section has none after it.
        if (i + 1 < sections.size())
            engraved::down (g, b.getRight() + 7, b.getY(), b.getBottom());
    }

    if (oscDivider.getWidth() > 0 && oscDivider.getHeight() > 0)
        engraved::down (g, oscDivider.getX() + oscDivider.getWidth() / 2, oscDivider.getY(), oscDivider.getBottom());
}

void SynthPanel::mouseDown (const juce::MouseEvent& e)
{
    // While the filter page is open, a press on the bare surface of the filter section acts like a
    // click on the options lamp; otherwise presses here do nothing.
    if (! soundModelOpen)
        return;

    for (const auto& s : sections)
    {
        if (s.name != "filter")
            continue;
        const auto b = s.bounds;
        const auto p = e.getPosition();
        if (p.x >= b.getX() && p.x < b.getRight() && p.y >= b.getY() - 4 && p.y < b.getBottom())
            toggleSoundModel();
        return;
    }
}

void SynthPanel::timerCallback()
{
    // The counter tells whether the model has changed since the last call, so the cutoff text is
    // redone only then.
    if (const auto count = processor.modelChangeCount.load(); count != lastModelChange)
    {
        lastModelChange = count;
        cutoffKnob.updateReadout();
    }

    bool td3, tb03;
    {
        // The flags are copied under sessionLock and used after its release, so no widget work is
        // done while holding it.
        const juce::ScopedLock sl (processor.sessionLock);
        td3 = processor.session.td3Controller;
    }
    {
        const juce::ScopedLock sl (processor.sessionLock);
        tb03 = processor.session.tb03Controller;
    }

    // Compares first, so an unchanged tip is not set again. A tooltip given to one of these five
    // sliders elsewhere is replaced on the next call.
    const auto setTip = [] (Knob& knob, const juce::String& tip)
    {
        if (knob.slider.getTooltip() != tip)
            knob.slider.setTooltip (tip);
    };

    // Only cutoff can show the TD-3-MO ring; the four knobs below always pass false for it, and
    // glide is left out altogether.
    cutoffKnob.setRings (td3, tb03);
    setTip (cutoffKnob, td3 && tb03 ? td3BothTip : td3 ? td3OnlyTip
                                               : tb03  ? tb03Tip
                                                       : "");

    for (auto* knob : { &resonanceKnob, &envModKnob, &decayKnob, &accentKnob })
    {
        knob->setRings (false, tb03);
        setTip (*knob, tb03 ? tb03Tip : "");
    }
}
