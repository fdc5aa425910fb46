// The session tree's reader. Strict about values (nothing is clamped: a value
// outside its range is refused with a message naming the property, the
// element and the value), tolerant of age (absent parts keep a new session's
// defaults; older roots and editor attributes are migrated). Every helper
// returns false with the message in `error` on the first problem.

#include "state/SessionStateCodec.h"

#include "state/SessionIds.h"
#include "state/SessionTreeValues.h"

#include "core/files/NumberText.h"

#include <cmath>
#include <limits>
#include <set>

namespace zarn
{
namespace
{
    using domain::Pattern;

    // Highest root version fromValueTree accepts. A larger one is refused before Reader sees the
    // tree, so a format this reader does not know is never read as if it were this one.
    constexpr int newestVersion = 1;

    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }
    juce::String element (const juce::ValueTree& t) { return "<" + t.getType().toString() + ">"; }

    /** Digits only, or an integer value; no sign, point, space or bool. */
    std::optional<int> readStrictInt (const juce::var& v)
    {
        // juce::var keeps bool, int, int64, double and text as separate types, so a bool or a
        // double passes none of the three tests and ends as nullopt. A negative value held as an
        // int does come through here; the callers' range checks decide on it.
        if (v.isInt())
            return (int) v;

        if (v.isInt64())
        {
            // Wrapping a wider value into 32 bits would let a wrong number
            // through as a right one.
            const auto wide = (juce::int64) v;
            if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
                return std::nullopt;
            return (int) wide;
        }

        if (v.isString())
        {
            const auto text = v.toString();
            // At most nine digits, so the largest text is 999999999 and cannot overflow an int.
            // The price is that a ten-digit text such as "2147483647" is refused although it would
            // fit; leading zeros count towards the length too.
            if (text.length() >= 1 && text.length() <= 9)
                return zarn::text::wholeNumber<int> (text.toStdString());
        }
        return std::nullopt;
    }

    // Gives the middle part of a message, for instance: property "pitch" in <Step>.
    juce::String where (const juce::ValueTree& tree, const juce::Identifier& id)
    {
        return "property " + quoted (id.toString()) + " in " + element (tree);
    }

    // True means "no problem", not "found": an absent property leaves the target as it was, which
    // is how defaults survive. A value of another type is refused instead of being turned into
    // text, and the target is written only on success.
    bool readOptionalString (const juce::ValueTree& tree, const juce::Identifier& id, juce::String& target, juce::String& error)
    {
        if (! tree.hasProperty (id))
            return true;
        const auto& v = tree[id];
        if (! v.isString())
        {
            error = "Session state: " + where (tree, id) + " should be text but holds " + quoted (v.toString());
            return false;
        }
        target = v.toString();
        return true;
    }

    // Both bounds are inclusive. As with the text reader, an absent property counts as success and
    // leaves the target alone, so a caller that needs the value to be there must ask hasProperty
    // first, as readSlotIndex and readScales do.
    bool readOptionalInt (const juce::ValueTree& tree, const juce::Identifier& id, int minimum, int maximum, int& target, juce::String& error)
    {
        if (! tree.hasProperty (id))
            return true;
        const auto& v = tree[id];
        const auto value = readStrictInt (v);
        if (! value.has_value() || *value < minimum || *value > maximum)
        {
            error = "Session state: " + where (tree, id) + " should be a whole number from " + juce::String (minimum)
                    + " to " + juce::String (maximum) + " but is " + quoted (v.toString());
            return false;
        }
        target = *value;
        return true;
    }

    // A tree built in memory holds real bools, while one parsed from XML holds texts, so there are
    // two ways in. The second goes through the whole-number reader with the range 0 to 1: "1" is
    // true, "0" is false, and "true" is refused.
    bool readOptionalBool (const juce::ValueTree& tree, const juce::Identifier& id, bool& target, juce::String& error)
    {
        if (! tree.hasProperty (id))
            return true;
        if (tree[id].isBool())
        {
            target = (bool) tree[id];
            return true;
        }
        int value = target ? 1 : 0;
        if (! readOptionalInt (tree, id, 0, 1, value, error))
            return false;
        target = value == 1;
        return true;
    }

    /** Whole percents 0-100; an absent attribute still rounds the fraction. */
    bool readPercent (const juce::ValueTree& tree, const juce::Identifier& id, double& fraction, juce::String& error)
    {
        // Starting from the fraction's own percent is what makes an absent attribute round as
        // well: 0.337 becomes 34, readOptionalInt leaves that alone, and 0.34 is stored. A present
        // attribute simply replaces the 34.
        int percent = sessiontree::percentOf (fraction);
        if (! readOptionalInt (tree, id, 0, 100, percent, error))
            return false;
        fraction = percent / 100.0;
        return true;
    }

    // Unlike the optional readers this one needs its six attributes to be there. They are taken as
    // text, so typed numbers and XML texts go the same way, and the target is assigned only after
    // problem() finds nothing, so a refused calibration leaves it untouched.
    bool readCalibration (const juce::ValueTree& tree, Calibration& target, juce::String& error)
    {
        std::array<float, 6> values {};
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& id = sessiontree::calibrationFields()[i];
            const auto text = tree[id].toString().trim();
            if (! tree.hasProperty (id) || ! sessiontree::isNumberText (text))
            {
                error = "Session state: " + where (tree, id) + " should be a number but is " + quoted (text);
                return false;
            }
            values[i] = sessiontree::parseNumber (text);
        }

