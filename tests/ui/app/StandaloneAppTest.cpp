// The real application on the test display: it starts without a sound card,
// quitting writes its settings ("windowX", "windowY", "windowWidth",
// "windowHeight", "audioSetup" and the session under "filterState"), the next
// start opens at the size the window was closed at, quitting with a menu open
// closes the menu first, Ctrl+Q quits from every state a user leaves it in (a
// file chooser open too), "Save current state..." offers a file in a folder that exists,
// and the next start opens at the same place with the same session.
// "Reset to default state" asks first and one Ctrl+Z gives everything back;
// so does "Load a saved state..." over a changed session, and a name typed in
// the save chooser is the file's; every panel over the window takes every
// key (Escape closes it) wherever the keys were before;
// the title bar's options key leaves the keys with the main window; the
// window's arrows reach the roll or the memory grid, whichever had the keys
// last.
// Pictures of the running program go to <build>/screenshots/app-*.png.

#include "XWindows.h"

#include "core/PatternText.h"
#include "core/files/XmlReader.h"
#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "state/SettingsFile.h"
#include "support/Pump.h"
#include "support/Seed.h"
#include "support/SimulatedMidi.h"
#include "ui/presets/PresetBar.h"
#include "ui/kit/PanelDialog.h"
#include "ui/window/PluginEditor.h"
#include "ui/window/SavedStateFile.h"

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

/** The application's window once it is drawn and active, as a user finds
    it; nothing when it is not. */
std::optional<xw::Window> activeWindow (const RunningApp& app)
{
    const auto w = app.window();
    if (! w.has_value() || ! windowDrawn (*w) || ! AppDriver::activate (*w))
        return std::nullopt;
    return w;
}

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
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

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
/** Where an area of the main window (in its own pixels) lies on the screen
    in the application's window: the main window fills the window's content,
    under its title bar. */
juce::Rectangle<int> onScreen (const xw::Window& w, const KelvaneAudioProcessorEditor& editor, juce::Rectangle<int> area)
{
    const auto border = (w.width - editor.getWidth()) / 2;
    return area.translated (w.x + border, w.y + w.height - border - editor.getHeight());
}

/** Where a part of the main window lies on the screen in the application's
    window. */
juce::Rectangle<int> onScreen (const xw::Window& w, const std::function<juce::Component&(KelvaneAudioProcessorEditor&)>& part)
{
    auto p = standaloneProcessor();
    KelvaneAudioProcessorEditor editor (*p);
    auto& c = part (editor);
    return onScreen (w, editor, editor.getLocalArea (&c, c.getLocalBounds()));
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

/** A point of the play key's lamp. */
juce::Point<int> playLampOn (const xw::Window& w)
{
    const auto playKey = onScreen (w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                   { return e.patternEditor.transportBar.playKey; });
    return { playKey.getX() + 4, playKey.getCentreY() };
}

/** Ctrl and a letter, typed. */
void ctrlAnd (Stage& stage, const char* letter)
{
    stage.holdKeys (juce::ModifierKeys::ctrlModifier);
    stage.type (letter);
    stage.releaseKeys();
}

/** Types a tempo into the transport bar's tempo box, as a user does: a
    double-click, Ctrl+A, the digits (Return is the caller's). */
void typeTempo (Stage& stage, const xw::Window& w, const juce::String& bpm)
{
    const auto tempo = onScreen (w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                 { return e.patternEditor.transportBar.tempoSlider; });
    stage.doubleClickAt (tempo.getCentre());
    ctrlAnd (stage, "a");
    stage.type (bpm);
}
} // namespace

// The application's window takes the keys itself: no click on the page first.
TEST (Application, SpacePlaysRightAfterStartCtrlZUndoesAfterADiceClickAndSpacePlaysAfterATypedTempo)
{
    standaloneSettings().deleteFile();
    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

    const auto playLamp = playLampOn (*w);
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
    ctrlAnd (stage, "z");
    // As before the die, the edges of a few key names aside.
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return rollChanged() < 20; }))
        << "Ctrl+Z after the dice click does not undo";

    // A tempo typed and confirmed with Return: Space plays.
    typeTempo (stage, *w, "130");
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
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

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

