// The MIDI map page's commands on the whole map: the presets menu (ready-made
// controller maps and the user's saved ones), using and saving a preset,
// export and import of ".klvnmap" files, and clearing.

#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "state/Log.h"
#include "state/MidiMapFile.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/MenuText.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/ReplaceQuestion.h"
#include "ui/kit/SaveChooserKeys.h"
#include "ui/kit/SystemOpen.h"
#include "ui/presets/MidiMapOverlay.h"

namespace
{
using Safe = juce::Component::SafePointer<MidiMapOverlay>;

// Only names the folder. exportMap creates it before use, importMap just starts there.
juce::File kelvaneDocuments()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane");
}

/** The position among the choices ("None" first, then the inputs) of the
    input with this identifier, else with this name; 0 for none. */
int choiceFor (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::String& identifier, const juce::String& name)
{
    // With inputs A and B, B gives 2, its place in the list + 1. So 0 can stand both for "None"
    // and for "not found".
    if (inputs.isEmpty())
        return 0;
    // The identifier goes first over the whole list, because two inputs can have the same name.
    // The name is only the fallback, and then the first input of that name wins.
    if (identifier.isNotEmpty())
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs[i].identifier == identifier)
                return i + 1;
    if (name.isNotEmpty())
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs[i].name == name)
                return i + 1;
    return 0;
}

/** The map with every binding's device emptied, bound in order (a later
    binding replaces one of the same target or source). */
zarn::MidiMap withoutDevices (const zarn::MidiMap& map)
{
    zarn::MidiMap out;
    // Each binding is copied, so the given map keeps its devices. Two bindings that differed only
    // in their device can have the same source once it is emptied, and then the later one stays.
    for (auto b : map.bindings)
    {
        b.port.clear();
        b.portName.clear();
        out.bind (b);
    }
    return out;
}

} // namespace

// Returns at once: the panel has one button and no callback, so nothing waits for it to close.
void MidiMapOverlay::tell (const juce::String& titleText, const juce::String& message)
{
    PanelDialog::show (this, titleText, message, { "OK" }, {});
}

//==============================================================================
// Presets

MidiMapOverlay::PresetsMenu MidiMapOverlay::buildPresetsMenu() const
{
    // The lists are kept beside the menu because an item's id is only a position in them. Factory
    // presets count from 1, as 0 is the answer of a dismissed menu, and files count from
    // firstFileId. The ranges must not overlap: presetsMenuAnswer tests the factory range first.
    PresetsMenu m;
    m.factory = zarn::MidiMap::factoryPresets();
    m.folder = zarn::MidiMap::userPresetFolder();
    m.files = zarn::mapfile::presetFiles (m.folder);

    m.menu.addSectionHeader ("Factory");
    for (size_t i = 0; i < m.factory.size(); ++i)
        m.menu.addItem ((int) i + 1, zarn::ui::menutext::fitted (m.factory[i].name));

    m.menu.addSectionHeader ("Yours");
    // A disabled line with a negative id, which presetsMenuAnswer would ignore as well.
    if (m.files.isEmpty())
        m.menu.addItem (-1, "(none saved yet)", false);
    for (int i = 0; i < m.files.size(); ++i)
        m.menu.addItem (firstFileId + i, zarn::ui::menutext::fitted (zarn::mapfile::presetName (m.files[i])));

    m.menu.addSeparator();
    m.menu.addSectionHeader ("Presets");
    // Greyed out while there is no mapping to save.
    m.menu.addItem (saveAsPresetId, "Save these mappings as a preset...", ! processor.getMidiMap().bindings.empty());
    m.menu.addItem (showFolderId, "Show the presets folder");
    return m;
}

void MidiMapOverlay::showPresets()
{
    // The answer comes after this method has returned, so the callback shares ownership of the
    // lists. It reads the id against the lists the user saw, even if files were added to the
    // folder meanwhile.
    auto m = std::make_shared<PresetsMenu> (buildPresetsMenu());
    m->menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsKey),
                           [safe = Safe (this), m] (int id)
                           {
                               if (auto* overlay = safe.getComponent())
                                   overlay->presetsMenuAnswer (id, *m);
                           });
}

