// .klvn files: what reads writes back and reads again equal, and the
// rewritten file is a fixed point of another trip.

#include "FuzzCheck.h"

#include "core/files/KlvnFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn::fileformat;
    const auto read = readKLVN ({ data, data + size });

    KELVANE_FUZZ_CHECK (read.error.empty() || read.entries.empty());
    if (! read.error.empty())
        return 0;

    const auto written = writeKLVN (read.entries);
    const auto again = readKLVN (written);
    KELVANE_FUZZ_CHECK (again.error.empty());
    KELVANE_FUZZ_CHECK (again.entries == read.entries);
    KELVANE_FUZZ_CHECK (writeKLVN (again.entries) == written);
    return 0;
}
