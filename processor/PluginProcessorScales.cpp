// Scales: which scale is in force, a slot's own scale, moving the notes to a
// new scale or root, the tools' settings with the moves they imply, and slots
// that wait for the root their pattern was written on.
//
// A change of the scale or the root is one action of the user: the slot's
// own scale (or the scale every slot shares), the bands and the notes it
// moves are one undo step, and come back together.
//
// Message thread. Each operation holds the session lock throughout, so a
// host's restore from another thread comes before it or after it.

#include "processor/PluginProcessor.h"
#include "state/SlotPlace.h"

#include "processor/ScaleMoves.h"
#include "state/SharedSettings.h"

namespace
{
using zarn::slots::inRange;
using zarn::domain::Scale;

/** The own scale a slot stores for a scale: none for C chromatic. */
std::optional<Scale> ownScaleFor (const Scale& s)
{
    return s == zarn::scales::chromatic ? std::nullopt : std::optional (s);
}

Scale editorScale (const zarn::EditorSettings& e)
{
    return { e.scaleRoot, e.scaleMask };
}

juce::String name (int pitchClass)
{
    return zarn::scales::noteName (pitchClass);
}
} // namespace

bool KelvaneAudioProcessor::slotIsUnset (int slot) const noexcept
{
    return inRange (slot) && slots[slot].scaleUnset;
}

Scale KelvaneAudioProcessor::sharedScale() const
{
    return editorScale (session.editor);
}

Scale KelvaneAudioProcessor::scaleInForce() const
{
    if (session.editor.scaleGlobal)
        return editorScale (session.editor);

    const int c = slots.current();
    if (slotIsUnset (c) && lastScale.has_value())
        return *lastScale;

    return slots[c].scale.value_or (zarn::scales::chromatic);
}

std::optional<Scale> KelvaneAudioProcessor::getSlotScale (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return inRange (slot) ? slots[slot].scale : std::nullopt;
}

bool KelvaneAudioProcessor::isScaleUnset (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slotIsUnset (slot);
}

void KelvaneAudioProcessor::setSlotScale (int slot, const std::optional<Scale>& scale)
{
    if (! inRange (slot))
        return;
    storeSlotScale (slot, scale.has_value() ? ownScaleFor (*scale) : std::nullopt);
}

void KelvaneAudioProcessor::storeSlotScale (int slot, const std::optional<Scale>& scale)
{
    settleGestures (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (slot, [&scale] (zarn::SlotValue& v)
                             { v.scale = scale; });
    }
    if (changed)
        markChanged();
}

//==============================================================================
void KelvaneAudioProcessor::moveNotesToScale (const Scale& from, const Scale& to, bool transpose, bool fit, const juce::String& description)
{
    // The step is of the slot whose notes move: the current one when it
    // begins, whatever a restore made current before.
    const juce::ScopedLock action (sessionLock);
    stepOfSlot (
        slots.current(),
        [&]
        {
            moveNotes (from, to, transpose, fit);
            return description;
        },
        false);
}

void KelvaneAudioProcessor::moveNotes (const Scale& from, const Scale& to, bool transpose, bool fit)
{
    const juce::ScopedLock sl (sessionLock);
    const int interval = (transpose && from.root != to.root) ? zarn::scales::shortInterval (from.root, to.root) : 0;
    const int c = slots.current();

    // The bands keep the notes where they were relative to the new root.
    if (from.root != to.root)
    {
        const auto bands = slots[c].octaves;
        const auto shifted = zarn::scales::shiftBands (bands, interval, from.root, to.root);
        if (shifted != bands)
            setStepOctaves (c, shifted);
    }

    if (interval == 0 && ! fit)
        return;

    auto moved = slots[c].pattern;
    if (interval != 0)
        moved = zarn::scales::transposeNotes (moved, interval);
    if (fit)
        moved = zarn::scales::fitNotes (moved, to);
    setPatternLive (moved);
}

//==============================================================================
zarn::EditorSettings KelvaneAudioProcessor::getEditorSettings() const
{
    const juce::ScopedLock sl (sessionLock);
    auto e = session.editor;
    const auto s = scaleInForce();
    e.scaleRoot = s.root;
    e.scaleMask = s.mask;
    return e;
}

