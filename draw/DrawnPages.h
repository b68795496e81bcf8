#pragma once
#include "draw/SheetDraw.h"
#include "image/AlphaEdges.h"
#include "image/BitmapImage.h"
#include "plan/SheetPlan.h"

#include <memory>
#include <vector>

// The draw of a whole plan: its pages allocated at their final size and every
// placed cell drawn onto them, with what drawing each cell learnt.

// How frames are drawn beyond what the plan says.
struct CDrawSettings {
    // Regular frames through the fast decoder, the others through libpng.
    bool FastPath = true;
    CThreadBudget Threads;
    // The frames reduced by Scale, below 1, as the plan measured them
    // (CPlanOptions::Scale).
    double Scale = 1;
    // What becomes of the colour under transparent pixels once every cell is
    // drawn (image/AlphaEdges); Keep leaves the pages as the frames drew them.
    EAlphaEdges Alpha = EAlphaEdges::Keep;
};

// The pages as drawn: one sheet, or one per packed page (none where the plan
// has none), and one outcome per placed cell.
struct CDrawnPages {
    std::vector<std::unique_ptr<CBitmapImage>> Sheets;
    std::vector<CFrameOutcome> Outcomes;
    // A failure of the whole draw rather than of one source: pages that could
    // not be had.
    CSourceFailure Failure;
};

// Draws the plan, reporting each source to Reporter as it is done. Where one
// sheet cannot have the memory for its final size, it is drawn as large as the
// sources before the first it cannot hold, which then fails with the size it
// needed; where pages cannot, their frames are only read, and the draw fails
// after them (Drawn.Failure). Once every source of a plan that does not stop
// is drawn, Settings.Alpha treats each page over the covers of its cells
// (TreatAlphaEdges); where that fails, so does the draw (Drawn.Failure). True
// when every source was drawn.
bool DrawPlan(const CSheetPlan &Plan, const CDrawSettings &Settings, CDrawReporter &Reporter, CDrawnPages &Drawn);

// Treats the colour under the transparent pixels of every page as Mode says,
// over the covers (CPlacedCell::Cover, the cell with its extrusion) of the
// page's cells in the plan's order, each cell that shares another's pixels
// skipped, so that frames sharing a place are treated once; on the threads
// Budget allows, the same pixels at any count. Pixels outside every cover
// (padding, border, what no cell fills) stay as drawn. Keep changes nothing.
// Aliases, trims and prints were found on the frames' own pixels before it.
// False, with Drawn.Failure's reason, when memory runs out.
bool TreatAlphaEdges(const CSheetPlan &Plan, EAlphaEdges Mode, const CThreadBudget &Budget, CDrawnPages &Drawn);
