// The options menu of the main window (per-user settings and window commands,
// built anew on every click so its ticks are current) and the sharing of MIDI
// mappings between instances after the user changed them.

#include "ui/window/PluginEditor.h"

#include "core/files/XmlWriter.h"
#include "state/Log.h"
#include "state/SessionStateCodec.h"
#include "state/SharedSettings.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Product.h"
#include "ui/kit/Style.h"
#include "ui/kit/SystemOpen.h"
#include "ui/window/WindowSettings.h"

namespace style = zarn::ui::style;
namespace settings = zarn::ui::settings;

namespace
{
// Item ids, shared by the menu and its handler.
enum ItemId
{
    // Ids start above 0 because a popup menu answers 0 when it is closed without a choice.
    aboutItem = 3,
    websiteItem = 4,
    emailItem = 5,
    manualItem = 6,
    tooltipsItem = 7,
    midiMapItem = 8,
    saveDefaultsItem = 9,
    forgetDefaultsItem = 10,
    sharedColourItem = 11,
    askRootItem = 12,
    changeAtOnceItem = 13,
    changeAtEndItem = 14,
    exclusiveItem = 15,
    // The four sharing items must stay consecutive and in this order: menuResult subtracts
    // shareAllItem from the id to get the MappingShare value.
    askEachTimeItem = 16,
    shareAllItem = 17,
    shareNewItem = 18,
    keepThisItem = 19,
    learnIgnoresNotesItem = 20,
    soundModelItem = 21,
    // Palette entry i gets the id softColoursItem + i or hardwareColoursItem + i. The ids from 100
    // to 107 leave room for 8 soft colours; a ninth would get 108, the id of the first hardware
    // colour.
    softColoursItem = 100,
    hardwareColoursItem = 108
};

/** The 8 lower-case hexadecimal digits of a colour, AARRGGBB. */
juce::String colourText (juce::uint32 argb)
{
    // The padding keeps the leading zeros that toHexString drops: 0x0a102030 comes out as
    // "a102030" and is stored as "0a102030".
    return juce::String::toHexString ((int) argb).toLowerCase().paddedLeft ('0', 8);
}

} // namespace

//==============================================================================
void KelvaneAudioProcessorEditor::showOptionsMenu()
{
    // The menu is shown without waiting, so this returns at once and the answer comes in a later
    // callback. The window may be closed in between, hence the SafePointer instead of a plain
    // this.
    buildOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsKey),
                                      [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this)] (int id)
                                      {
                                          if (auto* window = safe.getComponent(); window != nullptr && id != 0)
                                              window->menuResult (id);
                                      });
}

