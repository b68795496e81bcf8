#include "draw/SheetDraw.h"

#include "plan/CellOrder.h"
#include "std/Failure.h"
#include "std/Threads.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <string>

namespace {

typedef std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> CLowestFirst;

// The shared state of a draw. Threads take the lowest ready cell, so the
// sources finish about in order and their reports come out as they go; with
// one thread that is exactly the plan's order.
class CDrawJob {
public:
    CDrawJob(const CSheetPlan &Plan, size_t Cells, const std::vector<CPixelView> &Pages, const CDrawOptions &Options,
             const std::vector<CCellEdge> &Edges, std::vector<CFrameOutcome> &Outcomes)
        : Plan(Plan), Pages(Pages), Options(Options), Outcomes(Outcomes), Ready(Reserved(Cells)),
          Deferred(Reserved(Cells)), Waiting(Cells, 0), DependentStart(Cells + 1, 0), Dependents(Edges.size()),
          Remaining(Cells) {
        for (const CCellEdge &Edge : Edges) {
            ++Waiting[Edge.second];
            ++DependentStart[Edge.first + 1];
        }
        for (size_t Cell = 0; Cell < Cells; ++Cell) DependentStart[Cell + 1] += DependentStart[Cell];
        std::vector<size_t> Filled(DependentStart.begin(), DependentStart.end() - 1);
        for (const CCellEdge &Edge : Edges) Dependents[Filled[Edge.first]++] = Edge.second;
        for (size_t Source = 0; Source < Plan.Sources.size(); ++Source)
            SourceLeft.push_back(Plan.Sources[Source].CellCount);
        for (size_t Cell = 0; Cell < Cells; ++Cell)
            if (Waiting[Cell] == 0) Ready.push(uint32_t(Cell));
    }

    void Work() {
        try {
            CFrameScratch Scratch;
            std::unique_lock<std::mutex> Guard(Lock);
            while (!Stopping && Remaining != 0) {
                if (!TakeTurn(Guard, Scratch)) Changed.wait(Guard);
            }
        } catch (const std::bad_alloc &) {
            // Without memory for its scratch a thread leaves its share to the
            // others, as one that cannot start does; a cell it took is done.
        }
    }

    // Waits until every cell of Source is drawn, and tells what they learnt. The
    // calling thread draws cells too while it waits.
    void WaitForSource(size_t Source, CDrawnSource &Drawn) {
        std::unique_lock<std::mutex> Guard(Lock);
        while (SourceLeft[Source] != 0)
            if (!TakeTurn(Guard, CallerScratch)) Changed.wait(Guard);
        const CPlannedSource &Planned = Plan.Sources[Source];
        const size_t End = Planned.FirstCell + Planned.CellCount;
        for (size_t Cell = Planned.FirstCell; Cell < End; ++Cell) {
            // A run in order stops at the failing frame: nothing after it counts.
            if (Cell == FailedCell) {
                Drawn.Failure = FailedForMemory ? OutOfMemory(Plan.Cells[Cell]) : Failure;
                break;
            }
            NoteOddFrame(SequenceOf(Plan, Planned), Plan.Cells[Cell].Frame, Outcomes[Cell], Drawn);
        }
    }

    void Stop() {
        std::lock_guard<std::mutex> Guard(Lock);
        Stopping = true;
        Changed.notify_all();
    }

private:
    // Draws the lowest ready cell, or, once nothing else is being drawn, one whose
    // frame could not be opened for want of descriptors. False when there is
    // nothing to do now. Called with the lock held; released while drawing.
    bool TakeTurn(std::unique_lock<std::mutex> &Guard, CFrameScratch &Scratch) {
        uint32_t Cell;
        bool Retry = false;
        if (!Ready.empty()) {
            Cell = Ready.top();
            Ready.pop();
        } else if (!Deferred.empty() && Drawing == 0) {
            Cell = Deferred.top();
            Deferred.pop();
            Retry = true;
        } else {
            return false;
        }
        if (Cell > FailedCell) {
            Finish(Cell); // an in-order run never gets there
            return true;
        }
        ++Drawing;
        Guard.unlock();
        // Memory may run out on any thread, and the failure's texts take some
        // too: the frame fails for it, and its message is made when reported.
        bool Drawn = false, Memory = false;
        int Error = 0;
        CSourceFailure Why;
        try {
            Drawn = Draw(Cell, Scratch);
            Error = Drawn ? 0 : FailureError();
            if (!Drawn) Why = FrameFailure(Plan.Cells[Cell].Frame);
        } catch (const std::bad_alloc &) {
            Drawn = false;
            Memory = true;
        }
        Guard.lock();
        --Drawing;
        if (!Drawn && !Retry && (Memory || Error == EMFILE || Error == ENFILE)) {
            // Other threads hold descriptors and memory now; alone, the frame may open.
            Deferred.push(Cell);
        } else {
            if (!Drawn && Cell < FailedCell) {
                FailedCell = Cell;
                Failure = std::move(Why);
                FailedForMemory = Memory;
            }
            Finish(Cell);
        }
        // A deferred cell waits for the others to be idle, which this may be.
        if (!Deferred.empty() && Drawing == 0) Changed.notify_all();
        return true;
    }

