#pragma once
#include "plan/SheetPlan.h"
#include "image/Pixels.h"
#include "sources/FrameTransfer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Drawing a plan: every placed cell's frame decoded and drawn into its place, on
// one thread or on many. However many, the sheet, the reports and the outcomes
// come out as one thread drawing the cells in the plan's order makes them.

// What drawing one source learnt, for its report.
struct CDrawnSource {
    // The failure a run in the plan's order meets first: the lowest failing frame.
    CSourceFailure Failure;
    // Frames whose size differs from frame 0's: how many, and the first of them.
    int OddFrames = 0;
    int FirstOddFrame = -1;
    uint32_t OddWidth = 0, OddHeight = 0;
};

// Receives each drawn source, in order and on the calling thread, as soon as it
// and every source before it are done. After a failed source nothing more comes.
class CDrawReporter {
public:
    virtual void SourceDrawn(size_t Index, const CDrawnSource &Drawn) = 0;

protected:
    ~CDrawReporter() = default;
};

// Draws the cells of the plan's first Sources sources onto Pages, views of the
// plan's pages (the whole sheet at its final size, or one large enough for
// those sources; an empty view reads its cells' frames only), with Threads
// threads; 1 draws every cell on the calling thread, in order. A cell that
// shares another's place is read and held against the pixels drawn there. A cell waits for the earlier cells it overlaps, so later
// strips lie over earlier ones. Outcomes receives what drawing each cell learnt,
// one per placed cell. Where a thread cannot be started, fewer draw; where a
// frame cannot be opened for want of file descriptors, it is drawn again once
// the other threads are idle. Returns how many sources were drawn without
// failure: all of them, or the index of the one that failed.
// The threads worth drawing the plan's cells with.
int ChooseDrawThreads(const CSheetPlan &Plan, const CThreadBudget &Budget);

size_t DrawSheet(const CSheetPlan &Plan, size_t Sources, const std::vector<CPixelView> &Pages, int Threads,
                 const CDrawOptions &Options, CDrawReporter &Reporter, std::vector<CFrameOutcome> &Outcomes);
