// The standalone window's settings before the framework's window reads them,
// and the audio settings when no audio device is open.

#include "ui/window/StandaloneSettings.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "support/Seed.h"
#include "ui/window/QuitRetries.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

// Each row runs in a PropertySet of its own, so a row sees only its value and the windowY
// neighbour set beside it. Both sides are checked: a bad value goes, and a good one stays.
TEST (StandaloneSettings, ValuesTheFrameworkWouldMisreadAreRemoved)
{
    struct Case
    {
        const char* key;
        const char* value;
        // Whether the key is still there after preparing; it also sets how many notes are
        // expected.
        bool kept;
    };
    // A whole number must be one from end to end, so "12abc", "1e3" and "1328.5" go. It must also
    // fit: 99999999999 is past a 32-bit int, and the lowest int, -2147483648, is refused too,
    // while -40 stays. An audioSetup has to parse and have DEVICESETUP as its root, so the cut-off
    // tag and PLUGIN go. A filterState is judged by the number before its dot: 8 passes,
    // 2000000000 and -1 do not.
    const Case cases[] = {
        { "windowX", "137", true },
        { "windowX", "-40", true },
        { "windowY", "12abc", false },
        { "windowY", "", false },
        { "windowX", "1e3", false },
        { "windowX", "99999999999", false },
        { "windowX", "-2147483648", false },
        { "windowWidth", "1328", true },
        { "windowWidth", "1328.5", false },
        { "windowHeight", "tall", false },
        { "shouldMuteInput", "0", true },
        { "shouldMuteInput", "-2147483648", false },
        { "audioSetup", "", true },
        { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:1\"/>", true },
        { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\"", false },
        { "audioSetup", "<PLUGIN/>", false },
        { "audioSetup", "<DEVICESETUP>text<a><b/></a></DEVICESETUP>", true },
        { "audioSetup", "<a><?p?>x</a>", false },
        { "filterState", "", true },
        { "filterState", "8.AAAAAAAAAAA", true },
        { "filterState", "2000000000.AAAA", false },
        { "filterState", "-1.AAAA", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.value);
        juce::PropertySet settings;
        // A good neighbour, set first so that a row testing windowY itself overwrites it.
        settings.setValue ("windowY", "7");
        settings.setValue (c.key, c.value);
        const auto notes = zarn::host::prepareStandaloneSettings (settings);
        EXPECT_EQ (settings.containsKey (c.key), c.kept);
        // One note for the removed value, none when nothing was removed.
        EXPECT_EQ (notes.size(), c.kept ? 0 : 1);
        // Removing one key must leave the others alone. Rows for windowY have replaced the 7, so
        // there is nothing to compare.
        if (juce::String (c.key) != "windowY")
        {
            EXPECT_EQ (settings.getValue ("windowY"), "7");
        }
    }

    // A setup that reads is stored again as the program writes it, entities
    // of its own DTD expanded.
    juce::PropertySet settings;
    settings.setValue ("audioSetup", "<DEVICESETUP   deviceType='ALSA'\n/>");
    zarn::host::prepareStandaloneSettings (settings);
    // The text is compared exactly: the extra spaces, the single quotes and the line break must be
    // gone.
    EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
    settings.setValue ("audioSetup", "<!DOCTYPE a [<!ENTITY e \"x\">]><DEVICESETUP a=\"&e;\"/>");
    zarn::host::prepareStandaloneSettings (settings);
    EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP a=\"x\"/>");
}

TEST (StandaloneSettings, AudioSettingsSayWhenNoDeviceIsOpen)
{
    // Declared before the panel, as the device manager is, so that both are destroyed after it.
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    juce::AudioDeviceManager devices; // no device opened
    zarn::host::AudioSettingsPanel panel (devices, 2);
    // Setting the size lays the panel out, which the position check below relies on.
    panel.setSize (500, 480);

    EXPECT_TRUE (panel.note.isVisible());
    EXPECT_EQ (panel.note.getText(), zarn::host::AudioSettingsPanel::noDeviceText());
    EXPECT_TRUE (panel.note.getText().startsWith ("No audio device is open."));
    // The selector starts at or below the note's lower edge, so the two do not overlap.
    EXPECT_GE (panel.selector.getY(), panel.note.getBottom());
    Stage::saveScreenshot (panel, "app-audio-settings-panel");
}

