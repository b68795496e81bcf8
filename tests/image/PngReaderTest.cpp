#include "image/PngReader.h"
#include "image/DecoderChoice.h"
#include "image/PngDecode.h"
#include "std/Failure.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Samples = std::vector<int>;

// The channel counts a decode can be asked for; the tests that loop over them expect the same
// verdict for each.
const int ChannelCounts[] = {1, 3, 4};

// What one decode gave. After a refusal Pixels stays empty, so check Ok before indexing into it.
struct CDecoded {
    bool Ok = false;
    uint32_t Width = 0, Height = 0;
    Bytes Pixels;
};

// Copies exactly Width x Height x Channels bytes out of the decoder's buffer, so
// the sanitizer build catches a buffer that is any shorter.
CDecoded Decode(const std::string &Path, int Channels, bool BlueFirst = true) {
    CDecoded Result;
    unsigned char *Pixels = nullptr;
    Result.Ok = LoadPngImage(Path.c_str(), &Pixels, &Result.Width, &Result.Height, Channels, BlueFirst);
    if (Result.Ok) {
        Result.Pixels.assign(Pixels, Pixels + (size_t)Result.Width * Result.Height * Channels);
        // On success the buffer belongs to the caller and is freed with delete[]; on failure there
        // is nothing to free.
        delete[] Pixels;
    }
    return Result;
}

// A refused decode returns false and leaves every output as it was.
testing::AssertionResult Refused(const std::string &Path, int Channels) {
    // The address of a local stands in for a pointer the decoder has not touched. A null start
    // value could not tell "left alone" from "reset to null", and 77 and 88 do the same job for
    // the size.
    unsigned char Marker = 0;
    unsigned char *Pixels = &Marker;
    uint32_t Width = 77, Height = 88;
    if (LoadPngImage(Path.c_str(), &Pixels, &Width, &Height, Channels, true)) {
        // An unexpected success has handed over a real buffer, which must be freed before the
        // failure is reported.
        delete[] Pixels;
        return testing::AssertionFailure() << Path << " decoded for " << Channels << " channels";
    }
    if (Pixels != &Marker || Width != 77 || Height != 88)
        return testing::AssertionFailure() << Path << ": outputs written on failure";
    return testing::AssertionSuccess();
}

// One row of samples in the file's layout: below 8 bits packed first pixel high,
// 16 bits as the sample in the high byte over a low byte of 0xFF (which stripping
// to 8 bits must drop, not round in).
Bytes PackRow(const Samples &Row, int BitDepth) {
    Bytes Packed;
    if (BitDepth >= 8) {
        for (int Sample : Row) {
            Packed.push_back((unsigned char)Sample);
            if (BitDepth == 16) Packed.push_back(0xFF);
        }
        return Packed;
    }
    // Rounds up to whole bytes: three 1-bit samples need (3 + 7) / 8 = 1 byte. Starting from zero
    // matters because the samples are ORed in and the padding bits must stay 0.
    Packed.assign((Row.size() * BitDepth + 7) / 8, 0);
    for (size_t I = 0; I < Row.size(); ++I) {
        const size_t Bit = I * BitDepth;
        // The shift puts the first sample in the highest bits. At 2 bits, sample 1 starts at bit 2
        // and moves left by 8 - 2 - 2 = 4, so a value of 1 becomes 0x10. Depths of 1, 2 and 4
        // divide 8, so a sample never straddles two bytes.
        Packed[Bit / 8] |= (unsigned char)(Row[I] << (8 - BitDepth - Bit % 8));
    }
    return Packed;
}

// Builds a picture from one sample list per row, top row first. The height is the number of rows,
// and every row must hold Width pixels' worth of samples. Palette and transparency are left for
// the caller to add.
CTestPng PackedPng(int ColorType, int BitDepth, int Width, const std::vector<Samples> &Rows) {
    CTestPng Png;
    Png.Width = Width;
    Png.Height = (int)Rows.size();
    Png.ColorType = ColorType;
    Png.BitDepth = BitDepth;
    for (const Samples &Row : Rows) {
        const Bytes Packed = PackRow(Row, BitDepth);
        Png.Rows.insert(Png.Rows.end(), Packed.begin(), Packed.end());
    }
    return Png;
}

// The 2 x 2 picture most cases use: top row Quad[0] Quad[1], bottom row Quad[2]
// Quad[3], each (R, G, B, A). Gray pictures take R as the gray value.
const int Quad[4][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};

// One row of the 2 x 2 picture, in the sample order of the colour type: pass First = 0 for the top
// row and 2 for the bottom one. Any type not listed falls through to all four samples, which is
// what RGBA needs.
Samples QuadSamples(int ColorType, int First) {
    Samples Row;
    for (int P = First; P < First + 2; ++P) {
        const int *Q = Quad[P];
        switch (ColorType) {
        case PNG_COLOR_TYPE_GRAY: Row.push_back(Q[0]); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            Row.push_back(Q[0]);
            Row.push_back(Q[3]);
            break;
        case PNG_COLOR_TYPE_RGB: Row.insert(Row.end(), Q, Q + 3); break;
        default: Row.insert(Row.end(), Q, Q + 4); break;
        }
    }
    return Row;
}

// The 2 x 2 picture in a direct colour type. Depth has to be 8 or 16, since values such as 160 do
// not fit in fewer bits.
CTestPng QuadPng(int ColorType, int BitDepth) {
    return PackedPng(ColorType, BitDepth, 2, {QuadSamples(ColorType, 0), QuadSamples(ColorType, 2)});
}

// The same picture through a palette: pixel P holds index P and entry P holds the colour of
// Quad[P], so the expected buffers of the direct colour cases serve here too. Index 3 needs at
// least 2 bits. Alpha may be shorter than the palette, or empty.
CTestPng QuadPalettePng(int BitDepth, const Bytes &Alpha) {
    CTestPng Png = PackedPng(PNG_COLOR_TYPE_PALETTE, BitDepth, 2, {{0, 1}, {2, 3}});
    for (const int *Q : Quad) Png.Palette.push_back(png_color{(png_byte)Q[0], (png_byte)Q[1], (png_byte)Q[2]});
    Png.PaletteAlpha = Alpha;
    return Png;
}

// Gray is given on the file's own sample scale: 50 at 8 bits, but 50 * 256 + 255 at 16 bits,
// because PackRow puts 0xFF in the low byte and the key has to equal the whole sample.
CTestPng WithTransparentGray(CTestPng Png, int Gray) {
    Png.HasTransparentColor = true;
    Png.TransparentColor.gray = (png_uint_16)Gray;
    return Png;
}

// The RGB counterpart: a pixel is transparent only if all three samples equal the key.
CTestPng WithTransparentRgb(CTestPng Png, int Red, int Green, int Blue) {
    Png.HasTransparentColor = true;
    Png.TransparentColor.red = (png_uint_16)Red;
    Png.TransparentColor.green = (png_uint_16)Green;
    Png.TransparentColor.blue = (png_uint_16)Blue;
    return Png;
}

// 3 x 2 one-bit pictures: top row 1 0 1, bottom row 0 1 1 (the padding bits of
// each row byte stay 0).
const std::vector<Samples> OneBitRows = {{1, 0, 1}, {0, 1, 1}};

// Index 0 is the colour of Quad[0] and index 1 that of Quad[3], so the top row 1 0 1 reads
// Quad[3], Quad[0], Quad[3].
CTestPng OneBitPalettePng() {
    CTestPng Png = PackedPng(PNG_COLOR_TYPE_PALETTE, 1, 3, OneBitRows);
    Png.Palette = {png_color{10, 20, 30}, png_color{130, 140, 150}};
    return Png;
}

