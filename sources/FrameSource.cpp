#include "sources/FrameSource.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "image/BitmapImage.h"
#include "image/PngReader.h"
#include "image/StretchCopy.h"
#include "sources/FrameSequence.h"

namespace {

// The part of one axis of the facet that survives clipping: facet positions
// First to Last - 1. Position k reads source Source + k and writes target
// Target + k, or Target + Size - 1 - k when mirrored.
struct CSpan {
    int64_t First, Last;
    bool IsEmpty() const { return First >= Last; }
    int64_t Length() const { return Last - First; }
};

struct CRegion {
    int SourceX, SourceY, TargetX, TargetY, Width, Height;
};

} // namespace

static CSpan ClipAxis(int64_t Size, int64_t Source, int64_t SourceLimit, int64_t Target, int64_t TargetLimit,
                      bool Mirror) {
    CSpan Span{std::max<int64_t>(0, -Source), std::min(Size, SourceLimit - Source)};
    if (Mirror) {
        Span.First = std::max(Span.First, Target + Size - TargetLimit);
        Span.Last = std::min(Span.Last, Target + Size);
    } else {
        Span.First = std::max(Span.First, -Target);
        Span.Last = std::min(Span.Last, TargetLimit - Target);
    }
    return Span;
}

// Libpng's own weights for 0.299 R + 0.587 G + 0.114 B in 15-bit fixed point,
// truncated as libpng truncates 8-bit samples, so that a colour source on a gray
// sheet looks exactly as if it had been decoded to gray.
static unsigned char WeightedGray(const unsigned char *Bgr) {
    return (unsigned char)((9797u * Bgr[2] + 19234u * Bgr[1] + 3737u * Bgr[0]) >> 15);
}

// One pixel between the depths 1 (gray), 3 (BGR) and 4 (BGRA); a source is
// taken as opaque where it has no alpha.
static void ConvertPixel(const unsigned char *From, int FromBytes, unsigned char *To, int ToBytes) {
    if (ToBytes == 1) {
        To[0] = FromBytes == 1 ? From[0] : WeightedGray(From);
        return;
    }
    for (int Byte = 0; Byte < 3; Byte++) To[Byte] = FromBytes == 1 ? From[0] : From[Byte];
    if (ToBytes == 4) To[3] = FromBytes == 4 ? From[3] : 255;
}

static bool IsConvertibleDepth(int Bytes) { return Bytes == 1 || Bytes == 3 || Bytes == 4; }

// Copies the clipped facet region of a bottom-up frame, converted to ToBytes
// per pixel, into a new top-down buffer of exactly that region.
static unsigned char *ConvertRegion(const unsigned char *Frame, int FramePitch, int FrameHeight, int FromBytes,
                                    const CRegion &Region, int ToBytes) {
    unsigned char *Converted = new (std::nothrow) unsigned char[(size_t)Region.Width * Region.Height * ToBytes];
    if (!Converted) return nullptr;
    unsigned char *To = Converted;
    for (int Row = 0; Row < Region.Height; Row++) {
        const unsigned char *From = Frame + (size_t)(FrameHeight - 1 - (Region.SourceY + Row)) * FramePitch +
                                    (size_t)Region.SourceX * FromBytes;
        for (int Column = 0; Column < Region.Width; Column++, From += FromBytes, To += ToBytes)
            ConvertPixel(From, FromBytes, To, ToBytes);
    }
    return Converted;
}

