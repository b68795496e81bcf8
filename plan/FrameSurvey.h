#pragma once
#include "plan/SheetPlan.h"

#include <cstdint>
#include <vector>

// The second stage of planning: reading frames before the layout, for the
// layouts that need to know what they show. Trimming cuts cells to their
// frames' pixels, and packing stores cells that show the same pixels once.

// One frame to survey: a planned source's frame.
struct CSurveyItem {
    uint32_t Source = 0; // in CSheetPlan::Sources
    int32_t Frame = 0;
};

struct CSurveyOptions {
    bool Trim = false;  // cells take the frames' opaque pixels
    bool Print = false; // fingerprints are wanted
    int SheetBits = 32; // the sheet's depth, at which pixels are compared
    int Threads = 1;
    // Frames reduced by Scale, below 1, before they are measured, as the draw
    // reduces them (sources/FrameTransfer, CDrawOptions).
    double Scale = 1;
};

// Surveys the cells of a resolved plan that its layout needs to know (every
// cell to pack; the cells of strips with alpha to trim) into Plan.Surveys,
// on the threads Options allow. Nothing where neither trimming nor packing.
void SurveyPlan(CSheetPlan &Plan, const CPlanOptions &Options);

// Surveys every item's frame, on up to Options.Threads threads (fewer where
// they cannot start); Surveys receives one per item. Frames that fail are read
// once more on the calling thread alone, so that a passing shortage of file
// descriptors or of memory gives the same answer at every thread count; where
// memory runs out there too, std::bad_alloc goes on to the caller, since a
// frame left unread would be drawn untrimmed.
// The threads worth reading Frames frames of the plan's sources with.
int ChooseSurveyThreads(const CSheetPlan &Plan, size_t Frames, const CThreadBudget &Budget);

void SurveyFrames(const CSheetPlan &Plan, const std::vector<CSurveyItem> &Items, const CSurveyOptions &Options,
                  std::vector<CFrameSurvey> &Surveys);
