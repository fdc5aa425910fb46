// The main window: construction and destruction, layout, painting, the panel
// colour, the About trigger and the menu-bar keys. The overlays and keys are in
// PluginEditorOverlays.cpp, the options menu in PluginEditorOptions.cpp.

#include "ui/window/PluginEditor.h"

#include "state/AppFolders.h"
#include "ui/kit/AboutPanel.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Product.h"
#include "ui/kit/Style.h"
#include "ui/window/SavedStateFile.h"
#include "ui/window/WindowSettings.h"

namespace style = zarn::ui::style;

namespace
{
/** Closes every label editor under c, dropping what was typed. */
void discardLabelEdits (juce::Component& c)
{
    for (auto* child : c.getChildren())
        discardLabelEdits (*child);
    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->isBeingEdited())
        label->hideEditor (true);
}

juce::String titleTooltip()
{
    return juce::String (zarn::product::name) + " v" + zarn::product::version + " by " + zarn::product::maker + ". Click for more.";
}

} // namespace

KelvaneAudioProcessorEditor::KelvaneAudioProcessorEditor (KelvaneAudioProcessor& p)
    : AudioProcessorEditor (p),
      audioProcessor (p)
{
    const auto plugin = ! hasSoundPages();

    titleLabel.setText (zarn::product::name, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (22.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, style::panelText);

    subtitleLabel.setText (plugin ? "MIDI effect" : "Pattern Editor & Librarian", juce::dontSendNotification);
    subtitleLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    subtitleLabel.setColour (juce::Label::textColourId, style::panelDim);
    subtitleLabel.setJustificationType (juce::Justification::centredLeft);

    for (auto* label : { &titleLabel, &subtitleLabel })
    {
        label->setTooltip (titleTooltip());
        label->setInterceptsMouseClicks (false, false);
    }

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (subtitleLabel);
    addAndMakeVisible (presetBar);
    if (plugin)
    {
        presetBar.showPresetKeys = false;
        midiOutPanel = std::make_unique<MidiOutPanelPage> (audioProcessor);
        addAndMakeVisible (*midiOutPanel);
    }
    else
    {
        addAndMakeVisible (synthPanel);
        addAndMakeVisible (monitorStrip);
    }
    addAndMakeVisible (patternEditor);
    addAndMakeVisible (learnCatcher);

    addMouseListener (&knobEdgeDrag, true);

    learnCatcher.onOpenMap = [this]
    { showMidiMap(); };

    optionsKey.setWantsKeyboardFocus (false);
    optionsKey.setMouseClickGrabsKeyboardFocus (false);
    optionsKey.setTooltip ("Options: about Kelvane, the manual, help tooltips, MIDI mappings, how patterns change, "
                           "the sound model, the background colour, default tool settings, and the maker's website and support.");
    optionsKey.onClick = [this]
    { showOptionsMenu(); };
    addAndMakeVisible (optionsKey);

    // The filter calibration question waits until the window has settled on
    // the screen, and is dropped when the window is gone by then.
    settledQuestions.startTimer (300);

    setWantsKeyboardFocus (true);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    if (audioProcessor.settings == nullptr || zarn::ui::settings::readBool (*audioProcessor.settings, "showTooltips", true))
        setTooltipsShown (true);

    setSize (defaultWidth, defaultHeight);

    audioProcessor.addMidiControlListener (this);
    panelColourNews->addChangeListener (this);
    audioProcessor.addChangeListener (this);
    applyPanelColour();

    patternEditor.onShowMidiMap = [this]
    { showMidiMap(); };

    mappingWatch.seenMappingEdits = audioProcessor.mappingEditCount;
}

KelvaneAudioProcessorEditor::~KelvaneAudioProcessorEditor()
{
    closingDown = true;
    if (auto* host = menuBarKeysHost.get())
        host->removeKeyListener (&menuBarKeys);

    audioProcessor.removeMidiControlListener (this);
    panelColourNews->removeChangeListener (this);
    audioProcessor.removeChangeListener (this);

    stopTimer();
    mappingWatch.stopTimer();
    settledQuestions.stopTimer();

    juce::PopupMenu::dismissAllActiveMenus();
    discardLabelEdits (*this);

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused == this || isParentOf (focused))
        giveAwayKeyboardFocus();

    PanelDialog::closeAll (*this);
    removeMouseListener (&knobEdgeDrag);

    aboutPanel.reset();
    midiMapOverlay.reset();
    pedalboardOverlay.reset();
    effectsOverlay.reset();
    soundModelOverlay.reset();
}

