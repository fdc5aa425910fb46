/*
 * Turns clicks on the strip into work and mirrors the resulting state back onto its controls. A
 * TD-3/MO key calls the controller directly, while a TB-03 key runs one of the page's callbacks;
 * loadMode, driven by the Alt key, picks the direction for both. State returns by two routes: a
 * change message from the controller reaches updateButtons() alone, while refresh() first rebuilds
 * the 64 grid cells and the slot names from the processor and then calls updateButtons() itself.
 * When the controller needs a decision it calls back into the strip, which answers asynchronously
 * through a dialog or a menu.
 */
#include "ui/unit/UnitStrip.h"

#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;
using Op = DeviceController::Op;

namespace
{
// Stores the learn target and its readable name as component properties, so the MIDI learn code
// can find them on a plain juce::Component without knowing its class.
void learnable (juce::Component& c, const juce::String& target, const juce::String& name)
{
    c.getProperties().set (zarn::ui::midi::targetProperty, target);
    c.getProperties().set (zarn::ui::midi::nameProperty, name);
}

// Both settings are needed: a component that merely doesn't want focus can still pass it on to a
// parent when clicked, so the click itself must be kept from grabbing focus as well.
void noFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

//==============================================================================
// Construction

UnitStrip::UnitStrip (KelvaneAudioProcessor& p)
    : processor (p),
      controller (p),
      grid (p)
{
    readKey.onClick = [this]
    { controller.readCurrent(); };
    learnable (readKey, "ui:unit.read", "read");
    sendKey.onClick = [this]
    { controller.sendCurrent(); };
    learnable (sendKey, "ui:unit.send", "send (asks first)");
    // addChildComponent leaves these two keys invisible. They still carry a click action and a
    // learn target, and refresh() and updateButtons() keep their text and enabling current.
    for (auto* hidden : { &readKey, &sendKey })
    {
        noFocus (*hidden);
        addChildComponent (*hidden);
    }

    // Kept as a member because updateButtons() rebuilds the pattern lamp's tooltip from it, adding
    // the last status line below.
    patternHelp = "The slot being edited: read it from the unit or send it; open a .klvn, .syx or .seq into it, save it; "
                  "MIDI files: export or import it, or export every used slot.";

    const auto setUpLamp = [this] (LampButton& lamp, Flyout which, const juce::String& tip)
    {
        // A click must not flip the lamp by itself: the toggle state of the bank and midi lamps
        // shows what the controller and the connection are doing, and updateButtons() sets it.
        lamp.setClickingTogglesState (false);
        lamp.onClick = [this, which]
        { showFlyout (which); };
        lamp.setTooltip (tip);
        addAndMakeVisible (lamp);
    };
    setUpLamp (patternLamp, Flyout::pattern, patternHelp);
    setUpLamp (bankLamp, Flyout::bank, "All 64 patterns at once: read them all or send every changed one; save a backup or load one. Lit while one of those runs.");
    // No tooltip yet: updateButtons() writes it from the port names, first through the refresh()
    // at the end of this constructor.
    setUpLamp (midiLamp, Flyout::midi, {});

    for (auto* caption : { &td3Caption, &tb03Caption })
    {
        caption->setFont (juce::Font (12.0f, juce::Font::bold));
        caption->setColour (juce::Label::textColourId, style::panelText);
        caption->setJustificationType (juce::Justification::centredLeft);
        // Without the label's default border the caption text starts at the same left edge as the
        // keys below it.
        caption->setBorderSize ({});
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*caption);
    }

    struct KeySetup
    {
        SendKey& key;
        const char* target;
        const char* name;
    };
    for (const auto& k : { KeySetup { td3PatternKey, "ui:unit.td3.pattern", "send pattern to TD-3/MO (Alt: load)" },
                           KeySetup { td3BankKey, "ui:unit.td3.bank", "send bank to TD-3/MO (Alt: load)" },
                           KeySetup { tb03PatternKey, "ui:unit.tb03.pattern", "send pattern to TB-03 (Alt: load)" },
                           KeySetup { tb03BankKey, "ui:unit.tb03.bank", "send bank to TB-03 (Alt: load)" } })
    {
        // KeySetup holds a reference, so this is the address of the strip's own member. It stays
        // valid after the temporary list is gone, which the two lambdas below rely on.
        auto* key = &k.key;
        // loadMode is read at the moment of the click, so one handler serves both directions. The
        // alternative action below passes true instead and loads whatever the mode is.
        key->onClick = [this, key]
        { clickKey (*key, loadMode); };
        key->onAltClick = [this, key]
        { clickKey (*key, true); };
        noFocus (*key);
        learnable (*key, k.target, k.name);
        addAndMakeVisible (*key);
    }

