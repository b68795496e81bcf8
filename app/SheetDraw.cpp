#include "app/SheetDraw.h"

#include "image/BitmapImage.h"
#include "std/Failure.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <queue>
#include <sched.h>
#include <string>
#include <thread>

namespace {

// One frame of one source: what a thread takes from the queue.
struct CCell {
    uint32_t Source;
    int32_t Frame;
};

// What drawing a cell learnt; written by the one thread that drew it.
struct CCellResult {
    bool Failed = false;
    CFrameOutcome Outcome;
};

// The cells of the plan in source order, each source's frames ascending.
struct CCellList {
    std::vector<CCell> Cells;
    std::vector<size_t> SourceStart; // index of each source's first cell, and the end
};

} // namespace

// Ranges may ask for billions of frames, which an in-order run ends at the first
// that fails; listing them for threads is not worth it.
enum : int64_t { MaxThreadedFrames = int64_t(1) << 18 };

// The frames a source's range asks for.
static int64_t RangeLength(const CFrameSource &Source) {
    return std::max<int64_t>(0, int64_t(Source.LastFrame) - Source.FirstFrame + 1);
}

static int64_t CountFrames(const CSheetPlan &Plan) {
    int64_t Frames = 0;
    for (const CPlannedSource &Planned : Plan.Sources) Frames += RangeLength(Planned.Source);
    return Frames;
}

static CCellList ListCells(const CSheetPlan &Plan) {
    CCellList List;
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        List.SourceStart.push_back(List.Cells.size());
        const CFrameSource &Source = Plan.Sources[Index].Source;
        // Frames are loaded in ascending order even when the strip runs reversed;
        // a 64-bit index keeps a range ending at INT_MAX from wrapping.
        for (int64_t Frame = Source.FirstFrame; Frame <= Source.LastFrame; ++Frame)
            List.Cells.push_back(CCell{uint32_t(Index), int32_t(Frame)});
    }
    List.SourceStart.push_back(List.Cells.size());
    return List;
}

// A failure as the report shows it: "Error on frame N" and the reason recorded.
static void RecordFrameFailure(int Frame, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Message = "Error on frame " + std::to_string(Frame);
    Failure.Subject = FailureSubject();
    Failure.Reason = FailureReason();
}

// Adds what a drawn frame learnt to its source's report.
static void AddOutcome(const CFrameSource &Source, int Frame, const CFrameOutcome &Outcome, bool KeepFrame,
                       CDrawnSource &Drawn) {
    if (Drawn.Files.empty() || !(Drawn.Files.back() == Outcome.File)) Drawn.Files.push_back(Outcome.File);
    if (KeepFrame) Drawn.Frames.push_back(Outcome);
    if (int64_t(Outcome.Width) == Source.FrameWidth && int64_t(Outcome.Height) == Source.FrameHeight) return;
    if (Drawn.OddFrames++ == 0) {
        Drawn.FirstOddFrame = Frame;
        Drawn.OddWidth = Outcome.Width;
        Drawn.OddHeight = Outcome.Height;
    }
}

// Draws one source's frames in ascending order, stopping at the first that fails.
static void DrawSourceInOrder(const CSheetPlan &Plan, size_t Index, const CPixelView &Sheet,
                              const CDrawOptions &Options, bool KeepFrames, CFrameScratch &Scratch,
                              CDrawnSource &Drawn) {
    const CPlannedSource &Planned = Plan.Sources[Index];
    const CSequenceRef Sequence = SequenceOf(Plan, Planned);
    for (int64_t Frame = Planned.Source.FirstFrame; Frame <= Planned.Source.LastFrame; ++Frame) {
        CFrameOutcome Outcome;
        if (!DrawFrame(Planned.Source, Sequence, int(Frame), Sheet, Options, Scratch, Outcome)) {
            RecordFrameFailure(int(Frame), Drawn.Failure);
            return;
        }
        AddOutcome(Planned.Source, int(Frame), Outcome, KeepFrames, Drawn);
    }
}

static size_t DrawInOrder(const CSheetPlan &Plan, const CPixelView &Sheet, const CDrawOptions &Options,
                          CDrawReporter &Reporter) {
    CFrameScratch Scratch;
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        CDrawnSource Drawn;
        DrawSourceInOrder(Plan, Index, Sheet, Options, Reporter.KeepsFrames(), Scratch, Drawn);
        Reporter.SourceDrawn(Index, Drawn);
        if (Drawn.Failure.Failed) return Index;
    }
    return Plan.Sources.size();
}