bool KelvaneAudioProcessorEditor::hasSoundPages() const
{
    return audioProcessor.deliverable() == KelvaneAudioProcessor::Deliverable::application;
}

//==============================================================================
void KelvaneAudioProcessorEditor::resized()
{
    using juce::jmax;
    using juce::jmin;

    const auto W = getWidth();
    const auto H = getHeight();
    const auto cw = jmax (W - 24, 0);
    const auto ch = jmax (H - 16, 0);

    // The top bar, left to right: title, brand mark, subtitle; the options
    // key from the right end; the preset bar takes what is left.
    const auto bh = jmin (ch, 32);
    const auto tw = jmin (cw, 128);
    const auto bs = jmin (cw - tw, 80);
    auto rest = cw - tw - bs;
    const auto sw = jmin (rest, 168);
    rest -= sw;
    const auto ow = jmin (rest, 80);
    const auto left = rest - ow;
    const auto gap = jmin (left, 16);

    titleLabel.setBounds (12, 8, tw, bh);
    brandArea = { 12 + tw + (bs - 72) / 2, 8 + (bh - 30) / 2, 72, 30 };
    subtitleLabel.setBounds (12 + tw + bs, 8, sw, bh);
    optionsKey.setBounds (12 + cw - ow - (80 - ow) / 2, 8 + (bh - 28) / 2, 80, 28);
    presetBar.setBounds (12 + tw + bs + sw, 8, left - gap, bh);
    topRuleY = bh + 14;

    // The sound row (or the plug-in's MIDI output panel).
    const auto g1 = jmin (ch - bh, 12);
    const auto rowY = 8 + bh + g1;
    const auto rh = jmin (ch - bh - g1, 112);
    if (midiOutPanel != nullptr)
    {
        midiOutPanel->setBounds (12, rowY, cw, rh);
    }
    else
    {
        const auto ms = jmin (cw, 280);
        const auto sp = (cw - ms) - jmin (cw - ms, 8);
        monitorStrip.setBounds (12 + cw - ms, rowY, ms, rh);
        synthPanel.setBounds (12, rowY, sp, rh);
    }

    // The pattern page takes the rest.
    const auto below = ch - bh - g1 - rh;
    const auto g2 = jmin (below, 10);
    patternEditor.setBounds (12, rowY + rh + g2, cw, below - g2);

    learnCatcher.setBounds (0, 0, W, H);

    for (auto* overlay : { static_cast<juce::Component*> (pedalboardOverlay.get()),
                           static_cast<juce::Component*> (effectsOverlay.get()),
                           static_cast<juce::Component*> (soundModelOverlay.get()) })
        if (overlay != nullptr)
            overlay->setBounds (soundOverlayBounds());
    if (topDim.isVisible())
        updateTopDim();
    if (midiMapOverlay != nullptr)
        midiMapOverlay->setBounds (0, 0, W, H);
}

void KelvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (style::panelColourOf (*this));

    const auto rule = [&g, this] (int y)
    {
        const auto x0 = 12.0f;
        const auto width = (float) juce::jmax (getWidth() - 24, 0);
        g.setColour (style::engrave);
        g.fillRect (x0, (float) y, width, 1.0f);
        g.setColour (style::engraveLight);
        g.fillRect (x0, (float) y + 1.0f, width, 1.0f);
    };

    const auto& row = midiOutPanel != nullptr ? static_cast<const juce::Component&> (*midiOutPanel) : synthPanel;
    rule (row.getBottom() + 6);
    rule (topRuleY);

    if (brandArea.getWidth() > 0 && brandArea.getHeight() > 0)
        style::drawBrandMark (g, brandArea.toFloat(), 15.0f, juce::Justification::centredLeft);
}

