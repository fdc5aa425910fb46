/*
 * Keeps a list of bindings from controller messages to named targets, and turns it into a
 * ValueTree and back. bind() removes whatever shares the new binding's target or source, so
 * forSource() can stop at its first match. toValueTree() clamps numbers and skips targets that the
 * strict reader would refuse. Both readers go through readEntry(): fromValueTree() takes the whole
 * tree or nothing, while readableOf() keeps the entries that read and counts the rest.
 */
#include "MidiMap.h"

#include <algorithm>
#include <set>

namespace zarn
{
namespace
{
    // These names are the saved format. Renaming the tree, entry, channel, cc or target makes
    // fromValueTree() refuse trees saved before; renaming one of the others loses its text without
    // an error.
    const juce::Identifier mapId { "MidiMap" };
    const juce::Identifier entryId { "Map" };
    const juce::Identifier channelId { "channel" };
    const juce::Identifier ccId { "cc" };
    const juce::Identifier targetId { "target" };
    const juce::Identifier nameId { "name" };
    const juce::Identifier portId { "port" };
    const juce::Identifier portNameId { "portName" };

    // True when one message could match both bindings. Channel 0 is any channel, so CC 74 on
    // channel 0 meets CC 74 on channel 3, while channels 2 and 3 do not meet. An empty port equals
    // only another empty port.
    bool sourcesMeet (const MidiBinding& a, const MidiBinding& b)
    {
        return a.cc == b.cc && a.port == b.port
               && (a.channel == 0 || b.channel == 0 || a.channel == b.channel);
    }

    /** Digits only once trimmed (leading zeros allowed), at most `maximum`. */
    bool strictInt (const juce::var& value, int maximum, int& result)
    {
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return false;

        long long v = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // Checking after each digit keeps a long run of digits from overflowing. With a
            // maximum of 127, "128" goes 1, 12, 128 and is refused, while "007" gives 7.
            v = v * 10 + (*p - '0');
            if (v > maximum)
                return false;
        }
        result = (int) v;
        return true;
    }

    bool targetHasKnownForm (const juce::String& target)
    {
        // Only the form is judged; whether the rest names an existing control is not looked up
        // here.
        return (target.startsWith ("param:") || target.startsWith ("ui:")) && target.length() >= 4;
    }

    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }
} // namespace

void MidiMap::bind (const MidiBinding& b)
{
    // Erasing comes first, as the new binding would match its own test. With CC 74 on cutoff and
    // CC 71 on resonance, binding CC 71 to cutoff removes both and leaves one. b must not refer to
    // an element of bindings, because erasing moves the elements.
    std::erase_if (bindings, [&b] (const MidiBinding& x)
                   { return x.target == b.target || sourcesMeet (x, b); });
    bindings.push_back (b);
}

bool MidiMap::forget (const juce::String& target)
{
    return std::erase_if (bindings, [&target] (const MidiBinding& x)
                          { return x.target == target; })
           > 0;
}

const MidiBinding* MidiMap::forSource (const juce::String& port, int channel, int cc) const
{
    // The pointer returned leads into bindings and holds only until the list changes.
    for (const auto& b : bindings)
        if (b.cc == cc && b.port == port && (b.channel == 0 || b.channel == channel))
            return &b;
    return nullptr;
}

juce::ValueTree MidiMap::toValueTree() const
{
    juce::ValueTree tree (mapId);
    std::set<juce::String> written;

    for (const auto& b : bindings)
    {
        // The form is tested first, so only targets that are written enter the set. The first
        // binding of a target wins; a second would make fromValueTree() refuse the whole tree.
        if (! targetHasKnownForm (b.target) || ! written.insert (b.target).second)
            continue;

        juce::ValueTree entry (entryId);
        // The limits are those readEntry() accepts: a channel of 17 is saved as 16.
        entry.setProperty (channelId, std::clamp (b.channel, 0, 16), nullptr);
        entry.setProperty (ccId, std::clamp (b.cc, 0, 127), nullptr);
        entry.setProperty (targetId, b.target, nullptr);
        entry.setProperty (nameId, b.name, nullptr);
        if (b.port.isNotEmpty())
        {
            entry.setProperty (portId, b.port, nullptr);
            entry.setProperty (portNameId, b.portName, nullptr);
        }
        tree.appendChild (entry, nullptr);
    }
    return tree;
}