size_t DrawGrowingSheet(const CSheetPlan &Plan, CBitmapImage &Sheet, const CDrawOptions &Options,
                        CDrawReporter &Reporter) {
    CFrameScratch Scratch;
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        const CPlannedSource &Planned = Plan.Sources[Index];
        CDrawnSource Drawn;
        if (!Sheet.Ensure(Planned.Right, Planned.Bottom, Planned.Source.BitsPerPixel)) {
            const int Width = Sheet.GetPixels() ? std::max(Sheet.GetWidth(), Planned.Right) : Planned.Right;
            const int Height = Sheet.GetPixels() ? std::max(Sheet.GetHeight(), Planned.Bottom) : Planned.Bottom;
            FailBitmap(Planned.Spec,
                       "not enough memory for a sheet of " + std::to_string(Width) + " × " + std::to_string(Height) +
                           " pixels",
                       Drawn.Failure);
        } else {
            DrawSourceInOrder(Plan, Index, Sheet.GetView(), Options, Reporter.KeepsFrames(), Scratch, Drawn);
        }
        Reporter.SourceDrawn(Index, Drawn);
        if (Drawn.Failure.Failed) return Index;
    }
    return Plan.Sources.size();
}

// ---- Many threads ------------------------------------------------------------

namespace {

// The part of the sheet a cell may write, clipped to the sheet; empty when none.
struct CSpan2 {
    int64_t Left, Top, Right, Bottom;
    bool IsEmpty() const { return Left >= Right || Top >= Bottom; }
    bool Overlaps(const CSpan2 &Other) const {
        return Left < Other.Right && Other.Left < Right && Top < Other.Bottom && Other.Top < Bottom;
    }
};

} // namespace

static CSpan2 ClipToSheet(int64_t Left, int64_t Top, int64_t Width, int64_t Height, const CPixelView &Sheet) {
    return CSpan2{std::max<int64_t>(Left, 0), std::max<int64_t>(Top, 0), std::min<int64_t>(Left + Width, Sheet.Width),
                  std::min<int64_t>(Top + Height, Sheet.Height)};
}

static CSpan2 CellSpan(const CFrameSource &Source, int64_t Frame, const CPixelView &Sheet) {
    if (Source.FacetWidth <= 0 || Source.FacetHeight <= 0) return CSpan2{0, 0, 0, 0};
    const int64_t Left = CellLeft(Source, CellNumber(Source, Frame));
    return ClipToSheet(Left, Source.TargetY, Source.FacetWidth, Source.FacetHeight, Sheet);
}

static CSpan2 StripSpan(const CPlannedSource &Planned, const CPixelView &Sheet) {
    const CFrameSource &Source = Planned.Source;
    if (Source.FacetWidth <= 0 || Source.FacetHeight <= 0 || Source.FrameCount <= 0) return CSpan2{0, 0, 0, 0};
    return ClipToSheet(Source.TargetX, Source.TargetY, StripWidth(Source), Source.FacetHeight, Sheet);
}

static int64_t FloorDivide(int64_t Value, int64_t Divisor) {
    return Value >= 0 ? Value / Divisor : -((-Value + Divisor - 1) / Divisor);
}

// The order in which cells must be drawn: a cell waits for every cell of an
// earlier source that it overlaps. Edges run from the earlier cell to the later.
// False when there would be so many that drawing in order is the better way.
static bool FindOrder(const CSheetPlan &Plan, const CCellList &List, const CPixelView &Sheet,
                      std::vector<std::pair<uint32_t, uint32_t>> &Edges) {
    const size_t Limit = 16 * List.Cells.size() + (size_t(1) << 20);
    std::vector<CSpan2> Strips;
    for (const CPlannedSource &Planned : Plan.Sources) Strips.push_back(StripSpan(Planned, Sheet));
    for (size_t Later = 1; Later < Plan.Sources.size(); ++Later) {
        if (Strips[Later].IsEmpty()) continue;
        const CFrameSource &Source = Plan.Sources[Later].Source;
        for (size_t Earlier = 0; Earlier < Later; ++Earlier) {
            if (!Strips[Earlier].Overlaps(Strips[Later])) continue;
            const CFrameSource &Under = Plan.Sources[Earlier].Source;
            for (size_t Cell = List.SourceStart[Later]; Cell < List.SourceStart[Later + 1]; ++Cell) {
                const CSpan2 Span = CellSpan(Source, List.Cells[Cell].Frame, Sheet);
                if (Span.IsEmpty()) continue;
                // The cells of the earlier strip that reach into this one's columns.
                const int64_t Stride = int64_t(Under.FacetWidth) + Under.CellSpacing;
                const int64_t First =
                    std::max<int64_t>(0, FloorDivide(Span.Left - Under.TargetX - Under.FacetWidth + 1, Stride));
                const int64_t Last =
                    std::min<int64_t>(int64_t(Under.FrameCount) - 1, FloorDivide(Span.Right - 1 - Under.TargetX, Stride));
                for (int64_t Number = First; Number <= Last; ++Number) {
                    const int64_t Frame = FrameOfCell(Under, Number);
                    const size_t Prior = List.SourceStart[Earlier] + size_t(Frame - Under.FirstFrame);
                    if (!CellSpan(Under, Frame, Sheet).Overlaps(Span)) continue;
                    Edges.emplace_back(uint32_t(Prior), uint32_t(Cell));
                    if (Edges.size() > Limit) return false;
                }
            }
        }
    }
    return true;
}

