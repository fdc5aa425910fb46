#include "ui/kit/AskedIn.h"

#include "state/Log.h"
#include "ui/kit/PanelDialog.h"

namespace zarn::ui
{
AskedIn::AskedIn (KelvaneAudioProcessor& p)
    : processor (&p),
      asked (p.currentSession())
{
}

bool AskedIn::run (const std::function<void()>& work) const
{
    return processor->whileInSession (asked, work);
}

bool AskedIn::answer (juce::Component* near, const juce::String& title, const std::function<void()>& work) const
{
    if (run (work))
        return true;

    zarn::logging::compose ("Answer dropped: a saved state was restored while the question was open (" + title + ")");
    PanelDialog::show (near, title, answerAfterARestore(), { "OK" }, nullptr);
    return false;
}

juce::String answerAfterARestore()
{
    return "A saved state was restored while this was being chosen. The choice belonged to the session that "
           "state replaced, so nothing was changed. Choose again to change the restored session.";
}

} // namespace zarn::ui
