// Knobs and faders under real input: layout, typed values, the knob's own
// menu, the controller-mode rings, and turning on past the screen's edge.

#include "ui/kit/Knob.h"
#include "harness/Pixels.h"
#include "harness/Stage.h"
#include "ui/kit/Fader.h"
#include "ui/kit/KnobEdgeDrag.h"
#include "ui/kit/PanelLookAndFeel.h"

#include <gtest/gtest.h>

using zarn::uitest::colourNear;
using zarn::uitest::Stage;

namespace
{
class KnobKit : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
};

juce::Label& readoutOf (juce::Component& control)
{
    for (auto* child : control.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("no readout");
}

/** A knob with a percentage range, as the synth panel sets them up. */
void usePercent (Knob& knob, double value)
{
    knob.slider.setRange (0.0, 100.0, 1.0);
    knob.slider.setTextValueSuffix (" %");
    knob.slider.setValue (value, juce::dontSendNotification);
    knob.updateReadout();
}

} // namespace

TEST_F (KnobKit, LaysOutCaptionKnobLabelsAndReadout)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> knob, readout;
    };
    const Case cases[] = {
        { 60, 100, { 8, 23, 44, 44 }, { 0, 85, 60, 15 } },
        { 72, 100, { 9, 19, 53, 53 }, { 0, 85, 72, 15 } },
        { 60, 10, { 30, 10, 0, 0 }, { 0, 10, 60, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        Knob knob ("cutoff", juce::Colours::blue, "0", "10");
        knob.setSize (c.w, c.h);
        EXPECT_EQ (knob.slider.getBounds(), c.knob);
        EXPECT_EQ (readoutOf (knob).getBounds(), c.readout);
    }
}

TEST_F (KnobKit, TypedValueIsClampedToTheRangeAndShownAsTheKnobShowsIt)
{
    Knob knob ("cutoff", juce::Colours::blue, "0", "10");
    knob.setSize (72, 100);
    usePercent (knob, 40.0);
    auto& readout = readoutOf (knob);
    EXPECT_EQ (readout.getText(), "40 %");

    Stage stage (knob);
    struct Case
    {
        const char* typed;
        double value;
        const char* shown;
    };
    // Text that reads as no value leaves the knob where it is.
    const Case cases[] = { { "250", 100.0, "100 %" }, { "-20", 0.0, "0 %" }, { "55", 55.0, "55 %" }, { "abc", 55.0, "55 %" },
                           { "nan", 55.0, "55 %" }, { "-", 55.0, "55 %" }, { "62.4", 62.0, "62 %" }, { "kilo", 62.0, "62 %" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        stage.doubleClick (readout, readout.getLocalBounds().toFloat().getCentre());
        ASSERT_TRUE (readout.isBeingEdited());
        readout.getCurrentTextEditor()->selectAll();
        stage.type (c.typed);
        stage.pressReturn();
        EXPECT_FALSE (readout.isBeingEdited());
        EXPECT_EQ (knob.slider.getValue(), c.value);
        EXPECT_EQ (readout.getText(), c.shown);
    }

    // A value that changes while the user types does not overwrite the typing.
    stage.doubleClick (readout, readout.getLocalBounds().toFloat().getCentre());
    readout.getCurrentTextEditor()->selectAll();
    stage.type ("7");
    knob.slider.setValue (30.0);
    ASSERT_TRUE (readout.isBeingEdited());
    EXPECT_EQ (readout.getCurrentTextEditor()->getText(), "7");
    stage.pressEscape();
    EXPECT_EQ (knob.slider.getValue(), 30.0);
    EXPECT_EQ (readout.getText(), "30 %");
}

TEST_F (KnobKit, PopupPressOpensTheKnobsOwnMenuWithoutTurningIt)
{
    Knob knob ("cutoff", juce::Colours::blue, "0", "10");
    knob.setSize (72, 100);
    usePercent (knob, 40.0);
    auto chosen = -1;
    knob.onAddMenuItems = [] (juce::PopupMenu& menu, int firstId)
    { menu.addItem (firstId, "Sound model..."); };
    knob.onMenuItemChosen = [&chosen] (int index)
    { chosen = index; };
    EXPECT_TRUE (knob.hasMenuItems());

    Stage stage (knob);
    const auto centre = knob.slider.getLocalBounds().toFloat().getCentre();
    stage.drag (knob.slider, centre, centre.translated (0.0f, -30.0f), 3);
    EXPECT_GT (knob.slider.getValue(), 40.0) << "a plain drag turns the knob";
    knob.slider.setValue (40.0);

    stage.moveTo (knob.slider, centre);
    stage.press (3);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    stage.moveBy (0, -30);
    stage.release (3);
    EXPECT_EQ (knob.slider.getValue(), 40.0);

    // A release that comes long after the menu opened (on a busy machine)
    // closes it, as the framework does with every menu: then it opens again
    // with a popup click.
    Stage::settle();
    if (juce::Component::getCurrentlyModalComponent() == nullptr)
    {
        stage.click (knob.slider, centre, 3);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    }

    // The menu: the knob's name as a header, then its own item.
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    ASSERT_GE (menu->getNumChildComponents(), 2);
    auto* item = menu->getChildComponent (1);
    Stage::saveScreenshot (*menu, "knob-menu");
    stage.click (*item);
    ASSERT_TRUE (Stage::runUntil ([&chosen]
                                  { return chosen >= 0; }));
    EXPECT_EQ (chosen, 0);

    // Without the hook a popup press is an ordinary press: it turns the knob.
    knob.onAddMenuItems = nullptr;
    EXPECT_FALSE (knob.hasMenuItems());
    stage.moveTo (knob.slider, centre);
    stage.press (3);
    stage.moveBy (0, -30);
    stage.release (3);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_GT (knob.slider.getValue(), 40.0);
}

TEST_F (KnobKit, ControllerRingsHugTheKnobInsideOut)
{
    struct Case
    {
        bool td3, tb03;
        juce::Colour at3, at6;
    };
    const auto faded = [] (juce::Colour c)
    { return c.withMultipliedAlpha (0.45f); };
    const auto none = juce::Colours::transparentBlack;
    const Case cases[] = {
        { false, false, none, none },
        { true, false, faded (Knob::td3Ring), none },
        { false, true, faded (Knob::tb03Ring), none },
        { true, true, faded (Knob::td3Ring), faded (Knob::tb03Ring) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.td3) + juce::String ((int) c.tb03));
        Knob knob ("cutoff", juce::Colours::blue, "0", "10");
        knob.setSize (60, 100);
        knob.setRings (c.td3, c.tb03);
        const auto image = Stage::render (knob);
        const auto area = knob.slider.getBounds();
        const auto y = area.getCentreY();
        EXPECT_TRUE (colourNear (image.getPixelAt (area.getX() - 3, y), c.at3, 3));
        EXPECT_TRUE (colourNear (image.getPixelAt (area.getX() - 6, y), c.at6, 3));
    }
}

namespace
{
/** A knob and a fader at the right edge of the screen, under an edge-drag
    listener as the main window has one. */
class EdgeRig final : public juce::Component
{
public:
    EdgeRig()
    {
        knob.slider.setRange (0.0, 1.0);
        fader.slider.setRange (0.0, 1.0);
        addAndMakeVisible (knob);
        addAndMakeVisible (fader);
        addMouseListener (&edgeDrag, true);
        setSize (200, 120);
    }

    ~EdgeRig() override { removeMouseListener (&edgeDrag); }

    void resized() override
    {
        knob.setBounds (0, 0, 100, 120);
        fader.setBounds (120, 0, 60, 120);
    }

    Knob knob { "cutoff", juce::Colours::blue, "0", "10" };
    Fader fader { "level", juce::Colours::blue, "0", "10" };
    KnobEdgeDrag edgeDrag;
};

bool unbounded()
{
    return juce::Desktop::getInstance().getMainMouseSource().isUnboundedMouseMovementEnabled();
}

} // namespace

TEST_F (KnobKit, KnobDraggedToTheScreenEdgeKeepsTurning)
{
    EdgeRig rig;
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    Stage stage (rig, { screen.getRight() - rig.getWidth(), 200 });

    // The knob sits about 150 px from the edge; a full turn takes 220 px.
    const auto centre = rig.knob.slider.getLocalBounds().toFloat().getCentre();
    stage.drag (rig.knob.slider, centre, { centre.x + 40.0f, centre.y }, 2, false);
    EXPECT_FALSE (unbounded());
    stage.moveToScreen ({ screen.getRight() - 1, stage.pointer().y });
    EXPECT_TRUE (unbounded());
    const auto atEdge = rig.knob.slider.getValue();
    EXPECT_LT (atEdge, 0.75);

    // The pointer was put back over the knob: the hand goes on moving right.
    for (int i = 0; i < 6; ++i)
        stage.moveBy (30, 0);
    EXPECT_TRUE (unbounded());
    stage.release();
    EXPECT_FALSE (unbounded());
    EXPECT_EQ (rig.knob.slider.getValue(), 1.0);

    // A fader dragged to the edge stops there.
    const auto thumb = rig.fader.slider.getLocalBounds().toFloat().getCentre();
    stage.drag (rig.fader.slider, thumb, { thumb.x + 10.0f, thumb.y }, 1, false);
    stage.moveToScreen ({ screen.getRight() - 1, stage.pointer().y });
    EXPECT_FALSE (unbounded());
    stage.release();
}
