// The scale side of the tools panel: the scale box with the built-in and the
// user's own scales, the root box with its shift-from menu, the twelve note
// toggles, the switches, and the question put while a slot waits for its root.

#include "ui/tools/ToolsPanel.h"

#include "state/PlatformWords.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

namespace
{
const juce::Colour promptOutline { 0xffe8a33d };

// Indexed by semitone above C, 0-11, the same numbering as the root and the menu offsets below.
const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** The scale box's headings, in menu order. */
const char* const presetHeadings[] = { "Basic", "Modes", "Pentatonic and blues", "Trance and acid", "Middle Eastern", "Indian", "Eastern European", "Japanese", "Symmetric and other" };

// Item ids of the scale box, where 0 means no choice. Presets take 1 upwards and must stay below
// 100, and the user's scales take 200 to 399, so there is room for 200 of them before they would
// run into the two actions.
constexpr int customId = 100;
constexpr int firstUserId = 200;
constexpr int saveId = 400;
constexpr int deleteId = 401;

/** A box's list, its current item ticked. */
juce::PopupMenu choicesOf (juce::ComboBox& box, const std::function<void (juce::PopupMenu&, const juce::PopupMenu::Item&)>& add)
{
    // Rebuilds the list as a new menu instead of showing the box's own, so that `add` can put
    // something in front of an item and the tick follows the current selection.
    juce::PopupMenu menu;
    const int selected = box.getSelectedId();
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        auto item = it.getItem();
        // Called before the item is added, so a column break made here lands in front of it.
        add (menu, item);
        // Headings and separators have id 0 and must not be ticked, even when nothing is selected
        // and the selected id is 0 as well.
        if (item.itemID != 0)
            item.isTicked = item.itemID == selected;
        menu.addItem (std::move (item));
    }
    menu.setLookAndFeel (&box.getLookAndFeel());
    return menu;
}

/** Shows a box's list: the choice is one action of the session the list was
    opened in, and goes through the box to the tools at once. */
void showChoices (juce::ComboBox& box, KelvaneAudioProcessor& processor, juce::PopupMenu menu, const juce::PopupMenu::Options& options)
{
    menu.showMenuAsync (options,
                        [safe = juce::Component::SafePointer<juce::ComboBox> (&box), asked = zarn::ui::AskedIn (processor)] (int result)
                        {
                            // The menu is asynchronous, so the box may have been deleted while it
                            // was open.
                            if (safe == nullptr)
                                return;
                            // Runs for a dismissed menu too. A combo box remembers that its popup
                            // is active, and without this call it would not open again at the next
                            // press.
                            safe->hidePopup();
                            // The synchronous notification runs the box's change action inside the
                            // answer, not at some later message.
                            if (result != 0)
                                asked.answer (safe, "Nothing changed", [&]
                                              { safe->setSelectedId (result, juce::sendNotificationSync); });
                        });
}

// Counts the low twelve bits and ignores those above: a mask of 145 gives 3.
int notesIn (std::uint16_t mask)
{
    int n = 0;
    for (int k = 0; k < 12; ++k)
        n += (mask >> k) & 1;
    return n;
}

