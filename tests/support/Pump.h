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

} // namespace zarn::sim
