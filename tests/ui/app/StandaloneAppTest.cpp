// The real application on the test display: it starts without a sound card,
// quitting writes its settings ("windowX", "windowY", "windowWidth",
// "windowHeight", "audioSetup" and the session under "filterState"), the next
// start opens at the size the window was closed at, quitting with a menu open
// closes the menu first, Ctrl+Q quits from every state a user leaves it in (a
// file chooser open too), "Save current state..." offers a file in a folder that exists,
// and the next start opens at the same place with the same session.
// Pictures of the running program go to <build>/screenshots/app-*.png.

#include "XWindows.h"

#include "core/files/XmlReader.h"
#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "state/SettingsFile.h"
#include "support/Pump.h"
#include "support/Seed.h"
#include "support/SimulatedMidi.h"
#include "ui/presets/PresetBar.h"
#include "ui/window/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using zarn::uitest::Stage;
namespace xw = zarn::uitest::xwindows;

namespace
{
juce::File standaloneSettings()
{
    return zarn::folders::support().getChildFile ("Standalone.settings");
}

/** The values of a settings file, read through the program's reader. */
juce::StringPairArray readSettings (const juce::File& file)
{
    juce::StringPairArray values;
    const auto parsed = zarn::xml::parseFile (file, 1 << 22);
    if (parsed.root == nullptr)
        return values;
    for (const auto* value : parsed.root->getChildIterator())
    {
        const auto* child = value->getFirstChildElement();
        values.set (value->getStringAttribute ("name"),
                    child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : value->getStringAttribute ("val"));
    }
    return values;
}

std::unique_ptr<KelvaneAudioProcessor> standaloneProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application,
                                                      std::make_shared<zarn::sim::SimulatedMidi>());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

/** The session a blob in "filterState" restores. */
zarn::domain::Pattern sessionPattern (const juce::String& base64)
{
    juce::MemoryBlock blob;
    EXPECT_TRUE (blob.fromBase64Encoding (base64));
    auto p = standaloneProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    return p->getPattern();
}

/** Whether the program has drawn an area of the screen: it shows more than
    one colour and is the same at two looks 100 ms apart. */
bool drawn (int x, int y, int width, int height)
{
    const auto first = xw::grabScreen (x, y, width, height);
    if (first.empty() || std::adjacent_find (first.begin(), first.end(), std::not_equal_to<>()) == first.end())
        return false;
    Stage::runFor (100);
    return xw::grabScreen (x, y, width, height) == first;
}

/** Waits until the program has drawn the window's title bar (its options
    key among it): it then takes clicks there. */
bool titleBarDrawn (const xw::Window& w)
{
    return Stage::runUntil ([&w]
                            { return drawn (w.x, w.y, w.width, 24); },
                            15000);
}

/** Waits until the program has drawn a whole window (for its picture). */
bool windowDrawn (const xw::Window& w)
{
    return Stage::runUntil ([&w]
                            { return drawn (w.x, w.y, w.width, w.height); },
                            15000);
}

/** Saves what the screen shows of a window as <build>/screenshots/<name>.png. */
void saveScreen (const xw::Window& w, const juce::String& name)
{
    const auto pixels = xw::grabScreen (w.x, w.y, w.width, w.height);
    if (pixels.empty())
        return;
    juce::Image image (juce::Image::RGB, w.width, w.height, false);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * w.width + x)])));

    const juce::File file (juce::String (KELVANE_SCREENSHOTS) + "/" + name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The application running on the test display. */
class RunningApp
{
public:
    RunningApp()
    {
        xw::prepareCloseRequests();
        // No output is kept: a full pipe must not stop the program.
        EXPECT_TRUE (process.start (juce::StringArray { KELVANE_APP }, 0));
        Stage::runUntil ([this]
                         { return window().has_value(); },
                         15000);
    }

    ~RunningApp()
    {
        if (process.isRunning())
            process.kill();
    }

    std::optional<xw::Window> window() const
    {
        for (const auto& w : xw::findByTitle ("Kelvane"))
            if (w.width > 1000 && w.height > 800)
                return w;
        return std::nullopt;
    }

    /** Closes the window as a window manager would; the exit code, or -1 when
        the program is still running after timeoutMs. */
    int close (int timeoutMs)
    {
        if (const auto w = window())
            xw::askToClose (w->id);
        if (! Stage::runUntil ([this]
                               { return ! process.isRunning(); },
                               timeoutMs))
            return -1;
        return (int) process.getExitCode();
    }

    juce::ChildProcess process;
};

} // namespace

