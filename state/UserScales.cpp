#include "state/UserScales.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/Log.h"

#include <memory>
#include <optional>

namespace zarn::userscales
{
namespace
{
/** The scale a child stands for, or nothing when it does not read. */
std::optional<UserScale> scaleOf (const juce::XmlElement& child)
{
    const auto name = child.getStringAttribute ("name").trim();
    const auto mask = child.hasAttribute ("mask") ? text::leadingWholeNumber (child.getStringAttribute ("mask")) : -1;
    if (name.isEmpty() || mask <= 0 || mask >= 4096)
    {
        logging::compose ("User scale skipped: name \"" + name + "\", mask " + juce::String (mask));
        return std::nullopt;
    }
    return UserScale { name, (std::uint16_t) mask };
}

juce::String newerVersionIn (const juce::XmlElement* root)
{
    return root != nullptr ? folders::newerVersionOf (root, root->getTagName(), 1) : juce::String();
}

/** Over a newer version's root: its own elements wherever the scales
    still hold them, the new ones after them. */
juce::String writeOver (const juce::XmlElement& before, const std::vector<UserScale>& scales)
{
    std::vector<const juce::XmlElement*> children;
    std::vector<std::optional<UserScale>> read;
    for (const auto* child : before.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        children.push_back (child);
        read.push_back (scaleOf (*child));
    }

    // Each scale in the list takes the first unused element that holds it.
    std::vector<int> placeOf (children.size(), -1);
    std::vector<std::unique_ptr<juce::XmlElement>> placed;
    for (const auto& scale : scales)
    {
        std::unique_ptr<juce::XmlElement> element;
        for (size_t i = 0; i < children.size() && element == nullptr; ++i)
            if (placeOf[i] < 0 && read[i].has_value() && *read[i] == scale)
            {
                placeOf[i] = (int) placed.size();
                element = std::make_unique<juce::XmlElement> (*children[i]);
            }
        if (element == nullptr)
        {
            element = std::make_unique<juce::XmlElement> ("Scale");
            element->setAttribute ("name", scale.name);
            element->setAttribute ("mask", (int) scale.mask);
        }
        placed.push_back (std::move (element));
    }

    // What this version cannot read stays after the scale it followed
    // (the nearest one before it that is still there), else first.
    std::vector<std::vector<const juce::XmlElement*>> after (placed.size() + 1);
    int anchor = -1;
    for (size_t i = 0; i < children.size(); ++i)
    {
        if (read[i].has_value())
        {
            if (placeOf[i] >= 0)
                anchor = placeOf[i];
            continue;
        }
        after[(size_t) (anchor + 1)].push_back (children[i]);
    }

    juce::XmlElement root (before.getTagName());
    for (int i = 0; i < before.getNumAttributes(); ++i)
        root.setAttribute (before.getAttributeName (i), before.getAttributeValue (i));

    // Children are linked in at the end: the framework's element appends one
    // by walking the ones before it.
    std::vector<juce::XmlElement*> order;
    for (const auto* kept : after[0])
        order.push_back (new juce::XmlElement (*kept));
    for (size_t k = 0; k < placed.size(); ++k)
    {
        order.push_back (placed[k].release());
        for (const auto* kept : after[k + 1])
            order.push_back (new juce::XmlElement (*kept));
    }
    for (auto e = order.rbegin(); e != order.rend(); ++e)
        root.prependChildElement (*e);
    return xml::toSingleLine (root);
}
} // namespace

Read read (const juce::String& text)
{
    Read result;
    if (text.isEmpty())
        return result;

    const auto parsed = xml::parse (text);
    if (parsed.root == nullptr)
    {
        result.problem = "the saved scales are not XML: " + parsed.error;
        return result;
    }

    result.newerVersion = newerVersionIn (parsed.root.get());
    juce::StringArray skipped;
    for (const auto* child : parsed.root->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        if (auto scale = scaleOf (*child))
            result.scales.push_back (std::move (*scale));
        else
            skipped.add ("\"" + child->getStringAttribute ("name").trim() + "\" (mask "
                         + juce::String (child->hasAttribute ("mask") ? text::leadingWholeNumber (child->getStringAttribute ("mask")) : -1) + ")");
    }

    // A newer version's scales that this version cannot read are its own,
    // not damage: they are kept by write().
    if (! skipped.isEmpty() && result.newerVersion.isEmpty())
        result.problem = "saved scales that do not read: " + skipped.joinIntoString (", ");
    return result;
}

juce::String write (const std::vector<UserScale>& scales, const juce::String& before)
{
    if (before.isNotEmpty())
        if (const auto parsed = xml::parse (before); newerVersionIn (parsed.root.get()).isNotEmpty())
            return writeOver (*parsed.root, scales);

    juce::XmlElement root ("Scales");
    for (const auto& s : scales)
    {
        auto* child = root.createNewChildElement ("Scale");
        child->setAttribute ("name", s.name);
        child->setAttribute ("mask", (int) s.mask);
    }
    return xml::toSingleLine (root);
}
} // namespace zarn::userscales
