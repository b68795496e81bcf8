#include "image/BitmapImage.h"

#include "image/StretchCopy.h"
#include "std/Failure.h"
#include "std/ReplaceFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

// The headers are written as they lie in memory, and the file is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the BMP header block needs a little-endian host");

enum : uint32_t { HeaderBlockSize = 54, PaletteBlockSize = 54 + 256 * 4 };

// Only 8-bit images carry the palette in the file, between headers and pixels.
static uint32_t PixelOffset(int BitsPerPixel) { return BitsPerPixel == 8 ? PaletteBlockSize : HeaderBlockSize; }

int64_t BitmapPitch(int64_t Width, int BitsPerPixel) {
    const int64_t Bytes = Width * BitsPerPixel / 8;
    if (Bytes % 4 == 0) return Bytes;
    return (Bytes & ~int64_t(3)) + 4;
}

void BITMAPFILEHEADER::Set(uint32_t PixelOffset, uint32_t ImageSize) {
    bfType = 0x4D42; // "BM" in file order
    bfSize = PixelOffset + ImageSize;
    bfReserved1 = 0;
    bfReserved2 = 0;
    bfOffBits = PixelOffset;
}

void BITMAPFILEHEADER::Clear() {
    memset(this, 0, sizeof *this);
    bfType = 0x4D42;
}

void BITMAPINFOHEADER::Set(int Width, int Height, int BitsPerPixel) {
    Clear();
    biSize = sizeof *this;
    biWidth = Width;
    biHeight = Height;
    biPlanes = 1;
    biBitCount = uint16_t(BitsPerPixel);
    biCompression = 0;
    biSizeImage = uint32_t(int64_t(Height) * BitmapPitch(Width, BitsPerPixel));
}

void BITMAPINFOHEADER::Clear() { memset(this, 0, sizeof *this); }

int BITMAPINFOHEADER::GetPitch() const {
    if (biHeight == 0) return 0;
    const uint32_t Rows = biHeight < 0 ? 0u - uint32_t(biHeight) : uint32_t(biHeight);
    return int(biSizeImage / Rows);
}

// Pitch and buffer size of a Width x Height image at BitsPerPixel, or false when
// the BMP cannot describe it: the buffer size and the file size must fit their
// unsigned 32-bit fields, the pitch the int that GetPitch hands to the copies.
// Depths are whole bytes up to 32 bits, since the copies move whole bytes.
static bool FitsBitmap(int Width, int Height, int BitsPerPixel, int64_t *Pitch, int64_t *Size) {
    if (Width <= 0 || Height <= 0) return false;
    if (BitsPerPixel < 0 || BitsPerPixel > 32 || BitsPerPixel % 8 != 0) return false;
    *Pitch = BitmapPitch(Width, BitsPerPixel);
    if (*Pitch > INT_MAX) return false;
    *Size = *Pitch * Height;
    return *Size <= int64_t(UINT32_MAX) - PixelOffset(BitsPerPixel);
}

// A sheet of many megabytes is written all over, frame by frame: with 2 MiB pages
// the processor needs a fraction of the address translations. Only a hint: where
// the system does not take it, nothing changes.
static void AskForLargePages(void *Buffer, size_t Size) {
    const uintptr_t Huge = uintptr_t(2) << 20;
    if (Size < 4 * Huge) return;
    const uintptr_t Start = (reinterpret_cast<uintptr_t>(Buffer) + Huge - 1) & ~(Huge - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Buffer) + Size) & ~(Huge - 1);
    if (End > Start) madvise(reinterpret_cast<void *>(Start), End - Start, MADV_HUGEPAGE);
}

CBitmapImage::CBitmapImage() : Pixels(nullptr), Storage(nullptr), StorageRows(0) { Clear(); }

CBitmapImage::~CBitmapImage() { Clear(); }

bool CBitmapImage::Create(int Width, int Height, int BitsPerPixel) {
    int64_t Pitch, Size;
    if (!FitsBitmap(Width, Height, BitsPerPixel, &Pitch, &Size)) return false;
    ReleasePixels();
    Headers.InfoHeader.Set(Width, Height, BitsPerPixel);
    Headers.FileHeader.Set(PixelOffset(BitsPerPixel), Headers.InfoHeader.biSizeImage);
    // A gray sheet's pixel bytes are gray levels; readers look them up in the
    // palette, and with zero entries would show the sheet black.
    for (int I = 0; I < 256; I++) {
        const uint8_t Level = BitsPerPixel == 8 ? uint8_t(I) : 0;
        Headers.Palette[I] = RGBQUAD{Level, Level, Level, 0};
    }
    // calloc leaves large buffers to the system's zero pages, so rows are zeroed
    // only as they are first written.
    Storage = static_cast<unsigned char *>(calloc(size_t(Size), 1));
    if (!Storage) return false;
    AskForLargePages(Storage, size_t(Size));
    Pixels = Storage;
    StorageRows = Height;
    return true;
}

