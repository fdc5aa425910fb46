#pragma once

// Runs the message loop of the test's main thread, where the link's jobs,
// timers and the drivers' steps run; and the time limits of every test.
//
// The machine the tests run on is often busy: other builds, other test
// programs, a program keeping every core busy. A test therefore waits for the
// state it needs (pumpUntil), never for a fixed time, and its time limits are
// limits of an idle machine that stretch with the machine's load while they
// run (Deadline). A wait that ends on its state costs nothing more for a
// generous limit: a limit only decides when a test that already fails gives up.

#include <functional>

namespace zarn::sim
{
/** How many times slower than a plain build this build runs: a time limit a
    test asserts is multiplied by it. The sanitizer builds run the same code
    several times slower. */
#if defined(__SANITIZE_THREAD__)
inline constexpr double slowdown = 10.0;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double slowdown = 3.0;
#else
inline constexpr double slowdown = 1.0;
#endif

/** How busy the machine is now: the tasks ready to run per core this program
    may run on (the larger of the one-minute load average and the tasks
    running at this moment, over the cores of its affinity mask), never below
    1. Read at most every 100 ms. Thread-safe. */
double machineLoad();

/** How many times longer than on an idle machine things may take now: the
    build's slowdown times the machine's load. */
double patience();

/** A limit of idleMs on an idle machine, as it stands now. For comparing a
    measured time that spans no wait of its own (a Deadline is better where a
    loop waits). */
double limitMs (double idleMs);

/** A time limit of idleMs on an idle plain build. It runs slower while the
    machine is busier: each stretch of real time between two looks counts
    divided by patience() at that moment. */
class Deadline final
{
public:
    explicit Deadline (double idleMs);

    /** True once the limit has passed. Look often (every few milliseconds):
        the load of each stretch is read at its end. */
    bool passed();

private:
    double budget;
    double spent = 0.0;
    double last;
};

/** Pumps until `done` is true or a Deadline of timeoutMs has passed; returns
    `done()`. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000);

/** Waits on this thread, without pumping, until `done` (set by another
    thread) is true or a Deadline of timeoutMs has passed; returns `done()`. */
bool waitUntil (const std::function<bool()>& done, int timeoutMs = 5000);

/** Pumps until every message posted to the message loop before the call
    (async calls, change messages, async updates, repaint requests) has been
    delivered: they are delivered in order. Returns false only when they were
    not within a Deadline of timeoutMs. What a timer does later is not
    covered: wait for its state. */
bool deliverPosted (int timeoutMs = 5000);

/** Pumps for `ms` milliseconds of real time: where a step must come at
    least that long after another (a time the program measures). Never to let
    something happen: wait for it. */
void pumpFor (int ms);

/** Delivers what was posted before the call (deliverPosted), then pumps
    through a spell of idleMs on an idle machine, longer on a busy one (a
    Deadline): for a check that something does not happen within it, as
    strict on a busy machine as on an idle one. */
void pumpSpell (int idleMs);

} // namespace zarn::sim
