// The session tree's writer. The order of set calls is the order of the
// attributes in the XML, and the order of appends the order of the elements.
//
// Nothing written here may be refused by the reader: a session the program
// saved must always load again. So every value is held to the range the
// reader takes (clamped, or normalised where a plain clamp would change what
// the value means), and parts that cannot be mended are left out.

#include "state/SessionStateCodec.h"

#include "state/SessionIds.h"
#include "state/SessionTreeValues.h"

#include <algorithm>
#include <cmath>

namespace zarn
{
namespace
{
    using domain::Pattern;

    // The null last argument means no undo manager, so building the tree leaves no undo history.
    void set (juce::ValueTree& t, const juce::Identifier& id, const juce::String& text) { t.setProperty (id, text, nullptr); }
    void set (juce::ValueTree& t, const juce::Identifier& id, int value) { t.setProperty (id, value, nullptr); }
    void setSwitch (juce::ValueTree& t, const juce::Identifier& id, bool on) { t.setProperty (id, on ? 1 : 0, nullptr); }

    // Gives 16 characters with step 0 leftmost: a set holding steps 0 and 2 becomes
    // "1010000000000000".
    juce::String stepSetText (domain::StepSet set)
    {
        juce::String text;
        for (int i = 0; i < 16; ++i)
            text << (domain::stepInSet (set, i) ? "1" : "0");
        return text;
    }

    /** The six calibration numbers as written, in field order. */
    std::array<juce::String, 6> calibrationTexts (const Calibration& c)
    {
        // The order here must match both calibrationFields(), which writeCalibration pairs with
        // these texts by index, and the positional initialiser in readsBackWhole. A swap in one
        // place alone would store a value under another field's name.
        std::array<juce::String, 6> texts {
            sessiontree::calibrationNumber (c.cutoffLowHz),
            sessiontree::calibrationNumber (c.cutoffHighHz),
            sessiontree::calibrationNumber (c.envLowOct),
            sessiontree::calibrationNumber (c.envHighOct),
            sessiontree::calibrationNumber (c.accentLowOct),
            sessiontree::calibrationNumber (c.accentHighOct),
        };
        return texts;
    }

    /** Whether the texts read back as a calibration that holds together.
        When they do not (bad values, or low and high rounded into one), the
        writer sends a default calibration instead. */
    bool readsBackWhole (const std::array<juce::String, 6>& texts)
    {
        // The characters are checked before any parsing, because parseNumber takes just the
        // leading part of a text and would not report the rest.
        for (const auto& t : texts)
            if (! sessiontree::isNumberText (t))
                return false;

        using sessiontree::parseNumber;
        // Built from the rounded texts and not from the original floats, so the check judges the
        // values a reader will get. A low of 0.50001 and a high of 0.50004 differ in memory, but
        // both are written as "0.5".
        const Calibration back { parseNumber (texts[0]), parseNumber (texts[1]), parseNumber (texts[2]), parseNumber (texts[3]), parseNumber (texts[4]), parseNumber (texts[5]) };
        return back.problem().isEmpty();
    }

    // The element type is a parameter because the calibration in use and the one the user's
    // decision was made for share the same six attributes.
    juce::ValueTree writeCalibration (const juce::Identifier& type, const std::array<juce::String, 6>& texts)
    {
        juce::ValueTree t (type);
        for (size_t i = 0; i < texts.size(); ++i)
            set (t, sessiontree::calibrationFields()[i], texts[i]);
        return t;
    }

    // One layout serves the current pattern, the memory slots and the source patterns, so a change
    // here alters all three.
    juce::ValueTree writePattern (const Pattern& p)
    {
        juce::ValueTree t (ids::pattern);
        set (t, ids::stepCount, std::clamp (p.stepCount, 1, 16));
        setSwitch (t, ids::triplet, p.triplet);
        // With no location both attributes stay out, which keeps "no location" distinct from group
        // 0, pattern 0.
        if (p.location.has_value())
        {
            set (t, ids::locationGroup, std::clamp (p.location->group, 0, 3));
            set (t, ids::locationPattern, std::clamp (p.location->pattern, 0, 15));
        }

        // Goes through all of p.steps, not just the first stepCount, so a pattern shortened to 4
        // steps keeps the notes behind its end when saved.
        for (const auto& s : p.steps)
        {
            juce::ValueTree step (ids::step);
            set (step, ids::pitch, (int) s.pitch);
            setSwitch (step, ids::accent, s.accent);
            setSwitch (step, ids::slide, s.slide);
            setSwitch (step, ids::tie, s.tie);
            setSwitch (step, ids::rest, s.rest);
            t.appendChild (step, nullptr);
        }
        return t;
    }

