/*
 * Connects the row of keys to the processor and the pattern page, and paints the keys. State flows
 * one way: a change message, a focus change or a finished action calls refresh(), which copies the
 * session, lock and undo state into the keys and touches only those whose content differs. Clicks
 * flow the other way, either straight to the processor or through a popup menu whose answer
 * arrives later as a number. The numbers given out by lockMenu() and resetMenu() are decoded in
 * lockMenuAnswer() and resetMenuAnswer(), so each pair must change together. positionText() keeps
 * the one cache, because a refresh happens often and listing presets is the costly part of it.
 */
#include "ui/presets/PresetBar.h"

#include "engine/presets/PresetFiles.h"
#include "processor/PluginProcessor.h"
#include "state/PlatformWords.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Style.h"
#include "ui/pattern/PatternEditor.h"
#include "ui/presets/PresetMenu.h"
#include "ui/unit/MemoryGrid.h"

#include <array>
#include <bit>
#include <cmath>

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
using Kind = zarn::presets::Kind;

namespace
{
constexpr int keyHeight = 28;

int countOf (zarn::domain::StepSet steps)
{
    // std::popcount accepts unsigned integer types only, hence the cast. Each set bit is one step,
    // so steps 1 and 3 alone (binary 101) give 2.
    return std::popcount ((unsigned) steps);
}

/** The lock edge a little darker: each channel times 1/1.15, truncated. */
juce::Colour lockInk()
{
    const auto c = style::lockEdge;
    // A channel of 200 becomes 173.9 and is stored as 173. The alpha passes through unchanged.
    return juce::Colour ((juce::uint8) (c.getRed() / 1.15f), (juce::uint8) (c.getGreen() / 1.15f), (juce::uint8) (c.getBlue() / 1.15f), c.getAlpha());
}

/** The kind word the name key shows. */
juce::String kindWord (int kind)
{
    switch (kind)
    {
        case (int) Kind::synth:
            return "synth";
        case (int) Kind::effects:
            return "effects";
        // Kind::all lands here, and so does any number that is no known kind, so a session with an
        // unexpected kind still shows a word.
        default:
            return "everything";
    }
}

/** The counts of the lock menu, in menu order: notes, octaves, accents,
    slides, ties, whole steps, mutes, everything. */
std::array<int, 8> lockCounts (const zarn::domain::EditExtras& extras)
{
    const auto& l = extras.locks;
    std::array<int, 8> n {};
    n[0] = countOf (l.note);
    n[1] = countOf (l.octave);
    n[2] = countOf (l.accent);
    n[3] = countOf (l.slide);
    n[4] = countOf (l.tie);
    // A whole step is one locked in all five ways, so the sets are intersected. Locks on the notes
    // of steps 1 and 2 but on the other four parts of step 2 only give one whole step.
    n[5] = countOf ((zarn::domain::StepSet) (l.note & l.accent & l.slide & l.tie & l.octave));
    n[6] = countOf (extras.mutes);
    // n[5] is left out because its locks are already in the five counts before it. One whole step
    // and one mute give 5 + 1 = 6, not 7.
    n[7] = n[0] + n[1] + n[2] + n[3] + n[4] + n[6];
    return n;
}

// The 14 by 20 box at (7, 4) has its centre at (14, 14), the middle of the 28 pixel image. The
// image starts out transparent, so only the padlock shows on the menu's own background.
juce::Image padlockIcon (bool lit)
{
    juce::Image image (juce::Image::ARGB, 28, 28, true);
    juce::Graphics g (image);
    PresetBar::drawPadlock (g, { 7.0f, 4.0f, 14.0f, 20.0f }, lit ? lockInk() : style::panelDim);
    return image;
}

} // namespace

