// How long the unit strip's read all and send all take, as a user runs them:
// the real processor, device controller and unit link against the simulated
// TD-3-MO on the simulated MIDI bus, on real time, the questions answered at
// once. Each run starts afresh (a new unit, processor and controller): read
// all of the 64 slots into an empty memory; send all with every memory slot
// holding a pattern the unit does not, so that after the automatic backup
// all 64 slots are read, written, read back and verified.
//
// The cases: the unit answering each message after 2, 20 and 80 ms, over a
// clean cable and over one that delivers every message a second time, 300
// ms later (a patchbay that routes the unit both directly and through a
// bridge).
//
// It prints the time of each and, for the send all, the dump requests the
// unit got (64 for the backup, two a slot, and any read the link adds to
// tell a reply from a copy).
//
// Usage: kelvane_bench_unit [--delay MS]... [--copies-ms MS] [--clean] [--copies]
// --delay (repeatable) replaces the three delays, --copies-ms the copies'
// lateness; --clean or --copies runs only those cases.
// Targets: on a clean cable, send all within 1.25 times the build before
// the copy window (2.0 s, 7.9 s and 27.4 s at 2, 20 and 80 ms); with copies
// 300 ms late, at most 1 s a write.
//
// Everything the run writes (settings, the send all's automatic backup) goes
// to a temporary folder of its own, removed at the end.

#include "support/PrivateRun.h"
#include "support/SimulatedTd3.h"
#include "ui/unit/DeviceController.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{
double seconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** A pattern of its own for each slot, none of them blank. */
zarn::domain::Pattern patternFor (int slot)
{
    zarn::domain::Pattern p;
    p.stepCount = 16;
    for (size_t k = 0; k < 16; ++k)
    {
        p.steps[k].pitch = (zarn::domain::u8) (24 + (slot * 5 + (int) k * 7) % 24);
        p.steps[k].accent = (slot + (int) k) % 3 == 0;
        p.steps[k].slide = (slot + (int) k) % 5 == 0;
    }
    return p;
}

bool runUntil (const std::function<bool()>& done, double limitSeconds)
{
    const auto end = seconds() + limitSeconds;
    while (! done() && seconds() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return done();
}

struct Times
{
    double readAll = -1.0, sendAll = -1.0;
    int sendAllRequests = 0; ///< dump requests the unit got during the send all
    juce::String problem;
};

/** A fresh unit, processor and controller with the ports open; runs
    `what` on them. */
template <typename What>
juce::String onAFreshUnit (int delayMs, int copiesMs, What&& what)
{
    auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
    zarn::sim::SimulatedTd3 unit { *midi };
    unit.setReplyDelayMs (delayMs);
    if (copiesMs > 0)
        unit.copyFor = [copiesMs] (const zarn::sim::SimulatedTd3::Bytes&)
        { return zarn::sim::SimulatedTd3::Copy { zarn::sim::SimulatedTd3::Copy::When::after, copiesMs }; };

    juce::String problem;
    {
        KelvaneAudioProcessor processor { KelvaneAudioProcessor::Deliverable::application, midi };
        DeviceController controller { processor };
        controller.confirm = [] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> answer)
        { answer (true); };

        auto& link = processor.unitConnection;
        if (runUntil ([&] { return link.hasInput() && link.hasOutput(); }, 10.0))
            problem = what (unit, processor, controller);
        else
            problem = "the unit's ports did not open";
        runUntil ([&] { return midi->pendingDeliveries() == 0; }, 10.0);
    }
    unit.copyFor = nullptr;
    return problem;
}

bool idle (KelvaneAudioProcessor& processor, DeviceController& controller)
{
    return controller.op == DeviceController::Op::Idle && ! processor.unitConnection.isRequestPending();
}