TEST (Application, QuitWritesItsSettingsAndTheNextStartOpensAtTheSamePlaceWithTheSameSession)
{
    // A session with a pattern of its own, where a user left the window.
    auto pattern = zarn::domain::Pattern {};
    {
        auto p = standaloneProcessor();
        pattern = p->getPattern();
        for (int i = 0; i < 16; i += 3)
        {
            pattern.steps[(size_t) i].rest = false;
            pattern.steps[(size_t) i].accent = true;
        }
        p->applyEdit (pattern, "Accents");
        pattern = p->getPattern();

        juce::MemoryBlock blob;
        p->getStateInformation (blob);
        juce::PropertiesFile seeded (zarn::folders::settingsOptions ("Standalone"));
        seeded.setValue ("windowX", 137);
        seeded.setValue ("windowY", 41);
        seeded.setValue ("filterState", blob.toBase64Encoding());
        ASSERT_TRUE (seeded.save());
    }

    for (const auto* run : { "first", "second" })
    {
        SCOPED_TRACE (run);
        RunningApp app;
        const auto w = app.window();
        ASSERT_TRUE (w.has_value()) << "the application shows no window";
        EXPECT_EQ (w->x, 137);
        EXPECT_EQ (w->y, 41);

        EXPECT_TRUE (windowDrawn (*w));
        saveScreen (*w, juce::String ("app-") + run);

        EXPECT_EQ (app.close (5000), 0);
        const auto settings = readSettings (standaloneSettings());
        EXPECT_EQ (settings["windowX"], "137");
        EXPECT_EQ (settings["windowY"], "41");
        EXPECT_TRUE (settings.containsKey ("audioSetup"));
        ASSERT_TRUE (settings.containsKey ("filterState"));
        EXPECT_EQ (sessionPattern (settings["filterState"]), pattern);
    }
}

TEST (Application, QuittingWithAMenuOrDialogOpenClosesItFirst)
{
    standaloneSettings().deleteFile();
    juce::Component spot;
    spot.setSize (4, 4);
    Stage stage (spot, { 1590, 990 });
    const auto clickAt = [&stage] (int x, int y)
    {
        stage.moveToScreen ({ x, y });
        stage.press();
        stage.release();
    };

    for (const auto* open : { "menu", "Audio Settings" })
    {
        SCOPED_TRACE (open);
        RunningApp app;
        const auto w = app.window();
        ASSERT_TRUE (w.has_value());

        // The title bar's options key, as a user clicks it once the program
        // has drawn it, and its first item for the audio settings.
        ASSERT_TRUE (titleBarDrawn (*w)) << "the title bar is not drawn";
        clickAt (w->x + 30, w->y + 12);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return ! xw::findByTitle ("menu").empty(); },
                                      10000))
            << "no menu opened";
        const auto menu = xw::findByTitle ("menu").front();
        const auto menuSeen = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (windowDrawn (menu));
        if (juce::String (open) == "menu")
        {
            saveScreen (*w, "app-options-menu");
        }
        else
        {
            // A menu takes a click only once it has been open a while (the
            // framework's rule against the release of the click that opened it).
            const auto since = juce::Time::getMillisecondCounterHiRes() - menuSeen;
            if (since < 300.0)
                zarn::sim::pumpFor ((int) (300.0 - since));
            clickAt (menu.x + 40, menu.y + 12);
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return ! xw::findByTitle ("Audio Settings").empty(); },
                                          10000));
            const auto settings = xw::findByTitle ("Audio Settings").front();
            EXPECT_TRUE (windowDrawn (settings));
            saveScreen (settings, "app-audio-settings");
        }

        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (app.close (5000), 0);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_GE (tookMs, 100.0);
        EXPECT_LT (tookMs, zarn::sim::limitMs (3000.0));
        EXPECT_TRUE (readSettings (standaloneSettings()).containsKey ("filterState"));
    }
}