// keptWindowBounds gets the settings, the bounds the window has been placed at and the work area,
// and returns new bounds or nothing. Fixed rows pin the single rules; random rounds then check
// that they hold together.
TEST (StandaloneSettings, TheWindowOpensAtTheSizeItWasClosedAtWithinTheDisplay)
{
    const juce::Rectangle<int> workArea (0, 27, 1600, 973);
    // The framework has placed the window at its starting size.
    const auto centred = juce::Rectangle<int> (1128, 938).withCentre (workArea.getCentre());
    const juce::Rectangle<int> atPlace (137, 41, 1128, 938);

    struct Case
    {
        const char* what;
        juce::StringPairArray kept;
        juce::Rectangle<int> placed;
        // Empty when no usable size is kept, which needs both width and height above zero.
        std::optional<juce::Rectangle<int>> opens;
    };
    const auto kept = [] (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        juce::StringPairArray a;
        for (const auto& [k, v] : values)
            a.set (k, v);
        return a;
    };
    // The work area spans 0 to 1600 across and 27 to 1000 down. For "pulled back", 500 + 1328 =
    // 1828 passes the right edge, so the left edge moves to 1600 - 1328 = 272; downwards 41 + 958
    // = 999 still fits. The window was placed at 472 because its starting width of 1128 ends there
    // at 1600.
    const Case cases[] = {
        { "no size kept", kept ({ { "windowX", "137" }, { "windowY", "41" } }), atPlace, std::nullopt },
        { "a size without a place: centred", kept ({ { "windowWidth", "1328" }, { "windowHeight", "958" } }), centred, juce::Rectangle<int> (1328, 958).withCentre (centred.getCentre()) },
        { "at its place", kept ({ { "windowX", "137" }, { "windowY", "41" }, { "windowWidth", "1328" }, { "windowHeight", "958" } }), atPlace, juce::Rectangle<int> (137, 41, 1328, 958) },
        { "pulled back within the work area", kept ({ { "windowX", "500" }, { "windowY", "41" }, { "windowWidth", "1328" }, { "windowHeight", "958" } }), atPlace.withX (472), juce::Rectangle<int> (272, 41, 1328, 958) },
        { "cut to the work area", kept ({ { "windowX", "0" }, { "windowY", "27" }, { "windowWidth", "3000" }, { "windowHeight", "2000" } }), atPlace.withPosition (0, 27), workArea },
        { "only one of the two", kept ({ { "windowWidth", "1328" } }), centred, std::nullopt },
        { "not above zero", kept ({ { "windowWidth", "0" }, { "windowHeight", "958" } }), centred, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::PropertySet settings;
        for (const auto& key : c.kept.getAllKeys())
            settings.setValue (key, c.kept[key]);
        EXPECT_EQ (zarn::host::keptWindowBounds (settings, c.placed, workArea), c.opens);
    }

    // Kept, then read again: the same size, wherever the window was.
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_WINDOW_SIZE_SEED", 20260612u));
    for (int n = 0; n < 200; ++n)
    {
        const juce::Rectangle<int> area (random.nextInt (200) - 100, random.nextInt (60), 1100 + random.nextInt (2000), 824 + random.nextInt (1200));
        // The ranges overlap those of the area, so rounds occur with the size cut and uncut, and
        // with the place partly or wholly outside.
        const juce::Rectangle<int> closed (random.nextInt (4000) - 1000, random.nextInt (3000) - 500, 1108 + random.nextInt (1400), 858 + random.nextInt (1000));
        const auto hasPlace = random.nextBool();
        SCOPED_TRACE ("area " + area.toString() + ", closed " + closed.toString() + (hasPlace ? " at its place" : " centred"));
        juce::PropertySet settings;
        zarn::host::keepWindowSize (settings, closed);
        if (hasPlace)
        {
            settings.setValue ("windowX", closed.getX());
            settings.setValue ("windowY", closed.getY());
        }
        // Mimics the framework's placing at its starting size: with the top left corner kept, or
        // centred in the area.
        const auto placed = hasPlace ? closed.withSize (1128, 938) : juce::Rectangle<int> (1128, 938).withCentre (area.getCentre());
        const auto opens = zarn::host::keptWindowBounds (settings, placed, area);
        ASSERT_TRUE (opens.has_value());
        // The size is cut only where the area is smaller, each direction by itself.
        EXPECT_EQ (opens->getWidth(), juce::jmin (closed.getWidth(), area.getWidth()));
        EXPECT_EQ (opens->getHeight(), juce::jmin (closed.getHeight(), area.getHeight()));
        EXPECT_TRUE (area.contains (*opens));
        if (! hasPlace)
        {
            // Centres are halved in whole pixels, so one pixel of difference is allowed.
            EXPECT_LE (std::abs (opens->getCentreX() - area.getCentreX()), 1);
            EXPECT_LE (std::abs (opens->getCentreY() - area.getCentreY()), 1);
        }
        else if (area.contains (closed))
        {
            // A window that lay wholly inside must come back unmoved as well as at its size.
            EXPECT_EQ (*opens, closed);
        }
    }
}

// The time is passed in as milliseconds, so the test runs through the whole wait without waiting.
// Each situation takes a new object, as the limit counts from the first try.
TEST (QuitRetries, ClosesModalComponentsFirstButGivesUpAfterAFewSeconds)
{
    zarn::host::QuitRetries nothingOpen;
    EXPECT_TRUE (nothingOpen.quitNow (1000.0, false));

    zarn::host::QuitRetries menuOpen;
    EXPECT_FALSE (menuOpen.quitNow (1000.0, true));
    EXPECT_TRUE (menuOpen.quitNow (1100.0, false)); // closed: quits on the retry

    zarn::host::QuitRetries stubborn; // something modal comes back every time
    auto now = 1000.0;
    // Ends only once quitNow gives up despite the modal component. The time moves in steps of
    // retryMs, so the exact match below also needs giveUpMs to be a multiple of it.
    while (! stubborn.quitNow (now, true))
        now += zarn::host::QuitRetries::retryMs;
    EXPECT_DOUBLE_EQ (now - 1000.0, zarn::host::QuitRetries::giveUpMs);
}