    // The send wording, although the mode starts as send already.
    td3Caption.setText ("Send to TD-3/MO", juce::dontSendNotification);
    tb03Caption.setText ("Send to TB-03", juce::dontSendNotification);
    retextKeyColumn();

    // Registering with the watch brings news of later changes only, so the present Alt state is
    // fetched once by hand. This has to follow the send captions above: if Alt is already down,
    // showLoad() replaces them, and in the other order they would say send while loadMode is true.
    altWatch.changeListenerCallback (nullptr);

    grid.onStatus = [this] (const juce::String& text)
    { controller.showStatus (text, false); };
    addAndMakeVisible (grid);

    // The controller asks its questions through these two functions and gets the answer later,
    // through the function it hands over, so neither call blocks the message thread.
    controller.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& key, std::function<void (bool)> answer)
    { askToConfirm (title, message, key, std::move (answer)); };
    controller.chooseTarget = [this] (int slot, std::function<void (int)> chosen)
    { askForTarget (slot, std::move (chosen)); };

    controller.addChangeListener (this);
    // Supplies the first cells, slot names and enabling, without waiting for a change message from
    // the controller.
    refresh();
}

// Stops controller messages and closes the flyout while all members still exist. The Alt watch
// takes care of itself: it is declared after the controls it rewrites, so it is destroyed, and
// unregistered, before them.
UnitStrip::~UnitStrip()
{
    controller.removeChangeListener (this);
    closeFlyout();
}

//==============================================================================
// Keys and the load mode

void UnitStrip::clickKey (juce::TextButton& key, bool load)
{
    // Keys are told apart by address. Three are compared and the TB-03 bank key is what remains,
    // so a further key would need its own test here or it would act as that one.
    if (&key == &td3PatternKey)
    {
        if (load)
            controller.readCurrent();
        else
            controller.sendCurrent();
        return;
    }
    if (&key == &td3BankKey)
    {
        if (load)
            controller.readAll();
        else
            controller.sendAll();
        return;
    }

    // Takes a copy of the chosen callback, so it stays alive through the call even if the member
    // is reassigned meanwhile. For example, the TB-03 bank key with load set gives onReadAllTb03.
    // A callback the page left empty makes the click do nothing.
    const auto callback = &key == &tb03PatternKey ? (load ? onOpenFromTb03 : onSaveToTb03)
                                                  : (load ? onReadAllTb03 : onSendAllTb03);
    if (callback)
        callback();
}

// Works as a pair with mouseUp: a right-click that will open the menu must not reach the button
// here, or it would enter its pressed state and never get the release that ends it. With no menu
// items, both pass the event on as usual.
void UnitStrip::SendKey::mouseDown (const juce::MouseEvent& e)
{
    // A right-click the learn layer did not take: the key's own menu.
    if (e.mods.isPopupMenu() && hasMenuItems())
        return;
    juce::TextButton::mouseDown (e);
}

void UnitStrip::SendKey::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && hasMenuItems())
        showAltMenu (*this);
    else
        juce::TextButton::mouseUp (e);
}

// Only registers; the strip's constructor applies the first state itself, once its captions are
// set.
UnitStrip::AltWatch::AltWatch (UnitStrip& s) : strip (&s)
{
    keys->addChangeListener (this);
}

UnitStrip::AltWatch::~AltWatch()
{
    keys->removeChangeListener (this);
}

// The sender is ignored and the Alt state read afresh, which is why the strip can call this with a
// null pointer.
void UnitStrip::AltWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    strip->showLoad (keys->isAltDown());
}

