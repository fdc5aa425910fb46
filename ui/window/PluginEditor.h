#pragma once

// KelvaneAudioProcessorEditor: the one main window of an instance, in the
// application and in the plug-in alike. It owns every page of the instance as
// a direct child (title, brand mark and subtitle, the preset bar and options
// key in the top bar; the synth panel and monitor strip, or the plug-in's MIDI
// output panel, in the second row; the pattern page below; the MIDI-learn
// layer over everything), paints the panel in the user's panel colour, owns
// the overlays (effects, pedalboard, sound model, MIDI map, About; at most one
// of the first three at a time), answers Escape, Space and Ctrl+Z, moves its
// controls when a mapped controller addresses a "ui:" target, and carries the
// options menu and the sharing of MIDI mappings between instances. Escape also
// stops a MIDI learn, and the keys 1, 2, 3 and Escape answer the pattern page's
// scale question while it shows.
//
// While a panel lies over the window (a dialog, the About panel, the MIDI map,
// a sound overlay), the keys are that panel's: it holds the keyboard focus
// wherever the focus would otherwise land in the window (a text box opened
// above a sound overlay aside, while it is typed in), a key that reaches the
// window goes to it, and nothing under it (the roll, the memory grid, the
// transport, the window's own Space and Ctrl+Z) takes a key. Ctrl keys the
// panel leaves go on to the menu bar (Ctrl+Q) or the host.
//
// Pages reach the overlay services by finding the window up their parent
// chain. The processor outlives the window.
//
// Message thread only.

#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "ui/kit/KnobEdgeDrag.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/window/HostMenuKeys.h"
#include "ui/window/WindowPages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AboutPanel;

class KelvaneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          public juce::ChangeListener,
                                          public KelvaneAudioProcessor::MidiControlListener,
                                          public juce::Timer,
                                          public juce::TooltipClient
{
    /** Set as the window begins to go: the pages and overlays that leave it
        then move no focus and no dim. First of the members, so that it
        outlasts the others. */
    bool closingDown = false;

public:
    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 904;
    static constexpr int minWidth = 1100;
    static constexpr int minHeight = 824;
    static constexpr int maxWidth = 2400;
    static constexpr int maxHeight = 1800;
    /** Sound overlays begin this far below the pattern page's top. */
    static constexpr int overlayOffset = 84;

    explicit KelvaneAudioProcessorEditor (KelvaneAudioProcessor&);
    ~KelvaneAudioProcessorEditor() override;

    /** The processor's editor factory (KelvaneAudioProcessor::setEditorFactory). */
    static juce::AudioProcessorEditor* create (KelvaneAudioProcessor& p) { return new KelvaneAudioProcessorEditor (p); }

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void midiControl (const juce::String& target, float value, bool pressed) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;
    /** The window gets the focus back after a menu or another program had it:
        a panel over it takes it on, so that Escape and Return answer it. */
    void focusGained (FocusChangeType) override;
    /** The focus came into the window from elsewhere (the desktop window was
        activated again and gave it back to the roll, say): a panel over the
        window takes it. */
    void focusOfChildComponentChanged (FocusChangeType) override;
    /** A dialog or panel came or went: the dim over the MIDI map's header
        follows, and a panel on top takes the keys. */
    void childrenChanged() override;

    /** Takes the processor's panel colour into the property "zarnPanelColour"
        and repaints when it changed. */
    void applyPanelColour();

    //==============================================================================
    // Overlays

    /** Toggles the effects overlay (the monitor strip's fx lamp). */
    void showEffects();
    void hideEffects();
    /** Toggles the pedalboard overlay (the pedals lamp); nothing without a
        pedal engine. */
    void showPedalboard();
    /** Closes the pedalboard overlay when open. */
    void closePedalboard();
    /** Toggles the sound-model overlay. */
    void showSoundModel();
    void hideSoundModel();
    /** Brings c to the front under the dim, the MIDI map and the About panel,
        and gives it the keyboard focus. */
    void raiseOverlaysAbove (juce::Component& c);
    /** Shows or hides the dim above the sound overlays and places its
        spotlight on the control that opened the one now open; dims the MIDI
        map's header while a dialog or the About panel lies over the map. */
    void updateTopDim();
    /** Opens the MIDI map over the whole window; nothing when open. */
    void showMidiMap();
    /** Opens the About panel; nothing when open. */
    void showAbout();

    /** The panel that lies over the window and whose keys they are: the
        top-most of the dialogs, the About panel, the MIDI map and the sound
        overlays; null when none is open. */
    juce::Component* panelOnTop() const;
    /** While a panel lies over the window, gives it the keyboard focus when
        the focus lies elsewhere in the window (a dialog's text field when it
        has one). Nothing when the focus is in the panel, outside the window
        (another window, a file chooser), or in a text box opened above a
        sound overlay, until its typing ends. */
    void keysToPanel();

    //==============================================================================
    // Options menu and mapping sharing

    juce::PopupMenu buildOptionsMenu();
    void menuResult (int id);
    /** Shares, keeps or asks about mapping edits not handled yet. */
    void checkMappingEdits();
    void askWhereMappingsApply();

    //==============================================================================
    /** The layer that darkens everything above an open sound overlay except a
        spotlight on the control that opened it. Takes no clicks. */
    class TopDim final : public juce::Component
    {
    public:
        TopDim();
        ~TopDim() override;
        void paint (juce::Graphics&) override;

        /** In the dim's own coordinates; empty for none. */
        juce::Rectangle<int> spot;
        /** What the dim lays over what lies under it. */
        juce::Colour shade { 0x9e000000 };
    };

    /** Every 300 ms while mapping edits wait to be shared (started by the
        change message that comes with an edit), looks for them; stops once
        none waits. */
    class MappingWatch final : public juce::Timer
    {
    public:
        explicit MappingWatch (KelvaneAudioProcessorEditor& w) : window (w) {}
        void timerCallback() override
        {
            window.checkMappingEdits();
            if (window.audioProcessor.mappingEditCount == seenMappingEdits)
                stopTimer();
        }

        int seenMappingEdits = 0;

    private:
        KelvaneAudioProcessorEditor& window;
    };

    /** Keeps the keys with the window: whenever the keyboard focus lands on
        nothing or on a component that holds the window (the standalone
        window, a host's view) while the window's desktop window is the
        active one, the window takes it, so that Space, Ctrl+Z and Escape work
        from the first moment, after clicks on keys that take no focus, and
        once typing in a text box has ended. A key that reaches the desktop
        window while nothing in it has the focus (after a popup menu's window
        went, say) is the window's as well. Where the focus lies inside the
        window (a text box being typed in, the roll, a dialog), or in another
        window, it stays there. */
    class KeysHome final : private juce::FocusChangeListener,
                           private juce::KeyListener
    {
    public:
        explicit KeysHome (KelvaneAudioProcessorEditor& w);
        ~KeysHome() override;

        /** Gives the window the keys when nobody within its desktop window
            has them; nothing otherwise. */
        void takeUnclaimedKeys();
        /** Listens on the window's current desktop window (its top-level
            component) for the keys that nobody in it takes. */
        void followTopLevel();

    private:
        /** Also where the focus moved within the window while a panel lies
            over it (a click through the dim onto the memory grid): the
            panel takes it back. */
        void globalFocusChanged (juce::Component*) override
        {
            takeUnclaimedKeys();
            window.keysToPanel();
        }
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        /** Whether the focus lies with nobody in the window's desktop window
            but the components that hold the window. */
        bool unclaimed() const;

        KelvaneAudioProcessorEditor& window;
        juce::WeakReference<juce::Component> topLevel;
    };

    /** Once, 300 ms after the window opens: the questions that wait until it
        has settled on the screen (dropped when it is not showing then). A
        member, so that it goes with the window. */
    class SettledQuestions final : public juce::Timer
    {
    public:
        explicit SettledQuestions (KelvaneAudioProcessorEditor& w) : window (w) {}
        void timerCallback() override;

    private:
        KelvaneAudioProcessorEditor& window;
    };

    //==============================================================================
    // Members, in construction order. Pages and tests read them.

    juce::SharedResourcePointer<PanelLookAndFeelInstall> lookAndFeelInstall;
    KelvaneAudioProcessor& audioProcessor;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    /** Where the brand mark is drawn; empty until the first layout. */
    juce::Rectangle<int> brandArea;
    juce::TextButton optionsKey { "options" };

    SynthPanelPage synthPanel { audioProcessor };
    MonitorStripPage monitorStrip { audioProcessor };
    /** The plug-in's MIDI output panel; empty in the application. */
    std::unique_ptr<MidiOutPanelPage> midiOutPanel;
    PatternEditorPage patternEditor { audioProcessor };
    PresetBarPage presetBar { audioProcessor, patternEditor };
    /** y of the engraved rule under the top bar; 0 until the first layout. */
    int topRuleY = 0;
    MidiLearnCatcherPage learnCatcher { audioProcessor, *this };

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<AboutPanel> aboutPanel;
    std::unique_ptr<MidiMapOverlayPage> midiMapOverlay;
    std::unique_ptr<PedalboardOverlayPage> pedalboardOverlay;
    std::unique_ptr<EffectsOverlayPage> effectsOverlay;
    std::unique_ptr<SoundModelOverlayPage> soundModelOverlay;
    TopDim topDim;
    /** The dim over the MIDI map's header while a dialog or the About panel
        lies over the map: the header's keys are as dim as the rest of the
        window under the map (the map's own shade). */
    TopDim mapHeaderDim;
    KnobEdgeDrag knobEdgeDrag;
    MappingWatch mappingWatch { *this };
    SettledQuestions settledQuestions { *this };
    KeysHome keysHome { *this };

    /** The slider a mapped controller is moving, and when it last got a
        value (millisecond counter). */
    juce::WeakReference<juce::Component> midiSlider;
    juce::uint32 midiSliderLastMs = 0;

    juce::SharedResourcePointer<KelvaneAudioProcessor::PanelColourNews> panelColourNews;
    zarn::host::MenuBarKeys menuBarKeys;
    juce::WeakReference<juce::Component> menuBarKeysHost;

private:
    /** Whether the application's preview synth, sound overlays and Sound menu
        exist: not in the plug-in. */
    bool hasSoundPages() const;
    /** The bounds of a sound overlay: the window's width, from 84 px below
        the pattern page's top to the bottom. */
    juce::Rectangle<int> soundOverlayBounds() const;
    void placeSoundOverlay (juce::Component& overlay);
    /** Deletes an overlay; when it held the keyboard focus, the window takes
        it back. */
    template <typename Overlay>
    void closeOverlay (std::unique_ptr<Overlay>& slot);
    /** Places the dim over the MIDI map's header (updateTopDim). */
    void placeMapHeaderDim();
    /** Set while the dims are placed: their own moves among the children
        change nothing further. */
    bool placingDims = false;
    /** The keys of the pattern page's scale question while it shows (1, 2,
        3, Escape); answers whether the key was used. */
    bool answerScaleQuestion (const juce::KeyPress&);
    /** The title, subtitle and brand mark: a click there opens About. */
    bool onAboutTrigger (juce::Point<int> p) const;
    void showOptionsMenu();
    /** Tells the user once when a saved state the host (or the application
        at its start) handed over could not be read, and whether the session
        shown is a fresh one or the one the instance had. */
    void tellRestoreProblem();
    /** Shows the notices on the program's files since the window last said
        so (files kept aside, files that could not be, files a newer version
        wrote; none: no dialog), one dialog per title, then calls `then` (at
        once when there is nothing to show). */
    void tellKeptFiles (std::function<void()> then = {});
    void tellFileNotices (std::vector<zarn::folders::FileNotice>, std::function<void()> then);
    void setTooltipsShown (bool shown);
    void setPanelColour (juce::uint32 argb);
    void toggleSharedColour();
    void askToSaveToolDefaults();
    void askToForgetToolDefaults();
    void openManual();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneAudioProcessorEditor)
};
