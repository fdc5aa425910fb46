/*
 * Runs the transfers between the pattern memory and the unit: reading one slot or all 64, verified
 * writes, restores, send all and loading backups. One operation runs at a time, held in `op`; the
 * connection's events go through handleEvent to that operation's state, and the next request is
 * posted to the message queue. Write steps are decided by a PatternWrite and backup steps by a
 * BackupRun, while the code here sends, asks the user and words the status. A finished operation
 * sets `op` to idle before its last status. Questions are answered later, so their callbacks hold
 * weak references and the session they were asked in is checked before the memory changes.
 */
#include "ui/unit/DeviceController.h"

#include "core/device/PatternWriteSteps.h"
#include "core/domain/ChangeDescription.h"
#include "core/files/KlvnFile.h"
#include "core/files/PatternFileLimits.h"
#include "core/files/SyxFile.h"
#include "state/AppFolders.h"
#include "state/Log.h"
#include "state/PlatformWords.h"

#include <algorithm>
#include <filesystem>
#include <utility>

using zarn::device::BackupRun;
using zarn::device::DeviceEvent;
using zarn::device::Expecting;
using zarn::domain::Pattern;
using zarn::protocol::PatternWrite;
using Phase = PatternWrite::Phase;
using Result = PatternWrite::Result;

namespace
{
// Slots count from 0 to 63 in four groups of 16, so slot 37 is group 2, pattern 5. The same split
// by 16 is used wherever a slot becomes an address.
juce::String slotName (int slot)
{
    return juce::String (PatternWrite::slotName (slot / 16, slot % 16));
}

/** The slot a dump is addressed to, in words. */
juce::String addressOf (std::uint8_t group, std::uint8_t pattern)
{
    // The bytes come from a dump and may hold values outside the 4 groups of 16 patterns, so they
    // are checked before they become a slot number.
    return group < 4 && pattern < 16 ? slotName (group * 16 + pattern) : juce::String ("no slot of the unit");
}

/** What the link says of a time-out or a failure, for a status line: in
    words, with no bytes. */
juce::String wordsOf (const DeviceEvent& event)
{
    return event.words.isNotEmpty() ? event.words : event.text;
}

/** Where the device with this identifier stands in the list; -1 for none
    or an empty identifier. */
int indexOfDevice (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    // An unset port has an empty identifier, which must not match a listed device whose identifier
    // is empty too.
    if (identifier.isEmpty())
        return -1;
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).identifier == identifier)
            return i;
    return -1;
}

juce::String words (const juce::String& text)
{
    return zarn::words::forPlatform (text);
}

bool isPatternDump (const std::vector<std::uint8_t>& b)
{
    static constexpr std::uint8_t head[] { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78 };
    // The head is eight bytes, but ten are asked for because callers go on to read the group at
    // index 8 and the pattern at index 9.
    return b.size() >= 10 && std::equal (std::begin (head), std::end (head), b.begin());
}

Pattern locatedAt (Pattern p, int slot)
{
    // Patterns from a dump are given their target slot's location before they are compared with
    // the memory, so that the location is not what makes them differ.
    p.location = zarn::domain::Location { slot / 16, slot % 16 };
    return p;
}

/** The slot's pattern as the unit would get it: muted steps as rests. */
Pattern heardPattern (const KelvaneAudioProcessor& processor, int slot)
{
    const auto mutes = (zarn::domain::StepSet) processor.getStepMutes (slot).to_ulong();
    return zarn::domain::withMutesAsRests (processor.getSlotPattern (slot), mutes);
}
} // namespace

//==============================================================================
// Construction and the ports

DeviceController::DeviceController (KelvaneAudioProcessor& p) : processor (p)
{
    // The connection belongs to the processor, which outlives this controller, so its callback
    // holds a weak reference instead of `this`.
    juce::WeakReference<DeviceController> self (this);
    processor.unitConnection.onEvent = [self] (const DeviceEvent& event)
    {
        if (auto* c = self.get())
            c->handleEvent (event);
    };

    // The event callback is already in place while the ports open. Whatever status an event sets
    // meanwhile is replaced below by one built from the returned problems and lock words.
    const auto ports = processor.reopenSavedPorts();
    refreshPorts();

    const auto& link = processor.unitConnection;
    const bool bothOpen = link.hasInput() && link.hasOutput();
    auto first = ports.problems;
    bool isError = first.isNotEmpty();
    if (! isError)
    {
        if (bothOpen)
            first = ports.lockOn.isNotEmpty() ? ports.lockOn + " Ready." : juce::String ("Ready.");
        else
            first = ports.lockOn.isNotEmpty() ? ports.lockOn + " Choose the other port in midi."
                                                : juce::String ("Choose the TD-3-MO's MIDI in and out (midi).");
    }

    // An operation that an earlier window's controller had to cancel.
    if (processor.unitNotice.isNotEmpty())
    {
        // The notice goes above the port status and marks the whole text as an error. Clearing it
        // afterwards makes it show once.
        first = processor.unitNotice + "\n" + first;
        isError = true;
        processor.unitNotice.clear();
    }

    setStatus (first, isError);
}

DeviceController::~DeviceController()
{
    // Detaching comes first, so that no event can start another step while the state below is
    // taken apart.
    processor.unitConnection.onEvent = nullptr;

    // The words are made while `op`, `write` and `backupRun` still stand, since the text is read
    // from them. They are left in the processor, where the next controller's constructor picks
    // them up.
    if (const auto cancelled = cancelledByClosing(); cancelled.isNotEmpty())
    {
        processor.unitNotice = cancelled;
        zarn::logging::compose ("Unit: " + cancelled);
    }

    // Clearing the master turns the weak references held by queued steps and open questions to
    // null, so those callbacks do nothing when they run.
    masterReference.clear();
    write.reset();
    backupRun.reset();
}

