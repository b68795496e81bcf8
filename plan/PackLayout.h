#pragma once
#include "plan/SheetPlan.h"

// The pack layout: every cell of every planned source goes where the rectangle
// packer (plan/Packer) puts it instead of along strips, after range, facet,
// trim and flip; a reversed source changes only its animation's order. Cells
// that show the same pixels after trim and flip are stored once, and the others
// point at them. Pages take Options.Depth, or the first source's depth.

// The largest texture most GPUs load, the pages' size unless the options
// name another.
enum { DefaultPackSide = 16384 };

// Lists, reads and packs the cells of Plan.Sources onto Plan.Pages. False,
// with the reason in Failure, where a cell is larger than a page may be, where
// the cells need more pages than one without Options.Pages, or where a page
// would be larger than a sheet can be.
bool PackCells(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure);

// Refuses, before a frame is read, what packing would refuse from the sizes
// the headers give: the cells that keep their facet (no trim, or frames
// without alpha) and that no page holds, or whose page no BMP file could.
// False, with the reason in Failure, at the first in the cells' order.
bool CheckPackedSizes(const CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure);