void UnitStrip::showLoad (bool on)
{
    // The watch reports other modifiers too, so a press of Shift ends here without any rewording.
    if (on == loadMode)
        return;
    // Must be set before retextKeyColumn(), which picks its wording by this field.
    loadMode = on;
    td3Caption.setText (on ? "Load from TD-3/MO" : "Send to TD-3/MO", juce::dontSendNotification);
    tb03Caption.setText (on ? "Load from TB-03" : "Send to TB-03", juce::dontSendNotification);
    retextKeyColumn();
    repaint();
}

// Depends on both the current slot and loadMode, so it runs again when either may have changed:
// from refresh() and from showLoad().
void UnitStrip::retextKeyColumn()
{
    const auto s = MemoryGrid::shortName (processor.getCurrentSlot());
    const auto tip = [] (juce::TextButton& key, const juce::String& text)
    {
        // The comparison uses the platform's wording because that is what the key holds; comparing
        // the raw text would set the tooltip again on every call wherever the two differ.
        const auto worded = zarn::words::forPlatform (text);
        if (key.getTooltip() != worded)
            key.setTooltip (worded);
    };

    // The menu items always describe the load, in both modes, since the right-click menu offers
    // nothing else.
    td3PatternKey.altItem = "Load: read slot " + s + " from the TD-3/MO";
    td3BankKey.altItem = "Load: read all 64 from the TD-3/MO into the memory";
    tb03PatternKey.altItem = "Load: open one of the TB-03's patterns into slot " + s;
    tb03BankKey.altItem = "Load: read the TB-03's sections A and B into the memory";

    if (loadMode)
    {
        tip (td3PatternKey, "Read slot " + s + " from the TD-3/MO (as pattern > read). Let go of Alt to send.");
        tip (td3BankKey, "Read all 64 from the TD-3/MO into the memory (as bank > read all). Let go of Alt to send.");
        tip (tb03PatternKey, "Open one of the TB-03's patterns into slot " + s + " (as pattern > open from TB-03). Let go of Alt to send.");
        tip (tb03BankKey, "Read the TB-03's sections A and B into the memory (as bank > read all, TB-03). Let go of Alt to send.");
    }
    else
    {
        tip (td3PatternKey, "Send slot " + s + " to the TD-3/MO (as pattern > send): it shows what changes and asks first. Hold Alt to load instead.");
        tip (td3BankKey, "Send every used slot that differs to the TD-3/MO (as bank > send all): a backup first, then it asks once. Hold Alt to load instead.");
        tip (tb03PatternKey, "Save slot " + s + " into one of the TB-03's patterns (as pattern > save to TB-03): it asks which, copies the BACKUP folder first. Hold Alt to load instead.");
        tip (tb03BankKey, "Save every used slot that differs into the TB-03's sections A and B (as bank > send all, TB-03): the BACKUP folder is copied first, then it asks once. Hold Alt to load instead.");
    }
}

//==============================================================================
// The controller's questions

void UnitStrip::askToConfirm (const juce::String& title, const juce::String& message, const juce::String& key, std::function<void (bool)> answer)
{
    // Index 0 is the action key, the first in the list. Any other index, such as 1 for Cancel, is
    // passed on as a no.
    PanelDialog::show (this, title, message, { key, "Cancel" }, [answer = std::move (answer)] (int index)
                       {
                           if (answer)
                               answer (index == 0); });
}

juce::PopupMenu UnitStrip::buildTargetMenu (int slot)
{
    // Out-of-range slots are clamped, so 70 is treated as 63 and the name and the tick below
    // always refer to a real slot.
    slot = juce::jlimit (0, 63, slot);
    const auto name = MemoryGrid::shortName (slot);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Write slot " + name + " to the TD-3-MO, replacing:");
    // Item ids are the slot plus one, because a JUCE menu returns 0 when it is dismissed. This
    // shortcut has the same id as the slot's entry in its group, so either choice gives the same
    // answer.
    menu.addItem (slot + 1, name + " (same place)");
    for (int g = 0; g < 4; ++g)
    {
        juce::PopupMenu group;
        for (int i = 0; i < 16; ++i)
        {
            if (i == 0)
                group.addSectionHeader ("A");
            else if (i == 8)
                group.addSectionHeader ("B");
            // Slot 20 shows the numbering: it is reached with g = 1 and i = 4, gets id 21, and is
            // ticked inside "Group 2", which is itself ticked because 20 / 16 is 1.
            const int s = g * 16 + i;
            group.addItem (s + 1, s == slot ? name + "  (same place)" : MemoryGrid::shortName (s), true, s == slot);
        }
        menu.addSubMenu ("Group " + juce::String (g + 1), group, true, nullptr, slot / 16 == g);
    }
    return menu;
}

