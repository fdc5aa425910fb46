/*
 * Runs the strip of transport keys, record controls and tempo slider for the pattern. The state
 * itself lives in the processor: a click changes it there, and timerCallback reads it back into
 * the controls, comparing with the last values shown. That refresh is also called directly after
 * clicks, change messages and changes of the sync parameter, so it has to be cheap to repeat.
 * updateTempoMode switches the slider between showing the host's tempo and editing the tempo
 * parameter. record starts or ends a take, and the passes of a finished pass take leave through
 * onRecorded.
 */
#include "ui/pattern/TransportBar.h"

#include "core/domain/ChangeDescription.h"
#include "engine/ParamIds.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/AudioOutput.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"

#include <cmath>

namespace style = zarn::ui::style;
namespace midi = zarn::ui::midi;
using zarn::domain::Pattern;

namespace
{
// Both calls are needed to keep the focus where it is, so that key presses still go to the
// component that had them before the click.
void noFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

// The target is kept in the component's own properties, under names shared with the MIDI learn
// code. Targets that begin with "ui:" are keys of this bar, and the one with "param:" is a
// parameter.
void setLearnTarget (juce::Component& c, const char* target, const char* name)
{
    c.getProperties().set (midi::targetProperty, target);
    c.getProperties().set (midi::nameProperty, name);
}

/** The passes worth keeping: the first, then each that plays differently
    from the last one kept. */
std::vector<Pattern> keptPasses (const std::vector<Pattern>& passes)
{
    // Each pass is compared with the last one kept, not with all of them, so a pattern that
    // returns later is kept again: A, A, B, A gives A, B, A.
    std::vector<Pattern> kept;
    for (const auto& pass : passes)
    {
        if (! kept.empty())
        {
            const auto& last = kept.back();
            // Length and triplet are compared here as well, so a pass that differs only in them is
            // kept whatever describeChanges says about it.
            if (zarn::domain::describeChanges (last, pass).empty() && last.stepCount == pass.stepCount && last.triplet == pass.triplet)
                continue;
        }
        kept.push_back (pass);
    }
    return kept;
}

// Indexed by the processor's recordMode, 0 to 2; the ids in the record mode menu are these indexes
// plus one.
const char* const modeNames[] = { "pass", "ovdb", "step" };

} // namespace

//==============================================================================
TransportBar::TransportKey::TransportKey (const juce::String& name, Glyph g)
    : juce::Button (name),
      glyph (g)
{
}

void TransportBar::TransportKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto colour = on ? style::lampOn : findColour (juce::TextButton::buttonColourId);
    // A lit key is also drawn pressed in, so it stays down for as long as its state lasts.
    getLookAndFeel().drawButtonBackground (g, *this, colour, highlighted, down || on);

    // Rounded down so that the 12-pixel glyph starts on a whole pixel and keeps sharp edges: a key
    // 30 wide puts it at 9, one 25 wide at 6 instead of 6.5.
    const auto x = std::floor (((float) getWidth() - 12.0f) / 2.0f);
    const auto y = std::floor (((float) getHeight() - 12.0f) / 2.0f);
    // Disabled wins over lit; a lit key gets a black glyph to stand out from the lamp colour.
    g.setColour (! isEnabled() ? style::panelDim : on ? juce::Colours::black
                                                      : style::panelText);
    switch (glyph)
    {
        case play:
        {
            juce::Path p;
            p.addTriangle (x + 1.5f, y, x + 1.5f, y + 12.0f, x + 12.0f, y + 6.0f);
            g.fillPath (p);
            break;
        }
        case pause:
            g.fillRect (x + 1.0f, y, 3.5f, 12.0f);
            g.fillRect (x + 7.5f, y, 3.5f, 12.0f);
            break;
        case stop:
            g.fillRect (x + 1.0f, y + 1.0f, 10.0f, 10.0f);
            break;
        default:
            g.fillEllipse (x + 0.5f, y + 0.5f, 11.0f, 11.0f);
            break;
    }
}

