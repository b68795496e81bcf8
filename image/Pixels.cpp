/*
 * Builds views over pixel rows, grows reusable byte buffers, converts pixel depths and does
 * rectangle arithmetic. The four public view functions differ only in constness and row order, and
 * all end in one helper that fills in the view without touching a pixel. Buffer growth allocates
 * without throwing, so running out of memory comes back as a null pointer or false.
 */
#include "image/Pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

template <typename Byte> static TPixelView<Byte> RowsView(Byte *Top, ptrdiff_t Stride, int Width, int Height,
                                                          int BytesPerPixel) {
    TPixelView<Byte> View;
    View.Top = Top;
    View.Stride = Stride;
    View.Width = Width;
    View.Height = Height;
    View.BytesPerPixel = BytesPerPixel;
    return View;
}

template <typename Byte> static TPixelView<Byte> BottomUp(Byte *Pixels, int Width, int Height, int Pitch,
                                                          int BytesPerPixel) {
    // A null buffer stays null, so that a copy can tell there is none.
    Byte *Top = Pixels && Height > 0 ? Pixels + ptrdiff_t(Height - 1) * Pitch : Pixels;
    // With Height 3 and Pitch 8, Top is Pixels + 16 and the stride -8, so row 2 lands on Pixels,
    // the first row stored.
    return RowsView(Top, -ptrdiff_t(Pitch), Width, Height, BytesPerPixel);
}

CPixelView BottomUpView(unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel) {
    return BottomUp(Pixels, Width, Height, Pitch, BytesPerPixel);
}

CConstPixelView BottomUpView(const unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel) {
    return BottomUp(Pixels, Width, Height, Pitch, BytesPerPixel);
}

CPixelView TopDownView(unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel) {
    return RowsView(Pixels, Pitch, Width, Height, BytesPerPixel);
}

CConstPixelView TopDownView(const unsigned char *Pixels, int Width, int Height, int Pitch, int BytesPerPixel) {
    return RowsView(Pixels, Pitch, Width, Height, BytesPerPixel);
}

std::unique_ptr<unsigned char[]> AllocatePixels(size_t Size) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[Size]);
}

bool CByteBuffer::Keep(size_t Kept, size_t Size) {
    // A buffer never shrinks here, so a smaller request keeps the old block and its length.
    if (Size <= Length) return true;
    // Nothing to keep: the old bytes go first, so that both are never held at once.
    if (!Kept) {
        Bytes.reset();
        Length = 0;
    }
    std::unique_ptr<unsigned char[]> Grown = AllocatePixels(Size);
    // On failure the old bytes survive if Kept was nonzero; with Kept 0 they are already gone and
    // the buffer is empty.
    if (!Grown) return false;
    if (Kept) memcpy(Grown.get(), Bytes.get(), Kept < Length ? Kept : Length);
    Bytes = std::move(Grown);
    Length = Size;
    return true;
}

// libpng's own weights for 0.299 R + 0.587 G + 0.114 B in 15-bit fixed point,
// truncated as libpng truncates 8-bit samples, so that colour drawn onto gray
// looks exactly as if libpng had decoded it to gray.
static unsigned char WeightedGray(const unsigned char *Bgr) {
    // The weights add up to 32768, so white stays 255; pure red gives 9797 * 255 >> 15 = 76.
    return static_cast<unsigned char>((9797u * Bgr[2] + 19234u * Bgr[1] + 3737u * Bgr[0]) >> 15);
}

bool ConvertPixels(const unsigned char *From, int FromBytes, unsigned char *To, int ToBytes, size_t Count,
                   unsigned char Filler) {
    if (FromBytes < 1 || FromBytes > 4 || (ToBytes != 1 && ToBytes != 3 && ToBytes != 4)) return false;
    if (FromBytes == ToBytes) {
        memcpy(To, From, Count * size_t(ToBytes));
        return true;
    }
    const bool FromColor = FromBytes >= 3, FromAlpha = FromBytes == 2 || FromBytes == 4;
    for (size_t Pixel = 0; Pixel < Count; ++Pixel, From += FromBytes, To += ToBytes) {
        if (ToBytes == 1) {
            To[0] = FromColor ? WeightedGray(From) : From[0];
            continue;
        }
        for (int Byte = 0; Byte < 3; ++Byte) To[Byte] = From[FromColor ? Byte : 0];
        // Alpha is the last source byte: index 1 after gray, 3 after colour.
        if (ToBytes == 4) To[3] = FromAlpha ? From[FromBytes - 1] : Filler;
    }
    return true;
}

bool IsEmptyRect(const CRect &Rect) { return Rect.Width <= 0 || Rect.Height <= 0; }

bool RectsOverlap(const CRect &A, const CRect &B) {
    // Edges are half-open: X 0 with Width 10 does not overlap X 10. The sums are 64-bit because X
    // + Width can exceed an int.
    return !IsEmptyRect(A) && !IsEmptyRect(B) && int64_t(A.X) < int64_t(B.X) + B.Width &&
           int64_t(B.X) < int64_t(A.X) + A.Width && int64_t(A.Y) < int64_t(B.Y) + B.Height &&
           int64_t(B.Y) < int64_t(A.Y) + A.Height;
}

CRect IntersectRects(const CRect &A, const CRect &B) {
    const int64_t Left = std::max<int64_t>(A.X, B.X), Top = std::max<int64_t>(A.Y, B.Y);
    const int64_t Right = std::min<int64_t>(int64_t(A.X) + A.Width, int64_t(B.X) + B.Width);
    const int64_t Bottom = std::min<int64_t>(int64_t(A.Y) + A.Height, int64_t(B.Y) + B.Height);
    // An empty input also ends here, since its right or bottom edge is not past its own start.
    // Otherwise the results fit an int: Left and Top are input coordinates, and the size is at
    // most the smaller input's.
    if (Left >= Right || Top >= Bottom) return CRect{};
    return CRect{int(Left), int(Top), int(Right - Left), int(Bottom - Top)};
}