void UnitStrip::askForTarget (int slot, std::function<void (int)> chosen)
{
    // The menu returns at once and may outlive the strip, hence the safe pointer. Dismissing it
    // gives 0, and then chosen is not called; otherwise one is subtracted to turn the id back into
    // a slot.
    juce::Component::SafePointer<UnitStrip> self (this);
    buildTargetMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                          [self, chosen = std::move (chosen)] (int result)
                                          {
                                              if (result > 0 && self != nullptr && chosen)
                                                  chosen (result - 1);
                                          });
}

//==============================================================================
// Status and refresh

bool UnitStrip::unitReady() const
{
    const auto& link = processor.unitConnection;
    // A pending request counts as busy even when the controller itself is idle, so the keys don't
    // start a second exchange on the same connection.
    return link.hasInput() && link.hasOutput() && controller.op == Op::Idle && ! link.isRequestPending();
}

juce::String UnitStrip::statusLine() const
{
    // Counts the slot now in work rather than those finished: 10 backed up and 2 failed shows 13.
    // The limit of 63 before adding one keeps a finished run at 64 instead of 65. It dereferences
    // backupRun, so each caller checks that for null first.
    const auto runCount = [this]
    {
        const auto& run = *controller.backupRun;
        return juce::String (juce::jmin (run.backedUp + run.failed, 63) + 1);
    };

    juce::String progress;
    switch (controller.op)
    {
        case Op::Idle:
            break;
        case Op::ReadOne:
            // The slot is split into a zero-based group and pattern: slot 37 becomes group 2 and
            // pattern 5.
            progress = "Reading " + juce::String (zarn::protocol::PatternWrite::slotName (controller.readSlot / 16, controller.readSlot % 16)) + "...";
            break;
        case Op::ReadAll:
            if (controller.backupRun != nullptr)
                progress = "Read all: " + runCount() + " of 64";
            break;
        case Op::Backup:
            if (controller.backupRun != nullptr)
                progress = "Backup: " + runCount() + " of 64";
            break;
        case Op::SendAllBackup:
            if (controller.backupRun != nullptr)
                progress = "Send all, reading the unit: " + runCount() + " of 64";
            break;
        case Op::WriteOne:
            progress = "Writing...";
            break;
        case Op::SendAllWrite:
            // sendAllNext counts from zero, so 4 with 12 slots to send reads "writing 5 of 12".
            // The total is the number of slots in this send, not 64.
            progress = "Send all: writing " + juce::String ((int) controller.sendAllNext + 1) + " of "
                       + juce::String ((int) controller.sendAllSlots.size());
            break;
    }

    return progress.isNotEmpty() ? progress + "   " + controller.status : controller.status;
}

void UnitStrip::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateButtons();
}

