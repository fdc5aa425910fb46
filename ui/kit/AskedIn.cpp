/*
 * Ties an answer to the session that was current when its question was put. The constructor keeps
 * that session's id, run passes it to the processor with the work, and answer adds a log entry and
 * a notice when the work was refused. The notice's text follows from how the present session
 * began.
 */
#include "ui/kit/AskedIn.h"

#include "state/Log.h"
#include "ui/kit/PanelDialog.h"

namespace zarn::ui
{
// Build this when the question opens, not in its callback: there it would take the id of the
// session the answer arrives in.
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

    zarn::logging::compose ("Answer dropped: " + processor->whatBeganTheSession() + " while the question was open (" + title + ")");
    PanelDialog::show (near, title, answerInAReplacedSession (*processor), { "OK" }, nullptr);
    return false;
}

juce::String answerAfterARestore()
{
    return "A saved state was restored while this was being chosen. The choice belonged to the session that "
           "state replaced, so nothing was changed. Choose again to change the restored session.";
}

juce::String answerAfterAReset()
{
    return "The memory was reset to its default state while this was being chosen. The choice belonged to the work "
           "the reset replaced, so nothing was changed. Undo gives that work back; then choose again.";
}

juce::String answerAfterALoad()
{
    return "A saved state was loaded while this was being chosen. The choice belonged to the work the load replaced, "
           "so nothing was changed. Undo gives that work back; then choose again.";
}

juce::String answerInAReplacedSession (const KelvaneAudioProcessor& processor)
{
    switch (processor.howTheSessionBegan())
    {
        case KelvaneAudioProcessor::SessionBegan::reset:
            return answerAfterAReset();
        case KelvaneAudioProcessor::SessionBegan::load:
            return answerAfterALoad();
        // Leaves the switch for the restore text below, which also serves as the result for a
        // value without a case.
        case KelvaneAudioProcessor::SessionBegan::restore:
            break;
    }
    return answerAfterARestore();
}

} // namespace zarn::ui
