#pragma once

// What the pedalboard tests share: the main window with the pedalboard open
// over it while the processor renders audio block by block (the pattern
// playing into the preview synth and through the pedals), the engine's
// parameters read and set by row, and the popup menus the board opens inside
// the window.

#include "SoundFixture.h"

#include "core/PatternText.h"
#include "engine/StompParameters.h"

#include <gtest/gtest.h>

namespace zarn::uitest
{
/** The popup menus shown inside c (menus given a parent component), oldest
    first. */
inline std::vector<juce::Component*> menusIn (juce::Component& c)
{
    std::vector<juce::Component*> menus;
    for (auto* child : c.getChildren())
        if (child->getName() == "menu" && child->isShowing())
        {
            noteMenu (*child);
            menus.push_back (child);
        }
    return menus;
}

class PedalboardTest : public MainWindowTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        processor->prepareToPlay (rate, block);
    }

    void TearDown() override
    {
        processor->releaseResources();
        MainWindowTest::TearDown();
    }

    stomp::Host& host() { return *processor->stompRig; }
    float value (int row) { return host().getValue (row); }
    void set (int row, float v) { host().setValue (row, v); }

    /** Opens the pedalboard with the monitor strip's pedals lamp. */
    zarn::ui::PedalboardOverlay& openBoard()
    {
        stage->click (window->monitorStrip.pedalsLamp, { 10.0f, 11.0f });
        EXPECT_TRUE (Stage::runUntil ([this]
                                      { return window->pedalboardOverlay != nullptr; }));
        Stage::settle();
        return *window->pedalboardOverlay;
    }

    /** A loud pattern playing into the synth. */
    void playNotes()
    {
        processor->applyEdit (kelvane::test::patternFrom ("24 27 29 31 24 27 29 31 24 27 29 31 24 27 29 31"), "Paint notes");
        processor->setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);
    }

    /** Renders `blocks` audio blocks. */
    void render (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midiOut;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            midiOut.clear();
            processor->processBlock (buffer, midiOut);
        }
    }
};

} // namespace zarn::uitest
