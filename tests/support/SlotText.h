#pragma once

// A slot value in words, for the messages of failed slot checks: every
// field, and which fields two values differ in; and a slot with something
// in every field.

#include "core/PatternText.h"
#include "state/SlotValue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kelvane::test
{
/** A slot with something in every field: one note of this pitch on step
    1, a scale, a band, a lock, mutes, a unit source, dump extras, a
    sequencer header and a TB-03 file it was read from. */
inline zarn::SlotValue filledSlot (int pitch = 30)
{
    zarn::SlotValue v;
    v.pattern.steps[0].rest = false;
    v.pattern.steps[0].pitch = (std::uint8_t) pitch;
    v.used = true;
    v.scale = zarn::domain::Scale { 2, 0x0AB5 };
    v.scaleUnset = true;
    v.octaves[3] = 1;
    v.locks.accent = 0x0010;
    v.mutes = 0x0003;
    v.source = zarn::SessionState::SlotSource { zarn::SessionState::Origin::unit, v.pattern };
    v.dumpExtras = zarn::protocol::DumpExtras { 0, 1, 0x12, 0x34, 0x56, 0x78 };
    v.seqHeader = zarn::fileformat::SeqHeader { u"TD-3", u"1.3.7" };
    v.tb03File = zarn::TB03FileSeen { "/media/TB-03/BACKUP/TB03_PTN1_01.PRM", "TB03 text", v.source };
    return v;
}

/** Every field of a slot. */
inline std::string describe (const zarn::SlotValue& v)
{
    std::ostringstream out;
    out << "pattern [" << textOf (v.pattern) << "] count " << (int) v.pattern.stepCount << (v.pattern.triplet ? " triplet" : "")
        << ", used " << v.used << ", scale " << (v.scale.has_value() ? std::to_string (v.scale->root) + "/" + std::to_string (v.scale->mask) : "none")
        << (v.scaleUnset ? " unset" : "") << ", bands";
    for (auto b : v.octaves)
        out << ' ' << (int) b;
    out << ", locks " << v.locks.note << '/' << v.locks.accent << '/' << v.locks.slide << '/' << v.locks.tie << '/' << v.locks.octave
        << ", mutes " << v.mutes << ", source " << (v.source.has_value() ? std::to_string ((int) v.source->origin) : "none") << ", dump "
        << (v.dumpExtras.has_value() ? "yes" : "none") << ", header " << (v.seqHeader.has_value() ? "yes" : "none")
        << ", TB-03 file " << (v.tb03File.has_value() ? v.tb03File->path : "none");
    return out.str();
}

/** The names of a set of fields. */
inline std::string namesOf (zarn::SlotFields fields)
{
    static const char* const names[] { "pattern", "used", "scale", "scaleUnset", "octaves", "locks", "mutes", "source", "dumpExtras", "seqHeader", "tb03File" };
    std::string text;
    for (unsigned bit = 0; bit < std::size (names); ++bit)
        if (((unsigned) fields >> bit) & 1u)
            text += (text.empty() ? "" : ", ") + std::string (names[bit]);
    return text;
}

/** Two slots alike in every field; else which fields differ, and both. */
inline ::testing::AssertionResult sameSlot (const zarn::SlotValue& actual, const zarn::SlotValue& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the slots differ in " << namesOf (zarn::differingFields (actual, expected)) << "\n  is        "
                                         << describe (actual) << "\n  should be " << describe (expected);
}

} // namespace kelvane::test
