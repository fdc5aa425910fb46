#pragma once

// KelvaneAudioProcessor: the one object of an instance that owns all state:
// the session (ports, mappings and tool settings) and its 64 memory slots
// with their undo histories (each slot one value in the slot bank, through
// which every read and write of a slot goes), the parameter tree, the link
// to the unit and the MIDI senders, and the hand-offs between the message
// thread, the audio thread and the MIDI threads.
//
// Threads:
// - message thread: construction, destruction and every public operation
//   unless its comment says otherwise; the pages reach the processor only
//   through these operations and follow it through its change messages. A
//   host may construct and destroy an instance on a thread of its own: the
//   destructor then holds the message thread still until every member is
//   gone (its timers, notices, listeners and the pump run there).
// - audio thread: prepareToPlay / processBlock / releaseResources (the
//   framework never runs two of them at once). It takes no lock and
//   allocates nothing; it sees the session only through the hand-offs below.
// - any thread: getStateInformation / setStateInformation (a host may save and
//   restore from its own threads; both take the session lock, never on the
//   audio thread).
//
// The session lock is recursive and guards the session, the slots and the
// histories; it is held only for a copy or a change and released before an
// operation calls another that sends notices.
//
// The same class serves the standalone application and the MIDI-effect
// plug-in; the shell that creates it says which (Deliverable). Whether it
// runs standalone or inside a host is read from the framework's wrapper type.