void UnitStrip::updateButtons()
{
    const bool ready = unitReady();
    // The TB-03 keys are left out because their work goes through the page's callbacks and doesn't
    // depend on this MIDI connection.
    for (auto* key : std::initializer_list<juce::TextButton*> { &td3PatternKey, &td3BankKey, &readKey, &sendKey })
        key->setEnabled (ready);

    const auto op = controller.op;
    const auto& link = processor.unitConnection;
    const bool bothOpen = link.hasInput() && link.hasOutput();
    // Only operations over the whole bank light the lamp; reading or writing a single slot leaves
    // it dark.
    bankLamp.setToggleState (op == Op::ReadAll || op == Op::Backup || op == Op::SendAllBackup || op == Op::SendAllWrite,
                             juce::dontSendNotification);
    midiLamp.setToggleState (bothOpen, juce::dontSendNotification);
    midiLamp.setTooltip (bothOpen ? "MIDI in: " + link.getInputName() + ", out: " + link.getOutputName() + ". Click to change."
                                  : juce::String ("The TD-3-MO's MIDI ports are not both chosen. Click to choose them."));

    const auto line = statusLine();
    // The error mark goes only to the grid. The bare line is kept for the dialog and for the
    // comparison with lastShownError.
    grid.unitText = controller.statusIsError ? "! " + line : line;
    patternLamp.setTooltip (line.isNotEmpty() ? patternHelp + "\n\nLast: " + line : patternHelp);

    if (! controller.statusIsError)
    {
        // Forgetting the last error once the status is fine again lets the same error, if it
        // returns later, open a dialog again.
        lastShownError.clear();

        // That the route delivers every message twice is said once, in a
        // dialog, when the operation that found it has ended (its question
        // answered).
        if (op == Op::Idle && ! link.isRequestPending() && ! controller.isAsking() && controller.hasRouteNews()
            && findParentComponentOfClass<juce::AudioProcessorEditor>() != nullptr)
            PanelDialog::show (this, "The TD-3-MO", controller.takeRouteNews(), { "OK" }, {});
        return;
    }
    // An error waits until the operation and any pending request have ended. By then the line has
    // no progress text in front, so repeated change messages compare equal to lastShownError and
    // the dialog opens once.
    if (op != Op::Idle || link.isRequestPending() || line == lastShownError)
        return;

    if (findParentComponentOfClass<juce::AudioProcessorEditor>() == nullptr)
    {
        // Not inside the main window yet (during construction, say): look
        // again shortly, so that a problem found at start-up is still shown.
        // One look at a time, however often the controller changes meanwhile.
        if (errorLookPosted)
            return;
        errorLookPosted = true;
        juce::Component::SafePointer<UnitStrip> self (this);
        juce::Timer::callAfterDelay (100, [self]
                                     {
                                         if (self != nullptr)
                                         {
                                             // Cleared before the call, so that updateButtons()
                                             // can post another look if the strip still has no
                                             // editor around it. Left set, it would end the
                                             // retries after the first one.
                                             self->errorLookPosted = false;
                                             self->updateButtons();
                                         } });
        return;
    }

    // An error that ends the operation carries the news of the route too.
    lastShownError = line;
    (void) controller.takeRouteNews();
    // lastShownError was set before this, so a change message that arrives while the dialog is
    // open doesn't open a second one.
    PanelDialog::show (this, "The TD-3-MO", line, { "OK" }, {});
}

void UnitStrip::refresh()
{
    const int current = processor.getCurrentSlot();
    // Read once before the loop, so all 64 cells are judged against the same queued slot even if
    // the value changes meanwhile.
    const int queued = processor.queuedSlot.load();

    std::array<MemoryGrid::Cell, 64> next {};
    for (int i = 0; i < 64; ++i)
    {
        auto& cell = next[(size_t) i];
        const auto slot = processor.getSlot (i);
        cell.used = slot.used;
        cell.current = i == current;
        cell.pending = i == queued;
        cell.hasNotes = ! zarn::domain::noteSpans (slot.pattern).empty();

        using Origin = zarn::SessionState::Origin;
        const auto& source = slot.source;
        // A recorded unit or file source takes precedence, and the processor then decides whether
        // the slot was edited since. Otherwise, if the unit's pattern for this slot is known, the
        // cell counts as coming from the unit and is compared directly. With neither, origin and
        // edited keep their defaults.
        if (source.has_value() && (source->origin == Origin::unit || source->origin == Origin::file))
        {
            cell.origin = (int) source->origin;
            cell.edited = processor.slotEditedSinceSource (i);
        }
        else if (const auto onUnit = processor.getUnitPattern (i))
        {
            cell.origin = (int) Origin::unit;
            // The slot's mutes are applied before comparing, so muting alone can make it count as
            // edited although its stored pattern is unchanged.
            cell.edited = zarn::domain::withMutesAsRests (slot.pattern, slot.mutes) != *onUnit;
        }
    }

    // refresh() runs after every change of the processor, so the grid is repainted only when a
    // cell really differs.
    if (next != grid.cells)
    {
        grid.cells = next;
        grid.repaint();
    }

    const auto s = MemoryGrid::shortName (current);
    // Both are shown counting from one: slot 37 is group 3, pattern 6.
    const auto g = juce::String (current / 16 + 1), pattern = juce::String (current % 16 + 1);
    if (readKey.getButtonText() != "read " + s)
        readKey.setButtonText ("read " + s);
    if (sendKey.getButtonText() != "send " + s)
        sendKey.setButtonText ("send " + s);
    readKey.setTooltip ("Read group " + g + ", pattern " + pattern + " from the unit into this slot. Undoable. Nothing on the unit changes.");
    sendKey.setTooltip ("Send this slot to group " + g + ", pattern " + pattern
                        + " on the unit: reads it first, shows what changes and asks; then writes, reads back and compares.");

    retextKeyColumn();
    updateButtons();
}

