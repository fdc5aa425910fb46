// Gestures with Alt and their right-click ways. Most Linux window managers
// take Alt with the mouse to move the window, so a click or a drag with Alt
// never arrives: every Alt gesture of the window has a right-click way that
// does the same, each done here by real input both ways from the same state;
// and wherever a tooltip, a hint or the roll's quick reference names a
// gesture with Alt, it names the right-click way too.

#include "WindowFixture.h"

#include "core/PatternText.h"
#include "state/PlatformWords.h"
#include "support/SimulatedTd3.h"
#include "support/SlotText.h"
#include "ui/sound/StompUI.h"

#include <map>

namespace
{
using zarn::uitest::findIn;
using zarn::uitest::menuWindows;
using zarn::uitest::rowOf;
using zarn::uitest::Stage;
using zarn::uitest::subMenuOf;

// Drives the real window with simulated mouse and keys to show that what an Alt gesture does can
// also be reached by right-click. One test is table-driven: it loads the same saved state before
// each way of a gesture, snapshots the slots, parameters, tool settings and status line, and
// compares the two snapshots. A second test gathers the texts the window shows and checks the
// wording sentence by sentence. A third follows the roll's one-shot Alt latch from being set to
// being dropped or used. The helpers here press and release keys in pairs and let the window
// settle, so no modifier or pending update leaks into the next step.
class AltGestures : public zarn::uitest::MainWindowTest
{
public:
    /** A TD-3-MO on the simulated ports, holding a riff in its first slot,
        before the processor looks for it. */
    void SetUp() override
    {
        unit = std::make_unique<zarn::sim::SimulatedTd3> (*midi);
        // readDone() compares slot 0 with this same pattern text, so the two strings have to stay
        // equal.
        unit->setSlotPattern (0, kelvane::test::patternFrom ("24 25a - 27s"));
        MainWindowTest::SetUp();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the fixture is taken down while the simulated unit still exists,
        // and the unit goes last.
        MainWindowTest::TearDown();
        unit.reset();
    }

    std::unique_ptr<zarn::sim::SimulatedTd3> unit;

    PatternEditor& page() { return window->patternEditor; }
    PianoRoll& roll() { return page().pianoRoll; }

    void alt() { stage->holdKeys (juce::ModifierKeys::altModifier); }
    void noKeys() { stage->releaseKeys(); }

    // Alt is let go before settling, so anything that runs late no longer sees it held.
    void altClick (juce::Component& c, juce::Point<float> at)
    {
        alt();
        stage->click (c, at);
        noKeys();
        Stage::settle();
    }

    void altClick (juce::Component& c) { altClick (c, c.getLocalBounds().getCentre().toFloat()); }