void MidiMapOverlay::presetsMenuAnswer (int id, const PresetsMenu& m)
{
    if (id < 1)
        return;

    // With five factory presets, id 5 is the last one, at index 4.
    if (id <= (int) m.factory.size())
    {
        const auto& preset = m.factory[(size_t) id - 1];
        zarn::MidiMap map;
        // Binding one by one applies the same replacement rule as any other mapping, so a later
        // entry wins over an earlier one with its target or source. Factory presets name no input,
        // hence the two empty strings below.
        for (const auto& b : preset.bindings)
            map.bind (b);
        usePreset (preset.name, map, preset.description, {}, {});
        return;
    }

    // The upper end is open: with three files the ids run from firstFileId to firstFileId + 2.
    if (id >= firstFileId && id < firstFileId + m.files.size())
    {
        const auto file = m.files[id - firstFileId];
        const auto read = zarn::mapfile::read (file);
        // Stops before the dialog, so a file that cannot be read touches neither the mappings nor
        // the controller input.
        if (read.error.isNotEmpty())
        {
            tell ("Preset not used", read.error + "\n\nThe mappings are unchanged.");
            return;
        }
        usePreset (zarn::mapfile::presetName (file), read.map, {}, read.port, read.portName);
        return;
    }

    if (id == showFolderId)
    {
        // The folder may not exist before the first save, and the system needs one to open.
        m.folder.createDirectory();
        zarn::ui::openWithSystem (m.folder.getFullPathName(), this, "the MIDI map presets folder");
    }
    else if (id == saveAsPresetId)
    {
        savePreset();
    }
}

// Only asks: nothing changes until useChoice gets the answer. The dialog offers the inputs
// connected now and preselects one, first the input saved with the preset, then the current
// controller input, else "None".
void MidiMapOverlay::usePreset (const juce::String& name,
                                const zarn::MidiMap& map,
                                const juce::String& description,
                                const juce::String& port,
                                const juce::String& portName)
{
    const auto inputs = processor.midiDevices->getInputs();

    // 0 means the preset names no input or its input is not connected; both fall back to the
    // current setup.
    auto chosen = choiceFor (inputs, port, portName);
    if (chosen == 0)
    {
        const auto setup = processor.getMappingSetup();
        chosen = choiceFor (inputs, setup.port, setup.portName);
    }

    juce::String message;
    if (description.isNotEmpty())
        message << description << "\n\n";
    if (! processor.getMidiMap().bindings.empty())
        message << "It replaces the mappings you have now. Save them as a preset first to keep them.\n\n";
    message << "Which MIDI input is the controller on? It becomes the controller input, and every mapping of the preset listens to it";
    // Said only when an input was saved and neither its identifier nor its name is found now. The
    // box then shows the fallback, and this tells the user why.
    if (port.isNotEmpty() && choiceFor (inputs, port, portName) == 0)
        message << " (the one saved with the preset, " << portName << ", is not connected).";
    else
        message << ".";

    auto* dialog = PanelDialog::show (this, "Use " + name + "?", message, { "Use it", "Cancel" }, {});
    // Without a dialog there is nothing to put the box in, and the preset stays unused.
    if (dialog == nullptr)
        return;

    dialog->comboBox = std::make_unique<juce::ComboBox>();
    auto& box = *dialog->comboBox;
    box.addItem ("None: CCs from the DAW track only", 1);
    // Item ids must not be 0, so "None" is 1 and input i is i + 2. `chosen` counts "None" as 0,
    // hence the + 1 below: the second input is chosen = 2 and item 3.
    for (int i = 0; i < inputs.size(); ++i)
        box.addItem (inputs[i].name, i + 2);
    box.setSelectedId (chosen + 1, juce::dontSendNotification);
    box.setWantsKeyboardFocus (false);
    dialog->addAndMakeVisible (box);
    // Takes copies of the map and the input list. The choice is a position in this list, so it
    // must be read against it even when a device was plugged in or out while the dialog was open.
    dialog->comboDone = [safe = Safe (this), name, map, inputs] (int key, int choice)
    {
        if (auto* overlay = safe.getComponent())
            overlay->useChoice (key, choice, name, map, inputs);
    };
    // The box was added after the dialog had been laid out, so the layout runs once more to give
    // it a place.
    dialog->resized();
}

