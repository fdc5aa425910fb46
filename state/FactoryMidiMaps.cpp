// The built-in controller maps. Every binding listens on any channel and to
// no particular device, so it hears whichever controller input the user
// picks when applying the map.

#include "MidiMap.h"

#include <utility>

namespace zarn
{
namespace
{
    /** The fourteen targets the maps use, each always with the same name. */
    juce::String targetOf (const juce::String& name)
    {
        // Built once, on the first call, and kept for later ones. The left word is also what
        // makePreset() stores as the binding's shown name. The right one has to begin with
        // "param:" or "ui:", since MidiMap::toValueTree() leaves out a binding whose target has
        // neither prefix.
        static const std::pair<const char*, const char*> table[] = {
            { "cutoff", "param:cutoff" },
            { "resonance", "param:resonance" },
            { "env mod", "param:envAmount" },
            { "decay", "param:decay" },
            { "accent", "param:accent" },
            { "glide", "param:glide" },
            { "kick decay", "param:kickDecay" },
            { "level", "param:level" },
            { "kick level", "param:kickLevel" },
            { "density", "ui:tools.density" },
            { "roots", "ui:tools.roots" },
            { "slides", "ui:tools.slides" },
            { "ties", "ui:tools.ties" },
            { "accents", "ui:tools.accents" },
        };

        // The comparison is exact and respects case, so "Accent" would not match. "accent" and
        // "accents" are separate entries with different targets.
        for (const auto& [shown, target] : table)
            if (name == shown)
                return target;

        // A misspelt name stops a debug build here. Otherwise the binding gets an empty target,
        // which toValueTree() skips when the map is saved.
        jassertfalse; // every name in the lists below is in the table
        return {};
    }

    MidiMap::Preset makePreset (const char* name,
                                const char* description,
                                std::initializer_list<std::pair<int, const char*>> ccAndName)
    {
        MidiMap::Preset p { name, description, {} };
        // The leading 0 means any channel and the two empty strings mean no device. Entries are
        // appended directly, not through bind(), so a repeat is not removed: each CC and each name
        // may stand only once in a list. forSource() compares ports exactly, so while the port is
        // empty an entry answers only a lookup with an empty port.
        for (const auto& [cc, shown] : ccAndName)
            p.bindings.push_back ({ 0, cc, targetOf (shown), shown, {}, {} });
        return p;
    }
} // namespace

// The maps are built anew on each call and returned in the order they are added. Each description
// repeats its CC list in words, so the two have to be changed together.
std::vector<MidiMap::Preset> MidiMap::factoryPresets()
{
    std::vector<Preset> maps;

    // Covers all fourteen targets. Of the template's controls, CC 20, 34-36 and 79-84 stay
    // unbound.
    maps.push_back (makePreset (
        "Novation Launch Control XL",
        "Top knobs: cutoff, resonance, env mod, decay, accent, glide, kick decay. Middle knobs: density, roots, slides, ties, accents. Faders 1-2: level, kick level. The rest are free to learn. From Novation's factory template 1 (CC 13-20, 29-36, 77-84), any channel.",
        { { 13, "cutoff" }, { 14, "resonance" }, { 15, "env mod" }, { 16, "decay" }, { 17, "accent" }, { 18, "glide" }, { 19, "kick decay" }, { 29, "density" }, { 30, "roots" }, { 31, "slides" }, { 32, "ties" }, { 33, "accents" }, { 77, "level" }, { 78, "kick level" } }));

    // Eight knobs leave kick decay, level, kick level, roots, slides and ties without a control.
    maps.push_back (makePreset (
        "Korg nanoKEY Studio",
        "Knobs 1-8: cutoff, resonance, env mod, decay, accent, glide, density, accents. Its factory scene's knobs (CC 20-27), any channel.",
        { { 20, "cutoff" }, { 21, "resonance" }, { 22, "env mod" }, { 23, "decay" }, { 24, "accent" }, { 25, "glide" }, { 26, "density" }, { 27, "accents" } }));

    // CC 0 is an ordinary controller number here, not a mark for "none". Faders 7 and 8 (CC 6 and
    // 7) stay unbound.
    maps.push_back (makePreset (
        "Korg nanoKONTROL2",
        "Knobs 1-8: cutoff, resonance, env mod, decay, accent, glide, kick decay, density. Faders 1-6: level, kick level, roots, slides, ties, accents. Its factory CC mode (knobs CC 16-23, faders CC 0-7), any channel.",
        { { 16, "cutoff" }, { 17, "resonance" }, { 18, "env mod" }, { 19, "decay" }, { 20, "accent" }, { 21, "glide" }, { 22, "kick decay" }, { 23, "density" }, { 0, "level" }, { 1, "kick level" }, { 2, "roots" }, { 3, "slides" }, { 4, "ties" }, { 5, "accents" } }));

    // The same eight targets in the same order as the nanoKEY Studio map, with each CC 50 higher.
    maps.push_back (makePreset (
        "Akai MPK Mini MK3",
        "Knobs 1-8: cutoff, resonance, env mod, decay, accent, glide, density, accents. Its factory program's knobs (CC 70-77), any channel.",
        { { 70, "cutoff" }, { 71, "resonance" }, { 72, "env mod" }, { 73, "decay" }, { 74, "accent" }, { 75, "glide" }, { 76, "density" }, { 77, "accents" } }));

    // The CCs do not run in sequence, so the pairs follow the order of the knobs and then the
    // faders: the fifth knob, accent, sends 93. Kick decay and roots have no control.
    maps.push_back (makePreset (
        "Arturia MiniLab 3",
        "Knobs 1-8: cutoff, resonance, env mod, decay, accent, glide, density, accents. Faders 1-4: level, kick level, slides, ties. Its factory User template (knobs CC 74, 71, 76, 77, 93, 18, 19, 16; faders CC 82, 83, 85, 17), any channel.",
        { { 74, "cutoff" }, { 71, "resonance" }, { 76, "env mod" }, { 77, "decay" }, { 93, "accent" }, { 18, "glide" }, { 19, "density" }, { 16, "accents" }, { 82, "level" }, { 83, "kick level" }, { 85, "slides" }, { 17, "ties" } }));

    // The first five CCs match the MiniLab 3 map, but later ones differ: CC 18 is density here and
    // glide there.
    maps.push_back (makePreset (
        "Arturia MiniLab MkII",
        "Top knobs 2-8: cutoff, resonance, env mod, decay, accent, glide, kick decay. Bottom knobs 10-16: density, roots, slides, ties, accents, level, kick level. Knobs 1 and 9 stay Arturia's. Its factory template (CC 74, 71, 76, 77, 93, 73, 75 and 18, 19, 16, 17, 91, 79, 72), any channel.",
        { { 74, "cutoff" }, { 71, "resonance" }, { 76, "env mod" }, { 77, "decay" }, { 93, "accent" }, { 73, "glide" }, { 75, "kick decay" }, { 18, "density" }, { 19, "roots" }, { 16, "slides" }, { 17, "ties" }, { 91, "accents" }, { 79, "level" }, { 72, "kick level" } }));

    maps.push_back (makePreset (
        "Roland TB-03",
        "Cutoff, resonance, env mod, decay and accent move Kelvane's own. Overdrive, delay time, delay feedback and tuning have no counterpart here and are free to learn. The TB-03's fixed CCs (74, 71, 12, 75, 16), any channel.",
        { { 74, "cutoff" }, { 71, "resonance" }, { 12, "env mod" }, { 75, "decay" }, { 16, "accent" } }));

    return maps;
}

} // namespace zarn