Times runCase (int delayMs, int copiesMs)
{
    Times times;

    // Read all of the unit's 64 slots into an empty memory.
    times.problem = onAFreshUnit (delayMs,
                                  copiesMs,
                                  [&] (zarn::sim::SimulatedTd3&, KelvaneAudioProcessor& processor, DeviceController& controller)
                                  {
                                      const auto start = seconds();
                                      controller.readAll();
                                      const bool done = runUntil ([&]
                                                                  { return idle (processor, controller) && controller.status.startsWith ("Read all 64"); },
                                                                  600.0);
                                      times.readAll = seconds() - start;
                                      return done ? juce::String() : "read all: " + controller.status;
                                  });

    // Send all, every memory slot holding a pattern the unit does not: 64
    // verified writes after the automatic backup.
    const auto problem = onAFreshUnit (
        delayMs,
        copiesMs,
        [&] (zarn::sim::SimulatedTd3& unit, KelvaneAudioProcessor& processor, DeviceController& controller)
        {
            for (int s = 0; s < 64; ++s)
                processor.setSlotPattern (s, patternFor (s), "Bench");
            const auto start = seconds();
            const auto requestsBefore = unit.dumpRequestsReceived();
            controller.sendAll();
            const bool done = runUntil ([&]
                                        { return idle (processor, controller) && controller.status.startsWith ("Send all complete: 64 of 64"); },
                                        900.0);
            times.sendAll = seconds() - start;
            times.sendAllRequests = unit.dumpRequestsReceived() - requestsBefore;
            return done ? juce::String() : "send all: " + controller.status;
        });
    if (problem.isNotEmpty())
        times.problem += (times.problem.isEmpty() ? "" : "; ") + problem;
    return times;
}

double cleanTarget (int delayMs)
{
    // 1.25 times the build before the copy window, send all of 64 verified
    // writes: 1.6 s, 6.3 s and 21.9 s there.
    switch (delayMs)
    {
        case 2:
            return 2.0;
        case 20:
            return 7.9;
        case 80:
            return 27.4;
        default:
            return -1.0;
    }
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> delays;
    int copiesMs = 300;
    bool clean = true, copies = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--delay") == 0 && i + 1 < argc)
            delays.push_back (std::max (0, std::atoi (argv[++i])));
        else if (std::strcmp (argv[i], "--copies-ms") == 0 && i + 1 < argc)
            copiesMs = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--clean") == 0)
            copies = false;
        else if (std::strcmp (argv[i], "--copies") == 0)
            clean = false;
        else
        {
            std::fprintf (stderr, "usage: %s [--delay MS]... [--copies-ms MS] [--clean] [--copies]\n", argv[0]);
            return 2;
        }
    }
    if (delays.empty())
        delays = { 2, 20, 80 };

    const auto own = zarn::test::beginPrivateRun ("kelvane-bench-unit");
    int failures = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::printf ("Read all and send all on the simulated TD-3-MO (64 slots; send all reads, writes, reads back and verifies all 64)\n");
        std::printf ("%-12s %-16s %10s %10s %10s %9s   %s\n", "reply delay", "cable", "read all", "send all", "a write", "reads", "target");

        for (const auto delay : delays)
        {
            for (const bool withCopies : { false, true })
            {
                if ((withCopies && ! copies) || (! withCopies && ! clean))
                    continue;

                const auto t = runCase (delay, withCopies ? copiesMs : 0);
                const auto perWrite = t.sendAll / 64.0;
                juce::String target;
                bool met = true;
                if (withCopies)
                {
                    target = "at most 1 s a write";
                    met = perWrite <= 1.0;
                }
                else if (const auto limit = cleanTarget (delay); limit > 0.0)
                {
                    target = "send all at most " + juce::String (limit, 1) + " s";
                    met = t.sendAll <= limit;
                }
                const auto cable = withCopies ? "copies " + juce::String (copiesMs) + " ms late" : juce::String ("clean");
                std::printf ("%-12s %-16s %9.2fs %9.2fs %8.0fms %9d   %s%s\n",
                             (juce::String (delay) + " ms").toRawUTF8(),
                             cable.toRawUTF8(),
                             t.readAll,
                             t.sendAll,
                             perWrite * 1000.0,
                             t.sendAllRequests,
                             target.toRawUTF8(),
                             target.isEmpty() ? "" : (met ? " (met)" : " (NOT met)"));
                if (t.problem.isNotEmpty())
                    std::printf ("    did not complete: %s\n", t.problem.toRawUTF8());
                failures += (! met || t.problem.isNotEmpty()) ? 1 : 0;
                std::fflush (stdout);
            }
        }
    }
    if (! own.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (own, ignored);
    }
    return failures == 0 ? 0 : 1;
}
