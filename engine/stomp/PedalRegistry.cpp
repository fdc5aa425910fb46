/*
 * Holds one constant table of pedal records and answers look-ups from it. The table is filled on
 * the first call of registry, each row going through make, which copies the texts, stores the
 * factory and derives the category from the id. pedalList hands out pointers into that table and
 * pedalName searches it by id. No pedal is made here until a caller runs a record's factory.
 */
#include "engine/stomp/PedalRegistry.h"

#include "engine/stomp/AmpPedal.h"
#include "engine/stomp/ChainsawPedal.h"
#include "engine/stomp/EqPedal.h"
#include "engine/stomp/FilterPedal.h"
#include "engine/stomp/FoldPedal.h"
#include "engine/stomp/GlitchPedal.h"
#include "engine/stomp/IronPedal.h"
#include "engine/stomp/PushPedal.h"
#include "engine/stomp/RodentPedal.h"
#include "engine/stomp/TapePedal.h"
#include "engine/stomp/WarmPedal.h"

namespace stomp::dsp
{
namespace
{
    // Sorts by id alone, so a new pedal's id also picks its category. Ids 8-12 are amps and
    // everything from 13 up is a utility; 1, 4, 5 and 6 match no test and fall through to
    // "Distortions".
    juce::String categoryFor (int id)
    {
        if (id >= 8 && id <= 12)
            return "Amps";
        if (id >= 13)
            return "Utilities";
        if (id == 2 || id == 3 || id == 7)
            return "Extreme";
        return "Distortions";
    }

    using Factory = std::function<std::unique_ptr<Pedal>()>;

    // For pedals with a default constructor. The factory captures nothing, and each call of it
    // makes a separate pedal owned by the caller.
    template <typename Kind>
    Factory maker()
    {
        return [] { return std::unique_ptr<Pedal> (std::make_unique<Kind>()); };
    }

    // The voicings are the class's constants: the reference stays valid.
    Factory amp (const AmpPedal::Voicing& voicing)
    {
        // The capture binds to the voicing itself rather than to this function's parameter, so it
        // outlives the call, but a temporary passed here would leave the factory with a dangling
        // reference.
        return [&voicing] { return std::unique_ptr<Pedal> (std::make_unique<AmpPedal> (voicing)); };
    }

    // The name and help arguments are all plain char pointers, so two of them given in the wrong
    // order still compile. thirdName and thirdHelp are not set here and stay empty.
    PedalInfo make (int id, const char* name, Factory factory, const char* driveName, const char* characterName, juce::uint32 colour, const char* driveHelp, const char* characterHelp)
    {
        PedalInfo p;
        p.id = id;
        p.name = name;
        p.characterName = characterName;
        // Read as UTF-8, so help texts may hold characters beyond ASCII; the names go through the
        // plain char constructor, which expects ASCII.
        p.driveHelp = juce::CharPointer_UTF8 (driveHelp);
        p.characterHelp = juce::CharPointer_UTF8 (characterHelp);
        p.colour = colour;
        p.factory = std::move (factory);
        p.driveName = driveName;
        p.category = categoryFor (id);
        return p;
    }

