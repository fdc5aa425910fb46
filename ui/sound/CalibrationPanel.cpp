/*
 * Turns six sliders into edits of the processor's filter calibration and keeps them in step with
 * it. One index, 0-5, picks the slider settings, the struct field (fieldOf) and the slider
 * (sliderFor), so those three orders must agree. An edit goes from a slider callback to apply,
 * which copies the processor's calibration, changes one field, hands the result back and re-reads
 * it through fromProcessor. The timer compares the processor with `shown` and calls the same
 * fromProcessor when they differ. sessionLock is held just long enough to copy the calibration,
 * not while widgets are updated.
 */
#include "ui/sound/CalibrationPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypedValue.h"
#include "ui/sound/CalibrationMenu.h"

#include <cmath>

namespace style = zarn::ui::style;

namespace zarn::ui::calibrationtext
{
// The limit is 999.5 because rounding to whole hertz would first give 1000 there: 999.4 reads "999
// Hz", 999.5 reads "1 kHz", and "1000 Hz" does not appear.
juce::String hzText (double hz)
{
    if (hz >= 999.5)
    {
        // Two decimals, then trailing zeros and a bare point are dropped: 2500 goes from "2.50" to
        // "2.5", and 20000 from "20.00" over "20." to "20". The point stops the loop before it
        // reaches the zero of 20. Finer detail is rounded away: 1234 reads "1.23 kHz".
        auto text = juce::String (hz / 1000.0, 2);
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
        return text + " kHz";
    }
    // Halves to the even number, as the value box has always shown them.
    return juce::String ((int) std::nearbyint (hz)) + " Hz";
}

std::optional<double> hzValue (const juce::String& text)
{
    const auto value = zarn::ui::typed::leadingNumber (text);
    // A frequency is above 0 Hz: "-3000" is no value, not the lowest one.
    if (! value.has_value() || *value <= 0.0)
        return std::nullopt;
    // The "k" counts anywhere in the text and in either case. No upper limit is applied here.
    return text.containsIgnoreCase ("k") ? *value * 1000.0 : *value;
}

std::optional<double> octValue (const juce::String& text)
{
    const auto value = zarn::ui::typed::leadingNumber (text);
    // Unlike a frequency, 0 is a real value here: the octave sliders start at it.
    if (! value.has_value() || *value < 0.0)
        return std::nullopt;
    return value;
}

juce::String octText (double octaves)
{
    // One decimal is enough for the sliders' 0.1 octave step.
    return juce::String (octaves, 1) + " oct";
}
} // namespace zarn::ui::calibrationtext

