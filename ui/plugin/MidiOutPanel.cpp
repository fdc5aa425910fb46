/*
 * Binds the strip's controls to processor parameters and draws the sections around them. The
 * constructor fills the boxes before it attaches them, because the first parameter value is shown
 * through their items. The send lamp and the channel box use ready-made attachments. The incoming
 * box goes through showIncoming one way and its onChange the other, since its items do not cover
 * every mode of the parameter. resized() rebuilds the section list and paint() draws from that
 * list, so the headings and rules follow the last layout.
 */
#include "ui/plugin/MidiOutPanel.h"

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/sound/Engraved.h"

#include <cmath>

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
namespace id = zarn::params::id;

namespace
{
// The incoming box's items: their ids are the parameter's choice + 1.
constexpr int transposeItem = 2;
// Choice 2 of the parameter is item 3, so a pick writes 3 - 1 = 2.
constexpr int passThroughItem = 3;
// Never added to the box: selecting this id leaves the box without a selected item, so its
// "nothing selected" text shows.
constexpr int choosePatternItem = 4;

} // namespace

MidiOutPanel::MidiOutPanel (KelvaneAudioProcessor& p)
    : processor (p)
{
    sendPattern.setTooltip ("Send the pattern as MIDI notes to this track's instrument, in time with the DAW. "
                            "Accents are velocity 112, other notes 80; a slide overlaps the next note.");

    channelLabel.setText ("channel", juce::dontSendNotification);
    channelLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    channelLabel.setColour (juce::Label::textColourId, style::panelText);
    channelLabel.setJustificationType (juce::Justification::centredRight);

    incomingHelp.setFont (juce::Font (13.0f, juce::Font::plain));
    incomingHelp.setColour (juce::Label::textColourId, style::panelDim);
    incomingHelp.setJustificationType (juce::Justification::centredLeft);
    // Lets a long help text be squeezed to 85 % of its width before it is cut short.
    incomingHelp.setMinimumHorizontalScale (0.85f);

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel);
    // The attachment spreads the parameter's range over the items by position, so all 17 must be
    // in the box before it is made, in this order.
    channelBox.addItem ("omni", 17);
    channelBox.setTooltip ("The MIDI channel the pattern is sent on. In a DAW the pattern always goes out on channel 1 "
                           "of this track, whatever this box says: route the track to the instrument's channel in the DAW. "
                           "The box is saved with the project.");

    incomingBox.addItem ("transpose the pattern", transposeItem);
    incomingBox.addItem ("pass through", passThroughItem);
    incomingBox.setTextWhenNothingSelected ("notes choose the pattern");
    incomingBox.setTooltip ("Notes from the track: hold a key to transpose the pattern (middle C, MIDI note 60, plays it as "
                            "written; let go to go back), or send them on to the instrument unchanged.");

    for (auto* c : std::initializer_list<juce::Component*> { &sendPattern, &channelLabel, &incomingHelp, &channelBox, &incomingBox })
        addAndMakeVisible (c);

    auto& tree = processor.parameters;
    sendAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, id::midiOut, sendPattern);
    channelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, id::midiOutChannel, channelBox);

    // Without the parameter the box stays unbound: no attachment, no onChange and no help text.
    if (auto* incoming = tree.getParameter (id::incomingMidi))
    {
        // The callback gets the parameter's real value (0 to 3), not the normalised one.
        incomingAttachment = std::make_unique<juce::ParameterAttachment> (*incoming, [this] (float value)
                                                                          { showIncoming (value); });
        incomingBox.onChange = [this]
        {
            // Only a pick of another item gets here; the panel never writes
            // 0, the application's preview-synth mode.
            if (const auto item = incomingBox.getSelectedId(); item > 0)
                incomingAttachment->setValueAsCompleteGesture ((float) (item - 1));
        };
        // Brings the current mode into the box and the help. It comes after the items, which
        // showIncoming selects by id.
        incomingAttachment->sendInitialUpdate();
    }

    // Mappings are looked up by comparing target strings, so a changed string here loses the
    // mappings made under the old one.
    midi::setTarget (sendPattern, "param:" + juce::String (id::midiOut), "send pattern");
    midi::setTarget (channelBox, "param:" + juce::String (id::midiOutChannel), "MIDI out channel");
    midi::setTarget (incomingBox, "ui:midiout.incoming", "incoming notes");
}

