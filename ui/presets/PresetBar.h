#pragma once

// The row of keys in the main window's top bar, from left to right: the lock
// key (a padlock, the number of step locks in the current slot, a menu that
// clears one kind of lock, the mutes or everything, here or in all 64 slots);
// the previous-preset, name and next-preset keys (the sound preset last
// loaded, a modified mark, its kind and its place in its kind's list; the name
// opens the preset menu); the undo and redo keys of the current slot; and the
// "reset" key (init the pattern, the synth, the effects or the kick, or reset
// one part of the slot).
//
// The bar keeps nothing but what it shows: every change message of the
// processor re-reads it (and so does the keyboard focus coming back to the
// program, when the user may have changed a preset folder elsewhere), and
// every action goes through the processor or the pattern page.
// The plug-in has no preset keys: its undo, redo and reset keys sit at the
// right end. Message thread only; the processor and the pattern page outlive
// the bar.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KelvaneAudioProcessor;
class PatternEditor;

class PresetBar final : public juce::Component,
                        public juce::ChangeListener,
                        private juce::FocusChangeListener
{
public:
    /** A key that shows one glyph: 0 previous preset, 1 next preset, 2 undo,
        3 redo. */
    class Key final : public juce::TextButton
    {
    public:
        explicit Key (int glyphNumber) : glyph (glyphNumber) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const int glyph;
    };

    /** The loaded preset's name, and its kind word with its place. */
    class NameKey final : public juce::TextButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::String nameText;
        juce::String kindText;
    };

    /** The padlock with the number of step locks. */
    class LockKey final : public juce::TextButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        int lockCount = 0;
    };

    /** Its text with a chevron: a key that opens a menu. */
    class MenuKey final : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    PresetBar (KelvaneAudioProcessor&, PatternEditor&);
    ~PresetBar() override;

    /** Re-reads the processor and updates the keys that changed. */
    void refresh();

    void resized() override;
    /** A change message of the processor: refresh. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The lock menu of the current slot; ids 1-8 unlock a kind
        (PatternEditor::Unlock, id - 1), allSlotsId asks about every slot. */
    [[nodiscard]] juce::PopupMenu lockMenu() const;
    /** The reset menu; ids 1-5 init, 100-107 reset a part (id - 100). */
    [[nodiscard]] juce::PopupMenu resetMenu() const;
    void showLockMenu();
    void showResetMenu();
    void lockMenuAnswer (int id);
    void resetMenuAnswer (int id);

    static constexpr int allSlotsId = 1000;

    /** The padlock in its box: shackle above, body below. */
    static void drawPadlock (juce::Graphics&, juce::Rectangle<float>, juce::Colour);
    /** A small downward chevron around its centre. */
    static void drawChevron (juce::Graphics&, juce::Point<float> centre, juce::Colour);

    KelvaneAudioProcessor& processor;
    PatternEditor& patternEditor;

    std::unique_ptr<LockKey> lockKey;
    std::unique_ptr<Key> previousKey, nextKey, undoKey, redoKey;
    std::unique_ptr<NameKey> nameKey;
    std::unique_ptr<MenuKey> resetKey;
    /** The application shows the preset keys; the plug-in does not. Set
        before the bar is first laid out. */
    bool showPresetKeys = true;

private:
    /** "   3 / 12": where the preset stands among the factory and the user's
        presets of its kind (zarn::presets::loadedIndex, as the arrows count),
        or nothing when it is in neither list. */
    [[nodiscard]] juce::String positionText (const juce::String& name, int kind, const juce::String& file);

    /** An arrow: steps, shows the step at once, and says which presets it
        stepped past because their files do not read. */
    void step (int delta);

    void globalFocusChanged (juce::Component*) override;

    // The position shown and what it was worked out from. The lists are read
    // again when the preset changes, when this program has written or removed
    // a user preset, or when the user's folder of the kind has changed since
    // (looked at on every refresh).
    juce::String shownPosition, positionName, positionFile;
    int positionKind = -1, positionChanges = -1;
    juce::Time positionFolderTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
