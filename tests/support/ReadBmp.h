#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A BMP file as the sheet writer produces it, read back for checking.
struct CReadBmp {
    std::vector<unsigned char> Bytes; // the whole file
    int Width = 0, Height = 0, BitsPerPixel = 0, Pitch = 0;
    uint32_t PixelOffset = 0;

    // Reads Path; false when it is missing or no uncompressed bottom-up BMP.
    bool Load(const std::string &Path);
    // Bytes of pixel (X, Y), Y counted from the top row.
    const unsigned char *Pixel(int X, int Y) const;
    uint32_t Field32(size_t Offset) const;
    uint16_t Field16(size_t Offset) const;
};