namespace
{
/** Starts the application next with this processor's session. */
void seedSession (KelvaneAudioProcessor& p)
{
    standaloneSettings().deleteFile();
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    juce::PropertiesFile seeded (zarn::folders::settingsOptions ("Standalone"));
    seeded.setValue ("filterState", blob.toBase64Encoding());
    ASSERT_TRUE (seeded.save());
}

/** The processor the session the application saved at its quit restores. */
std::unique_ptr<KelvaneAudioProcessor> savedSession()
{
    auto p = standaloneProcessor();
    juce::MemoryBlock blob;
    const auto settings = readSettings (standaloneSettings());
    EXPECT_TRUE (blob.fromBase64Encoding (settings["filterState"]));
    EXPECT_TRUE (p->loadSavedState (blob.getData(), (int) blob.getSize()).isEmpty());
    return p;
}

/** The colour the memory grid shows a slot in, beside its label. */
juce::Colour slotColour (const xw::Window& w, int slot)
{
    const auto grid = onScreen (w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.unitStrip.grid; });
    const auto cw = (float) (grid.getWidth() - 20) / 16.0f, ch = (float) grid.getHeight() / 4.0f;
    const auto column = slot % 16, row = slot / 16;
    const auto x = (float) grid.getX() + 14.0f + (column >= 8 ? 6.0f : 0.0f) + (float) column * cw + 4.0f;
    const auto y = (float) grid.getY() + ((float) row + 0.5f) * ch;
    const auto pixel = xw::grabScreen ((int) x, (int) y, 1, 1);
    return pixel.empty() ? juce::Colour() : juce::Colour ((juce::uint32) (0xff000000u | pixel[0]));
}

/** A slot shown holding a pattern (dark grey), the slot being edited
    (orange), or an empty one (the panel). */
bool shownUsed (const xw::Window& w, int slot)
{
    const auto c = slotColour (w, slot);
    return c.getBrightness() < 0.45f && std::abs (c.getRed() - c.getBlue()) < 24;
}

bool shownCurrent (const xw::Window& w, int slot)
{
    const auto c = slotColour (w, slot);
    return c.getRed() > 0xc0 && c.getGreen() < 0x90 && c.getBlue() < 0x60;
}

/** Whether a question dims the main window: a spot of bare panel in the top
    bar is darker than `undimmed`. */
float topBarBrightness (const xw::Window& w)
{
    const auto spot = onScreen (w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.subtitleLabel; })
                          .getBottomRight()
                          .translated (2, -2);
    const auto pixel = xw::grabScreen (spot.x, spot.y, 1, 1);
    return pixel.empty() ? 0.0f : juce::Colour ((juce::uint32) (0xff000000u | pixel[0])).getBrightness();
}

/** Where a key of the reset question lies on the screen. */
juce::Point<int> resetKeyOn (const xw::Window& w, int key)
{
    auto p = standaloneProcessor();
    KelvaneAudioProcessorEditor editor (*p);
    auto* question = zarn::host::askToResetToDefaultState (editor);
    if (question == nullptr)
        return {};
    auto& k = *question->keys[key];
    return onScreen (w, editor, editor.getLocalArea (&k, k.getLocalBounds())).getCentre();
}
} // namespace

