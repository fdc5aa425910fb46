#pragma once

// Plays the device controller's part for the tests: it receives the link's
// events and drives a verified write or a backup run one step per event, each
// step posted to the message thread behind a weak reference, as the program's
// controller does.

#include "core/device/BackupRun.h"
#include "core/device/DeviceConnection.h"
#include "core/device/PatternWriteSteps.h"
#include "core/protocol/PatternWrite.h"

#include <functional>
#include <optional>

namespace zarn::sim
{
class UnitDriver final
{
public:
    explicit UnitDriver (zarn::device::DeviceConnection& link);
    ~UnitDriver();

    /** Asks for the go-ahead with the planned change; `answer` may be called
        later. Unset: the write is cancelled, as when there is no way to ask. */
    std::function<void (const std::string& plannedChange, std::function<void (bool)> answer)> confirm;

    /** Starts a write; a send all goes ahead without asking. */
    void startWrite (zarn::protocol::PatternWrite w, bool sendAll = false);

    /** Starts a backup run into `folder`. */
    void startBackup (const juce::File& folder, juce::Time started = juce::Time::getCurrentTime());

    [[nodiscard]] bool writeReported() const { return ! sentence.empty(); }
    [[nodiscard]] bool backupFinished() const { return backupDone; }

    std::optional<zarn::protocol::PatternWrite> write;
    std::string sentence; ///< the reported result of the write
    int stepsInFinished = 0;

    std::optional<zarn::device::BackupRun> run;
    juce::String backupError;
    juce::Time backupFinishedAt;

    std::vector<zarn::device::DeviceEvent> events;

private:
    void handleEvent (const zarn::device::DeviceEvent& event);
    void sendWriteStep();
    void takeWriteStep();
    void sendNextBackupRequest();
    void finishBackupRun();

    zarn::device::DeviceConnection& link;
    bool sendAll = false;
    bool backupDone = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UnitDriver)
};

} // namespace zarn::sim
