/*
 * Runs the open pedalboard card. The constructor wires the top row and makes a first tick,
 * resized() fits that row and the scaled board into the card, and the timer then carries engine
 * state to the board. The on lamp and the two boxes work through parameter attachments; the filter
 * position, limiter, on state, latency and preset name are polled and compared with what is shown
 * before anything is updated. During a slot or FILTER drag the tick leaves the filter position
 * alone, and escape() ends the drag before it will ask to close.
 */
#include "ui/sound/PedalboardOverlay.h"

#include "engine/presets/FactoryPresets.h"
#include "ui/kit/Style.h"
#include "ui/presets/PresetMenu.h"

#include <cmath>

namespace zarn::ui
{
namespace
{
// About 30 ticks a second. The meters' fall is counted per tick, so changing this also changes how
// fast they drop: 1.5 dB a tick is about 45 dB a second.
constexpr int timerMs = 33;
// Row numbers as the pedal engine and its help texts count them. They are passed to paramHelp()
// and rowOn also to getValue(), so they must stay in step with the engine's own order.
constexpr int rowOn = 38;
constexpr int rowSplit = 39;
constexpr int rowOversampling = 37;

void styleCaption (juce::Label& label)
{
    label.setFont (juce::Font (14.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredRight);
    // Clicks on a caption fall through to what lies behind it.
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

PedalboardOverlay::PedalboardOverlay (KelvaneAudioProcessor& p)
    : processor (p),
      host (p.stompRig.get()),
      board (*p.stompRig)
{
    // The lamp only asks: its light follows "stompOn", whoever sets it.
    if (auto* param = processor.parameters.getParameter ("stompOn"))
    {
        onAttachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float value)
                                                                    { onLamp.setToggleState (value > 0.5f, juce::dontSendNotification); });
        onAttachment->sendInitialUpdate();
    }
    onLamp.setClickingTogglesState (false);
    onLamp.onClick = [this]
    {
        // Sends the opposite of what the lamp shows. The light itself changes only when the
        // attachment calls back, so it cannot drift from the parameter.
        if (onAttachment != nullptr)
            onAttachment->setValueAsCompleteGesture (onLamp.getToggleState() ? 0.0f : 1.0f);
    };
    onLamp.setTooltip (stomp::ui::paramHelp (rowOn) + ". The same switch as \"pedals\" in the effects panel.");

    styleCaption (splitLabel);
    styleCaption (osLabel);
    addAndMakeVisible (splitLabel);
    addAndMakeVisible (osLabel);

    // The items go in before the attachment, which spreads the parameter's range over the items it
    // finds: with seven, the middle of the range is index 3, the item "3". Ids start at 1 because
    // a ComboBox keeps 0 for no selection.
    splitBox.addItemList ({ "none", "1", "2", "3", "4", "5", "6" }, 1);
    splitBox.setTooltip (stomp::ui::paramHelp (rowSplit) + ". The FILTER bar on the board shows it, and can be dragged.");
    if (processor.parameters.getParameter ("stompSplit") != nullptr)
        splitAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters, "stompSplit", splitBox);

    osBox.addItemList ({ "off", "2x", "4x", "8x" }, 1);
    osBox.setTooltip (stomp::ui::paramHelp (rowOversampling) + ". A setting of this project, not in the board's presets.");
    if (processor.parameters.getParameter ("stompOversampling") != nullptr)
        osAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters, "stompOversampling", osBox);

    styleCaption (presetLabel);

    presetsKey.setTooltip ("The pedalboard's own presets: the six slots, their order, every knob and footswitch, the strip and the FILTER bar "
                           "(not on, not oversampling). Presets for everything hold the board too.");
    presetsKey.onClick = [this]
    { zarn::ui::presetmenu::show (presetsKey, processor, { zarn::presets::Kind::board }); };

    resetKey.setTooltip ("Every slot empty, the strip at its defaults, the FILTER bar all the way left (on and oversampling stay as they are).");
    resetKey.onClick = [this]
    { resetBoard(); };

    closeKey.setTooltip ("Close the pedalboard (or Esc). It keeps playing.");
    closeKey.onClick = [this]
    { requestClose(); };

