// The 64 memory slots: which one is current, edits and their undo steps,
// patterns from outside, the per-slot extras (octave bands, locks, mutes), per
// slot undo and redo, where a slot's pattern came from and what the unit
// holds. The slots live in the slot bank; writing one and the gestures are in
// PluginProcessorGestures.cpp.
//
// Message thread. The session lock is held for each read or write of the
// slots; an operation of several writes (a slot change that follows the
// global scale, undo and redo) holds it throughout, so a host's restore from
// another thread comes before it or after it, never in between.

#include "processor/PluginProcessor.h"
#include "state/SlotPlace.h"

#include "processor/ScaleMoves.h"

namespace
{
using zarn::domain::Pattern;
using zarn::slots::inRange;
using zarn::slots::located;
using zarn::slots::putPattern;

} // namespace

//==============================================================================
// Hand-offs to the audio thread

void KelvaneAudioProcessor::publishPattern()
{
    const auto& v = slots[slots.current()];
    playingPattern.writerEntry() = zarn::domain::withMutesAsRests (v.pattern, v.mutes);
    playingPattern.publish();
    publishCount.fetch_add (1);
}

void KelvaneAudioProcessor::cancelPendingSwitch()
{
    if (queuedSlot.load() >= 0)
        withdrawSwitches();
}

void KelvaneAudioProcessor::withdrawSwitches()
{
    ++switchGeneration;
    slotSwitch.writerEntry() = SlotSwitch { switchGeneration, -1, zarn::SessionState::restPattern() };
    slotSwitch.publish();
    queuedSlot.store (-1);
    withdrawnGeneration = switchGeneration;
}

//==============================================================================
// Reading

Pattern KelvaneAudioProcessor::getPattern() const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slots.current()].pattern;
}

int KelvaneAudioProcessor::getCurrentSlot() const
{
    const juce::ScopedLock sl (sessionLock);
    return slots.current();
}

Pattern KelvaneAudioProcessor::getSlotPattern (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slot].pattern;
}

bool KelvaneAudioProcessor::isSlotUsed (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) && slots[slot].used;
}

zarn::domain::EditExtras KelvaneAudioProcessor::currentExtras() const
{
    const juce::ScopedLock sl (sessionLock);
    const auto& v = slots[slots.current()];
    return { v.octaves, v.locks, v.mutes };
}

zarn::domain::Bands KelvaneAudioProcessor::getStepOctaves (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slot].octaves;
}

zarn::domain::StepLocks KelvaneAudioProcessor::getStepLocks (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slot].locks;
}

std::bitset<16> KelvaneAudioProcessor::getStepMutes (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots[slot].mutes;
}

//==============================================================================
// Which slot is current

void KelvaneAudioProcessor::requestSlot (int slot)
{
    if (! inRange (slot))
        return;

    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);
    const double position = playPosition.load();
    if (session.changeAtEnd && position >= 0.0 && slot != slots.current())
    {
        ++switchGeneration;
        slotSwitch.writerEntry() = SlotSwitch { switchGeneration, slot, zarn::domain::withMutesAsRests (slots[slot].pattern, slots[slot].mutes) };
        slotSwitch.publish();
        queuedSlot.store (slot);
        sendChangeMessage();
        return;
    }

    pickSlotNow (slot);
}

void KelvaneAudioProcessor::pickSlotNow (int slot)
{
    if (! inRange (slot))
        return;

    // A pick at once starts a new generation: a switch requested before it
    // is not followed after it, even one the audio thread has made already.
    const juce::ScopedLock action (sessionLock);
    const bool cancelled = queuedSlot.load() >= 0;
    withdrawSwitches();
    if (cancelled)
        sendChangeMessage();

    selectSlot (slot);
}

void KelvaneAudioProcessor::selectSlot (int slot)
{
    if (! inRange (slot))
        return;

    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);
    if (slot == slots.current())
        return;

    // A gesture never follows into another slot: what it did so far is one
    // step of the slot it began in.
    settleGestures (-1);

    if (! slotIsUnset (slots.current()))
        lastScale = scaleInForce();

    slots.select (slot);
    publishPattern();

    const auto editor = session.editor;
    const auto own = slots[slot].scale;
    const bool unset = slotIsUnset (slot);
    markChanged();

    // With one scale for every slot, a slot written in another scale follows
    // it when it becomes current.
    if (! editor.scaleGlobal || ! (editor.fitNotes || editor.rootTransposes) || unset)
        return;

    const auto from = own.value_or (zarn::scales::chromatic);
    const zarn::domain::Scale global { editor.scaleRoot, editor.scaleMask };
    if (from == global)
        return;

    // The slot's own scale and the notes it moves are one step.
    const bool fit = editor.fitNotes && (from.mask != global.mask || (from.root != global.root && ! editor.rootTransposes));
    stepOfSlot (
        slot,
        [&]
        {
            setSlotScale (slot, global == zarn::scales::chromatic ? std::nullopt : std::optional (global));
            moveNotes (from, global, editor.rootTransposes, fit);
            return juce::String ("To the global scale");
        },
        false);
}

