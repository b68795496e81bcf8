#pragma once
#include "app/SheetPlan.h"
#include "image/Pixels.h"
#include "sources/FrameSource.h"
#include "std/Path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitmapImage;

// Drawing a plan: every frame of every planned source decoded and drawn into
// its cell, on one thread or on many. However many, the sheet and the reports
// come out as one thread drawing the sources in order makes them.

// What drawing one source learnt, for its report.
struct CDrawnSource {
    // The failure an in-order run meets first: the lowest failing frame, or the
    // sheet that could not grow for the strip.
    CSourceFailure Failure;
    // Frames whose size differs from frame 0's: how many, and the first of them.
    int OddFrames = 0;
    int FirstOddFrame = -1;
    uint32_t OddWidth = 0, OddHeight = 0;
    // Every frame file read, which the sheet must not replace (a file read for
    // several frames in a row stands once).
    std::vector<CFileId> Files;
    // What drawing each frame learnt, from the source's first frame on, where its
    // pixels went among it; kept only for a reporter that asks for it.
    std::vector<CFrameOutcome> Frames;
};

// Receives each drawn source, in order and on the calling thread, as soon as it
// and every source before it are done. After a failed source nothing more comes.
class CDrawReporter {
public:
    virtual void SourceDrawn(size_t Index, const CDrawnSource &Drawn) = 0;
    // Whether each frame's outcome is wanted (an atlas needs them), or only the files.
    virtual bool KeepsFrames() const = 0;

protected:
    ~CDrawReporter() = default;
};

// Draws the plan's sources onto Sheet, a view of the whole sheet at its final
// size, with Threads threads; 1 draws everything on the calling thread, in
// order. A cell that overlaps a cell of an earlier source is drawn after it, so
// later strips lie over earlier ones. Returns how many sources were drawn without
// failure: all of them, or the index of the one that failed.
size_t DrawSheet(const CSheetPlan &Plan, const CPixelView &Sheet, int Threads, const CDrawOptions &Options,
                 CDrawReporter &Reporter);

// The same in order on the calling thread, growing Sheet for each source as it
// comes, for when the sheet could not be had at its final size at once: a
// growth that fails is that source's failure.
size_t DrawGrowingSheet(const CSheetPlan &Plan, CBitmapImage &Sheet, const CDrawOptions &Options,
                        CDrawReporter &Reporter);

// The number of threads worth drawing Plan with: FRAMELOOM_THREADS when it names
// a positive number, else one per processor the process may run on; never more
// than there are frames to draw, and fewer where the frames are too small to
// pay for a thread.
int ChooseThreadCount(const CSheetPlan &Plan);