//==============================================================================
// Layout and painting

void UnitStrip::resized()
{
    auto area = getLocalBounds();
    const int h = getHeight();
    // Takes a column off the left of what remains, never more than is there, so a narrow strip
    // gives empty columns rather than negative widths. At full width the lamps take 0 to 86, the
    // first divider stands at 94, the keys span 104 to 276, the second divider stands at 284 and
    // the grid starts at 294.
    const auto cut = [&area] (int w)
    { return area.removeFromLeft (juce::jlimit (0, area.getWidth(), w)); };

    auto lamps = cut (86);
    // The 8 pixels are the two gaps of 4 between the three lamps: a height of 80 gives rows of 24.
    const int rowH = juce::jmax (0, (h - 8) / 3);
    const auto lampRow = [&lamps, rowH]
    { return lamps.removeFromTop (juce::jmin (rowH, lamps.getHeight())); };
    patternLamp.setBounds (lampRow());
    lamps.removeFromTop (juce::jmin (4, lamps.getHeight()));
    bankLamp.setBounds (lampRow());
    lamps.removeFromTop (juce::jmin (4, lamps.getHeight()));
    midiLamp.setBounds (lampRow());

    cut (8);
    lampDividerX = area.getX();
    cut (10);

    auto keys = cut (172);
    keysLeft = keys.getX();
    keysRight = keys.getRight();
    rowDividerY = h / 2;

    const auto layRow = [] (juce::Rectangle<int> half, juce::Label& caption, juce::TextButton& left, juce::TextButton& right)
    {
        caption.setBounds (half.removeFromTop (juce::jmin (16, half.getHeight())));
        auto row = half.removeFromTop (juce::jmin (20, half.getHeight()));
        // The gap of 4 is taken out before halving, so a row of 172 gives two keys of 84.
        left.setBounds (row.removeFromLeft (juce::jlimit (0, row.getWidth(), (row.getWidth() - 4) / 2)));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
        right.setBounds (row);
    };
    // With a height of 80 the upper half spans 2 to 38, exactly the 16 of the caption plus the 20
    // of the keys. The lower one starts 4 below the divider and spans 44 to 78, so its keys get
    // the remaining 18.
    auto top = keys.withHeight (rowDividerY).reduced (0, 2);
    auto bottom = keys.withTrimmedTop (juce::jmin (keys.getHeight(), rowDividerY + 4)).withTrimmedBottom (2);
    layRow (top, td3Caption, td3PatternKey, td3BankKey);
    layRow (bottom, tb03Caption, tb03PatternKey, tb03BankKey);

    cut (8);
    gridDividerX = area.getX();
    cut (10);

    grid.setBounds (area);
}

void UnitStrip::paint (juce::Graphics& g)
{
    const int h = getHeight();
    for (const int x : { lampDividerX, gridDividerX })
    {
        // The positions are 0 until resized() has run, and no divider is drawn for them.
        if (x <= 0)
            continue;
        g.setColour (style::engrave);
        // Two lines of one pixel side by side, in the two engraving colours, make up each divider;
        // it stops 4 pixels short of the top and bottom edges.
        g.fillRect (x, 4, 1, h - 8);
        g.setColour (style::engraveLight);
        g.fillRect (x + 1, 4, 1, h - 8);
    }

    if (rowDividerY > 0)
    {
        g.setColour (style::engrave);
        // Runs only across the key column, using the edges resized() stored, so it separates the
        // TD-3/MO row from the TB-03 row without touching lamps or grid.
        g.fillRect (keysLeft, rowDividerY, keysRight - keysLeft, 1);
        g.setColour (style::engraveLight);
        g.fillRect (keysLeft, rowDividerY + 1, keysRight - keysLeft, 1);
    }
}
