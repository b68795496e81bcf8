#pragma once
#include <cstdint>
#include <vector>

// Places boxes of any size on as few pages of as few pixels as it can, none
// overlapping another, for sheets whose cells are not one size. Pure geometry:
// it reads no file and prints nothing. The same boxes and limits always give the
// same places, however many threads look for them.

// A box as it is placed: the caller adds what goes around a cell (extrusion)
// before, and the packer adds nothing but the spacing of the limits.
struct CPackBox {
    int Width = 0, Height = 0; // at least 1 each
    int Group = 0;             // the source it belongs to: a group's boxes stay on one page where that costs no page
};

struct CPackLimits {
    int MaxWidth = 16384, MaxHeight = 16384; // each page's outer size at most (1 to 16777216)
    int Padding = 0;                         // at least this many pixels between neighbouring boxes (0-256)
    int Border = 0;                          // at least this many pixels between a page's edge and every box (0-256)
    bool PowerOfTwo = false, Square = false; // each page's sides
    bool Pages = false;                      // more than one page allowed
    // Every group that fits one page stays on one, whatever pages that costs;
    // else groups are split wherever that saves a page.
    bool WholeGroups = false;
    int Threads = 1;                         // at most this many threads look; the result never depends on it
};

struct CPackSpot {
    int Page = 0, X = 0, Y = 0; // the box's top-left corner on its page
};

struct CPackPage {
    int Width = 0, Height = 0;
};

struct CPacking {
    std::vector<CPackSpot> Spots;    // one per box, in the boxes' order
    std::vector<CPackPage> Pages;    // in the order their numbers give
    std::vector<int> SplitGroups;    // groups whose boxes lie on more than one page, in box order
    std::vector<int> UnfitGroups;    // those of them that fit no single page, in box order
    int PagesNeeded = 0;             // also filled when Pages is false and the boxes do not fit one page
    int TooLarge = -1;               // the first box that fits no empty page, when that is why packing failed
};

// Places every box. Each page is the smallest that holds its boxes with the
// border, then rounded up to a power of two or made square where asked, and is
// never larger than the maximum. With Pages, the fewest pages come first, then
// the least area: a group's boxes share a page wherever that costs no extra
// page (under WholeGroups, wherever they fit one); a group that fits no page
// is split over pages in box order.
// Returns false with a reason recorded (std/Failure.h) when a box fits no empty
// page (TooLarge names it), when the boxes need more than one page without Pages
// (PagesNeeded says how many), or when a size or limit is out of range. No boxes
// take no pages.
bool PackBoxes(const std::vector<CPackBox> &Boxes, const CPackLimits &Limits, CPacking &Packing);

// Whether a box of Width x Height fits an empty page under Limits, as PackBoxes
// measures it: where it does not, packing fails with the box as TooLarge.
bool FitsEmptyPage(int64_t Width, int64_t Height, const CPackLimits &Limits);