//==============================================================================
TransportBar::RecordCount::RecordCount()
{
    // The count only shows something, so clicks go through to whatever lies under it.
    setInterceptsMouseClicks (false, false);
}

void TransportBar::RecordCount::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The backing is slightly see-through (alpha 0xe0), so what it covers still shows faintly.
    g.setColour (juce::Colour (0xe01c1d20));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f);
    g.setColour (style::knobRed);
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f), juce::Justification::centred);
}

//==============================================================================
TransportBar::TransportBar (KelvaneAudioProcessor& p)
    : processor (p)
{
    // The bar itself lets clicks through, while its keys and slider still take them.
    setInterceptsMouseClicks (false, true);

    for (auto* c : std::initializer_list<juce::Component*> { &modeKey, &recordCount, &tempoSlider, &playKey, &pauseKey, &stopKey, &recordKey, &tempoDownKey, &tempoUpKey })
    {
        noFocus (*c);
        addAndMakeVisible (c);
    }
    // The loop above made everything visible; the count is shown only while recording, by
    // timerCallback.
    recordCount.setVisible (false);

    modeKey.setTooltip ("What record does, shown here: pass, ovdb (overdub) or step. Click to choose.");
    tempoDownKey.setTooltip ("One BPM slower.");
    tempoUpKey.setTooltip ("One BPM faster.");
    // Otherwise scrolling with the pointer over the slider would change the tempo.
    tempoSlider.setScrollWheelEnabled (false);

    setLearnTarget (playKey, "ui:transport.play", "play");
    setLearnTarget (pauseKey, "ui:transport.pause", "pause");
    setLearnTarget (stopKey, "ui:transport.stop", "stop");
    setLearnTarget (recordKey, "ui:transport.record", "record");
    setLearnTarget (tempoDownKey, "ui:transport.tempoDown", "tempo -");
    setLearnTarget (tempoUpKey, "ui:transport.tempoUp", "tempo +");
    setLearnTarget (modeKey, "ui:transport.recordMode", "record mode menu");
    setLearnTarget (tempoSlider, "param:tempo", "tempo");

    // Builds the click handler for one transport state. It refreshes at once, so the keys light up
    // with the click instead of at the next refresh.
    const auto transportTo = [this] (KelvaneAudioProcessor::PatternTransport t)
    {
        return [this, t]
        {
            processor.setPatternTransport (t);
            timerCallback();
        };
    };
    playKey.onClick = transportTo (KelvaneAudioProcessor::PatternTransport::play);
    pauseKey.onClick = transportTo (KelvaneAudioProcessor::PatternTransport::pause);
    stopKey.onClick = transportTo (KelvaneAudioProcessor::PatternTransport::stop);
    recordKey.onClick = [this]
    { record(); };
    modeKey.onClick = [this]
    { showRecordModeMenu(); };
    tempoDownKey.onClick = [this]
    { stepTempo (-1); };
    tempoUpKey.onClick = [this]
    { stepTempo (1); };

    // Calls the refresh when the sync parameter changes, since the key tooltips depend on it.
    // Without that parameter nothing is watched, and followsHost answers false.
    if (auto* sync = processor.parameters.getParameter (zarn::params::id::playPattern))
        syncWatch = std::make_unique<juce::ParameterAttachment> (*sync, [this] (float)
                                                                 { timerCallback(); });

    // Listening starts once the controls are set up, and the refresh after it brings them to the
    // processor's present state.
    processor.addChangeListener (this);
    timerCallback();
}

TransportBar::~TransportBar()
{
    // The note is a child of the editor or window and not of this bar, so it is taken down first.
    // The attachments go here too, while the slider and the processor they refer to still exist.
    noAudioNote.reset();
    processor.removeChangeListener (this);
    syncWatch.reset();
    tempoAttachment.reset();
}

void TransportBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    timerCallback();
}

// Standalone, or with no plugin wrapper at all, there is no host to give a tempo, so the
// processor's own clock is used.
bool TransportBar::internalClock() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

