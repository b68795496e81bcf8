#include "plan/Packer.h"

#include "plan/PackPages.h"
#include "plan/PackSearch.h"
#include "std/Failure.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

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
    Rules.BinWidth = Width + PageGrowth(Rules);
    Rules.BinHeight = Height + PageGrowth(Rules);
    return Rules;
}

bool PackBoxes(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, CPacking &Packing) {
    Packing = CPacking();
    if (!CheckLimits(Limits)) return false;
    const CPageRules Rules = RulesOf(Limits);
    const int Grow = PageGrowth(Rules);
    // What a page holds inside its border: a box and its padding fit the bin.
    const int64_t InsideWidth = int64_t(Rules.BinWidth) - Limits.Padding;
    const int64_t InsideHeight = int64_t(Rules.BinHeight) - Limits.Padding;
    std::vector<CPackItem> Items;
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
    if (PackPage(PreparePage(Items), Rules, Pages[0].Layout)) {
        for (size_t Index = 0; Index < Items.size(); ++Index) Pages[0].Boxes.push_back(int(Index));
    } else {
        std::vector<int> GroupOf;
        for (const CPackBox &Box : Boxes) GroupOf.push_back(Box.Group);
        Pages = PackPages(GroupOf, Items, Rules, Limits.WholeGroups, Packing.UnfitGroups);
        if (!Limits.Pages && Pages.size() > 1) {
            Packing.PagesNeeded = int(Pages.size());
            return Fail("", "the boxes take %zu pages of at most %d x %d", Pages.size(), Rules.BinWidth - Grow,
                        Rules.BinHeight - Grow);
        }
    }
    Packing.PagesNeeded = int(Pages.size());
    Packing.Spots.resize(Boxes.size());
    for (size_t Page = 0; Page < Pages.size(); ++Page) {
        const CPageLayout &Layout = Pages[Page].Layout;
        Packing.Pages.push_back({Layout.Width, Layout.Height});
        for (size_t Index = 0; Index < Pages[Page].Boxes.size(); ++Index)
            Packing.Spots[Pages[Page].Boxes[Index]] = {int(Page), Layout.Placed[Index].X + Rules.Border,
                                                       Layout.Placed[Index].Y + Rules.Border};
    }
    Packing.SplitGroups = SplitGroups(Boxes, Packing.Spots);
    return true;
}

bool FitsEmptyPage(int64_t Width, int64_t Height, const CPackLimits &Limits) {
    const CPageRules Rules = RulesOf(Limits);
    return Width + Limits.Padding <= Rules.BinWidth && Height + Limits.Padding <= Rules.BinHeight;
}
