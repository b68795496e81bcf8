#include "image/AlphaEdges.h"

#include "std/Failure.h"
#include "std/Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

static const char *const ModeNames[] = {"keep", "clear", "bleed", "premultiply"};

bool FindAlphaEdges(const char *Word, EAlphaEdges &Mode) {
    if (!Word) return false;
    for (size_t Index = 0; Index < sizeof ModeNames / sizeof ModeNames[0]; ++Index)
        if (strcmp(Word, ModeNames[Index]) == 0) {
            Mode = static_cast<EAlphaEdges>(Index);
            return true;
        }
    return false;
}

const char *AlphaEdgesName(EAlphaEdges Mode) { return ModeNames[static_cast<int>(Mode)]; }

static bool IsEmpty(const CRect &Rect) { return Rect.Width <= 0 || Rect.Height <= 0; }

// Whether the request can be carried out; an empty rectangle always can.
static bool CheckRect(const CPixelView &View, const CRect &Rect, const char *Subject) {
    if (View.BytesPerPixel != 1 && View.BytesPerPixel != 3 && View.BytesPerPixel != 4)
        return Fail(Subject, "cannot treat the alpha of pixels of %d bytes (1, 3 or 4 bytes)", View.BytesPerPixel);
    if (IsEmpty(Rect)) return true;
    const bool Inside = View.Top && Rect.X >= 0 && Rect.Y >= 0 && Rect.X <= View.Width - Rect.Width &&
                        Rect.Y <= View.Height - Rect.Height;
    if (!Inside)
        return Fail(Subject, "the rectangle %d,%d of %d x %d pixels lies outside the sheet of %d x %d", Rect.X, Rect.Y,
                    Rect.Width, Rect.Height, View.Width, View.Height);
    return true;
}

// Only 4-byte pixels carry alpha; the others are opaque and stay as they are.
static bool HasAlpha(const CPixelView &View) { return View.BytesPerPixel == 4; }

static void ClearRow(unsigned char *Pixel, int Width) {
    for (int X = 0; X < Width; ++X, Pixel += 4)
        if (Pixel[3] == 0) Pixel[0] = Pixel[1] = Pixel[2] = 0;
}

static void PremultiplyRow(unsigned char *Pixel, int Width) {
    for (int X = 0; X < Width; ++X, Pixel += 4)
        for (int Byte = 0; Byte < 3; ++Byte) Pixel[Byte] = PremultiplyByte(Pixel[Byte], Pixel[3]);
}

static void ClearRect(const CPixelView &View, const CRect &Rect) {
    for (int Y = 0; Y < Rect.Height; ++Y) ClearRow(View.At(Rect.X, Rect.Y + Y), Rect.Width);
}

bool ClearTransparent(const CPixelView &View, const CRect &Rect, const char *Subject) {
    if (!CheckRect(View, Rect, Subject)) return false;
    if (HasAlpha(View) && !IsEmpty(Rect)) ClearRect(View, Rect);
    return true;
}

bool PremultiplyAlpha(const CPixelView &View, const CRect &Rect, const char *Subject) {
    if (!CheckRect(View, Rect, Subject)) return false;
    if (!HasAlpha(View) || IsEmpty(Rect)) return true;
    for (int Y = 0; Y < Rect.Height; ++Y) PremultiplyRow(View.At(Rect.X, Rect.Y + Y), Rect.Width);
    return true;
}

// floor(Numerator / Denominator) for a positive denominator.
static int64_t FloorDivide(int64_t Numerator, int64_t Denominator) {
    const int64_t Quotient = Numerator / Denominator;
    return Quotient * Denominator > Numerator ? Quotient - 1 : Quotient;
}

namespace {

// The bleed of one rectangle. Near holds, for every pixel, the row of the
// nearest pixel with alpha above 0 in its column (-1 for none); the envelope of
// a row is the list of columns Owner whose nearest pixel is the nearest for the
// columns from Start on.
class CBleed {
public:
    CBleed(const CPixelView &Part, int32_t *Memory)
        : Part(Part), Width(Part.Width), Height(Part.Height), Near(Memory),
          Below(Memory + size_t(Width) * size_t(Height)), Owner(Below + Width), Start(Owner + Width) {}

