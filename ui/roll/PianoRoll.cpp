// The roll's construction, the page's feeding, the row model and geometry,
// the cursors and the Alt hints of the key column.

#include "ui/roll/PianoRoll.h"

#include "state/PlatformWords.h"
#include "ui/kit/Style.h"

namespace
{
namespace domain = zarn::domain;
namespace style = zarn::ui::style;

constexpr auto keyColumn = (float) zarn::ui::columns::keyColumn;

/** Keys are drawn from x 6 to 60; hover and the Alt zones end at 64. */
constexpr float keyZoneRight = 64.0f;

/** The Alt hint of a key the pointer left stays this long, then fades. */
constexpr double lingerHoldMs = 450.0;
// Counted from the end of the hold, so a hint is gone 800 ms after the pointer left its key.
constexpr double lingerFadeMs = 350.0;
constexpr int lingerTickMs = 33;

} // namespace

// The spans are computed from the member `pattern`, so `pattern` must stay declared before `spans`
// in the class, since members are initialised in declaration order.
PianoRoll::PianoRoll (KelvaneAudioProcessor& p)
    : processor (p),
      pattern (p.getPattern()),
      spans (domain::noteSpans (pattern))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // Geometry such as degreeAt indexes `rows` without testing for an empty list, so the list is
    // filled before an event can reach the roll.
    rebuildRows();

    altMode->addChangeListener (this);

    // A click only calls the hook and does not flip the key's own lit state, so that state has to
    // be set from outside once the fold has really changed.
    foldKey.setClickingTogglesState (false);
    // Neither Tab nor a click moves the keyboard focus to the key, so the roll's shortcuts keep
    // working after a click on it.
    foldKey.setWantsKeyboardFocus (false);
    foldKey.setMouseClickGrabsKeyboardFocus (false);
    foldKey.setColour (juce::TextButton::buttonOnColourId, style::lampOn);
    foldKey.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    foldKey.setTooltip ("F: fold to scale (the same switch as in the tools). On: only the scale's notes have rows, taller.");
    foldKey.onClick = [this]
    {
        if (onFoldClicked)
            onFoldClicked();
    };
    addAndMakeVisible (foldKey);
}

PianoRoll::~PianoRoll()
{
    // A drag cut short by a closing page keeps what it did, as one step.
    processor.endGesture (gesture);
    lingerTimer.stopTimer();
    // The Alt state is shared and can outlive this roll, so it must not keep a pointer to it.
    altMode->removeChangeListener (this);
}

//==============================================================================
// Rows

void PianoRoll::rebuildRows()
{
    // Rows are stored from top to bottom, so index 0 is the highest row shown. Row 12 uses bit 0
    // through n % 12 and folds together with the root. With mask 0xAB5 the folded list is 12, 11,
    // 9, 7, 5, 4, 2, 0.
    rows.clear();
    for (int n = 12; n >= 0; --n)
        if (! fold || ((static_cast<unsigned> (scale.mask) >> static_cast<unsigned> (n % 12)) & 1u) != 0)
            rows.push_back (n);

    // A mask without any of its twelve low bits would leave no rows; all 13 are shown instead,
    // which keeps the list non-empty for degreeAt.
    if (rows.empty())
        for (int n = 12; n >= 0; --n)
            rows.push_back (n);
}

// The band of the span's first step decides for the whole note. With root 0, pitch 24 sits on row
// 12 in band 1 but on row 0 in band 2; pitch 31 in band 2 gives 31 - 24 = 7. A pitch outside its
// band is clamped to the nearest edge row.
int PianoRoll::rowOf (const domain::NoteSpan& span, const std::array<int, 16>& bands) const
{
    const int band = bands[(size_t) juce::jlimit (0, 15, span.first)];
    const int row = juce::jmin (span.pitch & 0x7F, 48) - 12 * band - scale.root;
    return juce::jlimit (0, 12, row);
}

// Counts the notes whose row the fold has taken away, leaving out spans that start on a tie. It
// reads the pattern, spans, bands, scale and rows, so it has to run after those are up to date.
void PianoRoll::countHidden()
{
    const auto bands = domain::effectiveBands (pattern, stepOctaves, scale.root);
    int count = 0;
    for (const auto& span : spans)
        if (! span.startsOnTie && std::find (rows.begin(), rows.end(), rowOf (span, bands)) == rows.end())
            ++count;

    // The count decides whether the banner shows, and with it the header height and every row's
    // position, so a change needs a new layout and a full repaint.
    if (count == hiddenCount)
        return;

    hiddenCount = count;
    resized();
    repaint();
}

