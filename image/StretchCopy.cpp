#include "image/StretchCopy.h"

#include <cstdint>
#include <cstring>

// Only the target extents are tested, since they drive the loops and are the divisors. From is
// not: with a width of 0, each target pixel reads column From.X.
static bool CopiesNothing(const CConstPixelView &Source, const CPixelView &Target, const CRect &To) {
    return !Source.Top || !Target.Top || To.Width <= 0 || To.Height <= 0 || Target.BytesPerPixel <= 0;
}

void StretchCopyByPixel(const CConstPixelView &Source, const CRect &From, const CPixelView &Target, const CRect &To,
                        bool Mirror) {
    // Must precede the loops, which divide by To.Height and To.Width.
    if (CopiesNothing(Source, Target, To)) return;
    const int Bytes = Target.BytesPerPixel;
    // Running sums in 64 bits, so that large sizes cannot overflow the products
    // of source and destination extents; the quotients are the same.
    int64_t RowSum = 0;
    for (int I = 0; I < To.Height; I++, RowSum += From.Height) {
        const unsigned char *SourceLine = Source.Row(From.Y + int(RowSum / To.Height));
        unsigned char *TargetLine = Target.Row(To.Y + I);
        int64_t ColumnSum = 0;
        for (int J = 0; J < To.Width; J++, ColumnSum += From.Width) {
            // The sum is J x From.Width, so for a positive width the quotient stays below
            // From.Width. Widening 3 columns to 5 gives sums 0, 3, 6, 9, 12 and columns 0, 0, 1,
            // 1, 2.
            const int64_t SourceColumn = From.X + ColumnSum / To.Width;
            // Mirrored, To.X 10 and width 4 fill columns 13, 12, 11, 10.
            const int64_t TargetColumn = Mirror ? int64_t(To.X) + To.Width - 1 - J : int64_t(To.X) + J;
            memcpy(TargetLine + TargetColumn * Bytes, SourceLine + SourceColumn * Bytes, size_t(Bytes));
        }
    }
}

void StretchCopy(const CConstPixelView &Source, const CRect &From, const CPixelView &Target, const CRect &To,
                 bool Mirror) {
    if (CopiesNothing(Source, Target, To)) return;
    if (Mirror || From.Width != To.Width || From.Height != To.Height) {
        StretchCopyByPixel(Source, From, Target, To, Mirror);
        return;
    }
    // Nothing scaled or mirrored: every row is one contiguous run of pixels.
    const size_t RowBytes = size_t(To.Width) * size_t(Target.BytesPerPixel);
    // Row by row, because pitch or row order may differ between the views.
    for (int I = 0; I < To.Height; I++) memcpy(Target.At(To.X, To.Y + I), Source.At(From.X, From.Y + I), RowBytes);
}

// A view of a buffer given as pitch and image height; its extent is unknown, which
// the copies do not need.
template <typename Byte> static TPixelView<Byte> ViewOf(Byte *Pixels, int Pitch, int ImageHeight, int BytesPerPixel) {
    // With the bottom row first in memory, finding row 0 takes the image height.
    if (ImageHeight > 0) return BottomUpView(Pixels, 0, ImageHeight, Pitch, BytesPerPixel);
    return TopDownView(Pixels, 0, 0, Pitch, BytesPerPixel);
}

void StretchCopy(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX, int SourceY,
                 int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch, int TargetImageHeight,
                 int TargetX, int TargetY, int TargetWidth, int TargetHeight, int BytesPerPixel, bool Mirror) {
    // Each buffer's row order follows from its own height, so the two may differ.
    StretchCopy(ViewOf(Source, SourcePitch, SourceImageHeight, BytesPerPixel),
                CRect{SourceX, SourceY, SourceWidth, SourceHeight},
                ViewOf(Target, TargetPitch, TargetImageHeight, BytesPerPixel),
                CRect{TargetX, TargetY, TargetWidth, TargetHeight}, Mirror);
}