    // False where no pixel has alpha above 0.
    bool FindColumnNearest() {
        bool Any = false;
        std::fill(Below, Below + Width, -1);
        for (int Y = 0; Y < Height; ++Y) {
            const unsigned char *Pixel = Part.Row(Y);
            int32_t *Row = NearRow(Y);
            const int32_t *Above = Y > 0 ? NearRow(Y - 1) : Below; // Below is all -1 here
            for (int X = 0; X < Width; ++X, Pixel += 4) {
                const bool Solid = Pixel[3] != 0;
                Row[X] = Solid ? Y : Above[X];
                Any = Any || Solid;
            }
        }
        // Upwards: the next such pixel below replaces the one above where it is
        // strictly nearer, so that of two at the same distance the upper stays.
        for (int Y = Height - 1; Y >= 0; --Y) {
            int32_t *Row = NearRow(Y);
            for (int X = 0; X < Width; ++X) {
                if (Row[X] == Y) Below[X] = Y;
                else if (Below[X] >= 0 && (Row[X] < 0 || Below[X] - Y < Y - Row[X])) Row[X] = Below[X];
            }
        }
        return Any;
    }

    void FillRow(int Y) {
        unsigned char *Pixels = Part.Row(Y);
        bool Transparent = false;
        for (int X = 0; X < Width && !Transparent; ++X) Transparent = Pixels[4 * size_t(X) + 3] == 0;
        if (!Transparent) return;
        const int Segments = BuildEnvelope(Y);
        const int32_t *Row = NearRow(Y);
        int Segment = 0;
        for (int X = 0; X < Width; ++X) {
            while (Segment + 1 < Segments && Start[Segment + 1] <= X) ++Segment;
            unsigned char *Pixel = Pixels + 4 * size_t(X);
            if (Pixel[3] != 0) continue;
            const unsigned char *From = Part.At(Owner[Segment], Row[Owner[Segment]]);
            memcpy(Pixel, From, 3);
        }
    }

private:
    int32_t *NearRow(int Y) const { return Near + size_t(Y) * size_t(Width); }

    // The squared distance from column X of row Y to the nearest pixel in column
    // Column, whose row Row holds.
    static int64_t Distance(int64_t X, int64_t Column, int64_t Y, int64_t Row) {
        return (X - Column) * (X - Column) + (Y - Row) * (Y - Row);
    }

    // The lower envelope of the parabolas of row Y's columns that hold a pixel
    // above alpha 0: Owner[k] is nearest from Start[k] up to Start[k + 1]. A
    // later column takes over only where it is strictly nearer, so ties go to
    // the leftmost. Returns the number of segments (at least 1, since some
    // column has such a pixel).
    int BuildEnvelope(int Y) {
        const int32_t *Row = NearRow(Y);
        int Top = -1;
        for (int U = 0; U < Width; ++U) {
            if (Row[U] < 0) continue;
            while (Top >= 0 && Distance(Start[Top], U, Y, Row[U]) <
                                   Distance(Start[Top], Owner[Top], Y, Row[Owner[Top]]))
                --Top;
            if (Top < 0) {
                Owner[0] = U;
                Start[0] = 0;
                Top = 0;
                continue;
            }
            // U is strictly nearer than Owner[Top] exactly from Taken on.
            const int64_t V = Owner[Top], GapU = Y - Row[U], GapV = Y - Row[V];
            const int64_t Taken = FloorDivide(int64_t(U) * U - V * V + GapU * GapU - GapV * GapV, 2 * (U - V)) + 1;
            if (Taken >= Width) continue;
            ++Top;
            Owner[Top] = U;
            Start[Top] = int32_t(Taken);
        }
        return Top + 1;
    }

    const CPixelView Part;
    const int Width, Height;
    int32_t *const Near, *const Below, *const Owner, *const Start;
};

} // namespace

