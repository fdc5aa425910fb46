#pragma once

// The session tree: `toValueTree` writes a session, `fromValueTree` reads one
// back. The writer holds every value to what the reader accepts, so a session
// the program saved always loads again; the reader is strict (the first
// problem stops it with one message beginning "Session state: ", and nothing
// of a partly read session leaves it) and reads older trees too.
//
// Static, stateless, any thread; the processor calls it on the message thread
// with a copy of its session.

#include "state/EditorSettings.h"
#include "state/SessionState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace zarn
{
class SessionStateCodec final
{
public:
    SessionStateCodec() = delete;

    /** Root "KelvaneState", version 1, with a deep copy of the session's
        parameter tree when it holds one. Cannot fail; values outside what
        the reader takes are clamped or normalised on the way out. */
    [[nodiscard]] static juce::ValueTree toValueTree (const SessionState& state);

    /** Reads a session tree (typed, or all texts as parsed from XML). On
        success the result holds the session; otherwise only the message. */
    [[nodiscard]] static SessionStateReadResult fromValueTree (const juce::ValueTree& tree);

    /** The "Editor" element; also the saved tool defaults of new instances.
        Fractions become whole percents held to 0-100. */
    [[nodiscard]] static juce::ValueTree writeEditor (const EditorSettings& settings);

    /** Reads an "Editor" tree onto `settings`, keeping its values for
        missing attributes (fractions are still rounded to whole percents).
        False with a message in `error` on the first bad value; `settings`
        may then be partly changed and is to be discarded. */
    [[nodiscard]] static bool readEditor (const juce::ValueTree& tree, EditorSettings& settings, juce::String& error);

    /** Every "PARAM" child has an id and a numeric value; false with a
        message naming the first that does not. */
    [[nodiscard]] static bool checkParameters (const juce::ValueTree& tree, juce::String& error);
};

} // namespace zarn
