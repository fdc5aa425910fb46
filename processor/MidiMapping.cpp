// MIDI mapping: the bindings of controllers to learnable controls, MIDI learn,
// the handling of one controller change on the message thread, the route
// table through which the audio thread applies bindings of the host's input
// itself, and the mapping setup shared with other instances through the file
// "Shared MIDI mapping.xml" and the process-wide mapping news.
//
// Message thread. The route table and its values are written here as single
// atomic words (a value before its entry) and read by the audio thread.

#include "processor/PluginProcessor.h"

#include "core/files/NumberText.h"
#include "core/files/XmlReader.h"
#include "core/files/XmlWriter.h"
#include "state/AppFolders.h"
#include "state/SharedSettings.h"

#include <cmath>

namespace
{
/** The parameters the TB-03's knobs move, in the knob mirror's order (that
    of KelvaneAudioProcessor::mirrorKnobCcs). */
constexpr std::array<const char*, KelvaneAudioProcessor::numMirrorKnobs> tb03KnobIds { "cutoff", "resonance", "envAmount", "decay", "accent" };

// How long a moved controller is held before it is bound, so that a note from the same source can
// still show it to be a keyboard.
constexpr double learnWaitMs = 200.0;
// How long a source must have been without a note-on before its controllers count for a learn.
constexpr double notesQuietMs = 2000.0;

const juce::Identifier setupTag { "MappingSetup" };
const juce::Identifier mapTag { "MidiMap" };

// A mapping file is a few kilobytes; anything far larger is not one.
constexpr juce::int64 largestMappingFile = 1 << 20;

// "param:decay" and "param:decay=3" both give "decay". A target without the prefix gives an empty
// id.
juce::String parameterIdOf (const juce::String& target)
{
    const auto rest = target.fromFirstOccurrenceOf ("param:", false, false);
    return rest.upToFirstOccurrenceOf ("=", false, false);
}

// Decided by the parameter's type, so a parameter of another type counts as continuous even if it
// has just two steps. A null pointer gives false.
bool isOnOff (const juce::RangedAudioParameter* p)
{
    return dynamic_cast<const juce::AudioParameterBool*> (p) != nullptr;
}

/** The normalised value of the whole number after the first "=". */
float fixedValueOf (const juce::RangedAudioParameter& p, const juce::String& target)
{
    // The number is in the parameter's own units: on an even range of 0 to 4, "=2" becomes 0.5.
    const auto number = zarn::text::leadingWholeNumber (target.fromFirstOccurrenceOf ("=", false, false));
    return p.convertTo0to1 ((float) number);
}
} // namespace

//==============================================================================
// The mapping setup and its text

juce::String KelvaneAudioProcessor::MappingSetup::toXmlString() const
{
    juce::ValueTree tree (setupTag);
    tree.setProperty ("port", port, nullptr);
    tree.setProperty ("portName", portName, nullptr);
    // The channel is limited here and again in setupWith(), so neither side depends on the other
    // having done it.
    tree.setProperty ("channel", juce::jlimit (0, 16, channel), nullptr);

    zarn::MidiMap map;
    map.bindings = bindings;
    tree.appendChild (map.toValueTree(), nullptr);
    return zarn::xml::toDocument (tree);
}