/** channel c becomes 255 - (255 - c) / 1.15, alpha kept. */
juce::Colour brightened (juce::Colour c)
{
    // The distance to white shrinks and the cast drops the fraction: 0 becomes 33, 100 becomes
    // 120, and 255 stays 255.
    const auto up = [] (juce::uint8 v)
    { return (juce::uint8) (255.0 - (255.0 - v) / 1.15); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

} // namespace

//==============================================================================
// NoteToggle

ToolsPanel::NoteToggle::NoteToggle()
{
    // A click on a note leaves the keyboard focus where it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void ToolsPanel::NoteToggle::flip()
{
    // The state changes before onChange runs, because noteToggled reads `on` to learn whether to
    // set or clear the degree.
    on = ! on;
    repaint();
    if (onChange)
        onChange();
}

void ToolsPanel::NoteToggle::mouseDown (const juce::MouseEvent&)
{
    flip();
}

// The controller's value is ignored and a release does nothing, so one press and release flips the
// note once.
void ToolsPanel::NoteToggle::midiControl (float, bool pressed)
{
    if (pressed)
        flip();
}

void ToolsPanel::NoteToggle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> box (2.0f, 1.0f, (float) juce::jmax (w - 4, 0), (float) juce::jmax (h - 6, 0));
    const juce::Font bold (13.0f, juce::Font::bold);

    if (on)
    {
        g.setGradientFill (juce::ColourGradient::vertical (brightened (style::capDark), box.getY(), style::capDark, box.getBottom()));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colours::white);
        g.setFont (bold);
        g.drawText (label, box, juce::Justification::centred, true);
        g.setColour (style::inkOn (*this, style::panelText));
        g.fillRect (juce::Rectangle<float> (6.0f, (float) h - 3.0f, (float) juce::jmax (w - 12, 0), 2.0f));
    }
    else
    {
        g.setColour (style::engrave);
        // The half-pixel offsets centre the one-pixel stroke so that its outer edge matches the
        // filled cap, and the note does not change size when it is flipped.
        g.drawRoundedRectangle (2.5f, 1.5f, (float) juce::jmax (w - 5, 0), (float) juce::jmax (h - 7, 0), 3.0f, 1.0f);
        g.setColour (style::inkOn (*this, style::panelDim));
        g.setFont (juce::Font (13.0f));
        g.drawText (label, box, juce::Justification::centred, true);
    }
}

//==============================================================================
// ScaleBox

void ToolsPanel::ScaleBox::showPopup()
{
    // Three columns that keep every group whole: the common scales, the
    // scales of other traditions, and the user's own with the actions.
    const auto menu = choicesOf (*this, [] (juce::PopupMenu& m, const juce::PopupMenu::Item& item)
                                 {
                                     // The texts must match the headings that fillScaleBox adds; a
                                     // renamed heading would lose its column break. The later
                                     // heading "Your scales" is a different text and stays in the
                                     // third column.
                                     if (item.isSectionHeader && (item.text == "Middle Eastern" || item.text == "Yours"))
                                         m.addColumnBreak(); });

    const int selected = getSelectedId();
    // Rows follow the height of the box but are at least 18 pixels: a box of 30 gives 26, a box of
    // 20 gives 18.
    showChoices (*this,
                 processor,
                 menu,
                 juce::PopupMenu::Options()
                     .withTargetComponent (this)
                     .withItemThatMustBeVisible (selected)
                     .withInitiallySelectedItem (selected)
                     .withMinimumWidth (getWidth())
                     .withMaximumNumColumns (4)
                     .withStandardItemHeight (juce::jmax (18, getHeight() - 4)));
}

//==============================================================================
// RootBox

ToolsPanel::RootBox::RootBox (KelvaneAudioProcessor& p) : processor (p) {}

void ToolsPanel::RootBox::showPopup()
{
    const int selected = getSelectedId();
    // Same route as the scale box, without column breaks. Twelve roots fit in one column.
    showChoices (*this,
                 processor,
                 choicesOf (*this, [] (juce::PopupMenu&, const juce::PopupMenu::Item&) {}),
                 juce::PopupMenu::Options()
                     .withTargetComponent (this)
                     .withItemThatMustBeVisible (selected)
                     .withInitiallySelectedItem (selected)
                     .withMinimumWidth (getWidth())
                     .withMaximumNumColumns (1)
                     .withStandardItemHeight (juce::jmax (18, getHeight() - 4)));
}

// Adds one item per root with ids firstId to firstId + 11. menuItemChosen expects the offset from
// firstId, so whoever shows the menu has to subtract it again.
void ToolsPanel::RootBox::addMenuItems (juce::PopupMenu& menu, int firstId)
{
    menu.addSectionHeader ("Shift from (the root the notes were written on):");
    const bool enabled = isEnabled();
    // The root in force is greyed out, since shifting from it would move nothing. The box's ids
    // are the root plus one: with D (2) chosen the selected id is 3, and the item for k = 2 is
    // disabled.
    for (int k = 0; k < 12; ++k)
        menu.addItem (firstId + k, noteNames[k], enabled && getSelectedId() != k + 1);
}

