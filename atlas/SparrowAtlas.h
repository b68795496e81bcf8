#pragma once
#include "atlas/AtlasModel.h"

#include <cstddef>
#include <string>
#include <vector>

// The Sparrow / Starling XML texture atlas, one a page, which Starling,
// HaxeFlixel, OpenFL's tools and Phaser's load.atlasXML read: the page's
// image in imagePath, each entry a SubTexture with its rectangle on the page
// and, where its pixels are not the whole frame, frameX and frameY (the
// negative offset of those pixels in the frame as shown) and frameWidth and
// frameHeight (the frame's size). An entry that shares another's pixels is a
// SubTexture of its own at the same rectangle.

// An entry's name: its animation's name and its place in the animation in
// four digits or more (walk0000), which is what a prefix search such as
// addByPrefix("walk") and Phaser's generateFrameNames look for. Where the
// animation's name itself ends in a digit those would read as part of the
// frame number, so a "_" keeps them apart (hop2_0000).
std::string SparrowFrameName(const std::string &Animation, size_t Index);

// Replaces Texts with one text a page and returns true; false, with the name
// and the reason in std/Failure, where two animations' frames would be named
// alike (hop2 and hop2_). Appending may throw std::bad_alloc, which
// WriteAtlases (atlas/AtlasFormats) turns into a failure.
bool WriteSparrowAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts);