// Expected buffers, bottom row first: Quad[2] Quad[3] Quad[0] Quad[1].
const Bytes Bgra = {110, 100, 90, 120, 150, 140, 130, 160, 30, 20, 10, 40, 70, 60, 50, 80};
// The same pixels with red first, for decodes with BlueFirst off. Mixing up the two orders shows
// at once because no pixel has equal red and blue.
const Bytes Rgba = {90, 100, 110, 120, 130, 140, 150, 160, 10, 20, 30, 40, 50, 60, 70, 80};
const Bytes Bgr = {110, 100, 90, 150, 140, 130, 30, 20, 10, 70, 60, 50};
const Bytes Rgb = {90, 100, 110, 130, 140, 150, 10, 20, 30, 50, 60, 70};
// A file without alpha decoded to four channels gets 0 in the fourth byte, not 255.
const Bytes Bgr0 = {110, 100, 90, 0, 150, 140, 130, 0, 30, 20, 10, 0, 70, 60, 50, 0};
const Bytes Rgb0 = {90, 100, 110, 0, 130, 140, 150, 0, 10, 20, 30, 0, 50, 60, 70, 0};
// 0.299 R + 0.587 G + 0.114 B; libpng's fixed-point rounding may differ by one.
const Bytes Weighted = {98, 138, 18, 58};
// Gray pictures store the R of each Quad entry, so these are 90, 130, 10 and 50 with no weighing
// involved.
const Bytes Gray = {90, 130, 10, 50};
const Bytes Gray3 = {90, 90, 90, 130, 130, 130, 10, 10, 10, 50, 50, 50};
const Bytes Gray0 = {90, 90, 90, 0, 130, 130, 130, 0, 10, 10, 10, 0, 50, 50, 50, 0};
// Real alpha from the file is passed through, in contrast to the filler 0 in Gray0.
const Bytes GrayA = {90, 90, 90, 120, 130, 130, 130, 160, 10, 10, 10, 40, 50, 50, 50, 80};
// Quad[1] is the transparent colour; every other pixel is opaque.
const Bytes GrayKeyed = {90, 90, 90, 255, 130, 130, 130, 255, 10, 10, 10, 255, 50, 50, 50, 0};
// Once a transparent colour is present the fourth byte is true alpha, so opaque pixels carry 255
// where Bgr0 has 0.
const Bytes BgrKeyed = {110, 100, 90, 255, 150, 140, 130, 255, 30, 20, 10, 255, 70, 60, 50, 0};
// A palette alpha table shorter than the palette: the entries past it are opaque.
const Bytes PaletteShortAlpha = {40, 80};
// Entries 0 and 1 take 40 and 80 from the table; entries 2 and 3 lie past its end and get 255.
// They come first here because they form the bottom row.
const Bytes BgraShortAlpha = {110, 100, 90, 255, 150, 140, 130, 255, 30, 20, 10, 40, 70, 60, 50, 80};

// One picture and the exact bytes it must decode to. Make is a plain function pointer, so the
// lambdas in the table cannot capture anything and the picture is built only when its test runs.
// Tolerance is the allowed difference per byte: 0 for copied samples, 1 where colour is weighed
// into gray.
struct CDecodeCase {
    const char *Name;
    CTestPng (*Make)();
    int Channels;
    bool BlueFirst;
    Bytes Expected;
    int Tolerance;
};
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CDecodeCase &Case, std::ostream *Out) { *Out << Case.Name; }

class DecodePixelsTest : public testing::TestWithParam<CDecodeCase> {};

// Writes the picture, decodes it and compares byte by byte. The expected buffer has no row
// padding, so the size check alone would expose a decoder that aligns its rows.
TEST_P(DecodePixelsTest, DeliversPackedRowsBottomRowFirst) {
    const CDecodeCase &Case = GetParam();
    CTempDir Dir;
    const CTestPng Png = Case.Make();
    ASSERT_TRUE(WriteTestPng(Dir / "picture.png", Png));
    const CDecoded Got = Decode(Dir / "picture.png", Case.Channels, Case.BlueFirst);
    ASSERT_TRUE(Got.Ok);
    EXPECT_EQ(Got.Width, (uint32_t)Png.Width);
    EXPECT_EQ(Got.Height, (uint32_t)Png.Height);
    // This has to stop the test on a mismatch, because the loop below indexes both buffers by the
    // expected size.
    ASSERT_EQ(Got.Pixels.size(), Case.Expected.size());
    for (size_t I = 0; I < Case.Expected.size(); ++I)
        EXPECT_NEAR(Got.Pixels[I], Case.Expected[I], Case.Tolerance) << "byte " << I;
}

