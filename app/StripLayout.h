#pragma once
#include "app/SheetPlan.h"

// The strip layout: each source one horizontal strip of equal cells, left to
// right (right to left reversed), from its target position. A source without
// one starts at the cursor: the left edge of the strip before it, directly below
// it and the padding. The sheet grows to hold every strip.

struct CStripCursor {
    int X = 0, Y = 0;
};

// Lays out Planned's strip at the end of Plan: its cells appended to Plan.Cells
// (Land left for ClipCells to set once the sheet's size is final), the sheet
// grown to hold it, Planned appended to Plan.Sources and the cursor moved below
// it. The sheet takes Options.Depth, or the first strip's depth. False, Plan and
// the cursor unchanged, when no sheet can hold the strip or
// the run would place more than MaxPlacedCells cells; Failure then says why.
bool PlaceStrip(CPlannedSource Planned, const CPlanOptions &Options, CSheetPlan &Plan, CStripCursor &Cursor,
                CSourceFailure &Failure);
