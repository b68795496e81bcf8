#pragma once
// The free space of one page as boxes are placed in it, under the MaxRects
// rules (every maximal free rectangle kept) and guillotine cuts (disjoint free
// rectangles, each placement cutting its own in two): the bins of the packer
// (plan/Packer). Pure geometry, in the bin's own coordinates from its top left.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Half-open: [X, Right) x [Y, Bottom).
struct CBinRect {
    int X = 0, Y = 0, Right = 0, Bottom = 0;
};

// Whether Outer holds all of Inner.
inline bool Contains(const CBinRect &Outer, const CBinRect &Inner) {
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

// Placed rectangles' edges on each line, for the contact rule: intervals along a
// line never overlap, since the rectangles do not, so they stay sorted by start.
// Lines are found by their coordinate through open addressing: the standard
// map's division and list walk took a fifth of the whole search's time.
class CBinEdges {
public:
    // Forgets every edge.
    void Clear() {
        Slots.assign(64, -1);
        Keys.assign(64, 0);
        Lines.clear();
    }

    // Adds [Begin, End) on Line, which overlaps no interval there.
    void Add(int Line, int Begin, int End);

    // How much of [Begin, End) on Line the intervals cover.
    int Covered(int Line, int Begin, int End) const;

private:
    // The slot that holds Line, or the free one where it would go.
    size_t Find(int Line) const;

    void Grow();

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
class CMaxRectsBin {
public:
    // Empties the bin, of Width x Height, for boxes placed by Fit (a MaxRects
    // rule, below FitCount).
    void Reset(int Width, int Height, EFit Fit) {
        this->Width = Width;
        this->Height = Height;
        this->Fit = Fit;
        Free.assign(1, CBinRect{0, 0, Width, Height});
        Pruned = CSmallest();
        Fresh.clear();
        Right = Bottom = 0;
        if (Fit == ContactFit) {
            for (CBinEdges *Edges : {&Tops, &Bottoms, &Lefts, &Rights}) Edges->Clear();
        }
    }

    // Places a Width x Height box where the rule likes it best; false when no
    // free rectangle holds it. Smallest is no larger than any box still to come,
    // this one included: free rectangles that cannot hold it are forgotten.
    bool Insert(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CBinRect &Placed) {
        if (!Find(BoxWidth, BoxHeight, Smallest, Placed)) return false;
        Occupy(Placed);
        return true;
    }

    // Takes Used, which must lie in free space, as placed.
    void Occupy(const CBinRect &Used);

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

    CScore Score(const CBinRect &Space, int BoxWidth, int BoxHeight) const {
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
    int Contact(int X, int Y, int BoxWidth, int BoxHeight) const;

    static bool TooSmall(const CBinRect &Space, const CSmallest &Smallest) {
        const int SpaceWidth = Space.Right - Space.X, SpaceHeight = Space.Bottom - Space.Y;
        return (SpaceWidth < Smallest.Width) | (SpaceHeight < Smallest.Height) |
               (int64_t(SpaceWidth) * SpaceHeight < Smallest.Area);
    }

    // Free rectangles that cannot hold Smallest go first, once it has grown
    // (the pieces of later splits are measured as they come, in Prune); then
    // the best place.
    bool Find(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CBinRect &Best) {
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
    bool FindBottomLeft(int BoxWidth, int BoxHeight, CBinRect &Best) const {
        int64_t BestKey = INT64_MAX;
        for (const CBinRect &Space : Free) {
            const bool Holds = (Space.Right - Space.X >= BoxWidth) & (Space.Bottom - Space.Y >= BoxHeight);
            const int64_t Key = Holds ? int64_t(Space.Y) << 32 | Space.X : INT64_MAX;
            BestKey = std::min(BestKey, Key);
        }
        if (BestKey == INT64_MAX) return false;
        const int X = int(BestKey & 0xFFFFFFFF), Y = int(BestKey >> 32);
        Best = {X, Y, X + BoxWidth, Y + BoxHeight};
        return true;
    }

    // The free rectangle that holds the box with the lowest score, the first of equals.
    bool FindBest(int BoxWidth, int BoxHeight, CBinRect &Best) const;

    // Every free rectangle that Used overlaps gives way to the up to four maximal
    // ones around Used within it. A piece lies against one of Used's sides, so a
    // free rectangle that Used leaves alone can only hold it if one of its sides
    // lies on the line of that side of Used: those are kept as Neighbours.
    void Split(const CBinRect &Used);

    // Keeps Piece among the fresh pieces unless one of the first Earlier holds
    // it; those it holds go.
    void AddFresh(const CBinRect &Piece, size_t Earlier);

    // A piece that an untouched free rectangle holds is no maximal one. An
    // untouched rectangle never lies in a piece: that lies in a rectangle which
    // was split, and free rectangles never hold one another.
    void Prune();

    EFit Fit = ShortSideFit;
    CSmallest Pruned; // the free rectangles hold one of this size at least
    std::vector<CBinRect> Free, Fresh, Neighbours;
    std::vector<size_t> Overlapped; // of Free, while a box is placed
    CBinEdges Tops, Bottoms, Lefts, Rights; // of the placed boxes, for ContactFit
};

// One page cut guillotine-wise (Jylänki, ibid.): the free space is disjoint
// rectangles; a box takes the top-left corner of the one the rule likes best,
// and what it leaves of that rectangle is cut in two. A new piece that shares a
// whole side with a free rectangle merges with it, so that the cuts of boxes
// placed side by side do not splinter the space.
class CGuillotineBin {
public:
    // Empties the bin, of Width x Height, for boxes placed by Fit (a guillotine
    // rule, from FitCount on) and cut as Cut says.
    void Reset(int Width, int Height, EFit Fit, ECut Cut) {
        this->Fit = Fit;
        this->Cut = Cut;
        Free.assign(1, CBinRect{0, 0, Width, Height});
        Right = Bottom = 0;
    }

    // As CMaxRectsBin::Insert.
    bool Insert(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CBinRect &Placed);

    int Right = 0, Bottom = 0; // how far the placed boxes reach

private:
    // What Used leaves of Space, cut in two as Cut says.
    void Split(const CBinRect &Space, const CBinRect &Used);

    // Adds Piece to the free rectangles, merged with those it shares a whole side with.
    void Add(CBinRect Piece);

    EFit Fit = GuillotineShortSide;
    ECut Cut = ShorterLeftoverCut;
    std::vector<CBinRect> Free;
};
