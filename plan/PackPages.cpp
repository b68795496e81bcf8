#include "plan/PackPages.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

// How often a page's boxes are packed anew to make room for more.
enum { MaxRepacks = 3 };

namespace {

// Boxes that go onto one page together: a group, or a run of a split group's
// boxes.
struct CUnit {
    std::vector<int> Boxes; // in box order
    int Group = 0;
    std::vector<CBinRect> Alone; // Alone[i] holds Boxes[i] on an empty page
    int After = -1;           // the run of the same group before this one, which must be placed first
};

} // namespace

static CPageItems PageItemsOf(const std::vector<CPackItem> &Items, const std::vector<int> &Boxes) {
    std::vector<CPackItem> Chosen;
    for (const int Box : Boxes) Chosen.push_back(Items[Box]);
    return PreparePage(std::move(Chosen));
}

// Whether Boxes fit one page, and where they go on it: at once where they fit an
// empty bin in the order of heights from the bottom left, else by the whole
// search.
static bool FitOnePage(const std::vector<CPackItem> &Items, const std::vector<int> &Boxes, const CPageRules &Rules,
                       std::vector<CBinRect> &Placed) {
    const CPageItems Page = PageItemsOf(Items, Boxes);
    if (Page.Widest > Rules.BinWidth || Page.Tallest > Rules.BinHeight) return false;
    if (Page.Area > int64_t(Rules.BinWidth) * Rules.BinHeight) return false;
    CPageLayout Layout;
    RunTrial(Page, {HeightOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight}, Rules, Layout);
    if (!Layout.Fits && !PackPage(Page, Rules, Layout)) return false;
    Placed = std::move(Layout.Placed);
    return true;
}

