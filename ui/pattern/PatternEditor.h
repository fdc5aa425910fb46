#pragma once

// The pattern editor page: the lower part of the main window. It owns every
// widget that shows or edits the current memory slot (the piano roll, the
// octave grid, the accent, slide and tie lanes, the mute lane), the tools
// band, the unit strip, the transport bar and a few controls of its own (the
// step count and the triplet, sync, clock-out and MIDI-out lamps).
//
// The page holds no pattern of its own. Every change goes into the processor
// through its public operations; the page follows the processor's change
// messages (`refresh`) and, while the pattern plays, the process's shared
// 16 ms playhead clock (playhead, clock-out lamp). Each child keeps a copy of
// what it shows and repaints only what changed; a page at rest does nothing.
//
// Message thread only. The processor outlives the page.

#include "core/domain/Pattern.h"
#include "core/files/KlvnFile.h"
#include "core/files/MidiFileIO.h"
#include "core/files/SyxFile.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/PlayheadClock.h"
#include "ui/pattern/PageFiles.h"
#include "ui/pattern/TB03Drive.h"
#include "ui/pattern/TransportBar.h"
#include "ui/roll/MuteLane.h"
#include "ui/roll/OctaveGrid.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepLane.h"
#include "ui/tools/ToolsPanel.h"
#include "ui/unit/UnitStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KelvaneAudioProcessor;