//==============================================================================
PresetBar::PresetBar (KelvaneAudioProcessor& p, PatternEditor& page)
    : processor (p),
      patternEditor (page)
{
    showPresetKeys = true;
    lockKey = std::make_unique<LockKey>();
    previousKey = std::make_unique<Key> (0);
    nextKey = std::make_unique<Key> (1);
    undoKey = std::make_unique<Key> (2);
    redoKey = std::make_unique<Key> (3);
    nameKey = std::make_unique<NameKey>();
    resetKey = std::make_unique<MenuKey> ("reset");
    // The casts give the list one element type, which the loop needs because the keys are of
    // different classes. Without keyboard focus, a click on the bar leaves typing and shortcuts
    // with the component that had them.
    for (juce::Button* key : { (juce::Button*) lockKey.get(), (juce::Button*) previousKey.get(), (juce::Button*) nextKey.get(), (juce::Button*) undoKey.get(), (juce::Button*) redoKey.get(), (juce::Button*) nameKey.get(), (juce::Button*) resetKey.get() })
    {
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
    }

    showPresetKeys = processor.deliverable() == KelvaneAudioProcessor::Deliverable::application;

    lockKey->setTooltip ("Locks and mutes in this slot: unlock a whole section at once (notes, octaves, accents, slides, ties, "
                         "whole steps), unmute every step, or all of it. The number is how many locks there are.");
    lockKey->onClick = [this]
    { showLockMenu(); };
    previousKey->setTooltip ("The previous preset (of the kind shown).");
    previousKey->onClick = [this]
    { step (-1); };
    nextKey->setTooltip ("The next preset (of the kind shown).");
    nextKey->onClick = [this]
    { step (1); };
    nameKey->setTooltip ("The sound preset last loaded; * when a control it holds has moved since. Click for the presets: "
                         "everything (synth, effects, kick), the synth only, the effects only, yours, save and delete. "
                         "Patterns are never in a preset.");
    // The order of the kinds matters: the first fills the menu itself and the later ones become
    // its \"only\" submenus.
    nameKey->onClick = [this]
    { zarn::ui::presetmenu::show (*nameKey, processor, { Kind::all, Kind::synth, Kind::effects }); };
    undoKey->onClick = [this]
    { processor.undo(); };
    redoKey->onClick = [this]
    { processor.redo(); };
    resetKey->setTooltip ("Init everything, or the pattern, the synth, the effects or the kick; or reset one part of this slot "
                          "(notes, accents, slides, ties, mutes, octaves, locks, step count). Each is one undo step.");
    resetKey->onClick = [this]
    { showResetMenu(); };

    addAndMakeVisible (*lockKey);
    // In the plug-in the three preset keys exist but get no parent. refresh() and
    // midi::setTarget() can therefore use them in either product without testing for null.
    if (showPresetKeys)
    {
        addAndMakeVisible (*previousKey);
        addAndMakeVisible (*nameKey);
        addAndMakeVisible (*nextKey);
    }
    addAndMakeVisible (*undoKey);
    addAndMakeVisible (*redoKey);
    addAndMakeVisible (*resetKey);

    midi::setTarget (*undoKey, "ui:pattern.undo", "undo");
    midi::setTarget (*redoKey, "ui:pattern.redo", "redo");
    midi::setTarget (*previousKey, "ui:presets.previous", "previous preset");
    midi::setTarget (*nextKey, "ui:presets.next", "next preset");

    // The first refresh fills the keys before any listener is registered. Both registrations come
    // last, when every key that refresh() dereferences exists.
    refresh();
    processor.addChangeListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PresetBar::~PresetBar()
{
    // Both listeners go before the keys do: a callback after the resets below would run refresh()
    // on null pointers.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    processor.removeChangeListener (this);
    resetKey.reset();
    nameKey.reset();
    redoKey.reset();
    undoKey.reset();
    nextKey.reset();
    previousKey.reset();
    lockKey.reset();
}

void PresetBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The argument is not used: gaining, moving and losing focus all lead to the same refresh. This
// can run at every focus change, which is why refresh() compares before it repaints.
void PresetBar::globalFocusChanged (juce::Component*)
{
    refresh();
}

//==============================================================================
void PresetBar::refresh()
{
    juce::String name, file;
    int kind = 0;
    bool modified = false;
    {
        // The four session fields are copied together so that they belong to the same preset. The
        // lock ends with this block, before positionText() may have to list the presets again.
        const juce::ScopedLock sl (processor.sessionLock);
        name = processor.session.presetName;
        kind = processor.session.presetKind;
        modified = processor.session.presetModified;
        file = processor.session.presetFile;
    }

    // With no name there is neither a mark nor a kind: the key reads \"no preset\" even if the
    // modified flag is set.
    const auto shown = name.isEmpty() ? juce::String ("no preset") : name + (modified ? " *" : "");
    juce::String kindText;
    if (name.isNotEmpty())
        kindText = kindWord (kind) + positionText (name, kind, file);

    if (shown != nameKey->nameText || kindText != nameKey->kindText)
    {
        nameKey->nameText = shown;
        nameKey->kindText = kindText;
        nameKey->repaint();
    }

    // A step counts once for each kind of lock it has, so a step locked in note and accent adds 2.
    // Mutes are not part of this number, although the lock menu lists them.
    const auto locks = processor.currentExtras().locks;
    const auto count = countOf (locks.note) + countOf (locks.accent) + countOf (locks.slide) + countOf (locks.tie) + countOf (locks.octave);
    if (count != lockKey->lockCount)
    {
        lockKey->lockCount = count;
        lockKey->repaint();
    }

    // Each answer is read once, so that a key's enabled state and its tooltip agree.
    const auto canUndo = processor.canUndo();
    const auto canRedo = processor.canRedo();
    undoKey->setEnabled (canUndo);
    redoKey->setEnabled (canRedo);

    const auto undoTip = canUndo ? zarn::words::forPlatform ("Undo " + processor.undoDescription() + " (Cmd+Z)") : juce::String ("Nothing to undo");
    const auto redoTip = canRedo ? zarn::words::forPlatform ("Redo " + processor.redoDescription() + " (Shift+Cmd+Z)") : juce::String ("Nothing to redo");
    if (undoKey->getTooltip() != undoTip)
        undoKey->setTooltip (undoTip);
    if (redoKey->getTooltip() != redoTip)
        redoKey->setTooltip (redoTip);
}

juce::String PresetBar::positionText (const juce::String& name, int kind, const juce::String& file)
{
    // The clamp keeps the cast within 0 to 2 whatever number the session holds. The cache below
    // still compares the unclamped kind.
    const auto k = (Kind) juce::jlimit (0, 2, kind);
    const auto changes = zarn::presets::userPresetsChanges();
    const auto folderTime = zarn::presets::folder (k).getLastModificationTime();
    // All five inputs must match for the old text to stand. The change counter covers presets
    // written or removed by this program, the folder time those changed from outside.
    if (name == positionName && kind == positionKind && file == positionFile && changes == positionChanges && folderTime == positionFolderTime)
        return shownPosition;

    // The key of the cache is stored from values read before the listing. If the folder changes
    // while it is being listed, the next refresh sees another time and lists again.
    positionName = name;
    positionKind = kind;
    positionFile = file;
    positionChanges = changes;
    positionFolderTime = folderTime;

    const auto list = zarn::presets::listedPresets (k);

    shownPosition.clear();
    // The index counts from 0 and the text from 1, so index 2 in a list of 12 reads 3 / 12. When
    // the preset is not in the list the text stays empty, and that empty answer is cached as well.
    if (const auto index = zarn::presets::loadedIndex (list, name, file))
        shownPosition << "   " << (*index + 1) << " / " << (int) list.size();
    return shownPosition;
}

void PresetBar::step (int delta)
{
    // The answer is text with one line for each preset passed over, and is empty when none was.
    const auto skipped = processor.stepPreset (delta);
    // JUCE delivers change messages asynchronously, so the bar is refreshed here to show the new
    // preset before a dialog can open over it.
    refresh();
    if (skipped.isEmpty())
        return;

    // A file that does not read is the user's to mend or remove: every press
    // that steps past it says which and why.
    const auto lines = juce::StringArray::fromLines (skipped);
    // The count only chooses between singular and plural. The join puts a full stop after each
    // line but the last, and the text added after it closes that one.
    const bool one = lines.size() == 1;
    PanelDialog::show (nameKey.get(),
                       one ? "Preset skipped" : "Presets skipped",
                       lines.joinIntoString (".\n") + ".\n\n"
                           + (one ? "It does not load, so the arrows step past it." : "They do not load, so the arrows step past them."),
                       { "OK" },
                       {});
}

//==============================================================================
void PresetBar::resized()
{
    // showPresetKeys is a public field and may have been turned off since the constructor added
    // the keys. Removing a child does not delete it; the unique_ptrs still own the keys.
    if (! showPresetKeys)
        for (auto* key : { (juce::Component*) previousKey.get(), (juce::Component*) nameKey.get(), (juce::Component*) nextKey.get() })
            if (key->getParentComponent() == this)
                removeChildComponent (key);

    const auto y = (getHeight() - keyHeight) / 2;
    int x = 0;
    int left = getWidth();
    // Hands out the next w pixels from the left and moves x past them; a call whose result is
    // dropped makes a gap. The width is cut to what is left, so in a narrow bar the last keys
    // shrink to nothing instead of running over the edge.
    auto take = [&] (int w)
    {
        w = juce::jlimit (0, juce::jmax (0, left), w);
        const juce::Rectangle<int> r (x, y, w, keyHeight);
        x += w;
        left -= w;
        return r;
    };

    lockKey->setBounds (take (56));
    take (10);
    if (showPresetKeys)
    {
        previousKey->setBounds (take (30));
        take (6);
        // 226 is the sum of all that follows: 6 + 30 + 16 + 32 + 4 + 32 + 16 + 90. In a bar 800
        // wide, 698 pixels are left here and the name gets 472. The minimum of 120 takes over
        // below a bar width of 448, and the reset key then loses width first. Change a size below
        // and this number must follow.
        nameKey->setBounds (take (juce::jmax (left - 226, 120)));
        take (6);
        nextKey->setBounds (take (30));
        take (16);
    }
    else
    {
        // 174 is the width of the keys and gaps still to come, 32 + 4 + 32 + 16 + 90. Skipping the
        // rest pushes them to the right end.
        take (juce::jmax (0, left - 174));
    }
    undoKey->setBounds (take (32));
    take (4);
    redoKey->setBounds (take (32));
    take (16);
    resetKey->setBounds (take (90));
}

//==============================================================================
juce::PopupMenu PresetBar::lockMenu() const
{
    const auto counts = lockCounts (processor.currentExtras());
    const auto slot = MemoryGrid::shortName (processor.getCurrentSlot());

    // The order is shared with lockCounts() and with PatternEditor::Unlock, because
    // lockMenuAnswer() casts id - 1 to that enum. Item 7, for instance, is index 6: the mutes in
    // all three.
    static const std::array<const char*, 8> texts { "Unlock notes", "Unlock octaves", "Unlock accents", "Unlock slides", "Unlock ties", "Unlock whole steps", "Unmute all steps", "Unlock and unmute everything" };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Locks and mutes, slot " + slot);
    for (int i = 0; i < 8; ++i)
    {
        if (i == 6 || i == 7)
            menu.addSeparator();

        juce::PopupMenu::Item item (texts[(size_t) i]);
        // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
        item.itemID = i + 1;
        item.isEnabled = counts[(size_t) i] > 0;
        item.shortcutKeyDescription = counts[(size_t) i] > 0 ? juce::String (counts[(size_t) i]) : juce::String ("none");
        // Index 6 is about mutes alone, so it has no padlock. The others show a lit one when there
        // is something to clear.
        if (i != 6)
            item.image = std::make_unique<juce::DrawableImage> (padlockIcon (counts[(size_t) i] > 0));
        // The item owns its image through a unique_ptr, so it has to be moved into the menu.
        menu.addItem (std::move (item));
    }
    menu.addSeparator();
    menu.addItem (allSlotsId, "The same in all 64 slots...");
    return menu;
}

void PresetBar::showLockMenu()
{
    // The call returns while the menu is still open. The SafePointer turns null if the bar is
    // deleted before the user answers, and the answer is then dropped.
    lockMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (lockKey.get()).withMinimumWidth (260),
                              [safe = juce::Component::SafePointer<PresetBar> (this)] (int id)
                              {
                                  if (auto* bar = safe.getComponent())
                                      bar->lockMenuAnswer (id);
                              });
}

