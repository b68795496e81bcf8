#include "app/Packer.h"

#include "std/Failure.h"
#include "std/Threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

// Half-open: [X, Right) x [Y, Bottom).
struct CRect {
    int X = 0, Y = 0, Right = 0, Bottom = 0;
};

bool Contains(const CRect &Outer, const CRect &Inner) {
    return Outer.X <= Inner.X && Outer.Y <= Inner.Y && Outer.Right >= Inner.Right && Outer.Bottom >= Inner.Bottom;
}

// Where a box goes among the free rectangles that hold it: MaxRects rules (the
// free rectangles overlap, every maximal one kept), then guillotine rules (the
// free rectangles are disjoint, each placement cutting its own in two).
enum EFit { ShortSideFit, AreaFit, BottomLeftFit, ContactFit, FitCount,
            GuillotineShortSide = FitCount, GuillotineArea, GuillotineBottomLeft, AllFitCount };
// How a guillotine bin cuts what a box leaves of its free rectangle: along the
// shorter or the longer side of what is left, so as to keep the larger or the
// smaller piece whole, or across where the rectangle is taller than wide.
enum ECut { ShorterLeftoverCut, LongerLeftoverCut, LargerPieceCut, SmallerPieceCut, ShorterAxisCut, CutCount };
// The order in which boxes are offered; larger first in every one.
enum EOrder { AreaOrder, LongSideOrder, PerimeterOrder, HeightOrder, WidthOrder, ShortSideOrder, DifferenceOrder,
              OrderCount };

// Placed rectangles' edges on each line, for the contact rule: intervals along a
// line never overlap, since the rectangles do not, so they stay sorted by start.
// Lines are found by their coordinate through open addressing: the standard
// map's division and list walk took a fifth of the whole search's time.
class CEdges {
public:
    void Clear() {
        Slots.assign(64, -1);
        Keys.assign(64, 0);
        Lines.clear();
    }

    void Add(int Line, int Begin, int End) {
        size_t Slot = Find(Line);
        if (Slots[Slot] < 0) {
            if (2 * (Lines.size() + 1) > Slots.size()) {
                Grow();
                Slot = Find(Line);
            }
            Slots[Slot] = int(Lines.size());
            Keys[Slot] = Line;
            Lines.emplace_back();
        }
        std::vector<std::pair<int, int>> &Spans = Lines[size_t(Slots[Slot])];
        Spans.insert(std::upper_bound(Spans.begin(), Spans.end(), std::make_pair(Begin, End)), {Begin, End});
    }

    // How much of [Begin, End) on Line the intervals cover.
    int Covered(int Line, int Begin, int End) const {
        const int Index = Slots[Find(Line)];
        if (Index < 0) return 0;
        const std::vector<std::pair<int, int>> &Spans = Lines[size_t(Index)];
        // The first interval ending after Begin; the ends rise with the starts.
        auto Span = std::lower_bound(Spans.begin(), Spans.end(), Begin,
                                     [](const std::pair<int, int> &Interval, int At) { return Interval.second <= At; });
        int Length = 0;
        for (; Span != Spans.end() && Span->first < End; ++Span)
            Length += std::min(End, Span->second) - std::max(Begin, Span->first);
        return Length;
    }

private:
    // The slot that holds Line, or the free one where it would go.
    size_t Find(int Line) const {
        const size_t Mask = Slots.size() - 1;
        size_t Slot = (uint32_t(Line) * 2654435761u) & Mask;
        while (Slots[Slot] >= 0 && Keys[Slot] != Line) Slot = (Slot + 1) & Mask;
        return Slot;
    }

    void Grow() {
        const std::vector<int> OldSlots = std::move(Slots), OldKeys = std::move(Keys);
        Slots.assign(OldSlots.size() * 2, -1);
        Keys.assign(OldKeys.size() * 2, 0);
        for (size_t Slot = 0; Slot < OldSlots.size(); ++Slot)
            if (OldSlots[Slot] >= 0) {
                const size_t To = Find(OldKeys[Slot]);
                Slots[To] = OldSlots[Slot];
                Keys[To] = OldKeys[Slot];
            }
    }

    std::vector<int> Slots, Keys; // per slot: the line's index in Lines (-1 for none), its coordinate
    std::vector<std::vector<std::pair<int, int>>> Lines;
};

// No box still to come is narrower, lower or smaller than this.
struct CSmallest {
    int Width = 0, Height = 0;
    int64_t Area = 0;
};

// One page under MaxRects (Jylänki, "A Thousand Ways to Pack the Bin"): the free
// space is kept as every maximal free rectangle, overlapping one another.
class CBin {
public:
    void Reset(int Width, int Height, EFit Fit) {
        this->Width = Width;
        this->Height = Height;
        this->Fit = Fit;
        Free.assign(1, CRect{0, 0, Width, Height});
        Pruned = CSmallest();
        Fresh.clear();
        Right = Bottom = 0;
        if (Fit == ContactFit) {
            for (CEdges *Edges : {&Tops, &Bottoms, &Lefts, &Rights}) Edges->Clear();
        }
    }

    // Places a Width x Height box where the rule likes it best; false when no
    // free rectangle holds it. Smallest is no larger than any box still to come,
    // this one included: free rectangles that cannot hold it are forgotten.
    bool Insert(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CRect &Placed) {
        if (!Find(BoxWidth, BoxHeight, Smallest, Placed)) return false;
        Occupy(Placed);
        return true;
    }

    // Takes Used, which must lie in free space, as placed.
    void Occupy(const CRect &Used) {
        Split(Used);
        Prune();
        Right = std::max(Right, Used.Right);
        Bottom = std::max(Bottom, Used.Bottom);
        if (Fit == ContactFit) {
            Tops.Add(Used.Y, Used.X, Used.Right);
            Bottoms.Add(Used.Bottom, Used.X, Used.Right);
            Lefts.Add(Used.X, Used.Y, Used.Bottom);
            Rights.Add(Used.Right, Used.Y, Used.Bottom);
        }
    }

    int Width = 0, Height = 0;
    int Right = 0, Bottom = 0; // how far the placed boxes reach

private:
    // Lower is better; ties go to the free rectangle found first.
    struct CScore {
        int64_t First, Second;
        bool operator<(const CScore &Other) const {
            return First != Other.First ? First < Other.First : Second < Other.Second;
        }
    };

    CScore Score(const CRect &Space, int BoxWidth, int BoxHeight) const {
        const int64_t LeftoverX = Space.Right - Space.X - BoxWidth, LeftoverY = Space.Bottom - Space.Y - BoxHeight;
        switch (Fit) {
        case ShortSideFit: return {std::min(LeftoverX, LeftoverY), std::max(LeftoverX, LeftoverY)};
        case AreaFit:
            return {int64_t(Space.Right - Space.X) * (Space.Bottom - Space.Y) - int64_t(BoxWidth) * BoxHeight,
                    std::min(LeftoverX, LeftoverY)};
        case BottomLeftFit: return {int64_t(Space.Y) + BoxHeight, Space.X};
        default: return {-int64_t(Contact(Space.X, Space.Y, BoxWidth, BoxHeight)), int64_t(Space.Y) << 32 | Space.X};
        }
    }

    // The length of the box's outline that touches the bin's sides or placed boxes.
    int Contact(int X, int Y, int BoxWidth, int BoxHeight) const {
        const int Across = X + BoxWidth, Down = Y + BoxHeight;
        return (Y == 0 ? BoxWidth : Bottoms.Covered(Y, X, Across)) +
               (Down == Height ? BoxWidth : Tops.Covered(Down, X, Across)) +
               (X == 0 ? BoxHeight : Rights.Covered(X, Y, Down)) +
               (Across == Width ? BoxHeight : Lefts.Covered(Across, Y, Down));
    }

    static bool TooSmall(const CRect &Space, const CSmallest &Smallest) {
        const int SpaceWidth = Space.Right - Space.X, SpaceHeight = Space.Bottom - Space.Y;
        return (SpaceWidth < Smallest.Width) | (SpaceHeight < Smallest.Height) |
               (int64_t(SpaceWidth) * SpaceHeight < Smallest.Area);
    }

    // Free rectangles that cannot hold Smallest go first, once it has grown
    // (the pieces of later splits are measured as they come, in Prune); then
    // the best place.
    bool Find(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CRect &Best) {
        if (Smallest.Width > Pruned.Width || Smallest.Height > Pruned.Height || Smallest.Area > Pruned.Area) {
            Pruned = {std::max(Smallest.Width, Pruned.Width), std::max(Smallest.Height, Pruned.Height),
                      std::max(Smallest.Area, Pruned.Area)};
            for (size_t Index = 0; Index < Free.size();) {
                if (TooSmall(Free[Index], Pruned)) {
                    Free[Index] = Free.back();
                    Free.pop_back();
                } else {
                    ++Index;
                }
            }
        }
        return Fit == BottomLeftFit ? FindBottomLeft(BoxWidth, BoxHeight, Best) : FindBest(BoxWidth, BoxHeight, Best);
    }

