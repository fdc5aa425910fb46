// The pedal widgets on the dark skin: help texts by row, knobs that go back to
// their row's default on a double-click or an Alt-click, value arcs that grow
// from the top on a range symmetric about 0, how a disabled knob, a meter, a
// footswitch and a text key are drawn.

#include "SoundFixture.h"

#include "harness/Pixels.h"
#include "ui/sound/StompUI.h"

#include <cmath>

using zarn::uitest::colourNear;
using zarn::uitest::makeProcessor;
using zarn::uitest::Stage;
namespace theme = stomp::ui::theme;

namespace
{
/** The widgets under test on the pedal skin, as the board holds them. */
class Board final : public juce::Component
{
public:
    Board() { setLookAndFeel (&skin); }
    ~Board() override
    {
        // Widgets come in through add() as raw pointers, and a juce::Component doesn't delete its
        // children by itself, so the board has to. They go first, while skin still exists, because
        // they draw through it; the board then lets go of skin before that member is destroyed.
        deleteAllChildren();
        setLookAndFeel (nullptr);
    }

    // Takes ownership of w, so callers pass a fresh new and must not delete it. The returned
    // reference holds until the board is destroyed.
    template <typename Widget>
    Widget& add (Widget* w, juce::Rectangle<int> bounds)
    {
        addAndMakeVisible (w);
        w->setBounds (bounds);
        return *w;
    }

    void paint (juce::Graphics& g) override { g.fillAll (theme::background); }

    stomp::ui::LookAndFeel skin;
};

class StompWidgets : public ::testing::Test
{
protected:
    // The order runs from user to used: the stage was built on the board, and the board's widgets
    // refer to the rig inside the processor. The final settle lets messages still queued run out
    // before the next test starts.
    void TearDown() override
    {
        stage.reset();
        board.reset();
        processor.reset();
        Stage::settle();
    }

    stomp::Host& host() { return *processor->stompRig; }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    juce::SharedResourcePointer<PanelLookAndFeelInstall> programSkin;
    std::unique_ptr<KelvaneAudioProcessor> processor = makeProcessor (midi);
    std::unique_ptr<Board> board = std::make_unique<Board>();
    std::unique_ptr<Stage> stage;
};

/** The pixel on the knob's track at an angle (0 = top, clockwise), in the
    knob's own coordinates. */
juce::Point<int> onTrack (const stomp::ui::Knob& knob, float angle)
{
    // Works from the slider's bounds, which are already in the knob's coordinates. The square is
    // inset by 3 px and the radius by 3 more, so the point falls on the track's line and not on
    // its outer edge. Angle 0 gives (c.x, c.y - r), and minus half pi gives (c.x - r, c.y), the
    // leftmost point. These insets must match the knob's own drawing.
    const auto s = knob.slider.getBounds().toFloat();
    const auto b = juce::Rectangle<float> (s.getX() + 3.0f, s.getY() + 3.0f, s.getWidth() - 6.0f, s.getHeight() - 6.0f);
    const auto r = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f - 3.0f;
    const auto c = b.getCentre();
    return { (int) std::lround (c.x + r * std::sin (angle)), (int) std::lround (c.y - r * std::cos (angle)) };
}
} // namespace

TEST (StompHelp, RowsOfTheBoardHaveTheirOwnTextOthersTheirName)
{
    EXPECT_EQ (stomp::ui::paramHelp (2), "Pedal Slot 1 Drive");
    // A row below the range still gets a text, so out-of-range rows are held at this end too.
    EXPECT_EQ (stomp::ui::paramHelp (-3), "Pedal Slot 1 Pedal");
    EXPECT_EQ (stomp::ui::paramHelp (99), "Pedals Before Filter") << "held to row 39, by its name";
    EXPECT_TRUE (stomp::ui::paramHelp (37).startsWith ("Oversampling for the whole board: higher means less aliasing"));
    EXPECT_TRUE (stomp::ui::paramHelp (30).startsWith ("Input: the level going into the first pedal in use."));
}