void PresetBar::lockMenuAnswer (int id)
{
    if (id < 1)
        return;
    // Tested before the range, because 1000 is no index into the unlock kinds. Ids that are
    // neither fall through to a harmless refresh.
    if (id == allSlotsId)
        patternEditor.unlockAllSlots();
    else if (id <= 8)
        patternEditor.unlock ((PatternEditor::Unlock) (id - 1));
    refresh();
}

juce::PopupMenu PresetBar::resetMenu() const
{
    const auto slot = MemoryGrid::shortName (processor.getCurrentSlot());

    juce::PopupMenu menu;
    // The shortcut column at the right edge is used for a note on what the item covers or which
    // state it leaves.
    auto add = [&menu] (int id, const juce::String& text, const juce::String& right)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.shortcutKeyDescription = right;
        menu.addItem (std::move (item));
    };

    // The plug-in has no sound of its own to initialise.
    const bool sound = processor.deliverable() == KelvaneAudioProcessor::Deliverable::application;
    menu.addSectionHeader ("Init");
    if (sound)
        add (1, "Init all", "pattern, synth, fx, kick");
    add (2, "Init pattern", "slot " + slot);
    if (sound)
    {
        add (3, "Init synth", {});
        add (4, "Init fx", {});
        add (5, "Init kick", {});
    }
    menu.addSeparator();
    menu.addSectionHeader ("Reset in slot " + slot);
    // These eight follow the order of PatternEditor::Part, since the answer is decoded as id -
    // 100: 104, the mutes, becomes part 4.
    add (100, "Notes", "rests");
    add (101, "Accents", "off");
    add (102, "Slides", "off");
    add (103, "Ties", "off");
    add (104, "Mutes", "none");
    add (105, "Octaves", "home octave");
    add (106, "Locks", "none");
    add (107, "Step count and triplet", "16, off");
    return menu;
}

