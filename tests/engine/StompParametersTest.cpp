/*
 * Checks how pedal settings turn into display text and back, first by calling the table functions
 * with a row number, then through hosted parameters looked up by ID. The last test pins the pedal
 * list whose names and ids the type rows show and accept, so a renamed or reordered pedal fails in
 * several tests here.
 */
#include "ParamHost.h"

#include "engine/StompParameters.h"
#include "engine/stomp/PedalRegistry.h"

#include <gtest/gtest.h>

using kelvane::test::ParamHost;

TEST (StompParameters, ValueTexts)
{
    // Pairs sit on both sides of a switch in wording: 20.4 rounds to 20 Hz and reads "Off", while
    // 20.6 gives "21 Hz"; row 34 is "Off" at -80 but a number again at -79.9.
    const std::tuple<int, float, const char*> cases[] = {
        { 33, 20.4f, "Off" },
        { 33, 20.6f, "21 Hz" },
        { 34, -80.0f, "Off" },
        { 34, -79.9f, "-79.9 dB" },
        { 39, 0.0f, "none" },
        { 39, 3.0f, "slots 1-3" },
        { 39, 6.0f, "all" },
        { 0, 0.0f, "Empty" },
        { 25, 1.0f, "Rodent" },
        { 0, 16.0f, "Pedal 16 (not in this version)" },
        { 4, 0.0f, "0.0 dB" },
        { 4, 1.5f, "+1.5 dB" },
        { 30, -6.0f, "-6.0 dB" },
        { 2, 0.5f, "50 %" },
        { 32, 1.0f, "100 %" },
        { 37, 2.0f, "2.00" },   // plain rows other than the split
        { 45, 6.0f, "6.00" },   // held to row 39's format, but not its split text
    };
    for (const auto& [row, v, text] : cases)
        EXPECT_EQ (stomp::valueTextFor (row, v), text) << row << " at " << v;
}

TEST (StompParameters, TypedTexts)
{
    // Words match in any letter case and after leading spaces, and "off" wins over a number behind
    // it. Percent rows take the shown figure, so "45" is stored as 0.45.
    const std::tuple<int, const char*, float> cases[] = {
        { 33, "Off", 20.0f },
        { 33, "OFF", 20.0f },
        { 33, "  off 20", 20.0f },
        { 33, "150 Hz", 150.0f },
        { 34, "off", -80.0f },
        { 34, "-12.5 dB", -12.5f },
        { 0, "rodent", 1.0f },
        { 5, "CHAINSAW", 2.0f },
        { 0, "Empty", 0.0f },
        { 0, " eMpTy ", 0.0f },
        { 0, "7", 7.0f },
        { 4, "+3.0 dB", 3.0f },
        { 2, "45", 0.45f },
        { 39, "4", 4.0f },
    };
    for (const auto& [row, text, v] : cases)
        EXPECT_FLOAT_EQ (stomp::valueFromText (row, text), v) << row << " from " << text;
}

TEST (StompParameters, HostedParametersUseTheTableTexts)
{
    ParamHost host;
    EXPECT_EQ (host.text ("stompSlot3Type", 0.0f), "Empty");
    EXPECT_EQ (host.text ("stompSlot3Type", 12.0f), "Modern");
    EXPECT_EQ (host.typed ("stompSlot3Type", "stack"), 10.0f);
    // Too large for a 32-bit integer: the result must be held at 31, not wrapped round.
    EXPECT_EQ (host.typed ("stompSlot3Type", "99999999999"), 31.0f);
    EXPECT_EQ (host.text ("stompSplit", 3.0f), "slots 1-3");
    EXPECT_EQ (host.typed ("stompSplit", "2.5"), 2.0f); // halves go to the even neighbour
    EXPECT_EQ (host.text ("stompLowKeep", 20.0f), "Off");
    EXPECT_EQ (host.typed ("stompLowKeep", "off"), 20.0f);
    EXPECT_EQ (host.text ("stompSlot1Level", 1.5f), "+1.5 dB");
}

TEST (PedalRegistry, NamesInIdOrder)
{
    const auto list = stomp::dsp::pedalList();
    // Stops the test on a wrong size, because the fixed indices below reach up to list[14].
    ASSERT_EQ (list.size(), 15u);
    juce::StringArray names;
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Id 0 means an empty slot, so ids run one ahead of the index: list[1] is pedal 2,
        // Chainsaw.
        EXPECT_EQ (list[i]->id, (int) i + 1);
        names.add (list[i]->name);
    }
    EXPECT_EQ (names.joinIntoString (","), "Rodent,Chainsaw,Fold,Warm,Tape,Iron,Glitch,Tweed,Chime,Stack,Lead,Modern,Push,Filter,EQ");
    EXPECT_EQ (list[1]->category, "Extreme");
    EXPECT_EQ (list[7]->category, "Amps");
    EXPECT_EQ (list[13]->driveName, "Reso");
    EXPECT_EQ (list[14]->thirdName, "High");
    EXPECT_TRUE (list[0]->thirdName.isEmpty());

    EXPECT_EQ (stomp::dsp::pedalName (0), "Empty");
    EXPECT_EQ (stomp::dsp::pedalName (15), "EQ");
    // The first id past the list still gets a readable name.
    EXPECT_EQ (stomp::dsp::pedalName (16), "Pedal 16 (not in this version)");
}
