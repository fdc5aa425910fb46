// The main window's overlays (effects, pedalboard, sound model, MIDI map), the
// dim above the sound overlays with its spotlight and the one over the MIDI
// map's header, the window's keys (the panel on top takes them all) and the
// controls that mapped MIDI controllers move.

#include "ui/window/PluginEditor.h"

#include "ui/kit/AboutPanel.h"
#include "ui/kit/Knob.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/PanelDialog.h"

#include <cmath>
#include <utility>

//==============================================================================
KelvaneAudioProcessorEditor::TopDim::TopDim()
{
    setInterceptsMouseClicks (false, false);
}

KelvaneAudioProcessorEditor::TopDim::~TopDim() = default;

void KelvaneAudioProcessorEditor::TopDim::paint (juce::Graphics& g)
{
    const auto hasSpot = spot.getWidth() > 0 && spot.getHeight() > 0;
    {
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (spot);
        g.fillAll (shade);

        if (hasSpot)
        {
            // With the spot itself cut out, the glow shows only around it.
            juce::Path frame;
            frame.addRoundedRectangle ((float) juce::jmax (spot.getX() - 3, 0),
                                       (float) juce::jmax (spot.getY() - 3, 0),
                                       (float) juce::jmax (spot.getWidth() + 6, 0),
                                       (float) juce::jmax (spot.getHeight() + 6, 0),
                                       8.0f);
            juce::DropShadow (juce::Colour (0xd9ffa040), 18, {}).drawForPath (g, frame);
        }
    }

    if (hasSpot)
    {
        g.setColour (juce::Colour (0xffffbe6e));
        g.drawRoundedRectangle (juce::jmax ((float) spot.getX() - 2.5f, 0.0f),
                                juce::jmax ((float) spot.getY() - 2.5f, 0.0f),
                                juce::jmax ((float) spot.getWidth() + 5.0f, 0.0f),
                                juce::jmax ((float) spot.getHeight() + 5.0f, 0.0f),
                                8.0f,
                                2.0f);
    }
}

//==============================================================================
juce::Rectangle<int> KelvaneAudioProcessorEditor::soundOverlayBounds() const
{
    const auto top = patternEditor.getY() + overlayOffset;
    return { 0, top, getWidth(), juce::jmax (getHeight() - top, 0) };
}

void KelvaneAudioProcessorEditor::placeSoundOverlay (juce::Component& overlay)
{
    addAndMakeVisible (overlay);
    overlay.setBounds (soundOverlayBounds());
    raiseOverlaysAbove (overlay);
}

template <typename Overlay>
void KelvaneAudioProcessorEditor::closeOverlay (std::unique_ptr<Overlay>& slot)
{
    if (slot == nullptr)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto heldFocus = focused != nullptr && (focused == slot.get() || slot->isParentOf (focused));

    auto gone = std::move (slot);
    gone.reset();
    updateTopDim();

    if (heldFocus && isShowing())
        grabKeyboardFocus();
}

void KelvaneAudioProcessorEditor::showEffects()
{
    if (effectsOverlay != nullptr)
    {
        hideEffects();
        return;
    }
    if (! hasSoundPages())
        return;

    closeOverlay (pedalboardOverlay);
    hideSoundModel();

    effectsOverlay = std::make_unique<EffectsOverlayPage> (audioProcessor);
    effectsOverlay->onClose = [this]
    { hideEffects(); };
    placeSoundOverlay (*effectsOverlay);
}

void KelvaneAudioProcessorEditor::hideEffects()
{
    closeOverlay (effectsOverlay);
}

void KelvaneAudioProcessorEditor::showPedalboard()
{
    if (pedalboardOverlay != nullptr)
    {
        closePedalboard();
        return;
    }
    if (! hasSoundPages() || audioProcessor.stompRig == nullptr)
        return;

    hideEffects();
    hideSoundModel();

    pedalboardOverlay = std::make_unique<PedalboardOverlayPage> (audioProcessor);
    pedalboardOverlay->onClose = [this]
    { closePedalboard(); };
    placeSoundOverlay (*pedalboardOverlay);
}

void KelvaneAudioProcessorEditor::closePedalboard()
{
    closeOverlay (pedalboardOverlay);
}

void KelvaneAudioProcessorEditor::showSoundModel()
{
    if (soundModelOverlay != nullptr)
    {
        hideSoundModel();
        return;
    }
    if (! hasSoundPages())
        return;

    closeOverlay (pedalboardOverlay);
    hideEffects();

    soundModelOverlay = std::make_unique<SoundModelOverlayPage> (audioProcessor);
    soundModelOverlay->onClose = [this]
    { hideSoundModel(); };
    placeSoundOverlay (*soundModelOverlay);
}

void KelvaneAudioProcessorEditor::hideSoundModel()
{
    closeOverlay (soundModelOverlay);
}

