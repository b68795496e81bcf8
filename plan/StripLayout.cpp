#include "plan/StripLayout.h"

#include "plan/FrameSurvey.h"
#include "image/BitmapImage.h"
#include "std/Format.h"

#include <algorithm>
#include <climits>

namespace {

// The shape of a strip: the rectangle of each frame its cells take, how far
// apart they lie, and how many stand in a row before the strip wraps.
struct CStripShape {
    CRect Take;          // in the frame's coordinates; its size is the cell's
    bool Blank = false;  // every frame trimmed away: one transparent pixel each
    int Extrude = 0;
    int64_t PerRow = INT64_MAX;
    // The source as its strip arithmetic sees it: cells Take.Width and their
    // extrusion wide, the extrusion's width in from the target.
    CFrameSource Cells{};
    int64_t Rows = 1, Columns = 0;
};

} // namespace

// Why the first strip makes no sheet at all.
static std::string EmptyStripReason(const CSheetPlan &Plan, const CPlannedSource &Planned, int Right, int Bottom) {
    const CFrameSource &Source = Planned.Source;
    if (Source.FrameCount <= 0 && Source.FirstFrame > Source.LastFrame)
        return FormatText("the frame range %d-%d is empty; a reversed strip is written ?%s=%d-%d", int(Source.FirstFrame),
                      int(Source.LastFrame), Plan.Sequences[Planned.Sequence].Name.c_str(), int(Source.LastFrame),
                      int(Source.FirstFrame));
    if (Source.FrameCount <= 0) return "the strip holds no frame";
    if (Source.FacetWidth <= 0 || Source.FacetHeight <= 0)
        return FormatText("the facet %d,%d,%d,%d is empty", int(Source.FacetX), int(Source.FacetY),
                      int(Source.FacetWidth), int(Source.FacetHeight));
    return FormatText("the strip ends at column %d, row %d: it lies left of or above the sheet", Right, Bottom);
}

bool AppendCells(CSheetPlan &Plan, size_t Index, CSourceFailure &Failure) {
    const CPlannedSource &Planned = Plan.Sources[Index];
    const CFrameSource &Source = Planned.Source;
    const CSequenceRef Sequence = SequenceOf(Plan, Planned);
    for (int64_t Frame = Source.FirstFrame; Frame <= Source.LastFrame; ++Frame) {
        if (Plan.Cells.size() >= size_t(MaxPlacedCells))
            return FailBitmap(Planned.Spec, FormatText("a sheet of more than %d cells is more than frameloom draws",
                                                       int(MaxPlacedCells)),
                              Failure);
        CPlacedCell Cell;
        Cell.Source = uint32_t(Index);
        Cell.Frame = int32_t(Frame);
        Cell.Slot = CellNumber(Source, Frame);
        Cell.Beyond = IsBeyondSequence(Source, Sequence, int(Frame));
        Plan.Cells.push_back(Cell);
        if (Cell.Beyond) break;
    }
    return true;
}

// The union of what a strip's frames show, for a trimmed strip of frames with
// alpha: every cell keeps one size, so the animation does not jitter.
static void TrimStrip(const CSheetPlan &Plan, const CPlannedSource &Planned, const CPlanOptions &Options,
                      CStripShape &Shape) {
    std::vector<CSurveyItem> Items;
    for (size_t Cell = Planned.FirstCell; Cell < Plan.Cells.size(); ++Cell)
        if (!Plan.Cells[Cell].Beyond) Items.push_back(CSurveyItem{Plan.Cells[Cell].Source, Plan.Cells[Cell].Frame});
    CSurveyOptions Survey;
    Survey.Trim = true;
    Survey.Threads = ChooseSurveyThreads(Plan, Items.size(), Options.Threads);
    std::vector<CFrameSurvey> Surveys;
    SurveyFrames(Plan, Items, Survey, Surveys);
    int64_t Left = INT64_MAX, Top = INT64_MAX, Right = INT64_MIN, Bottom = INT64_MIN;
    for (const CFrameSurvey &Frame : Surveys) {
        if (!Frame.Read || Frame.Blank) continue;
        Left = std::min<int64_t>(Left, Frame.Opaque.X);
        Top = std::min<int64_t>(Top, Frame.Opaque.Y);
        Right = std::max<int64_t>(Right, int64_t(Frame.Opaque.X) + Frame.Opaque.Width);
        Bottom = std::max<int64_t>(Bottom, int64_t(Frame.Opaque.Y) + Frame.Opaque.Height);
    }
    const CFrameSource &Source = Planned.Source;
    Shape.Blank = Left > Right;
    Shape.Take = Shape.Blank ? BlankTake(Source) : CRect{int(Left), int(Top), int(Right - Left), int(Bottom - Top)};
}

