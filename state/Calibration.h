#pragma once

#include "state/NamedFiles.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace zarn
{
/** How the 303 filter model's knobs map onto the sound: the cutoff knob's
    range in Hz and the env mod and accent knobs' ranges in octaves. A plain
    value; the audio thread never sees it directly (it reads the published
    live copy). */
struct Calibration
{
    float cutoffLowHz = 250.0f;
    float cutoffHighHz = 2500.0f;
    float envLowOct = 0.5f;
    float envHighOct = 3.0f;
    float accentLowOct = 0.0f;
    float accentHighOct = 2.0f;

    /** Field by field within 0.001 times the other's magnitude (at least 1);
        the tolerance comes from the right-hand side, so it is not symmetric
        at the margin. A field that is not a number is never equal. */
    bool operator== (const Calibration& other) const;
    bool operator!= (const Calibration& other) const { return ! operator== (other); }

    /** "cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct" */
    [[nodiscard]] juce::String describe() const;

    /** Empty when the six values hold together, else one phrase (no final
        stop) naming the first thing wrong. */
    [[nodiscard]] juce::String problem() const;
};

/** The store of calibrations: the factory rows built into the program, the
    user's ".klvncal" files in Documents/Kelvane/Presets/Calibration, that file
    format, and the default calibration file the processor reads at start.
    Message thread; nothing here keeps state between calls, and every list is
    read from disk anew. */
namespace calibration
{
    /** The number texts of descriptions and problems: "100 Hz", "2.5 kHz",
        "0.5". */
    [[nodiscard]] juce::String hz (float x);
    [[nodiscard]] juce::String oct (float x);

    struct Named
    {
        juce::String name; ///< never empty for a calibration that was read
        Calibration calibration;
        juce::File file;     ///< the file it came from; empty for factory rows
        bool factory = true; ///< cleared for the user's calibrations
    };

    /** The six built-in rows, "Kelvane" first. */
    [[nodiscard]] std::vector<Named> factory();

    /** Documents/Kelvane/Presets/Calibration; not created here. */
    [[nodiscard]] juce::File folder();

    /** The readable ".klvncal" files of folder(), sorted by name (natural
        order, ignoring case); unreadable ones are left out. */
    [[nodiscard]] std::vector<Named> user();

    /** Where a user calibration of that name is saved in folder(), by the one
        naming rule of the user's files (state/NamedFiles.h): the file of the
        listed calibration of exactly that name, which the save replaces, else
        a new file named after it. A newer version's calibration of that name
        (which user() leaves out) is never replaced: the save goes beside it,
        and the place says so (SavePlace::besideNewer). */
    [[nodiscard]] folders::SavePlace savePlace (const juce::String& name);

    /** Reads a calibration file's text. On failure nothing, and error says
        why (error is written only then). The result has no file and the
        factory flag of a default Named. */
    [[nodiscard]] std::optional<Named> fromXmlText (const juce::String& text, juce::String& error);

    /** The name of the first factory row, else of the first user calibration,
        that equals c (c's magnitude sets the tolerance); empty when none does. */
    [[nodiscard]] juce::String nameOf (const Calibration& c);

    /** Writes file as a ".klvncal" file, creating its folder. On failure false
        with error set, and an existing file is left as it was; a file the
        reader would refuse for its size is not written, and neither is a
        file over one that a newer version wrote. */
    bool save (const juce::String& name, const Calibration& c, const juce::File& file, juce::String& error);

    /** Saves c, named "Default", as the user's default calibration file, as
        save() does but as the program's own file (folders::saveOwnFile): a
        file that cannot be written is told to the user once. */
    bool saveDefault (const Calibration& c, const juce::File& file, juce::String& error);

    /** What the user's default calibration file gives. */
    struct DefaultRead
    {
        /** The calibration in force. */
        Calibration calibration;
        /** Set when a newer version wrote the file: what the user is told
            (once, folders::tellOnceOfNewerFile). */
        juce::String newerNote;
    };

    /** The calibration of file (the user's default calibration) when it
        reads, else the program's own default (100, 2500, 0, 1, 0, 2). A file
        that is there and does not read is kept aside (folders::keepUnreadFile)
        before a default saved later can take its place. A file a newer
        version wrote (its version above 1) stays where it is: its values
        are used when this version can read them, else the program's
        default, and save() never writes over it. */
    [[nodiscard]] DefaultRead readDefault (const juce::File& file);

    /** readDefault's calibration. */
    [[nodiscard]] Calibration loadDefault (const juce::File& file);
} // namespace calibration

} // namespace zarn
