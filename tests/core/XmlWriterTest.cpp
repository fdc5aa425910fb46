#include "core/files/XmlWriter.h"
#include "core/files/XmlReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using zarn::xml::Layout;

/** An element of every shape the writers meet: nested children, an
    attribute list long enough to wrap, escaped characters, text beside
    children, a text of its own and an empty element. */
std::unique_ptr<juce::XmlElement> everyShape()
{
    auto root = std::make_unique<juce::XmlElement> ("Root");
    root->setAttribute ("version", 1);
    root->setAttribute ("name", "Acid & <bass> \"303\" caf\xc3\xa9 \xf0\x9f\x8e\xb9\tline\nend\r");
    auto* child = root->createNewChildElement ("Child");
    for (const auto* name : { "aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee", "ffffffffff" })
        child->setAttribute (name, juce::String (name).toUpperCase());
    child->createNewChildElement ("Grandchild")->setAttribute ("x", "");
    root->createNewChildElement ("Text")->addTextElement ("some text\nand more & <more>");
    root->createNewChildElement ("Empty");
    return root;
}

TEST (XmlWriter, LaysOutDocumentsAsTheFrameworkDoes)
{
    // Without a character XML cannot carry, the same bytes as the
    // framework's writer: files written before read as they did.
    const auto root = everyShape();
    EXPECT_EQ (zarn::xml::toDocument (*root), root->toString());
    EXPECT_EQ (zarn::xml::toDocument (*root, Layout::oneLine), root->toString (juce::XmlElement::TextFormat().singleLine()));
    EXPECT_EQ (zarn::xml::toSingleLine (*root), root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));

    for (const auto layout : { Layout::lines, Layout::oneLine })
    {
        const auto read = zarn::xml::parse (zarn::xml::toDocument (*root, layout));
        ASSERT_NE (read.root, nullptr) << read.error;
        EXPECT_TRUE (read.root->isEquivalentTo (root.get(), false));
    }

    juce::ValueTree tree ("Tree");
    tree.setProperty ("a", 1, nullptr);
    tree.appendChild (juce::ValueTree ("Leaf"), nullptr);
    EXPECT_EQ (zarn::xml::toDocument (tree), tree.toXmlString());
}

TEST (XmlWriter, EveryCharacterReadsBackAndOnlyThoseXmlCannotCarryChange)
{
    // Every code point from U+0001 past the last one (U+10FFFF), in an
    // attribute and in a text, through both layouts and the program's reader.
    std::vector<juce::juce_wchar> allCharacters, expectedCharacters;
    int replaced = 0;
    for (juce::juce_wchar c = 1; c <= 0x110010; ++c)
    {
        const bool carried = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
                             || (c >= 0x10000 && c <= 0x10FFFF);
        allCharacters.push_back (c);
        expectedCharacters.push_back (carried ? c : (juce::juce_wchar) 0xFFFD);
        replaced += carried ? 0 : 1;
        if (zarn::xml::isWritable (c) != carried)
            ADD_FAILURE() << "U+" << juce::String::toHexString ((int) c);
    }
    allCharacters.push_back (0);
    expectedCharacters.push_back (0);
    const juce::String all (juce::CharPointer_UTF32 (allCharacters.data()));
    const juce::String expected (juce::CharPointer_UTF32 (expectedCharacters.data()));

    // 28 controls, 2048 surrogate halves, U+FFFE, U+FFFF and 17 past the end.
    EXPECT_EQ (replaced, 28 + 2048 + 2 + 17);
    EXPECT_EQ (zarn::xml::writable (all), expected);

    juce::XmlElement e ("a");
    e.setAttribute ("v", all);
    e.addTextElement (all);
    for (const auto layout : { Layout::lines, Layout::oneLine })
    {
        const auto read = zarn::xml::parse (zarn::xml::toDocument (e, layout));
        ASSERT_NE (read.root, nullptr) << read.error;
        EXPECT_EQ (read.root->getStringAttribute ("v"), expected);
        EXPECT_EQ (read.root->getAllSubText(), expected);
    }
}

TEST (XmlWriter, TextDecodedFromBytesThatAreNotUtf8ReadsBack)
{
    // The framework decodes such bytes into control characters, surrogate
    // halves and numbers past U+10FFFF; each is written as U+FFFD.
    const std::pair<const char*, const wchar_t*> cases[] = {
        { "Acid\x9b"
          "1",
          L"Acid\xfffd"
          L"1" }, // a lone continuation byte: ESC
        { "a\xc3(b", L"a\xfffd(b" }, // a lead byte without its continuation
        { "a\x80z", L"a\xfffdz" }, // decoded as U+0000, which does not end the text
        { "\xed\xa0\x80x", L"\xfffdx" }, // a surrogate half
        { "\xf7\xbf\xbf\xbfy", L"\xfffdy" }, // past U+10FFFF
        { "\xef\xbf\xbe\xef\xbf\xbf", L"\xfffd\xfffd" }, // U+FFFE, U+FFFF
    };

    for (const auto& [bytes, expected] : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes, (int) std::strlen (bytes)));
        const auto text = juce::String (juce::CharPointer_UTF8 (bytes));
        juce::XmlElement e ("a");
        e.setAttribute ("v", text);

        const auto read = zarn::xml::parse (zarn::xml::toDocument (e));
        ASSERT_NE (read.root, nullptr) << read.error;
        EXPECT_EQ (read.root->getStringAttribute ("v"), juce::String (expected));
    }
}

} // namespace