//==============================================================================
void KelvaneAudioProcessorEditor::applyPanelColour()
{
    const auto argb = audioProcessor.getPanelColour();
    const auto value = juce::var ((juce::int64) argb);
    if (const auto* current = getProperties().getVarPointer (style::panelColourProperty); current != nullptr && (juce::int64) *current == (juce::int64) argb)
        return;

    getProperties().set (style::panelColourProperty, value);
    repaint();
}

void KelvaneAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &panelColourNews.get())
    {
        applyPanelColour();
        return;
    }

    if (source != &audioProcessor)
        return;

    // Mapping edits come with a change message; the watch then looks every
    // 300 ms until it has handled them (a learn, the MIDI map or a dialog
    // may make it wait).
    if (audioProcessor.mappingEditCount != mappingWatch.seenMappingEdits && ! mappingWatch.isTimerRunning())
        mappingWatch.startTimer (300);

    if (isShowing())
    {
        // A file kept aside while the window is open (a write of the user's
        // scales) is told at once; those kept before it opened are told
        // with the questions that wait until it has settled.
        if (! settledQuestions.isTimerRunning())
            tellKeptFiles();
        tellRestoreProblem();
    }
}

void KelvaneAudioProcessorEditor::tellRestoreProblem()
{
    const auto problem = audioProcessor.takeRestoreProblem();
    if (problem.isEmpty())
        return;

    const auto standalone = audioProcessor.isStandalone();
    if (problem.kept)
    {
        // A new instance: what it could not read is kept for the user.
        PanelDialog::show (this,
                           "Saved state not read",
                           standalone ? "Kelvane could not read the session it saved when it last quit, so it shows a fresh session. The saved "
                                        "session is kept as it was and saved again unchanged until you change something here.\n\nThe saved session "
                                            + problem.reason + "."
                                      : "Kelvane could not read the state saved with this project, so it shows a fresh session. The saved state is "
                                        "kept as it was and saved back unchanged until you change something here.\n\nThe saved state "
                                            + problem.reason + ".",
                           { "OK" },
                           {});
        return;
    }

    PanelDialog::show (this,
                       zarn::host::stateNotLoadedTitle,
                       juce::String ("Not loaded: the saved state ") + (standalone ? "" : "the host restored ") + problem.reason
                           + ". Your session is unchanged.",
                       { "OK" },
                       {});
}

//==============================================================================
bool KelvaneAudioProcessorEditor::onAboutTrigger (juce::Point<int> p) const
{
    return titleLabel.getBounds().contains (p) || subtitleLabel.getBounds().contains (p) || brandArea.contains (p);
}

void KelvaneAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setMouseCursor (onAboutTrigger (e.getPosition()) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void KelvaneAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && ! e.mouseWasDraggedSinceMouseDown() && onAboutTrigger (e.getPosition()))
        showAbout();
}

juce::String KelvaneAudioProcessorEditor::getTooltip()
{
    const auto p = getMouseXYRelative();
    return onAboutTrigger (p) ? titleTooltip() : juce::String();
}

void KelvaneAudioProcessorEditor::focusGained (FocusChangeType)
{
    keysToPanel();
}

void KelvaneAudioProcessorEditor::focusOfChildComponentChanged (FocusChangeType)
{
    keysToPanel();
}

void KelvaneAudioProcessorEditor::childrenChanged()
{
    placeMapHeaderDim();
    keysToPanel();
}

void KelvaneAudioProcessorEditor::visibilityChanged()
{
    keysHome.takeUnclaimedKeys();
}

KelvaneAudioProcessorEditor::KeysHome::KeysHome (KelvaneAudioProcessorEditor& w)
    : window (w)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KelvaneAudioProcessorEditor::KeysHome::~KeysHome()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (auto* top = topLevel.get())
        top->removeKeyListener (this);
}

