#include "plan/Planner.h"
#include "plan/SheetPlan.h"
#include "std/Failure.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The plan's cells: one per frame of each range, in ascending frame order, each
// with its place in the animation and its part of the sheet.
struct CellsCase {
    const char *Name;
    std::vector<std::string> Specs;
    // Per cell: frame, slot, whether it lies beyond the sequence, and Land.
    std::vector<std::vector<int>> Cells;
};
void PrintTo(const CellsCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PlacedCellsTest : public SheetPlanTest, public testing::WithParamInterface<CellsCase> {};

TEST_P(PlacedCellsTest, ListsEveryFrameAtItsPlace) {
    std::string List;
    for (const std::string &Text : GetParam().Specs) {
        const size_t Flags = Text.find_first_not_of("!?");
        List += (List.empty() ? "" : ";") + Text.substr(0, Flags) + Spec(Text.substr(Flags));
    }
    CSheetPlan Plan;
    PlanSheet(List.c_str(), CPlanOptions(), Plan);
    ASSERT_FALSE(Plan.Stops) << Plan.Stop.Reason;
    std::vector<std::vector<int>> Cells;
    for (const CPlacedCell &Cell : Plan.Cells) {
        const CRect &Land = Cell.Placement.Land;
        Cells.push_back({Cell.Frame, int(Cell.Slot), Cell.Beyond, Land.X, Land.Y, Land.Width, Land.Height});
    }
    EXPECT_EQ(Cells, GetParam().Cells);
    size_t Next = 0;
    for (const CPlannedSource &Source : Plan.Sources) {
        EXPECT_EQ(Source.FirstCell, Next);
        Next += Source.CellCount;
    }
    EXPECT_EQ(Next, Plan.Cells.size());
}

INSTANTIATE_TEST_SUITE_P(
    SheetPlan, PlacedCellsTest,
    testing::Values(
        CellsCase{"Strip", {"walk.png=1-2"}, {{1, 0, 0, 0, 0, 6, 5}, {2, 1, 0, 6, 0, 6, 5}}},
        CellsCase{"ReversedStripBelowAnother",
                  {"walk.png=0", "?walk.png=1-3"},
                  {{0, 0, 0, 0, 0, 6, 5}, {1, 2, 0, 12, 5, 6, 5}, {2, 1, 0, 6, 5, 6, 5}, {3, 0, 0, 0, 5, 6, 5}}},
        // Off the sheet's left edge: the part that lands on it, nothing for the rest.
        CellsCase{"ClippedToTheSheet",
                  {"walk.png=0-1&0,0,4,5&-6,-1", "walk.png=0&8,0"},
                  {{0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 2, 4}, {0, 0, 0, 8, 0, 6, 5}}},
        // A range past the sequence's end stops at the first frame beyond it,
        // whose drawing fails.
        CellsCase{"RangePastTheEnd", {"walk.png=2-9"}, {{2, 0, 0, 0, 0, 6, 5}, {3, 1, 0, 6, 0, 6, 5}, {4, 2, 1, 12, 0, 6, 5}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(SheetPlanTest, SequenceNamedTwiceIsOpenedOnce) {
    const std::string List = Spec("walk.png") + ";" + Spec("walk.png=1") + ";" + Spec("walk.png=2&0,0");
    CSheetPlan Plan;
    PlanSheet(List.c_str(), CPlanOptions(), Plan);
    ASSERT_FALSE(Plan.Stops) << Plan.Stop.Reason;
    ASSERT_EQ(Plan.Sources.size(), 3u);
    EXPECT_EQ(Plan.Sequences.size(), 1u);
    for (const CPlannedSource &Source : Plan.Sources) EXPECT_EQ(Source.Sequence, 0u);
    EXPECT_EQ(Plan.Sequences[0].Sequence.FoundFrames, 4);
    EXPECT_EQ(Plan.Pages[0].Width, 24);
    EXPECT_EQ(Plan.Pages[0].Height, 10);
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