// Words what the running operation leaves behind, or returns an empty string when nothing was
// under way. The answer depends on how far the operation got, because a write that has gone out
// cannot be called cancelled.
juce::String DeviceController::cancelledByClosing() const
{
    // Slots that failed count as handled too: 20 read and 2 without an answer are reported as 22
    // of 64.
    const auto handled = backupRun != nullptr ? backupRun->backedUp + backupRun->failed : 0;
    const auto sendAllSoFar = " Send all stopped there: " + juce::String (sendAllWritten) + " of "
                              + juce::String ((int) sendAllSlots.size()) + " were written and verified before it.";

    switch (op)
    {
        case Op::Idle:
            // While the send all question is open `op` is idle, so this flag is what shows that a
            // send all was pending.
            if (sendAllAsking)
                return "Send all was cancelled when the window closed before you answered. Nothing written. The unit before: "
                       + sendAllFolder;
            return {};

        case Op::ReadOne:
            return "Reading " + slotName (readSlot) + " was cancelled when the window closed. The editor is unchanged.";

        case Op::ReadAll:
            return "Read all was cancelled when the window closed, after " + juce::String (handled)
                   + " of 64 slots. The memory is unchanged.";

        case Op::Backup:
            return "Backup was cancelled when the window closed, after " + juce::String (handled)
                   + " of 64 slots. Nothing was saved in " + backupRun->folder.getFullPathName() + ".";

        case Op::SendAllBackup:
            return "Send all was cancelled when the window closed, while the unit was being read first. Nothing written.";

        case Op::WriteOne:
        case Op::SendAllWrite:
        {
            const bool sendAll = op == Op::SendAllWrite;
            if (write == nullptr)
                return sendAll ? "Send all was cancelled when the window closed." + sendAllSoFar : juce::String();

            const auto name = juce::String (write->slotName());
            juce::String text;
            // Three cases. A finished write still has its result although finishWrite, which is
            // posted, has not run; a write sent without a read-back may or may not have landed;
            // before that, the slot is untouched.
            if (write->phase == Phase::finished)
                text = "Write to " + name + ": " + juce::String (zarn::device::resultInWords (*write))
                       + (write->why.empty() ? juce::String() : " " + juce::String (write->why));
            else if (write->writeSent)
                text = "UNKNOWN: the window closed while writing " + name
                       + ". The write was sent but not read back: read the slot to check.";
            else
                text = "Writing " + name + " was cancelled when the window closed. Nothing was written to it.";
            return sendAll ? text + sendAllSoFar : text;
        }
    }
    return {};
}

void DeviceController::refreshPorts()
{
    // The lists are a snapshot. The index methods below search it, so a port that appeared since
    // the last refresh gives -1 even while it is open.
    auto& provider = processor.unitConnection.getProvider();
    inputs = provider.getInputs();
    outputs = provider.getOutputs();
    sendChangeMessage();
}

int DeviceController::currentInputIndex() const
{
    return indexOfDevice (inputs, processor.unitConnection.getInputIdentifier());
}

int DeviceController::currentOutputIndex() const
{
    return indexOfDevice (outputs, processor.unitConnection.getOutputIdentifier());
}

bool DeviceController::canStart() const
{
    const auto& link = processor.unitConnection;
    // A pending request blocks a start even when `op` is idle, since its reply would otherwise
    // reach the new operation. An open question does not block one, which is why the answers check
    // again when they arrive.
    return link.hasInput() && link.hasOutput() && op == Op::Idle && ! link.isRequestPending();
}

void DeviceController::setStatus (const juce::String& text, bool isError)
{
    // The news of a route that doubles messages goes with every sentence of
    // the operation that found it (its question included), the last one
    // too, then no more.
    status = text + routeNote;
    // Callers set `op` to idle before their last setStatus. That order is what lets the note
    // appear in the final sentence and then end.
    if (op == Op::Idle && ! isAsking())
        routeNote.clear();
    statusIsError = isError;
    sendChangeMessage();
}

void DeviceController::showStatus (const juce::String& text, bool isError)
{
    // Outside text takes the same path as the controller's own, so it too carries the route note
    // and notifies listeners.
    setStatus (text, isError);
}

//==============================================================================
// Events

void DeviceController::handleEvent (const DeviceEvent& event)
{
    // `op` alone decides who gets an event, so it must name the operation before that operation's
    // first request is sent.
    switch (op)
    {
        case Op::Idle:
            // Failures still come while nothing runs, e.g. a port that does
            // not open when the ports panel chooses it.
            if (event.kind == DeviceEvent::Kind::timeout || event.kind == DeviceEvent::Kind::failed)
            {
                status = wordsOf (event);
                statusIsError = true;
            }
            break;

        case Op::ReadOne:
            readOneEvent (event);
            break;

        case Op::ReadAll:
        case Op::Backup:
        case Op::SendAllBackup:
            if (backupRun == nullptr)
                break;
            // The slot is taken from `next` before apply runs, because apply may move on to the
            // following slot. When apply returns false the event did not settle the slot, and
            // nothing more is sent.
            if (const auto slot = backupRun->next; backupRun->apply (event))
            {
                // What the last slot without a reply got, to say why a run
                // that stopped or missed slots did.
                if (const auto& entry = backupRun->entries[(size_t) slot]; ! entry.bytes.has_value())
                    lastMiss = event.kind == DeviceEvent::Kind::reply
                                   ? "The unit answered the read of " + slotName (slot) + " with the pattern of "
                                         + (event.bytes.size() >= 10 ? addressOf (event.bytes[8], event.bytes[9]) : juce::String ("no slot of the unit"))
                                         + "."
                                   : wordsOf (event);
                // The last slot ends the run here. Otherwise the next request is posted, so the 64
                // reads follow one another without overlapping.
                if (backupRun->finished)
                    finishBackupRun();
                else
                    sendNextBackupRequest();
            }
            break;

        case Op::WriteOne:
        case Op::SendAllWrite:
            // applyEvent tells whether the write moved on. If it did, the next step is queued and
            // not taken inside the event.
            if (write != nullptr && zarn::device::applyEvent (*write, event))
                sendWriteStep();
            break;
    }

    // The news is looked for after the event was handled, so the status it is appended to is the
    // current one. A running operation keeps the note for its later sentences; with nothing
    // running or being asked it is dropped at once.
    if (processor.unitConnection.takeCopyNews())
    {
        routeNews = "This MIDI route delivers each message twice: transfers wait for the copies.";
        routeNote = " " + routeNews;
        status += routeNote;
        if (op == Op::Idle && ! isAsking())
            routeNote.clear();
    }

    sendChangeMessage();
}

//==============================================================================
// Reading one slot

void DeviceController::readCurrent()
{
    if (! canStart())
        return;

    const int s = processor.getCurrentSlot();
    // The slot and session are fixed here because the user may select another slot, or a restore
    // may replace the session, before the reply comes.
    readSlot = s;
    workSession = processor.currentSession();
    readAsked = false;
    readStray.reset();
    const auto request = zarn::protocol::td3DumpRequest (s / 16, s % 16);

    // `op` is set before the send because a refusal is delivered from inside it and has to reach
    // readOneEvent. The status is set first as well, so that the refusal's words replace it and
    // not the other way round.
    op = Op::ReadOne;
    setStatus ("Reading " + slotName (s) + " from the unit...", false);

    // A refusal has already been reported inside send, as a failed event.
    if (! processor.unitConnection.send (*request, Expecting::patternDump))
        op = Op::Idle;
}