// "Reset to default state" in the title bar's options asks first over the
// main window; Escape and "Cancel" keep the 64 slots; after "Reset" one
// Ctrl+Z gives back the slots, the slot being edited and the sound.
TEST (Application, ResetToDefaultStateAsksFirstKeepsEverythingOnEscapeOrCancelAndOneUndoGivesItBack)
{
    {
        auto p = standaloneProcessor();
        p->setSlotPattern (3, kelvane::test::patternFrom ("30 31 32"), "Paint notes");
        p->setSlotPattern (17, kelvane::test::patternFrom ("24a - 36s"), "Paint notes");
        p->setSlotPattern (40, kelvane::test::patternFrom (". 40"), "Paint notes");
        p->selectSlot (17);
        p->setParameterFromEditor ("cutoff", 777.0f);
        seedSession (*p);
    }
    AppDriver driver;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";
    const auto undimmed = topBarBrightness (*w);
    const auto slotsKept = [&]
    { return shownUsed (*w, 3) && shownCurrent (*w, 17) && shownUsed (*w, 40); };
    ASSERT_TRUE (Stage::runUntil (slotsKept)) << "the seeded slots are not shown";

    const auto ask = [&]
    {
        EXPECT_TRUE (driver.chooseOption (*w, 4)) << "Reset to default state";
        return Stage::runUntil ([&]
                                { return topBarBrightness (*w) < undimmed - 0.15f; });
    };
    const auto answered = [&]
    { return Stage::runUntil ([&]
                              { return topBarBrightness (*w) > undimmed - 0.05f; }); };

    // Escape keeps everything.
    ASSERT_TRUE (ask()) << "no question over the main window";
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-reset-question");
    driver.stage->pressEscape();
    ASSERT_TRUE (answered());
    Stage::runFor (200);
    EXPECT_TRUE (slotsKept()) << "Escape";

    // So does "Cancel".
    ASSERT_TRUE (ask());
    const auto cancel = resetKeyOn (*w, 1);
    driver.clickAt (cancel.x, cancel.y);
    ASSERT_TRUE (answered());
    Stage::runFor (200);
    EXPECT_TRUE (slotsKept()) << "Cancel";

    // "Reset" empties them; one Ctrl+Z gives them back.
    ASSERT_TRUE (ask());
    const auto reset = resetKeyOn (*w, 0);
    driver.clickAt (reset.x, reset.y);
    ASSERT_TRUE (answered());
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! shownUsed (*w, 3) && ! shownUsed (*w, 17) && ! shownUsed (*w, 40) && shownCurrent (*w, 0); }))
        << "the slots are not emptied";
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-reset-done");
    ctrlAnd (*driver.stage, "z");
    EXPECT_TRUE (Stage::runUntil (slotsKept)) << "Ctrl+Z gave nothing back";

    EXPECT_EQ (app.close (5000), 0);
    const auto saved = savedSession();
    EXPECT_EQ (kelvane::test::textOf (saved->getSlotPattern (3)), "30 31 32");
    EXPECT_EQ (kelvane::test::textOf (saved->getSlotPattern (17)), "24a - 36s");
    EXPECT_EQ (kelvane::test::textOf (saved->getSlotPattern (40)), ". 40");
    EXPECT_EQ (saved->getCurrentSlot(), 17);
    EXPECT_NEAR (saved->parameters.getParameter ("cutoff")->convertFrom0to1 (saved->parameters.getParameter ("cutoff")->getValue()), 777.0f, 1.0f);
}

// The title bar's options key takes no keys: once its menu is closed with
// Escape, or Audio Settings or a cancelled "Save current state..." is closed,
// Space plays and Ctrl+Z undoes at once.
TEST (Application, SpaceAndCtrlZWorkRightAfterTheOptionsMenuAudioSettingsOrASaveChooserClose)
{
    standaloneSettings().deleteFile();
    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

    const auto playLamp = playLampOn (*w);
    const auto roll = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.pianoRoll; });
    const auto die = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                               { return e.patternEditor.toolsPanel.randomizeDie; });
    const auto grabRoll = [&]
    { return xw::grabScreen (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight()); };

    for (const auto* closed : { "the options menu, by Escape", "Audio Settings", "a cancelled save chooser" })
    {
        SCOPED_TRACE (closed);
        const auto rollBefore = grabRoll();
        driver.clickAt (die.getCentreX(), die.getCentreY());
        stage.moveToScreen ({ w->x + 4, w->y + w->height / 2 }); // no tooltip over the roll
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return changedPixels (grabRoll(), rollBefore) > 500; }))
            << "the die changed nothing";

        const juce::String which (closed);
        if (which.startsWith ("the options menu"))
        {
            driver.clickAt (w->x + 30, w->y + 12);
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return ! xw::findByTitle ("menu").empty(); },
                                          10000));
            EXPECT_TRUE (windowDrawn (xw::findByTitle ("menu").front()));
            stage.pressEscape();
            ASSERT_TRUE (Stage::runUntil ([]
                                          { return xw::findByTitle ("menu").empty(); },
                                          10000));
        }
        else
        {
            const auto title = which == "Audio Settings" ? std::string ("Audio Settings") : std::string ("Save current state");
            ASSERT_TRUE (driver.chooseOption (*w, which == "Audio Settings" ? 1 : 2));
            const auto opened = AppDriver::waitForWindow (title);
            ASSERT_TRUE (opened.has_value()) << title;
            ASSERT_TRUE (AppDriver::activate (*opened));
            stage.pressEscape();
            ASSERT_TRUE (Stage::runUntil ([&title]
                                          { return xw::findByTitle (title).empty(); },
                                          10000))
                << "Escape did not close " << title;
            // The window manager activates the window that was in front.
            ASSERT_TRUE (AppDriver::activate (*w));
        }

        stage.type (" ");
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return litAt (playLamp); }))
            << "Space does not play";
        stage.type (" ");
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return ! litAt (playLamp); }));
        ctrlAnd (stage, "z");
        EXPECT_TRUE (Stage::runUntil ([&]
                                      { return changedPixels (grabRoll(), rollBefore) < 20; }))
            << "Ctrl+Z does not undo the die";
    }
    EXPECT_EQ (app.close (5000), 0);
}

