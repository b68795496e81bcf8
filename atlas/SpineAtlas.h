#pragma once
#include "atlas/AtlasModel.h"

#include <string>
#include <vector>

// The texture atlas that the Spine runtimes and libGDX's TextureAtlas read (the
// form of Spine 4 and libGDX 1.9.12 on), one for all pages. Each page: its
// image, then size, filter and, for premultiplied pages, pma. Each entry a
// region named after its animation, with index (its place in the animation,
// by which findRegions orders them), bounds (its rectangle on the page) and,
// where its pixels are not the whole frame, offsets: left, bottom (libGDX
// counts y upwards), original width and height. An entry that shares another's
// pixels is a region of its own at the same bounds.
//
// The format has no escapes: a line holds a name up to its line break, a name
// with ':' reads as a field, the readers trim blanks off each line, and an
// empty line ends a page. A name that would read otherwise (empty, with a line
// break or ':', or with blanks or control characters at either end) fails the
// writer, which a run reports, rather than becoming a name no game asks for;
// of the page images only the first is read as a possible field, so only its
// ':' fails.

// Replaces Texts with the one text and returns true; false, with the name and
// the reason in std/Failure, where a name cannot be held. Appending may throw
// std::bad_alloc, which WriteAtlases (atlas/AtlasFormats) turns into a failure.
bool WriteSpineAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts);
