#include "image/PngWriter.h"

#include "std/Failure.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

static_assert(PngFilterSetNone == PNG_FILTER_NONE && PngFilterSetSub == PNG_FILTER_SUB && PngFilterSetUp == PNG_FILTER_UP &&
                  PngFilterSetAverage == PNG_FILTER_AVG && PngFilterSetPaeth == PNG_FILTER_PAETH &&
                  PngFilterSetAll == PNG_ALL_FILTERS,
              "filter sets are handed to libpng as they are");

// Fewer, larger IDAT chunks than libpng's 8 KiB: less chunk overhead, and a sink
// that writes to a file is called less often.
static const size_t ChunkBytes = 64 * 1024;

namespace {

// Everything one encode owns, in the frame of the public function: a long jump out
// of libpng loses none of it, and one release path frees it.
struct CPngWrite {
    PngSink Sink = nullptr;
    void *Context = nullptr;
    const char *Subject = nullptr;
    // Set when the sink refused bytes, whose reason then stands instead of libpng's.
    bool SinkFailed = false;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

} // namespace

static CPngWrite *WriteOf(png_structp Png) { return static_cast<CPngWrite *>(png_get_error_ptr(Png)); }

// libpng requires that this does not return.
[[noreturn]] static void OnError(png_structp Png, png_const_charp Message) {
    const CPngWrite *Write = WriteOf(Png);
    if (!Write->SinkFailed) Fail(Write->Subject, "cannot encode the PNG: %s", Message);
    png_longjmp(Png, 1);
}

// Warnings concern nothing the caller could act on, and the encoder prints nothing.
static void OnWarning(png_structp, png_const_charp) {}

static void WriteToSink(png_structp Png, png_bytep Data, size_t Size) {
    CPngWrite *Write = static_cast<CPngWrite *>(png_get_io_ptr(Png));
    // Cleared first, so that a reason the sink records can be told from an older one.
    ClearFailure();
    if (Write->Sink(Write->Context, Data, Size)) return;
    Write->SinkFailed = true;
    if (!*FailureReason()) Fail(Write->Subject, "cannot write the PNG data");
    png_error(Png, "sink failed");
}

// The sink has no buffer of the encoder's to flush; without this libpng would
// fflush its I/O pointer as if it were a FILE.
static void FlushNothing(png_structp) {}

static int ColorType(int BytesPerPixel) {
    switch (BytesPerPixel) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

static bool CheckRequest(const CConstPixelView &View, PngSink Sink, const char *Subject, const CPngCompression &C) {
    if (!Sink) return Fail(Subject, "cannot encode a PNG without a place to write it");
    if (!View.Top || View.Width <= 0 || View.Height <= 0)
        return Fail(Subject, "cannot encode an empty picture (%d x %d) as a PNG", View.Width, View.Height);
    if (View.BytesPerPixel != 1 && View.BytesPerPixel != 3 && View.BytesPerPixel != 4)
        return Fail(Subject, "cannot encode pixels of %d bytes as a PNG (1, 3 or 4 bytes)", View.BytesPerPixel);
    const bool Known = C.Level >= 0 && C.Level <= 9 && C.Strategy >= Z_DEFAULT_STRATEGY && C.Strategy <= Z_FIXED &&
                       C.MemoryLevel >= 1 && C.MemoryLevel <= 9 && C.WindowBits >= 8 && C.WindowBits <= 15;
    if (!Known)
        return Fail(Subject, "zlib has no level %d, strategy %d, memory level %d or window of %d bits", C.Level,
                    C.Strategy, C.MemoryLevel, C.WindowBits);
    if (C.Filters == 0 || (C.Filters & ~PngFilterSetAll) != 0)
        return Fail(Subject, "0x%x is no set of PNG row filters", static_cast<unsigned>(C.Filters));
    return true;
}

static void SetUp(const CPngWrite *Write, const CConstPixelView &View, const CPngCompression &C) {
    png_structp Png = Write->Png;
    // libpng's width and height limit of a million pixels guards readers against
    // hostile files; a sheet of many frames side by side is wider than that.
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(Png, Write->Info, static_cast<png_uint_32>(View.Width), static_cast<png_uint_32>(View.Height), 8,
                 ColorType(View.BytesPerPixel), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(Png, C.Level);
    png_set_compression_strategy(Png, C.Strategy);
    png_set_compression_mem_level(Png, C.MemoryLevel);
    png_set_compression_window_bits(Png, C.WindowBits);
    png_set_compression_buffer_size(Png, ChunkBytes);
    png_set_filter(Png, PNG_FILTER_TYPE_BASE, C.Filters);
    png_write_info(Png, Write->Info);
    // After the header: the sheet's pixels are blue first, the file's red first.
    if (View.BytesPerPixel >= 3) png_set_bgr(Png);
}

// Holds nothing that needs a destructor: libpng's errors jump out of it.
static bool Encode(const CPngWrite *Write, const CConstPixelView &View, const CPngCompression &Compression) {
    if (setjmp(png_jmpbuf(Write->Png))) return false;
    SetUp(Write, View, Compression);
    for (int Y = 0; Y < View.Height; ++Y) png_write_row(Write->Png, View.Row(Y));
    png_write_end(Write->Png, Write->Info);
    return true;
}

bool EncodePng(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
               const CPngCompression &Compression) {
    if (!CheckRequest(View, Sink, Subject, Compression)) return false;
    CPngWrite Write;
    Write.Sink = Sink;
    Write.Context = Context;
    Write.Subject = Subject;
    Write.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Write, OnError, OnWarning);
    if (Write.Png) Write.Info = png_create_info_struct(Write.Png);
    bool Ok = false;
    if (!Write.Info) {
        Fail(Subject, "cannot encode the PNG: out of memory");
    } else {
        png_set_write_fn(Write.Png, &Write, WriteToSink, FlushNothing);
        Ok = Encode(&Write, View, Compression);
    }
    png_destroy_write_struct(&Write.Png, &Write.Info);
    return Ok;
}
