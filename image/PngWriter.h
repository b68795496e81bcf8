#pragma once
#include "image/Pixels.h"

#include <cstddef>

// PNG encoding over libpng, into a byte sink of the caller's: the encoder knows
// nothing of files, so the caller decides where the bytes go and how a file is
// replaced.

// Takes the next Size bytes of the PNG file, in order, never more than 64 KiB at a
// time. Returns false to stop the encode; a sink may record its own reason
// (std/Failure) before it does, and the encoder then keeps that reason.
typedef bool (*PngSink)(void *Context, const void *Data, size_t Size);

// The row filters a PNG may use, as a set; with more than one, each row gets the
// one libpng judges to compress best.
enum : int {
    PngFilterSetNone = 0x08,
    PngFilterSetSub = 0x10,
    PngFilterSetUp = 0x20,
    PngFilterSetAverage = 0x40,
    PngFilterSetPaeth = 0x80,
    PngFilterSetAll = 0xF8,
};

// How the pixels are compressed: zlib's level (0 to 9), strategy (as zlib numbers
// them, Z_DEFAULT_STRATEGY 0 to Z_FIXED 4), memory level (1 to 9) and window bits
// (8 to 15), and the row filters. The defaults are what sheets are written with,
// chosen by measurement against ImageMagick (level 7, memory level 9, every filter)
// on sprite, photographic and gray sheets: level 6 with every filter stays within
// 1.5 % of its files and takes less time. Faster settings lose too much on some
// kind of sheet: lower levels on sprites (level 4: +10 %), one filter on many small
// strips (paeth: +14 %), run-length matching on animations whose frames repeat
// (+150 %), zlib's default strategy on photographs (+9 %). Memory level 9 is
// slower at level 6 and saves under 0.5 %.
struct CPngCompression {
    int Level = 6;
    int Strategy = 1; // Z_FILTERED
    int MemoryLevel = 8;
    int WindowBits = 15;
    int Filters = PngFilterSetAll;
};

// Encodes the pixels of View as a PNG file and hands its bytes to Sink, Context
// passed through. A pixel of 1 byte is gray, of 3 blue, green, red, of 4 blue,
// green, red, alpha; the file holds 8-bit gray, RGB or RGBA accordingly, not
// interlaced, and no chunk beyond the header, pixel data and end, so the same
// pixels and settings give the same bytes on every run (of the same zlib). The
// file's top row is View's row 0, whichever way the rows lie in memory; every row
// must hold Width x BytesPerPixel readable bytes, and they are read where they
// lie, not copied. Prints nothing. False, with a reason recorded under Subject
// (std/Failure), for an empty view, another pixel size, a missing sink, settings
// outside the ranges above or an empty filter set, a failing sink, or when libpng
// runs out of memory; the sink may then have taken part of a file.
bool EncodePng(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
               const CPngCompression &Compression = CPngCompression());
