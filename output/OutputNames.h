#pragma once
#include "atlas/AtlasFormats.h"
#include "output/RunAtlas.h"
#include "std/Threads.h"

#include <cstddef>
#include <string>
#include <vector>

// What a run writes beside its sheet, in which forms, and under which names.

struct COutputOptions {
    // The sheet as a PNG file instead of a BMP file, at zlib's level PngLevel
    // (0 to 9; -1 for the encoder's own).
    bool Png = false;
    int PngLevel = -1;
    // Where to write an atlas of the sheet too, in which format; empty for
    // none. With pages, {n} in the name numbers one atlas a page in the formats
    // of one file a page. How the atlas names its frames.
    std::string Atlas;
    EAtlasFormat AtlasFormat = AtlasHash;
    CAtlasKeys Keys;
    // Where to write the preview page; empty for none.
    std::string Preview;
    // Where to write the run's inputs as a Make rule; empty for none.
    std::string Depfile;
    // {n} in the output's name numbers packed pages.
    bool Paged = false;
    // The output's extension chose the sheet's form, as in a line with
    // options: a name that is neither .png nor .bmp is worth a word.
    bool FormatFromName = false;
    // An existing PNG file, or a frame of a numbered sequence, may be replaced.
    bool Force = false;
    // What bounds the threads that compress a PNG sheet.
    CThreadBudget Threads;
    // The sheet as a WebP file instead (image/WebpWriter): lossless, or lossy
    // at WebpQuality, 0 to 100 (-1 for lossless).
    bool Webp = false;
    int WebpQuality = -1;
    // What the atlases say of the pages: colours multiplied by their alpha
    // (--alpha premultiply), and the scale of the frames against their files.
    bool Premultiplied = false;
    double Scale = 1;
};

struct COutputNames {
    std::vector<std::string> Sheets, Atlases; // a sheet for each page; an atlas for each or one for all, or none
    std::string Depfile, Preview;             // empty where there is none
    // The sheets are pages numbered by the run, whose names make a sequence.
    bool Paged = false;
    // The names as given, {n} numbering the pages where Paged: what pages of
    // other runs are named.
    std::string SheetPattern, AtlasPattern;
};

// Pattern with each {n} made the page's number: sheet{n}.png, page 2, is
// sheet2.png.
std::string PageName(const std::string &Pattern, size_t Page);

// Pattern with each {v} made a scale variant's Suffix: sheet{v}.png, for @2x,
// is sheet@2x.png.
std::string VariantName(const std::string &Pattern, const std::string &Suffix);

// The names of a run of Pages sheets saved under Output: a sheet for each page,
// an atlas for each page or one for all, as the format has them, the depfile
// and the preview.
COutputNames NameOutputs(size_t Pages, const std::string &Output, const COutputOptions &Options);

// Every name of a file the options write beside the sheet Output, as given
// ({n} numbering pages), empty ones left out: the sheet's, the atlas's, the
// depfile's, the preview's.
std::vector<std::string> OutputPatterns(const std::string &Output, const COutputOptions &Options);