#include "core/device/ClockSender.h"
#include "core/device/DeviceConnection.h"
#include "core/device/PatternPortSender.h"
#include "core/device/TransportSnapshot.h"
#include "core/domain/PatternHistory.h"
#include "core/events/Doorbell.h"
#include "core/events/LoopTimer.h"
#include "core/events/MessageThreadHold.h"
#include "core/files/SeqFile.h"
#include "core/protocol/Td3Dump.h"
#include "engine/Delay.h"
#include "engine/Effects.h"
#include "engine/Equaliser.h"
#include "engine/KickDrum.h"
#include "engine/ParameterReader.h"
#include "engine/PreviewEngine.h"
#include "engine/presets/Preset.h"
#include "engine/seq/BeatClock.h"
#include "engine/seq/HostClock.h"
#include "engine/seq/Sequencer.h"
#include "engine/stomp/Rig.h"
#include "processor/HandOffs.h"
#include "state/Log.h"
#include "state/SessionState.h"
#include "state/SettingsFile.h"
#include "state/SlotBank.h"
#include "state/UserScales.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KelvaneAudioProcessor final : public juce::AudioProcessor,
                                    public juce::ChangeBroadcaster
{
public:
    enum class Deliverable
    {
        application,
        plugin
    };

    /** The transport command the transport keys give: 0 stop, 1 pause, 2 play. */
    enum class PatternTransport : int
    {
        stop = 0,
        pause = 1,
        play = 2
    };

    /** How a slot that waits for its root is settled. */
    enum class UnsetScaleAnswer : int
    {
        originalRoot = 0, ///< the notes were written on a given root
        ignoreRoot = 1, ///< keep the notes in their key, fit them to the scale
        ignoreAll = 2 ///< leave every note where it is
    };

    /** One of the user's own scales: a name and a 12-bit degree set (1-4095)
        relative to the root. */
    using UserScale = zarn::UserScale;

    /** Told on the message thread when a mapped controller moves a "ui:"
        target; the main window implements it. */
    class MidiControlListener
    {
    public:
        virtual ~MidiControlListener() = default;
        virtual void midiControl (const juce::String& target, float value, bool pressed) = 0;
    };

    /** An entry of the CC queue (MIDI input threads to the pump). Source 1 is
        the controller input, 2 and up one per extra controller input,
        tb03Source the TB-03 input; number 255 marks a note-on. */
    struct CtrlEvent
    {
        static constexpr int tb03Source = 1048576;
        static constexpr int noteOnMark = 255;

        int source = 0;
        int channel = 0;
        int number = 0;
        int value = 0;
    };

    /** An entry of the host-CC queue (audio thread to the pump). */
    struct CcEvent
    {
        int channel = 0; // 1-16
        int controller = 0;
        int value = 0;
        bool applied = false; // a CC route already moved the parameter
    };

    /** An entry of the recording queue (audio thread to the pump). */
    struct RecEvent
    {
        static constexpr std::uint8_t noteOn = 0;
        static constexpr std::uint8_t noteOff = 1;
        static constexpr std::uint8_t passMark = 2;

        std::uint8_t kind = noteOn;
        std::uint8_t flag = 0; // 1 for notes; for a pass mark 1 when the pass was complete
        int pass = 0;
        double position = 0.0; // within the pattern, in steps
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
    };

    /** The process-wide broadcaster of a mapping one instance shares with the
        others: its XML text and the processor that shared it. */
    struct MappingNews final : juce::ChangeBroadcaster
    {
        juce::String text;
        const KelvaneAudioProcessor* sender = nullptr;
    };

    /** The process-wide news that the panel colour changed. */
    struct PanelColourNews final : juce::ChangeBroadcaster
    {
    };

    /** The asynchronous notice that tells the host its saved state changed
        although no parameter moved. */
    class HostDirty final : public juce::AsyncUpdater
    {
    public:
        explicit HostDirty (KelvaneAudioProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;

        /** Tells the host as triggerAsyncUpdate does, for a change the user
            made: from then on a state the host handed over that could not be
            read is no longer given back in place of the instance's own. */
        void userChange();

    private:
        KelvaneAudioProcessor& owner;
    };

    /** The message-thread pump. It runs when something is left for it (the
        audio thread, a MIDI input, a parameter change or a change of the
        session rings its doorbell), every 20 ms while a duty waits on time
        (a learn candidate, an open host gesture, a parameter notice or a
        host notice held back), and every 3 s to watch the ports; otherwise
        it sleeps. It never runs more often than every 20 ms. */
    class CcPump final
    {
    public:
        static constexpr int busyMs = 20;
        static constexpr int idleMs = 3000;

        explicit CcPump (KelvaneAudioProcessor&);

        /** Starts pumping (the processor's constructor, last). */
        void start();
        /** Stops for good: no more runs, rings do nothing (the destructor;
            tests that run the pump themselves). */
        void stop();
        /** Something waits for the pump. Any thread; real-time safe. */
        void wake() noexcept;
        /** One run now, then the next as the duties say. */
        void timerCallback();

        /** The period it runs at now: busyMs, idleMs, or 0 when stopped. */
        int interval() const noexcept { return timer.getInterval(); }

    private:
        void rung();
        void scheduleNext();

        KelvaneAudioProcessor& owner;
        zarn::events::LoopTimer timer;
        zarn::events::Doorbell doorbell;
        double lastRunMs = -1.0e9;
        bool running = false;
    };

    /** What the mappings listen to besides the host's input: the bindings,
        the controller input (identifier and shown name; empty = none) and its
        channel (0 any, 1-16). Also the text of the shared mapping file. */
    struct MappingSetup
    {
        std::vector<zarn::MidiBinding> bindings;
        juce::String portName;
        juce::String port;
        int channel = 0;

        /** The <MappingSetup port portName channel> document with the MIDI
            map as its one child, in the framework's layout with CR LF,
            through the program's XML writer. */
        [[nodiscard]] juce::String toXmlString() const;

        /** Reads a shared mapping text: nothing for an empty text, one that is
            not XML or has another root, and (with a log line) one whose map
            is refused. The channel is held to 0-16. */
        [[nodiscard]] static std::optional<MappingSetup> fromXmlString (const juce::String& text);

        /** Reads the shared mapping file as fromXmlString reads a text, from
            the file's bytes: nothing also for a missing file, one larger
            than 1 MB, or one whose text is not UTF-8; then `why`, when
            given, says why. */
        [[nodiscard]] static std::optional<MappingSetup> fromXmlFile (const juce::File& file, juce::String* why = nullptr);

        bool operator== (const MappingSetup&) const = default;
    };

    /** Where a shared mapping goes ("mappingShareChoice"). */
    enum class MappingShare : int
    {
        ask = -1, ///< also a missing setting or any other value
        everyInstance = 0, ///< every open instance and new ones
        newInstances = 1,
        thisOnly = 2
    };

    /** The last controller change that reached the mappings, for the MIDI
        map page. */
    struct LastControlChange
    {
        int channel = 0; // 1-16
        int cc = 0;
        int value = 0;
        juce::uint32 time = 0; // the framework's millisecond counter, at least 1; 0 = none yet
        juce::String source; // the device's name, or "DAW track"
        bool ignoredAsNotes = false; // a learn refused it: its input plays notes
    };

    /** One device the mappings listen to, as the MIDI map page lists it. */
    struct PortStatus
    {
        juce::String identifier;
        juce::String name;
        bool open = false;

        bool operator== (const PortStatus&) const = default;
    };

    /** What reopening the saved ports found: one line per saved unit port
        still not connected, and the lock-on report. */
    struct ReopenReport
    {
        juce::String problems;
        juce::String lockOn;
    };

    /** An entry of the slot-switch hand-off: switch to `slot` (-1: a request
        withdrawn) playing `pattern` at the end of the playing pattern. */
    struct SlotSwitch
    {
        int generation = 0;
        int slot = -1;
        zarn::domain::Pattern pattern = zarn::SessionState::restPattern();
    };

    static constexpr int numSlots = zarn::SlotBank::numSlots;
    static constexpr double fallbackSampleRate = 44100.0;
    /** How long a destructor on a host's thread waits for the message thread
        to stand still (as long as a sender's thread is given to stop): one
        that does not answer may be waiting for that very thread. */
    static constexpr int messageThreadPatienceMs = 2000;

    /** A unit lane: the playing pattern's notes to one unit through its
        sender (sender 3 for the TD-3-MO, sender 1 for the TB-03), one note at
        a time. Audio thread only. */
    struct MachineLane
    {
        zarn::device::PatternPortSender* sender = nullptr;
        bool isTb03 = false;
        bool active = false; // the lane sends this block
        int heldNote = -1;
        int heldChannel = 1;
        int pendingNote = -1; // a TB-03 slide's note-off, held back 20 ms
        int pendingChannel = 1;
        int pendingDue = 0; // samples from the start of the current block
        int lastCc102 = 0;
    };

    /** Ports are opened through `midi` (the system's by default; tests give
        simulated devices). Reads the settings file, the default calibration
        and the saved tool defaults; never fails. Every time the audio
        callback stamps and the senders read is on `time` (the framework's
        high-resolution millisecond counter by default; tests give a clock of
        their own). */
    explicit KelvaneAudioProcessor (Deliverable = Deliverable::application,
                                    std::shared_ptr<zarn::device::MidiDeviceProvider> midi = zarn::device::defaultMidiDeviceProvider(),
                                    const zarn::device::TimeSource& time = zarn::device::systemTimeSource());
    ~KelvaneAudioProcessor() override;

    //==============================================================================
    // Host-facing

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    /** Whether the preview chain rests after the last block: nothing has
        sounded for a while (the voice idle, the tails of the distortion, EQ,
        delay, kick and pedals below hearing) and no setting has moved since,
        so that the callback leaves the chain's work out and writes silence
        until a note, the transport or a setting needs it again. Any thread. */
    [[nodiscard]] bool soundChainRests() const noexcept { return chainRests.load (std::memory_order_relaxed); }

    /** Whether the chain may come to rest (on by default; tests turn it off
        to compare with a chain that works on through the silence). Call
        while no callback runs. */
    void restOnSilence (bool allowed) noexcept;
    double getTailLengthSeconds() const override { return 0.05; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return kind == Deliverable::plugin; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** Makes the main window for a processor. The pages live above this
        layer, so the program's shell gives the factory before it creates a
        processor; without one, createEditor gives the framework's generic
        editor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (KelvaneAudioProcessor&);
    static void setEditorFactory (EditorFactory) noexcept;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    Deliverable deliverable() const noexcept { return kind; }

    /** Standalone: the standalone wrapper, or none (a test). */
    bool isStandalone() const noexcept;

    /** Why a saved state was not read. */
    struct RestoreProblem
    {
        /** What is wrong with the bytes, in words that follow the name of
            what held them: "is not Kelvane XML (bad magic number or
            unparseable)", "is a Kelvane state cut short: only ... are
            there", "is empty", or "cannot be used: " and the session
            reader's message (in the application, "Update Kelvane" in place
            of "Update the plugin"). Empty when nothing went wrong. */
        juce::String reason;

        /** True when the instance had no session of its own yet (a host
            restoring a project into a new instance, the application
            starting): it shows a fresh session and keeps the unread bytes,
            giving them back unchanged until the user changes something.
            False when it keeps the session it has, and nothing of the bytes. */
        bool kept = false;

        [[nodiscard]] bool isEmpty() const noexcept { return reason.isEmpty(); }
    };

    /** The problem of the state a host last handed over, given once (empty
        after that, and when the state read). Message thread. */
    RestoreProblem takeRestoreProblem();

    /** While the instance keeps the bytes of a state it could not read (kept
        is true), why they did not read: the application keeps the settings
        file they came from before it saves another session there. Empty
        otherwise. Message thread. */
    [[nodiscard]] RestoreProblem unreadStateKept() const;

    /** The application's "Load a saved state...": a state that reads replaces
        the whole session (every slot, the scales, the sound, the ports and
        the mappings) as one action of every slot: a step "Load saved state"
        in each, so that one undo in whichever slot gives the session back as
        it was, and a redo loads it again. A question still open, or a read on
        its way, belongs to the session replaced and writes nothing into the
        loaded one. A state that does not read changes nothing at all, keeps
        nothing of its bytes (also in an instance with no session of its own)
        and is not told by the window: the result says why instead (kept is
        false; empty when the state was loaded). Message thread. */
    [[nodiscard]] RestoreProblem loadSavedState (const void* data, int sizeInBytes);

    /** A saved state read without loading it: the session it holds, or
        nothing and why (in the words loadSavedState gives). */
    struct SavedStateRead
    {
        std::optional<zarn::SessionState> state;
        juce::String reason;
    };
    [[nodiscard]] SavedStateRead readSavedState (const void* data, int sizeInBytes) const;

    //==============================================================================
    // Sound presets, 303 model and calibration

    /** Sets the preset's parameters of its kind, each as one gesture, and its
        model switches unless the model is locked; it becomes the loaded preset.
        Returns "Not applied (unknown to this version): " and the ids left out,
        or an empty text. */
    juce::String loadPreset (const zarn::presets::Preset&);
    /** Whether a pedalboard parameter moved since a preset last set the
        board (any thread). */
    bool isBoardPresetChanged() const noexcept { return boardPresetChanged.load(); }
    /** The preset just saved becomes the loaded one, not modified. */
    void presetSaved (const zarn::presets::Preset&);
    /** Loads the previous (-1) or next (+1) preset of the loaded preset's
        kind, counted from where the preset bar shows the loaded one
        (zarn::presets::loadedIndex). A user preset whose file no longer reads
        is stepped past, on to the next one that does. Returns what was
        stepped past, one "<file's path>: <why>" a line; empty when nothing
        was. */
    juce::String stepPreset (int delta);
    /** Where the loaded sound preset stands in `list`, its kind's built-in
        presets followed by the user's (zarn::presets::loadedIndex with the
        session's preset name and file). Message thread. */
    [[nodiscard]] std::optional<int> loadedPresetIndex (const std::vector<zarn::presets::Preset>& list) const;
    /** Resets the chosen groups to their defaults. */
    void initSound (bool synth, bool effects, bool kick);
    void setFilter303 (bool on);
    void setFilter303Version (int version);
    void setDistortion303 (bool on);
    void setDistortionVoicing (int voicing);
    /** Puts the calibration in force (and saves it as the default calibration
        when asked). Returns why it was refused or not saved, or an empty
        text. */
    juce::String setCalibration (const zarn::Calibration&, bool saveAsDefault);

    //==============================================================================
    // Synth-or-MIDI exclusivity, parameters from the pages, panel colour

    /** With "synthOrMidiExclusive" on and both "previewOn" and "midiOut" on,
        switches off the one that was not switched on last. Nothing in the
        plug-in. */
    void applyExclusive (bool previewSwitchedOn);
    /** Sets a parameter (plain value) as one gesture; while the host renders
        offline or faster than real time, quietly, and the pump tells the host
        later. An unknown id does nothing. */
    void setParameterFromEditor (const char* id, float value);
    /** The panel colour in force, ARGB. Reloads the settings file. */
    std::uint32_t getPanelColour();

    //==============================================================================
    // The pump

    /** One run of the pump's queues, flags and watches (the pump calls it). */
    void drainControlChanges();
    /** Takes the recorded notes the audio thread queued and, while recording,
        writes them into the current pattern by the record mode. */
    void drainRecording();

    //==============================================================================
    // MIDI map and learn

    zarn::MidiMap getMidiMap() const;
    MappingSetup getMappingSetup() const;
    /** Replaces the bindings; a user edit counts in mappingEditCount. */
    void setMidiMap (const zarn::MidiMap&, bool userEdit);
    /** Starts learning `target` (an empty target ends any learn). */
    void startMidiLearn (const juce::String& target, const juce::String& name);
    void cancelMidiLearn();
    /** The target being learnt and its shown name; empty while none. */
    juce::String getLearnTarget() const { return learnTarget; }
    juce::String getLearnName() const { return learnName; }
    LastControlChange getLastControlChange() const { return lastControl; }
    /** Ends the learn with a binding of this source. */
    void bindLearned (int source, int channel, int cc, const juce::MidiDeviceInfo& device);
    /** One controller change: learn, a binding, or nothing. `applied`: the
        audio thread's route table already moved the parameter. */
    void handleControlChange (int source, int channel, int cc, int value, bool applied);
    /** Moves the parameter of a "param:" target. */
    void applyParameterControl (const juce::String& target, int value, bool pressed);
    /** Rebuilds the route table of the host's input when the bindings changed. */
    void rebuildCcRoutes();
    /** Writes the shared mapping file and, when asked, tells every open
        instance of the process. */
    void shareMappingSetup (bool everyOpenInstance);
    void setMappingShareChoice (MappingShare);
    MappingShare getMappingShareChoice();

    //==============================================================================
    // MIDI inputs and controller ports

    /** Makes `device` the controller input (an empty identifier: none).
        Returns why it did not open, or an empty text. */
    juce::String chooseControllerInput (const juce::MidiDeviceInfo& device, bool userChoice);
    /** The channel the controller input listens to: 0 any, 1-16. */
    void setControllerChannel (int channel);
    /** The channel the notes input and the track's notes are taken from:
        0 any, 1-16. */
    void setNotesChannel (int channel);
    /** Opens the session's controller input when none is open. */
    void openMainPortFromSession();
    /** Opens the inputs the bindings name and, while learning, every other
        input; closes the rest. */
    void refreshControllerPorts();
    /** Opens the session's TB-03 input when none is open and gives the TB-03
        sender the session's TB-03 output. */
    void openTb03Ports();
    /** Stops and releases the TB-03 input (before its choice changes). */
    void closeTb03Input();
    /** Makes `device` the notes input (an empty identifier: none; refused in a
        host). Returns why it did not open, or an empty text. `userChoice`:
        the user chose it (not a saved port opened again). */
    juce::String chooseNotesInput (const juce::MidiDeviceInfo& device, bool userChoice = true);

    /** The controller input the session names (both texts empty when none). */
    juce::MidiDeviceInfo getControllerInput() const;
    bool isControllerInputOpen() const noexcept { return controllerInput != nullptr; }
    bool isExtraPortOpen (const juce::String& identifier) const;
    bool isTb03InputOpen() const noexcept { return tb03Input != nullptr; }
    bool isNotesInputOpen() const noexcept { return notesInput != nullptr; }
    /** The controller input and every device a binding names, in that order,
        with whether each is open now. */
    std::vector<PortStatus> getMappingPorts() const;

    //==============================================================================
    // The unit, machine routes, MIDI clock and port reopening

    /** Applies the session's routing switches and clock targets. */
    void applyMachineRoutes();
    /** Application only. Returns why the port did not open, or an empty text. */
    juce::String choosePatternPort (const juce::MidiDeviceInfo& device);
    void reopenPatternPort();
    /** MIDI clock out (application only; stored off in a host). */
    void setClockOut (bool on);
    /** The clock delay, -100 to 300 ms: for the clock and every note sender. */
    void setClockDelay (int ms);
    std::vector<zarn::SessionState::ClockTarget> getClockTargets() const;
    void setClockTargets (const std::vector<zarn::SessionState::ClockTarget>&);
    /** Looks for the TD-3-MO among the devices by name and opens it on the
        link; returns what it found, or an empty text. */
    juce::String lockOntoUnit();
    /** Reopens every port the session names. */
    ReopenReport reopenSavedPorts();
    /** The clock targets last applied, one identifier and a line break each. */
    const juce::String& getMachineRouteStatus() const noexcept { return machineRouteStatus; }

    //==============================================================================
    // Transport (the audio callback plays what these say)

    /** Stores the command for the audio thread and the session's stopped
        flag; marks the host state dirty when that flag changed and the call
        comes from the message thread. */
    void setPatternTransport (PatternTransport);

    //==============================================================================
    // Slots, edits and history

    zarn::domain::Pattern getPattern() const;
    int getCurrentSlot() const;
    /** The slot's pattern (slot held to 0-63); the working pattern for the
        current slot. */
    zarn::domain::Pattern getSlotPattern (int slot) const;
    bool isSlotUsed (int slot) const;

    /** Makes `slot` current at the end of the playing pattern when
        change-at-end is on and the pattern plays, else at once. */
    void requestSlot (int slot);
    /** The user's pick at once: a switch requested before it is withdrawn,
        and `slot` becomes current now. */
    void pickSlotNow (int slot);
    /** Makes `slot` current now. */
    void selectSlot (int slot);

    /** The whole slot as one value (for the current slot its working
        pattern); slot held to 0-63. */
    zarn::SlotValue getSlot (int slot) const;

    /** An edit gesture (a drag, a painted run, a dial turned) names the slot
        it began in. Each of its steps is heard at once and written only into
        that slot, and only while it is still open; its end records one undo
        step of that slot holding the whole slot before and after. Whatever
        else changes the slot first ends the gestures open on it, each
        recorded with its label so far: a slot change (at the end of the
        pattern, from a controller or the grid), an undo or redo, any other
        edit or a pattern from outside. After that its steps and its end are
        refused and write nothing. 0 names no gesture. */
    using GestureId = zarn::SlotBank::GestureId;
    /** Opens a gesture on the current slot; `label` names its undo step
        unless its end names another (a gesture cut short keeps it). With
        `onlyMovedNotesMakeAStep`, a gesture that moved no note records no
        step: the bands it set over rests stay without one. */
    GestureId beginGesture (const juce::String& label, bool onlyMovedNotesMakeAStep = false);
    bool isGestureOpen (GestureId) const;
    /** One step of a gesture; false (nothing written) when it has ended. */
    bool setPatternLive (GestureId, const zarn::domain::Pattern&);
    bool setMutesLive (GestureId, zarn::domain::StepSet mutes);
    bool setOctavesLive (GestureId, const zarn::domain::Bands&);
    bool setLocksLive (GestureId, const zarn::domain::StepLocks&);
    /** The end of a gesture: one undo step of its slot when the slot changed,
        labelled `label` (empty: the label it began with). Nothing for a
        gesture already ended. */
    void endGesture (GestureId, const juce::String& label = {});
    /** Ends every open gesture, each recorded with its label. */
    void endAllGestures();

    /** A write outside any gesture and without an undo step (the take's own
        bookkeeping, tests): the gestures open on the current slot end
        first. */
    void setPatternLive (const zarn::domain::Pattern&);
    /** One edit of the current slot as one undo step. */
    void applyEdit (const zarn::domain::Pattern&, const juce::String& description);
    /** Pattern and extras as one undo step. */
    void applyEdit (const zarn::domain::Pattern&, const zarn::domain::EditExtras&, const juce::String& description);
    /** A pattern from outside (the unit, a file, the memory grid) into any
        slot, one undo step of that slot; clears the slot's mutes. */
    void setSlotPattern (int slot, const zarn::domain::Pattern&, const juce::String& description);
    /** Which session this instance holds: a restore (a host's, or a saved
        state the user loads) starts a new one. Work begun in one session
        (a read from the unit, a question) writes nothing into another. */
    using SessionId = std::uint64_t;
    SessionId currentSession() const;
    /** What began the session this instance holds: a restore (a host's, or
        the application's start), a reset or a load of a saved state by the
        user (one undo takes either of these back). */
    enum class SessionBegan
    {
        restore,
        reset,
        load
    };
    SessionBegan howTheSessionBegan() const;
    /** The same in words that fit after "while" is said of work begun
        before it: "a saved state was restored", "the memory was reset to its
        default state" or "a saved state was loaded". */
    juce::String whatBeganTheSession() const;
    /** Runs `work` (calls of this processor) as one action when the session
        is still the one `begunIn` names; a restore waits until it has ended.
        False, and nothing run, when a restore has replaced that session. */
    bool whileInSession (SessionId begunIn, const std::function<void()>& work);

    /** Runs `change` (calls of this processor that write `slot`) as one undo
        step of that slot labelled `description`: undo gives back the slot
        as it stood before. A restore waits until the step has ended. */
    void changeSlotAsOneStep (int slot, const juce::String& description, const std::function<void()>& change);
    /** The same for work begun in the session `begunIn` (a read, a
        question): false, and nothing run, when a restore has replaced it. */
    bool changeSlotAsOneStep (int slot, const juce::String& description, const std::function<void()>& change, SessionId begunIn);
    /** The same for the slot current when the step begins: a page's action
        of several calls on the current slot (clear, reset) is one. */
    void changeCurrentSlotAsOneStep (const juce::String& description, const std::function<void()>& change);

    /** What a memory file keeps of a slot beside its pattern. */
    struct LoadedSlot
    {
        std::optional<zarn::domain::Scale> scale;
        bool scaleUnset = false;
        zarn::domain::Bands octaves = zarn::domain::unsetBands();
        zarn::domain::StepSet mutes = 0;
    };

    /** A pattern from a memory file into any slot together with the slot's
        own scale, its waiting mark (as restoreSlotScale takes them), its
        octave bands and its mutes; the locks stay. One undo step of that
        slot brings all of them back; none when nothing changed. */
    void loadSlot (int slot, const zarn::domain::Pattern&, const LoadedSlot&, const juce::String& description);

    /** The current slot's octave bands, locks and mutes. */
    zarn::domain::EditExtras currentExtras() const;
    zarn::domain::Bands getStepOctaves (int slot) const;
    zarn::domain::StepLocks getStepLocks (int slot) const;
    std::bitset<16> getStepMutes (int slot) const;
    /** One extra of a slot, no undo step. */
    void setStepOctaves (int slot, const zarn::domain::Bands&);
    void setStepLocks (int slot, const zarn::domain::StepLocks&);
    void setStepMutes (int slot, zarn::domain::StepSet mutes);
    void setStepMutes (int slot, std::bitset<16> mutes) { setStepMutes (slot, (zarn::domain::StepSet) mutes.to_ulong()); }
    /** The bands the slot's notes are heard in, as a page settles them: they
        say nothing new, so no undo step, no end of the redo stack, and a
        gesture open on the slot goes on. */
    void setHeardOctaves (int slot, const zarn::domain::Bands&);

    /** The application's "Reset to default state": the work and the sound
        as a new instance starts them (every slot empty, 1-A1 current, the
        user's saved tool settings or the factory ones, the default
        calibration and sound model, every parameter at its default, the
        "Init" preset); the ports, the clock and routing, the MIDI map, the
        panel colour and when patterns change stay. One action of every
        slot: a step "Reset to default state" in each, so that one undo in
        whichever slot gives all of it back, and a redo takes it again. */
    void resetToDefaultState();

    /** Undo or redo the newest step of the current slot; returns "Undo: " or
        "Redo: " and its label, empty when there was nothing to do. */
    juce::String undo();
    juce::String redo();
    bool canUndo();
    bool canRedo();
    juce::String undoDescription();
    juce::String redoDescription();

    void setChangeAtEnd (bool);

    void setSlotSource (int slot, zarn::SessionState::Origin);
    void restoreSlotSource (int slot, const std::optional<zarn::SessionState::SlotSource>&);
    bool slotEditedSinceSource (int slot) const;
    /** The dump last read from or written to the unit for the slot, and what
        it decodes to (nothing when it does not decode). */
    void noteUnitBytes (int slot, const std::vector<std::uint8_t>& dump);
    std::optional<std::vector<std::uint8_t>> getUnitBytes (int slot) const;
    std::optional<zarn::domain::Pattern> getUnitPattern (int slot) const;
    void noteDumpSourceFor (int slot, const zarn::protocol::DumpExtras&);
    std::optional<zarn::protocol::DumpExtras> getDumpSourceFor (int slot) const;
    void forgetDumpSourceFor (int slot);
    /** The SynthTribe header the slot's pattern was opened with. */
    void noteSeqHeaderFor (int slot, const zarn::fileformat::SeqHeader&);
    std::optional<zarn::fileformat::SeqHeader> getSeqHeaderFor (int slot) const;
    /** What a TB-03 pattern file held when the slot's pattern was read from
        it (or seen to play it, or written to it): how send all tells a file
        changed on the drive since. It holds while the slot keeps the source
        it had then; undo past it, or a pattern from elsewhere, ends it. */
    void noteTB03FileFor (int slot, const juce::File& file, const std::string& text);
    /** The bytes `file` held then, when the slot's record is of that file
        and still holds. */
    std::optional<std::string> getTB03FileFor (int slot, const juce::File& file) const;

    //==============================================================================
    // Scales and tool settings

    std::optional<zarn::domain::Scale> getSlotScale (int slot) const;
    void setSlotScale (int slot, const std::optional<zarn::domain::Scale>&);
    /** Moves the current slot's notes from one scale or root to another as
        one undo step: transposed by the short interval between the roots,
        fitted into `to`, with the octave bands following the root. */
    void moveNotesToScale (const zarn::domain::Scale& from,
                           const zarn::domain::Scale& to,
                           bool transpose,
                           bool fit,
                           const juce::String& description);
    /** The stored tool settings with the scale in force of the current slot. */
    zarn::EditorSettings getEditorSettings() const;
    /** Stores the tools' settings and moves the notes the change asks for. */
    void setEditorSettings (const zarn::EditorSettings&);
    bool isScaleUnset (int slot) const;
    void setScaleUnset (int slot, bool unset);
    /** A pattern arrived from the unit or a file without a scale. */
    void noteArrivedWithoutScale (int slot, const zarn::domain::Pattern&);
    /** Puts back a slot's scale, its unset mark and its octave bands. */
    void restoreSlotScale (int slot, const std::optional<zarn::domain::Scale>&, bool unset, const zarn::domain::Bands&);
    void setAskUnsetScale (bool ask);
    /** Settles the current slot when it waits for its root; `root` is the
        root the notes were written on (originalRoot only). */
    void answerUnsetScale (UnsetScaleAnswer, int root);
    /** The root the slot's notes were written on when the root was later
        changed with follow root off; -1 = none. */
    int getNotesRoot (int slot) const;
    void forgetNotesRoot (int slot);
    std::vector<UserScale> getUserScales() const;
    void setUserScales (const std::vector<UserScale>&);
    /** Changes the user's scales as the settings file holds them now (another
        instance may have changed them since this one read them), in one
        write. When what the file holds does not read whole (a scale the
        reader skips, a text that is not XML), the file is kept aside first
        (folders::keepUnreadFile), so that a scale this instance cannot read
        is never lost with the write; when it cannot be moved, nothing is
        written. */
    void changeUserScales (const std::function<void (std::vector<UserScale>&)>& change);

    //==============================================================================
    // MIDI control listeners (the main window)

    void addMidiControlListener (MidiControlListener*);
    void removeMidiControlListener (MidiControlListener*);

    //==============================================================================
    // Machine lanes and the MIDI output (audio thread only, called by the
    // audio callback). Offsets are samples from the start of the current block.

    void laneBlockStart (MachineLane&, bool active) noexcept;
    void laneNoteOn (MachineLane&, int note, bool accent, bool slidInto, bool slide, int offset) noexcept;
    void laneNoteOff (MachineLane&, int offset) noexcept;
    /** Ends the MIDI output's held note (and a pending note-off due by then). */
    void midiNoteOff (int offset) noexcept;
    /** Sends the MIDI output's pending note-off now. */
    void flushPendingOff (int offset) noexcept;

    //==============================================================================
    // MIDI into the audio thread (audio thread only)

    /** One message of 1-3 bytes at sample `offset` of the current block: the
        notes input's and the block's incoming MIDI. */
    void handleMidi (const juce::uint8* bytes, int length, int offset) noexcept;
    /** Moves the parameter a CC route names; true when a route exists for the
        channel (1-16) and controller (0-127), whether or not it moved. */
    bool applyMappedControlRT (int channel, int controller, int value) noexcept;
    /** Appends to the recording queue; dropped when the queue is full. */
    void pushRecEvent (const RecEvent&) noexcept;

    //==============================================================================
    // Switches the audio callback reads (atomics: any thread writes them)

    /** Recording, set by the transport bar: armed, the mode (0 passes,
        1 overdub, 2 step) and a counter advanced at each start of recording. */
    std::atomic<bool> recordArmed { false };
    std::atomic<int> recordMode { 0 };
    std::atomic<int> recordStartCount { 0 };

    /** The machine routes: which unit lanes play the pattern and mirror the
        filter knobs; the TD-3-MO's cutoff may be sent even when it equals
        what the unit last sent. A resend request makes the next block send
        every mirrored knob again. */
    std::atomic<bool> td3NoteRoute { false };
    std::atomic<bool> tb03NoteRoute { false };
    std::atomic<bool> td3KnobMirror { false };
    std::atomic<bool> tb03KnobMirror { false };
    std::atomic<bool> td3CutoffAlways { false };
    std::atomic<bool> td3MirrorResend { false };
    std::atomic<bool> tb03MirrorResend { false };

    /** The unit link's output is open (published by the pump). */
    std::atomic<bool> unitOutputOpen { false };

    /** The knobs the controller mode mirrors, in CC order: cutoff (74),
        resonance (71), envAmount (12), decay (75), accent (16). */
    static constexpr int numMirrorKnobs = 5;
    static constexpr std::array<int, numMirrorKnobs> mirrorKnobCcs { 74, 71, 12, 75, 16 };

    /** Per mirrored knob the CC value last received from the unit (-1 none);
        the pump writes it when the unit's knob moves, the audio thread clears
        it when the program's value differs. */
    std::array<std::atomic<int>, numMirrorKnobs> knobReceived;

    /** MIDI learn holds the CC routes back while it listens. */
    std::atomic<bool> learnPause { false };

    /** When (ms on the processor's clock) an audio-thread input last saw a
        note-on; MIDI learn reads it. */
    std::atomic<double> hostNoteTime { -1.0e9 };

private:
    friend class HostDirty;
    friend class CcPump;
    friend struct ProcessorTestAccess; // the tests look at the audio-thread side of the hand-offs
    friend struct PumpTestAccess; // the tests drive the pump on a clock of their own
    friend struct CallbackTestAccess; // the callback tests feed the audio-thread inputs
    friend struct SlotTestAccess; // the slot tests read the histories and stand in for the audio thread's switch
    class GestureWatch;

    /** Listens to "previewOn" and "midiOut" on whichever thread changes them
        (the audio thread too): it only notes which one went on, and the pump
        settles it on the message thread. */
    class Exclusive final : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit Exclusive (KelvaneAudioProcessor& p) : owner (p) {}
        void parameterChanged (const juce::String& id, float value) override;

        std::atomic<bool> pending { false };
        std::atomic<bool> previewSwitchedOn { false };

    private:
        KelvaneAudioProcessor& owner;
    };

    /** Notes, on any thread and through atomics only, that a parameter of the
        loaded preset changed. */
    class PresetWatch final : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit PresetWatch (KelvaneAudioProcessor& p) : owner (p) {}
        void parameterChanged (const juce::String& id, float value) override;

    private:
        KelvaneAudioProcessor& owner;
    };

    /** Opens the ports the session names once construction or a restore is
        over. */
    class PortReopen final : public juce::AsyncUpdater
    {
    public:
        explicit PortReopen (KelvaneAudioProcessor& p) : owner (p) {}
        void handleAsyncUpdate() override;

    private:
        KelvaneAudioProcessor& owner;
    };

    /** The MIDI input threads' callbacks: they only queue what they heard. */
    class ControllerCallback final : public juce::MidiInputCallback
    {
    public:
        explicit ControllerCallback (KelvaneAudioProcessor& p) : owner (p) {}
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    private:
        KelvaneAudioProcessor& owner;
    };

    class Tb03Callback final : public juce::MidiInputCallback
    {
    public:
        explicit Tb03Callback (KelvaneAudioProcessor& p) : owner (p) {}
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    private:
        KelvaneAudioProcessor& owner;
    };

    class NotesCallback final : public juce::MidiInputCallback
    {
    public:
        explicit NotesCallback (KelvaneAudioProcessor& p) : owner (p) {}
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    private:
        KelvaneAudioProcessor& owner;
    };

    class ExtraCallback final : public juce::MidiInputCallback
    {
    public:
        ExtraCallback (KelvaneAudioProcessor& p, int sourceNumber) : owner (p), number (sourceNumber) {}
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    private:
        KelvaneAudioProcessor& owner;
        const int number;
    };

    /** Takes over a mapping another instance of the process shared. */
    class MappingNewsListener final : public juce::ChangeListener
    {
    public:
        explicit MappingNewsListener (KelvaneAudioProcessor& p) : owner (p) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        KelvaneAudioProcessor& owner;
    };

    /** A further controller input that bindings name (or, while learning, any
        other input). `device` is the device as the bindings name it. */
    struct ExtraPort
    {
        juce::MidiDeviceInfo device;
        int number = 0;
        std::unique_ptr<ExtraCallback> callback;
        std::unique_ptr<zarn::device::MidiInputPort> input;
    };

    /** A controller change held while a learn waits to see whether its input
        also plays notes. */
    struct LearnCandidate
    {
        bool held = false;
        int source = 0;
        int channel = 0;
        int cc = 0;
        double capturedMs = 0.0;
        juce::MidiDeviceInfo device;
    };

    static BusesProperties busesFor (Deliverable);

    void markChanged();
    void publishPattern(); // caller holds the session lock
    void publishSoundModel(); // the session's calibration and model switches; caller holds the lock
    void cancelPendingSwitch(); // caller holds the session lock
    /** Starts a new slot-switch generation: the pending switch is withdrawn
        from the audio thread and a switch it already made for a request
        before now is not followed. A restore and an immediate pick do it.
        Caller holds the session lock. */
    void withdrawSwitches();
    zarn::domain::Scale scaleInForce() const; // caller holds the session lock
    bool slotIsUnset (int slot) const noexcept; // caller holds the session lock
    bool askUnsetScaleSetting() const;
    void storeSlotScale (int slot, const std::optional<zarn::domain::Scale>&);
    /** The tool settings a new instance starts with: the user's saved
        defaults, else the factory ones (with a log line when the saved ones
        do not read). */
    zarn::EditorSettings toolDefaults() const;
    /** The work and the sound of a new instance, beside its slots and
        parameters: the tool settings, the default calibration, the sound
        model and the "Init" preset. */
    zarn::SessionSetup newInstanceSetup() const;
    /** What a slot of a new instance holds: nothing, in the saved scale
        where every slot keeps a scale of its own. */
    static zarn::SlotValue newInstanceSlot (const zarn::EditorSettings&);
    /** Puts the work and the sound of `from` (the fields resetToDefaultState
        changes beside the slots) into the session and hands them on to the
        audio thread. Caller holds the session lock. */
    void takeWorkAndSound (const zarn::SessionSetup& from);
    /** Puts the whole of `from` but the transport into the session (what a
        load replaces beside the slots): the work, the sound, the ports, the
        routing and the mappings; the ports it names open once the caller's
        action is over. Caller holds the session lock. */
    void takeSetup (const zarn::SessionSetup& from);
    /** Hands the session's sound model and preset kind on to the audio
        thread. Caller holds the session lock. */
    void publishSoundSetup();

    /** What an action of every slot that replaces the work (a reset, a
        load) puts in place: the slots, the one current, the setup beside
        them and the parameters. */
    struct Replacement
    {
        std::array<zarn::SlotValue, numSlots> slots;
        int current = 0;
        zarn::SessionSetup setup;
        juce::ValueTree sound;
    };

    /** Replaces the work as one action of every slot, labelled `label`: a
        step in each slot, tied together with the setup and the sound before
        and after, so that one undo gives it all back. A load takes the whole
        setup, a reset only the work and the sound. What was begun or asked
        before belongs to the work replaced: a new session begins. */
    void replaceWork (const Replacement&, const juce::String& label, SessionBegan);
    /** Every parameter's value as the saved state keeps it. */
    juce::ValueTree parameterState();
    /** Sets every parameter a saved parameter state names, as a restore
        does. */
    void applyParameterState (juce::ValueTree);
    void runPump();
    void retryHostNotice();

    /** What the pages follow of the audio thread's state. The audio thread
        rings the pump when it changes; the pump sends a change message. */
    struct AudioNews
    {
        bool playing = false;
        PatternTransport transport = PatternTransport::stop;
        double hostTempo = 0.0;
        int switched = -1;

        bool operator== (const AudioNews&) const = default;
    };
    /** Reads it from the atomics; any thread. */
    AudioNews audioNews() const noexcept;
    /** Raises a parameter's notice flag for the pump and wakes it; any thread. */
    void flagParameterChange (int index) noexcept;
    /** A duty of the pump waits on time: it runs every 20 ms while so. */
    bool pumpWaitsOnTime() const;
    /** Something was left for the pump since it last looked. */
    bool pumpHasNews() const;
    /** Sends a change message when the audio thread's news changed since the
        pump last looked. */
    void followAudioNews();
    void restoreSession (zarn::SessionState&&, int sizeInBytes);
    void keepUnreadState (const void* data, int sizeInBytes, const juce::String& reason);
    void tellUnreadState (const juce::String& reason);
    bool hasOwnSession() const noexcept;

    // The message-thread side: wiring at construction and shutdown.
    void attachMessageSide();
    void detachListeners();
    void closeInputs();
    void readSharedMapping();

    // Presets, the pump, mappings and ports.
    void markPresetModified();
    void setAsGesture (juce::RangedAudioParameter&, float normalised);
    double nowMs() const noexcept { return timeSource.nowMs(); }
    void publishForAudio();
    void followSlotSwitches();
    void drainControllerQueues();
    void checkLearnCandidate (double now);
    void sendParameterNotices (double now);
    void watchPorts();
    void pushControl (const CtrlEvent&) noexcept;
    double lastNoteOnMs (int source) const;
    void openExtraPort (const juce::MidiDeviceInfo& present, const juce::MidiDeviceInfo& naming);
    void closeExtraPort (ExtraPort&);
    static void closeInput (std::unique_ptr<zarn::device::MidiInputPort>&);
    /** Opens `device` into `input` and keeps it in the session fields
        `identifier` and `name`; a device without an identifier is the choice
        of none. Returns the logged problem when it could not be opened;
        `what` names the input in the log ("Notes input"). */
    juce::String openChosenInput (std::unique_ptr<zarn::device::MidiInputPort>& input,
                                  juce::MidiInputCallback& callback,
                                  const juce::MidiDeviceInfo& device,
                                  const juce::String& what,
                                  juce::String zarn::SessionSetup::*identifier,
                                  juce::String zarn::SessionSetup::*name);
    void setUpTd3Lane();

    /** Holds the message thread still, when a host makes or destroys the
        instance on another thread, while the parameter tree is made and
        while the instance goes: declared first, it lets go last, once every
        other member is gone. */
    zarn::events::MessageThreadHold messageThreadHold;

    const Deliverable kind;

public:
    //==============================================================================
    // Members, in construction order. The public ones are read (and a few
    // written) by the pages on the message thread, as their comments say.

    juce::SharedResourcePointer<zarn::logging::LogSink> logSink;
    std::shared_ptr<zarn::device::MidiDeviceProvider> midiDevices;
    const zarn::device::TimeSource& timeSource;

private:
    std::atomic<bool> closing { false };
    std::atomic<int> callbackCount { 0 };

public:
    /** Triggered after a change of saved state that is not a parameter;
        pages call its userChange after their own session writes, never while
        closing. */
    HostDirty hostDirty { *this };

private:
    std::atomic<bool> restoring { false };
    std::atomic<bool> presetChanged { false };
    std::atomic<int> loadedPresetKind { 0 };
    juce::StringArray synthIds, effectsIds, kickIds;

public:
    /** The per-user settings file shared by every instance; may be absent. */
    std::unique_ptr<zarn::folders::SettingsFile> settings;

    /** Guards `session`, the slots and the histories. Pages take it only to
        copy or write single fields, never across a call into the processor. */
    juce::CriticalSection sessionLock;
    SessionBegan sessionBegan = SessionBegan::restore; // under sessionLock
    /** The session but its slots, which live in `slots`. */
    zarn::SessionSetup session;

    /** The calibration and 303 model switches in force, shared with the
        audio thread and the value texts; written field by field. */
    std::shared_ptr<zarn::params::CalibrationLive> calibrationLive;
    std::shared_ptr<zarn::params::SoundModelLive> soundModel;

    /** Counts every change of a host parameter's value, on whichever thread
        and by whichever way it was made: a resting preview chain wakes when
        the count moves. */
    std::shared_ptr<zarn::params::ParameterMoves> parameterMoves;

    /** The 85 host parameters. */
    juce::AudioProcessorValueTreeState parameters;

private:
    zarn::params::Reader paramReader;

    // The preview synthesizer's voice (application; the plug-in renders no
    // sound but keeps the same members).
    zarn::audio::PreviewEngine voice;

public:
    /** The pedal engine: built at the end of construction in the application,
        empty in the plug-in. */
    std::unique_ptr<stomp::Rig> stompRig;

private:
    std::atomic<bool> boardPresetChanged { false };
    // The block's MIDI output is built in `scratchMidi` and handed to the
    // host by exchanging storage with the host's buffer, so that neither
    // grows on the audio thread. `spareMidi` stands in once for a host
    // buffer of unknown room; `lentTo` and `lentStorage` tell the host's
    // buffer that holds our other storage.
    juce::MidiBuffer scratchMidi, spareMidi;
    bool spareReady = false;
    const juce::MidiBuffer* lentTo = nullptr;
    const juce::uint8* lentStorage = nullptr;

    // Channel filters of the notes input and the controller input (0 = any).
    std::atomic<int> notesChannel { 0 };
    std::atomic<int> controllerChannel { 0 };

    // MIDI input threads to the pump, serialised by ccQueueLock.
    zarn::handoff::SpscRing<CtrlEvent, 512> ccQueue;
    juce::SpinLock ccQueueLock;

public:
    /** Advanced by every change of the filter model, its version or the
        calibration, and by a restore; readers compare it with what they saw. */
    std::atomic<int> modelChangeCount { 0 };

    /** Advanced by every user edit of the MIDI map. */
    int mappingEditCount = 0;

private:
    juce::SharedResourcePointer<MappingNews> mappingNews;
    juce::SharedResourcePointer<PanelColourNews> panelColourNews;

    // MIDI input thread to the audio thread, and the audio thread to the pump.
    zarn::handoff::SpscRing<std::array<std::uint8_t, 3>, 256> notesQueue;
    zarn::handoff::SpscRing<CcEvent, 256> hostCcQueue;

    // CC routes of the host's MIDI input, built on the message thread and read
    // by the audio thread entry by entry.
    static constexpr int maxRouteParameters = 128;
    std::array<juce::RangedAudioParameter*, maxRouteParameters> routeParameters {};
    int numRouteParameters = 0;
    std::array<std::atomic<int>, 16 * 128> routeTable;
    std::array<std::atomic<float>, 16 * 128> routeValues;
    std::array<std::atomic<std::int8_t>, 16 * 128> hostCcValues;

    // Faster-than-real-time guard (audio thread writes the stamp) and the
    // held-back host notice (message thread).
    std::atomic<double> offlineStamp { -1.0e9 };
    double guardWindowStart = -1.0;
    std::int64_t guardWindowSamples = 0;
    bool hostDirtyRetry = false;

    CcPump pump { *this };
    AudioNews audioNewsRung; // audio thread only
    AudioNews audioNewsSeen; // message thread only

    /** Every change message of the processor wakes the pump, so that what it
        publishes for the audio thread (the unit output, the CC routes, the
        scale word) follows the session at once. */
    struct ChangeWake final : juce::ChangeListener
    {
        explicit ChangeWake (CcPump& p) : pump (p) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { pump.wake(); }

        CcPump& pump;
    };
    ChangeWake changeWake { pump };

    zarn::handoff::SpscRing<RecEvent, 512> recQueue;

    juce::ListenerList<MidiControlListener> midiControlListeners;

    // Sequencer, kick and effects of the audio thread; buffers are sized in
    // prepareToPlay.
    zarn::seq::Sequencer sequencer;
    zarn::seq::BeatClock beatClock;
    zarn::seq::BlockTiming hostTiming;
    zarn::audio::KickDrum kick;
    zarn::audio::Effects preFilterEffects; // the distortion before the voice's filter
    zarn::audio::Effects postFilterEffects; // the distortion after it
    zarn::audio::Equaliser equaliser;
    zarn::audio::Delay delay;
    std::vector<float> kickBuffer;
    std::array<zarn::seq::SeqEvent, zarn::seq::maxEventsPerBlock> seqEvents {};
    double sampleRate = fallbackSampleRate;
    double delayTempo = 120.0;
    float previewGain = 1.0f; // the "previewOn" fade
    // The preview chain's rest: samples in a row that it has been quiet and
    // still (up to restAfterSeconds' worth), and the settings count it saw.
    static constexpr double restAfterSeconds = 3.0;
    bool restAllowed = true;
    int quietSamples = 0;
    std::uint32_t settingsSeen = 0;
    std::atomic<bool> chainRests { false };

    // The playing pattern: written under the session lock, read by the audio
    // thread. The publish counter tells the audio thread that a pattern was
    // published after a slot switch it made.
    zarn::handoff::TripleBuffer<zarn::domain::Pattern> playingPattern;
    std::atomic<int> publishCount { 0 };

    // A slot switch at the end of the pattern: every write (buffer,
    // generation, queuedSlot) happens under the session lock, since a restore
    // may cancel a switch from a host's thread.
    zarn::handoff::TripleBuffer<SlotSwitch> slotSwitch;
    int switchGeneration = 0;
    // The generation of the last withdrawal (a restore, a pick, a stop): a
    // switch the audio thread made for a request up to it is not followed.
    int withdrawnGeneration = 0;

public:
    /** The slot requestSlot queued to become current at the end of the
        playing pattern; -1 when none. */
    std::atomic<int> queuedSlot { -1 };

private:
    // The audio thread's report of a switch it made, the pump's last handled
    // one, and the audio thread's copy of the switched pattern.
    std::atomic<int> switchedGeneration { -1 };
    std::atomic<int> switchedSlot { -1 };
    int handledGeneration = 0;
    int audioSwitchGeneration = 0;
    bool switchedActive = false;
    int switchedPublishCount = 0;
    int blockPublishCount = 0;
    zarn::domain::Pattern switchedPattern;

    zarn::handoff::SpscRing<int, 64> slotRequests;

    /** Root * 4096 + mask for fitting incoming notes, -1 for none. */
    std::atomic<int> noteFitScale { -1 };

public:
    /** The transport command; the audio thread reads it every block. */
    std::atomic<PatternTransport> patternTransport { PatternTransport::stop };
    /** Published by the audio thread for the pages. */
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTempo { 0.0 };
    std::atomic<int> playState { 0 }; // 0 stopped, 1 following the host, 2 own clock
    std::atomic<double> playTempo { 0.0 };
    /** The sequencer's position in steps while the pattern plays; -1 otherwise. */
    std::atomic<double> playPosition { -1.0 };

    /** The audio thread, at the end of every callback (and whoever stands in
        for it): rings the pump when what the pages follow of the values
        above changed, or when something waits in a queue for the pump. */
    void tellMessageThread() noexcept;

private:
    // The own clock of the audio thread: the transport keys' clock in the
    // application, and in a host the clock that plays while the pattern does
    // not follow the host's position.
    struct OwnClock
    {
        bool running = false;
        bool positionValid = false;
        double position = 0.0; // quarter notes
        std::int64_t samples = 0; // since the tempo was taken
        double tempo = 120.0;

        // In a host, while it plays and "playPattern" is off: the clock keeps
        // to the host's sixteenths, `gridOffset` quarter notes away from the
        // host's position, and notices the host's jumps.
        bool aligned = false;
        double gridOffset = 0.0;
        double expectedHost = 0.0;
        double expectedOwn = 0.0;
        bool followedHost = false; // the last block followed the host's position
    };
    OwnClock ownClock;
    PatternTransport lastTransport = PatternTransport::stop;
    bool lastHostPlaying = false;

    /** The 64 slots, their histories and open gestures (under the session
        lock). */
    zarn::SlotBank slots;

    /** Writes the slot through `change` and follows the write (the playing
        pattern, the scale kept for a slot that begins to wait for its root);
        true when the slot changed. Caller holds the session lock. */
    bool writeSlot (int slot,
                    const std::function<void (zarn::SlotValue&)>& change,
                    zarn::SlotBank::Write = zarn::SlotBank::Write::edit);
    /** What follows a change of `slot` from `old` (the scale in force then:
        `inForce`): the playing pattern when the current slot is heard
        otherwise, the last scale when it begins to wait for its root. Caller
        holds the session lock. */
    void followSlotWrite (int slot, const zarn::SlotValue& old, const zarn::domain::Scale& inForce);
    /** Stores a slot's octave bands, as an edit or as what its notes say. */
    void writeOctaves (int slot, const zarn::domain::Bands&, zarn::SlotBank::Write);
    /** One edit of the slot current when it begins, as one undo step. */
    void editCurrentSlot (const std::function<void (zarn::SlotValue&)>& change, const juce::String& description);
    /** Undo (backwards) or redo of the current slot. */
    juce::String stepHistory (bool backwards);
    /** Ends (and records) the gestures open on `slot`, all for -1, except
        `keep`. */
    void settleGestures (int slot, GestureId keep = 0);
    /** One undo step of a slot from its mark to what it holds now (with the
        shared scale where the mark holds it). */
    void recordSlotStep (const zarn::SlotBank::Mark& before, const juce::String& description);
    /** One undo step of `slot` made of what `change` writes, labelled with
        what it returns; with `withSharedScale` the step holds the scale every
        slot shares too. Holds the session lock throughout. */
    void stepOfSlot (int slot, const std::function<juce::String()>& change, bool withSharedScale);
    /** The stored scale of the tools, the one every slot shares while the
        scale is global. Caller holds the session lock. */
    zarn::domain::Scale sharedScale() const;
    /** The notes of the current slot moved from one scale to another, the
        bands following the root; no step of its own. */
    void moveNotes (const zarn::domain::Scale& from, const zarn::domain::Scale& to, bool transpose, bool fit);
    /** A gesture's write: `change` edits the gesture's slot when it is still
        open and its slot is current. */
    bool gestureWrite (GestureId, const std::function<void (zarn::SlotValue&)>& change);

    /** The scale in force the last time the current slot had one. */
    std::optional<zarn::domain::Scale> lastScale;

public:
    /** The last complete backup folder of this session (device controller). */
    juce::String lastBackupFolder;

    /** What a device controller destroyed with an operation under way left
        to say (the operation was cancelled); the next controller shows it
        first and empties it. */
    juce::String unitNotice;

    /** The link to the TD-3-MO. */
    zarn::device::DeviceConnection unitConnection;

    zarn::device::TransportSnapshot transportSnapshot;

    /** Sender 1: the TB-03's output (its notes, knob mirror and clock). */
    zarn::device::PatternPortSender tb03Sender;
    zarn::device::ClockSender clockSender;

private:
    // The senders' time base, audio thread only.
    struct SenderTimeBase
    {
        bool valid = false;
        double baseMs = 0.0;
        double previousAudioMs = 0.0;
        std::int64_t samplesSincePrepare = 0;
    };
    SenderTimeBase senderTime;

public:
    /** Sender 2: the pattern port (standalone application only). */
    zarn::device::PatternPortSender patternPortSender;
    /** Sender 3: the TD-3-MO lane, written through the unit link's output. */
    zarn::device::PatternPortSender td3Sender;

private:
    // A state a host handed over that could not be read: given back unchanged
    // until the user changes something. Only an instance without a session of
    // its own keeps one: one that restored a session, or whose session the
    // user changed (ownSession, userTouched), keeps that session instead.
    juce::MemoryBlock keptState;
    juce::String keptStateReason; ///< why keptState did not read
    RestoreProblem restoreProblem;
    std::atomic<bool> userTouched { false };
    std::atomic<bool> ownSession { false };
    std::unique_ptr<GestureWatch> gestureWatch;

    //==============================================================================
    // The message-thread side: presets, exclusivity, the pump, mappings, inputs
    // and the unit's ports.

    Exclusive exclusive { *this };
    PresetWatch presetWatch { *this };
    PortReopen portReopen { *this };
    MappingNewsListener mappingNewsListener { *this };

    ControllerCallback controllerCallback { *this };
    std::unique_ptr<zarn::device::MidiInputPort> controllerInput;
    Tb03Callback tb03Callback { *this };
    std::unique_ptr<zarn::device::MidiInputPort> tb03Input;
    NotesCallback notesCallback { *this };
    std::unique_ptr<zarn::device::MidiInputPort> notesInput;
    std::vector<std::unique_ptr<ExtraPort>> extraPorts;
    std::map<int, juce::MidiDeviceInfo> extraPortDevices; // every number ever handed out
    int nextExtraPort = 2;
    std::optional<double> lastPortCheck;

    // MIDI learn and the last controller seen.
    juce::String learnTarget, learnName;
    bool learnIgnoresNotes = true;
    LearnCandidate learnCandidate;
    LastControlChange lastControl;
    std::map<int, std::array<std::int8_t, 16 * 128>> sourceCcValues;
    std::map<int, double> noteMarkTimes;

    // The bindings the route table was last built from.
    std::vector<zarn::MidiBinding> builtBindings;
    bool routesBuilt = false;

    // Per route parameter: the pump's open gesture and when it last moved.
    std::array<bool, maxRouteParameters> gestureOpen {};
    std::array<double, maxRouteParameters> lastChangeMs {};

    // The clock targets last applied; "(none yet)" so that the first
    // application always builds the clock outputs.
    juce::String machineRouteStatus { "(none yet)" };

public:
    /** The take as the pump writes it (the transport bar arms recording with
        recordArmed and recordMode and reads these for its badge). */
    int recordCount = 0; // notes in overdub, passes in pass mode
    int stepRecordPosition = 0; // the step the next step-recorded note goes to
    int takeLength = 16;
    bool takeTriplet = false;
    zarn::domain::Pattern takeStart;
    /** The overdub's gesture while it records (0 none): its notes go into
        the slot it began in, one "Overdub" step when the take ends. */
    GestureId overdubGesture = 0;
    std::vector<zarn::domain::Pattern> recordedPasses;
    /** Overdub's held keys: held, and the step and position in steps (from
        the take's start) each started at; -1 = none. */
    std::array<bool, 128> heldNotes {};
    std::array<int, 128> noteStartSteps;
    std::array<double, 128> noteStartPositions {};

private:
    //==============================================================================
    // The audio callback's own state: audio thread only (prepareToPlay and
    // releaseResources size and reset it while no callback runs).

    // The block's MIDI output is built in the scratch buffer, sized here for
    // the worst block so that it never grows on the audio thread: 64
    // sequencer events of at most 64 messages each (a note-on on all 16
    // channels may end a held and a pending note and send CC 102 too), the
    // notes ended at the block's start and end, and what "Pass through"
    // copies (at most maxPassThroughPerBlock messages a block; more are not
    // copied). A message takes 6 bytes of header and at most 3 of data.
    static constexpr int maxPassThroughPerBlock = 2048;
    static constexpr int scratchMidiBytes = (64 * 64 + 128 + maxPassThroughPerBlock) * 9;

    /** What the host's play head says of one block. */
    struct HostPosition
    {
        bool playing = false; // playing with a position
        double cursor = 0.0; // quarter notes (0 when the host gives none)
        double tempo = 0.0; // BPM, 0 when the host gives none
        bool looping = false;
        double loopStart = 0.0, loopEnd = 0.0;
    };

    void initAudioCallback(); // construction: lanes and handles
    HostPosition readHost (int numSamples, double paramTempo) noexcept;
    zarn::seq::BlockTiming followTransport (int numSamples, const zarn::domain::Pattern&) noexcept;
    zarn::seq::BlockTiming followOwnTransport (const HostPosition&, int numSamples, double paramTempo) noexcept;
    zarn::seq::BlockTiming followHostTransport (const HostPosition&, int numSamples, double paramTempo, const zarn::domain::Pattern&) noexcept;
    /** Moves the own clock's samples so far into its position. */
    void foldOwnClock() noexcept;
    /** One block of the own clock at `tempo`; it starts at `start` when it
        has no position yet. */
    zarn::seq::BlockTiming runOwnClock (double start, double tempo, int numSamples) noexcept;
    /** Stops the own clock where it stands: a block that plays nothing. */
    zarn::seq::BlockTiming stopOwnClock (int numSamples) noexcept;
    int sequenceBlock (const zarn::domain::Pattern&, const zarn::seq::BlockTiming&) noexcept;
    void markPassesAtStart (const zarn::domain::Pattern&, const zarn::seq::BlockTiming&) noexcept;
    void markPassesAtEnd() noexcept;
    void followRig (bool hasOutput) noexcept;
    void playEvents (float* voiceOut, const juce::MidiBuffer& incoming, int numEvents) noexcept;
    void renderSoundChain (juce::AudioBuffer<float>&, const zarn::seq::BlockTiming&) noexcept;
    /** Every change that reaches the sound, whichever way it came, counted:
        the stores that changed a host parameter's value and those that
        changed the live calibration or 303 model record. Read before a block
        reads its settings: a resting chain wakes when it moved. Any thread. */
    [[nodiscard]] std::uint32_t soundSettingsMoves() const noexcept;
    /** Whether the chain rests through this block: it rested after the last
        one, and since then no setting moved, the transport stayed stopped
        and the voice stayed silent. */
    [[nodiscard]] bool chainRestsThrough (const zarn::seq::BlockTiming&) noexcept;
    /** After a block the chain rendered: counts how long it has been quiet
        and still, and lets it rest once that has lasted restAfterSeconds. */
    void followQuiet (const juce::AudioBuffer<float>&, const zarn::seq::BlockTiming&, std::uint32_t settingsMoves) noexcept;
    void renderKick (float* left, float* right, const zarn::seq::BlockTiming&) noexcept;
    void checkMidiOutChannel() noexcept;
    void mirrorKnobs() noexcept;
    void mirrorKnobsInHost() noexcept;
    /** Ends what incoming notes started when "incomingMidi" changed: notes
        passed through, the preview voice's keys and the transpose. */
    void followIncomingMode (int offset) noexcept;
    void addOutputMessage (int status, int data1, int data2, int offset) noexcept;
    int knobValue (size_t knob) const noexcept;
    void endHeldNotes() noexcept;
    void endOfBlockNotes() noexcept;
    /** Hands the block's output to the host in `midi`; the incoming MIDI is
        consumed. */
    void handOverOutput (juce::MidiBuffer& midi) noexcept;
    /** Gives the output buffers their room (construction and preparation). */
    void reserveOutputRoom();
    void midiNoteOn (int note, bool accent, bool slidInto, bool slide, int offset) noexcept;
    void sendMidiOut (zarn::device::u8 status, int data1, int data2, int channel, bool viaPort, int offset) noexcept;
    void pushToSender (zarn::device::PatternPortSender&, zarn::device::u8 status, int data1, int data2, int offset) noexcept;
    void lanePush (MachineLane&, zarn::device::u8 status, int data1, int data2, int offset) noexcept;
    int snapToScale (int note) const noexcept;
    int midiOutChannelParam() const noexcept;
    /** The MIDI output's channel: "midiOutChannel" standalone, channel 1 in a
        host (the track decides where its MIDI goes). */
    int outputChannel() const noexcept;
    int laneChannel() const noexcept;
    int midiOutStyle() const noexcept;
    int incomingMode() const noexcept;
    static float realValue (const juce::RangedAudioParameter*, float fallback) noexcept;
    static bool isOn (const juce::RangedAudioParameter*) noexcept;

    // The kick's gain while "kickOn" was last on, and the beats of a block.
    float kickGain = 1.0f;
    std::array<int, zarn::seq::maxBeatsPerStretch> beatOffsets {};

    // Parameters the callback reads itself. They are read from the
    // parameters' own values, which a mapped controller moves at once on
    // this thread (the tree's copies follow when the pump tells the host).
    struct RawParams
    {
        juce::RangedAudioParameter* midiOut = nullptr;
        juce::RangedAudioParameter* midiOutChannel = nullptr;
        juce::RangedAudioParameter* midiOutStyle = nullptr;
        juce::RangedAudioParameter* previewOn = nullptr;
        juce::RangedAudioParameter* incomingMidi = nullptr;
        juce::RangedAudioParameter* playPattern = nullptr;
        juce::RangedAudioParameter* kickOn = nullptr;
        juce::RangedAudioParameter* kickStyle = nullptr;
        juce::RangedAudioParameter* kickLevel = nullptr;
        juce::RangedAudioParameter* kickDecay = nullptr;
    };
    RawParams raw;
    std::array<juce::RangedAudioParameter*, numMirrorKnobs> mirrorKnobParams {};

    // This block: its length, whether the MIDI output goes to sender 2,
    // whether the host renders offline, and when its first sample is due.
    struct BlockInfo
    {
        int length = 0;
        bool standalone = true;
        bool plugin = false; // the MIDI-effect build: no sound
        bool viaPort = false;
        bool offline = false;
        double startMs = 0.0;
        int passThrough = 0; // messages copied to the output so far
    };
    BlockInfo thisBlock;

    // The MIDI output's note: held, and a note-off held back for a TB-03
    // slide.
    struct MidiOutNote
    {
        int heldNote = -1;
        int heldChannel = 1; // 0 = all 16 (Omni)
        bool heldViaPort = false;
        int pendingNote = -1;
        int pendingChannel = 1;
        int pendingDue = 0;
        bool pendingViaPort = false;
        int lastCc102 = 0;
    };
    MidiOutNote midiOutNote;
    MachineLane td3Lane, tb03Lane;
    std::array<int, numMirrorKnobs> tb03KnobSent {};
    int td3CutoffSent = -1;
    bool endNotesAtStart = false; // set by prepareToPlay

    // Notes coming in on the audio thread.
    int lastIncomingMode = -1; // -1 until the first message or block
    std::array<std::bitset<128>, 16> passedNotes {}; // passed through and not yet ended, per channel
    std::array<std::uint8_t, 128> snapMap {};
    std::array<int, 16> transposeKeys {};
    int numTransposeKeys = 0;
    int noteTranspose = 0; // semitones, from the newest key held in "Transpose"
    bool paramsTouched = false;
    std::array<std::atomic<bool>, maxRouteParameters> parameterChanged;

    // Recording: the passes of the pattern while recording is armed.
    struct PassTracking
    {
        int startCountSeen = 0;
        bool tracking = false;
        bool startedLate = false;
        int passCount = 0;
        double lastEndPosition = 0.0; // within the pattern, at the end of the last block
        bool active = false; // armed and playing this block
        double positionAtStart = 0.0; // within the pattern, in steps
        double stepsPerSample = 0.0;
        int steps = 16;
    };
    PassTracking passes;

    // Where the host's transport stands, counted from its reports.
    zarn::seq::HostClock hostClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneAudioProcessor)
};
