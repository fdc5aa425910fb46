#include "state/SettingsFile.h"

#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/Log.h"

#include <optional>
#include <string>
#include <vector>

namespace zarn::folders
{
namespace
{
const juce::String fileTag ("PROPERTIES");
const juce::String valueTag ("VALUE");
const juce::Identifier nameAttribute ("name");
const juce::Identifier valueAttribute ("val");

/** The text with every character reference to a character XML cannot
    carry ("&#27;", "&#xFFFE;") written "&#65533;", as the program's writer
    writes such a character. The framework's writer makes such references:
    its standalone window stores the audio setup with it
    (PropertySet::setValue with an element), device names and all. */
std::string withWritableReferences (const std::string& utf8)
{
    std::string out;
    std::size_t copied = 0;
    for (auto at = utf8.find ("&#"); at != std::string::npos; at = utf8.find ("&#", at + 2))
    {
        const bool hex = at + 2 < utf8.size() && utf8[at + 2] == 'x';
        const auto digits = at + (hex ? 3 : 2);
        const auto end = utf8.find (';', digits);
        if (end == std::string::npos || end == digits || end - digits > 8)
            continue;

        const auto number = utf8.substr (digits, end - digits);
        if (number.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            continue;

        if (xml::isWritable ((juce::juce_wchar) std::stoul (number, nullptr, hex ? 16 : 10)))
            continue;

        out.append (utf8, copied, at - copied);
        out += "&#65533;";
        copied = end + 1;
    }

    if (copied == 0)
        return utf8;
    out.append (utf8, copied);
    return out;
}

juce::String withWritableReferences (const juce::String& text)
{
    const auto out = withWritableReferences (text.toStdString());
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

/** Reads the file as the framework's own writer left it, when the program's
    reader refused it: that writer puts an XML value in the file as a child
    element, where a character XML cannot carry (a control character in a
    device or scale name) is a reference such as "&#27;", which makes the
    whole document unreadable. Such references read as U+FFFD, as in a value
    held as text. */
xml::ReadResult readOldForm (const juce::File& file, xml::ReadResult refused)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || (juce::int64) block.getSize() > SettingsFile::maxFileBytes)
        return refused;

    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const auto mapped = withWritableReferences (bytes);
    if (mapped == bytes)
        return refused;

    auto read = xml::parse (mapped.data(), mapped.size());
    return read.root != nullptr ? std::move (read) : std::move (refused);
}

std::unique_ptr<juce::XmlElement> valueAsXml (const juce::String& value)
{
    if (auto root = xml::parse (value).root)
        return root;
    return value.contains ("&#") ? xml::parse (withWritableReferences (value)).root : nullptr;
}

juce::String oneLine (const juce::XmlElement& element)
{
    return xml::toSingleLine (element);
}

/** Enters the options' process lock for the life of this object, as the
    framework's class does around reading and writing. */
class ProcessLock
{
public:
    explicit ProcessLock (juce::InterProcessLock* lock)
    {
        if (lock != nullptr)
            scoped.emplace (*lock);
    }

