// The 64 memory slots: which one is current, edits and their undo steps,
// patterns from outside, the per-slot extras (octave bands, locks, mutes), per
// slot undo and redo, and where a slot's pattern came from. The slot as one
// value and the gestures are in PluginProcessorGestures.cpp.
//
// Message thread. The session lock is held for each read or write of the
// session and released before another public operation is called.

#include "processor/PluginProcessor.h"
#include "processor/SlotPlace.h"

#include "processor/ScaleMoves.h"

namespace
{
using zarn::slots::inRange;
using zarn::slots::validSlot;
using zarn::slots::located;
using zarn::slots::putPattern;
using zarn::domain::Pattern;

} // namespace

//==============================================================================
// Hand-offs to the audio thread

void KelvaneAudioProcessor::publishPattern()
{
    const int c = session.currentSlot;
    playingPattern.writerEntry() = zarn::domain::withMutesAsRests (session.pattern, session.mutes[(size_t) c]);
    playingPattern.publish();
    publishCount.fetch_add (1);
}

void KelvaneAudioProcessor::cancelPendingSwitch()
{
    if (queuedSlot.load() < 0)
        return;

    ++switchGeneration;
    slotSwitch.writerEntry() = SlotSwitch { switchGeneration, -1, zarn::SessionState::restPattern() };
    slotSwitch.publish();
    queuedSlot.store (-1);
}

void KelvaneAudioProcessor::clearHistoryIfStale()
{
    if (restoredSession.exchange (false))
        for (auto& h : histories)
            h.clear();
}

//==============================================================================
// Reading

Pattern KelvaneAudioProcessor::getPattern() const
{
    const juce::ScopedLock sl (sessionLock);
    return session.pattern;
}

int KelvaneAudioProcessor::getCurrentSlot() const
{
    const juce::ScopedLock sl (sessionLock);
    return session.currentSlot;
}

Pattern KelvaneAudioProcessor::getSlotPattern (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    const int s = validSlot (slot);
    return s == session.currentSlot ? session.pattern : session.memory[(size_t) s];
}

bool KelvaneAudioProcessor::isSlotUsed (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) && session.used[(size_t) slot];
}

zarn::domain::EditExtras KelvaneAudioProcessor::currentExtras() const
{
    const juce::ScopedLock sl (sessionLock);
    const auto c = (size_t) validSlot (session.currentSlot);
    return { session.octaves[c], session.locks[c], session.mutes[c] };
}

zarn::domain::Bands KelvaneAudioProcessor::getStepOctaves (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return session.octaves[(size_t) validSlot (slot)];
}

zarn::domain::StepLocks KelvaneAudioProcessor::getStepLocks (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return session.locks[(size_t) validSlot (slot)];
}

std::bitset<16> KelvaneAudioProcessor::getStepMutes (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return session.mutes[(size_t) validSlot (slot)];
}

//==============================================================================
// Which slot is current

void KelvaneAudioProcessor::requestSlot (int slot)
{
    if (! inRange (slot))
        return;

    const double position = playPosition.load();
    bool queued = false;
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.changeAtEnd && position >= 0.0 && slot != session.currentSlot)
        {
            ++switchGeneration;
            slotSwitch.writerEntry() = SlotSwitch { switchGeneration,
                                                    slot,
                                                    zarn::domain::withMutesAsRests (session.memory[(size_t) slot], session.mutes[(size_t) slot]) };
            slotSwitch.publish();
            queuedSlot.store (slot);
            queued = true;
        }
    }

    if (queued)
    {
        sendChangeMessage();
        return;
    }

    bool cancelled;
    {
        const juce::ScopedLock sl (sessionLock);
        cancelled = queuedSlot.load() >= 0;
        cancelPendingSwitch();
    }
    if (cancelled)
        sendChangeMessage();

    selectSlot (slot);
}

void KelvaneAudioProcessor::selectSlot (int slot)
{
    if (! inRange (slot))
        return;

    if (slot == getCurrentSlot())
        return;

    // A gesture never follows into another slot: what it did so far is one
    // step of the slot it began in.
    settleGestures (-1);

    zarn::EditorSettings editor;
    std::optional<zarn::domain::Scale> own;
    bool unset;
    {
        const juce::ScopedLock sl (sessionLock);
        const int old = session.currentSlot;
        if (slot == old)
            return;

        if (! slotIsUnset (old))
            lastScale = scaleInForce();

        session.memory[(size_t) old] = session.pattern;
        session.currentSlot = slot;
        session.pattern = session.memory[(size_t) slot];
        publishPattern();

        editor = session.editor;
        own = session.scales[(size_t) slot];
        unset = slotIsUnset (slot);
    }
    markChanged();

    // With one scale for every slot, a slot written in another scale follows
    // it when it becomes current.
    if (! editor.scaleGlobal || ! (editor.fitNotes || editor.rootTransposes) || unset)
        return;

    const auto from = own.value_or (zarn::scales::chromatic);
    const zarn::domain::Scale global { editor.scaleRoot, editor.scaleMask };
    if (from == global)
        return;

    setSlotScale (slot, global == zarn::scales::chromatic ? std::nullopt : std::optional (global));
    const bool fit = editor.fitNotes && (from.mask != global.mask || (from.root != global.root && ! editor.rootTransposes));
    moveNotesToScale (from, global, editor.rootTransposes, fit, "To the global scale");
}

