#include "plan/Packer.h"
#include "fuzz/FuzzDrivers.h"
#include "std/Failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<CPackBox> Same(int Count, int Width, int Height, int Group = 0) {
    return std::vector<CPackBox>(size_t(Count), CPackBox{Width, Height, Group});
}

std::vector<CPackBox> Join(std::vector<CPackBox> A, const std::vector<CPackBox> &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Boxes of 1 to Largest pixels a side, ten to a group, from a fixed seed.
std::vector<CPackBox> Mixed(int Count, int Largest, uint32_t Seed) {
    std::vector<CPackBox> Boxes;
    for (int Index = 0; Index < Count; ++Index) {
        Seed = Seed * 1664525u + 1013904223u;
        const int Width = 1 + int(Seed >> 8) % Largest;
        Seed = Seed * 1664525u + 1013904223u;
        Boxes.push_back({Width, 1 + int(Seed >> 8) % Largest, Index / 10});
    }
    return Boxes;
}

CPackLimits Limits(int MaxWidth, int MaxHeight, int Padding = 0, int Border = 0) {
    CPackLimits Made;
    Made.MaxWidth = MaxWidth;
    Made.MaxHeight = MaxHeight;
    Made.Padding = Padding;
    Made.Border = Border;
    return Made;
}

CPackLimits With(CPackLimits Made, bool PowerOfTwo, bool Square, bool Pages = false) {
    Made.PowerOfTwo = PowerOfTwo;
    Made.Square = Square;
    Made.Pages = Pages;
    return Made;
}

CPackLimits Whole(CPackLimits Made) {
    Made.WholeGroups = true;
    return Made;
}

// Count groups of Size boxes of Side x Side pixels each.
std::vector<CPackBox> Groups(int Count, int Size, int Side) {
    std::vector<CPackBox> Boxes;
    for (int Group = 0; Group < Count; ++Group) Boxes = Join(Boxes, Same(Size, Side, Side, Group));
    return Boxes;
}

// Boxes that fit; Width x Height is the one page they must take (0 x 0: any).
struct FitCase {
    const char *Name;
    std::vector<CPackBox> Boxes;
    CPackLimits Limits;
    int Width, Height;
};

class PackerFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(PackerFitTest, PlacesEveryBoxOnTheSmallestPage) {
    const FitCase &Case = GetParam();
    CPacking Packing;
    ASSERT_TRUE(PackBoxes(Case.Boxes, Case.Limits, Packing)) << FailureReason();
    EXPECT_EQ(PackingFault(Case.Boxes, Case.Limits, Packing), "");
    ASSERT_EQ(Packing.Pages.size(), 1u);
    if (Case.Width) {
        EXPECT_EQ(Packing.Pages[0].Width, Case.Width);
        EXPECT_EQ(Packing.Pages[0].Height, Case.Height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packer, PackerFitTest,
    testing::Values(FitCase{"OneBoxInsideTheBorder", Same(1, 7, 5), Limits(64, 64, 3, 2), 11, 9},
                    FitCase{"SquaresTile", Same(16, 10, 10), Limits(1000, 1000), 40, 40},
                    // Padding lies between boxes, not against the page's edge.
                    FitCase{"PaddingBetweenBoxesOnly", Same(2, 10, 10), Limits(1000, 1000, 3), 23, 10},
                    FitCase{"BorderAroundEveryBox", Same(2, 10, 10), Limits(1000, 1000, 0, 4), 28, 18},
                    FitCase{"PowerOfTwoSides", Same(3, 10, 10), With(Limits(1000, 1000), true, false), 32, 16},
                    FitCase{"SquarePage", Same(2, 10, 10), With(Limits(1000, 1000), false, true), 20, 20},
                    FitCase{"SquarePowerOfTwo", Same(5, 10, 10), With(Limits(1000, 1000), true, true), 32, 32},
                    FitCase{"NarrowLimitStacks", Same(3, 10, 10), Limits(15, 100), 10, 30},
                    FitCase{"ExactlyTheLargestPage", Same(4, 8, 8), Limits(20, 20, 2, 1), 20, 20},
                    FitCase{"MixedPaddedBordered", Mixed(120, 40, 7), Limits(4096, 4096, 2, 3), 0, 0},
                    FitCase{"MixedPowerOfTwoSquare", Mixed(90, 60, 11), With(Limits(2048, 1024, 1), true, true), 0, 0},
                    FitCase{"MixedUnderATightLimit", Mixed(60, 30, 5), Limits(200, 4096, 1, 1), 0, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Limits that boxes cannot meet: which box fits no page, or how many pages they
// would take.
struct FailCase {
    const char *Name;
    std::vector<CPackBox> Boxes;
    CPackLimits Limits;
    int TooLarge, PagesNeeded;
};

class PackerFailTest : public testing::TestWithParam<FailCase> {};

TEST_P(PackerFailTest, FailsNamingWhy) {
    const FailCase &Case = GetParam();
    CPacking Packing;
    ClearFailure();
    EXPECT_FALSE(PackBoxes(Case.Boxes, Case.Limits, Packing));
    EXPECT_STRNE(FailureReason(), "");
    EXPECT_EQ(Packing.TooLarge, Case.TooLarge);
    EXPECT_EQ(Packing.PagesNeeded, Case.PagesNeeded);
    if (Case.TooLarge >= 0) {
        EXPECT_NE(std::string(FailureReason()).find("box " + std::to_string(Case.TooLarge) + " "), std::string::npos)
            << FailureReason();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packer, PackerFailTest,
    testing::Values(
        FailCase{"BoxWiderThanAPage", Join(Same(1, 3, 3), Same(1, 17, 3)), Limits(16, 64), 1, 0},
        FailCase{"BorderLeavesTooLittle", Same(1, 9, 2), Limits(16, 16, 0, 4), 0, 0},
        // The largest page of power-of-two sides within 100 is 64.
        FailCase{"PowerOfTwoRoundsTheLimitDown", Same(1, 70, 10), With(Limits(100, 100), true, false), 0, 0},
        FailCase{"SquareTakesTheShorterSide", Same(1, 50, 10), With(Limits(100, 40), false, true), 0, 0},
        FailCase{"OnePageOverflows", Same(5, 20, 20), Limits(30, 30), -1, 5},
        // Pages of 4 hold the 12 boxes in 3; whole groups of 3 take 4.
        FailCase{"OverflowCountsTheFewestPages", Groups(4, 3, 20), Limits(40, 40), -1, 3},
        FailCase{"OverflowCountsPagesOfWholeGroups", Groups(4, 3, 20), Whole(Limits(40, 40)), -1, 4},
        // Sizes far beyond any page fail as too large, padding and border added or not.
        FailCase{"BoxOfTwoBillionPixelsAcross", Join(Same(1, 4, 4), Same(1, 2000000000, 3)),
                 Limits(16777216, 16777216, 256, 256), 1, 0},
        FailCase{"BoxOfTheLargestIntDown", Same(1, 3, 2147483647), With(Limits(64, 64, 256), true, true, true), 0, 0},
        FailCase{"NegativeBox", Same(1, -2000000000, 4), Limits(64, 64), -1, 0},
        FailCase{"EmptyBox", Join(Same(1, 4, 4), Same(1, 0, 4)), Limits(64, 64), -1, 0},
        FailCase{"PaddingOutOfRange", Same(1, 4, 4), Limits(64, 64, 257), -1, 0},
        FailCase{"NoPageAtAll", Same(1, 4, 4), Limits(0, 64), -1, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Boxes over several pages: the page each box must be on.
struct PagesCase {
    const char *Name;
    std::vector<CPackBox> Boxes;
    CPackLimits Limits;
    std::vector<int> Pages;
    std::vector<int> SplitGroups;
};

class PackerPagesTest : public testing::TestWithParam<PagesCase> {};

// Where the boxes must go is the same whether groups are split where that
// saves a page or always kept whole: these cases save none.

TEST_P(PackerPagesTest, KeepsGroupsTogether) {
    const PagesCase &Case = GetParam();
    for (const CPackLimits &Limits : {Case.Limits, Whole(Case.Limits)}) {
        CPacking Packing;
        ASSERT_TRUE(PackBoxes(Case.Boxes, Limits, Packing)) << FailureReason();
        EXPECT_EQ(PackingFault(Case.Boxes, Limits, Packing), "");
        std::vector<int> Pages;
        for (const CPackSpot &Spot : Packing.Spots) Pages.push_back(Spot.Page);
        EXPECT_EQ(Pages, Case.Pages) << Limits.WholeGroups;
        EXPECT_EQ(Packing.SplitGroups, Case.SplitGroups) << Limits.WholeGroups;
        // Split only for fitting no page, and known for it.
        EXPECT_EQ(Packing.UnfitGroups, Case.SplitGroups) << Limits.WholeGroups;
    }
}

const CPackLimits Paged40 = With(Limits(40, 40), false, false, true);

INSTANTIATE_TEST_SUITE_P(
    Packer, PackerPagesTest,
    testing::Values(PagesCase{"AllOnOnePage", Join(Same(2, 20, 20, 0), Same(2, 20, 20, 1)), Paged40, {0, 0, 0, 0}, {}},
                    PagesCase{"GroupsInTheirOrder", Join(Same(3, 20, 20, 4), Same(3, 20, 20, 2)), Paged40,
                              {0, 0, 0, 1, 1, 1}, {}},
                    // The third group fills the place the first left on page 0.
                    PagesCase{"LaterGroupFillsAGap",
                              Join(Join(Same(3, 20, 20, 0), Same(3, 20, 20, 1)), Same(1, 20, 20, 2)), Paged40,
                              {0, 0, 0, 1, 1, 1, 0}, {}},
                    // A group's boxes need not be neighbours in the list.
                    PagesCase{"GroupsByNumberNotPosition",
                              Join(Join(Same(2, 20, 20, 0), Same(3, 20, 20, 1)), Same(2, 20, 20, 0)), Paged40,
                              {0, 0, 1, 1, 1, 0, 0}, {}},
                    // Each page holds one box of the first group; the second fits beside it.
                    PagesCase{"GroupTooLargeSplitsInBoxOrder", Join(Same(3, 30, 30, 5), Same(2, 8, 8, 6)), Paged40,
                              {0, 1, 2, 0, 0}, {5}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Boxes whose fewest pages are known: that many pages, and no group split
// where whole groups take as many (PackingFault).
struct FewestCase {
    const char *Name;
    std::vector<CPackBox> Boxes;
    CPackLimits Limits;
    int Pages;
    bool Split; // whether a group must be split to take so few
    std::vector<int> Unfit = {}; // the groups that fit no page
};

class PackerFewestTest : public testing::TestWithParam<FewestCase> {};

TEST_P(PackerFewestTest, TakesTheFewestPages) {
    const FewestCase &Case = GetParam();
    CPacking Packing;
    ASSERT_TRUE(PackBoxes(Case.Boxes, Case.Limits, Packing)) << FailureReason();
    EXPECT_EQ(PackingFault(Case.Boxes, Case.Limits, Packing), "");
    EXPECT_EQ(Packing.Pages.size(), size_t(Case.Pages));
    EXPECT_EQ(!Packing.SplitGroups.empty(), Case.Split);
    EXPECT_EQ(Packing.UnfitGroups, Case.Unfit);
}

const CPackLimits Paged30 = With(Limits(30, 30), false, false, true);

INSTANTIATE_TEST_SUITE_P(
    Packer, PackerFewestTest,
    testing::Values(
        // Each group of 5 takes more than half a page of 9: whole, one to a page.
        FewestCase{"GroupsOfMoreThanHalfAPage", Groups(5, 5, 10), Paged30, 3, true},
        FewestCase{"GroupsOfMoreThanHalfAPageWhole", Groups(5, 5, 10), Whole(Paged30), 5, false},
        // 9 to a page of 32 x 32 as well; the last page, 7 boxes, is square too.
        FewestCase{"PowerOfTwoSquarePages", Groups(5, 5, 10), With(Limits(40, 40), true, true, true), 3, true},
        FewestCase{"FourGroupsOfThreeOnPagesOfFour", Groups(4, 3, 20), Paged40, 3, true},
        // Two groups of two to a page: whole groups take the fewest pages.
        FewestCase{"WholeGroupsCostNoPage", Groups(5, 2, 20), Paged40, 3, false},
        // Padding between boxes, not at the edge: 3 of 12 with 3 between fit 42, 9 to a page.
        FewestCase{"PaddedAndBordered", Groups(4, 5, 12), With(Limits(46, 46, 3, 2), false, false, true), 3, true},
        // A group too large for a page, split whatever the rule.
        FewestCase{"GroupLargerThanAPage", Join(Groups(1, 10, 20), Same(1, 20, 20, 1)), Paged40, 3, true, {0}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct ThreadsCase {
    const char *Name;
    std::vector<CPackBox> Boxes;
    CPackLimits Limits;
};

class PackerThreadsTest : public testing::TestWithParam<ThreadsCase> {};

TEST_P(PackerThreadsTest, SamePlacesOnAnyNumberOfThreads) {
    CPackLimits Limits = GetParam().Limits;
    CPacking One;
    ASSERT_TRUE(PackBoxes(GetParam().Boxes, Limits, One)) << FailureReason();
    EXPECT_EQ(PackingFault(GetParam().Boxes, Limits, One), "");
    for (const int Threads : {2, 5, 64}) {
        Limits.Threads = Threads;
        CPacking Many;
        ASSERT_TRUE(PackBoxes(GetParam().Boxes, Limits, Many));
        ASSERT_EQ(Many.Pages.size(), One.Pages.size());
        for (size_t Page = 0; Page < One.Pages.size(); ++Page) {
            EXPECT_EQ(Many.Pages[Page].Width, One.Pages[Page].Width);
            EXPECT_EQ(Many.Pages[Page].Height, One.Pages[Page].Height);
        }
        for (size_t Box = 0; Box < One.Spots.size(); ++Box) {
            EXPECT_EQ(Many.Spots[Box].Page, One.Spots[Box].Page) << Box;
            EXPECT_EQ(Many.Spots[Box].X, One.Spots[Box].X) << Box;
            EXPECT_EQ(Many.Spots[Box].Y, One.Spots[Box].Y) << Box;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packer, PackerThreadsTest,
    testing::Values(ThreadsCase{"FewBoxes", Mixed(24, 40, 21), Limits(16384, 16384, 1, 2)},
                    ThreadsCase{"SmallSet", Mixed(150, 60, 23), Limits(16384, 16384)},
                    ThreadsCase{"SquarePage", Mixed(150, 60, 29), With(Limits(16384, 16384, 2), false, true)},
                    ThreadsCase{"OnePage", Mixed(300, 50, 3), Limits(16384, 16384, 1)},
                    ThreadsCase{"PowerOfTwo", Mixed(200, 50, 9), With(Limits(16384, 16384), true, false)},
                    ThreadsCase{"Pages", Mixed(300, 50, 13), With(Limits(256, 256, 2, 1), false, false, true)},
                    ThreadsCase{"WholeGroups", Mixed(300, 50, 13),
                                Whole(With(Limits(256, 256, 2, 1), false, false, true))},
                    ThreadsCase{"PowerOfTwoPages", Mixed(400, 60, 17), With(Limits(256, 256, 1), true, true, true)}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(PackerTest, NoBoxesTakeNoPages) {
    CPacking Packing;
    Packing.Pages.resize(2);
    ASSERT_TRUE(PackBoxes({}, CPackLimits(), Packing));
    EXPECT_TRUE(Packing.Pages.empty());
    EXPECT_TRUE(Packing.Spots.empty());
    EXPECT_EQ(Packing.PagesNeeded, 0);
}

} // namespace