void KelvaneAudioProcessor::setEditorSettings (const zarn::EditorSettings& s)
{
    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);

    const Scale shown = editorScale (s);
    const int c = slots.current();
    const auto old = session.editor;
    const Scale oldInForce = scaleInForce();
    auto toStore = s;
    std::optional<std::optional<Scale>> ownScale; // the slot's own scale, where it changes
    bool scaleMove = false, fit = false, snap = false, followRoot = false, rootChanged = false;
    int interval = 0, followFrom = -1;

    if (s.scaleGlobal == old.scaleGlobal)
    {
        toStore.scaleRoot = old.scaleRoot;
        toStore.scaleMask = old.scaleMask;

        if (shown != oldInForce)
        {
            if (old.scaleGlobal)
            {
                toStore.scaleRoot = shown.root;
                toStore.scaleMask = shown.mask;
            }
            else if (const auto own = ownScaleFor (shown); own != slots[c].scale)
            {
                ownScale = own;
            }

            rootChanged = shown.root != oldInForce.root;
            const bool maskChanged = shown.mask != oldInForce.mask;
            interval = (s.rootTransposes && rootChanged) ? zarn::scales::shortInterval (oldInForce.root, shown.root) : 0;
            fit = s.fitNotes && (maskChanged || (rootChanged && ! s.rootTransposes));
            scaleMove = fit || rootChanged;

            // Remember the root the notes were written on until follow
            // root is used.
            if (rootChanged && ! s.rootTransposes && slots.notesRoot (c) < 0)
                slots.setNotesRoot (c, oldInForce.root);
            else if (rootChanged && s.rootTransposes)
                slots.setNotesRoot (c, -1);
        }
    }
    else if (s.scaleGlobal)
    {
        // The slot's scale in force becomes the scale of every slot.
        toStore.scaleRoot = oldInForce.root;
        toStore.scaleMask = oldInForce.mask;
    }
    else
    {
        toStore.scaleRoot = old.scaleRoot;
        toStore.scaleMask = old.scaleMask;
    }

    const bool unset = slotIsUnset (c);
    if (! old.rootTransposes && s.rootTransposes)
    {
        followFrom = slots.notesRoot (c);
        slots.setNotesRoot (c, -1);
        followRoot = followFrom >= 0 && followFrom != oldInForce.root && ! unset;
    }
    snap = ! old.fitNotes && s.fitNotes && ! unset;

    if (toStore == old && ! scaleMove && ! snap && ! followRoot && ! ownScale.has_value())
        return;

    // The settings alone (a weight, a switch) touch no slot.
    const bool sharedChanges = old.scaleGlobal && s.scaleGlobal && editorScale (toStore) != editorScale (old);
    const auto store = [&]
    {
        session.editor = toStore;
        if (! unset)
            lastScale = scaleInForce();
        markChanged();
    };
    if (! scaleMove && ! snap && ! followRoot && ! ownScale.has_value() && ! sharedChanges)
    {
        store();
        return;
    }

    // The slot's own scale (or the shared one), the bands and the notes the
    // change moves: one step, named after the first move it makes.
    stepOfSlot (
        c,
        [&]
        {
            if (ownScale.has_value())
                storeSlotScale (c, *ownScale);
            store();
            const auto newInForce = scaleInForce();

            juce::String label;
            const auto named = [&label] (const juce::String& l)
            {
                if (label.isEmpty())
                    label = l;
            };

            if (scaleMove)
            {
                moveNotes ({ oldInForce.root, s.scaleMask }, shown, interval != 0, fit);
                if (interval != 0)
                    named ("Transpose to the new root");
                else if (fit)
                    named ("Fit notes to scale");
            }

            if (snap && ! (scaleMove && fit))
            {
                moveNotes (newInForce, newInForce, false, true);
                named ("Snap to scale");
            }

            if (followRoot)
            {
                moveNotes ({ followFrom, newInForce.mask }, newInForce, true, false);
                named ("Follow root: " + name (followFrom) + " to " + name (newInForce.root));
            }

            named (rootChanged ? "Change the root to " + name (shown.root) : juce::String ("Change the scale"));
            return label;
        },
        sharedChanges);
}

//==============================================================================
// Slots that wait for their root

void KelvaneAudioProcessor::setScaleUnset (int slot, bool unset)
{
    if (! inRange (slot))
        return;
    settleGestures (slot);
    bool changed;
    {
        const juce::ScopedLock sl (sessionLock);
        changed = writeSlot (slot, [unset] (zarn::SlotValue& v)
                             { v.scaleUnset = unset; });
    }
    if (changed)
        markChanged();
}