void KelvaneAudioProcessor::setChangeAtEnd (bool on)
{
    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);
    int pending = -1;
    {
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
    // The slot current when the write is made: a restore comes before or
    // after it, never between choosing the slot and writing it.
    const juce::ScopedLock action (sessionLock);
    const int c = slots.current();
    settleGestures (c);
    if (writeSlot (c, [&p] (zarn::SlotValue& v)
                   { putPattern (v, p); }))
        markChanged();
}

void KelvaneAudioProcessor::applyEdit (const Pattern& p, const juce::String& description)
{
    editCurrentSlot ([&p] (zarn::SlotValue& v)
                     { putPattern (v, p); },
                     description);
}

void KelvaneAudioProcessor::applyEdit (const Pattern& p, const zarn::domain::EditExtras& extras, const juce::String& description)
{
    editCurrentSlot (
        [&] (zarn::SlotValue& v)
        {
            putPattern (v, p);
            v.octaves = extras.octaves;
            v.locks = extras.locks;
            v.mutes = extras.mutes;
        },
        description);
}

void KelvaneAudioProcessor::editCurrentSlot (const std::function<void (zarn::SlotValue&)>& change, const juce::String& description)
{
    // One action on the slot current when it begins: a restore comes before
    // it or after it, so the edit never lands in a slot of the restored
    // session that is not current there.
    const juce::ScopedLock action (sessionLock);
    const int c = slots.current();
    settleGestures (c);
    const auto before = slots.mark (c);
    if (! writeSlot (c, change))
        return;
    markChanged();
    recordSlotStep (before, description);
}

void KelvaneAudioProcessor::setSlotPattern (int slot, const Pattern& p, const juce::String& description)
{
    if (! inRange (slot))
        return;

    settleGestures (slot);
    const auto here = located (p, slot);
    zarn::SlotBank::Mark before;
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        before = slots.mark (slot);
        changed = writeSlot (slot,
                             [&here] (zarn::SlotValue& v)
                             {
                                 // A pattern from outside replaces a muted slot
                                 // and clears its mutes in the same undo step.
                                 if (v.pattern != here)
                                 {
                                     v.pattern = here;
                                     v.mutes = 0;
                                 }
                                 v.used = true;
                             });
    }
    if (! changed)
        return;
    markChanged();
    recordSlotStep (before, description);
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
                                 changed = writeSlot (slot,
                                                      [&] (zarn::SlotValue& v)
                                                      {
                                                          v.pattern = located (p, slot);
                                                          v.used = true;
                                                      });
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
    writeOctaves (slot, bands, zarn::SlotBank::Write::edit);
}

void KelvaneAudioProcessor::setHeardOctaves (int slot, const zarn::domain::Bands& bands)
{
    writeOctaves (slot, bands, zarn::SlotBank::Write::derived);
}

void KelvaneAudioProcessor::writeOctaves (int slot, const zarn::domain::Bands& bands, zarn::SlotBank::Write write)
{
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (
            slot,
            [&bands] (zarn::SlotValue& v)
            { v.octaves = bands; },
            write);
    }
    if (changed)
        markChanged();
}

void KelvaneAudioProcessor::setStepLocks (int slot, const zarn::domain::StepLocks& locks)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (slot, [&locks] (zarn::SlotValue& v)
                             { v.locks = locks; });
    }
    if (changed)
        markChanged();
}

void KelvaneAudioProcessor::setStepMutes (int slot, zarn::domain::StepSet mutes)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (slot, [mutes] (zarn::SlotValue& v)
                             { v.mutes = mutes; });
    }
    if (changed)
        markChanged();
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
    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);

    // A gesture under way ends first with its own step, so the undo takes
    // back what it did so far and nothing else.
    settleGestures (-1);

    std::optional<juce::String> label;
    bool changed;
    juce::ValueTree sound;
    {
        const int c = slots.current();
        const auto old = slots[c];
        const auto inForce = scaleInForce();
        std::optional<zarn::domain::Scale> shared = sharedScale();
        zarn::SlotBank::Beside beside;
        label = backwards ? slots.undo (c, shared, &beside) : slots.redo (c, shared, &beside);
        if (! label.has_value())
            return {};

        // An action of every slot (a reset of everything, a load) gives
        // back, or takes again, what it changed beside the slots, and the
        // slot that was current.
        if (beside.together != nullptr)
        {
            if (beside.changed)
            {
                const auto& stand = backwards ? beside.together->before : beside.together->after;
                if (beside.together->wholeSetup)
                    takeSetup (stand);
                else
                    takeWorkAndSound (stand);
                sound = stand.parameters;
                lastScale.reset();
            }
            publishPattern();
        }

        // A root or scale change made while every slot shares one scale
        // gives that scale back with the notes it moved.
        const bool sharedBack = beside.together == nullptr && shared.has_value() && *shared != sharedScale();
        if (sharedBack)
        {
            session.editor.scaleRoot = shared->root;
            session.editor.scaleMask = shared->mask;
            if (! slotIsUnset (c))
                lastScale = scaleInForce();
        }

        changed = slots[c] != old || sharedBack || beside.together != nullptr;
        if (slots[c] != old)
            followSlotWrite (c, old, inForce);
    }
    if (sound.isValid())
        applyParameterState (sound);
    if (changed)
        markChanged();
    sendChangeMessage();

    const auto line = juce::String (backwards ? "Undo: " : "Redo: ") + *label;
    zarn::logging::compose (line);
    return line;
}

