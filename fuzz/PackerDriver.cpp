#include "fuzz/FuzzDrivers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>

namespace {

// More boxes only repeat what fewer reach, at a higher cost per input.
const size_t MaxFuzzBoxes = 48;

// What a page may be, as the limits allow it.
struct CLargest {
    int Width, Height;
};

} // namespace

static bool IsPowerOfTwo(int Value) { return Value > 0 && (Value & (Value - 1)) == 0; }

static int RoundedSide(int Side, bool PowerOfTwo) {
    if (!PowerOfTwo) return Side;
    int Power = 1;
    while (Power < Side) Power *= 2;
    return Power;
}

static CLargest LargestPage(const CPackLimits &Limits) {
    CLargest Largest{Limits.MaxWidth, Limits.MaxHeight};
    if (Limits.Square) Largest.Width = Largest.Height = std::min(Largest.Width, Largest.Height);
    if (Limits.PowerOfTwo)
        for (int *Side : {&Largest.Width, &Largest.Height}) {
            int Power = 1;
            while (Power <= *Side / 2) Power *= 2;
            *Side = Power;
        }
    return Largest;
}

static std::string Fault(const char *Format, long long A = 0, long long B = 0, long long C = 0) {
    char Text[256];
    snprintf(Text, sizeof Text, Format, A, B, C);
    return Text;
}

// Rows of the boxes, tallest first, each row as high as its first box, with the
// padding after every box, on the largest page inside its border: whatever a
// packer does, boxes that fit so must fit.
static bool FitShelves(const std::vector<CPackBox> &Boxes, const std::vector<int> &Chosen, const CPackLimits &Limits) {
    const CLargest Largest = LargestPage(Limits);
    const long long Width = Largest.Width - 2LL * Limits.Border + Limits.Padding;
    const long long Height = Largest.Height - 2LL * Limits.Border + Limits.Padding;
    std::vector<int> Order = Chosen;
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) {
        if (Boxes[A].Height != Boxes[B].Height) return Boxes[A].Height > Boxes[B].Height;
        return Boxes[A].Width > Boxes[B].Width;
    });
    long long X = 0, Y = 0, Row = 0;
    for (const int Box : Order) {
        const long long BoxWidth = Boxes[Box].Width + Limits.Padding, BoxHeight = Boxes[Box].Height + Limits.Padding;
        if (BoxWidth > Width) return false;
        if (X + BoxWidth > Width) X = 0, Y += Row, Row = 0;
        if (Y + BoxHeight > Height) return false;
        X += BoxWidth;
        Row = std::max(Row, BoxHeight);
    }
    return true;
}

static std::map<int, std::vector<int>> BoxesByGroup(const std::vector<CPackBox> &Boxes) {
    std::map<int, std::vector<int>> Groups;
    for (size_t Box = 0; Box < Boxes.size(); ++Box) Groups[Boxes[Box].Group].push_back(int(Box));
    return Groups;
}

// Each page the smallest for its boxes, rounded as asked and within the limits.
static std::string PageFault(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, const CPacking &Packing) {
    std::vector<long long> Right(Packing.Pages.size(), 0), Bottom(Packing.Pages.size(), 0);
    for (size_t Box = 0; Box < Boxes.size(); ++Box) {
        const CPackSpot &Spot = Packing.Spots[Box];
        Right[Spot.Page] = std::max(Right[Spot.Page], (long long)Spot.X + Boxes[Box].Width + Limits.Border);
        Bottom[Spot.Page] = std::max(Bottom[Spot.Page], (long long)Spot.Y + Boxes[Box].Height + Limits.Border);
    }
    for (size_t Page = 0; Page < Packing.Pages.size(); ++Page) {
        const CPackPage &Size = Packing.Pages[Page];
        if (Size.Width > Limits.MaxWidth || Size.Height > Limits.MaxHeight)
            return Fault("page %lld is %lld x %lld, beyond the limits", (long long)Page, Size.Width, Size.Height);
        if (Limits.PowerOfTwo && (!IsPowerOfTwo(Size.Width) || !IsPowerOfTwo(Size.Height)))
            return Fault("page %lld is %lld x %lld, not powers of two", (long long)Page, Size.Width, Size.Height);
        if (Limits.Square && Size.Width != Size.Height)
            return Fault("page %lld is %lld x %lld, not square", (long long)Page, Size.Width, Size.Height);
        if (Right[Page] == 0) return Fault("page %lld holds no box", (long long)Page);
        long long Width = RoundedSide(int(Right[Page]), Limits.PowerOfTwo);
        long long Height = RoundedSide(int(Bottom[Page]), Limits.PowerOfTwo);
        if (Limits.Square) Width = Height = std::max(Width, Height);
        if (Size.Width != Width || Size.Height != Height)
            return Fault("page %lld is larger than its boxes need: %lld wide", (long long)Page, Size.Width);
    }
    return "";
}