// The strip's shape: its cells' size, spacing and rows.
static bool ShapeStrip(const CSheetPlan &Plan, const CPlannedSource &Planned, const CPlanOptions &Options,
                       CStripShape &Shape, CSourceFailure &Failure) {
    const CFrameSource &Source = Planned.Source;
    Shape.Take = CRect{Source.FacetX, Source.FacetY, Source.FacetWidth, Source.FacetHeight};
    if (Options.Trim && Source.BitsPerPixel == 32 && Source.FacetWidth > 0 && Source.FacetHeight > 0)
        TrimStrip(Plan, Planned, Options, Shape);
    Shape.Extrude = Options.Extrude;
    CFrameSource &Cells = Shape.Cells;
    Cells = Source;
    Cells.FacetWidth = Shape.Take.Width + 2 * Options.Extrude;
    Cells.FacetHeight = Shape.Take.Height + 2 * Options.Extrude;
    Cells.CellSpacing = Options.Padding;
    Shape.Columns = Source.FrameCount;
    if (Options.MaxWidth <= 0 || Options.Pack) return true;
    // Wrapping: as many cells in a row as fit the width, the rows one below another.
    const int64_t Room = int64_t(Options.MaxWidth) - Options.Border - Source.TargetX + Options.Padding;
    const int64_t Pitch = int64_t(Cells.FacetWidth) + Options.Padding;
    Shape.PerRow = Pitch > 0 ? Room / Pitch : 0;
    if (Shape.PerRow < 1) {
        char Name[FrameNameSize];
        GetSequenceFrameName(Source, SequenceOf(Plan, Planned), Source.FirstFrame, Name);
        return FailBitmap(Planned.Spec,
                          FormatText("%s: its cell, %d × %d pixels with its extrusion, does not fit a sheet of at "
                                     "most %d × %d pixels (--max-size) from column %d",
                                     Name, int(Cells.FacetWidth), int(Cells.FacetHeight), Options.MaxWidth,
                                     Options.MaxHeight, int(Source.TargetX)),
                          Failure);
    }
    Shape.Columns = std::max<int64_t>(0, std::min(Shape.Columns, Shape.PerRow));
    Shape.Rows = Shape.Columns == 0 ? 1 : (int64_t(Source.FrameCount) + Shape.PerRow - 1) / Shape.PerRow;
    return true;
}

// Grows the planned sheet for a strip as the sheet itself would grow; false,
// with the reason, where it could not.
static bool GrowSheet(CSheetPlan &Plan, CPlannedSource &Planned, const CStripShape &Shape, const CPlanOptions &Options,
                      CSourceFailure &Failure) {
    const CFrameSource &Source = Planned.Source;
    CFrameSource Row = Shape.Cells;
    Row.FrameCount = int32_t(std::min<int64_t>(Shape.Columns, INT32_MAX));
    const int64_t Width = int64_t(Source.TargetX) + StripWidth(Row);
    const int64_t Height = int64_t(Source.TargetY) + Shape.Rows * Row.FacetHeight + (Shape.Rows - 1) * Options.Padding;
    if (Width < INT_MIN || Width > INT_MAX || Height < INT_MIN || Height > INT_MAX)
        return FailBitmap(Planned.Spec,
                          FormatText("the strip reaches column %lld, row %lld, beyond what a sheet can measure",
                                     static_cast<long long>(Width), static_cast<long long>(Height)),
                          Failure);
    Planned.Right = int(Width);
    Planned.Bottom = int(Height);
    const bool First = Plan.Pages.empty();
    if (First && (Planned.Right <= 0 || Planned.Bottom <= 0))
        return FailBitmap(Planned.Spec, EmptyStripReason(Plan, Planned, Planned.Right, Planned.Bottom), Failure);
    const int Bits = Options.Depth ? Options.Depth : First ? Source.BitsPerPixel : Plan.BitsPerPixel;
    const int64_t Right = int64_t(Planned.Right) + Options.Border, Bottom = int64_t(Planned.Bottom) + Options.Border;
    const int64_t NewWidth = First ? Right : std::max<int64_t>(Plan.Pages[0].Width, Right);
    const int64_t NewHeight = First ? Bottom : std::max<int64_t>(Plan.Pages[0].Height, Bottom);
    if (Options.MaxHeight > 0 && !Options.Pack && NewHeight > Options.MaxHeight)
        return FailBitmap(Planned.Spec,
                          FormatText("the sheet would be %lld pixels high, more than --max-size allows (%d); --pack "
                                     "packs the cells into pages of at most %d × %d pixels",
                                     static_cast<long long>(NewHeight), Options.MaxHeight, Options.MaxWidth,
                                     Options.MaxHeight),
                          Failure);
    if (NewWidth > INT_MAX || NewHeight > INT_MAX || !BitmapSizeFits(int(NewWidth), int(NewHeight), Bits))
        return FailBitmap(Planned.Spec,
                          FormatText("a sheet of %lld × %lld pixels at %d bits is larger than a BMP file can hold",
                                     static_cast<long long>(NewWidth), static_cast<long long>(NewHeight), Bits),
                          Failure);
    Plan.Pages.assign(1, CPageSize{int(NewWidth), int(NewHeight)});
    Plan.BitsPerPixel = Bits;
    return true;
}

