#pragma once
#include "atlas/AtlasModel.h"

#include <string>
#include <vector>

// The Cocos2d sprite sheet property list, format 3, one a page, which
// SpriteFrameCache::addSpriteFramesWithFile reads. Under frames, each entry's
// key holds textureRect (its rectangle on the page, {{x,y},{w,h}}),
// spriteSize (the same size: Cocos2d takes the rectangle's origin from
// textureRect and its size from here), spriteSourceSize (the frame's size),
// spriteOffset (how far the centre of its pixels lies from the frame's
// centre, y pointing up, in halves where the difference in size is odd),
// textureRotated (false) and aliases. metadata names the page's image and
// size, its pixel format and whether its colours are premultiplied.
//
// An entry that shares an earlier one's pixels, trim offset and frame size is
// written as an alias: its key goes into that entry's aliases and it has no
// entry of its own. SpriteFrameCache resolves an alias to the entry's frame,
// so the names reach one sprite frame, as they reach one place on the page.
// An entry whose pixels are shared but whose offset or frame differs keeps an
// entry of its own, since only that can say where its pixels lie.

// Replaces Texts with one text a page and returns true; appending may throw
// std::bad_alloc, which WriteAtlases (atlas/AtlasFormats) turns into a failure.
bool WriteCocosAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts);
