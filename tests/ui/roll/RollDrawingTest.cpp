// What the roll shows: the end of a short pattern, the beats of triplets, the
// rows that fold leaves and the banner of hidden notes, raw pitch bytes and
// ties that continue nothing, locked and muted notes.
// Screenshots: <build>/screenshots/roll-*.png

#include "RollFixture.h"

#include "harness/Pixels.h"
#include "ui/kit/Style.h"

using namespace kelvane::rolltest;
using kelvane::test::note;
using kelvane::test::patternOf;
using kelvane::test::rest;
using kelvane::test::tie;
using zarn::uitest::colourNear;
using zarn::uitest::strongestInk;
namespace style = zarn::ui::style;

namespace
{
juce::Colour at (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int) p.x, (int) p.y);
}

/** How far the pixels of an area lie from its ground, summed: the weight
    of the text drawn there. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    int sum = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += std::abs (c.getRed() - ground.getRed()) + std::abs (c.getGreen() - ground.getGreen()) + std::abs (c.getBlue() - ground.getBlue());
        }
    return sum;
}

/** The mean colour of an area (stripes and text averaged in). */
juce::Colour meanOf (const juce::Image& image, juce::Rectangle<float> area)
{
    const auto a = area.toNearestInt();
    float r = 0, g = 0, b = 0;
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getFloatRed();
            g += c.getFloatGreen();
            b += c.getFloatBlue();
        }
    const auto n = (float) juce::jmax (1, a.getWidth() * a.getHeight());
    return juce::Colour::fromFloatRGBA (r / n, g / n, b / n, 1.0f);
}

} // namespace

class RollDrawing : public RollTest
{
protected:
    /** The area of the number above a step, inside its cell. */
    juce::Rectangle<int> numberArea (int step)
    {
        const auto x = (int) roll().columnX (step);
        return { x + 6, (int) roll().bannerHeight() + 4, (int) columnWidth() - 12, 18 };
    }
};

TEST_F (RollDrawing, TwelveStepsShadeStepsThirteenToSixteenBehindTheEndMarker)
{
    auto p = patternOf ({ note (24), tie, rest, note (31, true), rest, rest, note (27, false, true), tie, tie, rest, note (36), note (29) }, 12);
    load (p);
    Stage stage (*page);
    Stage::saveScreenshot (roll(), "roll-twelve-steps");
    const auto image = Stage::render (roll());

    // Row 4 (E, a white key) is empty in those steps: the grid's ground
    // shows there, shaded past the count.
    const auto area = [this] (int step)
    { return juce::Rectangle<float> (24.0f, 12.0f).withCentre (cell (step, 4, 0.5f)); };
    EXPECT_TRUE (colourNear (meanOf (image, area (1)), style::whiteKeyRow, 2));
    EXPECT_LT (meanOf (image, area (13)).getBrightness(), style::whiteKeyRow.getBrightness() * 0.8f) << "steps past the count are shaded";

    const auto endX = roll().columnX (12);
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) endX, (int) cell (0, 5).y), style::endMarker, 3));
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) endX, 10), style::endMarker, 3)) << "the marker crosses the band of numbers too";

    EXPECT_TRUE (colourNear (strongestInk (image, numberArea (4), style::background), style::text, 30));
    EXPECT_TRUE (colourNear (strongestInk (image, numberArea (13), style::pastEnd), style::dimText, 30));

    // Sixteen steps: no marker, nothing shaded.
    p.stepCount = 16;
    load (p);
    const auto full = Stage::render (roll());
    EXPECT_TRUE (colourNear (meanOf (full, area (13)), style::whiteKeyRow, 2));
    EXPECT_TRUE (colourNear (strongestInk (full, numberArea (13), style::background), style::text, 30));
}

TEST_F (RollDrawing, TripletsPutTheBeatOnEveryThirdStep)
{
    auto p = patternOf ({ note (24), rest, rest, note (28), rest, rest, note (31) });
    load (p);
    const auto lineX = [this] (int step)
    { return (int) std::floor (roll().columnX (step)); };
    const auto plain = Stage::render (roll());

    p.triplet = true;
    load (p);
    Stage stage (*page);
    Stage::saveScreenshot (roll(), "roll-triplet");
    const auto triplet = Stage::render (roll());

    const auto y = (int) cell (0, 8).y;
    EXPECT_TRUE (colourNear (plain.getPixelAt (lineX (4), y), style::beatLine, 2));
    EXPECT_TRUE (colourNear (plain.getPixelAt (lineX (3), y), style::gridLine, 2));
    EXPECT_TRUE (colourNear (triplet.getPixelAt (lineX (3), y), style::beatLine, 2));
    EXPECT_TRUE (colourNear (triplet.getPixelAt (lineX (4), y), style::gridLine, 2));

    // Bold numbers on the beats: 1, 4, 7, 10, 13, 16 in triplet (1 and 13
    // are beats either way).
    for (int step : { 3, 6, 9, 15 })
        EXPECT_GT (inkIn (triplet, numberArea (step), style::background), inkIn (plain, numberArea (step), style::background) * 11 / 10)
            << "step " << step + 1 << " is bold in triplet";
    for (int step : { 4, 8 })
        EXPECT_LT (inkIn (triplet, numberArea (step), style::background) * 11 / 10, inkIn (plain, numberArea (step), style::background))
            << "step " << step + 1 << " is plain in triplet";
}

