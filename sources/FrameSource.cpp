/*
 * Turns a source's record into positions on the sheet, without touching any pixels. PlaceInStrip
 * chains the steps: the frame index becomes a cell number, the cell number a sheet column, and the
 * cell's rectangle is then clipped to the sheet. Nothing here checks an index against the selected
 * range.
 */
#include "sources/FrameSource.h"

#include <algorithm>

CSelection SelectionOf(const CFrameSource &Source) {
    CSelection Selection;
    Selection.FirstFrame = Source.FirstFrame;
    Selection.LastFrame = Source.LastFrame;
    Selection.FrameCount = Source.FrameCount;
    Selection.Facet = CRect{Source.FacetX, Source.FacetY, Source.FacetWidth, Source.FacetHeight};
    Selection.TargetX = Source.TargetX;
    Selection.TargetY = Source.TargetY;
    Selection.Flip = Source.Flip != 0;
    Selection.Reverse = Source.Reverse != 0;
    return Selection;
}

int64_t CellNumber(const CSelection &Selection, int64_t Index) {
    // With FirstFrame 10 and FrameCount 4, frame 10 gives cell 0, or 3 reversed; frame 13 gives 3,
    // or 0 reversed.
    return Selection.Reverse ? int64_t(Selection.FirstFrame) + Selection.FrameCount - Index - 1
                             : Index - Selection.FirstFrame;
}

int64_t CellNumber(const CFrameSource &Source, int64_t Index) { return CellNumber(SelectionOf(Source), Index); }

int64_t CellLeft(const CFrameSource &Source, int64_t Cell) {
    // Cells far out, with wide facets, reach beyond 64 bits; any column beyond
    // 2^62 lies off every sheet just as well.
    const __int128 Left = __int128(Cell) * (int64_t(Source.FacetWidth) + Source.CellSpacing) + Source.TargetX;
    // Stopping at 2^62 also leaves room for ClipToSheet to add a 32-bit width without overflowing
    // 64 bits.
    const __int128 Bound = __int128(1) << 62;
    return int64_t(Left < -Bound ? -Bound : Left > Bound ? Bound : Left);
}

int64_t StripWidth(const CFrameSource &Source) {
    // Without the floor at 0, an empty strip would count -1 spaces.
    const int64_t Spaces = std::max<int64_t>(0, int64_t(Source.FrameCount) - 1);
    return int64_t(Source.FrameCount) * Source.FacetWidth + Spaces * Source.CellSpacing;
}

CRect ClipToSheet(int64_t Left, int64_t Top, int64_t Width, int64_t Height, int SheetWidth, int SheetHeight) {
    // The far edges must be taken before Left and Top are clamped: Left -5 with Width 20 ends at
    // 15, not 20.
    const int64_t Right = std::min<int64_t>(Left + Width, SheetWidth), Bottom = std::min<int64_t>(Top + Height, SheetHeight);
    Left = std::max<int64_t>(Left, 0);
    Top = std::max<int64_t>(Top, 0);
    if (Left >= Right || Top >= Bottom) return CRect{};
    return CRect{int(Left), int(Top), int(Right - Left), int(Bottom - Top)};
}

CCellPlacement PlaceInStrip(const CFrameSource &Source, int64_t Index, int SheetWidth, int SheetHeight) {
    CCellPlacement Placement;
    Placement.Take = CRect{Source.FacetX, Source.FacetY, Source.FacetWidth, Source.FacetHeight};
    Placement.Mirror = Source.Flip;
    Placement.Left = CellLeft(Source, CellNumber(Source, Index));
    Placement.Top = Source.TargetY;
    if (Source.FacetWidth > 0 && Source.FacetHeight > 0)
        Placement.Land = ClipToSheet(Placement.Left, Placement.Top, Source.FacetWidth, Source.FacetHeight,
                                     SheetWidth, SheetHeight);
    return Placement;
}

