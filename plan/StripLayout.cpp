#include "plan/StripLayout.h"

#include "image/BitmapImage.h"
#include "std/Sizes.h"
#include "std/Format.h"

#include <algorithm>
#include <climits>

namespace {

// The shape of a strip: the rectangle of each frame its cells take, how large
// a cell is with its extrusion, how far apart cells lie, and how many stand in
// a row before the strip wraps. Sizes in 64 bits: a facet near 2^31 with its
// extrusion is larger than 32 bits hold.
struct CStripShape {
    CRect Take;          // in the frame's coordinates; its size is the cell's
    bool Blank = false;  // every frame trimmed away: one transparent pixel each
    int Extrude = 0;
    int64_t CellWidth = 0, CellHeight = 0, Spacing = 0;
    int64_t PerRow = INT64_MAX;
    int64_t Rows = 1, Columns = 0;
};

} // namespace

// Why the first strip makes no sheet at all.
static std::string EmptyStripReason(const CSheetPlan &Plan, const CPlannedSource &Planned, int Right, int Bottom) {
    const CSelection &Selection = Planned.Selection;
    if (Selection.FrameCount <= 0 && Selection.FirstFrame > Selection.LastFrame)
        return FormatText("the frame range %d-%d is empty; a reversed strip is written ?%s=%d-%d",
                          int(Selection.FirstFrame), int(Selection.LastFrame),
                          Plan.Sequences[Planned.Sequence].Name.c_str(), int(Selection.LastFrame),
                          int(Selection.FirstFrame));
    if (Selection.FrameCount <= 0) return "the strip holds no frame";
    const CRect &Facet = Selection.Facet;
    if (IsEmptyRect(Facet)) return FormatText("the facet %d,%d,%d,%d is empty", Facet.X, Facet.Y, Facet.Width, Facet.Height);
    return FormatText("the strip ends at column %d, row %d: it lies left of or above the sheet", Right, Bottom);
}

// False, with the reason, where the source's frames are more cells than a run places.
static bool CountCells(const CPlannedSource &Planned, CSourceFailure &Failure) {
    if (!Planned.TooManyCells) return true;
    return FailBitmap(Planned.Spec,
                      FormatText("a sheet of more than %d cells is more than frameloom draws", int(MaxPlacedCells)),
                      Failure);
}

// The union of what a strip's frames show, for a trimmed strip of frames with
// alpha: every cell keeps one size, so the animation does not jitter.
static void TrimStrip(const CSheetPlan &Plan, const CPlannedSource &Planned, CStripShape &Shape) {
    int64_t Left = INT64_MAX, Top = INT64_MAX, Right = INT64_MIN, Bottom = INT64_MIN;
    for (size_t Cell = Planned.FirstCell; Cell < Planned.FirstCell + Planned.CellCount; ++Cell) {
        const CFrameSurvey &Frame = Plan.Surveys[Cell];
        if (!Frame.Read || Frame.Blank) continue;
        Left = std::min<int64_t>(Left, Frame.Opaque.X);
        Top = std::min<int64_t>(Top, Frame.Opaque.Y);
        Right = std::max<int64_t>(Right, int64_t(Frame.Opaque.X) + Frame.Opaque.Width);
        Bottom = std::max<int64_t>(Bottom, int64_t(Frame.Opaque.Y) + Frame.Opaque.Height);
    }
    Shape.Blank = Left > Right;
    Shape.Take = Shape.Blank ? BlankTake(Planned.Selection) : CRect{int(Left), int(Top), int(Right - Left), int(Bottom - Top)};
}

// The strip's shape: its cells' size, spacing and rows.
static bool ShapeStrip(const CSheetPlan &Plan, const CPlannedSource &Planned, const CPlanOptions &Options,
                       CStripShape &Shape, CSourceFailure &Failure) {
    const CSelection &Selection = Planned.Selection;
    Shape.Take = Selection.Facet;
    if (Options.Trim && SequenceOf(Plan, Planned).BitsPerPixel == 32 && !IsEmptyRect(Selection.Facet))
        TrimStrip(Plan, Planned, Shape);
    Shape.Extrude = Options.Extrude;
    Shape.CellWidth = int64_t(Shape.Take.Width) + 2 * Options.Extrude;
    Shape.CellHeight = int64_t(Shape.Take.Height) + 2 * Options.Extrude;
    Shape.Spacing = Options.Padding;
    Shape.Columns = Selection.FrameCount;
    if (Options.MaxWidth <= 0) return true;
    // Wrapping: as many cells in a row as fit the width, the rows one below another.
    const int64_t Room = int64_t(Options.MaxWidth) - Options.Border - Selection.TargetX + Options.Padding;
    const int64_t Pitch = Shape.CellWidth + Options.Padding;
    Shape.PerRow = Pitch > 0 ? Room / Pitch : 0;
    if (Shape.PerRow < 1) {
        char Name[FrameNameSize];
        GetSequenceFrameName(SequenceOf(Plan, Planned), Selection.FirstFrame, Name);
        return FailBitmap(Planned.Spec,
                          FormatText("%s: its cell, %lld × %lld pixels with its extrusion, does not fit a sheet "
                                     "of at most %d × %d pixels (--max-size) from column %d",
                                     Name, static_cast<long long>(Shape.CellWidth),
                                     static_cast<long long>(Shape.CellHeight), Options.MaxWidth, Options.MaxHeight,
                                     int(Selection.TargetX)),
                          Failure);
    }
    Shape.Columns = std::max<int64_t>(0, std::min(Shape.Columns, Shape.PerRow));
    Shape.Rows = Shape.Columns == 0 ? 1 : (int64_t(Selection.FrameCount) + Shape.PerRow - 1) / Shape.PerRow;
    return true;
}

