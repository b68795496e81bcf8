#include "app/SheetPlan.h"

#include "app/SourceSpec.h"
#include "image/BitmapImage.h"
#include "std/Failure.h"
#include "std/Text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

CSequenceRef SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source) {
    const CPlannedSequence &Sequence = Plan.Sequences[Source.Sequence];
    CSequenceRef Ref;
    Ref.BaseName = Sequence.BaseName.c_str();
    Ref.FoundFrames = Sequence.Source.FrameCount;
    return Ref;
}

static std::string Format(const char *Format, ...) __attribute__((format(printf, 1, 2)));
static std::string Format(const char *Format, ...) {
    char Text[2 * MaxSpecLength + 512];
    va_list Arguments;
    va_start(Arguments, Format);
    vsnprintf(Text, sizeof Text, Format, Arguments);
    va_end(Arguments);
    return Text;
}

// Opens the sequence a file name names, or finds it opened by an earlier spec:
// a list that names one long sequence many times opens and counts it once.
static size_t OpenSequence(const char *FileName, CSheetPlan &Plan) {
    const auto Known = Plan.SequenceNamed.find(FileName);
    if (Known != Plan.SequenceNamed.end()) return Known->second;
    CPlannedSequence Sequence;
    Sequence.Name = FileName;
    ClearFailure();
    Sequence.Opened = OpenFrameSource(FileName, Sequence.Source, &Sequence.Notes);
    Sequence.BaseName = GetCurrentBaseName();
    Sequence.Subject = FailureSubject();
    Sequence.Reason = FailureReason();
    if (Sequence.Opened) Sequence.HasFirstFrame = GetFileId(Sequence.BaseName.c_str(), Sequence.FirstFrame);
    Plan.Sequences.push_back(Sequence);
    Plan.SequenceNamed[Sequence.Name] = Plan.Sequences.size() - 1;
    return Plan.Sequences.size() - 1;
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

// Why the first strip makes no sheet at all.
static std::string EmptyStripReason(const CFrameSource &Source, const char *FileName, int Right, int Bottom) {
    if (Source.FrameCount <= 0 && Source.FirstFrame > Source.LastFrame)
        return Format("the frame range %d-%d is empty; a reversed strip is written ?%s=%d-%d", int(Source.FirstFrame),
                      int(Source.LastFrame), FileName, int(Source.LastFrame), int(Source.FirstFrame));
    if (Source.FrameCount <= 0) return "the strip holds no frame";
    if (Source.FacetWidth <= 0 || Source.FacetHeight <= 0)
        return Format("the facet %d,%d,%d,%d is empty", int(Source.FacetX), int(Source.FacetY),
                      int(Source.FacetWidth), int(Source.FacetHeight));
    return Format("the strip ends at column %d, row %d: it lies left of or above the sheet", Right, Bottom);
}

// Grows the planned sheet for a strip as the sheet itself would grow; false,
// with the reason, where it could not.
static bool GrowSheet(CSheetPlan &Plan, const CFrameSource &Source, const char *FileName, const std::string &Spec,
                      int &Right, int &Bottom, CSourceFailure &Failure) {
    const int64_t Width = int64_t(Source.TargetX) + StripWidth(Source);
    const int64_t Height = int64_t(Source.TargetY) + Source.FacetHeight;
    if (Width < INT_MIN || Width > INT_MAX || Height < INT_MIN || Height > INT_MAX)
        return FailBitmap(Spec, Format("the strip reaches column %lld, row %lld, beyond what a sheet can measure",
                                       static_cast<long long>(Width), static_cast<long long>(Height)),
                          Failure);
    Right = int(Width);
    Bottom = int(Height);
    const bool First = Plan.Sources.empty();
    if (First && (Right <= 0 || Bottom <= 0)) return FailBitmap(Spec, EmptyStripReason(Source, FileName, Right, Bottom), Failure);
    const int Bits = First ? Source.BitsPerPixel : Plan.BitsPerPixel;
    const int NewWidth = First ? Right : std::max(Plan.Width, Right);
    const int NewHeight = First ? Bottom : std::max(Plan.Height, Bottom);
    if (!BitmapSizeFits(NewWidth, NewHeight, Bits))
        return FailBitmap(Spec,
                          Format("a sheet of %d × %d pixels at %d bits is larger than a BMP file can hold", NewWidth,
                                 NewHeight, Bits),
                          Failure);
    Plan.Width = NewWidth;
    Plan.Height = NewHeight;
    Plan.BitsPerPixel = Bits;
    return true;
}

// A sequence that seems to go on past its last frame is worth a word when the
// strip takes it to its end.
static void WarnOfGap(const CPlannedSequence &Sequence, const CFrameSource &Source,
                      std::vector<std::string> &Warnings) {
    const CSequenceNotes &Notes = Sequence.Notes;
    if (!*Notes.Later || Source.LastFrame < Sequence.Source.FrameCount - 1) return;
    char Last[FrameNameSize];
    GetFrameFileName(Sequence.BaseName.c_str(), Sequence.Source.FrameCount - 1, Sequence.Source, Last);
    if (Notes.LongerNumber)
        Warnings.push_back(Format("%s: the sequence %s … %s ends there although %s exists: its number has one more "
                                  "digit; give every frame number the same digits (with leading zeros)",
                                  Sequence.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Later));
    else
        Warnings.push_back(Format("%s: the sequence %s … %s stops at the missing %s although %s exists; the frames "
                                  "after the gap are not used",
                                  Sequence.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Missing, Notes.Later));
}

// Specs that name successive files of one sequence, as a shell pattern expands
// them, each take the rest of the sequence: the sheet becomes a triangle.
static void WarnOfPattern(const CSheetPlan &Plan, const CPlannedSequence &Sequence, const char *Parameters,
                          std::vector<std::string> &Warnings) {
    if (Plan.Sources.empty() || Parameters) return;
    const CPlannedSource &Previous = Plan.Sources.back();
    const CPlannedSequence &Before = Plan.Sequences[Previous.Sequence];
    if (strchr(Previous.Spec.c_str(), '=') || Before.Source.DigitCount == 0) return;
    char Next[FrameNameSize];
    GetFrameFileName(Before.BaseName.c_str(), 1, Before.Source, Next);
    if (Sequence.BaseName != Next) return;
    // Once for a run of such specs: the spec before the previous one was no part of it.
    if (Plan.Sources.size() >= 2) {
        const CPlannedSource &Earlier = Plan.Sources[Plan.Sources.size() - 2];
        const CPlannedSequence &First = Plan.Sequences[Earlier.Sequence];
        char After[FrameNameSize];
        GetFrameFileName(First.BaseName.c_str(), 1, First.Source, After);
        if (!strchr(Earlier.Spec.c_str(), '=') && First.Source.DigitCount > 0 && Before.BaseName == After) return;
    }
    Warnings.push_back(Format("%s %s …: these specs name successive files of one sequence, as a shell pattern "
                              "expands them, and each takes the rest of the sequence, so the sheet becomes a "
                              "triangle; the first file's name alone (%s) takes the whole sequence",
                              Previous.Spec.c_str(), Sequence.Name.c_str(), Previous.Spec.c_str()));
}

bool PlanSource(const std::string &Spec, const CPlanOptions &Options, CSheetPlan &Plan, int &CursorX, int &CursorY,
                CSourceFailure &Failure) {
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    CPlannedSource Planned;
    Planned.Spec = Spec;
    Planned.Sequence = OpenSequence(FileName, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    CFrameSource &Source = Planned.Source;
    Source = Sequence.Source;
    if (Options.Expand) ExpandDepth(Sequence, Source);
    Source.TargetX = CursorX;
    Source.TargetY = CursorY;
    Source.Reverse = Reverse;
    Source.Flip = Flip;
    Source.CellSpacing = Options.Padding;
    char Unread[MaxSpecLength + 1] = "";
    if (Parameters) ApplySourceParameters(Parameters, Source, Unread);
    if (*Unread)
        Planned.Warnings.push_back(Format("%s: the parameter \"%s\" is not read as written (parameters are n, "
                                          "first-last, x,y,wdt,hgt and x,y, joined by &); quote the spec in the "
                                          "shell",
                                          Spec.c_str(), Unread));
    WarnOfGap(Sequence, Source, Planned.Warnings);
    WarnOfPattern(Plan, Sequence, Parameters, Planned.Warnings);
    if (!GrowSheet(Plan, Source, FileName, Spec, Planned.Right, Planned.Bottom, Failure)) {
        Plan.StopWarnings = Planned.Warnings;
        return false;
    }
    CursorX = Source.TargetX;
    CursorY = int(std::min<int64_t>(INT_MAX, int64_t(Planned.Bottom) + Options.Padding));
    Plan.Sources.push_back(Planned);
    return true;
}

void PlanSheet(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    int CursorX = 0, CursorY = 0;
    // The list is walked once, spec by spec; an empty spec ends it.
    for (const char *Start = SourceList; *Start && *Start != ';';) {
        const char *End = strchr(Start, ';');
        const size_t Length = End ? size_t(End - Start) : strlen(Start);
        const std::string Spec(Start, Length);
        if (Length > MaxSpecLength) {
            Plan.Stops = true;
            Plan.StopEcho = Spec;
            Plan.Stop.Failed = true;
            Plan.Stop.Reason = Format("a source spec holds at most %d characters; this one has %zu",
                                      int(MaxSpecLength), Length);
            return;
        }
        if (!PlanSource(Spec, Options, Plan, CursorX, CursorY, Plan.Stop)) {
            Plan.Stops = true;
            Plan.StopEcho = Spec;
            return;
        }
        if (!End) return;
        Start = End + 1;
    }
}