TEST_F (RollDrawing, FoldToCMajorShowsEightRowsAndCountsTheHiddenNote)
{
    setScale (0, 0xAB5, true, false);
    load (patternOf ({ note (24), note (25), note (28), tie, note (31) }));
    Stage stage (*page);
    Stage::saveScreenshot (roll(), "roll-fold");

    EXPECT_EQ (roll().rows, (std::vector<int> { 12, 11, 9, 7, 5, 4, 2, 0 }));
    EXPECT_EQ (roll().hiddenCount, 1) << "C# has no row";
    EXPECT_EQ (roll().headerHeight(), 42.0f);
    EXPECT_EQ (roll().foldKey.getBounds(), juce::Rectangle<int> (6, 20, 20, 18));
    EXPECT_TRUE (roll().foldKey.getToggleState());

    const auto hidden = zarn::domain::noteSpans (roll().pattern)[1];
    EXPECT_TRUE (roll().spanBounds (hidden).isEmpty());

    const auto image = Stage::render (roll());
    EXPECT_TRUE (colourNear (strongestInk (image, { roll().getWidth() - 200, 0, 196, 16 }, style::background), style::endMarker, 30))
        << "the banner: 1 note hidden by fold";

    // The fold key asks the page to switch fold off: every row comes back.
    stage.click (roll().foldKey);
    settle();
    EXPECT_EQ (roll().rows.size(), 13u);
    EXPECT_EQ (roll().hiddenCount, 0);
    EXPECT_EQ (roll().foldKey.getBounds(), juce::Rectangle<int> (6, 4, 20, 18));
    EXPECT_FALSE (processor->getEditorSettings().foldScale);

    // A mask without any of its twelve bits folds nothing away.
    roll().fold = true;
    roll().scale = { 0, 0 };
    roll().rebuildRows();
    EXPECT_EQ (roll().rows.size(), 13u);
}

TEST_F (RollDrawing, RawPitchBytesAndLooseTiesAreDashedOutlines)
{
    auto p = patternOf ({ note (24), rest, rest, rest, note (33) });
    p.steps[1].pitch = 0x85; // the second note-memory entry: step 4's note
    load (p);
    Stage stage (*page);
    // Columns of 44 px: the label is longer than such a short note.
    roll().setSize (80 + 16 * 44, roll().getHeight());
    Stage::saveScreenshot (roll(), "roll-raw-pitch");
    const auto image = Stage::render (roll());

    // 85h is F0 with the top bit set: it sits on F's row of band 0.
    const auto span = zarn::domain::noteSpans (roll().pattern)[1];
    ASSERT_EQ (span.pitch, 0x85);
    const auto b = roll().spanBounds (span);
    ASSERT_FALSE (b.isEmpty());
    EXPECT_EQ (roll().degreeAt (b.getCentreY()), 5);
    EXPECT_FALSE (colourNear (at (image, b.getCentre()), style::note, 60)) << "hollow";
    EXPECT_TRUE (colourNear (strongestInk (image, b.toNearestInt().withTrimmedLeft (2).withHeight (3).translated (0, 1), style::whiteKeyRow), style::note, 40))
        << "outlined in the note colour";
    EXPECT_GT (inkIn (image, b.toNearestInt().translated ((int) columnWidth(), 0), style::whiteKeyRow), 20)
        << "the label \"F0 (raw 85)\" runs past a short note";

    // A tie that continues nothing.
    load (patternOf ({ rest, tie, tie, rest, note (30) }));
    const auto loose = roll().spans.front();
    ASSERT_TRUE (loose.startsOnTie);
    const auto tieImage = Stage::render (roll());
    Stage::saveScreenshot (roll(), "roll-loose-tie");
    EXPECT_FALSE (colourNear (at (tieImage, roll().spanBounds (loose).getCentre().translated (30, 0)), style::note, 60));
}