// Where the facet of the frame lands in the cell of Index, clipped to the frame and
// the sheet; false when nothing of it is visible.
static bool PlaceFacet(const CFrameSource &Source, int Index, int64_t FrameWidth, int64_t FrameHeight,
                       const CBitmapImage &Sheet, CRegion &Region) {
    int64_t Cell = Source.Reverse ? (int64_t)Source.FirstFrame + Source.FrameCount - Index - 1
                                  : (int64_t)Index - Source.FirstFrame;
    // A cell this far out lies off any sheet whatever the facet width; the clamp
    // keeps the products below in 64 bits.
    Cell = std::clamp<int64_t>(Cell, -(int64_t(1) << 32), int64_t(1) << 32);
    int64_t CellX = Cell * Source.FacetWidth + Source.TargetX;
    CSpan Columns = ClipAxis(Source.FacetWidth, Source.FacetX, FrameWidth, CellX, Sheet.GetWidth(), Source.Flip);
    CSpan Rows = ClipAxis(Source.FacetHeight, Source.FacetY, FrameHeight, Source.TargetY, Sheet.GetHeight(), false);
    if (Columns.IsEmpty() || Rows.IsEmpty()) return false;
    Region.SourceX = (int)(Source.FacetX + Columns.First);
    Region.SourceY = (int)(Source.FacetY + Rows.First);
    // Mirrored, the first visible facet column still lands where it would unclipped.
    Region.TargetX = (int)(Source.Flip ? CellX + Source.FacetWidth - Columns.Last : CellX + Columns.First);
    Region.TargetY = (int)(Source.TargetY + Rows.First);
    Region.Width = (int)Columns.Length();
    Region.Height = (int)Rows.Length();
    return true;
}

// Copies the visible part of a decoded frame (bottom row first, FrameBytes per
// pixel) into its cell, converting it to the sheet's depth when that differs.
static bool PutFrame(const CFrameSource &Source, int Index, const unsigned char *Frame, int Width, int Height,
                     int FrameBytes, CBitmapImage &Sheet) {
    if (!Sheet.Pixels) return true; // nothing to draw on
    int SheetBytes = Sheet.GetBitsPerPixel() / 8;
    if (FrameBytes != SheetBytes && !(IsConvertibleDepth(FrameBytes) && IsConvertibleDepth(SheetBytes)))
        return false;
    CRegion Region;
    if (!PlaceFacet(Source, Index, Width, Height, Sheet, Region)) return true;
    int FramePitch = Width * FrameBytes;
    if (FrameBytes == SheetBytes) {
        StretchCopy(Frame, FramePitch, Height, Region.SourceX, Region.SourceY, Region.Width, Region.Height,
                    Sheet.Pixels, Sheet.GetPitch(), Sheet.GetHeight(), Region.TargetX, Region.TargetY,
                    Region.Width, Region.Height, SheetBytes, Source.Flip);
        return true;
    }
    unsigned char *Converted = ConvertRegion(Frame, FramePitch, Height, FrameBytes, Region, SheetBytes);
    if (!Converted) return false;
    // The converted region is stored top row first, which an image height of 0 tells StretchCopy.
    StretchCopy(Converted, Region.Width * SheetBytes, 0, 0, 0, Region.Width, Region.Height, Sheet.Pixels,
                Sheet.GetPitch(), Sheet.GetHeight(), Region.TargetX, Region.TargetY, Region.Width, Region.Height,
                SheetBytes, Source.Flip);
    delete[] Converted;
    return true;
}

bool CFrameSource::CopyFrame(int Index, CBitmapImage &Sheet) const {
    const char *BaseName = GetCurrentBaseName();
    if (!*BaseName) return false;
    char FileName[FrameNameSize + 1];
    GetFrameFileName(BaseName, Index, *this, FileName);
    if (!*FileName) return false; // a number the digit run cannot hold: no such frame

    // Decoded at the source's own depth; gray with alpha and palette sources are refused here.
    int FrameBytes = BitsPerPixel / 8;
    unsigned char *Frame = nullptr;
    uint32_t Width = 0, Height = 0;
    if (!LoadPngImage(FileName, &Frame, &Width, &Height, FrameBytes, true)) return false;
    // Every frame is cut with its own size, which need not be frame 0's.
    bool Copied = PutFrame(*this, Index, Frame, (int)Width, (int)Height, FrameBytes, Sheet);
    delete[] Frame;
    return Copied;
}
