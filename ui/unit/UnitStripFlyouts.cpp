// The unit strip's flyouts: opening and closing the call-out box, the bank
// and pattern action lists, and the backup folder and file choosers.

#include "processor/PluginProcessor.h"
#include "ui/kit/AskedIn.h"
#include "ui/unit/ActionList.h"
#include "ui/unit/MidiPorts.h"
#include "ui/unit/UnitStrip.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using StripOperation = std::function<void (UnitStrip&)>;

/** What a key runs: the operation on the strip, only while it exists. */
std::function<void()> onStrip (UnitStrip& strip, StripOperation operation)
{
    // The key's function can outlive the strip, so it holds a SafePointer, which turns null when
    // the strip is deleted; a plain reference would dangle.
    juce::Component::SafePointer<UnitStrip> self (&strip);
    return [self, operation = std::move (operation)]
    {
        if (auto* s = self.getComponent())
            operation (*s);
    };
}

/** An action that calls one of the page's callbacks, when it is set. */
std::function<void()> callbackOf (UnitStrip& strip, std::function<void()> UnitStrip::*callback)
{
    // The member is looked up when the key is pressed, not when the list is built, so a callback
    // set or replaced in between still counts.
    return onStrip (strip, [callback] (UnitStrip& s)
                    {
                        // A copy, so the function stays alive while it runs even if it replaces
                        // the member it came from.
                        if (const auto f = s.*callback)
                            f(); });
}

Action header (const juce::String& text)
{
    return { {}, text, true, {} };
}

// Three things enable an entry: those made by unit need ready, loading a backup needs only idle
// and so works without MIDI ports, and the rest pass true.
std::vector<Action> bankActions (UnitStrip& strip, bool ready, const juce::String& reason, bool idle)
{
    // ready picks both the text and the enabled state, so a disabled entry shows why it is
    // disabled. The reference captures rely on this lambda being used only while the list is
    // built.
    const auto unit = [&] (const juce::String& label, const juce::String& help, StripOperation op)
    { return Action { label, ready ? help : reason, ready, onStrip (strip, std::move (op)) }; };

    return {
        header ("Behringer TD-3-MO"),
        unit ("read all", "All 64 from the unit into the memory. Asks if edits would be replaced; undoable per slot.", [] (UnitStrip& s)
              { s.controller.readAll(); }),
        unit ("send all", "Every used slot that differs from the unit. Reads all first (automatic backup), asks once, writes each and reads it back.", [] (UnitStrip& s)
              { s.controller.sendAll(); }),
        unit ("save backup...", "All 64 from the unit into a new folder, in a place you choose. Nothing else changes.", [] (UnitStrip& s)
              { s.chooseBackupFolder(); }),
        header ("Roland TB-03"),
        { "read all", "Sections A and B of all four TB-03 groups (from its BACKUP folder) into the memory, each slot undoable. Section C stays on the TB-03.", true, callbackOf (strip, &UnitStrip::onReadAllTb03) },
        { "send all", "Every used slot that differs into its sections A and B, after the BACKUP folder is copied. Asks once. Then press [TAP] on the TB-03.", true, callbackOf (strip, &UnitStrip::onSendAllTb03) },
        header ("Kelvane"),
        { "save memory...", "All 64 slots as they are here, edits included, in one .klvn file with their scales. No unit needed.", true, callbackOf (strip, &UnitStrip::onSaveMemory) },
        { "load backup...", "A .klvn memory file, or a backup's all.syx, into the memory, each slot undoable. Nothing is sent to the unit.", idle, onStrip (strip, [] (UnitStrip& s)
                                                                                                                                                            { s.chooseBackupFile(); }) },
    };
}