    /** Right-clicks c and chooses the item with this text from the menu it
        opens, whose contents are `menu`. */
    void rightClickAndChoose (juce::Component& c, juce::Point<float> at, const juce::PopupMenu& menu, const juce::String& text)
    {
        // Button 3 is the right button. The caller builds `menu` before this click, as a twin of
        // the one that opens: it is used only to turn the text into a row number, and that number
        // then picks the child of the real menu window. The twin must therefore list the same
        // items in the same order.
        stage->click (c, at, 3);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().size() == 1; }))
            << "no menu for " << text;
        const auto row = rowOf (menu, text);
        // Stops here when the text is not in the menu, since a negative row is no child to click.
        // An ASSERT leaves only this helper, so the caller has to look at HasFatalFailure()
        // itself.
        ASSERT_GE (row, 0) << text;
        stage->click (*menuWindows().back()->getChildComponent (row));
        // The menu has to be gone before the next step: the wait above wants exactly one menu
        // window, and one left over would upset the count.
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return menuWindows().empty(); }));
        Stage::settle();
    }

    /** The same with the menu the learn layer shows for a control. */
    void rightClickAndChooseOwn (juce::Component& c, const juce::String& text)
    {
        rightClickAndChoose (c, c.getLocalBounds().getCentre().toFloat(), window->learnCatcher.menuFor (c), text);
    }

    /** Waits until the unit strip's read has ended. */
    void readDone()
    {
        // Both conditions are needed: the controller can be idle before a read has begun, and the
        // slot shows that the data came in. This works because the test paints a different pattern
        // into slot 0 first. Only the steps are compared, not the rest of the slot.
        EXPECT_TRUE (Stage::runUntil ([this]
                                      { return page().unitStrip.controller.op == DeviceController::Op::Idle
                                               && processor->getSlotPattern (0).steps == kelvane::test::patternFrom ("24 25a - 27s").steps; }))
            << "the read did not end";
    }

    /** The first knob of the pedalboard overlay (open). */
    stomp::ui::Knob& pedalKnob()
    {
        // Hidden or disabled knobs are passed over, as a click could not change their value.
        auto* knob = findIn<stomp::ui::Knob> (*window->pedalboardOverlay, [] (stomp::ui::Knob& k)
                                              { return k.isShowing() && k.slider.isEnabled(); });
        EXPECT_NE (knob, nullptr) << "no pedal knob showing";
        return *knob;
    }

    /** A point of empty roll on `step`, `rowsDown` rows below the top. */
    juce::Point<float> emptyOn (int step, int rowsDown)
    {
        // The centre of the cell, half a column and half a row in from its corner. Nothing here
        // checks that the cell is empty; the caller picks a step and row without a note.
        return { roll().columnX (step) + roll().columnWidth() / 2.0f, roll().rowTop (rowsDown) + roll().rowHeight() / 2.0f };
    }

    /** What a way leaves: every slot, every parameter, the tools' settings
        and the unit strip's status line. */
    struct Outcome
    {
        std::vector<zarn::SlotValue> slots;
        // Values as getValue() gives them, normalised to 0..1, under the parameter's ID.
        std::map<juce::String, float> params;
        zarn::EditorSettings tools;
        juce::String status;

        // Compares every member, floats exactly. A new member joins the comparison by itself, but
        // needs its own lines in differences() to be named in a failure.
        bool operator== (const Outcome&) const = default;
    };

    // Only words the failure; the verdict is operator==. It walks a's slots and parameters and
    // looks up the same ones in b, so both must come from the same processor. For the tools it
    // prints the density alone, so two equal densities there mean that some other setting differs.
    static std::string differences (const Outcome& a, const Outcome& b)
    {
        juce::String out;
        for (size_t s = 0; s < a.slots.size(); ++s)
            if (a.slots[s] != b.slots[s])
                out << "\nslot " << (int) s << ": " << kelvane::test::sameSlot (a.slots[s], b.slots[s]).message();
        for (const auto& [id, value] : a.params)
            if (b.params.at (id) != value)
                out << "\n" << id << ": " << value << " / " << b.params.at (id);
        if (! (a.tools == b.tools))
            out << "\nthe tools' settings: density " << a.tools.density << " / " << b.tools.density;
        if (a.status != b.status)
            out << "\nstatus: " << a.status << " / " << b.status;
        return out.toStdString();
    }

    // Settles first, so that updates still on their way are in the snapshot. Parameters that are
    // not RangedAudioParameter have no paramID to file them under and are left out.
    Outcome outcome()
    {
        Stage::settle();
        Outcome o;
        for (int s = 0; s < 64; ++s)
            o.slots.push_back (processor->getSlot (s));
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                o.params[ranged->paramID] = ranged->getValue();
        o.tools = processor->getEditorSettings();
        o.status = page().unitStrip.controller.status;
        return o;
    }
};

