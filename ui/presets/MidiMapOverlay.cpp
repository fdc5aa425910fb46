/*
 * Turns the controls found under the root component into clickable, framed targets and starts,
 * stops or forgets MIDI bindings on them. Painting, hovering and clicking each ask targets() for a
 * fresh list, so frames and hit areas follow the current layout. No target or mapping is stored
 * here: clicks go to the processor as learn calls or as an edited map, and paint reads the result
 * back. A timer drives the blink and the text line, while change messages trigger repaints in
 * between. The list depends on the bar, so resized() has to run before the targets are right.
 */
#include "ui/presets/MidiMapOverlay.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/presets/MidiLearnCatcher.h"

namespace midi = zarn::ui::midi;
namespace style = zarn::ui::style;

namespace
{
// Returns the first binding with this target, or null when there is none. The pointer leads into
// the map passed in, so that map has to outlive its use; paint() keeps a local copy for this.
const zarn::MidiBinding* bindingOf (const zarn::MidiMap& map, const juce::String& target)
{
    for (const auto& b : map.bindings)
        if (b.target == target)
            return &b;
    return nullptr;
}

// Widens the bounds by 2 pixels on each side so the frame sits just outside the control: 20 x 20
// at (10, 10) becomes 24 x 24 at (8, 8).
juce::Rectangle<float> grown (juce::Rectangle<int> bounds)
{
    const auto b = bounds.toFloat();
    return { b.getX() - 2.0f, b.getY() - 2.0f, juce::jmax (0.0f, b.getWidth() + 4.0f), juce::jmax (0.0f, b.getHeight() + 4.0f) };
}

} // namespace

MidiMapOverlay::MidiMapOverlay (KelvaneAudioProcessor& p, juce::Component& rootComponent)
    : processor (p),
      root (rootComponent)
{
    setWantsKeyboardFocus (true);

    title.setText ("MIDI map: click a control, then move a knob or press a button on any MIDI controller. "
                   "Right-click a control to forget its mapping.",
                   juce::dontSendNotification);
    title.setFont (juce::Font (13.0f, juce::Font::plain));
    title.setColour (juce::Label::textColourId, juce::Colours::white);
    title.setMinimumHorizontalScale (0.75f);
    // Lets clicks on the text fall through to the overlay instead of stopping at the label.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    inputLine.setFont (juce::Font (12.0f, juce::Font::plain));
    inputLine.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    inputLine.setMinimumHorizontalScale (0.75f);
    inputLine.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (inputLine);
    // Fills the line at once; otherwise it would stay blank until the first timer tick.
    updateInputLine();

    for (auto* key : { &doneKey, &exportKey, &importKey, &clearKey, &presetsKey })
    {
        // The keys never take the focus, so after one is clicked Escape can still reach
        // keyPressed().
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*key);
    }
    doneKey.onClick = [this]
    { close(); };
    exportKey.onClick = [this]
    { exportMap(); };
    importKey.onClick = [this]
    { importMap(); };
    clearKey.onClick = [this]
    { clearAll(); };
    presetsKey.onClick = [this]
    { showPresets(); };

    presetsKey.setTooltip ("Ready-made mappings for controllers, and your own saved ones: use one, or save these as one.");
    exportKey.setTooltip ("Save these mappings to a file, to use in another project.");
    importKey.setTooltip ("Replace these mappings with ones saved from Kelvane.");

    processor.addChangeListener (this);
    startTimer (400);
}

MidiMapOverlay::~MidiMapOverlay()
{
    // Both sources of callbacks are cut first, then a running learn is ended, since it would
    // otherwise go on with no overlay to show it.
    stopTimer();
    processor.removeChangeListener (this);
    processor.cancelMidiLearn();
    chooser.reset();
}

void MidiMapOverlay::close()
{
    processor.cancelMidiLearn();
    // onClose destroys this overlay, and close() may be running inside the done key's own click
    // handler, so the call waits until that has returned. The safe pointer covers an overlay
    // deleted in the meantime. The function is copied out before it runs because the member it
    // came from dies with the overlay.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MidiMapOverlay> (this)]
                                     {
                                         if (auto* overlay = safe.getComponent())
                                             if (auto closing = overlay->onClose)
                                                 closing(); });
}

