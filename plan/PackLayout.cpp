#include "plan/PackLayout.h"

#include "plan/FrameSurvey.h"
#include "plan/Packer.h"
#include "plan/StripLayout.h"
#include "image/BitmapImage.h"
#include "std/Failure.h"
#include "std/Format.h"

#include <map>
#include <tuple>

namespace {

// What tells two cells apart: their size and their pixels' print.
typedef std::tuple<int, int, uint64_t, uint64_t> CLook;

// Reads every cell's frame and gives each cell the rectangle it takes.
void TakeCells(CSheetPlan &Plan, const CPlanOptions &Options, std::vector<CFrameSurvey> &Surveys,
               std::vector<size_t> &Surveyed) {
    std::vector<CSurveyItem> Items;
    for (size_t Cell = 0; Cell < Plan.Cells.size(); ++Cell) {
        if (Plan.Cells[Cell].Beyond) continue;
        Items.push_back(CSurveyItem{Plan.Cells[Cell].Source, Plan.Cells[Cell].Frame});
        Surveyed.push_back(Cell);
    }
    CSurveyOptions Survey;
    Survey.Trim = Options.Trim;
    Survey.Print = true;
    Survey.SheetBits = Plan.BitsPerPixel;
    Survey.Threads = ChooseSurveyThreads(Plan, Items.size(), Options.Threads);
    SurveyFrames(Plan, Items, Survey, Surveys);
    for (size_t Item = 0; Item < Surveyed.size(); ++Item) {
        CPlacedCell &Cell = Plan.Cells[Surveyed[Item]];
        const CFrameSource &Source = Plan.Sources[Cell.Source].Source;
        const CFrameSurvey &Frame = Surveys[Item];
        // A frame that cannot be read keeps its facet; drawing it fails.
        Cell.Placement.Take =
            Frame.Read ? Frame.Take : CRect{Source.FacetX, Source.FacetY, Source.FacetWidth, Source.FacetHeight};
        Cell.Placement.Mirror = Source.Flip;
        Cell.Placement.Extrude = Options.Extrude;
        Cell.Blank = Frame.Read && Frame.Blank && Options.Trim;
    }
}

bool FailTooLarge(const CSheetPlan &Plan, const CPlacedCell &Cell, const CPackLimits &Limits, CSourceFailure &Failure) {
    const CPlannedSource &Planned = Plan.Sources[Cell.Source];
    char Name[FrameNameSize];
    GetSequenceFrameName(Planned.Source, SequenceOf(Plan, Planned), Cell.Frame, Name);
    const CRect &Take = Cell.Placement.Take;
    return FailBitmap(Name,
                      FormatText("its cell, %d × %d pixels with its extrusion, is larger than a sheet of at most %d × "
                                 "%d pixels with its border can hold (--max-size)",
                                 Take.Width + 2 * Cell.Placement.Extrude, Take.Height + 2 * Cell.Placement.Extrude,
                                 Limits.MaxWidth, Limits.MaxHeight),
                      Failure);
}

} // namespace

bool PackCells(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure) {
    Plan.Cells.clear();
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        Plan.Sources[Index].FirstCell = Plan.Cells.size();
        if (!AppendCells(Plan, Index, Failure)) return false;
        Plan.Sources[Index].CellCount = Plan.Cells.size() - Plan.Sources[Index].FirstCell;
    }
    if (Plan.Sources.empty()) return true;
    Plan.BitsPerPixel = Options.Depth ? Options.Depth : Plan.Sources[0].Source.BitsPerPixel;
    std::vector<CFrameSurvey> Surveys;
    std::vector<size_t> Surveyed;
    TakeCells(Plan, Options, Surveys, Surveyed);
    // One box for each look, in the cells' order; the others share its place.
    std::map<CLook, size_t> Seen;
    std::vector<CPackBox> Boxes;
    std::vector<size_t> Boxed;
    for (size_t Item = 0; Item < Surveyed.size(); ++Item) {
        CPlacedCell &Cell = Plan.Cells[Surveyed[Item]];
        const CRect &Take = Cell.Placement.Take;
        if (Take.Width <= 0 || Take.Height <= 0) continue;
        if (Surveys[Item].Read) {
            const CLook Look{Take.Width, Take.Height, Surveys[Item].Print[0], Surveys[Item].Print[1]};
            const auto Known = Seen.find(Look);
            if (Known != Seen.end()) {
                Cell.AliasOf = int64_t(Known->second);
                continue;
            }
            Seen[Look] = Surveyed[Item];
        }
        Boxes.push_back(CPackBox{Take.Width + 2 * Options.Extrude, Take.Height + 2 * Options.Extrude, int(Cell.Source)});
        Boxed.push_back(Surveyed[Item]);
    }
    CPackLimits Limits;
    Limits.MaxWidth = Options.MaxWidth > 0 ? Options.MaxWidth : DefaultPackSide;
    Limits.MaxHeight = Options.MaxHeight > 0 ? Options.MaxHeight : DefaultPackSide;
    Limits.Padding = Options.Padding;
    Limits.Border = Options.Border;
    Limits.PowerOfTwo = Options.PowerOfTwo;
    Limits.Square = Options.Square;
    Limits.Pages = Options.Pages;
    Limits.Threads = ThreadsForAll(Options.Threads);
    CPacking Packing;
    if (!PackBoxes(Boxes, Limits, Packing)) {
        if (Packing.TooLarge >= 0) return FailTooLarge(Plan, Plan.Cells[Boxed[size_t(Packing.TooLarge)]], Limits, Failure);
        if (Packing.PagesNeeded > 1)
            return FailBitmap("", FormatText("the cells take %d sheets of at most %d × %d pixels; {n} in the output's "
                                             "name (sheet{n}.png) writes them as pages",
                                             Packing.PagesNeeded, Limits.MaxWidth, Limits.MaxHeight),
                              Failure);
        return FailBitmap("", FailureReason(), Failure);
    }
    for (const CPackPage &Page : Packing.Pages) {
        if (!BitmapSizeFits(Page.Width, Page.Height, Plan.BitsPerPixel))
            return FailBitmap("", FormatText("a sheet of %d × %d pixels at %d bits is larger than a BMP file can hold",
                                             Page.Width, Page.Height, Plan.BitsPerPixel),
                              Failure);
        Plan.Pages.push_back(CPageSize{Page.Width, Page.Height});
    }
    for (size_t Box = 0; Box < Boxed.size(); ++Box) {
        CPlacedCell &Cell = Plan.Cells[Boxed[Box]];
        Cell.Page = Packing.Spots[Box].Page;
        Cell.Placement.Left = int64_t(Packing.Spots[Box].X) + Options.Extrude;
        Cell.Placement.Top = int64_t(Packing.Spots[Box].Y) + Options.Extrude;
    }
    for (CPlacedCell &Cell : Plan.Cells)
        if (Cell.AliasOf >= 0) {
            const CPlacedCell &Shared = Plan.Cells[size_t(Cell.AliasOf)];
            Cell.Page = Shared.Page;
            Cell.Placement.Left = Shared.Placement.Left;
            Cell.Placement.Top = Shared.Placement.Top;
        }
    for (const int Group : Packing.SplitGroups)
        Plan.Sources[size_t(Group)].Warnings.push_back(
            FormatText("%s: its cells fit no single page, so they are split over pages; an engine that builds the "
                       "animation from one page's frames misses the rest",
                       Plan.Sources[size_t(Group)].Spec.c_str()));
    return true;
}
