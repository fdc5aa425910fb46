#pragma once

// DeviceController runs every operation on the TD-3-MO's pattern memory:
// reading one slot, verified writes and restores, backup runs, read all and
// send all, and putting patterns from the unit or from backup files into the
// program's memory. The unit strip owns one, around the instance's processor,
// and destroys it with itself.
//
// It reaches the unit only through the processor's link (one request at a
// time), whose one receiver it is: every event goes to handleEvent, a state
// machine keyed by the running operation `op`. One operation runs at a time;
// each later step, and each answer to a question, is posted through the
// message queue behind a weak reference and does nothing once the controller
// is gone. What it reads goes into the processor's slot operations.
//
// Every outcome is reported in `status` (a sentence) and `statusIsError`,
// followed by a change message. Questions go through `confirm` and the
// choice of a unit slot through `chooseTarget`, both installed by the owner.
//
// Message thread only; it takes no lock of its own and reads the processor's
// slots through its operations, each under the session lock.

#include "core/device/BackupRun.h"
#include "core/device/DeviceConnection.h"
#include "core/protocol/PatternWrite.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DeviceController final : public juce::ChangeBroadcaster
{
public:
    using Bytes = std::vector<std::uint8_t>;

    enum class Op
    {
        Idle, ///< nothing runs
        ReadOne, ///< reading one slot
        ReadAll, ///< reading all 64 slots into the memory
        Backup, ///< backing up all 64 slots into a folder
        SendAllBackup, ///< the automatic backup that opens a send all
        WriteOne, ///< one verified write (also a restore)
        SendAllWrite ///< the verified writes of a send all
    };

    /** What a unit slot held just before a write that did not verify. */
    struct RestorePoint
    {
        int group = 0; // 0-3
        int pattern = 0; // 0-15
        Bytes bytes; // the slot's dump as read just before the write
        juce::String when; // local time of that write, "%H:%M:%S"
    };

    /** One pattern bound for one memory slot (read all, loading a backup). */
    struct MemoryItem
    {
        int slot = 0; // 0-63
        zarn::domain::Pattern pattern;
        zarn::protocol::DumpExtras extras {};
        // From memory files only, meaningful with hasSlotData:
        std::optional<zarn::domain::Scale> scale;
        bool scaleUnset = false;
        zarn::domain::Bands octaves = zarn::domain::unsetBands();
        std::bitset<16> mutes;
        bool hasSlotData = false;
    };

    using Confirm = std::function<void (const juce::String& title,
                                        const juce::String& message,
                                        const juce::String& key,
                                        std::function<void (bool)> answer)>;
    using ChooseTarget = std::function<void (int slot, std::function<void (int)> chosen)>;

    /** Installs itself as the link's receiver, reopens the saved ports, looks
        for the unit by name, lists the ports and sets the first status. */
    explicit DeviceController (KelvaneAudioProcessor&);

    /** Leaves the link, drops what is posted or asked, and cancels an
        operation under way: nothing more is sent, and what was cancelled is
        left with the processor for the next controller to report. */
    ~DeviceController() override;

    /** Asks a yes/no question; `answer(true)` when the key was chosen, once
        and later. Empty: a write is cancelled, a send all answered no, and
        patterns bound for the memory are not put. */
    Confirm confirm;

    /** Asks which unit slot a send of memory slot `slot` replaces; `chosen`
        only when one was picked. Empty: the same slot. */
    ChooseTarget chooseTarget;

    //==============================================================================
    // Ports

    /** Lists the MIDI inputs and outputs present and sends a change message. */
    void refreshPorts();

    /** The index in `inputs` (`outputs`) of the link's open port, matched by
        identifier; -1 when none. */
    [[nodiscard]] int currentInputIndex() const;
    [[nodiscard]] int currentOutputIndex() const;

    //==============================================================================
    // Operations. Each starts only when both ports are open, nothing runs and
    // no request is pending; otherwise it does nothing at all.

    /** Reads the current memory slot from the unit. */
    void readCurrent();

    /** Writes the current memory slot, to the unit slot chooseTarget picks. */
    void sendCurrent();

    /** Writes memory slot `from` (as heard: muted steps as rests) to unit
        slot `to`, both 0-63. */
    void sendTo (int from, int to);

    /** Writes back what a slot held before a write that did not verify. */
    void restore();

    /** Reads all 64 slots into the memory, after one question. */
    void readAll();

    /** Backs up the unit into a new "before_send_all_" folder, then writes
        the used memory slots that differ from it, after one question. */
    void sendAll();

    /** Both ports are open, nothing runs and no request is pending: what
        every operation above tests first. The owner tests it before it
        names a backup folder for startBackupRun. */
    [[nodiscard]] bool canStart() const;

    /** Starts a backup run into `folder` (empty for a read all) as `op`
        (ReadAll, Backup or SendAllBackup). Tests no condition itself. */
    void startBackupRun (const juce::File& folder, Op op);

    /** Creates and returns a new backup folder in `parent` (the default
        parent when empty) named `prefix` + "%Y-%m-%d_%H-%M-%S" of `when`,
        with "_2", "_3", ... while that name is taken, so that two runs never
        share a folder. When it cannot be created the name is returned all
        the same and the save reports it. */
    juce::File newBackupFolder (const juce::String& prefix,
                                const juce::File& parent,
                                juce::Time when = juce::Time::getCurrentTime()) const;

    /** Documents/Kelvane/Backups. */
    [[nodiscard]] static juce::File defaultBackupParent();

    /** Puts the items into their slots after one question (none when no slot
        changes), each one undo step of its slot labelled `label` ("Read all"
        records the unit as the source, anything else a file). */
    void putIntoMemory (std::vector<MemoryItem> items,
                        const juce::String& label,
                        const juce::String& title,
                        const juce::String& what,
                        const juce::String& doneMessage);

    /** Loads a .klvn memory file or a file of pattern dumps (a backup's
        all.syx, one of its slot files, any .syx) into the memory. */
    void loadBackup (const juce::File& file);

    /** The one entry of the link's events. */
    void handleEvent (const zarn::device::DeviceEvent& event);

    //==============================================================================
    // What the strip shows

    /** "restore", or "restore 2-B3" naming the slot of the restore point. */
    [[nodiscard]] juce::String restoreName() const;

    /** The muted steps of a slot that would sound: "", "step 3" or
        "steps 3, 7, 12". */
    [[nodiscard]] juce::String mutedStepsText (int slot) const;

    /** An operation runs: no load and no change of the memory may start. */
    [[nodiscard]] bool isBusy() const noexcept { return op != Op::Idle; }

    /** The question of a send all, or of putting patterns into the memory,
        is open: the operation has not ended, though nothing runs. */
    [[nodiscard]] bool isAsking() const noexcept { return sendAllAsking || loadAsking; }

    /** For the memory grid and the ports panel: sets the status and sends a
        change message. */
    void showStatus (const juce::String& text, bool isError = false);

    /** The link has found that the unit's MIDI route delivers every message
        twice, and the strip has not said so yet. */
    [[nodiscard]] bool hasRouteNews() const noexcept { return routeNews.isNotEmpty(); }

    /** The sentence that says so, once; empty afterwards. */
    [[nodiscard]] juce::String takeRouteNews() { return std::exchange (routeNews, {}); }

    //==============================================================================
    // State. Read by the strip after each change message; written only here.

    int sourceSlot = -1; ///< memory slot the running single write sends
    KelvaneAudioProcessor& processor;
    juce::Array<juce::MidiDeviceInfo> inputs; ///< present when last listed
    juce::Array<juce::MidiDeviceInfo> outputs;
    Op op = Op::Idle;
    juce::String status;
    bool statusIsError = false;
    int readSlot = -1; ///< memory slot of the last single read
    std::unique_ptr<zarn::device::BackupRun> backupRun; ///< the current or last run
    std::unique_ptr<zarn::protocol::PatternWrite> write; ///< the running write
    /** The last finished write's log: one line per step, the reason a write
        was refused among them. */
    juce::StringArray lastWriteLog;
    std::vector<int> sendAllSlots; ///< slots a send all writes, ascending
    std::size_t sendAllNext = 0; ///< index in sendAllSlots being written
    int sendAllWritten = 0; ///< send-all slots verified or already equal
    juce::String sendAllFolder; ///< the send all's automatic backup
    std::array<std::optional<Bytes>, 64> backupBytes; ///< the unit per slot, from that backup
    /** The patterns the send-all question named, as they were when it was
        asked: those are what is written. */
    std::array<std::optional<zarn::domain::Pattern>, 64> sendAllPatterns;
    std::optional<RestorePoint> restorePoint;

private:
    void setStatus (const juce::String& text, bool isError);

    void readOneEvent (const zarn::device::DeviceEvent&);

    void startWrite (std::unique_ptr<zarn::protocol::PatternWrite>, bool sendAll);
    void sendWriteStep();
    void takeWriteStep();
    void confirmSingleWrite();
    void finishWrite();
    void startNextSendAllWrite();

    void sendNextBackupRequest();
    void finishBackupRun();
    juce::String saveBackupFolder (juce::Time finishedAt) const;
    void prepareSendAll();
    void answerSendAll (bool yes);

    void put (const std::vector<MemoryItem>& items,
              const juce::String& label,
              const juce::String& doneMessage,
              KelvaneAudioProcessor::SessionId askedIn);
    juce::String cancelledByClosing() const;

    // The session the running read or write began in: what it brings back
    // writes nothing into a session a restore has put in its place.
    KelvaneAudioProcessor::SessionId workSession = 0;

    // The single read's request has gone out, and a dump for another slot
    // that arrived after it (kept to say so when the read ends).
    bool readAsked = false;
    std::optional<Bytes> readStray;

    // The send-all question, or the question before patterns go into the
    // memory, is open.
    bool sendAllAsking = false;
    bool loadAsking = false;

    // The backup run's last slot without a reply: what the link said of it.
    juce::String lastMiss;

    // Said once when the link first finds copies on the unit's input: goes
    // with the sentences of the operation under way (routeNote), and waits
    // for the strip to show it (routeNews).
    juce::String routeNote, routeNews;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceController)
    JUCE_DECLARE_NON_COPYABLE (DeviceController)
};
