/*
 * Round trips through the WebP writer: pixels made by SheetPixels or Noise are wrapped in a view,
 * EncodeWebp hands the file to the Collect sink piece by piece, and Decode reads the bytes back
 * through libwebp for comparison. Lossless cases compare every channel, while the lossy one
 * compares size and alpha. The remaining tests cover piece size, the side limit and refused input.
 * Failure text is read straight after the call that failed, since a later failure replaces it.
 */
#include "image/WebpWriter.h"

#include "std/Failure.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Collects the file, and the largest piece the encoder handed over.
struct CCollected {
    std::vector<unsigned char> Bytes;
    // Largest Size of a single sink call, which the total in Bytes can't reveal.
    size_t LargestPiece = 0;
};

// Appends, so a CCollected holds one file only if it was empty before the encode. Context must
// point to a CCollected, as it is dereferenced unchecked.
bool Collect(void *Context, const void *Data, size_t Size) {
    CCollected &Out = *static_cast<CCollected *>(Context);
    const unsigned char *Bytes = static_cast<const unsigned char *>(Data);
    Out.Bytes.insert(Out.Bytes.end(), Bytes, Bytes + Size);
    Out.LargestPiece = std::max(Out.LargestPiece, Size);
    return true;
}

// A linear congruential generator on 32-bit unsigned arithmetic, whose wraparound is well defined:
// the same Seed gives the same bytes on every run and platform.
std::vector<unsigned char> Noise(size_t Count, uint32_t Seed) {
    std::vector<unsigned char> Bytes(Count);
    for (unsigned char &Byte : Bytes) {
        Seed = Seed * 1103515245u + 12345u;
        // Takes bits 23 to 30. The low bits of such a generator repeat after very few steps and
        // would make poor noise.
        Byte = static_cast<unsigned char>(Seed >> 23);
    }
    return Bytes;
}

// Pixels of every kind a sheet holds: gradients, runs of one colour, noise, and
// with alpha, transparent pixels over colours of their own, which a lossless
// sheet must keep.
std::vector<unsigned char> SheetPixels(int Width, int Height, int Bytes) {
    // Noise goes everywhere first, so whatever the loop leaves alone stays noise, including three
    // of every seven columns in the middle third.
    std::vector<unsigned char> Pixels = Noise(size_t(Width) * size_t(Height) * size_t(Bytes), 17);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            unsigned char *Pixel = &Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * size_t(Bytes)];
            // With Height 45, rows 0 to 14 get the gradient, 15 to 29 the runs and 30 to 44 stay
            // noise. The cast wraps: X 100, Y 0 gives 300, stored as 44. Alpha takes the same
            // value as the colours.
            if (Y < Height / 3) std::fill(Pixel, Pixel + Bytes, static_cast<unsigned char>(X * 3 + Y));
            else if (Y < 2 * Height / 3 && X % 7 < 4) std::fill(Pixel, Pixel + Bytes, static_cast<unsigned char>(90));
            if (Bytes == 4 && (X + Y) % 5 == 0) Pixel[3] = 0;
        }
    return Pixels;
}

struct CDecoded {
    int Width = 0, Height = 0;
    bool HasAlpha = false;
    std::vector<unsigned char> Bgra;
};

// HasAlpha comes from the file's header, because the BGRA buffer has a fourth byte whether or not
// the file stores alpha. Bgra is packed, top row first.
bool Decode(const std::vector<unsigned char> &File, CDecoded &Decoded) {
    WebPBitstreamFeatures Features;
    if (WebPGetFeatures(File.data(), File.size(), &Features) != VP8_STATUS_OK) return false;
    Decoded.HasAlpha = Features.has_alpha != 0;
    uint8_t *Pixels = WebPDecodeBGRA(File.data(), File.size(), &Decoded.Width, &Decoded.Height);
    if (!Pixels) return false;
    // Copied before WebPFree, as libwebp allocated the buffer.
    Decoded.Bgra.assign(Pixels, Pixels + size_t(Decoded.Width) * size_t(Decoded.Height) * 4);
    WebPFree(Pixels);
    return true;
}

struct WebpCase {
    // Becomes part of the GoogleTest name, so it must be unique and alphanumeric.
    const char *Name;
    int Bytes;
    bool BottomUp;
};

class WebpLosslessTest : public testing::TestWithParam<WebpCase> {};

