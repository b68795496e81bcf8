#pragma once
#include "app/SheetPlan.h"
#include "sources/FrameSource.h"

#include <string>
#include <vector>

// The atlas of a sheet: where every cell lies, in the "JSON hash" layout that
// game engines load beside a sprite sheet (frames, animations, meta).

// The sheet an atlas describes.
struct CAtlasSheet {
    std::string Image; // the sheet's name as the atlas refers to it
    int Width = 0, Height = 0, BitsPerPixel = 0;
};

// The atlas text for the plan's placed cells as they were drawn; Outcomes holds
// what drawing each cell learnt, one per cell. One frame entry per visible
// cell, keyed by its frame file's path as given, without a leading "./" (with
// "#2", "#3", ... where a frame lands in more than one cell), rectangles from
// the sheet's top-left corner; a facet counts as trimming. One animation per
// source, named as the plan names it, its keys in animation order. Bytes of
// names that are no UTF-8 are replaced, and NotUtf8, when not null, receives
// each such name once.
std::string MakeAtlas(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const CAtlasSheet &Sheet,
                      std::vector<std::string> *NotUtf8 = nullptr);

// How the atlas at AtlasPath refers to the sheet at SheetPath: the sheet's file
// name when both lie in one folder, else the way from the atlas's folder to it.
std::string SheetNameForAtlas(const std::string &SheetPath, const std::string &AtlasPath);