class PatternEditor final : public juce::Component,
                            public juce::ChangeListener,
                            public zarn::ui::PlayheadClock::Follower
{
public:
    /** What `resetPart` resets. Values outside 0-7 do nothing. */
    enum class Part : int
    {
        notes = 0,
        accents = 1,
        slides = 2,
        ties = 3,
        mutes = 4,
        octaves = 5,
        locks = 6,
        stepCountAndTriplet = 7
    };

    /** What `unlock` clears. Values outside 0-7 do nothing. */
    enum class Unlock : int
    {
        notes = 0,
        octaves = 1,
        accents = 2,
        slides = 3,
        ties = 4,
        wholeSteps = 5,
        mutes = 6,
        everything = 7
    };

    explicit PatternEditor (KelvaneAudioProcessor&);
    ~PatternEditor() override;

    /** Set by the main window to open its MIDI map; the unit strip's request
        does nothing while it is empty. */
    std::function<void()> onShowMidiMap;

    /** The TB-03 folder last found or chosen; empty at first. */
    juce::File lastTB03Folder;

    /** Brings every child up to the processor's state. */
    void refresh();

    /** A key the window holds itself (after a text box, a menu, a click on a
        key that takes no focus) goes to the roll or the memory grid, as if
        it had the keys: to whichever of the two had them last, and before
        either had them to the roll (which then takes only Ctrl+A) and then
        the grid. Answers whether the key was used. */
    bool keyForRollOrGrid (const juce::KeyPress&);
    void focusOfChildComponentChanged (FocusChangeType) override;

    //==============================================================================
    // Commands (also reached by the preset bar and mapped controllers)

    /** Every step a rest, every lock and mute gone; bands, step count and
        triplet stay. One undo step "Clear". */
    void clear();
    /** A cleared pattern of 16 straight steps, no bands, locks or mutes. One
        undo step "Reset". */
    void resetAll();
    void resetPart (Part);
    void unlock (Unlock);
    /** Asks, then unlocks and unmutes all 64 slots. */
    void unlockAllSlots();

    //==============================================================================
    // Recording results

    /** Offers the passes of a pass recording: into slots, into files, or
        dropped; `afterARestore` when offered again because a restore came
        while they were being written. */
    void offerRecording (std::vector<zarn::domain::Pattern> passes, bool afterARestore = false);
    /** The slot menu; the passes go into consecutive slots from the chosen
        one. */
    void chooseRecordingSlot (const std::vector<zarn::domain::Pattern>& passes);
    /** The slot menu for n passes: ids 1-64 name the first slot written. */
    [[nodiscard]] juce::PopupMenu recordingSlotMenu (int n) const;
    /** The folder chooser; each pass becomes a SynthTribe file there. */
    void saveRecordingAsFiles (const std::vector<zarn::domain::Pattern>& passes);
    /** Writes the passes into slot `first`, `first` + 1, ... up to slot 64,
        each with the current slot's scale and octave bands; one undo step
        "Recorded" per slot. */
    void writeRecording (const std::vector<zarn::domain::Pattern>& passes, int first);
    /** Writes each pass as "Recorded <stamp> <nn>.seq" into `folder`, never
        over an existing file, and tells how it went. */
    void writeRecordingFiles (const std::vector<zarn::domain::Pattern>& passes, const juce::File& folder);

    //==============================================================================
    // File and TB-03 commands, run by the unit strip (PatternEditorFiles.cpp,
    // PatternEditorMidi.cpp, PatternEditorTB03Read.cpp, PatternEditorTB03Write.cpp)

    void openSyx();
    void saveSyx();
    void saveSeq();
    void savePatternFile();
    void saveMemory();
    void exportMid();
    void exportAllMid();
    void importMid();
    void savePrm();
    void openFromTB03Backup();
    void saveToTB03Backup();
    void readAllTB03();
    void sendAllTB03();

    /** A notice near a component: the title, the message and the one key
        "OK". */
    static void tell (juce::Component* near, const juce::String& title, const juce::String& message);

    /** What a file command asks of the chooser: its title, where it starts (a
        folder, or the proposed file of a save), the file patterns and the
        juce::FileBrowserComponent flags. */
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
    };
    using ChooserAnswer = std::function<void (const juce::File&)>;

    /** Shows a chooser and later answers with the file or folder chosen, an
        empty file when cancelled. By default a juce::FileChooser kept in
        `fileChooser`; tests answer in its place. */
    std::function<void (const ChooserRequest&, ChooserAnswer)> chooseFile;

    /** Shows a command's menu at the unit strip and later answers with the
        item id chosen, 0 when dismissed. Tests answer in its place. */
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;

    // Opening (the chosen file's kind decides the branch)
    void openFile (const juce::File& file);
    void openKLVN (const juce::File& file, const std::vector<uint8_t>& bytes);
    void openKLVNEntry (const zarn::fileformat::KLVNEntry& entry, const juce::File& file);
    void openPatternFromFile (const zarn::fileformat::SyxPattern& pattern, const juce::File& file, const std::vector<std::string>& notes);
    /** One TB-03 pattern text into the current slot; `place` names it in the
        undo label and the messages (the file name when empty). */
    void openTB03 (const juce::File& file, const std::string& text, const juce::String& place);

    // Saving
    /** Asks where to save `bytes` (proposing `name`.`extension` in
        `lastFolder`), writes them safely and shows `note` when saved. A slot
        of 0 or more gets its source recorded when its pattern is still the
        one saved. */
    void saveBytes (const std::vector<uint8_t>& bytes, const juce::String& name, const juce::String& extension, const juce::String& note, int slot);
    [[nodiscard]] zarn::fileformat::KLVNEntry klvnEntryFor (int slot) const;

    // MIDI files
    /** Imports a chosen MIDI file into the current slot, asking first when
        it holds several patterns. */
    void importFile (const juce::File& file);
    /** Puts the regions into firstSlot, firstSlot + 1, ... up to slot 64, one
        undo step each, and lists what had to change to fit (after `leftOut`,
        what the file's read left out). */
    void importRegions (const std::vector<zarn::midifile::Region>& regions,
                        int ticksPerQuarter,
                        int firstSlot,
                        const juce::String& fileName,
                        const std::vector<juce::String>& leftOut = {});

    // The TB-03 drive
    /** The result of reading a BACKUP folder, by place index 0-95. */
    struct TB03Folder
    {
        juce::File folder;
        /** The file's bytes when it reads as a TB-03 pattern, else empty. */
        std::array<std::string, 96> texts;
        std::array<juce::String, 96> descriptions;
        /** Missing or unreadable files: patterns in place order, then tracks. */
        juce::StringArray problems;
        int tracks = 0;

        /** All 96 patterns read and all 7 tracks there. */
        [[nodiscard]] bool whole() const { return problems.isEmpty(); }
    };

    /** Where the drive is looked for and how it is ejected. */
    zarn::tb03drive::Places drivePlaces;
    /** Called after each file written into a TB-03 folder and read back
        (tests take the drive away here). */
    std::function<void (const juce::File&)> onTB03FileWritten;

    /** The mounted TB-03's BACKUP folder, or an empty file. */
    [[nodiscard]] juce::File findTB03Drive() const;
    /** Calls `then` with a BACKUP folder: at once when the drive is mounted,
        else after the user connected it or chose a folder; never on Cancel. */
    void askTB03Connect (std::function<void (juce::File)> then);
    void chooseTB03Folder (std::function<void (juce::File)> then);
    [[nodiscard]] static TB03Folder scanTB03Folder (const juce::File& folder);
    /** Reports a write into `folder`; offers to eject it when it is the
        mounted drive. */
    void offerTB03Eject (const juce::File& folder, const juce::String& report);
    /** The running eject, if any. */
    std::unique_ptr<zarn::tb03drive::Ejector> ejector;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The playhead clock's tick, every 16 ms while the pattern plays: the
        clock-out lamp's check and the playhead. */
    void timerCallback();
    void playheadTick() override;