        // The values are placed by position, so the order of names in calibrationFields() has to
        // match the order of Calibration's members. A mismatch would still compile and would put
        // numbers into the wrong fields.
        const Calibration read { values[0], values[1], values[2], values[3], values[4], values[5] };
        if (const auto problem = read.problem(); problem.isNotEmpty())
        {
            error = "Session state: " + element (tree) + " does not hold together: " + problem;
            return false;
        }
        target = read;
        return true;
    }

    /** Reads onto a prepared pattern (the caller's rests of pitch 24). */
    bool readPattern (const juce::ValueTree& tree, Pattern& pattern, juce::String& error)
    {
        // The pattern is changed as the attributes are read and may be half filled when this
        // returns false. The callers therefore read into a local pattern and store it only after
        // success.
        if (! readOptionalInt (tree, ids::stepCount, 1, 16, pattern.stepCount, error)
            || ! readOptionalBool (tree, ids::triplet, pattern.triplet, error))
            return false;

        // A location is a pair, and half of one names no slot. With neither attribute the pattern
        // keeps no location, a state readSlots tells apart from group 0, pattern 0 when it decides
        // whether a slot counts as used.
        const bool hasGroup = tree.hasProperty (ids::locationGroup);
        if (hasGroup != tree.hasProperty (ids::locationPattern))
        {
            error = "Session state: <Pattern> has only one of locationGroup and locationPattern; both or neither.";
            return false;
        }
        if (hasGroup)
        {
            domain::Location location;
            if (! readOptionalInt (tree, ids::locationGroup, 0, 3, location.group, error)
                || ! readOptionalInt (tree, ids::locationPattern, 0, 15, location.pattern, error))
                return false;
            pattern.location = location;
        }

        // Counted before anything is filled, because the loop below indexes steps with a running k
        // and has no bound of its own; a seventeenth <Step> would write past the end. Children of
        // other types are passed over in both loops.
        int count = 0;
        for (const auto& child : tree)
            if (child.getType() == ids::step)
                ++count;
        if (count != 16)
        {
            error = "Session state: <Pattern> has " + juce::String (count) + " <Step> elements; it must have exactly 16.";
            return false;
        }

        size_t k = 0;
        for (const auto& child : tree)
        {
            if (child.getType() != ids::step)
                continue;
            auto& step = pattern.steps[k++];
            // The range reader works on int, so the pitch takes a detour through one. Its limit of
            // 255 is the largest value u8 holds, so the cast back loses nothing.
            int pitch = step.pitch;
            if (! readOptionalInt (child, ids::pitch, 0, 255, pitch, error)
                || ! readOptionalBool (child, ids::accent, step.accent, error)
                || ! readOptionalBool (child, ids::slide, step.slide, error)
                || ! readOptionalBool (child, ids::tie, step.tie, error)
                || ! readOptionalBool (child, ids::rest, step.rest, error))
            {
                // k was already advanced when the step was taken, so the first <Step> is reported
                // as step 1. The callers may add their slot after this, giving an ending such as
                // "(step 3) (memory slot 5)".
                error << " (step " << (int) k << ")";
                return false;
            }
            step.pitch = (domain::u8) pitch;
        }
        return true;
    }

    /** The "index" of a per-slot element: missing gives `missing`, a bad
        value the whole-number message. */
    bool readSlotIndex (const juce::ValueTree& child, const juce::String& missing, int& index, juce::String& error)
    {
        // This test cannot be left to readOptionalInt, which treats an absent attribute as
        // success: the index would stay at the caller's 0 and the element's data would land in
        // slot 0.
        if (! child.hasProperty (ids::slotIndex))
        {
            error = missing;
            return false;
        }
        return readOptionalInt (child, ids::slotIndex, 0, SessionState::numSlots - 1, index, error);
    }

    /** Exactly 16 characters of "0" and "1", step 1 first. */
    std::optional<domain::StepSet> readStepSet (const juce::String& text)
    {
        if (text.length() != 16 || ! text.containsOnly ("01"))
            return std::nullopt;
        domain::StepSet set = 0;
        // Character i sets bit i, so the text reads in the order of the steps and not as a binary
        // number: "1000000000000001" sets bits 0 and 15, which is 0x8001.
        for (int i = 0; i < 16; ++i)
            if (text[i] == '1')
                set = (domain::StepSet) (set | (1u << i));
        return set;
    }

    /** Digits only, compared against `maximum` without overflowing. */
    std::optional<int> digitsUpTo (const juce::String& text, int maximum)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return std::nullopt;
        // Comparing after each digit keeps v small however long the text is, since it stops as
        // soon as the maximum is passed: with a maximum of 63, "6400" ends at 64. Leading zeros
        // are accepted, so "007" gives 7.
        long long v = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            v = v * 10 + (*p - '0');
            if (v > maximum)
                return std::nullopt;
        }
        return (int) v;
    }

    /** "x" for none, else -1 to 4. */
    std::optional<std::int8_t> readBand (const juce::String& token)
    {
        if (token == "x")
            return domain::unsetBand;
        // digitsUpTo takes no sign, so the minus is cut off and put back afterwards. "-1" gives
        // -1; "-2" passes the limit of 4 as a magnitude and is refused by the lower bound below; a
        // lone "-" leaves an empty text, which digitsUpTo refuses.
        const bool negative = token.startsWithChar ('-');
        const auto magnitude = digitsUpTo (negative ? token.substring (1) : token, 4);
        if (! magnitude.has_value())
            return std::nullopt;
        const int band = negative ? -*magnitude : *magnitude;
        if (band < -1)
            return std::nullopt;
        return (std::int8_t) band;
    }

    // Keeps empty fields: "1,,3" gives three tokens and "1," gives two, while an empty text gives
    // none. readOctaves counts on this, because dropping an empty field would hide a gap in the
    // list and move the later bands one step forward.
    juce::StringArray splitAtCommas (const juce::String& text)
    {
        juce::StringArray tokens;
        if (text.isEmpty())
            return tokens;
        int start = 0;
        for (;;)
        {
            const int comma = text.indexOfChar (start, ',');
            if (comma < 0)
            {
                tokens.add (text.substring (start));
                return tokens;
            }
            tokens.add (text.substring (start, comma));
            start = comma + 1;
        }
    }

    // Reads one tree into one session and keeps the message of the first problem. Its steps write
    // straight into the session, so after a failure that session is partly filled and must be
    // dropped, as fromValueTree does. Nothing clears the message, so take a fresh Reader for each
    // read.
    class Reader
    {
    public:
        juce::String error;

        // The chain stops at the first false, so the message belongs to the earliest problem. The
        // order matters: for trees without <Scales>, readScales needs the used slots and current
        // slot from readSlots and the scale from readEditorChild. A missing child arrives as an
        // invalid tree, which its step takes as "nothing to read".
        bool read (const juce::ValueTree& tree, SessionState& s)
        {
            return readRoot (tree, s)
                   && readCalibrations (tree, s)
                   && readDevice (tree.getChildWithName (ids::device), s)
                   && readSlots (tree, s)
                   && readEditorChild (tree, s)
                   && readScales (tree, s)
                   && readOctaves (tree.getChildWithName (ids::octaves), s)
                   && readLocks (tree.getChildWithName (ids::locks), s)
                   && readMutes (tree.getChildWithName (ids::mutes), s)
                   && readSources (tree.getChildWithName (ids::sources), s)
                   && readMidiMap (tree, s)
                   && readParameters (tree, s);
        }

    private:
        // Returns false so that a caller can set the message and leave in one statement.
        bool fail (const juce::String& message)
        {
            error = message;
            return false;
        }

        bool readRoot (const juce::ValueTree& t, SessionState& s)
        {
            if (t.hasProperty (ids::panelColour))
            {
                // Exactly eight hex digits fill 32 bits, so the conversion cannot overflow:
                // "80FF0000" becomes 0x80FF0000. A shorter text is refused too, since it would
                // leave open whether the alpha part is missing. "00000000" is accepted and means
                // that no colour is chosen.
                const auto text = t[ids::panelColour].toString();
                if (text.length() != 8 || ! text.containsOnly ("0123456789abcdefABCDEF"))
                    return fail ("Session state: panelColour should be 8 hex digits (AARRGGBB) but is " + quoted (text));
                s.panelColour = zarn::text::wholeNumber<std::uint32_t> (text.toStdString(), 16).value_or (0);
            }

            // The preset kind stops at 2, which leaves out Kind::board (3): the pedalboard's
            // preset has its own two attributes, boardPreset and boardPresetModified.
            return readOptionalString (t, ids::presetName, s.presetName, error)
                   && readOptionalInt (t, ids::presetKind, 0, 2, s.presetKind, error)
                   && readOptionalBool (t, ids::presetModified, s.presetModified, error)
                   && readOptionalString (t, ids::presetFile, s.presetFile, error)
                   && readOptionalString (t, ids::boardPreset, s.boardPreset, error)
                   && readOptionalBool (t, ids::boardPresetModified, s.boardPresetModified, error)
                   && readOptionalBool (t, ids::filter303, s.filter303, error)
                   && readOptionalInt (t, ids::filter303Version, 1, 4, s.filter303Version, error)
                   && readOptionalBool (t, ids::distortion303, s.distortion303, error)
                   && readOptionalInt (t, ids::distortionVoicing, 1, 2, s.distortionVoicing, error)
                   && readOptionalBool (t, ids::modelLocked, s.modelLocked, error);
        }

        // Without a <Calibration> the session keeps the wide one from SessionSetup's constructor.
        // Without the second element calibrationDecidedFor stays empty, which is a state of its
        // own and not a default calibration.
        bool readCalibrations (const juce::ValueTree& t, SessionState& s)
        {
            if (const auto c = t.getChildWithName (ids::calibration); c.isValid())
                if (! readCalibration (c, s.calibration, error))
                    return false;

            if (const auto c = t.getChildWithName (ids::calibrationDecided); c.isValid())
            {
                // Read into a local first, so the optional gets a value only from an element that
                // was read in full.
                Calibration decided;
                if (! readCalibration (c, decided, error))
                    return false;
                s.calibrationDecidedFor = decided;
            }
            return true;
        }

        // Without a <Device> the defaults stay, including the one clock target "@td3".
        bool readDevice (const juce::ValueTree& d, SessionState& s)
        {
            if (! d.isValid())
                return true;

            const bool ok = readOptionalString (d, ids::midiInputIdentifier, s.midiInputIdentifier, error)
                            && readOptionalString (d, ids::midiInputName, s.midiInputName, error)
                            && readOptionalString (d, ids::midiOutputIdentifier, s.midiOutputIdentifier, error)
                            && readOptionalString (d, ids::midiOutputName, s.midiOutputName, error)
                            && readOptionalString (d, ids::patternPortIdentifier, s.patternPortIdentifier, error)
                            && readOptionalString (d, ids::patternPortName, s.patternPortName, error)
                            && readOptionalBool (d, ids::clockOut, s.clockOut, error)
                            && readOptionalBool (d, ids::patternStopped, s.patternStopped, error)
                            && readOptionalBool (d, ids::changeAtEnd, s.changeAtEnd, error)
                            && readOptionalInt (d, ids::notesInChannel, 0, 16, s.notesInChannel, error)
                            && readOptionalInt (d, ids::controllerChannel, 0, 16, s.controllerChannel, error)
                            && readOptionalString (d, ids::controllerInputIdentifier, s.controllerInputIdentifier, error)
                            && readOptionalString (d, ids::controllerInputName, s.controllerInputName, error)
                            && readOptionalString (d, ids::notesInputIdentifier, s.notesInputIdentifier, error)
                            && readOptionalString (d, ids::notesInputName, s.notesInputName, error)
                            && readOptionalString (d, ids::tb03InputIdentifier, s.tb03InputIdentifier, error)
                            && readOptionalString (d, ids::tb03InputName, s.tb03InputName, error)
                            && readOptionalString (d, ids::tb03OutputIdentifier, s.tb03OutputIdentifier, error)
                            && readOptionalString (d, ids::tb03OutputName, s.tb03OutputName, error)
                            && readOptionalBool (d, ids::sendToTd3, s.sendToTd3, error)
                            && readOptionalBool (d, ids::sendToTb03, s.sendToTb03, error)
                            && readOptionalBool (d, ids::tb03Controller, s.tb03Controller, error)
                            && readOptionalBool (d, ids::td3Controller, s.td3Controller, error)
                            && readOptionalBool (d, ids::td3ReceivesTb03, s.td3ReceivesTb03, error);
            if (! ok)
                return false;

            if (const auto targets = d.getChildWithName (ids::clockTargets); targets.isValid())
            {
                // The defaults already hold "@td3", so the list is emptied before it is filled. An
                // empty <ClockTargets> therefore means no clock targets, whereas an absent one
                // keeps the default. Unknown children are refused here, while the step and slot
                // loops pass over them.
                s.clockTargets.clear();
                for (const auto& child : targets)
                {
                    if (child.getType() != ids::clockTarget)
                        return fail ("Session state: " + element (child) + " in <ClockTargets> is not a clock output");

                    SessionState::ClockTarget target;
                    if (! readOptionalString (child, ids::identifier, target.identifier, error)
                        || ! readOptionalString (child, ids::name, target.name, error))
                        return false;
                    // The text reader accepts a missing attribute, so this one test catches both a
                    // missing identifier and an empty one. A missing name is allowed and stays
                    // empty.
                    if (target.identifier.isEmpty())
                        return fail ("Session state: a clock output in <ClockTargets> has no identifier");
                    s.clockTargets.push_back (target);
                }
            }

            if (d.hasProperty (ids::clockDelayMs))
            {
                // The delay may be negative, but readStrictInt takes no sign in a text. The minus
                // is therefore cut off, the rest read as digits and the sign put back: "-40"
                // becomes 40 and then -40. A typed int of -40 goes the same way through its text,
                // and "--5" fails because "-5" is left.
                const auto& v = d[ids::clockDelayMs];
                const auto text = v.toString();
                std::optional<int> delay;
                if (text.startsWithChar ('-'))
                {
                    if (const auto magnitude = readStrictInt (juce::var (text.substring (1))))
                        delay = -*magnitude;
                }
                else
                {
                    delay = readStrictInt (v);
                }

                if (! delay.has_value() || *delay < -100 || *delay > 300)
                    return fail ("Session state: " + where (d, ids::clockDelayMs) + " should be a whole number of ms from "
                                 + juce::String (-100) + " to " + juce::String (300) + " but is " + quoted (text));
                s.clockDelayMs = *delay;
            }
            return true;
        }

        /** The working pattern and the memory, with the migration of trees
            that kept only the working pattern. */
        bool readSlots (const juce::ValueTree& t, SessionState& s)
        {
            // Works in four stages: the working pattern, the memory slots, the working pattern
            // laid over its slot, and finally the locations. The later stages use the results of
            // the earlier ones, so they cannot be swapped.
            const auto patternTree = t.getChildWithName (ids::pattern);
            if (patternTree.isValid())
            {
                auto p = SessionState::restPattern();
                if (! readPattern (patternTree, p, error))
                    return false;
                // readPattern judges the attributes one by one; this asks the domain whether the
                // pattern as a whole is acceptable, and the memory slots below get the same check.
                if (const auto reason = domain::validationError (p); ! reason.empty())
                    return fail ("Session state: the saved pattern is not valid: " + juce::String (reason));
                s.pattern = p;
            }

            const auto memoryTree = t.getChildWithName (ids::memory);
            if (memoryTree.isValid())
            {
                // An absent attribute leaves the current slot at 0, the default.
                if (! readOptionalInt (memoryTree, ids::currentSlot, 0, SessionState::numSlots - 1, s.currentSlot, error))
                    return false;

                for (const auto& child : memoryTree)
                {
                    if (child.getType() != ids::slot)
                        continue;

                    int n = 0;
                    if (! readSlotIndex (child, "Session state: a <Slot> in <Memory> has no " + quoted ("index") + ".", n, error))
                        return false;
                    // The used flags double as the record of slots already read. This works
                    // because they all start false in a fresh session and nothing before this loop
                    // sets one.
                    if (s.used[(size_t) n])
                        return fail ("Session state: <Memory> has slot " + juce::String (n) + " twice.");

                    const auto slotPattern = child.getChildWithName (ids::pattern);
                    if (! slotPattern.isValid())
                        return fail ("Session state: <Slot index=" + quoted (juce::String (n)) + "> holds no <Pattern>.");

                    auto p = SessionState::restPattern();
                    if (! readPattern (slotPattern, p, error))
                        return fail (error + " (memory slot " + juce::String (n) + ")");
                    if (const auto reason = domain::validationError (p); ! reason.empty())
                        return fail ("Session state: memory slot " + juce::String (n) + " is not valid: " + juce::String (reason));

                    s.memory[(size_t) n] = p;
                    s.used[(size_t) n] = true;
                }
            }
            else if (s.pattern.location.has_value())
            {
                // A tree without <Memory> tells its slot only through the pattern's location:
                // group 1, pattern 3 gives 1 * 16 + 3 = 19. readPattern holds the two parts to 0-3
                // and 0-15, so the result is at most 63. Without a location the current slot stays
                // 0.
                s.currentSlot = s.pattern.location->group * 16 + s.pattern.location->pattern;
            }

            if (patternTree.isValid())
            {
                // The working pattern wins over what <Memory> holds for the same slot. With a
                // <Memory>, the used flags come from its <Slot> elements alone. Without one, the
                // slot is marked used if the pattern names a location or differs from plain rests,
                // so an untouched pattern does not make slot 0 look filled.
                s.memory[(size_t) s.currentSlot] = s.pattern;
                if (! memoryTree.isValid() && (s.pattern.location.has_value() || s.pattern != SessionState::restPattern()))
                    s.used[(size_t) s.currentSlot] = true;
            }

            // Each slot's location is set from its index, whatever the tree said: slot 37 becomes
            // group 2, pattern 5. This has to come after the steps above, which still need the
            // location as it was read.
            for (int i = 0; i < SessionState::numSlots; ++i)
                s.memory[(size_t) i].location = domain::Location { i / 16, i % 16 };
            // Copied back last, so that the working pattern equals its slot, location included. It
            // is also where the working pattern comes from when the tree has a <Memory> but no
            // <Pattern>.
            s.pattern = s.memory[(size_t) s.currentSlot];
            return true;
        }

        bool readEditorChild (const juce::ValueTree& t, SessionState& s)
        {
            const auto e = t.getChildWithName (ids::editor);
            return ! e.isValid() || SessionStateCodec::readEditor (e, s.editor, error);
        }

        bool readScales (const juce::ValueTree& t, SessionState& s)
        {
            const auto scales = t.getChildWithName (ids::scales);
            if (! scales.isValid())
            {
                // Older trees kept one scale for all: it becomes each slot's own.
                const auto& e = s.editor;
                // Root 0 with all twelve mask bits set gives the slots no scale of their own. Any
                // other choice goes to the used slots and the current one; the rest stay without a
                // scale.
                if (e.scaleRoot == 0 && e.scaleMask == 0x0FFF)
                    return true;
                for (int i = 0; i < SessionState::numSlots; ++i)
                    if (s.used[(size_t) i] || i == s.currentSlot)
                        s.scales[(size_t) i] = domain::Scale { e.scaleRoot, e.scaleMask };
                return true;
            }

            if (scales.hasProperty (ids::scalesUnset))
            {
                const auto whole = scales[ids::scalesUnset].toString();
                for (auto token : splitAtCommas (whole))
                {
                    token = token.trim();
                    if (token.isEmpty())
                        continue;
                    const auto n = digitsUpTo (token, SessionState::numSlots - 1);
                    if (! n.has_value())
                        return fail ("Session state: <Scales unset=" + quoted (whole) + "> has " + quoted (token) + ", not a slot 0-63.");
                    // The bits are collected with OR, so naming a slot twice does no harm: "3, 7,
                    // 3" gives bits 3 and 7, or 0x88. The 1 has to be 64 bits wide before the
                    // shift, because shifting a plain int by 32 or more is undefined.
                    s.scalesUnset |= std::uint64_t (1) << *n;
                }
            }

            for (const auto& child : scales)
            {
                if (child.getType() != ids::scale)
                    continue;
                // Asked for by name because readOptionalInt passes over absent attributes: a
                // missing mask would otherwise be stored as 0, a scale with no bits set, without
                // any message.
                if (! child.hasProperty (ids::slotIndex) || ! child.hasProperty (ids::scaleRoot) || ! child.hasProperty (ids::scaleMask))
                    return fail ("Session state: a <Scale> in <Scales> needs index, scaleRoot and scaleMask.");

                int n = 0, root = 0, mask = 0;
                if (! readOptionalInt (child, ids::slotIndex, 0, SessionState::numSlots - 1, n, error)
                    || ! readOptionalInt (child, ids::scaleRoot, 0, 11, root, error)
                    || ! readOptionalInt (child, ids::scaleMask, 0, 0x0FFF, mask, error))
                    return false;
                // A scale already present means the slot came up earlier in this loop. That holds
                // because a new session has no slot scales and the branch for older trees has
                // returned before this point.
                if (s.scales[(size_t) n].has_value())
                    return fail ("Session state: <Scales> has slot " + juce::String (n) + " twice.");
                s.scales[(size_t) n] = domain::Scale { root, (domain::u16) mask };
            }
            return true;
        }

        /** Each "Slot" child of a per-slot element once, with its index. */
        template <typename ReadOne>
        bool forEachSlot (const juce::ValueTree& parent, const juce::Identifier& childType, ReadOne&& readOne)
        {
            // An absent parent is success and leaves the slots at their defaults. The callback
            // gets an index already held to 0-63 and has to set the message itself before it
            // returns false, since nothing is added here.
            if (! parent.isValid())
                return true;

            const auto parentName = element (parent);
            const auto childName = "<" + childType.toString() + ">";
            // Duplicates are tracked here because octave bands, locks and mutes are plain values:
            // a slot that was read cannot be told from one still at its default by looking at the
            // session.
            std::set<int> seen;

            for (const auto& child : parent)
            {
                if (child.getType() != childType)
                    continue;
                int n = 0;
                if (! readSlotIndex (child, "Session state: a " + childName + " in " + parentName + " needs an index.", n, error))
                    return false;
                if (! seen.insert (n).second)
                    return fail ("Session state: " + parentName + " has slot " + juce::String (n) + " twice.");
                if (! readOne (child, n))
                    return false;
            }
            return true;
        }

        bool readOctaves (const juce::ValueTree& t, SessionState& s)
        {
            return forEachSlot (t, ids::slotOctaves, [&] (const juce::ValueTree& child, int n)
                                {
                const auto slot = "Session state: <Octaves> slot " + juce::String (n);
                // A missing attribute reads as an empty text and so as no tokens, and is refused
                // with "has 0 bands". Sixteen are required whatever the pattern's step count is.
                const auto tokens = splitAtCommas (child[ids::bands].toString());
                if (tokens.size() != 16)
                    return fail (slot + " has " + juce::String (tokens.size()) + " bands; it must have 16 (" + quoted ("x") + " for none).");

                domain::Bands bands {};
                for (int k = 0; k < 16; ++k)
                {
                    // Spaces around a token are allowed, so "1, x" reads like "1,x". An empty
                    // token is neither x nor digits and is refused, with the step counted from 1.
                    const auto token = tokens[k].trim();
                    const auto band = readBand (token);
                    if (! band.has_value())
                        return fail (slot + " step " + juce::String (k + 1) + " is " + quoted (token) + "; it should be -1 to 4, or x.");
                    bands[(size_t) k] = *band;
                }
                s.octaves[(size_t) n] = bands;
                return true; });
        }

        bool readLocks (const juce::ValueTree& t, SessionState& s)
        {
            return forEachSlot (t, ids::slotLocks, [&] (const juce::ValueTree& child, int n)
                                {
                domain::StepLocks locks;
                // Pairs each attribute with the set it fills, so the five share one check and one
                // message. The pointers lead into the local locks above, which reach the session
                // only when the whole element has been read.
                const std::pair<const juce::Identifier*, domain::StepSet*> sets[] = {
                    { &ids::lockNote, &locks.note },
                    { &ids::lockAccent, &locks.accent },
                    { &ids::lockSlide, &locks.slide },
                    { &ids::lockTie, &locks.tie },
                    { &ids::lockOctave, &locks.octave },
                };
                for (const auto& [id, set] : sets)
                {
                    // A missing attribute leaves that set at its default, so an element may name
                    // just some of the five. readMutes differs: there a missing text is refused.
                    if (! child.hasProperty (*id))
                        continue;
                    const auto text = child[*id].toString();
                    const auto read = readStepSet (text);
                    if (! read.has_value())
                        return fail ("Session state: <Locks> slot " + juce::String (n) + " " + id->toString() + " is "
                                     + quoted (text) + "; it should be 16 of 0 or 1.");
                    *set = *read;
                }
                s.locks[(size_t) n] = locks;
                return true; });
        }

        bool readMutes (const juce::ValueTree& t, SessionState& s)
        {
            return forEachSlot (t, ids::slotMutes, [&] (const juce::ValueTree& child, int n)
                                {
                // A missing attribute gives an empty text, which fails the length check in
                // readStepSet, so a <Slot> in <Mutes> cannot leave its steps out.
                const auto text = child[ids::mutedSteps].toString();
                const auto read = readStepSet (text);
                if (! read.has_value())
                    return fail ("Session state: <Mutes> slot " + juce::String (n) + " steps is " + quoted (text) + "; it should be 16 of 0 or 1.");
                s.mutes[(size_t) n] = *read;
                return true; });
        }

        bool readSources (const juce::ValueTree& t, SessionState& s)
        {
            return forEachSlot (t, ids::source, [&] (const juce::ValueTree& child, int n)
                                {
                const auto tag = "<Source index=" + quoted (juce::String (n)) + ">";
                // The origin is kept as a word, not as the enum's number. There is no word for
                // Origin::none: a slot without a source has no element, and its optional stays
                // empty. A missing attribute reads as an empty text and is refused here.
                const auto originText = child[ids::origin].toString();
                if (originText != "unit" && originText != "file")
                    return fail ("Session state: " + tag + " origin is " + quoted (originText) + "; it should be "
                                 + quoted ("unit") + " or " + quoted ("file") + ".");

                const auto patternTree = child.getChildWithName (ids::pattern);
                if (! patternTree.isValid())
                    return fail ("Session state: " + tag + " holds no <Pattern>.");

                auto p = SessionState::restPattern();
                if (! readPattern (patternTree, p, error))
                    return fail (error + " (source of slot " + juce::String (n) + ")");

                // Only two texts get past the check above, so whatever is not "unit" is "file". A
                // new origin has to be added in both places.
                const auto origin = originText == "unit" ? SessionState::Origin::unit : SessionState::Origin::file;
                s.sources[(size_t) n] = SessionState::SlotSource { origin, p };
                return true; });
        }

        bool readMidiMap (const juce::ValueTree& t, SessionState& s)
        {
            const auto map = t.getChildWithName ("MidiMap");
            if (! map.isValid())
                return true;
            // This one reports the other way round from the helpers here: it returns the message
            // itself, and an empty text means success.
            if (const auto problem = MidiMap::fromValueTree (map, s.midiMap); problem.isNotEmpty())
                return fail ("Session state: " + problem);
            return true;
        }

        bool readParameters (const juce::ValueTree& t, SessionState& s)
        {
            const auto params = t.getChildWithName (ids::parameters);
            if (! params.isValid())
                return true;
            if (! SessionStateCodec::checkParameters (params, error))
                return false;
            // A ValueTree is a handle to shared data, and a child belongs to its parent. The deep
            // copy gives the session a parameter tree that stands alone, so the changes below
            // touch nothing else.
            s.parameters = params.createCopy();

            // The parameters take their values from this tree as floats (from
            // every child with a parameter's id, whatever its type), and the
            // framework would read a text with its own number reader (and
            // narrow a double beyond float's range, which is undefined): hand
            // it numbers read here, held to what a float holds. A whole
            // number stays a whole number, so it is written back as it came.
            for (auto child : s.parameters)
            {
                // Whole numbers and bools stay as they are, and so does a child without a value.
                // Only texts and doubles need work here.
                const auto& value = child[ids::paramValue];
                if (! value.isString() && ! value.isDouble())
                    continue;

                // A text is always replaced by a number, while a double is replaced only if it
                // lies beyond float's range: "0.50" becomes 0.5, a double of 0.5 is left alone,
                // and a double of 1e50 goes through toFloat.
                auto number = value.isString() ? zarn::text::leadingDouble (value.toString().trim()) : (double) value;
                if (std::abs (number) > std::numeric_limits<float>::max())
                    number = zarn::text::toFloat (number);
                else if (value.isDouble())
                    continue;

                // The size is tested before the cast to int in the next line, because casting a
                // double that does not fit is undefined. The text "3" becomes the int 3, and so
                // does "3.0"; "0.5" and "3000000000" become doubles.
                const bool whole = value.isString() && std::abs (number) <= std::numeric_limits<int>::max() && std::trunc (number) == number;
                child.setProperty (ids::paramValue, whole ? juce::var ((int) number) : juce::var (number), nullptr);
            }
            return true;
        }
    };
} // namespace

