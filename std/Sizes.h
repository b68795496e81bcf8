#pragma once
#include <cstdint>

// Sizes that every part of a sheet agrees on.

// The largest texture most GPUs load, on either side: the size of packed
// pages unless the options name another, and the size beyond which a sheet is
// worth a warning.
enum { MaxTextureSide = 16384 };

// The smallest power of two not below Side (1 for Side below 2), for Side up
// to 2^62.
int64_t CeilPowerOfTwo(int64_t Side);

// The largest power of two not above Side (0 for Side below 1).
int64_t FloorPowerOfTwo(int64_t Side);