TEST_F (StompWidgets, KnobsGoBackToTheirDefaultOnADoubleClickOrAnAltClick)
{
    // moved has to differ from the row's default, or a click that does nothing would pass. text is
    // how the knob words the default, which isn't always a number: row 33 moved to 150 reads "Off"
    // once it is back.
    struct Case
    {
        int row;
        float moved;
        juce::String text;
    };
    const Case cases[] = { { 30, 9.0f, "0.0 dB" }, { 32, 0.25f, "100 %" }, { 33, 150.0f, "Off" }, { 34, -30.0f, "Off" } };

    std::vector<stomp::ui::Knob*> knobs;
    for (size_t i = 0; i < std::size (cases); ++i)
        knobs.push_back (&board->add (new stomp::ui::Knob (host(), cases[i].row, "k"), { 10 + 70 * (int) i, 10, 60, 84 }));
    board->setSize (300, 110);
    stage = std::make_unique<Stage> (*board);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        auto& knob = *knobs[i];
        const auto centre = knob.slider.getLocalBounds().getCentre().toFloat();
        EXPECT_TRUE (knob.slider.getTooltip().endsWith (".  Double-click: back to the default")) << c.row;
        EXPECT_EQ (knob.slider.getTitle(), stomp::spec (c.row).name);

        // The value is set on the host, so the click is the only thing that can bring the default
        // back. refresh() is then called by hand, so that valueText is up to date when it is read.
        host().setValue (c.row, c.moved);
        stage->doubleClick (knob.slider, centre);
        EXPECT_FLOAT_EQ (host().getValue (c.row), stomp::spec (c.row).defaultValue) << c.row;
        knob.refresh();
        EXPECT_EQ (knob.valueText, c.text) << c.row;

        // Moved away again, since the double-click has just restored the default and the Alt-click
        // would otherwise have nothing to prove.
        host().setValue (c.row, c.moved);
        stage->holdKeys (juce::ModifierKeys::altModifier);
        stage->click (knob.slider, centre);
        // Alt must be up before the next row's double-click, or that one would count as an
        // Alt-click.
        stage->releaseKeys();
        EXPECT_FLOAT_EQ (host().getValue (c.row), stomp::spec (c.row).defaultValue) << c.row;
    }
}

TEST_F (StompWidgets, ValueArcGrowsFromTheTopOnlyOnARangeSymmetricAboutZero)
{
    // Both at their lowest: the Input arc runs from the top back to the
    // start, the slot Level (-24 to +12 dB) has no arc at all.
    auto& input = board->add (new stomp::ui::Knob (host(), 30, "Input"), { 0, 0, 60, 84 });
    auto& level = board->add (new stomp::ui::Knob (host(), 4, "Level"), { 60, 0, 60, 84 });
    board->setSize (120, 84);
    host().setValue (30, -24.0f);
    host().setValue (4, -24.0f);

    // The leftmost point lies between the start of the track and its top. An arc from the top back
    // to the start covers it, while an arc growing from the start has no length at the minimum and
    // leaves it bare.
    const auto left = -juce::MathConstants<float>::halfPi;
    const auto inputImage = Stage::render (input);
    const auto levelImage = Stage::render (level);
    const auto inputAt = onTrack (input, left), levelAt = onTrack (level, left);
    EXPECT_TRUE (colourNear (inputImage.getPixelAt (inputAt.x, inputAt.y), theme::accent, 40));
    EXPECT_TRUE (colourNear (levelImage.getPixelAt (levelAt.x, levelAt.y), theme::knobTrack, 12));

    // A disabled knob: a grey arc at 40 % and faint captions.
    host().setValue (4, 12.0f);
    // At +12 dB, the top of its range, the arc passes the point measured before. The colour set
    // here has red 129 and green 178, 49 apart, so a tolerance of 8 tells grey from a merely
    // dimmed green.
    level.setKnobColour (juce::Colour (0xff81b29a));
    level.setEnabled (false);
    const auto disabled = Stage::render (level);
    const auto arc = disabled.getPixelAt (levelAt.x, levelAt.y);
    EXPECT_NEAR (arc.getRed(), arc.getGreen(), 8) << "grey, not the pedal's green";
    EXPECT_LT (arc.getBrightness(), 0.45f);
}

