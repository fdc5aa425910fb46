/*
 * Binds the monitor lamps and knobs to the processor's parameters in the constructor; after that
 * the class only lays them out and paints around them. Parameter changes come back through the
 * attachments, which set the lights and sliders, while plain clicks on the fx and pedals lamps go
 * up to the editor window. resized() measures the lamps, passes the widths to layoutFor(), which
 * touches no component, and keeps the returned sections. paint() draws its headings and rules from
 * those sections, so it draws nothing before the first layout.
 */
#include "ui/sound/MonitorStrip.h"

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/sound/Engraved.h"
#include "ui/sound/Gesture.h"
#include "ui/window/PluginEditor.h"

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
namespace id = zarn::params::id;

namespace
{
// Tests the direct parent first and then its ancestors, since findParentComponentOfClass() starts
// above the component it is called on. The result is null while the strip sits in no editor
// window, so the click handlers look it up at each click and test it.
KelvaneAudioProcessorEditor* windowAbove (juce::Component& c)
{
    if (auto* parent = c.getParentComponent())
    {
        if (auto* window = dynamic_cast<KelvaneAudioProcessorEditor*> (parent))
            return window;
        return parent->findParentComponentOfClass<KelvaneAudioProcessorEditor>();
    }
    return nullptr;
}

} // namespace

MonitorStrip::MonitorStrip (KelvaneAudioProcessor& p)
    : processor (p),
      decayKnob ("decay", style::knobGrey, "min", "max"),
      levelKnob ("level", style::knobGrey, "-48", "+6")
{
    auto& tree = processor.parameters;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    synthLamp.setTooltip ("Hear the preview synth, or not. The pattern and playhead keep running either way.");
    kickLamp.setTooltip ("A reference kick on every beat, following the same clock as the pattern.");
    lamp808.setTooltip ("808-style kick: a deep sine sweep. A simple synthesised kick in that spirit, not an emulation.");
    lamp909.setTooltip ("909-style kick: a faster sweep with a click and a little drive. A simple synthesised kick in that spirit, not an emulation.");
    decayKnob.slider.setTooltip ("Kick decay: how long each hit takes to fade away (to -60 dB). Same for 808 and 909. Double-click: 500 ms.");
    levelKnob.slider.setTooltip ("Kick level.");

    // ButtonAttachment writes the toggle state that a click leaves behind, so the synth and kick
    // lamps are not in the loop below that turns toggling off.
    synthAttachment = std::make_unique<ButtonAttachment> (tree, id::previewOn, synthLamp);
    kickAttachment = std::make_unique<ButtonAttachment> (tree, id::kickOn, kickLamp);
    decayAttachment = std::make_unique<SliderAttachment> (tree, id::kickDecay, decayKnob.slider);
    levelAttachment = std::make_unique<SliderAttachment> (tree, id::kickLevel, levelKnob.slider);

    // Has to follow the slider attachment, which installs the parameter's own default as the
    // double-click value and would replace this one.
    decayKnob.slider.setDoubleClickReturnValue (true, 500.0);
    decayKnob.updateReadout();
    levelKnob.updateReadout();

    if (auto* style = tree.getParameter (id::kickStyle))
    {
        kickStyleAttachment = zarn::ui::attachChoiceLamps (*style, lamp808, lamp909);
    }

    // These lamps show a parameter, not the last click. If clicks toggled them, a click on the lit
    // 808 would darken it although kickStyle still held 0, and opening the overlay would flip the
    // fx light.
    for (auto* lamp : { &lamp808, &lamp909, &fxLamp })
        lamp->setClickingTogglesState (false);

    // The fx lamp shows the effects in (the bypass off); its alternate click
    // flips the bypass, its click opens or closes the effects overlay.
    fxLamp.setTooltip ("The effects on the preview synth (distortion, EQ, delay): click to open them over the editor, again to close. Lit while they are in. Right-click or Alt-click to switch them all in or out (as the panel's on switch). The kick stays dry.");
    if (auto* bypass = tree.getParameter (id::fxBypass))
    {
        fxAttachment = std::make_unique<juce::ParameterAttachment> (
            *bypass,
            [this] (float value)
            { fxLamp.setToggleState (value < 0.5f, juce::dontSendNotification); },
            nullptr);
        // A ParameterAttachment calls back on changes only, so the present value has to be asked
        // for once.
        fxAttachment->sendInitialUpdate();
        // With the bypass at 0 the lamp is lit; an alternate click sends 1 and the callback above
        // then darkens it.
        fxLamp.onAltClick = [bypass]
        { zarn::ui::setAsGesture (*bypass, bypass->getValue() < 0.5f ? 1.0f : 0.0f); };
    }
    // Set outside the parameter test, so the click opens the overlay even when there is no bypass
    // parameter.
    fxLamp.onClick = [this]
    {
        if (auto* window = windowAbove (*this))
            window->showEffects();
    };
    addAndMakeVisible (fxLamp);
    midi::setTarget (fxLamp, "ui:fx.open", "effects panel");

    pedalsLamp.setClickingTogglesState (false);
    pedalsLamp.setTooltip ("The pedalboard on the preview synth: six stompboxes, some or all of them before the filter. Click to open it over the editor, again to close. Lit while it is in. Right-click or Alt-click to switch it in or out (its settings kept; not automatable, as it changes the latency).");
    // Without both the parameter and the pedal engine the lamp never becomes a child and stays
    // unseen, though resized() still counts its width.
    if (auto* stompOn = tree.getParameter ("stompOn"); stompOn != nullptr && processor.stompRig != nullptr)
    {
        pedalsAttachment = std::make_unique<juce::ParameterAttachment> (
            *stompOn,
            [this] (float value)
            { pedalsLamp.setToggleState (value > 0.5f, juce::dontSendNotification); },
            nullptr);
        pedalsAttachment->sendInitialUpdate();
        // Counts the other way from the bypass: 1 means in, so a lit lamp sends 0.
        pedalsLamp.onAltClick = [stompOn]
        { zarn::ui::setAsGesture (*stompOn, stompOn->getValue() > 0.5f ? 0.0f : 1.0f); };
        pedalsLamp.onClick = [this]
        {
            if (auto* window = windowAbove (*this))
                window->showPedalboard();
        };
        addAndMakeVisible (pedalsLamp);
    }

    // The casts give the braced list one element type; LampButton and Knob pointers mixed would
    // not compile.
    for (juce::Component* c : { static_cast<juce::Component*> (&synthLamp), static_cast<juce::Component*> (&kickLamp), static_cast<juce::Component*> (&lamp808), static_cast<juce::Component*> (&lamp909), static_cast<juce::Component*> (&decayKnob), static_cast<juce::Component*> (&levelKnob) })
        addAndMakeVisible (*c);

    midi::setTarget (synthLamp, "param:previewOn", "synth on");
    midi::setTarget (kickLamp, "param:kickOn", "kick on");
    // The two lamps share one parameter, so each target also names the value that its click sets,
    // 0 or 1.
    midi::setTarget (lamp808, "param:kickStyle=0", "808");
    midi::setTarget (lamp909, "param:kickStyle=1", "909");
    midi::setTarget (decayKnob, "param:kickDecay", "kick decay");
    midi::setTarget (levelKnob, "param:kickLevel", "kick level");
}

