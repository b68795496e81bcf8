#include "image/LibpngDecoder.h"

#include "std/Failure.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// What one pass of libpng over a file owns and learns. It lives in the frame of
// the public function, outside the function that sets the recovery point, so a
// long jump out of libpng loses none of it and one release path frees it all.
struct CPngRead {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    CLibpngInput Input;
    size_t Offset = 8; // where the next read from memory starts
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0;
    bool Truncated = false;
    char Message[256] = ""; // libpng's reason for its error
    std::unique_ptr<png_bytep[]> Rows;
};

// The outcome of the part that runs under libpng's recovery point.
enum EDecode { Decoded, LibpngFailed, TooLarge, NotPlaced };

} // namespace

// libpng's errors end the pass: the message is kept for the failure record and
// control returns to the recovery point.
static void KeepError(png_structp Png, png_const_charp Message) {
    CPngRead *Read = static_cast<CPngRead *>(png_get_error_ptr(Png));
    snprintf(Read->Message, sizeof Read->Message, "%s", Message);
    png_longjmp(Png, 1);
}

// Warnings (a known incorrect sRGB profile, say) never change the pixels.
static void DropWarning(png_structp, png_const_charp) {}

// A short read has to stop the decode: libpng would otherwise go on with whatever
// its buffer held before.
static void EndsEarly(png_structp Png, CPngRead *Read) {
    Read->Truncated = true;
    png_error(Png, "Read error: file ends early");
}

static void ReadFromFile(png_structp Png, png_bytep Data, size_t Length) {
    CPngRead *Read = static_cast<CPngRead *>(png_get_io_ptr(Png));
    if (fread(Data, 1, Length, Read->Input.File) != Length) EndsEarly(Png, Read);
}

static void ReadFromMemory(png_structp Png, png_bytep Data, size_t Length) {
    CPngRead *Read = static_cast<CPngRead *>(png_get_io_ptr(Png));
    if (Read->Input.Size - Read->Offset < Length) EndsEarly(Png, Read);
    memcpy(Data, Read->Input.Data + Read->Offset, Length);
    Read->Offset += Length;
}

// libpng's structures for one pass over Input, with the handlers that keep its
// messages.
static bool CreatePng(CPngRead *Read, const CLibpngInput &Input) {
    Read->Input = Input;
    Read->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, Read, KeepError, DropWarning);
    if (!Read->Png) return false;
    // Memory for the chunk list may run out, which libpng reports as an error:
    // it needs a place to return to, or it ends the program.
    if (setjmp(png_jmpbuf(Read->Png))) return false;
    png_set_sig_bytes(Read->Png, 8);
    png_set_read_fn(Read->Png, Read, Input.File ? ReadFromFile : ReadFromMemory);
    // Text, profile and palette-suggestion chunks play no part in the pixels.
    // Skipped unread, a damaged one that claims gigabytes cannot make libpng
    // allocate and clear a buffer of that size before it finds the file short.
    static const png_byte Unused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(Read->Png, PNG_HANDLE_CHUNK_NEVER, Unused, int(sizeof Unused / 5));
    Read->Info = png_create_info_struct(Read->Png);
    return Read->Info != nullptr;
}

static void ReleasePng(CPngRead *Read) {
    if (Read->Png) png_destroy_read_struct(&Read->Png, &Read->Info, nullptr);
}