TEST_P(WebpLosslessTest, DecodesToTheViewsPixels) {
    const WebpCase &Case = GetParam();
    const int Width = 83, Height = 45, Bytes = Case.Bytes;
    const std::vector<unsigned char> Stored = SheetPixels(Width, Height, Bytes);
    // Both views read the same buffer. Expected pixels are fetched through View.At, so the
    // comparison follows the view's row order, not the order in memory.
    const CConstPixelView View = Case.BottomUp ? BottomUpView(Stored.data(), Width, Height, Width * Bytes, Bytes)
                                               : TopDownView(Stored.data(), Width, Height, Width * Bytes, Bytes);
    CCollected File, Again;
    ASSERT_TRUE(EncodeWebp(View, Collect, &File, "sheet.webp")) << FailureReason();
    CDecoded Decoded;
    ASSERT_TRUE(Decode(File.Bytes, Decoded));
    ASSERT_EQ(Decoded.Width, Width);
    ASSERT_EQ(Decoded.Height, Height);
    // Holds for four bytes because SheetPixels makes pixels such as (0,0) transparent.
    EXPECT_EQ(Decoded.HasAlpha, Bytes == 4);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const unsigned char *Pixel = View.At(X, Y), *Got = &Decoded.Bgra[(size_t(Y) * Width + size_t(X)) * 4];
            // Gray repeats its one byte in all three colours, and a view without alpha must decode
            // as opaque.
            const unsigned char Want[4] = {Pixel[0], Pixel[Bytes >= 3 ? 1 : 0], Pixel[Bytes >= 3 ? 2 : 0],
                                           Bytes == 4 ? Pixel[3] : static_cast<unsigned char>(255)};
            ASSERT_EQ(std::vector<unsigned char>(Got, Got + 4), std::vector<unsigned char>(Want, Want + 4))
                << "pixel " << X << "," << Y;
        }
    // Encoding the same view twice must give identical bytes.
    ASSERT_TRUE(EncodeWebp(View, Collect, &Again, "sheet.webp"));
    EXPECT_EQ(Again.Bytes, File.Bytes);
}