    // None of these takes the focus, by tabbing or by a click, so key presses keep going to the
    // overlay.
    for (auto* c : std::initializer_list<juce::Component*> { &onLamp, &splitBox, &osBox, &presetLabel, &presetsKey, &resetKey, &closeKey })
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (c);
    }
    addAndMakeVisible (board);

    // Escape must reach the overlay.
    setWantsKeyboardFocus (true);

    // Fills the preset name, latency and board state at once instead of 33 ms after opening. It
    // touches the board and the labels, so it comes after their setup.
    timerCallback();
    startTimer (timerMs);
}

PedalboardOverlay::~PedalboardOverlay()
{
    // The Timer base outlives the members, so the ticks are stopped before the board and labels
    // they use are destroyed.
    stopTimer();
}

void PedalboardOverlay::resetBoard()
{
    // Finds the preset by its exact name. If no board preset is called "Empty", the reset key does
    // nothing.
    for (const auto& preset : zarn::presets::factoryPresets (zarn::presets::Kind::board))
    {
        if (preset.name == "Empty")
        {
            (void) processor.loadPreset (preset);
            return;
        }
    }
}

void PedalboardOverlay::escape()
{
    // One press does one thing: during a drag the first press only cancels it, and the next one
    // asks to close.
    if (board.dragSlot >= 0)
    {
        board.endSlotDrag (true);
        return;
    }

    if (board.filterDragging)
    {
        // The bar goes back where the engine has it; nothing is set.
        board.filterDragging = false;
        board.split = board.splitFromEngine();
        board.layoutSlots (true);
        board.filterBar.setBounds (board.filterBarBounds());
        board.repaint();
        return;
    }

    requestClose();
}

//==============================================================================
void PedalboardOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto W = juce::jmax (w - 24, 0);
    const auto H = juce::jmax (h - 16, 0);

    // The tighter of height and width sets the scale. The 64 px are 52 above the board for the top
    // row and 12 below it; the 24 px are 12 at each side. An overlay of 1000 by 600 gives 520 /
    // 476 = 1.09 and 952 / 1332 = 0.71, so the board is drawn 952 by 340 at x 24. Below 0.3 it
    // shrinks no further.
    const auto scale = juce::jlimit (0.3, 1.25, juce::jmin ((H - 64) / 476.0, (W - 24) / 1332.0));
    const auto bw = (int) std::lround (1332.0 * scale);
    const auto bh = (int) std::lround (476.0 * scale);

    panelArea = { 12, 8, W, bh + 64 };
    // The board always lays itself out at full size and only the transform shrinks it. Its origin
    // stays at 0, 0 because the transform would scale any offset too.
    board.setBounds (0, 0, BoardView::boardWidth, BoardView::boardHeight);
    board.setTransform (juce::AffineTransform::scale ((float) scale).translated ((float) (12 + W / 2 - bw / 2), 60.0f));

    // The top row, left to right and then from the right edge; every width
    // and gap is cut to what is left.
    const auto x0 = 12 + 16, rowY = 8 + 9, rowH = 26;
    // Shared by both ends of the row. The left cells claim first, then the right keys from the
    // close key inwards, so as the card narrows the presets key is the first to shrink.
    auto left = juce::jmax (W - 32, 0);
    const auto take = [&left] (int want)
    {
        const auto got = juce::jmin (want, left);
        left -= got;
        return got;
    };

    auto x = x0;
    const auto cell = [&] (int want)
    {
        const juce::Rectangle<int> r (x, rowY, take (want), rowH);
        x += r.getWidth();
        return r;
    };

    // Room for the title that paint() draws at the same x and width; change the two together.
    cell (130);
    const auto lampCell = cell (onLamp.inlineWidth());
    onLamp.setBounds (lampCell.getX(), 8 + 11, lampCell.getWidth(), 22);
    cell (20);
    splitLabel.setBounds (cell (116));
    cell (6);
    splitBox.setBounds (cell (76));
    cell (16);
    osLabel.setBounds (cell (98));
    cell (6);
    osBox.setBounds (cell (64));
    cell (16);
    latencyArea = cell (120);

    auto right = x0 + juce::jmax (W - 32, 0);
    const auto fromRight = [&] (int want)
    {
        const auto width = take (want);
        right -= width;
        return juce::Rectangle<int> (right, rowY, width, rowH);
    };
    closeKey.setBounds (fromRight (28));
    fromRight (8);
    resetKey.setBounds (fromRight (64));
    fromRight (8);
    presetsKey.setBounds (fromRight (76));
    fromRight (8);
    // The preset name gets whatever is left between the two groups, possibly nothing.
    presetLabel.setBounds (x, rowY, juce::jmax (right - x, 0), rowH);
}

