#pragma once
#include "image/Pixels.h"

#include <cstddef>
#include <cstdint>

class CReplaceFile;

// The BMP file's own structures, held in its packed little-endian byte layout so
// that the header block is written as it lies in memory.
#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;

    BITMAPFILEHEADER() { Clear(); }
    void Set(uint32_t PixelOffset, uint32_t ImageSize);
    void Clear();
};

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;

    BITMAPINFOHEADER() { Clear(); }
    void Set(int Width, int Height, int BitsPerPixel);
    void Clear();
    // Bytes per row: biSizeImage / |biHeight|, 0 without rows.
    int GetPitch() const;
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

// Whether a Width x Height sheet at BitsPerPixel is one Create would make: a
// positive size, a depth of 0, 8, 16, 24 or 32 bits, and sizes the BMP's 32-bit
// fields (and an int pitch) can hold.
bool BitmapSizeFits(int Width, int Height, int BitsPerPixel);

// The header block of the file, in its byte layout: both headers and the palette.
// Only 8-bit files carry the palette; the others end the block after the headers.
struct CBitmapHeaders {
    BITMAPFILEHEADER FileHeader;
    BITMAPINFOHEADER InfoHeader;
    RGBQUAD Palette[256];
};
#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP info header is 40 bytes");
static_assert(sizeof(RGBQUAD) == 4, "palette entry is 4 bytes");
static_assert(sizeof(CBitmapHeaders) == 1078, "the header block with the palette is 1078 bytes");

// Bytes per row of Width pixels at BitsPerPixel, rounded up to a multiple of 4
// (readers reject rows without the padding). Computed in 64 bits.
int64_t BitmapPitch(int64_t Width, int BitsPerPixel);

// The sheet: an uncompressed bitmap of rows stored bottom row first, each padded
// to 4 bytes, with its BMP headers and 256-entry palette. The headers always
// describe the pixel buffer: nothing outside the class changes either.
class CBitmapImage {
public:
    CBitmapImage();
    ~CBitmapImage();
    CBitmapImage(const CBitmapImage &) = delete;
    CBitmapImage &operator=(const CBitmapImage &) = delete;

    // Sets up both headers and a zero-filled buffer, releasing any buffer the
    // image held. An 8-bit image gets the gray ramp as its palette. False, nothing
    // allocated and the image unchanged, for a width or height of 0 or less, a depth
    // that is not 0, 8, 16, 24 or 32 bits, or a size the BMP's 32-bit fields (or an
    // int pitch) cannot hold. False with no pixels, the headers describing the
    // request, when memory runs out.
    bool Create(int Width, int Height, int BitsPerPixel);
    // Grows the picture to at least Width x Height, keeping it at the top left and
    // the new pixels zero. False, image unchanged, on an empty image, a size the
    // BMP cannot hold, or when memory runs out; true, unchanged, when the image
    // already covers the request.
    bool Enlarge(int Width, int Height);
    // Create on an empty image, else Enlarge; an existing image keeps its depth.
    bool Ensure(int Width, int Height, int BitsPerPixel);
    // Back to the empty state, the buffer freed and the palette zero.
    void Clear();
    // Writes the image as a BMP file, replacing what Path names as CReplaceFile
    // does (std/ReplaceFile.h): the file appears under Path only complete, and a
    // failure leaves an existing file as it was and no new file behind. False,
    // with the reason recorded (std/Failure), when it cannot be written, and for
    // an empty image or one of depth 0, without creating a file.
    bool Save(const char *Path) const;
    // Writes the BMP file's bytes into an open File, for a caller that commits it
    // together with other files. Expects an image with pixels.
    bool Write(CReplaceFile &File) const;

    int GetWidth() const { return Headers.InfoHeader.biWidth; }
    int GetHeight() const { return Headers.InfoHeader.biHeight; }
    int GetPitch() const { return Headers.InfoHeader.GetPitch(); }
    int GetBitsPerPixel() const { return Headers.InfoHeader.biBitCount; }
    // Bytes of pixel rows: height x pitch.
    uint32_t GetImageSize() const { return Headers.InfoHeader.biSizeImage; }
    const CBitmapHeaders &GetHeaders() const { return Headers; }
    // The pixel rows, bottom row first; null while the image is empty.
    unsigned char *GetPixels() { return Pixels; }
    const unsigned char *GetPixels() const { return Pixels; }
    // The picture as a view, rows counted from the top; empty while there are no pixels.
    CPixelView GetView();
    CConstPixelView GetView() const;

private:
    void ReleasePixels();
    void SetSize(int Width, int Height, int64_t Size);

    CBitmapHeaders Headers;
    unsigned char *Pixels;
    // The allocation Pixels lies in: StorageRows rows of the current pitch, the
    // picture being the last of them. The rows in front of it are spare and zero,
    // so a sheet that grows downwards (towards the front of a bottom-up buffer)
    // takes them without moving the picture.
    unsigned char *Storage;
    int64_t StorageRows;
};