// Reads the whole state first and then builds the menu from those copies, so the ticks show one
// moment. The menu itself changes nothing; menuResult acts on the ids given here.
juce::PopupMenu KelvaneAudioProcessorEditor::buildOptionsMenu()
{
    auto* file = audioProcessor.settings.get();
    // Without a settings file the menu is still built, with each setting shown at its default.
    const auto fileBool = [file] (const char* key, bool defaultValue)
    { return file == nullptr ? defaultValue : settings::readBool (*file, key, defaultValue); };

    // Keys that other instances (or the other build) change are read after a
    // reload; the rest as loaded.
    const auto shareChoice = (int) audioProcessor.getMappingShareChoice();
    const auto learnIgnoresNotes = fileBool ("learnIgnoresNotes", true);
    const auto colourShared = fileBool ("panelColourShared", false);
    const auto showTooltips = fileBool ("showTooltips", true);
    const auto askUnsetScale = fileBool ("askUnsetScale", true);
    const auto exclusive = fileBool ("synthOrMidiExclusive", false);
    // Only the presence of the key counts, not its content; it decides whether "Use factory
    // defaults..." can be chosen.
    const auto hasDefaults = file != nullptr && file->containsKey ("defaultToolSettings");

    bool changeAtEnd = false;
    {
        // The session is read under its lock, and the lock is held for this one copy only, not
        // while the menu is put together.
        const juce::ScopedLock sl (audioProcessor.sessionLock);
        changeAtEnd = audioProcessor.session.changeAtEnd;
    }
    // Palette entries are ticked by comparing their full ARGB value with this colour, so a colour
    // that is in neither palette leaves all of them without a tick.
    const auto colourInForce = audioProcessor.getPanelColour();

    juce::PopupMenu menu;
    menu.addSectionHeader (zarn::product::name);
    menu.addItem (aboutItem, "About Kelvane...");
    menu.addItem (manualItem, "Manual");
    menu.addItem (tooltipsItem, "Show help tooltips", true, showTooltips);
    menu.addItem (midiMapItem, "MIDI map...");

    juce::PopupMenu sharing;
    sharing.addSectionHeader ("After you change the MIDI mappings");
    // The ticks compare with the integer values of MappingShare: -1 asks, 0 is every instance, 1
    // new instances, 2 this one only.
    sharing.addItem (askEachTimeItem, "Ask each time", true, shareChoice == -1);
    sharing.addItem (shareAllItem, "Use them in all Kelvanes", true, shareChoice == 0);
    sharing.addItem (shareNewItem, "Use them in new Kelvanes", true, shareChoice == 1);
    sharing.addItem (keepThisItem, "Keep them in this one only", true, shareChoice == 2);
    menu.addSubMenu ("MIDI mappings in other Kelvanes", sharing);
    menu.addItem (learnIgnoresNotesItem, "MIDI learn ignores inputs playing notes", true, learnIgnoresNotes);

    menu.addSeparator();
    menu.addSectionHeader ("Patterns");
    menu.addItem (askRootItem, "Ask for the root of new patterns", true, askUnsetScale);
    // These two items show one flag from both sides, so one of them is ticked at any time.
    menu.addItem (changeAtOnceItem, "Change pattern at once", true, ! changeAtEnd);
    menu.addItem (changeAtEndItem, "Change pattern at the end of the pattern", true, changeAtEnd);

    if (hasSoundPages())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Sound");
        menu.addItem (exclusiveItem, "Preview synth or MIDI out, not both (every instance)", true, exclusive);
        menu.addItem (soundModelItem, "Filter and distortion (303 mode, what the knobs cover)...");
    }

    menu.addSeparator();
    menu.addSectionHeader ("Look");
    juce::PopupMenu colours;
    colours.addSectionHeader ("Soft colours");
    for (int i = 0; i < (int) style::panelPalette.size(); ++i)
        colours.addItem (softColoursItem + i, style::panelPalette[(size_t) i].name, true, style::panelPalette[(size_t) i].argb == colourInForce);
    colours.addSeparator();
    colours.addSectionHeader ("Hardware colours");
    for (int i = 0; i < (int) style::hardwarePalette.size(); ++i)
        colours.addItem (hardwareColoursItem + i, style::hardwarePalette[(size_t) i].name, true, style::hardwarePalette[(size_t) i].argb == colourInForce);
    colours.addSeparator();
    colours.addSectionHeader ("Where");
    colours.addItem (sharedColourItem, "Same colour for every instance", true, colourShared);
    // The title tells where a colour picked now will go: into the shared settings or into this
    // instance's session, the same choice setPanelColour makes.
    menu.addSubMenu (colourShared ? "Background colour (every instance)" : "Background colour (this instance)", colours);

    menu.addSeparator();
    menu.addSectionHeader ("Defaults");
    menu.addItem (saveDefaultsItem, "Save tool settings as default...");
    menu.addItem (forgetDefaultsItem, "Use factory defaults...", hasDefaults);

    menu.addSeparator();
    menu.addSectionHeader (zarn::product::maker);
    menu.addItem (websiteItem, zarn::product::websiteHost);
    menu.addItem (emailItem, juce::String ("Email ") + zarn::product::supportAddress);
    return menu;
}

