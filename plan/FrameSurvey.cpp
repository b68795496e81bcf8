#include "plan/FrameSurvey.h"

#include "image/PngReader.h"
#include "image/Resample.h"
#include "std/Failure.h"
#include "std/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Puts a frame of any size into a buffer of its own, top row first.
class CBufferTarget : public CPngTarget {
public:
    CBufferTarget(int Bytes, CByteBuffer &Buffer) : Bytes(Bytes), Buffer(Buffer) {}
    CPixelView Place(uint32_t Width, uint32_t Height) override {
        const size_t Pitch = size_t(Width) * size_t(Bytes);
        if (!Buffer.Reserve(Pitch * Height)) return CPixelView();
        Frame = TopDownView(Buffer.Data(), int(Width), int(Height), int(Pitch), Bytes);
        return Frame;
    }
    CPixelView Frame;

private:
    int Bytes;
    CByteBuffer &Buffer;
};

// Two 64-bit hashes of the same bytes, seeded and mixed apart: equal prints
// stand for equal pixels far beyond any chance of a collision.
struct CPrinter {
    uint64_t A = 0x9E3779B97F4A7C15ull, B = 0xC2B2AE3D27D4EB4Full;
    void AddWord(uint64_t Word) {
        A = (A ^ Word) * 0x100000001B3ull;
        A ^= A >> 32;
        B = (B + Word) * 0xFF51AFD7ED558CCDull;
        B = (B << 31 | B >> 33) ^ Word;
    }
    void Add(const unsigned char *Bytes, size_t Size) {
        size_t At = 0;
        for (; At + 8 <= Size; At += 8) {
            uint64_t Word;
            memcpy(&Word, Bytes + At, 8);
            AddWord(Word);
        }
        uint64_t Tail = Size - At; // the length too, so that trailing zeros count
        for (; At < Size; ++At) Tail = Tail << 8 | Bytes[At];
        AddWord(Tail);
    }
};

// The smallest rectangle of Area (inside Frame) whose alpha is not 0.
CRect OpaquePart(const CPixelView &Frame, const CRect &Area) {
    int Left = INT32_MAX, Right = -1, Top = INT32_MAX, Bottom = -1;
    for (int Y = Area.Y; Y < Area.Y + Area.Height; ++Y) {
        const unsigned char *Row = Frame.Row(Y);
        for (int X = Area.X; X < Area.X + Area.Width; ++X)
            if (Row[size_t(X) * 4 + 3] != 0) {
                Left = std::min(Left, X);
                Right = std::max(Right, X);
                Top = std::min(Top, Y);
                Bottom = Y;
            }
    }
    if (Right < 0) return CRect{};
    return CRect{Left, Top, Right - Left + 1, Bottom - Top + 1};
}

// The print of Take as the sheet shows it: each row at the sheet's depth,
// right to left mirrored, zeros where Take lies outside the frame.
void PrintTake(const CPixelView &Frame, const CRect &Take, bool Mirror, int SheetBytes, CFrameSurvey &Survey,
               std::vector<unsigned char> &Row) {
    CPrinter Printer;
    const size_t Bytes = size_t(SheetBytes);
    Row.assign(size_t(Take.Width) * Bytes, 0);
    const uint64_t Size = uint64_t(uint32_t(Take.Width)) << 32 | uint32_t(Take.Height);
    Printer.AddWord(Size);
    // The columns of Take that lie inside the frame.
    const int64_t First = std::max<int64_t>(0, -int64_t(Take.X));
    const int64_t Last = std::min<int64_t>(Take.Width, int64_t(Frame.Width) - Take.X);
    for (int64_t Y = Take.Y; Y < int64_t(Take.Y) + Take.Height; ++Y) {
        std::fill(Row.begin(), Row.end(), 0);
        if (Y >= 0 && Y < Frame.Height && First < Last) {
            ConvertPixels(Frame.At(int(Take.X + First), int(Y)), Frame.BytesPerPixel, &Row[size_t(First) * Bytes],
                          SheetBytes, size_t(Last - First), 255);
            if (Mirror)
                for (size_t Left = 0, Right = size_t(Take.Width) - 1; Left < Right; ++Left, --Right)
                    std::swap_ranges(&Row[Left * Bytes], &Row[Left * Bytes] + Bytes, &Row[Right * Bytes]);
        }
        Printer.Add(Row.data(), Row.size());
    }
    Survey.Print[0] = Printer.A;
    Survey.Print[1] = Printer.B;
}

