// .syx files: every message found lies in the file as it stands, and every
// pattern dump among them encodes back to its own bytes.

#include "FuzzCheck.h"

#include "core/files/SyxFile.h"

#include <algorithm>

// Splits the input into messages and checks each against the file, then checks that each pattern
// found points at its message by index and by byte offset, and encodes back to it.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn;
    const protocol::Bytes file (data, data + size);
    const auto contents = fileformat::readSyx (file);

    for (const auto& message : contents.messages)
    {
        KELVANE_FUZZ_CHECK (message.size() >= 2 && message.front() == 0xF0 && message.back() == 0xF7);
        // This shows only that the message occurs somewhere; the exact place is checked for
        // patterns, which carry an offset.
        KELVANE_FUZZ_CHECK (std::search (file.begin(), file.end(), message.begin(), message.end()) != file.end());
    }

    for (const auto& found : contents.patterns)
    {
        KELVANE_FUZZ_CHECK (found.message >= 0 && (std::size_t) found.message < contents.messages.size());
        const auto& message = contents.messages[(std::size_t) found.message];
        // std::equal reads message.size() bytes from the offset with no end of its own, so this
        // bound has to hold first.
        KELVANE_FUZZ_CHECK (found.offset + message.size() <= file.size());
        KELVANE_FUZZ_CHECK (std::equal (message.begin(), message.end(), file.begin() + (std::ptrdiff_t) found.offset));

        const auto encoded = protocol::encodePatternDump (found.pattern, found.extras);
        KELVANE_FUZZ_CHECK (encoded.bytes.has_value() && *encoded.bytes == message);
        (void) fileformat::describeForList (found);
    }
    return 0;
}