    // The topmost, then leftmost corner of a free rectangle that holds the box.
    // Whether one holds it is unpredictable, so it is worked into the key
    // instead of branched on: this loop runs for every box of most trials.
    bool FindBottomLeft(int BoxWidth, int BoxHeight, CRect &Best) const {
        int64_t BestKey = INT64_MAX;
        for (const CRect &Space : Free) {
            const bool Holds = (Space.Right - Space.X >= BoxWidth) & (Space.Bottom - Space.Y >= BoxHeight);
            const int64_t Key = Holds ? int64_t(Space.Y) << 32 | Space.X : INT64_MAX;
            BestKey = std::min(BestKey, Key);
        }
        if (BestKey == INT64_MAX) return false;
        const int X = int(BestKey & 0xFFFFFFFF), Y = int(BestKey >> 32);
        Best = {X, Y, X + BoxWidth, Y + BoxHeight};
        return true;
    }

    bool FindBest(int BoxWidth, int BoxHeight, CRect &Best) const {
        bool Found = false;
        CScore BestScore{0, 0};
        for (const CRect &Space : Free) {
            if ((Space.Right - Space.X < BoxWidth) | (Space.Bottom - Space.Y < BoxHeight)) continue;
            const CScore Candidate = Score(Space, BoxWidth, BoxHeight);
            if (Found && !(Candidate < BestScore)) continue;
            Found = true;
            BestScore = Candidate;
            Best = {Space.X, Space.Y, Space.X + BoxWidth, Space.Y + BoxHeight};
        }
        return Found;
    }

    // Every free rectangle that Used overlaps gives way to the up to four maximal
    // ones around Used within it. A piece lies against one of Used's sides, so a
    // free rectangle that Used leaves alone can only hold it if one of its sides
    // lies on the line of that side of Used: those are kept as Neighbours.
    void Split(const CRect &Used) {
        Neighbours.clear();
        Overlapped.clear();
        // This pass runs over every free rectangle for every box placed, so it
        // only reads, into locals, and tests bitwise: cheaper than the branches
        // that short-circuit tests mispredict.
        const int Left = Used.X, Top = Used.Y, Right = Used.Right, Bottom = Used.Bottom;
        const CRect *const Spaces = Free.data();
        const size_t Count = Free.size();
        for (size_t Index = 0; Index < Count; ++Index) {
            const CRect &Space = Spaces[Index];
            const bool Overlaps =
                (Space.X < Right) & (Left < Space.Right) & (Space.Y < Bottom) & (Top < Space.Bottom);
            const bool Touches =
                (Space.Bottom == Top) | (Space.Y == Bottom) | (Space.Right == Left) | (Space.X == Right);
            if (Overlaps) Overlapped.push_back(Index);
            else if (Touches) Neighbours.push_back(Space);
        }
        for (const size_t Index : Overlapped) {
            const CRect Space = Free[Index];
            // The four pieces of one rectangle never hold one another, so each is
            // compared only with the pieces of earlier rectangles.
            const size_t Earlier = Fresh.size();
            if (Top > Space.Y) AddFresh({Space.X, Space.Y, Space.Right, Top}, Earlier);
            if (Bottom < Space.Bottom) AddFresh({Space.X, Bottom, Space.Right, Space.Bottom}, Earlier);
            if (Left > Space.X) AddFresh({Space.X, Space.Y, Left, Space.Bottom}, Earlier);
            if (Right < Space.Right) AddFresh({Right, Space.Y, Space.Right, Space.Bottom}, Earlier);
        }
        // From the last, so that the indices still to come stay where they were.
        for (size_t Index = Overlapped.size(); Index-- > 0;) {
            Free[Overlapped[Index]] = Free.back();
            Free.pop_back();
        }
    }

    void AddFresh(const CRect &Piece, size_t Earlier) {
        for (size_t Index = 0; Index < Earlier && Index < Fresh.size();) {
            if (Contains(Fresh[Index], Piece)) return;
            if (Contains(Piece, Fresh[Index])) {
                Fresh.erase(Fresh.begin() + Index);
                --Earlier;
            } else {
                ++Index;
            }
        }
        Fresh.push_back(Piece);
    }

    // A piece that an untouched free rectangle holds is no maximal one. An
    // untouched rectangle never lies in a piece: that lies in a rectangle which
    // was split, and free rectangles never hold one another.
    void Prune() {
        for (const CRect &Piece : Fresh) {
            bool Held = TooSmall(Piece, Pruned);
            for (const CRect &Space : Neighbours) Held = Held || Contains(Space, Piece);
            if (!Held) Free.push_back(Piece);
        }
        Fresh.clear();
    }

    EFit Fit = ShortSideFit;
    CSmallest Pruned; // the free rectangles hold one of this size at least
    std::vector<CRect> Free, Fresh, Neighbours;
    std::vector<size_t> Overlapped; // of Free, while a box is placed
    CEdges Tops, Bottoms, Lefts, Rights; // of the placed boxes, for ContactFit
};

// One page cut guillotine-wise (Jylänki, ibid.): the free space is disjoint
// rectangles; a box takes the top-left corner of the one the rule likes best,
// and what it leaves of that rectangle is cut in two. A new piece that shares a
// whole side with a free rectangle merges with it, so that the cuts of boxes
// placed side by side do not splinter the space.
class CGuillotineBin {
public:
    void Reset(int Width, int Height, EFit Fit, ECut Cut) {
        this->Fit = Fit;
        this->Cut = Cut;
        Free.assign(1, CRect{0, 0, Width, Height});
        Right = Bottom = 0;
    }

    // As CBin::Insert.
    bool Insert(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CRect &Placed) {
        size_t Best = SIZE_MAX;
        int64_t BestFirst = 0, BestSecond = 0;
        for (size_t Index = 0; Index < Free.size();) {
            const CRect &Space = Free[Index];
            const int SpaceWidth = Space.Right - Space.X, SpaceHeight = Space.Bottom - Space.Y;
            // Disjoint rectangles too small for every box to come are of no use.
            if (SpaceWidth < Smallest.Width || SpaceHeight < Smallest.Height ||
                int64_t(SpaceWidth) * SpaceHeight < Smallest.Area) {
                Free[Index] = Free.back();
                Free.pop_back();
                if (Best == Free.size()) Best = Index;
                continue;
            }
            if (SpaceWidth >= BoxWidth && SpaceHeight >= BoxHeight) {
                const int64_t LeftoverX = SpaceWidth - BoxWidth, LeftoverY = SpaceHeight - BoxHeight;
                int64_t First, Second;
                if (Fit == GuillotineShortSide) First = std::min(LeftoverX, LeftoverY), Second = std::max(LeftoverX, LeftoverY);
                else if (Fit == GuillotineArea) First = int64_t(SpaceWidth) * SpaceHeight, Second = std::min(LeftoverX, LeftoverY);
                else First = int64_t(Space.Y) + BoxHeight, Second = Space.X;
                if (Best == SIZE_MAX || First < BestFirst || (First == BestFirst && Second < BestSecond))
                    Best = Index, BestFirst = First, BestSecond = Second;
            }
            ++Index;
        }
        if (Best == SIZE_MAX) return false;
        const CRect Space = Free[Best];
        Free[Best] = Free.back();
        Free.pop_back();
        Placed = {Space.X, Space.Y, Space.X + BoxWidth, Space.Y + BoxHeight};
        Right = std::max(Right, Placed.Right);
        Bottom = std::max(Bottom, Placed.Bottom);
        Split(Space, Placed);
        return true;
    }

    int Right = 0, Bottom = 0; // how far the placed boxes reach

private:
    void Split(const CRect &Space, const CRect &Used) {
        const int64_t LeftoverX = Space.Right - Used.Right, LeftoverY = Space.Bottom - Used.Bottom;
        const int64_t BoxWidth = Used.Right - Used.X, BoxHeight = Used.Bottom - Used.Y;
        // Across: the piece below the box takes the rectangle's whole width.
        bool Across;
        switch (Cut) {
        case ShorterLeftoverCut: Across = LeftoverX <= LeftoverY; break;
        case LongerLeftoverCut: Across = LeftoverX > LeftoverY; break;
        case LargerPieceCut: Across = BoxWidth * LeftoverY <= LeftoverX * BoxHeight; break;
        case SmallerPieceCut: Across = BoxWidth * LeftoverY > LeftoverX * BoxHeight; break;
        default: Across = Space.Right - Space.X <= Space.Bottom - Space.Y; break;
        }
        if (LeftoverX > 0) Add({Used.Right, Space.Y, Space.Right, Across ? Used.Bottom : Space.Bottom});
        if (LeftoverY > 0) Add({Space.X, Used.Bottom, Across ? Space.Right : Used.Right, Space.Bottom});
    }