bool BitmapSizeFits(int Width, int Height, int BitsPerPixel) {
    int64_t Pitch, Size;
    return FitsBitmap(Width, Height, BitsPerPixel, &Pitch, &Size);
}

void CBitmapImage::ReleasePixels() {
    free(Storage);
    Storage = Pixels = nullptr;
    StorageRows = 0;
}

void CBitmapImage::SetSize(int Width, int Height, int64_t Size) {
    Headers.InfoHeader.biWidth = Width;
    Headers.InfoHeader.biHeight = Height;
    Headers.InfoHeader.biSizeImage = uint32_t(Size);
    Headers.FileHeader.bfSize = Headers.FileHeader.bfOffBits + Headers.InfoHeader.biSizeImage;
}

CPixelView CBitmapImage::GetView() {
    if (!Pixels) return CPixelView();
    return BottomUpView(Pixels, GetWidth(), GetHeight(), GetPitch(), GetBitsPerPixel() / 8);
}

CConstPixelView CBitmapImage::GetView() const { return const_cast<CBitmapImage *>(this)->GetView(); }

// A buffer of Rows zero rows for the grown picture. When the sheet grows
// downwards it gets rows in reserve: at least as many again, and at least 64 MiB
// in all, so a sheet grown strip by strip is rarely copied. Rows in reserve cost
// address space only: calloc maps large buffers from the system's zero pages,
// which take memory when first written.
static unsigned char *AllocateRows(int64_t Pitch, int64_t OldRows, int64_t &Rows) {
    const int64_t Exact = Rows, ReserveBytes = int64_t(64) << 20;
    if (Rows > OldRows) Rows = std::max({Rows, 2 * OldRows, ReserveBytes / Pitch});
    void *Grown = calloc(size_t(Rows * Pitch), 1);
    if (!Grown && Rows > Exact) Grown = calloc(size_t((Rows = Exact) * Pitch), 1);
    if (Grown) AskForLargePages(Grown, size_t(Rows * Pitch));
    return static_cast<unsigned char *>(Grown);
}

bool CBitmapImage::Enlarge(int Width, int Height) {
    if (!Pixels) return false;
    // Create makes bottom-up images only, so the height is positive here.
    const int OldWidth = GetWidth(), OldHeight = GetHeight();
    const int NewWidth = std::max(Width, OldWidth), NewHeight = std::max(Height, OldHeight);
    if (NewWidth == OldWidth && NewHeight == OldHeight) return true;
    int64_t Pitch, Size;
    if (!FitsBitmap(NewWidth, NewHeight, GetBitsPerPixel(), &Pitch, &Size)) return false;
    if (NewWidth == OldWidth && NewHeight <= StorageRows) {
        // The new bottom rows are spare rows in front of the picture, still zero.
        Pixels -= (NewHeight - OldHeight) * Pitch;
        SetSize(NewWidth, NewHeight, Size);
        return true;
    }
    int64_t Rows = NewHeight;
    unsigned char *Grown = AllocateRows(Pitch, OldHeight, Rows);
    if (!Grown) return false;
    unsigned char *Picture = Grown + (Rows - NewHeight) * Pitch;
    // Both buffers are bottom-up and the rectangles count from the top row, so the
    // old picture lands at the top left and the new rows at the bottom stay zero.
    const CRect Old{0, 0, OldWidth, OldHeight};
    const int Bytes = GetBitsPerPixel() / 8;
    StretchCopy(GetView(), Old, BottomUpView(Picture, NewWidth, NewHeight, int(Pitch), Bytes), Old, false);
    ReleasePixels();
    Storage = Grown;
    StorageRows = Rows;
    Pixels = Picture;
    SetSize(NewWidth, NewHeight, Size);
    return true;
}

bool CBitmapImage::Ensure(int Width, int Height, int BitsPerPixel) {
    if (!Pixels) return Create(Width, Height, BitsPerPixel);
    return Enlarge(Width, Height);
}

void CBitmapImage::Clear() {
    Headers.FileHeader.Clear();
    Headers.InfoHeader.Clear();
    memset(Headers.Palette, 0, sizeof Headers.Palette);
    ReleasePixels();
}

bool CBitmapImage::Write(CReplaceFile &File) const {
    return File.Write(&Headers, PixelOffset(GetBitsPerPixel())) && File.Write(Pixels, GetImageSize());
}

bool CBitmapImage::Save(const char *Path) const {
    if (!Pixels) return Fail(Path, "could not write it: the sheet is empty");
    // A sheet of palette frames (depth 0) holds no pixel bytes: no BMP can show it.
    if (GetBitsPerPixel() == 0) return Fail(Path, "could not write it: a sheet of palette frames has no pixels");
    CReplaceFile File;
    return File.Open(Path) && Write(File) && File.Commit();
}
