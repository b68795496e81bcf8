#include "plan/SheetPlan.h"

#include "plan/CellOrder.h"
#include "plan/PackLayout.h"
#include "plan/PlanWarnings.h"
#include "plan/SequenceOpen.h"
#include "plan/SourceSpec.h"
#include "plan/StripLayout.h"
#include "std/Format.h"

#include <cstring>

CSequenceRef SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source) {
    const CPlannedSequence &Sequence = Plan.Sequences[Source.Sequence];
    CSequenceRef Ref;
    Ref.BaseName = Sequence.BaseName.c_str();
    Ref.FoundFrames = Sequence.Source.FrameCount;
    if (!Sequence.Files.empty()) Ref.Files = &Sequence.Files;
    return Ref;
}

static bool FailOpen(const CPlannedSequence &Sequence, CSourceFailure &Failure) {
    Failure.Failed = true;
    if (Sequence.Notes.FileCheckFailed) Failure.Message = "File check failure: " + Sequence.BaseName;
    Failure.Subject = Sequence.Subject;
    Failure.Reason = Sequence.Reason;
    return false;
}

bool FailBitmap(const std::string &Spec, const std::string &Reason, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Message = "Error on target bitmap creation";
    Failure.Subject = Spec;
    Failure.Reason = Reason;
    return false;
}

// Palette and gray-with-alpha sequences become RGB, or RGBA where they carry
// alpha, when asked to; their frames are converted as they are decoded.
static void ExpandDepth(const CPlannedSequence &Sequence, CFrameSource &Source) {
    CPngHeader Header;
    if (Source.BitsPerPixel != 0 && Source.BitsPerPixel != 16) return;
    const bool Alpha = Source.BitsPerPixel == 16 ||
                       (ProbePngFile(Sequence.BaseName.c_str(), Header) && Header.Transparency);
    Source.BitsPerPixel = Alpha ? 32 : 24;
    Source.FramePitch = Source.FrameWidth * (Source.BitsPerPixel / 8);
}

// The parameters of a spec without those that name something (name=NAME),
// which a line with options reads itself: the frame parameters are read as
// they always were. Names the animation after the last name= given.
static std::string TakeNamedParameters(const char *Parameters, std::string &Animation) {
    std::string Rest;
    for (const char *Start = Parameters;;) {
        const char *End = strchr(Start, '&');
        const std::string Parameter(Start, End ? size_t(End - Start) : strlen(Start));
        // Up to an empty parameter, where reading stops anyway.
        if (Parameter.empty()) return Rest + (End ? "&" + std::string(Start) : std::string());
        if (Parameter.compare(0, 5, "name=") == 0) Animation = Parameter.substr(5);
        else Rest += (Rest.empty() ? "" : "&") + Parameter;
        if (!End) return Rest;
        Start = End + 1;
    }
}

// Applies a spec's parameters to its source; a parameter not read as written
// is worth a word.
static void ApplyParameters(const char *Parameters, const CPlanOptions &Options, CPlannedSource &Planned) {
    std::string Named;
    const std::string Frames = Options.Lists ? TakeNamedParameters(Parameters, Named) : std::string(Parameters);
    if (!Named.empty()) Planned.Animation = Named;
    char Unread[MaxSpecLength + 1] = "";
    ApplySourceParameters(Frames.c_str(), Planned.Source, Unread);
    if (!*Unread) return;
    const bool Name = strncmp(Unread, "name=", 5) == 0;
    Planned.Warnings.push_back(FormatText("%s: the parameter \"%s\" is not read as written (parameters are n, "
                                          "first-last, x,y,wdt,hgt and x,y, joined by &%s); quote the spec in the "
                                          "shell",
                                          Planned.Spec.c_str(), Unread,
                                          Name ? "; name= names the animation in a line with options" : ""));
}