// Follows one read to its end. The sent event arms it; then a matching reply, a timeout or the
// refusal of its own request finishes it. Events that belong to something else return early and
// leave `op` as it is.
void DeviceController::readOneEvent (const DeviceEvent& event)
{
    const auto name = slotName (readSlot);
    const auto request = zarn::protocol::td3DumpRequest (readSlot / 16, readSlot % 16);
    const auto unchanged = juce::String (" The editor is unchanged.");

    switch (event.kind)
    {
        case DeviceEvent::Kind::sent:
            // Comparing the bytes ties the event to this read's request. Until that has gone out,
            // timeouts and stray dumps are not taken as belonging to it.
            if (event.bytes == request)
                readAsked = true;
            return;

        case DeviceEvent::Kind::unmatched:
            // The link keeps a dump for another slot from answering the read;
            // when the read then gets no answer, that is what it says (unless
            // the link knows it for a copy or a late reply).
            if (readAsked && event.stray && isPatternDump (event.bytes) && event.bytes[8] * 16 + event.bytes[9] != readSlot
                && ! readStray.has_value())
                readStray = event.bytes;
            return;

        case DeviceEvent::Kind::timeout:
            // A timeout from before the read's own request went out concerns something earlier, so
            // the read goes on waiting.
            if (! readAsked)
                return;
            op = Op::Idle;
            // A stray dump gives a better reason than silence: if slot 37 was asked for and a dump
            // for slot 5 arrived, the user is told where that reply was addressed.
            if (readStray.has_value())
                setStatus ("Nothing loaded: asked for " + name + " but the reply is addressed to "
                               + addressOf ((*readStray)[8], (*readStray)[9]) + "." + unchanged,
                           true);
            else
                setStatus ("Nothing read from " + name + ": " + wordsOf (event) + unchanged, true);
            return;

        case DeviceEvent::Kind::failed:
            // Only the refusal of the read's own request ends it.
            if (event.bytes != request)
                return;
            op = Op::Idle;
            setStatus ("Nothing read from " + name + ": " + wordsOf (event) + unchanged, true);
            return;

        case DeviceEvent::Kind::reply:
            break;
    }

    // A reply to another kind of request does not end the read, so `op` stays as it is.
    if (event.expecting != Expecting::patternDump)
        return;

    // The read is over whatever the reply holds. Going idle here means that the exits below all
    // leave the controller free and close the route note with their status.
    op = Op::Idle;
    const auto decoded = zarn::protocol::decodePatternDump (event.bytes);
    if (! decoded.decoded.has_value())
    {
        setStatus ("Nothing loaded: the unit's reply for " + name + " did not decode (" + juce::String (decoded.words) + ")."
                       + unchanged,
                   true);
        return;
    }

    const auto& [pattern, extras] = *decoded.decoded;
    // The address inside the dump is checked against the slot asked for, since a well-formed
    // pattern may still be another slot's. Extras 2 and 5 mean 2 * 16 + 5 = slot 37.
    if (extras[0] * 16 + extras[1] != readSlot)
    {
        setStatus ("Nothing loaded: asked for " + name + " but the reply is addressed to " + addressOf (extras[0], extras[1]) + "."
                       + unchanged,
                   true);
        return;
    }

    // A pattern that plays the same as the slot's keeps the slot's scale.
    // Nothing lands in a session a restore put in place since the request.
    const bool landed = processor.changeSlotAsOneStep (
        readSlot,
        "Read from unit",
        [&]
        {
            // The comparison has to come before setSlotPattern, because afterwards the slot would
            // hold the new pattern and show no change.
            if (! zarn::domain::describeChanges (processor.getSlotPattern (readSlot), pattern).empty())
                processor.noteArrivedWithoutScale (readSlot, pattern);
            processor.setSlotPattern (readSlot, pattern, "Read from unit");
            // The dump's extras and the source are recorded within the same step as the pattern,
            // after it is in place.
            processor.noteDumpSourceFor (readSlot, extras);
            processor.setSlotSource (readSlot, zarn::SessionState::Origin::unit);
        },
        workSession);
    // What the unit holds is known either way.
    processor.noteUnitBytes (readSlot, event.bytes);

    // The slot belongs to another session now, so its pattern was left alone. The text says so,
    // because the read itself succeeded.
    if (! landed)
    {
        setStatus ("Nothing loaded: " + processor.whatBeganTheSession() + " while " + name
                       + " was being read, and the read belongs to the session it replaced. Read it again to load it."
                       + unchanged,
                   true);
        return;
    }

    setStatus ("Read " + name + words (" from the unit. Cmd+Z undoes it."), false);
}

//==============================================================================
// Verified writes and restore

void DeviceController::sendCurrent()
{
    if (! canStart())
        return;

    const int s = processor.getCurrentSlot();
    if (! chooseTarget)
    {
        sendTo (s, s);
        return;
    }

    juce::WeakReference<DeviceController> self (this);
    // The choice may come much later. The slot that was current when the question opened stays the
    // source, and sendTo checks again that an operation may start.
    chooseTarget (s,
                  [self, s] (int chosen)
                  {
                      if (auto* c = self.get())
                          c->sendTo (s, chosen);
                  });
}

void DeviceController::sendTo (int from, int to)
{
    // The range is checked here because the target comes from the chooser. A value outside 0 to 63
    // starts nothing and leaves the status alone.
    if (! canStart() || from < 0 || from > 63 || to < 0 || to > 63)
        return;

    // The source is kept for two later uses: the wording of the question, and finishWrite's
    // decision whether the target's memory slot now matches the unit.
    sourceSlot = from;
    // The write gets the pattern with its mutes already turned to rests, and the bytes this
    // session last knew for the target, which are absent if it was neither read nor written.
    auto w = std::make_unique<PatternWrite> (to / 16, to % 16, heardPattern (processor, from), processor.getUnitBytes (to));
    startWrite (std::move (w), false);
}

void DeviceController::restore()
{
    if (! restorePoint.has_value() || ! canStart())
        return;

    // Only a restore that holds clears the restore point.
    startWrite (std::make_unique<PatternWrite> (PatternWrite::restoring (restorePoint->group, restorePoint->pattern, restorePoint->bytes)),
                false);
}

juce::String DeviceController::restoreName() const
{
    if (! restorePoint.has_value())
        return "restore";
    // Groups and pattern numbers are shown from 1, with patterns 0 to 7 under A and 8 to 15 under
    // B. Group 2, pattern 5 reads "restore 3-A6"; pattern 13 of that group reads "restore 3-B6".
    return "restore " + juce::String (restorePoint->group + 1) + "-" + (restorePoint->pattern < 8 ? "A" : "B")
           + juce::String (restorePoint->pattern % 8 + 1);
}

juce::String DeviceController::mutedStepsText (int slot) const
{
    const int s = juce::jlimit (0, 63, slot);
    const auto mutes = (zarn::domain::StepSet) processor.getStepMutes (s).to_ulong();
    // The list is narrowed to what audibleMutes returns for the pattern, so a muted step outside
    // that set is not mentioned.
    const auto audible = zarn::domain::audibleMutes (processor.getSlotPattern (s), mutes);

    juce::StringArray steps;
    for (int k = 0; k < 16; ++k)
        if (zarn::domain::stepInSet (audible, k))
            steps.add (juce::String (k + 1));

    if (steps.isEmpty())
        return {};
    return (steps.size() == 1 ? "step " : "steps ") + steps.joinIntoString (", ");
}

