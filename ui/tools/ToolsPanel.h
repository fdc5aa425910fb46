#pragma once

// The band of pattern tools along the bottom of the pattern page. The page
// feeds it the tool settings (`showSettings`) and the pattern on screen
// (`patternChanged`), shows or hides its prompt for a pattern without a
// scale, fills its two clear hooks and hands its three lane amount boxes to
// the step lanes.
//
// What it holds so far: the tool settings, the scale switches the page
// enables together (not shown yet), the lane amounts and the randomiser base
// with its own mode (reshaping the pattern the user made when a generator
// setting moves). The scale and root choosers, the note weights, the
// generators' dials and keys are not part of it yet.
//
// Message thread only.

#include "core/domain/Generators.h"
#include "state/EditorSettings.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/NumberBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KelvaneAudioProcessor;

class ToolsPanel final : public juce::Component
{
public:
    /** The prompt shown over the right end of the band while the current
        slot waits for its root. */
    class UnsetPrompt final : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    explicit ToolsPanel (KelvaneAudioProcessor&);
    ~ToolsPanel() override;

    /** Alt-click on the randomize-notes die. */
    std::function<void()> onClearPattern;
    /** Alt-click on the randomize-pattern die. */
    std::function<void()> onResetPattern;

    KelvaneAudioProcessor& processor;

    /** The panel's copy of the tool settings. */
    zarn::EditorSettings settings;

    std::unique_ptr<UnsetPrompt> unsetPrompt;
    /** Kept by the page: the prompt is up. */
    bool unsetShown = false;
    /** Set while settings are written into the controls. */
    bool updating = false;

    juce::ComboBox scaleBox;
    juce::ComboBox rootBox;
    LampButton foldLamp { "fold" };
    LampButton globalLamp { "global" };
    LampButton snapLamp { "snap" };
    LampButton followRootLamp { "follow\nroot" };

    /** Lane amounts (percent); shown in the lanes, never children here. */
    NumberBox slidesBox { 25 };
    NumberBox tiesBox { 0 };
    NumberBox accentsBox { 2 };

    // The randomiser base.
    zarn::domain::Pattern basePattern;
    zarn::domain::RandomSettings baseSettings;
    std::uint64_t shapeSeed = 1;
    bool randomMode = false;
    bool generatedMode = false;
    std::optional<zarn::domain::Pattern> lastProduced;

    /** Shows a settings record in the controls without running an action. */
    void showSettings (const zarn::EditorSettings&);
    /** Re-bases the randomiser when `shown` is not what it last produced. */
    void patternChanged (const zarn::domain::Pattern& shown);
    /** Re-evaluates which controls are enabled or dimmed. */
    void updateEnablement();
    /** Recomputes the pattern from the base for the current settings: live
        (no undo step) or as one undo step. */
    void regenerate (bool live);
    /** Takes the pattern on screen as the new base with the current
        settings; nothing on screen changes. */
    void rebase();
    /** Re-places one flag (0 ties, 1 slides, 2 accents) at the lane's
        amount; the lane rerolls are not part of the panel yet. */
    void rerollFlags (int flag);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    static std::uint64_t freshSeed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolsPanel)
};
