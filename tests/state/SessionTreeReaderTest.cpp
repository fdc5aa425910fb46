/*
 * Checks the codec in both directions between a session and its tree. Sessions go out and back, as
 * typed properties or through XML text, and are compared by the names of the fields that differ.
 * One table of cases spoils a session and expects the writer to bring it into range; another
 * spoils a tree and expects the reader to refuse it with an exact message. The remaining tests
 * cover trees that are older, partial or loosely written. Both tables start from the rich session,
 * so its slots and values are built into the expected results.
 */
#include "SessionFixtures.h"

#include "state/SessionIds.h"
#include "state/SessionStateCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using kelvane_test::differences;
using kelvane_test::throughXml;
using zarn::SessionState;
using zarn::SessionStateCodec;
namespace ids = zarn::ids;

namespace
{
using Differences = std::vector<std::string>;

/** Writes, optionally takes the XML trip, reads; fails the test on an error. */
SessionState roundTrip (const SessionState& s, bool viaXml)
{
    // The typed tree holds numbers as numbers, while the XML trip turns every attribute into text,
    // so the two ways make the reader take the same values in different forms.
    auto tree = SessionStateCodec::toValueTree (s);
    if (viaXml)
        tree = throughXml (tree);
    auto result = SessionStateCodec::fromValueTree (tree);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    // A refused read has already failed the test on the line above. Falling back to a default
    // session lets the caller go on and list the differing fields, where value() would throw.
    return result.state.value_or (SessionState());
}

// A session whose ranged fields sit at the low end of what the reader accepts, such as channel 0,
// a delay of -100 ms and a pattern of one step. Together with highestEdges it shows that the
// limits themselves survive the trip and are not cut off by one.
SessionState lowestEdges()
{
    SessionState s;
    s.notesInChannel = 0;
    s.controllerChannel = 0;
    s.clockDelayMs = -100;
    s.clockTargets.clear();
    s.presetKind = 0;
    s.filter303Version = 1;
    s.distortionVoicing = 1;
    s.panelColour = 1;
    // The two cutoff ends are very close but must still differ once written as text. If they
    // rounded to the same number, the calibration would no longer hold together and the default
    // would come back in its place.
    s.calibration = { 20.0f, 20.0001f, 0.0f, 0.0f, 0.0f, 0.0f };
    s.calibrationDecidedFor = zarn::Calibration { 20.0f, 20000.0f, 0.0f, 8.0f, 0.0f, 4.0f };
    s.currentSlot = 0;
    s.memory[0].stepCount = 1;
    for (auto& step : s.memory[0].steps)
        step = { 0, false, false, false, false };
    s.used[0] = true;
    // Slot 0 is the current slot, so the working pattern has to equal it for the session to come
    // back unchanged.
    s.pattern = s.memory[0];
    s.scales[0] = zarn::domain::Scale { 0, 0 };
    s.octaves[0].fill (-1);
    s.locks[0].note = 0x0001;
    s.mutes[0] = 0x0001;
    s.sources[0] = SessionState::SlotSource { SessionState::Origin::unit, s.memory[0] };
    // Copied from a located slot, so the location is cleared to cover a source pattern that has
    // none.
    s.sources[0]->pattern.location.reset();
    // The shortest targets that are kept: one character after "ui:", and "param:" with nothing
    // after it. The prefix is what the writer insists on; a binding without one is dropped.
    s.midiMap.bind ({ 0, 0, "ui:x", "", {}, {} });
    s.midiMap.bind ({ 0, 1, "param:", "", {}, {} });
    auto& e = s.editor;
    e = {};
    e.scaleRoot = 0;
    e.scaleMask = 0;
    e.weights.fill (0.0);
    e.octaveShares.fill (0.0);
    e.density = e.ties = e.slides = e.accents = e.roots = e.evolve = 0.0;
    e.randomOctaves = 1;
    e.fitNotes = e.rootTransposes = e.evolveKeepRoots = false;
    return s;
}

// The counterpart of lowestEdges, with ranged fields at their upper limits and all 64 slots
// filled, so every per-slot list is written at full length. The memory patterns keep the locations
// a new session gives them, which are those of their own slots.
SessionState highestEdges()
{
    SessionState s;
    s.notesInChannel = 16;
    s.controllerChannel = 16;
    s.clockDelayMs = 300;
    s.presetKind = 2;
    s.filter303Version = 4;
    s.distortionVoicing = 2;
    s.panelColour = 0xffffffffu;
    // Only the cutoff pair needs its low end strictly below its high end. In the other pairs equal
    // ends are accepted, as 8 and 8 or 4 and 4 here.
    s.calibration = { 19999.9f, 20000.0f, 8.0f, 8.0f, 4.0f, 4.0f };
    s.currentSlot = 63;
    for (int slot = 0; slot < SessionState::numSlots; ++slot)
    {
        auto& m = s.memory[(size_t) slot];
        for (auto& step : m.steps)
            step = { 255, true, true, true, true };
        m.stepCount = 16;
        m.triplet = true;
        s.used[(size_t) slot] = true;
        s.scales[(size_t) slot] = zarn::domain::Scale { 11, 0x0FFF };
        s.octaves[(size_t) slot].fill (4);
        s.locks[(size_t) slot] = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };
        s.mutes[(size_t) slot] = 0xFFFF;
        auto source = m;
        // Every source names the same last place whatever slot it sits in, because a source's
        // location is kept as given and not replaced by its slot's.
        source.location = zarn::domain::Location { 3, 15 };
        s.sources[(size_t) slot] = SessionState::SlotSource { SessionState::Origin::file, source };
    }
    s.pattern = s.memory[63];
    // All 64 bits set, one per slot, so the list of unset scales names every slot from 0 to 63.
    s.scalesUnset = ~std::uint64_t (0);
    s.midiMap.bind ({ 16, 127, "param:level", "level", "dev", "Device" });
    auto& e = s.editor;
    e.scaleRoot = 11;
    e.scaleMask = 0x0FFF;
    e.weights.fill (1.0);
    e.octaveShares.fill (1.0);
    e.density = e.ties = e.slides = e.accents = e.roots = e.evolve = 1.0;
    // The six low bits together, the largest choice of octaves the reader takes.
    e.randomOctaves = 63;
    e.scaleGlobal = e.foldScale = e.byDegree = true;
    return s;
}
} // namespace

