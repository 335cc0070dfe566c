// The one type of sizes, byte offsets and sector numbers of an image.
#pragma once

#include <cstdint>

namespace fenk {

using Offset = std::int64_t;

// The largest image: its size, its sector count and every offset of its last sector keep
// both counters of the status line within 80 columns (16 digits an offset, 14 a sector).
inline constexpr Offset MAX_IMAGE_SIZE = Offset{1} << 53;

}  // namespace fenk
