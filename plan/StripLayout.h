#pragma once
#include "plan/SheetPlan.h"

// The strip layout: each source one horizontal strip of equal cells, left to
// right (right to left reversed), from its target position. A source without
// one starts at the cursor: the left edge of the strip before it, directly below
// it and the padding. The sheet grows to hold every strip. Pure geometry: it
// reads the survey's results, never a file.

struct CStripCursor {
    int X = 0, Y = 0;
};

// Lays out the strip of Plan.Sources[Index], a resolved source whose cells are
// listed: the target coordinates its spec did not give taken from the cursor,
// its cells placed (Land left to be set once the sheet's size is final), the
// sheet grown to hold it and the border, and the cursor moved below it. The
// cells are the facet, or with Options.Trim the union of what the strip's
// frames with alpha show (Plan.Surveys), apart by the padding and twice the
// extrusion; with Options.MaxWidth the strip wraps into rows. The sheet takes
// Options.Depth, or the first strip's depth. False, the sheet's size and the
// cursor unchanged, when no sheet can hold the strip, the source has more
// cells than a run places, or a cell or the sheet would outgrow
// Options.MaxWidth or MaxHeight; Failure then says why.
bool PlaceStrip(CSheetPlan &Plan, size_t Index, const CPlanOptions &Options, CStripCursor &Cursor,
                CSourceFailure &Failure);

// Rounds the sheet of laid-out strips up to powers of two and to a square where
// Options ask; false, with the reason, where that outgrows what a sheet may be.
bool RoundSheet(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure);