// The window's keys are every key of the roll and the memory grid: Right
// moves the grid at a fresh start; a note selected in the roll moves with Up
// after a tempo is typed and Return pressed, and the grid moves with Right
// when it had the keys last.
TEST (Application, ArrowsReachTheRollOrTheGridThatHadTheKeysLastAlsoAfterATypedTempo)
{
    {
        auto p = standaloneProcessor();
        p->setSlotPattern (0, kelvane::test::patternFrom (". . . . 12"), "Paint notes");
        seedSession (*p);
    }
    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

    // A fresh start: the grid's keys.
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 0); }));
    stage.tap (zarn::uitest::fake::Key::right);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 1); }))
        << "Right at a fresh start does not move the grid";
    stage.tap (zarn::uitest::fake::Key::left);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 0); }));

    // The note, clicked in the roll: Up after a typed tempo moves it.
    juce::Point<int> note;
    {
        auto p = standaloneProcessor();
        p->setSlotPattern (0, kelvane::test::patternFrom (". . . . 12"), "Paint notes");
        KelvaneAudioProcessorEditor editor (*p);
        editor.patternEditor.refresh();
        auto& roll = editor.patternEditor.pianoRoll;
        ASSERT_EQ (roll.spans.size(), 1u);
        const auto area = roll.spanBounds (roll.spans.front()).toNearestInt();
        note = onScreen (*w, editor, editor.getLocalArea (&roll, area)).getCentre();
    }
    driver.clickAt (note.x, note.y);
    typeTempo (stage, *w, "130");
    stage.pressReturn();
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-tempo-typed-note-selected");
    stage.tap (zarn::uitest::fake::Key::up);

    // The grid, clicked: Right after a typed tempo moves it.
    const auto grid = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.unitStrip.grid; });
    const auto cw = (float) (grid.getWidth() - 20) / 16.0f;
    driver.clickAt (grid.getX() + 14 + (int) (2.5f * cw), grid.getY() + grid.getHeight() / 8);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 2); }));
    typeTempo (stage, *w, "131");
    stage.pressReturn();
    stage.tap (zarn::uitest::fake::Key::right);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 3); }))
        << "Right after a typed tempo does not move the grid that had the keys";

    EXPECT_EQ (app.close (5000), 0);
    const auto saved = savedSession();
    EXPECT_EQ (kelvane::test::textOf (saved->getSlotPattern (0)), ". . . . 13") << "Up after a typed tempo does not move the note";
    EXPECT_EQ (saved->getCurrentSlot(), 3);
}

namespace
{
/** Opens the main window's own options menu (its "options" key) and
    chooses its n-th item (1 the first) with the keys; then the window is
    made the active one again, as a window manager does once the menu has
    gone. */
bool chooseWindowOption (AppDriver& driver, const xw::Window& w, int n)
{
    const auto key = onScreen (w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                               { return e.optionsKey; });
    driver.clickAt (key.getCentreX(), key.getCentreY());
    if (! Stage::runUntil ([]
                           { return ! xw::findByTitle ("menu").empty(); },
                           10000)
        || ! windowDrawn (xw::findByTitle ("menu").front()))
        return false;
    for (int i = 0; i < n; ++i)
        driver.stage->tap (zarn::uitest::fake::Key::down);
    driver.stage->pressReturn();
    return Stage::runUntil ([]
                            { return xw::findByTitle ("menu").empty(); },
                            10000)
           && AppDriver::activate (w);
}

/** Clicks a lamp of the monitor strip where its lamp lies. */
void clickLamp (AppDriver& driver, const xw::Window& w, bool pedals)
{
    const auto lamp = onScreen (w, [pedals] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return pedals ? e.monitorStrip.pedalsLamp : e.monitorStrip.fxLamp; });
    driver.clickAt (lamp.getX() + 12, lamp.getY() + 11);
}
} // namespace

