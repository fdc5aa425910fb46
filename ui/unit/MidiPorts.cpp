/*
 * Builds and lays out the panel where MIDI ports, channels and routing switches are chosen, and
 * shows in it what the session, the parameters and the device lists hold. The constructor builds
 * the sections and then listens to the device controller, whose change messages refill the
 * TD-3-MO, TB-03 and pattern port boxes and the clock displays. Session fields are copied to
 * locals under sessionLock before they reach a control, and stored values are shown without
 * notification, so that showing one does not count as a choice by the user. Choices travel the
 * other way, through the controls' callbacks. Inside a DAW some controls are disabled, hidden or
 * not added.
 */
#include "ui/unit/MidiPorts.h"

#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"

#include <cmath>

namespace style = zarn::ui::style;
namespace id = zarn::params::id;

namespace
{
// Width of the caption column. Some rows without a caption skip the same width, so that their
// controls line up with the boxes above.
constexpr int captionWidth = 70;

// Keeps the control from taking the keyboard focus, by tabbing or by a click, so keys go on
// reaching whatever had the focus before.
void noFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

/** The port box fill rule: the first item (id 1), every device (id i + 2),
    the saved port chosen by identifier (the last match wins), an absent
    saved port as " (not connected)" (id 9999), and a present one that did
    not open as " (cannot open)" when the box shows that. */
void fillPortBox (juce::ComboBox& box,
                  const juce::String& first,
                  const juce::Array<juce::MidiDeviceInfo>& devices,
                  const juce::String& savedIdentifier,
                  const juce::String& savedName,
                  bool showCannotOpen)
{
    box.clear (juce::dontSendNotification);
    box.addItem (first, 1);

    // The value 1 is both the id of the first item and the sign that no device matched, which
    // works because devices start at id 2. With two devices and the second one saved, chosen ends
    // at 3.
    int chosen = 1;
    for (int i = 0; i < devices.size(); ++i)
    {
        box.addItem (devices[i].name, i + 2);
        if (savedIdentifier.isNotEmpty() && devices[i].identifier == savedIdentifier)
            chosen = i + 2;
    }

    // The absent port gets an item of its own so that the box goes on showing the saved choice.
    // Falling back to the first item would look as if the choice had been dropped.
    if (savedIdentifier.isNotEmpty() && chosen == 1)
    {
        box.addItem (savedName + " (not connected)", MidiPorts::notConnectedId);
        chosen = MidiPorts::notConnectedId;
    }
    else if (showCannotOpen && chosen != 1)
    {
        // Here a chosen value other than 1 means the saved device is in the list. With nothing
        // saved it is 1 and the text stays plain, which is why callers can pass a bare "not open"
        // test without checking for a saved port first.
        box.changeItemText (chosen, savedName + " (cannot open)");
    }

    // Notification is off because onChange would otherwise run as if the user had picked the port.
    box.setSelectedId (chosen, juce::dontSendNotification);
}

/** Fills a TD-3-MO box unless it already lists exactly these ports. */
void fillUnitBox (juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices, int currentIndex)
{
    // The wanted list begins with the "(none)" entry, so the device at index i sits at text i + 1
    // and gets item id i + 2.
    juce::StringArray texts { "(none)" };
    for (const auto& d : devices)
        texts.add (d.name);

    // The count is compared first, then the texts in order, stopping at the first difference. A
    // change message that leaves the ports alone thus does not rebuild the list.
    bool same = box.getNumItems() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = box.getItemText (i) == texts[i];

    if (! same)
    {
        box.clear (juce::dontSendNotification);
        for (int i = 0; i < texts.size(); ++i)
            box.addItem (texts[i], i + 1);
    }
    // Set even when the list was kept, since the current port can change while the list stays the
    // same. An index of -1 selects "(none)", id 1, and index 0 selects id 2.
    box.setSelectedId (currentIndex < 0 ? 1 : currentIndex + 2, juce::dontSendNotification);
}

/** Cuts rows from the top of a column, each cut clamped to what is left. */
struct Column
{
    juce::Rectangle<int> area;

    // Once the column runs out, the strip is shorter than asked and then empty, so in a panel that
    // is too low the last rows shrink to nothing instead of running past the bottom.
    juce::Rectangle<int> take (int n) { return area.removeFromTop (juce::jmin (n, area.getHeight())); }
    void gap (int n) { area.removeFromTop (juce::jmin (n, area.getHeight())); }
};

// The row comes by value, so cutting the caption off it leaves the caller's rectangle as it was. A
// row narrower than the caption column gives the control no width.
void captioned (juce::Rectangle<int> row, juce::Label& caption, juce::Component& control)
{
    caption.setBounds (row.removeFromLeft (juce::jmin (captionWidth, row.getWidth())));
    control.setBounds (row);
}

// Works on the caller's rectangle, unlike captioned: the cut has to be seen by whatever is placed
// next in the same row.
void skip (juce::Rectangle<int>& row, int n)
{
    row.removeFromLeft (juce::jmin (n, row.getWidth()));
}

/** A lamp cell: the lamp's inline width from the left of the row, the lamp
    22 px high and centred in it. */
void lampCell (juce::Rectangle<int>& row, LampButton& lamp)
{
    // The cell is clamped to the row but the lamp keeps its full width, so in a row that is too
    // narrow it reaches past the cell instead of being squeezed. In a row 24 px high the lamp has
    // 1 px above and below it.
    const auto cell = row.removeFromLeft (juce::jmin (row.getWidth(), lamp.inlineWidth()));
    lamp.setBounds (cell.withSizeKeepingCentre (lamp.inlineWidth(), 22));
}
} // namespace

