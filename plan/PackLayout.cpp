/*
 * Turns the surveyed cells of a sheet plan into boxes for the rectangle packer and writes the
 * pages and positions it finds back into the plan. CheckPackedSizes can run first, since it needs
 * only the sources' facets and no survey. PackCells needs Plan.Surveys filled, one entry for each
 * cell at the same index. It settles what each cell takes, makes one box per distinct look, packs
 * the boxes, then copies places to the boxed cells and from those to their aliases. Both draw
 * their limits from LimitsOf, so they judge sizes by the same rules.
 */
#include "plan/PackLayout.h"

#include "plan/Packer.h"
#include "image/BitmapImage.h"
#include "std/Failure.h"
#include "std/Format.h"
#include "std/Sizes.h"

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>

namespace {

// What tells two cells apart: their size and their pixels' print.
typedef std::tuple<int, int, uint64_t, uint64_t> CLook;

// Gives each surveyed cell the rectangle it takes.
void TakeCells(CSheetPlan &Plan, const CPlanOptions &Options) {
    for (size_t Cell = 0; Cell < Plan.Cells.size(); ++Cell) {
        CPlacedCell &Placed = Plan.Cells[Cell];
        // A cell marked Beyond keeps its placement untouched, and its survey is not looked at.
        if (Placed.Beyond) continue;
        const CSelection &Selection = Plan.Sources[Placed.Source].Selection;
        const CFrameSurvey &Frame = Plan.Surveys[Cell];
        // A frame that cannot be read keeps its facet; drawing it fails.
        Placed.Placement.Take = Frame.Read ? Frame.Take : Selection.Facet;
        Placed.Placement.Mirror = Selection.Flip;
        Placed.Placement.Extrude = Options.Extrude;
        // A blank frame counts as blank only under Trim; without it the cell is placed like the
        // rest.
        Placed.Blank = Frame.Read && Frame.Blank && Options.Trim;
    }
}

// A cell of Width x Height pixels, its extrusion included, that no page holds.
bool FailTooLarge(const CSheetPlan &Plan, const CPlacedCell &Cell, int64_t Width, int64_t Height,
                  const CPackLimits &Limits, CSourceFailure &Failure) {
    const CPlannedSource &Planned = Plan.Sources[Cell.Source];
    char Name[FrameNameSize];
    GetSequenceFrameName(SequenceOf(Plan, Planned), Cell.Frame, Name);
    return FailBitmap(Name,
                      FormatText("its cell, %lld × %lld pixels with its extrusion, is larger than a sheet of at "
                                 "most %d × %d pixels with its border can hold (--max-size)",
                                 static_cast<long long>(Width), static_cast<long long>(Height), Limits.MaxWidth,
                                 Limits.MaxHeight),
                      Failure);
}

// Works the size out again from the placement, so TakeCells must have set Take and Extrude. The
// sum is made in 64 bits, so the message gives the true size even where the box handed to the
// packer was capped.
bool FailTooLarge(const CSheetPlan &Plan, const CPlacedCell &Cell, const CPackLimits &Limits, CSourceFailure &Failure) {
    const CRect &Take = Cell.Placement.Take;
    return FailTooLarge(Plan, Cell, int64_t(Take.Width) + 2 * Cell.Placement.Extrude,
                        int64_t(Take.Height) + 2 * Cell.Placement.Extrude, Limits, Failure);
}

// The limits of the pages Options ask for.
CPackLimits LimitsOf(const CPlanOptions &Options) {
    CPackLimits Limits;
    // Zero or less means no limit was asked for, and the largest texture side stands in.
    Limits.MaxWidth = Options.MaxWidth > 0 ? Options.MaxWidth : MaxTextureSide;
    Limits.MaxHeight = Options.MaxHeight > 0 ? Options.MaxHeight : MaxTextureSide;
    Limits.Padding = Options.Padding;
    Limits.Border = Options.Border;
    Limits.PowerOfTwo = Options.PowerOfTwo;
    Limits.Square = Options.Square;
    Limits.Pages = Options.Pages;
    Limits.WholeGroups = Options.WholeAnimations;
    Limits.Threads = ThreadsForAll(Options.Threads);
    return Limits;
}

} // namespace