// While a panel lies over the main window, every key is the panel's: with a
// note just drawn in the roll (selected: the roll has the keys), or with the
// memory grid clicked, Up, Right, Space and Ctrl+Z change nothing under it,
// and Escape closes it. Each panel opened as a user opens it; after a menu
// the window is made the active one again, and gives the focus back to what
// had it before the menu.
TEST (Application, EveryPanelOverTheWindowTakesEveryKeyAndEscapeClosesItWhetherTheRollOrTheGridHadTheKeys)
{
    standaloneSettings().deleteFile();
    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

    const auto undimmed = topBarBrightness (*w);
    // The roll shows the notes; the grid which slot is current (its outline
    // follows the keyboard focus, which a closed panel hands to the window).
    const auto roll = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.pianoRoll; });
    const auto grabRoll = [&]
    { return xw::grabScreen (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight()); };
    const auto playLamp = playLampOn (*w);
    const auto away = juce::Point<int> (w->x + 4, w->y + w->height / 2); // no tooltip, no hover

    // Where the roll draws a note on a step, and where the grid's first slot is.
    juce::Point<int> emptyRoll[16];
    juce::Point<int> firstSlot;
    {
        auto p = standaloneProcessor();
        KelvaneAudioProcessorEditor editor (*p);
        auto& pianoRoll = editor.patternEditor.pianoRoll;
        for (int step = 0; step < 16; ++step)
        {
            const juce::Rectangle<float> cell (pianoRoll.columnX (step), pianoRoll.rowTop (4), pianoRoll.columnWidth(), pianoRoll.rowHeight());
            emptyRoll[step] = onScreen (*w, editor, editor.getLocalArea (&pianoRoll, cell.toNearestInt())).getCentre();
        }
        auto& grid = editor.patternEditor.unitStrip.grid;
        firstSlot = onScreen (*w, editor, editor.getLocalArea (&grid, grid.cellBounds (0).toNearestInt())).getCentre();
    }

    const std::vector<std::pair<const char*, std::function<bool()>>> panels {
        { "the MIDI map, from options", [&]
          { return chooseWindowOption (driver, *w, 4); } },
        { "the About panel, from options", [&]
          { return chooseWindowOption (driver, *w, 1); } },
        { "a question, from options", [&]
          { return chooseWindowOption (driver, *w, 13); } },
        { "the filter and distortion page, from options", [&]
          { return chooseWindowOption (driver, *w, 11); } },
        { "the effects, from the fx lamp", [&]
          {
              clickLamp (driver, *w, false);
              return true;
          } },
        { "the pedalboard, from the pedals lamp", [&]
          {
              clickLamp (driver, *w, true);
              return true;
          } },
    };

    int step = 0;
    for (const auto* holder : { "a note drawn in the roll", "the memory grid" })
    {
        for (const auto& [panel, open] : panels)
        {
            SCOPED_TRACE (juce::String (panel) + ", " + holder);

            // A note drawn on an empty step: one undo step, the note selected
            // and the keys the roll's; or then the grid's first slot clicked.
            const auto empty = grabRoll();
            driver.clickAt (emptyRoll[step].x, emptyRoll[step].y);
            ++step;
            if (juce::String (holder).contains ("grid"))
                driver.clickAt (firstSlot.x, firstSlot.y);
            stage.moveToScreen (away);
            ASSERT_TRUE (Stage::runUntil ([&]
                                          { return changedPixels (grabRoll(), empty) > 100 && drawn (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight()); }))
                << "no note drawn";
            const auto before = grabRoll();
            ASSERT_TRUE (shownCurrent (*w, 0));

            ASSERT_TRUE (open()) << "the menu did not take the choice";
            ASSERT_TRUE (Stage::runUntil ([&]
                                          { return topBarBrightness (*w) < undimmed - 0.15f; }))
                << "nothing lies over the window";
            if (juce::String (holder).contains ("roll") && juce::String (panel).contains ("MIDI map"))
            {
                EXPECT_TRUE (windowDrawn (*w));
                saveScreen (*w, "app-midi-map-over-a-selected-note");
            }

            stage.tap (zarn::uitest::fake::Key::up);
            stage.tap (zarn::uitest::fake::Key::right);
            stage.type (" ");
            ctrlAnd (stage, "z");

            stage.pressEscape();
            EXPECT_TRUE (Stage::runUntil ([&]
                                          { return topBarBrightness (*w) > undimmed - 0.05f; }))
                << "Escape did not close it";
            stage.moveToScreen (away);
            EXPECT_TRUE (Stage::runUntil ([&]
                                          { return changedPixels (grabRoll(), before) < 30; }))
                << "a key changed the notes under the panel";
            EXPECT_TRUE (shownCurrent (*w, 0)) << "a key moved the grid under the panel";
            EXPECT_FALSE (litAt (playLamp)) << "Space played under the panel";
        }
    }

    // The keys are the window's again once the last panel has gone.
    stage.type (" ");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return litAt (playLamp); }))
        << "Space does not play after the panels";
    stage.type (" ");
    EXPECT_EQ (app.close (5000), 0);
    const auto saved = savedSession();
    EXPECT_EQ (saved->getCurrentSlot(), 0);
    EXPECT_EQ ((int) zarn::domain::noteSpans (saved->getSlotPattern (0)).size(), step) << "every note drawn is there, none moved or undone";
}

