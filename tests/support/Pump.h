#pragma once

// Runs the message loop of the test's main thread, where the link's jobs,
// timers and the drivers' steps run.

#include <functional>

namespace zarn::sim
{
/** Pumps until `done` is true or `timeoutMs` have passed; returns `done()`. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 2000);

/** Pumps for `ms` milliseconds. */
void pumpFor (int ms);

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

} // namespace zarn::sim