TEST_F (StompWidgets, MeterFillsFromTheBottomAndTurnsHotAboveMinusHalfADecibel)
{
    auto& meter = board->add (new stomp::ui::Meter ({}), { 0, 0, 8, 56 });
    board->setSize (8, 56);

    meter.levelDb = -120.0f;
    EXPECT_TRUE (colourNear (Stage::render (meter).getPixelAt (4, 54), theme::knobTrack, 2)) << "only the trough";

    // The pair -0.4 and -0.5 pins the limit: -0.5 dB itself still has the normal colour. Row 3 is
    // near the top and filled at both levels, so only the colour differs.
    meter.levelDb = -0.4f;
    EXPECT_TRUE (colourNear (Stage::render (meter).getPixelAt (4, 3), theme::meterHot, 2));

    meter.levelDb = -0.5f;
    EXPECT_TRUE (colourNear (Stage::render (meter).getPixelAt (4, 3), theme::meter, 2));

    // The fill's upper edge must lie between rows 20 and 40 of the 56.
    meter.levelDb = -24.0f;
    const auto half = Stage::render (meter);
    EXPECT_TRUE (colourNear (half.getPixelAt (4, 20), theme::knobTrack, 2));
    EXPECT_TRUE (colourNear (half.getPixelAt (4, 40), theme::meter, 2));
}

TEST_F (StompWidgets, FootswitchLightsOnlyWhenOnAndLitAndATextKeyShowsItsOnColour)
{
    auto& sw = board->add (new stomp::ui::Footswitch (host(), 1), { 0, 0, 76, 96 });
    auto& key = board->add (new stomp::ui::ToggleText (host(), 35, "Limiter"), { 80, 0, 84, 26 });
    board->setSize (170, 96);
    stage = std::make_unique<Stage> (*board);

    ASSERT_TRUE (sw.getToggleState()); // the slot's on row defaults to on
    // lit is separate from the switch's own state, and the LED needs both. After the click below,
    // lit is still true and the LED is dark all the same.
    sw.ledColour = juce::Colour (0xffd9a35f).brighter (0.2f);
    EXPECT_TRUE (colourNear (Stage::render (sw).getPixelAt (38, 9), theme::knobTrack, 2)) << "on but not lit";
    sw.lit = true;
    EXPECT_TRUE (colourNear (Stage::render (sw).getPixelAt (38, 9), sw.ledColour.brighter (0.3f), 3));

    // A click switches the slot off through its parameter; the LED goes dark.
    stage->click (sw, { 38.0f, 59.0f });
    EXPECT_FLOAT_EQ (host().getValue (1), 0.0f);
    EXPECT_TRUE (colourNear (Stage::render (sw).getPixelAt (38, 9), theme::knobTrack, 2));

    key.setColour (juce::TextButton::buttonOnColourId, theme::meter);
    ASSERT_TRUE (key.getToggleState());
    EXPECT_TRUE (colourNear (Stage::render (key).getPixelAt (6, 13), theme::meter, 2));
    stage->click (key, { 42.0f, 13.0f });
    // Moves the pointer to a spot outside both widgets, so the key is drawn without any hover
    // shade when its off colour is read.
    stage->moveTo (*board, { 160.0f, 90.0f });
    EXPECT_FLOAT_EQ (host().getValue (35), 0.0f);
    EXPECT_TRUE (colourNear (Stage::render (key).getPixelAt (6, 13), theme::panelRaised, 2));
}