//==============================================================================
// Construction

MidiPorts::MidiPorts (DeviceController& c, KelvaneAudioProcessor& p, std::function<void()> openMap)
    : controller (c),
      processor (p),
      showMidiMap (std::move (openMap))
{
    // The controls have to be set up before change messages can arrive and before fill runs.
    // setSize comes last because it leads to resized, which asks the clock lamps whether they are
    // visible, and build decides that.
    build();
    controller.addChangeListener (this);
    fill();
    setSize (width, inDaw() ? dawHeight : applicationHeight);
}

MidiPorts::~MidiPorts()
{
    // Without this the controller would keep a pointer to a destroyed panel and call it at its
    // next change.
    controller.removeChangeListener (this);
}

bool MidiPorts::inDaw() const
{
    return ! processor.isStandalone();
}

// Both conditions are needed: the device controller may have no operation running while a request
// on the unit connection is still pending. fill uses the answer to lock the TD-3-MO boxes.
bool MidiPorts::controllerIdle() const
{
    return controller.op == DeviceController::Op::Idle && ! processor.unitConnection.isRequestPending();
}

void MidiPorts::markDirty()
{
    processor.hostDirty.userChange();
}

void MidiPorts::build()
{
    const auto heading = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (14.0f, juce::Font::bold));
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    };
    heading (td3Heading, "Behringer TD-3-MO");
    heading (tb03Heading, "Roland TB-03");
    heading (clockHeading, "Clock");
    heading (patternOutHeading, "Pattern out");
    heading (incomingHeading, "Incoming notes");
    heading (controllerHeading, "Controller / remote");

    const auto note = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (12.0f));
        label.setColour (juce::Label::textColourId, style::panelDim);
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    };
    note (td3Note, "No port chosen: one named TD-3-MO is used. A port you choose is kept.");
    note (tb03Note, "Its knobs move Kelvane's cutoff, resonance, env mod, decay and accent.");
    note (clockNote, inDaw() ? "In a DAW, the DAW sends MIDI clock (its MIDI sync settings)." : "Each machine must be set to follow MIDI / USB clock.");
    const auto bindings = processor.getMidiMap().bindings.size();
    // Gives "No controls mapped.", "1 control mapped." or, for five, "5 controls mapped."
    note (mappedCount, bindings == 0 ? juce::String ("No controls mapped.") : juce::String ((int) bindings) + (bindings == 1 ? " control mapped." : " controls mapped."));

    const auto caption = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    };
    caption (td3InCaption, "midi in");
    caption (td3OutCaption, "midi out");
    caption (tb03InCaption, "midi in");
    caption (tb03OutCaption, "midi out");
    caption (patternPortCaption, "port");
    caption (patternChannelCaption, "channel");
    caption (styleCaption, "style");
    caption (notesPortCaption, "port");
    caption (notesChannelCaption, "channel");
    caption (notesModeCaption, "mode");
    caption (controllerPortCaption, "port");
    caption (controllerChannelCaption, "channel");
    caption (delayCaption, "delay");
    // Has to follow caption, which justifies to the left. Set to the right, the word ends next to
    // the delay box that resized puts beside it.
    delayCaption.setJustificationType (juce::Justification::centredRight);

    for (auto* box : { &td3InBox, &td3OutBox, &tb03InBox, &tb03OutBox, &controllerInBox, &patternPortBox, &patternChannelBox, &notesModeBox, &notesInBox, &notesChannelBox, &controllerChannelBox, &styleBox })
    {
        noFocus (*box);
        addAndMakeVisible (*box);
    }
    // The clock lamps of the two machines are not in this list. Their section builders add them,
    // and only outside a DAW.
    for (auto* lamp : { &td3SendPattern, &tb03SendPattern, &tb03ControllerMode, &td3ControllerMode, &td3Receive, &midiOutLamp, &sendClockLamp })
        addAndMakeVisible (*lamp);
    for (auto* key : { &clockToKey, &midiMapKey, &rescanKey })
    {
        noFocus (*key);
        addAndMakeVisible (*key);
    }

    // The sections come after the shared calls above because buildClockSection hides some of these
    // controls in a DAW; a later addAndMakeVisible would show them again.
    buildTd3Section();
    buildTb03Section();
    buildClockSection();
    buildPatternOutSection();
    buildIncomingSection();
    buildControllerSection();
}

