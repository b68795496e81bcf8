#include "sources/FrameTransfer.h"

#include "image/BitmapImage.h"
#include "image/Pixels.h"
#include "image/PngReader.h"
#include "image/StretchCopy.h"
#include "sources/FrameSequence.h"
#include "std/Failure.h"
#include "std/Text.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// The part of one axis of a cell that survives clipping: positions First to
// Last - 1 of its Take rectangle.
struct CSpan {
    int64_t First, Last;
    bool IsEmpty() const { return First >= Last; }
    int64_t Length() const { return Last - First; }
};

// One axis of a placed cell: position k of Take reads frame position Start + k
// of a frame Limit long, and lands at Left + k, or at Left + Size - 1 - k
// mirrored, which must lie in the part of the sheet [LandStart, LandEnd).
struct CAxisCopy {
    int64_t Size, Start, Limit, Left, LandStart, LandEnd;
};

// Where the visible part of a cell comes from in the frame and goes to on the
// sheet; both rectangles have the same size.
struct CPlacement {
    CRect From, To;
};

} // namespace

static CSpan ClipAxis(const CAxisCopy &Axis, bool Mirror) {
    CSpan Span{std::max<int64_t>(0, -Axis.Start), std::min(Axis.Size, Axis.Limit - Axis.Start)};
    if (Mirror) {
        Span.First = std::max(Span.First, Axis.Left + Axis.Size - Axis.LandEnd);
        Span.Last = std::min(Span.Last, Axis.Left + Axis.Size - Axis.LandStart);
    } else {
        Span.First = std::max(Span.First, Axis.LandStart - Axis.Left);
        Span.Last = std::min(Span.Last, Axis.LandEnd - Axis.Left);
    }
    return Span;
}

