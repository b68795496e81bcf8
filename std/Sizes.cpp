/*
 * Rounds sizes to powers of two by doubling from 1.
 */
#include "std/Sizes.h"

int64_t CeilPowerOfTwo(int64_t Side) {
    int64_t Power = 1;
    while (Power < Side) Power *= 2;
    return Power;
}

int64_t FloorPowerOfTwo(int64_t Side) {
    if (Side < 1) return 0;
    // Halving Side keeps Power from overflowing; 100 gives 64.
    int64_t Power = 1;
    while (Power <= Side / 2) Power *= 2;
    return Power;
}