// The parameter says whether the tree goes through XML text (true) or stays typed (false).
class SessionRoundTrip : public ::testing::TestWithParam<bool>
{
};

TEST_P (SessionRoundTrip, GivesTheSameSessionBack)
{
    for (const auto& [name, session] : { std::pair { "rich", kelvane_test::richSession() },
                                         std::pair { "default", SessionState() },
                                         std::pair { "lowest edges", lowestEdges() },
                                         std::pair { "highest edges", highestEdges() } })
        EXPECT_EQ (differences (roundTrip (session, GetParam()), session), Differences {}) << name;
}

TEST_P (SessionRoundTrip, TheCurrentSlotTakesTheWorkingPatternAndEveryPatternItsOwnPlace)
{
    // Sets up two disagreements that the trip has to settle. The working pattern differs from slot
    // 17, the current one, and claims group 2, pattern 2. The pattern in slot 63 claims group 0,
    // pattern 4.
    auto s = kelvane_test::richSession();
    s.pattern = kelvane_test::busyPattern (5);
    s.pattern.location = zarn::domain::Location { 2, 2 };
    s.memory[63].location = zarn::domain::Location { 0, 4 };

    const auto back = roundTrip (s, GetParam());

    // The working pattern wins over what the slot held, and the location follows from the slot and
    // not from the pattern: 17 gives group 1, pattern 1, and 63 gives group 3, pattern 15.
    EXPECT_EQ (back.memory[17].steps, s.pattern.steps);
    EXPECT_EQ (back.pattern, back.memory[17]);
    EXPECT_EQ (back.pattern.location, (zarn::domain::Location { 1, 1 }));
    EXPECT_EQ (back.memory[63].location, (zarn::domain::Location { 3, 15 }));
}

// The generator turns the parameter into the end of each test's name. Google Test needs these
// names to be unique and made of plain letters and digits.
INSTANTIATE_TEST_SUITE_P (TypedAndAsXml, SessionRoundTrip, ::testing::Values (false, true), [] (const auto& paramInfo)
                          { return paramInfo.param ? std::string ("AsXml") : std::string ("Typed"); });

// Every value a session can hold must come back from its own tree: the
// writer holds what is out of range to what the reader takes.
struct Mended
{
    // Used only as the printed label of the case; the test's own name comes from its index in the
    // list.
    const char* what;
    // Puts one or more values out of range in a copy of the rich session, before it is written.
    std::function<void (SessionState&)> spoil;
    // Looks at the session that was read back. It runs once for the typed tree and once for the
    // XML trip, so it must hold for both.
    std::function<void (const SessionState&)> check;
};

// Google Test finds this function through the type's namespace and prints the label; without it a
// failure would show the raw bytes of the struct.
void PrintTo (const Mended& m, std::ostream* os) { *os << m.what; }

// Plain numbers are held to the nearest limit, so a delay of 301 ms becomes 300 and channel -3
// becomes 0. The octave choice keeps its six low bits, and where none is left it becomes 8: 255
// gives 63, while 64 and 0 both give 8. A calibration is not mended part by part: if one value
// fails, the whole set returns to the default, and a decided-for calibration is left out.
class SessionWriterMends : public ::testing::TestWithParam<Mended>
{
};

TEST_P (SessionWriterMends, OutOfRangeValuesSoTheSessionLoadsAgain)
{
    auto s = kelvane_test::richSession();
    // Spoiled once, then written anew for each way, so both trips start from the same values.
    GetParam().spoil (s);
    for (bool viaXml : { false, true })
    {
        auto tree = SessionStateCodec::toValueTree (s);
        const auto result = SessionStateCodec::fromValueTree (viaXml ? throughXml (tree) : tree);
        // Stops here if the read was refused, since the check below needs a session.
        ASSERT_TRUE (result.state.has_value()) << result.error;
        GetParam().check (*result.state);
    }
}

using zarn::domain::Location;

// Pitch classes of any root, the most negative included, without overflow.
static_assert (zarn::domain::floorMod (std::numeric_limits<int>::min(), 12) == 4);
// Being compile-time checks, these also rule out signed overflow, which is not allowed in a
// constant expression. The lowest int is 8 below a multiple of 12, so its remainder counted
// upwards is 4. A plain % would give -8 there, and -1 in place of 11 here.
static_assert (zarn::domain::floorMod (-1, 12) == 11 && zarn::domain::floorMod (13, 12) == 1);

