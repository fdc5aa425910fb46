// What the processor keeps in the per-user settings file that every instance
// shares: the tool settings new instances start with, whether to ask for the
// root of patterns that arrive without a scale, and the user's own scales.
// Message thread.

#include "processor/PluginProcessor.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/Calibration.h"
#include "state/SessionIds.h"
#include "state/SessionStateCodec.h"
#include "state/SharedSettings.h"
#include "state/UserScales.h"

using zarn::folders::boolSetting;

zarn::SlotValue KelvaneAudioProcessor::newInstanceSlot (const zarn::EditorSettings& editor)
{
    // New instances in per-slot mode start every slot in the saved scale.
    zarn::SlotValue v;
    const zarn::domain::Scale saved { editor.scaleRoot, editor.scaleMask };
    if (! editor.scaleGlobal && ! (saved.root == 0 && saved.mask == 0x0FFF))
        v.scale = saved;
    return v;
}

zarn::SessionSetup KelvaneAudioProcessor::newInstanceSetup() const
{
    zarn::SessionSetup fresh;
    if (settings != nullptr)
    {
        const auto file = settings->getFile().getSiblingFile ("Default calibration.klvncal");
        const auto read = zarn::calibration::readDefault (file);
        if (read.newerNote.isNotEmpty())
            zarn::folders::tellOnceOfNewerFile (*settings, file, read.newerNote);
        fresh.calibration = read.calibration;
    }
    else
    {
        fresh.calibration = zarn::calibration::loadDefault (juce::File());
    }
    fresh.filter303 = true;
    fresh.filter303Version = 4;
    fresh.distortionVoicing = 2;
    fresh.editor = toolDefaults();
    return fresh;
}

zarn::EditorSettings KelvaneAudioProcessor::toolDefaults() const
{
    auto editor = zarn::EditorSettings {};
    if (settings == nullptr || ! settings->containsKey ("defaultToolSettings"))
        return editor;

    juce::String reason;

    const auto parsed = zarn::xml::parse (settings->getValue ("defaultToolSettings"));
    if (parsed.root == nullptr)
    {
        reason = "the saved text is not XML";
    }
    else
    {
        const auto tree = zarn::xml::toValueTree (*parsed.root);
        if (! tree.hasType (zarn::ids::editor))
            reason = "Saved defaults: expected <Editor>, found <" + tree.getType().toString() + ">";
        else if (! zarn::SessionStateCodec::readEditor (tree, editor, reason))
            reason = reason.isNotEmpty() ? reason : juce::String ("the saved settings do not read");
    }

    if (reason.isNotEmpty())
    {
        zarn::logging::compose ("Saved default settings not used (" + reason + "); the factory defaults apply. Save them again from the options menu.");
        editor = zarn::EditorSettings {};
    }
    return editor;
}

bool KelvaneAudioProcessor::askUnsetScaleSetting() const
{
    return settings == nullptr || boolSetting (*settings, "askUnsetScale", true);
}

std::vector<KelvaneAudioProcessor::UserScale> KelvaneAudioProcessor::getUserScales() const
{
    if (settings == nullptr)
        return {};
    return zarn::userscales::read (settings->getValue ("userScales")).scales;
}

void KelvaneAudioProcessor::setUserScales (const std::vector<UserScale>& scales)
{
    changeUserScales ([&scales] (std::vector<UserScale>& mine)
                      { mine = scales; });
}

void KelvaneAudioProcessor::changeUserScales (const std::function<void (std::vector<UserScale>&)>& change)
{
    if (settings == nullptr)
        return;

    zarn::folders::writeSettings (*settings,
                                  [&change] (zarn::folders::SettingsFile& file)
                                  {
                                      const auto before = file.getValue ("userScales");
                                      auto [scales, problem, newer] = zarn::userscales::read (before);
                                      if (problem.isNotEmpty())
                                      {
                                          const auto kept = zarn::folders::keepUnreadFile (file.getFile(), "all of its settings file", problem, "your scale menu goes on without them", file.notKeptWhileUnread());
                                          if (kept == zarn::folders::Kept::inPlace)
                                              return;
                                          // The file is aside: what read takes its place even when
                                          // the change leaves the scales as they were.
                                          file.setNeedsToBeSaved (true);
                                      }
                                      // A newer version's scales keep what this version
                                      // cannot read of them.
                                      change (scales);
                                      file.setValue ("userScales", zarn::userscales::write (scales, before));
                                  });

    // The setting is the user's, not the project's: no host notice.
    sendChangeMessage();
}
