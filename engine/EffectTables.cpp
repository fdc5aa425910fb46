/*
 * Both laws are exponential, so equal steps of x multiply the corner equally: 0.5 gives 3162 Hz
 * and 200 Hz.
 */
#include "engine/EffectTables.h"

#include <algorithm>
#include <cmath>

namespace zarn::audio
{
double delayLowPassHz (double x) noexcept
{
    return 500.0 * std::pow (40.0, std::clamp (x, 0.0, 1.0));
}

double delayHighPassHz (double x) noexcept
{
    return 20.0 * std::pow (100.0, std::clamp (x, 0.0, 1.0));
}
} // namespace zarn::audio
