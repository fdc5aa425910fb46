#include "core/files/XmlWriter.h"

#include <string_view>
#include <vector>

namespace zarn::xml
{
namespace
{
constexpr juce::juce_wchar replacement = 0xFFFD;

/** The characters the framework's writer puts out as they stand; every
    other one becomes an entity or a character reference. */
bool standsAsItIs (juce::juce_wchar c) noexcept
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;

    static constexpr std::string_view punctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
    return c < 0x80 && punctuation.find ((char) c) != std::string_view::npos;
}

enum class Place
{
    attribute,
    text
};

/** The text escaped as the framework escapes it, with the rule of this file:
    a character XML cannot carry is written as U+FFFD. In a text, a line feed
    stands as it is (the framework's layout); a carriage return is a
    reference, which a parser keeps, where one standing as it is would read
    back as a line feed. */
void escape (juce::MemoryOutputStream& out, const juce::String& text, Place place)
{
    // A byte that is not UTF-8 decodes to a character (0 for a lone 80):
    // the text ends at its end, not at such a character.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        auto c = t.getAndAdvance();
        if (! isWritable (c))
            c = replacement;

        if (standsAsItIs (c))
        {
            out << (char) c;
            continue;
        }

        switch (c)
        {
            case '&':
                out << "&amp;";
                break;
            case '"':
                out << "&quot;";
                break;
            case '>':
                out << "&gt;";
                break;
            case '<':
                out << "&lt;";
                break;
            case '\n':
                if (place == Place::text)
                {
                    out << '\n';
                    break;
                }
                [[fallthrough]];
            default:
                out << "&#" << (int) c << ';';
                break;
        }
    }
}

void writeSpaces (juce::MemoryOutputStream& out, int count)
{
    if (count > 0)
        out.writeRepeatedByte (' ', (size_t) count);
}

constexpr const char* lineEnd = "\r\n";
constexpr int lineWrapLength = 60; // the framework's: attributes past it go on a line of their own

/** Writes the element as the framework lays it out; an indent below 0 means
    one line. */
void writeElement (juce::MemoryOutputStream& out, const juce::XmlElement& e, int indent)
{
    const bool oneLine = indent < 0;
    writeSpaces (out, indent);

    if (e.isTextElement())
    {
        escape (out, e.getText(), Place::text);
        return;
    }

    const auto& tag = e.getTagName();
    out << "<" << tag;

    const int attributeIndent = indent + tag.length() + 1;
    juce::int64 lineLength = 0;
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        if (lineLength > lineWrapLength && ! oneLine)
        {
            out << lineEnd;
            writeSpaces (out, attributeIndent);
            lineLength = 0;
        }

        const auto start = out.getPosition();
        out << " " << e.getAttributeName (i) << "=\"";
        escape (out, e.getAttributeValue (i), Place::attribute);
        out << "\"";
        lineLength += out.getPosition() - start;
    }

    if (e.getFirstChildElement() == nullptr)
    {
        out << "/>";
        return;
    }

    out << ">";
    bool lastWasText = false;
    for (const auto* child : e.getChildIterator())
    {
        if (child->isTextElement())
        {
            escape (out, child->getText(), Place::text);
            lastWasText = true;
            continue;
        }

        if (! oneLine && ! lastWasText)
            out << lineEnd;
        // An element right after text starts where the text ends.
        writeElement (out, *child, oneLine ? -1 : lastWasText ? 0
                                                              : indent + 2);
        lastWasText = false;
    }

    if (! oneLine && ! lastWasText)
    {
        out << lineEnd;
        writeSpaces (out, indent);
    }
    out << "</" << tag << ">";
}

const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
} // namespace

bool isWritable (juce::juce_wchar c) noexcept
{
    const auto u = (juce::uint32) c;
    return u == 0x9 || u == 0xA || u == 0xD
           || (u >= 0x20 && u <= 0xD7FF)
           || (u >= 0xE000 && u <= 0xFFFD)
           || (u >= 0x10000 && u <= 0x10FFFF);
}

juce::String writable (const juce::String& text)
{
    const auto clean = [&text]
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if (! isWritable (t.getAndAdvance()))
                return false;
        return true;
    };
    if (clean())
        return text;

    std::vector<juce::juce_wchar> characters;
    characters.reserve ((size_t) text.length() + 1);
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        characters.push_back (isWritable (c) ? c : replacement);
    }
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String toDocument (const juce::XmlElement& element, Layout layout)
{
    juce::MemoryOutputStream out;
    out << declaration;
    if (layout == Layout::oneLine)
    {
        out << " ";
        writeElement (out, element, -1);
    }
    else
    {
        out << lineEnd << lineEnd;
        writeElement (out, element, 0);
        out << lineEnd;
    }
    return out.toUTF8();
}

juce::String toDocument (const juce::ValueTree& tree, Layout layout)
{
    const auto xml = tree.createXml();
    return xml != nullptr ? toDocument (*xml, layout) : juce::String();
}

juce::String toSingleLine (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    writeElement (out, element, -1);
    return out.toUTF8();
}

} // namespace zarn::xml
