#include "sources/FrameSource.h"

#include "image/BitmapImage.h"
#include "image/Pixels.h"
#include "image/PngReader.h"
#include "image/StretchCopy.h"
#include "sources/FrameSequence.h"
#include "std/Failure.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>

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

int64_t CellNumber(const CFrameSource &Source, int64_t Index) {
    return Source.Reverse ? int64_t(Source.FirstFrame) + Source.FrameCount - Index - 1 : Index - Source.FirstFrame;
}

int64_t FrameOfCell(const CFrameSource &Source, int64_t Cell) {
    return Source.Reverse ? int64_t(Source.FirstFrame) + Source.FrameCount - 1 - Cell : Source.FirstFrame + Cell;
}

int64_t CellLeft(const CFrameSource &Source, int64_t Cell) {
    // Cells far out, with wide facets, reach beyond 64 bits; any column beyond
    // 2^62 lies off every sheet just as well.
    const __int128 Left = __int128(Cell) * (int64_t(Source.FacetWidth) + Source.CellSpacing) + Source.TargetX;
    const __int128 Bound = __int128(1) << 62;
    return int64_t(Left < -Bound ? -Bound : Left > Bound ? Bound : Left);
}

int64_t StripWidth(const CFrameSource &Source) {
    const int64_t Spaces = std::max<int64_t>(0, int64_t(Source.FrameCount) - 1);
    return int64_t(Source.FrameCount) * Source.FacetWidth + Spaces * Source.CellSpacing;
}