namespace
{
/** The setup of a <MappingSetup> tree with these bindings. */
KelvaneAudioProcessor::MappingSetup setupWith (const juce::ValueTree& tree, zarn::MidiMap map)
{
    KelvaneAudioProcessor::MappingSetup setup;
    setup.bindings = std::move (map.bindings);
    setup.portName = tree["portName"].toString();
    setup.port = tree["port"].toString();
    // A tree without the property means channel 0, which is every channel.
    const auto channel = tree.hasProperty ("channel") ? zarn::text::leadingWholeNumber (tree["channel"].toString()) : 0;
    // Limited while still 64 bits wide, so a huge number in the text ends at 16 and does not wrap
    // round in the cast to int.
    setup.channel = (int) juce::jlimit<juce::int64> (0, 16, channel);
    return setup;
}

// Checks in order that the text parsed, that the root has the right tag and that the bindings
// read. The first failure refuses the whole setup and, when `why` is given, puts its reason there;
// on success `why` is left alone.
std::optional<KelvaneAudioProcessor::MappingSetup> setupOf (const zarn::xml::ReadResult& parsed, juce::String* why = nullptr)
{
    const auto refuse = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (parsed.root == nullptr)
        return refuse (parsed.error.isNotEmpty() ? parsed.error : juce::String ("not XML"));

    const auto tree = zarn::xml::toValueTree (*parsed.root);
    if (! tree.hasType (setupTag))
        return refuse ("<" + tree.getType().toString() + "> in place of <" + setupTag.toString() + ">");

    zarn::MidiMap map;
    // fromValueTree() fills the map and returns the reason for a refusal, so an empty text means
    // success.
    if (const auto reason = zarn::MidiMap::fromValueTree (tree.getChildWithName (mapTag), map); reason.isNotEmpty())
    {
        zarn::logging::compose ("Shared MIDI mapping not used: " + reason);
        return refuse (reason);
    }
    return setupWith (tree, std::move (map));
}
} // namespace

std::optional<KelvaneAudioProcessor::MappingSetup> KelvaneAudioProcessor::MappingSetup::fromXmlString (const juce::String& text)
{
    // An empty text gives no setup without being parsed. No size limit applies here, unlike in
    // fromXmlFile().
    if (text.isEmpty())
        return std::nullopt;
    return setupOf (zarn::xml::parse (text));
}

std::optional<KelvaneAudioProcessor::MappingSetup> KelvaneAudioProcessor::MappingSetup::fromXmlFile (const juce::File& file, juce::String* why)
{
    return setupOf (zarn::xml::parseFile (file, largestMappingFile), why);
}

namespace
{
/** What the shared mapping file gives an instance. */
struct SharedFile
{
    // Empty when there is no file, when it did not read, or when a newer version's file has no
    // bindings element.
    std::optional<KelvaneAudioProcessor::MappingSetup> setup;
    /** False when nothing may be written in the file's place: it did not
        read and could not be moved aside, or a newer version wrote it. */
    bool writable = true;
    /** Set for a newer version's file: what the user is told (once). */
    juce::String newerNote;
};

/** The setup of the shared mapping file when it is there and reads. One that
    a newer version wrote stays where it is, and what this version can read
    of it is used; one that does not read (damaged) is kept aside first, so
    that no mapping shared later takes its place unread. */
SharedFile readSharedFile (const juce::File& file)
{
    SharedFile shared;
    // No file is the ordinary state before a mapping is shared: no setup, and writing is allowed.
    if (! file.existsAsFile())
        return shared;

    const auto parsed = zarn::xml::parseFile (file, largestMappingFile);
    // Asked before setupOf(), which may refuse a newer format; the file would then be moved aside
    // as damaged although it is not.
    if (const auto newer = zarn::folders::newerVersionOf (parsed.root.get(), setupTag.toString(), 1); newer.isNotEmpty())
    {
        shared.writable = false;
        const auto tree = zarn::xml::toValueTree (*parsed.root);
        const auto mapTree = tree.getChildWithName (mapTag);
        auto what = juce::String ("start without it");
        if (mapTree.isValid())
        {
            zarn::MidiMap map;
            // Unlike fromValueTree(), this fills the map with the bindings it can read and returns
            // how many it left out.
            const auto leftOut = zarn::MidiMap::readableOf (mapTree, map);
            what = "start with the " + juce::String ((int) map.bindings.size()) + " mapping(s) of it that this version can read";
            if (leftOut > 0)
                what << " (" << leftOut << " it cannot read are left out)";
            // The map is moved from here, so its size had to go into the text above first.
            shared.setup = setupWith (tree, std::move (map));
        }
        shared.newerNote = "The shared MIDI mapping " + file.getFullPathName() + " was saved by a newer Kelvane (format version \"" + newer
                           + "\"; this version reads 1). New instances of this version " + what
                           + ", and the file is left as it is: a mapping shared from this version reaches the open instances but is not saved over it.";
        zarn::logging::compose (shared.newerNote);
        return shared;
    }

    juce::String why;
    shared.setup = setupOf (parsed, &why);
    // Once the unread file has been moved aside, its name is free and writing is allowed. Left in
    // place, it blocks writing, so its content is not lost.
    if (! shared.setup)
        shared.writable = zarn::folders::keepUnreadFile (file, "the shared MIDI mapping", why, "new instances start without it until a mapping is shared again")
                          != zarn::folders::Kept::inPlace;
    return shared;
}
} // namespace

