#include "plan/StripLayout.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

namespace {

TEST(StripLayout, StripNoSheetHoldsLeavesThePlanAndTheCursor) {
    CTempDir Dir;
    for (int Frame = 0; Frame < 2; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 6, 5, PatternRgba(6, 5, Frame)));
    CSheetPlan Plan;
    PlanSheet((Dir / "walk.png=0-1&3,2").c_str(), CPlanOptions(), Plan);
    ASSERT_EQ(Plan.Sources.size(), 1u);
    ASSERT_EQ(Plan.Cells.size(), 2u);
    CStripCursor Cursor{3, 7};
    CPlannedSource Huge = Plan.Sources[0];
    Huge.Source.FacetWidth = Huge.Source.FacetHeight = 70000;
    CSourceFailure Failure;
    EXPECT_FALSE(PlaceStrip(Huge, CPlanOptions(), Plan, Cursor, Failure));
    EXPECT_EQ(Failure.Message, "Error on target bitmap creation");
    EXPECT_EQ(Cursor.X, 3);
    EXPECT_EQ(Cursor.Y, 7);
    EXPECT_EQ(Plan.Sources.size(), 1u);
    EXPECT_EQ(Plan.Cells.size(), 2u);
    EXPECT_EQ(Plan.Pages[0].Width, 15);
    EXPECT_EQ(Plan.Pages[0].Height, 7);
    // One that fits goes below the cursor's strip.
    CPlannedSource Next = Plan.Sources[0];
    Next.Source.TargetX = Cursor.X;
    Next.Source.TargetY = Cursor.Y;
    ASSERT_TRUE(PlaceStrip(Next, CPlanOptions(), Plan, Cursor, Failure));
    EXPECT_EQ(Plan.Cells.size(), 4u);
    EXPECT_EQ(Plan.Sources[1].FirstCell, 2u);
    EXPECT_EQ(Cursor.Y, 12);
    EXPECT_EQ(Plan.Pages[0].Height, 12);
}

} // namespace