// slot goes only into the texts; the functions get the strip alone, and readCurrent and
// sendCurrent take no slot number. The caller therefore has to pass the slot that is current.
std::vector<Action> patternActions (UnitStrip& strip, int slot, bool ready, const juce::String& reason)
{
    const auto name = MemoryGrid::shortName (slot);
    // Slots count from 0 with 16 patterns to a group, while the texts count from 1: slot 37 gives
    // group 37 / 16 + 1 = 3 and pattern 37 % 16 + 1 = 6.
    const auto g = juce::String (slot / 16 + 1), p = juce::String (slot % 16 + 1);
    const auto unit = [&] (const juce::String& label, const juce::String& help, StripOperation op)
    { return Action { label, ready ? help : reason, ready, onStrip (strip, std::move (op)) }; };

    // Restore is written out below instead of going through unit, as it needs a restore point as
    // well as a ready unit. restoreName is called only when there is a point.
    const bool canRestore = strip.controller.restorePoint.has_value();
    return {
        header ("Behringer TD-3-MO"),
        unit ("read " + name, "Group " + g + ", pattern " + p + " from the unit into this slot. Undoable.", [] (UnitStrip& s)
              { s.controller.readCurrent(); }),
        unit ("send " + name, "This slot to the unit's group " + g + ", pattern " + p + ". Asks first; reads back to check.", [] (UnitStrip& s)
              { s.controller.sendCurrent(); }),
        { canRestore ? strip.controller.restoreName() : juce::String ("restore"),
          canRestore ? "Puts that slot back to exactly what it held before the write that did not verify." : "Only after a write that did not verify.",
          ready && canRestore,
          onStrip (strip, [] (UnitStrip& s)
                   { s.controller.restore(); }) },
        { "save .syx...", "Slot " + name + " as a 123-byte dump. Unedited, byte for byte as it came in.", true, callbackOf (strip, &UnitStrip::onSaveSyx) },
        { "save .seq...", "Slot " + name + " as a SynthTribe .seq file.", true, callbackOf (strip, &UnitStrip::onSaveSeq) },
        header ("Roland TB-03"),
        { "open from TB-03...", "One of the 96 patterns in the TB-03's BACKUP folder (the TB-03 drive) into slot " + name + ". Undoable. Nothing on the TB-03 changes.", true, callbackOf (strip, &UnitStrip::onOpenFromTb03) },
        { "save to TB-03...", "Slot " + name + " into one of the TB-03's patterns: that one file is replaced, after the whole BACKUP folder is copied.", true, callbackOf (strip, &UnitStrip::onSaveToTb03) },
        { "save .PRM...", "Slot " + name + " as a TB-03 pattern file, anywhere.", true, callbackOf (strip, &UnitStrip::onSavePrm) },
        header ("Kelvane"),
        { "open...", "A .klvn, .syx, SynthTribe .seq or TB-03 .PRM into slot " + name + ". Undoable. Nothing is sent to the unit.", true, callbackOf (strip, &UnitStrip::onOpenFile) },
        { "save .klvn...", "Slot " + name + " as Kelvane's own file: its dump, byte for byte, with its scale, root and octaves.", true, callbackOf (strip, &UnitStrip::onSavePatternFile) },
        header ("MIDI files"),
        { "import .mid...", "A MIDI file's notes into slot " + name + " (one bar). Several bars: into the slots after it too.", true, callbackOf (strip, &UnitStrip::onImportMid) },
        { "export .mid...", "Slot " + name + " as a MIDI file, to play with other instruments in your DAW.", true, callbackOf (strip, &UnitStrip::onExportMid) },
        { "export all .mid...", "Every used slot as a MIDI file in a folder you choose, and all of them in one file.", true, callbackOf (strip, &UnitStrip::onExportAllMid) },
    };
}
} // namespace

//==============================================================================
// Opening and closing

void UnitStrip::closeFlyout()
{
    // With no flyout open both pointers are null and nothing is deleted. If the box was deleted
    // elsewhere, release drops the stale pointer, where reset would delete the box a second time.
    if (flyoutBoxRef != nullptr)
        flyoutBox.reset();
    else
        (void) flyoutBox.release(); // already deleted by its host
    flyoutBoxRef = nullptr;
    // After the box, which keeps a reference to this component and does not own it.
    flyoutContent.reset();
    flyoutAppWatch.stopTimer();
}

juce::Component& UnitStrip::flyoutHost()
{
    // The box becomes a child of what this returns. Without an editor above the strip that is the
    // topmost parent, or the strip itself when it has no parent, so there is always a component to
    // return.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;
    return *getTopLevelComponent();
}

LampButton& UnitStrip::lampFor (Flyout which)
{
    switch (which)
    {
        case Flyout::bank:
            return bankLamp;
        case Flyout::pattern:
            return patternLamp;
        case Flyout::midi:
            break;
    }
    return midiLamp;
}