// Grows the planned sheet for a strip as the sheet itself would grow; false,
// with the reason, where it could not.
static bool GrowForStrip(CSheetPlan &Plan, CPlannedSource &Planned, const CStripShape &Shape,
                         const CPlanOptions &Options, CSourceFailure &Failure) {
    const CSelection &Selection = Planned.Selection;
    // Columns, cell sizes and spacing within 2^31 each: the products stay in 64 bits.
    const int64_t Columns = std::min<int64_t>(Shape.Columns, INT32_MAX);
    const int64_t Width = int64_t(Selection.TargetX) + Columns * Shape.CellWidth +
                          std::max<int64_t>(0, Columns - 1) * Shape.Spacing;
    const int64_t Height = int64_t(Selection.TargetY) + Shape.Rows * Shape.CellHeight + (Shape.Rows - 1) * Options.Padding;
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
    const int Bits = Options.Depth ? Options.Depth : First ? SequenceOf(Plan, Planned).BitsPerPixel : Plan.BitsPerPixel;
    const int64_t Right = int64_t(Planned.Right) + Options.Border, Bottom = int64_t(Planned.Bottom) + Options.Border;
    const int64_t NewWidth = First ? Right : std::max<int64_t>(Plan.Pages[0].Width, Right);
    const int64_t NewHeight = First ? Bottom : std::max<int64_t>(Plan.Pages[0].Height, Bottom);
    if (Options.MaxHeight > 0 && NewHeight > Options.MaxHeight)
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

// Where the cell in Column starts: Pitch apart from Left. Columns beyond 2^62
// either way, off every sheet, are given as 2^62.
static int64_t ColumnLeft(int64_t Left, int64_t Column, int64_t Pitch) {
    const __int128 Column128 = __int128(Column) * Pitch + Left;
    const __int128 Bound = __int128(1) << 62;
    return int64_t(Column128 < -Bound ? -Bound : Column128 > Bound ? Bound : Column128);
}

// Puts each of the strip's cells at its place along the strip.
static void PlaceCells(CSheetPlan &Plan, const CPlannedSource &Planned, const CStripShape &Shape,
                       const CPlanOptions &Options) {
    const int64_t Left = int64_t(Planned.Selection.TargetX) + Shape.Extrude;
    for (size_t Index = Planned.FirstCell; Index < Planned.FirstCell + Planned.CellCount; ++Index) {
        CPlacedCell &Cell = Plan.Cells[Index];
        CCellPlacement &Placement = Cell.Placement;
        const bool Wraps = Shape.PerRow != INT64_MAX;
        const int64_t Row = Wraps && Cell.Slot >= 0 ? Cell.Slot / Shape.PerRow : 0;
        const int64_t Column = Wraps && Cell.Slot >= 0 ? Cell.Slot % Shape.PerRow : Cell.Slot;
        Placement.Take = Shape.Take;
        Placement.Mirror = Planned.Selection.Flip;
        Placement.Left = ColumnLeft(Left, Column, Shape.CellWidth + Shape.Spacing);
        Placement.Top = int64_t(Planned.Selection.TargetY) + Shape.Extrude + Row * (Shape.CellHeight + Options.Padding);
        Placement.Extrude = Shape.Extrude;
        Cell.Blank = Shape.Blank;
    }
}

bool PlaceStrip(CSheetPlan &Plan, size_t Index, const CPlanOptions &Options, CStripCursor &Cursor,
                CSourceFailure &Failure) {
    const std::vector<CPageSize> Pages = Plan.Pages;
    const int Bits = Plan.BitsPerPixel;
    CPlannedSource &Strip = Plan.Sources[Index];
    if (!Strip.TargetXGiven) Strip.Selection.TargetX = Cursor.X;
    if (!Strip.TargetYGiven) Strip.Selection.TargetY = Cursor.Y;
    CStripShape Shape;
    // A trimmed strip's shape needs its frames read, so they were listed and
    // read first; otherwise a strip no sheet holds fails before its count of
    // cells does.
    const bool Trims = Options.Trim && SequenceOf(Plan, Strip).BitsPerPixel == 32;
    const bool Placed = Trims ? CountCells(Strip, Failure) && ShapeStrip(Plan, Strip, Options, Shape, Failure) &&
                                    GrowForStrip(Plan, Strip, Shape, Options, Failure)
                              : ShapeStrip(Plan, Strip, Options, Shape, Failure) &&
                                    GrowForStrip(Plan, Strip, Shape, Options, Failure) && CountCells(Strip, Failure);
    if (!Placed) {
        Plan.Pages = Pages;
        Plan.BitsPerPixel = Bits;
        return false;
    }
    PlaceCells(Plan, Strip, Shape, Options);
    Cursor.X = Strip.Selection.TargetX;
    Cursor.Y = int(std::min<int64_t>(INT_MAX, int64_t(Strip.Bottom) + Options.Padding));
    return true;
}

bool RoundSheet(CSheetPlan &Plan, const CPlanOptions &Options, CSourceFailure &Failure) {
    if (Plan.Pages.empty() || (!Options.PowerOfTwo && !Options.Square)) return true;
    int64_t Width = Plan.Pages[0].Width, Height = Plan.Pages[0].Height;
    if (Options.Square) Width = Height = std::max(Width, Height);
    if (Options.PowerOfTwo) {
        Width = CeilPowerOfTwo(Width);
        Height = CeilPowerOfTwo(Height);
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