// Carries out the item chosen in the menu. Fixed items have a case each; the colours, whose number
// depends on the palettes, are found by id range in the default branch, and an id outside both
// ranges does nothing.
void KelvaneAudioProcessorEditor::menuResult (int id)
{
    switch (id)
    {
        case aboutItem:
            showAbout();
            break;
        case websiteItem:
            zarn::ui::openWithSystem (zarn::product::websiteUrl, this, "the maker's website");
            break;
        case emailItem:
            zarn::ui::openWithSystem (juce::String ("mailto:") + zarn::product::supportAddress, this, "a new e-mail to support");
            break;
        case manualItem:
            openManual();
            break;
        case tooltipsItem:
            // The default passed here has to match the one buildOptionsMenu uses for the tick, or
            // a settings file without the key would show one state and toggle from another. The
            // same holds for the other toggles below.
            setTooltipsShown (settings::toggle (audioProcessor, "showTooltips", true));
            break;
        case midiMapItem:
            showMidiMap();
            break;
        case saveDefaultsItem:
            askToSaveToolDefaults();
            break;
        case forgetDefaultsItem:
            askToForgetToolDefaults();
            break;
        case sharedColourItem:
            toggleSharedColour();
            break;
        case askRootItem:
            // Passes on the opposite of the stored value. A missing key counts as true and so
            // gives false; without a settings file the first test already gives false.
            audioProcessor.setAskUnsetScale (audioProcessor.settings != nullptr
                                             && ! settings::readBool (*audioProcessor.settings, "askUnsetScale", true));
            break;
        case changeAtOnceItem:
            // The two pattern items set a fixed value instead of toggling, so choosing the one
            // that is already ticked leaves the setting as it was.
            audioProcessor.setChangeAtEnd (false);
            break;
        case changeAtEndItem:
            audioProcessor.setChangeAtEnd (true);
            break;
        case exclusiveItem:
            // The exclusive rule is applied only when the toggle answers true; the change message
            // after it goes out in both cases, so that listeners can follow either way.
            if (settings::toggle (audioProcessor, "synthOrMidiExclusive", false))
                audioProcessor.applyExclusive (true);
            audioProcessor.sendChangeMessage();
            break;
        case askEachTimeItem:
        case shareAllItem:
        case shareNewItem:
        case keepThisItem:
            // The distance from shareAllItem is the enum value: 16 - 17 gives -1 (ask), 17 gives
            // 0, 18 gives 1 and 19 gives 2.
            audioProcessor.setMappingShareChoice ((KelvaneAudioProcessor::MappingShare) (id - shareAllItem));
            break;
        case learnIgnoresNotesItem:
            settings::toggle (audioProcessor, "learnIgnoresNotes", true);
            break;
        case soundModelItem:
            showSoundModel();
            break;
        default:
            // Each range ends before first id + palette size, which keeps the index inside the
            // array. With 8 soft colours, id 110 fails the first test and picks
            // hardwarePalette[2].
            if (id >= softColoursItem && id < softColoursItem + (int) style::panelPalette.size())
                setPanelColour (style::panelPalette[(size_t) (id - softColoursItem)].argb);
            else if (id >= hardwareColoursItem && id < hardwareColoursItem + (int) style::hardwarePalette.size())
                setPanelColour (style::hardwarePalette[(size_t) (id - hardwareColoursItem)].argb);
            break;
    }
}

//==============================================================================
void KelvaneAudioProcessorEditor::openManual()
{
    // Without the local manual, or where it does not open, the online one.
    const auto online = [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this)]
    {
        // This may run after openManual has returned, as the fallback of a failed attempt to open
        // the local manual, so it looks up the window again and does nothing when it is gone.
        if (auto* window = safe.getComponent())
            zarn::ui::openWithSystem (zarn::product::onlineManual, window, "the manual");
    };
    const juce::File local (zarn::product::localManual);
    if (local.existsAsFile())
        zarn::ui::openWithSystem (local.getFullPathName(), this, "the manual", online);
    else
        online();
}

