#pragma once

// The session a question was asked in. A question (an in-window dialog, a
// file chooser, a menu) that a page puts to the user may still be open when
// a saved state is restored, by a host from a thread of its own or by the
// user; its answer belongs to the session it was asked about. Every answer
// that writes into a slot or the session runs through `answer`: as one
// action of the session it was asked in, so a restore comes before it or
// after it, and after a restore it writes nothing and says so.
//
//     menu.showMenuAsync (options, [safe, asked = zarn::ui::AskedIn (processor)] (int id)
//                         {
//                             if (safe != nullptr && id != 0)
//                                 asked.answer (safe, "Nothing changed", [&] { safe->chosen (id); });
//                         });
//
// Message thread only.

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarn::ui
{
class AskedIn
{
public:
    /** The processor's session now, as the question is put. */
    explicit AskedIn (KelvaneAudioProcessor&);

    /** Runs `work` (the answer's calls of the processor) as one action of
        the session the question was asked in, and returns true. When a
        restore has replaced that session since, runs nothing, tells the
        user in a notice titled `title` over the window of `near`, and
        returns false. The processor must outlive the question's owner. */
    bool answer (juce::Component* near, const juce::String& title, const std::function<void()>& work) const;
    /** The same without the notice, for a caller that says it its own way
        (with answerInAReplacedSession) or asks again. */
    bool run (const std::function<void()>& work) const;

    [[nodiscard]] KelvaneAudioProcessor::SessionId session() const noexcept { return asked; }

private:
    KelvaneAudioProcessor* processor;
    KelvaneAudioProcessor::SessionId asked;
};

/** The notice's words: what was not done, and why, after a restore, after
    a reset of the memory, after a load of a saved state, and after whichever
    began the session `processor` holds now. */
[[nodiscard]] juce::String answerAfterARestore();
[[nodiscard]] juce::String answerAfterAReset();
[[nodiscard]] juce::String answerAfterALoad();
[[nodiscard]] juce::String answerInAReplacedSession (const KelvaneAudioProcessor&);

} // namespace zarn::ui
