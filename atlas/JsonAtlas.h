#pragma once
#include "atlas/AtlasModel.h"

#include <string>
#include <vector>

// The JSON atlases that PixiJS and Phaser read: the "JSON hash" and "JSON
// array" layouts, one atlas a page, and the multi-atlas that Phaser's
// load.multiatlas reads, one for all pages. Every frame entry holds frame
// (its rectangle on the page), rotated (false), trimmed, spriteSourceSize
// (where those pixels lie in the frame as shown) and sourceSize; in the hash
// and array layouts also duration, in milliseconds, where a spec gave its
// animation's rate. meta.premultipliedAlpha is there only for premultiplied
// pages, so that an atlas without either reads as it always did. Each writer
// replaces Texts with its atlases and returns true; appending may throw
// std::bad_alloc, which WriteAtlases (atlas/AtlasFormats) turns into a
// failure.

// One atlas a page: frames as an object keyed by the frame keys; the
// animations whose first frame lies on the page, each listing the keys of all
// its frames; meta, with the other pages' atlases in related_multi_packs
// where there are several pages.
bool WriteHashAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts);

// The same with frames as an array, each entry led by its key as filename.
bool WriteArrayAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts);

// One atlas: textures, each page with its frames as an array; then every
// animation; then meta.
bool WritePhaserAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts);