void KelvaneAudioProcessor::setChangeAtEnd (bool on)
{
    int pending = -1;
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.changeAtEnd == on)
            return;
        session.changeAtEnd = on;

        if (! on && queuedSlot.load() >= 0)
        {
            pending = queuedSlot.load();
            cancelPendingSwitch();
        }
    }

    if (pending >= 0)
    {
        sendChangeMessage();
        selectSlot (pending);
    }
    markChanged();
}

//==============================================================================
// Edits

void KelvaneAudioProcessor::setPatternLive (const Pattern& p)
{
    const int c = getCurrentSlot();
    settleGestures (c);
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (c);
        putPattern (v, p);
        if (! storeSlot (c, v))
            return;
    }
    markChanged();
}

void KelvaneAudioProcessor::applyEdit (const Pattern& p, const juce::String& description)
{
    const int c = getCurrentSlot();
    settleGestures (c);
    const auto before = getSlot (c);
    setPatternLive (p);
    recordSlotStep (c, before, description);
}

void KelvaneAudioProcessor::applyEdit (const Pattern& p, const zarn::domain::EditExtras& extras, const juce::String& description)
{
    const int c = getCurrentSlot();
    settleGestures (c);
    const auto before = getSlot (c);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (c);
        putPattern (v, p);
        v.octaves = extras.octaves;
        v.locks = extras.locks;
        v.mutes = extras.mutes;
        changed = storeSlot (c, v);
    }
    if (! changed)
        return;
    markChanged();
    recordSlotStep (c, before, description);
}

void KelvaneAudioProcessor::setSlotPattern (int slot, const Pattern& p, const juce::String& description)
{
    if (! inRange (slot))
        return;

    settleGestures (slot);
    const auto here = located (p, slot);
    const auto before = getSlot (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        // A pattern from outside replaces a muted slot and clears its mutes
        // in the same undo step.
        if (v.pattern != here)
        {
            v.pattern = here;
            v.mutes = 0;
        }
        v.used = true;
        changed = storeSlot (slot, v);
    }
    if (! changed)
        return;
    markChanged();
    recordSlotStep (slot, before, description);
}

void KelvaneAudioProcessor::loadSlot (int slot, const Pattern& p, const LoadedSlot& data, const juce::String& description)
{
    if (! inRange (slot))
        return;

    changeSlotAsOneStep (slot,
                         description,
                         [&]
                         {
                             restoreSlotScale (slot, data.scale, data.scaleUnset, data.octaves);
                             setStepMutes (slot, data.mutes);
                             bool changed;
                             {
                                 const juce::ScopedLock sl (sessionLock);
                                 auto v = slotValue (slot);
                                 v.pattern = located (p, slot);
                                 v.used = true;
                                 changed = storeSlot (slot, v);
                             }
                             if (changed)
                                 markChanged();
                         });
}

//==============================================================================
// Extras

void KelvaneAudioProcessor::setStepOctaves (int slot, const zarn::domain::Bands& bands)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        v.octaves = bands;
        if (! storeSlot (slot, v))
            return;
    }
    markChanged();
}

void KelvaneAudioProcessor::setHeardOctaves (int slot, const zarn::domain::Bands& bands)
{
    if (! inRange (slot))
        return;
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        v.octaves = bands;
        if (! storeSlot (slot, v))
            return;
    }
    markChanged();
}

void KelvaneAudioProcessor::setStepLocks (int slot, const zarn::domain::StepLocks& locks)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        v.locks = locks;
        if (! storeSlot (slot, v))
            return;
    }
    markChanged();
}

void KelvaneAudioProcessor::setStepMutes (int slot, zarn::domain::StepSet mutes)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    {
        const juce::ScopedLock sl (sessionLock);
        auto v = slotValue (slot);
        v.mutes = mutes;
        if (! storeSlot (slot, v))
            return;
    }
    markChanged();
}

KelvaneAudioProcessor::SlotScale KelvaneAudioProcessor::slotScaleOf (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    const int s = validSlot (slot);
    return { session.scales[(size_t) s], slotIsUnset (s) };
}

//==============================================================================
// Undo and redo

juce::String KelvaneAudioProcessor::undo()
{
    return stepHistory (true);
}

juce::String KelvaneAudioProcessor::redo()
{
    return stepHistory (false);
}

juce::String KelvaneAudioProcessor::stepHistory (bool backwards)
{
    // A gesture under way ends first with its own step, so the undo takes
    // back what it did so far and nothing else.
    settleGestures (-1);
    clearHistoryIfStale();

    const int c = getCurrentSlot();
    auto& h = histories[(size_t) c];
    std::string label;
    const auto current = getSlot (c);
    const auto value = backwards ? h.stepBack (current, label) : h.stepForward (current, label);
    if (! value.has_value())
        return {};

    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = storeSlot (c, *value);
    }
    if (changed)
        markChanged();
    sendChangeMessage();

    const auto line = juce::String (backwards ? "Undo: " : "Redo: ") + juce::String::fromUTF8 (label.c_str());
    zarn::logging::compose (line);
    return line;
}

