/*
 * Turns link events into the next step of a write or a backup run, so a test only has to start one
 * and pump messages. An event goes to the write while that is unfinished, otherwise to the run. If
 * it is accepted, a step is posted that sends the next request, and the reply comes back as
 * another event. Steps run later from the message loop, so they check again that their object
 * still exists.
 */
#include "UnitDriver.h"

namespace zarn::sim
{
using zarn::protocol::PatternWrite;

UnitDriver::UnitDriver (zarn::device::DeviceConnection& l) : link (l)
{
    juce::WeakReference<UnitDriver> self (this);
    link.onEvent = [self] (const zarn::device::DeviceEvent& e) {
        if (auto* d = self.get())
            d->handleEvent (e);
    };
}

UnitDriver::~UnitDriver()
{
    // The link may outlive this object, so its callback goes first; clearing the master reference
    // then turns steps still queued into no-ops.
    link.onEvent = nullptr;
    masterReference.clear();
}

void UnitDriver::startWrite (PatternWrite w, bool all)
{
    write = std::move (w);
    sentence.clear();
    stepsInFinished = 0;
    sendAll = all;
    sendWriteStep();
}

void UnitDriver::startBackup (const juce::File& folder, juce::Time started)
{
    run.emplace (folder, started);
    backupDone = false;
    sendNextBackupRequest();
}

void UnitDriver::handleEvent (const zarn::device::DeviceEvent& event)
{
    events.push_back (event);

    if (write && write->phase != PatternWrite::Phase::finished)
    {
        if (zarn::device::applyEvent (*write, event))
            sendWriteStep();
        // An unfinished write keeps the event even when it does not apply, so the run never sees
        // it.
        return;
    }

    if (run && ! backupDone && run->apply (event))
    {
        if (run->finished)
            finishBackupRun();
        else
            sendNextBackupRequest();
    }
}

void UnitDriver::sendWriteStep()
{
    juce::WeakReference<UnitDriver> self (this);
    juce::MessageManager::callAsync ([self] {
        if (auto* d = self.get())
            d->takeWriteStep();
    });
}

void UnitDriver::takeWriteStep()
{
    if (! write)
        return;

    auto& w = *write;
    if (w.phase == PatternWrite::Phase::awaitingGoAhead)
    {
        if (sendAll)
        {
            w.goAheadWithoutAsking();
            sendWriteStep();
        }
        else if (confirm)
        {
            juce::WeakReference<UnitDriver> self (this);
            confirm (w.plannedChange(), [self] (bool yes) {
                auto* d = self.get();
                // The answer may come late: it is dropped if the driver or write is gone, or the
                // write no longer waits for it.
                if (d == nullptr || ! d->write || d->write->phase != PatternWrite::Phase::awaitingGoAhead)
                    return;
                if (yes)
                    d->write->goAhead();
                else
                    d->write->cancel();
                d->sendWriteStep();
            });
        }
        else
        {
            w.cancel();
            sendWriteStep();
        }
        return;
    }

    if (const auto request = zarn::device::requestFor (w))
    {
        link.send (request->bytes, request->expecting, request->use);
        return;
    }

    if (w.phase == PatternWrite::Phase::finished)
    {
        // Goes from 0 to 1 when the result is reported; a further step taken in this phase would
        // make it 2.
        ++stepsInFinished;
        sentence = zarn::device::resultSentence (w);
    }
}

void UnitDriver::sendNextBackupRequest()
{
    juce::WeakReference<UnitDriver> self (this);
    juce::MessageManager::callAsync ([self] {
        auto* d = self.get();
        if (d == nullptr || ! d->run)
            return;
        if (const auto request = d->run->nextRequest())
            d->link.send (*request, zarn::device::Expecting::patternDump);
    });
}

void UnitDriver::finishBackupRun()
{
    backupFinishedAt = juce::Time::getCurrentTime();
    // A default-constructed folder means no files are written, yet the run still counts as done.
    if (run->folder != juce::File())
        backupError = run->writeFiles (backupFinishedAt);
    backupDone = true;
}

} // namespace zarn::sim
