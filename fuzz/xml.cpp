// The XML reader and the program's XML writer: what the reader reads, the
// writer writes as a document it reads again, in both layouts, and a second
// trip changes nothing. And whatever a text holds, in an attribute or as
// text, the writer's document reads back with that text as the writer puts
// it: every character XML cannot carry as U+FFFD, every other one as it was.

#include "FuzzCheck.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"

namespace
{
juce::String written (const juce::XmlElement& e)
{
    return zarn::xml::toDocument (e);
}

void checkTextReadsBack (const juce::String& text)
{
    const auto readBack = zarn::xml::writable (text);
    for (auto c = readBack.getCharPointer(); ! c.isEmpty();)
        KELVANE_FUZZ_CHECK (zarn::xml::isWritable (c.getAndAdvance()));

    juce::XmlElement e ("a");
    e.setAttribute ("v", text);
    e.addTextElement (text);
    for (const auto layout : { zarn::xml::Layout::lines, zarn::xml::Layout::oneLine })
    {
        const auto read = zarn::xml::parse (zarn::xml::toDocument (e, layout));
        KELVANE_FUZZ_CHECK (read.root != nullptr);
        KELVANE_FUZZ_CHECK (read.root->getStringAttribute ("v") == readBack);
        // Text of blanks alone is left out, as the framework's reader does.
        if (! readBack.containsOnly (" \t\r\n"))
            KELVANE_FUZZ_CHECK (read.root->getAllSubText() == readBack);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    checkTextReadsBack (kelvane::fuzz::textOf (data, size));

    const auto first = zarn::xml::parse (data, size);
    KELVANE_FUZZ_CHECK ((first.root == nullptr) != first.error.isEmpty());
    if (first.root == nullptr)
        return 0;

    (void) zarn::xml::toValueTree (*first.root);
    KELVANE_FUZZ_CHECK (zarn::xml::parse (zarn::xml::toSingleLine (*first.root)).root != nullptr);
    KELVANE_FUZZ_CHECK (zarn::xml::parse (zarn::xml::toDocument (*first.root, zarn::xml::Layout::oneLine)).root != nullptr);

    const auto text = written (*first.root);
    const auto second = zarn::xml::parse (text);
    KELVANE_FUZZ_CHECK (second.root != nullptr);
    const auto third = zarn::xml::parse (written (*second.root));
    KELVANE_FUZZ_CHECK (third.root != nullptr);
    KELVANE_FUZZ_CHECK (written (*third.root) == written (*second.root));
    return 0;
}
