// The application: one window, the framework's standalone plug-in window,
// whose holder creates the processor, runs it on the audio device and shows
// the main window. Settings of the window and the holder (window position,
// audio setup, the session) live in "Standalone.settings" in the support
// folder. Several copies may run at once.

#include "core/events/LoopTimer.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "state/Log.h"
#include "state/SettingsFile.h"
#include "ui/kit/AudioOutput.h"
#include "ui/kit/PanelDialog.h"
#include "ui/kit/Product.h"
#include "ui/kit/ReplaceQuestion.h"
#include "ui/kit/SaveChooserKeys.h"
#include "ui/kit/Style.h"
#include "ui/window/HostMenuKeys.h"
#include "ui/window/PluginEditor.h"
#include "ui/window/QuitRetries.h"
#include "ui/window/SavedStateFile.h"
#include "ui/window/StandaloneSettings.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
/** The standalone window with the program's own options menu in its title
    bar, whose audio settings say when no audio device is open. */
class KelvaneStandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    KelvaneStandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
        : StandaloneFilterWindow (title, background, settings, false, {}, nullptr, {}, false)
    {
        for (auto* child : getChildren())
            if (auto* key = dynamic_cast<juce::TextButton*> (child); key != nullptr && key != &optionsKey)
                key->setVisible (false);

        // The keys stay with the main window when the menu, its dialogs and
        // choosers close: the key never takes them.
        optionsKey.setWantsKeyboardFocus (false);
        optionsKey.setMouseClickGrabsKeyboardFocus (false);
        optionsKey.setTriggeredOnMouseDown (true);
        optionsKey.onClick = [this]
        { showOptions(); };
        juce::Component::addAndMakeVisible (optionsKey);
        resized();
        openAtKeptSize();
    }

    ~KelvaneStandaloneWindow() override
    {
        if (auto* settings = pluginHolder->settings.get())
            zarn::host::keepWindowSize (*settings, getBounds());
    }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        optionsKey.setBounds (8, 6, 60, juce::jmax (getTitleBarHeight() - 8, 0));
    }

    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

