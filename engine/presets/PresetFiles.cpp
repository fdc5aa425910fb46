/*
 * Reads, checks, lists and writes the user's preset files, XML documents kept in one folder per
 * kind. Listing goes through scanFolder, which looks only at the root element, so a listed user
 * preset has a name and a file but no values yet. Loading goes through fromFile or fromXmlText to
 * fromDocument, which checks the rest and returns a whole preset or an error text. Saving runs the
 * other way: toXmlText builds the document and save puts it on disk, then raises a counter that
 * tells others the folder may have changed.
 */
#include "engine/presets/PresetFiles.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "engine/ParamIds.h"
#include "engine/presets/FactoryPresets.h"
#include "state/AppFolders.h"
#include "state/Log.h"
#include "state/NamedFiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zarn::presets
{
namespace
{
const char* const fileSuffix = ".klvnpreset";

// Both tests name the kinds to leave out, so a kind outside the enum counts as the all kind, as it
// does in parameterIds.
bool carriesFilterModel (Kind kind) { return kind != Kind::effects && kind != Kind::board; }
bool carriesDistortionModel (Kind kind) { return kind != Kind::synth && kind != Kind::board; }

std::optional<Kind> kindOfWord (const juce::String& word)
{
    // Trying kindWord on each kind keeps the words in one place. A new kind has to join this list,
    // or its files are refused. The match is case-sensitive: "Synth" is no kind.
    for (auto kind : { Kind::synth, Kind::effects, Kind::all, Kind::board })
        if (word == kindWord (kind))
            return kind;
    return std::nullopt;
}

bool hasPair (const std::vector<Pair>& values, const char* id)
{
    return std::any_of (values.begin(), values.end(), [id] (const Pair& p)
                        { return p.first == id; });
}

// The check of one value that names no parameter: the model switches take
// only their own values; any other id is kept as it is. Empty when fine.
juce::String modelSwitchProblem (const juce::String& id, float value, const juce::String& valueText)
{
    const auto start = "\"" + id + "\" is " + valueText + ", should be ";

    // Exact comparison works here because small whole numbers have an exact float: "1" and "1.0"
    // pass, "0.5" does not.
    if (id == filter303Id || id == distortion303Id)
        return value == 0.0f || value == 1.0f ? juce::String() : start + "0 (classic) or 1 (303)";

    if (id == filter303VersionId)
        return value == 1.0f || value == 2.0f || value == 3.0f || value == 4.0f ? juce::String() : start + "1, 2, 3 or 4 (which 303 filter)";

    if (id == distortionVoicingId)
        return value == 1.0f || value == 2.0f ? juce::String() : start + "1 (1.1.0's distortion) or 2 (highs into the clipper)";

    return {};
}

// The value of one <Param>, or a problem.
juce::String readParam (const juce::XmlElement& param,
                        const juce::AudioProcessorValueTreeState& parameters,
                        std::vector<Pair>& values)
{
    const auto id = param.getStringAttribute ("id");
    const auto valueText = param.getStringAttribute ("value").trim();
    const auto notANumber = "parameter \"" + id + "\" has value \"" + valueText + "\", which is not a number";

    // The character test keeps out texts a number reader might take, such as "nan", "inf" or
    // "0x10". An empty text has no wrong character, so it needs its own test.
    if (valueText.isEmpty() || ! valueText.containsOnly ("0123456789.-+eE"))
        return notANumber;

    // Only a whole, finite number that a float can hold: "1.2.3", "." and
    // "1e39" are refused rather than read as a part or an infinity.
    const auto number = text::readNumber (valueText);
    if (! number.has_value() || ! std::isfinite ((float) *number))
        return notANumber;

    const auto value = (float) *number;

    if (const auto* parameter = parameters.getParameter (id))
    {
        const auto& range = parameter->getNormalisableRange();
        // Absolute, in the parameter's own unit, so a decimal text rounded just past an end still
        // loads. With a range of 0 to 1, 1.00005 passes and 1.001 is refused. A value within the
        // slack is kept as it is, not pulled back to the end.
        constexpr double slack = 0.0001;
        if ((double) value < (double) range.start - slack || (double) value > (double) range.end + slack)
            return "parameter \"" + id + "\" is " + valueText + ", outside "
                   + text::sixDigits ((double) range.start) + " to " + text::sixDigits ((double) range.end);
    }
    else if (const auto problem = modelSwitchProblem (id, value, valueText); problem.isNotEmpty())
    {
        return problem;
    }

    values.emplace_back (id, value);
    return {};
}

} // namespace

// These words are the file format's kind attribute: change one and files already saved with it no
// longer match.
juce::String kindWord (Kind kind)
{
    switch (kind)
    {
        case Kind::synth:
            return "synth";
        case Kind::effects:
            return "effects";
        case Kind::board:
            return "board";
        case Kind::all:
        default:
            return "all";
    }
}

juce::File folder (Kind kind)
{
    const auto word = kind == Kind::synth     ? "Synth"
                      : kind == Kind::effects ? "Effects"
                      : kind == Kind::board   ? "Pedalboard"
                                              : "All";
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Kelvane")
        .getChildFile ("Presets")
        .getChildFile (word);
}

// Each file found ends up as a preset or as a line in leftOut. A missing folder gives an empty
// result, not an error.
FolderScan scanFolder (const juce::File& dir, Kind kind)
{
    FolderScan scan;
    if (! dir.isDirectory())
        return scan;

    const auto word = kindWord (kind);
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileSuffix))
    {
        // The whole file must read, but only its root is looked at.
        const auto read = xml::parseFile (file, maxFileBytes, xml::Keep::rootOnly);
        const auto* root = read.root.get();

        // A file too large to read is listed under its file's name, as a file
        // of a newer version is: picking it says why it does not load.
        if (read.problem == xml::ReadResult::Problem::tooLarge)
        {
            Preset preset;
            preset.name = folders::nameOfFileStem (file.getFileNameWithoutExtension());
            preset.kind = kind;
            preset.file = file;
            scan.presets.push_back (std::move (preset));
            continue;
        }

        if (read.problem == xml::ReadResult::Problem::unreadable)
        {
            scan.leftOut.add ("Presets: " + file.getFullPathName() + " could not be read; left out");
            continue;
        }

        // The framework's tag test treats a case mismatch as a programming
        // error; here it is accepted input, so the names are compared by hand.
        if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag.toString())
            || root->getStringAttribute ("kind") != word)
        {
            scan.leftOut.add ("Presets: " + file.getFullPathName() + " is not a " + word + " preset; left out");
            continue;
        }

        // The values stay empty and the version is not checked here; fromFile reads the one and
        // checks the other.
        Preset preset;
        preset.name = root->hasAttribute ("name") ? root->getStringAttribute ("name") : folders::nameOfFileStem (file.getFileNameWithoutExtension());
        preset.kind = kind;
        preset.file = file;
        scan.presets.push_back (std::move (preset));
    }

    for (const auto& name : folders::namesNotText (dir, fileSuffix))
        scan.leftOut.add ("Presets: " + dir.getChildFile (name).getFullPathName() + " has a name that is not UTF-8 text; left out");

    // Equal names may come in any order; a stable sort keeps even an
    // inconsistent comparison from reaching outside the list.
    std::stable_sort (scan.presets.begin(), scan.presets.end(), [] (const Preset& a, const Preset& b)
                      { return a.name.compareNatural (b.name, false) < 0; });
    // The list is now in natural order without regard to case: "Acid 2" stands before "Acid 10",
    // where plain text order would put the 10 first.
    return scan;
}