void KelvaneAudioProcessorEditor::raiseOverlaysAbove (juce::Component& c)
{
    c.toFront (false);
    updateTopDim();
    topDim.toFront (false);
    if (midiMapOverlay != nullptr)
        midiMapOverlay->toFront (false);
    if (aboutPanel != nullptr)
        aboutPanel->toFront (false);
    placeMapHeaderDim();
    if (! isShowing())
        return;
    // Under the MIDI map, the About panel or a dialog the keys stay theirs.
    if (panelOnTop() == &c)
        c.grabKeyboardFocus();
    else
        keysToPanel();
}

void KelvaneAudioProcessorEditor::updateTopDim()
{
    // The spotlight, in window coordinates: the lamp's clickable part grown by
    // 5 px across and 3 px up and down, or the filter column 4 px taller.
    const auto lampSpot = [this] (const LampButton& lamp)
    {
        const auto area = lamp.clickableArea() + lamp.getPosition();
        return getLocalArea (&monitorStrip, area).expanded (5, 3);
    };

    juce::Rectangle<int> spot;
    if (effectsOverlay != nullptr)
    {
        spot = lampSpot (monitorStrip.fxLamp);
    }
    else if (pedalboardOverlay != nullptr)
    {
        spot = lampSpot (monitorStrip.pedalsLamp);
    }
    else if (soundModelOverlay != nullptr)
    {
        for (const auto& section : synthPanel.sections)
            if (section.name == "filter")
                spot = getLocalArea (&synthPanel, section.bounds.withTop (section.bounds.getY() - 4));
    }

    const auto modelOpen = soundModelOverlay != nullptr;
    synthPanel.soundModelOpen = modelOpen;
    synthPanel.optionsLamp.setToggleState (modelOpen, juce::dontSendNotification);

    if (effectsOverlay != nullptr || pedalboardOverlay != nullptr || soundModelOverlay != nullptr)
    {
        if (topDim.getParentComponent() != this)
            addChildComponent (topDim);
        topDim.setBounds (0, 0, getWidth(), juce::jmax (patternEditor.getY() + overlayOffset, 0));
        topDim.spot = spot - topDim.getPosition();
        topDim.setVisible (true);
        topDim.repaint();
    }
    else
    {
        topDim.setVisible (false);
    }

    placeMapHeaderDim();
}

void KelvaneAudioProcessorEditor::placeMapHeaderDim()
{
    // Placing the dim moves it among the children, which comes back here.
    if (closingDown || std::exchange (placingDims, true))
        return;

    auto* map = midiMapOverlay.get();
    auto* top = panelOnTop();
    const auto covered = map != nullptr && top != nullptr && top != map && getIndexOfChildComponent (top) > getIndexOfChildComponent (map);
    if (covered)
    {
        if (mapHeaderDim.getParentComponent() != this)
            addChildComponent (mapHeaderDim);
        mapHeaderDim.setBounds (getLocalArea (map, map->bar));
        mapHeaderDim.spot = {};
        mapHeaderDim.shade = MidiMapOverlay::dimColour;
        // Right above the map, under whatever lies over it.
        if (auto* above = getChildComponent (getIndexOfChildComponent (map) + 1); above != nullptr && above != &mapHeaderDim)
            mapHeaderDim.toBehind (above);
        mapHeaderDim.setVisible (true);
        mapHeaderDim.repaint();
    }
    else
    {
        mapHeaderDim.setVisible (false);
    }

    placingDims = false;
}

void KelvaneAudioProcessorEditor::showMidiMap()
{
    if (midiMapOverlay != nullptr)
        return;

    juce::PopupMenu::dismissAllActiveMenus();

    midiMapOverlay = std::make_unique<MidiMapOverlayPage> (audioProcessor, *this);
    midiMapOverlay->onClose = [this]
    {
        midiMapOverlay.reset();
        checkMappingEdits();
    };
    addAndMakeVisible (*midiMapOverlay);
    midiMapOverlay->setBounds (getLocalBounds());
    midiMapOverlay->toFront (true);
    keysToPanel();
}

juce::Component* KelvaneAudioProcessorEditor::panelOnTop() const
{
    for (int i = getNumChildComponents(); --i >= 0;)
    {
        auto* c = getChildComponent (i);
        if (! c->isVisible())
            continue;
        if (dynamic_cast<PanelDialog*> (c) != nullptr || c == aboutPanel.get() || c == midiMapOverlay.get() || c == effectsOverlay.get()
            || c == pedalboardOverlay.get() || c == soundModelOverlay.get())
            return c;
    }
    return nullptr;
}

void KelvaneAudioProcessorEditor::keysToPanel()
{
    if (closingDown)
        return;
    auto* panel = panelOnTop();
    if (panel == nullptr || ! panel->isShowing())
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == panel || panel->isParentOf (focused))
        return;
    // Only from within the window: another window (a file chooser, the
    // audio settings) keeps its keys, and the holder's are handed on by
    // KeysHome through the window.
    if (focused != this && ! isParentOf (focused))
        return;
    // A sound overlay leaves the top of the window clickable under its dim:
    // a text box opened there (a tempo typed) keeps the keys until the
    // typing ends.
    const auto soundOverlay = panel == effectsOverlay.get() || panel == pedalboardOverlay.get() || panel == soundModelOverlay.get();
    if (soundOverlay && dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        return;

    if (auto* dialog = dynamic_cast<PanelDialog*> (panel))
        dialog->takeFocus();
    else
        panel->grabKeyboardFocus();
}

