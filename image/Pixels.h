#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

// Pixel buffers as the image code passes them around: a rectangle, a view of
// pixels held elsewhere, and the one conversion between pixel depths.

struct CRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// Whether a rectangle holds no pixel.
bool IsEmptyRect(const CRect &Rect);
// Whether two rectangles share a pixel; an empty one shares none.
bool RectsOverlap(const CRect &A, const CRect &B);
// The pixels two rectangles share; empty (all zero) where they share none.
CRect IntersectRects(const CRect &A, const CRect &B);

// Pixels in a buffer owned elsewhere. Row Y, counted from the top of the picture,
// starts at Top + Y x Stride, so a buffer stored bottom row first has a negative
// stride, and the view of a part of a picture is a view like any other. A pixel is
// BytesPerPixel bytes: gray, or blue, green, red and alpha. Width and Height are 0
// where the owner does not say; nothing in a view checks bounds. Byte is const for
// a view that only reads (CConstPixelView), which every view that writes
// (CPixelView) converts to, so that a copy's source needs no cast.
template <typename Byte> struct TPixelView {
    Byte *Top = nullptr;
    ptrdiff_t Stride = 0;
    int Width = 0, Height = 0;
    int BytesPerPixel = 0;

    TPixelView() = default;
    template <typename Writable, typename = std::enable_if_t<std::is_same_v<const Writable, Byte> &&
                                                             !std::is_same_v<Writable, Byte>>>
    TPixelView(const TPixelView<Writable> &View)
        : Top(View.Top), Stride(View.Stride), Width(View.Width), Height(View.Height),
          BytesPerPixel(View.BytesPerPixel) {}

    Byte *Row(int Y) const { return Top + Y * Stride; }
    Byte *At(int X, int Y) const { return Row(Y) + ptrdiff_t(X) * BytesPerPixel; }
    // The part that Rect covers, Rect inside this view.
    TPixelView Part(const CRect &Rect) const {
        TPixelView View = *this;
        View.Top = At(Rect.X, Rect.Y);
        View.Width = Rect.Width;
        View.Height = Rect.Height;
        return View;
    }
};

typedef TPixelView<unsigned char> CPixelView;
typedef TPixelView<const unsigned char> CConstPixelView;

// A view of Height rows Pitch bytes apart, stored bottom row first.
CPixelView BottomUpView(unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel);
CConstPixelView BottomUpView(const unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel);
// A view of Height rows Pitch bytes apart, stored top row first.
CPixelView TopDownView(unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel);
CConstPixelView TopDownView(const unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel);

// A buffer of Size bytes, uninitialised; null when memory runs out.
std::unique_ptr<unsigned char[]> AllocatePixels(size_t Size);

// A buffer that grows and is reused, its bytes uninitialised. Growing fails
// rather than throws when memory runs out.
class CByteBuffer {
public:
    unsigned char *Data() const { return Bytes.get(); }
    size_t Size() const { return Length; }
    // Makes it at least Size bytes long; the bytes held are not kept.
    bool Reserve(size_t Size) { return Keep(0, Size); }
    // Makes it at least Size bytes long, keeping the first Kept bytes.
    bool Keep(size_t Kept, size_t Size);
    // Hands the bytes over to the caller, leaving the buffer empty.
    std::unique_ptr<unsigned char[]> Release() {
        Length = 0;
        return std::move(Bytes);
    }

private:
    std::unique_ptr<unsigned char[]> Bytes;
    size_t Length = 0;
};

// Converts Count pixels between the depths 1 (gray), 2 (gray, alpha), 3 (blue,
// green, red) and 4 (blue, green, red, alpha); To is 1, 3 or 4 bytes a pixel.
// Gray spreads to the three colour bytes; colour becomes the gray that libpng
// makes of it (0.299 R + 0.587 G + 0.114 B, truncated as libpng truncates); alpha
// that To cannot hold is dropped, and a pixel without alpha gets Filler as its
// alpha. Same depths copy. False, nothing written, for other depths.
bool ConvertPixels(const unsigned char *From, int FromBytes, unsigned char *To, int ToBytes, size_t Count,
                   unsigned char Filler);