    void Add(CRect Piece) {
        for (size_t Index = 0; Index < Free.size();) {
            const CRect &Space = Free[Index];
            const bool Column = Space.X == Piece.X && Space.Right == Piece.Right &&
                                (Space.Bottom == Piece.Y || Piece.Bottom == Space.Y);
            const bool Row = Space.Y == Piece.Y && Space.Bottom == Piece.Bottom &&
                             (Space.Right == Piece.X || Piece.Right == Space.X);
            if (!Column && !Row) {
                ++Index;
                continue;
            }
            Piece = {std::min(Piece.X, Space.X), std::min(Piece.Y, Space.Y), std::max(Piece.Right, Space.Right),
                     std::max(Piece.Bottom, Space.Bottom)};
            Free[Index] = Free.back();
            Free.pop_back();
            Index = 0; // the larger piece may merge with one passed over
        }
        Free.push_back(Piece);
    }

    EFit Fit = GuillotineShortSide;
    ECut Cut = ShorterLeftoverCut;
    std::vector<CRect> Free;
};

// A box as the bin sees it: its padding added on its right and below, so that
// boxes that touch in the bin lie Padding apart on the page. The bin is as much
// larger than the page's inside.
struct CItem {
    int Width = 0, Height = 0;
    int Box = 0; // in the caller's list
};

// What one page may be.
struct CPageRules {
    int BinWidth = 0, BinHeight = 0; // the largest bin a page allows
    int Border = 0, Padding = 0;
    bool PowerOfTwo = false, Square = false;
    int Threads = 1;
};

// A page's items placed, in bin coordinates, in the page list's order.
struct CLayout {
    bool Fits = false;
    std::vector<CRect> Placed;
    int Width = 0, Height = 0; // the page's outer size
    int64_t Area() const { return int64_t(Width) * Height; }
};

} // namespace

// Both for sides of at most MaxSide + MaxSpacing (below).
static int CeilPowerOfTwo(int Value) {
    int Power = 1;
    while (Power < Value) Power *= 2;
    return Power;
}

static int FloorPowerOfTwo(int Value) {
    int Power = 1;
    while (Power <= Value / 2) Power *= 2;
    return Power;
}

// The page that holds a bin's boxes reaching Right and Bottom.
static void SizePage(int Right, int Bottom, const CPageRules &Rules, CLayout &Layout) {
    Layout.Width = Right - Rules.Padding + 2 * Rules.Border;
    Layout.Height = Bottom - Rules.Padding + 2 * Rules.Border;
    if (Rules.PowerOfTwo) {
        Layout.Width = CeilPowerOfTwo(Layout.Width);
        Layout.Height = CeilPowerOfTwo(Layout.Height);
    }
    if (Rules.Square) Layout.Width = Layout.Height = std::max(Layout.Width, Layout.Height);
}

// Smaller pages first; between pages of one area the squarer, then the wider.
static bool Smaller(const CLayout &A, const CLayout &B) {
    if (A.Fits != B.Fits) return A.Fits;
    if (A.Area() != B.Area()) return A.Area() < B.Area();
    if (std::max(A.Width, A.Height) != std::max(B.Width, B.Height))
        return std::max(A.Width, A.Height) < std::max(B.Width, B.Height);
    return A.Width > B.Width;
}

// What an order sorts by, the first key first.
static std::pair<int64_t, int64_t> SortKey(const CItem &Item, EOrder Order) {
    const int64_t Area = int64_t(Item.Width) * Item.Height;
    const int Long = std::max(Item.Width, Item.Height);
    switch (Order) {
    case AreaOrder: return {Area, Long};
    case LongSideOrder: return {Long, Area};
    case PerimeterOrder: return {int64_t(Item.Width) + Item.Height, Area};
    case HeightOrder: return {Item.Height, Item.Width};
    case WidthOrder: return {Item.Width, Item.Height};
    case ShortSideOrder: return {std::min(Item.Width, Item.Height), Area};
    default: return {std::abs(Item.Width - Item.Height), Area};
    }
}

static bool Larger(const CItem &A, const CItem &B, EOrder Order) { return SortKey(A, Order) > SortKey(B, Order); }

// The items' indices in Order, ties kept in the items' order.
static std::vector<int> Sorted(const std::vector<CItem> &Items, EOrder Order) {
    std::vector<int> Indices(Items.size());
    for (size_t Index = 0; Index < Items.size(); ++Index) Indices[Index] = int(Index);
    std::stable_sort(Indices.begin(), Indices.end(),
                     [&](int A, int B) { return Larger(Items[A], Items[B], Order); });
    return Indices;
}

// Runs Job(0) to Job(Count - 1), on up to Threads threads with the calling one.
// Each job writes only what is its own, so the order they run in changes
// nothing. A thread the system refuses leaves its share to those that started.
static void RunJobs(size_t Count, int Threads, const std::function<void(size_t)> &Job) {
    std::atomic<size_t> Next{0};
    RunWorkers(int(std::min<size_t>(Count, size_t(std::max(1, Threads)))), [&](int) {
        for (size_t Index; (Index = Next.fetch_add(1)) < Count;) Job(Index);
    });
}

// One way of packing a page: which order, which rule, which bin.
struct CTrial {
    EOrder Order = AreaOrder;
    EFit Fit = ShortSideFit;
    int BinWidth = 0, BinHeight = 0;
    ECut Cut = ShorterLeftoverCut; // for guillotine rules
};

struct CPageItems {
    std::vector<CItem> Items;
    std::vector<std::vector<int>> Orders;         // Items' indices in each EOrder
    std::vector<std::vector<CSmallest>> Smallest; // of each order's items from each on
    int64_t Area = 0;                             // of the items as the bin sees them
    int Widest = 0, Tallest = 0;
};

// The smallest page area that a finished trial made, shared by trials that run
// at once. A page only grows as boxes are added, so a trial whose boxes so far
// already make a larger page cannot be the smallest, nor tie with it, and stops:
// which trials stop depends on timing, which of them is smallest does not.
using CBound = std::atomic<int64_t>;

// Places the page's items in Bin in Trial's order; Layout.Fits is false where
// one does not fit or the trial stopped for Bound.
template <class TBin>
static void PlaceAll(const CPageItems &Page, const CTrial &Trial, const CPageRules &Rules, TBin &Bin, CLayout &Layout,
                     CBound *Bound) {
    Layout.Fits = false;
    Layout.Placed.resize(Page.Items.size());
    const std::vector<int> &Order = Page.Orders[Trial.Order];
    for (size_t Rank = 0; Rank < Order.size(); ++Rank) {
        const CItem &Item = Page.Items[Order[Rank]];
        if (!Bin.Insert(Item.Width, Item.Height, Page.Smallest[Trial.Order][Rank], Layout.Placed[Order[Rank]])) return;
        if (!Bound) continue;
        SizePage(Bin.Right, Bin.Bottom, Rules, Layout);
        if (Layout.Area() > Bound->load(std::memory_order_relaxed)) return;
    }
    Layout.Fits = true;
    SizePage(Bin.Right, Bin.Bottom, Rules, Layout);
    if (!Bound) return;
    int64_t Smallest = Bound->load(std::memory_order_relaxed);
    while (Layout.Area() < Smallest && !Bound->compare_exchange_weak(Smallest, Layout.Area())) {
    }
}

// Places the page's items as Trial says.
static void RunTrial(const CPageItems &Page, const CTrial &Trial, const CPageRules &Rules, CLayout &Layout,
                     CBound *Bound = nullptr) {
    if (Trial.Fit < FitCount) {
        CBin Bin;
        Bin.Reset(Trial.BinWidth, Trial.BinHeight, Trial.Fit);
        PlaceAll(Page, Trial, Rules, Bin, Layout, Bound);
    } else {
        CGuillotineBin Bin;
        Bin.Reset(Trial.BinWidth, Trial.BinHeight, Trial.Fit, Trial.Cut);
        PlaceAll(Page, Trial, Rules, Bin, Layout, Bound);
    }
}

// Starting a thread and joining it costs about what placing a couple of thousand
// boxes does (up to a tenth of a millisecond on a virtual machine), so each
// thread is given at least that many placements.
enum { PlacementsPerThread = 2048 };

// Every trial run, those that cannot make the smallest page stopped where that
// shows; Layouts[i] is what Trials[i] made. Trials that are cheap and fill well
// come first, so that the others stop early.
// Bounded: trials stop once their page is larger than Below or than one that a
// finished trial made; else every trial runs to its end.
static std::vector<CLayout> RunTrials(const CPageItems &Page, const std::vector<CTrial> &Trials,
                                      const CPageRules &Rules, bool Bounded = true, int64_t Below = INT64_MAX) {
    std::vector<CLayout> Layouts(Trials.size());
    const size_t Placements = Page.Items.size() * Trials.size();
    const int Threads = int(std::min<size_t>(Rules.Threads, std::max<size_t>(1, Placements / PlacementsPerThread)));
    CBound Bound{Below};
    RunJobs(Trials.size(), Threads, [&](size_t Index) {
        RunTrial(Page, Trials[Index], Rules, Layouts[Index], Bounded ? &Bound : nullptr);
    });
    return Layouts;
}