void PianoRoll::resized()
{
    // The 16 px shift equals the banner's height.
    foldKey.setBounds (6, hiddenCount > 0 ? 20 : 4, 20, 18);
}

//==============================================================================
// Geometry

bool PianoRoll::pointerGeometryUsable() const noexcept
{
    return columnWidth() > 0.0f && rowHeight() > 0.0f;
}

// Returns an empty rectangle for a note on a folded row, which callers rely on to skip it. A span
// over steps 4 to 6 is three columns wide.
juce::Rectangle<float> PianoRoll::spanBounds (const domain::NoteSpan& span) const
{
    const auto bands = domain::effectiveBands (pattern, stepOctaves, scale.root);
    const auto it = std::find (rows.begin(), rows.end(), rowOf (span, bands));
    if (it == rows.end())
        return {};

    const auto index = (int) std::distance (rows.begin(), it);
    return { columnX (span.first), rowTop (index), (float) (span.last - span.first + 1) * columnWidth(), rowHeight() };
}

// Returns the row's semitone value, not its index, and clamps a y outside the grid to the first or
// last row. With a 26 px header and 20 px rows, y 70 gives index 2, which is row 10 when unfolded.
int PianoRoll::degreeAt (float y) const
{
    const auto h = rowHeight();
    const auto last = (int) rows.size() - 1;
    const auto i = h > 0.0f ? (int) std::floor ((y - headerHeight()) / h) : 0;
    return rows[(size_t) juce::jlimit (0, last, i)];
}

// The pointer returned points into `spans` and is valid only until that vector is next changed.
const domain::NoteSpan* PianoRoll::spanUnder (juce::Point<float> p, bool& onRightEdge) const
{
    onRightEdge = false;
    const auto header = headerHeight();
    if (p.x < keyColumn || p.y < header || p.x >= keyColumn + gridWidth() || p.y >= header + gridHeight())
        return nullptr;

    for (const auto& span : spans)
    {
        const auto b = spanBounds (span);
        if (b.getWidth() > 0.0f && b.getHeight() > 0.0f && b.contains (p))
        {
            // The resize zone is 35% of the note's width but at most 8 px: 5.6 px on a 16 px note,
            // 8 px on a 40 px one. Short notes thus keep room for grabbing them to move.
            onRightEdge = p.x > b.getRight() - juce::jmin (0.35f * b.getWidth(), 8.0f);
            return &span;
        }
    }
    return nullptr;
}

const domain::NoteSpan* PianoRoll::spanHit (juce::Point<float> p) const
{
    for (const auto& span : spans)
        if (spanBounds (span).contains (p))
            return &span;
    return nullptr;
}

PianoRoll::KeyAction PianoRoll::keyActionAt (juce::Point<float> p, int& row) const
{
    row = -1;
    const auto header = headerHeight();
    if (p.x >= keyZoneRight || p.y < header || p.y >= header + gridHeight())
        return KeyAction::none;

    // From here `row` stays set even when no pill is hit, so a caller can tell "on a key, between
    // pills" from "off the keys", where it is -1.
    row = degreeAt (p.y);

    const auto h = rowHeight();
    const auto index = (int) std::distance (rows.begin(), std::find (rows.begin(), rows.end(), row));
    const auto top = rowTop (index) + 2.0f;
    // The pills are inset 2 px at the top and bottom of the row; a row of 4 px or less has no pill
    // zone.
    if (p.y < top || p.y >= top + juce::jmax (h - 4.0f, 0.0f))
        return KeyAction::none;

    if (p.x >= 7.0f && p.x < 23.0f)
        return KeyAction::clear;
    if (p.x >= 25.0f && p.x < 41.0f)
        return KeyAction::fill;
    if (p.x >= 43.0f && p.x < 59.0f)
        return KeyAction::paint;
    return KeyAction::none;
}

// The bounds test drops notes the fold hides, so a row command built on this list leaves them
// alone.
std::vector<int> PianoRoll::startsOnRow (int row) const
{
    const auto bands = domain::effectiveBands (pattern, stepOctaves, scale.root);
    std::vector<int> firsts;
    for (const auto& span : spans)
        if (! span.startsOnTie && ! spanBounds (span).isEmpty() && rowOf (span, bands) == row)
            firsts.push_back (span.first);
    return firsts;
}

juce::String PianoRoll::rowName (int row) const
{
    auto name = zarn::ui::roll::pitchClassName (scale.root + row);
    if (row == 12)
        name << " (top row)";
    else if (row == 0)
        name << " (bottom row)";
    return name;
}