private:
    /** The framework opens the window at the main window's starting size;
        the size it was closed at is put back here. */
    void openAtKeptSize()
    {
        auto* settings = pluginHolder->settings.get();
        if (settings == nullptr)
            return;
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForRect (getBounds());
        if (display == nullptr)
            return;
        if (const auto bounds = zarn::host::keptWindowBounds (*settings, getBounds(), display->userArea))
            setBoundsConstrained (*bounds);
    }

    /** "Reset to default state": asked first, over the main window (the
        framework's own reset would make a new processor and lose the work
        for good). */
    void askToReset()
    {
        if (auto* processor = pluginHolder->processor.get())
            if (auto* editor = processor->getActiveEditor())
                zarn::host::askToResetToDefaultState (*editor);
    }

    void showOptions()
    {
        juce::PopupMenu m;
        m.addItem (1, "Audio Settings...");
        m.addSeparator();
        m.addItem (2, "Save current state...");
        m.addItem (3, "Load a saved state...");
        m.addSeparator();
        m.addItem (4, "Reset to default state");

        m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsKey),
                         [safe = juce::Component::SafePointer<KelvaneStandaloneWindow> (this)] (int result)
                         {
                             auto* window = safe.getComponent();
                             if (window == nullptr)
                                 return;
                             if (result == 1)
                                 window->showAudioSettings();
                             else if (result == 2)
                                 window->askToSaveState();
                             else if (result == 3)
                                 window->askToLoadState();
                             else if (result == 4)
                                 window->askToReset();
                         });
    }

    void showAudioSettings()
    {
        auto content = std::make_unique<zarn::host::AudioSettingsPanel> (getDeviceManager(), 2);
        content->setSize (500, 480);

        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned (content.release());
        o.dialogTitle = "Audio Settings";
        o.dialogBackgroundColour = zarn::ui::style::panel;
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        // A window of its own: Ctrl+Q must reach the menu bar from it too.
        static zarn::host::MenuBarKeys menuBarKeys;
        if (auto* dialog = o.launchAsync())
            dialog->addKeyListener (&menuBarKeys);
    }

    /** The state file chosen last; empty when none. */
    juce::File lastStateFile() const
    {
        const auto path = pluginHolder->settings != nullptr ? pluginHolder->settings->getValue ("lastStateFile") : juce::String();
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    /** Tells the user what went wrong, over the main window when there is one. */
    void tell (const juce::String& title, const juce::String& message)
    {
        auto* processor = pluginHolder->processor.get();
        if (PanelDialog::show (processor != nullptr ? processor->getActiveEditor() : nullptr, title, message, { "OK" }, {}) == nullptr)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    }

    /** "Save current state...": as the framework's holder saves it, but the
        chooser offers a file's name in a folder that exists (the framework
        offers the Documents folder's own name, even where there is none), and
        a file already there is asked about over the main window, as every
        question is. */
    void askToSaveState()
    {
        stateChooser = std::make_unique<juce::FileChooser> ("Save current state", zarn::host::stateChooserStart (lastStateFile(), true), juce::String());
        stateChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                   [safe = juce::Component::SafePointer<KelvaneStandaloneWindow> (this)] (const juce::FileChooser& chooser)
                                   {
                                       auto* window = safe.getComponent();
                                       const auto file = chooser.getResult();
                                       if (window == nullptr || file == juce::File() || window->pluginHolder->processor == nullptr)
                                           return;

                                       window->pluginHolder->setLastFile (chooser);
                                       zarn::ui::askBeforeReplacing (window->pluginHolder->processor->getActiveEditor(),
                                                                     file,
                                                                     zarn::ui::replaceTitle (file),
                                                                     zarn::ui::replaceMessage (file, file),
                                                                     [safe, file]
                                                                     {
                                                                         if (auto* w = safe.getComponent())
                                                                             w->saveStateTo (file);
                                                                     });
                                   });
        zarn::ui::nameBoxTakesTheKeys();
    }

    void saveStateTo (const juce::File& file)
    {
        auto* processor = pluginHolder->processor.get();
        if (processor == nullptr)
            return;
        juce::MemoryBlock data;
        processor->getStateInformation (data);
        if (! zarn::folders::replaceWithData (file, data.getData(), data.getSize()))
            tell ("State not saved", "Could not write " + file.getFullPathName() + ". Nothing was changed.");
        else
            stateOnDisk = data;
    }

    /** "Load a saved state...": the file is asked for as the framework's
        holder asks (starting at the last state file); a file that holds no
        saved state changes nothing, keeps nothing, and is told. One that
        reads is asked about over the main window first where the session
        holds work it would lose, and loads as one action that one undo takes
        back whole. */
    void askToLoadState()
    {
        stateChooser = std::make_unique<juce::FileChooser> ("Load a saved state", zarn::host::stateChooserStart (lastStateFile(), false), juce::String());
        stateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [safe = juce::Component::SafePointer<KelvaneStandaloneWindow> (this)] (const juce::FileChooser& chooser)
                                   {
                                       auto* window = safe.getComponent();
                                       if (window == nullptr || chooser.getResult() == juce::File())
                                           return;

                                       window->pluginHolder->setLastFile (chooser);
                                       auto* processor = window->pluginHolder->processor.get();
                                       auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;
                                       if (editor == nullptr)
                                           return;

                                       zarn::host::askToLoadStateFile (*editor,
                                                                       chooser.getResult(),
                                                                       window->stateOnDisk,
                                                                       [safe] (const juce::MemoryBlock& loaded)
                                                                       {
                                                                           if (auto* w = safe.getComponent())
                                                                               w->stateOnDisk = loaded;
                                                                       });
                                   });
    }

    juce::TextButton optionsKey { "Options" };
    std::unique_ptr<juce::FileChooser> stateChooser;
    /** The state last saved to or loaded from a file: a session that still
        holds it loses nothing to a load. Empty until then. */
    juce::MemoryBlock stateOnDisk;
};

} // namespace

class KelvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    KelvaneStandaloneApp()
    {
        // Before anything opens a settings file.
        zarn::folders::moveOldFiles();
    }

    const juce::String getApplicationName() override { return zarn::product::name; }
    const juce::String getApplicationVersion() override { return zarn::product::version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<zarn::folders::SettingsFile> (zarn::folders::settingsOptions ("Standalone"));
        const auto dropped = zarn::host::prepareStandaloneSettings (*settings);
        for (const auto& note : dropped)
            zarn::logging::compose (note);

        mainWindow = std::make_unique<KelvaneStandaloneWindow> (getApplicationName(),
                                                                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                settings.get());
        keepWhatDidNotRead (dropped);
        mainWindow->setVisible (true);

        // Play says why nothing moves while no audio device runs.
        zarn::ui::audiooutput::setDeviceCheck ([this]
                                               {
                                                   auto* device = mainWindow != nullptr ? mainWindow->getDeviceManager().getCurrentAudioDevice() : nullptr;
                                                   return device != nullptr && device->isPlaying(); });

        // The application's menu bar: Ctrl+Q quits, whichever page or window
        // has the keys (a file chooser's too), and when none has the focus.
        zarn::host::MenuBarKeys::setMenuBar ([] (const juce::KeyPress& key)
                                             {
                                                 if (key.getKeyCode() != 'Q' && key.getKeyCode() != 'q')
                                                     return false;
                                                 if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                     app->systemRequestedQuit();
                                                 return true; });
        menuBarKeys = std::make_unique<zarn::host::MenuBarKeysOnEveryWindow>();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        const auto closedModal = juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        if (! quitRetries.quitNow (juce::Time::getMillisecondCounterHiRes(), closedModal))
        {
            // The framework's timers may fire their first tick early by as
            // much as their thread last slept; the menus must be gone first.
            if (quitRetry == nullptr)
                quitRetry = std::make_unique<zarn::events::LoopTimer> ([this]
                                                                        {
                                                                            quitRetry->stop();
                                                                            systemRequestedQuit();
                                                                        });
            quitRetry->start (zarn::host::QuitRetries::retryMs);
            return;
        }

        quit();
    }

    void shutdown() override
    {
        zarn::host::MenuBarKeys::setMenuBar ({});
        zarn::ui::audiooutput::setDeviceCheck ({});
        menuBarKeys.reset();
        quitRetry.reset();

        // A quit that did not come through systemRequestedQuit (Ctrl+C in a
        // terminal) must not lose the session either.
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        mainWindow.reset();
        if (settings != nullptr)
            settings->saveIfNeeded();
    }

private:
    /** The file read, with a value the window could not take or a session
        that did not read, is kept before a save puts another in its place
        (the session's bytes are given back until the user changes
        something, the rest is gone from the file from then on). */
    void keepWhatDidNotRead (const juce::StringArray& dropped)
    {
        juce::StringArray why;
        for (const auto& note : dropped)
            why.add (note.fromFirstOccurrenceOf ("Standalone settings: ", false, false));
        if (auto* processor = dynamic_cast<KelvaneAudioProcessor*> (mainWindow->pluginHolder->processor.get()))
            if (const auto unread = processor->unreadStateKept(); ! unread.isEmpty())
                why.add ("the session it saved " + unread.reason);
        if (why.isEmpty()
            || zarn::folders::keepUnreadFile (settings->getFile(), "its settings file", why.joinIntoString ("; "), "it goes on without what did not read", settings->notKeptWhileUnread())
                   != zarn::folders::Kept::aside)
            return;

        // What read takes the file's place at once, so that nothing finds
        // the file missing; the window tells where the file went once it
        // has settled.
        (void) settings->save();
    }

    std::unique_ptr<zarn::folders::SettingsFile> settings;
    std::unique_ptr<KelvaneStandaloneWindow> mainWindow;
    std::unique_ptr<zarn::host::MenuBarKeysOnEveryWindow> menuBarKeys;
    zarn::host::QuitRetries quitRetries;
    std::unique_ptr<zarn::events::LoopTimer> quitRetry;
};

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new KelvaneStandaloneApp();
}