// Carries out the dialog of usePreset. `key` is the button's index, 0 for "Use it"; `choice` is 0
// for "None", else the position in `inputs` + 1.
void MidiMapOverlay::useChoice (int key, int choice, const juce::String& name, const zarn::MidiMap& map, const juce::Array<juce::MidiDeviceInfo>& inputs)
{
    if (key != 0)
        return;

    // The mappings are set before the input is opened and stay in force when opening fails. Their
    // devices are emptied because the chosen input takes the place of those the preset was made
    // with.
    processor.setMidiMap (withoutDevices (map), true);

    // Stays empty for "None" and for a choice outside the list; the empty device is then passed on
    // as the choice.
    juce::MidiDeviceInfo device;
    if (choice >= 1 && choice <= inputs.size())
        device = inputs[choice - 1];
    // An empty text means the input was taken; any other text is the reason it was not, shown to
    // the user below.
    const auto problem = processor.chooseControllerInput (device, true);
    zarn::logging::compose ("MIDI map preset used: " + name);

    if (problem.isNotEmpty())
        tell ("Controller input not opened",
              problem + ".\n\nThe mappings of " + name + " are in use; until the controller input opens they follow only the DAW track.");
}

// Runs as a chain of panels that do not block: the name, then at most one question about a file
// already there, then writePreset. Each step checks again that the overlay still exists, and any
// button but the first ends the chain with nothing written.
void MidiMapOverlay::savePreset()
{
    PanelDialog::askText (this,
                          "Save as a preset",
                          "A name for these mappings (for example the controller's):",
                          "My controller",
                          { "Save", "Cancel" },
                          [safe = Safe (this)] (int key, juce::String typed)
                          {
                              auto* overlay = safe.getComponent();
                              if (overlay == nullptr || key != 0)
                                  return;

                              const auto name = typed.trim();
                              // A name of spaces only counts as a cancel.
                              if (name.isEmpty())
                                  return;

                              // A file where the folder must go (a state once saved
                              // as ~/Documents) is named, so the user can move it.
                              const auto folder = zarn::MidiMap::userPresetFolder();
                              // The folder is made before savePlace looks for a place in it. An
                              // empty text means it is there.
                              if (const auto problem = zarn::folders::makeFolder (folder); problem.isNotEmpty())
                              {
                                  overlay->tell ("Not saved", "\"" + zarn::ui::menutext::fitted (name) + "\": " + problem + ".");
                                  return;
                              }
                              // Settles the file for the name and reports what is in the way.
                              // There are three outcomes: a newer version's map to be kept
                              // (besideNewer), a preset to replace (replaces), or neither, which
                              // is written without a question.
                              const auto place = zarn::mapfile::savePlace (folder, name);
                              const auto file = place.file;
                              // An unset File means no newer map is in the way. This case goes
                              // first and returns, so the replace question never comes on top of
                              // it.
                              if (place.besideNewer != juce::File())
                              {
                                  // A newer version's map of this name is never written
                                  // over; the user hears so before anything is saved
                                  // beside it.
                                  PanelDialog::show (overlay,
                                                     zarn::folders::besideNewerTitle(),
                                                     zarn::folders::besideNewerMessage ("MIDI map preset", zarn::ui::menutext::fitted (name), place),
                                                     { "Save beside it", "Cancel" },
                                                     [safe, file, name] (int answer)
                                                     {
                                                         if (auto* o = safe.getComponent(); o != nullptr && answer == 0)
                                                             o->writePreset (file, name);
                                                     });
                                  return;
                              }
                              if (place.replaces.isEmpty())
                              {
                                  overlay->writePreset (file, name);
                                  return;
                              }

                              PanelDialog::show (overlay,
                                                 "Replace the preset?",
                                                 "A MIDI map preset named \"" + zarn::ui::menutext::fitted (place.replaces) + "\" is already there (" + file.getFullPathName()
                                                     + "). Replace it with these mappings?",
                                                 { "Replace", "Cancel" },
                                                 [safe, file, name] (int answer)
                                                 {
                                                     if (auto* o = safe.getComponent(); o != nullptr && answer == 0)
                                                         o->writePreset (file, name);
                                                 });
                          });
}

// Reads the mappings when it is called, after the last question, so a mapping changed while a
// panel was open is saved as it is then. The controller input goes into the file too, and
// usePreset offers it again when the preset is used.
void MidiMapOverlay::writePreset (const juce::File& file, const juce::String& name)
{
    const auto setup = processor.getMappingSetup();
    const auto port = setup.port;
    // The input's name goes in only together with its identifier; without a controller input both
    // are empty.
    if (! zarn::mapfile::write (file, processor.getMidiMap(), port, port.isNotEmpty() ? setup.portName : juce::String(), name))
        tell ("Not saved", "Could not write " + file.getFullPathName() + ".");
}

