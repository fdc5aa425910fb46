/*
 * Guards a save with a question and supplies its wording. The write action either runs inside the
 * call or is handed to the dialog's callback, which runs it for one answer and otherwise drops it.
 */
#include "ui/kit/ReplaceQuestion.h"

#include "ui/kit/PanelDialog.h"

namespace zarn::ui
{
void askBeforeReplacing (juce::Component* near,
                         const juce::File& target,
                         const juce::String& title,
                         const juce::String& message,
                         std::function<void()> write)
{
    if (! target.existsAsFile())
    {
        write();
        return;
    }
    // Answers are indexes into the key list, so "Replace" must stay first for 0 to mean consent.
    PanelDialog::show (near, title, message, { "Replace", "Cancel" }, [write = std::move (write)] (int answer)
                       {
                           if (answer == 0)
                               write(); });
}

juce::String replaceTitle (const juce::File& target)
{
    return "Replace " + target.getFileName() + "?";
}

juce::String replaceMessage (const juce::File& chosen, const juce::File& target)
{
    const auto folder = target.getParentDirectory().getFullPathName();
    // Choosing "song" when "song.mid" is written makes the paths differ, so the second wording
    // explains the added extension.
    if (chosen == target)
        return "A file named " + target.getFileName() + " is already in " + folder + ". Replace it?";
    return "The file is saved as " + target.getFileName() + " (with the " + target.getFileExtension() + " extension), and a file of that name is already in "
           + folder + ". Replace it?";
}

} // namespace zarn::ui