MidiOutPanel::~MidiOutPanel() = default;

void MidiOutPanel::showIncoming (float value)
{
    // 0, the application's "Play synth", passes notes on in the plug-in. 3
    // (notes choose the pattern, set from the MIDI flyout) has no item here:
    // the box shows the mode by its empty text, and the help says what it does.
    const auto mode = (int) std::nearbyint (value);
    // Modes 0 and 2 both give item 3, mode 1 gives item 2 and mode 3 gives item 4.
    const auto item = mode == 1 ? transposeItem : mode == 3 ? choosePatternItem
                                                            : passThroughItem;
    // Sends no notification, so showing a mode never runs onChange and writes the parameter back.
    incomingBox.setSelectedId (item, juce::dontSendNotification);
    incomingHelp.setText (mode == 1 ? transposeHelp : mode == 3 ? choosePatternHelp
                                                                : passThroughHelp,
                          juce::dontSendNotification);
}

//==============================================================================
void MidiOutPanel::resized()
{
    using juce::jmax;
    using juce::jmin;

    sections.clear();
    const auto W = getWidth();
    const auto H = getHeight();
    // The height left under the heading's 26 pixels. The rows below take their share of it with
    // jmin, so a low panel shrinks them to nothing instead of giving negative heights.
    const auto a = jmax (H - 26, 0);

    // "midi out": the lamp, then the channel row.
    const auto w1 = jmin (W, 230);
    sections.push_back ({ "midi out", { 0, 0, w1, H } });
    const auto h1 = jmin (a, 22);
    sendPattern.setBounds (6, 26, jmax (sendPattern.inlineWidth(), 0), h1);
    const auto g = jmin (a - h1, 10);
    // At a height of 80, a is 54: the lamp takes 22, the gap 10, and the channel row starts at 58
    // with the 22 that remain.
    const auto y = 26 + h1 + g;
    const auto r = jmin (a - h1 - g, 26);
    const auto q = jmax (w1 - 12, 0);
    const auto l = jmin (q, 64);
    const auto m = jmin (q - l, 6);
    channelLabel.setBounds (6, y, l, r);
    channelBox.setBounds (6 + l + m, y, jmin (q - l - m, 70), r);

    // "incoming notes": the box, 220 x 26, centred in the section.
    auto x = w1 + jmin (W - w1, 14);
    const auto w2 = jmin (jmax (W - x, 0), 270);
    sections.push_back ({ "incoming notes", { x, 0, w2, H } });
    const auto i = jmax (w2 - 12, 0);
    const auto t = jmin (a, 9);
    const auto h = jmin (a - t, 26);
    // The box keeps its size and only its position gives way. With w2 at 270, i is 258 and the box
    // starts 6 + 19 pixels into the section.
    incomingBox.setBounds (x + 6 + (i - 220) / 2, 26 + t + (h - 26) / 2, 220, 26);

    // "kelvane midi": the help line takes the rest.
    x += w2;
    x += jmin (jmax (W - x, 0), 14);
    const auto w3 = jmax (W - x, 0);
    sections.push_back ({ "kelvane midi", { x, 0, w3, H } });
    incomingHelp.setBounds (x + 8, 30, jmax (w3 - 16, 0), jmax (H - 34, 0));
}

void MidiOutPanel::paint (juce::Graphics& g)
{
    // No background: the window's panel colour shows through.
    for (const auto& section : sections)
    {
        const auto& area = section.area;
        zarn::ui::engraved::heading (g, *this, section.title, area);
        zarn::ui::engraved::across (g, area.getX() + 6, area.getRight() - 6, area.getY() + 16);
        // The rule stands in the middle of the 14 pixel gap before a section; the first section,
        // at 0, has none.
        if (area.getX() >= 9)
            zarn::ui::engraved::down (g, area.getX() - 7, area.getY(), area.getBottom());
    }
}