TEST (Application, CtrlQWithTheOptionsMenuOpenClosesTheMenuAndQuits)
{
    standaloneSettings().deleteFile();
    juce::Component spot;
    spot.setSize (4, 4);
    Stage stage (spot, { 1590, 990 });

    RunningApp app;
    const auto w = app.window();
    ASSERT_TRUE (w.has_value());

    // The title bar's options key, as a user clicks it once the program has
    // drawn it.
    ASSERT_TRUE (titleBarDrawn (*w)) << "the title bar is not drawn";
    stage.moveToScreen ({ w->x + 30, w->y + 12 });
    stage.press();
    stage.release();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return ! xw::findByTitle ("menu").empty(); },
                                  10000))
        << "no menu opened";
    EXPECT_TRUE (windowDrawn (xw::findByTitle ("menu").front()));
    saveScreen (*w, "app-options-menu-before-ctrl-q");

    // Ctrl+Q, typed while the menu has the keys.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    stage.holdKeys (juce::ModifierKeys::ctrlModifier);
    stage.type ("q");
    stage.releaseKeys();
    ASSERT_TRUE (Stage::runUntil ([&app]
                                  { return ! app.process.isRunning(); },
                                  10000))
        << "still running after Ctrl+Q";
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (app.process.getExitCode(), 0u);
    EXPECT_GE (tookMs, 100.0) << "the menu closes first and the quit follows";
    EXPECT_TRUE (readSettings (standaloneSettings()).containsKey ("filterState"));
}

namespace
{
/** The preset and session a saved "filterState" restores. */
juce::String presetNameIn (const juce::String& base64)
{
    juce::MemoryBlock blob;
    EXPECT_TRUE (blob.fromBase64Encoding (base64));
    auto p = standaloneProcessor();
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    const juce::ScopedLock sl (p->sessionLock);
    return p->session.presetName;
}

/** The application as a user drives it: a click on the screen, keys to the
    window that has them, and a window manager's activation of a window. */
class AppDriver
{
public:
    AppDriver()
    {
        spot.setSize (4, 4);
        stage = std::make_unique<Stage> (spot, juce::Point<int> { 1590, 990 });
    }

    void clickAt (int x, int y)
    {
        stage->moveToScreen ({ x, y });
        stage->press();
        stage->release();
    }

    /** Ctrl+Q, as typed. */
    void ctrlQ()
    {
        stage->holdKeys (juce::ModifierKeys::ctrlModifier);
        stage->type ("q");
        stage->releaseKeys();
    }

    /** Makes the window the active one, as a window manager does when it
        opens or when the window in front of it closes. */
    static bool activate (const xw::Window& w)
    {
        xw::activate (w.id);
        return Stage::runUntil ([&w]
                                { return xw::focused() == w.id; });
    }

    /** Opens the title bar's options menu and chooses its n-th item (1 the
        first) with the keys, as a user may. */
    bool chooseOption (const xw::Window& w, int n)
    {
        clickAt (w.x + 30, w.y + 12);
        if (! Stage::runUntil ([]
                               { return ! xw::findByTitle ("menu").empty(); },
                               10000))
            return false;
        if (! windowDrawn (xw::findByTitle ("menu").front()))
            return false;
        for (int i = 0; i < n; ++i)
            stage->tap (zarn::uitest::fake::Key::down);
        stage->pressReturn();
        return Stage::runUntil ([]
                                { return xw::findByTitle ("menu").empty(); },
                                10000);
    }

