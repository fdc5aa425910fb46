#include "core/files/XmlReader.h"

#include "core/files/NumberText.h"

#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::xml
{
namespace
{
bool isLineOrTab (char c) { return c == '\t' || c == '\n' || c == '\r'; }

ReadResult tooLarge() { return { nullptr, "the document is too large", ReadResult::Problem::tooLarge }; }

/** Where the text `what` next starts at or after `from`; npos when never. */
std::size_t findFrom (std::string_view text, std::size_t from, std::string_view what)
{
    return from >= text.size() ? std::string_view::npos : text.find (what, from);
}

/** The end of a markup declaration that starts at `from` ("<!DOCTYPE ...",
    with its internal subset): after its closing '>', skipping quoted
    literals, comments and nested declarations. */
std::size_t endOfDeclaration (std::string_view text, std::size_t from)
{
    int depth = 0;
    for (auto i = from + 2; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"' || c == '\'')
        {
            i = text.find (c, i + 1);
            if (i == std::string_view::npos)
                return text.size();
        }
        else if (text.substr (i, 4) == "<!--")
        {
            i = findFrom (text, i + 4, "-->");
            if (i == std::string_view::npos)
                return text.size();
            i += 2;
        }
        else if (c == '[' || c == '<')
        {
            ++depth;
        }
        else if (c == ']')
        {
            --depth;
        }
        else if (c == '>')
        {
            if (depth <= 0)
                return i + 1;
            --depth;
        }
    }
    return text.size();
}

/** The framework's parser keeps tabs and line ends inside attribute
    values as they stand, where an XML parser turns each into a space.
    Writing them as character references before parsing keeps them. Only
    quoted text inside start tags is touched; comments, CDATA sections,
    processing instructions and declarations pass unchanged. Returns false
    (and leaves `out` alone) when nothing needs to change. */
bool protectAttributeWhitespace (std::string_view text, std::string& out)
{
    bool changed = false;
    std::size_t copied = 0;

    const auto replace = [&] (std::size_t at)
    {
        if (! changed)
        {
            out.clear();
            out.reserve (text.size() + 64);
            changed = true;
        }
        out.append (text.substr (copied, at - copied));
        out += text[at] == '\t' ? "&#9;" : text[at] == '\n' ? "&#10;"
                                                            : "&#13;";
        copied = at + 1;
    };

    for (auto i = text.find ('<'); i < text.size(); i = text.find ('<', i))
    {
        const auto rest = text.substr (i);
        std::size_t end = std::string_view::npos;

        if (rest.starts_with ("<!--"))
            end = findFrom (text, i + 4, "-->");
        else if (rest.starts_with ("<![CDATA["))
            end = findFrom (text, i + 9, "]]>");
        else if (rest.starts_with ("<?"))
            end = findFrom (text, i + 2, "?>");
        else if (rest.starts_with ("<!"))
        {
            i = endOfDeclaration (text, i);
            continue;
        }
        else
        {
            // A start or end tag: quotes only open attribute values here.
            for (++i; i < text.size() && text[i] != '>' && text[i] != '<'; ++i)
            {
                const char quote = text[i];
                if (quote != '"' && quote != '\'')
                    continue;

                for (++i; i < text.size() && text[i] != quote; ++i)
                    if (isLineOrTab (text[i]))
                        replace (i);
            }
            continue;
        }

        if (end == std::string_view::npos)
            break;
        i = end + 2;
    }

    if (changed)
        out.append (text.substr (copied));
    return changed;
}

/** Builds the element tree from expat's callbacks. Text is gathered until
    the next element boundary so that text broken by a comment becomes one
    text element, as the framework's parser makes it.

    An element's children are collected beside it while it is open and
    linked into it when it ends: the framework's element appends a child by
    walking its whole list of children, which makes a document of many
    siblings take time growing with the square of their number. */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, Keep k) : parser (p), keep (k)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStart, onEnd);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetCdataSectionHandler (parser, onCdataStart, onCdataEnd);
        XML_SetProcessingInstructionHandler (parser, onInstruction);
        XML_SetDefaultHandlerExpand (parser, onDefault);
        XML_SetExternalEntityRefHandler (parser, onExternalEntity);
        XML_SetSkippedEntityHandler (parser, onSkippedEntity);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    std::unique_ptr<juce::XmlElement> root;
    juce::String stopReason;
    bool tooDeep = false;