void MidiPorts::buildTd3Section()
{
    td3InBox.setTooltip ("The MIDI input the TD-3-MO sends on.");
    // One handler serves both TD-3-MO boxes: true stands for the input, false for the output.
    td3InBox.onChange = [this]
    { td3PortChosen (true); };
    td3OutBox.setTooltip ("The MIDI output the TD-3-MO listens on.");
    td3OutBox.onChange = [this]
    { td3PortChosen (false); };

    rescanKey.setTooltip ("List the MIDI ports again (after plugging the unit in). Where no port is chosen, one named TD-3-MO is chosen for you.");
    rescanKey.onClick = [this]
    { rescan(); };

    // The three switches are read together under one lock, which is released before any control is
    // touched, so the lock is held for no longer than the copying takes.
    bool sendToTd3, td3Controller, receives;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        sendToTd3 = processor.session.sendToTd3;
        td3Controller = processor.session.td3Controller;
        receives = processor.session.td3ReceivesTb03;
    }

    td3SendPattern.setToggleState (sendToTd3, juce::dontSendNotification);
    // The handler receives a pointer to the session field together with the lamp that was clicked,
    // so one function can serve each of the routing switches. A new switch needs its own field in
    // SessionState.
    td3SendPattern.onClick = [this]
    { routingSwitched (&zarn::SessionState::sendToTd3, td3SendPattern); };
    td3ControllerMode.setToggleState (td3Controller, juce::dontSendNotification);
    td3ControllerMode.onClick = [this]
    { routingSwitched (&zarn::SessionState::td3Controller, td3ControllerMode); };
    td3Receive.setToggleState (receives, juce::dontSendNotification);
    // Passing TB-03 moves on to the TD-3-MO depends on the TD-3-MO's controller mode, so the lamp
    // cannot be clicked while that is off. It still shows its stored state.
    td3Receive.setEnabled (td3Controller);
    td3Receive.onClick = [this]
    { routingSwitched (&zarn::SessionState::td3ReceivesTb03, td3Receive); };
    td3Receive.setTooltip ("Receive from TB-03: with both machines in controller mode, a cutoff turned on the TB-03 is sent on to the TD-3-MO too, "
                           "so both filters move together. Off: the TB-03's knob moves Kelvane's cutoff only. Moves made in Kelvane go to both either way.");

    // The send lamp is greyed in a DAW but goes on showing the stored value. The clock lamp is
    // added in the other branch alone, and resized tells the two cases apart by whether it is
    // visible.
    if (inDaw())
    {
        td3SendPattern.setEnabled (false);
        td3SendPattern.setTooltip ("In a DAW the pattern's notes go to the DAW; route them to the unit there. This is for the standalone.");
        td3ControllerMode.setTooltip ("Controller mode: Kelvane's cutoff sends CC 74 as it moves, straight to the TD-3-MO's midi out above "
                                      "(or to the DAW, when it is not connected or while the DAW renders). Switching it on sends it at once. "
                                      "The cutoff knob shows a blue ring while it is on.");
    }
    else
    {
        td3SendPattern.setTooltip ("Send the pattern's notes to the TD-3-MO on its midi out, as a TD-3 sends them (accents velocity 112, others 80), "
                                   "on the channel under Pattern out. Needs 'send pattern data as realtime midi' on. With the TB-03's on as well, both play.");
        td3ControllerMode.setTooltip ("Controller mode: Kelvane's cutoff sends CC 74 to the TD-3-MO as it moves, so its filter follows the screen "
                                      "(the TD-3-MO takes no other knob over MIDI). Switching it on sends it at once. "
                                      "The cutoff knob shows a blue ring while it is on.");
        td3ClockOut.setTooltip ("MIDI clock (and start / stop) to the TD-3-MO on its midi out. Never sent twice to one port: "
                                "if the TB-03 or another output is the same port, it gets the clock once.");
        // A name beginning with "@" stands for a machine instead of a device identifier.
        // updateMachineClocks looks for this exact text, and updateClockTo leaves such names out
        // of the other outputs, so the spelling must match in each place.
        td3ClockOut.onClick = [this]
        { setMachineClock ("@td3", "TD-3-MO midi out", td3ClockOut.getToggleState()); };
        addAndMakeVisible (td3ClockOut);
    }
}

