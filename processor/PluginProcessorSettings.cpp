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

namespace
{
using UserScale = KelvaneAudioProcessor::UserScale;

/** The scales a saved text holds; `problem` says what of it does not read
    (empty when all of it does, and for no text at all). */
std::vector<UserScale> scalesOf (const juce::String& text, juce::String& problem)
{
    std::vector<UserScale> scales;
    if (text.isEmpty())
        return scales;

    const auto parsed = zarn::xml::parse (text);
    if (parsed.root == nullptr)
    {
        problem = "the saved scales are not XML: " + parsed.error;
        return scales;
    }

    juce::StringArray skipped;
    for (const auto* child : parsed.root->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        const auto name = child->getStringAttribute ("name").trim();
        const auto mask = child->hasAttribute ("mask") ? zarn::text::leadingWholeNumber (child->getStringAttribute ("mask")) : -1;
        if (name.isEmpty() || mask <= 0 || mask >= 4096)
        {
            zarn::logging::compose ("User scale skipped: name \"" + name + "\", mask " + juce::String (mask));
            skipped.add ("\"" + name + "\" (mask " + juce::String (mask) + ")");
            continue;
        }
        scales.push_back ({ name, (std::uint16_t) mask });
    }
    if (! skipped.isEmpty())
        problem = "saved scales that do not read: " + skipped.joinIntoString (", ");
    return scales;
}

juce::String textOf (const std::vector<UserScale>& scales)
{
    juce::XmlElement root ("Scales");
    for (const auto& s : scales)
    {
        auto* child = root.createNewChildElement ("Scale");
        child->setAttribute ("name", s.name);
        child->setAttribute ("mask", (int) s.mask);
    }
    return zarn::xml::toSingleLine (root);
}
} // namespace

std::vector<KelvaneAudioProcessor::UserScale> KelvaneAudioProcessor::getUserScales() const
{
    if (settings == nullptr)
        return {};
    juce::String problem;
    return scalesOf (settings->getValue ("userScales"), problem);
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
                                      juce::String problem;
                                      auto scales = scalesOf (file.getValue ("userScales"), problem);
                                      if (problem.isNotEmpty())
                                      {
                                          const auto kept = zarn::folders::keepUnreadFile (file.getFile(), "all of its settings file", problem, "your scale menu goes on without them", file.notKeptWhileUnread());
                                          if (kept == zarn::folders::Kept::inPlace)
                                              return;
                                          // The file is aside: what read takes its place even when
                                          // the change leaves the scales as they were.
                                          file.setNeedsToBeSaved (true);
                                      }
                                      change (scales);
                                      file.setValue ("userScales", textOf (scales));
                                  });

    // The setting is the user's, not the project's: no host notice.
    sendChangeMessage();
}
