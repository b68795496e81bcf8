/*
 * Packs boxes into a bin by tracking its free space, in two ways. CMaxRectsBin keeps free
 * rectangles that may overlap: FindBest only proposes a place, and Occupy must then be told of the
 * box so that Split and Prune cut it out of the free list. CGuillotineBin keeps disjoint ones, and
 * its Insert chooses, places and cuts in one call. CBinEdges records the sides of placed boxes
 * line by line, for the contact score alone. Right and Bottom are exclusive throughout, and the
 * bins' own Right and Bottom grow to the extent used.
 */
#include "plan/PackBins.h"

// Files the interval under its line, keeping each line's intervals sorted by start, which
// Covered's binary search relies on.
void CBinEdges::Add(int Line, int Begin, int End) {
    size_t Slot = Find(Line);
    if (Slots[Slot] < 0) {
        // At most half the slots are ever filled, so that Find meets an empty one: with 16 slots,
        // the ninth line doubles them first. Growing moves the keys, so the slot found before is
        // stale and is looked up again.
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

// Sums how much of [Begin, End) the line's intervals cover; 0 for a line never added. With [0, 10)
// and [10, 30) stored, asking for [5, 20) gives 5 + 10 = 15. Intervals that overlapped would be
// counted twice.
int CBinEdges::Covered(int Line, int Begin, int End) const {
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

// Linear probing: returns the slot holding Line, or the empty slot where it would go. The mask
// needs a slot count that is a power of two, which doubling preserves.
size_t CBinEdges::Find(int Line) const {
    const size_t Mask = Slots.size() - 1;
    size_t Slot = (uint32_t(Line) * 2654435761u) & Mask;
    while (Slots[Slot] >= 0 && Keys[Slot] != Line) Slot = (Slot + 1) & Mask;
    return Slot;
}

// Only the slots and keys are rehashed; the numbers they hold still index Lines, which stays as it
// is. The old tables are moved out first because Find probes the new ones.
void CBinEdges::Grow() {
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

// Split must come before Prune, which works on the Fresh and Neighbours lists that Split leaves.
void CMaxRectsBin::Occupy(const CBinRect &Used) {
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

// The length of the box's outline that would lie against placed boxes or the bin's border. A side
// is matched with the opposite sides of others: its top with their bottoms at the same Y. A 10 by
// 20 box in the corner of a larger empty bin scores 10 + 20 = 30.
int CMaxRectsBin::Contact(int X, int Y, int BoxWidth, int BoxHeight) const {
    const int Across = X + BoxWidth, Down = Y + BoxHeight;
    return (Y == 0 ? BoxWidth : Bottoms.Covered(Y, X, Across)) +
           (Down == Height ? BoxWidth : Tops.Covered(Down, X, Across)) +
           (X == 0 ? BoxHeight : Rights.Covered(X, Y, Down)) +
           (Across == Width ? BoxHeight : Lefts.Covered(Across, Y, Down));
}

// The lowest score wins and a tie keeps the earlier free rectangle. Boxes are tried only at a free
// rectangle's top left corner; Best is left untouched where none fits.
bool CMaxRectsBin::FindBest(int BoxWidth, int BoxHeight, CBinRect &Best) const {
    bool Found = false;
    CScore BestScore{0, 0};
    for (const CBinRect &Space : Free) {
        if ((Space.Right - Space.X < BoxWidth) | (Space.Bottom - Space.Y < BoxHeight)) continue;
        const CScore Candidate = Score(Space, BoxWidth, BoxHeight);
        if (Found && !(Candidate < BestScore)) continue;
        Found = true;
        BestScore = Candidate;
        Best = {Space.X, Space.Y, Space.X + BoxWidth, Space.Y + BoxHeight};
    }
    return Found;
}

// Replaces each free rectangle that Used overlaps by the up to four largest pieces around it,
// which may overlap one another. Cutting a box at {0, 0, 30, 20} from {0, 0, 100, 100} leaves {0,
// 20, 100, 100} and {30, 0, 100, 100}. Rectangles that merely touch Used are copied aside, since
// only they could already contain a new piece.
void CMaxRectsBin::Split(const CBinRect &Used) {
    Neighbours.clear();
    Overlapped.clear();
    // This pass runs over every free rectangle for every box placed, so it
    // only reads, into locals, and tests bitwise: cheaper than the branches
    // that short-circuit tests mispredict.
    const int Left = Used.X, Top = Used.Y, Right = Used.Right, Bottom = Used.Bottom;
    const CBinRect *const Spaces = Free.data();
    const size_t Count = Free.size();
    for (size_t Index = 0; Index < Count; ++Index) {
        const CBinRect &Space = Spaces[Index];
        const bool Overlaps =
            (Space.X < Right) & (Left < Space.Right) & (Space.Y < Bottom) & (Top < Space.Bottom);
        const bool Touches =
            (Space.Bottom == Top) | (Space.Y == Bottom) | (Space.Right == Left) | (Space.X == Right);
        if (Overlaps) Overlapped.push_back(Index);
        else if (Touches) Neighbours.push_back(Space);
    }
    for (const size_t Index : Overlapped) {
        const CBinRect Space = Free[Index];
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

// Keeps Fresh free of pieces held by others. Earlier is a copy, so after an erase the caller's
// count is too high for its next piece; the test against Fresh.size() keeps that within bounds,
// and reaching a sibling piece does no harm.
void CMaxRectsBin::AddFresh(const CBinRect &Piece, size_t Earlier) {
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

void CMaxRectsBin::Prune() {
    for (const CBinRect &Piece : Fresh) {
        bool Held = TooSmall(Piece, Pruned);
        for (const CBinRect &Space : Neighbours) Held = Held || Contains(Space, Piece);
        if (!Held) Free.push_back(Piece);
    }
    Fresh.clear();
}

// Removing a useless rectangle puts the last one at Index, so Index stays to examine it; Best lies
// before Index and is not disturbed. The removal is permanent, so Smallest must not exceed this
// box or any later one.
bool CGuillotineBin::Insert(int BoxWidth, int BoxHeight, const CSmallest &Smallest, CBinRect &Placed) {
    size_t Best = SIZE_MAX;
    int64_t BestFirst = 0, BestSecond = 0;
    for (size_t Index = 0; Index < Free.size();) {
        const CBinRect &Space = Free[Index];
        const int SpaceWidth = Space.Right - Space.X, SpaceHeight = Space.Bottom - Space.Y;
        // Disjoint rectangles too small for every box to come are of no use.
        if (SpaceWidth < Smallest.Width || SpaceHeight < Smallest.Height ||
            int64_t(SpaceWidth) * SpaceHeight < Smallest.Area) {
            Free[Index] = Free.back();
            Free.pop_back();
            continue;
        }
        if (SpaceWidth >= BoxWidth && SpaceHeight >= BoxHeight) {
            const int64_t LeftoverX = SpaceWidth - BoxWidth, LeftoverY = SpaceHeight - BoxHeight;
            int64_t First, Second;
            // Lower is better, with Second breaking ties. A 30 by 30 box in a 50 by 40 space
            // leaves 20 and 10, so the short side rule compares 10, then 20. The last rule prefers
            // the highest bottom edge, then the leftmost place.
            if (Fit == GuillotineShortSide) {
                First = std::min(LeftoverX, LeftoverY);
                Second = std::max(LeftoverX, LeftoverY);
            } else if (Fit == GuillotineArea) {
                First = int64_t(SpaceWidth) * SpaceHeight;
                Second = std::min(LeftoverX, LeftoverY);
            } else {
                First = int64_t(Space.Y) + BoxHeight;
                Second = Space.X;
            }
            if (Best == SIZE_MAX || First < BestFirst || (First == BestFirst && Second < BestSecond))
                Best = Index, BestFirst = First, BestSecond = Second;
        }
        ++Index;
    }
    if (Best == SIZE_MAX) return false;
    const CBinRect Space = Free[Best];
    Free[Best] = Free.back();
    Free.pop_back();
    Placed = {Space.X, Space.Y, Space.X + BoxWidth, Space.Y + BoxHeight};
    Right = std::max(Right, Placed.Right);
    Bottom = std::max(Bottom, Placed.Bottom);
    Split(Space, Placed);
    return true;
}

// Cuts what is left into at most two disjoint pieces; Across decides which gets the corner
// diagonal to the box. For a 30 by 20 box in a 100 by 60 space, ShorterLeftoverCut finds 70 > 40
// and gives the right piece the full height: 70 by 60, and 30 by 40 below.
void CGuillotineBin::Split(const CBinRect &Space, const CBinRect &Used) {
    const int64_t LeftoverX = Space.Right - Used.Right, LeftoverY = Space.Bottom - Used.Bottom;
    const int64_t BoxWidth = Used.Right - Used.X, BoxHeight = Used.Bottom - Used.Y;
    // Across: the piece below the box takes the rectangle's whole width.
    bool Across;
    switch (Cut) {
    case ShorterLeftoverCut: Across = LeftoverX <= LeftoverY; break;
    case LongerLeftoverCut: Across = LeftoverX > LeftoverY; break;
    // Compares the two pieces without the corner, 30 × 40 = 1200 below and 70 × 20 = 1400 at the
    // right in that example, so here the smaller one, below, receives it and becomes 100 by 40.
    case LargerPieceCut: Across = BoxWidth * LeftoverY <= LeftoverX * BoxHeight; break;
    case SmallerPieceCut: Across = BoxWidth * LeftoverY > LeftoverX * BoxHeight; break;
    default: Across = Space.Right - Space.X <= Space.Bottom - Space.Y; break;
    }
    if (LeftoverX > 0) Add({Used.Right, Space.Y, Space.Right, Across ? Used.Bottom : Space.Bottom});
    if (LeftoverY > 0) Add({Space.X, Used.Bottom, Across ? Space.Right : Used.Right, Space.Bottom});
}

// Joins Piece with free rectangles that share a whole side with it, so the list stays disjoint:
// {0, 0, 10, 20} and {10, 0, 30, 20} become {0, 0, 30, 20}. Each merge shortens Free, so the
// restarts end.
void CGuillotineBin::Add(CBinRect Piece) {
    for (size_t Index = 0; Index < Free.size();) {
        const CBinRect &Space = Free[Index];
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
