#pragma once
#include "image/FastPng.h"
#include "image/PngDecode.h"

#include <cstddef>
#include <cstdint>

// Which decoder a frame goes to: the fast path for regular frames that are small
// enough to be read whole, libpng for everything else and wherever the fast path
// declines.

// Frames decoded up to this size take the fast path; larger ones stream through
// libpng, which holds neither the file nor its inflated data whole: on many
// threads at once that memory, fresh for each thread, costs more than the fast
// path saves.
enum : uint64_t { MaxFastFrameBytes = uint64_t(1) << 20 };

// Whether a frame whose header chunk is Header goes the fast way for Request:
// read whole, placed at once, and given to the fast decoder first.
bool TakesFastPath(const CPngHeaderChunk &Header, const CPngRequest &Request);

// Decodes the PNG file Path, read whole into File[0, Size), into the view Target
// places: the fast decoder first, then libpng from memory into the same view
// where the fast path declines. Header is the file's header chunk. False, with
// the reason recorded, on any failure; the view may then hold part of a picture.
bool DecodeWholeFile(const char *Path, const unsigned char *File, size_t Size, const CPngHeaderChunk &Header,
                     const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch);
