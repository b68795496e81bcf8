/*
 * Allocates a plan's pages, has DrawSheet fill them, then treats the colour under transparent
 * pixels. DrawPlan first settles how many sources the memory allows; that count, Held, bounds the
 * draw and decides how a shortage is reported. The shortage is told only after the sources within
 * Held are drawn or read, so a bad frame among them is reported instead.
 */
#include "draw/DrawnPages.h"

#include "std/Failure.h"

#include <algorithm>
#include <string>

// How many of the plan's sources a sheet grown source by source, as the sheet
// of a run in order grows, can hold: for when the sheet cannot be had at its
// final size at once. The first source it cannot hold fails, with the size it
// needed.
static size_t GrowSheetBySource(const CSheetPlan &Plan, CBitmapImage &Sheet, CSourceFailure &Failure) {
    Sheet.Clear();
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        const CPlannedSource &Planned = Plan.Sources[Index];
        if (Sheet.Ensure(Planned.Right, Planned.Bottom, Plan.BitsPerPixel)) continue;
        // The size reported joins the sheet so far with this source: 64 × 32 held and a source
        // reaching 32 × 96 gives 64 × 96. Without pixels there is no earlier size to join.
        const int Width = Sheet.GetPixels() ? std::max(Sheet.GetWidth(), Planned.Right) : Planned.Right;
        const int Height = Sheet.GetPixels() ? std::max(Sheet.GetHeight(), Planned.Bottom) : Planned.Bottom;
        FailBitmap(Planned.Spec,
                   "not enough memory for a sheet of " + std::to_string(Width) + " × " + std::to_string(Height) +
                       " pixels",
                   Failure);
        // The failing index is also the count that fit: failing at 2 means sources 0 and 1 are
        // held.
        return Index;
    }
    return Plan.Sources.size();
}

bool DrawPlan(const CSheetPlan &Plan, const CDrawSettings &Settings, CDrawReporter &Reporter, CDrawnPages &Drawn) {
    if (Plan.Sources.empty()) return true;
    CDrawOptions Drawing;
    Drawing.FastPath = Settings.FastPath;
    Drawing.Scale = Settings.Scale;
    const int Threads = ChooseDrawThreads(Plan, Settings.Threads);
    size_t Held = Plan.Sources.size();
    CSourceFailure Growth;
    for (const CPageSize &Page : Plan.Pages) {
        Drawn.Sheets.push_back(std::unique_ptr<CBitmapImage>(new CBitmapImage));
        if (Drawn.Sheets.back()->Create(Page.Width, Page.Height, Plan.BitsPerPixel)) continue;
        // Strips grow the sheet as they go; packed cells lie anywhere on theirs.
        const bool Strips = std::any_of(Plan.Sources.begin(), Plan.Sources.end(),
                                        [](const CPlannedSource &Source) { return Source.Right > 0 || Source.Bottom > 0; });
        if (Plan.Pages.size() == 1 && Strips) {
            Held = GrowSheetBySource(Plan, *Drawn.Sheets[0], Growth);
        } else {
            // The failed page is already in Sheets, so its number is the size less one: the second
            // page is "page 1".
            const std::string Which = Plan.Pages.size() == 1 ? "" : "page " + std::to_string(Drawn.Sheets.size() - 1) + ", ";
            FailBitmap("", "not enough memory for " + Which + "a sheet of " + std::to_string(Page.Width) + " × " +
                               std::to_string(Page.Height) + " pixels",
                       Growth);
            // Without sheets there are no views, so DrawSheet only reads the frames; Held still
            // covers every source.
            Drawn.Sheets.clear();
        }
        break;
    }
    std::vector<CPixelView> Views;
    for (const std::unique_ptr<CBitmapImage> &Sheet : Drawn.Sheets) Views.push_back(Sheet->GetView());
    // The failing source has already gone to Reporter, so the shortage in Growth must not follow
    // it.
    if (DrawSheet(Plan, Held, Views, Threads, Drawing, Reporter, Drawn.Outcomes) < Held) return false;
    // With Held 2 of 5, source 2 is reported as failed, right after 0 and 1.
    if (Held < Plan.Sources.size()) Reporter.SourceDrawn(Held, CDrawnSource{Growth});
    else Drawn.Failure = Growth;
    if (Growth.Failed) return false;
    // A run that stops saves nothing: its pages need no treatment.
    return Plan.Stops || TreatAlphaEdges(Plan, Settings.Alpha, Settings.Threads, Drawn);
}

bool TreatAlphaEdges(const CSheetPlan &Plan, EAlphaEdges Mode, const CThreadBudget &Budget, CDrawnPages &Drawn) {
    if (Mode == EAlphaEdges::Keep) return true;
    std::vector<std::vector<CRect>> Covers(Drawn.Sheets.size());
    double Pixels = 0;
    for (const CPlacedCell &Cell : Plan.Cells) {
        // A negative page becomes a huge size_t, so one comparison also skips cells that lie on no
        // page.
        if (Cell.AliasOf >= 0 || IsEmptyRect(Cell.Cover) || size_t(Cell.Page) >= Covers.size()) continue;
        Covers[size_t(Cell.Page)].push_back(Cell.Cover);
        Pixels += double(Cell.Cover.Width) * Cell.Cover.Height;
    }
    const int Threads = ThreadsFor(Budget, int64_t(Plan.Cells.size()), Pixels, false);
    for (size_t Page = 0; Page < Drawn.Sheets.size(); ++Page) {
        if (Covers[Page].empty() || !Drawn.Sheets[Page]->GetPixels()) continue;
        if (ApplyAlphaEdges(Drawn.Sheets[Page]->GetView(), Covers[Page], Mode, Threads, "")) continue;
        Drawn.Failure.Failed = true;
        Drawn.Failure.Reason = FailureReason();
        return false;
    }
    return true;
}