// No two boxes of a page nearer than the padding: apart by that much at least
// across or down.
static std::string OverlapFault(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits,
                                const CPacking &Packing) {
    std::vector<int> Order(Boxes.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::sort(Order.begin(), Order.end(), [&](int A, int B) {
        const CPackSpot &SpotA = Packing.Spots[A], &SpotB = Packing.Spots[B];
        return SpotA.Page != SpotB.Page ? SpotA.Page < SpotB.Page : SpotA.X < SpotB.X;
    });
    for (size_t First = 0; First < Order.size(); ++First) {
        const CPackSpot &A = Packing.Spots[Order[First]];
        const long long RightA = (long long)A.X + Boxes[Order[First]].Width + Limits.Padding;
        for (size_t Second = First + 1; Second < Order.size(); ++Second) {
            const CPackSpot &B = Packing.Spots[Order[Second]];
            if (B.Page != A.Page || B.X >= RightA) break;
            const long long BottomA = (long long)A.Y + Boxes[Order[First]].Height + Limits.Padding;
            const long long BottomB = (long long)B.Y + Boxes[Order[Second]].Height + Limits.Padding;
            if (B.Y < BottomA && A.Y < BottomB)
                return Fault("boxes %lld and %lld lie nearer than the padding", Order[First], Order[Second]);
        }
    }
    return "";
}

// The groups whose boxes lie on more than one page, in the order of their first
// boxes, as SplitGroups must list them.
static std::vector<int> GroupsOnSeveralPages(const std::vector<CPackBox> &Boxes, const CPacking &Packing) {
    std::map<int, int> PageOf;
    std::vector<int> Split;
    for (size_t Box = 0; Box < Boxes.size(); ++Box) {
        const auto Found = PageOf.emplace(Boxes[Box].Group, Packing.Spots[Box].Page);
        if (!Found.second && Found.first->second != Packing.Spots[Box].Page &&
            std::find(Split.begin(), Split.end(), Boxes[Box].Group) == Split.end())
            Split.push_back(Boxes[Box].Group);
    }
    return Split;
}

// SplitGroups as the pages show it. Under WholeGroups a group is split only
// where rows of its boxes fit no page, in box order; else a group that fits one
// page is split only where keeping every such group whole takes more pages.
static std::string GroupFault(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, const CPacking &Packing) {
    if (Packing.SplitGroups != GroupsOnSeveralPages(Boxes, Packing))
        return Fault("SplitGroups does not list the groups on several pages");
    for (const int Group : Packing.UnfitGroups)
        if (std::find(Packing.SplitGroups.begin(), Packing.SplitGroups.end(), Group) == Packing.SplitGroups.end())
            return Fault("group %lld is said to fit no page but lies on one", Group);
    const std::map<int, std::vector<int>> Groups = BoxesByGroup(Boxes);
    bool SplitThoughItFits = false;
    for (const int Group : Packing.SplitGroups) {
        const std::vector<int> &Members = Groups.at(Group);
        const bool Fits = FitShelves(Boxes, Members, Limits);
        const bool Unfit = std::find(Packing.UnfitGroups.begin(), Packing.UnfitGroups.end(), Group) !=
                           Packing.UnfitGroups.end();
        if (Fits && Unfit) return Fault("group %lld fits one page but is said to fit none", Group);
        SplitThoughItFits = SplitThoughItFits || Fits;
        if (!Limits.WholeGroups) continue;
        if (Fits) return Fault("group %lld fits one page but was split", Group);
        for (size_t Index = 1; Index < Members.size(); ++Index)
            if (Packing.Spots[Members[Index]].Page < Packing.Spots[Members[Index - 1]].Page)
                return Fault("group %lld is split out of box order", Group);
    }
    if (!SplitThoughItFits || Limits.WholeGroups) return "";
    CPackLimits Whole = Limits;
    Whole.WholeGroups = true;
    CPacking Kept;
    if (!PackBoxes(Boxes, Whole, Kept)) return Fault("boxes packed with groups split fail with groups whole");
    if (Kept.Pages.size() <= Packing.Pages.size())
        return Fault("groups split that whole take %lld pages, not more than %lld", Kept.Pages.size(),
                     Packing.Pages.size());
    return "";
}

std::string PackingFault(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, const CPacking &Packing) {
    if (Packing.Spots.size() != Boxes.size())
        return Fault("%lld spots for %lld boxes", Packing.Spots.size(), Boxes.size());
    if (Packing.PagesNeeded != int(Packing.Pages.size())) return Fault("PagesNeeded is not the number of pages");
    if (Boxes.empty() != Packing.Pages.empty())
        return Fault("%lld pages for %lld boxes", Packing.Pages.size(), Boxes.size());
    if (!Limits.Pages && Packing.Pages.size() > 1)
        return Fault("%lld pages where one was allowed", Packing.Pages.size());
    for (size_t Box = 0; Box < Boxes.size(); ++Box) {
        const CPackSpot &Spot = Packing.Spots[Box];
        if (Spot.Page < 0 || Spot.Page >= int(Packing.Pages.size())) return Fault("box %lld has no page", Box);
        const CPackPage &Page = Packing.Pages[Spot.Page];
        if (Spot.X < Limits.Border || Spot.Y < Limits.Border ||
            (long long)Spot.X + Boxes[Box].Width > (long long)Page.Width - Limits.Border ||
            (long long)Spot.Y + Boxes[Box].Height > (long long)Page.Height - Limits.Border)
            return Fault("box %lld lies outside its page's border", Box);
    }
    std::string Found = PageFault(Boxes, Limits, Packing);
    if (Found.empty()) Found = OverlapFault(Boxes, Limits, Packing);
    if (Found.empty()) Found = GroupFault(Boxes, Limits, Packing);
    return Found;
}

// Whether a failure was owed to the limits: a size out of range, a box larger
// than any page, or boxes that cannot share one page where only one is allowed,
// and then take as many pages as PagesNeeded says once pages are allowed.
static bool FailureIsSound(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, const CPacking &Packing) {
    if (Limits.MaxWidth < 1 || Limits.MaxHeight < 1 || Limits.Padding > 256 || Limits.Border > 256) return true;
    for (const CPackBox &Box : Boxes)
        if (Box.Width < 1 || Box.Height < 1) return true;
    const CLargest Largest = LargestPage(Limits);
    if (Packing.TooLarge >= 0) {
        if (Packing.TooLarge >= int(Boxes.size())) return false;
        const CPackBox &Box = Boxes[Packing.TooLarge];
        return Box.Width + 2 * Limits.Border > Largest.Width || Box.Height + 2 * Limits.Border > Largest.Height;
    }
    std::vector<int> All(Boxes.size());
    std::iota(All.begin(), All.end(), 0);
    if (Limits.Pages || Packing.PagesNeeded < 2 || FitShelves(Boxes, All, Limits)) return false;
    CPackLimits Paged = Limits;
    Paged.Pages = true;
    CPacking Pages;
    return PackBoxes(Boxes, Paged, Pages) && int(Pages.Pages.size()) == Packing.PagesNeeded;
}

// Input: one byte of switches (power of two, square, pages, whole groups), two bytes each of
// the largest width and height (1 to 512), a byte each of padding and border
// (mostly small), then three bytes per box: width, height (0 to 199; 0 is out of
// range) and group (0 to 7).
bool FuzzPacker(const uint8_t *Data, size_t Size) {
    if (Size < 7) return true;
    CPackLimits Limits;
    Limits.PowerOfTwo = Data[0] & 1;
    Limits.Square = Data[0] & 2;
    Limits.Pages = Data[0] & 4;
    Limits.WholeGroups = Data[0] & 8;
    Limits.MaxWidth = 1 + (Data[1] << 8 | Data[2]) % 512;
    Limits.MaxHeight = 1 + (Data[3] << 8 | Data[4]) % 512;
    Limits.Padding = Data[5] < 240 ? Data[5] % 8 : Data[5] + 2;
    Limits.Border = Data[6] < 240 ? Data[6] % 8 : Data[6] + 2;
    std::vector<CPackBox> Boxes;
    for (size_t At = 7; At + 3 <= Size && Boxes.size() < MaxFuzzBoxes; At += 3)
        Boxes.push_back({Data[At] % 200, Data[At + 1] % 200, Data[At + 2] % 8});
    CPacking Packing;
    if (!PackBoxes(Boxes, Limits, Packing)) {
        if (FailureIsSound(Boxes, Limits, Packing)) return true;
        fputs("FuzzPacker: a failure the limits do not explain\n", stderr);
        return false;
    }
    const std::string Found = PackingFault(Boxes, Limits, Packing);
    if (!Found.empty()) fprintf(stderr, "FuzzPacker: %s\n", Found.c_str());
    return Found.empty();
}