// Sets the session and the stored channel and nothing more. Opening the port and building the
// routes are left to openMainPortFromSession(), refreshControllerPorts() and rebuildCcRoutes(),
// which read what is set here.
void KelvaneAudioProcessor::readSharedMapping()
{
    if (settings == nullptr)
        return;

    const auto file = settings->getFile().getSiblingFile ("Shared MIDI mapping.xml");
    const auto shared = readSharedFile (file);
    // Comes before the return below, so the user is told even when nothing in the newer file could
    // be used.
    if (shared.newerNote.isNotEmpty())
        zarn::folders::tellOnceOfNewerFile (*settings, file, shared.newerNote);
    const auto& setup = shared.setup;
    if (! setup)
        return;

    {
        // The four fields change under one lock, so getMappingSetup() never returns the old port
        // with the new bindings.
        const juce::ScopedLock sl (sessionLock);
        session.midiMap.bindings = setup->bindings;
        session.controllerInputIdentifier = setup->port;
        session.controllerInputName = setup->portName;
        session.controllerChannel = setup->channel;
    }
    controllerChannel.store (setup->channel);
}

//==============================================================================
// Reading and replacing the bindings

zarn::MidiMap KelvaneAudioProcessor::getMidiMap() const
{
    const juce::ScopedLock sl (sessionLock);
    return session.midiMap;
}

KelvaneAudioProcessor::MappingSetup KelvaneAudioProcessor::getMappingSetup() const
{
    const juce::ScopedLock sl (sessionLock);
    // The port's name comes before its identifier here. Taking all fields under one lock makes the
    // copy consistent.
    return { session.midiMap.bindings, session.controllerInputName, session.controllerInputIdentifier, session.controllerChannel };
}

void KelvaneAudioProcessor::setMidiMap (const zarn::MidiMap& map, bool userEdit)
{
    {
        const juce::ScopedLock sl (sessionLock);
        // Equal bindings end the call: no edit is counted, no route rebuilt and no listener told.
        // changeListenerCallback() allows for this by refreshing the ports itself.
        if (map.bindings == session.midiMap.bindings)
            return;
        session.midiMap.bindings = map.bindings;
    }
    if (userEdit)
        ++mappingEditCount;

    // Both read the bindings back from the session, so they must follow the assignment above.
    rebuildCcRoutes();
    refreshControllerPorts();
    if (! closing.load())
    {
        if (userEdit)
            hostDirty.userChange();
        else
            hostDirty.triggerAsyncUpdate();
    }
    sendChangeMessage();
}

//==============================================================================
// MIDI learn

void KelvaneAudioProcessor::startMidiLearn (const juce::String& target, const juce::String& name)
{
    // Set before refreshControllerPorts() below, which opens the other devices only while
    // learnTarget is not empty.
    learnTarget = target;
    learnName = name;

    learnIgnoresNotes = true;
    if (settings != nullptr)
    {
        // Read from the file anew at each learn, so a setting changed by another instance counts.
        // Without settings, notes are ignored.
        zarn::folders::reloadSettings (*settings);
        learnIgnoresNotes = zarn::folders::boolSetting (*settings, "learnIgnoresNotes", true);
    }

    // A controller caught for the previous target must not be bound to this one.
    learnCandidate = {};
    learnPause.store (target.isNotEmpty());
    refreshControllerPorts();
    sendChangeMessage();
}