bool TransportBar::followsHost() const
{
    const auto* param = processor.parameters.getParameter (zarn::params::id::playPattern);
    // The parameter's value is normalised, so it is converted to its real range first; from 0.5 up
    // it counts as on.
    return param != nullptr && param->convertFrom0to1 (param->getValue()) >= 0.5f;
}

void TransportBar::resized()
{
    const auto w = getWidth();
    // The keys are at most 28 high and sit at the top of a taller bar.
    const auto r = juce::jmin (getHeight(), 28);

    // Keys from the left, then the right-hand keys, then the slider; each
    // takes what is left and the gaps shrink to what remains.
    auto left = 0, right = w;
    // Width and gap are both limited to the space left between the two sides, so `left` never
    // passes `right` and the limits never turn negative.
    const auto fromLeft = [&] (juce::Component& c, int width, int gap)
    {
        const auto cw = juce::jlimit (0, right - left, width);
        c.setBounds (left, 0, cw, r);
        left += cw;
        left += juce::jlimit (0, right - left, gap);
    };
    const auto fromRight = [&] (juce::Component& c, int width, int gap)
    {
        const auto cw = juce::jlimit (0, right - left, width);
        c.setBounds (right - cw, 0, cw, r);
        right -= cw;
        right -= juce::jlimit (0, right - left, gap);
    };
    fromLeft (playKey, 30, 3);
    fromLeft (pauseKey, 30, 3);
    fromLeft (stopKey, 30, 3);
    fromRight (tempoUpKey, 24, 2);
    fromRight (tempoDownKey, 24, 4);
    // Placed last, so the slider is the first to shrink. At a width of 300 it gets its full 80,
    // from 166 to 246; at 200 the keys leave only 99 to 146, and it gets 47.
    fromRight (tempoSlider, 80, 0);
}

void TransportBar::timerCallback()
{
    const bool internal = internalClock();
    // On the internal clock the sync parameter has no effect here, whatever its value.
    const bool follow = ! internal && followsHost();
    const auto t = (int) processor.patternTransport.load();
    // Has to come before the host tempo below: a change of mode forgets the last tempo shown, so
    // the new range gets its value in this same refresh.
    updateTempoMode (! internal);
    if (! internal)
    {
        const auto hostTempo = processor.hostTempo.load();
        if (hostTempo != lastHostTempo)
        {
            lastHostTempo = hostTempo;
            // Set without a notification, because this value is only shown. updateText follows
            // because setting a value the slider already has leaves its text alone.
            tempoSlider.setValue (hostTempo, juce::dontSendNotification);
            tempoSlider.updateText();
        }
    }

    // The states are 0 for stop, 1 for pause and 2 for play. Acting only on a change also means
    // that the note about missing audio is put up once for each start of play, not at each
    // refresh.
    if (t != lastTransport)
    {
        lastTransport = t;
        playKey.setToggleState (t == 2, juce::dontSendNotification);
        pauseKey.setToggleState (t == 1, juce::dontSendNotification);
        stopKey.setToggleState (t == 0, juce::dontSendNotification);
        sayWhyNothingPlays (t);
    }

    if (internal)
    {
        playKey.setTooltip ("Play the pattern on the internal clock (Space).");
        pauseKey.setTooltip ("Pause: stops where it is; play goes on from there.");
        stopKey.setTooltip ("Stop: back to the start.");
    }
    else if (follow)
    {
        playKey.setTooltip ("Play the pattern. While the DAW plays, it follows the DAW and joins on the right step. While the DAW is stopped, it plays on its own at the DAW's tempo, from the DAW's cursor.");
        pauseKey.setTooltip ("Pause: silent until the DAW starts again. The pattern also pauses when the DAW stops.");
        stopKey.setTooltip ("Stop: silent, even when the DAW plays, until you press play.");
    }
    else
    {
        playKey.setTooltip ("Play the pattern on its own, at the DAW's tempo (daw sync is off: the DAW's play and stop are ignored).");
        pauseKey.setTooltip ("Pause: stops where it is; play goes on from there.");
        stopKey.setTooltip ("Stop: back to the start.");
    }

    const bool recording = processor.recordArmed.load();
    // Limited because it is used as an index into modeNames below.
    const auto mode = juce::jlimit (0, 2, processor.recordMode.load());
    const auto count = processor.recordCount;
    // Packs the recording flag and the count into one number: 0 when not recording, 1003 for a
    // recording with a count of 3. A recording with a count of 0 gives 1000, so it still differs
    // from no recording.
    const auto k = recording ? count + 1000 : 0;
    if (k != lastRecordState)
    {
        lastRecordState = k;
        recordKey.setToggleState (recording, juce::dontSendNotification);
        // The mode cannot be chosen during a take, since what happens at its end depends on the
        // mode.
        modeKey.setEnabled (! recording);
        recordCount.setVisible (recording);
    }

    if (modeKey.getButtonText() != modeNames[mode])
        modeKey.setButtonText (modeNames[mode]);

    if (recording)
        recordKey.setTooltip ("Stop recording.");
    else if (mode == 0)
        recordKey.setTooltip ("Record passes (pass): each time the pattern comes round, it is kept as it is then. Edit or randomize while it plays; stop to write the patterns to slots or files.");
    else if (mode == 1)
        recordKey.setTooltip ("Overdub (ovdb): notes played in while the pattern plays go into it on the nearest step, over what was there. A held note becomes ties; a note played before the last is let go slides into it. One undo step when you stop.");
    else
        recordKey.setTooltip ("Step record (step): each note played in is written on the next step, wrapping at the end. The pattern need not play.");

    if (recording)
    {
        juce::String text;
        if (mode == 0)
            text = juce::String (count) + " pat";
        else if (mode == 1)
            text = juce::String (count) + (count == 1 ? " note" : " notes");
        else
            text = "step " + juce::String (processor.stepRecordPosition + 1);
        // Repaints only when the words differ, as this runs at each refresh.
        if (text != recordCount.text)
        {
            recordCount.text = text;
            recordCount.repaint();
        }
    }
}