    /** Waits for a window of the application with this title. */
    static std::optional<xw::Window> waitForWindow (const std::string& title)
    {
        if (! Stage::runUntil ([&title]
                               { return ! xw::findByTitle (title).empty(); },
                               10000))
            return std::nullopt;
        const auto w = xw::findByTitle (title).front();
        windowDrawn (w);
        return w;
    }

    juce::Component spot;
    std::unique_ptr<Stage> stage;
};

/** Where the next-preset arrow lies in the application's window: the main
    window fills the window's content, under its title bar. */
juce::Point<int> nextPresetArrowOn (const xw::Window& w)
{
    auto p = standaloneProcessor();
    KelvaneAudioProcessorEditor editor (*p);
    const auto& key = *editor.presetBar.nextKey;
    const auto centre = editor.getLocalArea (&key, key.getLocalBounds()).getCentre();
    const auto border = (w.width - editor.getWidth()) / 2;
    return { w.x + border + centre.x, w.y + w.height - border - editor.getHeight() + centre.y };
}
} // namespace

TEST (Application, CtrlQQuitsFromEveryStateAUserLeavesItIn)
{
    for (const auto* state : { "right after start", "after the preset arrows only", "after a file chooser closed", "while a file chooser is open" })
    {
        SCOPED_TRACE (state);
        standaloneSettings().deleteFile();
        AppDriver driver;
        RunningApp app;
        const auto w = app.window();
        ASSERT_TRUE (w.has_value());
        ASSERT_TRUE (windowDrawn (*w)) << "the window is not drawn";
        ASSERT_TRUE (AppDriver::activate (*w));

        const juce::String which (state);
        if (which == "after the preset arrows only")
        {
            const auto arrow = nextPresetArrowOn (*w);
            driver.clickAt (arrow.x, arrow.y);
        }
        else if (which.contains ("file chooser"))
        {
            ASSERT_TRUE (driver.chooseOption (*w, 3)) << "Load a saved state...";
            const auto chooser = AppDriver::waitForWindow ("Load a saved state");
            ASSERT_TRUE (chooser.has_value()) << "no file chooser";
            ASSERT_TRUE (AppDriver::activate (*chooser));
            if (which == "after a file chooser closed")
            {
                saveScreen (*chooser, "app-load-state-chooser");
                driver.stage->pressEscape();
                ASSERT_TRUE (Stage::runUntil ([]
                                              { return xw::findByTitle ("Load a saved state").empty(); },
                                              10000))
                    << "Escape did not close the chooser";
                ASSERT_TRUE (AppDriver::activate (*w));
            }
        }

        driver.ctrlQ();
        const bool quit = Stage::runUntil ([&app]
                                           { return ! app.process.isRunning(); },
                                           10000);
        EXPECT_TRUE (quit) << "still running after Ctrl+Q";
        if (! quit)
            continue;
        EXPECT_EQ (app.process.getExitCode(), 0u);
        const auto settings = readSettings (standaloneSettings());
        ASSERT_TRUE (settings.containsKey ("filterState"));
        EXPECT_EQ (presetNameIn (settings["filterState"]), which == "after the preset arrows only" ? "Acid rave" : "Init");
    }
}

TEST (Application, SavingTheStateInAHomeWithoutDocumentsOffersAFileInTheHome)
{
    standaloneSettings().deleteFile();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    home.getChildFile ("Documents").deleteRecursively();

    AppDriver driver;
    RunningApp app;
    const auto w = app.window();
    ASSERT_TRUE (w.has_value());
    ASSERT_TRUE (windowDrawn (*w));
    ASSERT_TRUE (AppDriver::activate (*w));

    ASSERT_TRUE (driver.chooseOption (*w, 2)) << "Save current state...";
    const auto chooser = AppDriver::waitForWindow ("Save current state");
    ASSERT_TRUE (chooser.has_value()) << "no file chooser";
    ASSERT_TRUE (AppDriver::activate (*chooser));
    saveScreen (*chooser, "app-save-state-chooser");

    // Return takes the file offered.
    driver.stage->pressReturn();
    const auto offered = home.getChildFile ("Kelvane state");
    EXPECT_TRUE (Stage::runUntil ([&offered]
                                  { return offered.existsAsFile() && offered.getSize() > 9; },
                                  10000));
    EXPECT_FALSE (home.getChildFile ("Documents").exists());
    juce::MemoryBlock saved;
    ASSERT_TRUE (offered.loadFileAsData (saved));
    auto p = standaloneProcessor();
    EXPECT_TRUE (p->loadSavedState (saved.getData(), (int) saved.getSize()).isEmpty());

    EXPECT_EQ (app.close (5000), 0);
}

