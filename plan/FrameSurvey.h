#pragma once
#include "plan/SheetPlan.h"

#include <cstdint>
#include <vector>

// Reading frames before the layout, for the layouts that need to know what
// they show: trimming cuts cells to their frames' pixels, and packing stores
// cells that show the same pixels once.

// One frame to survey: a planned source's frame.
struct CSurveyItem {
    uint32_t Source = 0; // in CSheetPlan::Sources
    int32_t Frame = 0;
};

struct CFrameSurvey {
    // False where the frame could not be read now; drawing it reports why.
    bool Read = false;
    uint32_t Width = 0, Height = 0;
    // The smallest rectangle of the facet, in the frame's coordinates, that
    // holds every pixel whose alpha is not 0, and whether there is none. For
    // frames without alpha: the facet within the frame.
    CRect Opaque;
    bool Blank = false;
    // The rectangle the cell takes (Trim: Opaque for frames with alpha, one
    // pixel at the facet's corner for a blank one; else the facet), and a
    // fingerprint of the pixels the sheet shows there: mirrored with the
    // source's Flip, at the sheet's depth, nothing outside the frame.
    CRect Take;
    uint64_t Print[2] = {0, 0};
};

// The rectangle of a frame a blank cell takes: one pixel at the corner of the
// facet the cell shows first.
CRect BlankTake(const CFrameSource &Source);

struct CSurveyOptions {
    bool Trim = false;  // cells take the frames' opaque pixels
    bool Print = false; // fingerprints are wanted
    int SheetBits = 32; // the sheet's depth, at which pixels are compared
    int Threads = 1;
};

// Surveys every item's frame, on up to Options.Threads threads (fewer where
// they cannot start); Surveys receives one per item. Frames that fail are read
// once more on the calling thread alone, so that a passing shortage of file
// descriptors gives the same answer at every thread count.
// The threads worth reading Frames frames of the plan's sources with.
int ChooseSurveyThreads(const CSheetPlan &Plan, size_t Frames, const CThreadBudget &Budget);

void SurveyFrames(const CSheetPlan &Plan, const std::vector<CSurveyItem> &Items, const CSurveyOptions &Options,
                  std::vector<CFrameSurvey> &Surveys);