void MidiPorts::buildTb03Section()
{
    tb03InBox.setTooltip ("The MIDI input the TB-03 sends on. Its cutoff, resonance, env mod, decay and accent knobs then move Kelvane's "
                          "(its CCs 74, 71, 12, 75, 16, any channel). Its notes are ignored.");
    tb03InBox.onChange = [this]
    { tb03InputChosen(); };
    tb03OutBox.setTooltip (inDaw() ? "The MIDI output the TB-03 listens on. In a DAW: for controller mode's CCs, sent straight to it "
                                     "(the pattern's notes still go through the DAW). (none): the CCs go to the DAW."
                                   : "The MIDI output the TB-03 listens on: the pattern's notes when 'send pattern' is on, "
                                     "the clock when chosen for it, and controller mode's CCs.");
    tb03OutBox.onChange = [this]
    { tb03OutputChosen(); };
    // The handlers are already attached at this point; fillTb03 raises its flag and fills without
    // notification, so the saved ports are shown without being chosen again.
    fillTb03();

    bool sendToTb03, tb03Controller;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        sendToTb03 = processor.session.sendToTb03;
        tb03Controller = processor.session.tb03Controller;
    }
    tb03SendPattern.setToggleState (sendToTb03, juce::dontSendNotification);
    tb03SendPattern.onClick = [this]
    { routingSwitched (&zarn::SessionState::sendToTb03, tb03SendPattern); };
    tb03ControllerMode.setToggleState (tb03Controller, juce::dontSendNotification);
    tb03ControllerMode.onClick = [this]
    { routingSwitched (&zarn::SessionState::tb03Controller, tb03ControllerMode); };

    if (inDaw())
    {
        tb03SendPattern.setEnabled (false);
        tb03SendPattern.setTooltip ("In a DAW the pattern's notes go to the DAW; route them to the unit there. This is for the standalone.");
        tb03ControllerMode.setTooltip ("Controller mode: Kelvane's cutoff, resonance, env mod, decay and accent send the TB-03's CCs (74, 71, 12, 75, 16) "
                                       "as they move, straight to its midi out above (or to the DAW, when none is set or while the DAW renders). "
                                       "Switching it on sends all five at once. Moves from the TB-03's own knobs are not sent back. "
                                       "The five knobs show a purple ring while it is on.");
    }
    else
    {
        tb03SendPattern.setTooltip ("Send the pattern's notes to the TB-03 on its midi out, as a TB-03 sends them (accents velocity 127, others 64, "
                                    "a slide's note ending 20 ms into the next; CC 102 too if the style under Pattern out says so), "
                                    "on the channel under Pattern out. Needs 'send pattern data as realtime midi' on.");
        tb03ControllerMode.setTooltip ("Controller mode: Kelvane's cutoff, resonance, env mod, decay and accent send the TB-03's CCs for them "
                                       "(74, 71, 12, 75, 16) as they move, so the TB-03 follows the screen. Switching it on sends all five at once. "
                                       "Moves that came from the TB-03's own knobs are not sent back. The five knobs show a purple ring while it is on.");
        tb03ClockOut.setTooltip ("MIDI clock (and start / stop) to the TB-03 on its midi out. Never sent twice to one port.");
        tb03ClockOut.onClick = [this]
        { setMachineClock ("@tb03", "TB-03 midi out", tb03ClockOut.getToggleState()); };
        addAndMakeVisible (tb03ClockOut);
    }
    // Sets the clock lamps of both machines, which is why buildTd3Section gives its own lamp no
    // starting state.
    updateMachineClocks();
}

void MidiPorts::buildClockSection()
{
    bool clockOut;
    int delayMs;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        clockOut = processor.session.clockOut;
        delayMs = processor.session.clockDelayMs;
    }

    sendClockLamp.setToggleState (clockOut, juce::dontSendNotification);
    sendClockLamp.onClick = [this]
    { processor.setClockOut (sendClockLamp.getToggleState()); };
    sendClockLamp.setTooltip (inDaw() ? "In a DAW, send MIDI clock to the unit from the DAW's own MIDI sync settings. This is for the standalone."
                                      : "Send MIDI clock (and start / stop) to the unit on the midi out, following play / stop and the tempo. "
                                        "Set the TD-3-MO to follow MIDI / USB clock for it to listen.");

    delay.setSliderStyle (juce::Slider::IncDecButtons);
    // The step of 1 makes dragging and the buttons land on whole milliseconds, to match the int
    // the session stores.
    delay.setRange (-100.0, 300.0, 1.0);
    delay.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    delay.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 24);
    delay.setTextValueSuffix (" ms");
    // A typed delay counts in whole milliseconds toward zero, as the value
    // is stored ("2.7" is 2 ms); text without a number changes nothing.
    zarn::ui::typed::readTypedText (delay, [] (const juce::String& text) -> std::optional<double>
                                    {
                                        // trunc drops the fraction on both sides of zero: -2.7
                                        // becomes -2, where rounding down would give -3.
                                        if (const auto ms = zarn::ui::typed::leadingNumber (text))
                                            return std::trunc (*ms);
                                        return std::nullopt; });
    // Set without notification and before onValueChange is attached, so opening the panel does not
    // write the delay back.
    delay.setValue (delayMs, juce::dontSendNotification);
    delay.setTooltip ("Sends the clock, and the pattern on its own port, later (+) or earlier (-) than the audio is computed, "
                      "to line them up with what you hear. Raise it if the unit is ahead of the kick; lower it if it is behind.");
    delay.onValueChange = [this]
    { delayChanged(); };
    noFocus (delay);
    addAndMakeVisible (delay);

    clockToKey.setTooltip ("Other outputs that get the clock as well (the machines have their own clock out switches above). "
                           "One that is unplugged stays ticked and gets the clock again when it is back (from the next start).");
    clockToKey.onClick = [this]
    { showClockMenu(); };
    updateClockTo();

    // In a DAW these are hidden, not just disabled, because the DAW sends the clock. The heading
    // and the note stay to say so. This has to come after the addAndMakeVisible calls, both in
    // build and for the delay above.
    if (inDaw())
        for (auto* c : std::initializer_list<juce::Component*> { &sendClockLamp, &delay, &delayCaption, &clockToKey })
            c->setVisible (false);
}

