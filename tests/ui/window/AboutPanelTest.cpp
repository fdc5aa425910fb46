// The About panel: a card over the dimmed window naming the build it runs in,
// closed by any click, Return, Escape or its key; no key reaches the window
// under it while it is open.

#include "WindowFixture.h"

#include "ui/kit/AboutPanel.h"

#include <cstdlib>

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;

TEST_F (MainWindowTest, AboutIsACardAtTheCentreNamingTheBuild)
{
    open (KelvaneAudioProcessor::Deliverable::application, juce::AudioProcessor::wrapperType_Standalone);
    window->showAbout();
    auto* about = window->aboutPanel.get();
    ASSERT_NE (about, nullptr);
    window->showAbout();
    EXPECT_EQ (window->aboutPanel.get(), about);

    EXPECT_EQ (about->getBounds(), window->getLocalBounds());
    EXPECT_EQ (about->card, juce::Rectangle<int> (330, 272, 460, 360));
    EXPECT_EQ (about->versionLine(), "Version 1.1.1  (Standalone)");
    EXPECT_TRUE (about->hasKeyboardFocus (false));
    EXPECT_EQ (about->closeKey.getBounds(), juce::Rectangle<int> (330 + 24 + 412 - 88, 272 + 360 - 24 - 28, 88, 28));
    EXPECT_LT (about->siteLink.getRight(), about->supportLink.getX());
    Stage::saveScreenshot (*window, "window-about");

    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_VST3);
    window->showAbout();
    EXPECT_EQ (window->aboutPanel->versionLine(), "Version 1.1.1  (VST3)");
}

TEST_F (MainWindowTest, AboutClosesOnAnyClickReturnEscapeOrItsKeyButNotOnALink)
{
    const auto waitClosed = [this]
    { return Stage::runUntil ([this]
                              { return window->aboutPanel == nullptr; }); };

    window->showAbout();
    stage->click (*window->aboutPanel, { 20.0f, 20.0f }); // the dimmed window
    EXPECT_TRUE (waitClosed());

    window->showAbout();
    stage->click (*window->aboutPanel, window->aboutPanel->card.getCentre().toFloat());
    EXPECT_TRUE (waitClosed());

    window->showAbout();
    stage->click (window->aboutPanel->closeKey);
    EXPECT_TRUE (waitClosed());

    for (const auto useReturn : { true, false })
    {
        window->showAbout();
        useReturn ? stage->pressReturn() : stage->pressEscape();
        EXPECT_TRUE (waitClosed());
    }

    // A link opens its page (no handler on this machine's path) and leaves the
    // panel open.
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", "/nonexistent", 1);
    window->showAbout();
    stage->click (window->aboutPanel->siteLink, { 4.0f, 10.0f });
    Stage::runFor (100);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    EXPECT_NE (window->aboutPanel, nullptr);

    // Ctrl+Z changes nothing under it while it is open.
    auto pattern = processor->getPattern();
    pattern.steps[3].accent = ! pattern.steps[3].accent;
    processor->applyEdit (pattern, "Accent on");
    const auto edited = processor->getPattern();
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("z");
    stage->releaseKeys();
    EXPECT_EQ (processor->getPattern(), edited);
    EXPECT_NE (window->aboutPanel, nullptr);
}

TEST (AboutPanel, FitsANarrowOrShortWindow)
{
    AboutPanel about ("Standalone");
    about.setSize (400, 904);
    EXPECT_EQ (about.card, juce::Rectangle<int> (20, 272, 360, 360));

    // In a short window the card shrinks and its lowest lines give way.
    about.setSize (1120, 200);
    EXPECT_EQ (about.card.getHeight(), 160);
    const auto image = Stage::render (about);
    EXPECT_FALSE (image.isNull());
}