void ToolsPanel::RootBox::menuItemChosen (int id)
{
    // Takes the offset 0-11, which is the root itself; other ids are ignored.
    if (id >= 0 && id < 12 && onShiftFrom)
        onShiftFrom (id);
}

void ToolsPanel::RootBox::mouseDown (const juce::MouseEvent& e)
{
    // An ordinary press goes on to the combo box and opens the list of roots. A popup-menu press
    // opens the shift-from menu and does not reach the combo box.
    if (! e.mods.isPopupMenu())
    {
        juce::ComboBox::mouseDown (e);
        return;
    }

    juce::PopupMenu menu;
    // Starts at 1 because a dismissed menu reports 0; the callback takes the 1 off again.
    addMenuItems (menu, 1);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<RootBox> (this), asked = zarn::ui::AskedIn (processor)] (int result)
                        {
                            if (result >= 1 && safe != nullptr)
                                asked.answer (safe, "Nothing changed", [&]
                                              { safe->menuItemChosen (result - 1); });
                        });
}

//==============================================================================
// UnsetPrompt

ToolsPanel::UnsetPrompt::UnsetPrompt (KelvaneAudioProcessor& p)
    : processor (p)
{
    title.setText ("This pattern has no root or scale:", juce::dontSendNotification);
    title.setFont (juce::Font (12.5f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, style::panelText);
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);

    rootKey.setTooltip ("Say which note this pattern was written on. It is then moved to the root and scale above, as changing the root would move it: transposed (follow root on) and snapped to the scale (snap to scale on).");
    fitKey.setTooltip ("Keep the notes in their key: with snap to scale on, each moves to the nearest note of the scale above. Not transposed.");
    keepKey.setTooltip ("Leave every note exactly where it is, in or out of the scale. The scale above becomes this pattern's; the scale tools work on it as usual from now on.");
    dontAskKey.setTooltip ("Don't ask again, in any project: answer 3 (ignore all) for this pattern and every one after it. Switch the question back on in the options menu > Ask for the root of new patterns.");
    setTooltip ("Patterns from the unit or a file carry no root or scale. This question can be switched off for every instance: the button \"don't ask again\", or the options menu > Ask for the root of new patterns.");

    // This key only opens the menu of roots, and the answer follows when one is picked. The next
    // two keys answer at once and pass 0 as the root.
    rootKey.onClick = [this]
    { chooseRoot(); };
    fitKey.onClick = [this]
    { processor.answerUnsetScale (KelvaneAudioProcessor::UnsetScaleAnswer::ignoreRoot, 0); };
    keepKey.onClick = [this]
    { processor.answerUnsetScale (KelvaneAudioProcessor::UnsetScaleAnswer::ignoreAll, 0); };
    dontAskKey.onClick = [this]
    { processor.setAskUnsetScale (false); };

    // None of the keys takes the keyboard focus, so pressing one with the mouse does not move it
    // away from where it was.
    for (auto* key : { &rootKey, &fitKey, &keepKey, &dontAskKey })
    {
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*key);
    }
}

void ToolsPanel::UnsetPrompt::chooseRoot()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("This pattern was written on:");
    // Ids are the root plus one, so that C (0) can be told from a dismissed menu. Dismissing sends
    // no answer and the question stays up.
    for (int k = 0; k < 12; ++k)
        menu.addItem (k + 1, noteNames[k]);
    // The root is said of the pattern the question was asked about.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rootKey),
                        [safe = juce::Component::SafePointer<UnsetPrompt> (this), asked = zarn::ui::AskedIn (processor)] (int result)
                        {
                            if (result >= 1 && safe != nullptr)
                                asked.answer (safe, "Nothing changed", [&]
                                              { safe->processor.answerUnsetScale (KelvaneAudioProcessor::UnsetScaleAnswer::originalRoot, result - 1); });
                        });
}