// Where the pixels of a Frame-sized frame go as Placement says, clipped to both
// the frame and the cell's part of the sheet; false when none of them shows.
static bool ClipToFrame(const CCellPlacement &Placement, const CPixelView &Frame, CPlacement &Clipped) {
    const CRect &Take = Placement.Take, &Land = Placement.Land;
    if (Land.Width <= 0 || Land.Height <= 0) return false;
    const CSpan Columns = ClipAxis(CAxisCopy{Take.Width, Take.X, Frame.Width, Placement.Left, Land.X,
                                             int64_t(Land.X) + Land.Width},
                                   Placement.Mirror);
    const CSpan Rows = ClipAxis(
        CAxisCopy{Take.Height, Take.Y, Frame.Height, Placement.Top, Land.Y, int64_t(Land.Y) + Land.Height}, false);
    if (Columns.IsEmpty() || Rows.IsEmpty()) return false;
    const int Width = int(Columns.Length()), Height = int(Rows.Length());
    Clipped.From = CRect{int(Take.X + Columns.First), int(Take.Y + Rows.First), Width, Height};
    // Mirrored, the first visible column of Take still lands where it would unclipped.
    const int64_t ToX = Placement.Mirror ? Placement.Left + Take.Width - Columns.Last : Placement.Left + Columns.First;
    Clipped.To = CRect{int(ToX), int(Placement.Top + Rows.First), Width, Height};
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
static bool PutFrame(const CCellPlacement &Placement, const CPixelView &Frame, const CPixelView &Sheet,
                     CFrameOutcome &Outcome) {
    if (!Sheet.Top) return true; // nothing to draw on
    const int Bytes = Sheet.BytesPerPixel;
    CPlacement Clipped;
    if (!ClipToFrame(Placement, Frame, Clipped)) return true;
    Outcome.Visible = true;
    Outcome.From = Clipped.From;
    Outcome.To = Clipped.To;
    if (Frame.BytesPerPixel == Bytes) {
        StretchCopy(Frame, Clipped.From, Sheet, Clipped.To, Placement.Mirror);
        return true;
    }
    const std::unique_ptr<unsigned char[]> Converted = ConvertRegion(Frame, Clipped.From, Bytes);
    if (!Converted) return false;
    const CRect Region{0, 0, Clipped.From.Width, Clipped.From.Height};
    const CPixelView View = TopDownView(Converted.get(), Region.Width, Region.Height, Region.Width * Bytes, Bytes);
    StretchCopy(View, Region, Sheet, Clipped.To, Placement.Mirror);
    return true;
}

// Whether the cell shows the whole of a Width x Height frame, unmirrored, and
// lies wholly on the sheet: then the frame can be decoded straight into it.
static bool IsWholeCell(const CCellPlacement &Placement, uint32_t Width, uint32_t Height) {
    const CRect &Take = Placement.Take, &Land = Placement.Land;
    return !Placement.Mirror && Take.X == 0 && Take.Y == 0 && int64_t(Width) == Take.Width &&
           int64_t(Height) == Take.Height && Land.X == Placement.Left && Land.Y == Placement.Top &&
           Land.Width == Take.Width && Land.Height == Take.Height;
}

namespace {

// Decides, once a frame's size is known, whether it goes straight into its cell
// or into the thread's frame buffer first.
class CFrameTarget : public CPngTarget {
public:
    CFrameTarget(int Bytes, const CCellPlacement &Placement, const CPixelView &Sheet, bool Reduced, const char *Name,
                 CByteBuffer &Buffer)
        : Bytes(Bytes), Placement(Placement), Sheet(Sheet), Reduced(Reduced), Name(Name), Buffer(Buffer) {}

    CPixelView Place(uint32_t Width, uint32_t Height) override {
        if (!Reduced && Sheet.Top && Bytes == Sheet.BytesPerPixel && IsWholeCell(Placement, Width, Height)) {
            Direct = true;
            return Sheet.Part(Placement.Land);
        }
        Frame = PlaceInBuffer(Buffer, Width, Height, Bytes, Name);
        return Frame;
    }

    bool Direct = false;
    CPixelView Frame;

private:
    int Bytes;
    const CCellPlacement &Placement;
    CPixelView Sheet;
    bool Reduced; // the frame is reduced before it is cut, so never decoded into its cell
    const char *Name;
    CByteBuffer &Buffer;
};

} // namespace

// The reason a source of this depth cannot be drawn at all.
static bool FailForDepth(const CSequence &Sequence, const char *Name) {
    if (Sequence.BitsPerPixel == 16)
        return Fail(Name, "gray-with-alpha frames are not supported: run frameloom with --expand, or convert the "
                          "frames to RGBA");
    if (Sequence.BitsPerPixel == 0)
        return Fail(Name, "palette frames are not supported: run frameloom with --expand, or convert the frames to "
                          "RGB or RGBA");
    return Fail(Name, "frames of %d bits a pixel cannot be drawn", int(Sequence.BitsPerPixel));
}

// Repeats the edge pixels of Land outward by Extrude on every side, as far as
// the sheet reaches, corners from the corner pixels.
static void ExtrudeEdges(const CPixelView &Sheet, const CRect &Land, int Extrude) {
    if (Extrude <= 0 || !Sheet.Top || Land.Width <= 0 || Land.Height <= 0) return;
    const size_t Bytes = size_t(Sheet.BytesPerPixel);
    const int Left = std::max(0, Land.X - Extrude), Right = int(std::min<int64_t>(Sheet.Width, int64_t(Land.X) + Land.Width + Extrude));
    const int Top = std::max(0, Land.Y - Extrude), Bottom = int(std::min<int64_t>(Sheet.Height, int64_t(Land.Y) + Land.Height + Extrude));
    const int LastColumn = Land.X + Land.Width - 1, LastRow = Land.Y + Land.Height - 1;
    for (int Y = Land.Y; Y <= LastRow; ++Y) {
        for (int X = Left; X < Land.X; ++X) memcpy(Sheet.At(X, Y), Sheet.At(Land.X, Y), Bytes);
        for (int X = LastColumn + 1; X < Right; ++X) memcpy(Sheet.At(X, Y), Sheet.At(LastColumn, Y), Bytes);
    }
    const size_t Span = size_t(Right - Left) * Bytes;
    for (int Y = Top; Y < Land.Y; ++Y) memcpy(Sheet.At(Left, Y), Sheet.At(Left, Land.Y), Span);
    for (int Y = LastRow + 1; Y < Bottom; ++Y) memcpy(Sheet.At(Left, Y), Sheet.At(Left, LastRow), Span);
}

bool DrawFrame(const CSequence &Sequence, int Index, const CCellPlacement &Placement, const CPixelView &Sheet,
               const CDrawOptions &Options, CFrameScratch &Scratch, CFrameOutcome &Outcome) {
    char Name[FrameNameSize + 1];
    GetSequenceFrameName(Sequence, Index, Name);
    if (!*Name) return Fail(Sequence.BaseName.c_str(), "frame %d has no file name in this sequence", Index);
    // Decoded at the sequence's own depth, then converted to the sheet's where that differs.
    const int FrameBytes = Sequence.BitsPerPixel / 8;
    if (!IsConvertibleDepth(FrameBytes) || (Sheet.Top && !IsConvertibleDepth(Sheet.BytesPerPixel)))
        return FailForDepth(Sequence, Name);
    const bool Reduced = Options.Scale < 1;
    CFrameTarget Target(FrameBytes, Placement, Sheet, Reduced, Name, Scratch.Frame);
    const CPngRequest Request{FrameBytes, true, Options.Filler, Options.FastPath};
    if (!DecodePngFile(Name, Request, Target, Scratch.Png, &Outcome.File)) return false;
    // Facet, trim and flip count in the reduced frame's pixels, which the plan
    // measured on the same reduction.
    CPixelView Frame = Target.Frame;
    if (Reduced && !ScaleFrame(Target.Frame, Options.Scale, DefaultResampleFilter, Scratch.Scaled, Frame, Name))
        return false;
    if (Target.Direct) {
        Outcome.Width = uint32_t(Placement.Take.Width);
        Outcome.Height = uint32_t(Placement.Take.Height);
        Outcome.Visible = true;
        Outcome.From = Placement.Take;
        Outcome.To = Placement.Land;
        ExtrudeEdges(Sheet, Placement.Land, Placement.Extrude);
        return true;
    }
    Outcome.Width = uint32_t(Frame.Width);
    Outcome.Height = uint32_t(Frame.Height);
    if (!PutFrame(Placement, Frame, Sheet, Outcome)) return Fail(Name, "out of memory while converting the frame");
    if (Outcome.Visible) ExtrudeEdges(Sheet, Placement.Land, Placement.Extrude);
    return true;
}

// Frame transfer's operation of the source record: the current sequence's
// frame into its cell of the strip.
bool CFrameSource::CopyFrame(int Index, CBitmapImage &Sheet) const {
    const char *BaseName = GetCurrentBaseName();
    if (!*BaseName) return Fail("", "no sequence is open");
    CSequence Sequence = DescribeSequence(*this, BaseName);
    Sequence.FoundFrames = INT32_MAX; // the range is not checked against the count here
    CFrameScratch Scratch;
    CFrameOutcome Outcome;
    const CCellPlacement Placement = PlaceInStrip(*this, Index, Sheet.GetWidth(), Sheet.GetHeight());
    return DrawFrame(Sequence, Index, Placement, Sheet.GetView(), CDrawOptions(), Scratch, Outcome);
}
