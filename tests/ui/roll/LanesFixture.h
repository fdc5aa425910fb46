#pragma once

// What the octave grid's and the lanes' tests share: the real pattern page
// (it builds the grid and the lanes over its roll, feeds them after every
// change message and fills their hooks) on a processor over simulated MIDI
// devices, at the size the main window gives it. Points are named by step
// and band or lane, so a test reads like the gesture it makes.

#include "RollFixture.h"
#include "pattern/PageFixture.h"

#include "core/PatternText.h"
#include "ui/kit/Style.h"

namespace kelvane::lanestest
{
using kelvane::rolltest::chooseEntry;
using kelvane::rolltest::describe;
using kelvane::rolltest::openMenu;
using kelvane::test::patternFrom;
using kelvane::test::stepsOf;
using kelvane::test::textOf;
using zarn::uitest::Stage;
using Lines = std::vector<std::string>;

class LanesTest : public zarn::uitest::PatternPageTest
{
protected:
    void SetUp() override
    {
        PatternPageTest::SetUp();
        processor = makeProcessor (wrapper);
        page = std::make_unique<PatternEditor> (*processor);
        placePage (*page);
    }

    void TearDown() override
    {
        page.reset();
        processor.reset();
        PatternPageTest::TearDown();
    }

    OctaveGrid& grid() { return page->octaveGrid; }
    float columnWidth() const { return zarn::ui::columns::stepWidth (page->pianoRoll.getWidth()); }

    /** Lets the change messages arrive (the page refreshes its children). */
    static void settle() { Stage::settle(); }

    /** Puts a pattern into the current slot without an undo step. */
    void load (const zarn::domain::Pattern& p)
    {
        processor->setPatternLive (p);
        settle();
    }

    void setRoot (int root)
    {
        auto s = processor->getEditorSettings();
        s.scaleRoot = root;
        s.rootTransposes = false;
        s.fitNotes = false;
        processor->setEditorSettings (s);
        settle();
    }

    void setLocks (const zarn::domain::StepLocks& locks)
    {
        processor->setStepLocks (processor->getCurrentSlot(), locks);
        settle();
    }

    /** The middle of a step's column, `along` of the way across it. */
    float stepX (int step, float along = 0.5f) const { return 80.0f + columnWidth() * ((float) step + along); }

    /** A point in the grid's cell of a step and a band. */
    juce::Point<float> cell (int step, int band)
    {
        const auto row = grid().lowestBand() + 4 - band;
        return { stepX (step), grid().rowHeight() * ((float) row + 0.5f) };
    }

    /** A point in a band's name row, x from the grid's left. */
    juce::Point<float> nameRow (int band, float x)
    {
        const auto row = grid().lowestBand() + 4 - band;
        return { x, grid().rowHeight() * ((float) row + 0.5f) };
    }

    /** A point in a lane's cell of a step. */
    juce::Point<float> laneCell (const juce::Component& lane, int step) const { return { stepX (step), (float) lane.getHeight() / 2.0f }; }

    std::string slot() { return textOf (processor->getPattern()); }
    juce::String label() { return processor->undoDescription(); }
    zarn::domain::Bands octaves() { return processor->currentExtras().octaves; }
    zarn::domain::StepLocks locks() { return processor->currentExtras().locks; }

    /** Right-clicks a point of a component and waits for its menu. */
    static juce::Component* rightClick (Stage& stage, const juce::Component& c, juce::Point<float> at)
    {
        stage.click (c, at, 3);
        return openMenu();
    }

    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined;
    std::unique_ptr<KelvaneAudioProcessor> processor;
    std::unique_ptr<PatternEditor> page;
};

} // namespace kelvane::lanestest