// Digits are matched by the character typed, not by the key code, so they work with Shift down on
// keyboards that need it for digits. Shift with Escape is left alone.
bool ToolsPanel::UnsetPrompt::answerKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // A hidden prompt uses no keys, and combinations with Ctrl, Alt or Command are passed on, so
    // shortcuts still reach their own handlers.
    if (! isShowing() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown())
    {
        // triggerClick posts the click as a message, so the answer is given after this method has
        // returned.
        keepKey.triggerClick();
        return true;
    }
    const auto c = key.getTextCharacter();
    juce::TextButton* const keys[] = { &rootKey, &fitKey, &keepKey };
    // Also guards the array index below: '1' gives 0 and '3' gives 2.
    if (c < '1' || c > '3')
        return false;
    keys[c - '1']->triggerClick();
    return true;
}

void ToolsPanel::UnsetPrompt::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Opaque: the controls it covers must not show through its title and
    // keys.
    g.setColour (style::panelColourOf (*this).withAlpha ((juce::uint8) 0xff));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (promptOutline);
    // The stroke is two pixels wide, so an inset of one keeps all of it inside the component.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0), 5.0f, 2.0f);
}

// Stacks the title, two full-width keys and a shared last row inside a margin of 5 above and
// below; `d` is the height still free. At a height of 100, d starts at 90, the title takes 18 and
// its gap 3, and 69 remain. Each key is then (69 - 8) / 3 = 20 high, at y 26, 50 and 74.
void ToolsPanel::UnsetPrompt::resized()
{
    const int w = getWidth(), h = getHeight();
    const int cw = w > 16 ? w - 16 : 0;
    int d = juce::jmax (h - 10, 0);

    const int t = juce::jmin (d, 18);
    title.setBounds (8, 5, cw, t);
    const int g1 = juce::jmin (d - t, 3);
    d = d - t - g1;
    // The 8 is for the two gaps of 4 between the three rows. With under 6 pixels left this goes
    // negative, which is why each key height below is held to at least 0 as well as to at most 25.
    const int f = (d - 8) / 3;

    const int k1 = juce::jmax (0, juce::jmin (f, d, 25));
    rootKey.setBounds (8, 5 + t + g1, cw, k1);
    const int g2 = juce::jmin (d - k1, 4);
    d = d - k1 - g2;

    const int y2 = 5 + t + g1 + k1 + g2;
    const int k2 = juce::jmax (0, juce::jmin (f, d, 25));
    fitKey.setBounds (8, y2, cw, k2);
    d = d - k2;
    const int g3 = juce::jmax (0, juce::jmin (d, 4));

    const int k3 = juce::jmax (0, juce::jmin (f, d - g3, 25));
    const juce::Rectangle<int> row (8, y2 + k2 + g3, cw, k3);
    // Splits the last row into two keys with a gap of 4: from a width of 184, each gets 90. In a
    // row too narrow for that, the keep key gets width 0 instead of a negative one.
    const int v = juce::jmax (0, juce::jmin (row.getWidth(), row.getWidth() / 2 - 2));
    dontAskKey.setBounds (row.getRight() - v, row.getY(), v, k3);
    keepKey.setBounds (row.getX(), row.getY(), row.getWidth() - v < 5 ? 0 : row.getWidth() - v - 4, k3);
}

//==============================================================================
// The panel's scale actions

