#pragma once
#include "image/Pixels.h"

#include <cstdint>

// The palette of a colour picture of at most 256 distinct pixel values, alpha
// counted, and its rows as palette entries. A pixel's value is one number: blue,
// green, red and alpha from the low byte up, alpha 255 for 3-byte pixels.

// The distinct values of a part of a picture in the order they first appear,
// row by row from the top, up to one more than a palette holds.
struct CColorList {
    uint32_t Values[257];
    int Count = 0;
    bool Overflows() const { return Count > 256; }
};

// Lists the values of rows First to End - 1 of View (3 or 4 bytes a pixel), and
// stops at the 257th.
void ListColors(const CConstPixelView &View, int First, int End, CColorList &List);

class CPalette {
public:
    // Adds the values of List that are new, in List's order; false, with more than
    // 256 values, when the palette cannot hold them all.
    bool Add(const CColorList &List);
    // Puts the values with alpha below 255 first, then the opaque ones, each kind
    // in the order added: the transparency chunk, which lists the alpha of the
    // entries up to the last such one, stays short.
    void Sort();
    int Colors() const { return Count; }
    uint32_t Value(int Entry) const { return Values[Entry]; }
    // The smallest of 1, 2, 4 and 8 bits that numbers every entry.
    int BitDepth() const;
    // The entries of Width pixels of Bytes bytes, packed at BitDepth() from the
    // high bits of each byte down, the last byte's spare bits 0. Every pixel's
    // value must be in the palette.
    void PackRow(const unsigned char *Pixels, int Width, int Bytes, unsigned char *Out) const;

private:
    int Find(uint32_t Value) const;
    void Insert(uint32_t Value, int Entry);

    uint32_t Values[256] = {};
    int Count = 0;
    // Open addressing over the values: Slot holds an entry + 1, 0 for none.
    uint32_t Keys[1024] = {};
    uint16_t Slots[1024] = {};
};