bool KelvaneAudioProcessor::canUndo()
{
    clearHistoryIfStale();
    return ! histories[(size_t) getCurrentSlot()].undo.empty();
}

bool KelvaneAudioProcessor::canRedo()
{
    clearHistoryIfStale();
    return ! histories[(size_t) getCurrentSlot()].redo.empty();
}

juce::String KelvaneAudioProcessor::undoDescription()
{
    clearHistoryIfStale();
    const auto& list = histories[(size_t) getCurrentSlot()].undo;
    return list.empty() ? juce::String() : juce::String::fromUTF8 (list.back().label.c_str());
}

juce::String KelvaneAudioProcessor::redoDescription()
{
    clearHistoryIfStale();
    const auto& list = histories[(size_t) getCurrentSlot()].redo;
    return list.empty() ? juce::String() : juce::String::fromUTF8 (list.back().label.c_str());
}

//==============================================================================
// Sources and what the unit holds

void KelvaneAudioProcessor::setSlotSource (int slot, zarn::SessionState::Origin origin)
{
    if (! inRange (slot))
        return;
    if (origin == zarn::SessionState::Origin::none)
    {
        restoreSlotSource (slot, std::nullopt);
        return;
    }

    Pattern heard;
    {
        const juce::ScopedLock sl (sessionLock);
        const auto s = (size_t) slot;
        const auto& p = slot == session.currentSlot ? session.pattern : session.memory[s];
        heard = zarn::domain::withMutesAsRests (p, session.mutes[s]);
    }
    restoreSlotSource (slot, zarn::SessionState::SlotSource { origin, heard });
}

void KelvaneAudioProcessor::restoreSlotSource (int slot, const std::optional<zarn::SessionState::SlotSource>& source)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    {
        const juce::ScopedLock sl (sessionLock);
        if (session.sources[(size_t) slot] == source)
            return;
        session.sources[(size_t) slot] = source;
    }
    markChanged();
}

bool KelvaneAudioProcessor::slotEditedSinceSource (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    const auto s = (size_t) validSlot (slot);
    const auto& source = session.sources[s];
    if (! source.has_value() || source->origin == zarn::SessionState::Origin::none)
        return false;

    const auto& p = (int) s == session.currentSlot ? session.pattern : session.memory[s];
    const auto heard = zarn::domain::withMutesAsRests (p, session.mutes[s]);
    return heard.steps != source->pattern.steps || heard.stepCount != source->pattern.stepCount
           || heard.triplet != source->pattern.triplet;
}

void KelvaneAudioProcessor::noteUnitBytes (int slot, const std::vector<std::uint8_t>& dump)
{
    if (! inRange (slot))
        return;

    const auto s = (size_t) slot;
    unitBytes[s] = dump;
    const auto decoded = zarn::protocol::decodePatternDump (dump);
    if (decoded.decoded.has_value())
        unitPattern[s] = located (decoded.decoded->pattern, slot);
    else
        unitPattern[s].reset();
    sendChangeMessage();
}

void KelvaneAudioProcessor::noteDumpSourceFor (int slot, const zarn::protocol::DumpExtras& extras)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    dumpExtras[(size_t) slot] = extras;
    slotSeqHeaders[(size_t) slot].reset();
    tb03FilesSeen[(size_t) slot].reset();
}

std::optional<zarn::protocol::DumpExtras> KelvaneAudioProcessor::getDumpSourceFor (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? dumpExtras[(size_t) slot] : std::nullopt;
}

void KelvaneAudioProcessor::forgetDumpSourceFor (int slot)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    dumpExtras[(size_t) slot].reset();
    slotSeqHeaders[(size_t) slot].reset();
    tb03FilesSeen[(size_t) slot].reset();
}

void KelvaneAudioProcessor::noteSeqHeaderFor (int slot, const zarn::fileformat::SeqHeader& header)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    slotSeqHeaders[(size_t) slot] = header;
}

std::optional<zarn::fileformat::SeqHeader> KelvaneAudioProcessor::getSeqHeaderFor (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slotSeqHeaders[(size_t) slot] : std::nullopt;
}

void KelvaneAudioProcessor::noteTB03FileFor (int slot, const juce::File& file, const std::string& text)
{
    if (! inRange (slot))
        return;
    const juce::ScopedLock sl (sessionLock);
    tb03FilesSeen[(size_t) slot] = TB03FileSeen { file.getFullPathName(), text, session.sources[(size_t) slot] };
}

std::optional<std::string> KelvaneAudioProcessor::getTB03FileFor (int slot, const juce::File& file) const
{
    const juce::ScopedLock sl (sessionLock);
    if (! inRange (slot))
        return std::nullopt;
    const auto& seen = tb03FilesSeen[(size_t) slot];
    if (! seen.has_value() || seen->file != file.getFullPathName() || seen->source != session.sources[(size_t) slot])
        return std::nullopt;
    return seen->text;
}