//==============================================================================
bool KelvaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Nothing under a panel takes a key. One that comes from elsewhere in
    // the window (the focus was not in the panel) is the panel's, and so are
    // the keys after it; a Ctrl key the panel leaves goes on to the menu bar
    // or the host, never to the window's own shortcuts.
    if (auto* panel = panelOnTop())
    {
        const auto inPanel = [panel] (juce::Component* c)
        { return c != nullptr && (c == panel || panel->isParentOf (c)); };

        if (! inPanel (juce::Component::getCurrentlyFocusedComponent()))
        {
            keysToPanel();
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            for (auto* c = inPanel (focused) ? focused : panel; c != nullptr && c != this; c = c->getParentComponent())
                if (c->keyPressed (key))
                    return true;
        }
        return ! mods.isCommandDown();
    }

    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // The newest thing first: a learn started from any control, then the
        // scale question.
        if (learnCatcher.stopLearning())
            return true;
        return answerScaleQuestion (key);
    }

    if (answerScaleQuestion (key))
        return true;

    if (plain && key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        // Inside a host the space bar is the host's transport.
        if (! audioProcessor.isStandalone())
            return false;

        using Transport = KelvaneAudioProcessor::PatternTransport;
        const auto playing = audioProcessor.patternTransport.load() == Transport::play;
        audioProcessor.setPatternTransport (playing ? Transport::stop : Transport::play);
        return true;
    }

    if (mods.isCommandDown() && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z'))
    {
        if (mods.isShiftDown())
            audioProcessor.redo();
        else
            audioProcessor.undo();
        return true;
    }

    // Held by the window itself, the keys are also every key of the roll and
    // the memory grid; one that a child had and left comes here as well,
    // and goes no further.
    if (juce::Component::getCurrentlyFocusedComponent() == this)
        return patternEditor.keyForRollOrGrid (key);
    return false;
}

bool KelvaneAudioProcessorEditor::answerScaleQuestion (const juce::KeyPress& key)
{
    auto* prompt = patternEditor.toolsPanel.unsetPrompt.get();
    return prompt != nullptr && prompt->answerKey (key);
}

//==============================================================================
void KelvaneAudioProcessorEditor::midiControl (const juce::String& target, float value, bool pressed)
{
    if (midiMapOverlay != nullptr)
        return;

    // Every page of the window takes part, so that mapped keys of the preset
    // bar and the monitor strip work as well as those of the pattern page.
    juce::Array<juce::Component*> controls;
    zarn::ui::midi::collect (*this, controls);

    juce::Component* chosen = nullptr;
    for (auto* c : controls)
        if (c->getProperties()[zarn::ui::midi::targetProperty].toString() == target)
            chosen = c;
    if (chosen == nullptr)
        return;

    for (auto* c = chosen; c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return;

    if (auto* controllable = dynamic_cast<zarn::ui::midi::Controllable*> (chosen))
    {
        controllable->midiControl (value, pressed);
        return;
    }

    auto* slider = dynamic_cast<juce::Slider*> (chosen);
    if (auto* knob = dynamic_cast<Knob*> (chosen))
        slider = &knob->slider;
    if (slider != nullptr)
    {
        if (midiSlider.get() != slider)
        {
            stopTimer();
            if (auto* previous = dynamic_cast<juce::Slider*> (midiSlider.get()); previous != nullptr && previous->onDragEnd)
                previous->onDragEnd();
            midiSlider = slider;
            if (slider->onDragStart)
                slider->onDragStart();
        }
        midiSliderLastMs = juce::Time::getMillisecondCounter();
        startTimer (100);
        slider->setValue (slider->proportionOfLengthToValue ((double) value), juce::sendNotificationSync);
        return;
    }

    if (auto* button = dynamic_cast<juce::Button*> (chosen))
    {
        if (pressed)
            button->triggerClick();
        return;
    }

    if (auto* box = dynamic_cast<juce::ComboBox*> (chosen))
    {
        juce::Array<int> items;
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemId (i) <= 399)
                items.add (i);
        if (items.isEmpty())
            return;

        // Single precision, halves to the even entry.
        const auto entry = items.size() == 1 ? 0 : (int) std::nearbyint ((float) (items.size() - 1) * value);
        const auto index = juce::isPositiveAndBelow (entry, items.size()) ? items[entry] : 0;
        const auto id = box->getItemId (index);
        if (id != box->getSelectedId())
            box->setSelectedId (id, juce::sendNotificationSync);
    }
}

void KelvaneAudioProcessorEditor::timerCallback()
{
    auto* slider = dynamic_cast<juce::Slider*> (midiSlider.get());
    if (slider != nullptr && juce::Time::getMillisecondCounter() - midiSliderLastMs < 400)
        return;

    stopTimer();
    if (slider != nullptr && slider->onDragEnd)
        slider->onDragEnd();
    midiSlider = nullptr;
}
