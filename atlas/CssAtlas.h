#pragma once
#include "atlas/AtlasModel.h"

#include <cstddef>
#include <string>
#include <vector>

// The atlas as one stylesheet for every page, for a web page to show the
// frames with. Each entry a class named after its animation and its place in
// it (.walk-0000) that makes an element a box of the frame's original size
// showing the entry's pixels where they lie in the frame: the content box is
// the pixels' size, the padding the transparent rest, and the background, its
// origin and clip the content box, is the page placed so that the entry's
// rectangle fills the content, so no neighbouring cell shows through. Each
// animation a class (.walk) that plays its frames in the same way at its rate,
// looping: @keyframes, one a frame at equal steps, each setting the box and
// the background, with steps(1, end) so that each frame holds until the next.
// The page images are URLs relative to the stylesheet, percent-encoded but for
// letters, digits, "-._~" and "/", so that "#", "?", "%" or ":" in a file name
// cannot turn into a fragment, a query or a scheme.

// Serializes Name as a CSS identifier, as CSSOM's "serialize an identifier"
// does: control characters and a leading digit (or a digit after a leading
// "-") as hexadecimal escapes followed by a blank, a lone "-" and every other
// ASCII character but letters, digits, "-" and "_" escaped with "\", U+0000 as
// U+FFFD, everything from U+0080 as it is.
std::string EscapeCssIdentifier(const std::string &Name);

// The class name of an entry, unescaped: its animation's name, "-" and its
// place in four digits or more (walk-0000).
std::string CssFrameName(const std::string &Animation, size_t Index);

// Replaces Texts with the one stylesheet and returns true; false, with the
// name and the reason in std/Failure, where an animation's class would be a
// frame's (an animation named walk-0003 beside walk's fourth frame).
// Appending may throw std::bad_alloc, which WriteAtlases (atlas/AtlasFormats)
// turns into a failure.
bool WriteCssAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts);