// Stores the colour in one of two places, the shared settings or this instance's session, and
// leaves the other as it was. Both ways end by announcing the news.
void KelvaneAudioProcessorEditor::setPanelColour (juce::uint32 argb)
{
    // Read after a reload because another instance may have switched sharing since the menu was
    // built. The dereference below relies on this answering false, its default, when there is no
    // settings file.
    if (settings::reloadAndReadBool (audioProcessor, "panelColourShared", false))
    {
        zarn::folders::setSetting (*audioProcessor.settings, "panelColour", colourText (argb));
    }
    else
    {
        // The lock covers the write alone and is released before anyone is told of the change.
        const juce::ScopedLock sl (audioProcessor.sessionLock);
        audioProcessor.session.panelColour = argb;
    }

    audioProcessor.hostDirty.userChange();
    // The broadcaster is a shared resource, one object for all instances in this process, so the
    // news can reach their windows as well as this one.
    panelColourNews->sendChangeMessage();
}

void KelvaneAudioProcessorEditor::toggleSharedColour()
{
    // Sharing lives in the settings file, so without one there is nothing to switch.
    if (audioProcessor.settings == nullptr)
        return;

    // Turning sharing on hands this window's colour to every instance.
    const auto wasShared = settings::reloadAndReadBool (audioProcessor, "panelColourShared", false);
    // Taken before the flag is written, so that the colour handed on is the one in force in this
    // window before the switch.
    const auto colourShown = audioProcessor.getPanelColour();
    // Colour and flag are written in one call, so that the flag is not saved ahead of the colour
    // that belongs to it. Turning sharing off writes the flag only and leaves the stored colour in
    // the file.
    zarn::folders::writeSettings (*audioProcessor.settings,
                                  [&] (auto& s)
                                  {
                                      if (! wasShared)
                                          s.setValue ("panelColour", colourText (colourShown));
                                      s.setValue ("panelColourShared", ! wasShared);
                                  });
    panelColourNews->sendChangeMessage();
}

void KelvaneAudioProcessorEditor::askToSaveToolDefaults()
{
    PanelDialog::show (this,
                       "Save tool settings as default",
                       "New Kelvane instances will start with the scale and root, snap, transpose, global, fold to scale, by degree, "
                       "the note weights and the randomizer as they are now. Projects you already have keep their own settings.",
                       { "Save", "Cancel" },
                       [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this)] (int answer)
                       {
                           auto* window = safe.getComponent();
                           // The answer is the index of the pressed key, so 0 is "Save"; any other
                           // answer leaves the defaults alone.
                           if (window == nullptr || answer != 0 || window->audioProcessor.settings == nullptr)
                               return;

                           // The editor settings are read now, when the user confirms, not when
                           // the dialog was opened.
                           const auto editor = zarn::SessionStateCodec::writeEditor (window->audioProcessor.getEditorSettings());
                           const auto text = zarn::xml::toSingleLine (*editor.createXml());
                           zarn::folders::setSetting (*window->audioProcessor.settings, "defaultToolSettings", text);
                       });
}

void KelvaneAudioProcessorEditor::askToForgetToolDefaults()
{
    PanelDialog::show (this,
                       "Use factory defaults",
                       "Forget your saved default settings? New instances will start with the factory settings again. "
                       "The settings open now do not change.",
                       { "Forget", "Cancel" },
                       [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this)] (int answer)
                       {
                           auto* window = safe.getComponent();
                           if (window == nullptr || answer != 0 || window->audioProcessor.settings == nullptr)
                               return;

                           // The key is removed rather than set to an empty text, because the menu
                           // tests for its presence to enable this command.
                           zarn::folders::writeSettings (*window->audioProcessor.settings,
                                                         [] (auto& s)
                                                         { s.removeValue ("defaultToolSettings"); });
                           zarn::logging::compose ("Saved default settings removed; new instances start with the factory defaults");
                       });
}

