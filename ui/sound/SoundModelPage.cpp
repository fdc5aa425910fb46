/*
 * Builds a page of lamps and boxes over state that the processor owns, and the card that carries
 * it. A click goes to a processor setter or, for the lock, to the session flag; timerCallback
 * reads the state back and sets the controls without notification, so the mirror cannot set off a
 * choice of its own. The boxes report late, so shownVersion and shownVoicing tell a fresh choice
 * from an old entry. resized stores the three columns, and paint draws the headings and rules from
 * them.
 */
#include "ui/sound/SoundModelPage.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
constexpr int timerMs = 250;

void styleNote (juce::Label& label, float height)
{
    // The clamp keeps a zero or negative height from reaching the font.
    label.setFont (juce::Font (juce::jlimit (0.1f, 10000.0f, height), juce::Font::plain));
    label.setColour (juce::Label::textColourId, style::panelDim);
    label.setJustificationType (juce::Justification::topLeft);
    // Clicks pass through a note to whatever lies behind it.
    label.setInterceptsMouseClicks (false, false);
}

// Unlike a note, a caption goes on receiving the mouse: both captions carry a tooltip, which needs
// the pointer to find them.
void styleCaption (juce::Label& label)
{
    label.setFont (juce::Font (14.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, style::panelDim);
}

/** Alpha is kept in steps of 1/255: anything closer counts as the same. */
void setAlphaIfDifferent (juce::Component& c, float alpha)
{
    // An exact comparison would never match 0.55: it is stored as 140/255, about 0.549, so every
    // tick would set it again. That difference, 0.001, is below half a step, 0.00196.
    if (std::abs (c.getAlpha() - alpha) > 0.5f / 255.0f)
        c.setAlpha (alpha);
}

/** An engraved rule: a 1 px line in `engrave` and a light one beside it
    (below a horizontal rule, right of a vertical one). */
void engravedLine (juce::Graphics& g, juce::Rectangle<int> line, juce::Point<int> lightOffset)
{
    g.setColour (style::engrave);
    g.fillRect (line);
    g.setColour (style::engraveLight);
    g.fillRect (line + lightOffset);
}
} // namespace

