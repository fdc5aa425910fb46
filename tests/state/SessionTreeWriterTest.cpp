/*
 * Checks the value tree that SessionStateCodec builds from a SessionState, down to the order of
 * attributes and child elements and the exact text of the values. One test pins the whole tree of
 * a default session. The others change a few fields of a fresh state, convert it and read back
 * just the affected parts, so they cover what a default session leaves out: panel colour, locks,
 * mutes, sources and parameters. Expected values are spelled out as literals instead of being read
 * back through the codec, so a format change shows up here even if reading and writing still agree
 * with each other.
 */
#include "SessionFixtures.h"

#include "state/SessionIds.h"
#include "state/SessionStateCodec.h"

#include <gtest/gtest.h>

using zarn::SessionState;
using zarn::SessionStateCodec;
namespace ids = zarn::ids;

namespace
{
// Names come back in the order the tree stores them, which is the order they were first set.
// Comparing the whole vector therefore fails on a missing, extra or reordered attribute alike.
std::vector<std::string> attributeNames (const juce::ValueTree& t)
{
    std::vector<std::string> names;
    for (int i = 0; i < t.getNumProperties(); ++i)
        names.push_back (t.getPropertyName (i).toString().toStdString());
    return names;
}

std::vector<std::string> childTypes (const juce::ValueTree& t)
{
    std::vector<std::string> types;
    for (const auto& c : t)
        types.push_back (c.getType().toString().toStdString());
    return types;
}

// A property that is absent yields a void var, whose text is empty, so a comparison with a
// non-empty literal also proves that the attribute exists.
juce::String text (const juce::ValueTree& t, const juce::Identifier& id) { return t[id].toString(); }
} // namespace

TEST (SessionTreeWriter, DefaultSessionWritesTheDocumentedTree)
{
    const auto tree = SessionStateCodec::toValueTree (SessionState());

    EXPECT_EQ (tree.getType(), ids::root);
    // The extra parentheses around the vector are required: the preprocessor would otherwise split
    // the braced list at its commas into further macro arguments. No panelColour appears here,
    // which covers the unset half of the colour rule.
    EXPECT_EQ (attributeNames (tree),
               (std::vector<std::string> { "version", "presetName", "presetKind", "presetModified", "boardPreset", "boardPresetModified", "filter303", "filter303Version", "distortion303", "distortionVoicing", "modelLocked" }));
    EXPECT_EQ (text (tree, ids::version), "1");
    EXPECT_EQ (childTypes (tree),
               (std::vector<std::string> { "Device", "Calibration", "Pattern", "Memory", "Scales", "Octaves", "Editor" }));

    // A missing child comes back as an invalid tree with no properties, so the name comparison
    // below fails cleanly instead of crashing.
    const auto device = tree.getChildWithName (ids::device);
    EXPECT_EQ (attributeNames (device),
               (std::vector<std::string> { "midiInputIdentifier", "midiInputName", "midiOutputIdentifier", "midiOutputName", "patternPortIdentifier", "patternPortName", "clockOut", "clockDelayMs", "patternStopped", "changeAtEnd", "notesInChannel", "controllerChannel", "controllerInputIdentifier", "controllerInputName", "notesInputIdentifier", "notesInputName", "tb03InputIdentifier", "tb03InputName", "tb03OutputIdentifier", "tb03OutputName", "sendToTd3", "sendToTb03", "tb03Controller", "td3Controller", "td3ReceivesTb03" }));
    const auto targets = device.getChildWithName (ids::clockTargets);
    ASSERT_EQ (targets.getNumChildren(), 1);
    EXPECT_EQ (text (targets.getChild (0), ids::identifier), "@td3");
    EXPECT_EQ (text (targets.getChild (0), ids::name), "TD-3-MO midi out");

    const auto calibration = tree.getChildWithName (ids::calibration);
    EXPECT_EQ (attributeNames (calibration),
               (std::vector<std::string> { "cutoffLowHz", "cutoffHighHz", "envLowOct", "envHighOct", "accentLowOct", "accentHighOct" }));
    // Values are joined in attribute order, so each number lines up with the name list above:
    // cutoffLowHz is 30, cutoffHighHz is 12000, and so on. Whole numbers carry no decimal point.
    juce::StringArray values;
    for (int i = 0; i < calibration.getNumProperties(); ++i)
        values.add (calibration[calibration.getPropertyName (i)].toString());
    EXPECT_EQ (values.joinIntoString (" "), "30 12000 0 5 0 2");

    const auto pattern = tree.getChildWithName (ids::pattern);
    EXPECT_EQ (attributeNames (pattern), (std::vector<std::string> { "stepCount", "triplet", "locationGroup", "locationPattern" }));
    EXPECT_EQ (text (pattern, ids::locationGroup), "0");
    EXPECT_EQ (text (pattern, ids::locationPattern), "0");
    // Has to be an ASSERT: with no children the loop below would run zero times and pass without
    // checking a step.
    ASSERT_EQ (pattern.getNumChildren(), 16);
    for (const auto& step : pattern)
    {
        EXPECT_EQ (attributeNames (step), (std::vector<std::string> { "pitch", "accent", "slide", "tie", "rest" }));
        EXPECT_EQ (text (step, ids::pitch), "24");
        EXPECT_EQ (text (step, ids::rest), "1");
    }

    const auto memory = tree.getChildWithName (ids::memory);
    EXPECT_EQ (text (memory, ids::currentSlot), "0");
    EXPECT_EQ (memory.getNumChildren(), 0);
    EXPECT_EQ (tree.getChildWithName (ids::scales).getNumChildren(), 0);
    EXPECT_FALSE (tree.getChildWithName (ids::scales).hasProperty (ids::scalesUnset));
    EXPECT_EQ (tree.getChildWithName (ids::octaves).getNumChildren(), 0);

    const auto editor = tree.getChildWithName (ids::editor);
    std::vector<std::string> editorNames { "scaleRoot", "scaleMask" };
    // Weight and octave alternate for each k (weight0, octave0, weight1, ...), so the expected
    // names are built in the same interleaved order before the remaining names are appended.
    for (int k = 0; k < 12; ++k)
    {
        editorNames.push_back ("weight" + std::to_string (k));
        editorNames.push_back ("octave" + std::to_string (k));
        EXPECT_EQ (editor["weight" + juce::String (k)].toString(), "100");
        EXPECT_EQ (editor["octave" + juce::String (k)].toString(), "20");
    }
    for (const char* n : { "density", "ties", "slides", "accents", "roots", "randomOctaves", "foldScale", "byDegree", "scaleGlobal", "fitNotes", "rootTransposes", "evolve", "evolveKeepRoots" })
        editorNames.push_back (n);
    EXPECT_EQ (attributeNames (editor), editorNames);

    const std::pair<juce::Identifier, const char*> editorValues[] = {
        { ids::scaleRoot, "0" },
        { ids::scaleMask, "4095" },
        { ids::density, "100" },
        { ids::ties, "0" },
        { ids::slides, "25" },
        { ids::accents, "2" },
        { ids::roots, "12" },
        { ids::randomOctaves, "28" },
        { ids::evolve, "30" },
        { ids::scaleGlobal, "0" },
        { ids::fitNotes, "1" },
        { ids::rootTransposes, "1" },
        { ids::evolveKeepRoots, "1" },
    };
    for (const auto& [id, expected] : editorValues)
        EXPECT_EQ (text (editor, id), expected) << id.toString();
}

