#pragma once

// The body of every test program's main: each run gets a fresh home folder
// and temporary folder (so no test ever touches the real ones), a sound
// system that sees no device of the machine (so no test reaches a unit that
// is plugged in) and JUCE's message manager on this thread. Test programs that must set something up first (the UI tests start
// a private display) call it from their own main.

namespace zarn::test
{
/** Runs every test selected by the command line; returns the exit code. */
int runTests (int argc, char** argv);

} // namespace zarn::test
