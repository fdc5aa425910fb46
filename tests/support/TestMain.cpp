// The main of every test program that needs nothing before the tests start.

#include "TestRun.h"

int main (int argc, char** argv)
{
    return zarn::test::runTests (argc, argv);
}
