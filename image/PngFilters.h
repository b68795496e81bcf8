#pragma once
#include <cstddef>

// PNG's per-row filters, both ways. Each filter predicts a byte from the byte one
// pixel to its left (a), the byte above (b) and the byte above that left one (c);
// bytes left of the row and the row above the first are 0.

enum EPngFilter { PngFilterNone = 0, PngFilterSub = 1, PngFilterUp = 2, PngFilterAverage = 3, PngFilterPaeth = 4 };

// Unfilters one row of RowBytes bytes of BytesPerPixel-byte pixels: Out gets
// Filtered plus the prediction of filter Type (0 to 4) from Out's own earlier
// bytes and from Prior, the unfiltered row above (RowBytes zeros for the first
// row). Out may be Filtered itself, unfiltering in place, but must not overlap
// it or Prior otherwise. The filters treat every byte of a pixel alike, so a row
// whose pixels had their bytes reordered unfilters against a prior row reordered
// the same way. Writes nothing for another Type.
//
// UnfilterRowScalar is the plain reference, for any BytesPerPixel of 1 to 8.
// UnfilterRow gives the same bytes, with SSE2 for 1, 3 and 4 bytes a pixel
// where the compiler targets it, and the scalar code for everything else.
void UnfilterRowScalar(int Type, int BytesPerPixel, const unsigned char *Filtered, const unsigned char *Prior,
                       unsigned char *Out, size_t RowBytes);
void UnfilterRow(int Type, int BytesPerPixel, const unsigned char *Filtered, const unsigned char *Prior,
                 unsigned char *Out, size_t RowBytes);

// Filters one row of RowBytes bytes of BytesPerPixel-byte pixels (1 to 8) with
// each filter type of Types (bit 1 << Type for each, 0 to 4), and keeps the one
// whose filtered bytes, each taken as signed, have the smallest sum of absolute
// values, the earlier type on a tie: the choice libpng makes. Prior is the
// unfiltered row above (RowBytes zeros for the first row). Best and Trial are
// two buffers of RowBytes bytes, overlapping neither row; on return Best points
// to the chosen filtered row, and the two may have traded places. Returns the
// chosen type, -1 (nothing written) when Types holds none of 0 to 4.
int FilterRow(int Types, int BytesPerPixel, const unsigned char *Row, const unsigned char *Prior,
              unsigned char *&Best, unsigned char *&Trial, size_t RowBytes);
