#pragma once
#include "image/FastPng.h"
#include "image/Pixels.h"

#include <cstddef>
#include <cstdint>

struct CFileId;

// PNG decoding over libpng. Nothing here prints: a failure records the file and a
// reason worded for a person (std/Failure.h), libpng's own message in it where
// libpng found the fault; libpng's warnings are dropped, since they never change
// the pixels. Frames are opened only when they are regular files, so a pipe or a
// device among them fails at once instead of blocking the run.

// What a PNG file's header says.
struct CPngHeader {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0;
    // The channel class of the colour type: gray 1, gray with alpha 2, RGB 3,
    // RGBA 4, palette and anything else 0.
    int Channels = 0;
    bool Transparency = false; // a tRNS chunk: palette alpha or a transparent colour
};

// Reads the header of a PNG file, up to its image data. False, Header untouched,
// on any failure.
bool ProbePngFile(const char *Path, CPngHeader &Header);

// Reads the size and channel class of a PNG file from its header. Any pointer may
// be null; outputs are written only on success.
bool ProbePngHeader(const char *Path, int32_t *Width, uint32_t *Height, int32_t *Channels);

// What a decode delivers: Channels 1 (gray), 3 (blue, green, red) or 4 (blue,
// green, red, alpha, or Filler where the picture has no alpha); BlueFirst false
// swaps red and blue. Every file is converted to exactly the channel count asked
// for: 16-bit samples keep their high byte; colour asked for as gray is weighed
// 0.299 R + 0.587 G + 0.114 B by libpng, truncated on 8-bit samples, rounded on
// 16-bit ones before the high byte is kept, and in linear light when the file
// states a gamma (gAMA) other than 1; everything else converts as ConvertPixels
// converts.
// FastPath tries the fast decoder for regular frames first (image/FastPng.h),
// which gives exactly libpng's bytes where it takes a file.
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

// Memory that decodes on one thread reuse from frame to frame: the file's bytes,
// where libpng delivers another pixel size than the one asked for its rows, and
// the fast decoder's own.
struct CPngScratch {
    CByteBuffer File, Delivered;
    CFastPngScratch Fast;
};

// Decodes the PNG file Path whole into the view Target places. Id, when not
// null, receives the identity of the file read. False on any failure, including a
// truncated file and a picture whose rows would not fit 31 bits; the view may
// then hold part of the picture.
bool DecodePngFile(const char *Path, const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch,
                   CFileId *Id = nullptr);

// Decodes a whole PNG file into a new packed buffer of Height rows of
// Width x Channels bytes, bottom row first, no padding, as CPngRequest says. The
// caller owns *Pixels (delete[]). False, outputs untouched and nothing left
// allocated, on any failure.
bool LoadPngImage(const char *Path, unsigned char **Pixels, uint32_t *Width, uint32_t *Height, int Channels,
                  bool BlueFirst, unsigned char Filler = 0);