void PedalboardOverlay::paint (juce::Graphics& g)
{
    paintCard (g);

    g.setColour (style::inkOn (*this, style::panelText));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText ("pedalboard", panelArea.getX() + 16, panelArea.getY(), 130, 44, juce::Justification::centredLeft, false);

    g.setColour (style::inkOn (*this, style::panelDim));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (latencyText, latencyArea, juce::Justification::centredLeft, false);
}

//==============================================================================
void PedalboardOverlay::tickMeter (stomp::ui::Meter& meter)
{
    // Up to a peak at once, down by 1.5 dB a tick.
    const auto peak = meter.source ? meter.source() : -120.0f;
    const auto level = juce::jmax (meter.levelDb - 1.5f, peak);
    if (std::abs (level - meter.levelDb) > 0.05f)
    {
        meter.levelDb = level;
        meter.repaint();
    }
}

void PedalboardOverlay::timerCallback()
{
    // While the user drags, the engine still holds the old position, and following it would pull
    // the bar back.
    if (! board.filterDragging && board.dragSlot < 0)
    {
        if (const auto s = board.splitFromEngine(); s != board.split)
        {
            board.split = s;
            board.layoutSlots (true);
            board.repaint();
        }
    }

    for (auto* slot : board.slots)
        slot->refresh();
    for (auto* knob : { &board.input, &board.lowKeep, &board.gate, &board.mix, &board.output })
        knob->refresh();

    tickMeter (board.inMeter);
    tickMeter (board.outMeter);

    // Shown as limiting only while the limiter is also switched on. shownLimiting holds the last
    // state drawn, so the colour and caption are set only on a change.
    if (const auto limiting = host->isLimiting() && board.limiter.getToggleState(); limiting != board.shownLimiting)
    {
        board.shownLimiting = limiting;
        board.limiter.setColour (juce::TextButton::buttonOnColourId,
                                 (limiting ? stomp::ui::theme::warning : stomp::ui::theme::meter).withAlpha ((juce::uint8) 0xd9));
        const juce::String caption (limiting ? "Limiting" : "Limiter");
        if (board.limiter.getButtonText() != caption)
            board.limiter.setButtonText (caption);
        board.limiter.repaint();
    }

    if (const auto on = host->getValue (rowOn) > 0.5f; on != board.shownOn)
    {
        board.shownOn = on;
        for (auto* slot : board.slots)
            slot->setAlpha (on ? 1.0f : 0.55f);
        board.repaint();
    }

    // Compared as text, so a change too small to alter the one shown decimal repaints nothing.
    if (const auto text = "latency " + juce::String (host->latencyMs(), 1) + " ms"; text != latencyText)
    {
        latencyText = text;
        repaint (latencyArea);
    }

    juce::String name;
    bool modified = false;
    {
        // The lock covers just the two copies; the label is built and set after it is released.
        const juce::ScopedLock sl (processor.sessionLock);
        name = processor.session.boardPreset;
        modified = processor.session.boardPresetModified;
    }
    // The star appears if the session's flag is set or, failing that, if the processor finds the
    // board changed. "no preset" never gets one.
    const auto label = name.isEmpty() ? juce::String ("no preset")
                                      : name + (modified || processor.isBoardPresetChanged() ? " *" : "");
    if (presetLabel.getText() != label)
        presetLabel.setText (label, juce::dontSendNotification);
}

} // namespace zarn::ui