void KelvaneAudioProcessor::cancelMidiLearn()
{
    if (learnTarget.isEmpty())
        return;

    learnCandidate = {};
    learnPause.store (false);
    learnTarget.clear();
    learnName.clear();
    // With the target now empty, this closes the ports that were open for the learn alone.
    refreshControllerPorts();
    sendChangeMessage();
}

void KelvaneAudioProcessor::bindLearned (int source, int channel, int cc, const juce::MidiDeviceInfo& device)
{
    zarn::MidiBinding binding;
    binding.channel = channel;
    binding.cc = cc;
    binding.target = learnTarget;
    binding.name = learnName;
    // The host's track (0) and the controller input (1) leave the port empty, so the binding
    // answers to either of them. An extra device is named, and the binding then answers to that
    // device alone.
    if (source >= 2 && source != CtrlEvent::tb03Source)
    {
        binding.port = device.identifier;
        binding.portName = device.name;
    }

    {
        const juce::ScopedLock sl (sessionLock);
        session.midiMap.bind (binding);
    }
    zarn::logging::compose ("MIDI map: " + zarn::MidiMap::describe (binding) + " -> " + learnName);

    // Cleared after the log entry, which still needs the name, and before
    // refreshControllerPorts(), which would otherwise keep the learn's ports open.
    learnTarget.clear();
    learnName.clear();
    learnPause.store (false);
    ++mappingEditCount;

    rebuildCcRoutes();
    refreshControllerPorts();
    if (! closing.load())
        hostDirty.userChange();
    sendChangeMessage();
}

// The host's note time is an atomic; the other sources have theirs in a map. A source that has
// played no note gets a time so far back that it counts as quiet.
double KelvaneAudioProcessor::lastNoteOnMs (int source) const
{
    if (source == 0)
        return hostNoteTime.load();
    const auto it = noteMarkTimes.find (source);
    return it != noteMarkTimes.end() ? it->second : -1.0e9;
}

// Decides on the controller that handleControlChange() put on hold. `now` has to come from the
// same clock as capturedMs, which is nowMs(). Until the wait is over the candidate stays held and
// a later call decides.
void KelvaneAudioProcessor::checkLearnCandidate (double now)
{
    if (! learnCandidate.held)
        return;

    if (learnTarget.isEmpty())
    {
        learnCandidate = {};
        return;
    }

    // The candidate's input played a note about when the controller moved:
    // it is a keyboard being played, not a controller being learnt.
    const auto c = learnCandidate;
    // For a controller caught at 10000 ms, a note at 8000 or later drops it. That includes notes
    // that arrived after it was caught, which is what the waiting time is for.
    if (lastNoteOnMs (c.source) >= c.capturedMs - notesQuietMs)
    {
        learnCandidate = {};
        // The display may have moved on to another controller by now, so the mark is set only if
        // the number still matches.
        if (lastControl.cc == c.cc)
            lastControl.ignoredAsNotes = true;
        return;
    }

    // Caught at 10000 ms, a controller is bound from 10200 on. `c` is a copy, so clearing the
    // member first does no harm.
    if (now - c.capturedMs >= learnWaitMs)
    {
        learnCandidate = {};
        bindLearned (c.source, c.channel, c.cc, c.device);
    }
}

//==============================================================================
// One controller change

