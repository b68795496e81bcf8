#pragma once
#include "image/Pixels.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

// A fast decoder for plainly regular PNG frames, the kind animation tools write:
// 8-bit gray, RGB or RGBA, not interlaced, known ancillary chunks only, one run
// of image data. It takes the whole file from memory, inflates the image data in
// one call and unfilters straight into the caller's pixels. It declines every
// other file, which then goes through libpng (LibpngDecoder.h). Where libpng
// decodes a file the fast path takes, it gives exactly libpng's bytes. It may
// also read a file that libpng refuses only because its deflate stream uses
// codes that zlib rejects and no encoder writes: incomplete Huffman codes, more
// codes than the format has, length symbols 286 and 287, distance symbols 30
// and 31.

// The fields of a PNG's header chunk, as the file states them.
struct CPngHeaderChunk {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Compression = 0, Filter = 0, Interlace = 0;
};

// The channels of a PNG colour type: gray 1, gray with alpha 2, RGB 3, RGBA 4;
// 0 for a palette and anything else.
int PngColorChannels(int ColorType);

// Memory the fast decoder reuses from call to call, owned by the caller, one for
// each thread that decodes: the inflater, the inflated image data and, where a
// file splits it into several chunks, the joined compressed data. A buffer that
// grew beyond 16 MiB for one frame is released at the end of that call.
struct CFastPngScratch {
    struct CReleaseInflater {
        void operator()(libdeflate_decompressor *Inflater) const;
    };
    std::unique_ptr<libdeflate_decompressor, CReleaseInflater> Inflater;
    CByteBuffer Joined, Inflated, Zeros;
};

// Makes Buffer at least Size bytes long, keeping its first Kept bytes, as
// CByteBuffer::Keep does; memory grown beyond 2 MiB is asked for in huge pages
// where the system has them (madvise), since a thread that decodes a large
// frame into fresh memory otherwise spends much of its time on page faults.
// False, Buffer unchanged, when memory runs out.
bool GrowScratch(CByteBuffer &Buffer, size_t Kept, size_t Size);

// Reads the signature and the header chunk that must follow it from the first
// 33 bytes of File, so that a caller can learn a frame's size before it decides
// where the pixels go. False, *Header untouched, when File does not start with
// the signature and a header chunk of the right length and checksum; the fields
// themselves are not judged.
bool ReadPngHeader(const unsigned char *File, size_t Size, CPngHeaderChunk *Header);

// Decodes the PNG file File[0, Size) into Target when it is plainly regular and
// Channels is its own channel count (gray 1, RGB 3, RGBA 4) or 4 for RGB, where
// every pixel gets Filler as its alpha. Target must be exactly the picture:
// the header's width and height, Channels bytes a pixel. BlueFirst puts blue
// before red. Rows go to Target.Row(Y), Y from the top, so any stride works,
// negative for a bottom-up picture, and nothing outside Target's pixels is
// written.
//
// False, Target untouched, for everything else and at any doubt: a chunk it does
// not know or that libpng would warn about, a checksum that is wrong, a palette or
// transparency chunk, data after the end chunk, image data that does not inflate
// to exactly the picture, a filter type beyond 4. Every check is done before the
// first byte of Target is written.
//
// Prints nothing and keeps no state of its own: what it reuses is in Scratch.
bool DecodeRegularPng(const unsigned char *File, size_t Size, int Channels, bool BlueFirst, unsigned char Filler,
                      const CPixelView &Target, CFastPngScratch &Scratch);
