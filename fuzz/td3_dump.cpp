// The TD-3 pattern dump and write status reply: what decodes encodes back to
// the same bytes.

#include "FuzzCheck.h"

#include "core/protocol/Td3Dump.h"

// Offers the same bytes to the pattern dump decoder and the status reply decoder, and requires
// whatever either accepts to encode back to the whole input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace zarn::protocol;
    const Bytes input (data, data + size);

    const auto decoded = decodePatternDump (data, size);
    KELVANE_FUZZ_CHECK (decoded.decoded.has_value() == decoded.error.empty());
    if (decoded.decoded.has_value())
    {
        KELVANE_FUZZ_CHECK (zarn::domain::validationError (decoded.decoded->pattern).empty());
        const auto encoded = encodePatternDump (decoded.decoded->pattern, decoded.decoded->extras);
        // The encoder may return no bytes, so this is checked before the result is dereferenced.
        KELVANE_FUZZ_CHECK (encoded.bytes.has_value());
        KELVANE_FUZZ_CHECK (*encoded.bytes == input);
    }

    if (const auto status = readWriteStatusReply (data, size))
        KELVANE_FUZZ_CHECK (writeStatusReply (*status) == input);

    return 0;
}
