#pragma once

// The largest pattern file the readers take. Files are outside input: a file
// above this is refused before anything in it is read, and callers check a
// file's size against it before loading it from disk.
//
// It is far above every file the program or the unit's tools make: a .seq is
// at most 640 bytes, a backup's all.syx 64 x 123 bytes, a whole-memory .klvn
// under 20 KB.

#include <cstddef>

namespace zarn::fileformat
{
inline constexpr std::size_t maxPatternFileBytes = 1024 * 1024;
} // namespace zarn::fileformat