// The index of the smallest layout, the first of equals; -1 when none fits.
static int SmallestLayout(const std::vector<CLayout> &Layouts) {
    int Best = -1;
    for (size_t Index = 0; Index < Layouts.size(); ++Index)
        if (Layouts[Index].Fits && (Best < 0 || Smaller(Layouts[Index], Layouts[Best]))) Best = int(Index);
    return Best;
}

static CPageItems Prepare(std::vector<CItem> Items) {
    CPageItems Page;
    Page.Items = std::move(Items);
    for (const CItem &Item : Page.Items) {
        Page.Area += int64_t(Item.Width) * Item.Height;
        Page.Widest = std::max(Page.Widest, Item.Width);
        Page.Tallest = std::max(Page.Tallest, Item.Height);
    }
    for (int Order = 0; Order < OrderCount; ++Order) {
        Page.Orders.push_back(Sorted(Page.Items, EOrder(Order)));
        std::vector<CSmallest> Smallest(Page.Items.size());
        CSmallest From{INT32_MAX, INT32_MAX, INT64_MAX};
        for (size_t Rank = Page.Items.size(); Rank-- > 0;) {
            const CItem &Item = Page.Items[Page.Orders.back()[Rank]];
            From = {std::min(From.Width, Item.Width), std::min(From.Height, Item.Height),
                    std::min(From.Area, int64_t(Item.Width) * Item.Height)};
            Smallest[Rank] = From;
        }
        Page.Smallest.push_back(std::move(Smallest));
    }
    return Page;
}

struct CVariant {
    EOrder Order;
    EFit Fit;
    ECut Cut = ShorterLeftoverCut;
};

// The variants a bin of fixed size tries: the cheap ones that fill best first.
static std::vector<CVariant> FixedVariants(bool First) {
    static const CVariant Early[] = {{HeightOrder, BottomLeftFit}, {LongSideOrder, BottomLeftFit},
                                     {HeightOrder, ShortSideFit},  {HeightOrder, AreaFit},
                                     {HeightOrder, ContactFit},    {LongSideOrder, ContactFit}};
    std::vector<CVariant> Variants;
    for (int Order = 0; Order <= WidthOrder; ++Order)
        for (int Fit = 0; Fit < FitCount; ++Fit) {
            const bool IsEarly = std::any_of(std::begin(Early), std::end(Early), [&](const CVariant &Variant) {
                return Variant.Order == Order && Variant.Fit == Fit;
            });
            if (IsEarly == First) Variants.push_back({EOrder(Order), EFit(Fit)});
        }
    return Variants;
}

// Rows of items in the order of heights, each row as high as its first item,
// from the top: the packing of last resort, which holds the items wherever such
// rows do.
static void PackShelves(const CPageItems &Page, int Width, int Height, const CPageRules &Rules, CLayout &Layout) {
    Layout.Fits = false;
    Layout.Placed.resize(Page.Items.size());
    int X = 0, Y = 0, Row = 0, Right = 0;
    for (const int Index : Page.Orders[HeightOrder]) {
        const CItem &Item = Page.Items[Index];
        if (X + Item.Width > Width) {
            X = 0;
            Y += Row;
            Row = 0;
        }
        if (Y + Item.Height > Height) return;
        Layout.Placed[Index] = {X, Y, X + Item.Width, Y + Item.Height};
        X += Item.Width;
        Row = std::max(Row, Item.Height);
        Right = std::max(Right, X);
    }
    Layout.Fits = true;
    SizePage(Right, Y + Row, Rules, Layout);
}

// The smallest layout of the first batch of variants in which any holds every
// item in a Width x Height bin, shelves where none does; false when they fail too.
static bool PackFixed(const CPageItems &Page, int Width, int Height, const CPageRules &Rules, CLayout &Best) {
    if (Width < Page.Widest || Height < Page.Tallest || int64_t(Width) * Height < Page.Area) return false;
    for (const bool First : {true, false}) {
        std::vector<CTrial> Trials;
        for (const CVariant &Variant : FixedVariants(First))
            Trials.push_back({Variant.Order, Variant.Fit, Width, Height});
        std::vector<CLayout> Layouts = RunTrials(Page, Trials, Rules);
        const int Index = SmallestLayout(Layouts);
        if (Index >= 0) {
            Best = std::move(Layouts[Index]);
            return true;
        }
    }
    PackShelves(Page, Width, Height, Rules, Best);
    return Best.Fits;
}

// How much larger a bin is than the page around it.
static int Growth(const CPageRules &Rules) { return Rules.Padding - 2 * Rules.Border; }

// Power-of-two pages: every page shape, smallest first as Smaller ranks them,
// until one holds the items.
static bool PackPowerOfTwo(const CPageItems &Page, const CPageRules &Rules, CLayout &Best) {
    struct CShape {
        int Width, Height;
    };
    std::vector<CShape> Shapes;
    const int Grow = Growth(Rules);
    for (int64_t Width = 1; Width + Grow <= Rules.BinWidth; Width *= 2)
        for (int64_t Height = 1; Height + Grow <= Rules.BinHeight; Height *= 2)
            if (!Rules.Square || Width == Height) Shapes.push_back({int(Width), int(Height)});
    std::stable_sort(Shapes.begin(), Shapes.end(), [](const CShape &A, const CShape &B) {
        const int64_t AreaA = int64_t(A.Width) * A.Height, AreaB = int64_t(B.Width) * B.Height;
        if (AreaA != AreaB) return AreaA < AreaB;
        if (std::max(A.Width, A.Height) != std::max(B.Width, B.Height))
            return std::max(A.Width, A.Height) < std::max(B.Width, B.Height);
        return A.Width > B.Width;
    });
    for (const CShape &Shape : Shapes)
        if (PackFixed(Page, Shape.Width + Grow, Shape.Height + Grow, Rules, Best)) return true;
    return false;
}

namespace {

// How hard the search for one page looks. Trials cost in proportion to the
// boxes, and more than that for the rules and orders that splinter the free
// space (on 10 000 boxes bottom-left in the order of longer sides costs five
// times what it does in the order of heights, contact ten times), so fewer
// boxes are given more widths and rules.
struct CEffort {
    int Widths;                   // bins of so many widths in the first stage
    double Narrowest, Widest;     // as multiples of the side of a square of the items' area
    std::vector<CVariant> Scouts; // the first stage's rules, at every width
    int Kept;                     // the widths of the best pages, which the second stage tries more rules at
    std::vector<CVariant> Wider;  // the second stage's rules
    std::vector<double> Cuts;     // how much lower than the scouts' page guillotine bins are there
    std::vector<double> Shrinks;  // how much lower than the best pages the third stage's bins are
    std::vector<CVariant> Lower;  // the third stage's rules, beside the one that made the page
    int Grid = 0;                 // guillotine bins of so many widths and as many heights too in the second stage
    std::vector<CVariant> GridVariants;
};

} // namespace

// Every rule in every order, but for the scouts'.
static std::vector<CVariant> EveryVariant() {
    std::vector<CVariant> Variants;
    for (int Order = 0; Order < OrderCount; ++Order) {
        for (int Fit = 0; Fit < FitCount; ++Fit)
            if (!(Fit == BottomLeftFit && (Order == HeightOrder || Order == LongSideOrder)))
                Variants.push_back({EOrder(Order), EFit(Fit)});
        for (int Fit = FitCount; Fit < AllFitCount; ++Fit)
            for (int Cut = 0; Cut < CutCount; ++Cut) Variants.push_back({EOrder(Order), EFit(Fit), ECut(Cut)});
    }
    return Variants;
}

static CEffort EffortFor(size_t Items) {
    const CVariant Height{HeightOrder, BottomLeftFit}, LongSide{LongSideOrder, BottomLeftFit};
    const std::vector<CVariant> Chosen{{HeightOrder, ShortSideFit},
                                       {HeightOrder, AreaFit},
                                       {HeightOrder, GuillotineShortSide, ShorterLeftoverCut},
                                       {HeightOrder, GuillotineBottomLeft, ShorterLeftoverCut}};
    const std::vector<CVariant> Cheap{LongSide,
                                      {HeightOrder, ShortSideFit},
                                      {HeightOrder, AreaFit},
                                      {HeightOrder, GuillotineShortSide, ShorterLeftoverCut},
                                      {HeightOrder, GuillotineBottomLeft, ShorterLeftoverCut}};
    const std::vector<double> Few{0.002, 0.005, 0.01, 0.02, 0.035, 0.05, 0.08}, Many{0.002, 0.005, 0.01, 0.02};
    const std::vector<CVariant> Contact{{HeightOrder, ContactFit}, {LongSideOrder, ContactFit}};
    // Guillotine cuts depend on the bin's shape more than other rules: few
    // boxes try them in bins of many shapes.
    std::vector<CVariant> Guillotine;
    for (const EOrder Order : {LongSideOrder, HeightOrder, AreaOrder, WidthOrder, DifferenceOrder})
        for (const EFit Fit : {GuillotineShortSide, GuillotineArea, GuillotineBottomLeft})
            for (const ECut Cut : {SmallerPieceCut, LargerPieceCut, ShorterLeftoverCut})
                Guillotine.push_back({Order, Fit, Cut});
    if (Items <= 32)
        return {40, 0, 2.5, {Height, LongSide}, 4, EveryVariant(), {0, 0.05}, Few, Contact, 6, Guillotine};
    if (Items <= 200)
        return {41, 0.6, 1.8, {Height, LongSide}, 4, EveryVariant(), {0, 0.02}, Few, Contact, 5,
                std::vector<CVariant>(Guillotine.begin(), Guillotine.begin() + 18)};
    if (Items <= 1500) return {7, 0.8, 1.5, {Height, LongSide}, 2, Chosen, {0}, Many, Contact, 0, {}};
    if (Items <= 4000) return {7, 0.8, 1.5, {Height, LongSide}, 2, Cheap, {0}, Many, {Height}, 0, {}};
    return {9, 0.8, 1.5, {Height}, 2, Cheap, {0}, Many, {Height}, 0, {}};
}