void DeviceController::startWrite (std::unique_ptr<PatternWrite> w, bool sendAll)
{
    // Replaces the previous write, so it must be called when that one is finished. Single writes,
    // restores and the writes of a send all share this entry and differ afterwards by `op`.
    write = std::move (w);
    op = sendAll ? Op::SendAllWrite : Op::WriteOne;
    // The session is noted per write, so that finishWrite marks the slot's source only if the
    // memory still belongs to it.
    workSession = processor.currentSession();
    lastWriteLog.clear();

    const auto name = juce::String (write->slotName());
    if (sendAll)
        setStatus ("Send all: " + name + " (" + juce::String ((int) sendAllNext + 1) + " of "
                       + juce::String ((int) sendAllSlots.size()) + ")...",
                   false);
    else
        setStatus ("Write to " + name + ": reading the slot first...", false);

    sendWriteStep();
}

void DeviceController::sendWriteStep()
{
    // Posting the step lets the connection finish delivering an event before it is asked to send
    // again. A refusal inside send therefore does not nest one step in another.
    juce::WeakReference<DeviceController> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* c = self.get())
                c->takeWriteStep();
        });
}

// Takes one step of the current write: pass the go-ahead, send the request its phase calls for, or
// finish. Where there is no request and the write has not finished, it returns and the next event
// drives it on.
void DeviceController::takeWriteStep()
{
    if (write == nullptr)
        return;

    auto& w = *write;
    if (w.phase == Phase::awaitingGoAhead)
    {
        if (op == Op::SendAllWrite)
        {
            // The user has answered for the whole send all, so its slots are not asked about one
            // by one.
            w.goAheadWithoutAsking();
            sendWriteStep();
        }
        else
        {
            confirmSingleWrite();
        }
        return;
    }

    // What send returns does not matter: a refusal arrives as a failed event.
    if (const auto request = zarn::device::requestFor (w))
    {
        processor.unitConnection.send (request->bytes, request->expecting, request->use);
        return;
    }

    if (w.phase == Phase::finished)
        finishWrite();
}

// Asks once the write has reached its go-ahead phase, so the question can use what was read. The
// write stays parked in that phase until the answer, which moves it on or cancels it.
void DeviceController::confirmSingleWrite()
{
    auto& w = *write;
    const int t = w.group * 16 + w.pattern;
    const auto name = juce::String (w.slotName());
    // Without a valid source the target stands in for it, so the text describes the slot as sent
    // to itself.
    const int src = sourceSlot >= 0 && sourceSlot < 64 ? sourceSlot : t;

    juce::String message;
    if (w.mode == PatternWrite::Mode::writePattern)
    {
        if (src == t)
            message = "Send the editor's pattern (memory slot " + name + ") to the same slot on the unit.\n\n";
        else
            message = "Send the editor's pattern (memory slot " + slotName (src) + ") to " + name
                      + " on the unit. Kelvane's own " + name + " is not changed.\n\n";

        // Known bytes for the slot earn the milder sentence; otherwise the question warns that the
        // content there is replaced.
        if (processor.getUnitBytes (t).has_value())
            message += "The unit still holds what this session last read from or wrote to that slot.\n\n";
        else
            message += "This REPLACES what the unit holds in " + name + " now.\n\n";

        if (const auto muted = mutedStepsText (src); muted.isNotEmpty())
            message = "MUTED STEPS ARE WRITTEN AS RESTS: " + muted
                      + ". The unit gets the pattern as you hear it, so those notes are not on the unit. In Kelvane they stay, "
                        "muted (unmute them to hear them again).\n\n"
                      + message;

        if (const auto low = zarn::domain::notesBelowSynthTribeRange (processor.getSlotPattern (src)); low > 0)
            message += juce::String (low)
                       + " note(s) are below C1. SynthTribe does not go that low, and whether the unit stores and plays them as "
                         "notes is UNKNOWN. The read-back will show whether it keeps the bytes; listen to the unit to hear what it "
                         "plays.\n\n";
    }
    else
    {
        message = "Restore " + name + " to exactly what it held before the write"
                  + (restorePoint.has_value() ? " at " + restorePoint->when : juce::String()) + ".\n\n"
                  + "What changes back, as the unit will play it:\n" + juce::String (w.plannedChange()) + "\n\n";
    }

    const auto& backup = processor.lastBackupFolder;
    message += "After the write the slot is read again and compared byte for byte.\n\n"
               + (backup.isNotEmpty() ? "Backup taken this session: " + backup
                                      : juce::String ("No backup has been taken this session (\"backup\" makes one)."))
               + "\n\nStop the unit's sequencer first.";

    setStatus ("Write to " + name + ": waiting for you to confirm...", false);

    // With nobody to ask, the write is cancelled. It still goes through a posted step, so
    // finishWrite reports it like any other outcome.
    if (! confirm)
    {
        w.cancel();
        sendWriteStep();
        return;
    }

    juce::WeakReference<DeviceController> self (this);
    confirm ("Write to the TD-3-MO?",
             message,
             "Write",
             [self] (bool yes)
             {
                 auto* c = self.get();
                 // The answer can outlast the window or the write it was about. Unless a write is
                 // still waiting for its go-ahead, the answer is dropped.
                 if (c == nullptr || c->write == nullptr || c->write->phase != Phase::awaitingGoAhead)
                     return;
                 if (yes)
                     c->write->goAhead();
                 else
                     c->write->cancel();
                 c->sendWriteStep();
             });
}

