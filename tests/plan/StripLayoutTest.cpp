#include "plan/Planner.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

namespace {

// A strip that no sheet holds stops the plan before it: the strips before it
// keep their cells and the sheet its size, and a strip that fits goes below
// the one before it.
TEST(StripLayout, StripNoSheetHoldsLeavesThePlanAsItWas) {
    CTempDir Dir;
    for (int Frame = 0; Frame < 2; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 6, 5, PatternRgba(6, 5, Frame)));
    const std::string First = Dir / "walk.png=0-1&3,2";
    CSheetPlan Plan;
    PlanSheet((First + ";" + Dir / "walk.png=0-1&0,0,70000,70000").c_str(), CPlanOptions(), Plan);
    ASSERT_TRUE(Plan.Stops);
    EXPECT_EQ(Plan.Stop.Message, "Error on target bitmap creation");
    EXPECT_EQ(Plan.Sources.size(), 1u);
    EXPECT_EQ(Plan.Cells.size(), 2u);
    ASSERT_EQ(Plan.Pages.size(), 1u);
    EXPECT_EQ(Plan.Pages[0].Width, 15);
    EXPECT_EQ(Plan.Pages[0].Height, 7);
    CSheetPlan Fits;
    PlanSheet((First + ";" + Dir / "walk.png=0-1").c_str(), CPlanOptions(), Fits);
    ASSERT_FALSE(Fits.Stops);
    EXPECT_EQ(Fits.Cells.size(), 4u);
    EXPECT_EQ(Fits.Sources[1].FirstCell, 2u);
    EXPECT_EQ(Fits.Cells[2].Placement.Top, 7);
    EXPECT_EQ(Fits.Pages[0].Height, 12);
}

} // namespace