// Puts up the note when play starts without an audio output, and takes it down as soon as the
// transport is paused or stopped.
void TransportBar::sayWhyNothingPlays (int transport)
{
    if (transport != (int) KelvaneAudioProcessor::PatternTransport::play)
    {
        noAudioNote.reset();
        return;
    }
    // A bar that is not on screen puts up no note, as there would be no visible key to point at.
    if (! zarn::ui::audiooutput::missing() || ! isShowing())
        return;

    // Over the whole window, so that the note is not cut by the page.
    auto* host = static_cast<juce::Component*> (findParentComponentOfClass<juce::AudioProcessorEditor>());
    if (host == nullptr)
        host = getTopLevelComponent();

    noAudioNote = std::make_unique<NoAudioNote>();
    // The text has to be set before showBelow, which lays it out and takes the note's height from
    // it. Until then the note is a hidden child, so it never shows without bounds.
    noAudioNote->text = zarn::ui::audiooutput::missingText();
    host->addChildComponent (*noAudioNote);
    // Under the bar, so that it covers none of its keys.
    noAudioNote->showBelow (host->getLocalArea (this, getLocalBounds()), host->getLocalArea (&playKey, playKey.getLocalBounds()));
}

//==============================================================================
namespace
{
constexpr float noteWidth = 300.0f;
constexpr float notePadding = 8.0f;
constexpr float noteArrow = 7.0f;
} // namespace

