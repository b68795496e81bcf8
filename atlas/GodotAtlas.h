#pragma once
#include "atlas/AtlasModel.h"

#include <string>
#include <vector>

// The atlas as a SpriteFrames resource in Godot's text format, one for all
// pages, which an AnimatedSprite plays: each page an external texture, found
// by a path relative to the resource's own folder; each distinct cell an
// AtlasTexture whose region is its rectangle on the page and whose margin,
// Rect2(left, top, original width - region width, original height - region
// height), puts its pixels back where they lie in the frame as shown; each
// animation its cells in play order at its rate, looping. Entries that share
// their pixels, their trim offset and their frame's size share one
// AtlasTexture. Each writer replaces Texts with the one text and returns true;
// appending may throw std::bad_alloc, which WriteAtlases (atlas/AtlasFormats)
// turns into a failure.

// Godot 4's form (format=3): Texture2D pages, string ids, animation names as
// StringNames, frames as {"duration": 1.0, "texture": SubResource("...")}.
bool WriteGodotAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts);

// Godot 3's form (format=2): Texture pages, numbered ids, frames as a plain
// list of sub-resources.
bool WriteGodot3Atlas(const CAtlasModel &Model, std::vector<std::string> &Texts);