private:
    /** Moves every child's playhead to the playing step (or, stopped while
        step recording, the next step to record; else none). */
    void movePlayhead();
    /** Moves the playhead and follows the playhead clock while the pattern
        plays, or leaves it. After every refresh. */
    void followPlayhead();
    /** The clock-out lamp takes the session's switch (without notice). */
    void showClockOut();

    bool isApplication() const;
    void setStepCount();
    void toggleTriplet();
    void setClockOut();
    void showMidiFlyout();
    void toggleOctaveBand (int band);
    void randomizeOctaves();
    void toggleFold();
    void clearWithOctaves();
    void refreshToolsPanel (const zarn::EditorSettings&, const zarn::domain::Pattern&, int slot);

    void choose (const ChooserRequest&, ChooserAnswer);
    void showCommandMenu (const juce::PopupMenu&, std::function<void (int)>);
    /** Writes a saved file; the slot it was saved from is marked saved to a
        file only in the session the save began in (`savedIn`). */
    void writeSavedFile (const juce::File& target,
                         const std::vector<uint8_t>& bytes,
                         const juce::String& note,
                         int slot,
                         const std::optional<zarn::domain::Pattern>& saved,
                         std::uint64_t savedIn);
    /** Writes the export's files into folder: over those named in `agreed`
        (the user was asked about them), never over any other. */
    void writeMidiExports (const std::vector<zarn::midifile::Named>&, const juce::File& folder, const juce::StringArray& agreed);
    [[nodiscard]] double exportTempo() const;
    void readAllFrom (const juce::File& folder);
    void showOpenTB03Menu (const juce::File& folder);
    void sendAllTo (const juce::File& folder);
    void showSaveTB03Menu (const juce::File& folder, int slot, const std::string& text, const juce::String& note, const zarn::ui::AskedIn& asked);
    /** The answer "Write <n>" of send all: the writes, then what came of them. */
    void sendAllWrite (const std::vector<zarn::pagefiles::TB03Write>& items, const zarn::pagefiles::FolderWatch& watch, const zarn::ui::AskedIn& asked);
    /** The answer "Replace <place>" of the save of one slot. */
    void saveOneWrite (const zarn::pagefiles::TB03Write& item, const zarn::pagefiles::FolderWatch& watch, const juce::String& note, const zarn::ui::AskedIn& asked);
    /** The folder as the answer finds it: false (after telling why, nothing
        copied or written) when it is gone, another drive stands in its
        drive's place, it is no longer whole, or its drive is read-only. */
    bool stillWholeAtAnswer (const zarn::pagefiles::FolderWatch& watch, bool saveOne);
    /** Copies the folder's files into a new backup folder; false (after
        telling so) when that failed. */
    bool backUpTB03Folder (const juce::File& folder, juce::File& dest);
    void ejectTB03 (const zarn::tb03drive::Drive& drive);

public:
    KelvaneAudioProcessor& processor;

    /** Hidden keys that carry the MIDI targets of these commands. */
    juce::TextButton undoKey { "undo" };
    juce::TextButton redoKey { "redo" };
    juce::TextButton clearKey { "clear" };
    juce::TextButton resetKey { "reset" };

    /** The one file chooser of the file commands; a new one replaces it. */
    std::unique_ptr<juce::FileChooser> fileChooser;
    /** Where the next file chooser opens. */
    juce::File lastFolder;

    LampButton tripletLamp { "triplet" };
    LampButton dawSyncLamp { "daw sync" };
    LampButton clockOutLamp { "clock out" };
    /** Playhead-clock ticks counted while the clock-out lamp is shown. */
    int clockTicks = 0;
    LampButton midiOutLamp { "midi out" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> midiOutAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dawSyncAttachment;

    juce::Slider stepsSlider;
    TransportBar transportBar;
    UnitStrip unitStrip;
    PianoRoll pianoRoll;
    OctaveGrid octaveGrid;
    StepLane accentLane;
    StepLane slideLane;
    StepLane tieLane;
    MuteLane muteLane;
    ToolsPanel toolsPanel;

private:
    /** The roll or the memory grid, whichever had the keys last; null
        before either had them. */
    juce::Component* keyedLast = nullptr;
    std::vector<int> dividers;
    int stripHeight = 0;
    std::vector<juce::Rectangle<int>> wells;
    juce::SharedResourcePointer<zarn::ui::PlayheadClock> playheadClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditor)
};
