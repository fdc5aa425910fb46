#include "state/SettingsFile.h"

#include "core/files/XmlReader.h"
#include "state/Log.h"

#include <optional>
#include <vector>

namespace zarn::folders
{
namespace
{
const juce::String fileTag ("PROPERTIES");
const juce::String valueTag ("VALUE");
const juce::Identifier nameAttribute ("name");
const juce::Identifier valueAttribute ("val");

std::unique_ptr<juce::XmlElement> valueAsXml (const juce::String& value)
{
    return xml::parse (value).root;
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
    : juce::PropertySet (o.ignoreCaseOfKeyNames), file (f), options (o)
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
        return loadedOk = true;

    const auto read = xml::parseFile (file, maxFileBytes);
    // Tag names are compared as the framework does, ignoring case (but
    // without its assertion, as this is outside input).
    if (read.root == nullptr || ! read.root->getTagName().equalsIgnoreCase (fileTag))
    {
        logging::compose ("Settings: " + file.getFullPathName() + " could not be read ("
                          + (read.error.isNotEmpty() ? read.error : "no <" + fileTag + ">") + ")");
        return loadedOk = false;
    }

    const juce::ScopedLock sl (getLock());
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
                continue;
            }
        }

        getAllProperties().set (name, value);
    }
    return loadedOk = true;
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

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();

    if (options.doNotSave || file == juce::File() || file.isDirectory() || file.getParentDirectory().createDirectory().failed())
        return false;

    const auto doc = toXml (getAllProperties());

    const ProcessLock processLock (options.processLock);
    if (processLock.failed())
        return false;

    if (! doc->writeTo (file, {}))
        return false;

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