void MidiPorts::buildPatternOutSection()
{
    midiOutLamp.setTooltip ("Send the pattern as MIDI notes, in time with the DAW, to play another instrument: to the DAW, or to a port (below). "
                            "Accents are velocity 112, other notes 80; a slide overlaps the next note.");
    // The attachment carries changes both ways between lamp and parameter, so the lamp needs no
    // onClick. If the parameter does not exist, the lamp is left unattached.
    if (processor.parameters.getParameter (id::midiOut) != nullptr)
        midiOutAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, id::midiOut, midiOutLamp);

    patternPortBox.onChange = [this]
    { patternPortChosen(); };
    fillPatternPort();
    if (inDaw())
    {
        patternPortBox.setEnabled (false);
        patternPortBox.setTooltip ("In a DAW the pattern's MIDI goes to the DAW, which keeps it in time with everything else. To play a hardware synth, "
                                   "route it there: a MIDI track with Kelvane as its input and the synth's port as its output (in Logic, Kelvane MIDI "
                                   "on an External Instrument track). Choosing a port here is for the standalone.");
    }
    else
    {
        patternPortBox.setTooltip ("Where the pattern's MIDI goes. DAW: the MIDI output chosen in Options > Audio/MIDI Settings. A port: straight to "
                                   "that MIDI output, on the channel below. Timed like the MIDI clock: use delay above to line it up with what you hear.");
    }

    // The item id is the channel number itself, so omniId has to lie outside 1 to 16, and the 99
    // used below has to differ from both.
    for (int c = 1; c <= 16; ++c)
        patternChannelBox.addItem ("channel " + juce::String (c), c);
    patternChannelBox.addItem ("omni (every channel)", omniId);
    if (inDaw())
    {
        // An item for display: the box shows it in place of the parameter's channel, and without
        // notification the parameter keeps its value.
        patternChannelBox.addItem ("set by the DAW (sent on 1)", 99);
        patternChannelBox.setSelectedId (99, juce::dontSendNotification);
        patternChannelBox.setEnabled (false);
        patternChannelBox.setTooltip ("In a DAW the pattern is sent on channel 1 and the DAW sets the channel: the MIDI track's output channel "
                                      "(in Live, MIDI To; in Logic, the External Instrument's channel).");
    }
    else
    {
        if (auto* parameter = processor.parameters.getParameter (id::midiOutChannel))
        {
            // The conversion from the 0 to 1 range can land a hair below a whole number, so the
            // result is rounded. A bare cast would turn 8.9999 into 8 and show one channel too
            // low.
            const auto v = (int) std::lround (parameter->convertFrom0to1 (parameter->getValue()));
            // The parameter counts channels from 0 and the items from 1: 9 shows as channel 10 and
            // 15 as channel 16. A value of 16 or more shows as omni, and a negative one falls back
            // to channel 1.
            patternChannelBox.setSelectedId (v < 0 ? 1 : (v > 15 ? omniId : v + 1), juce::dontSendNotification);
        }
        patternChannelBox.setTooltip ("The MIDI channel the pattern is sent on, to the DAW or to the port above. Omni: on all 16 channels at once.");
    }
    patternChannelBox.onChange = [this]
    { patternChannelChosen(); };

    styleBox.addItem ("like a TD-3 (velocity 112 / 80)", 1);
    styleBox.addItem ("like a TB-03 (velocity 127 / 64)", 2);
    styleBox.addItem ("like a TB-03, slides also as CC 102", 3);
    styleBox.setTooltip ("How the pattern's notes are sent. Like a TD-3: accents velocity 112, other notes 80, a slide overlaps the next note by "
                         "a moment. Like a TB-03, as the TB-03 sends its own: accents 127, others 64, a slide overlaps the next note by 20 ms; "
                         "and, if chosen, CC 102 at 127 while notes slide and 0 when they stop.");
    // The items must already be in the box: the attachment turns the parameter's 0 to 1 value into
    // an item index using the item count. With three items 0.5 selects the middle one; adding or
    // reordering items shifts what a stored value shows.
    if (processor.parameters.getParameter (id::midiOutStyle) != nullptr)
        styleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters, id::midiOutStyle, styleBox);
}