std::vector<Preset> userPresets (Kind kind)
{
    // Logging here rather than in scanFolder keeps the scan in savePlace from logging the same
    // lines again.
    auto scan = scanFolder (folder (kind), kind);
    for (const auto& line : scan.leftOut)
        logging::compose (line);
    // A member of a local is not moved on return by itself; without std::move the whole list would
    // be copied.
    return std::move (scan.presets);
}

std::vector<Preset> listedPresets (Kind kind)
{
    // Built-in presets come first, so their indices do not depend on the user's files: for the
    // synth kind they are 0 to 44 and the first user preset is 45.
    auto list = factoryPresets (kind);
    for (auto& user : userPresets (kind))
        list.push_back (std::move (user));
    return list;
}

// Finds the list row for a name and file name, in three passes from the surest match to the
// loosest. With a built-in and a user preset both called "Squelch", a matching file name picks the
// user's; without it the built-in one wins. No match, or an empty name, gives nullopt.
std::optional<int> loadedIndex (const std::vector<Preset>& list, const juce::String& name, const juce::String& fileName)
{
    if (name.isEmpty())
        return std::nullopt;

    if (fileName.isNotEmpty())
        for (size_t i = 0; i < list.size(); ++i)
            if (! list[i].factory && list[i].file.getFileName() == fileName && list[i].name == name)
                return (int) i;

    std::optional<int> index;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].factory && list[i].name == name)
            index = (int) i;
    if (index.has_value())
        return index;

    for (size_t i = 0; i < list.size(); ++i)
        if (! list[i].factory && list[i].name == name)
            return (int) i;
    return std::nullopt;
}