TEST (Application, ReopensAtTheSizeItWasClosedAt)
{
    standaloneSettings().deleteFile();
    AppDriver driver;

    juce::Rectangle<int> closedAt;
    {
        RunningApp app;
        const auto w = app.window();
        ASSERT_TRUE (w.has_value());
        ASSERT_TRUE (windowDrawn (*w));

        // The window's bottom right corner, dragged 200 px right and 24 px
        // down (the test display is 1000 px high), as a user sizes it.
        auto& stage = *driver.stage;
        stage.moveToScreen ({ w->x + w->width - 2, w->y + w->height - 2 });
        stage.press();
        for (int i = 1; i <= 8; ++i)
            stage.moveToScreen ({ w->x + w->width - 2 + 25 * i, w->y + w->height - 2 + 3 * i });
        stage.release();
        ASSERT_TRUE (Stage::runUntil ([&app, &w]
                                      {
                                          const auto now = app.window();
                                          return now.has_value() && now->width == w->width + 200 && now->height == w->height + 24; }))
            << "the window was not sized";
        const auto sized = *app.window();
        closedAt = { sized.x, sized.y, sized.width, sized.height };
        EXPECT_TRUE (windowDrawn (sized));
        saveScreen (sized, "app-sized");
        EXPECT_EQ (app.close (5000), 0);
    }
    const auto settings = readSettings (standaloneSettings());
    EXPECT_EQ (settings["windowWidth"], juce::String (closedAt.getWidth()));
    EXPECT_EQ (settings["windowHeight"], juce::String (closedAt.getHeight()));

    RunningApp again;
    const auto w = again.window();
    ASSERT_TRUE (w.has_value());
    EXPECT_EQ (juce::Rectangle<int> (w->x, w->y, w->width, w->height).toString(), closedAt.toString()) << "where and how large it was closed";
    EXPECT_EQ (again.close (5000), 0);
}

namespace
{
/** Where a part of the main window lies on the screen in the application's
    window: the main window fills the window's content, under its title bar. */
juce::Rectangle<int> onScreen (const xw::Window& w, const std::function<juce::Component&(KelvaneAudioProcessorEditor&)>& part)
{
    auto p = standaloneProcessor();
    KelvaneAudioProcessorEditor editor (*p);
    auto& c = part (editor);
    const auto area = editor.getLocalArea (&c, c.getLocalBounds());
    const auto border = (w.width - editor.getWidth()) / 2;
    return area.translated (w.x + border, w.y + w.height - border - editor.getHeight());
}

/** How many pixels of two grabs of one area differ clearly. */
int changedPixels (const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return (int) std::max (a.size(), b.size());
    int changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto ca = juce::Colour ((juce::uint32) (0xff000000u | a[i])), cb = juce::Colour ((juce::uint32) (0xff000000u | b[i]));
        changed += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue()) > 24 ? 1 : 0;
    }
    return changed;
}

/** Whether a transport key shows lit (its lamp colour) at a point beside its
    glyph. */
bool litAt (juce::Point<int> p)
{
    const auto pixel = xw::grabScreen (p.x, p.y, 1, 1);
    if (pixel.empty())
        return false;
    const auto c = juce::Colour ((juce::uint32) (0xff000000u | pixel[0]));
    return c.getRed() > 0xc0 && c.getGreen() < 0x90 && c.getBlue() < 0x60;
}
} // namespace