// Turns a finished write into records and words: what the unit now holds, the slot's source, the
// restore point and the status. For a send all it then starts the next slot or stops the run.
void DeviceController::finishWrite()
{
    auto& w = *write;
    const int t = w.group * 16 + w.pattern;
    const auto name = juce::String (w.slotName());
    const auto headline = juce::String (zarn::device::resultInWords (w));
    const auto why = juce::String (w.why);
    // A slot that already held the right bytes counts as success just like one that was written
    // and compared equal.
    const bool holds = w.result == Result::identical || w.result == Result::nothingToWrite;
    const bool isRestore = w.mode == PatternWrite::Mode::restore;

    for (const auto& line : w.log)
        lastWriteLog.add (juce::String (line));

    // With nothing to write, the bytes read are what the unit holds; after a verified write they
    // are the bytes sent.
    if (holds)
        processor.noteUnitBytes (t, w.result == Result::identical ? w.bytesToWrite : w.bytesRead);

    // A pattern sent from another memory slot does not make the target
    // memory slot's source the unit. The source is the pattern written, not
    // the memory as it is now: the memory may have changed while the
    // question was open, and then the slot differs from the unit and shows
    // as edited.
    // After a restore during the write the slot is another session's: its
    // source is left as that session says.
    const int src = std::exchange (sourceSlot, -1);
    // A source of -1, as in a send all, means that the slot was sent to itself. Sending slot 5 to
    // slot 20 fails this test, so slot 20 in the memory keeps its own source.
    if (holds && ! isRestore && (src < 0 || src > 63 || src == t))
        processor.whileInSession (workSession, [&]
                                  { processor.restoreSlotSource (t, zarn::SessionState::SlotSource { zarn::SessionState::Origin::unit, w.toWrite }); });

    // A write that may have altered the slot leaves the earlier bytes as the restore point,
    // provided any were read. A failed restore keeps the point it came from, so it can be tried
    // again, while a success on the same slot clears it.
    if ((w.result == Result::differs || w.result == Result::unknown) && ! w.bytesRead.empty() && ! isRestore)
        restorePoint = RestorePoint { w.group, w.pattern, w.bytesRead, juce::Time::getCurrentTime().formatted ("%H:%M:%S") };
    else if (holds && restorePoint.has_value() && restorePoint->group == w.group && restorePoint->pattern == w.pattern)
        restorePoint.reset();

    const bool isError = w.result == Result::differs || w.result == Result::nothingWritten || w.result == Result::unknown;
    const bool sendAll = op == Op::SendAllWrite;
    // These copies are made because `w` refers into `write`, which the reset below destroys.
    // Nothing after that may use `w`.
    const bool changedOnUnit = w.changedOnUnit;
    const auto writeResult = w.result;
    write.reset();

    if (! sendAll)
    {
        op = Op::Idle;
        const auto suffix = restorePoint.has_value() && ! holds ? " \"" + restoreName() + "\" puts the slot back." : juce::String();
        setStatus (headline + (why.isNotEmpty() ? " " + why : juce::String()) + suffix, isError);
        return;
    }

    if (holds)
    {
        // Both counters move only when the slot holds, so at a stop `sendAllWritten` is the number
        // of verified slots and `sendAllNext` still points at the failing one.
        ++sendAllWritten;
        ++sendAllNext;
        startNextSendAllWrite();
        return;
    }

    // A slot that changed on the unit meanwhile is named as left as it is:
    // the user's edit there stays.
    juce::String leftAsItIs;
    // A changed slot has two wordings. If the write had gone out, the slot now holds something
    // that is neither the old nor the new pattern; otherwise the change was noticed and nothing of
    // it was overwritten.
    if (changedOnUnit && writeResult == Result::differs)
        leftAsItIs = " It now holds neither what was sent nor what it held before: it may have been changed on the unit while "
                     "it was written, and is left as it is.";
    else if (changedOnUnit)
        leftAsItIs = " It changed on the unit since it was read for the send all, so it is left as it is.";

    // Why it stopped; a slot changed on the unit is told by the words above.
    const auto reason = why.isNotEmpty() && ! (changedOnUnit && writeResult == Result::nothingWritten) ? " " + why : juce::String();

    // Going idle without starting another write is what stops the run. The slots after this one
    // are not touched, and the ones before it stay written.
    op = Op::Idle;
    setStatus ("Send all STOPPED at " + name + ": " + headline + reason + leftAsItIs + " " + juce::String (sendAllWritten) + " of "
                   + juce::String ((int) sendAllSlots.size()) + " were written and verified before it."
                   + (restorePoint.has_value() ? " \"" + restoreName() + "\" puts that slot back." : juce::String())
                   + " The unit before: " + sendAllFolder,
               true);
}

void DeviceController::startNextSendAllWrite()
{
    // Called for the first slot and again after each success, with `sendAllNext` as the position
    // in the list. Running past the end is what completes the send all.
    if (sendAllNext < sendAllSlots.size())
    {
        const int s = sendAllSlots[sendAllNext];
        // The pattern the question named, and the unit's bytes the backup
        // just read: a slot changed on the unit since then is refused.
        const auto pattern = sendAllPatterns[(size_t) s].value_or (heardPattern (processor, s));
        // The slot's own address is both source and target here, so `sourceSlot` is not set.
        startWrite (std::make_unique<PatternWrite> (s / 16, s % 16, pattern, backupBytes[(size_t) s]), true);
        return;
    }

    op = Op::Idle;
    setStatus ("Send all complete: " + juce::String (sendAllWritten) + " of " + juce::String ((int) sendAllSlots.size())
                   + " written and verified. The unit before: " + sendAllFolder,
               false);
}

//==============================================================================
// Backup runs, read all and send all

void DeviceController::readAll()
{
    // A read all goes into the memory and saves nothing, so its run gets an empty folder.
    if (canStart())
        startBackupRun ({}, Op::ReadAll);
}

void DeviceController::sendAll()
{
    if (! canStart())
        return;

    // The check comes before the run, so that an empty memory does not cost a read of all 64
    // slots.
    bool anyUsed = false;
    for (int s = 0; s < 64 && ! anyUsed; ++s)
        anyUsed = processor.isSlotUsed (s);
    if (! anyUsed)
    {
        setStatus ("Send all: no memory slot holds a pattern yet (read, load or edit one first). Nothing sent.", true);
        return;
    }

    // The results of an earlier send all are dropped now. The new list is made only after the
    // backup, when there is something to compare with.
    sendAllSlots.clear();
    sendAllNext = 0;
    sendAllWritten = 0;
    sendAllPatterns = {};
    startBackupRun (newBackupFolder ("before_send_all_", {}), Op::SendAllBackup);
}

void DeviceController::startBackupRun (const juce::File& folder, Op runOp)
{
    // A fresh run replaces the earlier one along with its entries. Whatever must outlive it has to
    // be copied out, as prepareSendAll does.
    backupRun = std::make_unique<BackupRun> (folder, juce::Time::getCurrentTime());
    op = runOp;
    lastMiss.clear();

    if (runOp == Op::ReadAll)
        setStatus ("Read all: reading all 64 patterns from the unit, one at a time.", false);
    else if (runOp == Op::Backup)
        setStatus ("Backup: reading all 64 patterns, one at a time. Nothing on the unit changes.", false);
    else
        setStatus ("Send all: reading all 64 slots first (saved as an automatic backup).", false);

    sendNextBackupRequest();
}

void DeviceController::sendNextBackupRequest()
{
    juce::WeakReference<DeviceController> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            auto* c = self.get();
            // By the time the message runs, the window may have closed or the run may have ended,
            // so both are checked again before sending.
            if (c == nullptr || c->backupRun == nullptr || c->backupRun->finished)
                return;
            if (const auto request = c->backupRun->nextRequest())
                c->processor.unitConnection.send (*request, Expecting::patternDump);
        });
}