// One row of the table below. Each way must be complete in itself: keys released, menus closed and
// any transfer ended by the time it returns, because the snapshot is taken right after it.
struct Way
{
    const char* gesture;
    /** Run before each way, from the same saved state. */
    std::function<void()> before;
    std::function<void()> withAlt;
    std::function<void()> byRightClick;
    /** The bands the page settles for notes a die put there by chance: left
        out of the comparison. */
    bool bandsByChance = false;
    /** The unit strip's words may differ ("Copied" and "Pasted"). */
    bool ownWords = false;
};
} // namespace

// Runs each way of the table twice, Alt first and then right-click, and asks two things: that each
// changed something, and that both left the same outcome. Without the first, two ways that do
// nothing would pass as equal.
TEST_F (AltGestures, EachHasARightClickWayThatDoesTheSame)
{
    using kelvane::test::patternFrom;
    // Notes on steps 0, 2, 4 and 8, counted from 0, and none named after that. The ways rely on
    // this: they grab the notes on 2 and 4, lock the silent step 6 and draw from step 9 on.
    processor->setSlotPattern (0, patternFrom ("30a . 33s . 36 . . . 40"), "Paint notes");
    // Gives the slot copy something to carry from cell 1 to cell 5.
    processor->setSlotPattern (1, patternFrom ("24 26"), "Paint notes");

    // For gestures that need no preparation and whose right-click way is one menu item. `key` is a
    // function so that the component is looked up when the way runs, not when the table is built.
    const auto die = [this] (const char* name, std::function<juce::Component&()> key, const char* item)
    {
        return Way { name,
                     {},
                     [this, key]
                     { altClick (key()); },
                     [this, key, item]
                     { rightClickAndChooseOwn (key(), item); } };
    };

    // The item texts are matched against the menus, so rewording an item in the window means
    // rewording it here. Shuffle and evolve are clicked once beforehand, to leave something to
    // step back from; that click happens anew for each way, with its own chance result, hence
    // their `true` for bandsByChance.
    const std::vector<Way> ways {
        die ("Alt-click the pattern die: reset", [this] () -> juce::Component&
             { return page().toolsPanel.randomizeDie; },
             "Reset the pattern: cleared, every step back in the home octave"),
        die ("Alt-click the notes die: clear", [this] () -> juce::Component&
             { return page().toolsPanel.generateDie; },
             "Clear the pattern: every note off, every lock off"),
        { "Alt-click the shuffle key: step back",
          [this]
          { stage->click (page().toolsPanel.shuffleKey); },
          [this]
          { altClick (page().toolsPanel.shuffleKey); },
          [this]
          { rightClickAndChooseOwn (page().toolsPanel.shuffleKey, "Step back: the notes before this shuffle"); },
          true },
        { "Alt-click the evolve key: back to before evolving",
          [this]
          { stage->click (page().toolsPanel.evolveKey); },
          [this]
          { altClick (page().toolsPanel.evolveKey); },
          [this]
          { rightClickAndChooseOwn (page().toolsPanel.evolveKey, "Back to the pattern before you started evolving"); },
          true },
        die ("Alt-click the accent lane's die: clear the lane", [this] () -> juce::Component&
             { return page().accentLane.die; },
             "Clear the lane: every accent off, except locked ones"),
        die ("Alt-click the octave die: home row", [this] () -> juce::Component&
             { return page().octaveGrid.die; },
             "Reset octaves: every step to the home row"),
        { "Alt-click a weight: its default",
          [this]
          {
              // Moves the weight off its default, so that going back to it is a change the
              // comparison can see.
              auto settings = processor->getEditorSettings();
              settings.weights[3] = 0.4;
              processor->setEditorSettings (settings);
              page().refresh();
          },
          [this]
          { altClick (*page().toolsPanel.weightBoxes[3]); },
          [this]
          {
              auto& box = *page().toolsPanel.weightBoxes[3];
              rightClickAndChooseOwn (box, box.altItem);
          } },
        { "Alt-click the TD-3/MO pattern key: load",
          {},
          [this]
          {
              // The read from the unit goes on after the click, so the way is not over until
              // readDone() has seen it end.
              altClick (page().unitStrip.td3PatternKey);
              readDone();
          },
          [this]
          {
              rightClickAndChooseOwn (page().unitStrip.td3PatternKey, "Load: read slot 1-A1 from the TD-3/MO");
              readDone();
          } },
        { "Alt-click the fx lamp: effects in or out",
          {},
          [this]
          { altClick (window->monitorStrip.fxLamp); },
          [this]
          {
              // No menu here: the right-click itself is the action, so it cannot go through
              // rightClickAndChoose(), which would wait for one.
              stage->click (window->monitorStrip.fxLamp, window->monitorStrip.fxLamp.getLocalBounds().getCentre().toFloat(), 3);
              Stage::settle();
          } },
        { "Alt-drag a slot onto another: copy",
          [this]
          {
              auto& grid = page().unitStrip.grid;
              stage->click (grid, grid.cellBounds (1).getCentre());
          },
          [this]
          {
              auto& grid = page().unitStrip.grid;
              alt();
              stage->drag (grid, grid.cellBounds (1).getCentre(), grid.cellBounds (5).getCentre());
              noKeys();
          },
          [this]
          {
              auto& grid = page().unitStrip.grid;
              // The order matters: the second menu is built only after Copy has been chosen, and
              // its item names the copied slot, "Paste 1-A2" for cell 1.
              rightClickAndChoose (grid, grid.cellBounds (1).getCentre(), grid.buildMenu (1), "Copy");
              rightClickAndChoose (grid, grid.cellBounds (5).getCentre(), grid.buildMenu (5), "Paste 1-A2");
          },
          false,
          true },
        { "Alt-drag on empty roll: one long note",
          {},
          [this]
          {
              alt();
              stage->drag (roll(), emptyOn (9, 3), emptyOn (13, 3));
              noKeys();
          },
          [this]
          {
              // The menu item latches Alt, and the drag that follows is made with no key held. It
              // takes the same two points as the Alt way, so the notes must match in step, row and
              // length.
              rightClickAndChoose (roll(), emptyOn (9, 3), roll().selectMenu(), "Alt for the next click, drag or arrow");
              stage->drag (roll(), emptyOn (9, 3), emptyOn (13, 3));
          } },
        { "Alt-drag one of several selected notes: by semitone, lanes go along",
          [this]
          { roll().selectAll(); },
          [this]
          {
              const auto from = noteOn (2);
              alt();
              // One column to the right and one row up; y grows downwards, so the higher row is at
              // minus rowHeight().
              stage->drag (roll(), from, from.translated (roll().columnWidth(), -roll().rowHeight()));
              noKeys();
          },
          [this]
          {
              const auto from = noteOn (2);
              // noteMenuState (2) can be dereferenced because step 2 holds a note in the starting
              // pattern.
              rightClickAndChoose (roll(), from, roll().noteMenu (*roll().noteMenuState (2)), "Alt for the next click, drag or arrow");
              stage->drag (roll(), from, from.translated (roll().columnWidth(), -roll().rowHeight()));
          } },
        { "Alt and Right on a selected note: lanes go along",
          [this]
          { stage->click (roll(), noteOn (2)); },
          [this]
          {
              alt();
              stage->tap (zarn::uitest::fake::Key::right);
              noKeys();
          },
          [this]
          {
              rightClickAndChoose (roll(), noteOn (2), roll().noteMenu (*roll().noteMenuState (2)), "Alt for the next click, drag or arrow");
              // A drag finds the roll by its position, but a key goes to whichever window has the
              // keyboard. After the menu, the main window is brought to the front so that the
              // arrow reaches the roll.
              windowInFront();
              stage->tap (zarn::uitest::fake::Key::right);
          } },
        { "Alt-click a note: lock it",
          {},
          [this]
          { altClick (roll(), noteOn (4)); },
          [this]
          { rightClickAndChoose (roll(), noteOn (4), roll().noteMenu (*roll().noteMenuState (4)), "Lock note (the randomizer leaves it)"); } },
        { "Alt-click a step number: lock the whole step",
          {},
          [this]
          { altClick (roll(), { roll().columnX (6) + 4.0f, roll().headerHeight() - 6.0f }); },
          [this]
          {
              // A point in the header strip, 4 px into column 6 and 6 px above the strip's lower
              // edge, where the step number answers.
              const juce::Point<float> at { roll().columnX (6) + 4.0f, roll().headerHeight() - 6.0f };
              rightClickAndChoose (roll(), at, roll().stepMenu (roll().stepMenuState (6)), "Lock the whole step (note, octave, accent, slide, tie)");
          } },
        { "Alt-click a key's F: fill its row",
          {},
          [this]
          {
              const auto y = roll().rowTop (5) + roll().rowHeight() / 2.0f;
              auto at = juce::Point<float> (2.0f, y);
              // Walks right from x = 2 one pixel at a time until the roll says the point is the
              // fill key, so the test does not depend on where in the row it is drawn. The bound
              // of 80 ends the walk; `row` is there only because keyActionAt() takes it.
              for (int row = -1; at.x < 80.0f && roll().keyActionAt (at, row) != PianoRoll::KeyAction::fill; at.x += 1.0f)
                  ;
              altClick (roll(), at);
          },
          [this]
          {
              // The right-click lands on the same row at x = 30, and the item's text ends in that
              // row's name, so it is put together from the roll's own answer.
              const auto y = roll().rowTop (5) + roll().rowHeight() / 2.0f;
              const auto row = roll().degreeAt (y);
              rightClickAndChoose (roll(), { 30.0f, y }, roll().rowMenu (row), "Fill empty steps with " + roll().rowName (row));
          } },
        { "Alt-click a lane step: lock its accent",
          {},
          [this]
          {
              auto& lane = page().accentLane;
              altClick (lane, { roll().columnX (2) + roll().columnWidth() / 2.0f, (float) lane.getHeight() / 2.0f });
          },
          [this]
          {
              // The lane's columns line up with the roll's, so the roll gives the x. The item
              // reads "leaves it off" because the accent of step 2 is off.
              auto& lane = page().accentLane;
              rightClickAndChoose (lane, { roll().columnX (2) + roll().columnWidth() / 2.0f, (float) lane.getHeight() / 2.0f }, lane.lockMenu (lane.lockMenuState (2)),
                                     "Lock accent (the randomizer leaves it off)");
          } },
        { "Alt-click an octave step: lock its octave",
          {},
          [this]
          {
              auto& grid = page().octaveGrid;
              altClick (grid, { roll().columnX (4) + roll().columnWidth() / 2.0f, grid.rowHeight() * 2.5f });
          },
          [this]
          {
              // 2.5 row heights is the middle of the third row from the top; the column is again
              // taken from the roll.
              auto& grid = page().octaveGrid;
              rightClickAndChoose (grid, { roll().columnX (4) + roll().columnWidth() / 2.0f, grid.rowHeight() * 2.5f }, grid.stepMenu (grid.stepMenuState (4)),
                                     "Lock octave (the randomizer keeps the note in it)");
          } },
        { "Alt-click an octave's \"all\": every step there",
          {},
          [this]
          {
              auto& grid = page().octaveGrid;
              const auto y = grid.rowHeight() * 1.5f;
              alt();
              stage->moveTo (grid, { 30.0f, y });
              // The "all" pill answers only once the pointer is over the row with Alt held, so Alt
              // goes down first, then the pointer moves, and the click waits until the grid
              // accepts the point.
              Stage::runUntil ([&grid, y]
                               { return grid.onAllPill ({ 30.0f, y }); });
              stage->click (grid, { 30.0f, y });
              noKeys();
          },
          [this]
          {
              auto& grid = page().octaveGrid;
              const auto y = grid.rowHeight() * 1.5f;
              const auto band = grid.bandOfRow (grid.rowAt (y));
              const auto menu = grid.bandMenu (band);
              juce::String put;
              // The item's text names the band, so it is found by how it starts. The same menu
              // then serves to find its row.
              for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                  if (it.getItem().text.startsWith ("Put every step in "))
                      put = it.getItem().text;
              rightClickAndChoose (grid, { 30.0f, y }, menu, put);
          } },
        { "Shift+Alt-drag a weight: set only",
          {},
          [this]
          {
              auto& box = *page().toolsPanel.weightBoxes[2];
              stage->holdKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
              stage->drag (box, box.getLocalBounds().getCentre().toFloat(), box.getLocalBounds().getCentre().toFloat().translated (0.0f, 30.0f));
              noKeys();
          },
          [this]
          {
              // A right-click on the hint turns set-only on for the plain drag, and the second one
              // turns it off again, so that the mode does not last into the next way.
              auto& tools = page().toolsPanel;
              auto& box = *tools.weightBoxes[2];
              stage->click (tools.hintLabel, 3);
              Stage::settle();
              stage->drag (box, box.getLocalBounds().getCentre().toFloat(), box.getLocalBounds().getCentre().toFloat().translated (0.0f, 30.0f));
              stage->click (tools.hintLabel, 3);
          } },
        { "Alt-click a pedal knob: its default",
          [this]
          {
              // This runs before both ways, but the overlay stays open after the first, so it is
              // opened only once.
              if (window->pedalboardOverlay == nullptr)
                  window->showPedalboard();
              Stage::settle();
              auto& knob = pedalKnob();
              // A fifth of the way up the range: for 0 to 10 that is 2. The notification is
              // synchronous, so the parameter has followed before the baseline is taken.
              knob.slider.setValue (knob.slider.getMinimum() + 0.2 * (knob.slider.getMaximum() - knob.slider.getMinimum()), juce::sendNotificationSync);
          },
          [this]
          { altClick (pedalKnob().slider); },
          [this]
          {
              auto& slider = pedalKnob().slider;
              const auto item = "Back to the default, " + slider.getTextFromValue (slider.getDoubleClickReturnValue());
              juce::PopupMenu menu;
              menu.addItem (1, item);
              rightClickAndChoose (slider, slider.getLocalBounds().getCentre().toFloat(), menu, item);
          } },
    };

    juce::MemoryBlock start;
    // Taken once, after the patterns are painted and before any way runs; every way starts from
    // this block.
    processor->getStateInformation (start);
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.gesture);
        Outcome result[2];
        for (int w = 0; w < 2; ++w)
        {
            // loadSavedState() answers with a message, and an empty one means that it loaded.
            ASSERT_TRUE (processor->loadSavedState (start.getData(), (int) start.getSize()).isEmpty());
            Stage::settle();
            page().refresh();
            if (way.before)
                way.before();
            // Taken after way.before, so that the preparation is not mistaken for the gesture's
            // own effect.
            auto before = outcome();
            // Bands set by chance are blanked in the baseline and in the result alike; blanking
            // one side only would itself count as a change.
            if (way.bandsByChance)
                for (auto& slot : before.slots)
                    slot.octaves = zarn::domain::unsetBands();
            if (way.ownWords)
                before.status.clear();
            (w == 0 ? way.withAlt : way.byRightClick)();
            // A failed ASSERT in a helper has returned only from that helper. Going on would
            // compare half-done ways and could leave a menu open for the next.
            if (HasFatalFailure())
                return;
            result[w] = outcome();
            if (way.bandsByChance)
                for (auto& slot : result[w].slots)
                    slot.octaves = zarn::domain::unsetBands();
            if (way.ownWords)
                result[w].status.clear();
            EXPECT_FALSE (result[w] == before) << (w == 0 ? "the Alt gesture" : "the right-click way") << " did nothing";
        }
        EXPECT_TRUE (result[0] == result[1]) << "the right-click way does not do what the Alt gesture does" << differences (result[0], result[1]);
    }
}