namespace
{
// The checks run from the outside in and stop at the first problem, so a refused document gives
// one message and no half-filled preset. error is written only on failure; tell success by the
// result, not by the text.
std::optional<Preset> fromDocument (const juce::XmlElement* root,
                                    const juce::AudioProcessorValueTreeState& parameters,
                                    juce::String& error)
{
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag.toString()))
    {
        error = "not a Kelvane preset (no <KelvanePreset>)";
        return std::nullopt;
    }

    const auto version = root->getStringAttribute ("version");
    if (! root->hasAttribute ("version") || text::leadingWholeNumber (version) != 1)
    {
        error = "preset format version \"" + version + "\" (this version reads 1)";
        return std::nullopt;
    }

    const auto word = root->getStringAttribute ("kind");
    const auto kind = kindOfWord (word);
    if (! kind.has_value())
    {
        error = "kind \"" + word + "\" (should be synth, effects or all)";
        return std::nullopt;
    }

    Preset preset;
    preset.kind = *kind;
    preset.name = root->getStringAttribute ("name").trim();
    if (preset.name.isEmpty())
    {
        error = "it has no name";
        return std::nullopt;
    }

    for (const auto* child : root->getChildIterator())
    {
        // Elements with other tags are skipped and do not fail the load.
        if (! child->getTagName().equalsIgnoreCase (paramTag.toString()))
            continue;

        if (const auto problem = readParam (*child, parameters, preset.values); problem.isNotEmpty())
        {
            error = problem;
            return std::nullopt;
        }
    }

    // What files of older versions lack.
    auto& values = preset.values;
    // This has to follow the loop, since hasPair looks at what was read. A missing switch means
    // the classic model, though the built-in "Init" uses the 303 filter.
    if (carriesFilterModel (preset.kind) && ! hasPair (values, filter303Id))
        values.emplace_back (filter303Id, 0.0f);
    if (carriesDistortionModel (preset.kind) && ! hasPair (values, distortion303Id))
        values.emplace_back (distortion303Id, 0.0f);
    // The mix is filled in only when the file gives the distortion's on switch. An effects file
    // with just fxDistOn and fxDrive ends with four pairs: those two, the 303 distortion switch at
    // 0 and the mix at 1.
    if (carriesDistortionModel (preset.kind) && hasPair (values, params::id::fxDistOn) && ! hasPair (values, params::id::fxDistMix))
        values.emplace_back (params::id::fxDistMix, 1.0f);

    return preset;
}
} // namespace

std::optional<Preset> fromXmlText (const juce::String& text,
                                   const juce::AudioProcessorValueTreeState& parameters,
                                   juce::String& error)
{
    // The temporary result owns the root and lives until this statement ends, so the pointer stays
    // good for the whole call. A null root is turned into an error by fromDocument.
    return fromDocument (xml::parse (text).root.get(), parameters, error);
}

std::optional<Preset> fromFile (const juce::File& file,
                                const juce::AudioProcessorValueTreeState& parameters,
                                juce::String& error)
{
    const auto read = xml::parseFile (file, maxFileBytes);
    switch (read.problem)
    {
        case xml::ReadResult::Problem::missingFile:
            error = "the file is missing";
            return std::nullopt;
        case xml::ReadResult::Problem::tooLarge:
            error = "the file is larger than any preset can be (" + zarn::text::sizeText (file.getSize()) + "; the limit is "
                    + juce::String (maxFileBytes / 1024) + " kB)";
            return std::nullopt;
        case xml::ReadResult::Problem::unreadable:
            error = "the file could not be read";
            return std::nullopt;
        case xml::ReadResult::Problem::none:
        case xml::ReadResult::Problem::tooDeep:
        case xml::ReadResult::Problem::notXml:
            break;
    }
    return fromDocument (read.root.get(), parameters, error);
}

juce::String valueText (double value)
{
    return text::trimmedFixed (value, 6);
}