// clang-format off
INSTANTIATE_TEST_SUITE_P (EveryField, SessionWriterMends, ::testing::Values (
    Mended { "randomOctaves 0 keeps to the home octave",
        [] (SessionState& s) { s.editor.randomOctaves = 0; },
        [] (const SessionState& s) { EXPECT_EQ (s.editor.randomOctaves, 8); } },
    Mended { "randomOctaves above 63 keeps its six bits",
        [] (SessionState& s) { s.editor.randomOctaves = 255; },
        [] (const SessionState& s) { EXPECT_EQ (s.editor.randomOctaves, 63); } },
    Mended { "randomOctaves with only bit 6 set",
        [] (SessionState& s) { s.editor.randomOctaves = 64; },
        [] (const SessionState& s) { EXPECT_EQ (s.editor.randomOctaves, 8); } },
    Mended { "bands above 4 and below -1",
        [] (SessionState& s) { s.octaves[3][0] = 5; s.octaves[3][1] = -2; s.octaves[3][2] = 126; },
        [] (const SessionState& s) {
            // Only exactly 127 means no band. 126 is an ordinary number that is too high and drops
            // to 4, as 5 does, while step 7, which the rich session sets to 127, stays as it is.
            EXPECT_EQ (s.octaves[3][0], 4);
            EXPECT_EQ (s.octaves[3][1], -1);
            EXPECT_EQ (s.octaves[3][2], 4);
            EXPECT_EQ (s.octaves[3][6], 127);
        } },
    Mended { "channels",
        [] (SessionState& s) { s.notesInChannel = 17; s.controllerChannel = -3; },
        [] (const SessionState& s) { EXPECT_EQ (s.notesInChannel, 16); EXPECT_EQ (s.controllerChannel, 0); } },
    Mended { "clock delay too late",
        [] (SessionState& s) { s.clockDelayMs = 301; },
        [] (const SessionState& s) { EXPECT_EQ (s.clockDelayMs, 300); } },
    Mended { "clock delay too early",
        [] (SessionState& s) { s.clockDelayMs = -5000; },
        [] (const SessionState& s) { EXPECT_EQ (s.clockDelayMs, -100); } },
    Mended { "a clock target without identifier",
        [] (SessionState& s) { s.clockTargets.insert (s.clockTargets.begin(), { "", "ghost" }); },
        [] (const SessionState& s) { EXPECT_EQ (s.clockTargets, kelvane_test::richSession().clockTargets); } },
    Mended { "preset kind and model numbers",
        [] (SessionState& s) { s.presetKind = 3; s.filter303Version = 0; s.distortionVoicing = 9; },
        [] (const SessionState& s) {
            // Each value goes to its nearest limit: 3 down to 2, 0 up to 1 and 9 down to 2.
            EXPECT_EQ (s.presetKind, 2);
            EXPECT_EQ (s.filter303Version, 1);
            EXPECT_EQ (s.distortionVoicing, 2);
        } },
    Mended { "current slot",
        [] (SessionState& s) { s.currentSlot = 64; },
        [] (const SessionState& s) { EXPECT_EQ (s.currentSlot, 63); } },
    Mended { "step counts and locations",
        [] (SessionState& s) {
            s.memory[0].stepCount = 0;
            s.memory[63].stepCount = 17;
            // Both parts are out of range, yet the session must load. The result has no check of
            // its own, because the working pattern takes the location of the current slot anyway.
            s.pattern.location = Location { 4, -1 };
            // The source of slot 40 has no location in the rich session, so this line gives it one
            // that is too high in both parts.
            s.sources[40]->pattern.location = Location { 9, 16 };
        },
        [] (const SessionState& s) {
            EXPECT_EQ (s.memory[0].stepCount, 1);
            EXPECT_EQ (s.memory[63].stepCount, 16);
            // Group and pattern are limited separately: 9 becomes 3 and 16 becomes 15.
            EXPECT_EQ (s.sources[40]->pattern.location, (Location { 3, 15 }));
        } },
    Mended { "scales",
        [] (SessionState& s) {
            // The root is a pitch class and the mask has twelve bits, so neither is held to a
            // limit: the root wraps round and the extra mask bits are cut off.
            s.scales[5] = zarn::domain::Scale { 13, 0xF0FF };
            s.scales[6] = zarn::domain::Scale { std::numeric_limits<int>::min(), 1 };
            s.editor.scaleRoot = -1;
            s.editor.scaleMask = 0x1000;
        },
        [] (const SessionState& s) {
            // 13 wraps to 1, and 0xF0FF loses its top four bits to leave 0x00FF. The lowest int
            // wraps to 4 and -1 to 11. The mask 0x1000 has only a bit above the twelve, so nothing
            // of it is left.
            EXPECT_EQ (s.scales[5], (zarn::domain::Scale { 1, 0x00FF }));
            EXPECT_EQ (s.scales[6], (zarn::domain::Scale { 4, 1 }));
            EXPECT_EQ (s.editor.scaleRoot, 11);
            EXPECT_EQ (s.editor.scaleMask, 0);
        } },
    Mended { "fractions",
        [] (SessionState& s) { s.editor.density = 1.7; s.editor.weights[0] = -0.5; s.editor.evolve = std::nan (""); },
        [] (const SessionState& s) {
            EXPECT_EQ (s.editor.density, 1.0);
            EXPECT_EQ (s.editor.weights[0], 0.0);
            // Not a number fails every comparison, so limiting alone would not settle it; it has
            // to become 0.
            EXPECT_EQ (s.editor.evolve, 0.0);
        } },
    Mended { "a calibration that does not hold together",
        [] (SessionState& s) { s.calibration.cutoffLowHz = 30000.0f; },
        [] (const SessionState& s) { EXPECT_EQ (s.calibration, SessionState().calibration); } },
    Mended { "a calibration whose ends round together",
        [] (SessionState& s) { s.calibration.cutoffLowHz = 100.00001f; s.calibration.cutoffHighHz = 100.00002f; },
        [] (const SessionState& s) { EXPECT_EQ (s.calibration, SessionState().calibration); } },
    Mended { "a calibration that is not a number",
        [] (SessionState& s) { s.calibration.envHighOct = std::numeric_limits<float>::infinity(); },
        [] (const SessionState& s) { EXPECT_EQ (s.calibration, SessionState().calibration); } },
    Mended { "a decided-for calibration that does not hold together",
        [] (SessionState& s) { s.calibrationDecidedFor->accentLowOct = std::nanf (""); },
        [] (const SessionState& s) { EXPECT_FALSE (s.calibrationDecidedFor.has_value()); } },
    Mended { "MIDI bindings",
        [] (SessionState& s) {
            // These go straight into the vector and not through bind, so the writer meets them
            // exactly as given.
            s.midiMap.bindings.push_back ({ 0, 1, "cutoff", "no prefix", {}, {} });
            s.midiMap.bindings.push_back ({ 0, 2, "param:cutoff", "again", {}, {} });
            s.midiMap.bindings.push_back ({ 17, 200, "param:decay", "decay", {}, {} });
        },
        [] (const SessionState& s) {
            // Two rich bindings and three added ones make five. The one without a prefix is
            // dropped, and so is the second one for "param:cutoff", where the first keeps its
            // place and name. The last is kept with channel 17 held to 16 and controller 200 held
            // to 127.
            ASSERT_EQ (s.midiMap.bindings.size(), 3u);
            EXPECT_EQ (s.midiMap.bindings[0].name, "cutoff");
            EXPECT_EQ (s.midiMap.bindings[2], (zarn::MidiBinding { 16, 127, "param:decay", "decay", {}, {} }));
        } },
    Mended { "parameters that are not numbers",
        [] (SessionState& s) {
            // This handle shares its data with the session, so the children appended through it
            // land in the session's own tree.
            auto p = s.parameters;
            p.appendChild (juce::ValueTree (ids::param, { { ids::paramId, "nan" }, { ids::paramValue, std::nan ("") } }), nullptr);
            p.appendChild (juce::ValueTree (ids::param, { { ids::paramId, "inf" }, { ids::paramValue, HUGE_VAL } }), nullptr);
            p.appendChild (juce::ValueTree (ids::param, { { ids::paramId, "" }, { ids::paramValue, 1 } }), nullptr);
            p.appendChild (juce::ValueTree (ids::param, { { ids::paramId, "switch" }, { ids::paramValue, true } }), nullptr);
        },
        [] (const SessionState& s) {
            // Of six children only the two from the rich session remain, in their order. Not a
            // number, infinity, an empty id and a boolean are each left out by the writer, as the
            // reader would refuse the whole session over one such entry.
            ASSERT_EQ (s.parameters.getNumChildren(), 2);
            EXPECT_EQ (s.parameters.getChild (1)[ids::paramId].toString(), "model:filter303");
        } }),
    [] (const auto& paramInfo) { return "case" + std::to_string (paramInfo.index); });