void UnitStrip::showFlyout (Flyout which)
{
    // Before anything new is stored: assigning flyoutContent below would otherwise delete the
    // content that an open box still refers to.
    closeFlyout();

    const int slot = processor.getCurrentSlot();
    const auto& link = processor.unitConnection;
    const bool ready = unitReady();
    // Both have to be at rest, the controller's operation and the connection's request. Like
    // ready, this is read once on opening, and the actions built below keep that value.
    const bool idle = controller.op == DeviceController::Op::Idle && ! link.isRequestPending();
    const juce::String reason = (link.hasInput() && link.hasOutput()) ? "Busy: wait for the current operation to finish."
                                                                      : "Choose the unit's MIDI ports first (midi).";

    std::unique_ptr<juce::Component> content;
    switch (which)
    {
        case Flyout::bank:
            content = std::make_unique<ActionList> ("all 64 patterns", bankActions (*this, ready, reason, idle), juce::String(), false);
            break;
        case Flyout::pattern:
            content = std::make_unique<ActionList> ("pattern  (slot " + MemoryGrid::shortName (slot) + ")",
                                                    patternActions (*this, slot, ready, reason),
                                                    controller.status,
                                                    controller.statusIsError);
            break;
        case Flyout::midi:
            content = std::make_unique<MidiPorts> (controller, processor, callbackOf (*this, &UnitStrip::onShowMidiMap));
            break;
    }

    auto& host = flyoutHost();
    // Stored in the member first, as CallOutBox takes only a reference and the content must live
    // as long as the box.
    flyoutContent = std::move (content);
    const auto& lamp = lampFor (which);
    // Turns the lamp's bounds into the host's coordinates, where the box is placed. getBounds is
    // relative to the lamp's parent, so the lamp has to sit directly on the strip.
    const auto area = host.getLocalArea (this, lamp.getBounds());

    flyoutBox = std::make_unique<juce::CallOutBox> (*flyoutContent, area, &host);
    flyoutBoxRef = flyoutBox.get();
    // Starting from the present state lets the first tick close the box if the process has left
    // the front by then.
    flyoutAppWatch.seenInFront = juce::Process::isForegroundProcess();
    flyoutAppWatch.startTimer (200);

    juce::Component::SafePointer<UnitStrip> self (this);
    // The callback runs later, when another flyout may already be open. If pattern is chosen while
    // bank is open, closeFlyout deletes the bank box, so its callback finds box null and leaves
    // the pattern flyout alone.
    juce::Component::SafePointer<juce::CallOutBox> box (flyoutBox.get());
    // The last argument keeps JUCE from deleting the box when it is dismissed, as flyoutBox owns
    // it; the callback deletes it through closeFlyout.
    flyoutBox->enterModalState (true,
                                juce::ModalCallbackFunction::create ([self, box] (int)
                                                                     {
                                                                         if (self != nullptr && box != nullptr && self->flyoutBox.get() == box.getComponent())
                                                                             self->closeFlyout(); }),
                                false);
}

void UnitStrip::FlyoutAppWatch::timerCallback()
{
    // Here the foreground state is not consulted at all, so the watch never closes the flyout.
    if (juce::SystemStats::isRunningInAppExtensionSandbox())
        return;

    // Inside a host whose windows never hand this process the focus, the
    // process never counts as in front: only leaving the front closes.
    if (juce::Process::isForegroundProcess())
    {
        seenInFront = true;
        return;
    }
    if (! seenInFront)
        return;

    // Reached when the process was in front at opening or at a later tick and no longer is:
    // switching to another program closes the flyout at the next tick, about 200 ms at most.
    stopTimer();
    strip->closeFlyout();
}

//==============================================================================
// Backup choosers

void UnitStrip::chooseBackupFolder()
{
    const auto parent = DeviceController::defaultBackupParent();
    // The result is not needed: the folder is tested again below, and the chooser starts in
    // Documents if it could not be made.
    if (! parent.isDirectory())
        (void) parent.createDirectory();
    const auto start = parent.isDirectory() ? parent : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // A member, because launchAsync returns at once and the chooser must live until the user
    // answers.
    fileChooser = std::make_unique<juce::FileChooser> ("Choose where to save the backup (a new folder is made inside it)", start, juce::String(), true);
    juce::Component::SafePointer<UnitStrip> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  auto* strip = self.getComponent();
                                  const auto chosen = chooser.getResult();
                                  // A cancelled chooser gives an empty File. unitReady is asked
                                  // again because the unit's state may have changed while the
                                  // dialog was open.
                                  if (strip == nullptr || chosen == juce::File() || ! chosen.isDirectory() || ! strip->unitReady())
                                      return;
                                  const auto folder = strip->controller.newBackupFolder ("backup_", chosen);
                                  strip->controller.startBackupRun (folder, DeviceController::Op::Backup);
                              });
}

void UnitStrip::chooseBackupFile()
{
    const auto parent = DeviceController::defaultBackupParent();
    const auto start = parent.isDirectory() ? parent : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    fileChooser = std::make_unique<juce::FileChooser> ("Load into the memory: a .klvn memory file, a backup's all.syx, or any .syx of pattern dumps",
                                                       start,
                                                       "*.klvn;*.syx",
                                                       true);
    juce::Component::SafePointer<UnitStrip> self (this);
    // asked is built when the dialog opens, not when a file is chosen, and the load runs only
    // through it. A cancelled chooser gives an empty File and ends here without a message.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self, asked = zarn::ui::AskedIn (processor)] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();
                                  if (auto* strip = self.getComponent(); strip != nullptr && chosen != juce::File())
                                      asked.answer (strip, "Nothing loaded", [&]
                                                    { strip->controller.loadBackup (chosen); });
                              });
}