bool SessionStateCodec::readEditor (const juce::ValueTree& t, EditorSettings& e, juce::String& error)
{
    if (! readOptionalInt (t, ids::scaleRoot, 0, 11, e.scaleRoot, error))
        return false;

    // The mask is uint16_t while the range reader writes to an int, hence the detour. The limit of
    // 0x0FFF allows twelve bits, so the cast back loses nothing.
    int mask = e.scaleMask;
    if (! readOptionalInt (t, ids::scaleMask, 0, 0x0FFF, mask, error))
        return false;
    e.scaleMask = (std::uint16_t) mask;

    // This also changes settings for which the tree has no attribute: readPercent rounds the
    // twelve weights and twelve octave shares to whole percents either way.
    for (size_t k = 0; k < 12; ++k)
    {
        if (! readPercent (t, sessiontree::weightId ((int) k), e.weights[k], error)
            || ! readPercent (t, sessiontree::octaveShareId ((int) k), e.octaveShares[k], error))
            return false;
    }

    // The older attributes are read into locals, and 0 stands for "not asked for". They count only
    // when randomOctaves is absent: octDown 30 with octUp 0 gives 8 + 4 = 12, both above 0 give
    // 28, and both at 0 leave just the 8. With none of the three attributes the setting stays as
    // it was.
    double octDown = 0.0, octUp = 0.0;
    int octaveChoices = e.randomOctaves;
    bool foldNotes = false;

    // randomOctaves is a set of six bits, and its range starts at 1 so that at least one octave is
    // chosen. The older attributes are checked even when they are not used, so a bad value in one
    // of them still stops the read.
    if (! readPercent (t, ids::density, e.density, error)
        || ! readPercent (t, ids::ties, e.ties, error)
        || ! readPercent (t, ids::slides, e.slides, error)
        || ! readPercent (t, ids::accents, e.accents, error)
        || ! readPercent (t, ids::roots, e.roots, error)
        || ! readPercent (t, ids::evolve, e.evolve, error)
        || ! readPercent (t, ids::octDown, octDown, error)
        || ! readPercent (t, ids::octUp, octUp, error)
        || ! readOptionalInt (t, ids::randomOctaves, 1, 63, octaveChoices, error)
        || ! readOptionalBool (t, ids::foldNotes, foldNotes, error)) // older switch: checked, then ignored
        return false;

    // Older trees said "an octave down" and "an octave up" instead of
    // choosing octaves; 8 is the home octave, 4 the one below, 16 above.
    if (t.hasProperty (ids::randomOctaves))
        e.randomOctaves = (std::uint8_t) octaveChoices;
    else if (t.hasProperty (ids::octDown) || t.hasProperty (ids::octUp))
        e.randomOctaves = (std::uint8_t) (8 + (octDown > 0.0 ? 4 : 0) + (octUp > 0.0 ? 16 : 0));

    return readOptionalBool (t, ids::foldScale, e.foldScale, error)
           && readOptionalBool (t, ids::byDegree, e.byDegree, error)
           && readOptionalBool (t, ids::scaleGlobal, e.scaleGlobal, error)
           && readOptionalBool (t, ids::fitNotes, e.fitNotes, error)
           && readOptionalBool (t, ids::rootTransposes, e.rootTransposes, error)
           && readOptionalBool (t, ids::evolveKeepRoots, e.evolveKeepRoots, error);
}