// clang-format on

TEST (SessionTreeReader, ReadsTheOlderRootLikeTheCurrentOne)
{
    auto tree = SessionStateCodec::toValueTree (kelvane_test::richSession());
    // The type of a ValueTree is fixed when it is made, so a tree with the older root has to be
    // built new and given copies of the properties and children.
    auto old = juce::ValueTree (ids::oldRoot);
    old.copyPropertiesAndChildrenFrom (tree, nullptr);

    const auto result = SessionStateCodec::fromValueTree (old);
    ASSERT_TRUE (result.state.has_value()) << result.error;
    EXPECT_EQ (differences (*result.state, kelvane_test::richSession()), Differences {});
}

TEST (SessionTreeReader, AbsentPartsKeepANewSessionsDefaults)
{
    for (const auto& type : { ids::root, ids::oldRoot })
    {
        // A version is the one thing a tree must have. Missing parts are no error, and the version
        // may be text, as it is after an XML trip.
        const auto result = SessionStateCodec::fromValueTree (juce::ValueTree (type, { { ids::version, "1" } }));
        ASSERT_TRUE (result.state.has_value()) << result.error;
        EXPECT_EQ (differences (*result.state, SessionState()), Differences {}) << type.toString();
    }

    // A Device without its ClockTargets child keeps the default clock output.
    juce::ValueTree tree (ids::root, { { ids::version, 1 } });
    // Here the version is a number and the Device part exists, so the default clock output has to
    // survive even though its parent was read. An empty ClockTargets child means something else:
    // no clock outputs at all.
    tree.appendChild (juce::ValueTree (ids::device, { { ids::midiInputName, "TD-3-MO" } }), nullptr);
    const auto result = SessionStateCodec::fromValueTree (tree);
    ASSERT_TRUE (result.state.has_value()) << result.error;
    EXPECT_EQ (result.state->midiInputName, "TD-3-MO");
    EXPECT_EQ (result.state->clockTargets, SessionState().clockTargets);
}

TEST (SessionTreeReader, WithoutMemoryTheSavedPatternChoosesAndFillsTheCurrentSlot)
{
    // Writes a session with this working pattern, takes its Memory part away and reads the rest as
    // text. A refused read throws at value() and fails the test.
    const auto withoutMemory = [] (const zarn::domain::Pattern& p)
    {
        auto s = SessionState();
        s.pattern = p;
        auto tree = SessionStateCodec::toValueTree (s);
        tree.removeChild (tree.getChildWithName (ids::memory), nullptr);
        return SessionStateCodec::fromValueTree (throughXml (tree)).state.value();
    };

    auto located = kelvane_test::busyPattern (2);
    located.location = zarn::domain::Location { 1, 2 };
    auto s = withoutMemory (located);
    // Group 1, pattern 2 is slot 1 * 16 + 2 = 18. The pattern becomes both the working pattern and
    // the content of that slot, and no other slot is marked as used.
    EXPECT_EQ (s.currentSlot, 18);
    EXPECT_TRUE (s.used[18]);
    EXPECT_EQ (s.memory[18], located);
    EXPECT_EQ (s.pattern, located);
    EXPECT_EQ (std::count (s.used.begin(), s.used.end(), true), 1);

    // Without a location the pattern falls to slot 0. Whether that slot counts as used then
    // depends on the pattern: this one does, but the blank one further down does not.
    auto unlocated = kelvane_test::busyPattern (2);
    s = withoutMemory (unlocated);
    EXPECT_EQ (s.currentSlot, 0);
    EXPECT_TRUE (s.used[0]) << "differs from a blank slot";

    s = withoutMemory (SessionState::restPattern());
    EXPECT_FALSE (s.used[0]) << "an unlocated blank pattern marks nothing used";
}

