#pragma once
#include "image/Pixels.h"

// Copies the rectangle From of Source into the rectangle To of Target, scaled by
// nearest neighbour (anchored at the top-left, no half-pixel centring) and, with
// Mirror, filled right to left. Rectangles count rows from the top of their
// pictures whatever the row order of the buffers. Pixels are opaque groups of
// Target.BytesPerPixel bytes, the same in both views. It does not clip: both
// rectangles must lie inside their buffers, and must not overlap. Null buffers,
// a destination width or height of 0 or less, or a BytesPerPixel of 0 or less
// copy nothing.
void StretchCopy(const CConstPixelView &Source, const CRect &From, const CPixelView &Target, const CRect &To, bool Mirror);

// The same copy, always pixel by pixel. StretchCopy moves whole rows when
// nothing is scaled or mirrored; this form holds that shortcut against the pixel
// mapping it must reproduce.
void StretchCopyByPixel(const CConstPixelView &Source, const CRect &From, const CPixelView &Target, const CRect &To,
                        bool Mirror);

// The copy over buffers given as pitch and image height: an image height above
// 0 means rows stored bottom row first, 0 or below top row first.
void StretchCopy(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX, int SourceY,
                 int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch, int TargetImageHeight,
                 int TargetX, int TargetY, int TargetWidth, int TargetHeight, int BytesPerPixel, bool Mirror);