// Reads one frame and tells what it shows.
void Survey(const CSheetPlan &Plan, const CSurveyItem &Item, const CSurveyOptions &Options, CPngScratch &Png,
            CByteBuffer &Buffer, CByteBuffer &Scaled, std::vector<unsigned char> &Row, CFrameSurvey &Survey) {
    const CPlannedSource &Planned = Plan.Sources[Item.Source];
    const CSelection &Selection = Planned.Selection;
    const CSequence &Sequence = SequenceOf(Plan, Planned);
    Survey = CFrameSurvey();
    char Name[FrameNameSize];
    GetSequenceFrameName(Sequence, Item.Frame, Name);
    const int Bytes = Sequence.BitsPerPixel / 8;
    if (!*Name || (Bytes != 1 && Bytes != 3 && Bytes != 4)) return;
    CBufferTarget Target(Bytes, Buffer);
    const CPngRequest Request{Bytes, true, 255, true};
    if (!DecodePngFile(Name, Request, Target, Png)) return;
    // Measured as the draw shows it: reduced first, where the run's scale is below 1.
    CPixelView Frame = Target.Frame;
    if (Options.Scale < 1 && !ScaleFrame(Target.Frame, Options.Scale, DefaultResampleFilter, Scaled, Frame, Name))
        return;
    Survey.Read = true;
    Survey.Width = uint32_t(Frame.Width);
    Survey.Height = uint32_t(Frame.Height);
    const CRect &Facet = Selection.Facet;
    const CRect Shown = IntersectRects(Facet, CRect{0, 0, Frame.Width, Frame.Height});
    const bool Alpha = Bytes == 4;
    Survey.Opaque = Alpha ? OpaquePart(Frame, Shown) : Shown;
    Survey.Blank = Alpha && Survey.Opaque.Width == 0;
    Survey.Take = Facet;
    if (Options.Trim && Alpha) Survey.Take = Survey.Blank ? BlankTake(Selection) : Survey.Opaque;
    if (Options.Print) PrintTake(Frame, Survey.Take, Selection.Flip, Options.SheetBits / 8, Survey, Row);
}

} // namespace

namespace {

// Surveys one item on a worker where memory allows; else leaves it unread, for
// the calling thread to read again alone.
void SurveyOne(const CSheetPlan &Plan, const CSurveyItem &Item, const CSurveyOptions &Options, CPngScratch &Png,
               CByteBuffer &Buffer, CByteBuffer &Scaled, std::vector<unsigned char> &Row, CFrameSurvey &Result) {
    try {
        Survey(Plan, Item, Options, Png, Buffer, Scaled, Row, Result);
    } catch (const std::bad_alloc &) {
        Result = CFrameSurvey();
    }
}

void SurveySome(const CSheetPlan &Plan, const std::vector<CSurveyItem> &Items, const CSurveyOptions &Options,
                std::atomic<size_t> &Next, std::vector<CFrameSurvey> &Surveys) {
    CPngScratch Png;
    CByteBuffer Buffer, Scaled;
    std::vector<unsigned char> Row;
    for (size_t Item; (Item = Next++) < Items.size();)
        SurveyOne(Plan, Items[Item], Options, Png, Buffer, Scaled, Row, Surveys[Item]);
}

} // namespace

int ChooseSurveyThreads(const CSheetPlan &Plan, size_t Frames, const CThreadBudget &Budget) {
    double Pixels = 0;
    for (const CPlannedSource &Planned : Plan.Sources)
        Pixels = std::max(Pixels, double(SequenceOf(Plan, Planned).FrameWidth) * SequenceOf(Plan, Planned).FrameHeight);
    return ThreadsFor(Budget, int64_t(Frames), Pixels * double(Frames), true);
}

void SurveyFrames(const CSheetPlan &Plan, const std::vector<CSurveyItem> &Items, const CSurveyOptions &Options,
                  std::vector<CFrameSurvey> &Surveys) {
    Surveys.assign(Items.size(), CFrameSurvey());
    std::atomic<size_t> Next{0};
    const int Threads = int(std::min<size_t>(size_t(std::max(1, Options.Threads)), Items.size()));
    RunWorkers(Threads, [&](int) { SurveySome(Plan, Items, Options, Next, Surveys); });
    CPngScratch Png;
    CByteBuffer Buffer, Scaled;
    std::vector<unsigned char> Row;
    for (size_t Item = 0; Item < Items.size(); ++Item)
        if (!Surveys[Item].Read) Survey(Plan, Items[Item], Options, Png, Buffer, Scaled, Row, Surveys[Item]);
}

// Whether a strip is trimmed to what its frames show: frames with alpha, and
// a facet to trim.
static bool TrimsStrip(const CSheetPlan &Plan, const CPlannedSource &Planned) {
    return SequenceOf(Plan, Planned).BitsPerPixel == 32 && !IsEmptyRect(Planned.Selection.Facet);
}

void SurveyPlan(CSheetPlan &Plan, const CPlanOptions &Options) {
    if (!Options.Pack && !Options.Trim) return;
    std::vector<CSurveyItem> Items;
    std::vector<size_t> Cells;
    for (size_t Cell = 0; Cell < Plan.Cells.size(); ++Cell) {
        const CPlacedCell &Placed = Plan.Cells[Cell];
        if (Placed.Beyond || (!Options.Pack && !TrimsStrip(Plan, Plan.Sources[Placed.Source]))) continue;
        Items.push_back(CSurveyItem{Placed.Source, Placed.Frame});
        Cells.push_back(Cell);
    }
    CSurveyOptions Survey;
    Survey.Trim = Options.Trim;
    Survey.Print = Options.Pack;
    Survey.SheetBits = SheetDepth(Plan, Options);
    Survey.Scale = Options.Scale;
    Survey.Threads = ChooseSurveyThreads(Plan, Items.size(), Options.Threads);
    std::vector<CFrameSurvey> Surveys;
    SurveyFrames(Plan, Items, Survey, Surveys);
    Plan.Surveys.assign(Plan.Cells.size(), CFrameSurvey());
    for (size_t Item = 0; Item < Items.size(); ++Item) Plan.Surveys[Cells[Item]] = Surveys[Item];
}
