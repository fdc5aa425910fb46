#pragma once

// The transport strip of the pattern page: play, pause and stop, the record
// key with its mode (pass, ovdb, step) and the badge that counts a take, and
// the tempo with its - and + keys.
//
// Two modes, chosen by the processor's wrapper type: in the application (or
// without a wrapper) the pattern runs on the processor's own clock at the
// parameter "tempo", which the slider edits; inside a host the tempo is the
// host's and the slider only shows it, and "playPattern" (daw sync) decides
// whether the pattern follows the host's play and stop.
//
// The bar keeps no transport state of its own: its keys write the processor's
// pattern transport and recording state and re-read them at once, and so does
// every change message of the processor (which also brings what the audio
// thread changed: the host's transport and tempo) and every change of "daw
// sync"; nothing is read while nothing changes. At the end of a pass
// recording it hands the kept passes to `onRecorded`. When play is pressed
// (here, by Space or by a controller) while the application has no running
// audio device, a note at the play key says why nothing moves.
//
// Message thread only. The processor outlives the bar.

#include "core/domain/Pattern.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class KelvaneAudioProcessor;

class TransportBar final : public juce::Component,
                           public juce::ChangeListener
{
public:
    /** A transport key drawn with its glyph; lit (lampOn) while toggled on. */
    class TransportKey final : public juce::Button
    {
    public:
        enum Glyph : int
        {
            play = 0,
            pause = 1,
            stop = 2,
            record = 3
        };

        TransportKey (const juce::String& name, Glyph);

        const int glyph;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** The badge over the mode key while recording: passes, notes or the
        next step. It takes no clicks. */
    class RecordCount final : public juce::Component
    {
    public:
        RecordCount();

        juce::String text;

        void paint (juce::Graphics&) override;
    };

    /** The note at the play key while nothing plays for want of an audio
        device: a card under the bar, its arrow up at the play key. It takes
        no clicks, and the next press anywhere takes it away. */
    class NoAudioNote final : public juce::Component
    {
    public:
        NoAudioNote();
        ~NoAudioNote() override;

        /** Shows it in its parent below `bar`, pointing at `key` (both in the
            parent's coordinates), within the parent's bounds. */
        void showBelow (juce::Rectangle<int> bar, juce::Rectangle<int> key);

        void paint (juce::Graphics&) override;
        /** Every press on the desktop: it listens to all of them. */
        void mouseDown (const juce::MouseEvent&) override { setVisible (false); }

        juce::String text;

    private:
        juce::TextLayout layout;
        float arrowX = 0.0f;
    };

    explicit TransportBar (KelvaneAudioProcessor&);
    ~TransportBar() override;

    /** Told the kept passes when a pass recording stops (also when none). */
    std::function<void (std::vector<zarn::domain::Pattern>)> onRecorded;

    /** Re-reads the processor; the keys call it at once after a change, and
        every change message of the processor and change of "daw sync"
        brings it. */
    void timerCallback();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** Internal clock (false) or the host's tempo (true); only a change of
        mode does anything. */
    void updateTempoMode (bool hostMode);
    /** The record-mode menu at the mode key. */
    void showRecordModeMenu();

    void resized() override;

private:
    void record();
    void stepTempo (int direction);
    /** Shows the note at the play key when the transport went to play while
        no audio device runs; takes it away when it leaves play. */
    void sayWhyNothingPlays (int transport);
    bool internalClock() const;
    bool followsHost() const;

public:
    KelvaneAudioProcessor& processor;

    TransportKey playKey { "play", TransportKey::play };
    TransportKey pauseKey { "pause", TransportKey::pause };
    TransportKey stopKey { "stop", TransportKey::stop };
    TransportKey recordKey { "record", TransportKey::record };
    juce::TextButton modeKey { "mode" };
    RecordCount recordCount;

private:
    int lastRecordState = -1;

public:
    juce::TextButton tempoDownKey { "-" };
    juce::TextButton tempoUpKey { "+" };
    juce::Slider tempoSlider { juce::Slider::LinearBar, juce::Slider::TextBoxLeft };
    /** The note at the play key while nothing plays for want of an audio
        device; a child of the main window while shown, gone on a click. */
    std::unique_ptr<NoAudioNote> noAudioNote;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> tempoAttachment;
    std::unique_ptr<juce::ParameterAttachment> syncWatch;
    int lastTransport = -1;
    int lastHostMode = -1;
    double lastHostTempo = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