namespace
{
/** Where a key of the load question lies on the screen. */
juce::Point<int> loadKeyOn (const xw::Window& w, const juce::File& file, int key)
{
    auto p = standaloneProcessor();
    p->setSlotPattern (7, kelvane::test::patternFrom ("40 41"), "Paint notes"); // a session the file does not hold
    KelvaneAudioProcessorEditor editor (*p);
    auto* question = zarn::host::askToLoadStateFile (editor, file, {}, {});
    if (question == nullptr || question->keys.size() <= key)
        return {};
    auto& k = *question->keys[key];
    return onScreen (w, editor, editor.getLocalArea (&k, k.getLocalBounds())).getCentre();
}
} // namespace

// "Load a saved state..." over a session changed since the state was saved
// asks first over the main window; Escape keeps the session; "Load" loads
// it, and one Ctrl+Z gives back the whole session as it was.
TEST (Application, LoadingASavedStateOverAChangedSessionAsksFirstEscapeKeepsItAndOneUndoGivesItBack)
{
    {
        auto p = standaloneProcessor();
        p->setSlotPattern (0, kelvane::test::patternFrom (". . . . 12"), "Paint notes");
        seedSession (*p);
    }
    const auto file = zarn::host::stateChooserStart ({}, true);
    file.deleteFile();

    AppDriver driver;
    auto& stage = *driver.stage;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";
    const auto undimmed = topBarBrightness (*w);
    // The roll shows the current slot's notes; the grid which slots hold a
    // pattern and which is current.
    const auto roll = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.pianoRoll; });
    const auto away = juce::Point<int> (w->x + 4, w->y + w->height / 2);
    const auto grabPage = [&]
    {
        stage.moveToScreen (away);
        Stage::runFor (100);
        return xw::grabScreen (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight());
    };
    const auto asChanged = [&]
    { return shownCurrent (*w, 1) && shownUsed (*w, 0); };

    // Saved as it starts.
    ASSERT_TRUE (driver.chooseOption (*w, 2)) << "Save current state...";
    const auto saveChooser = AppDriver::waitForWindow ("Save current state");
    ASSERT_TRUE (saveChooser.has_value());
    ASSERT_TRUE (AppDriver::activate (*saveChooser));
    stage.pressReturn();
    ASSERT_TRUE (Stage::runUntil ([&file]
                                  { return file.existsAsFile() && file.getSize() > 9; },
                                  10000));
    ASSERT_TRUE (AppDriver::activate (*w));
    const auto asSaved = grabPage();

    // The pattern die rolled in A1 and in A2.
    const auto die = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                               { return e.patternEditor.toolsPanel.randomizeDie; });
    const auto grid = onScreen (*w, [] (KelvaneAudioProcessorEditor& e) -> juce::Component&
                                { return e.patternEditor.unitStrip.grid; });
    const auto rollDrawn = [&]
    { return drawn (roll.getX(), roll.getY(), roll.getWidth(), roll.getHeight()); };
    driver.clickAt (die.getCentreX(), die.getCentreY());
    driver.clickAt (grid.getX() + 14 + (int) (1.5f * (float) (grid.getWidth() - 20) / 16.0f), grid.getY() + grid.getHeight() / 8);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return shownCurrent (*w, 1) && rollDrawn(); }));
    const auto emptyA2 = grabPage();
    driver.clickAt (die.getCentreX(), die.getCentreY());
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return changedPixels (grabPage(), emptyA2) > 500 && rollDrawn(); }));
    const auto changed = grabPage();

    const auto ask = [&]
    {
        EXPECT_TRUE (driver.chooseOption (*w, 3)) << "Load a saved state...";
        const auto chooser = AppDriver::waitForWindow ("Load a saved state");
        if (! chooser.has_value() || ! AppDriver::activate (*chooser))
            return false;
        // The chooser starts at the file saved last: Return opens it.
        stage.pressReturn();
        return Stage::runUntil ([]
                                { return xw::findByTitle ("Load a saved state").empty(); },
                                10000)
               && AppDriver::activate (*w)
               && Stage::runUntil ([&]
                                   { return topBarBrightness (*w) < undimmed - 0.15f; });
    };
    const auto answered = [&]
    { return Stage::runUntil ([&]
                              { return topBarBrightness (*w) > undimmed - 0.05f; }); };

    // Asked first; Escape keeps the session.
    ASSERT_TRUE (ask()) << "no question over the main window";
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-load-question");
    stage.pressEscape();
    ASSERT_TRUE (answered());
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return changedPixels (grabPage(), changed) < 30; }))
        << "Escape did not keep the session";
    EXPECT_TRUE (asChanged());

    // "Load" loads it; one Ctrl+Z gives the changed session back whole.
    ASSERT_TRUE (ask());
    const auto load = loadKeyOn (*w, file, 0);
    driver.clickAt (load.x, load.y);
    ASSERT_TRUE (answered());
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return changedPixels (grabPage(), asSaved) < 30 && shownCurrent (*w, 0) && ! shownUsed (*w, 1); }))
        << "the saved state is not shown";
    EXPECT_TRUE (windowDrawn (*w));
    saveScreen (*w, "app-load-loaded");
    ctrlAnd (stage, "z");
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return changedPixels (grabPage(), changed) < 30 && asChanged(); }))
        << "Ctrl+Z did not give the session back";

    EXPECT_EQ (app.close (5000), 0);
    const auto saved = savedSession();
    EXPECT_EQ (saved->getCurrentSlot(), 1);
    EXPECT_NE (kelvane::test::textOf (saved->getSlotPattern (0)), ". . . . 12") << "the die's pattern in A1 is back";
    EXPECT_TRUE (saved->getSlot (1).used) << "the die's pattern in A2 is back";
    file.deleteFile();
}

