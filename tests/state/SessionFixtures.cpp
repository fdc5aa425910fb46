/*
 * Builds the sessions and patterns that the session tests share, and compares two sessions by
 * listing the names of the fields that differ. The rich session takes its patterns from the seeded
 * pattern maker, so its contents are the same on every call, and each call makes its own parameter
 * tree. Tests name its slots and values in their expected results, so a change here reaches them
 * too.
 */
#include "SessionFixtures.h"

#include "state/SessionIds.h"

#include "core/files/XmlReader.h"

namespace kelvane_test
{
using zarn::SessionState;

namespace
{
    // The fixed text for an invalid tree makes two sessions without parameters equal, and keeps
    // one without them apart from one with an empty tree.
    juce::String xmlOf (const juce::ValueTree& t)
    {
        return t.isValid() ? t.toXmlString() : juce::String ("(none)");
    }
} // namespace

std::vector<std::string> differences (const SessionState& a, const SessionState& b)
{
    std::vector<std::string> out;
// The macro turns the field's name into the text that is reported. A field added to the session
// must be added to this list as well, or a difference in it goes unnoticed. Memory is compared
// slot by slot below, so that a failure names the slot, as in "memory[17]".
#define KELVANE_COMPARE(field)  \
    if (! (a.field == b.field)) \
        out.push_back (#field);

    KELVANE_COMPARE (midiInputIdentifier)
    KELVANE_COMPARE (midiInputName)
    KELVANE_COMPARE (controllerInputIdentifier)
    KELVANE_COMPARE (controllerInputName)
    KELVANE_COMPARE (notesInputIdentifier)
    KELVANE_COMPARE (notesInputName)
    KELVANE_COMPARE (notesInChannel)
    KELVANE_COMPARE (controllerChannel)
    KELVANE_COMPARE (midiOutputIdentifier)
    KELVANE_COMPARE (midiOutputName)
    KELVANE_COMPARE (patternPortIdentifier)
    KELVANE_COMPARE (patternPortName)
    KELVANE_COMPARE (clockOut)
    KELVANE_COMPARE (clockDelayMs)
    KELVANE_COMPARE (clockTargets)
    KELVANE_COMPARE (tb03InputIdentifier)
    KELVANE_COMPARE (tb03InputName)
    KELVANE_COMPARE (tb03OutputIdentifier)
    KELVANE_COMPARE (tb03OutputName)
    KELVANE_COMPARE (sendToTd3)
    KELVANE_COMPARE (sendToTb03)
    KELVANE_COMPARE (tb03Controller)
    KELVANE_COMPARE (td3Controller)
    KELVANE_COMPARE (td3ReceivesTb03)
    KELVANE_COMPARE (presetName)
    KELVANE_COMPARE (presetKind)
    KELVANE_COMPARE (presetModified)
    KELVANE_COMPARE (presetFile)
    KELVANE_COMPARE (boardPreset)
    KELVANE_COMPARE (boardPresetModified)
    KELVANE_COMPARE (calibration)
    KELVANE_COMPARE (calibrationDecidedFor)
    KELVANE_COMPARE (filter303)
    KELVANE_COMPARE (distortion303)
    KELVANE_COMPARE (filter303Version)
    KELVANE_COMPARE (distortionVoicing)
    KELVANE_COMPARE (modelLocked)
    KELVANE_COMPARE (patternStopped)
    KELVANE_COMPARE (changeAtEnd)
    KELVANE_COMPARE (panelColour)
    KELVANE_COMPARE (pattern)
    KELVANE_COMPARE (used)
    KELVANE_COMPARE (currentSlot)
    KELVANE_COMPARE (scales)
    KELVANE_COMPARE (scalesUnset)
    KELVANE_COMPARE (octaves)
    KELVANE_COMPARE (locks)
    KELVANE_COMPARE (mutes)
    KELVANE_COMPARE (sources)
    KELVANE_COMPARE (editor)
    KELVANE_COMPARE (midiMap)
#undef KELVANE_COMPARE

    for (size_t s = 0; s < a.memory.size(); ++s)
        if (! (a.memory[s] == b.memory[s]))
            out.push_back ("memory[" + std::to_string (s) + "]");

    // Comparing two ValueTree objects with == asks whether they share the same data, not whether
    // their contents match, so a tree that was read back would always differ.
    if (xmlOf (a.parameters) != xmlOf (b.parameters))
        out.push_back ("parameters");

    return out;
}

juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    const auto xml = zarn::xml::parse (tree.toXmlString());
    // Text that does not parse gives an invalid tree, which the reader then refuses as empty.
    return xml.root != nullptr ? zarn::xml::toValueTree (*xml.root) : juce::ValueTree();
}

zarn::domain::Pattern busyPattern (int seed)
{
    zarn::domain::Pattern p;
    for (int i = 0; i < 16; ++i)
    {
        auto& s = p.steps[(size_t) i];
        // The remainders mix the flags, so steps with several at once occur. With seed 0, step 7
        // has pitch 259 % 256 = 3 and is a rest, and step 0 has both accent and slide.
        const int k = i + seed;
        s.pitch = (zarn::domain::u8) ((k * 37) % 256);
        s.accent = k % 2 == 0;
        s.slide = k % 3 == 0;
        s.tie = k % 4 == 1;
        s.rest = k % 5 == 2;
    }
    // Seed 17 gives 1 + 1 = 2 steps and a triplet. The seed must not be negative, since -1 would
    // give 0 steps. The location stays unset; callers add one where they need it.
    p.stepCount = 1 + seed % 16;
    p.triplet = seed % 2 == 1;
    return p;
}

SessionState richSession()
{
    SessionState s;
    s.midiInputIdentifier = "in-td3";
    // The names carry characters that XML must escape. An unescaped tab or line break in an
    // attribute would come back as a space.
    s.midiInputName = "TD-3-MO <in> & \"quoted\"";
    s.controllerInputIdentifier = "ctl";
    s.controllerInputName = "Launch Control XL";
    s.notesInputIdentifier = "notes";
    s.notesInputName = "Keys\twith a tab";
    s.notesInChannel = 16;
    s.controllerChannel = 1;
    s.midiOutputIdentifier = "out-td3";
    s.midiOutputName = "TD-3-MO out";
    s.patternPortIdentifier = "pp";
    s.patternPortName = juce::String::fromUTF8 ("Port \xc3\xa9\xe2\x86\x92 two\nlines");
    s.clockOut = true;
    s.clockDelayMs = -37;
    s.clockTargets = { { "@tb03", "TB-03" }, { "dev-7", "" } };
    s.tb03InputIdentifier = "tb-in";
    s.tb03InputName = "TB-03 in";
    s.tb03OutputIdentifier = "tb-out";
    s.tb03OutputName = "TB-03 out";
    s.sendToTd3 = true;
    s.sendToTb03 = true;
    s.tb03Controller = true;
    s.td3Controller = true;
    s.td3ReceivesTb03 = true;
    s.presetName = "";
    s.presetKind = 0;
    s.presetModified = true;
    s.presetFile = "Acid classic (mine).klvnpreset";
    s.boardPreset = "Fuzz wall";
    s.boardPresetModified = true;
    s.calibration = { 100.0f, 2500.0f, 0.5f, 3.25f, 0.125f, 1.5f };
    s.calibrationDecidedFor = zarn::Calibration { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };
    s.filter303 = true;
    s.distortion303 = true;
    s.filter303Version = 3;
    s.distortionVoicing = 2;
    s.modelLocked = true;
    s.patternStopped = true;
    s.changeAtEnd = true;
    // The leading zero byte matters: the saved form has eight hex digits, zeros included.
    s.panelColour = 0x00c3c5c7;

    for (int slot : { 0, 17, 63 })
    {
        auto p = busyPattern (slot);
        // Slot 17 is group 1, pattern 1, and slot 63 is group 3, pattern 15, both counted from 0.
        p.location = zarn::domain::Location { slot / 16, slot % 16 };
        s.memory[(size_t) slot] = p;
        s.used[(size_t) slot] = true;
    }
    s.currentSlot = 17;
    // The writer puts the working pattern into the current slot, so a different pattern here would
    // come back as a changed memory[17].
    s.pattern = s.memory[17];

    s.scales[0] = zarn::domain::Scale { 0, 0 };
    s.scales[5] = zarn::domain::Scale { 11, 0x0AB5 };
    s.scalesUnset = (std::uint64_t (1) << 0) | (std::uint64_t (1) << 5) | (std::uint64_t (1) << 63);
    // 127 marks a step without a band; the others run from -1 to 4.
    s.octaves[3] = { -1, 0, 1, 2, 3, 4, 127, 127, 0, 0, 0, 0, 0, 0, 0, -1 };
    s.locks[2] = { 0x0001, 0x8000, 0x00F0, 0x0F00, 0xFFFF };
    s.locks[63].octave = 0x0100;
    s.mutes[2] = 0x8001;
    s.mutes[63] = 0xFFFF;

    auto fromUnit = busyPattern (3);
    // A source keeps its own location, here not that of slot 17. The source of slot 40 has none,
    // which covers the other case.
    fromUnit.location = zarn::domain::Location { 3, 15 };
    s.sources[17] = SessionState::SlotSource { SessionState::Origin::unit, fromUnit };
    s.sources[40] = SessionState::SlotSource { SessionState::Origin::file, busyPattern (9) };

    auto& e = s.editor;
    e.scaleRoot = 7;
    e.scaleMask = 0x0A5A;
    e.scaleGlobal = true;
    e.fitNotes = false;
    e.rootTransposes = false;
    for (size_t k = 0; k < 12; ++k)
    {
        e.weights[k] = (double) k / 100.0;
        e.octaveShares[k] = (double) (100 - k) / 100.0;
    }
    e.density = 0.5;
    e.ties = 0.33;
    e.slides = 1.0;
    e.accents = 0.0;
    e.roots = 0.99;
    e.randomOctaves = 21;
    e.foldScale = true;
    e.byDegree = true;
    e.evolve = 0.07;
    e.evolveKeepRoots = false;

    s.midiMap.bind ({ 0, 74, "param:cutoff", "cutoff", {}, {} });
    s.midiMap.bind ({ 3, 20, "ui:tools.density", "density", "dev-1", "nanoKONTROL2" });

    juce::ValueTree params (zarn::ids::parameters);
    params.appendChild (juce::ValueTree (zarn::ids::param, { { zarn::ids::paramId, "cutoff" }, { zarn::ids::paramValue, 0.5 } }), nullptr);
    params.appendChild (juce::ValueTree (zarn::ids::param, { { zarn::ids::paramId, "model:filter303" }, { zarn::ids::paramValue, 1 } }), nullptr);
    s.parameters = params;
    return s;
}

} // namespace kelvane_test