juce::File DeviceController::newBackupFolder (const juce::String& prefix, const juce::File& parent, juce::Time when) const
{
    // An empty parent means the default folder. The parent is made first, because the
    // create_directory call below makes just the last level of a path.
    const auto folder = parent.getFullPathName().isEmpty() ? defaultBackupParent() : parent;
    folder.createDirectory();

    const auto base = prefix + when.formatted ("%Y-%m-%d_%H-%M-%S");
    // Creating the folder is what claims the name, so that two runs, in this
    // process or another, never share one.
    for (int n = 1; n < 10000; ++n)
    {
        // The first try has no number: a second run within the same second gets the base name with
        // "_2" after it.
        const auto candidate = folder.getChildFile (n == 1 ? base : base + "_" + juce::String (n));
        if (candidate.exists())
            continue;

        std::error_code error;
        // create_directory returns true for the one caller that made the folder. It returns false
        // without an error when the folder already exists, and then the next number is tried.
        if (std::filesystem::create_directory (std::filesystem::path (candidate.getFullPathName().toStdString()), error))
            return candidate;
        if (! error)
            continue; // made by someone else just now
        // A real error, such as a missing right to write, would repeat for the other numbers. The
        // name is returned as it is, and saveBackupFolder reports the trouble if the folder still
        // cannot be made.
        return candidate;
    }
    return folder.getChildFile (base);
}

juce::File DeviceController::defaultBackupParent()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane").getChildFile ("Backups");
}

// Returns an empty string on success and otherwise the words for the status, which the caller puts
// after its own opening.
juce::String DeviceController::saveBackupFolder (juce::Time finishedAt) const
{
    const auto& folder = backupRun->folder;
    // createDirectory also succeeds for a folder that already exists, which is the normal case
    // after newBackupFolder has claimed it.
    if (! folder.createDirectory())
        return "Could not create the backup folder " + folder.getFullPathName();

    // The first file that cannot be written stops the saving; those already
    // written stay.
    for (const auto& f : backupRun->files (finishedAt))
    {
        const auto file = folder.getChildFile (f.name);
        if (! zarn::folders::replaceWithData (file, f.bytes.data(), f.bytes.size()))
            return "Could not write " + file.getFullPathName();
    }
    return {};
}

// Ends the three kinds of run. A read all goes on to the memory, a backup is saved, and a send all
// is saved and then goes on to its question. An incomplete run changes neither memory nor unit,
// but a backup's files are still saved.
void DeviceController::finishBackupRun()
{
    const auto finishedAt = juce::Time::getCurrentTime();
    // The kind of run is kept apart because `op` is set to idle first, which lets each exit below
    // close with its own status.
    const auto was = op;
    op = Op::Idle;

    const auto& run = *backupRun;
    // What was read is recorded even when the run as a whole fell short, since each reply is valid
    // for its own slot.
    for (int s = 0; s < 64; ++s)
        if (const auto& bytes = run.entries[(size_t) s].bytes)
            processor.noteUnitBytes (s, *bytes);

    // Why slots were not read: how many, and what the last of them got.
    juce::String missed;
    // With one failure, that slot's own words suffice. With more, the count comes first and the
    // last slot's words follow, for example "5 slots got no answer. " and then the reason.
    if (run.failed > 1)
        missed = juce::String (run.failed) + " slots got no answer"
                 + (run.stoppedEarly ? ", the last three in a row, so the run stopped there. " : juce::String (". "));
    if (run.failed > 0)
        missed += lastMiss + " ";

    if (was == Op::ReadAll)
    {
        // Read all is all or nothing: with 63 of 64 slots read the memory stays as it was. The
        // loop below relies on this when it takes the bytes of every entry without asking.
        if (! run.complete())
        {
            setStatus ("Read all: only " + juce::String (run.backedUp) + " of 64 slots could be read, so the memory is unchanged. "
                           + missed + "Check the cable and the MIDI ports, then try again.",
                       true);
            return;
        }

        std::vector<MemoryItem> items;
        int undecoded = 0;
        juce::StringArray undecodedNames;
        for (int s = 0; s < 64; ++s)
        {
            const auto decoded = zarn::protocol::decodePatternDump (*run.entries[(size_t) s].bytes);
            if (! decoded.decoded.has_value())
            {
                // The count goes on past four while the list of names stops there: six undecoded
                // slots give four names, then "; ...".
                if (++undecoded <= 4)
                    undecodedNames.add (slotName (s));
                continue;
            }
            MemoryItem item;
            item.slot = s;
            item.pattern = decoded.decoded->pattern;
            item.extras = decoded.decoded->extras;
            items.push_back (item);
        }

        if (items.empty())
        {
            setStatus ("Read all: none of the 64 patterns read from the unit decoded, so the memory is unchanged.", true);
            return;
        }

        putIntoMemory (std::move (items),
                       "Read all",
                       "Read all from the unit?",
                       "all 64 patterns read from the unit just now",
                       "Read all 64 patterns from the unit into the memory."
                           + (undecoded > 0 ? " " + juce::String (undecoded) + " did not decode and were left as they were ("
                                                  + undecodedNames.joinIntoString ("; ") + (undecoded > 4 ? "; ..." : "") + ")."
                                            : juce::String())
                           + words (" Each slot's Cmd+Z undoes it there."));
        return;
    }

    const auto path = run.folder.getFullPathName();
    // Saving comes before the test for completeness, so a partial run leaves what it got on disk.
    // A send all stops here if its backup cannot be saved.
    if (const auto error = saveBackupFolder (finishedAt); error.isNotEmpty())
    {
        if (was == Op::Backup)
            setStatus ("Backup NOT saved: " + error, true);
        else
            setStatus ("Send all stopped, nothing written: the automatic backup could not be saved: " + error, true);
        return;
    }

    if (was == Op::Backup)
    {
        if (run.complete())
        {
            // Only a complete backup is remembered, because the write question quotes this folder
            // as the backup taken this session.
            processor.lastBackupFolder = path;
            setStatus ("Backup complete: all 64 patterns saved to " + path, false);
        }
        else
        {
            setStatus ("Backup INCOMPLETE: " + juce::String (run.backedUp) + " of 64 saved to " + path + ". See summary.txt there.", true);
        }
        return;
    }

    if (! run.complete())
    {
        setStatus ("Send all stopped, nothing written: only " + juce::String (run.backedUp) + " of 64 slots could be read. "
                       + missed + "What was read is in " + path,
                   true);
        return;
    }

    processor.lastBackupFolder = path;
    prepareSendAll();
}