TransportBar::NoAudioNote::NoAudioNote()
{
    // Clicks on the note reach what lies under it, while the global listener still tells the note
    // about the mouse anywhere on the desktop.
    setInterceptsMouseClicks (false, false);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

TransportBar::NoAudioNote::~NoAudioNote()
{
    // The desktop keeps a plain pointer to its listeners, so it must be removed before the note
    // goes.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

// Both rectangles must be in the coordinates of the note's parent, because the bounds are set from
// them directly.
void TransportBar::NoAudioNote::showBelow (juce::Rectangle<int> bar, juce::Rectangle<int> key)
{
    juce::AttributedString s;
    s.append (text, juce::Font (13.0f), style::panelText);
    layout.createLayout (s, noteWidth - 2.0f * notePadding);

    const auto w = (int) noteWidth;
    // The width is fixed and the height follows the wrapped text, plus padding above and below and
    // the arrow: text 32.4 high gives 55.4, rounded up to 56.
    const auto h = (int) std::ceil (layout.getHeight() + 2.0f * notePadding + noteArrow);
    const auto area = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds() : juce::Rectangle<int> (w, h);
    // Starts 6 left of the key but stays inside the parent: in one 800 wide, a key at 10 puts the
    // note at 4, and a key at 700 puts it at 500. The jmax keeps the limits in order when the
    // parent is narrower than the note.
    const auto x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - w), key.getX() - 6);
    setBounds (x, bar.getBottom() + 2, w, h);
    // Points at the middle of the key, measured from the note's own left edge, and is kept between
    // 11 and 289 so that the arrow stays clear of the rounded corners.
    arrowX = juce::jlimit (noteArrow + 4.0f, noteWidth - noteArrow - 4.0f, (float) (key.getCentreX() - x));
    setVisible (true);
    toFront (false);
}

void TransportBar::NoAudioNote::paint (juce::Graphics& g)
{
    // The strip above the card, as high as the arrow, is left free for the arrow to stand in.
    const auto card = getLocalBounds().toFloat().withTrimmedTop (noteArrow).reduced (1.0f);
    juce::Path shape;
    shape.addRoundedRectangle (card, 5.0f);
    juce::Path arrow;
    arrow.addTriangle (arrowX - noteArrow, card.getY() + 1.0f, arrowX + noteArrow, card.getY() + 1.0f, arrowX, card.getY() - noteArrow + 1.0f);
    shape.addPath (arrow);
    g.setColour (style::panelLight);
    g.fillPath (shape);
    g.setColour (style::lampOn);
    g.strokePath (shape, juce::PathStrokeType (1.5f));
    g.setColour (style::panelLight);
    // The card and the arrow are two outlines in one path, so the stroke also runs between them.
    // This strip paints over that seam and makes them look like one shape.
    g.fillRect (arrowX - noteArrow + 1.5f, card.getY(), 2.0f * noteArrow - 3.0f, 2.0f);
    layout.draw (g, card.reduced (notePadding));
}

void TransportBar::updateTempoMode (bool hostMode)
{
    // Called at each refresh, so it acts only when the mode changes; otherwise the attachment
    // would be built again each time.
    if ((int) hostMode == lastHostMode)
        return;
    lastHostMode = (int) hostMode;
    // No host tempo shown so far, which makes the next comparison in timerCallback differ and fill
    // the slider.
    lastHostTempo = -1.0;

    if (hostMode)
    {
        // The attachment goes first, or the new range and the host's tempo could be written into
        // the tempo parameter.
        tempoAttachment.reset();
        // The range begins at 0 because a tempo of 0 is shown as the words "DAW tempo" instead of
        // a number.
        tempoSlider.setRange (0.0, 999.0, 0.1);
        tempoSlider.textFromValueFunction = [] (double v)
        { return v > 0.0 ? juce::String (v, 1) + " BPM" : juce::String ("DAW tempo"); };
        tempoSlider.updateText();
        tempoSlider.setInterceptsMouseClicks (false, false);
        tempoDownKey.setEnabled (false);
        tempoUpKey.setEnabled (false);
        tempoSlider.setTooltip ("The DAW's tempo. The pattern always plays at it, with or without the DAW playing.");
    }
    else
    {
        tempoSlider.textFromValueFunction = nullptr;
        // Ties the slider to the tempo parameter again, which brings back the parameter's range
        // and value in place of 0 to 999.
        tempoAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, zarn::params::id::tempo, tempoSlider);
        // Comes after the attachment, which sets the slider's text functions itself and would
        // replace any set before it.
        zarn::ui::typed::refuseUnreadableText (tempoSlider);
        tempoSlider.setInterceptsMouseClicks (true, true);
        tempoDownKey.setEnabled (true);
        tempoUpKey.setEnabled (true);
        tempoSlider.setTooltip ("Internal clock tempo. Drag, or double-click to type.");
    }
}

