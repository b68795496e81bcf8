#pragma once
#include "plan/SheetPlan.h"

// Planning a run, stage after stage: the sources resolved (plan/SourceResolve),
// their frames surveyed where the layout needs to know what they show
// (plan/FrameSurvey), the cells laid out in strips (plan/StripLayout) or packed
// (plan/PackLayout), and the overlaps found (plan/CellOrder). What each stage's
// result shows that probably was not meant becomes a warning of its source
// (plan/PlanWarnings).

// Plans the ";"-separated specs of SourceList up to the first empty one, or up
// to the first that fails to open or whose strip no sheet could hold.
void PlanSheet(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan);