void KelvaneAudioProcessor::handleControlChange (int source, int channel, int cc, int value, bool applied)
{
    // Also keeps the table index computed below within 0 to 2047.
    if (channel < 1 || channel > 16 || cc < 0 || cc > 127)
        return;

    // The TB-03's knobs go straight to their parameters. Returning at the end keeps them out of
    // the learn and the bindings, and from being looked up as an extra device.
    if (source == CtrlEvent::tb03Source)
    {
        for (size_t k = 0; k < tb03KnobIds.size(); ++k)
        {
            if (mirrorKnobCcs[k] != cc || parameters.getParameter (tb03KnobIds[k]) == nullptr)
                continue;
            // The raw value is recorded first and then applied. `pressed` can be false because it
            // matters just for targets with "=" and for on/off parameters.
            knobReceived[k].store (value);
            applyParameterControl (juce::String ("param:") + tb03KnobIds[k], value, false);
        }
        return;
    }

    juce::MidiDeviceInfo device;
    if (source == 1)
    {
        const juce::ScopedLock sl (sessionLock);
        device = { session.controllerInputName, session.controllerInputIdentifier };
    }
    else if (source >= 2)
    {
        const auto it = extraPortDevices.find (source);
        // Without its device the event can be matched to no binding, so it is dropped.
        if (it == extraPortDevices.end())
            return;
        device = it->second;
    }

    lastControl.channel = channel;
    lastControl.cc = cc;
    lastControl.value = value;
    // The millisecond counter can be 0, so the smallest time stored is 1 and 0 stays free.
    lastControl.time = std::max<juce::uint32> (1, juce::Time::getMillisecondCounter());
    lastControl.source = source == 0 ? juce::String ("DAW track") : device.name;
    lastControl.ignoredAsNotes = false;

    // Each source gets its own table on its first event. It starts at -1, which no controller can
    // send.
    auto [entry, isNew] = sourceCcValues.try_emplace (source);
    auto& values = entry->second;
    if (isNew)
        values.fill (-1);
    const auto index = (size_t) ((channel - 1) * 128 + cc);
    // A press is the step from below 64 to 64 or above: 0 then 127 is a press, 127 then 100 is
    // not. A first value of 64 or more counts, since -1 is below 64.
    const bool pressed = values[index] < 64 && value >= 64;
    values[index] = (std::int8_t) value;

    // An event already applied is recorded above and goes no further, so it neither takes effect
    // twice nor takes part in a learn.
    if (applied)
        return;

    if (learnTarget.isNotEmpty())
    {
        if (! learnIgnoresNotes)
        {
            bindLearned (source, channel, cc, device);
            return;
        }

        const double now = nowMs();
        // The first controller from a quiet source is held and later ones do not replace it.
        // checkLearnCandidate() binds or drops it.
        if (now - lastNoteOnMs (source) < notesQuietMs)
            lastControl.ignoredAsNotes = true;
        else if (! learnCandidate.held)
            learnCandidate = { true, source, channel, cc, now, device };
        // While a learn runs, the controller does not also move what it is bound to now.
        return;
    }

    juce::String target;
    {
        const juce::ScopedLock sl (sessionLock);
        const auto& bindings = session.midiMap.bindings;
        // Bindings without a device serve both the host's track and the controller input, so those
        // two look for an empty port.
        const juce::String port = source >= 2 ? device.identifier : juce::String();
        for (const auto& b : bindings)
        {
            // The first match in the list wins, the rule rebuildCcRoutes() follows too. A binding
            // on channel 0 answers to every channel.
            if (b.cc == cc && b.port == port && (b.channel == 0 || b.channel == channel))
            {
                target = b.target;
                break;
            }
        }
        // A device named by a binding may since have become the controller input. Its events then
        // come as source 1, so its bindings are looked up by identifier, after those without a
        // device.
        if (target.isEmpty() && source == 1 && session.controllerInputIdentifier.isNotEmpty())
            if (const auto* b = session.midiMap.forSource (session.controllerInputIdentifier, channel, cc))
                target = b->target;
    }

    // Runs after the lock is released, on a copy of the target, so listeners are not called with
    // the session locked. They get 0 to 1: 127 gives 1.0.
    if (target.startsWith ("param:"))
        applyParameterControl (target, value, pressed);
    else if (target.isNotEmpty())
        midiControlListeners.call ([&] (MidiControlListener& l)
                                   { l.midiControl (target, (float) value / 127.0f, pressed); });
}

