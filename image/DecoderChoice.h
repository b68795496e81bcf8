#pragma once
#include "image/FastPng.h"
#include "image/PngDecode.h"

#include <cstddef>
#include <cstdint>

// Which decoder a frame goes to: the fast path for regular frames whose files
// hold little beyond what their pictures need, libpng for everything else and
// wherever the fast path declines.

// Whether a frame whose header chunk is Header goes the fast way for Request:
// read whole, placed at once, and given to the fast decoder first.
bool TakesFastPath(const CPngHeaderChunk &Header, const CPngRequest &Request);

// The longest file the fast path reads whole for a picture of Header's size:
// twice its inflated image data (filter bytes counted) and 1 MiB for the
// chunks beside it, which no encoder's file outgrows. A longer file streams
// through libpng, which reads no further than the end chunk, so that a file
// padded far beyond its picture costs neither its length in memory nor the
// time to read it.
uint64_t FastFileLimit(const CPngHeaderChunk &Header);

// Decodes the PNG file Path, read whole into File[0, Size), into the view Target
// places: the fast decoder first, then libpng from memory into the same view
// where the fast path declines. Header is the file's header chunk. False, with
// the reason recorded, on any failure; the view may then hold part of a picture.
bool DecodeWholeFile(const char *Path, const unsigned char *File, size_t Size, const CPngHeaderChunk &Header,
                     const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch);