void ToolsPanel::fillScaleBox()
{
    const auto mine = processor.getUserScales();
    juce::StringArray keys;
    // The mask is part of the key, so a scale saved again under its old name with other notes also
    // causes a refill.
    for (const auto& s : mine)
        keys.add (s.name + "=" + juce::String ((int) s.mask));

    // An unchanged list is left alone, which also keeps the box's selection. The item count makes
    // sure the very first call fills the box even when the user has no scales.
    if (scaleBox.getNumItems() > 0 && keys == userScaleKey)
        return;

    userScaleKey = keys;
    // Makes scaleChosen return at once while the box is rebuilt. The setter puts the old value
    // back on leaving, so this also works when called with `updating` already set.
    const juce::ScopedValueSetter<bool> busy (updating, true);
    // This drops the selection too, and nothing below sets it again; the caller has to.
    scaleBox.clear (juce::dontSendNotification);

    const auto& presets = zarn::domain::scalePresets();
    for (const auto* heading : presetHeadings)
    {
        scaleBox.addSectionHeading (heading);
        // The id is the preset's place in the table plus one, not its place in the menu, so
        // scaleChosen can look it up directly whatever the order of the groups.
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].group == heading)
                scaleBox.addItem (juce::String (presets[i].name), (int) i + 1);
    }

    scaleBox.addSectionHeading ("Yours");
    // These ids are positions in the list as read just now, so they hold only until the user's
    // scales change.
    for (size_t i = 0; i < mine.size(); ++i)
        scaleBox.addItem (mine[i].name, firstUserId + (int) i);

    scaleBox.addItem ("Custom (notes set by hand)", customId);
    scaleBox.addSeparator();
    scaleBox.addSectionHeading ("Your scales");
    scaleBox.addItem ("Save this scale as yours...", saveId);
    if (! mine.empty())
        scaleBox.addItem ("Delete one of yours...", deleteId);
}

// Turns the chosen id into a new scale mask; the root is left as it is. "Custom" matches none of
// the branches, so the mask stays and the settings are applied unchanged.
void ToolsPanel::scaleChosen()
{
    if (updating)
        return;

    const int id = scaleBox.getSelectedId();
    const auto& presets = zarn::domain::scalePresets();

    // Preset ids start at 1, so id 1 is entry 0 of the table.
    if (id >= 1 && id <= (int) presets.size())
    {
        settings.scaleMask = presets[(size_t) id - 1].mask;
    }
    else if (id == saveId || id == deleteId)
    {
        // The box goes back to the scale in force; the action follows once
        // the box's own menu is done.
        showSettings (settings);
        // Posting the action lets the box's change action finish before a dialog or second menu
        // opens. The panel may be gone by then, hence the safe pointer.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ToolsPanel> (this), id]
                                         {
                                             if (safe == nullptr)
                                                 return;
                                             if (id == saveId)
                                                 safe->saveUserScale();
                                             else
                                                 safe->deleteUserScale(); });
        return;
    }
    else if (id >= firstUserId)
    {
        // Read again rather than remembered from the fill, and checked against its size, because
        // the list may have become shorter since. An id past its end leaves the mask as it was.
        const auto mine = processor.getUserScales();
        const auto i = (size_t) (id - firstUserId);
        if (i < mine.size())
            settings.scaleMask = mine[i].mask;
    }
    applySettings();
}

void ToolsPanel::saveUserScale()
{
    // Taken before the dialog opens, so the scale saved is the one whose notes were counted in the
    // message, even if the toggles change meanwhile.
    const auto mask = settings.scaleMask;

    const auto message = zarn::words::forPlatform ("A name for these notes (" + juce::String (notesIn (mask))
                                                   + " of 12). It will be in the scale menu under \"Yours\", in every project on this Mac.");
    PanelDialog::askText (this,
                          "Save this scale",
                          message,
                          "My scale",
                          { "Save", "Cancel" },
                          [safe = juce::Component::SafePointer<ToolsPanel> (this), mask] (int index, juce::String text)
                          {
                              // Trimmed before it is cut to 40 characters, so leading spaces do
                              // not use up the length. Button 0 is Save; cancelling, or a name of
                              // nothing but spaces, saves nothing.
                              const auto name = text.trim().substring (0, userScaleNameLimit);
                              if (index != 0 || safe == nullptr || name.isEmpty())
                                  return;

                              // The scales as the settings file holds them now:
                              // another instance may have saved one meanwhile.
                              auto& panel = *safe;
                              panel.processor.changeUserScales ([&name, mask] (auto& mine)
                                                                {
                                                                    // A scale of the same name is replaced: the old
                                                                    // entry goes and the new one is added at the end, so
                                                                    // names stay unique after a save.
                                                                    mine.erase (std::remove_if (mine.begin(), mine.end(), [&name] (const auto& s)
                                                                                                { return s.name == name; }),
                                                                                mine.end());
                                                                    mine.push_back ({ name, mask });
                                                                });
                              panel.showSettings (panel.processor.getEditorSettings());
                          });
}

