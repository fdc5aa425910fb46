// The XML reader itself: what it reads, the framework's writer writes as a
// document it reads again, and a second trip changes nothing.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"

namespace
{
juce::String written (const juce::XmlElement& e)
{
    return e.toString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto first = zarn::xml::parse (data, size);
    KELVANE_FUZZ_CHECK ((first.root == nullptr) != first.error.isEmpty());
    if (first.root == nullptr)
        return 0;

    (void) zarn::xml::toValueTree (*first.root);
    KELVANE_FUZZ_CHECK (zarn::xml::parse (zarn::xml::toSingleLine (*first.root)).root != nullptr);

    const auto text = written (*first.root);
    const auto second = zarn::xml::parse (text);
    KELVANE_FUZZ_CHECK (second.root != nullptr);
    const auto third = zarn::xml::parse (written (*second.root));
    KELVANE_FUZZ_CHECK (third.root != nullptr);
    KELVANE_FUZZ_CHECK (written (*third.root) == written (*second.root));
    return 0;
}