private:
    /** An open element and the children it has so far. */
    struct Open
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void stop (const juce::String& reason)
    {
        if (stopReason.isEmpty())
            stopReason = reason;
        XML_StopParser (parser, XML_FALSE);
    }

    juce::String takeText()
    {
        const auto content = juce::String::fromUTF8 (static_cast<const char*> (text.getData()),
                                                     static_cast<int> (text.getDataSize()));
        text.reset();
        return content;
    }

    void addChild (std::unique_ptr<juce::XmlElement> child)
    {
        stack.back().children.push_back (std::move (child));
    }

    void flushText()
    {
        if (! stack.empty() && text.getDataSize() > 0)
        {
            const auto content = takeText();
            if (! content.containsOnly (" \t\r\n"))
                addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (content)));
        }
        text.reset();
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (static_cast<int> (stack.size()) + skipped >= maxDepth)
        {
            tooDeep = true;
            stop ("elements are nested more than " + juce::String (maxDepth) + " deep");
            return;
        }

        if (keep == Keep::rootOnly && ! stack.empty())
        {
            ++skipped;
            return;
        }

        flushText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        // Only what the tag itself says: a default from the DTD's
        // attribute list is not an attribute to the framework's parser.
        const auto specified = XML_GetSpecifiedAttributeCount (parser);
        for (int i = 0; i + 1 < specified; i += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attributes[i])), juce::String::fromUTF8 (attributes[i + 1]));

        auto* raw = element.get();
        if (stack.empty())
            root = std::move (element);
        else
            addChild (std::move (element));
        stack.push_back ({ raw, {} });
    }

    void end()
    {
        if (skipped > 0)
        {
            --skipped;
            return;
        }

        flushText();
        if (stack.empty())
            return;

        // Prepending is one step each: in reverse, they end up in order.
        auto& open = stack.back();
        for (auto child = open.children.rbegin(); child != open.children.rend(); ++child)
            open.element->prependChildElement (child->release());
        stack.pop_back();
    }

    void characters (const XML_Char* s, int length)
    {
        if (stack.empty() || length <= 0 || keep == Keep::rootOnly)
            return;

        // Inside CDATA the framework keeps line ends as written (CR LF
        // stays CR LF); the parser hands over "\n", so take the raw bytes.
        if (inCdata && length == 1 && s[0] == '\n')
        {
            capturingRaw = true;
            XML_DefaultCurrent (parser);
            capturingRaw = false;
            return;
        }

        text.write (s, static_cast<size_t> (length));
    }

    void raw (const XML_Char* s, int length)
    {
        if (capturingRaw && length > 0)
            text.write (s, static_cast<size_t> (length));
    }

    void cdataStart()
    {
        flushText();
        inCdata = true;
    }

    void cdataEnd()
    {
        // A CDATA section is a text element of its own, kept even when blank.
        inCdata = false;
        if (! stack.empty() && keep == Keep::everything)
            addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (takeText())));
        text.reset();
    }

    static TreeBuilder& self (void* data) { return *static_cast<TreeBuilder*> (data); }
    static void XMLCALL onStart (void* d, const XML_Char* n, const XML_Char** a) { self (d).start (n, a); }
    static void XMLCALL onEnd (void* d, const XML_Char*) { self (d).end(); }
    static void XMLCALL onText (void* d, const XML_Char* s, int len) { self (d).characters (s, len); }
    static void XMLCALL onDefault (void* d, const XML_Char* s, int len) { self (d).raw (s, len); }
    static void XMLCALL onCdataStart (void* d) { self (d).cdataStart(); }
    static void XMLCALL onCdataEnd (void* d) { self (d).cdataEnd(); }
    static void XMLCALL onInstruction (void* d, const XML_Char*, const XML_Char*) { self (d).flushText(); }

    // Entities declared in the document's own DTD are expanded (expat
    // limits how far they may grow); nothing outside the text is read.
    static int XMLCALL onExternalEntity (XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char* systemId, const XML_Char*)
    {
        auto& builder = self (XML_GetUserData (p));
        builder.stop ("it refers to an outside entity (\"" + juce::String::fromUTF8 (systemId != nullptr ? systemId : "")
                      + "\"), which is not read");
        return XML_STATUS_OK;
    }

    static void XMLCALL onSkippedEntity (void* d, const XML_Char* name, int)
    {
        self (d).stop ("unknown entity \"&" + juce::String::fromUTF8 (name) + ";\"");
    }

    XML_Parser parser;
    const Keep keep;
    int skipped = 0; // elements inside the root, open, not kept
    std::vector<Open> stack;
    juce::MemoryOutputStream text;
    bool inCdata = false;
    bool capturingRaw = false;
};

