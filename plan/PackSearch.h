#pragma once
// The search for the smallest page that holds a set of boxes (plan/Packer):
// trials of MaxRects and guillotine rules, in several orders, in bins of
// several sizes, on threads; the smallest page wins by a fixed rule, so that the
// result never depends on the thread count.
#include "plan/PackBins.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The order in which boxes are offered; larger first in every one.
enum EOrder { AreaOrder, LongSideOrder, PerimeterOrder, HeightOrder, WidthOrder, ShortSideOrder, DifferenceOrder,
              OrderCount };

// A box as the bin sees it: its padding added on its right and below, so that
// boxes that touch in the bin lie Padding apart on the page. The bin is as much
// larger than the page's inside.
struct CPackItem {
    int Width = 0, Height = 0;
    int Box = 0; // in the caller's list
};

// What one page may be.
struct CPageRules {
    int BinWidth = 0, BinHeight = 0; // the largest bin a page allows
    int Border = 0, Padding = 0;
    bool PowerOfTwo = false, Square = false;
    int Threads = 1; // at most this many threads look
};

// A page's items placed, in bin coordinates, in the page list's order.
struct CPageLayout {
    bool Fits = false;
    std::vector<CBinRect> Placed;
    int Width = 0, Height = 0; // the page's outer size
    int64_t Area() const { return int64_t(Width) * Height; }
};

// A page's items with what every trial needs of them.
struct CPageItems {
    std::vector<CPackItem> Items;
    std::vector<std::vector<int>> Orders;         // Items' indices in each EOrder
    std::vector<std::vector<CSmallest>> Smallest; // of each order's items from each on
    int64_t Area = 0;                             // of the items as the bin sees them
    int Widest = 0, Tallest = 0;
};

// A rule and an order.
struct CPackVariant {
    EOrder Order;
    EFit Fit;
    ECut Cut = ShorterLeftoverCut; // for guillotine rules
};

// One way of packing a page: which order, which rule, which bin.
struct CPackTrial {
    EOrder Order = AreaOrder;
    EFit Fit = ShortSideFit;
    int BinWidth = 0, BinHeight = 0;
    ECut Cut = ShorterLeftoverCut; // for guillotine rules
};

// The smallest page area that a finished trial made, shared by trials that run
// at once. A page only grows as boxes are added, so a trial whose boxes so far
// already make a larger page cannot be the smallest, nor tie with it, and stops:
// which trials stop depends on timing, which of them is smallest does not.
using CBound = std::atomic<int64_t>;

// Starting a thread and joining it costs about what placing a couple of thousand
// boxes does (up to a tenth of a millisecond on a virtual machine), so each
// thread is given at least that many placements.
enum { PlacementsPerThread = 2048 };

// The largest power of two at most Value (at least 1), for sides of at most
// 2^30.
int FloorPowerOfTwo(int Value);

// How much larger a bin is than the page around it (less where the border is
// wider than the padding).
int PageGrowth(const CPageRules &Rules);

// Sizes Layout as the page that holds a bin's boxes reaching Right and Bottom:
// the padding after the last box taken off, the border added, rounded as the
// rules ask.
void SizePage(int Right, int Bottom, const CPageRules &Rules, CPageLayout &Layout);

// Whether A ranks before B: one that fits before one that does not; smaller
// pages first; between pages of one area the squarer, then the wider.
bool SmallerPage(const CPageLayout &A, const CPageLayout &B);

// Whether A comes before B in Order (ties: neither).
bool LargerIn(const CPackItem &A, const CPackItem &B, EOrder Order);

// The items with their orders and the smallest sizes from each rank on.
CPageItems PreparePage(std::vector<CPackItem> Items);

// Runs Job(0) to Job(Count - 1), on up to Threads threads with the calling one
// (RunWorkers). Each job must write only what is its own, so that the order
// they run in changes nothing. A thread the system refuses leaves its share to
// those that started.
void RunPackJobs(size_t Count, int Threads, const std::function<void(size_t)> &Job);

// Places the page's items as Trial says; Layout.Fits is false where one does
// not fit, or where the page grew larger than Bound says (when given), which
// the trial lowers where it ends smaller.
void RunTrial(const CPageItems &Page, const CPackTrial &Trial, const CPageRules &Rules, CPageLayout &Layout,
              CBound *Bound = nullptr);

// Every trial run, on the rules' threads; Layouts[i] is what Trials[i] made.
// Bounded: trials stop once their page is larger than Below or than one that a
// finished trial made; else every trial runs to its end.
std::vector<CPageLayout> RunTrials(const CPageItems &Page, const std::vector<CPackTrial> &Trials,
                                   const CPageRules &Rules, bool Bounded = true, int64_t Below = INT64_MAX);

// The index of the smallest layout (SmallerPage), the first of equals; -1 when
// none fits.
int SmallestLayout(const std::vector<CPageLayout> &Layouts);

// The smallest layout that bins of fixed size Width x Height make, in the
// variants that fill them best, shelves where none holds the items; false when
// they fail too.
bool PackFixed(const CPageItems &Page, int Width, int Height, const CPageRules &Rules, CPageLayout &Best);

// The smallest page that holds all the items within the rules, or false when
// none does.
bool PackPage(const CPageItems &Page, const CPageRules &Rules, CPageLayout &Best);