namespace
{
namespace text = zarn::ui::calibrationtext;

constexpr int timerMs = 250;
// Compared with the shown calibration only to add "(factory default)" to the presets key; nothing
// here applies these values.
const zarn::Calibration builtInDefault { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };

struct SliderSettings
{
    double minimum, maximum, step, midPoint; // midPoint 0: linear
    bool hertz;
    const char* tooltip;
};

// Fields in the order of CalibrationPanel::apply.
const SliderSettings sliderSettings[6] = {
    { 20.0, 2000.0, 5.0, 200.0, true, "Where the cutoff knob's travel starts (the knob at 0)." },
    { 500.0, 20000.0, 50.0, 3000.0, true, "Where the cutoff knob's travel ends (the knob at 10)." },
    { 0.0, 8.0, 0.1, 0.0, false, "How far the envelope opens the filter with env mod at 0, in octaves." },
    { 0.0, 8.0, 0.1, 0.0, false, "How far the envelope opens the filter with env mod at 10, in octaves." },
    { 0.0, 4.0, 0.1, 0.0, false, "How much further an accented note opens the filter with accent at 0, in octaves." },
    { 0.0, 4.0, 0.1, 0.0, false, "How much further an accented note opens the filter with accent at 10, in octaves." },
};

// Gives a reference into c, so a caller can write the field through it. An index outside 0-4 falls
// to accentHighOct, so callers must keep to 0-5.
float& fieldOf (zarn::Calibration& c, int index)
{
    switch (index)
    {
        case 0:
            return c.cutoffLowHz;
        case 1:
            return c.cutoffHighHz;
        case 2:
            return c.envLowOct;
        case 3:
            return c.envHighOct;
        case 4:
            return c.accentLowOct;
        default:
            return c.accentHighOct;
    }
}

/** The edited field held against its partner: a low cutoff at most 90 % of
    the high one, a low octave range at most its high. Only the edited field
    moves. */
void holdAgainstPartner (zarn::Calibration& c, int index)
{
    switch (index)
    {
        // With the high at 1500, a low of 2000 becomes 1350. In case 1, a high of 500 against a
        // low of 1000 becomes 1111.1, which lies between that slider's 50 Hz steps.
        case 0:
            c.cutoffLowHz = juce::jmin (c.cutoffLowHz, 0.9f * c.cutoffHighHz);
            break;
        case 1:
            c.cutoffHighHz = juce::jmax (c.cutoffHighHz, c.cutoffLowHz / 0.9f);
            break;
        // The octave pairs need no gap: a low equal to its high passes unchanged.
        case 2:
            c.envLowOct = juce::jmin (c.envLowOct, c.envHighOct);
            break;
        case 3:
            c.envHighOct = juce::jmax (c.envHighOct, c.envLowOct);
            break;
        case 4:
            c.accentLowOct = juce::jmin (c.accentLowOct, c.accentHighOct);
            break;
        default:
            c.accentHighOct = juce::jmax (c.accentHighOct, c.accentLowOct);
            break;
    }
}

// Takes a copy because fieldOf needs a calibration it may write to; this way const ones can be
// read as well.
float valueOf (zarn::Calibration c, int index)
{
    return fieldOf (c, index);
}

/** Value by value, exactly: the store's equality allows a small tolerance,
    and the rows must show any change at all. */
bool sameValues (const zarn::Calibration& a, const zarn::Calibration& b)
{
    for (int i = 0; i < 6; ++i)
        if (valueOf (a, i) != valueOf (b, i))
            return false;
    return true;
}

void styleLabel (juce::Label& label, juce::Colour colour, float height)
{
    label.setFont (juce::Font (height, juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}
} // namespace

//==============================================================================
CalibrationPanel::Row::Row()
{
    for (auto* slider : { &low, &high })
    {
        slider->setSliderStyle (juce::Slider::IncDecButtons);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 28);
    }
}

CalibrationPanel::CalibrationPanel (KelvaneAudioProcessor& p)
    : processor (p)
{
    const char* names[] = { "cutoff", "env mod", "accent" };
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = rows[r];
        row.name.setText (names[r], juce::dontSendNotification);
        row.lowCaption.setText ("low", juce::dontSendNotification);
        row.highCaption.setText ("high", juce::dontSendNotification);
        for (auto* label : { &row.name, &row.lowCaption, &row.highCaption })
        {
            styleLabel (*label, style::panelText, 14.0f);
            addAndMakeVisible (*label);
        }
    }