// The first stage's widths: from Narrowest to Widest times the side of a square
// of the items' area, never narrower than the widest item nor wider than a bin.
static std::vector<int> OpenWidths(const CPageItems &Page, const CPageRules &Rules, const CEffort &Effort) {
    const double Side = std::sqrt(double(Page.Area));
    std::vector<int> Bins;
    for (int Step = 0; Step < Effort.Widths; ++Step) {
        const double Width =
            std::ceil(Side * (Effort.Narrowest + (Effort.Widest - Effort.Narrowest) * Step / (Effort.Widths - 1)));
        const int Bin = int(std::min<double>(Rules.BinWidth, std::max<double>(Page.Widest, Width)));
        if (Bins.empty() || Bin > Bins.back()) Bins.push_back(Bin);
    }
    return Bins;
}

// The kept widths, those of the smallest pages first (the first of equals), and
// the height of the smallest page at each; Layouts[i] is what Trials[i] made,
// each run to its end.
static std::vector<std::pair<int, int>> KeptWidths(const std::vector<CTrial> &Trials,
                                                   const std::vector<CLayout> &Layouts, int Kept) {
    std::vector<int> Ranked;
    for (size_t Index = 0; Index < Layouts.size(); ++Index)
        if (Layouts[Index].Fits) Ranked.push_back(int(Index));
    std::stable_sort(Ranked.begin(), Ranked.end(), [&](int A, int B) { return Smaller(Layouts[A], Layouts[B]); });
    std::vector<std::pair<int, int>> Widths;
    for (const int Index : Ranked) {
        const bool Known = std::any_of(Widths.begin(), Widths.end(), [&](const std::pair<int, int> &Width) {
            return Width.first == Trials[Index].BinWidth;
        });
        if (int(Widths.size()) < Kept && !Known) Widths.push_back({Trials[Index].BinWidth, Layouts[Index].Height});
    }
    return Widths;
}

// Three stages: the scouts at every width, in bins as tall as a page may be;
// more rules at the widths of the best pages the scouts found, guillotine cuts
// in bins as low as the scouts' page there (guillotine cuts are made for the
// bin they are in); then, for the best page so far and the best scout's at
// each width kept, bins a little lower, in the rule that made it and the third
// stage's (contact among them where that is cheap). Where no tall bin
// holds the items, the largest page in every variant. The scouts run to their
// ends, so that which widths are kept does not depend on timing.
static bool PackFree(const CPageItems &Page, const CPageRules &Rules, CLayout &Best) {
    const CEffort Effort = EffortFor(Page.Items.size());
    const int Grow = Growth(Rules);
    std::vector<CTrial> Scouts;
    for (const CVariant &Variant : Effort.Scouts)
        for (const int Bin : OpenWidths(Page, Rules, Effort))
            Scouts.push_back({Variant.Order, Variant.Fit, Bin, Rules.BinHeight, Variant.Cut});
    std::vector<CLayout> Scouted = RunTrials(Page, Scouts, Rules, false);
    const int Scout = SmallestLayout(Scouted);
    if (Scout < 0) return PackFixed(Page, Rules.BinWidth, Rules.BinHeight, Rules, Best);
    const std::vector<std::pair<int, int>> Kept = KeptWidths(Scouts, Scouted, Effort.Kept);
    std::vector<CTrial> Trials;
    for (const std::pair<int, int> &Width : Kept)
        for (const CVariant &Variant : Effort.Wider) {
            if (Variant.Fit < FitCount) {
                Trials.push_back({Variant.Order, Variant.Fit, Width.first, Rules.BinHeight, Variant.Cut});
                continue;
            }
            for (const double Cut : Effort.Cuts) {
                const int Height = std::max(Page.Tallest, int((Width.second + Grow) * (1 - Cut)));
                Trials.push_back({Variant.Order, Variant.Fit, Width.first, Height, Variant.Cut});
            }
        }
    // The grid: from 0.95 to 1.45 times the side of a square of the items'
    // area each way.
    const double Side = std::sqrt(double(Page.Area));
    for (int Across = 0; Across < Effort.Grid; ++Across)
        for (int Down = 0; Down < Effort.Grid; ++Down) {
            const int Width = int(std::min<double>(Rules.BinWidth, std::max<double>(Page.Widest, std::ceil(Side * (0.95 + 0.5 * Across / (Effort.Grid - 1))))));
            const int Height = int(std::min<double>(Rules.BinHeight, std::max<double>(Page.Tallest, std::ceil(Side * (0.95 + 0.5 * Down / (Effort.Grid - 1))))));
            for (const CVariant &Variant : Effort.GridVariants)
                Trials.push_back({Variant.Order, Variant.Fit, Rules.Square ? std::max(Width, Height) : Width,
                                  Rules.Square ? std::max(Width, Height) : Height, Variant.Cut});
        }
    std::vector<CLayout> Layouts = RunTrials(Page, Trials, Rules, true, Scouted[Scout].Area());
    const int Wider = SmallestLayout(Layouts);
    const bool WiderWon = Wider >= 0 && Smaller(Layouts[Wider], Scouted[Scout]);
    Best = WiderWon ? Layouts[Wider] : Scouted[Scout];
    // The lower bins: for the best page so far and the best scout's at each
    // width kept.
    std::vector<std::pair<CTrial, CLayout>> Lowered;
    if (WiderWon) Lowered.push_back({Trials[Wider], Layouts[Wider]});
    for (const std::pair<int, int> &Width : Kept) {
        int Found = -1;
        for (size_t Index = 0; Index < Scouts.size(); ++Index)
            if (Scouts[Index].BinWidth == Width.first && Scouted[Index].Fits &&
                (Found < 0 || Smaller(Scouted[Index], Scouted[Found])))
                Found = int(Index);
        Lowered.push_back({Scouts[Found], Scouted[Found]});
    }
    Trials.clear();
    for (const auto &From : Lowered)
        for (const double Shrink : Effort.Shrinks) {
            const int Height = int((From.second.Height + Grow) * (1 - Shrink));
            const int Width = Rules.Square ? Height : From.second.Width + Grow;
            std::vector<CVariant> Variants{{From.first.Order, From.first.Fit, From.first.Cut}};
            for (const CVariant &Variant : Effort.Lower)
                if (Variant.Order != From.first.Order || Variant.Fit != From.first.Fit) Variants.push_back(Variant);
            for (const CVariant &Variant : Variants)
                Trials.push_back({Variant.Order, Variant.Fit, Width, Height, Variant.Cut});
        }
    Layouts = RunTrials(Page, Trials, Rules, true, Best.Area());
    const int Shrunk = SmallestLayout(Layouts);
    if (Shrunk >= 0 && Smaller(Layouts[Shrunk], Best)) Best = std::move(Layouts[Shrunk]);
    return true;
}

// The smallest page that holds all the items, or false when none does.
static bool PackPage(const CPageItems &Page, const CPageRules &Rules, CLayout &Best) {
    if (Page.Widest > Rules.BinWidth || Page.Tallest > Rules.BinHeight) return false;
    if (Page.Area > int64_t(Rules.BinWidth) * Rules.BinHeight) return false;
    return Rules.PowerOfTwo ? PackPowerOfTwo(Page, Rules, Best) : PackFree(Page, Rules, Best);
}

// ---- Pages -------------------------------------------------------------------

// How often a page's boxes are packed anew to make room for more.
enum { MaxRepacks = 3 };

namespace {

// Boxes that go onto one page together: a group, or a run of a split group's
// boxes.
struct CUnit {
    std::vector<int> Boxes; // in box order
    int Group = 0;
    std::vector<CRect> Alone; // Alone[i] holds Boxes[i] on an empty page
    int After = -1;           // the run of the same group before this one, which must be placed first
};

// A page as it fills: its units' boxes placed in one bin of the largest size.
struct CFilledPage {
    std::vector<int> Boxes;
    std::vector<CRect> Placed; // Placed[i] holds Boxes[i]
    CLayout Layout;            // once sized: the page, Placed[i] of Boxes[i]
};

} // namespace