// Collects the texts first and judges them together at the end. A text the window works out as the
// pointer moves has to be brought up by hand, so a new one of that kind must be added here.
TEST_F (AltGestures, EveryTextThatNamesOneNamesItsRightClickWayToo)
{
    juce::StringArray texts;

    // Every tooltip the window shows, with the unit keys also as they read
    // while Alt is held.
    const std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        // Reaches only tooltips stored in the component. Those computed in an overridden
        // getTooltip() are added one by one below.
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            texts.add (tip->getTooltip());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*window);
    // The unit keys change their tooltips with this, so the strip is walked a second time and then
    // put back.
    page().unitStrip.showLoad (true);
    collect (page().unitStrip);
    page().unitStrip.showLoad (false);

    // The tooltips that follow the pointer: a key of the roll, the octave
    // grid's names with Alt held, a slot of the memory grid.
    const auto keyTip = [&]
    {
        // The roll's tooltip depends on what is under the pointer, so the pointer moves before it
        // is asked.
        stage->moveTo (roll(), { 30.0f, roll().rowTop (4) + roll().rowHeight() / 2.0f });
        return roll().getTooltip();
    };
    texts.add (keyTip());
    auto& octaves = page().octaveGrid;
    stage->holdKeys (juce::ModifierKeys::altModifier);
    stage->moveTo (octaves, { 30.0f, octaves.rowHeight() * 1.5f });
    // The words change some time after Alt goes down; asking at once could give the tooltip for no
    // key held.
    Stage::runUntil ([&octaves]
                     { return octaves.getTooltip().startsWith ("Alt"); });
    texts.add (octaves.getTooltip());
    stage->releaseKeys();
    auto& grid = page().unitStrip.grid;
    texts.add (grid.getTooltipFor (grid.cellBounds (3).getCentre().toInt()));

    // The memory grid's hints during a drag, with and without Alt.
    juce::StringArray said;
    grid.onStatus = [&said] (const juce::String& sentence)
    { said.add (sentence); };
    // The same drag twice, since the hint reads differently with Alt. The check for "(Alt held"
    // below proves that the second set was caught.
    stage->drag (grid, grid.cellBounds (0).getCentre(), grid.cellBounds (2).getCentre());
    stage->holdKeys (juce::ModifierKeys::altModifier);
    stage->drag (grid, grid.cellBounds (0).getCentre(), grid.cellBounds (2).getCentre());
    stage->releaseKeys();
    // The callback writes to the local `said`, so it is taken off before that goes out of scope.
    grid.onStatus = nullptr;
    EXPECT_TRUE (said.joinIntoString ("|").contains ("(Alt held")) << said.joinIntoString ("|");
    texts.addArray (said);

    // The tools' set-only hint, and the roll's quick reference.
    texts.add (page().toolsPanel.hintLabel.getText());
    // Kept in a variable because `reference` points into it.
    const auto menu = roll().selectMenu();
    const auto* reference = subMenuOf (menu, "Quick reference");
    ASSERT_NE (reference, nullptr);
    for (juce::PopupMenu::MenuItemIterator it (*reference); it.next();)
        texts.add (it.getItem().text);

    int named = 0;
    for (const auto& text : texts)
        for (const auto& sentence : juce::StringArray::fromTokens (text.replace (". ", ".\n"), "\n", {}))
        {
            // Splitting at + and - too makes "Shift+Alt-drag" give the word "Alt", while a longer
            // word that begins with it does not count. The rule holds per sentence: "Alt-click
            // clears. Right-click does too." would fail, because its first sentence does not name
            // the right-click.
            const auto words = juce::StringArray::fromTokens (sentence, " ():;,.\"+-", {});
            if (! words.contains ("Alt"))
                continue;
            ++named;
            EXPECT_TRUE (sentence.containsIgnoreCase ("right-click")) << "names Alt without its right-click way: " << sentence;
        }
    // A floor, so that the test cannot pass because the texts were empty or the search found
    // nothing.
    EXPECT_GE (named, 15) << "the texts that name Alt were not all found";
}

