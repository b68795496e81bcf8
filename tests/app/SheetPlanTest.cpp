#include "app/SheetPlan.h"
#include "std/Failure.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plans in the scratch directory, where the specs name the frames.
class SheetPlanTest : public testing::Test {
protected:
    void SetUp() override {
        for (int Frame = 0; Frame < 4; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / ("walk000" + std::to_string(Frame) + ".png"), 6, 5,
                                     PatternRgba(6, 5, Frame)));
    }
    std::string Spec(const std::string &Text) const { return Dir / Text; }
    CTempDir Dir;
};

TEST_F(SheetPlanTest, FailingSpecLeavesTheCursorWhereItWas) {
    CSheetPlan Plan;
    int CursorX = 0, CursorY = 0;
    CSourceFailure Failure;
    ASSERT_TRUE(PlanSource(Spec("walk.png=0-1&3,2"), CPlanOptions(), Plan, CursorX, CursorY, Failure));
    EXPECT_EQ(CursorX, 3);
    EXPECT_EQ(CursorY, 7);
    // A missing sequence, and a strip no BMP can hold: both fail, the cursor stays.
    EXPECT_FALSE(PlanSource(Spec("missing.png"), CPlanOptions(), Plan, CursorX, CursorY, Failure));
    EXPECT_EQ(Failure.Message, "File check failure: " + Spec("missing0000.png"));
    EXPECT_FALSE(PlanSource(Spec("walk.png=0&0,0,70000,70000"), CPlanOptions(), Plan, CursorX, CursorY, Failure));
    EXPECT_EQ(Failure.Message, "Error on target bitmap creation");
    EXPECT_EQ(CursorX, 3);
    EXPECT_EQ(CursorY, 7);
    EXPECT_EQ(Plan.Sources.size(), 1u);
    EXPECT_EQ(Plan.Width, 15);
    EXPECT_EQ(Plan.Height, 7);
}

TEST_F(SheetPlanTest, SequenceNamedTwiceIsOpenedOnce) {
    const std::string List = Spec("walk.png") + ";" + Spec("walk.png=1") + ";" + Spec("walk.png=2&0,0");
    CSheetPlan Plan;
    PlanSheet(List.c_str(), CPlanOptions(), Plan);
    ASSERT_FALSE(Plan.Stops) << Plan.Stop.Reason;
    ASSERT_EQ(Plan.Sources.size(), 3u);
    EXPECT_EQ(Plan.Sequences.size(), 1u);
    for (const CPlannedSource &Source : Plan.Sources) EXPECT_EQ(Source.Sequence, 0u);
    EXPECT_EQ(Plan.Sequences[0].Source.FrameCount, 4);
    EXPECT_EQ(Plan.Width, 24);
    EXPECT_EQ(Plan.Height, 10);
}

// The plan stops where the run would stop, with what the run reports there.
TEST_F(SheetPlanTest, StopsAtTheFirstSpecThatFails) {
    // An empty range on a sheet that exists is no failure: the sheet covers it.
    const std::string List = Spec("walk.png") + ";" + Spec("walk.png=5-2") + ";" + Spec("gone.png") + ";" +
                             Spec("walk.png");
    CSheetPlan Plan;
    PlanSheet(List.c_str(), CPlanOptions(), Plan);
    EXPECT_EQ(Plan.Sources.size(), 2u);
    ASSERT_TRUE(Plan.Stops);
    EXPECT_EQ(Plan.StopEcho, Spec("gone.png"));
    EXPECT_TRUE(Plan.Stop.Failed);
    EXPECT_EQ(Plan.Stop.Message, "File check failure: " + Spec("gone0000.png"));
    EXPECT_EQ(Plan.Stop.Subject, Spec("gone0000.png"));
}

} // namespace