void KelvaneAudioProcessor::applyParameterControl (const juce::String& target, int value, bool pressed)
{
    auto* p = parameters.getParameter (parameterIdOf (target));
    if (p == nullptr)
        return;

    // A parameter that is not in routeParameters is left alone, because flagParameterChange()
    // needs its index.
    int index = -1;
    for (int i = 0; i < numRouteParameters; ++i)
        if (routeParameters[(size_t) i] == p)
            index = i;
    if (index < 0)
        return;

    std::optional<float> next;
    if (target.containsChar ('='))
    {
        // A target with a fixed value acts on the press alone; letting go leaves `next` empty and
        // nothing changes.
        if (pressed)
            next = fixedValueOf (*p, target);
    }
    else if (isOnOff (p))
    {
        // Each press flips the switch, so a button that sends 127 and then 0 toggles once.
        if (pressed)
            next = p->getValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else
    {
        next = (float) value / 127.0f;
        // Rounded in the parameter's own units and converted back, so a controller sets whole
        // tempos.
        if (p->getParameterID() == "tempo")
            next = p->convertTo0to1 ((float) std::round (p->convertFrom0to1 (*next)));
    }

    // Ends here when there is nothing to do or the value is already set, so no change is flagged.
    if (! next || *next == p->getValue())
        return;

    // setValue() does not tell the host by itself, so the change is flagged by index right after.
    p->setValue (*next);
    flagParameterChange (index);
}

//==============================================================================
// The route table of the host's input

void KelvaneAudioProcessor::rebuildCcRoutes()
{
    std::vector<zarn::MidiBinding> bindings;
    {
        const juce::ScopedLock sl (sessionLock);
        // Unchanged bindings need no new table. routesBuilt makes the first call fill it even when
        // there are no bindings.
        if (routesBuilt && builtBindings == session.midiMap.bindings)
            return;
        bindings = session.midiMap.bindings;
    }
    builtBindings = bindings;
    routesBuilt = true;

    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int cc = 0; cc < 128; ++cc)
        {
            const auto i = (size_t) ((channel - 1) * 128 + cc);
            // -1 means no route. It also stays when the deciding binding is not for a parameter,
            // and handleControlChange() then deals with the event.
            int route = -1;
            float fixed = 0.0f;

            // The first binding of this controller without a device decides.
            const auto decides = std::find_if (bindings.begin(), bindings.end(), [&] (const zarn::MidiBinding& b)
                                               { return b.cc == cc && b.port.isEmpty() && (b.channel == 0 || b.channel == channel); });
            if (decides != bindings.end() && decides->target.startsWith ("param:"))
            {
                auto* p = parameters.getParameter (parameterIdOf (decides->target));
                for (int k = 0; p != nullptr && k < numRouteParameters; ++k)
                {
                    if (routeParameters[(size_t) k] != p)
                        continue;

                    // The modes match the cases of applyParameterControl(): 1 follows the
                    // controller, 2 is the tempo in whole numbers, 3 toggles on a press and 4 sets
                    // the fixed value on a press.
                    int mode = 1;
                    if (decides->target.containsChar ('='))
                    {
                        mode = 4;
                        fixed = fixedValueOf (*p, decides->target);
                    }
                    else if (isOnOff (p))
                    {
                        mode = 3;
                    }
                    else if (p->getParameterID() == "tempo")
                    {
                        mode = 2;
                    }
                    // Parameter and mode share one word, so a reader never gets one without the
                    // other: parameter 5 in mode 3 is 43, and 43 / 8 is 5 with remainder 3.
                    route = k * 8 + mode;
                    break;
                }
            }

            // Written first, so a reader that finds the new route in the table also finds the
            // fixed value that goes with it.
            routeValues[i].store (fixed);
            routeTable[i].store (route);
        }
    }
}

//==============================================================================
// Sharing the mapping setup