// The cases pair source layouts with the three channel counts. Samples below 8 bits are stretched
// to the full range: 2-bit ones by 85, so the bottom row {2, 3} gives 170, 255, and 4-bit ones by
// 17, so {12, 15} gives 204, 255. The 16-bit cases expect the plain high byte, although the low
// byte is 0xFF. A transparent colour or palette alpha changes the result only for four channels;
// with one or three it is dropped.
INSTANTIATE_TEST_SUITE_P(
    PngReader, DecodePixelsTest,
    testing::Values(
        CDecodeCase{"Rgba8To4", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 8); }, 4, true, Bgra, 0},
        CDecodeCase{"Rgba8To4RedFirst", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 8); }, 4, false, Rgba, 0},
        CDecodeCase{"Rgba8To3DropsAlpha", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 8); }, 3, true, Bgr, 0},
        CDecodeCase{"Rgba8To1Weighted", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 8); }, 1, true, Weighted, 1},
        CDecodeCase{"Rgb8To4AddsFillerZero", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 8); }, 4, true, Bgr0, 0},
        CDecodeCase{"Rgb8To4RedFirst", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 8); }, 4, false, Rgb0, 0},
        CDecodeCase{"Rgb8To3", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 8); }, 3, true, Bgr, 0},
        CDecodeCase{"Rgb8To3RedFirst", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 8); }, 3, false, Rgb, 0},
        CDecodeCase{"Rgb8To1Weighted", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 8); }, 1, true, Weighted, 1},
        CDecodeCase{"PrimariesTo1Weighted",
                    [] { return PackedPng(PNG_COLOR_TYPE_RGB, 8, 3, {{255, 0, 0, 0, 255, 0, 0, 0, 255}}); }, 1,
                    true, Bytes{76, 150, 29}, 1},
        CDecodeCase{"Gray8To1", [] { return QuadPng(PNG_COLOR_TYPE_GRAY, 8); }, 1, true, Gray, 0},
        CDecodeCase{"Gray8To3", [] { return QuadPng(PNG_COLOR_TYPE_GRAY, 8); }, 3, true, Gray3, 0},
        CDecodeCase{"Gray8To4AddsFillerZero", [] { return QuadPng(PNG_COLOR_TYPE_GRAY, 8); }, 4, true, Gray0, 0},
        CDecodeCase{"GrayAlpha8To1DropsAlpha", [] { return QuadPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8); }, 1, true,
                    Gray, 0},
        CDecodeCase{"GrayAlpha8To3DropsAlpha", [] { return QuadPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8); }, 3, true,
                    Gray3, 0},
        CDecodeCase{"GrayAlpha8To4", [] { return QuadPng(PNG_COLOR_TYPE_GRAY_ALPHA, 8); }, 4, true, GrayA, 0},
        CDecodeCase{"Palette8To1Weighted", [] { return QuadPalettePng(8, {}); }, 1, true, Weighted, 1},
        CDecodeCase{"Palette8To3", [] { return QuadPalettePng(8, {}); }, 3, true, Bgr, 0},
        CDecodeCase{"Palette8To3RedFirst", [] { return QuadPalettePng(8, {}); }, 3, false, Rgb, 0},
        CDecodeCase{"Palette8To4AddsFillerZero", [] { return QuadPalettePng(8, {}); }, 4, true, Bgr0, 0},
        CDecodeCase{"Palette4To4", [] { return QuadPalettePng(4, {}); }, 4, true, Bgr0, 0},
        CDecodeCase{"Palette2To3", [] { return QuadPalettePng(2, {}); }, 3, true, Bgr, 0},
        CDecodeCase{"Palette1To3", OneBitPalettePng, 3, true,
                    Bytes{30, 20, 10, 150, 140, 130, 150, 140, 130, 150, 140, 130, 30, 20, 10, 150, 140, 130}, 0},
        CDecodeCase{"PaletteAlpha8To1", [] { return QuadPalettePng(8, PaletteShortAlpha); }, 1, true, Weighted,
                    1},
        CDecodeCase{"PaletteAlpha8To3DropsAlpha", [] { return QuadPalettePng(8, PaletteShortAlpha); }, 3, true,
                    Bgr, 0},
        CDecodeCase{"PaletteAlpha8To4", [] { return QuadPalettePng(8, PaletteShortAlpha); }, 4, true,
                    BgraShortAlpha, 0},
        CDecodeCase{"PaletteAlpha4To4", [] { return QuadPalettePng(4, PaletteShortAlpha); }, 4, true,
                    BgraShortAlpha, 0},
        CDecodeCase{"GrayKeyed8To1", [] { return WithTransparentGray(QuadPng(PNG_COLOR_TYPE_GRAY, 8), 50); }, 1,
                    true, Gray, 0},
        CDecodeCase{"GrayKeyed8To3", [] { return WithTransparentGray(QuadPng(PNG_COLOR_TYPE_GRAY, 8), 50); }, 3,
                    true, Gray3, 0},
        CDecodeCase{"GrayKeyed8To4", [] { return WithTransparentGray(QuadPng(PNG_COLOR_TYPE_GRAY, 8), 50); }, 4,
                    true, GrayKeyed, 0},
        CDecodeCase{"RgbKeyed8To1",
                    [] { return WithTransparentRgb(QuadPng(PNG_COLOR_TYPE_RGB, 8), 50, 60, 70); }, 1, true,
                    Weighted, 1},
        CDecodeCase{"RgbKeyed8To3",
                    [] { return WithTransparentRgb(QuadPng(PNG_COLOR_TYPE_RGB, 8), 50, 60, 70); }, 3, true, Bgr,
                    0},
        CDecodeCase{"RgbKeyed8To4",
                    [] { return WithTransparentRgb(QuadPng(PNG_COLOR_TYPE_RGB, 8), 50, 60, 70); }, 4, true,
                    BgrKeyed, 0},
        CDecodeCase{"Rgba16To4Strips", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 16); }, 4, true, Bgra, 0},
        CDecodeCase{"Rgba16To3", [] { return QuadPng(PNG_COLOR_TYPE_RGBA, 16); }, 3, true, Bgr, 0},
        CDecodeCase{"Rgb16To4", [] { return QuadPng(PNG_COLOR_TYPE_RGB, 16); }, 4, true, Bgr0, 0},
        CDecodeCase{"Gray16To1", [] { return QuadPng(PNG_COLOR_TYPE_GRAY, 16); }, 1, true, Gray, 0},
        CDecodeCase{"Gray16To3", [] { return QuadPng(PNG_COLOR_TYPE_GRAY, 16); }, 3, true, Gray3, 0},
        CDecodeCase{"GrayAlpha16To4", [] { return QuadPng(PNG_COLOR_TYPE_GRAY_ALPHA, 16); }, 4, true, GrayA, 0},
        CDecodeCase{"GrayKeyed16To4",
                    [] { return WithTransparentGray(QuadPng(PNG_COLOR_TYPE_GRAY, 16), 50 * 256 + 255); }, 4, true,
                    GrayKeyed, 0},
        CDecodeCase{"Gray1To1Expands", [] { return PackedPng(PNG_COLOR_TYPE_GRAY, 1, 3, OneBitRows); }, 1, true,
                    Bytes{0, 255, 255, 255, 0, 255}, 0},
        CDecodeCase{"Gray1To3", [] { return PackedPng(PNG_COLOR_TYPE_GRAY, 1, 3, OneBitRows); }, 3, true,
                    Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255}, 0},
        CDecodeCase{"GrayKeyed1To4",
                    [] { return WithTransparentGray(PackedPng(PNG_COLOR_TYPE_GRAY, 1, 3, OneBitRows), 0); }, 4,
                    true,
                    Bytes{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255,
                          255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255},
                    0},
        CDecodeCase{"Gray2To1", [] { return PackedPng(PNG_COLOR_TYPE_GRAY, 2, 2, {{0, 1}, {2, 3}}); }, 1, true,
                    Bytes{170, 255, 0, 85}, 0},
        CDecodeCase{"Gray4To1", [] { return PackedPng(PNG_COLOR_TYPE_GRAY, 4, 2, {{1, 7}, {12, 15}}); }, 1, true,
                    Bytes{204, 255, 17, 119}, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The small pictures could hide a stride or offset mistake. Here both sides are odd and differ, so
// swapped dimensions or a padded row would move pixels.
TEST(PngReader, LargerPictureKeepsEveryPixelInPlace) {
    CTempDir Dir;
    const int Width = 37, Height = 23;
    const Bytes Pattern = PatternRgba(Width, Height, 1);
    ASSERT_TRUE(WriteRgbaPng(Dir / "pattern.png", Width, Height, Pattern));
    const CDecoded Got = Decode(Dir / "pattern.png", 4);
    ASSERT_TRUE(Got.Ok);
    ASSERT_EQ(Got.Width, (uint32_t)Width);
    ASSERT_EQ(Got.Height, (uint32_t)Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            // Source row Y lands in row Height - 1 - Y of the output: row 0 goes to row 22, which
            // starts at byte 22 * 37 * 4 = 3256. Within a pixel red and blue change places, and
            // alpha stays last.
            const unsigned char *From = &Pattern[((size_t)Y * Width + X) * 4];
            const unsigned char *To = &Got.Pixels[((size_t)(Height - 1 - Y) * Width + X) * 4];
            ASSERT_EQ(Bytes(To, To + 4), (Bytes{From[2], From[1], From[0], From[3]})) << X << ", " << Y;
        }
}

// Adam7 twins: the same file bytes written once plain and once interlaced, at an
// odd size so the last pass blocks are partial.
struct CFormat {
    const char *Name;
    int ColorType, BitDepth;
};
// GoogleTest finds this overload by argument type and uses it in place of a raw byte dump.
void PrintTo(const CFormat &Case, std::ostream *Out) { *Out << Case.Name; }

// Random sample bytes at 13 x 11 in the given format. Two calls that differ only in Interlaced
// return the same rows, which is what makes the twins comparable.
CTestPng ScrambledPng(const CFormat &Format, bool Interlaced) {
    CTestPng Png;
    Png.Width = 13;
    Png.Height = 11;
    Png.ColorType = Format.ColorType;
    Png.BitDepth = Format.BitDepth;
    Png.Interlaced = Interlaced;
    // Seeding from the format restarts the sequence on every call. Without it the second twin
    // would carry on where the first stopped and hold other pixels. RGBA at 8 bits, for example,
    // seeds with 6 * 100 + 8 = 608.
    srand(Format.ColorType * 100 + Format.BitDepth);
    // RowBytes takes no arguments, so the size and format fields it works from must be filled in
    // before this point.
    Png.Rows.resize((size_t)Png.RowBytes() * Png.Height);
    // Whole bytes are random, padding included: at 1 bit, 13 pixels leave 3 spare bits in the
    // second byte of each row.
    for (unsigned char &Byte : Png.Rows) Byte = (unsigned char)(rand() >> 7);
    if (Format.ColorType == PNG_COLOR_TYPE_PALETTE) // a full palette makes every index valid
        for (int I = 0; I < 1 << Format.BitDepth; ++I)
            Png.Palette.push_back(png_color{(png_byte)I, (png_byte)(255 - I), (png_byte)(I * 7)});
    return Png;
}

class InterlaceTest : public testing::TestWithParam<CFormat> {};

// Needs no table of expected bytes: the plain decode is the reference, and the picture tests above
// vouch for that one separately. The size is checked as well, since a decoder that mistook one
// pass for the picture would report fewer pixels.
TEST_P(InterlaceTest, DecodesLikeItsPlainTwin) {
    CTempDir Dir;
    ASSERT_TRUE(WriteTestPng(Dir / "plain.png", ScrambledPng(GetParam(), false)));
    ASSERT_TRUE(WriteTestPng(Dir / "adam7.png", ScrambledPng(GetParam(), true)));
    for (int Channels : ChannelCounts) {
        const CDecoded Plain = Decode(Dir / "plain.png", Channels);
        const CDecoded Adam7 = Decode(Dir / "adam7.png", Channels);
        // Two refusals would give two empty buffers that compare equal, so both must have
        // succeeded before the pixels are compared.
        ASSERT_TRUE(Plain.Ok && Adam7.Ok) << Channels;
        EXPECT_EQ(Adam7.Width, 13u);
        EXPECT_EQ(Adam7.Height, 11u);
        EXPECT_EQ(Adam7.Pixels, Plain.Pixels) << Channels << " channels";
    }
}

// Covers the 15 combinations of colour type and bit depth that PNG allows.
INSTANTIATE_TEST_SUITE_P(PngReader, InterlaceTest,
                         testing::Values(CFormat{"Gray1", PNG_COLOR_TYPE_GRAY, 1},
                                         CFormat{"Gray2", PNG_COLOR_TYPE_GRAY, 2},
                                         CFormat{"Gray4", PNG_COLOR_TYPE_GRAY, 4},
                                         CFormat{"Gray8", PNG_COLOR_TYPE_GRAY, 8},
                                         CFormat{"Gray16", PNG_COLOR_TYPE_GRAY, 16},
                                         CFormat{"Rgb8", PNG_COLOR_TYPE_RGB, 8},
                                         CFormat{"Rgb16", PNG_COLOR_TYPE_RGB, 16},
                                         CFormat{"Palette1", PNG_COLOR_TYPE_PALETTE, 1},
                                         CFormat{"Palette2", PNG_COLOR_TYPE_PALETTE, 2},
                                         CFormat{"Palette4", PNG_COLOR_TYPE_PALETTE, 4},
                                         CFormat{"Palette8", PNG_COLOR_TYPE_PALETTE, 8},
                                         CFormat{"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                                         CFormat{"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
                                         CFormat{"Rgba8", PNG_COLOR_TYPE_RGBA, 8},
                                         CFormat{"Rgba16", PNG_COLOR_TYPE_RGBA, 16}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Class is the channel number the probe reports: 1 gray, 2 gray with alpha, 3 RGB, 4 RGBA and 0
// for a palette. Bit depth has no influence on it.
struct CProbeCase {
    const char *Name;
    int ColorType, BitDepth, Class;
};
void PrintTo(const CProbeCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ProbeTest : public testing::TestWithParam<CProbeCase> {};

TEST_P(ProbeTest, ReadsSizeAndChannelClass) {
    CTempDir Dir;
    CTestPng Png = ScrambledPng(CFormat{"", GetParam().ColorType, GetParam().BitDepth}, false);
    ASSERT_TRUE(WriteTestPng(Dir / "picture.png", Png));
    // Channels starts at -1 because 0 is a real answer, the one for palettes; starting at 0 would
    // let a probe that writes nothing pass.
    int32_t Width = 0, Channels = -1;
    uint32_t Height = 0;
    ASSERT_TRUE(ProbePngHeader((Dir / "picture.png").c_str(), &Width, &Height, &Channels));
    EXPECT_EQ(Width, 13);
    EXPECT_EQ(Height, 11u);
    EXPECT_EQ(Channels, GetParam().Class);
}

// Each direct colour class appears at more than one depth or beside a close relative, to show that
// the class follows the colour type alone.
INSTANTIATE_TEST_SUITE_P(PngReader, ProbeTest,
                         testing::Values(CProbeCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, 3},
                                         CProbeCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, 3},
                                         CProbeCase{"Rgba8", PNG_COLOR_TYPE_RGBA, 8, 4},
                                         CProbeCase{"Rgba16", PNG_COLOR_TYPE_RGBA, 16, 4},
                                         CProbeCase{"Gray1", PNG_COLOR_TYPE_GRAY, 1, 1},
                                         CProbeCase{"Gray16", PNG_COLOR_TYPE_GRAY, 16, 1},
                                         CProbeCase{"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
                                         CProbeCase{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, 0},
                                         CProbeCase{"Palette1", PNG_COLOR_TYPE_PALETTE, 1, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Each output pointer of the probe is optional. The test passes none of them, then only the size,
// and expects success both times.
TEST(PngReader, ProbeSkipsNullOutputs) {
    CTempDir Dir;
    ASSERT_TRUE(WriteRgbPng(Dir / "rgb.png", 5, 3, Bytes(5 * 3 * 3, 9)));
    const std::string Path = Dir / "rgb.png";
    EXPECT_TRUE(ProbePngHeader(Path.c_str(), nullptr, nullptr, nullptr));
    int32_t Width = 0;
    uint32_t Height = 0;
    EXPECT_TRUE(ProbePngHeader(Path.c_str(), &Width, &Height, nullptr));
    EXPECT_EQ(Width, 5);
    EXPECT_EQ(Height, 3u);
}

TEST(PngReader, RefusesChannelCountsOtherThanOneThreeFour) {
    CTempDir Dir;
    ASSERT_TRUE(WriteRgbaPng(Dir / "rgba.png", 3, 2, PatternRgba(3, 2, 0)));
    // The 2 matters most here: the probe reports it for gray with alpha, yet it cannot be
    // requested from a decode.
    for (int Channels : {-1, 0, 2, 5, 8}) EXPECT_TRUE(Refused(Dir / "rgba.png", Channels)) << Channels;
}

// Chunk surgery on a written file: offset of the first chunk of a type, and the
// CRC recomputed after its data were changed, so only the damage itself is wrong.
size_t FindChunk(const Bytes &File, const char *Type) {
    // Chunks follow the 8-byte signature, each with 4 bytes of length, 4 of type, the data and 4
    // of CRC, hence the 12. The returned offset is that of the length field, so the type is at +4
    // and the data at +8. The header chunk starts at 8 and holds 13 bytes, which puts the next one
    // at 8 + 12 + 13 = 33.
    for (size_t At = 8; At + 12 <= File.size();) {
        // PNG stores numbers with the highest byte first, whatever the machine's own order.
        const size_t Length = (size_t)File[At] << 24 | File[At + 1] << 16 | File[At + 2] << 8 | File[At + 3];
        if (memcmp(&File[At + 4], Type, 4) == 0) return At;
        At += 12 + Length;
    }
    ADD_FAILURE() << "no " << Type << " chunk";
    // The signature occupies offset 0, so this value can never be a real chunk; the failure
    // recorded above already fails the test.
    return 0;
}

// Chunk is the offset of the length field, as FindChunk returns it. The CRC runs over type and
// data but not over the length, so 4 + Length bytes from the type on, and is stored highest byte
// first behind the data. The length must be right before the call, since it decides both the range
// and the place written.
void FixCrc(Bytes &File, size_t Chunk) {
    const size_t Length = (size_t)File[Chunk] << 24 | File[Chunk + 1] << 16 | File[Chunk + 2] << 8 | File[Chunk + 3];
    const uLong Crc = crc32(0, &File[Chunk + 4], (uInt)(4 + Length));
    for (int I = 0; I < 4; ++I) File[Chunk + 8 + Length + I] = (unsigned char)(Crc >> (24 - 8 * I));
}

// Damage edits the bytes of a good file in place. Truncated marks the cuts that must be reported
// as an early end; a file cut within or right after the signature does not count as one.
struct CDamageCase {
    const char *Name;
    void (*Damage)(Bytes &File);
    bool HeaderIntact; // the probe reads no further than the image data
    bool Truncated;
};
void PrintTo(const CDamageCase &Case, std::ostream *Out) { *Out << Case.Name; }

class DamagedFileTest : public testing::TestWithParam<CDamageCase> {};

// For each channel count the decode must fail, leave its outputs alone and name the file. The
// probe is then tried on the same bytes and must succeed exactly when the damage lies beyond what
// it reads.
TEST_P(DamagedFileTest, IsRefusedWithOutputsUntouched) {
    CTempDir Dir;
    ASSERT_TRUE(WriteRgbaPng(Dir / "good.png", 16, 16, PatternRgba(16, 16, 2)));
    Bytes File = ReadWholeFile(Dir / "good.png");
    GetParam().Damage(File);
    ASSERT_TRUE(WriteWholeFile(Dir / "bad.png", File));
    for (int Channels : ChannelCounts) {
        EXPECT_TRUE(Refused(Dir / "bad.png", Channels));
        // Read right after the refusal, while the record still belongs to this decode.
        const std::string Reason = FailureReason();
        EXPECT_STREQ(FailureSubject(), (Dir / "bad.png").c_str());
        // A short read is reported as what it is, not left to libpng to trip
        // over whatever its buffer held before.
        if (GetParam().Truncated) {
            EXPECT_NE(Reason.find("file ends early"), std::string::npos) << Reason;
        }
    }

    // Start values that no successful probe of this 16 x 16 file could return, so any write shows.
    int32_t Width = -5, Channels = -5;
    uint32_t Height = 5;
    EXPECT_EQ(ProbePngHeader((Dir / "bad.png").c_str(), &Width, &Height, &Channels), GetParam().HeaderIntact);
    if (!GetParam().HeaderIntact) {
        EXPECT_TRUE(Width == -5 && Height == 5 && Channels == -5);
    }
}

// The cuts are counted from the file layout. 20 bytes keep the signature, the header's length and
// type, and 4 of its 13 data bytes; 8 + 25 keep the whole header chunk and nothing after it. The
// end chunk has no data, so removing 12 bytes removes just that. In BadImageDataCrc a data byte is
// flipped and the CRC left stale, while the two cases after it mend the CRC so that the damage
// gets as far as the decompressor.
INSTANTIATE_TEST_SUITE_P(
    PngReader, DamagedFileTest,
    testing::Values(
        CDamageCase{"Empty", [](Bytes &File) { File.clear(); }, false, false},
        CDamageCase{"Text", [](Bytes &File) { File.assign({'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '\n'}); },
                    false, false},
        CDamageCase{"SignatureOnly", [](Bytes &File) { File.resize(8); }, false, false},
        CDamageCase{"ShortSignature", [](Bytes &File) { File.resize(7); }, false, false},
        CDamageCase{"WrongSignature", [](Bytes &File) { File[1] = 'Q'; }, false, false},
        CDamageCase{"CutInHeader", [](Bytes &File) { File.resize(20); }, false, true},
        CDamageCase{"CutAfterHeader", [](Bytes &File) { File.resize(8 + 25); }, false, true},
        CDamageCase{"CutInImageData",
                    [](Bytes &File) { File.resize(FindChunk(File, "IDAT") + 8 + 40); }, true, true},
        CDamageCase{"CutBeforeEndChunk", [](Bytes &File) { File.resize(File.size() - 12); }, true, true},
        CDamageCase{"CutInLastCrc", [](Bytes &File) { File.resize(File.size() - 1); }, true, true},
        CDamageCase{"BadImageDataCrc", [](Bytes &File) { File[FindChunk(File, "IDAT") + 20] ^= 0x55; }, true, false},
        CDamageCase{"BadZlibHeader",
                    [](Bytes &File) {
                        const size_t Idat = FindChunk(File, "IDAT");
                        // Chunk data start 8 bytes in, so this is the first byte of the zlib
                        // header. Its low four bits name the compression method, which must be 8;
                        // zero is refused.
                        File[Idat + 8] = 0x00;
                        // Without a matching CRC the checksum error would be met instead of the
                        // bad zlib header.
                        FixCrc(File, Idat);
                    },
                    true, false},
        CDamageCase{"InvalidDeflateBlock",
                    [](Bytes &File) {
                        const size_t Idat = FindChunk(File, "IDAT");
                        // The two zlib header bytes sit at +8 and +9, so +10 is the first deflate
                        // byte. In 0x07 the lowest bit marks the final block and the next two give
                        // the type: 7 >> 1 = 3.
                        File[Idat + 10] = 0x07; // final block of the reserved type 3
                        FixCrc(File, Idat);
                    },
                    true, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A chunk of Type holding Data, inserted right after the header chunk.
void InsertChunkAfterHeader(Bytes &File, const char *Type, const std::string &Data) {
    // The length counts the data alone, without type or CRC, and goes in highest byte first.
    Bytes Chunk = {(unsigned char)(Data.size() >> 24), (unsigned char)(Data.size() >> 16),
                   (unsigned char)(Data.size() >> 8), (unsigned char)Data.size()};
    Chunk.insert(Chunk.end(), Type, Type + 4);
    Chunk.insert(Chunk.end(), Data.begin(), Data.end());
    // Leaves room for the CRC, which FixCrc fills in once the chunk is in place.
    Chunk.resize(Chunk.size() + 4);
    // Steps over the whole header chunk: 12 bytes of framing and 13 of data, so the new chunk
    // starts at 8 + 25 = 33. Other chunks may sit anywhere between header and image data, but the
    // header must stay first.
    const size_t At = FindChunk(File, "IHDR") + 12 + 13;
    File.insert(File.begin() + At, Chunk.begin(), Chunk.end());
    FixCrc(File, At);
}

// Text and profile chunks are skipped unread: however damaged their contents,
// the pixels come out as without them and libpng has nothing to complain about.
// (A damaged zTXt that claims gigabytes once had libpng allocate them.)
TEST(PngReader, SkipsTextAndProfileChunksUnread) {
    CTempDir Dir;
    ASSERT_TRUE(WriteRgbaPng(Dir / "plain.png", 5, 3, PatternRgba(5, 3, 1)));
    Bytes File = ReadWholeFile(Dir / "plain.png");
    // The length is given because the text holds zero bytes; without it the string would end after
    // "key". The first zero closes the keyword, and in zTXt and iCCP the second names the
    // compression method, so what follows would be taken for a zlib stream. The 23 bytes include
    // the literal's own closing zero.
    const std::string Garbage("key\0\0not a zlib stream", 23);
    // Each insertion goes directly behind the header, so the chunks end up in the file in reverse
    // order, iCCP first.
    for (const char *Type : {"tEXt", "zTXt", "iTXt", "iCCP"}) InsertChunkAfterHeader(File, Type, Garbage);
    ASSERT_TRUE(WriteWholeFile(Dir / "text.png", File));
    for (int Channels : ChannelCounts) {
        unsigned char *Plain = nullptr, *Text = nullptr;
        uint32_t Width, Height;
        ASSERT_TRUE(LoadPngImage((Dir / "plain.png").c_str(), &Plain, &Width, &Height, Channels, true));
        // libpng prints warnings to stderr by default, so an empty capture shows that it never
        // looked at the garbage. The capture is closed before anything can leave the test early;
        // otherwise stderr would stay redirected for later tests.
        testing::internal::CaptureStderr();
        const bool Decoded = LoadPngImage((Dir / "text.png").c_str(), &Text, &Width, &Height, Channels, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(Decoded);
        // Both buffers hold 5 x 3 pixels, so the comparison covers every byte of the picture.
        EXPECT_EQ(Bytes(Text, Text + 5 * 3 * Channels), Bytes(Plain, Plain + 5 * 3 * Channels));
        delete[] Plain;
        delete[] Text;
    }
}

// With nothing to read, both entry points must refuse, and the probe must cope with null outputs
// on this path as well.
TEST(PngReader, RefusesMissingFile) {
    CTempDir Dir;
    EXPECT_TRUE(Refused(Dir / "missing.png", 4));
    EXPECT_FALSE(ProbePngHeader((Dir / "missing.png").c_str(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(Refused(Dir.Path(), 4)); // a directory opens but reads nothing
}

// Every refusal says why, for the probe and the decode alike, and a pipe is
// refused at once rather than waited on.
struct CReasonCase {
    const char *Name;
    // Puts whatever the case needs at Path, which lies in a fresh folder. Doing nothing leaves the
    // file missing.
    void (*Arrange)(const std::string &Path);
    const char *Reason; // the start of the recorded reason
};
void PrintTo(const CReasonCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ReasonTest : public testing::TestWithParam<CReasonCase> {};

// Runs the probe and the decode on the same path and expects the same subject and the same start
// of the reason from both.
TEST_P(ReasonTest, NamesTheFileAndTheReason) {
    CTempDir Dir;
    const std::string Path = Dir / "frame.png";
    GetParam().Arrange(Path);
    for (bool Probe : {true, false}) {
        // Wipes the record first, so the decode cannot pass on a reason that the probe left
        // behind.
        ClearFailure();
        EXPECT_TRUE(Probe ? !ProbePngHeader(Path.c_str(), nullptr, nullptr, nullptr) : Refused(Path, 4));
        EXPECT_EQ(FailureSubject(), Path);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The rest of the message is left open, as in the damaged header case, where
        // further detail follows the colon.
        EXPECT_EQ(std::string(FailureReason()).rfind(GetParam().Reason, 0), 0u)
            << (Probe ? "probe: " : "decode: ") << FailureReason();
    }
}

// The first two reasons end in the system's own error text. Opening a pipe for reading normally
// blocks until a writer appears, so PipeWithoutWriter would hang, not just fail, if the file type
// were not checked.
INSTANTIATE_TEST_SUITE_P(
    PngReader, ReasonTest,
    testing::Values(CReasonCase{"Missing", [](const std::string &) {}, "could not open it: No such file or directory"},
                    CReasonCase{"Folder", [](const std::string &Path) { ASSERT_EQ(mkdir(Path.c_str(), 0755), 0); },
                                "could not open it: Is a directory"},
                    CReasonCase{"PipeWithoutWriter",
                                [](const std::string &Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0644), 0); },
                                "could not open it: not a regular file"},
                    CReasonCase{"Text",
                                [](const std::string &Path) { ASSERT_TRUE(WriteWholeFile(Path, "not a png", 9)); },
                                "not a PNG file"},
                    CReasonCase{"CutInHeader",
                                [](const std::string &Path) {
                                    ASSERT_TRUE(WriteRgbaPng(Path, 4, 4, PatternRgba(4, 4, 0)));
                                    // Keeps 4 of the 13 header bytes, so even the probe, which
                                    // needs the header alone, runs out of data.
                                    ASSERT_EQ(truncate(Path.c_str(), 20), 0);
                                },
                                "truncated PNG file: the file ends early"},
                    CReasonCase{"DamagedHeader",
                                [](const std::string &Path) {
                                    ASSERT_TRUE(WriteRgbaPng(Path, 4, 4, PatternRgba(4, 4, 0)));
                                    Bytes File = ReadWholeFile(Path);
                                    // Offset 16 is the first byte of the width: 8 for the
                                    // signature, 4 for the length, 4 for the type. 0x80 there sets
                                    // the width's top bit, and PNG limits sizes to 2^31 - 1.
                                    File[16] = 0x80; // a width beyond 31 bits, its CRC fixed
                                    // The header chunk always starts at 8, right behind the
                                    // signature, so no search is needed.
                                    FixCrc(File, 8);
                                    ASSERT_TRUE(WriteWholeFile(Path, File));
                                },
                                "damaged PNG file: "}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A file of only a header and an empty image data chunk: enough for the size
// checks, which must refuse before a byte of image data is read.
bool WriteHeaderOnlyPng(const std::string &Path, uint32_t Width, uint32_t Height, int ColorType) {
    // The fixed 8-byte PNG signature; chunks are appended after it.
    Bytes File = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends one complete chunk: length, type, data, then four bytes of space that FixCrc fills.
    // The start is noted before anything is added, because FixCrc needs the offset of the length
    // field.
    auto Chunk = [&File](const char *Type, const Bytes &Data) {
        const size_t At = File.size();
        for (int I = 0; I < 4; ++I) File.push_back((unsigned char)(Data.size() >> (24 - 8 * I)));
        File.insert(File.end(), Type, Type + 4);
        File.insert(File.end(), Data.begin(), Data.end());
        File.resize(File.size() + 4);
        FixCrc(File, At);
    };
    Bytes Header;
    for (uint32_t Value : {Width, Height})
        for (int I = 0; I < 4; ++I) Header.push_back((unsigned char)(Value >> (24 - 8 * I)));
    // Bit depth 8 and the colour type, then the standard zeros for compression and filter method,
    // and no interlacing. With the two sizes this makes the 13 bytes a header must have.
    Header.insert(Header.end(), {8, (unsigned char)ColorType, 0, 0, 0});
    Chunk("IHDR", Header);
    // Present but empty: the header reading finds its image data chunk, yet there is nothing to
    // decompress.
    Chunk("IDAT", {});
    Chunk("IEND", {});
    return WriteWholeFile(Path, File);
}

// Bytes this process has read through read() so far, as the kernel counts them.
long long BytesRead() {
    std::ifstream Io("/proc/self/io");
    std::string Word;
    long long Count = -1;
    while (Io >> Word)
        if (Word == "rchar:" && Io >> Count) break;
    return Count;
}

// A target of its own for the decode, as the sheet's draw places a frame.
class CBufferTarget : public CPngTarget {
public:
    CPixelView Place(uint32_t Width, uint32_t Height) override {
        return PlaceInBuffer(Pixels, Width, Height, 4, "frame");
    }
    CByteBuffer Pixels;
};

struct CPaddedCase {
    const char *Name;
    off_t Padding;     // zero bytes after the end chunk, a sparse tail where large
    long long MostRead; // of all the bytes the decode may read
};
void PrintTo(const CPaddedCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PaddedFileTest : public testing::TestWithParam<CPaddedCase> {};

// A small frame padded after its end chunk decodes to its pixels on the fast
// path's side of the choice, and a file far longer than its picture needs is
// read as far as libpng reads it, not whole: 2 GiB of padding cost neither 2 GiB
// of memory nor the time to read them.
TEST_P(PaddedFileTest, DecodesWithoutReadingThePadding) {
    const CPaddedCase &Case = GetParam();
    CTempDir Dir;
    const Bytes Rgba = PatternRgba(32, 32, 3);
    ASSERT_TRUE(WriteRgbaPng(Dir / "padded.png", 32, 32, Rgba));
    struct stat Status;
    ASSERT_EQ(stat((Dir / "padded.png").c_str(), &Status), 0);
    ASSERT_EQ(truncate((Dir / "padded.png").c_str(), Status.st_size + Case.Padding), 0);
    CBufferTarget Target;
    CPngScratch Scratch;
    const long long Before = BytesRead();
    ASSERT_GE(Before, 0) << "no /proc/self/io";
    ASSERT_TRUE(DecodePngFile((Dir / "padded.png").c_str(), CPngRequest{4, false, 0, true}, Target, Scratch))
        << FailureReason();
    EXPECT_LE(BytesRead() - Before, Case.MostRead);
    ASSERT_GE(Target.Pixels.Size(), Rgba.size());
    EXPECT_TRUE(std::equal(Rgba.begin(), Rgba.end(), Target.Pixels.Data()));
}

INSTANTIATE_TEST_SUITE_P(PngReader, PaddedFileTest,
                         testing::Values(CPaddedCase{"NoPadding", 0, 64 << 10},
                                         CPaddedCase{"PaddedWithinTheLimit", 200 << 10, 300 << 10},
                                         CPaddedCase{"PaddedTo2GiB", off_t(2) << 30, 1 << 20}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Grants share one budget: what one holds the others cannot take until it is
// given back, and a grant that already covers a size takes nothing more.
TEST(ScratchGrant, GrantsShareOneBudget) {
    const size_t Budget = 1000;
    CScratchGrant First, Second;
    EXPECT_TRUE(First.Cover(600, Budget));
    EXPECT_TRUE(First.Cover(500, Budget));
    EXPECT_FALSE(Second.Cover(600, Budget));
    EXPECT_TRUE(Second.Cover(400, Budget));
    EXPECT_FALSE(First.Cover(601, Budget));
    First.Release();
    EXPECT_TRUE(Second.Cover(1000, Budget));
    {
        CScratchGrant Third;
        EXPECT_FALSE(Third.Cover(1, Budget));
        Second.Release();
        EXPECT_TRUE(Third.Cover(Budget, Budget));
    } // given back as it ends
    EXPECT_TRUE(First.Cover(Budget, Budget));
}

// A frame too large for what the fast path's budget has left streams through
// libpng and gives the same pixels as one that takes the fast path.
TEST(PngReader, LargeFrameBeyondTheBudgetStreamsThroughLibpng) {
    CTempDir Dir;
    const Bytes Rgba = PatternRgba(700, 500, 5); // 1.4 MB decoded: a grant is needed
    ASSERT_TRUE(WriteRgbaPng(Dir / "large.png", 700, 500, Rgba));
    for (bool Exhausted : {false, true}) {
        CScratchGrant Others;
        if (Exhausted) {
            ASSERT_TRUE(Others.Cover(FastPathBudget, FastPathBudget));
        }
        CBufferTarget Target;
        CPngScratch Scratch;
        ASSERT_TRUE(DecodePngFile((Dir / "large.png").c_str(), CPngRequest{4, false, 0, true}, Target, Scratch))
            << FailureReason();
        // The fast path inflates the image data whole into the scratch; libpng streams it.
        EXPECT_EQ(Scratch.Fast.Inflated.Size() > 0, !Exhausted);
        ASSERT_GE(Target.Pixels.Size(), Rgba.size());
        EXPECT_TRUE(std::equal(Rgba.begin(), Rgba.end(), Target.Pixels.Data())) << Exhausted;
    }
}

// ReachesImageData is true for a size that passes the checks. Such a file is still refused, but
// later and for another reason.
struct CSizeCase {
    const char *Name;
    uint32_t Width, Height;
    int ColorType, Channels;
    bool ReachesImageData;
};
void PrintTo(const CSizeCase &Case, std::ostream *Out) { *Out << Case.Name; }

class SizeLimitTest : public testing::TestWithParam<CSizeCase> {};

// The file cannot decode at any size, so the refusal alone proves nothing. What counts is the
// reason: a size message means the check came first, anything else means the decode went on to the
// image data.
TEST_P(SizeLimitTest, RefusesBuffersBeyondInt32BeforeReadingImageData) {
    const CSizeCase &Case = GetParam();
    CTempDir Dir;
    ASSERT_TRUE(WriteHeaderOnlyPng(Dir / "huge.png", Case.Width, Case.Height, Case.ColorType));
    int32_t Width = 0;
    uint32_t Height = 0;
    // Shows that libpng itself accepts these dimensions, so the later refusal is the decoder's own
    // limit at work.
    ASSERT_TRUE(ProbePngHeader((Dir / "huge.png").c_str(), &Width, &Height, nullptr)); // libpng takes the size
    EXPECT_EQ((uint32_t)Width, Case.Width);
    EXPECT_EQ(Height, Case.Height);
    // libpng complains about the missing image data only if the decode got that far.
    EXPECT_TRUE(Refused(Dir / "huge.png", Case.Channels));
    const std::string Reason = FailureReason();
    // Compares two truths: the size message must be absent exactly when the case is meant to reach
    // the image data.
    EXPECT_EQ(Reason.find("too large to decode") == std::string::npos, Case.ReachesImageData) << Reason;
}

// The limit is 2^31 - 1 = 2147483647 bytes, and it holds for two buffers: the packed result at the
// requested channel count and the rows as libpng delivers them. The last two cases each exceed one
// and keep within the other; in the last, 1000000 x 1500 x 2 = 3e9.
INSTANTIATE_TEST_SUITE_P(
    PngReader, SizeLimitTest,
    testing::Values(
        // The control: a small picture gets to the image data and fails there.
        CSizeCase{"SmallPicture", 100, 100, PNG_COLOR_TYPE_GRAY, 4, true},
        // 1000000 x 700 x 4 bytes = 2.8e9.
        CSizeCase{"PackedBufferTooLarge", 1000000, 700, PNG_COLOR_TYPE_GRAY, 4, false},
        // Packed 2.8e9 again, while libpng delivers only 2 bytes a pixel (1.4e9).
        CSizeCase{"PackedTooLargeDeliveredFits", 1000000, 700, PNG_COLOR_TYPE_GRAY_ALPHA, 4, false},
        // Packed 1000000 x 1500 x 1 = 1.5e9 fits, but libpng delivers 2 bytes a pixel.
        CSizeCase{"DeliveredRowsTooLarge", 1000000, 1500, PNG_COLOR_TYPE_GRAY_ALPHA, 1, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// PngSuite (see tests/data/pngsuite/LICENSE): x*.png files are the corrupt ones.
std::vector<std::string> SuiteFiles(bool (*Keep)(const std::string &Name)) {
    std::vector<std::string> Names;
    std::error_code Error;
    // With an error code argument a folder that cannot be opened gives an empty range, not an
    // exception. That matters because the lists are made while tests are being registered, outside
    // any test that could report it.
    for (const auto &Entry : std::filesystem::directory_iterator(FRAMELOOM_TEST_DATA "/pngsuite", Error)) {
        const std::string Name = Entry.path().filename().string();
        if (Entry.path().extension() == ".png" && Keep(Name)) Names.push_back(Name);
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same between runs.
    std::sort(Names.begin(), Names.end());
    return Names;
}

bool IsCorrupt(const std::string &Name) { return Name[0] == 'x'; }
bool IsValid(const std::string &Name) { return !IsCorrupt(Name); }
// basi* files are the Adam7 twins of basn* files.
bool IsInterlacedTwin(const std::string &Name) { return Name.compare(0, 4, "basi") == 0; }

// The path is joined from adjacent string literals, so the FRAMELOOM_TEST_DATA macro must expand
// to a literal.
std::string SuitePath(const std::string &Name) { return FRAMELOOM_TEST_DATA "/pngsuite/" + Name; }

// Drops the four characters of ".png", because GoogleTest allows no dot in a test name.
std::string SuiteTestName(const testing::TestParamInfo<std::string> &Info) {
    return Info.param.substr(0, Info.param.size() - 4);
}

class SuiteValidTest : public testing::TestWithParam<std::string> {};

// Checks success and size only: the probe and the decode must agree on the dimensions for every
// channel count. The pixel values are left to SuitePixelTest.
TEST_P(SuiteValidTest, DecodesToEveryChannelCount) {
    int32_t Width = 0;
    uint32_t Height = 0;
    ASSERT_TRUE(ProbePngHeader(SuitePath(GetParam()).c_str(), &Width, &Height, nullptr));
    for (int Channels : ChannelCounts) {
        const CDecoded Got = Decode(SuitePath(GetParam()), Channels);
        ASSERT_TRUE(Got.Ok) << Channels << " channels";
        EXPECT_EQ(Got.Width, (uint32_t)Width);
        EXPECT_EQ(Got.Height, Height);
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, SuiteValidTest, testing::ValuesIn(SuiteFiles(IsValid)), SuiteTestName);

// An independent decoder's picture of a PngSuite file: red, green, blue and alpha
// samples, top row first, 16 bits wide for 16-bit files.
std::vector<unsigned> ReferenceSamples(const std::string &Name) {
    // Swaps the ".png" ending for ".json" to find the reference of the same name.
    std::ifstream File(FRAMELOOM_TEST_DATA "/pngsuite/reference/" + Name.substr(0, Name.size() - 4) + ".json");
    // The last argument turns exceptions off. A missing or malformed file then yields a value that
    // is not an array, and the function returns an empty list, which the caller reports as a
    // missing reference.
    const nlohmann::json Array = nlohmann::json::parse(File, nullptr, false);
    std::vector<unsigned> Samples;
    if (Array.is_array())
        for (const nlohmann::json &Value : Array) Samples.push_back(Value.get<unsigned>());
    return Samples;
}

// What the file's chunks say about its pixels.
struct CSuiteFile {
    int BitDepth = 0;
    bool Gray = false, Alpha = false;
    double Gamma = 1; // the gAMA chunk's, 1 without one
};

// Reads the header at fixed offsets: 8 for the signature, 8 for length and type and 8 for width
// and height put the bit depth at 24 and the colour type at 25. In the colour type, bit 2 means
// colour and bit 4 means an alpha channel. A palette has bit 2 set and so counts as colour.
CSuiteFile Describe(const std::string &Path) {
    const Bytes File = ReadWholeFile(Path);
    CSuiteFile Described;
    Described.BitDepth = File.at(24);
    Described.Gray = (File.at(25) & 2) == 0;
    static const char Trns[] = "tRNS", Gama[] = "gAMA";
    // A tRNS chunk gives real alpha to files whose colour type has none, so either source turns
    // the filler off.
    Described.Alpha = (File[25] & 4) || std::search(File.begin(), File.end(), Trns, Trns + 4) != File.end();
    // The match points at the chunk's type, so the 4-byte value follows at +4 and 8 bytes must
    // remain. It is stored in units of 1/100000: 45455 means a gamma of 0.45455.
    const auto Chunk = std::search(File.begin(), File.end(), Gama, Gama + 4);
    if (Chunk != File.end() && File.end() - Chunk >= 8)
        Described.Gamma = (Chunk[4] << 24 | Chunk[5] << 16 | Chunk[6] << 8 | Chunk[7]) / 100000.0;
    return Described;
}

// libpng weighs colour in linear light when the file states a gamma it takes as
// significant; its tables keep 8 bits or so, so the model allows 3 levels.
bool WeighsInLinearLight(const CSuiteFile &File) { return File.Gamma < 0.95 || File.Gamma > 1.05; }

// Raises each sample to 1 / Gamma to get linear light, weighs the three, and goes back with Gamma.
// For pure 8-bit red and a gamma of 0.5 the sum is 0.299, its root 0.547 and the level 139, where
// weighing the stored values directly gives 76. Range is the largest sample value, 255 or 65535.
int LinearLightGray(const unsigned *Rgb, double Range, double Gamma) {
    double Linear = 0;
    const double Weights[3] = {0.299, 0.587, 0.114};
    for (int Channel = 0; Channel < 3; ++Channel) Linear += Weights[Channel] * std::pow(Rgb[Channel] / Range, 1 / Gamma);
    return int(std::lround(255 * std::pow(Linear, Gamma)));
}

// The gray the decoder promises for a colour pixel: libpng's weights 9797, 19234
// and 3737 in 15 bits, truncated on 8-bit samples, rounded on 16-bit samples
// before the high byte is kept; an equal pixel keeps its level.
int WeightedGray(const unsigned *Rgb, int BitDepth) {
    // Equal samples skip the arithmetic. At 16 bits this matters, since the rounding below could
    // lift a level that the plain high byte keeps.
    if (Rgb[0] == Rgb[1] && Rgb[0] == Rgb[2]) return int(BitDepth == 16 ? Rgb[0] >> 8 : Rgb[0]);
    // The weights add up to 32768, so white stays white. Even at 16 bits the largest sum, 65535 *
    // 32768 plus the rounding term, fits into 32 unsigned bits.
    const unsigned Sum = 9797 * Rgb[0] + 19234 * Rgb[1] + 3737 * Rgb[2];
    return int(BitDepth == 16 ? (Sum + 16384) >> 15 >> 8 : Sum >> 15);
}

// The reference as the decoder promises it for Channels, bottom row first: blue
// first, 16-bit samples by their high byte, gray spread or weighed, and the
// filler 0 as alpha where the file has none. Gray that libpng makes in linear
// light comes back as -1 - the model's level, to be compared with a tolerance.
std::vector<int> ExpectedFromReference(const std::vector<unsigned> &Rgba, const CSuiteFile &File, int Channels,
                                       uint32_t Width, uint32_t Height) {
    std::vector<int> Expected;
    const int Shift = File.BitDepth == 16 ? 8 : 0;
    // Counts from Height - 1 down to 0. Testing before the decrement lets the unsigned counter end
    // after row 0 without an endless loop.
    for (uint32_t Row = Height; Row-- > 0;)
        for (uint32_t Column = 0; Column < Width; ++Column) {
            const unsigned *Pixel = &Rgba[(size_t(Row) * Width + Column) * 4];
            if (Channels == 1 && File.Gray) {
                // In a gray file the reference repeats the level in red, green and blue, so the
                // first one is enough.
                Expected.push_back(int(Pixel[0] >> Shift));
            } else if (Channels == 1 && WeighsInLinearLight(File) && !(Pixel[0] == Pixel[1] && Pixel[0] == Pixel[2])) {
                // The -1 keeps level 0 apart from an exact 0: it becomes -1, and 139 becomes -140.
                // A negative entry thus always means "compare loosely".
                Expected.push_back(-1 - LinearLightGray(Pixel, File.BitDepth == 16 ? 65535 : 255, File.Gamma));
            } else if (Channels == 1) {
                Expected.push_back(WeightedGray(Pixel, File.BitDepth));
            } else {
                for (int Channel : {2, 1, 0}) Expected.push_back(int(Pixel[Channel] >> Shift));
                // The reference lists an alpha for every file, but the decoder writes filler where
                // the file has none, so that value must not be used there.
                if (Channels == 4) Expected.push_back(File.Alpha ? int(Pixel[3] >> Shift) : 0);
            }
        }
    return Expected;
}

class SuitePixelTest : public testing::TestWithParam<std::string> {};

// Compares each suite file with samples from another decoder, after ExpectedFromReference has
// brought them into this decoder's layout. Differences are counted, so one message per channel
// count replaces thousands.
TEST_P(SuitePixelTest, MatchesAnIndependentDecoder) {
    const std::string Path = SuitePath(GetParam());
    const std::vector<unsigned> Rgba = ReferenceSamples(GetParam());
    ASSERT_FALSE(Rgba.empty()) << "no reference for " << GetParam();
    const CSuiteFile File = Describe(Path);
    for (int Channels : ChannelCounts) {
        const CDecoded Got = Decode(Path, Channels);
        ASSERT_TRUE(Got.Ok) << Channels << " channels";
        // The reference has four samples per pixel. If the sizes disagreed, the conversion below
        // would index past its end, so the test must stop here.
        ASSERT_EQ(Rgba.size(), size_t(Got.Width) * Got.Height * 4);
        const std::vector<int> Expected = ExpectedFromReference(Rgba, File, Channels, Got.Width, Got.Height);
        size_t Differing = 0, First = 0;
        for (size_t Byte = 0; Byte < Expected.size(); ++Byte) {
            // Undoes the marking: -140 gives -1 + 140 = 139. Only marked entries get the 3 levels
            // of slack; all others must match exactly.
            const int Level = Expected[Byte] < 0 ? -1 - Expected[Byte] : Expected[Byte];
            const int Tolerance = Expected[Byte] < 0 ? 3 : 0;
            // The count goes up only for a real difference, because && evaluates it last, and the
            // old value 0 singles out the first one for the message.
            if (std::abs(Got.Pixels[Byte] - Level) > Tolerance && Differing++ == 0) First = Byte;
        }
        EXPECT_EQ(Differing, 0u) << Channels << " channels, first at byte " << First << ": "
                                 << int(Got.Pixels[First]) << " for " << Expected[First];
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, SuitePixelTest, testing::ValuesIn(SuiteFiles(IsValid)), SuiteTestName);

class SuiteTwinTest : public testing::TestWithParam<std::string> {};

// A twin differs in its fourth letter alone, so basi0g01.png is compared with basn0g01.png. Both
// must decode before their pixels can mean anything.
TEST_P(SuiteTwinTest, InterlacedEqualsPlainTwin) {
    const std::string Twin = "basn" + GetParam().substr(4);
    for (int Channels : ChannelCounts) {
        const CDecoded Adam7 = Decode(SuitePath(GetParam()), Channels);
        const CDecoded Plain = Decode(SuitePath(Twin), Channels);
        ASSERT_TRUE(Adam7.Ok && Plain.Ok);
        EXPECT_EQ(Adam7.Pixels, Plain.Pixels) << Channels << " channels";
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, SuiteTwinTest, testing::ValuesIn(SuiteFiles(IsInterlacedTwin)), SuiteTestName);

class SuiteCorruptTest : public testing::TestWithParam<std::string> {};

// Besides failing, each decode must leave its outputs as they were, which Refused checks for all
// three channel counts.
TEST_P(SuiteCorruptTest, IsRefused) {
    for (int Channels : ChannelCounts) EXPECT_TRUE(Refused(SuitePath(GetParam()), Channels));
}

INSTANTIATE_TEST_SUITE_P(PngSuite, SuiteCorruptTest, testing::ValuesIn(SuiteFiles(IsCorrupt)), SuiteTestName);

} // namespace
