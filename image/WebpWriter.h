#pragma once
#include "image/PngWriter.h"
#include "image/Pixels.h"

#include <cstddef>

// WebP encoding (through libwebp) into the same byte sink as PNG sheets
// (PngSink, image/PngWriter.h): lossless WebP files are a quarter or more
// smaller than PNG files of the same pixels, and browsers and the common
// engines read them.

// The largest side a WebP file can hold.
enum { MaxWebpSide = 16383 };

// How a sheet is compressed. LossyQuality below 0 makes a lossless file; 0 to
// 100 a lossy one at that quality (libwebp's quality). Effort (0 to 100) is how
// hard the lossless encoder searches, libwebp's quality in lossless mode, and
// Method (0 to 6) libwebp's trade of speed for size in either mode. The
// defaults are what sheets are written with (doc/performance.md, WebP sheets).
struct CWebpCompression {
    int LossyQuality = -1;
    int Effort = 75;
    int Method = 4;
};

// Encodes the pixels of View as a WebP file and hands its bytes to Sink,
// Context passed through, never more than 64 KiB at a time. A pixel of 1 byte
// is gray, of 3 blue, green, red, of 4 blue, green, red, alpha. Lossless, the
// file decodes to View's pixels exactly: gray as red, green and blue alike, a
// file without alpha where the view has none or every alpha is 255, and the
// colour under alpha 0 kept as it is (libwebp's exact mode), so that a sheet
// whose transparent pixels were bled or cleared keeps them. Lossy, the colour
// under alpha 0 is kept as well as the lossy coding keeps any colour, and alpha
// is coded losslessly. The encoder runs on the calling thread alone (libwebp's
// own threads are not used), and the same pixels and settings give the same
// bytes on every run of the same libwebp. The file's top row is View's row 0,
// whichever way the rows lie in memory. Prints nothing. False, with a reason
// recorded under Subject (std/Failure), for an empty view, another pixel size, a
// side above MaxWebpSide, a missing sink, settings outside the ranges above, a
// failing sink (whose own reason is kept, if it recorded one), or when memory
// runs out; the sink may then have taken part of a file.
bool EncodeWebp(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
                const CWebpCompression &Compression = CWebpCompression());