ReadResult parseUtf8 (const char* data, std::size_t size, Keep keep)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return tooLarge();

    std::string protectedText;
    if (protectAttributeWhitespace ({ data, size }, protectedText))
    {
        if (protectedText.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
            return tooLarge();
        data = protectedText.data();
        size = protectedText.size();
    }

    // The encoding is fixed: the bytes are UTF-8 whatever the declaration says.
    const auto parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return { nullptr, "out of memory", ReadResult::Problem::unreadable };

    ReadResult result;
    {
        TreeBuilder builder (parser, keep);
        const auto status = XML_Parse (parser, data, static_cast<int> (size), XML_TRUE);

        if (status != XML_STATUS_OK || builder.root == nullptr)
        {
            const auto where = "line " + juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser)))
                               + ", column " + juce::String (static_cast<juce::int64> (XML_GetCurrentColumnNumber (parser) + 1))
                               + ": ";
            const auto code = XML_GetErrorCode (parser);
            result.error = where + (builder.stopReason.isNotEmpty() ? builder.stopReason : code != XML_ERROR_NONE ? juce::String (XML_ErrorString (code))
                                                                                                                  : juce::String ("no element found"));
            result.problem = builder.tooDeep ? ReadResult::Problem::tooDeep : ReadResult::Problem::notXml;
        }
        else
        {
            result.root = std::move (builder.root);
        }
    }
    XML_ParserFree (parser);
    return result;
}
} // namespace

std::optional<juce::MemoryBlock> fromBase64 (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    const auto size = text.substring (0, dot);
    if (dot < 1 || dot > 10 || ! size.containsOnly ("0123456789"))
        return std::nullopt;

    const auto utf8 = size.toStdString();
    std::uint64_t bytes = 0;
    std::from_chars (utf8.data(), utf8.data() + utf8.size(), bytes);
    const auto carried = (static_cast<std::uint64_t> (text.length() - dot - 1) * 6) / 8 + 1;
    if (bytes > carried)
        return std::nullopt;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return std::nullopt;
    return block;
}

juce::ValueTree toValueTree (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return {};

    juce::ValueTree tree (element.getTagName());
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto& value = element.getAttributeValue (i);

        if (name.startsWith ("base64:"))
            if (auto data = fromBase64 (value))
            {
                tree.setProperty (name.substring (7), juce::var (*data), nullptr);
                continue;
            }

        tree.setProperty (name, value, nullptr);
    }

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (toValueTree (*child), nullptr);

    return tree;
}

namespace
{
ReadResult parseText (const juce::String& text, Keep keep)
{
    const auto utf8 = text.toUTF8();
    return parseUtf8 (utf8.getAddress(), utf8.sizeInBytes() - 1, keep);
}
} // namespace

ReadResult parse (const juce::String& text)
{
    return parseText (text, Keep::everything);
}

ReadResult parse (const void* data, std::size_t size, Keep keep)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    {
        if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
            return tooLarge();
        return parseText (juce::String::createStringFromData (data, static_cast<int> (size)), keep);
    }

    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return parseUtf8 (reinterpret_cast<const char*> (bytes + 3), size - 3, keep);

    return parseUtf8 (reinterpret_cast<const char*> (bytes), size, keep);
}

ReadResult parseFile (const juce::File& file, juce::int64 maxBytes, Keep keep)
{
    using Problem = ReadResult::Problem;
    if (! file.existsAsFile())
        return { nullptr, "the file does not exist", Problem::missingFile };

    const auto larger = [maxBytes]
    { return ReadResult { nullptr, "the file is larger than " + zarn::text::sizeText (maxBytes), Problem::tooLarge }; };

    if (file.getSize() > maxBytes)
        return larger();

    // At most one byte more than the limit is read: the file may have grown
    // since its size was taken.
    juce::MemoryBlock block;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return { nullptr, "the file could not be read", Problem::unreadable };
        in.readIntoMemoryBlock (block, maxBytes + 1);
        if (in.getStatus().failed())
            return { nullptr, "the file could not be read", Problem::unreadable };
    }

    if (static_cast<juce::int64> (block.getSize()) > maxBytes)
        return larger();

    return parse (block.getData(), block.getSize(), keep);
}

} // namespace zarn::xml
