/*
 * Turns a view of gray, BGR or BGRA pixels into a WebP stream, handed on piece by piece while
 * libwebp encodes. The request and the settings are checked before any pixel memory is taken; then
 * the view is copied into a libwebp picture, and the encoder calls back with finished bytes. A
 * small struct on the encoding call's stack links that callback to the caller's sink and carries
 * back whether the sink failed, which decides whose reason is reported at the end.
 */
#include "image/WebpWriter.h"

#include "std/Failure.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstdint>

// The most bytes the sink takes at a time, as for PNG sheets.
static const size_t SinkBytes = 64 * 1024;

namespace {

// What libwebp's writer callback needs to reach the caller's sink.
struct CWebpOut {
    PngSink Sink;
    void *Context;
    const char *Subject;
    // Set only when the sink refuses bytes, so that EncodeWebp can tell that from an error of
    // libwebp's own.
    bool Failed;
};

} // namespace

// Cuts what libwebp hands over into pieces of at most SinkBytes: 150000 bytes go out as 65536,
// 65536 and 18928. Returning 0 makes libwebp abandon the encoding.
static int WriteToSink(const uint8_t *Data, size_t Size, const WebPPicture *Picture) {
    CWebpOut &Out = *static_cast<CWebpOut *>(Picture->custom_ptr);
    while (Size > 0) {
        const size_t Piece = std::min(Size, SinkBytes);
        // Cleared first, so that a reason the sink records can be told from an older one.
        ClearFailure();
        if (!Out.Sink(Out.Context, Data, Piece)) {
            if (!*FailureReason()) Fail(Out.Subject, "cannot write the WebP data");
            Out.Failed = true;
            return 0;
        }
        Data += Piece;
        Size -= Piece;
    }
    return 1;
}

static bool CheckRequest(const CConstPixelView &View, PngSink Sink, const char *Subject,
                         const CWebpCompression &C) {
    if (!Sink) return Fail(Subject, "cannot encode a WebP file without a place to write it");
    if (!View.Top || View.Width <= 0 || View.Height <= 0)
        return Fail(Subject, "cannot encode an empty picture (%d x %d) as a WebP file", View.Width, View.Height);
    if (View.BytesPerPixel != 1 && View.BytesPerPixel != 3 && View.BytesPerPixel != 4)
        return Fail(Subject, "cannot encode pixels of %d bytes as a WebP file (1, 3 or 4 bytes)", View.BytesPerPixel);
    if (View.Width > MaxWebpSide || View.Height > MaxWebpSide)
        return Fail(Subject, "cannot encode a sheet of %d x %d pixels as a WebP file, whose sides stop at %d pixels",
                    View.Width, View.Height, int(MaxWebpSide));
    // LossyQuality has no lower bound here, because any negative value selects lossless coding.
    if (C.LossyQuality > 100 || C.Effort < 0 || C.Effort > 100 || C.Method < 0 || C.Method > 6)
        return Fail(Subject, "libwebp has no quality %d, effort %d or method %d (0 to 100, 0 to 100, 0 to 6)",
                    C.LossyQuality, C.Effort, C.Method);
    return true;
}

static bool MakeConfig(const CWebpCompression &Compression, WebPConfig &Config, const char *Subject) {
    if (!WebPConfigInit(&Config)) return Fail(Subject, "the libwebp library does not match its headers");
    const bool Lossless = Compression.LossyQuality < 0;
    Config.lossless = Lossless;
    // libwebp reads this one field as search effort when lossless and as picture quality when
    // lossy.
    Config.quality = float(Lossless ? Compression.Effort : Compression.LossyQuality);
    Config.method = Compression.Method;
    Config.exact = 1;
    // libwebp would start threads of its own, outside the run's thread budget.
    Config.thread_level = 0;
    if (!WebPValidateConfig(&Config)) return Fail(Subject, "libwebp refuses the WebP settings");
    return true;
}

// The view's pixels as libwebp's ARGB words: gray spread to the three colours,
// alpha 255 where the view has none.
static void FillPicture(const CConstPixelView &View, WebPPicture &Picture) {
    for (int Y = 0; Y < View.Height; ++Y) {
        const unsigned char *Pixel = View.Row(Y);
        // argb_stride counts 32-bit pixels, not bytes, so it is added to the word pointer
        // unscaled.
        uint32_t *Out = Picture.argb + size_t(Y) * size_t(Picture.argb_stride);
        for (int X = 0; X < View.Width; ++X, Pixel += View.BytesPerPixel) {
            uint32_t Blue = Pixel[0], Green = Pixel[0], Red = Pixel[0], Alpha = 255;
            if (View.BytesPerPixel >= 3) Green = Pixel[1], Red = Pixel[2];
            if (View.BytesPerPixel == 4) Alpha = Pixel[3];
            // The bytes 10 20 30 80 (hex) of a 4-byte pixel become 0x80302010; a gray byte 40
            // becomes 0xFF404040.
            Out[X] = Alpha << 24 | Red << 16 | Green << 8 | Blue;
        }
    }
}

static const char *EncodeError(WebPEncodingError Error) {
    switch (Error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "the lossy coding overflows its partitions; a higher quality or a lossless file may fit";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the file would be larger than 4 GiB";
    default:
        return "libwebp failed";
    }
}

bool EncodeWebp(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
                const CWebpCompression &Compression) {
    WebPConfig Config;
    if (!CheckRequest(View, Sink, Subject, Compression) || !MakeConfig(Compression, Config, Subject)) return false;
    WebPPicture Picture;
    if (!WebPPictureInit(&Picture)) return Fail(Subject, "the libwebp library does not match its headers");
    // Must be set before WebPPictureAlloc, which goes by it to allocate the argb words that
    // FillPicture writes, rather than YUV planes.
    Picture.use_argb = 1;
    Picture.width = View.Width;
    Picture.height = View.Height;
    if (!WebPPictureAlloc(&Picture))
        return Fail(Subject, "cannot encode %d x %d pixels as a WebP file: out of memory", View.Width, View.Height);
    FillPicture(View, Picture);
    CWebpOut Out{Sink, Context, Subject, false};
    Picture.writer = WriteToSink;
    Picture.custom_ptr = &Out;
    const bool Encoded = WebPEncode(&Config, &Picture) != 0;
    const WebPEncodingError Error = Picture.error_code;
    // Freed ahead of the returns below, so that success and failure alike release the pixels.
    WebPPictureFree(&Picture);
    if (Encoded) return true;
    // A refused write would otherwise reach EncodeError's default, and "libwebp failed" would
    // replace the more telling reason.
    if (Out.Failed) return false; // the sink's reason stands
    return Fail(Subject, "cannot encode the WebP file: %s", EncodeError(Error));
}
