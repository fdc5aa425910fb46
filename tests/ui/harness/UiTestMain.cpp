// The main of the UI tests: a private virtual display first, then the tests.
// Listing the tests (as ctest does to find them) needs no display.

#include "FakeInput.h"
#include "PrivateDisplay.h"
#include "support/TestRun.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

int main (int argc, char** argv)
{
    auto listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp (argv[i], "--gtest_list_tests") == 0;

    zarn::uitest::fake::prepareXlib();

    std::unique_ptr<zarn::uitest::PrivateDisplay> display;
    if (! listing)
    {
        display = std::make_unique<zarn::uitest::PrivateDisplay> (KELVANE_XVFB);
        if (! display->error().empty())
        {
            std::cerr << "UI tests: " << display->error() << "\n";
            return 1;
        }
        if (! display->firstTry().empty())
            std::cerr << "UI tests: Xvfb started the second time; the first time " << display->firstTry() << "\n";
        ::setenv ("DISPLAY", display->name().c_str(), 1);
    }
    return zarn::test::runTests (argc, argv);
}
