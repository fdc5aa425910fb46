#pragma once

// MidiPorts: the unit strip's "midi" flyout, the one place where the user
// chooses every MIDI port and routing switch of the instance: the TD-3-MO's
// input and output, the TB-03's ports and routing, MIDI clock out with its
// delay and extra outputs, the port, channel and style of the pattern's MIDI
// notes, the input, channel and mode of incoming notes, and the MIDI
// controller's input and channel beside the key that opens the MIDI map.
//
// It keeps nothing of its own: every choice goes at once into the session
// (under the session lock, followed by the host-dirty notice), a parameter or
// a processor operation, and every box is filled from the session, the
// parameters and the device lists, without notification, so that showing a
// value never acts as a choice. It refills itself on every change message of
// the device controller. In a DAW the rows that only make sense in the
// application are disabled or hidden, with a tooltip saying what to do there.
//
// Message thread only.

#include "ui/kit/LampButton.h"
#include "ui/unit/DeviceController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class MidiPorts final : public juce::Component,
                        public juce::ChangeListener
{
public:
    static constexpr int width = 761;
    static constexpr int applicationHeight = 518;
    static constexpr int dawHeight = 488;

    /** Item id of a port chosen in the session but not present. */
    static constexpr int notConnectedId = 9999;
    /** Channel boxes: ids 1-16 the channels, 17 every channel. */
    static constexpr int omniId = 17;

    MidiPorts (DeviceController&, KelvaneAudioProcessor&, std::function<void()> showMidiMap);
    ~MidiPorts() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The TD-3-MO boxes, from the controller's lists; enabled while the
        controller is idle. */
    void fill();
    void fillTb03();
    void fillController();
    void fillPatternPort();
    /** The other-outputs clock key's text, then updateMachineClocks(). */
    void updateClockTo();
    /** The two machines' "clock out" lamps, from the clock targets. */
    void updateMachineClocks();

    /** The menu of further clock outputs; `entries` receives what each item
        id (counted from 1) stands for. */
    [[nodiscard]] juce::PopupMenu buildClockMenu (std::vector<zarn::SessionState::ClockTarget>& entries) const;
    /** Shows the clock menu at the clock key; it comes back after each
        choice until dismissed. */
    void showClockMenu();
    /** Adds ("on") or removes a machine's own output as a clock target; a
        target switched on also switches MIDI clock out on. */
    void setMachineClock (const juce::String& identifier, const juce::String& name, bool on);

    /** Fills a channel box: omni (id 17) first, then channels 1-16, the
        stored channel (0 = omni) selected. */
    static void fillChannelBox (juce::ComboBox& box, int channel);

    //==============================================================================
    DeviceController& controller;
    KelvaneAudioProcessor& processor;
    bool fillingController = false;
    bool fillingPatternPort = false;
    std::vector<juce::Rectangle<int>> rules;

    juce::Label tb03Heading;
    juce::Label tb03InCaption, tb03OutCaption;
    juce::Label tb03Note;
    juce::ComboBox tb03InBox, tb03OutBox;
    LampButton td3SendPattern { "send pattern" };
    LampButton tb03SendPattern { "send pattern" };
    LampButton tb03ControllerMode { "controller mode" };
    LampButton td3ControllerMode { "controller mode" };
    LampButton td3Receive { "receive from\nTB-03" };
    LampButton td3ClockOut { "clock out" };
    LampButton tb03ClockOut { "clock out" };
    juce::TextButton clockToKey;
    bool fillingTb03 = false;

    juce::Label controllerPortCaption, patternPortCaption, patternChannelCaption, notesModeCaption,
        notesPortCaption, notesChannelCaption, controllerChannelCaption;
    juce::Label clockHeading, patternOutHeading, incomingHeading;
    juce::ComboBox controllerInBox, patternPortBox, patternChannelBox, notesModeBox, notesInBox,
        notesChannelBox, controllerChannelBox;
    LampButton midiOutLamp { "send pattern data as realtime midi" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> midiOutAttachment;
    juce::Label styleCaption;
    juce::ComboBox styleBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> styleAttachment;
    std::function<void()> showMidiMap;

    juce::Label td3Heading, controllerHeading, td3InCaption, td3OutCaption, td3Note, delayCaption,
        clockNote, mappedCount;
    juce::TextButton midiMapKey { "MIDI map..." };
    LampButton sendClockLamp { "send clock" };
    juce::Slider delay;
    juce::ComboBox td3InBox, td3OutBox;
    juce::TextButton rescanKey { "rescan" };

private:
    bool inDaw() const;
    bool controllerIdle() const;
    void markDirty();

    void build();
    void buildTd3Section();
    void buildTb03Section();
    void buildClockSection();
    void buildPatternOutSection();
    void buildIncomingSection();
    void buildControllerSection();

    void td3PortChosen (bool isInput);
    void rescan();
    void routingSwitched (bool zarn::SessionSetup::*field, LampButton& lamp);
    void tb03InputChosen();
    void tb03OutputChosen();
    void delayChanged();
    void controllerInputChosen();
    void notesInputChosen();
    void channelChosen (juce::ComboBox& box, bool isController);
    void patternPortChosen();
    void patternChannelChosen();
    void modeChosen();
    void openMidiMap();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPorts)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPorts)
};