//==============================================================================
SoundModelPage::SoundModelPage (KelvaneAudioProcessor& p)
    : processor (p),
      calibration (p)
{
    title.setText ("filter and distortion", juce::dontSendNotification);
    title.setFont (juce::Font (20.0f, juce::Font::bold));
    title.setColour (juce::Label::textColourId, style::panelText);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    lockLamp.setTooltip ("Lit: loading a preset or Init leaves everything on this page as it is (the filter, the distortion and their versions). "
                         "What the knobs cover is never in a preset.");
    lockLamp.onClick = [this]
    { toggleLock(); };
    addAndMakeVisible (lockLamp);

    closeKey.setTooltip ("Close (or Esc). Everything here stays as set.");
    closeKey.onClick = [this]
    {
        // Posted because closing may delete the page, and with it the key whose click is still
        // being handled.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SoundModelPage> (this)]
                                         {
                                             if (auto* page = safe.getComponent(); page != nullptr && page->onClose)
                                             {
                                                 // A copy is called, so the function object outlives
                                                 // the page's own onClose if the call deletes the
                                                 // page.
                                                 const auto close = page->onClose;
                                                 close();
                                             } });
    };
    addAndMakeVisible (closeKey);

    filterOwnLamp.setTooltip ("Kelvane's own filter.");
    filterOwnLamp.onClick = [this]
    {
        processor.setFilter303 (false);
        // Running the mirror here moves the light at once instead of up to 250 ms later.
        timerCallback();
    };
    filter303Lamp.setTooltip ("A diode ladder modelled on the TB-303's circuit, with its envelope; which one is chosen below.");
    filter303Lamp.onClick = [this]
    {
        processor.setFilter303 (true);
        timerCallback();
    };

    filterOwnNote.setText ("Kelvane's own filter", juce::dontSendNotification);
    filter303Note.setText ("modelled on the TB-303's circuit", juce::dontSendNotification);
    versionCaption.setText ("303 filter", juce::dontSendNotification);

    // The item ids are the version numbers that go to the processor and come back from the model,
    // so they must not be renumbered when the list is reordered. None may be 0, which a ComboBox
    // uses for "nothing selected".
    versionBox.addItem ("TB-03, env mod from none (1.1.1)", 4);
    versionBox.addItem ("TB-03, knobs as on a TB-03", 3);
    versionBox.addItem ("TB-03, 1.1.0's knobs", 2);
    versionBox.addItem ("the first 303 filter (1.1.0)", 1);
    const juce::String versionTip ("Which 303 filter. Choosing one switches the filter to 303.");
    versionBox.setTooltip (versionTip);
    versionCaption.setTooltip (versionTip);
    versionBox.onChange = [this]
    { versionChosen(); };

    versionHelp.setText ("env mod from none: the TB-03's filter, env mod down to nothing, decay up to a sustain.\n"
                         "knobs as on a TB-03: its knobs' own ranges.\n"
                         "1.1.0's knobs: the same filter on 1.1.0's ranges.\n"
                         "the first 303 filter: 1.1.0's, fuller bass with resonance.",
                         juce::dontSendNotification);

    distortionOwnLamp.setTooltip ("Kelvane's own distortion, before or after the filter (the effects' pre filter key).");
    distortionOwnLamp.onClick = [this]
    {
        processor.setDistortion303 (false);
        timerCallback();
    };
    distortion303Lamp.setTooltip ("As a pedal after a 303: always after the filter, the whole sound into one clipper, its level not evened out.");
    distortion303Lamp.onClick = [this]
    {
        processor.setDistortion303 (true);
        timerCallback();
    };

    distortionOwnNote.setText ("Kelvane's own, before or after the filter", juce::dontSendNotification);
    distortion303Note.setText ("as a pedal after the filter", juce::dontSendNotification);
    voicingCaption.setText ("voicing", juce::dontSendNotification);

    // As with the versions, each id is the voicing value itself.
    voicingBox.addItem ("highs into the clipper", 2);
    voicingBox.addItem ("1.1.0's", 1);
    const juce::String voicingTip ("How the distortion meets the sound.");
    voicingBox.setTooltip (voicingTip);
    voicingCaption.setTooltip (voicingTip);
    voicingBox.onChange = [this]
    { voicingChosen(); };

    voicingHelp.setText ("Highs into the clipper: the top is pushed into the distortion and taken back out after it, so it grows as the filter opens (1.1.1).\n"
                         "1.1.0's: saturates more than it distorts with the filter open.",
                         juce::dontSendNotification);

    for (auto* note : { &filterOwnNote, &filter303Note, &distortionOwnNote, &distortion303Note })
        styleNote (*note, 13.0f);
    styleNote (versionHelp, 12.5f);
    styleNote (voicingHelp, 12.5f);
    styleCaption (versionCaption);
    styleCaption (voicingCaption);

    for (auto* c : std::initializer_list<juce::Component*> { &filterOwnLamp, &filter303Lamp, &filterOwnNote, &filter303Note, &versionCaption, &versionBox, &versionHelp, &calibration, &distortionOwnLamp, &distortion303Lamp, &distortionOwnNote, &distortion303Note, &voicingCaption, &voicingBox, &voicingHelp })
        addAndMakeVisible (c);

    // The lamps only ask; their light comes from the mirror.
    for (auto* lamp : { &lockLamp, &filterOwnLamp, &filter303Lamp, &distortionOwnLamp, &distortion303Lamp })
        lamp->setClickingTogglesState (false);
    // These controls refuse the keyboard focus, so that using them leaves it with the component
    // that has it, such as the overlay, which asks for it.
    for (auto* c : std::initializer_list<juce::Component*> { &closeKey, &versionBox, &voicingBox })
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
    }

    // The first run fills the lamps and boxes before the page is shown; the timer only follows
    // later changes.
    timerCallback();
    startTimer (timerMs);
}

SoundModelPage::~SoundModelPage()
{
    // A tick touches the lamps and boxes, so the timer stops before they are destroyed.
    stopTimer();
}

// Runs from the box's onChange. It records the entry as acted on, then passes it to the processor
// unless that version is already in force with the 303 filter on.
void SoundModelPage::versionChosen()
{
    const auto id = versionBox.getSelectedId();
    if (id < 1)
        return;
    // Recorded even when the early return below is taken. Otherwise box and shownVersion would
    // stay different, and the mirror would stop following the model.
    shownVersion = id;

    const auto& model = *processor.soundModel;
    if (id == model.filter303Version.load() && model.filter303.load())
        return;

    // Choosing a version always switches the filter to 303.
    processor.setFilter303Version (id);
    // Switched on after the version is set, so the 303 filter comes in with the chosen version
    // already in place.
    processor.setFilter303 (true);
    timerCallback();
}

// Unlike a version, a voicing leaves the choice between the two distortions alone. No lamp
// changes, so the mirror is not run here.
void SoundModelPage::voicingChosen()
{
    const auto id = voicingBox.getSelectedId();
    if (id < 1)
        return;
    shownVoicing = id;
    if (id != processor.soundModel->distortionVoicing.load())
        processor.setDistortionVoicing (id);
}

