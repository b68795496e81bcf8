#pragma once
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// What a plan notices that probably is not what was meant, made from the
// results of its stages: runs go on, and each warning is printed with its
// source when the source is reported.

// The warnings of the resolved sources, each on its own source, in order: a
// parameter not read as written; a sequence that seems to go on past its last
// frame when the strip takes it to its end; specs that name successive files
// of one sequence, as a shell pattern expands them, each taking the rest of
// the sequence (the sheet becomes a triangle); a facet that reaches outside
// the frames or lies wholly outside them; and the first source with alpha on a
// sheet without, whose depth the first source set.
void WarnOfSources(CSheetPlan &Plan, const CPlanOptions &Options);

// The warnings of the laid-out plan: packed sources split over pages, whose
// animation an engine building it from one page's frames misses in part, and
// strips whose cells lie over cells of earlier strips, which they hide (naming
// the first they cover; for a plan whose overlaps are found).
void WarnOfLayout(CSheetPlan &Plan, const CPlanOptions &Options);
