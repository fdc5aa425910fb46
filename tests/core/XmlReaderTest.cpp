/*
 * Checks the program's XML reader from two sides: documents it must accept are compared with the
 * framework's results or with expected trees and texts, and documents it must refuse are checked
 * for a null root and mostly for the error text or the kind of problem. Trees are often compared
 * in printed form, so attribute order, text and nesting are checked at once. Input goes in as
 * strings, as raw bytes with a size and as temporary files, and some trees go out through the
 * one-line writer and back in. The tests share no state and can run in any order.
 */
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"

#include <gtest/gtest.h>

namespace
{
using zarn::xml::parse;

juce::String layout (const juce::XmlElement& e)
{
    // The header is left out so that only the tree is compared, not the XML declaration.
    return e.toString (juce::XmlElement::TextFormat().withoutHeader());
}

// The framework's parser serves as the reference on documents it is known to
// read correctly; the program itself never calls it on outside text.
juce::String referenceLayout (const juce::String& text)
{
    const auto reference = juce::XmlDocument (text).getDocumentElement();
    // The marker can never equal a printed element, so a document the framework refuses fails the
    // comparison instead of dereferencing null.
    return reference != nullptr ? layout (*reference) : juce::String ("(refused)");
}

TEST (XmlReader, GivesTheSameTreeAsTheFrameworkOnWellFormedDocuments)
{
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvanePreset version=\"1\" kind=\"synth\" name=\"Acid &amp; more\">\r\n"
        "  <Param id=\"cutoff\" value=\"0.5\"/>\r\n  <Param id=\"model:filter303\" value=\"1\"/>\r\n</KelvanePreset>\r\n",
        "<a z=\"1\" b=\"2\" m=\"3\"><b/><c x=\"&lt;&gt;&quot;&apos;&#65;&#x42;\"/></a>",
        "<a>  text with &amp; entity  <b/>tail</a>",
        "<a>one<!-- comment -->two</a>",
        "<a><![CDATA[ raw <x> ]]></a>",
        "<a>\r\n   \r\n<b>   </b></a>",
        "<MidiMap><Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"cutoff &#x263A;\"/></MidiMap>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a name=\"\xc3\xa9t\xc3\xa9\"/>",
        "<!DOCTYPE a><a/>",
        // Tabs and line ends inside attribute values and CDATA stay as written,
        // also beside comments, instructions and declarations that hold quotes.
        "<!-- x=\"a\nb\" --><a x='1\t2' y=\"3\r\n'4'\"><!-- <b c=\"\n\"> --><?p q=\"\n\"?><c d=\"\r\"/>t\tu</a>",
        "<a><![CDATA[x\ry\r\n\nz]]></a>",
        "<a>x\r\ny\rz</a>",
        // Entities of the document's own DTD are expanded, markup in them too;
        // a default from an attribute list is not an attribute of the tag.
        "<!DOCTYPE a [\n <!ENTITY e \"ex\">\n <!ENTITY m \"<b/>\">\n <!ATTLIST a z CDATA 'q'>\n]><a x=\"&e;\">&e;<c/>&m;</a>",
    };

    for (const auto* text : documents)
    {
        // The bytes are decoded here, before either parser runs, so both see the same characters
        // whatever encoding the document declares.
        const auto document = juce::String::fromUTF8 (text);
        const auto result = parse (document);
        // Both checks must stop the test, since the root is dereferenced below. The text is
        // streamed because the loop gives no other hint of which document failed.
        ASSERT_TRUE (result.error.isEmpty()) << text << ": " << result.error;
        ASSERT_NE (result.root, nullptr);
        EXPECT_EQ (layout (*result.root), referenceLayout (document)) << text;
    }
}