TEST_F (RollDrawing, LockedNotesAreHatchedWithTheRedEdgeAndMutedNotesHollow)
{
    load (patternOf ({ note (28, true), tie, rest, rest, note (31), tie, tie, rest, note (26) }));
    auto locks = processor->currentExtras().locks;
    locks.note = kelvane::test::stepsOf ({ 0, 1 });
    processor->setStepLocks (0, locks);
    processor->setStepMutes (0, kelvane::test::stepsOf ({ 6, 8 }));
    settle();
    Stage stage (*page);
    Stage::saveScreenshot (roll(), "roll-locks-and-mutes");
    const auto image = Stage::render (roll());

    const auto spans = roll().spans;
    ASSERT_EQ (spans.size(), 3u);
    const auto locked = roll().spanBounds (spans[0]);
    const auto partlyMuted = roll().spanBounds (spans[1]);
    const auto muted = roll().spanBounds (spans[2]);

    // The red edge runs just outside the note's body.
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) locked.getCentreX(), (int) locked.getY()), style::lockEdge, 40));
    // The accented body, dimmed by the lock, under the hatch.
    const auto body = meanOf (image, { locked.getX() + 50.0f, locked.getY() + 4.0f, 14.0f, locked.getHeight() - 8.0f });
    EXPECT_LT (body.getBrightness(), style::flagOn.getBrightness() * 0.75f);
    EXPECT_LT (body.getSaturation(), style::flagOn.getSaturation() * 0.6f);

    // Muted from the third step of the note: its first two steps stay full.
    EXPECT_TRUE (colourNear (at (image, partlyMuted.getTopLeft().translated (columnWidth() * 0.5f, partlyMuted.getHeight() / 2)), style::note, 10));
    EXPECT_FALSE (colourNear (at (image, partlyMuted.getTopLeft().translated (columnWidth() * 2.5f, 4)), style::note, 60));
    EXPECT_FALSE (colourNear (at (image, muted.getCentre().translated (-12, 0)), style::note, 60)) << "hollow";
}

TEST_F (RollDrawing, AltOverAKeyShowsItsPillsWhichLingerAfterThePointerLeaves)
{
    load (kelvane::test::patternFrom ("28 . 31"));
    Stage stage (*page);
    const auto row = cell (0, 4).y;
    const auto top = roll().rowTop (8);
    const juce::Point<float> pillC (9.0f, top + 4.0f);

    stage.moveTo (roll(), { 33.0f, row });
    EXPECT_TRUE (roll().getTooltip().isEmpty()) << "no hint without Alt";
    const auto key = at (Stage::render (roll()), pillC);
    EXPECT_TRUE (colourNear (key, juce::Colour (0xffe9e9e9), 3)) << "E's key, a white key in the scale";

    stage.holdKeys (juce::ModifierKeys::altModifier);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return roll().altMode->altDown; }));
    stage.moveBy (1, 0);
    Stage::saveScreenshot (roll(), "roll-alt-pills");
    auto image = Stage::render (roll());
    EXPECT_TRUE (colourNear (at (image, pillC), juce::Colour (0xff4a4d53), 3));
    EXPECT_TRUE (colourNear (at (image, { 28.0f, top + 4.0f }), style::lampOn, 3)) << "the F pill under the pointer is lit";
    EXPECT_EQ (roll().getTooltip(), "F: fill. Every empty step gets E, in its step's octave. One undo step.");

    // Off the keys: the pills stay 450 ms, then fade out over 350 ms. Seen
    // just after the roll has taken the move: a busy machine may spend the
    // 450 ms before the move call returns.
    struct LeaveProbe final : juce::MouseListener
    {
        LeaveProbe (PianoRoll& r, juce::Point<float> p) : roll (r), pill (p) {}
        void mouseMove (const juce::MouseEvent&) override
        {
            lingerRow = roll.lingerRow;
            tooltip = roll.getTooltip();
            pillColour = at (Stage::render (roll), pill);
        }
        PianoRoll& roll;
        juce::Point<float> pill;
        int lingerRow = -2;
        juce::String tooltip = "not seen";
        juce::Colour pillColour;
    } probe (roll(), pillC);
    roll().addMouseListener (&probe, false);
    stage.moveTo (roll(), { 70.0f, row });
    roll().removeMouseListener (&probe);
    EXPECT_EQ (probe.lingerRow, 4);
    EXPECT_TRUE (probe.tooltip.isEmpty());
    EXPECT_TRUE (colourNear (probe.pillColour, juce::Colour (0xff4a4d53), 3));
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return roll().lingerRow < 0; }));
    EXPECT_TRUE (colourNear (at (Stage::render (roll()), pillC), key, 3));
    stage.releaseKeys();
}
