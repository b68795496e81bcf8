#include "app/SheetPlan.h"

#include "app/SourceSpec.h"
#include "app/StripLayout.h"
#include "std/Failure.h"
#include "std/Format.h"
#include "std/Text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

CSequenceRef SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source) {
    const CPlannedSequence &Sequence = Plan.Sequences[Source.Sequence];
    CSequenceRef Ref;
    Ref.BaseName = Sequence.BaseName.c_str();
    Ref.FoundFrames = Sequence.Source.FrameCount;
    return Ref;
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

// A sequence that seems to go on past its last frame is worth a word when the
// strip takes it to its end.
static void WarnOfGap(const CPlannedSequence &Sequence, const CFrameSource &Source,
                      std::vector<std::string> &Warnings) {
    const CSequenceNotes &Notes = Sequence.Notes;
    if (!*Notes.Later || Source.LastFrame < Sequence.Source.FrameCount - 1) return;
    char Last[FrameNameSize];
    GetFrameFileName(Sequence.BaseName.c_str(), Sequence.Source.FrameCount - 1, Sequence.Source, Last);
    if (Notes.LongerNumber)
        Warnings.push_back(FormatText("%s: the sequence %s … %s ends there although %s exists: its number has one more "
                                  "digit; give every frame number the same digits (with leading zeros)",
                                  Sequence.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Later));
    else
        Warnings.push_back(FormatText("%s: the sequence %s … %s stops at the missing %s although %s exists; the frames "
                                  "after the gap are not used",
                                  Sequence.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Missing, Notes.Later));
}

// Whether Later names the file after the first of Earlier's sequence, as a spec
// of a shell pattern's expansion names it after the one before: both plain file
// names, Earlier numbered.
static bool NamesTheNextFile(const CSheetPlan &Plan, const CPlannedSource &Earlier, const std::string &Later) {
    const CPlannedSequence &Sequence = Plan.Sequences[Earlier.Sequence];
    if (strchr(Earlier.Spec.c_str(), '=') || Sequence.Source.DigitCount == 0) return false;
    char Next[FrameNameSize];
    GetFrameFileName(Sequence.BaseName.c_str(), 1, Sequence.Source, Next);
    return Later == Next;
}

// Specs that name successive files of one sequence, as a shell pattern expands
// them, each take the rest of the sequence: the sheet becomes a triangle.
static void WarnOfPattern(const CSheetPlan &Plan, const CPlannedSequence &Sequence, const char *Parameters,
                          std::vector<std::string> &Warnings) {
    if (Plan.Sources.empty() || Parameters) return;
    const CPlannedSource &Previous = Plan.Sources.back();
    if (!NamesTheNextFile(Plan, Previous, Sequence.BaseName)) return;
    // Once for a run of such specs: the spec before the previous one was no part of it.
    if (Plan.Sources.size() >= 2 &&
        NamesTheNextFile(Plan, Plan.Sources[Plan.Sources.size() - 2], Plan.Sequences[Previous.Sequence].BaseName))
        return;
    Warnings.push_back(FormatText("%s %s …: these specs name successive files of one sequence, as a shell pattern "
                                  "expands them, and each takes the rest of the sequence, so the sheet becomes a "
                                  "triangle; the first file's name alone (%s) takes the whole sequence",
                                  Previous.Spec.c_str(), Sequence.Name.c_str(), Previous.Spec.c_str()));
}

// Opens (or finds) a spec's sequence and applies its parameters, with the cursor
// as the default target. False when the sequence does not open; Failure says why.
static bool PlanSource(const std::string &Spec, const CPlanOptions &Options, CSheetPlan &Plan,
                       const CStripCursor &Cursor, CPlannedSource &Planned, CSourceFailure &Failure) {
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    Planned.Spec = Spec;
    Planned.Sequence = OpenSequence(FileName, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    CFrameSource &Source = Planned.Source;
    Source = Sequence.Source;
    if (Options.Expand) ExpandDepth(Sequence, Source);
    Source.TargetX = Cursor.X;
    Source.TargetY = Cursor.Y;
    Source.Reverse = Reverse;
    Source.Flip = Flip;
    Source.CellSpacing = Options.Padding;
    char Unread[MaxSpecLength + 1] = "";
    if (Parameters) ApplySourceParameters(Parameters, Source, Unread);
    if (*Unread)
        Planned.Warnings.push_back(FormatText("%s: the parameter \"%s\" is not read as written (parameters are n, "
                                              "first-last, x,y,wdt,hgt and x,y, joined by &); quote the spec in the "
                                              "shell",
                                              Spec.c_str(), Unread));
    WarnOfGap(Sequence, Source, Planned.Warnings);
    WarnOfPattern(Plan, Sequence, Parameters, Planned.Warnings);
    return true;
}

static void StopAt(const std::string &Spec, CSheetPlan &Plan) {
    Plan.Stops = true;
    Plan.StopEcho = Spec;
}

// Every cell's part of the sheet, once the sheet's size is final.
static void ClipCells(CSheetPlan &Plan) {
    for (CPlacedCell &Cell : Plan.Cells) {
        CCellPlacement &Placement = Cell.Placement;
        if (Placement.Take.Width > 0 && Placement.Take.Height > 0)
            Placement.Land = ClipToSheet(Placement.Left, Placement.Top, Placement.Take.Width, Placement.Take.Height,
                                         Plan.Width, Plan.Height);
    }
}

void PlanSheet(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    CStripCursor Cursor;
    // The list is walked once, spec by spec; an empty spec ends it.
    for (const char *Start = SourceList; *Start && *Start != ';';) {
        const char *End = strchr(Start, ';');
        const size_t Length = End ? size_t(End - Start) : strlen(Start);
        const std::string Spec(Start, Length);
        if (Length > MaxSpecLength) {
            StopAt(Spec, Plan);
            Plan.Stop.Failed = true;
            Plan.Stop.Reason = FormatText("a source spec holds at most %d characters; this one has %zu",
                                          int(MaxSpecLength), Length);
            break;
        }
        CPlannedSource Planned;
        if (!PlanSource(Spec, Options, Plan, Cursor, Planned, Plan.Stop)) {
            StopAt(Spec, Plan);
            break;
        }
        if (!PlaceStrip(Planned, Options, Plan, Cursor, Plan.Stop)) {
            StopAt(Spec, Plan);
            Plan.StopWarnings = Planned.Warnings;
            break;
        }
        if (!End) break;
        Start = End + 1;
    }
    ClipCells(Plan);
}