bool SessionStateCodec::checkParameters (const juce::ValueTree& tree, juce::String& error)
{
    for (const auto& child : tree)
    {
        // Children of other types are passed over without a check. A <PARAM> without an id fails
        // as well, and its message then shows an empty pair of quotes for the name.
        if (child.getType() != ids::param || sessiontree::paramIsReadable (child))
            continue;
        error = "Session state: parameter " + quoted (child[ids::paramId].toString()) + " has value "
                + quoted (child[ids::paramValue].toString()) + ", which is not a number.";
        return false;
    }
    return true;
}

// The root's name and version are judged before any content, so a foreign or newer tree is refused
// for what it is and not for the first property that happens to look wrong.
SessionStateReadResult SessionStateCodec::fromValueTree (const juce::ValueTree& input)
{
    const auto refuse = [] (const juce::String& message)
    { return SessionStateReadResult { std::nullopt, message }; };

    if (! input.isValid())
        return refuse ("Session state: nothing to read (the tree is empty)");

    const auto type = input.getType().toString();
    // Both root names lead to the same Reader; what differs in older trees is recognised by which
    // parts are there, not by the root's name.
    if (input.getType() != ids::root && input.getType() != ids::oldRoot)
        return refuse ("Session state: expected <" + ids::root.toString() + "> but found <" + type + ">. This is not Kelvane data.");

    if (! input.hasProperty (ids::version))
        return refuse ("Session state: <" + type + "> has no " + quoted ("version") + " property");

    const auto version = readStrictInt (input[ids::version]);
    // Too low and too high are kept apart: "0" or "1.0" is a malformed value, whereas 2 is well
    // formed but beyond this reader and gets the advice to update.
    if (! version.has_value() || *version < 1)
        return refuse ("Session state: " + quoted ("version") + " should be a whole number from 1 upwards but is "
                       + quoted (input[ids::version].toString()));

    if (*version > newestVersion)
        return refuse ("Session state: saved by a newer Kelvane (state version " + juce::String (*version)
                       + "; this build reads up to " + juce::String (newestVersion)
                       + "). Update the plugin to open this session's settings.");

    SessionStateReadResult result;
    // The session has to start from its defaults, both for the parts the tree leaves out and
    // because the duplicate checks in readSlots and readScales take a set flag or a present scale
    // as already read.
    result.state.emplace();
    Reader reader;
    // Reads from a deep copy, since a plain copy of a ValueTree would still share its data with
    // the caller's tree. On failure the partly filled session goes out of scope here and the
    // message alone is returned.
    if (! reader.read (input.createCopy(), *result.state))
        return refuse (reader.error);
    return result;
}

} // namespace zarn
