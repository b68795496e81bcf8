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

// Memory the fast path takes for a file of FileBytes with Header's picture: the
// file, its image data joined where it lies in several chunks, and the data
// inflated.
uint64_t FastPathBytes(const CPngHeaderChunk &Header, uint64_t FileBytes);

// The fast path's memory that needs no grant: frames up to this take it on
// every thread at once, as small frames always have.
enum : uint64_t { UngrantedFastBytes = uint64_t(1) << 20 };

// What the fast path may hold for larger frames on all threads together
// (CScratchGrant, PngDecode.h): a frame that would take more than the others
// leave streams through libpng instead, which gives the same pixels and holds
// neither its file nor its image data whole. So a sheet of large frames drawn on
// many threads stays within the sheet, a frame per thread and 16 MiB, while on
// one thread, or a few, every frame takes the fast path.
enum : uint64_t { FastPathBudget = uint64_t(48) << 20 };

// Decodes the PNG file Path, read whole into File[0, Size), into the view Target
// places: the fast decoder first, then libpng from memory into the same view
// where the fast path declines. Header is the file's header chunk. False, with
// the reason recorded, on any failure; the view may then hold part of a picture.
bool DecodeWholeFile(const char *Path, const unsigned char *File, size_t Size, const CPngHeaderChunk &Header,
                     const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch);
