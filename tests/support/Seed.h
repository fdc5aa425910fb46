#pragma once

// The seed of a randomized test: a fixed one, so that every run checks the
// same cases, or the one an environment variable names, to run another. The
// seed is printed either way, so that a failure can be run again.

#include <cstdlib>
#include <iostream>

namespace zarn::test
{
inline unsigned campaignSeed (const char* variable, unsigned fixed)
{
    auto seed = fixed;
    if (const char* text = std::getenv (variable))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    std::cout << variable << "=" << seed << "\n";
    return seed;
}

} // namespace zarn::test
