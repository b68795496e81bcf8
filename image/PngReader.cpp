#include "image/PngReader.h"

#include "image/DecoderChoice.h"
#include "image/FastPng.h"
#include "image/LibpngDecoder.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/RegularFile.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads the rest of an open file into Bytes, after the Size bytes already there,
// but no more than Limit bytes in all; Bytes keeps its size from frame to frame.
// Size receives the file's length, or Limit + 1 where the file holds more than
// Limit (it grew since it was measured).
static bool ReadRest(const char *Path, int Descriptor, size_t Expected, size_t Limit, CByteBuffer &Bytes,
                     size_t &Size) {
    for (;;) {
        // One byte more than the file holds shows its end without a second read;
        // a file that grew meanwhile takes more, up to the limit.
        const size_t Wanted = std::min(Limit + 1, std::max(Expected + 1, 2 * Bytes.Size()));
        if (Size + 1 > Bytes.Size() && !GrowScratch(Bytes, Size, Wanted))
            return Fail(Path, "out of memory for the file's %zu bytes", Expected);
        const size_t Asked = std::min(Bytes.Size(), Limit + 1) - Size;
        const ssize_t Got = read(Descriptor, Bytes.Data() + Size, Asked);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) return FailWithError(Path, errno, "cannot be read");
        Size += size_t(Got);
        // A regular file gives less than asked only at its end.
        if (size_t(Got) < Asked || Size > Limit) return true;
    }
}

// The first read of a frame: a file up to WholeRead bytes comes whole in it, as
// nearly every frame does; of a longer one only HeadRead bytes, its header and
// what chunks follow, until the header has told whether the rest is worth reading.
static const size_t WholeRead = size_t(1) << 20, HeadRead = size_t(1) << 16;
// A frame whose fast path takes more than this gives its memory back after it,
// as the fast decoder's own buffers do (FastPng.h).
static const uint64_t RetainedBytes = uint64_t(16) << 20;

static bool IsPngSignature(const unsigned char *Bytes, size_t Size) {
    return Size >= 8 && png_sig_cmp(Bytes, 0, 8) == 0;
}

bool ProbePngFile(const char *Path, CPngHeader &Header) {
    CLibpngInput Input;
    Input.File = OpenRegularFileStream(Path);
    if (!Input.File) return false;
    png_byte Signature[8];
    const bool Ok = fread(Signature, 1, sizeof Signature, Input.File) == sizeof Signature &&
                            IsPngSignature(Signature, sizeof Signature)
                        ? ProbeWithLibpng(Path, Input, Header)
                        : Fail(Path, "not a PNG file");
    fclose(Input.File);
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

// The fast path's memory for a file of Expected bytes that Header opens,
// covered by the scratch's grant where it needs one.
static bool Granted(const CPngHeaderChunk &Header, size_t Expected, CPngScratch &Scratch) {
    const uint64_t Bytes = FastPathBytes(Header, Expected);
    return Bytes <= UngrantedFastBytes || (Bytes <= SIZE_MAX && Scratch.Grant.Cover(size_t(Bytes), FastPathBudget));
}

// Streams the rest of the file through libpng, which reads it again from just
// past the signature.
static bool StreamThroughLibpng(const char *Path, int Descriptor, const CPngRequest &Request, CPngTarget &Target,
                                CPngScratch &Scratch) {
    CLibpngInput Input;
    Input.File = lseek(Descriptor, 8, SEEK_SET) == 8 ? fdopen(Descriptor, "rb") : nullptr;
    if (!Input.File) {
        close(Descriptor);
        return FailWithError(Path, errno, "cannot be read");
    }
    const bool Ok = DecodeWithLibpng(Path, Input, Request, Target, Scratch.Delivered, nullptr);
    fclose(Input.File);
    return Ok;
}

bool DecodePngFile(const char *Path, const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch,
                   CFileId *Id) {
    if (Request.Channels != 1 && Request.Channels != 3 && Request.Channels != 4)
        return Fail(Path, "frames of %d channels cannot be decoded", Request.Channels);
    size_t Expected = 0;
    const int Descriptor = OpenFrameFile(Path, Id, Expected);
    if (Descriptor < 0) return false;
    // The signature and the header chunk tell which way the frame goes: a small
    // file comes whole with them, one byte more showing its end; the rest of a
    // larger one is read only when the fast path takes it.
    const size_t Wanted = Expected < WholeRead ? Expected + 1 : HeadRead;
    size_t Got = 0;
    bool Whole = false;
    bool Ok = Scratch.File.Reserve(std::max<size_t>(Wanted, 64)) ? ReadSome(Path, Descriptor, Wanted, Scratch.File, Got, Whole)
                                                                  : Fail(Path, "out of memory for its %zu bytes", Expected);
    CPngHeaderChunk Header;
    const bool Head = Ok && ReadPngHeader(Scratch.File.Data(), Got, &Header);
    const uint64_t Limit = Head ? std::min<uint64_t>(FastFileLimit(Header), SIZE_MAX - 1) : 0;
    if (Ok && !IsPngSignature(Scratch.File.Data(), Got)) {
        Ok = Fail(Path, "not a PNG file");
    } else if (Ok && Head && TakesFastPath(Header, Request) && Expected <= Limit && Granted(Header, Expected, Scratch)) {
        Ok = Whole || ReadRest(Path, Descriptor, Expected, size_t(Limit), Scratch.File, Got);
        // A file that grew past the limit while it was read streams after all.
        if (Ok && Got > Limit) return StreamThroughLibpng(Path, Descriptor, Request, Target, Scratch);
        Ok = Ok && DecodeWholeFile(Path, Scratch.File.Data(), Got, Header, Request, Target, Scratch);
        // Memory a very large frame took is not kept for the next one.
        if (FastPathBytes(Header, Expected) > RetainedBytes) {
            Scratch.File = CByteBuffer();
            Scratch.Grant.Release();
        }
    } else if (Ok) {
        return StreamThroughLibpng(Path, Descriptor, Request, Target, Scratch);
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
        const CPixelView Placed = PlaceInBuffer(Pixels, PictureWidth, PictureHeight, Channels, Path);
        if (!Placed.Top) return Placed;
        Width = PictureWidth;
        Height = PictureHeight;
        return BottomUpView(Pixels.Data(), int(Width), int(Height), int(Placed.Stride), Channels);
    }
    CByteBuffer Pixels;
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
    *Pixels = Target.Pixels.Release().release();
    *Width = Target.Width;
    *Height = Target.Height;
    return true;
}
