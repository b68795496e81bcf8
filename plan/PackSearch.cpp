#include "plan/PackSearch.h"

#include "std/Threads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

// Both for sides of at most MaxSide + MaxSpacing (below).
static int CeilPowerOfTwo(int Value) {
    int Power = 1;
    while (Power < Value) Power *= 2;
    return Power;
}

int FloorPowerOfTwo(int Value) {
    int Power = 1;
    while (Power <= Value / 2) Power *= 2;
    return Power;
}

// The page that holds a bin's boxes reaching Right and Bottom.
void SizePage(int Right, int Bottom, const CPageRules &Rules, CPageLayout &Layout) {
    Layout.Width = Right - Rules.Padding + 2 * Rules.Border;
    Layout.Height = Bottom - Rules.Padding + 2 * Rules.Border;
    if (Rules.PowerOfTwo) {
        Layout.Width = CeilPowerOfTwo(Layout.Width);
        Layout.Height = CeilPowerOfTwo(Layout.Height);
    }
    if (Rules.Square) Layout.Width = Layout.Height = std::max(Layout.Width, Layout.Height);
}

bool SmallerPage(const CPageLayout &A, const CPageLayout &B) {
    if (A.Fits != B.Fits) return A.Fits;
    if (A.Area() != B.Area()) return A.Area() < B.Area();
    if (std::max(A.Width, A.Height) != std::max(B.Width, B.Height))
        return std::max(A.Width, A.Height) < std::max(B.Width, B.Height);
    return A.Width > B.Width;
}