//==============================================================================
std::vector<MidiMapOverlay::Target> MidiMapOverlay::targets() const
{
    juce::Array<juce::Component*> controls;
    midi::collect (root, controls);

    std::vector<Target> list;
    for (auto* c : controls)
    {
        // Skips the overlay itself and its own children, and controls that are hidden, for
        // instance because a parent is not visible.
        if (c == this || ! c->isShowing() || isParentOf (c))
            continue;

        // Controls sit at different depths of the component tree, so their bounds are converted to
        // overlay coordinates, the space of the mouse points and of the bar.
        const auto bounds = getLocalArea (c, c->getLocalBounds());
        if (bounds.getBottom() <= bar.getBottom())
            continue;

        list.push_back ({ c->getProperties()[midi::targetProperty].toString(),
                          c->getProperties()[midi::nameProperty].toString(),
                          bounds });
    }
    return list;
}

std::optional<MidiMapOverlay::Target> MidiMapOverlay::targetAt (juce::Point<int> point) const
{
    std::optional<Target> found;
    for (const auto& t : targets())
    {
        // Targets can overlap or nest, so the search goes on after a hit. The strict comparison
        // below keeps the earlier target on equal areas.
        if (! t.bounds.contains (point))
            continue;
        const auto area = (juce::int64) t.bounds.getWidth() * t.bounds.getHeight();
        if (! found.has_value() || area < (juce::int64) found->bounds.getWidth() * found->bounds.getHeight())
            found = t;
    }
    return found;
}

//==============================================================================
void MidiMapOverlay::mouseMove (const juce::MouseEvent& e)
{
    // Uses the same lookup as mouseDown(), so the hand appears exactly where a click would find a
    // control.
    setMouseCursor (targetAt (e.getPosition()).has_value() ? juce::MouseCursor::PointingHandCursor
                                                           : juce::MouseCursor::NormalCursor);
}

void MidiMapOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Brings the keyboard back to the overlay, so that Escape works after any click, even one that
    // hits no control.
    grabKeyboardFocus();

    const auto target = targetAt (e.getPosition());
    if (! target.has_value())
        return;

    if (e.mods.isPopupMenu())
    {
        // Edits a copy, which is handed back only when forget() reports success. The learn is
        // cancelled either way, even if it was running for another control.
        auto map = processor.getMidiMap();
        if (map.forget (target->target))
            processor.setMidiMap (map, true);
        processor.cancelMidiLearn();
        return;
    }

    if (processor.getLearnTarget() == target->target)
        processor.cancelMidiLearn();
    else
        processor.startMidiLearn (target->target, target->name);
}

bool MidiMapOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
    {
        // Escape works in two steps: the first press ends a running learn and keeps the map open,
        // the next one closes it.
        if (processor.getLearnTarget().isNotEmpty())
            processor.cancelMidiLearn();
        else
            close();
        return true;
    }

    // The window's own shortcuts rest while the map is open; Cmd ones go on.
    return ! mods.isCommandDown();
}

//==============================================================================
void MidiMapOverlay::timerCallback()
{
    blink = ! blink;
    updateInputLine();
    // Besides the blink, this regular repaint lets the frames catch up with controls that have
    // moved, appeared or gone.
    repaint();
}

void MidiMapOverlay::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The new state is not carried by the message; paint() fetches it. The input line waits for
    // the next timer tick.
    repaint();
}

void MidiMapOverlay::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    bar = { 0, 0, W, juce::jmin (H, 52) };

    auto area = bar.reduced (10, 7);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    // Cuts a strip off the right end, never wider than what is left, so in a narrow window the
    // later keys shrink to nothing instead of overlapping. Calls that ignore the result leave
    // gaps. At a width of 800 the done key spans 720 to 790, and the labels keep 10 to 362.
    auto take = [&area] (int w)
    { return area.removeFromRight (juce::jmin (w, area.getWidth())); };

    doneKey.setBounds (take (70));
    take (8);
    clearKey.setBounds (take (80));
    take (6);
    importKey.setBounds (take (80));
    take (6);
    exportKey.setBounds (take (80));
    take (6);
    presetsKey.setBounds (take (80));
    take (12);

    const auto h = area.getHeight();
    // At full bar height h is 38, so the title gets 21 pixels and the input line the remaining 17.
    title.setBounds (area.removeFromTop (juce::jmin (h, h / 2 + 2)));
    inputLine.setBounds (area);
}

