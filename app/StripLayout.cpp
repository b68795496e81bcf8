/*
 * Adds one source's strip to a sheet plan. PlaceStrip first grows the planned sheet to the strip's
 * right and bottom edges, then lists one cell a frame, and last moves the cursor and appends the
 * source. Growth comes before the cells, so a strip whose cells do not fit has its growth undone.
 * Failures return what FailBitmap returns, which is false.
 */
#include "app/StripLayout.h"

#include "image/BitmapImage.h"
#include "std/Format.h"

#include <algorithm>
#include <climits>

// Why the first strip makes no sheet at all.
static std::string EmptyStripReason(const CSheetPlan &Plan, const CPlannedSource &Planned, int Right, int Bottom) {
    const CFrameSource &Source = Planned.Source;
    // A range written backwards gets its own message: frames 7 to 3 of a sequence are answered
    // with the spelling ?name=3-7.
    if (Source.FrameCount <= 0 && Source.FirstFrame > Source.LastFrame)
        return FormatText("the frame range %d-%d is empty; a reversed strip is written ?%s=%d-%d", int(Source.FirstFrame),
                      int(Source.LastFrame), Plan.Sequences[Planned.Sequence].Name.c_str(), int(Source.LastFrame),
                      int(Source.FirstFrame));
    if (Source.FrameCount <= 0) return "the strip holds no frame";
    if (Source.FacetWidth <= 0 || Source.FacetHeight <= 0)
        return FormatText("the facet %d,%d,%d,%d is empty", int(Source.FacetX), int(Source.FacetY),
                      int(Source.FacetWidth), int(Source.FacetHeight));
    // Frames and facet are not empty here, so the target is what puts the strip off the sheet: 80
    // columns from x = -100 end at column -20.
    return FormatText("the strip ends at column %d, row %d: it lies left of or above the sheet", Right, Bottom);
}

// Grows the planned sheet for a strip as the sheet itself would grow; false,
// with the reason, where it could not.
static bool GrowSheet(CSheetPlan &Plan, CPlannedSource &Planned, const CPlanOptions &Options, CSourceFailure &Failure) {
    const CFrameSource &Source = Planned.Source;
    // Summed in 64 bits so that the range check sees the true edge: a target of 2147483600 and a
    // width of 100 make 2147483700, which an int cannot hold.
    const int64_t Width = int64_t(Source.TargetX) + StripWidth(Source);
    const int64_t Height = int64_t(Source.TargetY) + Source.FacetHeight;
    if (Width < INT_MIN || Width > INT_MAX || Height < INT_MIN || Height > INT_MAX)
        return FailBitmap(Planned.Spec,
                          FormatText("the strip reaches column %lld, row %lld, beyond what a sheet can measure",
                                 static_cast<long long>(Width), static_cast<long long>(Height)),
                          Failure);
    Planned.Right = int(Width);
    Planned.Bottom = int(Height);
    const bool First = Plan.Sources.empty();
    if (First && (Planned.Right <= 0 || Planned.Bottom <= 0))
        return FailBitmap(Planned.Spec, EmptyStripReason(Plan, Planned, Planned.Right, Planned.Bottom), Failure);
    // A depth asked for wins; without one the first strip decides, and a 32-bit strip after a
    // 24-bit one leaves the sheet at 24.
    const int Bits = Options.Depth ? Options.Depth : First ? Source.BitsPerPixel : Plan.BitsPerPixel;
    // Later strips only ever enlarge the sheet: 100 × 50 with a strip reaching 80, 90 becomes 100
    // × 90.
    const int NewWidth = First ? Planned.Right : std::max(Plan.Width, Planned.Right);
    const int NewHeight = First ? Planned.Bottom : std::max(Plan.Height, Planned.Bottom);
    if (!BitmapSizeFits(NewWidth, NewHeight, Bits))
        return FailBitmap(Planned.Spec,
                          FormatText("a sheet of %d × %d pixels at %d bits is larger than a BMP file can hold", NewWidth,
                                 NewHeight, Bits),
                          Failure);
    Plan.Width = NewWidth;
    Plan.Height = NewHeight;
    Plan.BitsPerPixel = Bits;
    return true;
}

// Appends a cell for every frame of the strip's range, in ascending order. A
// numbered sequence's range ends, as reading it would, at the first frame beyond
// the sequence: that frame's cell is the last, and fails when drawn.
static bool ListCells(CSheetPlan &Plan, const CPlannedSource &Planned, CSourceFailure &Failure) {
    const CFrameSource &Source = Planned.Source;
    const CSequenceRef Sequence = SequenceOf(Plan, Planned);
    // A 64-bit counter can step past a last frame of INT_MAX, which an int could not.
    for (int64_t Frame = Source.FirstFrame; Frame <= Source.LastFrame; ++Frame) {
        if (Plan.Cells.size() >= size_t(MaxPlacedCells))
            return FailBitmap(Planned.Spec, FormatText("a sheet of more than %d cells is more than frameloom draws",
                                                   int(MaxPlacedCells)),
                              Failure);
        CPlacedCell Cell;
        // The source is appended only after its cells, so the present count is the index it will
        // have.
        Cell.Source = uint32_t(Plan.Sources.size());
        Cell.Frame = int32_t(Frame);
        Cell.Slot = CellNumber(Source, Frame);
        Cell.Beyond = IsBeyondSequence(Source, Sequence, int(Frame));
        Cell.Placement = PlaceInStrip(Source, Frame, 0, 0);
        Plan.Cells.push_back(Cell);
        if (Cell.Beyond) break;
    }
    return true;
}

bool PlaceStrip(CPlannedSource Planned, const CPlanOptions &Options, CSheetPlan &Plan, CStripCursor &Cursor,
                CSourceFailure &Failure) {
    // Kept because GrowSheet has already overwritten them by the time ListCells can fail.
    const int Width = Plan.Width, Height = Plan.Height, Bits = Plan.BitsPerPixel;
    if (!GrowSheet(Plan, Planned, Options, Failure)) return false;
    Planned.FirstCell = Plan.Cells.size();
    if (!ListCells(Plan, Planned, Failure)) {
        // Drops the cells listed before the limit was met; those of earlier sources stay.
        Plan.Cells.resize(Planned.FirstCell);
        Plan.Width = Width;
        Plan.Height = Height;
        Plan.BitsPerPixel = Bits;
        return false;
    }
    Planned.CellCount = Plan.Cells.size() - Planned.FirstCell;
    Cursor.X = Planned.Source.TargetX;
    // A bottom edge at 64 with padding 2 puts the next strip at row 66. The sum is held at INT_MAX
    // rather than overflowing.
    Cursor.Y = int(std::min<int64_t>(INT_MAX, int64_t(Planned.Bottom) + Options.Padding));
    // Planned is moved from here, so everything read from it must come before.
    Plan.Sources.push_back(std::move(Planned));
    return true;
}
