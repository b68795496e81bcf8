#pragma once
#include "image/FastPng.h"
#include "image/Pixels.h"

#include <cstddef>
#include <cstdint>

// What every PNG decode shares, whichever decoder runs: what is asked for, where
// the picture goes, and the memory reused from frame to frame.

// What a PNG file's header says.
struct CPngHeader {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0;
    // The channel class of the colour type: gray 1, gray with alpha 2, RGB 3,
    // RGBA 4, palette and anything else 0.
    int Channels = 0;
    bool Transparency = false; // a tRNS chunk: palette alpha or a transparent colour
};

// What a decode delivers: Channels 1 (gray), 3 (blue, green, red) or 4 (blue,
// green, red, alpha, or Filler where the picture has no alpha); BlueFirst false
// swaps red and blue. Every file is converted to exactly the channel count asked
// for: 16-bit samples keep their high byte; colour asked for as gray is weighed
// 0.299 R + 0.587 G + 0.114 B by libpng, truncated on 8-bit samples, rounded on
// 16-bit ones before the high byte is kept, and in linear light when the file
// states a gamma (gAMA) other than 1; everything else converts as ConvertPixels
// converts.
// FastPath tries the fast decoder for regular frames first (image/FastPng.h),
// which gives exactly libpng's bytes wherever libpng decodes the file.
struct CPngRequest {
    int Channels = 4;
    bool BlueFirst = true;
    unsigned char Filler = 0;
    bool FastPath = false;
};

// Where a decode puts its picture, asked once the header has told the size.
class CPngTarget {
public:
    // The view that a Width x Height picture is decoded into, exactly that size
    // with Channels bytes a pixel; a view without pixels ends the decode with
    // false, the target having recorded why.
    virtual CPixelView Place(uint32_t Width, uint32_t Height) = 0;

protected:
    ~CPngTarget() = default;
};

// A share of the memory that the fast path may hold for large frames on all
// threads together (image/DecoderChoice.h): a scratch holds it from the frame
// that needed it until it gives it back or is destroyed, so that the memory it
// keeps for the next frame stays counted.
class CScratchGrant {
public:
    CScratchGrant() = default;
    ~CScratchGrant() { Release(); }
    CScratchGrant(const CScratchGrant &) = delete;
    CScratchGrant &operator=(const CScratchGrant &) = delete;

    // Whether the grant holds at least Bytes, grown from what the other grants
    // leave of Budget where it held less; false, the grant unchanged, where too
    // little is left.
    bool Cover(size_t Bytes, size_t Budget);
    // Gives the whole grant back.
    void Release();

private:
    size_t Held = 0;
};

// Memory that decodes on one thread reuse from frame to frame: the file's bytes,
// where libpng delivers another pixel size than the one asked for its rows, the
// fast decoder's own, and the grant that covers them for large frames.
struct CPngScratch {
    CByteBuffer File, Delivered;
    CFastPngScratch Fast;
    CScratchGrant Grant;
};

// The place a target gives a picture that has no place of its own: Buffer, grown
// to Width x Height pixels of BytesPerPixel bytes, as a top-down view without row
// padding. An empty view, with "out of memory for a frame of W × H pixels"
// recorded under Subject, when Buffer cannot grow.
CPixelView PlaceInBuffer(CByteBuffer &Buffer, uint32_t Width, uint32_t Height, int BytesPerPixel,
                         const char *Subject);

// Whether Rows rows of RowBytes bytes stay within 31 bits: callers keep pitches
// and buffer sizes in int, so nothing a decode allocates may be larger.
bool FitsInt32(uint64_t Rows, uint64_t RowBytes);