TEST (SessionTreeReader, WithoutScalesUsedSlotsAndTheCurrentOneTakeTheEditorScale)
{
    // Slot 4 is used but not current, and slot 9 is current but not used, so each of the two
    // reasons for taking the editor's scale is tried alone.
    const auto read = [] (int root, int mask)
    {
        auto s = SessionState();
        s.used[4] = true;
        s.currentSlot = 9;
        s.editor.scaleRoot = root;
        s.editor.scaleMask = (std::uint16_t) mask;
        auto tree = SessionStateCodec::toValueTree (s);
        tree.removeChild (tree.getChildWithName (ids::scales), nullptr);
        return SessionStateCodec::fromValueTree (tree).state.value();
    };

    // 4095 is 0x0FFF, all twelve notes. With root 2 it still counts as a scale of its own; with
    // root 0, further down, it does not.
    auto s = read (2, 4095);
    for (int slot = 0; slot < SessionState::numSlots; ++slot)
    {
        if (slot == 4 || slot == 9)
            EXPECT_EQ (s.scales[(size_t) slot], (zarn::domain::Scale { 2, 4095 }));
        else
            EXPECT_FALSE (s.scales[(size_t) slot].has_value()) << slot;
    }

    s = read (0, 4095);
    EXPECT_FALSE (s.scales[4].has_value()) << "the chromatic scale on C is no scale of its own";
}

TEST (SessionTreeReader, OlderOctaveAttributesBecomeOctaveChoices)
{
    struct Case
    {
        // The older form gives two percentages, of which only zero or above zero matters: 1 counts
        // as much as 100.
        std::vector<std::pair<const char*, const char*>> attributes;
        int expected;
    };
    // The home octave is always chosen and gives 8; a share down adds 4 and a share up adds 16. So
    // "octDown" of 10 gives 8 + 4 = 12, and both together give 28. If only one of the two is
    // present, the other counts as zero. A "randomOctaves" attribute wins over both.
    const Case cases[] = {
        { {}, 28 },
        { { { "octDown", "0" }, { "octUp", "0" } }, 8 },
        { { { "octDown", "10" } }, 12 },
        { { { "octUp", "5" } }, 24 },
        { { { "octDown", "1" }, { "octUp", "100" } }, 28 },
        { { { "octDown", "50" }, { "randomOctaves", "3" } }, 3 },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree editor (ids::editor);
        for (const auto& [name, value] : c.attributes)
            editor.setProperty (name, value, nullptr);
        zarn::EditorSettings e;
        // The starting value is what must remain when no attribute is given. It has both the down
        // and the up bit set, so the cases that expect 8, 12 or 24 also show that bits are taken
        // away.
        e.randomOctaves = 28;
        juce::String error;
        ASSERT_TRUE (SessionStateCodec::readEditor (editor, e, error)) << error;
        EXPECT_EQ (e.randomOctaves, c.expected);
    }
}

TEST (SessionTreeReader, EditorKeepsGivenValuesForMissingAttributes)
{
    // The settings are both input and output: the reader changes what the tree mentions and leaves
    // the caller's other values in place.
    zarn::EditorSettings e;
    e.scaleRoot = 5;
    e.slides = 0.333;
    e.foldScale = true;

    juce::ValueTree editor (ids::editor, { { ids::density, "40" }, { ids::foldNotes, "1" } });
    juce::String error;
    ASSERT_TRUE (SessionStateCodec::readEditor (editor, e, error)) << error;
    EXPECT_EQ (e.scaleRoot, 5);
    EXPECT_TRUE (e.foldScale);
    // The tree holds whole percents, so 40 is read as 0.4. The given 0.333 is not in the tree, but
    // it is rounded to 33 percent all the same.
    EXPECT_EQ (e.density, 0.4);
    EXPECT_EQ (e.slides, 0.33) << "still rounded to a whole percent";
}

TEST (SessionTreeReader, ReadsTheLenientFormsItAllows)
{
    auto tree = throughXml (SessionStateCodec::toValueTree (SessionState()));
    tree.setProperty (ids::version, "01", nullptr);
    // The list is emptied but its element stays, which means no clock outputs. Removing the
    // element as well would bring back the default one.
    tree.getChildWithName (ids::device).getChildWithName (ids::clockTargets).removeAllChildren (nullptr);
    // Spaces and empty entries between the commas are passed over, so this names slots 3, 5 and 7.
    tree.getChildWithName (ids::scales).setProperty (ids::scalesUnset, "3, 5,,7", nullptr);
    juce::ValueTree locks (ids::locks);
    // A slot with an index but no masks is accepted and means that nothing in it is locked. Mutes
    // are stricter: a slot there without its steps is refused.
    locks.appendChild (juce::ValueTree (ids::slotLocks, { { ids::slotIndex, "6" } }), nullptr);
    tree.appendChild (locks, nullptr);
    // A new session has no parameters, so this adds the only such element. The spaces around the
    // number are allowed here, though the version refuses them.
    tree.appendChild (juce::ValueTree (ids::parameters, {}, { juce::ValueTree (ids::param, { { ids::paramId, "cutoff" }, { ids::paramValue, " 0.5 " } }) }), nullptr);

    const auto result = SessionStateCodec::fromValueTree (tree);
    ASSERT_TRUE (result.state.has_value()) << result.error;
    EXPECT_TRUE (result.state->clockTargets.empty());
    EXPECT_EQ (result.state->scalesUnset, (1ull << 3) | (1ull << 5) | (1ull << 7));
    EXPECT_EQ (result.state->locks[6], zarn::domain::StepLocks {});
    EXPECT_EQ (result.state->parameters.getNumChildren(), 1);
}

