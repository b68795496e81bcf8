#pragma once
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// What a plan notices that probably is not what was meant: runs go on, and
// each warning is printed when its source is reported.

// A sequence that seems to go on past its last frame, when the strip takes it
// to its end.
void WarnOfGap(const CPlannedSequence &Sequence, const CFrameSource &Source, std::vector<std::string> &Warnings);

// Specs that name successive files of one sequence, as a shell pattern expands
// them, each take the rest of the sequence: the sheet becomes a triangle.
void WarnOfPattern(const CSheetPlan &Plan, const CPlannedSequence &Sequence, const char *Parameters,
                   std::vector<std::string> &Warnings);

// A facet that reaches outside the frames, or lies wholly outside them.
void WarnOfFacet(const CPlannedSource &Planned, std::vector<std::string> &Warnings);

// The first source with alpha on a sheet that has none, whose depth the first
// source set: its alpha is dropped.
void WarnOfLostAlpha(const CSheetPlan &Plan, const CPlanOptions &Options, const CPlannedSource &Planned,
                     std::vector<std::string> &Warnings);

// Strips whose cells lie over cells of earlier strips, which they hide: a
// warning on each such strip, naming the first it covers. For a laid-out plan
// whose overlaps are found.
void WarnOfOverlaps(CSheetPlan &Plan);