void MidiPorts::buildIncomingSection()
{
    notesInBox.onChange = [this]
    { notesInputChosen(); };
    int notesChannel;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        notesChannel = processor.session.notesInChannel;
    }
    fillChannelBox (notesChannelBox, notesChannel);
    // The flag tells the shared handler which box changed: false here for incoming notes, true in
    // buildControllerSection for the controller.
    notesChannelBox.onChange = [this]
    { channelChosen (notesChannelBox, false); };

    if (inDaw())
    {
        // In a DAW the box gets its single item here, and fillController then leaves it alone. In
        // the standalone it is still empty at this point and is filled by fillController, which
        // buildControllerSection calls.
        notesInBox.clear (juce::dontSendNotification);
        notesInBox.addItem ("the track (DAW)", 1);
        notesInBox.setSelectedId (1, juce::dontSendNotification);
        notesInBox.setEnabled (false);
        notesInBox.setTooltip ("In a DAW the notes come from the track; choose their input and channel in the DAW.");
        // Replaces the stored channel that fillChannelBox has just selected. It is a matter of
        // display: without notification the session keeps its own channel.
        notesChannelBox.setSelectedId (omniId, juce::dontSendNotification);
        notesChannelBox.setEnabled (false);
        notesChannelBox.setTooltip ("In a DAW Kelvane takes notes on every channel; the track decides which reach it.");
    }
    else
    {
        notesInBox.setTooltip ("A MIDI input for note data, such as a keyboard. Its notes do what 'mode' says, as notes from the track do "
                               "(those still count too). (none): the track only.");
        notesChannelBox.setTooltip ("The channel incoming notes are taken from, the track's and the port's. Omni: any.");
    }

    // The plug-in has no preview synth: its notes pass through instead, so
    // a stored 0 shows as passing through.
    const bool plugin = processor.deliverable() == KelvaneAudioProcessor::Deliverable::plugin;
    // Item ids are the parameter's value plus one, so leaving out id 1 does not shift the others.
    if (! plugin)
        notesModeBox.addItem ("notes play the preview synth", 1);
    notesModeBox.addItem ("notes transpose the pattern", 2);
    notesModeBox.addItem ("notes pass through to MIDI out", 3);
    notesModeBox.addItem ("notes choose the pattern (C1 = 1-A1)", 4);
    if (auto* parameter = processor.parameters.getParameter (id::incomingMidi))
    {
        // The rounded value is held to the four modes, 0 to 3, so the id worked out from it is one
        // of the box's, apart from the missing first item in the plug-in.
        const auto v = juce::jlimit (0, 3, (int) std::lround (parameter->convertFrom0to1 (parameter->getValue())));
        // A stored 1 selects id 2, transposing. In the plug-in a stored 0 has no item and selects
        // id 3, the same as a stored 2; the parameter itself stays at 0, as no notification is
        // sent.
        notesModeBox.setSelectedId (plugin && v == 0 ? 3 : v + 1, juce::dontSendNotification);
    }
    notesModeBox.setTooltip ("What MIDI notes coming in do (from the track, or the port above): play the preview synth; transpose the pattern "
                             "(hold a key; middle C, MIDI note 60, plays it as written; always at once); go on to MIDI out unchanged; or choose "
                             "the pattern: C1 (MIDI 36) plays 1-A1, C#1 1-A2, up to D#6 (99) for 4-B8, at once or at the end of the pattern, "
                             "as the options menu says.");
    notesModeBox.onChange = [this]
    { modeChosen(); };
}

void MidiPorts::buildControllerSection()
{
    controllerInBox.setTooltip ("A MIDI controller's input, for the MIDI mapping (MIDI map...). Its CCs move the mapped controls, as CCs from "
                                "the DAW do. The unit's own ports above are not used for this.");
    controllerInBox.onChange = [this]
    { controllerInputChosen(); };
    // In the standalone this also fills the port box of the incoming notes, since both boxes offer
    // the same list of inputs.
    fillController();

    int channel;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        channel = processor.session.controllerChannel;
    }
    fillChannelBox (controllerChannelBox, channel);
    controllerChannelBox.setTooltip ("The channel the controller's CCs are taken from. Omni: any. (A mapping learnt on one channel still answers "
                                     "only to that channel.)");
    controllerChannelBox.onChange = [this]
    { channelChosen (controllerChannelBox, true); };

    midiMapKey.setTooltip ("Map knobs and buttons on a MIDI controller to Kelvane's controls, and export or import those mappings. The "
                           "controller's CCs come from the DAW (or, in the standalone, its MIDI input settings), not from the unit's port above.");
    midiMapKey.onClick = [this]
    { openMidiMap(); };
}

//==============================================================================
// Filling

void MidiPorts::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Repeats the fills that depend on the port lists and on which ports are open. They select
    // without notification, so a change message cannot turn into a new port choice.
    fill();
    fillPatternPort();
    fillTb03();
    updateClockTo();
}

void MidiPorts::fill()
{
    fillUnitBox (td3InBox, controller.inputs, controller.currentInputIndex());
    fillUnitBox (td3OutBox, controller.outputs, controller.currentOutputIndex());
    // While an operation or a request is running, the ports must not change under it. The boxes
    // stay locked until a later call finds the controller idle.
    const bool idle = controllerIdle();
    td3InBox.setEnabled (idle);
    td3OutBox.setEnabled (idle);
}