//==============================================================================
// Cursors and the Alt hints

void PianoRoll::mouseMove (const juce::MouseEvent& e)
{
    if (! pointerGeometryUsable())
        return;

    bool onRightEdge = false;
    const auto* span = spanUnder (e.position, onRightEdge);

    updateKeyHover (e.position);

    if (e.position.x < keyColumn || e.position.y < headerHeight())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (span != nullptr)
        setMouseCursor (onRightEdge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void PianoRoll::mouseExit (const juce::MouseEvent&)
{
    // A point outside all key zones sends the exit through the normal hover path, so the hint can
    // linger as it does after a move off the keys.
    updateKeyHover ({ -100.0f, -100.0f });
}

// Does nothing for a row that a fold has removed since it was hovered. The strip reaches 3 px
// beyond the row on both sides.
void PianoRoll::repaintKeyStrip (int row)
{
    const auto it = std::find (rows.begin(), rows.end(), row);
    if (it == rows.end())
        return;

    const auto top = rowTop ((int) std::distance (rows.begin(), it));
    const auto strip = juce::Rectangle<float>::leftTopRightBottom (2.0f, top - 3.0f, juce::jmin ((float) getWidth(), keyZoneRight), top + rowHeight() + 3.0f);
    repaint (strip.toNearestInt().getIntersection (getLocalBounds()));
}

// The old hover row is needed for repainting and for starting the linger, so the hover fields are
// written last. Only leaving the keys altogether with Alt down starts a fade; moving onto another
// key cancels one.
void PianoRoll::updateKeyHover (juce::Point<float> p)
{
    int row = -1;
    const auto action = keyActionAt (p, row);
    if (action == hoverAction && row == hoverRow)
        return;

    if (hoverRow >= 0)
        repaintKeyStrip (hoverRow);

    if (row >= 0)
    {
        repaintKeyStrip (row);
        if (lingerRow >= 0)
        {
            repaintKeyStrip (lingerRow);
            lingerRow = -1;
            lingerTimer.stopTimer();
        }
    }
    else if (hoverRow >= 0 && altMode->altDown)
    {
        // Only one key fades at a time, so the previous one is repainted to lose its hint.
        if (lingerRow >= 0)
            repaintKeyStrip (lingerRow);
        lingerRow = hoverRow;
        lingerStartMs = juce::Time::getMillisecondCounterHiRes();
        lingerTimer.startTimer (lingerTickMs);
    }

    hoverRow = row;
    hoverAction = action;
}

// Full strength for the hold, then linear: at 625 ms it is 1 - 175 / 350 = 0.5.
float PianoRoll::lingerStrength() const
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - lingerStartMs;
    if (elapsed < lingerHoldMs)
        return 1.0f;
    return (float) juce::jlimit (0.0, 1.0, 1.0 - (elapsed - lingerHoldMs) / lingerFadeMs);
}

void PianoRoll::LingerTimer::timerCallback()
{
    if (owner.lingerRow < 0)
    {
        owner.lingerRow = -1;
        stopTimer();
        return;
    }

    // Requested while the row is still known. Painting happens later, so after the last tick the
    // key is drawn without its hint.
    owner.repaintKeyStrip (owner.lingerRow);
    if (owner.lingerStrength() <= 0.0f)
    {
        owner.lingerRow = -1;
        stopTimer();
    }
}

void PianoRoll::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Pressing or releasing Alt changes the hovered key's look without any pointer movement.
    if (hoverRow >= 0)
        repaintKeyStrip (hoverRow);
}

juce::String PianoRoll::getTooltip()
{
    // The latch's explanation comes first, as it must show without Alt being held.
    if (altLatched && altLatchArea().contains (getMouseXYRelative().toFloat()))
        return "Alt is set for the next click, drag or arrow in the roll (from the right-click menu): that one acts as with Alt held, "
               "and the setting goes with it, used or not.";

    if (! altMode->altDown || hoverRow < 0)
        return {};

    const auto name = rowName (hoverRow);
    switch (hoverAction)
    {
        case KeyAction::clear:
            return "C: clear. Every note on " + name + " is deleted. One undo step.";
        case KeyAction::fill:
            return "F: fill. Every empty step gets " + name + ", in its step's octave. One undo step.";
        case KeyAction::paint:
            return "P: paint. Every note becomes " + name + " (lengths, accents and slides stay), and every empty step gets one. One undo step.";
        case KeyAction::none:
            break;
    }
    return zarn::words::forPlatform ("Alt over a key: C clears its notes, F fills the empty steps with this note, P paints every step with it.");
}
