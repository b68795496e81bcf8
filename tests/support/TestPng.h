#pragma once
#include <png.h>

#include <ctime>
#include <string>
#include <vector>

// A PNG picture to write as a test fixture, in the file's own sample layout.
struct CTestPng {
    int Width = 0, Height = 0;
    int ColorType = PNG_COLOR_TYPE_RGBA;
    int BitDepth = 8;
    bool Interlaced = false;
    // Top row first, each row packed as the file stores it: samples below 8 bits
    // packed into bytes (first pixel in the high bits), 16-bit samples big-endian.
    std::vector<unsigned char> Rows;
    std::vector<png_color> Palette;
    // Palette alpha for colour type 3; otherwise unused.
    std::vector<unsigned char> PaletteAlpha;
    // Single transparent colour for gray or RGB files (a tRNS chunk).
    bool HasTransparentColor = false;
    png_color_16 TransparentColor{};

    int RowBytes() const;
};

// Writes Png to Path with libpng; false when anything fails.
bool WriteTestPng(const std::string &Path, const CTestPng &Png);

// Reads an 8-bit, non-interlaced PNG file with libpng, as it is stored: its
// colour type and rows top row first. False for anything else. Chunks, when not
// null, receives the file's chunk types in order.
bool ReadTestPng(const std::string &Path, CTestPng &Png, std::vector<std::string> *Chunks = nullptr);

// A PNG file as libpng decodes it to a sheet's pixels: Bytes a pixel (1 gray; 3
// blue, green, red; 4 with alpha), top row first, no padding, palettes and bit
// depths below 8 expanded; beside them the file's own colour type, bit depth and
// chunk types in order.
struct CPngPixels {
    int Width = 0, Height = 0, ColorType = -1, BitDepth = 0, Bytes = 0;
    std::vector<unsigned char> Pixels;
    std::vector<std::string> Chunks;
    const unsigned char *At(int X, int Y) const { return &Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * Bytes]; }
};

// Decodes File, or the file at Path, as CPngPixels says: colour without alpha
// asked for with 4 bytes gets alpha 255. False where libpng refuses or warns, or
// the file holds more than Bytes can (alpha for 3, colour for 1).
bool DecodePngPixels(const std::vector<unsigned char> &File, int Bytes, CPngPixels &Png);
bool ReadPngPixels(const std::string &Path, int Bytes, CPngPixels &Png);

// 8-bit pictures from top-row-first pixel bytes: RGBA (4 bytes a pixel), RGB (3) or gray (1).
bool WriteRgbaPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Rgba);
bool WriteRgbPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Rgb);
bool WriteGrayPng(const std::string &Path, int Width, int Height, const std::vector<unsigned char> &Gray);

// A recognisable RGBA picture: pixel (x, y) is (R, G, B, A) = (x + 10 Seed, y + 20 Seed, x ^ y, 200 + Seed).
std::vector<unsigned char> PatternRgba(int Width, int Height, int Seed);

// A sprite of Width x Height: a block of opaque colour at (X, Y), W x H, on a
// transparent ground whose colour bytes are not zero, so that a trim or an
// offset gone wrong shows.
std::vector<unsigned char> Sprite(int Width, int Height, int X, int Y, int W, int H, int Seed);

// Damage to a written PNG file in the middle of its first image data chunk, so
// that its header reads but its decode fails: four bytes changed, or the file cut
// there. False when the file has no image data long enough to damage.
bool DamagePngImageData(const std::string &Path);
bool TruncatePngImageData(const std::string &Path);

// The name of frame Number of Base with four digits: walk0003.png.
std::string NumberedFrame(const std::string &Base, int Number);

// Whole-file helpers.
std::vector<unsigned char> ReadWholeFile(const std::string &Path);
bool WriteWholeFile(const std::string &Path, const void *Data, size_t Size);
bool WriteWholeFile(const std::string &Path, const std::vector<unsigned char> &Data);
// Sets a file's access and modification times to When (seconds since the epoch).
bool SetModified(const std::string &Path, time_t When);
