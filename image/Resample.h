#pragma once
#include "image/Pixels.h"

// Reducing frames for the smaller variants of a sheet (@1x beside @2x, SD beside
// HD). Colour is filtered premultiplied by its alpha, so that the colour under
// transparent pixels never bleeds into a sprite's edge, and divided by the
// filtered alpha again after. All arithmetic past the filter's weights is in
// integers, so a frame gives the same pixels on every run and thread.

enum class EResampleFilter {
    // Each target pixel the average of the source area it covers, weighted by
    // the part of each source pixel inside it: sharp, no ringing.
    Box,
    // Lanczos with three lobes, widened by the reduction: sharper at the cost of
    // a slight halo along hard edges.
    Lanczos3
};

// The filter scale variants are made with: the box, which matches the box
// filters of ImageMagick and Pillow at a half (to within rounding), makes no
// pixel visible beyond the frame's own, so trimming stays tight, and takes a
// quarter of Lanczos3's time (doc/textures.md, Scale variants).
constexpr EResampleFilter DefaultResampleFilter = EResampleFilter::Box;

// The length of a side of Length pixels (Length of 1 or more) at Scale, in
// (0, 1]: Length x Scale, computed in double precision, rounded to nearest with
// halves up, and at least 1. A Scale outside (0, 1] (or not a number) counts as 1.
int ScaledLength(int Length, double Scale);

// Fills all of Target with all of Source, reduced by Filter. Both views hold
// pixels of the same 1 (gray), 3 (blue, green, red) or 4 bytes (with alpha), and
// Target is no wider and no taller than Source; each axis is reduced by the
// ratio of its lengths. Of 4-byte pixels, colour C and alpha A are filtered as
// C x A and A x 255; a filtered alpha F (clamped to 0 .. 65025) gives the alpha
// (F + 127) / 255, and a filtered colour P (clamped to 0 .. F) the colour
// (510 P + F) / (2 F), rounded to nearest, 0 where F is 0. The filters' weights
// are held in 16-bit fixed point summing to exactly 1, each pass's sums rounded
// to nearest; Lanczos3's weights come from double-precision sin(). Where a side
// keeps its length, its pass is the identity, and a Target as large as Source
// receives Source's bytes exactly. Rows count from the top in either view,
// whichever way they lie in memory. False, Target untouched, with a reason
// recorded under Subject (std/Failure), for an empty or null view, pixel sizes
// that differ or are not 1, 3 or 4, a Target larger than Source, or when memory
// runs out.
bool ResamplePixels(const CConstPixelView &Source, const CPixelView &Target, EResampleFilter Filter,
                    const char *Subject);

// Source reduced by Scale (ScaledLength of each side) into Pixels, which grows
// as needed and may be reused from frame to frame; Scaled receives the top-down,
// unpadded view of the result in Pixels. False as for ResamplePixels, Scaled
// then empty.
bool ScaleFrame(const CConstPixelView &Source, double Scale, EResampleFilter Filter, CByteBuffer &Pixels,
                CPixelView &Scaled, const char *Subject);