// What an order sorts by, the first key first.
static std::pair<int64_t, int64_t> SortKey(const CPackItem &Item, EOrder Order) {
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

bool LargerIn(const CPackItem &A, const CPackItem &B, EOrder Order) { return SortKey(A, Order) > SortKey(B, Order); }

// The items' indices in Order, ties kept in the items' order.
static std::vector<int> Sorted(const std::vector<CPackItem> &Items, EOrder Order) {
    std::vector<int> Indices(Items.size());
    for (size_t Index = 0; Index < Items.size(); ++Index) Indices[Index] = int(Index);
    std::stable_sort(Indices.begin(), Indices.end(),
                     [&](int A, int B) { return LargerIn(Items[A], Items[B], Order); });
    return Indices;
}

// Runs Job(0) to Job(Count - 1), on up to Threads threads with the calling one.
// Each job writes only what is its own, so the order they run in changes
// nothing. A thread the system refuses leaves its share to those that started.
void RunPackJobs(size_t Count, int Threads, const std::function<void(size_t)> &Job) {
    std::atomic<size_t> Next{0};
    RunWorkers(int(std::min<size_t>(Count, size_t(std::max(1, Threads)))), [&](int) {
        for (size_t Index; (Index = Next.fetch_add(1)) < Count;) Job(Index);
    });
}

// Places the page's items in Bin in Trial's order; Layout.Fits is false where
// one does not fit or the trial stopped for Bound.
template <class TBin>
static void PlaceAll(const CPageItems &Page, const CPackTrial &Trial, const CPageRules &Rules, TBin &Bin,
                     CPageLayout &Layout, CBound *Bound) {
    Layout.Fits = false;
    Layout.Placed.resize(Page.Items.size());
    const std::vector<int> &Order = Page.Orders[Trial.Order];
    for (size_t Rank = 0; Rank < Order.size(); ++Rank) {
        const CPackItem &Item = Page.Items[Order[Rank]];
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
void RunTrial(const CPageItems &Page, const CPackTrial &Trial, const CPageRules &Rules, CPageLayout &Layout,
                     CBound *Bound) {
    if (Trial.Fit < FitCount) {
        CMaxRectsBin Bin;
        Bin.Reset(Trial.BinWidth, Trial.BinHeight, Trial.Fit);
        PlaceAll(Page, Trial, Rules, Bin, Layout, Bound);
    } else {
        CGuillotineBin Bin;
        Bin.Reset(Trial.BinWidth, Trial.BinHeight, Trial.Fit, Trial.Cut);
        PlaceAll(Page, Trial, Rules, Bin, Layout, Bound);
    }
}

// Every trial run, those that cannot make the smallest page stopped where that
// shows; Layouts[i] is what Trials[i] made. Trials that are cheap and fill well
// come first, so that the others stop early.
// Bounded: trials stop once their page is larger than Below or than one that a
// finished trial made; else every trial runs to its end.
std::vector<CPageLayout> RunTrials(const CPageItems &Page, const std::vector<CPackTrial> &Trials,
                                      const CPageRules &Rules, bool Bounded, int64_t Below) {
    std::vector<CPageLayout> Layouts(Trials.size());
    const size_t Placements = Page.Items.size() * Trials.size();
    const int Threads = int(std::min<size_t>(Rules.Threads, std::max<size_t>(1, Placements / PlacementsPerThread)));
    CBound Bound{Below};
    RunPackJobs(Trials.size(), Threads, [&](size_t Index) {
        RunTrial(Page, Trials[Index], Rules, Layouts[Index], Bounded ? &Bound : nullptr);
    });
    return Layouts;
}

// The index of the smallest layout, the first of equals; -1 when none fits.
int SmallestLayout(const std::vector<CPageLayout> &Layouts) {
    int Best = -1;
    for (size_t Index = 0; Index < Layouts.size(); ++Index)
        if (Layouts[Index].Fits && (Best < 0 || SmallerPage(Layouts[Index], Layouts[Best]))) Best = int(Index);
    return Best;
}

CPageItems PreparePage(std::vector<CPackItem> Items) {
    CPageItems Page;
    Page.Items = std::move(Items);
    for (const CPackItem &Item : Page.Items) {
        Page.Area += int64_t(Item.Width) * Item.Height;
        Page.Widest = std::max(Page.Widest, Item.Width);
        Page.Tallest = std::max(Page.Tallest, Item.Height);
    }
    for (int Order = 0; Order < OrderCount; ++Order) {
        Page.Orders.push_back(Sorted(Page.Items, EOrder(Order)));
        std::vector<CSmallest> Smallest(Page.Items.size());
        CSmallest From{INT32_MAX, INT32_MAX, INT64_MAX};
        for (size_t Rank = Page.Items.size(); Rank-- > 0;) {
            const CPackItem &Item = Page.Items[Page.Orders.back()[Rank]];
            From = {std::min(From.Width, Item.Width), std::min(From.Height, Item.Height),
                    std::min(From.Area, int64_t(Item.Width) * Item.Height)};
            Smallest[Rank] = From;
        }
        Page.Smallest.push_back(std::move(Smallest));
    }
    return Page;
}

// The variants a bin of fixed size tries: the cheap ones that fill best first.
static std::vector<CPackVariant> FixedVariants(bool First) {
    static const CPackVariant Early[] = {{HeightOrder, BottomLeftFit}, {LongSideOrder, BottomLeftFit},
                                     {HeightOrder, ShortSideFit},  {HeightOrder, AreaFit},
                                     {HeightOrder, ContactFit},    {LongSideOrder, ContactFit}};
    std::vector<CPackVariant> Variants;
    for (int Order = 0; Order <= WidthOrder; ++Order)
        for (int Fit = 0; Fit < FitCount; ++Fit) {
            const bool IsEarly = std::any_of(std::begin(Early), std::end(Early), [&](const CPackVariant &Variant) {
                return Variant.Order == Order && Variant.Fit == Fit;
            });
            if (IsEarly == First) Variants.push_back({EOrder(Order), EFit(Fit)});
        }
    return Variants;
}

// Rows of items in the order of heights, each row as high as its first item,
// from the top: the packing of last resort, which holds the items wherever such
// rows do.
static void PackShelves(const CPageItems &Page, int Width, int Height, const CPageRules &Rules, CPageLayout &Layout) {
    Layout.Fits = false;
    Layout.Placed.resize(Page.Items.size());
    int X = 0, Y = 0, Row = 0, Right = 0;
    for (const int Index : Page.Orders[HeightOrder]) {
        const CPackItem &Item = Page.Items[Index];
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
bool PackFixed(const CPageItems &Page, int Width, int Height, const CPageRules &Rules, CPageLayout &Best) {
    if (Width < Page.Widest || Height < Page.Tallest || int64_t(Width) * Height < Page.Area) return false;
    for (const bool First : {true, false}) {
        std::vector<CPackTrial> Trials;
        for (const CPackVariant &Variant : FixedVariants(First))
            Trials.push_back({Variant.Order, Variant.Fit, Width, Height});
        std::vector<CPageLayout> Layouts = RunTrials(Page, Trials, Rules);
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
int PageGrowth(const CPageRules &Rules) { return Rules.Padding - 2 * Rules.Border; }

// Power-of-two pages: every page shape, smallest first as SmallerPage ranks pages,
// until one holds the items.
static bool PackPowerOfTwo(const CPageItems &Page, const CPageRules &Rules, CPageLayout &Best) {
    struct CShape {
        int Width, Height;
    };
    std::vector<CShape> Shapes;
    const int Grow = PageGrowth(Rules);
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
    // The first stage's bins: so many widths, from Narrowest times the side of
    // a square of the items' area, Spacing apart; the first scout at every
    // width, the others at every Stride-th from the first.
    int Widths = 0;
    double Narrowest = 0, Spacing = 0;
    std::vector<CPackVariant> Scouts;
    int Stride = 1;
    // The second stage: more rules at the widths of the Kept best pages, in
    // bins lower than the scouts' page there by each of Cuts (bottom-left's as
    // tall as a page may be), and the grid's rules in bins of Grid widths by
    // Grid heights.
    int Kept = 0;
    std::vector<CPackVariant> Wider;
    std::vector<double> Cuts;
    int Grid = 0;
    std::vector<CPackVariant> GridVariants;
    // The third stage: the best page so far and the best scouts' at the first
    // Lowered widths kept, in bins lower by each of Shrinks, in the rule that
    // made the page (but bottom-left) and in Lower.
    size_t Lowered = 1;
    std::vector<double> Shrinks;
    std::vector<CPackVariant> Lower;
};

} // namespace

// Every MaxRects rule in every order but for the scouts', and the guillotine
// rules in the orders and with the cuts given.
static std::vector<CPackVariant> EveryVariant(const std::vector<EOrder> &Orders, const std::vector<EFit> &Fits,
                                              const std::vector<ECut> &Cuts) {
    std::vector<CPackVariant> Variants;
    for (int Order = 0; Order < OrderCount; ++Order)
        for (int Fit = 0; Fit < FitCount; ++Fit)
            if (!(Fit == BottomLeftFit && (Order == HeightOrder || Order == LongSideOrder)))
                Variants.push_back({EOrder(Order), EFit(Fit)});
    for (const EOrder Order : Orders)
        for (const EFit Fit : Fits)
            for (const ECut Cut : Cuts) Variants.push_back({Order, Fit, Cut});
    return Variants;
}

static CEffort EffortFor(size_t Items) {
    const CPackVariant Height{HeightOrder, BottomLeftFit}, LongSide{LongSideOrder, BottomLeftFit};
    const std::vector<CPackVariant> Contact{{HeightOrder, ContactFit}, {LongSideOrder, ContactFit}};
    // Guillotine cuts depend on the bin's shape more than other rules: few
    // boxes try them in bins of many shapes.
    std::vector<CPackVariant> Guillotine;
    for (const EOrder Order : {LongSideOrder, HeightOrder, AreaOrder, WidthOrder, DifferenceOrder})
        for (const EFit Fit : {GuillotineShortSide, GuillotineArea, GuillotineBottomLeft})
            for (const ECut Cut : {SmallerPieceCut, LargerPieceCut, ShorterLeftoverCut})
                Guillotine.push_back({Order, Fit, Cut});
    CEffort Effort;
    Effort.Scouts = {Height, LongSide};
    Effort.Stride = 1;
    Effort.Cuts = {0};
    Effort.Lower = Contact;
    Effort.Lowered = 1;
    if (Items <= 32) {
        Effort.Widths = 40, Effort.Narrowest = 0, Effort.Spacing = 0.064;
        Effort.Kept = 4;
        Effort.Wider = EveryVariant(
            {AreaOrder, LongSideOrder, PerimeterOrder, HeightOrder, WidthOrder, ShortSideOrder, DifferenceOrder},
            {GuillotineShortSide, GuillotineArea, GuillotineBottomLeft},
            {ShorterLeftoverCut, LongerLeftoverCut, LargerPieceCut, SmallerPieceCut, ShorterAxisCut});
        Effort.Cuts = {0, 0.05};
        Effort.Shrinks = {0.001, 0.002, 0.005, 0.01, 0.02, 0.035, 0.05, 0.08};
        Effort.Lowered = 2;
        Effort.Grid = 6;
        Effort.GridVariants = Guillotine;
    } else if (Items <= 200) {
        Effort.Widths = 41, Effort.Narrowest = 0.6, Effort.Spacing = 0.03;
        Effort.Kept = 6;
        for (const EOrder Order : {AreaOrder, PerimeterOrder, LongSideOrder, HeightOrder})
            for (const EFit Fit : {AreaFit, ShortSideFit}) Effort.Wider.push_back({Order, Fit});
        for (const EFit Fit : {GuillotineShortSide, GuillotineArea})
            for (const ECut Cut : {SmallerPieceCut, ShorterLeftoverCut})
                Effort.Wider.push_back({LongSideOrder, Fit, Cut});
        Effort.Shrinks = {0.001, 0.002, 0.005, 0.01};
        Effort.Lowered = 2;
        Effort.Grid = 4;
        Effort.GridVariants.assign(Guillotine.begin(), Guillotine.begin() + 9);
    } else {
        // From 0.8 to 1.5 times the side, the longer sides' order at every
        // other width, which costs more than that of heights where sizes vary.
        Effort.Widths = 15, Effort.Narrowest = 0.8, Effort.Spacing = 0.05;
        Effort.Stride = 2;
        Effort.Kept = 2;
        Effort.Wider = {{HeightOrder, ShortSideFit},
                        {HeightOrder, AreaFit},
                        {HeightOrder, GuillotineShortSide, ShorterLeftoverCut},
                        {HeightOrder, GuillotineBottomLeft, ShorterLeftoverCut}};
        Effort.Shrinks = {0.001, 0.002, 0.005};
        // Many boxes: contact costs ten times bottom-left, and bottom-left in
        // the longer sides' order five times that in the heights'.
        if (Items > 1500) Effort.Wider.insert(Effort.Wider.begin(), LongSide), Effort.Lower = {Height};
        if (Items > 4000) Effort.Scouts = {Height};
    }
    return Effort;
}

// The first stage's widths (CEffort), never narrower than the widest item nor
// wider than a bin.
static std::vector<int> OpenWidths(const CPageItems &Page, const CPageRules &Rules, const CEffort &Effort) {
    const double Side = std::sqrt(double(Page.Area));
    std::vector<int> Bins;
    for (int Step = 0; Step < Effort.Widths; ++Step) {
        const double Width = std::ceil(Side * (Effort.Narrowest + Effort.Spacing * Step));
        const int Bin = int(std::min<double>(Rules.BinWidth, std::max<double>(Page.Widest, Width)));
        if (Bins.empty() || Bin > Bins.back()) Bins.push_back(Bin);
    }
    return Bins;
}

// The kept widths, those of the smallest pages first (the first of equals), and
// the height of the smallest page at each; Layouts[i] is what Trials[i] made,
// each run to its end.
static std::vector<std::pair<int, int>> KeptWidths(const std::vector<CPackTrial> &Trials,
                                                   const std::vector<CPageLayout> &Layouts, int Kept) {
    std::vector<int> Ranked;
    for (size_t Index = 0; Index < Layouts.size(); ++Index)
        if (Layouts[Index].Fits) Ranked.push_back(int(Index));
    std::stable_sort(Ranked.begin(), Ranked.end(), [&](int A, int B) { return SmallerPage(Layouts[A], Layouts[B]); });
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
// more rules at the widths of the best pages the scouts found, in bins as low as
// the scouts' page there but for bottom-left (which places alike in a bin of
// any height that holds its boxes, while the other rules and guillotine cuts
// are made for the bin they are in), and for few boxes in bins of a grid of
// shapes; then, for the best page so far and the best scouts' at the best
// widths, bins a little lower, in the rule that made it and the third stage's
// (contact among them where that is cheap). Where no tall bin holds the
// items, the largest page in every variant. The scouts run to their
// ends, so that which widths are kept does not depend on timing.
static bool PackFree(const CPageItems &Page, const CPageRules &Rules, CPageLayout &Best) {
    const CEffort Effort = EffortFor(Page.Items.size());
    const int Grow = PageGrowth(Rules);
    std::vector<CPackTrial> Scouts;
    const std::vector<int> Widths = OpenWidths(Page, Rules, Effort);
    for (size_t Variant = 0; Variant < Effort.Scouts.size(); ++Variant)
        for (size_t Width = 0; Width < Widths.size(); Width += Variant ? size_t(Effort.Stride) : 1)
            Scouts.push_back({Effort.Scouts[Variant].Order, Effort.Scouts[Variant].Fit, Widths[Width],
                              Rules.BinHeight, Effort.Scouts[Variant].Cut});
    std::vector<CPageLayout> Scouted = RunTrials(Page, Scouts, Rules, false);
    const int Scout = SmallestLayout(Scouted);
    if (Scout < 0) return PackFixed(Page, Rules.BinWidth, Rules.BinHeight, Rules, Best);
    const std::vector<std::pair<int, int>> Kept = KeptWidths(Scouts, Scouted, Effort.Kept);
    std::vector<CPackTrial> Trials;
    for (const std::pair<int, int> &Width : Kept)
        for (const CPackVariant &Variant : Effort.Wider) {
            if (Variant.Fit == BottomLeftFit) {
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
            const int Width = int(std::min<double>(
                Rules.BinWidth,
                std::max<double>(Page.Widest, std::ceil(Side * (0.95 + 0.5 * Across / (Effort.Grid - 1))))));
            const int Height = int(std::min<double>(
                Rules.BinHeight,
                std::max<double>(Page.Tallest, std::ceil(Side * (0.95 + 0.5 * Down / (Effort.Grid - 1))))));
            for (const CPackVariant &Variant : Effort.GridVariants)
                Trials.push_back({Variant.Order, Variant.Fit, Rules.Square ? std::max(Width, Height) : Width,
                                  Rules.Square ? std::max(Width, Height) : Height, Variant.Cut});
        }
    std::vector<CPageLayout> Layouts = RunTrials(Page, Trials, Rules, true, Scouted[Scout].Area());
    const int Wider = SmallestLayout(Layouts);
    const bool WiderWon = Wider >= 0 && SmallerPage(Layouts[Wider], Scouted[Scout]);
    Best = WiderWon ? Layouts[Wider] : Scouted[Scout];
    // The lower bins: for the best page so far and the best scouts' at the
    // first widths kept.
    std::vector<std::pair<CPackTrial, CPageLayout>> Lowered;
    if (WiderWon) Lowered.push_back({Trials[Wider], Layouts[Wider]});
    for (size_t Rank = 0; Rank < Kept.size() && Rank < Effort.Lowered; ++Rank) {
        const std::pair<int, int> &Width = Kept[Rank];
        int Found = -1;
        for (size_t Index = 0; Index < Scouts.size(); ++Index)
            if (Scouts[Index].BinWidth == Width.first && Scouted[Index].Fits &&
                (Found < 0 || SmallerPage(Scouted[Index], Scouted[Found])))
                Found = int(Index);
        Lowered.push_back({Scouts[Found], Scouted[Found]});
    }
    Trials.clear();
    for (const auto &From : Lowered)
        for (const double Shrink : Effort.Shrinks) {
            const int Height = int((From.second.Height + Grow) * (1 - Shrink));
            const int Width = Rules.Square ? Height : From.second.Width + Grow;
            // Bottom-left places alike in a lower bin until a box would reach
            // below it, and then seldom finds room elsewhere: its pages are
            // lowered by the other rules alone.
            std::vector<CPackVariant> Variants;
            if (From.first.Fit != BottomLeftFit) Variants.push_back({From.first.Order, From.first.Fit, From.first.Cut});
            for (const CPackVariant &Variant : Effort.Lower)
                if (Variant.Order != From.first.Order || Variant.Fit != From.first.Fit) Variants.push_back(Variant);
            for (const CPackVariant &Variant : Variants)
                Trials.push_back({Variant.Order, Variant.Fit, Width, Height, Variant.Cut});
        }
    Layouts = RunTrials(Page, Trials, Rules, true, Best.Area());
    const int Shrunk = SmallestLayout(Layouts);
    if (Shrunk >= 0 && SmallerPage(Layouts[Shrunk], Best)) Best = std::move(Layouts[Shrunk]);
    return true;
}

// The smallest page that holds all the items, or false when none does.
bool PackPage(const CPageItems &Page, const CPageRules &Rules, CPageLayout &Best) {
    if (Page.Widest > Rules.BinWidth || Page.Tallest > Rules.BinHeight) return false;
    if (Page.Area > int64_t(Rules.BinWidth) * Rules.BinHeight) return false;
    return Rules.PowerOfTwo ? PackPowerOfTwo(Page, Rules, Best) : PackFree(Page, Rules, Best);
}