TEST (SessionTreeReader, ClockDelayTakesASignOnlyInFront)
{
    // An empty second value means that the read must be refused. The limits are tried on both
    // sides, -100 against -101 and 300 against 301, and -100 appears both as text and as a number
    // because this tree does not go through XML.
    const std::pair<juce::var, std::optional<int>> cases[] = {
        { "-100", -100 },
        { "300", 300 },
        { -100, -100 },
        { "0", 0 },
        { "-101", {} },
        { "301", {} },
        { "+5", {} },
        { "- 5", {} },
        { "--5", {} },
        { "-", {} },
        { "5.0", {} },
    };
    for (const auto& [value, expected] : cases)
    {
        auto tree = SessionStateCodec::toValueTree (SessionState());
        tree.getChildWithName (ids::device).setProperty (ids::clockDelayMs, value, nullptr);
        const auto result = SessionStateCodec::fromValueTree (tree);
        if (expected.has_value())
        {
            ASSERT_TRUE (result.state.has_value()) << result.error;
            EXPECT_EQ (result.state->clockDelayMs, *expected);
        }
        else
        {
            // The refused value is quoted in the message exactly as given, with its sign and
            // spaces.
            EXPECT_EQ (result.error, "Session state: property \"clockDelayMs\" in <Device> should be a whole number of ms from -100 to 300 but is \"" + value.toString() + "\"");
        }
    }
}

// One bad part of the tree refuses the whole read with one message.
struct Refused
{
    // Takes the tree by reference because the first case replaces the whole tree and does not just
    // change its contents.
    std::function<void (juce::ValueTree&)> spoil;
    // The full expected text, compared character by character, so a change of wording in the
    // reader has to be repeated here.
    const char* message;
};

void PrintTo (const Refused& r, std::ostream* os) { *os << r.message; }

// The cases rely on the layout of the rich session. In Memory, children 0, 1 and 2 are slots 0, 17
// and 63, so giving child 1 the index 0 makes slot 0 appear twice. Slots 9 and 41 are free in the
// parts where a case adds a new element, so that the fault in the element is reported and not a
// repeated slot.
class SessionTreeRefuses : public ::testing::TestWithParam<Refused>
{
};

namespace
{
juce::ValueTree child (const juce::ValueTree& t, const juce::Identifier& type) { return t.getChildWithName (type); }
// The index counts from 0, while the messages count steps from 1: index 2 is reported as step 3.
juce::ValueTree stepOf (const juce::ValueTree& pattern, int index) { return pattern.getChild (index); }
// The tree is passed by value, yet the change reaches the caller's tree, because a ValueTree is a
// handle to shared data.
void setIn (juce::ValueTree t, const juce::Identifier& id, const juce::var& v) { t.setProperty (id, v, nullptr); }

juce::ValueTree slotElement (const juce::Identifier& type, std::initializer_list<juce::NamedValueSet::NamedValue> attributes)
{
    return juce::ValueTree (type, attributes);
}

// Makes the parent first if the tree has none. The element must not already belong to another
// tree, as a ValueTree has one parent at most; that is why a case that repeats an existing element
// passes a copy.
void addTo (juce::ValueTree& root, const juce::Identifier& parentType, const juce::ValueTree& element)
{
    auto parent = root.getChildWithName (parentType);
    if (! parent.isValid())
    {
        parent = juce::ValueTree (parentType);
        root.appendChild (parent, nullptr);
    }
    parent.appendChild (element, nullptr);
}

juce::ValueTree sourceWithTriplet (const char* index, const char* triplet)
{
    // Starts from the pattern of a new session, which is valid, so the triplet value is the only
    // fault the reader can find. The copy frees it from the tree it was written in before it joins
    // the source.
    auto pattern = SessionStateCodec::toValueTree (SessionState()).getChildWithName (ids::pattern).createCopy();
    pattern.setProperty (ids::triplet, triplet, nullptr);
    auto source = slotElement (ids::source, { { ids::slotIndex, index }, { ids::origin, "file" } });
    source.appendChild (pattern, nullptr);
    return source;
}

// A valid step list, so the case that uses it can fail only because its slot is already there.
const char* const sixteenOnes = "1111111111111111";
} // namespace

