/*
 * Builds the calibration presets menu and runs the dialogs that save, delete or settle a
 * calibration. Building the menu changes nothing: addItem stores a closure for each choice in the
 * shared actions list and derives the item's id from its index, so the id picked leads back to the
 * closure. Dialogs answer after the function that opened them has returned, so their callbacks
 * carry copies of the name, file and values they need. The session is read and written here under
 * sessionLock, held just long enough to copy or assign and released before a dialog opens.
 */
#include "ui/sound/CalibrationMenu.h"

#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "state/Trash.h"
#include "ui/kit/MenuText.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/SystemOpen.h"

namespace zarn::ui::calibrationmenu
{
namespace
{
using Anchor = juce::Component::SafePointer<juce::Component>;

// Used only to mark the factory default in the menu: addItems wants both the name and these values
// to match, so a preset that shares just one of them gets no mark.
const zarn::Calibration builtInDefault { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };

zarn::Calibration projectCalibration (KelvaneAudioProcessor& processor)
{
    // The return value is copied before the lock is released, so callers work on a snapshot that
    // later changes to the session do not touch.
    const juce::ScopedLock sl (processor.sessionLock);
    return processor.session.calibration;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** One item: its action goes into the list, its id is the list index
        after firstId. */
void addItem (juce::PopupMenu& menu, int firstId, const Actions& actions, const juce::String& text, bool ticked, std::function<void()> action)
{
    // The action goes in first, so the new item's index is size - 1: with firstId 500 and an empty
    // list the first item gets 500 and the third 502. firstId has to be above 0, as a popup menu
    // reports 0 when nothing was picked.
    actions->push_back (std::move (action));
    menu.addItem (firstId + (int) actions->size() - 1, text, true, ticked);
}

// The second step of a deletion, reached only when moving the file to the trash has failed. It
// asks anew, because this time the file cannot be fetched back.
void deleteForGood (Anchor anchor, const juce::String& name, const juce::File& file)
{
    PanelDialog::show (anchor.getComponent(),
                       "Not moved to the trash",
                       quoted (name) + " could not be moved to the trash (" + file.getFullPathName() + "). Delete it for good? This cannot be undone.",
                       { "Delete for good", "Cancel" },
                       [anchor, name, file] (int answer)
                       {
                           // Answer 0 is the first key listed, here and in the other dialogs. The
                           // file is looked up again because it may have gone while the dialog was
                           // open, and then there is nothing left to delete.
                           if (anchor == nullptr || answer != 0 || ! file.existsAsFile())
                               return;
                           if (! file.deleteFile())
                               PanelDialog::show (anchor.getComponent(),
                                                  "Calibration not deleted",
                                                  quoted (name) + " could not be deleted (" + file.getFullPathName() + ").",
                                                  { "OK" },
                                                  {});
                       });
}

// Asks, then tries the trash, and hands over to deleteForGood if that fails. A file is thus
// deleted outright only after two separate yeses.
void askToDelete (Anchor anchor, const zarn::calibration::Named& preset)
{
    if (anchor == nullptr)
        return;

    // Copied out for the callback, which runs after this call has returned and must not hold on to
    // the preset reference.
    const auto name = preset.name;
    const auto file = preset.file;
    PanelDialog::show (anchor.getComponent(),
                       "Delete the calibration preset?",
                       zarn::words::forPlatform ("Delete " + quoted (name) + " (" + file.getFullPathName() + ")? It goes to the bin."),
                       { "Delete", "Cancel" },
                       [anchor, name, file] (int answer)
                       {
                           // Any key but the first, a closed window or a file that has vanished
                           // meanwhile ends the matter without a message.
                           if (anchor == nullptr || answer != 0 || ! file.existsAsFile())
                               return;
                           // Never gone for good without asking.
                           if (! zarn::trash::moveToTrash (file))
                               deleteForGood (anchor, name, file);
                       });
}

// The last step of each path through saveAs. It tests the anchor itself, so the callbacks that
// lead here need not. A failed save is reported with the text that calibration::save put into
// error; a successful one says nothing.
void save (Anchor anchor, const juce::String& name, const zarn::Calibration& cal, const juce::File& file)
{
    if (anchor == nullptr)
        return;

    juce::String error;
    if (! zarn::calibration::save (name, cal, file, error))
        PanelDialog::show (anchor.getComponent(), "Calibration not saved", quoted (name) + ": " + error + ".", { "OK" }, {});
}
} // namespace

juce::File defaultFile (const KelvaneAudioProcessor& processor)
{
    // Without settings the result is an empty File, which askIfDifferent passes on to loadDefault
    // as it is.
    if (processor.settings == nullptr)
        return {};
    return processor.settings->getFile().getSiblingFile ("Default calibration.klvncal");
}

juce::String labelOf (const zarn::Calibration& c)
{
    // An empty name means that no preset holds these values, and the brackets are left out.
    const auto name = zarn::calibration::nameOf (c);
    return c.describe() + (name.isNotEmpty() ? " (" + name + ")" : juce::String());
}

//==============================================================================
void addItems (juce::PopupMenu& menu, int firstId, const Actions& actions, KelvaneAudioProcessor& processor, juce::Component& anchor)
{
    // One snapshot serves all the ticks, so they agree with each other even if the calibration
    // changes while the menu is being built.
    const auto current = projectCalibration (processor);
    const Anchor safe (&anchor);
    // Makes the action for one preset. The values are copied into it, but the processor is held by
    // reference, so it has to outlive the actions list.
    const auto apply = [&processor] (zarn::Calibration c)
    {
        return [&processor, c]
        { (void) processor.setCalibration (c, true); };
    };

    menu.addSectionHeader ("Factory");
    auto factoryTicked = false;
    for (const auto& preset : zarn::calibration::factory())
    {
        const auto isDefault = preset.name == "Kelvane" && preset.calibration == builtInDefault;
        // Ticks go by value, not by name, and only the first factory match gets one: if two
        // factory presets held the current values, the second would stay unticked.
        const auto ticked = ! factoryTicked && preset.calibration == current;
        factoryTicked = factoryTicked || ticked;
        addItem (menu, firstId, actions, zarn::ui::menutext::fitted (preset.name) + (isDefault ? "  - the factory default" : ""), ticked, apply (preset.calibration));
    }

    // Fetched once and used for both the presets below and the delete submenu, so the two show the
    // same set.
    const auto user = zarn::calibration::user();
    if (! user.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Yours");
        // A factory match takes precedence: a preset of the user's with the same values is then
        // not ticked. Without one, each of the user's presets that equals the current values is.
        for (const auto& preset : user)
            addItem (menu, firstId, actions, zarn::ui::menutext::fitted (preset.name), ! factoryTicked && preset.calibration == current, apply (preset.calibration));
    }

    menu.addSeparator();
    // saveAs takes its own snapshot when the item is chosen; current from above is not passed on.
    addItem (menu, firstId, actions, "Save calibration as a preset...", false, [safe, &processor]
             {
                 if (auto* a = safe.getComponent())
                     saveAs (*a, processor); });

    // The submenu shares the id range and the list. With firstId 500, three factory presets and
    // two of the user's, those take 500 to 504, saving is 505, the two deletions are 506 and 507,
    // and showing the folder is 508.
    juce::PopupMenu deleteMenu;
    for (const auto& preset : user)
        addItem (deleteMenu, firstId, actions, zarn::ui::menutext::fitted (preset.name), false, [safe, preset]
                 { askToDelete (safe, preset); });
    // Greyed out rather than dropped when the user has no presets, so the entry keeps its place in
    // the menu.
    menu.addSubMenu ("Delete one of yours", deleteMenu, ! user.empty());

    addItem (menu, firstId, actions, zarn::words::forPlatform ("Show the presets folder"), false, [safe]
             {
                 const auto folder = zarn::calibration::folder();
                 // Creating a folder that already exists counts as success, so this covers first
                 // use and later ones alike. If it cannot be made, nothing is opened.
                 if (folder.createDirectory())
                     zarn::ui::openWithSystem (folder.getFullPathName(), safe.getComponent(), "the calibration presets folder"); });
}

void saveAs (juce::Component& anchor, KelvaneAudioProcessor& processor)
{
    // The values in force now are saved, not those when the answer comes.
    const auto cal = projectCalibration (processor);
    const Anchor safe (&anchor);

    PanelDialog::askText (&anchor,
                          "Save the calibration as a preset",
                          cal.describe() + ".",
                          "My calibration",
                          { "Save", "Cancel" },
                          [safe, cal] (int answer, juce::String text)
                          {
                              // Trimmed before the test, so a name of blanks alone counts as empty
                              // and saves nothing.
                              const auto name = text.trim();
                              if (safe == nullptr || answer != 0 || name.isEmpty())
                                  return;

                              // savePlace settles the file, and its answer picks one of three
                              // paths: besideNewer set asks about saving beside that file, an
                              // empty replaces saves at once, and a filled replaces asks before
                              // overwriting. besideNewer is tested first, so it wins whatever
                              // replaces says.
                              const auto place = zarn::calibration::savePlace (name);
                              const auto file = place.file;
                              if (place.besideNewer != juce::File())
                              {
                                  // A newer version's calibration of this name is never
                                  // written over; the user hears so before anything is
                                  // saved beside it.
                                  PanelDialog::show (safe.getComponent(),
                                                     zarn::folders::besideNewerTitle(),
                                                     zarn::folders::besideNewerMessage ("calibration preset", zarn::ui::menutext::fitted (name), place),
                                                     { "Save beside it", "Cancel" },
                                                     [safe, name, cal, file] (int beside)
                                                     {
                                                         // Cancel drops the typed name and the values;
                                                         // nothing has been written up to here.
                                                         if (beside == 0)
                                                             save (safe, name, cal, file);
                                                     });
                                  return;
                              }
                              if (place.replaces.isEmpty())
                              {
                                  save (safe, name, cal, file);
                                  return;
                              }

                              PanelDialog::show (safe.getComponent(),
                                                 "Replace the calibration preset?",
                                                 "A calibration named " + quoted (place.replaces) + " is already there (" + file.getFullPathName() + "). Replace it with this one?",
                                                 { "Replace", "Cancel" },
                                                 [safe, name, cal, file] (int replace)
                                                 {
                                                     if (replace == 0)
                                                         save (safe, name, cal, file);
                                                 });
                          });
}

void askIfDifferent (KelvaneAudioProcessor& processor, juce::Component& anchor)
{
    const auto file = defaultFile (processor);
    // Loaded before the lock is taken, so that sessionLock is not held during file access.
    const auto def = zarn::calibration::loadDefault (file);

    bool ask;
    zarn::Calibration current;
    {
        // Calibration and earlier decision are read under one lock, so they belong to the same
        // state of the session.
        const juce::ScopedLock sl (processor.sessionLock);
        current = processor.session.calibration;
        const auto& decided = processor.session.calibrationDecidedFor;
        // With project B and default A the question comes up, unless A is the default already
        // decided for. If the default later becomes C, the stored A no longer matches and it comes
        // up again. A project equal to the default is not asked about at all.
        ask = ! (current == def) && ! (decided.has_value() && *decided == def);
    }
    if (! ask)
        return;

    const auto message = "This project uses its own filter calibration: " + labelOf (current) + ".\n\n"
                         + "Your default is now: " + labelOf (def) + ".\n\n"
                         + "Keep this project's, so it sounds as it did, or use your default? The knobs stay where they are either way; "
                         + "the sound changes if you switch. (options > Filter and distortion changes it later.)";

    // Keeping the project's calibration changes nothing, so it is the last
    // key and Escape answers it.
    const Anchor safe (&anchor);
    PanelDialog::show (&anchor,
                       "Filter calibration",
                       message,
                       { "Use my default", "Keep this project's" },
                       [safe, &processor, def, file] (int answer)
                       {
                           if (safe == nullptr)
                               return;

                           // Switching applies def, the very values the message described, and
                           // records no decision: the project then equals that default, which is
                           // enough to keep the question away.
                           if (answer == 0)
                           {
                               (void) processor.setCalibration (def, true);
                               return;
                           }

                           // Not asked again for this project until the default changes.
                           const auto decided = zarn::calibration::loadDefault (file);
                           {
                               const juce::ScopedLock sl (processor.sessionLock);
                               processor.session.calibrationDecidedFor = decided;
                           }
                           // Keeping leaves the calibration alone but does alter the session,
                           // through calibrationDecidedFor, so it is reported as a change by the
                           // user. The call is made once the lock has been released.
                           processor.hostDirty.userChange();
                       });
}

} // namespace zarn::ui::calibrationmenu