// The roll's latch ("Alt for the next click, drag or arrow") shows in place of
// the step band's caption while it is set, and goes with the next arrow or
// click in the roll, used or not: an arrow without an Alt action drops it,
// and the click after that is a plain click.
TEST_F (AltGestures, TheRollsLatchShowsWhileSetAndTheNextArrowDropsItUsedOrNot)
{
    using kelvane::test::patternFrom;
    processor->setSlotPattern (0, patternFrom ("30a . 33s . 36"), "Paint notes");
    page().refresh();
    // Read once and used throughout; the latch takes the caption's place, so the area is there
    // before it is set.
    const auto pill = roll().altLatchArea();
    const auto shown = [this, pill]
    {
        // One pixel, 3 px in from the left edge at half height, stands for the whole pill. The
        // bounds are red above 224, green 65 to 111 and blue below 64, an orange with some room
        // for blending.
        const auto c = Stage::render (roll()).getPixelAt ((int) pill.getX() + 3, (int) pill.getCentreY());
        return c.getRed() > 0xe0 && c.getGreen() > 0x40 && c.getGreen() < 0x70 && c.getBlue() < 0x40;
    };
    const auto latch = [this] (int step)
    {
        // The right-click on the note must not select it: the steps below count on nothing being
        // selected after the first latch.
        rightClickAndChoose (roll(), noteOn (step), roll().noteMenu (*roll().noteMenuState (step)), "Alt for the next click, drag or arrow");
        windowInFront();
    };
    EXPECT_FALSE (shown());

    // Set on a note that is not selected: shown, with a tooltip that says so.
    latch (2);
    ASSERT_TRUE (roll().altLatched);
    EXPECT_TRUE (shown()) << "the latch does not show";
    Stage::saveScreenshot (*window, "window-roll-alt-latch");
    stage->moveTo (roll(), pill.getCentre());
    EXPECT_TRUE (roll().getTooltip().contains ("Alt is set for the next click, drag or arrow"));

    // Right with no note selected moves nothing, and drops it.
    const auto before = processor->getPattern();
    stage->tap (zarn::uitest::fake::Key::right);
    EXPECT_FALSE (roll().altLatched) << "an arrow that did not use it left it set";
    EXPECT_FALSE (shown());
    EXPECT_EQ (processor->getPattern(), before);

    // The next click is a plain one: it selects the note, and locks nothing.
    stage->click (roll(), noteOn (2));
    EXPECT_TRUE (roll().selection[2]);
    // Locks are a mask with one bit per step, so 0 means that no note at all is locked.
    EXPECT_EQ (processor->getStepLocks (0).note, 0) << "the click after a dropped latch locked the note";

    // Up does not use it either: the note goes up a semitone, the latch goes.
    latch (2);
    ASSERT_TRUE (shown());
    stage->tap (zarn::uitest::fake::Key::up);
    EXPECT_FALSE (roll().altLatched);
    EXPECT_FALSE (shown());
    // Step 2 goes from 33 to 34 and keeps its s; the other steps read as before.
    EXPECT_EQ (kelvane::test::textOf (processor->getPattern()), "30a . 34s . 36") << "Up did not move the selected note";

    // A click uses it: an Alt-click on a note locks it, and the latch goes.
    latch (4);
    stage->click (roll(), noteOn (4));
    EXPECT_FALSE (shown());
    // Bit 4, value 16, is the lock of the note just clicked.
    EXPECT_NE (processor->getStepLocks (0).note & (1 << 4), 0);
}