    [[nodiscard]] bool failed() const { return scoped.has_value() && ! scoped->isLocked(); }

private:
    std::optional<juce::InterProcessLock::ScopedLockType> scoped;
};
} // namespace

SettingsFile::SettingsFile (const juce::File& f, const juce::PropertiesFile::Options& o)
    : juce::PropertySet (o.ignoreCaseOfKeyNames), file (f), options (o), onDisk (o.ignoreCaseOfKeyNames)
{
    reload();
}

SettingsFile::SettingsFile (const juce::PropertiesFile::Options& o)
    : SettingsFile (o.getDefaultFile(), o)
{
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

bool SettingsFile::reload()
{
    const ProcessLock processLock (options.processLock);
    if (processLock.failed())
        return false;

    if (! file.exists())
    {
        onDisk.clear();
        return loadedOk = true;
    }

    auto read = xml::parseFile (file, maxFileBytes);
    if (read.problem == xml::ReadResult::Problem::notXml)
        read = readOldForm (file, std::move (read));

    // Tag names are compared as the framework does, ignoring case (but
    // without its assertion, as this is outside input).
    if (read.root == nullptr || ! read.root->getTagName().equalsIgnoreCase (fileTag))
    {
        keepUnread (read.error.isNotEmpty() ? read.error : "no <" + fileTag + ">");
        return loadedOk = false;
    }

    const juce::ScopedLock sl (getLock());
    unreadInPlace = false;
    onDisk.clear();
    juce::StringArray leftOut;
    for (auto* e : read.root->getChildIterator())
    {
        if (! e->getTagName().equalsIgnoreCase (valueTag))
            continue;

        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        auto value = e->getFirstChildElement() != nullptr ? oneLine (*e->getFirstChildElement())
                                                          : e->getStringAttribute (valueAttribute);
        if (e->getFirstChildElement() == nullptr && value.trimStart().startsWithChar ('<'))
        {
            // The framework reads such a value with its own parser when asked
            // for it as XML (the standalone window's "audioSetup"): it gets
            // XML as its own writer makes it, or nothing.
            if (const auto asXml = valueAsXml (value))
            {
                value = oneLine (*asXml);
            }
            else
            {
                logging::compose ("Settings: \"" + name + "\" in " + file.getFullPathName() + " is damaged XML; left out");
                leftOut.add ("\"" + name + "\" is damaged XML");
                continue;
            }
        }

        getAllProperties().set (name, value);
        onDisk.set (name, value);
    }

    // What was left out would be gone with the next save: the file as it
    // is goes aside first, and what did read takes its place at once, so
    // that another instance never finds the file missing.
    if (! leftOut.isEmpty())
    {
        const auto kept = keepUnreadFile (file, "all of its settings file", leftOut.joinIntoString ("; "), "it goes on without that", notKeptWhileUnread());
        unreadInPlace = kept == Kept::inPlace;
        if (kept == Kept::aside)
            save();
    }

    return loadedOk = true;
}

void SettingsFile::keepUnread (const juce::String& why)
{
    // Whatever the reason, what the file held is not written over: it is
    // moved aside before anything can be saved in its place.
    unreadInPlace = keepUnreadFile (file, "its settings file", why, "it goes on without what that file held", notKeptWhileUnread()) == Kept::inPlace;
}

juce::String SettingsFile::notKeptWhileUnsaved() const
{
    if (options.applicationName == "Standalone")
        return "the session, the window's place and the audio setup are not kept when Kelvane closes";
    return "settings you change here are kept only until Kelvane closes";
}

juce::String SettingsFile::notKeptWhileUnread() const
{
    // The standalone window keeps the session in its settings file.
    if (options.applicationName == "Standalone")
        return "nothing is saved in its place: the session, the window's place and the audio setup are not kept when Kelvane closes";
    return "nothing is saved in its place: settings you change are not kept";
}

namespace
{
/** Whether a text of the element holds a carriage return: the framework's
    writer puts it in the file as it stands, and every XML parser reads that
    back as a line feed. */
bool textHoldsCarriageReturn (const juce::XmlElement& e)
{
    if (e.isTextElement())
        return e.getText().containsChar ('\r');
    for (const auto* child : e.getChildIterator())
        if (textHoldsCarriageReturn (*child))
            return true;
    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> SettingsFile::toXml (const juce::StringPairArray& values)
{
    // Children are linked in at the end: the framework's element appends one
    // by walking the ones before it.
    std::vector<std::unique_ptr<juce::XmlElement>> elements;
    elements.reserve ((size_t) values.size());
    for (int i = 0; i < values.size(); ++i)
    {
        auto e = std::make_unique<juce::XmlElement> (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // A value whose XML has a carriage return in a text stays an
        // attribute, whose escaping keeps it, so that it reads back the same.
        auto child = valueAsXml (values.getAllValues()[i]);
        if (child != nullptr && ! textHoldsCarriageReturn (*child))
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, values.getAllValues()[i]);
        elements.push_back (std::move (e));
    }

    auto doc = std::make_unique<juce::XmlElement> (fileTag);
    for (auto e = elements.rbegin(); e != elements.rend(); ++e)
        doc->prependChildElement (e->release());
    return doc;
}

juce::String SettingsFile::toText (const juce::StringPairArray& values)
{
    return xml::toDocument (*toXml (values));
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();

    if (options.doNotSave || file == juce::File() || file.isDirectory())
        return false;

    // A file that did not read and could not be moved aside is never written over.
    if (unreadInPlace && file.existsAsFile())
        return false;

    // A text the reader would refuse for its size is not written: the file
    // keeps what it held.
    const auto text = toText (getAllProperties()).toStdString();
    if ((juce::int64) text.size() > maxFileBytes)
    {
        logging::compose ("Settings: " + file.getFullPathName() + " not saved (" + juce::String ((juce::int64) text.size())
                          + " bytes; a settings file is read up to " + juce::String (maxFileBytes) + ")");
        return false;
    }

    const ProcessLock processLock (options.processLock);
    if (processLock.failed())
        return false;

    if (! saveOwnFile ({ file, "its settings file", notKeptWhileUnsaved() }, text.data(), text.size()))
        return false;

    onDisk = getAllProperties();
    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

void SettingsFile::setNeedsToBeSaved (bool needsToBeSaved)
{
    const juce::ScopedLock sl (getLock());
    needsWriting = needsToBeSaved;
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    needsWriting = true;

    if (options.millisecondsBeforeSaving > 0)
        startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

} // namespace zarn::folders