bool BleedTransparent(const CPixelView &View, const CRect &Rect, CByteBuffer &Scratch, const char *Subject) {
    if (!CheckRect(View, Rect, Subject)) return false;
    if (!HasAlpha(View) || IsEmpty(Rect)) return true;
    const size_t Cells = size_t(Rect.Width) * size_t(Rect.Height) + 3 * size_t(Rect.Width);
    if (Cells > SIZE_MAX / sizeof(int32_t) || !Scratch.Reserve(Cells * sizeof(int32_t)))
        return Fail(Subject, "cannot bleed the colour of %d x %d pixels: out of memory", Rect.Width, Rect.Height);
    CBleed Bleed(View.Part(Rect), reinterpret_cast<int32_t *>(Scratch.Data()));
    if (!Bleed.FindColumnNearest()) {
        ClearRect(View, Rect);
        return true;
    }
    for (int Y = 0; Y < Rect.Height; ++Y) Bleed.FillRow(Y);
    return true;
}

namespace {

// The rectangles that overlap one another: which earlier rectangles each
// overlaps (Earlier[EarlierStart[i] .. EarlierStart[i + 1]]), and the sets they
// chain into, each a list of rectangles in the list's order.
struct COverlaps {
    std::vector<size_t> EarlierStart, Earlier;
    std::vector<std::vector<size_t>> Sets;
};

} // namespace

static bool Overlap(const CRect &A, const CRect &B) {
    return A.X < B.X + B.Width && B.X < A.X + A.Width && A.Y < B.Y + B.Height && B.Y < A.Y + A.Height;
}

static size_t Root(std::vector<size_t> &Parent, size_t Index) {
    while (Parent[Index] != Index) Index = Parent[Index] = Parent[Parent[Index]];
    return Index;
}

// A sweep from left to right: each rectangle is held against those still open
// at its left edge. Throws std::bad_alloc when memory runs out.
static void FindOverlaps(const std::vector<CRect> &Rects, COverlaps &Overlaps) {
    const size_t Count = Rects.size();
    std::vector<size_t> Order;
    for (size_t Index = 0; Index < Count; ++Index)
        if (!IsEmpty(Rects[Index])) Order.push_back(Index);
    std::sort(Order.begin(), Order.end(), [&Rects](size_t A, size_t B) {
        return Rects[A].X != Rects[B].X ? Rects[A].X < Rects[B].X : A < B;
    });
    std::vector<size_t> Parent(Count), Open;
    std::iota(Parent.begin(), Parent.end(), size_t(0));
    std::vector<std::pair<size_t, size_t>> Pairs; // (later, earlier)
    for (size_t Index : Order) {
        const CRect &Rect = Rects[Index];
        Open.erase(std::remove_if(Open.begin(), Open.end(),
                                  [&](size_t Other) { return Rects[Other].X + Rects[Other].Width <= Rect.X; }),
                   Open.end());
        for (size_t Other : Open) {
            if (!Overlap(Rect, Rects[Other])) continue;
            Pairs.push_back({std::max(Index, Other), std::min(Index, Other)});
            Parent[Root(Parent, Index)] = Root(Parent, Other);
        }
        Open.push_back(Index);
    }
    std::sort(Pairs.begin(), Pairs.end());
    Overlaps.EarlierStart.assign(Count + 1, 0);
    for (const auto &Pair : Pairs) ++Overlaps.EarlierStart[Pair.first + 1];
    std::partial_sum(Overlaps.EarlierStart.begin(), Overlaps.EarlierStart.end(), Overlaps.EarlierStart.begin());
    for (const auto &Pair : Pairs) Overlaps.Earlier.push_back(Pair.second);
    // Each set listed at its first rectangle, so sets come in the list's order.
    std::vector<size_t> SetOf(Count, SIZE_MAX);
    for (size_t Index = 0; Index < Count; ++Index) {
        if (IsEmpty(Rects[Index])) continue;
        size_t &Set = SetOf[Root(Parent, Index)];
        if (Set == SIZE_MAX) {
            Set = Overlaps.Sets.size();
            Overlaps.Sets.emplace_back();
        }
        Overlaps.Sets[Set].push_back(Index);
    }
}

namespace {

// One worker's share: whole sets, and the buffers it reuses between them.
class CAlphaWorker {
public:
    CAlphaWorker(const CPixelView &View, const std::vector<CRect> &Rects, const COverlaps &Overlaps, EAlphaEdges Mode,
                 std::pair<int, int> *Spans)
        : View(View), Rects(Rects), Overlaps(Overlaps), Mode(Mode), Spans(Spans) {}