// Flips the session's lock flag, reports a user change to hostDirty, and lets the mirror light the
// lamp from the flag.
void SoundModelPage::toggleLock()
{
    bool locked;
    {
        const juce::ScopedLock sl (processor.sessionLock);
        locked = processor.session.modelLocked;
    }
    {
        const juce::ScopedLock sl (processor.sessionLock);
        processor.session.modelLocked = ! locked;
    }
    processor.hostDirty.userChange();
    timerCallback();
}

void SoundModelPage::timerCallback()
{
    const auto& model = *processor.soundModel;
    // Each flag is read once and used for both lamps of its pair, so exactly one of the two is lit
    // even if the flag changes during the tick.
    const auto filter303 = model.filter303.load();
    const auto distortion303 = model.distortion303.load();

    filterOwnLamp.setToggleState (! filter303, juce::dontSendNotification);
    filter303Lamp.setToggleState (filter303, juce::dontSendNotification);
    distortionOwnLamp.setToggleState (! distortion303, juce::dontSendNotification);
    distortion303Lamp.setToggleState (distortion303, juce::dontSendNotification);

    bool locked;
    {
        // The lock is held just long enough to copy the flag; the lamp is set after it is
        // released.
        const juce::ScopedLock sl (processor.sessionLock);
        locked = processor.session.modelLocked;
    }
    lockLamp.setToggleState (locked, juce::dontSendNotification);

    // With 4 shown, a user picking 2 makes the box read 2 while shownVersion is still 4, so the
    // tick leaves the box alone until versionChosen has run. On the first run both are 0, and the
    // box takes the model's version.
    if (versionBox.getSelectedId() == shownVersion)
    {
        shownVersion = model.filter303Version.load();
        // A notification here would end in versionChosen, which can switch the filter to 303
        // without the user asking.
        versionBox.setSelectedId (shownVersion, juce::dontSendNotification);
    }
    if (voicingBox.getSelectedId() == shownVoicing)
    {
        shownVoicing = model.distortionVoicing.load();
        voicingBox.setSelectedId (shownVoicing, juce::dontSendNotification);
    }

    // Dimmed, the version still works: choosing one switches to 303.
    const auto alpha = filter303 ? 1.0f : 0.55f;
    for (auto* c : std::initializer_list<juce::Component*> { &versionCaption, &versionBox, &versionHelp })
        setAlphaIfDifferent (*c, alpha);
}

//==============================================================================
void SoundModelPage::layoutSide (juce::Rectangle<int> column, LampButton& lampA, juce::Label& noteA, LampButton& lampB, juce::Label& noteB, juce::Label& caption, juce::ComboBox& box, juce::Label& help)
{
    // Stacks one side column from the top down: lamp and note twice, then caption, box and help.
    // The first 34 px are left to the heading and its rule, which paint draws.
    const auto x = column.getX(), w = column.getWidth();
    auto y = column.getY() + 34;
    const auto bottom = column.getBottom();
    const auto take = [&] (int want)
    {
        // Each row gets what is left, down to 0, so a short column squeezes its last rows to
        // nothing instead of running past the bottom.
        const auto height = juce::jlimit (0, juce::jmax (bottom - y, 0), want);
        const auto top = y;
        y += height;
        return std::pair { top, height };
    };

    auto [aY, aH] = take (22);
    lampA.setBounds (x + 10, aY, lampA.inlineWidth(), aH);
    auto [naY, naH] = take (20);
    noteA.setBounds (x + 40, naY, juce::jmax (w - 40, 0), naH);
    take (14);
    auto [bY, bH] = take (22);
    lampB.setBounds (x + 10, bY, lampB.inlineWidth(), bH);
    auto [nbY, nbH] = take (20);
    noteB.setBounds (x + 40, nbY, juce::jmax (w - 40, 0), nbH);
    take (18);
    auto [cY, cH] = take (22);
    caption.setBounds (x + 10, cY, juce::jmax (w - 10, 0), cH);
    auto [boxY, boxH] = take (30);
    box.setBounds (x + 10, boxY, juce::jmax (w - 16, 0), boxH);
    take (8);
    // The rows and gaps above use 176 px, so the help starts 210 px below the column's top and
    // takes the rest. In a 290 px column that is 80 px.
    help.setBounds (x + 10, y, juce::jmax (w - 10, 0), juce::jmax (bottom - y, 0));
}

