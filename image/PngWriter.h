#pragma once
#include "image/Pixels.h"

#include <cstddef>

// PNG encoding into a byte sink of the caller's: the encoder knows nothing of
// files, so the caller decides where the bytes go and how a file is replaced.

// Takes the next Size bytes of the PNG file, in order, never more than 64 KiB at a
// time. Returns false to stop the encode; a sink may record its own reason
// (std/Failure) before it does, and the encoder then keeps that reason.
typedef bool (*PngSink)(void *Context, const void *Data, size_t Size);

// The row filters a PNG may use, as a set; with more than one, each row gets the
// one that libpng would judge to compress best (PngFilters.h, FilterRow).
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
// (8 to 15, 8 written as 9, which zlib's raw streams need), the row filters of
// colour sheets, whether a sheet of at most 256 colours becomes a palette PNG,
// the threads that compress (below 1 means 1), and whether bands where zlib's
// search for repeats does not pay go to ISA-L instead (image/BandDeflate.h; no
// effect in a build without ISA-L). The defaults are what sheets are written
// with (doc/performance.md, PNG sheets).
struct CPngCompression {
    int Level = 7;
    int Strategy = 1; // Z_FILTERED
    int MemoryLevel = 8;
    int WindowBits = 15;
    int Filters = PngFilterSetAll;
    bool Palette = true;
    int Threads = 1;
    bool Isal = true;
    // The text of a tEXt "Software" entry just before the pixel data (Latin-1,
    // at most 79 bytes), by which a program knows its own files; none where null.
    const char *Software = nullptr;
};

// Encodes the pixels of View as a PNG file and hands its bytes to Sink, Context
// passed through. A pixel of 1 byte is gray, of 3 blue, green, red, of 4 blue,
// green, red, alpha. A gray view becomes an 8-bit gray file. A colour view of at
// most 256 distinct pixel values (alpha counted) becomes a palette file, with
// Palette, at the smallest bit depth that holds them: the entries with alpha
// below 255 first, then the opaque ones, each kind in the order of first
// appearance from the top row, and a tRNS chunk where any alpha is below 255
// (for 3-byte pixels alpha is 255); palette rows are not filtered. Every other
// view becomes 8-bit RGB or RGBA. Decoded, the file gives View's pixels exactly.
//
// The filtered rows are cut into bands of a fixed size, each compressed on its
// own, primed with the 32 KiB before it, on as many of the Threads as there are
// bands, by the coder that its own bytes choose (image/BandDeflate.h); the
// bands make one zlib stream. The file holds no chunk beyond the header, the
// palette and its transparency, the Software entry where asked, the pixel data
// and the end, so the same pixels and settings give the same bytes on every run
// (of the same zlib and ISA-L),
// whatever the thread count. The file's top row is View's row 0, whichever way
// the rows lie in memory; every row must hold Width x BytesPerPixel readable
// bytes, read where they lie. Prints nothing. False, with a reason recorded under
// Subject (std/Failure), for an empty view, another pixel size, a missing sink,
// settings outside the ranges above or an empty filter set, a failing sink, or
// when memory runs out; the sink may then have taken part of a file.
bool EncodePng(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
               const CPngCompression &Compression = CPngCompression());