TEST_P (SessionTreeRefuses, WithOneMessageAndNoSession)
{
    // The tree goes through XML first, so the cases spoil text attributes as they would be found
    // in a saved state. Cases that set a number or a boolean do so on purpose, to test a wrong
    // type.
    auto tree = throughXml (SessionStateCodec::toValueTree (kelvane_test::richSession()));
    GetParam().spoil (tree);
    // Taken after the spoiling, so the comparison at the end shows what the reader itself did to
    // the tree.
    const auto before = tree.toXmlString();

    const auto result = SessionStateCodec::fromValueTree (tree);

    EXPECT_FALSE (result.state.has_value());
    EXPECT_EQ (result.error, juce::String::fromUTF8 (GetParam().message));
    EXPECT_EQ (tree.toXmlString(), before) << "the given tree is left alone";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (EveryCheck, SessionTreeRefuses, ::testing::Values (
    // The root and its version.
    Refused { [] (juce::ValueTree& tr) { tr = juce::ValueTree (juce::Identifier ("Song")); },
        "Session state: expected <KelvaneState> but found <Song>. This is not Kelvane data." },
    Refused { [] (juce::ValueTree& tr) { tr.removeProperty (ids::version, nullptr); },
        "Session state: <KelvaneState> has no \"version\" property" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::version, "1.0"); },
        "Session state: \"version\" should be a whole number from 1 upwards but is \"1.0\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::version, " 1"); },
        "Session state: \"version\" should be a whole number from 1 upwards but is \" 1\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::version, "-1"); },
        "Session state: \"version\" should be a whole number from 1 upwards but is \"-1\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::version, "0"); },
        "Session state: \"version\" should be a whole number from 1 upwards but is \"0\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::version, "2"); },
        "Session state: saved by a newer Kelvane (state version 2; this build reads up to 1). Update the plugin to open this session's settings." },
    // Root attributes.
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::panelColour, "c3c5c7"); },
        "Session state: panelColour should be 8 hex digits (AARRGGBB) but is \"c3c5c7\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::panelColour, "00c3c5cg"); },
        "Session state: panelColour should be 8 hex digits (AARRGGBB) but is \"00c3c5cg\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::presetKind, "3"); },
        "Session state: property \"presetKind\" in <KelvaneState> should be a whole number from 0 to 2 but is \"3\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::presetName, 7); },
        "Session state: property \"presetName\" in <KelvaneState> should be text but holds \"7\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::modelLocked, "yes"); },
        "Session state: property \"modelLocked\" in <KelvaneState> should be a whole number from 0 to 1 but is \"yes\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (tr, ids::filter303Version, 1.0); },
        "Session state: property \"filter303Version\" in <KelvaneState> should be a whole number from 1 to 4 but is \"1.0\"" },
    // Calibrations.
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::calibration).removeAllProperties (nullptr); },
        "Session state: property \"cutoffLowHz\" in <Calibration> should be a number but is \"\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::calibration), "envHighOct", "3 oct"); },
        "Session state: property \"envHighOct\" in <Calibration> should be a number but is \"3 oct\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::calibrationDecided), "cutoffLowHz", "5000"); },
        "Session state: <CalibrationDecidedFor> does not hold together: cutoff low (5 kHz) not below high (2.5 kHz)" },
    // Device and clock targets.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::device), ids::notesInChannel, "17"); },
        "Session state: property \"notesInChannel\" in <Device> should be a whole number from 0 to 16 but is \"17\"" },
    Refused { [] (juce::ValueTree& tr) { child (child (tr, ids::device), ids::clockTargets).appendChild (juce::ValueTree (juce::Identifier ("Output")), nullptr); },
        "Session state: <Output> in <ClockTargets> is not a clock output" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (child (tr, ids::device), ids::clockTargets).getChild (0), ids::identifier, ""); },
        "Session state: a clock output in <ClockTargets> has no identifier" },
    // Patterns.
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::pattern).removeProperty (ids::locationPattern, nullptr); },
        "Session state: <Pattern> has only one of locationGroup and locationPattern; both or neither." },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::pattern).removeChild (0, nullptr); },
        "Session state: <Pattern> has 15 <Step> elements; it must have exactly 16." },
    Refused { [] (juce::ValueTree& tr) { setIn (stepOf (child (tr, ids::pattern), 2), ids::pitch, "256"); },
        "Session state: property \"pitch\" in <Step> should be a whole number from 0 to 255 but is \"256\" (step 3)" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::pattern), ids::stepCount, "0"); },
        "Session state: property \"stepCount\" in <Pattern> should be a whole number from 1 to 16 but is \"0\"" },
    // Memory.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::memory), ids::currentSlot, "64"); },
        "Session state: property \"currentSlot\" in <Memory> should be a whole number from 0 to 63 but is \"64\"" },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::memory).getChild (1).removeProperty (ids::slotIndex, nullptr); },
        "Session state: a <Slot> in <Memory> has no \"index\"." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::memory).getChild (1), ids::slotIndex, "0"); },
        "Session state: <Memory> has slot 0 twice." },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::memory).getChild (1).removeAllChildren (nullptr); },
        "Session state: <Slot index=\"17\"> holds no <Pattern>." },
    Refused { [] (juce::ValueTree& tr) { setIn (stepOf (child (tr, ids::memory).getChild (2).getChild (0), 15), ids::rest, "2"); },
        "Session state: property \"rest\" in <Step> should be a whole number from 0 to 1 but is \"2\" (step 16) (memory slot 63)" },
    // Editor.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::editor), ids::foldNotes, "2"); },
        "Session state: property \"foldNotes\" in <Editor> should be a whole number from 0 to 1 but is \"2\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::editor), "octave11", "101"); },
        "Session state: property \"octave11\" in <Editor> should be a whole number from 0 to 100 but is \"101\"" },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::editor), ids::randomOctaves, "0"); },
        "Session state: property \"randomOctaves\" in <Editor> should be a whole number from 1 to 63 but is \"0\"" },
    // Scales.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::scales), ids::scalesUnset, "3, 64"); },
        "Session state: <Scales unset=\"3, 64\"> has \"64\", not a slot 0-63." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::scales), ids::scalesUnset, "a"); },
        "Session state: <Scales unset=\"a\"> has \"a\", not a slot 0-63." },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::scales).getChild (0).removeProperty (ids::scaleMask, nullptr); },
        "Session state: a <Scale> in <Scales> needs index, scaleRoot and scaleMask." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::scales).getChild (1), ids::slotIndex, "0"); },
        "Session state: <Scales> has slot 0 twice." },
    // Octaves.
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::octaves).getChild (0).removeProperty (ids::slotIndex, nullptr); },
        "Session state: a <Slot> in <Octaves> needs an index." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::octaves).getChild (0), ids::slotIndex, "x"); },
        "Session state: property \"index\" in <Slot> should be a whole number from 0 to 63 but is \"x\"" },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::octaves, child (tr, ids::octaves).getChild (0).createCopy()); },
        "Session state: <Octaves> has slot 3 twice." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::octaves).getChild (0), ids::bands, "0,1"); },
        "Session state: <Octaves> slot 3 has 2 bands; it must have 16 (\"x\" for none)." },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::octaves).getChild (0).removeProperty (ids::bands, nullptr); },
        "Session state: <Octaves> slot 3 has 0 bands; it must have 16 (\"x\" for none)." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::octaves).getChild (0), ids::bands, "X,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"); },
        "Session state: <Octaves> slot 3 step 1 is \"X\"; it should be -1 to 4, or x." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::octaves).getChild (0), ids::bands, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 5 "); },
        "Session state: <Octaves> slot 3 step 16 is \"5\"; it should be -1 to 4, or x." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::octaves).getChild (0), ids::bands, "-2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"); },
        "Session state: <Octaves> slot 3 step 1 is \"-2\"; it should be -1 to 4, or x." },
    // Locks and mutes.
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::locks, slotElement (ids::slotLocks, {})); },
        "Session state: a <Slot> in <Locks> needs an index." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::locks, slotElement (ids::slotLocks, { { ids::slotIndex, "2" } })); },
        "Session state: <Locks> has slot 2 twice." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::locks).getChild (0), ids::lockSlide, "111100001111000"); },
        "Session state: <Locks> slot 2 slide is \"111100001111000\"; it should be 16 of 0 or 1." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::mutes, slotElement (ids::slotMutes, { { ids::slotIndex, "9" } })); },
        "Session state: <Mutes> slot 9 steps is \"\"; it should be 16 of 0 or 1." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::mutes, slotElement (ids::slotMutes, { { ids::slotIndex, "9" }, { ids::mutedSteps, "111111111111111x" } })); },
        "Session state: <Mutes> slot 9 steps is \"111111111111111x\"; it should be 16 of 0 or 1." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::mutes, slotElement (ids::slotMutes, { { ids::slotIndex, "63" }, { ids::mutedSteps, sixteenOnes } })); },
        "Session state: <Mutes> has slot 63 twice." },
    // Sources.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::sources).getChild (0), ids::origin, "disk"); },
        "Session state: <Source index=\"17\"> origin is \"disk\"; it should be \"unit\" or \"file\"." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::sources, slotElement (ids::source, { { ids::origin, "unit" } })); },
        "Session state: a <Source> in <Sources> needs an index." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::sources, slotElement (ids::source, { { ids::slotIndex, "40" }, { ids::origin, "unit" } })); },
        "Session state: <Sources> has slot 40 twice." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::sources, slotElement (ids::source, { { ids::slotIndex, "41" }, { ids::origin, "file" } })); },
        "Session state: <Source index=\"41\"> holds no <Pattern>." },
    Refused { [] (juce::ValueTree& tr) { addTo (tr, ids::sources, sourceWithTriplet ("41", "on")); },
        "Session state: property \"triplet\" in <Pattern> should be a whole number from 0 to 1 but is \"on\" (source of slot 41)" },
    // MIDI map and parameters.
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, "MidiMap").getChild (0), "cc", "200"); },
        "Session state: MIDI map entry 1: cc is \"200\"; it should be 0 to 127." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::parameters).getChild (0), ids::paramValue, "half"); },
        "Session state: parameter \"cutoff\" has value \"half\", which is not a number." },
    Refused { [] (juce::ValueTree& tr) { child (tr, ids::parameters).getChild (0).removeProperty (ids::paramValue, nullptr); },
        "Session state: parameter \"cutoff\" has value \"\", which is not a number." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::parameters).getChild (0), ids::paramValue, true); },
        "Session state: parameter \"cutoff\" has value \"1\", which is not a number." },
    Refused { [] (juce::ValueTree& tr) { setIn (child (tr, ids::parameters).getChild (0), ids::paramId, ""); },
        "Session state: parameter \"\" has value \"0.5\", which is not a number." }),
    [] (const auto& paramInfo) { return "case" + std::to_string (paramInfo.index); });