namespace {

// The shared state of a threaded draw. Threads take the lowest ready cell, so
// the sources finish about in order and their reports come out as they go.
class CDrawJob {
public:
    CDrawJob(const CSheetPlan &Plan, const CCellList &List, const CPixelView &Sheet, const CDrawOptions &Options,
             const std::vector<std::pair<uint32_t, uint32_t>> &Edges)
        : Plan(Plan), List(List), Sheet(Sheet), Options(Options), Results(List.Cells.size()),
          Waiting(List.Cells.size(), 0), DependentStart(List.Cells.size() + 1, 0), Dependents(Edges.size()),
          SourceLeft(Plan.Sources.size()), Failures(Plan.Sources.size()), FailedFrames(Plan.Sources.size(), INT_MAX) {
        for (const auto &Edge : Edges) {
            ++Waiting[Edge.second];
            ++DependentStart[Edge.first + 1];
        }
        for (size_t Cell = 0; Cell < List.Cells.size(); ++Cell) DependentStart[Cell + 1] += DependentStart[Cell];
        std::vector<size_t> Filled(DependentStart.begin(), DependentStart.end() - 1);
        for (const auto &Edge : Edges) Dependents[Filled[Edge.first]++] = Edge.second;
        for (size_t Source = 0; Source < Plan.Sources.size(); ++Source)
            SourceLeft[Source] = List.SourceStart[Source + 1] - List.SourceStart[Source];
        for (size_t Cell = 0; Cell < List.Cells.size(); ++Cell)
            if (Waiting[Cell] == 0) Ready.push(uint32_t(Cell));
    }

    void Work() {
        CFrameScratch Scratch;
        std::unique_lock<std::mutex> Guard(Lock);
        for (;;) {
            Changed.wait(Guard, [this] { return Stopping || !Ready.empty() || Remaining == 0; });
            if (Stopping || Ready.empty()) return;
            DrawNext(Guard, Scratch);
        }
    }

    // Waits until every cell of Source is drawn, and tells what they learnt. The
    // calling thread draws cells too while it waits.
    void WaitForSource(size_t Source, bool KeepFrames, CDrawnSource &Drawn) {
        std::unique_lock<std::mutex> Guard(Lock);
        while (SourceLeft[Source] != 0) {
            if (!Ready.empty()) DrawNext(Guard, CallerScratch);
            else Changed.wait(Guard);
        }
        Drawn.Failure = Failures[Source];
        const CFrameSource &Planned = Plan.Sources[Source].Source;
        for (size_t Cell = List.SourceStart[Source]; Cell < List.SourceStart[Source + 1]; ++Cell) {
            // An in-order run stops at the failing frame: nothing after it counts.
            if (List.Cells[Cell].Frame >= FailedFrames[Source]) break;
            AddOutcome(Planned, List.Cells[Cell].Frame, Results[Cell].Outcome, KeepFrames, Drawn);
        }
    }

    void Stop() {
        std::lock_guard<std::mutex> Guard(Lock);
        Stopping = true;
        Changed.notify_all();
    }

private:
    // Takes the lowest ready cell and draws it, the lock released meanwhile.
    void DrawNext(std::unique_lock<std::mutex> &Guard, CFrameScratch &Scratch) {
        const uint32_t Cell = Ready.top();
        Ready.pop();
        if (!BeyondTheFirstFailure(Cell)) {
            Guard.unlock();
            Draw(Cell, Scratch);
            Guard.lock();
        }
        Finish(Cell);
    }

    void Draw(uint32_t Cell, CFrameScratch &Scratch) {
        const CCell &Which = List.Cells[Cell];
        const CPlannedSource &Planned = Plan.Sources[Which.Source];
        CCellResult &Result = Results[Cell];
        Result.Failed = !DrawFrame(Planned.Source, SequenceOf(Plan, Planned), Which.Frame, Sheet, Options, Scratch,
                                   Result.Outcome);
        if (!Result.Failed) return;
        // The lowest failing frame of a source is the one an in-order run meets.
        std::lock_guard<std::mutex> Guard(Lock);
        if (Which.Frame >= FailedFrames[Which.Source]) return;
        FailedFrames[Which.Source] = Which.Frame;
        RecordFrameFailure(Which.Frame, Failures[Which.Source]);
        FirstFailedSource = std::min<size_t>(FirstFailedSource, Which.Source);
    }