// The application's window takes the keys itself: no click on the page first.
TEST (Application, SpacePlaysRightAfterStartCtrlZUndoesAfterADiceClickAndSpacePlaysAfterATypedTempo)
{
    standaloneSettings().deleteFile();
    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = app.window();
    ASSERT_TRUE (w.has_value());
    ASSERT_TRUE (windowDrawn (*w));
    ASSERT_TRUE (AppDriver::activate (*w));

    const auto playKey = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                   { return e.patternEditor.transportBar.playKey; });
    const auto playLamp = juce::Point<int> (playKey.getX() + 4, playKey.getCentreY());
    ASSERT_FALSE (litAt (playLamp));

    // Space, right after start.
    stage.type (" ");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return litAt (playLamp); }))
        << "Space right after start does not play";
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-space-right-after-start");
    stage.type (" ");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! litAt (playLamp); }));

    // A die takes no focus; Ctrl+Z right after it takes its pattern back.
    const auto roll = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.pianoRoll; });
    const auto die = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                               { return e.patternEditor.toolsPanel.randomizeDie; });
    const auto rollBefore = xw::grabScreen (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight());
    driver.clickAt (die.getCentreX(), die.getCentreY());
    stage.moveToScreen ({ w->x + 4, w->y + w->height / 2 }); // no tooltip over the roll
    const auto rollChanged = [&]
    { return changedPixels (xw::grabScreen (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight()), rollBefore); };
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return rollChanged() > 500; }))
        << "the die changed nothing";
    driver.stage->holdKeys (juce::ModifierKeys::ctrlModifier);
    stage.type ("z");
    driver.stage->releaseKeys();
    // As before the die, the edges of a few key names aside.
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return rollChanged() < 20; }))
        << "Ctrl+Z after the dice click does not undo";

    // A tempo typed and confirmed with Return: Space plays.
    const auto tempo = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                 { return e.patternEditor.transportBar.tempoSlider; });
    stage.moveToScreen (tempo.getCentre());
    stage.press();
    stage.release();
    stage.press();
    stage.release();
    stage.holdKeys (juce::ModifierKeys::ctrlModifier);
    stage.type ("a");
    stage.releaseKeys();
    stage.type ("130");
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-tempo-typed");
    stage.pressReturn();
    stage.type (" ");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return litAt (playLamp); }))
        << "Space after typing a tempo and pressing Return does not play";

    EXPECT_EQ (app.close (5000), 0);
}

// "Save current state..." over a file already there: no question from the
// chooser at the screen's corner; the question comes over the main window,
// and Escape leaves the file as it was.
TEST (Application, SavingTheStateOverAFileAsksOverTheMainWindow)
{
    standaloneSettings().deleteFile();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    home.getChildFile ("Documents").deleteRecursively();
    const auto offered = home.getChildFile ("Kelvane state");
    ASSERT_TRUE (offered.replaceWithText ("old"));

    AppDriver driver;
    RunningApp app;
    const auto w = app.window();
    ASSERT_TRUE (w.has_value());
    ASSERT_TRUE (windowDrawn (*w));
    ASSERT_TRUE (AppDriver::activate (*w));

    // A spot of bare panel in the top bar, right of the subtitle.
    const auto spot = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.subtitleLabel; })
                          .getBottomRight()
                          .translated (2, -2);
    const auto brightness = [&spot]
    {
        const auto pixel = xw::grabScreen (spot.x, spot.y, 1, 1);
        return pixel.empty() ? 0.0f : juce::Colour ((juce::uint32) (0xff000000u | pixel[0])).getBrightness();
    };
    const auto undimmed = brightness();

    ASSERT_TRUE (driver.chooseOption (*w, 2)) << "Save current state...";
    const auto chooser = AppDriver::waitForWindow ("Save current state");
    ASSERT_TRUE (chooser.has_value()) << "no file chooser";
    ASSERT_TRUE (AppDriver::activate (*chooser));
    driver.stage->pressReturn();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return xw::findByTitle ("Save current state").empty(); },
                                  10000));
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return brightness() < undimmed - 0.15f; }))
        << "no question over the main window";
    Stage::runFor (300);
    EXPECT_TRUE (xw::findByTitle ("File already exists").empty());
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-save-state-replace-question");

    driver.stage->pressEscape();
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return brightness() > undimmed - 0.05f; }));
    EXPECT_EQ (offered.loadFileAsString(), "old");
    EXPECT_EQ (app.close (5000), 0);
    offered.deleteFile();
}