void MidiPorts::fillTb03()
{
    // Marks the boxes as being filled by code; the setter puts the old value back however the
    // method is left.
    const juce::ScopedValueSetter<bool> guard (fillingTb03, true);
    juce::String inId, inName, outId, outName;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        inId = processor.session.tb03InputIdentifier;
        inName = processor.session.tb03InputName;
        outId = processor.session.tb03OutputIdentifier;
        outName = processor.session.tb03OutputName;
    }
    // The open state is asked after the session lock has been released. A saved TB-03 port that is
    // plugged in but not open is shown as "(cannot open)", and one that is missing as "(not
    // connected)".
    fillPortBox (tb03InBox, "(none)", processor.midiDevices->getInputs(), inId, inName, ! processor.isTb03InputOpen());
    fillPortBox (tb03OutBox, "(none)", processor.midiDevices->getOutputs(), outId, outName, ! processor.tb03Sender.isOpen());
}

void MidiPorts::fillController()
{
    const juce::ScopedValueSetter<bool> guard (fillingController, true);
    juce::String controllerId, controllerName, notesId, notesName;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        controllerId = processor.session.controllerInputIdentifier;
        controllerName = processor.session.controllerInputName;
        notesId = processor.session.notesInputIdentifier;
        notesName = processor.session.notesInputName;
    }
    const auto inputs = processor.midiDevices->getInputs();
    // The false at the end means these input boxes report a missing port but make no statement
    // about one that is present and not open.
    fillPortBox (controllerInBox, "(none)", inputs, controllerId, controllerName, false);
    if (! inDaw())
        fillPortBox (notesInBox, "(none)", inputs, notesId, notesName, false);
}

void MidiPorts::fillPatternPort()
{
    const juce::ScopedValueSetter<bool> guard (fillingPatternPort, true);
    juce::String savedId, savedName;
    // In a DAW both strings stay empty, so fillPortBox selects the first item and adds neither
    // suffix, whether or not the pattern port's sender is open.
    if (! inDaw())
    {
        const juce::ScopedLock sl (processor.sessionLock);
        savedId = processor.session.patternPortIdentifier;
        savedName = processor.session.patternPortName;
    }
    fillPortBox (patternPortBox,
                 inDaw() ? "DAW (the plugin's MIDI out)" : "Audio/MIDI Settings output",
                 controller.outputs,
                 savedId,
                 savedName,
                 ! processor.patternPortSender.isOpen());
}

void MidiPorts::fillChannelBox (juce::ComboBox& box, int channel)
{
    // Appends without clearing first, so it is meant to be called once for each box; a second call
    // would add the same ids again.
    box.addItem ("omni (every channel)", omniId);
    for (int c = 1; c <= 16; ++c)
        box.addItem ("channel " + juce::String (c), c);
    // The session stores 0 for any channel and the number itself for a single one. A JUCE combo
    // box keeps id 0 for "nothing selected", so 0 has to be mapped to omniId.
    box.setSelectedId (channel == 0 ? omniId : channel, juce::dontSendNotification);
    noFocus (box);
}

void MidiPorts::updateMachineClocks()
{
    // Both start at false, so a machine that is no longer among the targets has its lamp put out.
    // The "or" in the loop keeps an earlier match when later targets differ.
    bool td3 = false, tb03 = false;
    for (const auto& t : processor.getClockTargets())
    {
        td3 = td3 || t.identifier == "@td3";
        tb03 = tb03 || t.identifier == "@tb03";
    }
    td3ClockOut.setToggleState (td3, juce::dontSendNotification);
    tb03ClockOut.setToggleState (tb03, juce::dontSendNotification);
}

void MidiPorts::updateClockTo()
{
    // Read once, so that the names in one pass are judged by the same set of states.
    const auto states = processor.clockSender.outputStates();
    const auto isOpen = [&states] (const juce::String& identifier)
    {
        // An identifier with no entry counts as not open, just like one whose entry is closed.
        for (const auto& s : states)
            if (s.identifier == identifier && s.open)
                return true;
        return false;
    };

    juce::StringArray names;
    // With an open target "Synth" and an unplugged "Drum", the key reads "other outputs: Synth,
    // Drum (not connected)". The machines are skipped because they have lamps of their own.
    for (const auto& t : processor.getClockTargets())
        if (! t.identifier.startsWith ("@"))
            names.add (isOpen (t.identifier) ? t.name : t.name + " (not connected)");

    const auto text = "other outputs: " + (names.isEmpty() ? juce::String ("none (choose...)") : names.joinIntoString (", "));
    if (clockToKey.getButtonText() != text)
        clockToKey.setButtonText (text);
    // The key and the two lamps are views of the same target list, so refreshing one refreshes the
    // others.
    updateMachineClocks();
}

//==============================================================================
// Painting and layout

void MidiPorts::paint (juce::Graphics& g)
{
    // The divider lines were worked out by resized; painting just fills them, so a layout change
    // needs no edit here.
    g.fillAll (style::panelColourOf (*this));
    g.setColour (style::inkOn (*this, style::panelDim).withAlpha ((juce::uint8) 0x73));
    for (const auto& r : rules)
        g.fillRect (r);
}