bool KelvaneAudioProcessor::canUndo()
{
    const juce::ScopedLock sl (sessionLock);
    return ! slots.history (slots.current()).undo.empty();
}

bool KelvaneAudioProcessor::canRedo()
{
    const juce::ScopedLock sl (sessionLock);
    return ! slots.history (slots.current()).redo.empty();
}

juce::String KelvaneAudioProcessor::undoDescription()
{
    const juce::ScopedLock sl (sessionLock);
    const auto& list = slots.history (slots.current()).undo;
    return list.empty() ? juce::String() : juce::String::fromUTF8 (list.back().label.c_str());
}

juce::String KelvaneAudioProcessor::redoDescription()
{
    const juce::ScopedLock sl (sessionLock);
    const auto& list = slots.history (slots.current()).redo;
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
        heard = zarn::domain::withMutesAsRests (slots[slot].pattern, slots[slot].mutes);
    }
    restoreSlotSource (slot, zarn::SessionState::SlotSource { origin, heard });
}

void KelvaneAudioProcessor::restoreSlotSource (int slot, const std::optional<zarn::SessionState::SlotSource>& source)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (slot, [&source] (zarn::SlotValue& v)
                             { v.source = source; });
    }
    if (changed)
        markChanged();
}

bool KelvaneAudioProcessor::slotEditedSinceSource (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    const auto& v = slots[slot];
    if (! v.source.has_value() || v.source->origin == zarn::SessionState::Origin::none)
        return false;

    const auto heard = zarn::domain::withMutesAsRests (v.pattern, v.mutes);
    const auto& source = v.source->pattern;
    return heard.steps != source.steps || heard.stepCount != source.stepCount || heard.triplet != source.triplet;
}

void KelvaneAudioProcessor::noteUnitBytes (int slot, const std::vector<std::uint8_t>& dump)
{
    if (! inRange (slot))
        return;
    {
        const juce::ScopedLock sl (sessionLock);
        slots.noteUnitBytes (slot, dump);
    }
    sendChangeMessage();
}

std::optional<std::vector<std::uint8_t>> KelvaneAudioProcessor::getUnitBytes (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slots.unitCopy (slot).bytes : std::nullopt;
}

std::optional<Pattern> KelvaneAudioProcessor::getUnitPattern (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slots.unitCopy (slot).pattern : std::nullopt;
}

// What a file or a read brought with the pattern is written without a
// message: the session does not keep it, so the host has nothing new to save.

void KelvaneAudioProcessor::noteDumpSourceFor (int slot, const zarn::protocol::DumpExtras& extras)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    writeSlot (slot,
               [&extras] (zarn::SlotValue& v)
               {
                   v.dumpExtras = extras;
                   v.seqHeader.reset();
                   v.tb03File.reset();
               });
}

std::optional<zarn::protocol::DumpExtras> KelvaneAudioProcessor::getDumpSourceFor (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slots[slot].dumpExtras : std::nullopt;
}

void KelvaneAudioProcessor::forgetDumpSourceFor (int slot)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    writeSlot (slot,
               [] (zarn::SlotValue& v)
               {
                   v.dumpExtras.reset();
                   v.seqHeader.reset();
                   v.tb03File.reset();
               });
}

void KelvaneAudioProcessor::noteSeqHeaderFor (int slot, const zarn::fileformat::SeqHeader& header)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    writeSlot (slot, [&header] (zarn::SlotValue& v)
               { v.seqHeader = header; });
}

std::optional<zarn::fileformat::SeqHeader> KelvaneAudioProcessor::getSeqHeaderFor (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slots[slot].seqHeader : std::nullopt;
}

void KelvaneAudioProcessor::noteTB03FileFor (int slot, const juce::File& file, const std::string& text)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    const juce::ScopedLock sl (sessionLock);
    writeSlot (slot,
               [&file, &text] (zarn::SlotValue& v)
               { v.tb03File = zarn::TB03FileSeen { file.getFullPathName().toStdString(), text, v.source }; });
}

std::optional<std::string> KelvaneAudioProcessor::getTB03FileFor (int slot, const juce::File& file) const
{
    const juce::ScopedLock sl (sessionLock);
    if (! inRange (slot))
        return std::nullopt;
    const auto& v = slots[slot];
    if (! v.tb03File.has_value() || v.tb03File->path != file.getFullPathName().toStdString() || v.tb03File->source != v.source)
        return std::nullopt;
    return v.tb03File->text;
}
