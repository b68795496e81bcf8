#include "plan/SourceResolve.h"

#include "plan/SequenceOpen.h"
#include "plan/SourceSpec.h"
#include "std/Format.h"

#include <cstring>

static bool FailOpen(const CPlannedSequence &Sequence, CSourceFailure &Failure) {
    Failure.Failed = true;
    if (Sequence.Notes.FileCheckFailed) Failure.Message = "File check failure: " + Sequence.Sequence.BaseName;
    Failure.Subject = Sequence.Subject;
    Failure.Reason = Sequence.Reason;
    return false;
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

// Applies a spec's parameters to its source, noting which target coordinates
// it gives and what it does not read as written.
static void ApplyParameters(const char *Parameters, const CPlanOptions &Options, CFrameSource &Source,
                            CPlannedSource &Planned) {
    std::string Named;
    const std::string Frames = Options.Lists ? TakeNamedParameters(Parameters, Named) : std::string(Parameters);
    if (!Named.empty()) Planned.Animation = Named;
    char Unread[MaxSpecLength + 1] = "";
    CTargetWritten Target;
    ApplySourceParameters(Frames.c_str(), Source, Unread, &Target);
    Planned.TargetXGiven = Target.X;
    Planned.TargetYGiven = Target.Y;
    Planned.Unread = Unread;
}

// Opens (or finds) a spec's sequence and applies its parameters. False when
// the sequence does not open; Failure says why.
static bool ResolveSource(const std::string &Spec, const CPlanOptions &Options, CSheetPlan &Plan,
                          CPlannedSource &Planned, CSourceFailure &Failure) {
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    Planned.Spec = Spec;
    Planned.Sequence = OpenSequence(FileName, Options, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    Planned.Animation = Sequence.Animation;
    // The spec's parameters change the record of the opened sequence, as they
    // always did; the plan keeps what they select.
    CFrameSource Source = OpenedSource(Sequence.Sequence);
    Source.Reverse = Reverse;
    Source.Flip = Flip;
    if (Parameters) ApplyParameters(Parameters, Options, Source, Planned);
    Planned.Selection = SelectionOf(Source);
    return true;
}

// In a line with options, specs from Start on that each name a frame file of
// one numbered sequence, plainly, as a shell pattern expands (walk00*.png),
// two or more: their files into Files, and where the list goes on after them
// into After (null at its end). False, Files empty, where fewer are there.
static bool TakeShellPattern(const char *Start, const CPlanOptions &Options, std::vector<std::string> &Files,
                             const char *&After) {
    Files.clear();
    for (const char *At = Start; Options.Lists && At && *At && *At != ';';) {
        const char *End = strchr(At, ';');
        const std::string Spec(At, End ? size_t(End - At) : strlen(At));
        const char *First = Files.empty() ? Spec.c_str() : Files[0].c_str();
        if (Spec.size() > MaxSpecLength || strchr("!?", Spec[0]) || Spec.find('=') != std::string::npos ||
            !FramesOfOneSequence(First, Spec.c_str()))
            break;
        Files.push_back(Spec);
        After = End ? End + 1 : nullptr;
        At = After;
    }
    if (Files.size() < 2) Files.clear();
    return !Files.empty();
}

// A source of exactly the frame files a shell pattern gave, in their order:
// one animation, named as their sequence. False where frame 0 does not open.
static bool ResolvePattern(const std::vector<std::string> &Files, const CPlanOptions &Options, CSheetPlan &Plan,
                           CPlannedSource &Planned, CSourceFailure &Failure) {
    Planned.Spec = Files.front() + " … " + Files.back();
    Planned.Sequence = OpenNamedFrames(Files, Options, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    Planned.Animation = Sequence.Animation;
    Planned.Selection = SelectionOf(OpenedSource(Sequence.Sequence));
    return true;
}

// Lists a cell for every frame of the range of Plan.Sources[Index], without a
// place yet, up to the first beyond the sequence; false past MaxPlacedCells.
static bool ListCells(CSheetPlan &Plan, size_t Index) {
    CPlannedSource &Planned = Plan.Sources[Index];
    const CSelection &Selection = Planned.Selection;
    const CSequence &Sequence = SequenceOf(Plan, Planned);
    Planned.FirstCell = Plan.Cells.size();
    for (int64_t Frame = Selection.FirstFrame; Frame <= Selection.LastFrame; ++Frame) {
        if (Plan.Cells.size() >= size_t(MaxPlacedCells)) {
            Planned.TooManyCells = true;
            break;
        }
        CPlacedCell Cell;
        Cell.Source = uint32_t(Index);
        Cell.Frame = int32_t(Frame);
        Cell.Slot = CellNumber(Selection, Frame);
        Cell.Beyond = IsBeyondSequence(Sequence, int(Frame));
        Plan.Cells.push_back(Cell);
        if (Cell.Beyond) break;
    }
    Planned.CellCount = Plan.Cells.size() - Planned.FirstCell;
    return !Planned.TooManyCells;
}

static void StopAt(const std::string &Spec, CSheetPlan &Plan) {
    Plan.Stops = true;
    Plan.StopEcho = Spec;
}

void ResolveSources(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan) {
    bool Listing = true;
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
        CPlannedSource Planned;
        std::vector<std::string> Files;
        const char *After = End ? End + 1 : nullptr;
        if (TakeShellPattern(Start, Options, Files, After)) {
            if (!ResolvePattern(Files, Options, Plan, Planned, Plan.Stop)) return StopAt(Planned.Spec, Plan);
        } else if (!ResolveSource(Spec, Options, Plan, Planned, Plan.Stop)) {
            return StopAt(Spec, Plan);
        }
        Plan.Sources.push_back(Planned);
        if (Listing) Listing = ListCells(Plan, Plan.Sources.size() - 1);
        else Plan.Sources.back().FirstCell = Plan.Cells.size();
        if (!After) return;
        Start = After;
    }
}
