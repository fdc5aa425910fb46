// The main window at its smallest size: the lanes' amount boxes are low there,
// and their numbers, and what is typed into them, must still read.
// Pictures: <build>/screenshots/window-smallest.png,
// lanes-amount-smallest.png and lanes-amount-smallest-typed.png.

#include "WindowFixture.h"

#include "support/Seed.h"
#include "ui/kit/NumberBox.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

namespace
{
/** The rows of an image area in which the box's digits (its bright ink on
    the dark well) show. */
juce::Range<int> inkRows (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Range<int> rows;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.45f)
            {
                rows = any ? rows.getUnionWith (juce::Range<int> (y, y + 1)) : juce::Range<int> (y, y + 1);
                any = true;
                break;
            }
    return rows;
}

/** Saves part of the window, enlarged, as <build>/screenshots/<name>.png. */
void saveCrop (KelvaneAudioProcessorEditor& window, juce::Rectangle<int> area, const juce::String& name, int scale)
{
    const auto image = Stage::render (window, (float) scale).getClippedImage (area * scale);
    const juce::File file (juce::String (KELVANE_SCREENSHOTS) + "/" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::TextEditor* typingFieldOf (NumberBox& box)
{
    for (auto* c : box.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (c); field != nullptr && field->isVisible())
            return field;
    return nullptr;
}
} // namespace

TEST_F (MainWindowTest, InTheSmallestWindowTheLaneAmountsAndWhatIsTypedIntoThemRead)
{
    window->setSize (KelvaneAudioProcessorEditor::minWidth, KelvaneAudioProcessorEditor::minHeight);
    Stage::settle();
    Stage::saveScreenshot (*window, "window-smallest");

    auto& tools = window->patternEditor.toolsPanel;
    for (auto* box : { &tools.accentsBox, &tools.slidesBox, &tools.tiesBox })
    {
        ASSERT_TRUE (box->isShowing());
        const auto area = window->getLocalArea (box, box->getLocalBounds());
        // The lanes are at their lowest here: 16 px.
        EXPECT_LE (box->getParentComponent()->getHeight(), 16);
        const auto image = Stage::render (*window);
        const auto rows = inkRows (image, area.reduced (2, 1));
        SCOPED_TRACE ("box " + area.toString() + ", ink rows " + juce::String (rows.getStart()) + "-" + juce::String (rows.getEnd()));
        EXPECT_GE (rows.getLength(), 7) << "digits this tall read";
        EXPECT_GT (rows.getStart(), area.getY()) << "and lie inside the box";
        EXPECT_LT (rows.getEnd(), area.getBottom());
    }
    auto& box = tools.accentsBox;
    // The lanes' left end, with the roll's last rows above them.
    const auto lanes = window->getLocalArea (box.getParentComponent(), box.getParentComponent()->getLocalBounds());
    const auto leftEnd = lanes.withWidth (240).withTop (lanes.getY() - 30).withBottom (lanes.getBottom() + 4 * lanes.getHeight());
    saveCrop (*window, leftEnd, "lanes-amount-smallest", 4);

    // "33.7" typed shows whole, not scrolled to "3.7", at a height that reads.
    stage->doubleClick (box, box.getLocalBounds().toFloat().getCentre());
    ASSERT_TRUE (Stage::runUntil ([&box]
                                  { return typingFieldOf (box) != nullptr; }));
    auto& field = *typingFieldOf (box);
    stage->type ("33.7");
    ASSERT_EQ (field.getText(), "33.7");
    const auto text = field.getTextBounds ({ 0, 4 }).getBounds();
    // Inside the field's one-pixel outline.
    EXPECT_GE (text.getX(), 1) << text.toString();
    EXPECT_LE (text.getRight(), field.getWidth() - 1) << text.toString();
    EXPECT_GE (field.getFont().getHeight(), 9.0f);
    const auto typedImage = Stage::render (box);
    EXPECT_GE (inkRows (typedImage, box.getLocalBounds().reduced (2, 1)).getLength(), 5);
    saveCrop (*window, leftEnd, "lanes-amount-smallest-typed", 4);

    stage->pressReturn();
    ASSERT_TRUE (Stage::runUntil ([&box]
                                  { return typingFieldOf (box) == nullptr; }));
    EXPECT_EQ (box.getValue(), 34);
}

TEST_F (MainWindowTest, InTheSmallestWindowAnyShortTextTypedIntoALaneAmountShowsWhole)
{
    window->setSize (KelvaneAudioProcessorEditor::minWidth, KelvaneAudioProcessorEditor::minHeight);
    Stage::settle();
    auto& box = window->patternEditor.toolsPanel.slidesBox;
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_LANE_TYPING_SEED", 20260613u));
    const juce::String alphabet = "0123456789.-";

    for (int n = 0; n < 24; ++n)
    {
        juce::String text;
        for (int i = 1 + random.nextInt (5); --i >= 0;)
            text += alphabet[random.nextInt (alphabet.length())];
        SCOPED_TRACE ("\"" + text + "\"");

        stage->doubleClick (box, box.getLocalBounds().toFloat().getCentre());
        ASSERT_TRUE (Stage::runUntil ([&box]
                                      { return typingFieldOf (box) != nullptr; }));
        auto& field = *typingFieldOf (box);
        stage->type (text);
        ASSERT_EQ (field.getText(), text);
        // Every character inside the field's outline, none scrolled away.
        const auto shown = field.getTextBounds ({ 0, text.length() }).getBounds();
        EXPECT_GE (shown.getX(), 1) << shown.toString();
        EXPECT_LE (shown.getRight(), field.getWidth() - 1) << shown.toString();
        stage->pressEscape();
        ASSERT_TRUE (Stage::runUntil ([&box]
                                      { return typingFieldOf (box) == nullptr; }));
    }
}