INSTANTIATE_TEST_SUITE_P(WebpWriter, WebpLosslessTest,
                         testing::Values(WebpCase{"Gray", 1, false}, WebpCase{"Rgb", 3, false},
                                         WebpCase{"Rgba", 4, false}, WebpCase{"RgbaBottomUp", 4, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(WebpWriterTest, OpaqueAlphaMakesAFileWithout) {
    std::vector<unsigned char> Pixels = SheetPixels(20, 10, 4);
    // Overwrites the zeros SheetPixels put in, so four-byte pixels alone must not make the file
    // carry alpha.
    for (size_t Index = 3; Index < Pixels.size(); Index += 4) Pixels[Index] = 255;
    CCollected File;
    ASSERT_TRUE(EncodeWebp(TopDownView(Pixels.data(), 20, 10, 80, 4), Collect, &File, "sheet.webp"));
    CDecoded Decoded;
    ASSERT_TRUE(Decode(File.Bytes, Decoded));
    EXPECT_FALSE(Decoded.HasAlpha);
}

TEST(WebpWriterTest, LossyDecodesToTheSizeAndShrinksWithQuality) {
    const int Width = 120, Height = 70;
    const std::vector<unsigned char> Pixels = SheetPixels(Width, Height, 4);
    const CConstPixelView View = TopDownView(Pixels.data(), Width, Height, Width * 4, 4);
    std::vector<size_t> Sizes;
    // Low quality first: the final comparison relies on this order.
    for (int Quality : {5, 95}) {
        CWebpCompression Lossy;
        Lossy.LossyQuality = Quality;
        CCollected File;
        ASSERT_TRUE(EncodeWebp(View, Collect, &File, "sheet.webp", Lossy)) << FailureReason();
        CDecoded Decoded;
        ASSERT_TRUE(Decode(File.Bytes, Decoded));
        EXPECT_EQ(Decoded.Width, Width);
        EXPECT_EQ(Decoded.Height, Height);
        EXPECT_TRUE(Decoded.HasAlpha);
        // Alpha is coded losslessly, even in a lossy file.
        for (size_t Pixel = 0; Pixel < size_t(Width) * Height; ++Pixel)
            ASSERT_EQ(Decoded.Bgra[4 * Pixel + 3], Pixels[4 * Pixel + 3]) << Pixel;
        Sizes.push_back(File.Bytes.size());
    }
    EXPECT_LT(Sizes[0], Sizes[1]);
}

TEST(WebpWriterTest, HandsTheSinkAtMost64KiBAtATime) {
    const int Width = 400, Height = 300;
    // Noise hardly compresses: 400 * 300 * 4 is 480000 bytes, so the file far exceeds 64 KiB and
    // has to arrive in several pieces.
    const std::vector<unsigned char> Pixels = Noise(size_t(Width) * Height * 4, 5);
    CCollected File;
    CWebpCompression Fast;
    Fast.Method = 0;
    ASSERT_TRUE(EncodeWebp(TopDownView(Pixels.data(), Width, Height, Width * 4, 4), Collect, &File, "sheet.webp", Fast));
    EXPECT_GT(File.Bytes.size(), size_t(64 * 1024));
    EXPECT_LE(File.LargestPiece, size_t(64 * 1024));
    CDecoded Decoded;
    ASSERT_TRUE(Decode(File.Bytes, Decoded));
    EXPECT_EQ(Decoded.Bgra, Pixels);
}

TEST(WebpWriterTest, SidesStopAt16383) {
    // One buffer serves as a single row of 16384 pixels and, with stride 1, as a single column.
    std::vector<unsigned char> Row(16384, 7);
    CCollected File;
    EXPECT_FALSE(EncodeWebp(TopDownView(Row.data(), 16384, 1, 16384, 1), Collect, &File, "wide.webp"));
    EXPECT_STREQ(FailureSubject(), "wide.webp");
    EXPECT_NE(std::string(FailureReason()).find("16383"), std::string::npos) << FailureReason();
    EXPECT_FALSE(EncodeWebp(TopDownView(Row.data(), 1, 16384, 1, 1), Collect, &File, "tall.webp"));
    // Both refusals must come before the sink gets any data. The next encode also appends to this
    // File, so it has to be empty here.
    EXPECT_TRUE(File.Bytes.empty());
    // The stride stays 16384, leaving one unused byte after the row.
    ASSERT_TRUE(EncodeWebp(TopDownView(Row.data(), 16383, 1, 16384, 1), Collect, &File, "widest.webp"));
    CDecoded Decoded;
    ASSERT_TRUE(Decode(File.Bytes, Decoded));
    EXPECT_EQ(Decoded.Width, 16383);
}

// Fails without recording a reason, so the encoder has to supply one; RefuseWithReason records its
// own, which must survive.
bool Refuse(void *, const void *, size_t) { return false; }
bool RefuseWithReason(void *, const void *, size_t) { return Fail("disk", "no space left"); }

TEST(WebpWriterTest, FailuresSayWhy) {
    std::vector<unsigned char> Pixels = SheetPixels(8, 8, 3);
    const CConstPixelView View = TopDownView(Pixels.data(), 8, 8, 24, 3);
    EXPECT_FALSE(EncodeWebp(View, Refuse, nullptr, "sheet.webp"));
    EXPECT_STREQ(FailureSubject(), "sheet.webp");
    EXPECT_STREQ(FailureReason(), "cannot write the WebP data");
    EXPECT_FALSE(EncodeWebp(View, RefuseWithReason, nullptr, "sheet.webp"));
    EXPECT_STREQ(FailureSubject(), "disk");
    EXPECT_STREQ(FailureReason(), "no space left");
    CCollected File;
    EXPECT_FALSE(EncodeWebp(View, nullptr, nullptr, "sheet.webp"));
    EXPECT_FALSE(EncodeWebp(TopDownView(Pixels.data(), 8, 8, 16, 2), Collect, &File, "sheet.webp"));
    EXPECT_FALSE(EncodeWebp(TopDownView(Pixels.data(), 0, 8, 24, 3), Collect, &File, "sheet.webp"));
    // Each set departs from -1, 75, 4 in exactly one position, so each refusal is down to that
    // value.
    for (const CWebpCompression &Bad : {CWebpCompression{101, 75, 4}, CWebpCompression{-1, 101, 4},
                                        CWebpCompression{-1, 75, 7}, CWebpCompression{-1, -1, 4}}) {
        EXPECT_FALSE(EncodeWebp(View, Collect, &File, "sheet.webp", Bad));
        EXPECT_NE(std::string(FailureReason()).find("libwebp has no"), std::string::npos) << FailureReason();
    }
    EXPECT_TRUE(File.Bytes.empty());
}

} // namespace