void TransportBar::stepTempo (int direction)
{
    // Halves away from zero, then one whole BPM; the slider keeps the
    // parameter's range and the attachment carries the value on.
    tempoSlider.setValue (std::round (tempoSlider.getValue()) + direction, juce::sendNotificationAsync);
}

// One key for both ends of a take: it starts one when recording is not armed, and otherwise ends
// the one that is running.
void TransportBar::record()
{
    if (! processor.recordArmed.load())
    {
        const auto current = processor.getPattern();
        processor.recordedPasses.clear();
        processor.heldNotes.fill (false);
        processor.recordCount = 0;
        // The length and the triplet setting are taken from the pattern as it is now, with the
        // length held to 1 to 16 steps.
        processor.takeLength = juce::jlimit (1, 16, current.stepCount);
        processor.takeTriplet = current.triplet;
        if (processor.recordMode.load() == 2)
            processor.stepRecordPosition = 0;
        processor.noteStartSteps.fill (-1);
        processor.takeStart = current;
        // Drained before the take is armed, so that nothing left from earlier runs into it; the
        // second clear drops any passes this may have added.
        processor.drainRecording();
        processor.recordedPasses.clear();
        ++processor.recordStartCount;
        // Armed only after the take's fields are set, so code that sees the flag finds them ready.
        processor.recordArmed.store (true);
        processor.sendChangeMessage();
        timerCallback();
        return;
    }

    // Drained while still armed, so that what came in just before the click still belongs to this
    // take.
    processor.drainRecording();
    processor.recordArmed.store (false);
    processor.sendChangeMessage();

    const auto mode = processor.recordMode.load();
    std::vector<Pattern> kept;
    // The exchange hands over the gesture and leaves 0 behind, so the same gesture cannot be ended
    // twice.
    if (mode == 1)
        processor.endGesture (std::exchange (processor.overdubGesture, 0), "Overdub");
    else if (mode == 0)
        kept = keptPasses (processor.recordedPasses);

    // The keys show the end of the recording before onRecorded runs, whatever that does. It is
    // called for a pass take even when no pass was kept, with an empty list.
    timerCallback();
    if (mode == 0 && onRecorded)
        onRecorded (std::move (kept));
}

void TransportBar::showRecordModeMenu()
{
    const bool recording = processor.recordArmed.load();
    const auto mode = processor.recordMode.load();

    juce::PopupMenu menu;
    // The ids are the modes plus one, because a popup menu returns 0 when it is closed without a
    // choice.
    menu.addSectionHeader ("Record");
    menu.addItem (1, "pass: passes (each time the pattern comes round, as it is then)", ! recording, mode == 0);
    menu.addItem (2, "ovdb: overdub (notes played in go into the pattern as it plays)", ! recording, mode == 1);
    menu.addItem (3, "step: step (each note played in on the next step)", ! recording, mode == 2);

    // The menu returns at once and answers later, when the bar may already be gone; the safe
    // pointer is then null.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&modeKey),
                        [safe = juce::Component::SafePointer<TransportBar> (this)] (int id)
                        {
                            if (safe == nullptr || id <= 0)
                                return;
                            auto& bar = *safe;
                            // Asked again because recording may have started while the menu was
                            // open, and the mode must not change during a take.
                            if (! bar.processor.recordArmed.load())
                            {
                                bar.processor.recordMode.store (id - 1);
                                bar.processor.sendChangeMessage();
                            }
                            // The state is otherwise 0 or at least 1000, so -1 matches neither and
                            // the refresh sets the record controls anew.
                            bar.lastRecordState = -1;
                            bar.timerCallback();
                        });
}
