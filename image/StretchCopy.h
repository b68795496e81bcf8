#pragma once

// Copies a rectangle between two pixel buffers, scaled by nearest neighbour
// (anchored at the top-left, no half-pixel centring) and, with Mirror, filled
// right to left. An image height above 0 means rows stored bottom row first,
// 0 or below top row first; rectangles are always measured from the top row.
// Pixels are opaque groups of BytesPerPixel bytes. It does not clip: both
// rectangles must lie inside their buffers, and must not overlap. Null buffers,
// a destination width of 0 or a destination height of 0 or less copy nothing;
// so do a negative destination width and a BytesPerPixel of 0 or less.
void StretchCopy(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX, int SourceY,
                 int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch, int TargetImageHeight,
                 int TargetX, int TargetY, int TargetWidth, int TargetHeight, int BytesPerPixel, bool Mirror);

// The same copy, always pixel by pixel. StretchCopy moves whole rows when
// nothing is scaled or mirrored; this form lets the tests hold that shortcut
// against the pixel mapping it must reproduce.
void StretchCopyByPixel(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX,
                        int SourceY, int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch,
                        int TargetImageHeight, int TargetX, int TargetY, int TargetWidth, int TargetHeight,
                        int BytesPerPixel, bool Mirror);