static CPageItems ItemsOf(const std::vector<CItem> &Items, const std::vector<int> &Boxes) {
    std::vector<CItem> Chosen;
    for (const int Box : Boxes) Chosen.push_back(Items[Box]);
    return Prepare(std::move(Chosen));
}

// Whether Boxes fit one page, and where they go on it: at once where they fit an
// empty bin in the order of heights from the bottom left, else by the whole
// search.
static bool FitOnePage(const std::vector<CItem> &Items, const std::vector<int> &Boxes, const CPageRules &Rules,
                       std::vector<CRect> &Placed) {
    const CPageItems Page = ItemsOf(Items, Boxes);
    if (Page.Widest > Rules.BinWidth || Page.Tallest > Rules.BinHeight) return false;
    if (Page.Area > int64_t(Rules.BinWidth) * Rules.BinHeight) return false;
    CLayout Layout;
    RunTrial(Page, {HeightOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight}, Rules, Layout);
    if (!Layout.Fits && !PackPage(Page, Rules, Layout)) return false;
    Placed = std::move(Layout.Placed);
    return true;
}

// The groups in the order of their first boxes, each whole where it fits one
// page, else cut into the longest runs that do, in box order.
static std::vector<CUnit> MakeUnits(const std::vector<CPackBox> &Boxes, const std::vector<CItem> &Items,
                                    const CPageRules &Rules) {
    std::vector<CUnit> Groups;
    std::unordered_map<int, size_t> Found;
    for (size_t Box = 0; Box < Boxes.size(); ++Box) {
        const auto Inserted = Found.emplace(Boxes[Box].Group, Groups.size());
        if (Inserted.second) Groups.push_back({{}, Boxes[Box].Group, {}, -1});
        Groups[Inserted.first->second].Boxes.push_back(int(Box));
    }
    std::vector<CUnit> Units;
    for (CUnit &Group : Groups) {
        if (FitOnePage(Items, Group.Boxes, Rules, Group.Alone)) {
            Units.push_back(std::move(Group));
            continue;
        }
        for (size_t First = 0; First < Group.Boxes.size();) {
            // Every box fits a page alone, so every run holds at least one.
            const CItem &Item = Items[Group.Boxes[First]];
            CUnit Run{{Group.Boxes[First]}, Group.Group, {CRect{0, 0, Item.Width, Item.Height}},
                      First ? int(Units.size()) - 1 : -1};
            size_t Fails = Group.Boxes.size() - First + 1;
            while (Fails - Run.Boxes.size() > 1) {
                const size_t Middle = Run.Boxes.size() + (Fails - Run.Boxes.size()) / 2;
                const std::vector<int> Longer(Group.Boxes.begin() + First, Group.Boxes.begin() + First + Middle);
                if (FitOnePage(Items, Longer, Rules, Run.Alone)) Run.Boxes = Longer;
                else Fails = Middle;
            }
            First += Run.Boxes.size();
            Units.push_back(std::move(Run));
        }
    }
    return Units;
}

// Places a unit's boxes in Bin, tallest first, adding them to Page; false, Bin
// and Page as they were, when one does not fit. No box still to come is smaller
// than Smallest.
static bool AddUnit(const CUnit &Unit, const std::vector<CItem> &Items, const CSmallest &Smallest, CBin &Bin,
                    CFilledPage &Page) {
    std::vector<int> Order = Unit.Boxes;
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Larger(Items[A], Items[B], HeightOrder); });
    const CBin Before = Bin;
    std::vector<CRect> Placed(Order.size());
    for (size_t Index = 0; Index < Order.size(); ++Index) {
        const CItem &Item = Items[Order[Index]];
        if (!Bin.Insert(Item.Width, Item.Height, Smallest, Placed[Index])) {
            Bin = Before;
            return false;
        }
    }
    Page.Boxes.insert(Page.Boxes.end(), Order.begin(), Order.end());
    Page.Placed.insert(Page.Placed.end(), Placed.begin(), Placed.end());
    return true;
}

// The smallest sizes among the boxes of the units not yet placed.
static CSmallest SmallestLeft(const std::vector<CUnit> &Units, const std::vector<CItem> &Items,
                              const std::vector<bool> &Placed) {
    CSmallest Smallest{INT32_MAX, INT32_MAX, INT64_MAX};
    for (size_t Index = 0; Index < Units.size(); ++Index) {
        if (Placed[Index]) continue;
        for (const int Box : Units[Index].Boxes) {
            Smallest.Width = std::min(Smallest.Width, Items[Box].Width);
            Smallest.Height = std::min(Smallest.Height, Items[Box].Height);
            Smallest.Area = std::min(Smallest.Area, int64_t(Items[Box].Width) * Items[Box].Height);
        }
    }
    return Smallest;
}

// Offers Bin every unit not yet placed, in order, that fits beside what it
// holds; true when it took one. The runs of a split group go in their order.
static bool TopUp(const std::vector<CUnit> &Units, const std::vector<CItem> &Items, std::vector<bool> &Placed,
                  CBin &Bin, CFilledPage &Page) {
    const CSmallest Smallest = SmallestLeft(Units, Items, Placed);
    int64_t Left = int64_t(Bin.Width) * Bin.Height;
    for (const int Box : Page.Boxes) Left -= int64_t(Items[Box].Width) * Items[Box].Height;
    bool Took = false;
    for (size_t Index = 0; Index < Units.size(); ++Index) {
        if (Placed[Index] || (Units[Index].After >= 0 && !Placed[Units[Index].After])) continue;
        int64_t Area = 0;
        for (const int Box : Units[Index].Boxes) Area += int64_t(Items[Box].Width) * Items[Box].Height;
        if (Area > Left || !AddUnit(Units[Index], Items, Smallest, Bin, Page)) continue;
        Placed[Index] = true;
        Left -= Area;
        Took = true;
    }
    return Took;
}

// Where a fill finds room for the boxes of a page: whole units in their order,
// then, where groups may be split, boxes of the units left one by one.
enum class EFill {
    Whole,  // whole units only
    Frugal, // then the boxes of the units left, unit by unit in order, each unit's tallest first
    Dense,  // then the boxes of the units left, all of them in the order that fills the page most
    Free    // the boxes alone, in the order that fills each page most
};

// The orders and rules a page fill tries for the boxes left: the one that
// places the largest area in the room left wins, the first of equals.
static const CVariant FillVariants[] = {{HeightOrder, BottomLeftFit},   {LongSideOrder, BottomLeftFit},
                                        {AreaOrder, BottomLeftFit},     {PerimeterOrder, BottomLeftFit},
                                        {WidthOrder, BottomLeftFit},    {HeightOrder, ContactFit},
                                        {LongSideOrder, ContactFit},    {AreaOrder, ContactFit},
                                        {HeightOrder, ShortSideFit},    {AreaOrder, AreaFit}};

// Boxes of Candidates (indices into Items) that fit beside Page's, added to it
// in the order of the variant that places the most area.
static void FillGaps(const std::vector<int> &Candidates, const std::vector<CItem> &Items, const CPageRules &Rules,
                     CFilledPage &Page) {
    if (Candidates.empty()) return;
    const CPageItems Left = ItemsOf(Items, Candidates);
    const size_t Count = sizeof FillVariants / sizeof *FillVariants;
    std::vector<std::vector<int>> Taken(Count);
    std::vector<std::vector<CRect>> Placed(Count);
    std::vector<int64_t> Areas(Count, 0);
    const int Threads = int(std::min<size_t>(Rules.Threads, std::max<size_t>(1, Count * Candidates.size() / PlacementsPerThread)));
    RunJobs(Count, Threads, [&](size_t Variant) {
        const EOrder Order = FillVariants[Variant].Order;
        CBin Bin;
        Bin.Reset(Rules.BinWidth, Rules.BinHeight, FillVariants[Variant].Fit);
        for (const CRect &Rect : Page.Placed) Bin.Occupy(Rect);
        const std::vector<int> &Ranked = Left.Orders[Order];
        for (size_t Rank = 0; Rank < Ranked.size(); ++Rank) {
            const CItem &Item = Left.Items[Ranked[Rank]];
            CRect Rect;
            if (!Bin.Insert(Item.Width, Item.Height, Left.Smallest[Order][Rank], Rect)) continue;
            Taken[Variant].push_back(Candidates[Ranked[Rank]]);
            Placed[Variant].push_back(Rect);
            Areas[Variant] += int64_t(Item.Width) * Item.Height;
        }
    });
    const size_t Best = size_t(std::max_element(Areas.begin(), Areas.end()) - Areas.begin());
    Page.Boxes.insert(Page.Boxes.end(), Taken[Best].begin(), Taken[Best].end());
    Page.Placed.insert(Page.Placed.end(), Placed[Best].begin(), Placed[Best].end());
}