//==============================================================================
void MidiMapOverlay::paint (juce::Graphics& g)
{
    g.fillAll (dimColour);

    // Both are read once, so that all frames in one pass show the same state.
    const auto map = processor.getMidiMap();
    const auto learning = processor.getLearnTarget();

    for (const auto& t : targets())
    {
        const auto r = grown (t.bounds);
        const auto* binding = bindingOf (map, t.target);

        // Learning is tested before the binding, so a mapped control being learnt again shows the
        // learn highlight rather than its old badge.
        if (t.target == learning)
        {
            g.setColour (learnColour.withAlpha ((juce::uint8) (blink ? 0x73 : 0x40)));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (learnColour);
            g.drawRoundedRectangle (r, 4.0f, 2.5f);
            MidiLearnCatcher::drawBadge (g, r, "move a control", learnColour);
        }
        else if (binding != nullptr)
        {
            g.setColour (style::knobBlue.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (style::knobBlue.brighter (0.4f));
            g.drawRoundedRectangle (r, 4.0f, 2.0f);
            MidiLearnCatcher::drawBadge (g, r, bindingLabel (*binding), style::knobBlue);
        }
        else
        {
            g.setColour (style::knobBlue.brighter (0.6f).withAlpha ((juce::uint8) 0xcc));
            g.drawRoundedRectangle (r, 4.0f, 1.0f);
        }
    }

    // Painted after the frames to cover the parts of targets that reach up behind the bar.
    g.setColour (barColour);
    g.fillRect (bar);
    g.setColour (learnColour);
    g.fillRect (bar.getX(), bar.getBottom() - 2, bar.getWidth(), 2);
}

juce::String MidiMapOverlay::bindingLabel (const zarn::MidiBinding& b)
{
    auto label = "CC " + juce::String (b.cc);
    // Channel 0 stands for no particular channel and is left out of the badge.
    if (b.channel != 0)
        label << " ch" << b.channel;
    if (b.port.isNotEmpty())
    {
        auto device = (b.portName.isNotEmpty() ? b.portName : b.port).trim();
        // Names of up to 10 characters stay whole; longer ones become 9 characters and a dot, so
        // "MyController" turns into "MyControl.".
        if (device.length() >= 11)
            device = device.substring (0, 9) + ".";
        label << " @ " << device;
    }
    return label;
}

//==============================================================================
juce::String MidiMapOverlay::inputLineText (const KelvaneAudioProcessor& p, juce::uint32 nowMs)
{
    juce::String line;

    const auto input = p.getControllerInput();
    if (input.identifier.isNotEmpty())
        line << "Controller input: " << input.name << (p.isControllerInputOpen() ? " (connected)." : " (NOT connected).");
    else
        line << "Controller input: none (midi > Controller / remote > port); CCs from the DAW still count.";

    // The other devices the bindings name, each once, in binding order.
    juce::StringArray seen, others;
    for (const auto& b : p.getMappingSetup().bindings)
    {
        if (b.port.isEmpty() || seen.contains (b.port))
            continue;
        // Marked as seen before the comparison with the main input, so each port is handled once,
        // under the name its first binding gives.
        seen.add (b.port);
        if (b.port == input.identifier)
            continue;
        const auto open = p.isExtraPortOpen (b.port);
        others.add ((b.portName.isNotEmpty() ? b.portName : b.port) + (open ? "" : " (NOT connected)"));
    }
    if (! others.isEmpty())
        line << "  Also: " << others.joinIntoString (", ") << ".";

    const auto last = p.getLastControlChange();
    // A time of zero means that nothing has arrived yet.
    if (last.time == 0)
    {
        line << "   No CC received yet.";
    }
    else
    {
        line << "   Last CC: ";
        if (last.source.isNotEmpty())
            line << last.source << ", ";
        line << "channel " << last.channel << ", CC " << last.cc << " = " << last.value;
        // Below 2000 ms the value counts as current; above that whole seconds are shown, rounded
        // down, so 3500 ms reads "3 s ago".
        const auto age = nowMs - last.time;
        if (age < 2000)
            line << " (now)";
        else
            line << " (" << (int) (age / 1000) << " s ago)";
        if (last.ignoredAsNotes)
            line << " - not learned: that input is playing notes (Options menu)";
    }
    return line;
}

void MidiMapOverlay::updateInputLine()
{
    const auto text = inputLineText (processor, juce::Time::getMillisecondCounter());
    // Runs on every tick, so the label is touched only when the text differs.
    if (text != inputLine.getText())
        inputLine.setText (text, juce::dontSendNotification);
}
