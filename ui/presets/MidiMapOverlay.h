#pragma once

// The MIDI map mode of the main window: a layer over the whole window that
// dims it, marks every learnable control with its mapping, and lets the user
// map many controls in a row. A click on a control starts learning it (the
// next controller moved is bound to it; a second click stops); a right-click
// forgets its mapping. A bar across the top holds a title, a live line about
// the controller input and the last CC received, and the keys "presets...",
// "export...", "import...", "clear all" and "done". Escape stops a running
// learn, or leaves the mode.
//
// The keys act on the whole map: ready-made controller maps and the user's
// saved ones (".klvnmap" files in Documents/Kelvane/MIDI maps), export and
// import of a map file, and clearing (MidiMapFiles.cpp).
//
// Learning, binding and the map belong to the processor: the overlay only
// starts and stops learns and hands edited copies of the map back, and
// follows the processor's change messages. Every later answer (menu, dialog,
// file chooser) reaches it through a safe pointer and does nothing once it is
// gone. Message thread only; the processor outlives the overlay.

#include "state/MidiMap.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KelvaneAudioProcessor;

class MidiMapOverlay final : public juce::Component,
                             public juce::ChangeListener,
                             public juce::Timer
{
public:
    /** The orange of a control being learnt. */
    static inline const juce::Colour learnColour { 0xffff8a24 };
    static inline const juce::Colour barColour { 0xf0202125 };
    /** What the map lays over the window. */
    static inline const juce::Colour dimColour { 0x59000000 };

    MidiMapOverlay (KelvaneAudioProcessor&, juce::Component& root);
    ~MidiMapOverlay() override;

    /** What finishing the mode runs; the main window destroys the overlay. */
    std::function<void()> onClose;

    /** One learnable control as the overlay shows it. */
    struct Target
    {
        juce::String target;
        juce::String name;
        juce::Rectangle<int> bounds; ///< in the overlay's coordinates
    };

    /** Ends the mode: stops a learn and runs onClose on a later turn of the
        message loop. */
    void close();

    /** The showing learnable controls of root that reach below the bar, in
        collect order. */
    std::vector<Target> targets() const;

    /** The smallest target under a point; the earlier one on equal areas. */
    std::optional<Target> targetAt (juce::Point<int>) const;

    /** The text of the input line: the controller input, the other devices
        the mappings listen to, and the last CC, as it reads at nowMs (the
        framework's millisecond counter). */
    static juce::String inputLineText (const KelvaneAudioProcessor&, juce::uint32 nowMs);

    /** Rewrites the input line when its text changed. */
    void updateInputLine();

    /** A binding's badge: "CC 74", "CC 74 ch2", "CC 74 ch2 @ MyControl.". */
    static juce::String bindingLabel (const zarn::MidiBinding&);

    //==============================================================================
    // The whole map (MidiMapFiles.cpp)

    /** Menu ids of the presets menu. Factory maps take 1, 2, ...; the
        user's files take firstFileId and up, so that no number of files
        reaches the two commands. */
    enum PresetsMenuId
    {
        saveAsPresetId = 900,
        showFolderId = 901,
        firstFileId = 1000
    };

    /** The presets menu with copies of what its answer needs. */
    struct PresetsMenu
    {
        juce::PopupMenu menu;
        std::vector<zarn::MidiMap::Preset> factory;
        juce::Array<juce::File> files;
        juce::File folder;
    };

    [[nodiscard]] PresetsMenu buildPresetsMenu() const;
    void presetsMenuAnswer (int id, const PresetsMenu&);

    /** The "presets..." key: the menu of ready-made and saved maps. */
    void showPresets();
    /** Asks which MIDI input the controller is on and, on "Use it", puts the
        preset's map (devices emptied) and that input in force. */
    void usePreset (const juce::String& name,
                    const zarn::MidiMap& map,
                    const juce::String& description,
                    const juce::String& port,
                    const juce::String& portName);
    /** Asks a name and saves the map with the controller input as a preset. */
    void savePreset();
    /** Asks, then empties the map; nothing for an empty map. */
    void clearAll();
    /** The file chooser of "export..." and "import...". */
    void exportMap();
    void importMap();
    /** What the choosers do with the chosen file. */
    void exportTo (const juce::File& chosen);
    void importFrom (const juce::File& file);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    void writePreset (const juce::File& file, const juce::String& name);
    void writeExport (const juce::File& file);
    void useChoice (int key, int choice, const juce::String& name, const zarn::MidiMap& map, const juce::Array<juce::MidiDeviceInfo>& inputs);
    void tell (const juce::String& title, const juce::String& message);

    KelvaneAudioProcessor& processor;
    juce::Component& root;

public:
    /** The top bar, set by resized. */
    juce::Rectangle<int> bar;
    juce::Label title;
    juce::Label inputLine;
    juce::TextButton doneKey { "done" };
    juce::TextButton exportKey { "export..." };
    juce::TextButton importKey { "import..." };
    juce::TextButton clearKey { "clear all" };
    juce::TextButton presetsKey { "presets..." };
    /** The chooser of the last import or export; a new one replaces it. */
    std::unique_ptr<juce::FileChooser> chooser;
    /** Blink phase of the learn highlight, flipped every 400 ms. */
    bool blink = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapOverlay)
};