    /** Only bits 0-5 choose octaves; with none of them set the generators
        keep to the home octave, which is what bit 3 alone says. */
    int octaveChoices (std::uint8_t bits)
    {
        // Bits 6 and 7 are dropped before the test, so 0xC0 counts as empty and gives 8, while
        // 0x45 gives 5.
        const int six = bits & 0x3F;
        return six != 0 ? six : 8;
    }

    /** A band the reader takes: -1 to 4, or 127 for none. */
    juce::ValueTree writeDevice (const SessionState& s)
    {
        juce::ValueTree d (ids::device);
        set (d, ids::midiInputIdentifier, s.midiInputIdentifier);
        set (d, ids::midiInputName, s.midiInputName);
        set (d, ids::midiOutputIdentifier, s.midiOutputIdentifier);
        set (d, ids::midiOutputName, s.midiOutputName);
        set (d, ids::patternPortIdentifier, s.patternPortIdentifier);
        set (d, ids::patternPortName, s.patternPortName);
        setSwitch (d, ids::clockOut, s.clockOut);
        // Out-of-range numbers move to the nearest limit: a delay of -250 is written as -100. The
        // two channel settings below also keep 0 as a valid value beside 1 to 16.
        set (d, ids::clockDelayMs, std::clamp (s.clockDelayMs, -100, 300));
        setSwitch (d, ids::patternStopped, s.patternStopped);
        setSwitch (d, ids::changeAtEnd, s.changeAtEnd);
        set (d, ids::notesInChannel, std::clamp (s.notesInChannel, 0, 16));
        set (d, ids::controllerChannel, std::clamp (s.controllerChannel, 0, 16));
        set (d, ids::controllerInputIdentifier, s.controllerInputIdentifier);
        set (d, ids::controllerInputName, s.controllerInputName);
        set (d, ids::notesInputIdentifier, s.notesInputIdentifier);
        set (d, ids::notesInputName, s.notesInputName);
        set (d, ids::tb03InputIdentifier, s.tb03InputIdentifier);
        set (d, ids::tb03InputName, s.tb03InputName);
        set (d, ids::tb03OutputIdentifier, s.tb03OutputIdentifier);
        set (d, ids::tb03OutputName, s.tb03OutputName);
        setSwitch (d, ids::sendToTd3, s.sendToTd3);
        setSwitch (d, ids::sendToTb03, s.sendToTb03);
        setSwitch (d, ids::tb03Controller, s.tb03Controller);
        setSwitch (d, ids::td3Controller, s.td3Controller);
        setSwitch (d, ids::td3ReceivesTb03, s.td3ReceivesTb03);

        juce::ValueTree targets (ids::clockTargets);
        for (const auto& target : s.clockTargets)
        {
            if (target.identifier.isEmpty()) // names no output at all
                continue;
            juce::ValueTree t (ids::clockTarget);
            set (t, ids::identifier, target.identifier);
            set (t, ids::name, target.name);
            targets.appendChild (t, nullptr);
        }
        // Appended even when no target was written, unlike the locks, mutes and sources, which
        // toValueTree drops when empty.
        d.appendChild (targets, nullptr);
        return d;
    }

    juce::ValueTree writeMemory (const SessionState& s)
    {
        juce::ValueTree m (ids::memory);
        set (m, ids::currentSlot, std::clamp (s.currentSlot, 0, SessionState::numSlots - 1));
        // Unused slots are skipped, so a child's position says nothing about its slot and the
        // index attribute has to carry it. With slots 0 and 5 in use there are two children, with
        // indices 0 and 5. The other per-slot writers below work the same way.
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            if (! s.used[(size_t) i])
                continue;
            juce::ValueTree slot (ids::slot);
            set (slot, ids::slotIndex, i);
            slot.appendChild (writePattern (s.memory[(size_t) i]), nullptr);
            m.appendChild (slot, nullptr);
        }
        return m;
    }

    juce::ValueTree writeScales (const SessionState& s)
    {
        juce::ValueTree t (ids::scales);
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            const auto& scale = s.scales[(size_t) i];
            if (! scale.has_value())
                continue;
            juce::ValueTree child (ids::scale);
            set (child, ids::slotIndex, i);
            // Wrapped and not clamped, because a root is a position in a circle of 12: 14 becomes
            // 2 and -1 becomes 11. Clamping 14 would give 11, a different note.
            set (child, ids::scaleRoot, domain::floorMod (scale->root, 12));
            // Keeps one bit for each of the 12 notes; higher bits are dropped, so 0x1005 is
            // written as 5.
            set (child, ids::scaleMask, scale->mask & 0x0FFF);
            t.appendChild (child, nullptr);
        }