// Boxes of each unit not yet placed that fit beside Page's, the units in order
// and each unit's tallest first.
static void FillFrugally(const std::vector<CUnit> &Units, const std::vector<CItem> &Items,
                         const std::vector<bool> &Placed, const CPageRules &Rules, CFilledPage &Page) {
    CBin Bin;
    Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
    for (const CRect &Rect : Page.Placed) Bin.Occupy(Rect);
    const CSmallest Smallest = SmallestLeft(Units, Items, Placed);
    for (size_t Index = 0; Index < Units.size(); ++Index) {
        if (Placed[Index]) continue;
        std::vector<int> Order = Units[Index].Boxes;
        std::stable_sort(Order.begin(), Order.end(),
                         [&](int A, int B) { return Larger(Items[A], Items[B], HeightOrder); });
        for (const int Box : Order) {
            CRect Rect;
            if (!Bin.Insert(Items[Box].Width, Items[Box].Height, Smallest, Rect)) continue;
            Page.Boxes.push_back(Box);
            Page.Placed.push_back(Rect);
        }
    }
}

// Takes the boxes that Page holds from the units, from OnPage on: a unit left
// with none is placed, one left with some goes on as the rest of its group, to
// begin the next page.
static void TakeFromUnits(const CFilledPage &Page, size_t OnPage, const std::vector<CItem> &Items,
                          std::vector<CUnit> &Units, std::vector<bool> &Placed, size_t &Next) {
    std::vector<bool> Taken(Items.size(), false);
    for (size_t Index = OnPage; Index < Page.Boxes.size(); ++Index) Taken[size_t(Page.Boxes[Index])] = true;
    for (size_t Index = 0; Index < Units.size(); ++Index) {
        CUnit &Unit = Units[Index];
        if (Placed[Index]) continue;
        CUnit Rest{{}, Unit.Group, {}, -1};
        for (size_t Box = 0; Box < Unit.Boxes.size(); ++Box) {
            if (Taken[size_t(Unit.Boxes[Box])]) continue;
            Rest.Boxes.push_back(Unit.Boxes[Box]);
            Rest.Alone.push_back(Unit.Alone[Box]);
        }
        if (Rest.Boxes.size() == Unit.Boxes.size()) continue;
        Placed[Index] = Rest.Boxes.empty();
        if (!Placed[Index] && Next == SIZE_MAX) Next = Index;
        Unit = std::move(Rest);
    }
}

// The page's boxes packed anew in the largest bin: as a bin of fixed size is
// (PackFixed) where they are few, else bottom-left in the orders of heights and
// of longer sides (the cheapest that pack tightly), the smaller kept; false
// where none holds them.
static bool Repack(const CPageItems &Page, const CPageRules &Rules, CLayout &Tighter) {
    if (Page.Items.size() <= 1500) return PackFixed(Page, Rules.BinWidth, Rules.BinHeight, Rules, Tighter);
    const std::vector<CTrial> Trials{{HeightOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight},
                                     {LongSideOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight}};
    std::vector<CLayout> Layouts = RunTrials(Page, Trials, Rules);
    const int Index = SmallestLayout(Layouts);
    if (Index < 0) return false;
    Tighter = std::move(Layouts[size_t(Index)]);
    return true;
}

// Fills pages in turn: each takes every unit still left, in order, that fits
// beside those it holds; then, while that makes room for more, its boxes are
// packed anew as tightly as a largest page allows and offered the units left
// again. A unit that does not fit an empty bin so goes where it was found to
// fit alone. Where the fill splits groups, the room left then takes boxes of
// the units left; what is left of a unit so split begins the next page.
static std::vector<CFilledPage> FillPages(std::vector<CUnit> Units, const std::vector<CItem> &Items,
                                          const CPageRules &Rules, EFill Fill) {
    std::vector<CFilledPage> Pages;
    std::vector<bool> Placed(Units.size(), false);
    size_t Next = SIZE_MAX; // a split unit's rest, which begins the next page
    for (size_t First = 0;;) {
        while (First < Units.size() && Placed[First]) ++First;
        if (First == Units.size()) break;
        CFilledPage Page;
        if (Fill != EFill::Free) {
            const size_t Begin = Next != SIZE_MAX ? Next : First;
            Next = SIZE_MAX;
            CBin Bin;
            Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
            if (!AddUnit(Units[Begin], Items, SmallestLeft(Units, Items, Placed), Bin, Page)) {
                for (const CRect &Rect : Units[Begin].Alone) Bin.Occupy(Rect);
                Page.Boxes = Units[Begin].Boxes;
                Page.Placed = Units[Begin].Alone;
            }
            Placed[Begin] = true;
            for (int Round = 0; TopUp(Units, Items, Placed, Bin, Page) && Round < MaxRepacks; ++Round) {
                CLayout Tighter;
                if (!Repack(ItemsOf(Items, Page.Boxes), Rules, Tighter)) break;
                Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
                for (const CRect &Rect : Tighter.Placed) Bin.Occupy(Rect);
                Page.Placed = std::move(Tighter.Placed);
            }
        }
        const size_t Whole = Page.Boxes.size();
        if (Fill == EFill::Frugal) {
            FillFrugally(Units, Items, Placed, Rules, Page);
        } else if (Fill != EFill::Whole) {
            std::vector<int> Candidates;
            for (size_t Index = 0; Index < Units.size(); ++Index)
                if (!Placed[Index]) Candidates.insert(Candidates.end(), Units[Index].Boxes.begin(), Units[Index].Boxes.end());
            FillGaps(Candidates, Items, Rules, Page);
        }
        if (Page.Boxes.size() > Whole) TakeFromUnits(Page, Whole, Items, Units, Placed, Next);
        Pages.push_back(std::move(Page));
    }
    return Pages;
}

// The page each filled page's boxes reach in the bin they were filled into.
static void SizeFilled(std::vector<CFilledPage> &Pages, const CPageRules &Rules) {
    for (CFilledPage &Page : Pages) {
        int Right = 0, Bottom = 0;
        for (const CRect &Rect : Page.Placed) {
            Right = std::max(Right, Rect.Right);
            Bottom = std::max(Bottom, Rect.Bottom);
        }
        Page.Layout.Fits = true;
        Page.Layout.Placed = Page.Placed;
        SizePage(Right, Bottom, Rules, Page.Layout);
    }
}

// The smallest page for each filled page's boxes: the whole search, or the bin
// they were filled into where that is smaller. Pages are searched at once, the
// threads shared out among them.
static void SizePages(std::vector<CFilledPage> &Pages, const std::vector<CItem> &Items, const CPageRules &Rules) {
    CPageRules Alone = Rules;
    Alone.Threads = std::max(1, Rules.Threads / int(std::max<size_t>(1, Pages.size())));
    RunJobs(Pages.size(), Rules.Threads, [&](size_t Index) {
        CFilledPage &Page = Pages[Index];
        CLayout Searched;
        if (PackPage(ItemsOf(Items, Page.Boxes), Alone, Searched) && Smaller(Searched, Page.Layout))
            Page.Layout = std::move(Searched);
    });
}

// The units again, those of the groups with the largest boxes first, each
// group's runs still together and in order.
static std::vector<CUnit> LargestFirst(const std::vector<CUnit> &Units, const std::vector<CItem> &Items) {
    std::unordered_map<int, std::pair<int64_t, int64_t>> Keys; // of each group: its longest side, its area
    for (const CUnit &Unit : Units)
        for (const int Box : Unit.Boxes) {
            std::pair<int64_t, int64_t> &Key = Keys[Unit.Group];
            Key.first = std::max<int64_t>(Key.first, std::max(Items[Box].Width, Items[Box].Height));
            Key.second += int64_t(Items[Box].Width) * Items[Box].Height;
        }
    std::vector<int> Order(Units.size());
    for (size_t Index = 0; Index < Units.size(); ++Index) Order[Index] = int(Index);
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int A, int B) { return Keys[Units[A].Group] > Keys[Units[B].Group]; });
    std::vector<int> Moved(Units.size());
    for (size_t Index = 0; Index < Order.size(); ++Index) Moved[Order[Index]] = int(Index);
    std::vector<CUnit> Sorted;
    for (const int Index : Order) {
        Sorted.push_back(Units[Index]);
        if (Sorted.back().After >= 0) Sorted.back().After = Moved[Sorted.back().After];
    }
    return Sorted;
}

// Of two fills that split groups on as many pages, the one that splits fewer
// is kept unless its pages take more than this share (in hundredths) of the
// other's area.
enum { SplitGroupsArea = 101 };

namespace {

// A fill's pages, and what ranks it: the number of pages, then their area where
// that differs by more than SplitGroupsArea, then the number of groups it
// splits, then the area.
struct CFill {
    std::vector<CFilledPage> Pages;
    int Split = 0;
    int64_t Area = 0;

