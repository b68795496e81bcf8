#pragma once
#include "atlas/AtlasModel.h"

#include <string>

// Atlas models built by hand for the writers' tests.

// An entry; its Trimmed flag is set where Shown is not the whole frame.
CAtlasFrame MakeEntry(const std::string &Key, size_t Page, CAtlasRect Frame, int ShownX, int ShownY, int SourceWidth,
                      int SourceHeight, size_t Animation, size_t Index, int64_t AliasOf = -1);

// Adds an animation and returns its index; its Frames are filled by AddEntry.
size_t AddAnimation(CAtlasModel &Model, const std::string &Name, int Fps, bool FpsGiven);

// Adds Entry to the model and to its animation's frames, setting its index
// and, for its animation's first frame, the animation's page.
void AddEntry(CAtlasModel &Model, CAtlasFrame Entry);

// Two pages holding what a writer must get right: untrimmed and trimmed
// entries, a mirrored one (its pixels at the right of its frame, an odd
// difference in width), a facet, a frame trimmed away whole, an animation
// spread over both pages, aliases (one with the same offset and frame, one
// with others), an empty animation, names that need escaping in every format
// (quotes, <, &, ', a blank, a tab, UTF-8; a name ending in a digit; names
// starting with a digit and with "-" and a digit), page images with a blank,
// &, quotes, <, #, % and UTF-8.
CAtlasModel MakeCoverageModel();

// The model of the paged run that made the golden atlases of today's JSON
// layouts (JsonAtlasTest): two pages named Prefix0.png and Prefix1.png, their
// atlases Prefix + "g0.json", "g1.json".
CAtlasModel MakeGoldenPagedModel(const std::string &Prefix);

// The model of the one-page, 24-bit strip run of the golden strip atlas.
CAtlasModel MakeGoldenStripModel();