// The save chooser gives its name box the keys: Ctrl+A, a name and Return
// save under that name.
TEST (Application, ANameTypedInTheSaveChooserAndReturnSaveUnderThatName)
{
    standaloneSettings().deleteFile();
    const auto folder = zarn::host::stateChooserStart ({}, true).getParentDirectory();
    const auto typed = folder.getChildFile ("mysong");
    const auto offered = folder.getChildFile (zarn::host::newStateFileName);
    typed.deleteFile();
    offered.deleteFile();

    AppDriver driver;
    RunningApp app;
    const auto w = activeWindow (app);
    ASSERT_TRUE (w.has_value()) << "the window is not shown, drawn and active";

    ASSERT_TRUE (driver.chooseOption (*w, 2)) << "Save current state...";
    const auto chooser = AppDriver::waitForWindow ("Save current state");
    ASSERT_TRUE (chooser.has_value()) << "no file chooser";
    ASSERT_TRUE (AppDriver::activate (*chooser));
    ctrlAnd (*driver.stage, "a");
    driver.stage->type ("mysong");
    EXPECT_TRUE (windowDrawn (*chooser));
    saveScreen (*chooser, "app-save-state-chooser-named");
    driver.stage->pressReturn();

    EXPECT_TRUE (Stage::runUntil ([&typed]
                                  { return typed.existsAsFile() && typed.getSize() > 9; },
                                  10000))
        << "not saved under the name typed";
    EXPECT_FALSE (offered.exists()) << "saved under the name offered";
    juce::MemoryBlock saved;
    ASSERT_TRUE (typed.loadFileAsData (saved));
    auto p = standaloneProcessor();
    EXPECT_TRUE (p->loadSavedState (saved.getData(), (int) saved.getSize()).isEmpty());

    EXPECT_EQ (app.close (5000), 0);
    typed.deleteFile();
}