    bool Better(const CFill &Other) const {
        if (Pages.size() != Other.Pages.size()) return Pages.size() < Other.Pages.size();
        if (Area * 100 > Other.Area * SplitGroupsArea) return false;
        if (Other.Area * 100 > Area * SplitGroupsArea) return true;
        if (Split != Other.Split) return Split < Other.Split;
        return Area < Other.Area;
    }
};

} // namespace

static CFill MakeFill(std::vector<CFilledPage> Pages, const std::vector<CPackBox> &Boxes, const std::vector<CItem> &Items,
                      const CPageRules &Rules) {
    CFill Fill;
    SizeFilled(Pages, Rules);
    std::unordered_map<int, size_t> PageOf;
    std::vector<bool> Counted;
    for (size_t Page = 0; Page < Pages.size(); ++Page) {
        Fill.Area += Pages[Page].Layout.Area();
        for (const int Item : Pages[Page].Boxes) {
            const int Group = Boxes[size_t(Items[size_t(Item)].Box)].Group;
            const auto Found = PageOf.emplace(Group, Page);
            if (!Found.second && Found.first->second != Page && Found.first->second != SIZE_MAX) {
                ++Fill.Split;
                Found.first->second = SIZE_MAX;
            }
        }
    }
    Fill.Pages = std::move(Pages);
    return Fill;
}

// The fewest pages of the largest size the items' area allows.
static int64_t LeastPages(const std::vector<CItem> &Items, const CPageRules &Rules) {
    int64_t Area = 0;
    for (const CItem &Item : Items) Area += int64_t(Item.Width) * Item.Height;
    const int64_t Page = int64_t(Rules.BinWidth) * Rules.BinHeight;
    return (Area + Page - 1) / Page;
}

// Pages filled with whole units in the groups' order, and again with the
// largest groups first, the better kept (CFill). Unless groups must stay whole,
// or the area leaves no page to save, pages are filled again splitting groups
// three ways, and the best of those is kept where it takes fewer pages than
// whole groups do. The pages kept are sized.
static std::vector<CFilledPage> PackPages(const std::vector<CPackBox> &Boxes, const std::vector<CItem> &Items,
                                          const CPageRules &Rules, bool WholeGroups) {
    const std::vector<CUnit> Units = MakeUnits(Boxes, Items, Rules);
    std::vector<std::pair<std::vector<CUnit>, EFill>> Plans{{Units, EFill::Whole}, {LargestFirst(Units, Items), EFill::Whole}};
    if (!WholeGroups && LeastPages(Items, Rules) > 1)
        for (const EFill Fill : {EFill::Frugal, EFill::Dense, EFill::Free}) Plans.push_back({Units, Fill});
    // The fills run at once, the threads shared out among them.
    std::vector<CFill> Fills(Plans.size());
    CPageRules Shared = Rules;
    Shared.Threads = std::max(1, Rules.Threads / int(Plans.size()));
    RunJobs(Plans.size(), Rules.Threads, [&](size_t Index) {
        Fills[Index] = MakeFill(FillPages(Plans[Index].first, Items, Shared, Plans[Index].second), Boxes, Items, Shared);
    });
    CFill &Best = Fills[1].Better(Fills[0]) ? Fills[1] : Fills[0];
    CFill *Split = Fills.size() > 2 ? &Fills[2] : nullptr;
    for (size_t Index = 3; Index < Fills.size(); ++Index)
        if (Fills[Index].Better(*Split)) Split = &Fills[Index];
    CFill &Kept = Split && Split->Pages.size() < Best.Pages.size() ? *Split : Best;
    SizePages(Kept.Pages, Items, Rules);
    return std::move(Kept.Pages);
}

// The groups whose boxes lie on more than one page, in the order of their first boxes.
static std::vector<int> SplitGroups(const std::vector<CPackBox> &Boxes, const std::vector<CPackSpot> &Spots) {
    std::unordered_map<int, int> PageOf;
    std::vector<int> Split;
    for (size_t Box = 0; Box < Boxes.size(); ++Box) {
        const auto Inserted = PageOf.emplace(Boxes[Box].Group, Spots[Box].Page);
        if (Inserted.second || Inserted.first->second == Spots[Box].Page) continue;
        if (std::find(Split.begin(), Split.end(), Boxes[Box].Group) == Split.end()) Split.push_back(Boxes[Box].Group);
    }
    return Split;
}

// ---- The caller's boxes ---------------------------------------------------------

// Every coordinate and size inside a bin is at most MaxSide + MaxSpacing, under
// 2^25, so that the packer's sums of two or three of them never near the range
// of int; a caller's box is measured against the page in 64 bits before it
// becomes an item, whatever its size.
enum { MaxSide = 1 << 24, MaxSpacing = 256 };

static bool CheckLimits(const CPackLimits &Limits) {
    if (Limits.MaxWidth < 1 || Limits.MaxWidth > MaxSide || Limits.MaxHeight < 1 || Limits.MaxHeight > MaxSide)
        return Fail("", "a page's largest size is %d x %d: each side must be 1 to %d", Limits.MaxWidth,
                    Limits.MaxHeight, int(MaxSide));
    if (Limits.Padding < 0 || Limits.Padding > MaxSpacing)
        return Fail("", "padding of %d: it must be 0 to %d", Limits.Padding, int(MaxSpacing));
    if (Limits.Border < 0 || Limits.Border > MaxSpacing)
        return Fail("", "border of %d: it must be 0 to %d", Limits.Border, int(MaxSpacing));
    return true;
}

// The rules of every page: the largest page as rounding may make it, its bin.
// A bin may be empty or less (a border wider than the page), which no box fits.
static CPageRules RulesOf(const CPackLimits &Limits) {
    CPageRules Rules;
    Rules.Border = Limits.Border;
    Rules.Padding = Limits.Padding;
    Rules.PowerOfTwo = Limits.PowerOfTwo;
    Rules.Square = Limits.Square;
    Rules.Threads = std::max(1, Limits.Threads);
    int Width = Limits.MaxWidth, Height = Limits.MaxHeight;
    if (Limits.Square) Width = Height = std::min(Width, Height);
    if (Limits.PowerOfTwo) Width = FloorPowerOfTwo(Width), Height = FloorPowerOfTwo(Height);
    Rules.BinWidth = Width + Growth(Rules);
    Rules.BinHeight = Height + Growth(Rules);
    return Rules;
}

bool PackBoxes(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, CPacking &Packing) {
    Packing = CPacking();
    if (!CheckLimits(Limits)) return false;
    const CPageRules Rules = RulesOf(Limits);
    const int Grow = Growth(Rules);
    // What a page holds inside its border: a box and its padding fit the bin.
    const int64_t InsideWidth = int64_t(Rules.BinWidth) - Limits.Padding;
    const int64_t InsideHeight = int64_t(Rules.BinHeight) - Limits.Padding;
    std::vector<CItem> Items;
    for (size_t Index = 0; Index < Boxes.size(); ++Index) {
        const CPackBox &Box = Boxes[Index];
        if (Box.Width < 1 || Box.Height < 1)
            return Fail("", "box %zu is %d x %d pixels: each side must be at least 1", Index, Box.Width, Box.Height);
        if (Box.Width > InsideWidth || Box.Height > InsideHeight) {
            Packing.TooLarge = int(Index);
            return Fail("", "box %zu is %d x %d pixels: a page holds at most %lld x %lld inside its border", Index,
                        Box.Width, Box.Height, static_cast<long long>(std::max<int64_t>(0, InsideWidth)),
                        static_cast<long long>(std::max<int64_t>(0, InsideHeight)));
        }
        Items.push_back({Box.Width + Limits.Padding, Box.Height + Limits.Padding, int(Index)});
    }
    if (Items.empty()) return true;
    // Filling pages group by group may find room on one page where the search
    // for one page did not.
    std::vector<CFilledPage> Pages(1);
    if (PackPage(Prepare(Items), Rules, Pages[0].Layout)) {
        for (size_t Index = 0; Index < Items.size(); ++Index) Pages[0].Boxes.push_back(int(Index));
    } else {
        Pages = PackPages(Boxes, Items, Rules, Limits.WholeGroups);
        if (!Limits.Pages && Pages.size() > 1) {
            Packing.PagesNeeded = int(Pages.size());
            return Fail("", "the boxes take %zu pages of at most %d x %d", Pages.size(), Rules.BinWidth - Grow,
                        Rules.BinHeight - Grow);
        }
    }
    Packing.PagesNeeded = int(Pages.size());
    Packing.Spots.resize(Boxes.size());
    for (size_t Page = 0; Page < Pages.size(); ++Page) {
        const CLayout &Layout = Pages[Page].Layout;
        Packing.Pages.push_back({Layout.Width, Layout.Height});
        for (size_t Index = 0; Index < Pages[Page].Boxes.size(); ++Index)
            Packing.Spots[Pages[Page].Boxes[Index]] = {int(Page), Layout.Placed[Index].X + Rules.Border,
                                                       Layout.Placed[Index].Y + Rules.Border};
    }
    Packing.SplitGroups = SplitGroups(Boxes, Packing.Spots);
    return true;
}