TEST (XmlReader, RefusesDamagedAndHostileDocuments)
{
    struct Case
    {
        const char* text;
        const char* error;
    };

    // Columns count from 1 and the exact position is part of the contract. In "<a><b></a>" column
    // 9 is the name inside the end tag, after three characters each for the two start tags and two
    // for "</". For the two DTD cases the column is the one just after "&e;": the reference fills
    // columns 58 to 60 in the first, so 61 is reported.
    const Case cases[] = {
        { "", "line 1, column 1: no element found" },
        { "<a>&#x", "line 1, column 4: unclosed token" },
        { "<a>&<b>&#x;</a>", "line 1, column 5: not well-formed (invalid token)" },
        { "<a><b></a>", "line 1, column 9: mismatched tag" },
        { "<a>&nbsp;</a>", "line 1, column 4: undefined entity" },
        { "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
          "line 1, column 61: it refers to an outside entity (\"file:///etc/passwd\"), which is not read" },
        { "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&e;</a>", "line 1, column 47: unknown entity \"&e;\"" },
        { "<a/><b/>", "line 1, column 5: junk after document element" },
    };

    for (const auto& c : cases)
    {
        const auto result = parse (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (result.root, nullptr) << c.text;
        EXPECT_EQ (result.error, juce::String (c.error)) << c.text;
    }
}

TEST (XmlReader, RefusesEntitiesThatGrowBeyondBounds)
{
    // Each level holds ten references to the one below, so l10 stands for 10 to the power of 10
    // copies of "ha", some 20 billion characters from a document of about 600. The reader has to
    // give up during expansion; a limit on input size would not catch this.
    juce::String laughs ("<!DOCTYPE a [<!ENTITY l0 \"ha\">");
    for (int i = 1; i <= 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << "]><a>&l10;</a>";

    const auto result = parse (laughs);
    EXPECT_EQ (result.root, nullptr);
    EXPECT_TRUE (result.error.contains ("amplification")) << result.error;
}

TEST (XmlReader, KeepsTheProcessingInstructionCaseFinite)
{
    // The framework's parser loops for ever on this one.
    const auto result = parse (juce::String ("<a><?p?>x</a>"));
    ASSERT_NE (result.root, nullptr);
    EXPECT_EQ (result.root->getAllSubText(), "x");
}

TEST (XmlReader, RefusesDeepNestingAndInvalidBytes)
{
    juce::String deep;
    // The "<=" opens one element more than maxDepth. None is closed, so the depth message also
    // shows that the limit is reported ahead of the missing end tags.
    for (int i = 0; i <= zarn::xml::maxDepth; ++i)
        deep << "<a>";
    const auto nested = parse (deep);
    EXPECT_EQ (nested.root, nullptr);
    EXPECT_TRUE (nested.error.contains ("nested more than 256 deep")) << nested.error;

    // 0xC3 announces a two-byte UTF-8 sequence, but 0x28 is "(" and no continuation byte. The
    // array has no terminating zero, so the size passed along is what bounds the read.
    const unsigned char badUtf8[] = { '<', 'a', ' ', 'n', '=', '"', 0xC3, 0x28, '"', '/', '>' };
    EXPECT_EQ (parse (badUtf8, sizeof (badUtf8)).root, nullptr);

    // A UTF-8 byte order mark before the root is skipped and does not count as text outside the
    // element.
    const unsigned char withBom[] = { 0xEF, 0xBB, 0xBF, '<', 'a', '/', '>' };
    const auto bom = parse (withBom, sizeof (withBom));
    ASSERT_NE (bom.root, nullptr);
    EXPECT_EQ (bom.root->getTagName(), "a");
}

TEST (XmlReader, WritesACarriageReturnInTextSoThatItReadsBack)
{
    // Line ends written as they stand read as "\n", as the framework reads
    // them; a carriage return written as a reference is one.
    const std::pair<const char*, const char*> cases[] = {
        { "<a>x\r\ny\rz</a>", "x\ny\nz" },
        { "<a>x&#13;y</a>", "x\ry" },
        { "<a>x&#10;y&#13;&#10;z</a>", "x\ny\r\nz" },
        { "<a>;&#13;  <b>&#13;</b></a>", ";\r  " }, // text of blanks alone is dropped, as the framework drops it
        { "<a><![CDATA[x\ry\r\nz]]></a>", "x\ry\r\nz" },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        const auto first = parse (juce::String (text));
        ASSERT_NE (first.root, nullptr) << first.error;
        EXPECT_EQ (first.root->getAllSubText(), juce::String (expected));

        // The tree now holds real carriage returns, also from CDATA. Written raw they would come
        // back as "\n", so this second read fails unless the writer turns them into references.
        const auto again = parse (zarn::xml::toSingleLine (*first.root));
        ASSERT_NE (again.root, nullptr) << again.error;
        EXPECT_EQ (again.root->getAllSubText(), juce::String (expected));
        // Writing the reread tree must give the same line again, so repeated saving does not
        // change a document.
        EXPECT_EQ (zarn::xml::toSingleLine (*again.root), zarn::xml::toSingleLine (*first.root));
    }
}

TEST (XmlReader, ReadsManySiblingsInTheirOrder)
{
    juce::MemoryOutputStream text;
    text << "<a>";
    // A text follows the elements 0, 3, 6 up to 19998, which makes 19998 / 3 + 1 = 6667 texts
    // among the 20000 elements.
    for (int i = 0; i < 20000; ++i)
        text << "<b i=\"" << i << "\"/>" << (i % 3 == 0 ? "t" : "");
    text << "</a>";

    const auto read = parse (text.toString());
    ASSERT_NE (read.root, nullptr);
    int i = 0, texts = 0;
    for (const auto* child : read.root->getChildIterator())
    {
        if (child->isTextElement())
        {
            // Texts are counted apart and skipped, so i stays the number the next element must
            // carry; a lost or swapped sibling shows up as a mismatch.
            ++texts;
            continue;
        }
        EXPECT_EQ (child->getStringAttribute ("i"), juce::String (i));
        ++i;
    }
    EXPECT_EQ (i, 20000);
    EXPECT_EQ (texts, 6667);
}

TEST (XmlReader, SaysWhichKindOfProblemItFound)
{
    using Problem = zarn::xml::ReadResult::Problem;
    const auto file = juce::File::createTempFile (".xml");
    // Rewrites the one temporary file for each case and reads it with a limit of 4096 bytes, so a
    // case meant for another problem must stay below that size.
    const auto kindOf = [&file] (const std::string& bytes)
    {
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return zarn::xml::parseFile (file, 4096).problem;
    };

    EXPECT_EQ (kindOf ("<a/>"), Problem::none);
    // 5000 characters and seven for the tags make 5007 bytes, above the limit although the XML is
    // well formed.
    EXPECT_EQ (kindOf ("<a>" + std::string (5000, 'x') + "</a>"), Problem::tooLarge);
    std::string deep;
    for (int i = 0; i <= zarn::xml::maxDepth; ++i)
        deep += "<a>";
    // The start tags take three bytes each, well under 4096 in total, so the depth and not the
    // size is what gets reported.
    EXPECT_EQ (kindOf (deep), Problem::tooDeep);
    EXPECT_EQ (kindOf ("<a n=\"\xff\xfe\xc0\"/>"), Problem::notXml);
    EXPECT_EQ (kindOf ("<a>"), Problem::notXml);
    EXPECT_EQ (kindOf (" "), Problem::notXml);
    EXPECT_EQ (zarn::xml::parseFile (file.getSiblingFile ("missing.xml"), 4096).problem, Problem::missingFile);
    file.deleteFile();
}

TEST (XmlReader, CanKeepOnlyTheRootYetChecksTheWholeDocument)
{
    using zarn::xml::Keep;
    const std::string good = "<r a=\"1\" b=\"x&#13;y\">text<c d=\"2\"><e/></c><![CDATA[z]]></r>";
    // With rootOnly the attributes survive, while text, child elements and CDATA inside the root
    // are dropped.
    const auto root = zarn::xml::parse (good.data(), good.size(), Keep::rootOnly).root;
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), "<r a=\"1\" b=\"x&#13;y\"/>");

    std::string deep;
    for (int i = 0; i <= zarn::xml::maxDepth; ++i)
        deep += "<a>";
    // The faults lie in parts that rootOnly throws away or after the root. The error must equal
    // that of a full parse, so skipping content may not skip checks.
    for (const auto& bad : { std::string ("<r><c></r>"), std::string ("<r><c n=\"\xff\"/></r>"), std::string ("<r/><junk/>"), deep })
    {
        const auto read = zarn::xml::parse (bad.data(), bad.size(), Keep::rootOnly);
        EXPECT_EQ (read.root, nullptr) << bad;
        EXPECT_EQ (read.error, zarn::xml::parse (bad.data(), bad.size()).error) << bad;
    }
}