        if (s.scalesUnset != 0)
        {
            juce::StringArray slots;
            // Bit i stands for slot i, so a value of 5 (bits 0 and 2) is written as "0,2". The
            // loop stops at numSlots, so bits above the last slot are never written.
            for (int i = 0; i < SessionState::numSlots; ++i)
                if (((s.scalesUnset >> i) & 1u) != 0)
                    slots.add (juce::String (i));
            set (t, ids::scalesUnset, slots.joinIntoString (","));
        }
        return t;
    }

    juce::ValueTree writeOctaves (const SessionState& s)
    {
        juce::ValueTree t (ids::octaves);
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            const auto& bands = s.octaves[(size_t) i];
            // A slot whose bands are all unset gets no child, so a missing child stands for that
            // state.
            if (bands == domain::unsetBands())
                continue;

            juce::StringArray texts;
            for (auto band : bands)
            {
                // The band goes through storedBand before it is compared, so the test and the text
                // both use the stored form. Stored values of -1, unset and 4 give "-1,x,4"; the
                // "x" holds the place, so later bands keep their position in the list.
                const int b = domain::storedBand (band);
                texts.add (b == domain::unsetBand ? juce::String ("x") : juce::String (b));
            }

            juce::ValueTree child (ids::slotOctaves);
            set (child, ids::slotIndex, i);
            set (child, ids::bands, texts.joinIntoString (","));
            t.appendChild (child, nullptr);
        }
        return t;
    }

    juce::ValueTree writeLocks (const SessionState& s)
    {
        juce::ValueTree t (ids::locks);
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            const auto& l = s.locks[(size_t) i];
            // Default-constructed locks are the empty state, so just the slots that differ from it
            // are written. If StepLocks gains a field, it needs an attribute below as well, or its
            // value is lost on saving.
            if (l == domain::StepLocks {})
                continue;
            juce::ValueTree child (ids::slotLocks);
            set (child, ids::slotIndex, i);
            set (child, ids::lockNote, stepSetText (l.note));
            set (child, ids::lockAccent, stepSetText (l.accent));
            set (child, ids::lockSlide, stepSetText (l.slide));
            set (child, ids::lockTie, stepSetText (l.tie));
            set (child, ids::lockOctave, stepSetText (l.octave));
            t.appendChild (child, nullptr);
        }
        return t;
    }

    juce::ValueTree writeMutes (const SessionState& s)
    {
        juce::ValueTree t (ids::mutes);
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            // Zero means no step is muted; if that holds for every slot, the element stays
            // childless and toValueTree leaves it out.
            if (s.mutes[(size_t) i] == 0)
                continue;
            juce::ValueTree child (ids::slotMutes);
            set (child, ids::slotIndex, i);
            set (child, ids::mutedSteps, stepSetText (s.mutes[(size_t) i]));
            t.appendChild (child, nullptr);
        }
        return t;
    }

    juce::ValueTree writeSources (const SessionState& s)
    {
        juce::ValueTree t (ids::sources);
        for (int i = 0; i < SessionState::numSlots; ++i)
        {
            const auto& source = s.sources[(size_t) i];
            // A source with origin none is treated like no source at all, so its pattern is not
            // saved either.
            if (! source.has_value() || source->origin == SessionState::Origin::none)
                continue;
            juce::ValueTree child (ids::source);
            set (child, ids::slotIndex, i);
            // Relies on the skip above: anything that is not unit is written as "file". A new
            // origin would need its own text here.
            set (child, ids::origin, source->origin == SessionState::Origin::unit ? "unit" : "file");
            child.appendChild (writePattern (source->pattern), nullptr);
            t.appendChild (child, nullptr);
        }
        return t;
    }

    /** A deep copy without the "PARAM" children the reader would refuse,
        counting the XML trip: a number that is not finite comes back as
        text that is not a number. */
    juce::ValueTree writableParameters (const juce::ValueTree& parameters)
    {
        // A ValueTree is a handle to shared data, so removing children from the one passed in
        // would delete parameters from the live session state. The deep copy also has no parent,
        // which lets the caller append it to the root.
        auto copy = parameters.createCopy();
        // Runs backwards because removeChild shifts the later children down; a forward loop would
        // skip the child after each removed one.
        for (int i = copy.getNumChildren(); --i >= 0;)
        {
            const auto child = copy.getChild (i);
            // Children of other types are kept as they are, whatever they hold.
            if (child.getType() != ids::param)
                continue;
            const auto& value = child[ids::paramValue];
            // This test is needed beside paramIsReadable, which accepts a NaN or infinity while it
            // is still a double in memory and would refuse it only after it had become text.
            const bool finite = ! value.isDouble() || std::isfinite ((double) value);
            if (! finite || ! sessiontree::paramIsReadable (child))
                copy.removeChild (i, nullptr);
        }
        return copy;
    }
} // namespace