TEST (SessionTreeWriter, PanelColourIsEightLowerCaseHexDigitsAndOnlyWhenSet)
{
    // The first and last values have leading zeros, which must be padded to eight digits; the
    // letters in the first two pin lower case.
    const std::pair<std::uint32_t, const char*> cases[] = {
        { 0x00c3c5c7u, "00c3c5c7" },
        { 0xffc3c5c7u, "ffc3c5c7" },
        { 0x00000001u, "00000001" },
    };
    for (const auto& [colour, expected] : cases)
    {
        SessionState s;
        s.panelColour = colour;
        const auto tree = SessionStateCodec::toValueTree (s);
        EXPECT_EQ (text (tree, ids::panelColour), expected);
        EXPECT_EQ (tree.getPropertyName (1), ids::panelColour) << "written right after the version";
    }
}

TEST (SessionTreeWriter, EditorFractionsBecomeClampedWholePercents)
{
    // The fraction is multiplied by 100, rounded and held within 0 to 100: -0.5 gives 0 and 1.7
    // gives 100. The pair 0.005 and 0.0049 brackets the rounding point, 0.5 going up to 1 and 0.49
    // down to 0. Rounding halves to even would turn 0.5 into 0. NaN needs its own case because it
    // compares false with both limits.
    const std::pair<double, const char*> cases[] = {
        { 0.255, "26" },
        { -0.5, "0" },
        { 1.7, "100" },
        { 0.005, "1" },
        { 0.0049, "0" },
        { std::nan (""), "0" },
    };
    for (const auto& [fraction, expected] : cases)
    {
        zarn::EditorSettings e;
        e.density = fraction;
        // Index 11 is the last of the twelve weights, and it must follow the same conversion as a
        // single setting such as density.
        e.weights[11] = fraction;
        const auto tree = SessionStateCodec::writeEditor (e);
        EXPECT_EQ (text (tree, ids::density), expected) << fraction;
        EXPECT_EQ (tree["weight11"].toString(), expected) << fraction;
    }
}