TEST (XmlReader, RefusesAFileAboveItsLimitBeforeReadingIt)
{
    const auto file = juce::File::createTempFile (".xml");
    // The file is 107 bytes long, between the two limits used below, so the limit alone decides
    // whether it is read.
    ASSERT_TRUE (file.replaceWithText ("<a>" + juce::String::repeatedString ("x", 100) + "</a>"));

    EXPECT_EQ (zarn::xml::parseFile (file, 50).error, "the file is larger than 50 bytes");
    EXPECT_NE (zarn::xml::parseFile (file, 1000).root, nullptr);
    EXPECT_EQ (zarn::xml::parseFile (file.getSiblingFile ("missing.xml"), 1000).error, "the file does not exist");
    file.deleteFile();
}

TEST (XmlReader, GivesTheFrameworksValueTreeWithoutTrustingDeclaredSizes)
{
    juce::ValueTree written ("Session");
    written.setProperty ("name", "Acid", nullptr);
    // Binary properties go into the XML as an attribute with a "base64:" prefix, whose value
    // starts with the decoded size and a dot. That size is the declared one the second half of
    // this test falsifies.
    written.setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\xff", 3)), nullptr);
    written.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "cutoff", nullptr).setProperty ("value", 0.25, nullptr), nullptr);
    const auto xml = written.createXml();

    const auto tree = zarn::xml::toValueTree (*xml);
    EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::fromXml (*xml)));
    EXPECT_TRUE (tree["blob"].isBinaryData());

    // Text is left out; a size the text cannot hold is not allocated.
    const auto hostile = parse (juce::String ("<a base64:b=\"2000000000.A\" base64:c=\"-1.A\">text<d/></a>"));
    ASSERT_NE (hostile.root, nullptr);
    const auto read = zarn::xml::toValueTree (*hostile.root);
    EXPECT_EQ (read.getNumChildren(), 1);
    // A value that cannot be decoded stays a plain string under its full attribute name, prefix
    // included.
    EXPECT_EQ (read["base64:b"].toString(), "2000000000.A");
    EXPECT_EQ (read["base64:c"].toString(), "-1.A");
}

TEST (XmlReader, WritesTheOneLineLayoutWithoutTheFrameworksCrash)
{
    // Where the framework's one-line writer works, the same text.
    for (const auto* text : { "<a x=\"1 &amp; &lt;2&gt;\" y=\"&#10;\"><b/><c><d e=\"\"/></c>t &amp; u<e f=\"g\"/></a>", "<a>text</a>", "<a/>" })
    {
        const auto root = parse (juce::String (text)).root;
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (zarn::xml::toSingleLine (*root), root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())) << text;
    }

    // An element after text with children of its own, or with many
    // attributes, sent the framework's writer to a null line end.
    const auto root = parse (juce::String ("<a>x<b><c/></b>y<d aaaaaaaaaa=\"1\" bbbbbbbbbb=\"2\" cccccccccc=\"3\" dddddddddd=\"4\" eeeeeeeeee=\"5\"/></a>")).root;
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (zarn::xml::toSingleLine (*root),
               "<a>x<b><c/></b>y<d aaaaaaaaaa=\"1\" bbbbbbbbbb=\"2\" cccccccccc=\"3\" dddddddddd=\"4\" eeeeeeeeee=\"5\"/></a>");
}

} // namespace
