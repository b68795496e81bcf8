#include "sources/FrameSource.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "image/BitmapImage.h"
#include "image/Pixels.h"
#include "image/PngReader.h"
#include "image/StretchCopy.h"
#include "sources/FrameSequence.h"

namespace {

// The part of one axis of the facet that survives clipping: facet positions
// First to Last - 1.
struct CSpan {
    int64_t First, Last;
    bool IsEmpty() const { return First >= Last; }
    int64_t Length() const { return Last - First; }
};

// One axis of a facet copy: facet position k reads Source + k of a picture
// SourceLimit long, and writes Target + k of a sheet TargetLimit long, or
// Target + Size - 1 - k when mirrored.
struct CAxisCopy {
    int64_t Size, Source, SourceLimit, Target, TargetLimit;
};

// Where the visible part of a facet comes from in the frame and goes to on the
// sheet; both rectangles have the same size.
struct CPlacement {
    CRect From, To;
};

} // namespace

static CSpan ClipAxis(const CAxisCopy &Axis, bool Mirror) {
    CSpan Span{std::max<int64_t>(0, -Axis.Source), std::min(Axis.Size, Axis.SourceLimit - Axis.Source)};
    if (Mirror) {
        Span.First = std::max(Span.First, Axis.Target + Axis.Size - Axis.TargetLimit);
        Span.Last = std::min(Span.Last, Axis.Target + Axis.Size);
    } else {
        Span.First = std::max(Span.First, -Axis.Target);
        Span.Last = std::min(Span.Last, Axis.TargetLimit - Axis.Target);
    }
    return Span;
}

// Where the facet of a Frame-sized frame lands in the cell of Index on Sheet,
// clipped to both; false when nothing of it is visible.
static bool PlaceFacet(const CFrameSource &Source, int Index, const CPixelView &Frame, const CPixelView &Sheet,
                       CPlacement &Placement) {
    int64_t Cell = Source.Reverse ? int64_t(Source.FirstFrame) + Source.FrameCount - Index - 1
                                  : int64_t(Index) - Source.FirstFrame;
    // A cell this far out lies off any sheet whatever the facet width; the clamp
    // keeps the products below in 64 bits.
    Cell = std::clamp<int64_t>(Cell, -(int64_t(1) << 32), int64_t(1) << 32);
    const int64_t CellX = Cell * Source.FacetWidth + Source.TargetX;
    const CSpan Columns =
        ClipAxis(CAxisCopy{Source.FacetWidth, Source.FacetX, Frame.Width, CellX, Sheet.Width}, Source.Flip);
    const CSpan Rows =
        ClipAxis(CAxisCopy{Source.FacetHeight, Source.FacetY, Frame.Height, Source.TargetY, Sheet.Height}, false);
    if (Columns.IsEmpty() || Rows.IsEmpty()) return false;
    const int Width = int(Columns.Length()), Height = int(Rows.Length());
    Placement.From = CRect{int(Source.FacetX + Columns.First), int(Source.FacetY + Rows.First), Width, Height};
    // Mirrored, the first visible facet column still lands where it would unclipped.
    const int64_t ToX = Source.Flip ? CellX + Source.FacetWidth - Columns.Last : CellX + Columns.First;
    Placement.To = CRect{int(ToX), int(Source.TargetY + Rows.First), Width, Height};
    return true;
}

// The region From of Frame converted to Bytes per pixel, in a new top-down buffer
// of exactly that region. Colour added to a picture without alpha is opaque.
static std::unique_ptr<unsigned char[]> ConvertRegion(const CPixelView &Frame, const CRect &From, int Bytes) {
    std::unique_ptr<unsigned char[]> Converted = AllocatePixels(size_t(From.Width) * From.Height * Bytes);
    if (!Converted) return nullptr;
    const CPixelView Target = TopDownView(Converted.get(), From.Width, From.Height, From.Width * Bytes, Bytes);
    for (int Row = 0; Row < From.Height; Row++)
        ConvertPixels(Frame.At(From.X, From.Y + Row), Frame.BytesPerPixel, Target.Row(Row), Bytes, size_t(From.Width),
                      255);
    return Converted;
}

static bool IsConvertibleDepth(int Bytes) { return Bytes == 1 || Bytes == 3 || Bytes == 4; }

// Copies the visible part of a decoded frame into its cell, converting it to the
// sheet's depth when that differs.
static bool PutFrame(const CFrameSource &Source, int Index, const CPixelView &Frame, CBitmapImage &Sheet) {
    if (!Sheet.GetPixels()) return true; // nothing to draw on
    const CPixelView Target = Sheet.GetView();
    const int Bytes = Target.BytesPerPixel;
    if (Frame.BytesPerPixel != Bytes && !(IsConvertibleDepth(Frame.BytesPerPixel) && IsConvertibleDepth(Bytes)))
        return false;
    CPlacement Placement;
    if (!PlaceFacet(Source, Index, Frame, Target, Placement)) return true;
    if (Frame.BytesPerPixel == Bytes) {
        StretchCopy(Frame, Placement.From, Target, Placement.To, Source.Flip);
        return true;
    }
    const std::unique_ptr<unsigned char[]> Converted = ConvertRegion(Frame, Placement.From, Bytes);
    if (!Converted) return false;
    const CRect Region{0, 0, Placement.From.Width, Placement.From.Height};
    const CPixelView View = TopDownView(Converted.get(), Region.Width, Region.Height, Region.Width * Bytes, Bytes);
    StretchCopy(View, Region, Target, Placement.To, Source.Flip);
    return true;
}

bool CFrameSource::CopyFrame(int Index, CBitmapImage &Sheet) const {
    const char *BaseName = GetCurrentBaseName();
    if (!*BaseName) return false;
    char FileName[FrameNameSize + 1];
    GetFrameFileName(BaseName, Index, *this, FileName);
    if (!*FileName) return false; // a number the digit run cannot hold: no such frame

    // Decoded at the source's own depth; gray with alpha and palette sources are refused here.
    const int FrameBytes = BitsPerPixel / 8;
    unsigned char *Decoded = nullptr;
    uint32_t Width = 0, Height = 0;
    if (!LoadPngImage(FileName, &Decoded, &Width, &Height, FrameBytes, true)) return false;
    const std::unique_ptr<unsigned char[]> Frame(Decoded);
    // Every frame is cut with its own size, which need not be frame 0's.
    const int FrameWidth = int(Width), FrameHeight = int(Height);
    return PutFrame(*this, Index,
                    BottomUpView(Frame.get(), FrameWidth, FrameHeight, FrameWidth * FrameBytes, FrameBytes), Sheet);
}
