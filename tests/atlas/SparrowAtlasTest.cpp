#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"
#include "atlas/SparrowAtlas.h"
#include "std/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// hop2 and hop2_ would both name a frame hop2_0000: the writer fails rather
// than write one name twice; an empty hop2_ names no frame.
TEST(SparrowAtlas, RefusesToNameTwoFramesAlike) {
    for (const bool SecondHasFrames : {true, false}) {
        CAtlasModel Model = MakeGoldenStripModel();
        Model.Animations[0].Name = "hop2";
        const size_t Second = AddAnimation(Model, "hop2_", 10, false);
        if (SecondHasFrames) AddEntry(Model, MakeEntry("h.png", 0, {0, 0, 4, 4}, 0, 0, 4, 4, Second, 0));
        std::vector<std::string> Texts;
        EXPECT_EQ(WriteAtlases(Model, AtlasSparrow, Texts), !SecondHasFrames);
        if (SecondHasFrames) {
            EXPECT_STREQ(FailureSubject(), "hop2_");
        }
    }
}

} // namespace