bool CheckPackedSizes(const CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure) {
    const CPackLimits Limits = LimitsOf(Options);
    const int Bits = SheetDepth(Plan, Options);
    for (const CPlannedSource &Planned : Plan.Sources) {
        // Trimmed frames with alpha take what they show, only known once read.
        if (Planned.CellCount == 0 || (Options.Trim && SequenceOf(Plan, Planned).BitsPerPixel == 32)) continue;
        const CRect &Facet = Planned.Selection.Facet;
        if (IsEmptyRect(Facet)) continue;
        const int64_t Width = int64_t(Facet.Width) + 2 * Options.Extrude;
        const int64_t Height = int64_t(Facet.Height) + 2 * Options.Extrude;
        // The cells that reach this point all take their source's whole facet, so the first one
        // speaks for the rest.
        const CPlacedCell &First = Plan.Cells[Planned.FirstCell];
        if (!FitsEmptyPage(Width, Height, Limits)) return FailTooLarge(Plan, First, Width, Height, Limits, Failure);
        // The border is added only now, because FitsEmptyPage gets it through Limits. A facet 100
        // wide with an extrusion of 2 makes a cell of 104, and a border of 1 makes the page 106.
        const int64_t PageWidth = Width + 2 * Options.Border, PageHeight = Height + 2 * Options.Border;
        if (!BitmapSizeFits(int(PageWidth), int(PageHeight), Bits))
            return FailBitmap("", FormatText("a sheet of %lld × %lld pixels at %d bits is larger than a BMP file can "
                                             "hold", static_cast<long long>(PageWidth),
                                             static_cast<long long>(PageHeight), Bits),
                              Failure);
    }
    return true;
}

bool PackCells(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure) {
    for (const CPlannedSource &Planned : Plan.Sources)
        if (Planned.TooManyCells)
            return FailBitmap(Planned.Spec, FormatText("a sheet of more than %d cells is more than frameloom draws",
                                                       int(MaxPlacedCells)),
                              Failure);
    if (Plan.Sources.empty()) return true;
    // Set before packing because the page size check below reads it.
    Plan.BitsPerPixel = SheetDepth(Plan, Options);
    TakeCells(Plan, Options);
    const CPackLimits Limits = LimitsOf(Options);
    // One box for each look, in the cells' order; the others share its place.
    std::map<CLook, size_t> Seen;
    std::vector<CPackBox> Boxes;
    std::vector<size_t> Boxed;
    for (size_t Index = 0; Index < Plan.Cells.size(); ++Index) {
        CPlacedCell &Cell = Plan.Cells[Index];
        const CRect &Take = Cell.Placement.Take;
        // A cell with nothing to take gets no box, so it is given no page or position here.
        if (Cell.Beyond || Take.Width <= 0 || Take.Height <= 0) continue;
        const CFrameSurvey &Survey = Plan.Surveys[Index];
        // A frame that was not read has no print to compare, so it gets a box of its own and no
        // later cell can alias it.
        if (Survey.Read) {
            const CLook Look{Take.Width, Take.Height, Survey.Print[0], Survey.Print[1]};
            const auto Known = Seen.find(Look);
            if (Known != Seen.end()) {
                // Seen holds only cells that got a box, so an alias points straight at a placed
                // cell and never at another alias.
                Cell.AliasOf = int64_t(Known->second);
                continue;
            }
            Seen[Look] = Index;
        }
        // A box beyond any page stays one for the packer to refuse in its order.
        const int64_t Width = std::min<int64_t>(int64_t(Take.Width) + 2 * Options.Extrude, INT_MAX);
        const int64_t Height = std::min<int64_t>(int64_t(Take.Height) + 2 * Options.Extrude, INT_MAX);
        // The source's index serves as the group, which is why the split and unfit groups can be
        // stored as sources at the end.
        Boxes.push_back(CPackBox{int(Width), int(Height), int(Cell.Source)});
        // Boxed[i] is the cell behind Boxes[i]; the two must grow together, as the packer answers
        // by box index.
        Boxed.push_back(Index);
    }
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
        // The box includes the extrusion, so the cell's own pixels start that far inside it: a
        // spot at 10 with an extrusion of 2 puts Left at 12.
        Cell.Placement.Left = int64_t(Packing.Spots[Box].X) + Options.Extrude;
        Cell.Placement.Top = int64_t(Packing.Spots[Box].Y) + Options.Extrude;
    }
    // Runs after the boxed cells have their places, since it copies them. An alias keeps its own
    // Take and Mirror.
    for (CPlacedCell &Cell : Plan.Cells)
        if (Cell.AliasOf >= 0) {
            const CPlacedCell &Shared = Plan.Cells[size_t(Cell.AliasOf)];
            Cell.Page = Shared.Page;
            Cell.Placement.Left = Shared.Placement.Left;
            Cell.Placement.Top = Shared.Placement.Top;
        }
    for (const int Group : Packing.SplitGroups) Plan.SplitSources.push_back(size_t(Group));
    for (const int Group : Packing.UnfitGroups) Plan.UnfitSources.push_back(size_t(Group));
    return true;
}
