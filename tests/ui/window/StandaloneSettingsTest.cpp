// The standalone window's settings before the framework's window reads them,
// and the audio settings when no audio device is open.

#include "ui/window/StandaloneSettings.h"
#include "harness/Stage.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/window/QuitRetries.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

TEST (StandaloneSettings, ValuesTheFrameworkWouldMisreadAreRemoved)
{
    struct Case
    {
        const char* key;
        const char* value;
        bool kept;
    };
    const Case cases[] = {
        { "windowX", "137", true },
        { "windowX", "-40", true },
        { "windowY", "12abc", false },
        { "windowY", "", false },
        { "windowX", "1e3", false },
        { "windowX", "99999999999", false },
        { "windowX", "-2147483648", false },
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
        settings.setValue ("windowY", "7");
        settings.setValue (c.key, c.value);
        const auto notes = zarn::host::prepareStandaloneSettings (settings);
        EXPECT_EQ (settings.containsKey (c.key), c.kept);
        EXPECT_EQ (notes.size(), c.kept ? 0 : 1);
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
    EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
    settings.setValue ("audioSetup", "<!DOCTYPE a [<!ENTITY e \"x\">]><DEVICESETUP a=\"&e;\"/>");
    zarn::host::prepareStandaloneSettings (settings);
    EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP a=\"x\"/>");
}

TEST (StandaloneSettings, AudioSettingsSayWhenNoDeviceIsOpen)
{
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    juce::AudioDeviceManager devices; // no device opened
    zarn::host::AudioSettingsPanel panel (devices, 2);
    panel.setSize (500, 480);

    EXPECT_TRUE (panel.note.isVisible());
    EXPECT_EQ (panel.note.getText(), zarn::host::AudioSettingsPanel::noDeviceText());
    EXPECT_TRUE (panel.note.getText().startsWith ("No audio device is open."));
    EXPECT_GE (panel.selector.getY(), panel.note.getBottom());
    Stage::saveScreenshot (panel, "app-audio-settings-panel");
}

TEST (QuitRetries, ClosesModalComponentsFirstButGivesUpAfterAFewSeconds)
{
    zarn::host::QuitRetries nothingOpen;
    EXPECT_TRUE (nothingOpen.quitNow (1000.0, false));

    zarn::host::QuitRetries menuOpen;
    EXPECT_FALSE (menuOpen.quitNow (1000.0, true));
    EXPECT_TRUE (menuOpen.quitNow (1100.0, false)); // closed: quits on the retry

    zarn::host::QuitRetries stubborn; // something modal comes back every time
    auto now = 1000.0;
    while (! stubborn.quitNow (now, true))
        now += zarn::host::QuitRetries::retryMs;
    EXPECT_DOUBLE_EQ (now - 1000.0, zarn::host::QuitRetries::giveUpMs);
}