    for (int index = 0; index < 6; ++index)
    {
        const auto& s = sliderSettings[index];
        auto& slider = sliderFor (index);
        // The range has to be set before the skew, which is worked out from it: 20 to 2000 with
        // 200 in the middle gives ln 0.5 / ln (180 / 1980), about 0.29.
        slider.setRange (s.minimum, s.maximum, s.step);
        if (s.midPoint > 0.0)
            slider.setSkewFactorFromMidPoint (s.midPoint);

        // Text that gives no value ("abc", "nan", "kilo", "-3000") changes
        // nothing, and so saves nothing.
        if (s.hertz)
        {
            slider.textFromValueFunction = [] (double v)
            { return text::hzText (v); };
            zarn::ui::typed::readTypedText (slider, text::hzValue);
        }
        else
        {
            slider.textFromValueFunction = [] (double v)
            { return text::octText (v); };
            zarn::ui::typed::readTypedText (slider, text::octValue);
        }

        // Changes of style or colour can make the slider build its - and + buttons anew, so the
        // loop that takes the focus from its children comes after them.
        slider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 28);
        slider.setTextBoxIsEditable (true);
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::black);
        slider.setColour (juce::Slider::textBoxTextColourId, style::lcdText);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::black);
        slider.setWantsKeyboardFocus (false);
        // Passes commit as false, since this runs for each step of a drag; apply looks at the
        // mouse buttons to tell a drag from a finished edit.
        slider.onValueChange = [this, index]
        {
            if (! updating)
                apply (false, index);
        };
        slider.onDragEnd = [this, index]
        { apply (true, index); };
        // The box still holds text made before the functions above were set, and setting a value
        // the slider already has would not refresh it.
        slider.updateText();
        slider.setTooltip (s.tooltip);
        // The - and + keys are the slider's own children: they keep no focus
        // either, so Return and Space still reach the page and the window.
        for (auto* child : slider.getChildren())
            if (auto* key = dynamic_cast<juce::Button*> (child))
                key->setWantsKeyboardFocus (false);
        addAndMakeVisible (slider);
    }

    presetCaption.setText ("preset", juce::dontSendNotification);
    styleLabel (presetCaption, style::panelDim, 14.0f);
    addAndMakeVisible (presetCaption);

    hint.setText ("What the cutoff, env mod and accent knobs cover, end to end, for both filters (with the 303 filter, TB-303 is the model as it is). "
                  "Click - or +, drag them up or down, or click a value to type one.\n"
                  "New instances start with what is set here; saved projects keep theirs. Not in sound presets.",
                  juce::dontSendNotification);
    styleLabel (hint, style::panelDim, 13.0f);
    hint.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (hint);

    presetsKey.setTooltip ("Calibration presets: the factory ones and your own; delete one of yours, or show their folder.");
    presetsKey.onClick = [this]
    { showPresetsMenu(); };
    saveKey.setTooltip ("Save these values as a calibration preset of your own.");
    saveKey.onClick = [this]
    { zarn::ui::calibrationmenu::saveAs (saveKey, processor); };
    for (auto* key : { &presetsKey, &saveKey })
    {
        key->setWantsKeyboardFocus (false);
        addAndMakeVisible (*key);
    }

    // Fills the rows and `shown` before the timer starts, so the panel is right from its first
    // paint.
    fromProcessor();
    setSize (600, 250);
    startTimer (timerMs);
}

CalibrationPanel::~CalibrationPanel()
{
    // Stopped here, while the rows and keys that the callback touches still exist.
    stopTimer();
}

juce::Slider& CalibrationPanel::sliderFor (int index) noexcept
{
    // Two fields to a row, the even index on the left: index 3 gives row 1 and its high slider,
    // env high.
    auto& row = rows[(size_t) juce::jlimit (0, 2, index / 2)];
    return index % 2 == 0 ? row.low : row.high;
}

void CalibrationPanel::fromProcessor()
{
    {
        const juce::ScopedLock sl (processor.sessionLock);
        shown = processor.session.calibration;
    }

    // The old flag is put back at the end, not simply cleared, so a call made while it is already
    // set does not lower it early.
    const auto wasUpdating = updating;
    updating = true;
    // A slider may round a value to its step or hold it to its range. `shown` keeps the exact
    // value, and the timer compares that, so such a row does not cause a refresh at each tick.
    for (int index = 0; index < 6; ++index)
        sliderFor (index).setValue ((double) valueOf (shown, index), juce::dontSendNotification);

    // An empty name means that the values match no named calibration.
    auto name = zarn::calibration::nameOf (shown);
    if (name.isEmpty())
        name = "your own values";
    else if (name == "Kelvane" && shown == builtInDefault)
        name += " (factory default)";
    name += "  v";
    if (presetsKey.getButtonText() != name)
        presetsKey.setButtonText (name);

    updating = wasUpdating;
}

