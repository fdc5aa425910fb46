/*
 * Builds the popup menu that loads, saves and deletes sound presets, and carries out what the user
 * picks. build() walks the kinds it is given and, through Builder, stores a closure for every item
 * beside the menu; the id the menu returns selects the closure. What follows runs later, in dialog
 * callbacks: a save goes from the name through a possible question to write(), a deletion from
 * remove() to deleteForGood() if the trash refuses. The closures therefore own copies of the
 * presets and hold the nearby component by SafePointer. The processor is held by plain reference
 * and must outlive an open menu or dialog.
 */
#include "ui/presets/PresetMenu.h"

#include "core/files/XmlWriter.h"
#include "engine/presets/PresetFiles.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "state/Trash.h"
#include "ui/kit/MenuText.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/SystemOpen.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace zarn::ui::presetmenu
{
namespace
{
using presets::Kind;
using presets::Preset;
using Near = juce::Component::SafePointer<juce::Component>;

/** The kind's label: section header, " only" submenu, delete items. */
juce::String labelOf (Kind kind)
{
    // There is no default label, so a compiler can warn when Kind gains a value. The return after
    // the switch serves a number that is none of the named kinds.
    switch (kind)
    {
        case Kind::synth:
            return "Synth";
        case Kind::effects:
            return "Effects";
        case Kind::all:
            return "Everything";
        case Kind::board:
            return "Pedalboard";
    }
    return "Everything";
}

/** The kind's word inside sentences. */
juce::String wordOf (Kind kind)
{
    return labelOf (kind).toLowerCase();
}

// Tells the user what the saved file will hold. It has to agree with what presets::currentValues()
// collects for the kind, so the two change together.
juce::String saveMessageOf (Kind kind)
{
    switch (kind)
    {
        case Kind::synth:
            return "The preview synth's settings, as they are now.";
        case Kind::effects:
            return "The distortion, EQ and delay settings, as they are now (not the fx bypass).";
        case Kind::all:
            return "The preview synth, the effects, the pedalboard and the kick, as they are now (not the patterns).";
        case Kind::board:
            return "The pedalboard: its pedals, their order, every knob and footswitch, the strip and the FILTER bar (not on, not oversampling).";
    }
    return {};
}

/** What was loaded when the menu opened. */
struct Snapshot
{
    juce::String presetName;
    int presetKind = 0;
    juce::String presetFile;
    // Kept apart from presetName, so the tick in a pedalboard list does not depend on which sound
    // preset was loaded last.
    juce::String boardPreset;
};

/** The entry of a kind's list (presets::listedPresets) that is loaded: the
    one the preset bar shows and its arrows count from, so a user preset named
    like a built-in one ticks alone. A board preset is known by its name. */
struct Loaded
{
    bool any = false;
    bool byName = false;
    bool factory = false;
    juce::String name;
    juce::File file;

    Loaded (Kind kind, const std::vector<Preset>& list, const Snapshot& now)
    {
        if (kind == Kind::board)
        {
            any = now.boardPreset.isNotEmpty();
            byName = true;
            name = now.boardPreset;
            return;
        }
        // The session remembers one sound preset with one kind. After an effects preset was
        // loaded, the lists of the other sound kinds show no tick.
        if ((int) kind != now.presetKind)
            return;
        // When the preset is in no list, for example because its file was deleted, any stays false
        // and is() refuses every entry.
        if (const auto index = presets::loadedIndex (list, now.presetName, now.presetFile))
        {
            const auto& entry = list[(size_t) *index];
            any = true;
            factory = entry.factory;
            name = entry.name;
            file = entry.file;
        }
    }

    bool is (const Preset& p) const
    {
        if (! any || p.name != name)
            return false;
        // For a built-in preset the name and the factory flag are enough; one of the user's must
        // also be the same file. If the built-in \"Warm\" is loaded, the user's \"Warm\" differs
        // in the flag and gets no tick.
        return byName || (p.factory == factory && (factory || p.file == file));
    }
};

void tell (juce::Component* near, const juce::String& title, const juce::String& message)
{
    PanelDialog::show (near, title, message, { "OK" }, {});
}

void load (juce::Component* near, KelvaneAudioProcessor& processor, const Preset& listed)
{
    // Works on a copy, since the values of a user preset are replaced by what the file holds now.
    // Built-in presets have no file to read and go to the processor as listed.
    auto preset = listed;
    if (! listed.factory)
    {
        // A user preset is read again now: the file may have changed.
        juce::String error;
        const auto read = presets::fromFile (listed.file, processor.parameters, error);

        // A file that does not read ends the load before the processor is touched, which is what
        // the message promises.
        if (! read.has_value())
        {
            tell (near, "Preset not loaded", listed.file.getFullPathName() + ": " + error + ". Nothing was changed.");
            return;
        }
        preset = *read;
        // The path travels with the preset, because it is what tells this one from others of the
        // same name when the lists are ticked.
        preset.file = listed.file;
    }

    // A text here is no failure: the preset is loaded, and the text says what could not be
    // applied.
    const auto notApplied = processor.loadPreset (preset);
    if (notApplied.isNotEmpty())
        tell (near, "Preset loaded, in part", "\"" + preset.name + "\" is loaded. " + notApplied + ".");
}

void write (Near near, KelvaneAudioProcessor& processor, const Preset& preset, const juce::File& file)
{
    // If the component the dialog belonged to is gone by now, nothing is saved, as after a cancel.
    if (near == nullptr)
        return;

    juce::String why;
    if (! presets::save (preset, file, why))
    {
        // A name pasted by mistake may be tens of thousands of characters
        // long: shown as a menu shows it, so the reason stays in sight.
        tell (near.getComponent(), "Preset not saved", "\"" + menutext::fitted (preset.name) + "\": " + why + ".");
        return;
    }
    // The file is what tells this preset from a built-in one of its name;
    // the name is the one the file gives back, as the preset list shows it.
    auto saved = preset;
    saved.file = file;
    saved.name = zarn::xml::writable (preset.name);
    // Reached only after the file was written, so a failed save leaves the processor's record of
    // the loaded preset as it was.
    processor.presetSaved (saved);
}

// Asks for a name and then takes one of three ways, by what presets::savePlace() finds: a question
// before saving beside a newer file, a question before replacing one, or a save at once. All three
// end in write().
void save (juce::Component* nearComponent, KelvaneAudioProcessor& processor, Kind kind)
{
    const auto word = wordOf (kind);
    PanelDialog::askText (nearComponent,
                          "Save " + word + " as a preset",
                          saveMessageOf (kind),
                          "My " + word + " preset",
                          { "Save", "Cancel" },
                          [near = Near (nearComponent), &processor, kind] (int key, juce::String typed)
                          {
                              const auto name = typed.trim();
                              // Key 0 is \"Save\", the first in the list of buttons. A name of
                              // spaces only is empty after trimming and counts as a cancel.
                              if (near == nullptr || key != 0 || name.isEmpty())
                                  return;

                              // The values of the moment the name was confirmed.
                              Preset preset;
                              preset.name = name;
                              preset.kind = kind;
                              // The values are taken before any further question, and the
                              // callbacks below carry this copy. Controls moved while a question
                              // is open do not change what is written.
                              preset.values = presets::currentValues (kind, processor.parameters, *processor.soundModel);

                              const auto place = presets::savePlace (kind, name);
                              const auto file = place.file;
                              // This test comes before the one for replacing, so a newer file's
                              // question is asked first and the function returns with it pending.
                              if (place.besideNewer != juce::File())
                              {
                                  // A newer version's preset of this name is never
                                  // written over; the user hears so before anything
                                  // is saved beside it.
                                  PanelDialog::show (near.getComponent(),
                                                     zarn::folders::besideNewerTitle(),
                                                     zarn::folders::besideNewerMessage ("preset", menutext::fitted (name), place),
                                                     { "Save beside it", "Cancel" },
                                                     [near, &processor, preset, file] (int answer)
                                                     {
                                                         if (answer == 0)
                                                             write (near, processor, preset, file);
                                                     });
                                  return;
                              }
                              if (place.replaces.isEmpty())
                              {
                                  write (near, processor, preset, file);
                                  return;
                              }

                              PanelDialog::show (near.getComponent(),
                                                 "Replace the preset?",
                                                 "A preset named \"" + menutext::fitted (place.replaces) + "\" is already there (" + file.getFullPathName()
                                                     + "). Replace it with the settings as they are now?",
                                                 { "Replace", "Cancel" },
                                                 [near, &processor, preset, file] (int answer)
                                                 {
                                                     if (answer == 0)
                                                         write (near, processor, preset, file);
                                                 });
                          });
}

/** The last resort when the trash refused the file: asked, never done
        unasked. */
void deleteForGood (juce::Component* near, const Preset& preset)
{
    PanelDialog::show (near,
                       "Delete for good?",
                       words::forPlatform ("\"" + preset.name + "\" could not be moved to the bin (" + preset.file.getFullPathName()
                                           + "). Delete it for good? This cannot be undone."),
                       { "Delete for good", "Cancel" },
                       [near = Near (near), preset] (int answer)
                       {
                           // The question may have stood open for a while, so the file is looked
                           // for again. If it has gone in the meantime there is nothing to delete,
                           // and no message.
                           if (answer != 0 || ! preset.file.existsAsFile())
                               return;
                           const auto deleted = preset.file.deleteFile();
                           // Called whether or not the deletion worked, and before the message, so
                           // that lists kept from earlier are read again.
                           presets::noteUserPresetsChanged();
                           if (! deleted)
                               tell (near.getComponent(),
                                     "Preset not deleted",
                                     "\"" + preset.name + "\" could not be deleted (" + preset.file.getFullPathName() + "). Nothing was changed.");
                       });
}

// The first of two steps: the file goes to the trash, and only if that fails does deleteForGood()
// ask a second question. The preset is captured by value, because the menu's lists are gone when
// the answer comes.
void remove (juce::Component* nearComponent, const Preset& preset)
{
    const auto message = "Delete the " + wordOf (preset.kind) + " preset \"" + preset.name + "\" ("
                         + preset.file.getFullPathName() + ")? It goes to the bin.";
    PanelDialog::show (nearComponent,
                       "Delete the preset?",
                       words::forPlatform (message),
                       { "Delete", "Cancel" },
                       [near = Near (nearComponent), preset] (int answer)
                       {
                           if (answer != 0 || ! preset.file.existsAsFile())
                               return;
                           const auto trashed = trash::moveToTrash (preset.file);
                           presets::noteUserPresetsChanged();
                           if (! trashed)
                               deleteForGood (near.getComponent(), preset);
                       });
}

/** One opening's actions; item id n runs actions[n - 1]. */
using Actions = std::vector<std::function<void()>>;

// What one opening of the menu is put together from. build() fills it by position in braces, so
// the order of the fields matters. The object itself lives only as long as build(), so no closure
// may capture this.
struct Builder
{
    KelvaneAudioProcessor& processor;
    Near near;
    Snapshot now;
    std::shared_ptr<Actions> actions;

    int add (std::function<void()> action)
    {
        actions->push_back (std::move (action));
        // The size after the push is the id: the first action gets 1, the second 2. An id of 0 is
        // never given out, as JUCE uses it for a menu closed without a choice.
        return (int) actions->size();
    }

    int loadAction (const Preset& preset)
    {
        // near and processor are captured under their own names so that the closure holds the
        // members and not the Builder. The preset is copied, since the list it comes from ends
        // with kindSection().
        return add ([near = near, &processor = processor, preset]
                    {
                            if (near != nullptr)
                                load (near.getComponent(), processor, preset); });
    }

    /** The built-in presets under prefix: items first, then a submenu per
            next path segment. */
    void categoryTree (juce::PopupMenu& menu, const std::vector<Preset>& list, const Loaded& loaded, const juce::String& prefix)
    {
        // Takes one level of the category path at a time. With the categories Bass, Bass/Acid and
        // Lead, the empty prefix yields the submenus Bass and Lead; the call for Bass then adds
        // its own presets and a submenu Acid. Each call goes one segment deeper, so the recursion
        // ends with the longest path.
        juce::StringArray subcategories;
        for (const auto& p : list)
        {
            if (p.category == prefix)
            {
                menu.addItem (loadAction (p), menutext::fitted (p.name), true, loaded.is (p));
                continue;
            }
            // The slash is part of the comparison, so Bassline is not taken for a child of Bass.
            if (prefix.isNotEmpty() && ! p.category.startsWith (prefix + "/"))
                continue;
            const auto rest = prefix.isEmpty() ? p.category : p.category.substring (prefix.length() + 1);
            const auto segment = rest.upToFirstOccurrenceOf ("/", false, false);
            // Each segment is kept once, at its first appearance, so the submenus follow the order
            // of the preset list.
            if (! subcategories.contains (segment))
                subcategories.add (segment);
        }

        for (const auto& segment : subcategories)
        {
            const auto child = prefix.isEmpty() ? segment : prefix + "/" + segment;
            juce::PopupMenu sub;
            categoryTree (sub, list, loaded, child);

            // A submenu is ticked when the loaded preset is anywhere below it, so the way to it
            // can be followed from the closed menu.
            auto tick = false;
            for (const auto& p : list)
                if ((p.category == child || p.category.startsWith (child + "/")) && loaded.is (p))
                    tick = true;
            menu.addSubMenu (segment, sub, true, nullptr, tick);
        }
    }

    void kindSection (juce::PopupMenu& menu, Kind kind, bool withHeader)
    {
        if (withHeader)
            menu.addSectionHeader (labelOf (kind));

        const auto list = presets::listedPresets (kind);
        // Splits the list at the first user preset. This relies on listedPresets() putting every
        // built-in one before the user's; a built-in one after that point would appear under
        // \"Yours\".
        const auto firstOfYours = std::find_if (list.begin(), list.end(), [] (const Preset& p)
                                                { return ! p.factory; });
        const std::vector<Preset> factory (list.begin(), firstOfYours);
        const std::vector<Preset> mine (firstOfYours, list.end());
        // Takes the whole list and not one of the halves, because loadedIndex() answers with a
        // position in the list it is given.
        const Loaded loaded (kind, list, now);
        categoryTree (menu, factory, loaded, {});
        if (! mine.empty())
        {
            menu.addSeparator();
            menu.addSectionHeader ("Yours");
            for (const auto& p : mine)
                menu.addItem (loadAction (p), menutext::fitted (p.name), true, loaded.is (p));
        }

        menu.addSeparator();
        menu.addItem (add ([near = near, &processor = processor, kind]
                           {
                                   if (near != nullptr)
                                       save (near.getComponent(), processor, kind); }),
                      "Save " + wordOf (kind) + " as a preset...");
    }
};

} // namespace

// The first kind fills the menu directly and each further one becomes a submenu. Without any kind
// the result has no choose function, which show() takes as nothing to open.
Opening build (juce::Component& nearComponent, KelvaneAudioProcessor& processor, const std::vector<presets::Kind>& kinds)
{
    if (kinds.empty())
        return {};

    Builder b { processor, Near (&nearComponent), {}, std::make_shared<Actions>() };
    {
        const juce::ScopedLock sl (processor.sessionLock);
        // The four fields are copied under one lock so that they describe the same moment. The
        // preset lists are read after it has been released.
        b.now = { processor.session.presetName, processor.session.presetKind, processor.session.presetFile, processor.session.boardPreset };
    }

    Opening opening;
    auto& menu = opening.menu;
    b.kindSection (menu, kinds.front(), true);

    if (kinds.size() > 1)
    {
        menu.addSeparator();
        for (size_t i = 1; i < kinds.size(); ++i)
        {
            juce::PopupMenu only;
            b.kindSection (only, kinds[i], false);
            menu.addSubMenu (labelOf (kinds[i]) + " only", only, true);
        }
    }

    juce::PopupMenu deletions;
    // The user's presets of all the given kinds share one submenu, so each entry starts with its
    // kind. With none to delete, the submenu is shown disabled.
    for (const auto kind : kinds)
        for (const auto& p : presets::userPresets (kind))
            deletions.addItem (b.add ([near = b.near, p]
                                      {
                                          if (near != nullptr)
                                              remove (near.getComponent(), p); }),
                               labelOf (kind) + ": " + menutext::fitted (p.name));
    menu.addSeparator();
    menu.addSubMenu ("Delete one of yours", deletions, deletions.getNumItems() > 0);

    const auto firstKind = kinds.front();
    menu.addItem (b.add ([firstKind, near = b.near]
                         {
                             const auto dir = presets::folder (firstKind);
                             // The folder may not exist before the first save. Creating it also
                             // creates its parent, which is the folder that is opened.
                             dir.createDirectory();
                             zarn::ui::openWithSystem (dir.getParentDirectory().getFullPathName(), near.getComponent(), "the presets folder"); }),
                  "Show the presets folder");

    // Holds only the shared list of actions, so it works after the Builder is gone and keeps the
    // list alive as long as any copy of it exists.
    opening.choose = [actions = b.actions] (int id)
    {
        // Covers both a menu closed without a choice, which gives 0, and an id past the last
        // action.
        if (id < 1 || id > (int) actions->size())
            return;
        // The action is copied out of the list, so what it captured lasts through the call
        // whatever happens to the list meanwhile.
        const auto action = (*actions)[(size_t) id - 1];
        action();
    };
    return opening;
}

void show (juce::Component& nearComponent, KelvaneAudioProcessor& processor, std::vector<presets::Kind> kinds)
{
    auto opening = build (nearComponent, processor, kinds);
    if (! opening.choose)
        return;

    // The menu is shown asynchronously and opening ends with this function. The copy of choose
    // handed over here is what keeps the actions alive until the user answers.
    opening.menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nearComponent), opening.choose);
}

} // namespace zarn::ui::presetmenu
