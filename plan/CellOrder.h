#pragma once
#include "plan/SheetPlan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The order in which placed cells may be drawn at once and still show what
// drawing them one after another in the plan's order shows: a cell waits for
// every earlier cell on its page whose cover (what it writes, its extrusion
// included) its own overlaps, so later cells lie over earlier ones. Cells that
// overlap nothing wait for nothing.

// The pairs of overlapping cells among Cells[0, Count), each pair once. False,
// Edges to be ignored, where finding them would take too long or give too many.
bool FindOverlaps(const std::vector<CPlacedCell> &Cells, size_t Count, std::vector<CCellEdge> &Edges);

// The edges among the plan's first Count cells, from its overlaps. Where there
// were too many to pair (strips stacked many deep), every cell waits for the one
// before it instead: the plan's order, which is always right.
std::vector<CCellEdge> OrderCells(const CSheetPlan &Plan, size_t Count);
