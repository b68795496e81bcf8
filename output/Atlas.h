#pragma once
#include "plan/SheetPlan.h"
#include "sources/FrameTransfer.h"

#include <string>
#include <vector>

// The atlas of a sheet: where every cell lies, in the "JSON hash" layout that
// game engines load beside a sprite sheet (frames, animations, meta).

// The layouts: TexturePacker's JSON hash and JSON array, which PixiJS (the hash)
// and Phaser read page by page, and the multi-atlas Phaser's load.multiatlas
// reads whole.
enum EAtlasFormat { AtlasHash, AtlasArray, AtlasPhaser };

// One page of the sheet as its atlas refers to it, and the name under which the
// other pages' atlases refer to that atlas (hash and array, several pages).
struct CAtlasPage {
    std::string Image;
    int Width = 0, Height = 0;
    std::string Atlas;
};

struct CAtlasPages {
    EAtlasFormat Format = AtlasHash;
    int BitsPerPixel = 0;
    std::vector<CAtlasPage> Pages;
};

// The atlases of a plan drawn onto pages: one per page in the hash and array
// layouts, each listing its page's frames, the animations whose first frame
// lies on it, and in meta.related_multi_packs the other pages' atlases; one for
// all pages in the Phaser layout, its animations beside the textures. One
// frame entry per visible cell, keyed by its frame file's path as given,
// without a leading "./" (with "#2", "#3", ... where a frame lands in more than
// one cell), rectangles from the sheet's top-left corner, spriteSourceSize in
// the frame as shown (mirrored for a flipped strip); a facet or trim counts as
// trimming. One animation per source, named as the plan names it, its keys in
// animation order. Bytes of names that are no UTF-8 are replaced, and NotUtf8,
// when not null, receives each such name once.
std::vector<std::string> MakeAtlases(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes,
                                     const CAtlasPages &Request, std::vector<std::string> *NotUtf8 = nullptr);

// How the atlas at AtlasPath refers to the sheet at SheetPath: the sheet's file
// name when both lie in one folder, else the way from the atlas's folder to it.
std::string SheetNameForAtlas(const std::string &SheetPath, const std::string &AtlasPath);
