#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zarn::folders
{
/** A settings file: the framework's PropertiesFile in everything but how
    the file is read and how a value is told to be XML.

    The framework's class parses its file, and on every save each value, with
    its own XML parser, which can loop for ever or read past its text on a
    damaged document. This one reads through zarn::xml and writes the
    framework's layout through the program's XML writer (so a character XML
    cannot carry is written as U+FFFD, where the framework's writer makes the
    whole file unreadable): "PROPERTIES" with one "VALUE" child per key
    in order, its "name", then the value as a child element when it is a
    well-formed XML document, else as the attribute "val". One exception: a
    document with a carriage return in a text is written as the attribute
    too, as the framework's way would turn it into a line feed; whatever is
    read is so saved as it was read. The framework
    reads a value with its own XML parser when asked for it as XML
    (PropertySet::getXmlValue, which its standalone window calls): so a value
    stored as an attribute that is XML all the same reads back in the
    framework's one-line layout, as a child element would, and one that
    begins with "<" but is not well-formed XML is left out (and logged).
    Such a value made by the framework's writer (the standalone window's
    audio setup) may hold a reference to a character XML cannot carry, such
    as a control character in a device name: that reference is taken as
    U+FFFD, as the program's writer writes the character; so is one in a
    value the framework wrote as a child element (files written before the
    program had its own writer), which would otherwise make the whole file
    unreadable.

    Options: the key case, the save delay (above 0 a timer, 0 at once,
    below 0 only when asked), doNotSave and processLock are honoured as the
    framework does; the file is always XML (storeAsXML). Same threading as
    the framework's class: guarded by the property set's lock, the timer and
    change messages on the message thread. */
class SettingsFile final : public juce::PropertySet,
                           public juce::ChangeBroadcaster,
                           private juce::Timer
{
public:
    /** Files above this many bytes are not read. */
    static constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

    /** Opens `file` and reads it at once. */
    SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);

    /** Opens the options' default file. */
    explicit SettingsFile (const juce::PropertiesFile::Options& options);

    /** Saves a change that is not saved yet. */
    ~SettingsFile() override;

    /** Whether the last read succeeded; a missing file reads as empty. */
    [[nodiscard]] bool isValidFile() const noexcept { return loadedOk; }

    /** Reads the file again, setting every key it holds (keys it lacks keep
        their values in memory). False when it could not be read: the values
        then stay as they were, and the file is moved aside (keepAside) and
        noted for the user (noteKeptFile), so that no save writes over it. A
        file that could not be moved is not written over by save(). A file
        that reads but with a value left out (damaged XML) is kept aside the
        same way, and what read is written in its place at once. */
    bool reload();

    /** Writes every value now (folders::saveOwnFile: the user is told once
        when the file cannot be written); false when the file could not be
        written, or when its text would be larger than maxFileBytes (the file
        then keeps what it held). */
    bool save();

    /** Writes when a change is not saved yet. */
    bool saveIfNeeded();

    [[nodiscard]] bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool needsToBeSaved);

    [[nodiscard]] const juce::File& getFile() const noexcept { return file; }

    /** What is not kept while the file cannot be read nor moved aside (as
        folders::keepUnreadFile words it): nothing is saved in its place,
        and for the application's own file that is its session. */
    [[nodiscard]] juce::String notKeptWhileUnread() const;
    /** What is not kept while the file cannot be written (as
        folders::saveOwnFile words it). */
    [[nodiscard]] juce::String notKeptWhileUnsaved() const;

    /** The values as the file held them when it was last read or written:
        what differs from them in memory while needsToBeSaved() is a change
        not saved yet. */
    [[nodiscard]] const juce::StringPairArray& valuesOnDisk() const noexcept { return onDisk; }
    [[nodiscard]] const juce::PropertiesFile::Options& getOptions() const noexcept { return options; }

    /** The document a save writes for these values. */
    [[nodiscard]] static std::unique_ptr<juce::XmlElement> toXml (const juce::StringPairArray& values);

    /** The text a save writes for these values: toXml through the program's
        XML writer, so a character XML cannot carry reads back as U+FFFD
        (zarn::xml::writable) and every other value as it was. */
    [[nodiscard]] static juce::String toText (const juce::StringPairArray& values);

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
    void keepUnread (const juce::String& why);

    const juce::File file;
    const juce::PropertiesFile::Options options;
    bool loadedOk = false;
    bool needsWriting = false;
    bool unreadInPlace = false; ///< the last read failed and the file could not be moved aside
    juce::StringPairArray onDisk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

} // namespace zarn::folders