    bool Draw(uint32_t Index, CFrameScratch &Scratch) {
        const CPlacedCell &Cell = Plan.Cells[Index];
        const CPlannedSource &Planned = Plan.Sources[Cell.Source];
        const CSequence &Sequence = SequenceOf(Plan, Planned);
        if (Cell.Beyond) return FailBeyondSequence(Sequence, Cell.Frame);
        const CPixelView Sheet = size_t(Cell.Page) < Pages.size() ? Pages[size_t(Cell.Page)] : CPixelView();
        if (Cell.AliasOf >= 0 && Sheet.Top) return DrawAlias(Cell, Sequence, Sheet, Scratch, Outcomes[Index]);
        return DrawFrame(Sequence, Cell.Frame, Cell.Placement, Sheet, Options, Scratch, Outcomes[Index]);
    }

    // A cell that shares the place of one with the same pixels is drawn apart
    // and held against what that one drew, so that a print that matched by
    // chance can never show the wrong frame.
    bool DrawAlias(const CPlacedCell &Cell, const CSequence &Sequence, const CPixelView &Sheet, CFrameScratch &Scratch,
                   CFrameOutcome &Outcome) {
        const CRect &Land = Cell.Placement.Land;
        const int Bytes = Sheet.BytesPerPixel;
        const size_t Pitch = size_t(Land.Width) * size_t(Bytes);
        char Name[FrameNameSize];
        GetSequenceFrameName(Sequence, Cell.Frame, Name);
        // Memory may run out on any thread: the frame fails, as one that cannot be read does.
        const std::unique_ptr<unsigned char[]> Pixels = AllocatePixels(Pitch * size_t(Land.Height));
        if (!Pixels) return Fail(Name, "out of memory for the frame's pixels");
        memset(Pixels.get(), 0, Pitch * size_t(Land.Height));
        const CPixelView Apart = TopDownView(Pixels.get(), Land.Width, Land.Height, int(Pitch), Bytes);
        CCellPlacement Placement = Cell.Placement;
        Placement.Left -= Land.X;
        Placement.Top -= Land.Y;
        Placement.Land = CRect{0, 0, Land.Width, Land.Height};
        Placement.Extrude = 0;
        if (!DrawFrame(Sequence, Cell.Frame, Placement, Apart, Options, Scratch, Outcome)) return false;
        Outcome.To.X += Land.X;
        Outcome.To.Y += Land.Y;
        for (int Row = 0; Row < Land.Height; ++Row)
            if (memcmp(Apart.Row(Row), Sheet.At(Land.X, Land.Y + Row), Pitch) != 0) {
                return Fail(Name, "its pixels differ from those of the frame whose place it was given; this is a "
                                  "fault of frameloom's, please report it");
            }
        return true;
    }

    // A frame that memory ran out for, as the report shows it.
    CSourceFailure OutOfMemory(const CPlacedCell &Cell) const {
        char Name[FrameNameSize];
        GetSequenceFrameName(SequenceOf(Plan, Plan.Sources[Cell.Source]), Cell.Frame, Name);
        CSourceFailure Failure;
        Failure.Failed = true;
        Failure.Message = "Error on frame " + std::to_string(Cell.Frame);
        Failure.Subject = Name;
        Failure.Reason = "out of memory";
        return Failure;
    }

    // The queues of ready and deferred cells, with room for every cell, so
    // that no push under the lock needs memory.
    static CLowestFirst Reserved(size_t Cells) {
        std::vector<uint32_t> Room;
        Room.reserve(Cells);
        return CLowestFirst(std::greater<uint32_t>(), std::move(Room));
    }