//==============================================================================
void KelvaneAudioProcessorEditor::checkMappingEdits()
{
    // The mapping watch calls this every 300 ms while edits wait. The early returns here and below
    // leave seenMappingEdits unchanged, so the timer keeps running and the edits are handled once
    // the MIDI map is closed, the learn has ended and no dialog is open.
    if (audioProcessor.mappingEditCount == mappingWatch.seenMappingEdits || midiMapOverlay != nullptr)
        return;
    if (audioProcessor.getLearnTarget().isNotEmpty())
        return;
    // Any dialog in the window puts the matter off, the mapping question itself included, so edits
    // made while it shows do not open a second one.
    for (auto* child : getChildren())
        if (dynamic_cast<PanelDialog*> (child) != nullptr)
            return;

    // Marked as seen before acting, so that the watch stops and the same edits are not handled
    // twice. Several edits count as one: with 4 seen and a count of 7, the mappings are shared or
    // asked about once.
    mappingWatch.seenMappingEdits = audioProcessor.mappingEditCount;

    using Share = KelvaneAudioProcessor::MappingShare;
    switch (audioProcessor.getMappingShareChoice())
    {
        case Share::everyInstance:
            audioProcessor.shareMappingSetup (true);
            break;
        case Share::newInstances:
            audioProcessor.shareMappingSetup (false);
            break;
        case Share::thisOnly:
            // Nothing to share; the edits already count as seen, so they do not come up again.
            break;
        case Share::ask:
            askWhereMappingsApply();
            break;
    }
}

void KelvaneAudioProcessorEditor::askWhereMappingsApply()
{
    // The plain answer callback stays empty because checkDone, set below, receives the answer
    // together with the state of the check box.
    auto* dialog = PanelDialog::show (this,
                                      "Use these MIDI mappings in other Kelvanes?",
                                      "The mappings and the controller input you have just set are saved with this project. "
                                      "Should other Kelvanes use them too?\n\n"
                                      "All: every Kelvane open now changes to them, and new ones start with them.\n"
                                      "New ones: Kelvanes you add from now on start with them; the others keep theirs.\n"
                                      "This one only: nothing else changes.",
                                      { "All", "New ones", "This one only" },
                                      {});
    if (dialog == nullptr)
        return;

    // The dialog answers after this method has returned, possibly when the window is gone, hence
    // the SafePointer.
    dialog->checkDone = [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this)] (int key, bool remember)
    {
        auto* window = safe.getComponent();
        if (window == nullptr)
            return;

        // Escape answers with the last key: this one only.
        using Share = KelvaneAudioProcessor::MappingShare;
        const auto choice = key == 0 ? Share::everyInstance : key == 1 ? Share::newInstances
                                                                       : Share::thisOnly;
        // The choice is remembered before it is acted on, and "This one only" can be remembered
        // too. Later edits then go straight to that case in checkMappingEdits without a question.
        if (remember)
            window->audioProcessor.setMappingShareChoice (choice);
        // The argument separates the two kinds of sharing: true also changes the instances open
        // now, false only sets what new ones start with.
        if (choice != Share::thisOnly)
            window->audioProcessor.shareMappingSetup (choice == Share::everyInstance);
    };

    auto box = std::make_unique<juce::ToggleButton> ("Remember my choice (change it in options > MIDI mappings in other Kelvanes)");
    box->setColour (juce::ToggleButton::textColourId, style::inkOn (*dialog, style::panelText));
    box->setColour (juce::ToggleButton::tickColourId, style::inkOn (*dialog, style::panelText));
    box->setColour (juce::ToggleButton::tickDisabledColourId, style::inkOn (*dialog, style::panelDim));
    // Neither the keyboard nor a click moves the focus to the box, so ticking it does not take the
    // keys away from the dialog.
    box->setWantsKeyboardFocus (false);
    box->setMouseClickGrabsKeyboardFocus (false);
    // The dialog owns the box through this pointer; adding it as a child only shows it and does
    // not take ownership.
    dialog->checkBox = std::move (box);
    dialog->addAndMakeVisible (*dialog->checkBox);
    // The dialog was laid out before the box existed, and adding a child does not trigger a new
    // layout, so it is asked for here.
    dialog->resized();
}