juce::String toXmlText (const Preset& preset)
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("version", 1);
    root.setAttribute ("kind", kindWord (preset.kind));
    root.setAttribute ("name", preset.name);

    for (const auto& [id, value] : preset.values)
    {
        auto* param = root.createNewChildElement (paramTag);
        param->setAttribute ("id", id);
        param->setAttribute ("value", valueText ((double) value));
    }

    return xml::toDocument (root);
}

namespace
{
// Only counts up. A caller can keep the last number it saw and list the folder again when it
// differs; being atomic, it can be read from another thread.
std::atomic<int> userChanges { 0 };
} // namespace

int userPresetsChanges() noexcept { return userChanges.load(); }

void noteUserPresetsChanged() noexcept { ++userChanges; }

namespace
{
/** The version text of a preset file a newer version wrote. */
juce::String newerVersionIn (const juce::File& file)
{
    return folders::newerVersionOfFile (file, rootTag.toString(), 1, maxFileBytes);
}
} // namespace

// Each refusal returns false with error filled in, and the checks come before replaceWithText, so
// a refused preset leaves the file already there as it was.
bool save (const Preset& preset, const juce::File& file, juce::String& error)
{
    // A newer version's file is never written over: that version would
    // lose what this one cannot write.
    if (const auto newer = newerVersionIn (file); newer.isNotEmpty())
    {
        error = file.getFullPathName() + " was saved by a newer Kelvane (preset format version \"" + newer + "\"; this version reads 1), so this version does not write over it";
        return false;
    }

    const auto problem = file == juce::File() ? "could not make the folder " + file.getParentDirectory().getFullPathName()
                                              : folders::makeFolder (file.getParentDirectory());
    if (problem.isNotEmpty())
    {
        error = problem;
        return false;
    }

    // A file the reader would refuse for its size is not written: a name of
    // tens of thousands of characters (pasted by mistake) is what makes one.
    const auto document = toXmlText (preset);
    // Bytes, not characters, because the reader's limit is in bytes: an accented letter takes at
    // least two in UTF-8.
    if (const auto bytes = (juce::int64) document.getNumBytesAsUTF8(); bytes > maxFileBytes)
    {
        error = "the file would be larger than any preset can be (" + text::sizeText (bytes) + "; the limit is "
                + text::sizeText (maxFileBytes) + "); a shorter name fits";
        return false;
    }

    const auto written = folders::replaceWithText (file, document);
    noteUserPresetsChanged(); // even a failed write may have touched the folder
    if (! written)
    {
        error = "could not write " + file.getFullPathName();
        return false;
    }

    logging::compose ("Preset saved: " + file.getFullPathName());
    return true;
}

folders::SavePlace savePlace (Kind kind, const juce::String& name)
{
    // The name inside a file can differ from the file's own name, so both are passed on.
    std::vector<folders::NamedFile> listed;
    for (const auto& preset : scanFolder (folder (kind), kind).presets)
        listed.push_back ({ preset.name, preset.file });
    return folders::savePlace (folder (kind), name, fileSuffix, listed, newerVersionIn);
}

juce::File fileFor (Kind kind, const juce::String& name)
{
    return savePlace (kind, name).file;
}

std::vector<Pair> currentValues (Kind kind,
                                 const juce::AudioProcessorValueTreeState& parameters,
                                 const params::SoundModelLive& model)
{
    std::vector<Pair> values;
    // The model switches have ids here but no parameter, so the loop passes over them and they are
    // added below. That puts them last: for the all kind they follow the board's values, unlike in
    // parameterIds. getValue gives a normalised 0-1 position, which convertFrom0to1 turns into the
    // plain value presets hold.
    for (const auto& id : parameterIds (kind))
        if (const auto* parameter = parameters.getParameter (id))
            values.emplace_back (id, parameter->convertFrom0to1 (parameter->getValue()));

    if (carriesFilterModel (kind))
    {
        values.emplace_back (filter303Id, model.filter303.load() ? 1.0f : 0.0f);
        values.emplace_back (filter303VersionId, (float) model.filter303Version.load());
    }
    if (carriesDistortionModel (kind))
    {
        values.emplace_back (distortion303Id, model.distortion303.load() ? 1.0f : 0.0f);
        values.emplace_back (distortionVoicingId, (float) model.distortionVoicing.load());
    }
    return values;
}
} // namespace zarn::presets
