#pragma once

// A slot value in words, for the messages of failed slot checks: every
// field, and which fields two values differ in.

#include "core/PatternText.h"
#include "state/SlotValue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kelvane::test
{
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