juce::String MidiMap::describe (const MidiBinding& b)
{
    auto text = "CC " + juce::String (b.cc);
    if (b.channel >= 1)
        text << " ch " << b.channel;
    if (b.port.isNotEmpty())
        text << " on " << (b.portName.isNotEmpty() ? b.portName : b.port);
    return text;
}

namespace
{
    /** One "Map" entry (the index-th, from 0) as a binding, or why not. */
    juce::String readEntry (const juce::ValueTree& child, int index, MidiBinding& b)
    {
        const auto entry = "MIDI map entry " + juce::String (index + 1);

        if (child.getType() != entryId)
            return entry + " is <" + child.getType().toString() + ">, expected <Map>.";

        // A missing property reads as empty text and is refused like any other bad number. On a
        // refusal b may be partly filled, so callers drop it.
        if (! strictInt (child[channelId], 16, b.channel))
            return entry + ": channel is " + quoted (child[channelId].toString()) + "; it should be 0 (any) to 16.";
        if (! strictInt (child[ccId], 127, b.cc))
            return entry + ": cc is " + quoted (child[ccId].toString()) + "; it should be 0 to 127.";

        b.target = child[targetId].toString();
        if (! targetHasKnownForm (b.target))
            return entry + ": target " + quoted (b.target) + " is not one Kelvane knows the form of.";

        b.name = child[nameId].toString();
        b.port = child[portId].toString();
        // A device's name belongs to its identifier: without one there is
        // no device, and the writer leaves the name out.
        b.portName = b.port.isEmpty() ? juce::String() : child[portNameId].toString();
        return {};
    }
} // namespace

juce::String MidiMap::fromValueTree (const juce::ValueTree& tree, MidiMap& out)
{
    if (! tree.isValid() || tree.getType() != mapId)
        return "Not a MIDI map: expected <MidiMap>, found <" + (tree.isValid() ? tree.getType().toString() : juce::String()) + ">.";

    // Entries gather here first, so out keeps its old bindings when a later entry is refused.
    std::vector<MidiBinding> read;
    std::set<juce::String> targets;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        MidiBinding b;
        if (const auto problem = readEntry (tree.getChild (i), i, b); problem.isNotEmpty())
            return problem;

        if (! targets.insert (b.target).second)
            return "MIDI map: " + quoted (b.target) + " is mapped twice.";

        read.push_back (std::move (b));
    }

    out.bindings = std::move (read);
    return {};
}

int MidiMap::readableOf (const juce::ValueTree& tree, MidiMap& out)
{
    // Cleared first, so a tree without entries gives an empty map and a count of 0. The tree's own
    // type is not checked here.
    out.bindings.clear();
    std::set<juce::String> targets;
    int leftOut = 0;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        MidiBinding b;
        // readEntry() has to run first because it fills b.target. A refused entry does not claim
        // its target, so a later good entry for the same one is still kept.
        if (readEntry (tree.getChild (i), i, b).isNotEmpty() || ! targets.insert (b.target).second)
            ++leftOut;
        else
            out.bindings.push_back (std::move (b));
    }
    return leftOut;
}

void MidiMap::presetPortOf (const juce::ValueTree& tree, juce::String& port, juce::String& portName)
{
    // Read from the given tree itself, not from its "Map" entries; a missing property gives empty
    // text.
    port = tree[portId].toString();
    portName = tree[portNameId].toString();
}

juce::File MidiMap::userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Kelvane")
        .getChildFile ("MIDI maps");
}

} // namespace zarn