// Returns a tree without a parent, so it can be used by itself or appended, as toValueTree does.
// Fractions are stored as whole percents, so finer detail is lost: 0.333 is written as 33.
juce::ValueTree SessionStateCodec::writeEditor (const EditorSettings& e)
{
    using sessiontree::percentOf;

    juce::ValueTree t (ids::editor);
    set (t, ids::scaleRoot, domain::floorMod (e.scaleRoot, 12));
    set (t, ids::scaleMask, e.scaleMask & 0x0FFF);
    // Weight and octave share alternate in the attribute order: weight0, octave0, weight1, octave1
    // and so on up to 11.
    for (int k = 0; k < 12; ++k)
    {
        set (t, sessiontree::weightId (k), percentOf (e.weights[(size_t) k]));
        set (t, sessiontree::octaveShareId (k), percentOf (e.octaveShares[(size_t) k]));
    }
    set (t, ids::density, percentOf (e.density));
    set (t, ids::ties, percentOf (e.ties));
    set (t, ids::slides, percentOf (e.slides));
    set (t, ids::accents, percentOf (e.accents));
    set (t, ids::roots, percentOf (e.roots));
    set (t, ids::randomOctaves, octaveChoices (e.randomOctaves));
    setSwitch (t, ids::foldScale, e.foldScale);
    setSwitch (t, ids::byDegree, e.byDegree);
    setSwitch (t, ids::scaleGlobal, e.scaleGlobal);
    setSwitch (t, ids::fitNotes, e.fitNotes);
    setSwitch (t, ids::rootTransposes, e.rootTransposes);
    set (t, ids::evolve, percentOf (e.evolve));
    setSwitch (t, ids::evolveKeepRoots, e.evolveKeepRoots);
    return t;
}

// Builds the whole session tree from the state without changing it. Values with a neutral state,
// such as colour 0 or an empty preset file, are left out, while parts that can be mended are
// always written in mended form.
juce::ValueTree SessionStateCodec::toValueTree (const SessionState& s)
{
    const auto device = writeDevice (s);

    juce::ValueTree root (ids::root);
    set (root, ids::version, 1);
    // The padding restores leading zeros that toHexString drops: 0x00ff8800 gives "ff8800" and is
    // stored as "00ff8800".
    if (s.panelColour != 0)
        set (root, ids::panelColour, juce::String::toHexString (s.panelColour).paddedLeft ('0', 8));
    // A ValueTree keeps children apart from properties, so appending between set calls does not
    // disturb the attribute order; it only makes the device the first child.
    root.appendChild (device, nullptr);
    set (root, ids::presetName, s.presetName);
    set (root, ids::presetKind, std::clamp (s.presetKind, 0, 2));
    setSwitch (root, ids::presetModified, s.presetModified);
    if (s.presetFile.isNotEmpty())
        set (root, ids::presetFile, s.presetFile);
    set (root, ids::boardPreset, s.boardPreset);
    setSwitch (root, ids::boardPresetModified, s.boardPresetModified);
    setSwitch (root, ids::filter303, s.filter303);
    set (root, ids::filter303Version, std::clamp (s.filter303Version, 1, 4));
    setSwitch (root, ids::distortion303, s.distortion303);
    set (root, ids::distortionVoicing, std::clamp (s.distortionVoicing, 1, 2));
    setSwitch (root, ids::modelLocked, s.modelLocked);

    auto calibration = calibrationTexts (s.calibration);
    // All six numbers are replaced together, not just the bad one, because a default mixed with
    // the remaining values might again fail the check.
    if (! readsBackWhole (calibration))
        calibration = calibrationTexts (SessionState().calibration);
    root.appendChild (writeCalibration (ids::calibration, calibration), nullptr);

    // Without it the user is only asked again whether to switch calibrations.
    if (s.calibrationDecidedFor.has_value())
        if (const auto decided = calibrationTexts (*s.calibrationDecidedFor); readsBackWhole (decided))
            root.appendChild (writeCalibration (ids::calibrationDecided, decided), nullptr);

    root.appendChild (writePattern (s.pattern), nullptr);
    root.appendChild (writeMemory (s), nullptr);
    root.appendChild (writeScales (s), nullptr);
    root.appendChild (writeOctaves (s), nullptr);

    // The braces are evaluated from left to right, which fixes the order as locks, mutes, sources.
    // An empty one is dropped here, whereas memory, scales and octaves above are appended even
    // without children.
    for (auto part : { writeLocks (s), writeMutes (s), writeSources (s) })
        if (part.getNumChildren() > 0)
            root.appendChild (part, nullptr);

    // With no bindings the element is left out entirely.
    if (! s.midiMap.bindings.empty())
        root.appendChild (s.midiMap.toValueTree(), nullptr);

    root.appendChild (writeEditor (s.editor), nullptr);

    // An invalid tree means the state holds no parameters, so there is nothing to copy or append.
    if (s.parameters.isValid())
        root.appendChild (writableParameters (s.parameters), nullptr);

    return root;
}

} // namespace zarn