// Compares the memory with what the backup just read and asks about the slots that differ. `op` is
// idle while the question is open, and answerSendAll carries on from there.
void DeviceController::prepareSendAll()
{
    const auto& run = *backupRun;
    sendAllFolder = run.folder.getFullPathName();
    // The bytes are copied because another run may replace `backupRun` while the question is open.
    // Each write is later given its slot's bytes from here.
    for (int s = 0; s < 64; ++s)
        backupBytes[(size_t) s] = run.entries[(size_t) s].bytes;
    sendAllSlots.clear();
    sendAllPatterns = {};

    for (int s = 0; s < 64; ++s)
    {
        if (! processor.isSlotUsed (s))
            continue;

        // A slot whose bytes do not decode is compared as restPattern(), so a memory slot holding
        // anything else is listed for writing.
        Pattern unit = zarn::SessionState::restPattern();
        if (const auto& bytes = backupBytes[(size_t) s])
            if (const auto decoded = zarn::protocol::decodePatternDump (*bytes); decoded.decoded.has_value())
                unit = decoded.decoded->pattern;
        unit = locatedAt (unit, s);

        // The comparison uses the pattern with its mutes as rests, the form that would be written.
        // A slot whose only difference is a mute the unit already holds as a rest is therefore
        // left out.
        const auto memory = heardPattern (processor, s);
        if (unit != memory)
        {
            sendAllSlots.push_back (s);
            // The pattern is frozen with the list, so an edit made while the question is open does
            // not change what is written.
            sendAllPatterns[(size_t) s] = memory;
        }
    }

    if (sendAllSlots.empty())
    {
        setStatus ("Send all: the unit already holds every pattern in memory. Nothing written. (The unit as read is saved in "
                       + sendAllFolder + ".)",
                   false);
        return;
    }

    // The question is part of the send all: what it found so far (the news
    // of a route that doubles messages) goes on with it.
    const auto d = (int) sendAllSlots.size();
    sendAllAsking = true;
    setStatus ("Send all: " + juce::String (d) + " slot(s) differ. Waiting for you to confirm...", false);

    juce::StringArray names, muted;
    int low = 0, slotsWithLow = 0;
    for (const int s : sendAllSlots)
    {
        // The message names at most 16 slots: with 20 to write it lists 16 and then says "and 4
        // more".
        if (names.size() < 16)
            names.add (slotName (s));
        if (const auto text = mutedStepsText (s); text.isNotEmpty())
            muted.add (slotName (s) + " (" + text + ")");
        if (const auto n = zarn::domain::notesBelowSynthTribeRange (*sendAllPatterns[(size_t) s]); n > 0)
        {
            low += n;
            ++slotsWithLow;
        }
    }

    auto message = "Write " + juce::String (d) + " pattern" + (d == 1 ? "" : "s")
                   + " from the memory to the unit, each to its own slot:\n\n" + names.joinIntoString (", ")
                   + (d > 16 ? ", and " + juce::String (d - 16) + " more" : juce::String())
                   + "\n\nThese slots differ from what the unit holds now; every other slot is left alone. Slots never loaded "
                     "or edited here are never sent.\n\nEach slot is read again just before its write, written, then read "
                     "back and compared byte for byte. The first one that does not match stops the run.\n\nThe unit as it "
                     "was a moment ago is saved in:\n"
                   + sendAllFolder + "\n\nStop the unit's sequencer first.";
    if (! muted.isEmpty())
        message += "\n\nMUTED STEPS are written as RESTS, as you hear them: " + muted.joinIntoString ("; ")
                   + ". On the unit those notes are gone; in Kelvane they stay, muted.";
    if (low > 0)
        message += "\n\n" + juce::String (low) + " note(s) in " + juce::String (slotsWithLow)
                   + " of these slots are below C1. SynthTribe does not go that low, and whether the unit stores and plays "
                     "them as notes is UNKNOWN. The read-backs will show whether it keeps the bytes.";

    if (! confirm)
    {
        // With no way to ask, the answer is no, which clears the flag and the list along the usual
        // path.
        answerSendAll (false);
        return;
    }

    juce::WeakReference<DeviceController> self (this);
    confirm ("Send all to the TD-3-MO?",
             message,
             "Write " + juce::String (d),
             [self] (bool yes)
             {
                 if (auto* c = self.get())
                     c->answerSendAll (yes);
             });
}

void DeviceController::answerSendAll (bool yes)
{
    // The flag falls before the status is set, so that a status ending the send all also ends the
    // route note.
    sendAllAsking = false;
    if (! yes)
    {
        sendAllSlots.clear();
        setStatus ("Send all cancelled. Nothing written.", false);
        return;
    }

    // The open question does not hold `op`, so another operation can have begun since. Taking over
    // would mix the two, so the send all gives way.
    if (op != Op::Idle)
    {
        sendAllSlots.clear();
        setStatus ("Send all cancelled: another operation on the unit was under way. Nothing written.", true);
        return;
    }

    op = Op::SendAllWrite;
    sendAllNext = 0;
    sendAllWritten = 0;
    startNextSendAllWrite();
}

//==============================================================================
// Putting patterns into the memory and loading backups

void DeviceController::putIntoMemory (std::vector<MemoryItem> items,
                                      const juce::String& label,
                                      const juce::String& title,
                                      const juce::String& what,
                                      const juce::String& doneMessage)
{
    // Counts the slots whose pattern would change, and asks only if there are some. The count
    // leaves out differences in scale, octaves and mutes, because only patterns are compared.
    int changing = 0;
    for (auto& item : items)
    {
        item.pattern = locatedAt (item.pattern, item.slot);
        if (processor.getSlotPattern (item.slot) != item.pattern)
            ++changing;
    }

    // The session is noted before the question opens. The answer is then held to the memory it was
    // asked about.
    const auto askedIn = processor.currentSession();
    if (changing == 0)
    {
        // With no pattern changing there is nothing to ask, but the items are still put, since
        // their scales, dump extras and sources may be new.
        put (items, label, doneMessage, askedIn);
        return;
    }

    if (! confirm)
        return;

    const auto message = "Put " + what + "\ninto the pattern memory?\n\n" + juce::String (changing)
                         + words (" slot(s) will change, edits there included. Each can be undone in its own slot (select it, "
                                  "then Cmd+Z). Nothing is sent to the unit.");

    loadAsking = true;
    juce::WeakReference<DeviceController> self (this);
    confirm (title,
             message,
             "Load",
             [self, items = std::move (items), label, doneMessage, askedIn] (bool yes)
             {
                 auto* c = self.get();
                 if (c == nullptr)
                     return;
                 // The flag is cleared before either answer is handled, so the final status is not
                 // taken for part of an open question.
                 c->loadAsking = false;
                 if (yes)
                     c->put (items, label, doneMessage, askedIn);
                 else
                     c->setStatus ("Nothing loaded: cancelled.", false);
             });
}