// The reason for a pass that libpng ended, as a person would put it.
static bool FailForLibpng(const char *Path, const CPngRead &Read) {
    if (Read.Truncated) return Fail(Path, "truncated PNG file: the file ends early");
    return Fail(Path, "damaged PNG file: %s", Read.Message);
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

bool ProbeWithLibpng(const char *Path, const CLibpngInput &Input, CPngHeader &Header) {
    CPngRead Read;
    bool Ok = CreatePng(&Read, Input) || Fail(Path, "out of memory");
    if (Ok && !ProbeHeader(&Read)) Ok = FailForLibpng(Path, Read);
    if (Ok) {
        Header.Width = Read.Width;
        Header.Height = Read.Height;
        Header.BitDepth = Read.BitDepth;
        Header.ColorType = Read.ColorType;
        Header.Channels = PngColorChannels(Read.ColorType);
        Header.Transparency = png_get_valid(Read.Png, Read.Info, PNG_INFO_tRNS) != 0;
    }
    ReleasePng(&Read);
    return Ok;
}

// The calls come in this order for readability; libpng applies them in its own.
static void SetTransformations(const CPngRead *Read, const CPngRequest &Request) {
    png_structp Png = Read->Png;
    int ColorType = Read->ColorType;
    if (Read->BitDepth == 16) png_set_strip_16(Png);
    png_set_packing(Png);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_expand(Png);
    if ((ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) && Read->BitDepth < 8)
        png_set_expand(Png);
    if (png_get_valid(Png, Read->Info, PNG_INFO_tRNS)) png_set_expand(Png);
    if (Request.BlueFirst) png_set_bgr(Png);
    if ((ColorType & PNG_COLOR_MASK_COLOR) && Request.Channels == 1) {
        if (ColorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(Png);
        // Error action 1: convert silently, coloured pixels are the normal case here.
        png_set_rgb_to_gray(Png, 1, 0.299, 0.587);
    }
    if (ColorType == PNG_COLOR_TYPE_GRAY && Request.Channels > 1) {
        png_set_gray_to_rgb(Png);
        ColorType = PNG_COLOR_TYPE_RGB;
    }
    if (ColorType == PNG_COLOR_TYPE_RGB && Request.Channels == 4) png_set_filler(Png, Request.Filler, PNG_FILLER_AFTER);
    if (ColorType == PNG_COLOR_TYPE_RGB_ALPHA && Request.Channels == 3) png_set_strip_alpha(Png);
}

// Pixels libpng delivers as gray (1 or 2 bytes) can become any count asked for;
// coloured ones (3 or 4 bytes) only 3 or 4, since libpng already made gray of
// them where 1 was asked for.
static bool CanConvert(int FromChannels, int ToChannels) {
    if (FromChannels < 1 || FromChannels > 4) return false;
    return ToChannels != 1 || FromChannels <= 2;
}

// Placed, when not null, is the view the fast path was given already.
static EDecode DecodeImage(CPngRead *Read, const CPngRequest &Request, CPngTarget &Target, CByteBuffer &Delivered,
                           const CPixelView *Placed) {
    if (setjmp(png_jmpbuf(Read->Png))) return LibpngFailed;
    ReadHeader(Read);
    SetTransformations(Read, Request);
    png_set_interlace_handling(Read->Png);
    png_read_update_info(Read->Png, Read->Info);

    const uint64_t Height = Read->Height;
    const uint64_t RowBytes = png_get_rowbytes(Read->Png, Read->Info);
    const int DeliveredChannels = png_get_channels(Read->Png, Read->Info);
    // Anything but whole 8-bit samples would mean the transformations did not do
    // what the conversion below relies on.
    if (png_get_bit_depth(Read->Png, Read->Info) != 8 || !CanConvert(DeliveredChannels, Request.Channels) ||
        RowBytes != uint64_t(Read->Width) * DeliveredChannels)
        return png_error(Read->Png, "unexpected pixel layout"), LibpngFailed;
    if (!FitsInt32(Height, uint64_t(Read->Width) * Request.Channels) || !FitsInt32(Height, RowBytes) ||
        !FitsInt32(Height, sizeof(png_bytep)))
        return TooLarge;

    const CPixelView View = Placed ? *Placed : Target.Place(Read->Width, Read->Height);
    if (!View.Top) return NotPlaced;
    if (Placed && (uint32_t(View.Width) != Read->Width || uint32_t(View.Height) != Read->Height))
        return png_error(Read->Png, "the header changed between two reads"), LibpngFailed;
    Read->Rows.reset(new (std::nothrow) png_bytep[Height]);
    // Where libpng already delivers the pixel size asked for, it decodes straight
    // into the target; otherwise into rows of its own, converted after.
    const bool Direct = DeliveredChannels == Request.Channels;
    if (!Read->Rows || (!Direct && !Delivered.Reserve(Height * RowBytes)))
        return png_error(Read->Png, "out of memory"), LibpngFailed;
    for (uint64_t Y = 0; Y < Height; ++Y)
        Read->Rows[Y] = Direct ? View.Row(int(Y)) : Delivered.Data() + Y * RowBytes;
    png_read_image(Read->Png, Read->Rows.get());
    png_read_end(Read->Png, Read->Info);
    if (!Direct)
        for (uint64_t Y = 0; Y < Height; ++Y)
            ConvertPixels(Delivered.Data() + Y * RowBytes, DeliveredChannels, View.Row(int(Y)),
                          Request.Channels, Read->Width, Request.Filler);
    return Decoded;
}

bool DecodeWithLibpng(const char *Path, const CLibpngInput &Input, const CPngRequest &Request, CPngTarget &Target,
                      CByteBuffer &Delivered, const CPixelView *Placed) {
    CPngRead Read;
    EDecode Outcome = NotPlaced;
    if (!CreatePng(&Read, Input)) Fail(Path, "out of memory");
    else Outcome = DecodeImage(&Read, Request, Target, Delivered, Placed);
    const uint32_t Width = Read.Width, Height = Read.Height;
    if (Outcome == LibpngFailed) FailForLibpng(Path, Read);
    ReleasePng(&Read);
    if (Outcome == TooLarge) return Fail(Path, "a picture of %u × %u pixels is too large to decode", Width, Height);
    return Outcome == Decoded;
}