void ToolsPanel::deleteUserScale()
{
    const auto mine = processor.getUserScales();
    // Without this the menu would open with its heading alone.
    if (mine.empty())
        return;

    juce::PopupMenu menu;
    juce::StringArray names;
    menu.addSectionHeader ("Delete which of your scales?");
    for (size_t i = 0; i < mine.size(); ++i)
    {
        menu.addItem ((int) i + 1, mine[i].name);
        // The names are kept for the callback so that the scale is deleted by name. A position
        // could point at another scale if the list changed while the menu was open.
        names.add (mine[i].name);
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleBox),
                        [safe = juce::Component::SafePointer<ToolsPanel> (this), names] (int r)
                        {
                            // 0 is a dismissed menu; item 2 stands for names[1].
                            if (r < 1 || r > names.size() || safe == nullptr)
                                return;
                            const auto& name = names[r - 1];
                            auto& panel = *safe;
                            panel.processor.changeUserScales ([&name] (auto& now)
                                                              {
                                                                  // Works on the list as it is now. If the scale has
                                                                  // already gone, nothing is removed. The mask in
                                                                  // force is not touched, so deleting the scale in use
                                                                  // leaves its notes set.
                                                                  now.erase (std::remove_if (now.begin(), now.end(), [&name] (const auto& s)
                                                                                             { return s.name == name; }),
                                                                             now.end());
                                                              });
                            panel.showSettings (panel.processor.getEditorSettings());
                        });
}

void ToolsPanel::rootChosen()
{
    if (updating)
        return;
    const int id = rootBox.getSelectedId();
    // The box's ids 1-12 stand for roots 0-11. An id of 0, nothing selected, must not become root
    // -1.
    if (id < 1 || id > 12)
        return;
    settings.scaleRoot = id - 1;
    applySettings();
}

// Moves the notes from the given root to the one in force. Both scales passed on share the same
// mask, so they differ in their root alone: from 2 to 9 the step is labelled "Shift from D to A".
void ToolsPanel::shiftFrom (int root)
{
    const auto inForce = processor.getEditorSettings();
    const zarn::domain::Scale target { inForce.scaleRoot, inForce.scaleMask };
    // Done before the early return below, so the slot's call is made even when the named root
    // equals the one in force and no note moves.
    processor.forgetNotesRoot (processor.getCurrentSlot());

    const int r = juce::jlimit (0, 11, root);
    if (r == target.root)
        return;

    processor.moveNotesToScale ({ r, target.mask },
                                target,
                                true,
                                false,
                                juce::String ("Shift from ") + noteNames[r] + " to " + noteNames[target.root]);
}

// Sets or clears one bit of the mask: from 145 (degrees 0, 4 and 7), switching degree 4 off gives
// 129 and switching degree 2 on gives 149. There is no `updating` test because `on` is a plain
// field, and writing it does not run onChange.
void ToolsPanel::noteToggled (int degree)
{
    const auto bit = (std::uint16_t) (1u << degree);
    const bool on = noteToggles[degree]->on;
    settings.scaleMask = (std::uint16_t) (on ? (settings.scaleMask | bit) : (settings.scaleMask & ~bit));
    applySettings();
}

void ToolsPanel::switchClicked (LampButton& lamp, bool zarn::EditorSettings::*field)
{
    if (updating)
        return;
    // The member pointer tells which setting the lamp stands for, so one handler can serve several
    // switches. The value is read from the lamp, not flipped here, so the two cannot drift apart.
    settings.*field = lamp.getToggleState();
    applySettings();
}
