#pragma once
#include "image/Pixels.h"

#include <vector>

// What becomes of the colour under transparent pixels before a sheet is saved.
// An engine that filters a sheet (linear sampling, mipmaps, any scaling) blends
// the colour of the pixels around each sample, transparent ones included, so
// the black or white that source files keep under alpha 0 shows as a dark or
// bright fringe along a sprite's edge. Each operation works on one rectangle of
// a view of 4-byte pixels (blue, green, red, alpha): a cell's cover, the cell
// with its extrusion. Views of 1 or 3 bytes a pixel hold no alpha, every pixel
// being opaque, so every operation leaves them as they are and succeeds.

enum class EAlphaEdges {
    Keep,       // the colour stays as the frames have it
    Clear,      // colour 0 under alpha 0
    Bleed,      // the colour of the nearest pixel with alpha above 0 under alpha 0
    Premultiply // colour x alpha / 255 everywhere
};

// The mode a word names (keep, clear, bleed or premultiply); false, Mode
// unchanged, for any other word or null.
bool FindAlphaEdges(const char *Word, EAlphaEdges &Mode);
// The word of Mode, as FindAlphaEdges reads it.
const char *AlphaEdgesName(EAlphaEdges Mode);

// Colour x Alpha / 255 rounded to nearest, exactly: the quotient is never a half,
// 255 being odd, and (t + (t >> 8)) >> 8 with t = Colour x Alpha + 128 equals
// floor((2 x Colour x Alpha + 255) / 510) for every pair of bytes.
inline unsigned char PremultiplyByte(unsigned Colour, unsigned Alpha) {
    const unsigned Product = Colour * Alpha + 128;
    return static_cast<unsigned char>((Product + (Product >> 8)) >> 8);
}

// Sets blue, green and red to 0 in every pixel of Rect whose alpha is 0.
// Pixels outside Rect stay untouched. False, nothing changed, with a reason
// recorded under Subject (std/Failure), where Rect does not lie inside the view
// (whose Width and Height must be set) or the view's pixels are not 1, 3 or 4
// bytes; an empty Rect changes nothing.
bool ClearTransparent(const CPixelView &View, const CRect &Rect, const char *Subject);

// Gives every pixel of Rect whose alpha is 0 the blue, green and red of the
// pixel of Rect with alpha above 0 nearest to it (Euclidean distance between
// pixel centres, exact), so that filtering at any mip level samples sprite
// colours; alpha stays 0. Of several nearest pixels it takes the one in the
// leftmost column, and of two there the upper, so the result is the same on
// every run. A Rect without any pixel above alpha 0 has no colour to spread and
// is cleared as ClearTransparent clears it. Pixels outside Rect stay untouched.
// Time is linear in Rect's pixels (a separable distance transform: each column's
// nearest row, then the lower envelope of each row's parabolas); Scratch, which
// a caller may reuse from rectangle to rectangle, grows to 4 x (Width x Height +
// 3 x Width) bytes. False with a reason recorded, nothing changed, as for
// ClearTransparent, and when memory for Scratch runs out.
bool BleedTransparent(const CPixelView &View, const CRect &Rect, CByteBuffer &Scratch, const char *Subject);

// Replaces blue, green and red of every pixel of Rect with PremultiplyByte of it
// and its alpha. Not idempotent: each pixel must be premultiplied once. Pixels
// outside Rect stay untouched. False as for ClearTransparent.
bool PremultiplyAlpha(const CPixelView &View, const CRect &Rect, const char *Subject);

// Mode over every rectangle of Rects, as if each were treated in turn, in the
// list's order, except that Premultiply premultiplies every pixel that any
// rectangle covers exactly once: where rectangles overlap, a later one's bleed
// wins. Rectangles are grouped into sets that overlap one another, through
// chains of overlaps; the sets cover disjoint pixels, so up to Threads workers
// (std/Threads, RunWorkers) each take whole sets, one rectangle after another in
// the list's order, and the pixels come out the same at any thread count. Keep
// changes nothing. False, with a reason recorded under Subject on the calling
// thread, where a rectangle does not lie inside the view or the pixels are not
// 1, 3 or 4 bytes (then nothing is changed), or when memory runs out (then some
// rectangles may have been treated and others not).
bool ApplyAlphaEdges(const CPixelView &View, const std::vector<CRect> &Rects, EAlphaEdges Mode, int Threads,
                     const char *Subject);
