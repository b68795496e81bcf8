#include "plan/CellOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

CPlacedCell CellAt(int X, int Y, int Width, int Height, int Page = 0) {
    CPlacedCell Cell;
    Cell.Placement.Land = Cell.Cover = CRect{X, Y, Width, Height};
    Cell.Page = Page;
    return Cell;
}

std::vector<CCellEdge> Sorted(std::vector<CCellEdge> Edges) {
    std::sort(Edges.begin(), Edges.end());
    return Edges;
}

// A cell waits for exactly the earlier cells it overlaps: neighbours that only
// touch, and cells off the sheet, wait for nothing.
TEST(CellOrder, EdgesJoinOverlappingCellsOnly) {
    const std::vector<CPlacedCell> Cells = {
        CellAt(0, 0, 4, 4), CellAt(4, 0, 4, 4), CellAt(8, 0, 4, 4), // a strip
        CellAt(2, 2, 4, 4),                                         // over the first two
        CellAt(0, 0, 0, 0),                                         // off the sheet
        CellAt(9, 3, 1, 1),                                         // inside the third
        CellAt(100, 100, 4, 4),
        CellAt(0, 0, 4, 4, 1)}; // the first's place, on another page
    CSheetPlan Plan;
    Plan.Cells = Cells;
    Plan.OverlapsFound = FindOverlaps(Plan.Cells, Plan.Cells.size(), Plan.Overlaps);
    ASSERT_TRUE(Plan.OverlapsFound);
    EXPECT_EQ(Sorted(OrderCells(Plan, Cells.size())), (std::vector<CCellEdge>{{0, 3}, {1, 3}, {2, 5}}));
    // Only the first Count cells are ordered.
    EXPECT_EQ(Sorted(OrderCells(Plan, 4)), (std::vector<CCellEdge>{{0, 3}, {1, 3}}));
}

// Cells stacked many deep would need more edges than the draw gains: each
// waits for the one before instead.
TEST(CellOrder, DeepStacksFallBackToThePlansOrder) {
    CSheetPlan Plan;
    Plan.Cells.assign(3000, CellAt(0, 0, 10, 10));
    EXPECT_FALSE(FindOverlaps(Plan.Cells, Plan.Cells.size(), Plan.Overlaps));
    const std::vector<CCellEdge> Edges = OrderCells(Plan, Plan.Cells.size());
    ASSERT_EQ(Edges.size(), Plan.Cells.size() - 1);
    for (size_t Edge = 0; Edge < Edges.size(); ++Edge) EXPECT_EQ(Edges[Edge], CCellEdge(Edge, Edge + 1));
}

} // namespace