//==============================================================================
// Clear, export and import

void MidiMapOverlay::clearAll()
{
    // Nothing to clear, so no question either.
    if (processor.getMidiMap().bindings.empty())
        return;

    PanelDialog::show (this,
                       "Clear the MIDI map?",
                       "Every mapping goes. Export first to keep a copy.",
                       { "Clear all", "Cancel" },
                       [safe = Safe (this)] (int answer)
                       {
                           // Answer 0 is "Clear all". The empty map replaces every mapping at
                           // once; the controller input is left as it is.
                           if (auto* overlay = safe.getComponent(); overlay != nullptr && answer == 0)
                               overlay->processor.setMidiMap ({}, true);
                       });
}

void MidiMapOverlay::exportMap()
{
    const auto folder = kelvaneDocuments();
    folder.createDirectory();

    // Held in a member because the chooser must live until its callback has run; a local one would
    // be destroyed when this method returns and close the dialog with it.
    chooser = std::make_unique<juce::FileChooser> ("Save the MIDI map",
                                                   folder.getChildFile (juce::String ("Kelvane MIDI map") + zarn::mapfile::extension),
                                                   juce::String ("*") + zarn::mapfile::extension,
                                                   true);
    // The chooser asks nothing: a file already there is asked about in the
    // window, under the name the extension makes.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = Safe (this)] (const juce::FileChooser& fc)
                          {
                              // A cancelled chooser gives an unset File, and then nothing is
                              // written.
                              const auto file = fc.getResult();
                              if (auto* overlay = safe.getComponent(); overlay != nullptr && file != juce::File())
                                  overlay->exportTo (file);
                          });
    zarn::ui::nameBoxTakesTheKeys();
}

void MidiMapOverlay::exportTo (const juce::File& chosen)
{
    // The extension is set before the question, so the file asked about is the one written:
    // "live.txt" becomes "live.klvnmap", and it is that name which may already be there.
    const auto file = chosen.withFileExtension (zarn::mapfile::extension);
    zarn::ui::askBeforeReplacing (this,
                                  file,
                                  "Replace the file?",
                                  "A file named \"" + file.getFileName() + "\" is already there (" + file.getFullPathName()
                                      + "). Replace it with these mappings?",
                                  [safe = Safe (this), file]
                                  {
                                      if (auto* overlay = safe.getComponent())
                                          overlay->writeExport (file);
                                  });
}

// Writes the mappings alone, without the controller input and the preset name that writePreset
// adds.
void MidiMapOverlay::writeExport (const juce::File& file)
{
    if (! zarn::mapfile::write (file, processor.getMidiMap()))
        tell ("Not saved", "Could not write " + file.getFullPathName() + ".");
}

void MidiMapOverlay::importMap()
{
    // Takes the same member as the export, so a new chooser replaces the one before it.
    chooser = std::make_unique<juce::FileChooser> ("Open a MIDI map",
                                                   kelvaneDocuments(),
                                                   juce::String ("*") + zarn::mapfile::extension,
                                                   true);
    // `asked` is made here, as the chooser opens, and not in the callback: it has to stand for the
    // session at that moment.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = Safe (this), asked = zarn::ui::AskedIn (processor)] (const juce::FileChooser& fc)
                          {
                              // The mappings are the session's the chooser was opened in.
                              const auto file = fc.getResult();
                              if (auto* overlay = safe.getComponent(); overlay != nullptr && file != juce::File())
                                  asked.answer (overlay, "Nothing imported", [&]
                                                { overlay->importFrom (file); });
                          });
}

void MidiMapOverlay::importFrom (const juce::File& file)
{
    const auto read = zarn::mapfile::read (file);
    // An error leaves before anything is set, which is what makes the message true.
    if (read.error.isNotEmpty())
    {
        tell ("Nothing imported", read.error + "\n\nThe mappings are unchanged.");
        return;
    }
    // Replaces the whole map without a further question and does not merge. Unlike a preset, the
    // map is set as read, with no devices emptied, and the controller input stays as it is.
    processor.setMidiMap (read.map, true);
}