void MidiPorts::resized()
{
    // Started afresh at each resize, or the lines of earlier sizes would still be painted.
    rules.clear();
    // Leaves a margin of 8 px at the top and the bottom, and never goes negative in a very low
    // panel.
    const int h = juce::jmax (0, getHeight() - 16);
    const auto divider = [this] (Column& c)
    {
        // A divider uses 15 px of the column: 7 above, then 8 whose first pixel row is the line.
        // The line is recorded before the second gap, since that gap moves the top of the area
        // down.
        c.gap (7);
        rules.push_back ({ c.area.getX(), c.area.getY(), c.area.getWidth(), 1 });
        c.gap (8);
    };

    // The left column runs from x = 10 to 360, the upright line stands at 370 and the right column
    // starts at 380 with 10 px left free at its right. A panel 740 wide gives a right column of
    // 740 - 390 = 350.
    Column left { { 10, 8, 350, h } };
    td3Heading.setBounds (left.take (20));
    left.gap (4);
    captioned (left.take (26), td3InCaption, td3InBox);
    left.gap (6);
    captioned (left.take (26), td3OutCaption, td3OutBox);
    left.gap (6);
    {
        auto row = left.take (24);
        skip (row, captionWidth);
        rescanKey.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
    }
    left.gap (6);
    {
        auto row = left.take (24);
        skip (row, captionWidth);
        lampCell (row, td3SendPattern);
        skip (row, 12);
        lampCell (row, td3ControllerMode);
    }
    left.gap (6);
    {
        // This row is taken even when the clock lamp is absent, because td3Receive sits in it too.
        auto row = left.take (24);
        if (td3ClockOut.isVisible())
        {
            skip (row, captionWidth);
            lampCell (row, td3ClockOut);
        }
        // Takes its x from the controller mode lamp so that it stands right below it. That lamp
        // therefore has to be placed first, in the row above.
        td3Receive.setBounds (td3ControllerMode.getX(), row.getY(), td3Receive.inlineWidth(), row.getHeight());
    }
    left.gap (2);
    td3Note.setBounds (left.take (20));
    divider (left);

    tb03Heading.setBounds (left.take (20));
    left.gap (4);
    captioned (left.take (26), tb03InCaption, tb03InBox);
    left.gap (6);
    captioned (left.take (26), tb03OutCaption, tb03OutBox);
    left.gap (6);
    {
        auto row = left.take (24);
        skip (row, captionWidth);
        lampCell (row, tb03SendPattern);
        skip (row, 12);
        lampCell (row, tb03ControllerMode);
    }
    // Without the clock lamp nothing else uses this row, so it is left out whole and the sections
    // below move up by 30 px, the 6 px gap and the 24 px row.
    if (tb03ClockOut.isVisible())
    {
        left.gap (6);
        auto row = left.take (24);
        skip (row, captionWidth);
        lampCell (row, tb03ClockOut);
    }
    left.gap (2);
    tb03Note.setBounds (left.take (18));
    divider (left);

    clockHeading.setBounds (left.take (20));
    left.gap (4);
    {
        // In a DAW the controls of this row and the key below are hidden but are still given their
        // places, so the clock note stays at the same distance from its heading.
        auto row = left.take (26);
        lampCell (row, sendClockLamp);
        skip (row, 12);
        // The delay box is cut from the right before the caption is placed, so the caption gets
        // whatever is left between the lamp and the box.
        delay.setBounds (row.removeFromRight (juce::jmin (120, row.getWidth())));
        delayCaption.setBounds (row);
    }
    left.gap (6);
    clockToKey.setBounds (left.take (24));
    left.gap (2);
    clockNote.setBounds (left.take (18));
    rules.push_back ({ 370, 8, 1, h });

    Column right { { 380, 8, juce::jmax (0, getWidth() - 390), h } };
    patternOutHeading.setBounds (right.take (20));
    right.gap (4);
    {
        auto row = right.take (26);
        lampCell (row, midiOutLamp);
    }
    right.gap (6);
    captioned (right.take (26), patternPortCaption, patternPortBox);
    right.gap (6);
    captioned (right.take (26), patternChannelCaption, patternChannelBox);
    right.gap (6);
    captioned (right.take (26), styleCaption, styleBox);
    divider (right);

    incomingHeading.setBounds (right.take (20));
    right.gap (4);
    captioned (right.take (26), notesPortCaption, notesInBox);
    right.gap (6);
    captioned (right.take (26), notesChannelCaption, notesChannelBox);
    right.gap (6);
    captioned (right.take (26), notesModeCaption, notesModeBox);
    divider (right);

    controllerHeading.setBounds (right.take (20));
    right.gap (4);
    captioned (right.take (26), controllerPortCaption, controllerInBox);
    right.gap (6);
    captioned (right.take (26), controllerChannelCaption, controllerChannelBox);
    right.gap (6);
    {
        auto row = right.take (26);
        midiMapKey.setBounds (row.removeFromLeft (juce::jmin (110, row.getWidth())));
        skip (row, 8);
        // The count takes the width left over by the key and the space: in a right column of 350
        // px that is 350 - 110 - 8 = 232 px.
        mappedCount.setBounds (row);
    }
}