// Opens (or finds) a spec's sequence and applies its parameters, with the cursor
// as the default target. False when the sequence does not open; Failure says why.
static bool PlanSource(const std::string &Spec, const CPlanOptions &Options, CSheetPlan &Plan,
                       const CStripCursor &Cursor, CPlannedSource &Planned, CSourceFailure &Failure) {
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    Planned.Spec = Spec;
    Planned.Sequence = OpenSequence(FileName, Options.Lists, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    Planned.Animation = Sequence.Animation;
    CFrameSource &Source = Planned.Source;
    Source = Sequence.Source;
    if (Options.Expand) ExpandDepth(Sequence, Source);
    Source.TargetX = Cursor.X;
    Source.TargetY = Cursor.Y;
    Source.Reverse = Reverse;
    Source.Flip = Flip;
    Source.CellSpacing = Options.Padding;
    if (Parameters) ApplyParameters(Parameters, Options, Planned);
    WarnOfGap(Sequence, Source, Planned.Warnings);
    WarnOfPattern(Plan, Sequence, Parameters, Planned.Warnings);
    WarnOfFacet(Planned, Planned.Warnings);
    WarnOfLostAlpha(Plan, Options, Planned, Planned.Warnings);
    return true;
}

static void StopAt(const std::string &Spec, CSheetPlan &Plan) {
    Plan.Stops = true;
    Plan.StopEcho = Spec;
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

// The specs of SourceList, one by one, up to the first empty one; false from
// Each stops the walk.
template <typename CEach> static void WalkSpecs(const char *SourceList, CSheetPlan &Plan, CEach Each) {
    for (const char *Start = SourceList; *Start && *Start != ';';) {
        const char *End = strchr(Start, ';');
        const size_t Length = End ? size_t(End - Start) : strlen(Start);
        const std::string Spec(Start, Length);
        if (Length > MaxSpecLength) {
            StopAt(Spec, Plan);
            Plan.Stop.Failed = true;
            Plan.Stop.Reason = FormatText("a source spec holds at most %d characters; this one has %zu",
                                          int(MaxSpecLength), Length);
            return;
        }
        if (!Each(Spec) || !End) return;
        Start = End + 1;
    }
}

// Strips: each spec is laid out as it comes, so that the next one's default
// place is known.
static void PlanStrips(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    CStripCursor Cursor{Options.Border, Options.Border};
    WalkSpecs(SourceList, Plan, [&](const std::string &Spec) {
        CPlannedSource Planned;
        if (!PlanSource(Spec, Options, Plan, Cursor, Planned, Plan.Stop)) {
            StopAt(Spec, Plan);
            return false;
        }
        if (!PlaceStrip(Planned, Options, Plan, Cursor, Plan.Stop)) {
            StopAt(Spec, Plan);
            Plan.StopWarnings = Planned.Warnings;
            return false;
        }
        return true;
    });
    if (!Plan.Stops && !RoundSheet(Plan, Options, Plan.Stop)) Plan.Stops = true;
}

// Packing: every spec planned first, then all their cells packed at once. A run
// that stops, or whose cells cannot be packed, keeps its cells without a place,
// so that drawing reads each frame and meets a failing one in order.
static void PlanPacked(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    const CStripCursor Cursor;
    WalkSpecs(SourceList, Plan, [&](const std::string &Spec) {
        CPlannedSource Planned;
        if (!PlanSource(Spec, Options, Plan, Cursor, Planned, Plan.Stop)) {
            StopAt(Spec, Plan);
            return false;
        }
        Plan.Sources.push_back(Planned);
        return true;
    });
    if (!Plan.Stops && PackCells(Plan, Options, Plan.Stop)) return;
    const bool Packing = !Plan.Stops;
    Plan.Cells.clear();
    Plan.Pages.clear();
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        Plan.Sources[Index].FirstCell = Plan.Cells.size();
        CSourceFailure Ignored;
        AppendCells(Plan, Index, Ignored);
        Plan.Sources[Index].CellCount = Plan.Cells.size() - Plan.Sources[Index].FirstCell;
    }
    if (Packing) Plan.Stops = true; // no spec's own: its echo stays empty
}

void PlanSheet(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    if (Options.Pack) PlanPacked(SourceList, Options, Plan);
    else PlanStrips(SourceList, Options, Plan);
    ClipCells(Plan);
    // Found once: the draw orders its threads by them, and strips that hide
    // others are worth a word.
    Plan.OverlapsFound = FindOverlaps(Plan.Cells, Plan.Cells.size(), Plan.Overlaps);
    if (!Options.Pack) WarnOfOverlaps(Plan);
}