// The groups in the order of their first boxes, each whole where it fits one
// page, else cut into the longest runs that do, in box order.
static std::vector<CUnit> MakeUnits(const std::vector<int> &GroupOf, const std::vector<CPackItem> &Items,
                                    const CPageRules &Rules) {
    std::vector<CUnit> Groups;
    std::unordered_map<int, size_t> Found;
    for (size_t Box = 0; Box < GroupOf.size(); ++Box) {
        const auto Inserted = Found.emplace(GroupOf[Box], Groups.size());
        if (Inserted.second) Groups.push_back({{}, GroupOf[Box], {}, -1});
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
            const CPackItem &Item = Items[Group.Boxes[First]];
            CUnit Run{{Group.Boxes[First]}, Group.Group, {CBinRect{0, 0, Item.Width, Item.Height}},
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
static bool AddUnit(const CUnit &Unit, const std::vector<CPackItem> &Items, const CSmallest &Smallest,
                    CMaxRectsBin &Bin, CFilledPage &Page) {
    std::vector<int> Order = Unit.Boxes;
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int A, int B) { return LargerIn(Items[A], Items[B], HeightOrder); });
    const CMaxRectsBin Before = Bin;
    std::vector<CBinRect> Placed(Order.size());
    for (size_t Index = 0; Index < Order.size(); ++Index) {
        const CPackItem &Item = Items[Order[Index]];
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
static CSmallest SmallestLeft(const std::vector<CUnit> &Units, const std::vector<CPackItem> &Items,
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
static bool TopUp(const std::vector<CUnit> &Units, const std::vector<CPackItem> &Items, std::vector<bool> &Placed,
                  CMaxRectsBin &Bin, CFilledPage &Page) {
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
static const CPackVariant FillVariants[] = {{HeightOrder, BottomLeftFit},   {LongSideOrder, BottomLeftFit},
                                        {AreaOrder, BottomLeftFit},     {PerimeterOrder, BottomLeftFit},
                                        {WidthOrder, BottomLeftFit},    {HeightOrder, ContactFit},
                                        {LongSideOrder, ContactFit},    {AreaOrder, ContactFit},
                                        {HeightOrder, ShortSideFit},    {AreaOrder, AreaFit}};

// Boxes of Candidates (indices into Items) that fit beside Page's, added to it
// in the order of the variant that places the most area.
static void FillGaps(const std::vector<int> &Candidates, const std::vector<CPackItem> &Items, const CPageRules &Rules,
                     CFilledPage &Page) {
    if (Candidates.empty()) return;
    const CPageItems Left = PageItemsOf(Items, Candidates);
    const size_t Count = sizeof FillVariants / sizeof *FillVariants;
    std::vector<std::vector<int>> Taken(Count);
    std::vector<std::vector<CBinRect>> Placed(Count);
    std::vector<int64_t> Areas(Count, 0);
    const int Threads =
        int(std::min<size_t>(Rules.Threads, std::max<size_t>(1, Count * Candidates.size() / PlacementsPerThread)));
    RunPackJobs(Count, Threads, [&](size_t Variant) {
        const EOrder Order = FillVariants[Variant].Order;
        CMaxRectsBin Bin;
        Bin.Reset(Rules.BinWidth, Rules.BinHeight, FillVariants[Variant].Fit);
        for (const CBinRect &Rect : Page.Placed) Bin.Occupy(Rect);
        const std::vector<int> &Ranked = Left.Orders[Order];
        for (size_t Rank = 0; Rank < Ranked.size(); ++Rank) {
            const CPackItem &Item = Left.Items[Ranked[Rank]];
            CBinRect Rect;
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
static void FillFrugally(const std::vector<CUnit> &Units, const std::vector<CPackItem> &Items,
                         const std::vector<bool> &Placed, const CPageRules &Rules, CFilledPage &Page) {
    CMaxRectsBin Bin;
    Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
    for (const CBinRect &Rect : Page.Placed) Bin.Occupy(Rect);
    const CSmallest Smallest = SmallestLeft(Units, Items, Placed);
    for (size_t Index = 0; Index < Units.size(); ++Index) {
        if (Placed[Index]) continue;
        std::vector<int> Order = Units[Index].Boxes;
        std::stable_sort(Order.begin(), Order.end(),
                         [&](int A, int B) { return LargerIn(Items[A], Items[B], HeightOrder); });
        for (const int Box : Order) {
            CBinRect Rect;
            if (!Bin.Insert(Items[Box].Width, Items[Box].Height, Smallest, Rect)) continue;
            Page.Boxes.push_back(Box);
            Page.Placed.push_back(Rect);
        }
    }
}

// Takes the boxes that Page holds from the units, from OnPage on: a unit left
// with none is placed, one left with some goes on as the rest of its group, to
// begin the next page.
static void TakeFromUnits(const CFilledPage &Page, size_t OnPage, const std::vector<CPackItem> &Items,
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
static bool Repack(const CPageItems &Page, const CPageRules &Rules, CPageLayout &Tighter) {
    if (Page.Items.size() <= 1500) return PackFixed(Page, Rules.BinWidth, Rules.BinHeight, Rules, Tighter);
    const std::vector<CPackTrial> Trials{{HeightOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight},
                                     {LongSideOrder, BottomLeftFit, Rules.BinWidth, Rules.BinHeight}};
    std::vector<CPageLayout> Layouts = RunTrials(Page, Trials, Rules);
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
static std::vector<CFilledPage> FillPages(std::vector<CUnit> Units, const std::vector<CPackItem> &Items,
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
            CMaxRectsBin Bin;
            Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
            if (!AddUnit(Units[Begin], Items, SmallestLeft(Units, Items, Placed), Bin, Page)) {
                for (const CBinRect &Rect : Units[Begin].Alone) Bin.Occupy(Rect);
                Page.Boxes = Units[Begin].Boxes;
                Page.Placed = Units[Begin].Alone;
            }
            Placed[Begin] = true;
            for (int Round = 0; TopUp(Units, Items, Placed, Bin, Page) && Round < MaxRepacks; ++Round) {
                CPageLayout Tighter;
                if (!Repack(PageItemsOf(Items, Page.Boxes), Rules, Tighter)) break;
                Bin.Reset(Rules.BinWidth, Rules.BinHeight, BottomLeftFit);
                for (const CBinRect &Rect : Tighter.Placed) Bin.Occupy(Rect);
                Page.Placed = std::move(Tighter.Placed);
            }
        }
        const size_t Whole = Page.Boxes.size();
        if (Fill == EFill::Frugal) {
            FillFrugally(Units, Items, Placed, Rules, Page);
        } else if (Fill != EFill::Whole) {
            std::vector<int> Candidates;
            for (size_t Index = 0; Index < Units.size(); ++Index)
                if (!Placed[Index])
                    Candidates.insert(Candidates.end(), Units[Index].Boxes.begin(), Units[Index].Boxes.end());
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
        for (const CBinRect &Rect : Page.Placed) {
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
static void SizePages(std::vector<CFilledPage> &Pages, const std::vector<CPackItem> &Items, const CPageRules &Rules) {
    CPageRules Alone = Rules;
    Alone.Threads = std::max(1, Rules.Threads / int(std::max<size_t>(1, Pages.size())));
    RunPackJobs(Pages.size(), Rules.Threads, [&](size_t Index) {
        CFilledPage &Page = Pages[Index];
        CPageLayout Searched;
        if (PackPage(PageItemsOf(Items, Page.Boxes), Alone, Searched) && SmallerPage(Searched, Page.Layout))
            Page.Layout = std::move(Searched);
    });
}

// The units again, those of the groups with the largest boxes first, each
// group's runs still together and in order.
static std::vector<CUnit> LargestFirst(const std::vector<CUnit> &Units, const std::vector<CPackItem> &Items) {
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

static CFill MakeFill(std::vector<CFilledPage> Pages, const std::vector<int> &GroupOf,
                      const std::vector<CPackItem> &Items, const CPageRules &Rules) {
    CFill Fill;
    SizeFilled(Pages, Rules);
    std::unordered_map<int, size_t> PageOf;
    std::vector<bool> Counted;
    for (size_t Page = 0; Page < Pages.size(); ++Page) {
        Fill.Area += Pages[Page].Layout.Area();
        for (const int Item : Pages[Page].Boxes) {
            const int Group = GroupOf[size_t(Items[size_t(Item)].Box)];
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
static int64_t LeastPages(const std::vector<CPackItem> &Items, const CPageRules &Rules) {
    int64_t Area = 0;
    for (const CPackItem &Item : Items) Area += int64_t(Item.Width) * Item.Height;
    const int64_t Page = int64_t(Rules.BinWidth) * Rules.BinHeight;
    return (Area + Page - 1) / Page;
}

// Pages filled with whole units in the groups' order, and again with the
// largest groups first, the better kept (CFill). Unless groups must stay whole,
// or the area leaves no page to save, pages are filled again splitting groups
// three ways, and the best of those is kept where it takes fewer pages than
// whole groups do. The pages kept are sized.
std::vector<CFilledPage> PackPages(const std::vector<int> &GroupOf, const std::vector<CPackItem> &Items,
                                   const CPageRules &Rules, bool WholeGroups, std::vector<int> &Unfit) {
    const std::vector<CUnit> Units = MakeUnits(GroupOf, Items, Rules);
    Unfit.clear();
    for (const CUnit &Unit : Units)
        if (Unit.After >= 0 && (Unfit.empty() || Unfit.back() != Unit.Group)) Unfit.push_back(Unit.Group);
    std::vector<std::pair<std::vector<CUnit>, EFill>> Plans{{Units, EFill::Whole},
                                                            {LargestFirst(Units, Items), EFill::Whole}};
    if (!WholeGroups && LeastPages(Items, Rules) > 1)
        for (const EFill Fill : {EFill::Frugal, EFill::Dense, EFill::Free}) Plans.push_back({Units, Fill});
    // The fills run at once, the threads shared out among them.
    std::vector<CFill> Fills(Plans.size());
    CPageRules Shared = Rules;
    Shared.Threads = std::max(1, Rules.Threads / int(Plans.size()));
    RunPackJobs(Plans.size(), Rules.Threads, [&](size_t Index) {
        Fills[Index] =
            MakeFill(FillPages(Plans[Index].first, Items, Shared, Plans[Index].second), GroupOf, Items, Shared);
    });
    CFill &Best = Fills[1].Better(Fills[0]) ? Fills[1] : Fills[0];
    CFill *Split = Fills.size() > 2 ? &Fills[2] : nullptr;
    for (size_t Index = 3; Index < Fills.size(); ++Index)
        if (Fills[Index].Better(*Split)) Split = &Fills[Index];
    CFill &Kept = Split && Split->Pages.size() < Best.Pages.size() ? *Split : Best;
    SizePages(Kept.Pages, Items, Rules);
    return std::move(Kept.Pages);
}
