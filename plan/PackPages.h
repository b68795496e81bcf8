#pragma once
// Boxes that take more than one page, onto the fewest pages of the least area
// (plan/Packer): pages filled in turn, each source's boxes (a group) kept on one
// page where that costs no page, then each page searched for its smallest size.
#include "plan/PackSearch.h"

#include <vector>

// A page's boxes (indices into the items) and where they lie on it.
struct CFilledPage {
    std::vector<int> Boxes;
    std::vector<CBinRect> Placed; // Placed[i] holds Boxes[i] in a bin of the largest size
    CPageLayout Layout;           // once sized: the page, Layout.Placed[i] of Boxes[i]
};

// Items[i] is the caller's box i as the bin sees it, GroupOf[i] the group it
// belongs to (the source whose boxes should share a page); every item fits an
// empty page. Pages
// are filled with whole groups, in the groups' order and with the largest
// groups first; unless WholeGroups, or where the area leaves no page to save,
// they are also filled with groups split three ways, and a fill that splits
// groups is kept only where it takes fewer pages than whole groups do. A group
// that fits no page goes over pages in runs in box order. The fill kept has the
// fewest pages, then (where groups are split) the least area, and each of its
// pages is sized as the smallest that holds its boxes. The same items and rules
// always give the same pages, whatever Rules.Threads.
// Unfit is set to the groups that fit no page alone, in the order of their
// first boxes.
std::vector<CFilledPage> PackPages(const std::vector<int> &GroupOf, const std::vector<CPackItem> &Items,
                                   const CPageRules &Rules, bool WholeGroups, std::vector<int> &Unfit);