void KelvaneAudioProcessor::shareMappingSetup (bool everyOpenInstance)
{
    // The file and the open instances get the same text, taken once, even if the mapping changes
    // later.
    const auto text = getMappingSetup().toXmlString();

    if (settings != nullptr)
    {
        const auto file = settings->getFile().getSiblingFile ("Shared MIDI mapping.xml");
        if (file.getFullPathName().isNotEmpty())
        {
            // Written beside the file and moved into its place, so that an
            // instance starting meanwhile reads either the old or the new one.
            // A text the reader would refuse for its size is not written.
            const bool written = readSharedFile (file).writable && (juce::int64) text.getNumBytesAsUTF8() <= largestMappingFile
                                 && zarn::folders::saveOwnFile ({ file, "the shared MIDI mapping", "new instances do not start with the mapping shared now" }, text);
            // Reached when the file must not be replaced, when the text is too long, or when
            // saving failed. The open instances are still told below.
            if (! written)
                zarn::logging::compose ("Could not write the shared MIDI mapping to " + file.getFullPathName());
        }
    }

    if (everyOpenInstance)
    {
        // Set before the message goes out, as the listeners read both when it reaches them. There
        // is one text, so of two quick shares the later one is what they find.
        mappingNews->text = text;
        mappingNews->sender = this;
        mappingNews->sendChangeMessage();
    }

    zarn::logging::compose (juce::String ("MIDI mapping shared ") + (everyOpenInstance ? "with every open instance and new ones" : "with new instances"));
}

void KelvaneAudioProcessor::setMappingShareChoice (MappingShare choice)
{
    if (settings != nullptr)
        zarn::folders::setSetting (*settings, "mappingShareChoice", (int) choice);
}

KelvaneAudioProcessor::MappingShare KelvaneAudioProcessor::getMappingShareChoice()
{
    if (settings == nullptr)
        return MappingShare::ask;

    zarn::folders::reloadSettings (*settings);
    // Stored as the choice's number. A missing or unknown value matches none of the three and
    // means asking.
    const auto text = settings->getValue ("mappingShareChoice").trim();
    for (auto choice : { MappingShare::everyInstance, MappingShare::newInstances, MappingShare::thisOnly })
        if (text == juce::String ((int) choice))
            return choice;
    return MappingShare::ask;
}

void KelvaneAudioProcessor::MappingNewsListener::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& news = *owner.mappingNews;
    // The sender already has this mapping, and an instance being closed must not open ports again.
    if (news.sender == &owner || owner.closing.load())
        return;

    const auto setup = MappingSetup::fromXmlString (news.text);
    if (! setup)
        return;

    juce::String port;
    {
        const juce::ScopedLock sl (owner.sessionLock);
        port = owner.session.controllerInputIdentifier;
    }
    // When the port stays the same, the open input is left running.
    if (setup->port != port)
    {
        // Has to come before openMainPortFromSession(), which returns at once while an input is
        // open. If the device is not there, the session still keeps it as the choice.
        closeInput (owner.controllerInput);
        {
            const juce::ScopedLock sl (owner.sessionLock);
            owner.session.controllerInputIdentifier = setup->port;
            owner.session.controllerInputName = setup->portName;
        }
        owner.openMainPortFromSession();
    }

    const int channel = juce::jlimit (0, 16, setup->channel);
    bool channelChanged;
    {
        const juce::ScopedLock sl (owner.sessionLock);
        channelChanged = owner.session.controllerChannel != channel;
        owner.session.controllerChannel = channel;
    }
    if (channelChanged)
    {
        owner.controllerChannel.store (channel);
        if (! owner.closing.load())
            owner.hostDirty.triggerAsyncUpdate();
        owner.sendChangeMessage();
    }

    zarn::MidiMap map;
    map.bindings = setup->bindings;
    // Not the user's edit in this instance, so mappingEditCount does not go up.
    owner.setMidiMap (map, false);

    // Repeated here because setMidiMap() returns early on equal bindings, while the port may have
    // changed above.
    owner.refreshControllerPorts();
    if (! owner.closing.load())
        owner.hostDirty.triggerAsyncUpdate();
    owner.sendChangeMessage();
}
