#include "image/PngReader.h"

#include "image/FastPng.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/RegularFile.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one pass of libpng over a file owns and learns. It lives in the frame of
// the public function, outside the function that sets the recovery point, so a
// long jump out of libpng loses none of it and one release path frees it all.
struct CPngRead {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // The input: a stdio file for a header probe or a large frame, the whole file
    // in memory for a small one.
    FILE *File = nullptr;
    const unsigned char *Data = nullptr;
    size_t Size = 0, Offset = 0;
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
    if (fread(Data, 1, Length, Read->File) != Length) EndsEarly(Png, Read);
}

static void ReadFromMemory(png_structp Png, png_bytep Data, size_t Length) {
    CPngRead *Read = static_cast<CPngRead *>(png_get_io_ptr(Png));
    if (Read->Size - Read->Offset < Length) EndsEarly(Png, Read);
    memcpy(Data, Read->Data + Read->Offset, Length);
    Read->Offset += Length;
}

// Opens Path for reading only when it is a regular file: a pipe or a device would
// block the run or never end.
static int OpenFrameFile(const char *Path, CFileId *Id, size_t &Length) {
    struct stat Status;
    const int Descriptor = OpenRegularFile(Path, &Status);
    if (Descriptor < 0) return -1;
    if (Id) {
        Id->Device = Status.st_dev;
        Id->Inode = Status.st_ino;
    }
    Length = size_t(Status.st_size);
    return Descriptor;
}

// Reads the rest of an open file into Bytes, after the Size bytes already there;
// Bytes keeps its size from frame to frame. Size receives the file's length.
static bool ReadRest(const char *Path, int Descriptor, size_t Expected, CByteBuffer &Bytes, size_t &Size) {
    for (;;) {
        // One byte more than the file holds shows its end without a second read;
        // a file that grew meanwhile takes more.
        if (Size + 1 > Bytes.Size() && !Bytes.Keep(Size, std::max(Expected + 1, 2 * Bytes.Size())))
            return Fail(Path, "out of memory for the file's %zu bytes", Expected);
        const size_t Asked = Bytes.Size() - Size;
        const ssize_t Got = read(Descriptor, Bytes.Data() + Size, Asked);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) return FailWithError(Path, errno, "cannot be read");
        Size += size_t(Got);
        // A regular file gives less than asked only at its end.
        if (size_t(Got) < Asked) return true;
    }
}

static bool IsPngSignature(const unsigned char *Bytes, size_t Size) {
    return Size >= 8 && png_sig_cmp(Bytes, 0, 8) == 0;
}

// libpng's structures for one pass, with the handlers that keep its messages.
static bool CreatePng(CPngRead *Read, png_rw_ptr Reader) {
    Read->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, Read, KeepError, DropWarning);
    if (!Read->Png) return false;
    png_set_sig_bytes(Read->Png, 8);
    png_set_read_fn(Read->Png, Read, Reader);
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
    if (Read->File) fclose(Read->File);
    Read->File = nullptr;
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

static bool OpenForProbe(const char *Path, CPngRead *Read) {
    Read->File = OpenRegularFileStream(Path);
    if (!Read->File) return false;
    png_byte Signature[8];
    if (fread(Signature, 1, sizeof Signature, Read->File) != sizeof Signature ||
        !IsPngSignature(Signature, sizeof Signature))
        return Fail(Path, "not a PNG file");
    if (!CreatePng(Read, ReadFromFile)) return Fail(Path, "out of memory");
    return true;
}

