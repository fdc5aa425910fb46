#include "core/files/XmlReader.h"

#include <expat.h>

#include <limits>
#include <vector>

namespace zarn::xml
{
namespace
{
    /** Builds the element tree from expat's callbacks. Text is gathered until
        the next element boundary so that text broken by a comment becomes one
        text element, as the framework's parser makes it. */
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (XML_Parser p) : parser (p)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, onStart, onEnd);
            XML_SetCharacterDataHandler (parser, onText);
            XML_SetCdataSectionHandler (parser, onCdataStart, onCdataEnd);
            XML_SetProcessingInstructionHandler (parser, onInstruction);
            XML_SetEntityDeclHandler (parser, onEntityDecl);
            XML_SetSkippedEntityHandler (parser, onSkippedEntity);
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
        }

        std::unique_ptr<juce::XmlElement> root;
        juce::String stopReason;

    private:
        void stop (const juce::String& reason)
        {
            if (stopReason.isEmpty())
                stopReason = reason;
            XML_StopParser (parser, XML_FALSE);
        }

        void flushText()
        {
            if (! stack.empty() && text.getDataSize() > 0)
            {
                const auto content = juce::String::fromUTF8 (static_cast<const char*> (text.getData()),
                                                             static_cast<int> (text.getDataSize()));
                if (! content.containsOnly (" \t\r\n"))
                    stack.back()->addChildElement (juce::XmlElement::createTextElement (content));
            }
            text.reset();
        }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if (static_cast<int> (stack.size()) >= maxDepth)
            {
                stop ("elements are nested more than " + juce::String (maxDepth) + " deep");
                return;
            }

            flushText();
            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            for (auto a = attributes; a != nullptr && a[0] != nullptr; a += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

            auto* raw = element.get();
            if (stack.empty())
                root = std::move (element);
            else
                stack.back()->addChildElement (element.release());
            stack.push_back (raw);
        }

        void end()
        {
            flushText();
            if (! stack.empty())
                stack.pop_back();
        }

        void characters (const XML_Char* s, int length)
        {
            if (! stack.empty() && length > 0)
                text.write (s, static_cast<size_t> (length));
        }

        void cdataStart()
        {
            flushText();
        }

        void cdataEnd()
        {
            // A CDATA section is a text element of its own, kept even when blank.
            if (! stack.empty())
                stack.back()->addChildElement (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (static_cast<const char*> (text.getData()),
                                            static_cast<int> (text.getDataSize()))));
            text.reset();
        }

        static TreeBuilder& self (void* data) { return *static_cast<TreeBuilder*> (data); }
        static void XMLCALL onStart (void* d, const XML_Char* n, const XML_Char** a) { self (d).start (n, a); }
        static void XMLCALL onEnd (void* d, const XML_Char*) { self (d).end(); }
        static void XMLCALL onText (void* d, const XML_Char* s, int len) { self (d).characters (s, len); }
        static void XMLCALL onCdataStart (void* d) { self (d).cdataStart(); }
        static void XMLCALL onCdataEnd (void* d) { self (d).cdataEnd(); }
        static void XMLCALL onInstruction (void* d, const XML_Char*, const XML_Char*) { self (d).flushText(); }

        static void XMLCALL onEntityDecl (void* d, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            self (d).stop ("it declares entities, which are not accepted");
        }

        static void XMLCALL onSkippedEntity (void* d, const XML_Char* name, int)
        {
            self (d).stop ("unknown entity \"&" + juce::String::fromUTF8 (name) + ";\"");
        }

        XML_Parser parser;
        std::vector<juce::XmlElement*> stack;
        juce::MemoryOutputStream text;
    };

    ReadResult parseUtf8 (const char* data, std::size_t size)
    {
        if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
            return { nullptr, "the document is too large" };

        // The encoding is fixed: the bytes are UTF-8 whatever the declaration says.
        const auto parser = XML_ParserCreate ("UTF-8");
        if (parser == nullptr)
            return { nullptr, "out of memory" };

        ReadResult result;
        {
            TreeBuilder builder (parser);
            const auto status = XML_Parse (parser, data, static_cast<int> (size), XML_TRUE);

            if (status != XML_STATUS_OK || builder.root == nullptr)
            {
                const auto where = "line " + juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser)))
                                   + ", column " + juce::String (static_cast<juce::int64> (XML_GetCurrentColumnNumber (parser) + 1))
                                   + ": ";
                const auto code = XML_GetErrorCode (parser);
                result.error = where + (builder.stopReason.isNotEmpty() ? builder.stopReason
                                        : code != XML_ERROR_NONE  ? juce::String (XML_ErrorString (code))
                                                                  : juce::String ("no element found"));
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

ReadResult parse (const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return parseUtf8 (utf8.getAddress(), utf8.sizeInBytes() - 1);
}

ReadResult parse (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
    {
        if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
            return { nullptr, "the document is too large" };
        return parse (juce::String::createStringFromData (data, static_cast<int> (size)));
    }

    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return parseUtf8 (reinterpret_cast<const char*> (bytes + 3), size - 3);

    return parseUtf8 (reinterpret_cast<const char*> (bytes), size);
}

ReadResult parseFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! file.existsAsFile())
        return { nullptr, "the file does not exist" };

    if (file.getSize() > maxBytes)
        return { nullptr, "the file is larger than " + juce::String (maxBytes) + " bytes" };

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return { nullptr, "the file could not be read" };

    // The file may have grown between the size check and the read.
    if (static_cast<juce::int64> (block.getSize()) > maxBytes)
        return { nullptr, "the file is larger than " + juce::String (maxBytes) + " bytes" };

    return parse (block.getData(), block.getSize());
}

} // namespace zarn::xml
