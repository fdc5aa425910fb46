#include "state/PlatformWords.h"

namespace zarn::words
{
namespace
{
    // Path separators count as part of a word, so that a path such as
    // "/usr/bin/xdg-open" shown in a message is never rewritten.
    bool isWordChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '/' || c == '\\';
    }

    juce::String replaceWord (const juce::String& text, const juce::String& word, const juce::String& replacement)
    {
        juce::String out;
        int from = 0;

        for (;;)
        {
            const auto at = text.indexOf (from, word);
            if (at < 0)
                break;

            const auto end = at + word.length();
            const bool startsWord = at == 0 || ! isWordChar (text[at - 1]);
            const bool endsWord = end >= text.length() || ! isWordChar (text[end]);

            out << text.substring (from, at) << (startsWord && endsWord ? replacement : word);
            from = end;
        }

        return out + text.substring (from);
    }
} // namespace

juce::String forPlatform (const juce::String& text)
{
#if JUCE_MAC
    return text;
#else
    // Where a text tells where the other platforms show a drive, this one's
    // file manager is named alone.
    auto out = text.replace ("(in the Finder on a Mac, in File Explorer on Windows)",
                             "(in the file manager: most desktops mount it by themselves; where it is listed but not mounted, "
                             "click it to mount it)")
                   .replace ("(in the Finder, or File Explorer)", "(in the file manager)");
    out = replaceWord (out, "Cmd", "Ctrl");
    out = replaceWord (out, "Option", "Alt");
    out = replaceWord (out, "Finder", "file manager");
    out = replaceWord (out, "this Mac", "this computer");
    out = replaceWord (out, "the bin", "the trash");
    out = replaceWord (out, "bin", "trash");
    // Where a text names the keys of both platforms side by side, "Alt
    // (Option)" would read "Alt (Alt)": the name is left once.
    return out.replace ("Shift+Alt (Shift+Alt)", "Shift+Alt").replace ("Alt (Alt)", "Alt");
#endif
}

} // namespace zarn::words