TEST (Application, ASettingsFileWithWhatItCannotUseIsKeptBesideTheOneItWritesByteForByte)
{
    // A session that does not read, or a value the window cannot take, would
    // be gone from the file with the next save: the file as it was is moved
    // aside under a name that says so at the start, and what read takes its
    // place. The unread session's bytes are given back at the quit all the
    // same. The blob's bytes come from the printed seed;
    // KELVANE_DAMAGE_SEED runs another.
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_DAMAGE_SEED", 20260506u));
    juce::MemoryBlock notAState;
    for (int n = 64 + random.nextInt (4000); --n >= 0;)
    {
        const auto byte = (char) random.nextInt (256);
        notAState.append (&byte, 1);
    }
    const auto folder = standaloneSettings().getParentDirectory();
    const auto aside = [&folder]
    { return folder.findChildFiles (juce::File::findFiles, false, "Standalone (not read *).settings"); };

    const struct
    {
        const char* what;
        const char* key;
        juce::String value;
        bool sessionGivenBack;
    } cases[] = {
        { "a session that is not a saved state", "filterState", notAState.toBase64Encoding(), true },
        { "a session whose size does not fit its text", "filterState", "99999999." + notAState.toBase64Encoding(), false },
        { "a window place that is no number", "windowX", "left", false },
        { "an audio setup that is damaged XML", "audioSetup", "<DEVICESETUP", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& f : aside())
            ASSERT_TRUE (f.deleteFile());
        standaloneSettings().deleteFile();
        juce::StringPairArray seeded;
        seeded.set ("mine", "kept");
        seeded.set (c.key, c.value);
        ASSERT_TRUE (standaloneSettings().replaceWithText (zarn::folders::SettingsFile::toText (seeded), false, false, nullptr));
        juce::MemoryBlock before;
        ASSERT_TRUE (standaloneSettings().loadFileAsData (before));

        RunningApp app;
        const auto w = app.window();
        ASSERT_TRUE (w.has_value()) << "the application shows no window";
        ASSERT_TRUE (Stage::runUntil ([&aside]
                                      { return aside().size() == 1; },
                                      15000))
            << "the file is kept aside at the start";
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside()[0].loadFileAsData (kept));
        EXPECT_EQ (kept, before) << "kept byte for byte";
        EXPECT_TRUE (Stage::runUntil ([]
                                      { return standaloneSettings().existsAsFile(); },
                                      15000))
            << "what read takes its place at once";
        if (c.sessionGivenBack)
        {
            // Two notices: the session, and over it, once the window has
            // settled, where the file went.
            ASSERT_TRUE (windowDrawn (*w));
            const auto first = xw::grabScreen (w->x, w->y, w->width, w->height);
            (void) Stage::runUntil ([&w, &first]
                                    { return xw::grabScreen (w->x, w->y, w->width, w->height) != first; },
                                    3000);
            EXPECT_TRUE (windowDrawn (*w));
            saveScreen (*w, "app-settings-kept-aside");
        }

        EXPECT_EQ (app.close (5000), 0);
        const auto after = readSettings (standaloneSettings());
        EXPECT_EQ (after["mine"], "kept");
        if (c.sessionGivenBack)
        {
            EXPECT_EQ (after["filterState"], c.value) << "the unread session's bytes are given back";
        }
        EXPECT_EQ (aside().size(), 1) << "kept once";
    }
}
