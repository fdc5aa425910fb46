// The session tree from XML, as a saved state arrives: a session that reads
// writes a tree that reads again, through the program's XML writer and
// reader, to the same tree.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/SessionStateCodec.h"

namespace
{
juce::ValueTree throughText (const juce::ValueTree& tree)
{
    const auto xml = zarn::xml::parse (zarn::xml::toDocument (tree));
    KELVANE_FUZZ_CHECK (xml.root != nullptr);
    return zarn::xml::toValueTree (*xml.root);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using zarn::SessionStateCodec;

    const auto xml = zarn::xml::parse (data, size);
    if (xml.root == nullptr)
        return 0;

    const auto read = SessionStateCodec::fromValueTree (zarn::xml::toValueTree (*xml.root));
    KELVANE_FUZZ_CHECK (read.state.has_value() == read.error.isEmpty());
    if (! read.state.has_value())
        return 0;

    const auto written = SessionStateCodec::toValueTree (*read.state);
    const auto again = SessionStateCodec::fromValueTree (throughText (written));
    KELVANE_FUZZ_CHECK (again.state.has_value());
    KELVANE_FUZZ_CHECK (zarn::xml::toDocument (SessionStateCodec::toValueTree (*again.state)) == zarn::xml::toDocument (written));
    return 0;
}
