#include "plan/Planner.h"

#include "plan/CellOrder.h"
#include "plan/FrameSurvey.h"
#include "plan/PackLayout.h"
#include "plan/PlanWarnings.h"
#include "plan/SourceResolve.h"
#include "plan/StripLayout.h"
#include "image/Resample.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Forgets the sources from Index on, and their cells.
static void DropSourcesFrom(CSheetPlan &Plan, size_t Index) {
    if (Index >= Plan.Sources.size()) return;
    Plan.Cells.resize(Plan.Sources[Index].FirstCell);
    if (Plan.Surveys.size() > Plan.Cells.size()) Plan.Surveys.resize(Plan.Cells.size());
    Plan.Sources.resize(Index);
}

// Strips, one below another: the first that no sheet holds stops the run
// there, before any source that resolving stopped at.
static void LayOutStrips(CSheetPlan &Plan, const CPlanOptions &Options) {
    CStripCursor Cursor{Options.Border, Options.Border};
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        CSourceFailure Failure;
        if (PlaceStrip(Plan, Index, Options, Cursor, Failure)) continue;
        Plan.Stops = true;
        Plan.StopEcho = Plan.Sources[Index].Spec;
        Plan.StopWarnings = Plan.Sources[Index].Warnings;
        Plan.Stop = Failure;
        return DropSourcesFrom(Plan, Index);
    }
    if (!Plan.Stops && !RoundSheet(Plan, Options, Plan.Stop)) Plan.Stops = true;
}

// Every cell packed at once. A run that stops, or whose cells cannot be
// packed, keeps its cells without a place, so that drawing reads each frame
// and meets a failing one in order.
static void LayOutPacked(CSheetPlan &Plan, const CPlanOptions &Options) {
    if (!Plan.Stops && PackCells(Plan, Options, Plan.Stop)) return;
    for (CPlacedCell &Cell : Plan.Cells) {
        CPlacedCell Unplaced;
        Unplaced.Source = Cell.Source;
        Unplaced.Frame = Cell.Frame;
        Unplaced.Slot = Cell.Slot;
        Unplaced.Beyond = Cell.Beyond;
        Cell = Unplaced;
    }
    Plan.Pages.clear();
    Plan.Stops = true; // where packing failed, no spec's own: its echo stays empty
}

// Every cell's part of its page, and what it writes there with its extrusion,
// once the pages' sizes are final.
static void ClipCells(CSheetPlan &Plan) {
    for (CPlacedCell &Cell : Plan.Cells) {
        CCellPlacement &Placement = Cell.Placement;
        if (size_t(Cell.Page) >= Plan.Pages.size() || Placement.Take.Width <= 0 || Placement.Take.Height <= 0) continue;
        const CPageSize &Page = Plan.Pages[size_t(Cell.Page)];
        Placement.Land = ClipToSheet(Placement.Left, Placement.Top, Placement.Take.Width, Placement.Take.Height,
                                     Page.Width, Page.Height);
        const CRect &Land = Placement.Land;
        const int Extrude = Placement.Extrude;
        Cell.Cover = Land.Width <= 0 ? Land
                                     : ClipToSheet(int64_t(Land.X) - Extrude, int64_t(Land.Y) - Extrude,
                                                   int64_t(Land.Width) + 2 * Extrude, int64_t(Land.Height) + 2 * Extrude,
                                                   Page.Width, Page.Height);
    }
}

// An edge in the frames' own pixels at Scale, rounded to nearest with halves
// up as the reduced frame's sides are (ScaledLength, image/Resample).
static int64_t ScaledEdge(int64_t Edge, double Scale) { return int64_t(std::floor(double(Edge) * Scale + 0.5)); }

static int ClampToInt(int64_t Value) { return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, Value))); }

// A facet at Scale: its edges scaled rather than its size, so that the facet
// cuts the reduced frame where the whole frame's reduction has those edges,
// and facets that tile a frame tile the reduced one; at least a pixel wide
// and high. An empty facet stays as given, to be reported as it was written.
static CRect ScaledFacet(const CRect &Facet, double Scale) {
    if (IsEmptyRect(Facet)) return Facet;
    const int64_t Left = ScaledEdge(Facet.X, Scale), Right = ScaledEdge(int64_t(Facet.X) + Facet.Width, Scale);
    const int64_t Top = ScaledEdge(Facet.Y, Scale), Bottom = ScaledEdge(int64_t(Facet.Y) + Facet.Height, Scale);
    return CRect{ClampToInt(Left), ClampToInt(Top), ClampToInt(std::max<int64_t>(1, Right - Left)),
                 ClampToInt(std::max<int64_t>(1, Bottom - Top))};
}

// The resolved sources as the reduced frames show them: each sequence's
// frame size, and each spec's facet and target position, which specs give in
// the frames' own pixels. The survey and the draw reduce every frame alike.
static void ScaleSources(CSheetPlan &Plan, double Scale) {
    if (!(Scale > 0 && Scale < 1)) return;
    for (CPlannedSequence &Planned : Plan.Sequences) {
        CSequence &Sequence = Planned.Sequence;
        if (!Planned.Opened || Sequence.FrameWidth <= 0 || Sequence.FrameHeight <= 0) continue;
        Sequence.FrameWidth = ScaledLength(Sequence.FrameWidth, Scale);
        Sequence.FrameHeight = ScaledLength(Sequence.FrameHeight, Scale);
        Sequence.FramePitch = Sequence.FrameWidth * (Sequence.BitsPerPixel / 8);
    }
    for (CPlannedSource &Planned : Plan.Sources) {
        CSelection &Selection = Planned.Selection;
        Selection.Facet = ScaledFacet(Selection.Facet, Scale);
        Selection.TargetX = ClampToInt(ScaledEdge(Selection.TargetX, Scale));
        Selection.TargetY = ClampToInt(ScaledEdge(Selection.TargetY, Scale));
    }
}

void PlanSheet(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    ResolveSources(SourceList, Options, Plan);
    ScaleSources(Plan, Options.Scale);
    WarnOfSources(Plan, Options);
    if (Options.Pack) {
        // What the headers tell is refused before any frame is read, and a run
        // that stops reads no frame to pack.
        if (!Plan.Stops && !CheckPackedSizes(Plan, Options, Plan.Stop)) Plan.Stops = true;
        if (!Plan.Stops) SurveyPlan(Plan, Options);
        LayOutPacked(Plan, Options);
    } else {
        // Strips before the one where the run stops are laid out, trimmed too.
        SurveyPlan(Plan, Options);
        LayOutStrips(Plan, Options);
    }
    ClipCells(Plan);
    // Found once: the draw orders its threads by them, and strips that hide
    // others are worth a word.
    Plan.OverlapsFound = FindOverlaps(Plan.Cells, Plan.Cells.size(), Plan.Overlaps);
    WarnOfLayout(Plan, Options);
}
