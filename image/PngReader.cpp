#include "image/PngReader.h"

#include "image/Pixels.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

// Everything one call owns. It lives in the frame of the public function, outside
// the function that sets the recovery point, so a long jump out of libpng loses
// none of it and one release path frees whatever was made.
struct CPngRead {
    FILE *File = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0;
    png_bytep *Rows = nullptr;
    // Rows as libpng delivers them, only where their pixel size is not the one asked for.
    unsigned char *Delivered = nullptr;
    unsigned char *Packed = nullptr;
};

} // namespace

// A short read has to stop the decode: libpng would otherwise go on with whatever
// its buffer held before.
static void ReadFromFile(png_structp Png, png_bytep Data, size_t Length) {
    FILE *File = static_cast<FILE *>(png_get_io_ptr(Png));
    if (fread(Data, 1, Length, File) != Length) png_error(Png, "Read error: file ends early");
}

static bool OpenPng(const char *Path, CPngRead *Read) {
    Read->File = fopen(Path, "rb");
    if (!Read->File) return false;
    png_byte Signature[8];
    if (fread(Signature, 1, sizeof Signature, Read->File) != sizeof Signature) return false;
    if (png_sig_cmp(Signature, 0, sizeof Signature) != 0) return false;
    Read->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!Read->Png) return false;
    png_set_sig_bytes(Read->Png, sizeof Signature);
    png_set_read_fn(Read->Png, Read->File, ReadFromFile);
    // Text, profile and palette-suggestion chunks play no part in the pixels.
    // Skipped unread, a damaged one that claims gigabytes cannot make libpng
    // allocate and clear a buffer of that size before it finds the file short.
    static const png_byte Unused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(Read->Png, PNG_HANDLE_CHUNK_NEVER, Unused, int(sizeof Unused / 5));
    Read->Info = png_create_info_struct(Read->Png);
    return Read->Info != nullptr;
}

static void ClosePng(CPngRead *Read) {
    if (Read->Png) png_destroy_read_struct(&Read->Png, &Read->Info, nullptr);
    if (Read->File) fclose(Read->File);
    delete[] Read->Rows;
    delete[] Read->Delivered;
    delete[] Read->Packed;
}

// Must run under a recovery point: libpng jumps out of it on a damaged header.
static void ReadHeader(CPngRead *Read) {
    png_read_info(Read->Png, Read->Info);
    png_get_IHDR(Read->Png, Read->Info, &Read->Width, &Read->Height, &Read->BitDepth, &Read->ColorType, nullptr,
                 nullptr, nullptr);
}

static bool ProbeHeader(CPngRead *Read) {
    if (setjmp(png_jmpbuf(Read->Png))) return false;
    ReadHeader(Read);
    return true;
}

static int ChannelClass(int ColorType) {
    switch (ColorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
    }
}