// Members are destroyed in reverse order of declaration. Each attachment is declared after its
// control and so goes first, before the lamp or slider it writes to.
MonitorStrip::~MonitorStrip() = default;

//==============================================================================
MonitorStrip::Layout MonitorStrip::layoutFor (int w, int h, LampWidths lamps)
{
    using juce::jmax;
    using juce::jmin;

    Layout l;
    const auto m = jmin (8, w);
    // r is the width still unclaimed. Every column and gap is cut to it, so it never drops below
    // 0. With w 300 and the widest lamp 60 in both columns, the synth column takes 68, the kick
    // section starts at 90 and the knobs share the last 138 px.
    auto r = w - m;

    const auto c1 = jmin (jmax (lamps.synth, lamps.pedals, lamps.fx) + 8, r);
    l.sections.push_back ({ "synth", { m, 0, c1, h } });
    r -= c1;

    // Three 22 px rows, 4 px apart, centred below the 20 px title band.
    const auto ch = jmax (0, h - 20);
    // 74 is three rows of 22 plus two gaps of 4. At h 120, ch is 100 and t is 13, so the rows
    // start at 33, 59 and 85. From h 94 up, they stay clear of the title band.
    const auto t = (ch - 74) / 2;
    const auto row1 = t + 20, row2 = t + 46, row3 = t + 72;

    l.synth = { m + 4, row1, jmax (0, lamps.synth), 22 };
    l.pedals = { m + 4, row2, jmax (0, lamps.pedals), 22 };
    l.fx = { m + 4, row3, jmax (0, lamps.fx), 22 };

    const auto gutter = jmin (14, r);
    r -= gutter;
    const auto x = m + c1 + gutter;
    l.sections.push_back ({ "kick", { x, 0, r, h } });

    const auto c2 = jmin (jmax (lamps.kick, lamps.k808, lamps.k909) + 8, r);
    l.kick = { x + 4, row1, jmax (0, lamps.kick), 22 };
    l.k808 = { x + 4, row2, jmax (0, lamps.k808), 22 };
    l.k909 = { x + 4, row3, jmax (0, lamps.k909), 22 };
    r -= c2;

    const auto gap = jmin (4, r);
    r -= gap;
    // The level knob takes r - half, so an odd pixel is not lost at the right edge.
    const auto half = r / 2;
    l.decay = { x + c2 + gap, 20, half, ch };
    l.level = { x + c2 + gap + half, 20, r - half, ch };
    return l;
}

void MonitorStrip::resized()
{
    // Filled by position, and all six are ints: the order must match LampWidths, as a swap would
    // still compile.
    const LampWidths widths { synthLamp.inlineWidth(), pedalsLamp.inlineWidth(), fxLamp.inlineWidth(), kickLamp.inlineWidth(), lamp808.inlineWidth(), lamp909.inlineWidth() };
    const auto l = layoutFor (getWidth(), getHeight(), widths);
    sections = l.sections;
    synthLamp.setBounds (l.synth);
    pedalsLamp.setBounds (l.pedals);
    fxLamp.setBounds (l.fx);
    kickLamp.setBounds (l.kick);
    lamp808.setBounds (l.k808);
    lamp909.setBounds (l.k909);
    decayKnob.setBounds (l.decay);
    levelKnob.setBounds (l.level);
}

void MonitorStrip::paint (juce::Graphics& g)
{
    namespace engraved = zarn::ui::engraved;

    for (const auto& s : sections)
    {
        const auto b = s.bounds;
        engraved::heading (g, *this, s.name, b);
        engraved::across (g, b.getX() + 6, b.getRight() - 6, b.getY() + 16);
        // Seven px left of a section is the middle of the 14 px gutter, and for the first section
        // it falls inside the 8 px margin.
        engraved::down (g, b.getX() - 7, b.getY(), b.getBottom());
    }
}