    // A failure as the report shows it: "Error on frame N" and the reason recorded.
    static CSourceFailure FrameFailure(int Frame) {
        CSourceFailure Failure;
        Failure.Failed = true;
        Failure.Message = "Error on frame " + std::to_string(Frame);
        Failure.Subject = FailureSubject();
        Failure.Reason = FailureReason();
        return Failure;
    }

    static void NoteOddFrame(const CSequence &Sequence, int Frame, const CFrameOutcome &Outcome, CDrawnSource &Drawn) {
        if (int64_t(Outcome.Width) == Sequence.FrameWidth && int64_t(Outcome.Height) == Sequence.FrameHeight) return;
        if (Drawn.OddFrames++ == 0) {
            Drawn.FirstOddFrame = Frame;
            Drawn.OddWidth = Outcome.Width;
            Drawn.OddHeight = Outcome.Height;
        }
    }

    // Wakes one thread for each cell that became ready, and every thread when a
    // source or the whole draw is done, which the reporting thread waits for.
    void Finish(uint32_t Cell) {
        for (size_t Edge = DependentStart[Cell]; Edge < DependentStart[Cell + 1]; ++Edge)
            if (--Waiting[Dependents[Edge]] == 0) {
                Ready.push(Dependents[Edge]);
                Changed.notify_one();
            }
        const bool SourceDone = --SourceLeft[Plan.Cells[Cell].Source] == 0;
        if (--Remaining == 0 || SourceDone) Changed.notify_all();
    }

    const CSheetPlan &Plan;
    const std::vector<CPixelView> Pages;
    const CDrawOptions Options;
    std::vector<CFrameOutcome> &Outcomes; // each written by the one thread that draws its cell
    CFrameScratch CallerScratch;
    std::mutex Lock;
    std::condition_variable Changed;
    CLowestFirst Ready, Deferred;
    std::vector<uint32_t> Waiting;
    std::vector<size_t> DependentStart;
    std::vector<uint32_t> Dependents;
    std::vector<size_t> SourceLeft;
    size_t Remaining;
    size_t Drawing = 0;
    // The lowest failing cell, where a run in order stops, and why it failed.
    uint32_t FailedCell = UINT32_MAX;
    CSourceFailure Failure;
    bool FailedForMemory = false; // its failure's texts are made when it is reported
    bool Stopping = false;
};

} // namespace

int ChooseDrawThreads(const CSheetPlan &Plan, const CThreadBudget &Budget) {
    double Pixels = 0;
    for (const CPlacedCell &Cell : Plan.Cells) {
        const CSequence &Sequence = SequenceOf(Plan, Plan.Sources[Cell.Source]);
        Pixels += double(Sequence.FrameWidth) * Sequence.FrameHeight;
    }
    return ThreadsFor(Budget, int64_t(Plan.Cells.size()), Pixels, true);
}

size_t DrawSheet(const CSheetPlan &Plan, size_t Sources, const std::vector<CPixelView> &Pages, int Threads,
                 const CDrawOptions &Options, CDrawReporter &Reporter, std::vector<CFrameOutcome> &Outcomes) {
    Sources = std::min(Sources, Plan.Sources.size());
    const size_t Cells = Sources == 0 ? 0 : Plan.Sources[Sources - 1].FirstCell + Plan.Sources[Sources - 1].CellCount;
    Outcomes.assign(Plan.Cells.size(), CFrameOutcome());
    // One thread takes the cells in order, which needs no edges.
    const std::vector<CCellEdge> Edges = Threads > 1 ? OrderCells(Plan, Cells) : std::vector<CCellEdge>();
    CDrawJob Job(Plan, Cells, Pages, Options, Edges, Outcomes);
    // The calling thread is one of the Threads: it draws while it waits to report.
    size_t Drawn = 0;
    RunWorkers(Threads, [&](int Worker) {
        if (Worker > 0) return Job.Work();
        // Where memory runs out for the report, the other threads stop too.
        try {
            for (; Drawn < Sources; ++Drawn) {
                CDrawnSource Source;
                Job.WaitForSource(Drawn, Source);
                Reporter.SourceDrawn(Drawn, Source);
                if (Source.Failure.Failed) break;
            }
        } catch (...) {
            Job.Stop();
            throw;
        }
        Job.Stop();
    });
    return Drawn;
}