void KelvaneAudioProcessor::noteArrivedWithoutScale (int slot, const zarn::domain::Pattern& p)
{
    if (! inRange (slot))
        return;
    const juce::ScopedLock action (sessionLock);

    bool holdsNotes = false;
    for (const auto& span : zarn::domain::noteSpans (p))
        holdsNotes = holdsNotes || ! span.startsOnTie;

    Scale inForce;
    {
        const juce::ScopedLock sl (sessionLock);
        // Taken before the slot's own scale is cleared: when the slot is the
        // current one, that scale is the one the user was working in.
        inForce = scaleInForce();
        if (slot == slots.current() && ! slotIsUnset (slot))
            lastScale = inForce;
        slots.setNotesRoot (slot, -1);
    }

    storeSlotScale (slot, std::nullopt);
    setStepOctaves (slot, zarn::domain::unsetBands());

    if (holdsNotes && askUnsetScaleSetting())
    {
        setScaleUnset (slot, true);
        return;
    }

    if (holdsNotes)
        storeSlotScale (slot, ownScaleFor (inForce));
    setScaleUnset (slot, false);
}

void KelvaneAudioProcessor::restoreSlotScale (int slot, const std::optional<Scale>& scale, bool unset, const zarn::domain::Bands& bands)
{
    if (! inRange (slot))
        return;
    const juce::ScopedLock action (sessionLock);

    std::optional<Scale> toStore;
    bool mark = false;
    {
        const juce::ScopedLock sl (sessionLock);
        slots.setNotesRoot (slot, -1);

        if (unset)
        {
            if (slot == slots.current() && ! slotIsUnset (slot))
                lastScale = scaleInForce();
            mark = askUnsetScaleSetting();
            if (! mark)
                toStore = ownScaleFor (scaleInForce());
        }
        else
        {
            toStore = scale.has_value() ? ownScaleFor (*scale) : std::nullopt;
        }
    }

    storeSlotScale (slot, toStore);
    setStepOctaves (slot, bands);
    setScaleUnset (slot, mark);
}

void KelvaneAudioProcessor::answerUnsetScale (UnsetScaleAnswer answer, int root)
{
    // One action: a restore waits for its end.
    const juce::ScopedLock action (sessionLock);
    const int c = slots.current();
    if (! slotIsUnset (c))
        return;
    const Scale s = scaleInForce();
    const auto editor = session.editor;

    const auto settle = [&]
    {
        storeSlotScale (c, ownScaleFor (s));
        setScaleUnset (c, false);
    };

    // Leaving every note where it is only settles the slot's scale: that
    // stays with the step that brought the pattern.
    if (answer == UnsetScaleAnswer::ignoreAll)
    {
        settle();
    }
    else
    {
        // An answer that moves the notes is one step: the scale the slot
        // takes, its mark, and the notes come back together.
        stepOfSlot (
            c,
            [&]
            {
                settle();
                if (answer == UnsetScaleAnswer::originalRoot)
                {
                    const int r = juce::jlimit (0, 11, root);
                    moveNotes ({ r, s.mask }, s, editor.rootTransposes, editor.fitNotes);
                    return "Root " + name (r) + ": to the scale";
                }
                moveNotes (s, s, false, editor.fitNotes);
                return juce::String ("Fit notes to scale");
            },
            false);
    }

    zarn::logging::compose ("Unset scale answered for slot " + juce::String (c + 1));
}

int KelvaneAudioProcessor::getNotesRoot (int slot) const
{
    const juce::ScopedLock sl (sessionLock);
    return slots.notesRoot (slot);
}

void KelvaneAudioProcessor::forgetNotesRoot (int slot)
{
    const juce::ScopedLock sl (sessionLock);
    slots.setNotesRoot (slot, -1);
}

void KelvaneAudioProcessor::setAskUnsetScale (bool ask)
{
    if (settings != nullptr)
        zarn::folders::setSetting (*settings, "askUnsetScale", ask);

    if (ask)
        return;

    const juce::ScopedLock action (sessionLock);
    Scale s;
    int c;
    std::array<bool, numSlots> waiting {};
    {
        const juce::ScopedLock sl (sessionLock);
        s = scaleInForce();
        c = slots.current();
        for (int slot = 0; slot < numSlots; ++slot)
            waiting[(size_t) slot] = slotIsUnset (slot);
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (! waiting[(size_t) slot])
            continue;
        if (slot == c)
        {
            answerUnsetScale (UnsetScaleAnswer::ignoreAll, 0);
            continue;
        }
        storeSlotScale (slot, ownScaleFor (s));
        setScaleUnset (slot, false);
    }
    sendChangeMessage();
}
