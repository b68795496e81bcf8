/*
 * Loads a whole BMP into memory, takes its layout from fixed header offsets and then finds pixels
 * by arithmetic alone; Load must have succeeded before Pixel is called.
 */
#include "support/ReadBmp.h"
#include "support/TestPng.h"

uint32_t CReadBmp::Field32(size_t Offset) const {
    return Bytes[Offset] | Bytes[Offset + 1] << 8 | Bytes[Offset + 2] << 16 | (uint32_t)Bytes[Offset + 3] << 24;
}

uint16_t CReadBmp::Field16(size_t Offset) const { return (uint16_t)(Bytes[Offset] | Bytes[Offset + 1] << 8); }

bool CReadBmp::Load(const std::string &Path) {
    Bytes = ReadWholeFile(Path);
    if (Bytes.size() < 54 || Bytes[0] != 'B' || Bytes[1] != 'M') return false;
    Width = (int32_t)Field32(18);
    Height = (int32_t)Field32(22);
    BitsPerPixel = Field16(28);
    PixelOffset = Field32(10);
    // Pixel counts on rows stored bottom-up, so a negative height, which marks a top-down file, is
    // refused.
    if (Width <= 0 || Height <= 0 || Field32(30) != 0) return false;
    Pitch = (int)(Field32(34) / (uint32_t)Height);
    return Bytes.size() >= PixelOffset + (size_t)Pitch * Height;
}

const unsigned char *CReadBmp::Pixel(int X, int Y) const {
    // With Height 3, Pitch 12, 24 bits and PixelOffset 54, pixel (1, 0) lies at 54 + 2 * 12 + 3 =
    // 81.
    return &Bytes[PixelOffset + (size_t)(Height - 1 - Y) * Pitch + (size_t)X * (BitsPerPixel / 8)];
}
