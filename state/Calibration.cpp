#include "Calibration.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zarn
{
namespace
{
    using text::leadingWholeNumber;
    using text::trimmedFixed;

    std::array<float, 6> fieldsOf (const Calibration& c)
    {
        return { c.cutoffLowHz, c.cutoffHighHz, c.envLowOct, c.envHighOct, c.accentLowOct, c.accentHighOct };
    }


    const char* const elementName = "KelvaneCalibration";

    // Attribute names in field order; they are also the words of the
    // not-a-number message.
    const std::array<const char*, 6> valueNames { "cutoffLowHz", "cutoffHighHz", "envLowOct", "envHighOct", "accentLowOct", "accentHighOct" };

    std::array<float*, 6> fieldPointers (Calibration& c)
    {
        return { &c.cutoffLowHz, &c.cutoffHighHz, &c.envLowOct, &c.envHighOct, &c.accentLowOct, &c.accentHighOct };
    }

    // What a default calibration file that cannot be used falls back to: the
    // factory row "Kelvane".
    Calibration programDefault()
    {
        return Calibration { 100.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f };
    }

    /** The calibration of a document; `anyVersion` reads a newer version's
        as far as this version's fields go. */
    std::optional<calibration::Named> fromXml (const xml::ReadResult& xml, juce::String& error, bool anyVersion = false)
    {
        using calibration::Named;

        // Compared by hand: the framework's tag test treats a case mismatch
        // as a programming error, and here it is accepted input.
        const auto& root = xml.root;
        if (root == nullptr || ! root->getTagName().equalsIgnoreCase (elementName))
        {
            error = "not a Kelvane calibration (no <KelvaneCalibration>)";
            return std::nullopt;
        }

        const auto version = root->getStringAttribute ("version");
        if (! anyVersion && (! root->hasAttribute ("version") || leadingWholeNumber (version) != 1))
        {
            error = "calibration format version \"" + version + "\" (this version reads 1)";
            return std::nullopt;
        }

        Named named;
        named.name = root->getStringAttribute ("name").trim();
        if (named.name.isEmpty() && ! anyVersion)
        {
            error = "it has no name";
            return std::nullopt;
        }

        const auto fields = fieldPointers (named.calibration);
        for (size_t i = 0; i < fields.size(); ++i)
        {
            const auto valueText = root->getStringAttribute (valueNames[i]).trim();
            if (valueText.isEmpty() || ! valueText.containsOnly ("0123456789.-+eE"))
            {
                error = juce::String (valueNames[i]) + " is \"" + valueText + "\", not a number";
                return std::nullopt;
            }

            // Out of float range is infinite, and then refused as not a
            // number by problem().
            *fields[i] = text::toFloat (text::leadingDouble (valueText));
        }

        if (const auto problem = named.calibration.problem(); problem.isNotEmpty())
        {
            error = problem;
            return std::nullopt;
        }

        return named;
    }

    // A calibration file is a few hundred bytes; anything far larger is not one.
    constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** The file parsed; nothing (and error says why) for one far larger than
        a calibration. */
    std::optional<xml::ReadResult> parseCalibrationFile (const juce::File& file, juce::String& error)
    {
        if (file.getSize() > maxFileBytes)
        {
            error = "not a Kelvane calibration (larger than 1 MB)";
            return std::nullopt;
        }
        return xml::parseFile (file, maxFileBytes);
    }

    std::optional<calibration::Named> fromFile (const juce::File& file, juce::String& error)
    {
        if (const auto xml = parseCalibrationFile (file, error))
            return fromXml (*xml, error);
        return std::nullopt;
    }

    /** The version text of a calibration file a newer version wrote; empty
        for any other file. */
    juce::String newerVersionIn (const xml::ReadResult& xml)
    {
        return folders::newerVersionOf (xml.root.get(), elementName, 1);
    }
} // namespace

namespace calibration
{
    juce::String hz (float x)
    {
        if (x < 999.5f)
        {
            // A value read from a file can lie below what an int holds, where
            // the framework's rounding would show an unrelated number; such a
            // float is a whole number already.
            if (x < -2147483648.0f)
                return trimmedFixed ((double) x, 1) + " Hz";
            return juce::String (juce::roundToInt (x)) + " Hz"; // halves to even, as the rest of the UI shows them
        }

        const float k = x / 1000.0f;
        return trimmedFixed ((double) k, x < 9995.0f ? 2 : 1) + " kHz";
    }

    juce::String oct (float x)
    {
        return trimmedFixed ((double) x, 1);
    }
} // namespace calibration

bool Calibration::operator== (const Calibration& other) const
{
    const auto mine = fieldsOf (*this);
    const auto theirs = fieldsOf (other);

    for (size_t i = 0; i < mine.size(); ++i)
    {
        const float a = mine[i];
        const float b = theirs[i];
        if (std::isnan (a) || std::isnan (b))
            return false;
        if (! (std::abs (a - b) <= 0.001f * std::max (std::abs (b), 1.0f)))
            return false;
    }
    return true;
}

juce::String Calibration::describe() const
{
    using calibration::hz;
    using calibration::oct;
    return "cutoff " + hz (cutoffLowHz) + " - " + hz (cutoffHighHz)
         + ", env mod " + oct (envLowOct) + " - " + oct (envHighOct)
         + " oct, accent " + oct (accentLowOct) + " - " + oct (accentHighOct) + " oct";
}

juce::String Calibration::problem() const
{
    using calibration::hz;
    using calibration::oct;

    for (float v : fieldsOf (*this))
        if (! std::isfinite (v))
            return "a value that is not a number";

    if (cutoffLowHz < 20.0f || cutoffHighHz > 20000.0f)
        return "cutoff outside " + hz (20.0f) + " - " + hz (20000.0f) + " (" + hz (cutoffLowHz) + " - " + hz (cutoffHighHz) + ")";

    if (! (cutoffLowHz < cutoffHighHz))
        return "cutoff low (" + hz (cutoffLowHz) + ") not below high (" + hz (cutoffHighHz) + ")";

    if (envLowOct < 0.0f || envHighOct > 8.0f || envLowOct > envHighOct)
        return "env mod " + oct (envLowOct) + " - " + oct (envHighOct) + " oct (0 to " + oct (8.0f) + ", low not above high)";

    if (accentLowOct < 0.0f || accentHighOct > 4.0f || accentLowOct > accentHighOct)
        return "accent " + oct (accentLowOct) + " - " + oct (accentHighOct) + " oct (0 to " + oct (4.0f) + ", low not above high)";

    return {};
}

namespace calibration
{
    std::vector<Named> factory()
    {
        const auto row = [] (const char* name, Calibration c) { return Named { name, c, {}, true }; };
        return {
            row ("Kelvane", programDefault()),
            row ("TB-303", Calibration { 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }),
            row ("TD-3", Calibration { 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }),
            row ("TB-03", Calibration { 250.0f, 2500.0f, 0.5f, 3.0f, 0.0f, 2.0f }),
            row ("TD-3-MO / Devil Fish", Calibration { 125.0f, 5000.0f, 0.0f, 6.0f, 0.0f, 2.0f }),
            row ("Kelvane wide (before 1.1.0)", Calibration { 30.0f, 12000.0f, 0.0f, 5.0f, 0.0f, 2.0f }),
        };
    }

    juce::File folder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile ("Kelvane")
            .getChildFile ("Presets")
            .getChildFile ("Calibration");
    }

    std::optional<Named> fromXmlText (const juce::String& text, juce::String& error)
    {
        return fromXml (xml::parse (text), error);
    }

    std::vector<Named> user()
    {
        std::vector<Named> list;

        const auto dir = folder();
        if (! dir.isDirectory())
            return list;

        for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*.klvncal"))
        {
            juce::String error;
            if (auto named = fromFile (file, error))
            {
                named->file = file;
                named->factory = false;
                list.push_back (std::move (*named));
            }
            else
            {
                logging::compose ("Calibration preset " + file.getFullPathName() + " left out: " + error);
            }
        }

        for (const auto& name : folders::namesNotText (dir, ".klvncal"))
            logging::compose ("Calibration preset " + dir.getChildFile (name).getFullPathName() + " left out: its name is not UTF-8 text");

        // Names that compare equal may come in any order; a stable sort keeps
        // even an inconsistent comparison from reaching outside the list.
        std::stable_sort (list.begin(), list.end(), [] (const Named& a, const Named& b)
                          { return a.name.compareNatural (b.name, false) < 0; });
        return list;
    }

    folders::SavePlace savePlace (const juce::String& name)
    {
        std::vector<folders::NamedFile> listed;
        for (const auto& mine : user())
            listed.push_back ({ mine.name, mine.file });

        // A newer version's calibrations are not listed (this version does
        // not read them), but each holds its name all the same: a save of
        // that name goes beside it, and the user is asked first.
        const auto dir = folder();
        if (dir.isDirectory())
            for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*.klvncal"))
            {
                juce::String unread;
                if (const auto xml = parseCalibrationFile (file, unread); xml.has_value() && newerVersionIn (*xml).isNotEmpty())
                {
                    const auto held = xml->root->getStringAttribute ("name").trim();
                    listed.push_back ({ held.isNotEmpty() ? held : folders::nameOfFileStem (file.getFileNameWithoutExtension()), file });
                }
            }

        return folders::savePlace (dir, name, ".klvncal", listed, [] (const juce::File& file)
                                   { return folders::newerVersionOfFile (file, elementName, 1, maxFileBytes); });
    }

    juce::String nameOf (const Calibration& c)
    {
        for (const auto& row : factory())
            if (row.calibration == c)
                return row.name;

        for (const auto& mine : user())
            if (mine.calibration == c)
                return mine.name;

        return {};
    }

    /** The calibration file's text, or nothing (and error says why) where
        it must not be written: over a newer version's file, which that
        version would lose and this one cannot say what else it held, or a
        file the reader would refuse for its size. */
    static std::optional<juce::String> documentFor (const juce::String& name, const Calibration& c, const juce::File& file, juce::String& error)
    {
        if (const auto newer = folders::newerVersionOfFile (file, elementName, 1, maxFileBytes); newer.isNotEmpty())
        {
            error = file.getFullPathName() + " was saved by a newer Kelvane (calibration format version \"" + newer
                    + "\"; this version reads 1), so this version does not write over it";
            return std::nullopt;
        }

        juce::XmlElement element (elementName);
        element.setAttribute ("version", 1);
        element.setAttribute ("name", name);

        const auto values = fieldsOf (c);
        for (size_t i = 0; i < values.size(); ++i)
            element.setAttribute (valueNames[i], trimmedFixed ((double) values[i], 4));

        const auto document = xml::toDocument (element);
        if (const auto bytes = (juce::int64) document.getNumBytesAsUTF8(); bytes > maxFileBytes)
        {
            error = "the file would be larger than any calibration can be (" + text::sizeText (bytes) + "; the limit is "
                    + text::sizeText (maxFileBytes) + "); a shorter name fits";
            return std::nullopt;
        }
        return document;
    }

    bool save (const juce::String& name, const Calibration& c, const juce::File& file, juce::String& error)
    {
        const auto document = documentFor (name, c, file, error);
        if (! document.has_value())
            return false;

        if (file != juce::File())
            if (const auto problem = folders::makeFolder (file.getParentDirectory()); problem.isNotEmpty())
            {
                error = problem;
                return false;
            }

        if (! folders::replaceWithText (file, *document))
        {
            error = "could not write " + file.getFullPathName();
            return false;
        }

        logging::compose ("Calibration saved: " + file.getFullPathName() + " (" + c.describe() + ")");
        return true;
    }

    bool saveDefault (const Calibration& c, const juce::File& file, juce::String& error)
    {
        const auto document = documentFor ("Default", c, file, error);
        if (! document.has_value())
            return false;

        if (! folders::saveOwnFile ({ file, "the default calibration", "new instances start with the default calibration saved before" }, *document))
        {
            error = "could not write " + file.getFullPathName();
            return false;
        }

        logging::compose ("Calibration saved: " + file.getFullPathName() + " (" + c.describe() + ")");
        return true;
    }

    DefaultRead readDefault (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile())
            return { programDefault(), {} };

        juce::String error;
        if (const auto xml = parseCalibrationFile (file, error))
        {
            if (const auto newer = newerVersionIn (*xml); newer.isNotEmpty())
            {
                // Another version's file, whole: it stays where it is, and
                // what this version can read of it is used.
                const auto named = fromXml (*xml, error, true);
                const auto used = named.has_value() ? named->calibration : programDefault();
                const auto line = "Kelvane's default calibration " + file.getFullPathName() + " was saved by a newer Kelvane (calibration format version \"" + newer
                                  + "\"; this version reads 1). This version uses "
                                  + (named.has_value() ? "the values it holds (" + used.describe() + ")"
                                                       : "its own default calibration (" + used.describe() + "), as it cannot read that file's values (" + error + ")")
                                  + " and leaves the file as it is: a calibration you make the default here is not saved over it.";
                logging::compose (line);
                return { used, line };
            }
            if (const auto named = fromXml (*xml, error))
                return { named->calibration, {} };
        }

        logging::compose ("Default calibration " + file.getFullPathName() + " not used (" + error + "): Kelvane's default instead");
        (void) folders::keepUnreadFile (file, "the default calibration", error, "it uses its own default calibration until you save one");
        return { programDefault(), {} };
    }

    Calibration loadDefault (const juce::File& file)
    {
        return readDefault (file).calibration;
    }
} // namespace calibration

} // namespace zarn