void PresetBar::showResetMenu()
{
    resetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (resetKey.get()).withMinimumWidth (300),
                               [safe = juce::Component::SafePointer<PresetBar> (this)] (int id)
                               {
                                   if (auto* bar = safe.getComponent())
                                       bar->resetMenuAnswer (id);
                               });
}

void PresetBar::resetMenuAnswer (int id)
{
    if (id < 1)
        return;

    switch (id)
    {
        case 1:
            // Init all is the pattern init of case 2 followed by all three sounds. The flags of
            // initSound() are synth, effects and kick, in that order.
            patternEditor.resetAll();
            processor.initSound (true, true, true);
            break;
        case 2:
            patternEditor.resetAll();
            break;
        case 3:
            processor.initSound (true, false, false);
            break;
        case 4:
            processor.initSound (false, true, false);
            break;
        case 5:
            processor.initSound (false, false, true);
            break;
        default:
            // The range test keeps the cast within the eight parts, so an unknown id resets
            // nothing.
            if (id >= 100 && id <= 107)
                patternEditor.resetPart ((PatternEditor::Part) (id - 100));
            break;
    }
    refresh();
}

//==============================================================================
// Painting

void PresetBar::drawPadlock (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    juce::Path shackle;
    // JUCE measures arc angles clockwise from twelve o'clock, so -90 to +90 degrees is the upper
    // half. Its ends lie at 0.45 of the height, exactly where the body begins.
    shackle.addCentredArc (x + 0.5f * w, y + 0.45f * h, 0.3f * w, 0.4f * h, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.setColour (colour);
    // The line is 15% of the box's width but at least 1.4, so the shackle stays visible in a small
    // box. A box 11 wide gets 1.65.
    g.strokePath (shackle, juce::PathStrokeType (juce::jmax (0.15f * w, 1.4f), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.fillRoundedRectangle (x, y + 0.45f * h, w, juce::jmax (0.0f, 0.55f * h), 1.5f);
}

void PresetBar::drawChevron (juce::Graphics& g, juce::Point<float> c, juce::Colour colour)
{
    juce::Path p;
    p.startNewSubPath (c.x - 3.5f, c.y - 1.8f);
    p.lineTo (c.x, c.y + 1.8f);
    p.lineTo (c.x + 3.5f, c.y - 1.8f);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

namespace
{
// Draws the look and feel's button background and nothing else. The keys override paintButton(),
// so each has to add its own text or glyph on top.
void drawKeyBackground (juce::Graphics& g, juce::TextButton& key, bool highlighted, bool down)
{
    key.getLookAndFeel().drawButtonBackground (g, key, key.findColour (juce::TextButton::buttonColourId), highlighted, down);
}

} // namespace

void PresetBar::Key::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawKeyBackground (g, *this, highlighted, down);

    auto ink = style::panelText;
    // A disabled key keeps 35% of its ink's alpha: 255 becomes 89.
    if (! isEnabled())
        ink = ink.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (ink.getAlpha() * 0.35f)));
    g.setColour (ink);

    const auto cx = (float) getWidth() / 2.0f;
    // A pressed key draws its glyph one pixel lower.
    const auto cy = (float) getHeight() / 2.0f + (down ? 1.0f : 0.0f);

    if (glyph == 0 || glyph == 1)
    {
        // The sign mirrors the triangle: with -1 the tip is at cx - 5 and the base at cx + 3,
        // pointing left.
        const auto d = glyph == 0 ? -1.0f : 1.0f;
        juce::Path triangle;
        triangle.addTriangle (cx - 3.0f * d, cy - 6.0f, cx - 3.0f * d, cy + 6.0f, cx + 5.0f * d, cy);
        g.fillPath (triangle);
        return;
    }

    juce::Path arc;
    arc.addCentredArc (cx, cy + 2.0f, 6.0f, 6.0f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (arc, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The arc ends at cx - 6 and cx + 6. Undo puts the arrowhead on the left end, redo on the
    // right, and both point down.
    const auto tx = glyph == 2 ? cx - 6.0f : cx + 6.0f;
    juce::Path head;
    head.addTriangle (tx - 3.2f, cy + 1.5f, tx + 3.2f, cy + 1.5f, tx, cy + 6.2f);
    g.fillPath (head);
}

void PresetBar::NameKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawKeyBackground (g, *this, highlighted, down);

    const auto h = getHeight();
    const auto W = juce::jmax (0, getWidth() - 24);

    const juce::Font kindFont (12.0f, juce::Font::plain);
    // The kind text is measured first, with 4 pixels to spare, and the name gets what remains. In
    // a key 472 wide W is 448; a kind text of 96 takes 100, which leaves the name 448 - 100 - 8 =
    // 340.
    const auto kindWidth = juce::jmin (W, (int) std::lround (kindFont.getStringWidthFloat (kindText)) + 4);
    g.setColour (style::panelDim);
    g.setFont (kindFont);
    g.drawText (kindText, 12 + W - kindWidth, 0, kindWidth, h, juce::Justification::centredRight, false);

    auto ink = style::panelText;
    if (! isEnabled())
        ink = ink.withMultipliedAlpha (0.5f);
    g.setColour (ink);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // A long name is first squeezed to as little as 80% of its width on its single line, then
    // shortened.
    g.drawFittedText (nameText, 12, 0, juce::jmax (0, W - kindWidth - 8), h, juce::Justification::centredLeft, 1, 0.8f);
}

void PresetBar::LockKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawKeyBackground (g, *this, highlighted, down);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto W = juce::jmax (0, w - 16);
    const auto c = lockCount > 0 ? lockInk() : style::panelText;

    // The padlock takes 11 pixels of the inner width, the number up to 20 and the chevron up to 8.
    // At the usual key width of 56, W is 40 and 9 pixels are left for the chevron.
    const auto p = juce::jmin (W, 11);
    drawPadlock (g, { 8.0f + (float) (p - 11) / 2.0f, (float) (h - 14) / 2.0f, 11.0f, 14.0f }, c);

    auto rest = W - p;
    if (lockCount > 0)
    {
        const auto t = juce::jmin (W - p, 20);
        g.setColour (c);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (juce::String (lockCount), 12 + p, 0, juce::jmax (0, t - 4), h, juce::Justification::centredLeft, false);
        rest -= t;
    }

    // The chevron is placed from the right edge, so it stays put when the number appears or goes:
    // its centre is at 44 in a key 56 wide either way.
    const auto chevronWidth = juce::jmin (rest, 8);
    drawChevron (g, { 8.0f + (float) (W - chevronWidth) + (float) chevronWidth / 2.0f, (float) h / 2.0f }, style::panelText);
}

void PresetBar::MenuKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawKeyBackground (g, *this, highlighted, down);

    const auto h = getHeight();
    const auto W = juce::jmax (0, getWidth() - 24);
    // The chevron's share is taken off first and the text gets the rest. In a key 90 wide, W is
    // 66, the text has 58 and the chevron is centred at 74.
    const auto c = juce::jmin (W, 8);
    drawChevron (g, { 12.0f + (float) W - (float) c / 2.0f, (float) h / 2.0f }, style::panelText);

    g.setColour (style::panelText);
    g.setFont (getLookAndFeel().getTextButtonFont (*this, h));
    g.drawText (getButtonText(), 12, 0, W - c, h, juce::Justification::centredLeft, false);
}