// Where the facet of a Frame-sized frame lands in the cell of Index on Sheet,
// clipped to both; false when nothing of it is visible.
static bool PlaceFacet(const CFrameSource &Source, int Index, const CPixelView &Frame, const CPixelView &Sheet,
                       CPlacement &Placement) {
    const int64_t CellX = CellLeft(Source, CellNumber(Source, Index));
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
// sheet's depth when that differs, and tells where it went. False only when
// memory for the conversion runs out.
static bool PutFrame(const CFrameSource &Source, int Index, const CPixelView &Frame, const CPixelView &Sheet,
                     CFrameOutcome &Outcome) {
    if (!Sheet.Top) return true; // nothing to draw on
    const int Bytes = Sheet.BytesPerPixel;
    CPlacement Placement;
    if (!PlaceFacet(Source, Index, Frame, Sheet, Placement)) return true;
    Outcome.Visible = true;
    Outcome.From = Placement.From;
    Outcome.To = Placement.To;
    if (Frame.BytesPerPixel == Bytes) {
        StretchCopy(Frame, Placement.From, Sheet, Placement.To, Source.Flip);
        return true;
    }
    const std::unique_ptr<unsigned char[]> Converted = ConvertRegion(Frame, Placement.From, Bytes);
    if (!Converted) return false;
    const CRect Region{0, 0, Placement.From.Width, Placement.From.Height};
    const CPixelView View = TopDownView(Converted.get(), Region.Width, Region.Height, Region.Width * Bytes, Bytes);
    StretchCopy(View, Region, Sheet, Placement.To, Source.Flip);
    return true;
}

// The cell of frame Index on the sheet, before any clipping.
static CRect CellOf(const CFrameSource &Source, int Index) {
    const int64_t X = CellLeft(Source, CellNumber(Source, Index));
    if (X < INT32_MIN || X > INT32_MAX) return CRect{INT32_MIN, 0, 0, 0};
    return CRect{int(X), Source.TargetY, Source.FacetWidth, Source.FacetHeight};
}

static bool Contains(const CPixelView &View, const CRect &Rect) {
    return Rect.X >= 0 && Rect.Y >= 0 && Rect.Width > 0 && Rect.Height > 0 &&
           int64_t(Rect.X) + Rect.Width <= View.Width && int64_t(Rect.Y) + Rect.Height <= View.Height;
}

namespace {

// Decides, once a frame's size is known, whether it goes straight into its cell
// or into the thread's frame buffer first.
class CFrameTarget : public CPngTarget {
public:
    CFrameTarget(const CFrameSource &Source, int Index, const CPixelView &Sheet, const char *Name,
                 CByteBuffer &Buffer)
        : Source(Source), Index(Index), Sheet(Sheet), Name(Name), Buffer(Buffer) {}

    CPixelView Place(uint32_t Width, uint32_t Height) override {
        const int Bytes = Source.BitsPerPixel / 8;
        const CRect Cell = CellOf(Source, Index);
        if (Sheet.Top && Bytes == Sheet.BytesPerPixel && !Source.Flip && Source.FacetX == 0 && Source.FacetY == 0 &&
            int64_t(Width) == Cell.Width && int64_t(Height) == Cell.Height && Contains(Sheet, Cell)) {
            Direct = true;
            return Sheet.Part(Cell);
        }
        Frame = PlaceInBuffer(Buffer, Width, Height, Bytes, Name);
        return Frame;
    }

    bool Direct = false;
    CPixelView Frame;

private:
    const CFrameSource &Source;
    int Index;
    CPixelView Sheet;
    const char *Name;
    CByteBuffer &Buffer;
};

} // namespace

// Why a frame beyond the sequence cannot be had: ranges count frames from 0,
// which a range written with file numbers misses.
static bool FailBeyondSequence(const CFrameSource &Source, const CSequenceRef &Sequence, int Index,
                               const char *Name) {
    char First[FrameNameSize], Last[FrameNameSize];
    GetFrameFileName(Sequence.BaseName, 0, Source, First);
    GetFrameFileName(Sequence.BaseName, Sequence.FoundFrames - 1, Source, Last);
    const char *Where = Index < 0 ? "before the start" : "past the end";
    return Fail(*Name ? Name : First,
                "frame %d lies %s: the sequence %s … %s has %d frames (0–%d); ranges count frames from 0, "
                "not by the numbers in the file names",
                Index, Where, First, Last, int(Sequence.FoundFrames), int(Sequence.FoundFrames) - 1);
}

static bool IsBeyondSequence(const CFrameSource &Source, const CSequenceRef &Sequence, int Index, const char *Name) {
    if (Source.DigitCount <= 0 || Sequence.FoundFrames <= 0) return false;
    return (Index < 0 || Index >= Sequence.FoundFrames) && (!*Name || !FileExists(Name));
}

// The reason a source of this depth cannot be drawn at all.
static bool FailForDepth(const CFrameSource &Source, const char *Name) {
    if (Source.BitsPerPixel == 16)
        return Fail(Name, "gray-with-alpha frames are not supported: run frameloom with --expand, or convert the "
                          "frames to RGBA");
    if (Source.BitsPerPixel == 0)
        return Fail(Name, "palette frames are not supported: run frameloom with --expand, or convert the frames to "
                          "RGB or RGBA");
    return Fail(Name, "frames of %d bits a pixel cannot be drawn", int(Source.BitsPerPixel));
}

bool DrawFrame(const CFrameSource &Source, const CSequenceRef &Sequence, int Index, const CPixelView &Sheet,
               const CDrawOptions &Options, CFrameScratch &Scratch, CFrameOutcome &Outcome) {
    char Name[FrameNameSize + 1];
    GetFrameFileName(Sequence.BaseName, Index, Source, Name);
    if (IsBeyondSequence(Source, Sequence, Index, Name)) return FailBeyondSequence(Source, Sequence, Index, Name);
    if (!*Name) return Fail(Sequence.BaseName, "frame %d has no file name in this sequence", Index);
    // Decoded at the source's own depth, then converted to the sheet's where that differs.
    const int FrameBytes = Source.BitsPerPixel / 8;
    if (!IsConvertibleDepth(FrameBytes) || (Sheet.Top && !IsConvertibleDepth(Sheet.BytesPerPixel)))
        return FailForDepth(Source, Name);
    CFrameTarget Target(Source, Index, Sheet, Name, Scratch.Frame);
    const CPngRequest Request{FrameBytes, true, Options.Filler, Options.FastPath};
    if (!DecodePngFile(Name, Request, Target, Scratch.Png, &Outcome.File)) return false;
    if (Target.Direct) {
        Outcome.Width = uint32_t(Source.FacetWidth);
        Outcome.Height = uint32_t(Source.FacetHeight);
        Outcome.Visible = true;
        Outcome.From = CRect{0, 0, Source.FacetWidth, Source.FacetHeight};
        Outcome.To = CellOf(Source, Index);
        return true;
    }
    Outcome.Width = uint32_t(Target.Frame.Width);
    Outcome.Height = uint32_t(Target.Frame.Height);
    if (PutFrame(Source, Index, Target.Frame, Sheet, Outcome)) return true;
    return Fail(Name, "out of memory while converting the frame");
}

bool CFrameSource::CopyFrame(int Index, CBitmapImage &Sheet) const {
    const char *BaseName = GetCurrentBaseName();
    if (!*BaseName) return Fail("", "no sequence is open");
    CSequenceRef Sequence;
    Sequence.BaseName = BaseName;
    Sequence.FoundFrames = INT32_MAX; // the range is not checked against the count here
    CFrameScratch Scratch;
    CFrameOutcome Outcome;
    return DrawFrame(*this, Sequence, Index, Sheet.GetView(), CDrawOptions(), Scratch, Outcome);
}