    const std::vector<PedalInfo>& registry()
    {
        // A function-local static: the first caller builds the list, and any other thread arriving
        // meanwhile waits for it. Being const, the vector never reallocates, so pointers to its
        // records stay valid.
        static const std::vector<PedalInfo> list = []
        {
            const char* ampTone = "Tone: the top, cut or boosted";
            std::vector<PedalInfo> v;
            // Rows are added in id order, and pedalList passes that order on unchanged.
            v.push_back (make (1, "Rodent", maker<RodentPedal>(), "Drive", "Slew", 0xFFD9A35F, "Drive: the gain into the clipper, from a rough edge to a square wave", "Slew: how fast the pedal can move. Low is tight and bright; high is slow and choked, the squashed scream of a resonant sweep"));
            v.push_back (make (2, "Chainsaw", maker<ChainsawPedal>(), "Drive", "Teeth", 0xFFE05252, "Drive: a lot of gain, always. From thick to a wall of noise", "Teeth: how deep the pedal's fixed boosts cut in: lows, a hard midrange and the top, with a scoop between. All the way up is the buzzsaw"));
            v.push_back (make (3, "Fold", maker<FoldPedal>(), "Drive", "Folds", 0xFF4FD1C5, "Drive: how far the wave is pushed over the top, where it folds back on itself", "Folds: how many times the wave is folded, from one to six. Every fold adds new harmonics, and resonance turns into something metallic"));
            v.push_back (make (4, "Warm", maker<WarmPedal>(), "Drive", "Tone", 0xFFD4A373, "Drive: the gain into a soft clip that works on the mids and leaves the lows alone", "Tone: the top, from dark to open"));
            v.push_back (make (5, "Tape", maker<TapePedal>(), "Drive", "Wear", 0xFFC9A66B, "Drive: level onto the tape. It gives way softly, and the louder it is hit the duller it gets", "Wear: how tired the tape is: less top, and less still when it is driven"));
            // The 60 to 500 Hz told here is worked out in IronPedal::run; a change of range there
            // must be repeated in this text.
            v.push_back (make (6, "Iron", maker<IronPedal>(), "Drive", "Core", 0xFF8D99AE, "Drive: how hard the lows are pushed into saturation. Everything above Core passes clean", "Core: the frequency below which the pedal saturates, from 60 to 500 Hz. Thickens kicks and basslines without touching the top"));
            v.push_back (make (7, "Glitch", maker<GlitchPedal>(), "Drive", "Gap", 0xFF06D6A0, "Drive: level into the pedal", "Gap: the sound is XORed, bit by bit, with itself a moment ago: this is how long ago, from 0.02 to 3 ms. Digital, harsh and never the same twice"));
            v.push_back (make (8, "Tweed", amp (AmpPedal::tweed), "Drive", "Tone", 0xFFE6C07B, "Drive: the amp's volume. A small 50s combo: clean, then a fat, loose blues crunch that gives way when hit", ampTone));
            v.push_back (make (9, "Chime", amp (AmpPedal::chime), "Drive", "Tone", 0xFF7FB7BE, "Drive: the amp's volume. Bright and glassy, breaking up into a jangling crunch", ampTone));
            v.push_back (make (10, "Stack", amp (AmpPedal::stack), "Drive", "Tone", 0xFFC8A45D, "Drive: the amp's volume. A big British stack: crunch into a roaring classic-rock drive", ampTone));
            v.push_back (make (11, "Lead", amp (AmpPedal::lead), "Drive", "Tone", 0xFFE76F51, "Drive: the preamp gain. Hot-rodded: thick mids, long sustain, a singing lead", ampTone));
            v.push_back (make (12, "Modern", amp (AmpPedal::modern), "Drive", "Tone", 0xFFD62839, "Drive: the preamp gain. Modern metal: tight lows, scooped mids, a wall of saturation", ampTone));
            // These figures come from PushPedal::run: 12 dB of gain, 18 dB at the peak, and 150 Hz
            // x 33.33 = 5 kHz at the top of the knob.
            v.push_back (make (13, "Push", maker<PushPedal>(), "Drive", "Freq", 0xFFB8C0CC, "Drive: the boost, clean: up to 12 dB overall and 18 dB more at the peak", "Freq: where the peak is, from 150 Hz to 5 kHz. Put it on a resonance to make the next pedal tear at exactly that"));
            v.push_back (make (14, "Filter", maker<FilterPedal>(), "Reso", "Cutoff", 0xFFE9C46A, "Reso: the resonance at the cutoff, from none to a sharp peak", "Cutoff: everything above it is taken away, from 60 Hz to 18 kHz. Tame the fizz between two pedals, or sweep it"));
            v.push_back (make (15, "EQ", maker<EqPedal>(), "Low", "Mid", 0xFF81B29A, "Low: cut or boost below about 120 Hz, up to 12 dB either way. The middle of the knob is flat", "Mid: cut or boost around 1 kHz, up to 12 dB either way. The middle of the knob is flat"));
            // back() is the EQ only while its row is the last one added; a row put in between
            // would take the third knob's name and help instead.
            v.back().thirdName = "High";
            v.back().thirdHelp = "High: cut or boost above about 5 kHz, in dB. 0 dB is flat (this pedal uses the slot's third knob as its High band, so it has no Level)";
            return v;
        }();
        return list;
    }
} // namespace

std::vector<const PedalInfo*> pedalList()
{
    std::vector<const PedalInfo*> out;
    // The loop variable must be a reference: a copy would give pointers to an object that ends
    // with each turn.
    for (const auto& p : registry())
        out.push_back (&p);
    return out;
}

juce::String pedalName (int id)
{
    // No record has id 0, so without this test an empty slot would be named like an unregistered
    // pedal.
    if (id == 0)
        return "Empty";
    for (const auto& p : registry())
        if (p.id == id)
            return p.name;
    // Reached by every other id without a record: 16 gives "Pedal 16 (not in this version)".
    return "Pedal " + juce::String (id) + " (not in this version)";
}
} // namespace stomp::dsp