void CalibrationPanel::apply (bool commit, int index)
{
    // Only the edited value changes: the others stay as the processor has
    // them, even where a row shows them held to its range.
    zarn::Calibration cal;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        cal = processor.session.calibration;
    }
    // The slider's value is written into the fresh copy first, then held against the partner as
    // the processor has it, not as the partner's row shows it.
    fieldOf (cal, index) = (float) sliderFor (index).getValue();
    holdAgainstPartner (cal, index);

    // A calibration that reports a problem is not handed to the processor.
    if (cal.problem().isNotEmpty())
        return;

    // A drag applies every step without saving; its end, a typed value or a
    // click on - or + saves it as the default too.
    auto buttonDown = false;
    // The check covers all six sliders and, through the true argument, their child buttons. With
    // commit false and a button held, the value is applied unsaved; with none held, as after
    // typing, it is saved.
    for (int i = 0; i < 6; ++i)
        buttonDown = buttonDown || sliderFor (i).isMouseButtonDown (true);

    (void) processor.setCalibration (cal, commit || ! buttonDown);
    // Brings the row to the value as held: a low typed past its partner jumps back to the limit at
    // once, and `shown` is already current at the next tick.
    fromProcessor();
}

void CalibrationPanel::timerCallback()
{
    zarn::Calibration now;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        now = processor.session.calibration;
    }
    if (! sameValues (now, shown))
        fromProcessor();
}

void CalibrationPanel::showPresetsMenu()
{
    // The menu answers after this method has returned, so the list is shared: the copy in the
    // callback keeps it alive until then.
    auto actions = std::make_shared<std::vector<std::function<void()>>>();
    juce::PopupMenu menu;
    zarn::ui::calibrationmenu::addItems (menu, 1, actions, processor, presetsKey);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsKey),
                        [actions] (int id)
                        {
                            // Item ids start at 1 and list positions at 0, so id 1 runs the first
                            // action. Closing the menu without a choice gives 0 and does nothing.
                            if (id >= 1 && id <= (int) actions->size())
                                (*actions)[(size_t) id - 1]();
                        });
}

void CalibrationPanel::resized()
{
    const auto W = getWidth();
    // Below 162 wide this turns negative, which place treats as no width.
    const auto s = juce::jmin ((W - 112 - 50) / 2, 190);

    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = rows[r];
        const auto y = (int) r * 42;
        auto x = 0;
        auto rest = W;
        const auto place = [&] (juce::Component* c, int want)
        {
            // A cell gets at most what is left of the row, so nothing passes the right edge: at a
            // width of 500, s is 169 and the last slider takes the remaining 165.
            const auto width = juce::jlimit (0, juce::jmax (rest, 0), want);
            if (c != nullptr)
                c->setBounds (x, y, width, 32);
            x += width;
            rest -= width;
        };
        place (&row.name, 76);
        place (&row.lowCaption, 36);
        place (&row.low, s);
        place (nullptr, 14);
        place (&row.highCaption, 40);
        place (&row.high, s);
    }

    presetCaption.setBounds (0, 130, juce::jmin (W, 76), 32);
    // At 600 wide the save key takes 480 to 600 and the presets key 76 to 468, leaving a 12 pixel
    // gap. As the panel narrows, the presets key shrinks first.
    const auto saveWidth = juce::jlimit (0, juce::jmax (W - 76, 0), 120);
    saveKey.setBounds (W - saveWidth, 130, saveWidth, 32);
    presetsKey.setBounds (76, 130, juce::jmax (W - saveWidth - 12 - 76, 0), 32);
    hint.setBounds (0, 174, W, juce::jmax (getHeight() - 174, 0));
}