bool ProbePngFile(const char *Path, CPngHeader &Header) {
    CPngRead Read;
    bool Ok = OpenForProbe(Path, &Read);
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

bool ProbePngHeader(const char *Path, int32_t *Width, uint32_t *Height, int32_t *Channels) {
    CPngHeader Header;
    if (!ProbePngFile(Path, Header)) return false;
    // libpng refuses widths beyond 31 bits, so the signed output holds every one.
    if (Width) *Width = int32_t(Header.Width);
    if (Height) *Height = Header.Height;
    if (Channels) *Channels = Header.Channels;
    return true;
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

// Callers keep pitches and buffer sizes in int, so everything a decode allocates
// has to stay within 31 bits.
static bool FitsInt32(uint64_t Rows, uint64_t RowBytes) { return RowBytes == 0 || Rows <= INT32_MAX / RowBytes; }

// Placed, when not null, is the view the fast path was given already.
static EDecode DecodeImage(CPngRead *Read, const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch,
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
    if (!Read->Rows || (!Direct && !Scratch.Delivered.Reserve(Height * RowBytes)))
        return png_error(Read->Png, "out of memory"), LibpngFailed;
    for (uint64_t Y = 0; Y < Height; ++Y)
        Read->Rows[Y] = Direct ? View.Row(int(Y)) : Scratch.Delivered.Data() + Y * RowBytes;
    png_read_image(Read->Png, Read->Rows.get());
    png_read_end(Read->Png, Read->Info);
    if (!Direct)
        for (uint64_t Y = 0; Y < Height; ++Y)
            ConvertPixels(Scratch.Delivered.Data() + Y * RowBytes, DeliveredChannels, View.Row(int(Y)),
                          Request.Channels, Read->Width, Request.Filler);
    return Decoded;
}

// Whether the header looks like a frame the fast path may take for Request: then
// the picture is placed at once, and libpng decodes into the same view where the
// fast path declines after all.
static bool LooksRegular(const CPngHeaderChunk &Header, const CPngRequest &Request) {
    // Gray with alpha (2) is never asked for, so it never matches.
    const int Own = PngColorChannels(Header.ColorType);
    const bool Channels = Own == Request.Channels || (Own == 3 && Request.Channels == 4);
    return Channels && Header.BitDepth == 8 && Header.Interlace == 0 && Header.Width > 0 && Header.Height > 0 &&
           FitsInt32(Header.Height, uint64_t(Header.Width) * Request.Channels) &&
           FitsInt32(Header.Height, uint64_t(Header.Width) * Own);
}

// Frames decoded up to this size take the fast path; larger ones stream through
// libpng, which holds neither the file nor its inflated data whole: on many
// threads at once that memory, fresh for each thread, costs more than the fast
// path saves.
enum : uint64_t { MaxFastFrameBytes = uint64_t(1) << 20 };

// Decodes with libpng from where Read reads: the file in memory, or the stream.
// Placed, when not null, is the view the picture was placed in already.
static bool DecodeWithLibpng(const char *Path, CPngRead &Read, png_rw_ptr Reader, const CPngRequest &Request,
                             CPngTarget &Target, CPngScratch &Scratch, const CPixelView *Placed) {
    EDecode Outcome = NotPlaced;
    if (!CreatePng(&Read, Reader)) Fail(Path, "out of memory");
    else Outcome = DecodeImage(&Read, Request, Target, Scratch, Placed);
    const uint32_t Width = Read.Width, Height = Read.Height;
    if (Outcome == LibpngFailed) FailForLibpng(Path, Read);
    ReleasePng(&Read);
    if (Outcome == TooLarge) return Fail(Path, "a picture of %u × %u pixels is too large to decode", Width, Height);
    return Outcome == Decoded;
}

// One read of up to Wanted bytes into the start of Bytes; Size receives what
// came, and Whole whether that was the rest of the file.
static bool ReadSome(const char *Path, int Descriptor, size_t Wanted, CByteBuffer &Bytes, size_t &Size, bool &Whole) {
    ssize_t Got;
    while ((Got = read(Descriptor, Bytes.Data(), Wanted)) < 0 && errno == EINTR) {
    }
    if (Got < 0) return FailWithError(Path, errno, "cannot be read");
    Size = size_t(Got);
    Whole = Size < Wanted;
    return true;
}

// A small regular frame, read whole: the fast path first, libpng from memory
// where it declines, into the same view.
static bool DecodeWhole(const char *Path, int Descriptor, size_t Expected, const CPngHeaderChunk &Header,
                        const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch, size_t Size,
                        bool Whole) {
    if (!Whole && !ReadRest(Path, Descriptor, Expected, Scratch.File, Size)) return false;
    const CPixelView Placed = Target.Place(Header.Width, Header.Height);
    if (!Placed.Top) return false;
    const unsigned char *Bytes = Scratch.File.Data();
    if (DecodeRegularPng(Bytes, Size, Request.Channels, Request.BlueFirst, Request.Filler, Placed, Scratch.Fast)) return true;
    CPngRead Read;
    Read.Data = Bytes;
    Read.Size = Size;
    Read.Offset = 8;
    return DecodeWithLibpng(Path, Read, ReadFromMemory, Request, Target, Scratch, &Placed);
}

bool DecodePngFile(const char *Path, const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch,
                   CFileId *Id) {
    if (Request.Channels != 1 && Request.Channels != 3 && Request.Channels != 4)
        return Fail(Path, "frames of %d channels cannot be decoded", Request.Channels);
    size_t Expected = 0;
    const int Descriptor = OpenFrameFile(Path, Id, Expected);
    if (Descriptor < 0) return false;
    // The signature and the header chunk tell which way the frame goes; a file
    // that may take the fast path comes whole with them, one byte more showing
    // its end.
    const size_t Wanted = Expected < MaxFastFrameBytes ? Expected + 1 : size_t(1) << 16;
    size_t Got = 0;
    bool Whole = false;
    bool Ok = Scratch.File.Reserve(std::max<size_t>(Wanted, 64)) ? ReadSome(Path, Descriptor, Wanted, Scratch.File, Got, Whole)
                                                                  : Fail(Path, "out of memory for its %zu bytes", Expected);
    CPngHeaderChunk Header;
    const bool Head = Ok && ReadPngHeader(Scratch.File.Data(), Got, &Header);
    if (Ok && !IsPngSignature(Scratch.File.Data(), Got)) Ok = Fail(Path, "not a PNG file");
    else if (Ok && Request.FastPath && Head && LooksRegular(Header, Request) &&
             uint64_t(Header.Width) * Header.Height * Request.Channels <= MaxFastFrameBytes) {
        Ok = DecodeWhole(Path, Descriptor, Expected, Header, Request, Target, Scratch, Got, Whole);
    } else if (Ok) {
        // The rest streams: what was read so far is read again from the start.
        CPngRead Read;
        Read.File = lseek(Descriptor, 8, SEEK_SET) == 8 ? fdopen(Descriptor, "rb") : nullptr;
        if (!Read.File) {
            close(Descriptor);
            return FailWithError(Path, errno, "cannot be read");
        }
        return DecodeWithLibpng(Path, Read, ReadFromFile, Request, Target, Scratch, nullptr);
    }
    close(Descriptor);
    return Ok;
}

namespace {

// A new packed buffer of exactly the picture, bottom row first.
class CPackedTarget : public CPngTarget {
public:
    CPackedTarget(const char *Path, int Channels) : Path(Path), Channels(Channels) {}
    CPixelView Place(uint32_t PictureWidth, uint32_t PictureHeight) override {
        const size_t Pitch = size_t(PictureWidth) * Channels;
        Pixels = AllocatePixels(Pitch * PictureHeight);
        if (!Pixels) return Fail(Path, "out of memory for a frame of %u × %u pixels", PictureWidth, PictureHeight),
                            CPixelView();
        Width = PictureWidth;
        Height = PictureHeight;
        return BottomUpView(Pixels.get(), int(Width), int(Height), int(Pitch), Channels);
    }
    std::unique_ptr<unsigned char[]> Pixels;
    uint32_t Width = 0, Height = 0;

private:
    const char *Path;
    int Channels;
};

} // namespace

bool LoadPngImage(const char *Path, unsigned char **Pixels, uint32_t *Width, uint32_t *Height, int Channels,
                  bool BlueFirst, unsigned char Filler) {
    if (Channels != 1 && Channels != 3 && Channels != 4)
        return Fail(Path, "frames of %d channels cannot be decoded", Channels);
    CPackedTarget Target(Path, Channels);
    CPngScratch Scratch;
    if (!DecodePngFile(Path, CPngRequest{Channels, BlueFirst, Filler}, Target, Scratch)) return false;
    *Pixels = Target.Pixels.release();
    *Width = Target.Width;
    *Height = Target.Height;
    return true;
}
