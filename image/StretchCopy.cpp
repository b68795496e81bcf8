#include "image/StretchCopy.h"

#include <cstdint>
#include <cstring>

// Byte offset of the row that lies Row rows below the top of the picture. Done
// in 64 bits: a sheet may be larger than 2 GB.
static int64_t RowOffset(int Row, int Pitch, int ImageHeight) {
    if (ImageHeight > 0) return (int64_t(ImageHeight) - 1 - Row) * Pitch;
    return int64_t(Row) * Pitch;
}

static bool CopiesNothing(const unsigned char *Source, const unsigned char *Target, int TargetWidth,
                          int TargetHeight, int BytesPerPixel) {
    return !Source || !Target || TargetWidth <= 0 || TargetHeight <= 0 || BytesPerPixel <= 0;
}

void StretchCopyByPixel(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX,
                        int SourceY, int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch,
                        int TargetImageHeight, int TargetX, int TargetY, int TargetWidth, int TargetHeight,
                        int BytesPerPixel, bool Mirror) {
    if (CopiesNothing(Source, Target, TargetWidth, TargetHeight, BytesPerPixel)) return;
    // Running sums in 64 bits, so that large sizes cannot overflow the products
    // of source and destination extents; the quotients are the same.
    int64_t RowSum = 0;
    for (int I = 0; I < TargetHeight; I++, RowSum += SourceHeight) {
        const int SourceRow = SourceY + int(RowSum / TargetHeight);
        const unsigned char *SourceLine = Source + RowOffset(SourceRow, SourcePitch, SourceImageHeight);
        unsigned char *TargetLine = Target + RowOffset(TargetY + I, TargetPitch, TargetImageHeight);
        int64_t ColumnSum = 0;
        for (int J = 0; J < TargetWidth; J++, ColumnSum += SourceWidth) {
            const int64_t SourceColumn = SourceX + ColumnSum / TargetWidth;
            const int64_t TargetColumn = Mirror ? int64_t(TargetX) + TargetWidth - 1 - J : int64_t(TargetX) + J;
            memcpy(TargetLine + TargetColumn * BytesPerPixel, SourceLine + SourceColumn * BytesPerPixel,
                   size_t(BytesPerPixel));
        }
    }
}

void StretchCopy(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX, int SourceY,
                 int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch, int TargetImageHeight,
                 int TargetX, int TargetY, int TargetWidth, int TargetHeight, int BytesPerPixel, bool Mirror) {
    if (CopiesNothing(Source, Target, TargetWidth, TargetHeight, BytesPerPixel)) return;
    if (Mirror || SourceWidth != TargetWidth || SourceHeight != TargetHeight) {
        StretchCopyByPixel(Source, SourcePitch, SourceImageHeight, SourceX, SourceY, SourceWidth, SourceHeight,
                           Target, TargetPitch, TargetImageHeight, TargetX, TargetY, TargetWidth, TargetHeight,
                           BytesPerPixel, Mirror);
        return;
    }
    // Nothing scaled or mirrored: every row is one contiguous run of pixels.
    const size_t RowBytes = size_t(TargetWidth) * size_t(BytesPerPixel);
    const int64_t SourceColumnOffset = int64_t(SourceX) * BytesPerPixel;
    const int64_t TargetColumnOffset = int64_t(TargetX) * BytesPerPixel;
    for (int I = 0; I < TargetHeight; I++) {
        memcpy(Target + RowOffset(TargetY + I, TargetPitch, TargetImageHeight) + TargetColumnOffset,
               Source + RowOffset(SourceY + I, SourcePitch, SourceImageHeight) + SourceColumnOffset, RowBytes);
    }
}
