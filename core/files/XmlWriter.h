#pragma once

// The one way the program turns XML into text: every file, setting and saved
// state it writes as XML is written here, so that the program's own reader
// (XmlReader.h) reads back whatever a text held, typed, pasted, or named by a
// device or a file.
//
// XML 1.0 has no way to carry some characters at all, not even as character
// references: the control characters below U+0020 but tab, line feed and
// carriage return, the surrogate halves U+D800 to U+DFFF, U+FFFE and U+FFFF
// (a text decoded from bytes that are not UTF-8 holds such characters too).
// The framework's writer puts them in as references ("&#27;"), which every
// XML reader refuses, and with them the whole document. Here each becomes
// U+FFFD, the replacement character, in attribute values and texts alike;
// every other character is written as the framework writes it, so a document
// without such characters reads the same bytes as before.
//
// Pure functions: safe on any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace zarn::xml
{
/** Whether XML 1.0 lets the character stand in a document. */
[[nodiscard]] bool isWritable (juce::juce_wchar c) noexcept;

/** The text as a writer below puts it out and the reader gives it back: each
    character isWritable refuses becomes U+FFFD. */
[[nodiscard]] juce::String writable (const juce::String& text);

/** How a whole document is laid out. */
enum class Layout
{
    lines, ///< as XmlElement::toString(): one element a line, indented by two spaces, CR LF line ends
    oneLine ///< as toString (TextFormat().singleLine()): the declaration, a space, the element on one line
};

/** A whole document: the declaration <?xml version="1.0" encoding="UTF-8"?>,
    then the element in the layout asked for. */
[[nodiscard]] juce::String toDocument (const juce::XmlElement& element, Layout layout = Layout::lines);

/** The document of a value tree (ValueTree::createXml, then toDocument). */
[[nodiscard]] juce::String toDocument (const juce::ValueTree& tree, Layout layout = Layout::lines);

/** The element alone in the framework's one-line layout, as
    toString (TextFormat().singleLine().withoutHeader()) gives it. The
    framework's writer dereferences a null line end (undefined behaviour, a
    crash in practice) when an element that follows text holds children or a
    long attribute list; this one does not. And a carriage return in text is
    written "&#13;": written as it stands, as the framework writes it, any XML
    parser reads it back as a line feed. So parse (toSingleLine (e)) gives e
    again, with writable texts. */
[[nodiscard]] juce::String toSingleLine (const juce::XmlElement& element);

} // namespace zarn::xml