void SoundModelPage::resized()
{
    const auto W = getWidth(), H = getHeight();

    const auto hdr = juce::jmin (H, 48);
    const auto rowH = juce::jmax (hdr - 20, 0);
    // The header is filled from the right, and right stays equal to 16 + rem throughout: whatever
    // is taken from one is taken from the other.
    auto rem = juce::jmax (W - 32, 0);
    auto right = 16 + rem;

    const auto closeW = juce::jmin (rem, 28);
    right -= closeW;
    rem -= closeW;
    closeKey.setBounds (right, 10, closeW, rowH);
    const auto gap = juce::jmin (rem, 10);
    right -= gap;
    rem -= gap;

    // The lamp may use at most half of what remains, so its long text cannot push the title out.
    const auto lampW = juce::jmin (rem / 2, lockLamp.inlineWidth());
    right -= lampW;
    rem -= lampW;
    lockLamp.setBounds (right, 10 + (rowH - 22) / 2, lampW, 22);
    // The title starts 4 px left of the 16 px margin and is 4 px wider than rem, so it ends
    // exactly where the lamp begins.
    title.setBounds (12, 10, rem + 4, rowH);

    const auto cw = juce::jmax (W - 40, 0);
    const auto ch = juce::jmax (H - hdr - 20, 0);
    const auto top = hdr + 4;
    // The middle column is 420 px wide up to a cw of 1012, then takes all the growth until it
    // reaches 600 at 1192. Over that range each side stays at 260, as (1012 - 420 - 72) / 2 and
    // (1192 - 600 - 72) / 2 both show. Beyond it the sides grow instead. The 72 is the two 36 px
    // gaps.
    const auto calW = cw < 1012 ? 420 : juce::jmin (cw, 1192) - 592;
    const auto side = (cw - calW - 72) / 2;

    auto x = 20;
    auto rest = cw;
    const auto column = [&] (int want)
    {
        // On a narrow page side goes negative; the clamp turns that into an empty column and keeps
        // later ones within the remaining width.
        const auto width = juce::jlimit (0, juce::jmax (rest, 0), want);
        const juce::Rectangle<int> r (x, top, width, ch);
        x += width;
        rest -= width;
        return r;
    };
    filterColumn = column (side);
    column (36);
    calibrationColumn = column (calW);
    column (36);
    // The last column takes the remainder, so a pixel lost in halving an odd width ends up here.
    distortionColumn = column (rest);

    layoutSide (filterColumn, filterOwnLamp, filterOwnNote, filter303Lamp, filter303Note, versionCaption, versionBox, versionHelp);
    layoutSide (distortionColumn, distortionOwnLamp, distortionOwnNote, distortion303Lamp, distortion303Note, voicingCaption, voicingBox, voicingHelp);
    calibration.setBounds (calibrationColumn.getX(), calibrationColumn.getY() + 34, calibrationColumn.getWidth(), juce::jmax (calibrationColumn.getHeight() - 34, 0));
}

void SoundModelPage::paint (juce::Graphics& g)
{
    const std::pair<juce::Rectangle<int>, const char*> headings[] = {
        { filterColumn, "filter" },
        { calibrationColumn, "what the knobs cover" },
        { distortionColumn, "distortion" },
    };

    for (const auto& [column, heading] : headings)
    {
        g.setColour (style::inkOn (*this, style::panelDim));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (heading, column.getX(), column.getY(), column.getWidth(), 18, juce::Justification::centred, true);

        engravedLine (g, { column.getX(), column.getY() + 22, column.getWidth(), 1 }, { 0, 1 });
    }

    // Each upright rule stands in the middle of a 36 px gap. With columns at 20 to 280 and 316 to
    // 736, the first is at 298.
    for (const auto x : { (filterColumn.getRight() + calibrationColumn.getX()) / 2, (calibrationColumn.getRight() + distortionColumn.getX()) / 2 })
        engravedLine (g, { x, filterColumn.getY(), 1, filterColumn.getHeight() }, { 1, 0 });
}

//==============================================================================
SoundModelOverlay::SoundModelOverlay (KelvaneAudioProcessor& processor)
    : page (processor)
{
    // The page knows nothing of the overlay: its close key reaches requestClose through this
    // callback alone.
    page.onClose = [this]
    { requestClose(); };
    addAndMakeVisible (page);
    setWantsKeyboardFocus (true);
}

SoundModelOverlay::~SoundModelOverlay() = default;

void SoundModelOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The card keeps 12 px at the sides and 8 px above, and stops growing at 374 - 16 = 358 px.
    // The inner jmax keeps the height from going negative: an overlay 10 px high gives 16 - 16 =
    // 0.
    panel = { 12, 8, juce::jmax (w - 24, 0), juce::jmax (juce::jmin (h, 374), 16) - 16 };
    page.setBounds (panel);
}
