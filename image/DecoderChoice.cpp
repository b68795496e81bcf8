#include "image/DecoderChoice.h"

#include "image/LibpngDecoder.h"

#include <algorithm>

// Whether the header looks like a frame the fast path may take for Request: then
// the picture is placed at once, and libpng decodes into the same view where the
// fast path declines after all.
static bool LooksRegular(const CPngHeaderChunk &Header, const CPngRequest &Request) {
    // Gray with alpha (2) is never asked for, so it never matches.
    const int Own = PngColorChannels(Header.ColorType);
    const bool Channels = Own == Request.Channels || (Own == 3 && Request.Channels == 4);
    return Channels && Header.BitDepth == 8 && Header.Interlace == 0 && Header.Width > 0 && Header.Height > 0 &&
           FitsInt32(Header.Height, uint64_t(Header.Width) * Request.Channels) &&
           FitsInt32(Header.Height, uint64_t(Header.Width) * Own);
}

bool TakesFastPath(const CPngHeaderChunk &Header, const CPngRequest &Request) {
    return Request.FastPath && LooksRegular(Header, Request);
}

uint64_t FastFileLimit(const CPngHeaderChunk &Header) {
    const uint64_t Line = uint64_t(Header.Width) * uint64_t(std::max(1, PngColorChannels(Header.ColorType))) + 1;
    // A side below 2^32 and a line below 2^35 bytes: the product saturates
    // rather than wraps where it would pass 2^62.
    const uint64_t Inflated = Header.Height > (uint64_t(1) << 62) / Line ? uint64_t(1) << 62 : Header.Height * Line;
    return 2 * Inflated + (uint64_t(1) << 20);
}

uint64_t FastPathBytes(const CPngHeaderChunk &Header, uint64_t FileBytes) {
    const uint64_t Line = uint64_t(Header.Width) * uint64_t(std::max(1, PngColorChannels(Header.ColorType))) + 1;
    return 2 * FileBytes + uint64_t(Header.Height) * Line;
}

bool DecodeWholeFile(const char *Path, const unsigned char *File, size_t Size, const CPngHeaderChunk &Header,
                     const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch) {
    const CPixelView Placed = Target.Place(Header.Width, Header.Height);
    if (!Placed.Top) return false;
    if (DecodeRegularPng(File, Size, Request.Channels, Request.BlueFirst, Request.Filler, Placed, Scratch.Fast))
        return true;
    CLibpngInput Input;
    Input.Data = File;
    Input.Size = Size;
    return DecodeWithLibpng(Path, Input, Request, Target, Scratch.Delivered, &Placed);
}