void KelvaneAudioProcessorEditor::KeysHome::followTopLevel()
{
    auto* top = window.getTopLevelComponent();
    if (top == &window)
        top = nullptr;
    if (top == topLevel.get())
        return;
    if (auto* old = topLevel.get())
        old->removeKeyListener (this);
    topLevel = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

bool KelvaneAudioProcessorEditor::KeysHome::unclaimed() const
{
    // A holder that wants the focus (the standalone window does) takes it
    // when its desktop window becomes the active one, and a text box that
    // closes leaves it with nobody: either way the keys would go nowhere.
    //
    // So does a part of the holder beside the window that took the focus (a
    // key of the standalone window's title bar, once its menu or dialog has
    // gone): nobody there uses keys the way the window does.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == &window || window.isParentOf (focused)))
        return false;
    if (focused != nullptr && focused->getTopLevelComponent() != window.getTopLevelComponent())
        return false;
    return window.isShowing() && ! window.isCurrentlyBlockedByAnotherModalComponent();
}

void KelvaneAudioProcessorEditor::KeysHome::takeUnclaimedKeys()
{
    // Not while another program, or another window of this one, is the
    // active one: the window never takes the keys from it.
    auto* peer = window.getPeer();
    if (unclaimed() && peer != nullptr && peer->isFocused())
        window.grabKeyboardFocus();
}

bool KelvaneAudioProcessorEditor::KeysHome::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! unclaimed())
        return false;

    // The key reached the desktop window: it is the active one. The window
    // takes the keys (an open dialog, About panel or MIDI map takes them on)
    // and this key goes where the next one will.
    window.grabKeyboardFocus();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* target = focused != nullptr && window.isParentOf (focused) ? focused : &window;
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
    {
        if (c->keyPressed (key))
            return true;
        if (c == &window)
            break;
    }
    return false;
}

void KelvaneAudioProcessorEditor::parentHierarchyChanged()
{
    keysHome.followTopLevel();

    auto* parent = getParentComponent();
    if (parent == menuBarKeysHost.get())
        return;

    if (auto* old = menuBarKeysHost.get())
        old->removeKeyListener (&menuBarKeys);
    menuBarKeysHost = nullptr;

    if (parent != nullptr)
    {
        parent->addKeyListener (&menuBarKeys);
        menuBarKeysHost = parent;
    }
}

//==============================================================================
void KelvaneAudioProcessorEditor::showAbout()
{
    if (aboutPanel != nullptr)
        return;

    aboutPanel = std::make_unique<AboutPanel> (juce::AudioProcessor::getWrapperTypeDescription (audioProcessor.wrapperType));
    aboutPanel->onDismiss = [this]
    { aboutPanel.reset(); };

    addAndMakeVisible (*aboutPanel);
    aboutPanel->setBounds (getLocalBounds());
    aboutPanel->toFront (true);
    aboutPanel->grabKeyboardFocus();
}

void KelvaneAudioProcessorEditor::setTooltipsShown (bool shown)
{
    if (shown && tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);
    else if (! shown)
        tooltipWindow.reset();
}

void KelvaneAudioProcessorEditor::SettledQuestions::timerCallback()
{
    stopTimer();
    if (! window.isShowing())
        return;

    const auto then = [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (&window)]
    {
        if (auto* w = safe.getComponent(); w != nullptr && w->isShowing())
        {
            w->tellRestoreProblem();
            askIfCalibrationDiffers (w->audioProcessor, *w);
        }
    };

    // A settings file that did not read was moved aside: the user is told
    // where, before anything else is asked.
    window.tellKeptFiles (then);
}

void KelvaneAudioProcessorEditor::tellKeptFiles (std::function<void()> then)
{
    tellFileNotices (zarn::folders::takeFileNotices(), std::move (then));
}

void KelvaneAudioProcessorEditor::tellFileNotices (std::vector<zarn::folders::FileNotice> notices, std::function<void()> then)
{
    if (notices.empty())
    {
        if (then != nullptr)
            then();
        return;
    }

    // One notice per title, in the order they came, each after the one before.
    const auto title = notices.front().title;
    juce::StringArray lines;
    std::vector<zarn::folders::FileNotice> rest;
    for (auto& notice : notices)
    {
        if (notice.title == title)
            lines.add (notice.line);
        else
            rest.push_back (std::move (notice));
    }
    PanelDialog::show (this,
                       title,
                       lines.joinIntoString ("\n\n"),
                       { "OK" },
                       [safe = juce::Component::SafePointer<KelvaneAudioProcessorEditor> (this), rest, then] (int)
                       {
                           if (auto* w = safe.getComponent())
                               w->tellFileNotices (rest, then);
                       });
}