// Puts each of the strip's cells at its place along the strip.
static void PlaceCells(CSheetPlan &Plan, const CPlannedSource &Planned, const CStripShape &Shape,
                       const CPlanOptions &Options) {
    CFrameSource Cells = Shape.Cells;
    Cells.TargetX = int32_t(std::min<int64_t>(INT32_MAX, int64_t(Cells.TargetX) + Shape.Extrude));
    for (size_t Index = Planned.FirstCell; Index < Plan.Cells.size(); ++Index) {
        CPlacedCell &Cell = Plan.Cells[Index];
        CCellPlacement &Placement = Cell.Placement;
        const bool Wraps = Shape.PerRow != INT64_MAX;
        const int64_t Row = Wraps && Cell.Slot >= 0 ? Cell.Slot / Shape.PerRow : 0;
        const int64_t Column = Wraps && Cell.Slot >= 0 ? Cell.Slot % Shape.PerRow : Cell.Slot;
        Placement.Take = Shape.Take;
        Placement.Mirror = Planned.Source.Flip;
        Placement.Left = CellLeft(Cells, Column);
        Placement.Top = int64_t(Planned.Source.TargetY) + Shape.Extrude +
                        Row * (int64_t(Cells.FacetHeight) + Options.Padding);
        Placement.Extrude = Shape.Extrude;
        Cell.Blank = Shape.Blank;
    }
}

bool PlaceStrip(CPlannedSource Planned, const CPlanOptions &Options, CSheetPlan &Plan, CStripCursor &Cursor,
                CSourceFailure &Failure) {
    const std::vector<CPageSize> Pages = Plan.Pages;
    const int Bits = Plan.BitsPerPixel;
    Planned.FirstCell = Plan.Cells.size();
    Plan.Sources.push_back(Planned);
    CStripShape Shape;
    // A trimmed strip's shape needs its frames read, so its cells come first;
    // otherwise a strip no sheet holds fails before a single cell is listed.
    const bool Trims = Options.Trim && Planned.Source.BitsPerPixel == 32;
    const size_t Index = Plan.Sources.size() - 1;
    const bool Placed = Trims ? AppendCells(Plan, Index, Failure) && ShapeStrip(Plan, Plan.Sources[Index], Options, Shape, Failure) &&
                                    GrowSheet(Plan, Plan.Sources[Index], Shape, Options, Failure)
                              : ShapeStrip(Plan, Plan.Sources[Index], Options, Shape, Failure) &&
                                    GrowSheet(Plan, Plan.Sources[Index], Shape, Options, Failure) &&
                                    AppendCells(Plan, Index, Failure);
    if (!Placed) {
        Plan.Cells.resize(Planned.FirstCell);
        Plan.Sources.pop_back();
        Plan.Pages = Pages;
        Plan.BitsPerPixel = Bits;
        return false;
    }
    CPlannedSource &Strip = Plan.Sources[Index];
    Strip.CellCount = Plan.Cells.size() - Strip.FirstCell;
    PlaceCells(Plan, Strip, Shape, Options);
    Cursor.X = Strip.Source.TargetX;
    Cursor.Y = int(std::min<int64_t>(INT_MAX, int64_t(Strip.Bottom) + Options.Padding));
    return true;
}

static int64_t PowerOfTwoAtLeast(int64_t Side) {
    int64_t Power = 1;
    while (Power < Side) Power *= 2;
    return Power;
}

bool RoundSheet(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure) {
    if (Plan.Pages.empty() || (!Options.PowerOfTwo && !Options.Square)) return true;
    int64_t Width = Plan.Pages[0].Width, Height = Plan.Pages[0].Height;
    if (Options.Square) Width = Height = std::max(Width, Height);
    if (Options.PowerOfTwo) {
        Width = PowerOfTwoAtLeast(Width);
        Height = PowerOfTwoAtLeast(Height);
    }
    const bool Fits = (Options.MaxWidth <= 0 || Width <= Options.MaxWidth) &&
                      (Options.MaxHeight <= 0 || Height <= Options.MaxHeight) && Width <= INT_MAX &&
                      Height <= INT_MAX && BitmapSizeFits(int(Width), int(Height), Plan.BitsPerPixel);
    if (!Fits)
        return FailBitmap("", FormatText("the sheet of %d × %d pixels, rounded up to %lld × %lld, is larger than a "
                                         "sheet may be",
                                         Plan.Pages[0].Width, Plan.Pages[0].Height, static_cast<long long>(Width),
                                         static_cast<long long>(Height)),
                          Failure);
    Plan.Pages[0] = CPageSize{int(Width), int(Height)};
    return true;
}
