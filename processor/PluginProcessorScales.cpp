// Scales: which scale is in force, a slot's own scale, moving the notes to a
// new scale or root, the tools' settings with the moves they imply, and slots
// that wait for the root their pattern was written on.
//
// Message thread. The session lock is held for each read or write of the
// session and released before markChanged and the edit operations.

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
    const int interval = (transpose && from.root != to.root) ? zarn::scales::shortInterval (from.root, to.root) : 0;
    const int c = getCurrentSlot();
    settleGestures (c);
    zarn::SlotBank::Mark before;
    {
        const juce::ScopedLock sl (sessionLock);
        before = slots.mark (c);
    }

    // The bands keep the notes where they were relative to the new root.
    if (from.root != to.root)
    {
        const auto bands = getStepOctaves (c);
        const auto shifted = zarn::scales::shiftBands (bands, interval, from.root, to.root);
        if (shifted != bands)
            setStepOctaves (c, shifted);
    }

    if (interval == 0 && ! fit)
        return;

    auto moved = before.value.pattern;
    if (interval != 0)
        moved = zarn::scales::transposeNotes (moved, interval);
    if (fit)
        moved = zarn::scales::fitNotes (moved, to);
    setPatternLive (moved);

    // The bands' shift belongs to the step only when the notes moved too.
    if (getPattern() != before.value.pattern)
        recordSlotStep (before, description);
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
    const Scale shown = editorScale (s);
    Scale oldInForce, newInForce;
    bool scaleMove = false, fit = false, snap = false, followRoot = false;
    int interval = 0, followFrom = -1;

    {
        const juce::ScopedLock sl (sessionLock);
        const int c = slots.current();
        const auto& old = session.editor;
        oldInForce = scaleInForce();
        auto toStore = s;
        bool slotScaleChanged = false;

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
                else
                {
                    const auto own = ownScaleFor (shown);
                    slotScaleChanged = writeSlot (c, [&own] (zarn::SlotValue& v)
                                                  { v.scale = own; });
                }

                const bool rootChanged = shown.root != oldInForce.root;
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

        if (toStore == old && ! scaleMove && ! snap && ! followRoot && ! slotScaleChanged)
            return;

        session.editor = toStore;
        newInForce = scaleInForce();
        if (! unset)
            lastScale = newInForce;
    }
    markChanged();

    if (scaleMove)
        moveNotesToScale ({ oldInForce.root, s.scaleMask },
                          shown,
                          interval != 0,
                          fit,
                          interval != 0 ? "Transpose to the new root" : "Fit notes to scale");

    if (snap && ! (scaleMove && fit))
        moveNotesToScale (newInForce, newInForce, false, true, "Snap to scale");

    if (followRoot)
        moveNotesToScale ({ followFrom, newInForce.mask },
                          newInForce,
                          true,
                          false,
                          "Follow root: " + name (followFrom) + " to " + name (newInForce.root));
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
    int c;
    Scale s;
    zarn::EditorSettings editor;
    {
        const juce::ScopedLock sl (sessionLock);
        c = slots.current();
        if (! slotIsUnset (c))
            return;
        s = scaleInForce();
        editor = session.editor;
    }

    storeSlotScale (c, ownScaleFor (s));
    setScaleUnset (c, false);

    if (answer == UnsetScaleAnswer::originalRoot)
    {
        const int r = juce::jlimit (0, 11, root);
        moveNotesToScale ({ r, s.mask }, s, editor.rootTransposes, editor.fitNotes, "Root " + name (r) + ": to the scale");
    }
    else if (answer == UnsetScaleAnswer::ignoreRoot)
    {
        moveNotesToScale (s, s, false, editor.fitNotes, "Fit notes to scale");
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
