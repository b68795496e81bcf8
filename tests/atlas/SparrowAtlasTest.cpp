#include "atlas/SparrowAtlas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a prefix search finds: the animation's name, then the number; a "_"
// where the name ends in a digit of its own.
TEST(SparrowAtlas, NamesFramesForPrefixSearches) {
    EXPECT_EQ(SparrowFrameName("walk", 0), "walk0000");
    EXPECT_EQ(SparrowFrameName("walk", 12345), "walk12345");
    EXPECT_EQ(SparrowFrameName("hop2", 7), "hop2_0007");
    EXPECT_EQ(SparrowFrameName("walk_", 1), "walk_0001");
    EXPECT_EQ(SparrowFrameName("", 3), "0003");
}

} // namespace
