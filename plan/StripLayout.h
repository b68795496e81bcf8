#pragma once
#include "plan/SheetPlan.h"

// The strip layout: each source one horizontal strip of equal cells, left to
// right (right to left reversed), from its target position. A source without
// one starts at the cursor: the left edge of the strip before it, directly below
// it and the padding. The sheet grows to hold every strip.

struct CStripCursor {
    int X = 0, Y = 0;
};

// Appends a cell for every frame of the range of Plan.Sources[Index], in
// ascending order, without a place yet. A numbered sequence's range ends, as
// reading it would, at the first frame beyond the sequence: that frame's cell
// is the last, and fails when drawn. False, with the reason, past
// MaxPlacedCells cells.
bool AppendCells(CSheetPlan &Plan, size_t Index, CSourceFailure &Failure);

// Lays out Planned's strip at the end of Plan: its cells appended to Plan.Cells
// (Land left to be set once the sheet's size is final), the sheet grown to hold
// it and the border, Planned appended to Plan.Sources and the cursor moved below
// it. The cells are the facet, or with Options.Trim the union of what the
// strip's frames with alpha show, apart by the padding and twice the
// extrusion; with Options.MaxWidth the strip wraps into rows. The sheet takes
// Options.Depth, or the first strip's depth. False, Plan and the cursor
// unchanged, when no sheet can hold the strip or
// the run would place more than MaxPlacedCells cells, or a cell or the sheet
// would outgrow Options.MaxWidth or MaxHeight; Failure then says why.
bool PlaceStrip(CPlannedSource Planned, const CPlanOptions &Options, CSheetPlan &Plan, CStripCursor &Cursor,
                CSourceFailure &Failure);

// Rounds the sheet of laid-out strips up to powers of two and to a square where
// Options ask; false, with the reason, where that outgrows what a sheet may be.
bool RoundSheet(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure);
