#pragma once
#include "draw/SheetDraw.h"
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
// after them (Drawn.Failure). True when every source was drawn.
bool DrawPlan(const CSheetPlan &Plan, const CDrawSettings &Settings, CDrawReporter &Reporter, CDrawnPages &Drawn);
