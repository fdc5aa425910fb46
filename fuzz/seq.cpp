// SynthTribe .seq files: a file that reads writes back to the same bytes.

#include "FuzzCheck.h"

#include "core/files/SeqFile.h"

// Reads the input as a .seq file and, when that succeeds, writes its pattern, extras and header
// back.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    const protocol::Bytes file (data, data + size);
    const auto read = fileformat::readSeq (file);

    KELVANE_FUZZ_CHECK (read.contents.has_value() == read.error.empty());
    if (read.contents.has_value())
    {
        const auto& c = *read.contents;
        (void) c.header.deviceAscii();
        (void) c.header.versionAscii();
        const auto written = fileformat::writeSeq (c.pattern, c.extras, c.header);
        // The whole file is compared, so the reader may accept only bytes that those three parts
        // can reproduce.
        KELVANE_FUZZ_CHECK (written.bytes.has_value() && *written.bytes == file);
    }
    return 0;
}
