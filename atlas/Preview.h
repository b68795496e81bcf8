#pragma once
#include "atlas/AtlasModel.h"

#include <cstdint>
#include <string>
#include <vector>

// The preview of a run: one HTML page that shows every page of the atlas with
// its cells outlined, and every animation playing, for a person to judge the
// result in a browser. The page is self-contained (inline style and script, no
// network, no font) and refers only to the pages' images, by Model.Pages[i].Image
// as a relative URL, so it must lie where those names say: the model's image
// names are relative to the HTML file's folder. The data lies in one JSON block
// that the script reads, so that a million frames make a long text but no
// million elements. A link to the page ending in "#" and a frame's key points
// at that frame's cell.

// Sets Html to the preview page of Model: the same bytes for the same model.
// False, Html empty, with a reason (std/Failure.h), where memory runs out or
// Model's indexes do not hold (a frame on a page, in an animation, aliasing an
// entry, or an animation listing a frame, that does not exist).
bool WritePreview(const CAtlasModel &Model, std::string &Html);

// How many pixels of a Width x Height page the rectangles cover, each pixel
// counted once however many rectangles hold it; the parts outside the page do
// not count. The preview's occupancy of a page is this over its frames that are
// no alias, against Width x Height.
uint64_t CoveredPixels(const std::vector<CAtlasRect> &Rects, int Width, int Height);

// Name as a URL reference that a browser resolves to that file: bytes other
// than letters, digits, "-._~" and "/" percent-encoded (so that no ":" makes a
// scheme, no "?" or "#" cuts the path), runs of "/" made one (so that no name
// makes a reference to another host).
std::string EscapeUrlPath(const std::string &Name);
