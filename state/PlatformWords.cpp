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

    /** The texts that name a gesture with Alt, in this platform's words, and
        the same naming its right-click way; the first that fits is used, so
        a whole sentence comes before a part of one. */
    struct RightClickWay
    {
        const char* alt;
        const char* withRightClick;
    };

    constexpr RightClickWay rightClickWays[] {
        // Keys with a second action on their right-click menu.
        { "Hold Alt and click to reset instead: every step to the home row. Right-click: the same.",
          "Hold Alt and click, or right-click and choose it, to reset instead: every step to the home row." },
        { "Hold Alt and click to ", "Hold Alt and click (or right-click and choose it) to " },
        { "Hold Alt to load instead.", "Hold Alt to load instead, or right-click and choose the load." },
        { "Let go of Alt to send.", "Let go of Alt to send (without Alt, right-click and choose the load)." },
        // The memory grid: copy, then paste.
        { "move (Alt: copy, Shift: swap)", "move (Alt: copy, as right-click Copy, then right-click Paste on the other slot; Shift: swap)" },
        { "(hold Alt to copy, Shift to swap)", "(hold Alt to copy, or right-click Copy and Paste; Shift to swap)" },
        { "(Alt held)", "(Alt held; right-click Copy and Paste does the same)" },
        // The roll: its menus, and the latch of its right-click menu.
        { "Alt over a key: C clears its notes, F fills the empty steps with this note, P paints every step with it.",
          "Alt over a key: C clears its notes, F fills the empty steps with this note, P paints every step with it. Right-click a key: the same, from its menu." },
        { "Alt-drag:  draw one long note (snap to scale the other way)",
          "Alt-drag:  draw one long note (snap to scale the other way; or right-click > Alt for the next click, drag or arrow)" },
        { "(Alt: by semitone, lanes go along)", "(Alt, or right-click > Alt for the next...: by semitone, lanes go along)" },
        { "(Alt: lanes go along)", "(Alt, or right-click > Alt for the next...: lanes go along)" },
        { "Alt while drawing: the other way for that gesture.",
          "Alt while drawing (or right-click in the roll > Alt for the next click, drag or arrow): the other way for that gesture." },
        // The octave grid's "all": the octave's own menu.
        { "Alt: \"all\" puts every step in ", "Alt (or right-click the octave's name): \"all\" puts every step in " },
        // Set only: the hint keeps it on.
        { "Shift+Alt+drag: set only", "Shift+Alt or right-click: set only" },
        { "Hold Shift+Alt", "Hold Shift+Alt (or right-click \"set only\" below the weights)" },
        { "hold Shift+Alt", "hold Shift+Alt (or right-click \"set only\" below the weights)" },
    };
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
    out = out.replace ("Shift+Alt (Shift+Alt)", "Shift+Alt").replace ("Alt (Alt)", "Alt");

    for (const auto& way : rightClickWays)
        if (out.contains (way.alt))
        {
            out = out.replace (way.alt, way.withRightClick);
            break;
        }
    return out;
#endif
}

} // namespace zarn::words
