#pragma once

// The damage any file on disk can come to (a full disk or a crash that cut
// it short, a changed byte, text that is not UTF-8, another program's bytes,
// a file too large to read), for the tests that check a file that does not
// read is kept, byte for byte, before anything is written in its place. Each
// test adds the damage only its own format can come to (another root, a
// value out of range).

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace zarn::test
{
enum class Damage
{
    cutShort,
    byteChanged,
    notUtf8,
    otherBytes,
    tooLarge,
};

/** How many kinds of Damage there are: a test's own kinds number from here. */
inline constexpr int damageKinds = 5;

/** Damages `bytes` at `at` (a place within them). Leaves at least one byte:
    written empty, the framework deletes the file instead, and there would be
    no file to keep. */
inline void damage (std::string& bytes, Damage kind, std::size_t at, juce::Random& random)
{
    switch (kind)
    {
        case Damage::cutShort: bytes.resize (std::max<std::size_t> (at, 1)); break;
        case Damage::byteChanged: bytes[at] = (char) random.nextInt (256); break;
        case Damage::notUtf8: bytes.insert (at, "\xff\xc0\x80"); break;
        case Damage::otherBytes:
            bytes.clear();
            for (int n = std::max (1, random.nextInt (5000)); --n >= 0;)
                bytes += (char) random.nextInt (256);
            break;
        case Damage::tooLarge: bytes += std::string ((std::size_t) 1024 * 1024, ' '); break;
    }
}
} // namespace zarn::test