// The calls come in this order for readability; libpng applies them in its own.
static void SetTransformations(const CPngRead *Read, int Channels, bool BlueFirst, unsigned char Filler) {
    png_structp Png = Read->Png;
    int ColorType = Read->ColorType;
    if (Read->BitDepth == 16) png_set_strip_16(Png);
    png_set_packing(Png);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_expand(Png);
    if ((ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) && Read->BitDepth < 8)
        png_set_expand(Png);
    if (png_get_valid(Png, Read->Info, PNG_INFO_tRNS)) png_set_expand(Png);
    if (BlueFirst) png_set_bgr(Png);
    if ((ColorType & PNG_COLOR_MASK_COLOR) && Channels == 1) {
        if (ColorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(Png);
        // Error action 1: convert silently, coloured pixels are the normal case here.
        png_set_rgb_to_gray(Png, 1, 0.299, 0.587);
    }
    if (ColorType == PNG_COLOR_TYPE_GRAY && Channels > 1) {
        png_set_gray_to_rgb(Png);
        ColorType = PNG_COLOR_TYPE_RGB;
    }
    if (ColorType == PNG_COLOR_TYPE_RGB && Channels == 4) png_set_filler(Png, Filler, PNG_FILLER_AFTER);
    if (ColorType == PNG_COLOR_TYPE_RGB_ALPHA && Channels == 3) png_set_strip_alpha(Png);
}

// Pixels libpng delivers as gray (1 or 2 bytes) can become any count asked for;
// coloured ones (3 or 4 bytes) only 3 or 4, since libpng already made gray of
// them where 1 was asked for.
static bool CanConvert(int FromChannels, int ToChannels) {
    if (FromChannels < 1 || FromChannels > 4) return false;
    return ToChannels != 1 || FromChannels <= 2;
}

// Callers keep pitches and buffer sizes in int, so everything this decode
// allocates has to stay within 31 bits.
static bool FitsInt32(uint64_t Rows, uint64_t RowBytes) {
    return RowBytes == 0 || Rows <= INT32_MAX / RowBytes;
}

static bool DecodeImage(CPngRead *Read, int Channels, bool BlueFirst, unsigned char Filler) {
    if (setjmp(png_jmpbuf(Read->Png))) return false;
    ReadHeader(Read);
    SetTransformations(Read, Channels, BlueFirst, Filler);
    png_set_interlace_handling(Read->Png);
    png_read_update_info(Read->Png, Read->Info);

    const uint64_t Height = Read->Height;
    const uint64_t PackedPitch = uint64_t(Read->Width) * Channels;
    const uint64_t RowBytes = png_get_rowbytes(Read->Png, Read->Info);
    const int DeliveredChannels = png_get_channels(Read->Png, Read->Info);
    // Anything but whole 8-bit samples would mean the transformations did not do
    // what the conversion below relies on.
    if (png_get_bit_depth(Read->Png, Read->Info) != 8 || !CanConvert(DeliveredChannels, Channels)) return false;
    if (RowBytes != uint64_t(Read->Width) * DeliveredChannels) return false;
    if (!FitsInt32(Height, PackedPitch) || !FitsInt32(Height, RowBytes) || !FitsInt32(Height, sizeof(png_bytep)))
        return false;

    Read->Packed = new (std::nothrow) unsigned char[Height * PackedPitch];
    Read->Rows = new (std::nothrow) png_bytep[Height];
    if (!Read->Packed || !Read->Rows) return false;
    // Where libpng already delivers the pixel size asked for, it decodes straight
    // into the packed buffer, bottom row first; otherwise into rows of its own.
    const bool Direct = DeliveredChannels == Channels;
    if (!Direct) {
        Read->Delivered = new (std::nothrow) unsigned char[Height * RowBytes];
        if (!Read->Delivered) return false;
    }
    for (uint64_t Y = 0; Y < Height; ++Y)
        Read->Rows[Y] = Direct ? Read->Packed + (Height - 1 - Y) * PackedPitch : Read->Delivered + Y * RowBytes;
    png_read_image(Read->Png, Read->Rows);
    png_read_end(Read->Png, Read->Info);
    if (!Direct)
        for (uint64_t Y = 0; Y < Height; ++Y)
            ConvertPixels(Read->Delivered + (Height - 1 - Y) * RowBytes, DeliveredChannels,
                          Read->Packed + Y * PackedPitch, Channels, Read->Width, Filler);
    return true;
}

bool ProbePngHeader(const char *Path, int32_t *Width, uint32_t *Height, int32_t *Channels) {
    CPngRead Read;
    const bool Ok = OpenPng(Path, &Read) && ProbeHeader(&Read);
    ClosePng(&Read);
    if (!Ok) return false;
    // libpng refuses widths beyond 31 bits, so the signed output holds every one.
    if (Width) *Width = int32_t(Read.Width);
    if (Height) *Height = Read.Height;
    if (Channels) *Channels = ChannelClass(Read.ColorType);
    return true;
}

bool LoadPngImage(const char *Path, unsigned char **Pixels, uint32_t *Width, uint32_t *Height, int Channels,
                  bool BlueFirst, unsigned char Filler) {
    if (Channels != 1 && Channels != 3 && Channels != 4) return false;
    CPngRead Read;
    const bool Ok = OpenPng(Path, &Read) && DecodeImage(&Read, Channels, BlueFirst, Filler);
    if (Ok) {
        *Pixels = Read.Packed;
        Read.Packed = nullptr; // handed to the caller
        *Width = Read.Width;
        *Height = Read.Height;
    }
    ClosePng(&Read);
    return Ok;
}
