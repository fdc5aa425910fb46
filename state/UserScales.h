#pragma once

// The user's own scales, as the settings file keeps them under "userScales":
// one line of XML, a root (named "Scales") with one child (named "Scale")
// per scale, attributes "name" and "mask" (a 12-bit degree set, 1-4095), in
// list order. A reader takes any names for the root and its children.
//
// A newer version may keep more there: a root with a higher "version", and
// attributes or children this version does not know. Such a text is no
// damaged one: this version lists the scales it can read, and a change it
// makes keeps everything else as it was (the root's attributes, every
// scale's own attributes, what it cannot read), so that nothing the newer
// version wrote is lost. Message thread; no state.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zarn
{
/** One of the user's own scales: a name and a 12-bit degree set (1-4095)
    relative to the root. */
struct UserScale
{
    juce::String name;
    std::uint16_t mask = 0;

    bool operator== (const UserScale&) const = default;
};

namespace userscales
{
/** What a saved text gives. */
struct Read
{
    std::vector<UserScale> scales;
    /** What of a text of this version does not read ("the saved
            scales are not XML: ...", "saved scales that do not read: ...");
            empty when all of it reads, for no text at all, and for what
            this version cannot read of a newer version's text. */
    juce::String problem;
    /** The version text of a newer version's text; empty otherwise. */
    juce::String newerVersion;
};

/** The scales of a saved text: every child of the root with a name
        (trimmed) that is not empty and a mask of 1-4095; each other child is
        skipped with the log line "User scale skipped: name "<name>", mask
        <mask>" (-1 for no mask). */
[[nodiscard]] Read read (const juce::String& text);

/** The text that saves `scales`, in their order, over `before` (what the
        settings held). One line, no declaration. For a text of this version
        (or none): a root "Scales" with one "Scale" per entry, attributes
        "name" and "mask". Over a newer version's text: its root as it was
        (its name and attributes), each scale that is still in the list as it
        was (matched by name and mask), what this version cannot read of it
        where it stood (after the scale it followed), and only the new
        scales written as this version writes them. */
[[nodiscard]] juce::String write (const std::vector<UserScale>& scales, const juce::String& before = {});
} // namespace userscales
} // namespace zarn