TEST (SessionTreeWriter, CalibrationNumbersKeepAtMostFourDecimals)
{
    SessionState s;
    // Near 12345 a float moves in steps of about 0.001, so 12345.6789f is really 12345.6787 to
    // four places. 0.12345f shows rounding in the fourth decimal, 5.0f the dropped trailing zeros,
    // and 0.0001f the smallest value that four decimals can hold.
    s.calibration = { 20.5f, 12345.6789f, 0.12345f, 5.0f, 0.0001f, 2.5f };
    const auto c = SessionStateCodec::toValueTree (s).getChildWithName (ids::calibration);
    EXPECT_EQ (c["cutoffLowHz"].toString(), "20.5");
    EXPECT_EQ (c["cutoffHighHz"].toString(), "12345.6787"); // the float's own digits
    EXPECT_EQ (c["envLowOct"].toString(), "0.1235");
    EXPECT_EQ (c["envHighOct"].toString(), "5");
    EXPECT_EQ (c["accentLowOct"].toString(), "0.0001");
}

TEST (SessionTreeWriter, PerSlotElementsHoldOnlySlotsWithSomethingToSay)
{
    SessionState s;
    // Bit 0 is the first step and the leftmost character, so 0x0002 is expected as "01" followed
    // by zeros, and the mute mask 0x0001 as "1" followed by zeros.
    s.locks[4].tie = 0x0002;
    s.mutes[4] = 0x0001;
    // The value 127 is written as x and other bands as their number, so alternating 0 and 127 must
    // give "0,x,0,x,...".
    for (size_t i = 0; i < 16; ++i)
        s.octaves[9][i] = i % 2 == 0 ? 0 : 127;
    s.sources[6] = SessionState::SlotSource { SessionState::Origin::file, SessionState::restPattern() };
    // This slot carries a pattern just like slot 6, so its origin alone decides that it is left
    // out.
    s.sources[7] = SessionState::SlotSource { SessionState::Origin::none, SessionState::restPattern() };
    s.used[12] = true;
    // Slot 30 is current but not marked used. Memory must then hold slot 12 alone, while the
    // working pattern with its 5 steps is still written in its own element.
    s.currentSlot = 30;
    s.pattern.stepCount = 5;
    // The 64-bit literal is needed, since shifting a plain int by 63 is undefined. Bits 2 and 63
    // come out as a list of slot numbers in ascending order, "2,63".
    s.scalesUnset = (1ull << 63) | (1ull << 2);

    const auto tree = SessionStateCodec::toValueTree (s);

    const auto octaves = tree.getChildWithName (ids::octaves);
    ASSERT_EQ (octaves.getNumChildren(), 1) << "slot 4 has locks and mutes but no bands";
    EXPECT_EQ (text (octaves.getChild (0), ids::slotIndex), "9");
    EXPECT_EQ (text (octaves.getChild (0), ids::bands), "0,x,0,x,0,x,0,x,0,x,0,x,0,x,0,x");

    const auto locks = tree.getChildWithName (ids::locks);
    ASSERT_EQ (locks.getNumChildren(), 1);
    EXPECT_EQ (text (locks.getChild (0), ids::lockTie), "0100000000000000");
    // Once a slot has a lock, its masks without any set bits are still written, as sixteen zeros.
    EXPECT_EQ (text (locks.getChild (0), ids::lockNote), "0000000000000000");
    EXPECT_EQ (text (tree.getChildWithName (ids::mutes).getChild (0), ids::mutedSteps), "1000000000000000");

    const auto sources = tree.getChildWithName (ids::sources);
    ASSERT_EQ (sources.getNumChildren(), 1) << "a source with origin none is not written";
    EXPECT_EQ (text (sources.getChild (0), ids::origin), "file");
    // A source pattern without a location omits the attribute, unlike the working pattern of a
    // default session, which writes "0".
    EXPECT_FALSE (sources.getChild (0).getChild (0).hasProperty (ids::locationGroup));

    const auto memory = tree.getChildWithName (ids::memory);
    ASSERT_EQ (memory.getNumChildren(), 1);
    EXPECT_EQ (text (memory.getChild (0), ids::slotIndex), "12");
    EXPECT_EQ (text (tree.getChildWithName (ids::pattern), ids::stepCount), "5") << "the working pattern even for an unused slot";

    EXPECT_EQ (text (tree.getChildWithName (ids::scales), ids::scalesUnset), "2,63");
}

TEST (SessionTreeWriter, WritesADeepCopyOfTheParameterTreeLast)
{
    SessionState s;
    s.parameters = juce::ValueTree (ids::parameters, {}, { juce::ValueTree (ids::param, { { ids::paramId, "cutoff" }, { ids::paramValue, 0.25 } }) });

    auto tree = SessionStateCodec::toValueTree (s);
    const auto written = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_EQ (written.getType(), ids::parameters);
    EXPECT_TRUE (written.isEquivalentTo (s.parameters));

    // A juce::ValueTree is a handle to shared data, and isEquivalentTo compares content, so the
    // check above would also pass for a shared node. Changing the written tree and finding 0.25
    // still in the session proves that the two are separate.
    tree.getChildWithName (ids::parameters).getChild (0).setProperty (ids::paramValue, 0.75, nullptr);
    EXPECT_EQ ((double) s.parameters.getChild (0)[ids::paramValue], 0.25);
}