void DeviceController::put (const std::vector<MemoryItem>& items,
                            const juce::String& label,
                            const juce::String& doneMessage,
                            KelvaneAudioProcessor::SessionId askedIn)
{
    // The memory does not change under a running operation on the unit: a
    // send all writes what it asked about, a read puts what it read.
    if (isBusy())
    {
        setStatus ("Nothing loaded: an operation on the unit is under way. Load again once it has finished.", true);
        return;
    }

    // The source is decided by the label's text, so the "Read all" passed by finishBackupRun must
    // stay the same as the one here, or patterns from the unit would be marked as coming from a
    // file.
    const auto origin = label == "Read all" ? zarn::SessionState::Origin::unit : zarn::SessionState::Origin::file;
    for (const auto& item : items)
    {
        if (item.slot < 0 || item.slot > 63)
            continue;

        // The question spoke of the slots of the session it was asked in.
        const bool landed = processor.changeSlotAsOneStep (
            item.slot,
            label,
            [&]
            {
                // Items from a .klvn file bring their scale, octaves and mutes and replace the
                // slot as a whole. Bare dumps carry only a pattern, which takes the same route as
                // a single read.
                if (item.hasSlotData)
                {
                    KelvaneAudioProcessor::LoadedSlot data;
                    data.scale = item.scale;
                    data.scaleUnset = item.scaleUnset;
                    data.octaves = item.octaves;
                    data.mutes = (zarn::domain::StepSet) item.mutes.to_ulong();
                    processor.loadSlot (item.slot, item.pattern, data, label);
                }
                else
                {
                    // As in a single read, the comparison must see the old pattern, so it comes
                    // before the new one is set.
                    if (! zarn::domain::describeChanges (processor.getSlotPattern (item.slot), item.pattern).empty())
                        processor.noteArrivedWithoutScale (item.slot, item.pattern);
                    processor.setSlotPattern (item.slot, item.pattern, label);
                }

                processor.noteDumpSourceFor (item.slot, item.extras);
                processor.setSlotSource (item.slot, origin);
            },
            askedIn);
        if (! landed)
        {
            setStatus ("Nothing loaded: " + processor.whatBeganTheSession()
                           + " while the question was open, and it spoke of the session replaced. Load again to put the patterns into this one.",
                       true);
            return;
        }
    }

    setStatus (doneMessage, false);
}

// Reads a backup into a list of items, at most one per slot, and hands it to putIntoMemory for the
// question. The extension chooses the format: .klvn entries name their slot themselves, while
// anything else is searched for dumps and placed by the address inside each.
void DeviceController::loadBackup (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto name = file.getFileName();

    if (isBusy())
    {
        setStatus ("Nothing loaded: an operation on the unit is under way. Load again once it has finished.", true);
        return;
    }

    // A backup is at most a few KB; anything far larger is not one, and is
    // not read into memory.
    if (file.existsAsFile() && file.getSize() > (juce::int64) zarn::fileformat::maxPatternFileBytes)
    {
        setStatus ("Nothing loaded: " + path + " is " + juce::String (file.getSize())
                       + " bytes, far larger than any backup (at most 1 MB is read).",
                   true);
        return;
    }

    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
    {
        setStatus ("Nothing loaded: could not read " + path + ".", true);
        return;
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    const zarn::protocol::Bytes bytes (data, data + block.getSize());

    std::vector<MemoryItem> items;
    // Marks the slots already filled, so the first pattern for a slot wins in both formats.
    std::array<bool, 64> taken {};
    int leftOut = 0;
    const auto tail = words (" Each slot's Cmd+Z undoes it there. Nothing was sent to the unit.");

    if (file.getFileExtension().equalsIgnoreCase (".klvn"))
    {
        const auto read = zarn::fileformat::readKLVN (bytes);
        if (! read.error.empty())
        {
            setStatus ("Nothing loaded: " + name + " could not be read. " + juce::String (read.error), true);
            return;
        }

        for (const auto& entry : read.entries)
        {
            const auto dumps = zarn::fileformat::readSyx (entry.dump);
            // An entry is used when it names a slot, holds exactly one pattern and its slot is
            // still free. The others are counted, so the final message can say how many were left
            // out.
            if (! entry.slot.has_value() || dumps.patterns.size() != 1 || taken[(size_t) *entry.slot])
            {
                ++leftOut;
                continue;
            }

            MemoryItem item;
            item.slot = *entry.slot;
            item.pattern = dumps.patterns.front().pattern;
            item.extras = dumps.patterns.front().extras;
            item.scale = entry.scale;
            item.scaleUnset = entry.unset;
            item.octaves = entry.octaves;
            item.mutes = entry.mutes;
            // This flag makes put() load the scale, octaves and mutes along with the pattern.
            item.hasSlotData = true;
            items.push_back (item);
            taken[(size_t) item.slot] = true;
        }

        if (items.empty())
        {
            setStatus ("Nothing loaded: " + name + " holds no patterns saved from a memory slot.", true);
            return;
        }

        // The count is taken before the call, because `items` is moved in the same argument list
        // that uses the number.
        const auto n = juce::String ((int) items.size());
        putIntoMemory (std::move (items),
                       "Load backup",
                       "Load backup?",
                       n + " pattern(s) from\n" + path,
                       "Loaded " + n + " pattern(s) from " + path + " into the memory, with their scales."
                           + (leftOut > 0 ? " " + juce::String (leftOut) + " could not be placed and were left out." : juce::String())
                           + tail);
        return;
    }

    for (const auto& found : zarn::fileformat::readSyx (bytes).patterns)
    {
        const int group = found.extras[0];
        const int pattern = found.extras[1];
        // The address is checked before the slot is worked out, since it is later used as an
        // index. Group 3, pattern 15 gives 63, the last slot; group 4 would run past the 64
        // places.
        if (group > 3 || pattern > 15)
        {
            ++leftOut;
            continue;
        }

        const int slot = group * 16 + pattern;
        // A second dump for the same slot is passed over without being counted, so the number left
        // out covers just those with no valid slot.
        if (taken[(size_t) slot])
            continue;

        MemoryItem item;
        item.slot = slot;
        item.pattern = found.pattern;
        item.extras = found.extras;
        items.push_back (item);
        taken[(size_t) slot] = true;
    }

    if (items.empty())
    {
        // The count in brackets tells a file with no dumps at all from one whose dumps carry
        // addresses outside the memory.
        setStatus ("Nothing loaded: " + name + " holds no pattern dumps addressed to a slot"
                       + (leftOut > 0 ? " (" + juce::String (leftOut) + " without a valid slot)." : juce::String (".")),
                   true);
        return;
    }

    const auto n = juce::String ((int) items.size());
    putIntoMemory (std::move (items),
                   "Load backup",
                   "Load backup?",
                   n + " pattern(s) from\n" + path,
                   "Loaded " + n + " pattern(s) from " + path + " into the memory."
                       + (leftOut > 0 ? " " + juce::String (leftOut) + " dump(s) had no valid slot and were left out." : juce::String())
                       + tail);
}