    // A cell after a failed frame of its source, or of a later source, can never
    // show: an in-order run stops at that frame. Called with the lock held.
    bool BeyondTheFirstFailure(uint32_t Cell) const {
        const CCell &Which = List.Cells[Cell];
        if (Which.Source > FirstFailedSource) return true;
        return Which.Frame > FailedFrames[Which.Source];
    }

    // Wakes one thread for each cell that became ready, and every thread when a
    // source or the whole draw is done, which the reporting thread waits for.
    void Finish(uint32_t Cell) {
        for (size_t Edge = DependentStart[Cell]; Edge < DependentStart[Cell + 1]; ++Edge)
            if (--Waiting[Dependents[Edge]] == 0) {
                Ready.push(Dependents[Edge]);
                Changed.notify_one();
            }
        const bool SourceDone = --SourceLeft[List.Cells[Cell].Source] == 0;
        if (--Remaining == 0 || SourceDone) Changed.notify_all();
    }

    const CSheetPlan &Plan;
    const CCellList &List;
    const CPixelView Sheet;
    const CDrawOptions Options;
    std::vector<CCellResult> Results;
    CFrameScratch CallerScratch;
    std::mutex Lock;
    std::condition_variable Changed;
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> Ready;
    std::vector<uint32_t> Waiting;
    std::vector<size_t> DependentStart;
    std::vector<uint32_t> Dependents;
    std::vector<size_t> SourceLeft;
    std::vector<CSourceFailure> Failures;
    std::vector<int> FailedFrames; // the lowest failing frame of each source, INT_MAX for none
    size_t FirstFailedSource = SIZE_MAX;
    size_t Remaining = List.Cells.size();
    bool Stopping = false;
};

} // namespace

size_t DrawSheet(const CSheetPlan &Plan, const CPixelView &Sheet, int Threads, const CDrawOptions &Options,
                 CDrawReporter &Reporter) {
    if (Threads <= 1 || CountFrames(Plan) > MaxThreadedFrames) return DrawInOrder(Plan, Sheet, Options, Reporter);
    const CCellList List = ListCells(Plan);
    std::vector<std::pair<uint32_t, uint32_t>> Edges;
    if (List.Cells.size() >= UINT32_MAX || !FindOrder(Plan, List, Sheet, Edges))
        return DrawInOrder(Plan, Sheet, Options, Reporter);
    CDrawJob Job(Plan, List, Sheet, Options, Edges);
    // The calling thread is one of the Threads: it draws while it waits to report.
    std::vector<std::thread> Workers;
    for (int Thread = 1; Thread < Threads; ++Thread) Workers.emplace_back(&CDrawJob::Work, &Job);
    size_t Drawn = 0;
    for (; Drawn < Plan.Sources.size(); ++Drawn) {
        CDrawnSource Source;
        Job.WaitForSource(Drawn, Reporter.KeepsFrames(), Source);
        Reporter.SourceDrawn(Drawn, Source);
        if (Source.Failure.Failed) break;
    }
    Job.Stop();
    for (std::thread &Worker : Workers) Worker.join();
    return Drawn;
}

// How many processors the process may run on: taskset and cgroups narrow it.
static int UsableProcessors() {
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
    return std::max(1, CPU_COUNT(&Set));
}

int ChooseThreadCount(const CSheetPlan &Plan) {
    const int64_t Frames = CountFrames(Plan);
    double Pixels = 0;
    for (const CPlannedSource &Planned : Plan.Sources)
        Pixels += double(RangeLength(Planned.Source)) * Planned.Source.FrameWidth * Planned.Source.FrameHeight;
    int64_t Threads = UsableProcessors();
    const char *Asked = getenv("FRAMELOOM_THREADS");
    char *End = nullptr;
    const long Number = Asked ? strtol(Asked, &End, 10) : 0;
    if (Asked && *Asked && !*End && Number > 0) Threads = std::min<long>(Number, 1024);
    // Starting a thread, and ending it, costs about what decoding a hundred
    // thousand pixels does (most of it in the kernel, more so in a virtual
    // machine): each thread is given at least that much.
    else Threads = std::min<int64_t>(Threads, int64_t(std::max(1.0, std::min(1024.0, Pixels / 131072))));
    return int(std::max<int64_t>(1, std::min(Threads, Frames)));
}
