#include "plan/SourceResolve.h"

#include "plan/SequenceOpen.h"
#include "plan/SourceSpec.h"
#include "std/Format.h"

#include <cstdlib>
#include <cstring>

// A frame rate of 1 to 240 frames a second, in decimal digits alone.
static bool ReadFrameRate(const char *Text, int &Fps) {
    if (!*Text || strlen(Text) > 3 || strspn(Text, "0123456789") != strlen(Text)) return false;
    Fps = atoi(Text);
    return Fps >= 1 && Fps <= 240;
}

static bool FailOpen(const CPlannedSequence &Sequence, CSourceFailure &Failure) {
    Failure.Failed = true;
    if (Sequence.Notes.FileCheckFailed) Failure.Message = "File check failure: " + Sequence.Sequence.BaseName;
    Failure.Subject = Sequence.Subject;
    Failure.Reason = Sequence.Reason;
    return false;
}

// The parameters of a spec without those that name the animation (name=NAME)
// and its frame rate (fps=N), which a line with options reads itself: the
// frame parameters are read as they always were. The last of each kind counts;
// an fps= that is no rate of 1 to 240 stays among the frame parameters, whose
// reading then reports it.
static std::string TakeNamedParameters(const char *Parameters, std::string &Named, CPlannedSource &Planned) {
    std::string Rest;
    for (const char *Start = Parameters;;) {
        const char *End = strchr(Start, '&');
        const std::string Parameter(Start, End ? size_t(End - Start) : strlen(Start));
        // Up to an empty parameter, where reading stops anyway.
        if (Parameter.empty()) return Rest + (End ? "&" + std::string(Start) : std::string());
        int Fps = 0;
        if (Parameter.compare(0, 5, "name=") == 0) {
            Named = Parameter.substr(5);
        } else if (Parameter.compare(0, 4, "fps=") == 0 && ReadFrameRate(Parameter.c_str() + 4, Fps)) {
            Planned.Fps = Fps;
            Planned.FpsGiven = true;
        } else {
            Rest += (Rest.empty() ? "" : "&") + Parameter;
        }
        if (!End) return Rest;
        Start = End + 1;
    }
}

// Applies a spec's parameters to its source, noting which target coordinates
// it gives and what it does not read as written.
static void ApplyParameters(const char *Parameters, const CPlanOptions &Options, CFrameSource &Source,
                            CPlannedSource &Planned) {
    std::string Named;
    const std::string Frames = Options.Lists ? TakeNamedParameters(Parameters, Named, Planned) : std::string(Parameters);
    if (!Named.empty()) Planned.Animation = Named;
    char Unread[MaxSpecLength + 1] = "";
    CTargetWritten Target;
    ApplySourceParameters(Frames.c_str(), Source, Unread, &Target);
    Planned.TargetXGiven = Target.X;
    Planned.TargetYGiven = Target.Y;
    Planned.Unread = Unread;
}

// Opens (or finds) a spec's sequences and applies its parameters to each: one
// source for each sequence its name names. False when a sequence does not
// open; Failure says why, and the sources before it stay.
static bool ResolveSpec(const std::string &Spec, const CPlanOptions &Options, CSheetPlan &Plan,
                        std::vector<CPlannedSource> &Sources, CSourceFailure &Failure) {
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    const std::vector<size_t> Sequences = OpenSequences(FileName, Options, Plan);
    for (const size_t Index : Sequences) {
        const CPlannedSequence &Sequence = Plan.Sequences[Index];
        if (!Sequence.Opened) return FailOpen(Sequence, Failure);
        CPlannedSource Planned;
        Planned.Spec = Spec;
        Planned.Sequence = Index;
        Planned.Echoes = Sources.empty();
        Planned.Animation = Sequence.Animation;
        // The spec's parameters change the record of the opened sequence, as
        // they always did; the plan keeps what they select.
        CFrameSource Source = OpenedSource(Sequence.Sequence);
        Source.Reverse = Reverse;
        Source.Flip = Flip;
        if (Parameters) ApplyParameters(Parameters, Options, Source, Planned);
        // One name for several animations would make them one.
        if (Sequences.size() > 1 && Planned.Animation != Sequence.Animation) {
            Planned.Animation = Sequence.Animation;
            Planned.NameIgnored = true;
        }
        Planned.Selection = SelectionOf(Source);
        Sources.push_back(Planned);
    }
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

// A source of exactly the frame files a shell pattern gave, in their order,
// echoed as Spec: one animation, named as their sequence. False where frame 0
// does not open.
static bool ResolvePattern(const std::vector<std::string> &Files, const std::string &Spec, const CPlanOptions &Options,
                           CSheetPlan &Plan, std::vector<CPlannedSource> &Sources, CSourceFailure &Failure) {
    CPlannedSource Planned;
    Planned.Spec = Spec;
    Planned.Sequence = OpenNamedFrames(Files, Options, Plan);
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (!Sequence.Opened) return FailOpen(Sequence, Failure);
    Planned.Animation = Sequence.Animation;
    Planned.Selection = SelectionOf(OpenedSource(Sequence.Sequence));
    Sources.push_back(Planned);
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
        std::vector<std::string> Files;
        const char *After = End ? End + 1 : nullptr;
        const bool Pattern = TakeShellPattern(Start, Options, Files, After);
        const std::string Echo = Pattern ? Files.front() + " … " + Files.back() : Spec;
        std::vector<CPlannedSource> Resolved;
        const bool Opened = Pattern ? ResolvePattern(Files, Echo, Options, Plan, Resolved, Plan.Stop)
                                    : ResolveSpec(Spec, Options, Plan, Resolved, Plan.Stop);
        for (const CPlannedSource &Planned : Resolved) {
            Plan.Sources.push_back(Planned);
            if (Listing) Listing = ListCells(Plan, Plan.Sources.size() - 1);
            else Plan.Sources.back().FirstCell = Plan.Cells.size();
        }
        if (!Opened) {
            // Where a folder's later animation fails, its spec was echoed with the first.
            StopAt(Resolved.empty() ? Echo : std::string(), Plan);
            return;
        }
        if (!After) return;
        Start = After;
    }
}