    // False when memory runs out for a bleed.
    bool Treat(const std::vector<size_t> &Set) {
        for (size_t Index : Set) {
            const CRect &Rect = Rects[Index];
            if (Mode == EAlphaEdges::Clear) ClearRect(View, Rect);
            if (Mode == EAlphaEdges::Premultiply) PremultiplyOnce(Index);
            if (Mode == EAlphaEdges::Bleed && !BleedTransparent(View, Rect, Scratch, "")) return false;
        }
        return true;
    }

private:
    // Premultiplies the pixels of the rectangle that no earlier one covers, row
    // by row: the spans that earlier rectangles cover, in order, and the gaps
    // between them.
    void PremultiplyOnce(size_t Index) {
        const CRect &Rect = Rects[Index];
        const size_t First = Overlaps.EarlierStart[Index], End = Overlaps.EarlierStart[Index + 1];
        for (int Y = Rect.Y; Y < Rect.Y + Rect.Height; ++Y) {
            size_t Count = 0;
            for (size_t Edge = First; Edge < End; ++Edge) {
                const CRect &Other = Rects[Overlaps.Earlier[Edge]];
                if (Y >= Other.Y && Y < Other.Y + Other.Height)
                    Spans[Count++] = {std::max(Rect.X, Other.X), std::min(Rect.X + Rect.Width, Other.X + Other.Width)};
            }
            std::sort(Spans, Spans + Count);
            int X = Rect.X;
            for (size_t Span = 0; Span <= Count; ++Span) {
                const int GapEnd = Span < Count ? Spans[Span].first : Rect.X + Rect.Width;
                if (GapEnd > X) PremultiplyRow(View.At(X, Y), GapEnd - X);
                if (Span < Count) X = std::max(X, Spans[Span].second);
            }
        }
    }

    const CPixelView &View;
    const std::vector<CRect> &Rects;
    const COverlaps &Overlaps;
    const EAlphaEdges Mode;
    std::pair<int, int> *const Spans; // room for the most earlier rectangles any one overlaps
    CByteBuffer Scratch;
};

} // namespace

static size_t MostEarlier(const COverlaps &Overlaps) {
    size_t Most = 0;
    for (size_t Index = 0; Index + 1 < Overlaps.EarlierStart.size(); ++Index)
        Most = std::max(Most, Overlaps.EarlierStart[Index + 1] - Overlaps.EarlierStart[Index]);
    return Most;
}

bool ApplyAlphaEdges(const CPixelView &View, const std::vector<CRect> &Rects, EAlphaEdges Mode, int Threads,
                     const char *Subject) {
    for (const CRect &Rect : Rects)
        if (!CheckRect(View, Rect, Subject)) return false;
    if (Mode == EAlphaEdges::Keep || !HasAlpha(View)) return true;
    COverlaps Overlaps;
    std::vector<std::vector<std::pair<int, int>>> Spans;
    const int Workers = std::max(1, Threads);
    try {
        FindOverlaps(Rects, Overlaps);
        Spans.assign(size_t(std::min<size_t>(size_t(Workers), std::max<size_t>(1, Overlaps.Sets.size()))),
                     std::vector<std::pair<int, int>>(MostEarlier(Overlaps)));
    } catch (const std::bad_alloc &) {
        return Fail(Subject, "cannot treat the alpha of %zu rectangles: out of memory", Rects.size());
    }
    std::atomic<size_t> Next{0};
    std::atomic<bool> Failed{false};
    try {
        // The work's std::function may need memory of its own.
        RunWorkers(int(Spans.size()), [&](int Worker) {
            CAlphaWorker Treating(View, Rects, Overlaps, Mode, Spans[size_t(Worker)].data());
            for (size_t Set; !Failed && (Set = Next++) < Overlaps.Sets.size();)
                if (!Treating.Treat(Overlaps.Sets[Set])) Failed = true;
        });
    } catch (const std::bad_alloc &) {
        Failed = true;
    }
    // Failures are recorded per thread: the caller's thread records this one.
    if (Failed) return Fail(Subject, "cannot %s the alpha of the cells: out of memory", AlphaEdgesName(Mode));
    return true;
}
