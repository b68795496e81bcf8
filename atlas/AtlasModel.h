#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The atlas of a run as every format sees it: the pages, one entry for each
// frame the sheet shows, and the animations. The run makes it once, after the
// draw, and one writer per format turns it into text; no writer reads a file
// or the plan. Every text in the model is valid UTF-8 and every key and
// animation name is distinct, so a writer escapes only what its own format
// needs.

struct CAtlasRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct CAtlasPage {
    // The page's image as the file being written names it: relative to that
    // file's folder, or absolute where no relative way exists.
    std::string Image;
    int Width = 0, Height = 0;
    // In formats of one atlas a page (hash, array, sparrow, cocos): the other
    // pages' atlases, in page order, as this page's atlas names them (hash's
    // meta.related_multi_packs). Empty for a run of one page.
    std::vector<std::string> OtherAtlases;
};

// One frame as the sheet shows it. A frame drawn into two cells has two
// entries, the second keyed "#2".
struct CAtlasFrame {
    std::string Key;
    size_t Page = 0;
    // Its pixels on its page, from the page's top-left corner.
    CAtlasRect Frame;
    // Where those pixels lie in the frame as shown, from its top-left corner
    // (TexturePacker's spriteSourceSize): for a flipped source in the mirrored
    // frame. Width and Height are Frame's. A frame trimmed away whole shows one
    // transparent pixel at its corner.
    CAtlasRect Shown;
    // The frame as shown before trimming: its own size (sourceSize).
    int SourceWidth = 0, SourceHeight = 0;
    // Shown is not the whole frame: trimmed, or cut by a facet.
    bool Trimmed = false;
    // The earlier entry whose pixels these are, at the same place of the same
    // page; -1 where the entry has pixels of its own.
    int64_t AliasOf = -1;
    // Its animation, in CAtlasModel::Animations, and its place in it from 0.
    size_t Animation = 0;
    size_t Index = 0;
};

struct CAtlasAnimation {
    std::string Name;
    // Its entries in CAtlasModel::Frames in the order it plays; empty where
    // none of its frames shows.
    std::vector<size_t> Frames;
    // Frames a second, 1 to 240; FpsGiven where a spec set it (fps=N).
    int Fps = 10;
    bool FpsGiven = false;
    // The page of its first frame, 0 where it has none: the hash and array
    // layouts list it in that page's atlas.
    size_t Page = 0;
};

struct CAtlasModel {
    std::vector<CAtlasPage> Pages;
    // Source by source, each source's frames in the order its animation plays;
    // a page's entries in this order.
    std::vector<CAtlasFrame> Frames;
    std::vector<CAtlasAnimation> Animations;
    // The pages' depth: 32 (RGBA8888), 24 (RGB888) or 8 (L8).
    int BitsPerPixel = 32;
    // Colours multiplied by their alpha (--alpha premultiply).
    bool Premultiplied = false;
    // The scale of the frames against their files, 1 but for scale variants.
    double Scale = 1;
    // The version frameloom reports, for the formats that name their maker.
    std::string Version;
};