// clang-format on

TEST (SessionTreeReader, ParameterValuesAreReadAsNumbersAFloatHolds)
{
    // Text in the exponent form counts as a number, and a whole result becomes an int, so "1e3" is
    // expected as 1000. What is too large for a float becomes infinity, as -1e39 and 1e300 do,
    // since a float ends near 3.4e38. Zero with a very long exponent is still 0 and not an
    // overflow.
    const std::pair<juce::var, juce::var> cases[] = {
        { " 0.25 ", 0.25 },
        { "7", 7 },
        { "1e3", 1000 },
        { "-1e39", -HUGE_VAL },
        { "000000E0000010000000000000000000000000000000000065992579", 0 },
        { 1e300, HUGE_VAL },
        { 0.5, 0.5 },
        { 3, 3 },
    };

    // Any child with an id gives a parameter its value, not only "PARAM".
    juce::ValueTree params (ids::parameters);
    for (const auto& [value, _] : cases)
        params.appendChild (juce::ValueTree (params.getNumChildren() % 2 == 0 ? ids::param : juce::Identifier ("Other"),
                                             { { ids::paramId, "p" }, { ids::paramValue, value } }),
                            nullptr);
    juce::ValueTree tree (ids::root, { { ids::version, 1 } });
    tree.appendChild (params, nullptr);

    const auto result = SessionStateCodec::fromValueTree (tree);
    ASSERT_TRUE (result.state.has_value()) << result.error;
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& read = result.state->parameters.getChild (i)[ids::paramValue];
        const auto& expected = cases[(size_t) i].second;
        EXPECT_FALSE (read.isString()) << i;
        // The kind of number is checked apart from its value, because the comparison as double
        // below would accept 7.0 for 7.
        EXPECT_EQ (read.isInt(), expected.isInt()) << i;
        EXPECT_EQ ((double) read, (double) expected) << i;
    }
}

// An invalid tree has no type to name in the message for a wrong root, so it gets a message of its
// own.
TEST (SessionTreeReader, AnEmptyTreeIsNothingToRead)
{
    const auto result = SessionStateCodec::fromValueTree (juce::ValueTree());
    EXPECT_FALSE (result.state.has_value());
    EXPECT_EQ (result.error, "Session state: nothing to read (the tree is empty)");
}
