/*
 * Copies frames from PNG files onto a sheet and compares the result with an independent
 * pixel-by-pixel model or with known colours. The fixture writes numbered files, opens them as one
 * sequence, prepares a sheet filled with a marker byte and calls CopyFrame. Tests change the
 * range, facet, target or flip between opening and copying, because opening resets the record.
 * Where the model is used, it must run before the copy, since it starts from the sheet's current
 * bytes. Comparing whole buffers also shows writes outside the cell.
 */
#include "image/BitmapImage.h"
#include "image/PngReader.h"
#include "sources/FrameSequence.h"
#include "sources/FrameTransfer.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A frame as the sheet should receive it: top row first, in the sheet's pixel
// layout (gray, or blue, green, red and alpha).
struct CPixels {
    // Bytes is the size of one pixel. Rows follow each other without padding, unlike the sheet's,
    // whose rows are a pitch apart.
    int Width = 0, Height = 0, Bytes = 0;
    std::vector<unsigned char> Data;
    // The coordinates are not checked, so callers keep them inside the frame. At 4 pixels a row
    // and 4 bytes a pixel, At(1, 2) is byte (2 * 4 + 1) * 4 = 36.
    const unsigned char *At(int X, int Y) const { return &Data[((size_t)Y * Width + X) * Bytes]; }
};

CPixels BlueFirst(int Width, int Height, const std::vector<unsigned char> &Rgba) {
    CPixels Pixels{Width, Height, 4, Rgba};
    // Swapping the first and third byte of each pixel turns red-first into blue-first order and
    // leaves green and alpha in place. The data must hold 4 bytes a pixel.
    for (size_t Pixel = 0; Pixel < Rgba.size(); Pixel += 4) std::swap(Pixels.Data[Pixel], Pixels.Data[Pixel + 2]);
    return Pixels;
}

// Takes Y from the top, while the sheet's buffer starts with the bottom row: on a sheet 5 rows
// high, Y = 0 is the buffer's row 4.
unsigned char *SheetPixel(CBitmapImage &Sheet, int X, int Y) {
    return Sheet.GetPixels() + (size_t)(Sheet.GetHeight() - 1 - Y) * Sheet.GetPitch() + X * Sheet.GetBitsPerPixel() / 8;
}

// Takes the pitch and not the width, so padding at the end of a row is compared too.
std::vector<unsigned char> SheetBytes(const CBitmapImage &Sheet) {
    return std::vector<unsigned char>(Sheet.GetPixels(), Sheet.GetPixels() + (size_t)Sheet.GetPitch() * Sheet.GetHeight());
}

// The copy pixel by pixel, as if both buffers were unbounded, keeping only what
// lands inside the sheet from inside the frame.
std::vector<unsigned char> ModelCopy(CBitmapImage &Sheet, const CPixels &Frame, const CFrameSource &Source, int Index) {
    // Bytes that the copy should not touch keep their present value, so this must be called before
    // the copy it predicts.
    std::vector<unsigned char> Expected = SheetBytes(Sheet);
    // For frames 2 to 10, reversed, frame 2 goes to cell 2 + 9 - 2 - 1 = 8 and frame 10 to cell 0.
    // The sums are made in 64 bits because the fields may hold extreme 32-bit values.
    int64_t Cell = Source.Reverse ? (int64_t)Source.FirstFrame + Source.FrameCount - Index - 1
                                  : (int64_t)Index - Source.FirstFrame;
    for (int64_t Row = 0; Row < Source.FacetHeight; Row++)
        for (int64_t Column = 0; Column < Source.FacetWidth; Column++) {
            int64_t FromX = Source.FacetX + Column, FromY = Source.FacetY + Row;
            // A flip mirrors within the facet's width, not the frame's: at width 4, column 0 lands
            // on column 3 of the same cell.
            int64_t ToX = Cell * Source.FacetWidth + Source.TargetX +
                          (Source.Flip ? Source.FacetWidth - 1 - Column : Column);
            int64_t ToY = Source.TargetY + Row;
            if (FromX < 0 || FromY < 0 || FromX >= Frame.Width || FromY >= Frame.Height) continue;
            if (ToX < 0 || ToY < 0 || ToX >= Sheet.GetWidth() || ToY >= Sheet.GetHeight()) continue;
            // Frame.Bytes serves as the sheet's pixel size as well, so the frame must already be
            // in the sheet's depth.
            size_t Offset = (size_t)(Sheet.GetHeight() - 1 - ToY) * Sheet.GetPitch() + ToX * Frame.Bytes;
            memcpy(&Expected[Offset], Frame.At((int)FromX, (int)FromY), Frame.Bytes);
        }
    return Expected;
}

class CopyFrameTest : public testing::Test {
protected:
    // Writes walk0000.png, walk0001.png, ... and opens them as the current sequence.
    void OpenRgba(const std::vector<CPixels> &Frames) {
        for (size_t Index = 0; Index < Frames.size(); Index++) {
            std::vector<unsigned char> Rgba = BlueFirst(Frames[Index].Width, Frames[Index].Height,
                                                        Frames[Index].Data).Data; // the swap is its own inverse
            ASSERT_TRUE(WriteRgbaPng(FrameName(Index), Frames[Index].Width, Frames[Index].Height, Rgba));
        }
        Open();
    }
    void Open() {
        // Clears what an earlier open or a test set, so changes to the range, facet or target have
        // to follow this call.
        Source = CFrameSource{};
        ASSERT_TRUE(OpenFrameSource((Dir / "walk.png").c_str(), Source));
    }
    std::string FrameName(size_t Index) const {
        // Four digits at least, so index 7 gives walk0007.png. Even a 20-digit index needs just 4
        // + 20 + 4 characters and a terminator, 29 bytes.
        char Name[32];
        snprintf(Name, sizeof Name, "walk%04zu.png", Index);
        return Dir / Name;
    }
    // A sheet whose every byte, padding included, shows whether it was written.
    void MakeSheet(int Width, int Height, int BitsPerPixel) {
        ASSERT_TRUE(Sheet.Create(Width, Height, BitsPerPixel));
        memset(Sheet.GetPixels(), 0xEE, (size_t)Sheet.GetPitch() * Sheet.GetHeight());
    }
    // Also checks that copying prints nothing to standard output, whether it succeeds or not. The
    // check is an EXPECT because gtest's ASSERT macros return without a value and cannot stand in
    // a function that returns bool.
    bool Copy(int Index) {
        testing::internal::CaptureStdout();
        bool Copied = Source.CopyFrame(Index, Sheet);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        return Copied;
    }

    // Declared first and therefore destroyed last, so the directory outlives Source and Sheet.
    CTempDir Dir;
    CFrameSource Source{};
    CBitmapImage Sheet;
};

CPixels Pattern(int Width, int Height, int Seed) { return BlueFirst(Width, Height, PatternRgba(Width, Height, Seed)); }

CPixels Solid(int Width, int Height, unsigned char Blue, unsigned char Green, unsigned char Red) {
    CPixels Pixels{Width, Height, 4, {}};
    for (int Pixel = 0; Pixel < Width * Height; Pixel++) Pixels.Data.insert(Pixels.Data.end(), {Blue, Green, Red, 255});
    return Pixels;
}

class CellOrderTest : public CopyFrameTest, public testing::WithParamInterface<bool> {};

TEST_P(CellOrderTest, RangeTwoToTenFillsNineCells) {
    std::vector<CPixels> Frames;
    // The blue byte identifies the frame: 10 times its index, at most 110, which fits a byte.
    for (int Index = 0; Index < 12; Index++) Frames.push_back(Solid(2, 2, (unsigned char)(10 * Index), 1, 2));
    OpenRgba(Frames);
    Source.Reverse = GetParam();
    // The three range fields are set by hand and must agree: 10 - 2 + 1 = 9 frames, which at 2
    // pixels each fill the sheet's 18 columns.
    Source.FirstFrame = 2;
    Source.LastFrame = 10;
    Source.FrameCount = 9;
    MakeSheet(18, 2, 32);
    // CopyFrame takes the frame's index in the sequence, not its position in the range, hence 2 to
    // 10.
    for (int Index = 2; Index <= 10; Index++) ASSERT_TRUE(Copy(Index));
    for (int Cell = 0; Cell < 9; Cell++) {
        int Frame = GetParam() ? 10 - Cell : Cell + 2;
        for (int X = 2 * Cell; X < 2 * Cell + 2; X++)
            for (int Y = 0; Y < 2; Y++) EXPECT_EQ(SheetPixel(Sheet, X, Y)[0], 10 * Frame) << Cell;
    }
    // A single frame goes into cell 0 either way.
    Source.FirstFrame = Source.LastFrame = 5;
    // With FirstFrame 5 and a count of 1, both directions give cell 0: 5 - 5 forward and 5 + 1 - 5
    // - 1 reversed.
    Source.FrameCount = 1;
    ASSERT_TRUE(Copy(5));
    EXPECT_EQ(SheetPixel(Sheet, 0, 0)[0], 50);
    // Column 2 belongs to cell 1, which the second copy must leave alone. It still shows frame 9
    // if reversed, or frame 3.
    EXPECT_EQ(SheetPixel(Sheet, 2, 0)[0], GetParam() ? 90 : 30);
}

INSTANTIATE_TEST_SUITE_P(FrameSource, CellOrderTest, testing::Bool(),
                         [](const auto &Info) { return std::string(Info.param ? "Reverse" : "Forward"); });

TEST_F(CopyFrameTest, FlipMirrorsInsideTheCell) {
    CPixels Frame{3, 1, 4, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}}; // red, green, blue
    OpenRgba({Frame});
    Source.Flip = 1;
    // The cell covers columns 1 to 3 of 5, which leaves one marked column on either side to show a
    // flip that spills out of the cell.
    Source.TargetX = 1;
    MakeSheet(5, 1, 32);
    ASSERT_TRUE(Copy(0));
    const unsigned char Blue[] = {255, 0, 0, 255}, Green[] = {0, 255, 0, 255}, Red[] = {0, 0, 255, 255};
    EXPECT_EQ(memcmp(SheetPixel(Sheet, 1, 0), Blue, 4), 0);
    EXPECT_EQ(memcmp(SheetPixel(Sheet, 2, 0), Green, 4), 0);
    EXPECT_EQ(memcmp(SheetPixel(Sheet, 3, 0), Red, 4), 0);
    EXPECT_EQ(SheetPixel(Sheet, 0, 0)[0], 0xEE);
    EXPECT_EQ(SheetPixel(Sheet, 4, 0)[0], 0xEE);
}

class FacetTest : public CopyFrameTest, public testing::WithParamInterface<bool> {};

TEST_P(FacetTest, CellShowsTheFacet) {
    std::vector<CPixels> Frames = {Pattern(64, 48, 0), Pattern(64, 48, 1), Pattern(64, 48, 2)};
    OpenRgba(Frames);
    bool Flip = GetParam();
    Source.Flip = Flip;
    Source.FacetX = Source.FacetY = 10;
    Source.FacetWidth = 25;
    Source.FacetHeight = 15;
    Source.FrameCount = 3;
    // Three cells of 25 x 15 fill this sheet exactly.
    MakeSheet(75, 15, 32);
    for (int Index = 0; Index < 3; Index++) ASSERT_TRUE(Copy(Index));
    for (int Cell = 0; Cell < 3; Cell++) {
        // The cell's top left pixel comes from column 10 of the frame, or flipped from the facet's
        // last column, 10 + 25 - 1 = 34.
        EXPECT_EQ(memcmp(SheetPixel(Sheet, 25 * Cell, 0), Frames[Cell].At(Flip ? 34 : 10, 10), 4), 0);
        for (int Y = 0; Y < 15; Y++)
            for (int X = 0; X < 25; X++)
                ASSERT_EQ(memcmp(SheetPixel(Sheet, 25 * Cell + X, Y), Frames[Cell].At(10 + (Flip ? 24 - X : X), 10 + Y),
                                 4),
                          0)
                    << Cell << " " << X << " " << Y;
    }
}

INSTANTIATE_TEST_SUITE_P(FrameSource, FacetTest, testing::Bool(),
                         [](const auto &Info) { return std::string(Info.param ? "Flipped" : "Plain"); });

struct ClipCase {
    const char *Name;
    int FacetX, FacetY, FacetWidth, FacetHeight, TargetX, TargetY;
    bool Flip;
    int Index;
    bool Touches; // whether any pixel lands on the sheet
};

// Frames are 4 x 3 and the sheet is 6 x 5, so the small offsets in the cases cross an edge by a
// few pixels.
class ClipTest : public CopyFrameTest, public testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTest, CopiesOnlyWhatLiesInsideFrameAndSheet) {
    const ClipCase &Case = GetParam();
    std::vector<CPixels> Frames = {Pattern(4, 3, 1), Pattern(4, 3, 2)};
    OpenRgba(Frames);
    Source.FacetX = Case.FacetX;
    Source.FacetY = Case.FacetY;
    Source.FacetWidth = Case.FacetWidth;
    Source.FacetHeight = Case.FacetHeight;
    Source.TargetX = Case.TargetX;
    Source.TargetY = Case.TargetY;
    Source.Flip = Case.Flip;
    MakeSheet(6, 5, 32);
    std::vector<unsigned char> Before = SheetBytes(Sheet);
    std::vector<unsigned char> Expected = ModelCopy(Sheet, Frames[Case.Index], Source, Case.Index);
    // A copy that puts no pixel on the sheet still succeeds; failure is for frames that cannot be
    // had.
    EXPECT_TRUE(Copy(Case.Index));
    EXPECT_EQ(SheetBytes(Sheet), Expected);
    // Checks the model itself, so that a case meant to draw something cannot pass because model
    // and copy both did nothing.
    EXPECT_EQ(Expected != Before, Case.Touches);
}

// Flipped twins matter because clipping then drops the opposite columns of the frame. At target -2
// the plain copy keeps frame columns 2 and 3, the flipped one columns 0 and 1, mirrored. Likewise
// a facet that starts at column 2 of the frame fills cell columns 0 and 1, or flipped 3 and 2. In
// the cases with frame 1, the cell starts 4 columns further right: with target 0 it covers columns
// 4 to 7, of which 4 and 5 exist.
INSTANTIATE_TEST_SUITE_P(FrameSource, ClipTest,
                         testing::Values(ClipCase{"Inside", 0, 0, 4, 3, 1, 1, false, 0, true},
                                         ClipCase{"InsideFlipped", 0, 0, 4, 3, 1, 1, true, 0, true},
                                         ClipCase{"NegativeTargetX", 0, 0, 4, 3, -2, 0, false, 0, true},
                                         ClipCase{"NegativeTargetXFlipped", 0, 0, 4, 3, -2, 0, true, 0, true},
                                         ClipCase{"NegativeTargetY", 0, 0, 4, 3, 0, -2, false, 0, true},
                                         ClipCase{"PastRightEdge", 0, 0, 4, 3, 4, 0, false, 0, true},
                                         ClipCase{"PastRightEdgeFlipped", 0, 0, 4, 3, 4, 0, true, 0, true},
                                         ClipCase{"PastBottomEdge", 0, 0, 4, 3, 0, 3, false, 0, true},
                                         ClipCase{"FacetLeftOfFrame", -2, 0, 4, 3, 0, 0, false, 0, true},
                                         ClipCase{"FacetLeftOfFrameFlipped", -2, 0, 4, 3, 0, 0, true, 0, true},
                                         ClipCase{"FacetAboveFrame", 0, -1, 4, 3, 0, 0, false, 0, true},
                                         ClipCase{"FacetBeyondFrame", 2, 1, 4, 4, 0, 0, false, 0, true},
                                         ClipCase{"FacetBeyondFrameFlipped", 2, 1, 4, 4, 0, 0, true, 0, true},
                                         ClipCase{"EverySideClipped", -1, -1, 7, 6, -2, -1, true, 0, true},
                                         ClipCase{"SecondCellPastRightEdge", 0, 0, 4, 3, 0, 0, false, 1, true},
                                         ClipCase{"SecondCellFlipped", 0, 0, 4, 3, -1, 2, true, 1, true},
                                         ClipCase{"OffTheSheet", 0, 0, 4, 3, 10, 10, false, 0, false},
                                         ClipCase{"FarOffTheSheet", 0, 0, 4, 3, INT32_MIN, INT32_MAX, true, 0, false},
                                         ClipCase{"FacetOutsideFrame", 5, 0, 2, 2, 0, 0, false, 0, false},
                                         ClipCase{"ZeroWidth", 0, 0, 0, 3, 0, 0, false, 0, false},
                                         ClipCase{"NegativeHeight", 0, 0, 4, -1, 0, 0, true, 0, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(CopyFrameTest, HugeCellNumbersStayDefined) {
    OpenRgba({Pattern(4, 3, 1)});
    // The cell number comes out just under 2^32 and the cell width just under 2^31. Their product
    // stays below 2^63, so 64-bit arithmetic holds the position where 32 bits would wrap, perhaps
    // back onto the sheet.
    Source.FirstFrame = INT32_MAX;
    Source.FrameCount = INT32_MAX;
    Source.Reverse = 1;
    Source.FacetWidth = INT32_MAX;
    MakeSheet(6, 5, 32);
    std::vector<unsigned char> Before = SheetBytes(Sheet);
    // Frame 0 in cell 2^32 - 2, ever so far to the right.
    EXPECT_TRUE(Copy(0));
    EXPECT_EQ(SheetBytes(Sheet), Before);
}

// Cells run left to right, or right to left reversed, also for a range that
// starts past frame 0.
TEST(CellNumbering, CellsFollowTheRangeEitherWay) {
    // Needs no files, as the cell number follows from the range and the direction alone.
    CFrameSource Source{};
    Source.FirstFrame = 3;
    Source.LastFrame = 7;
    Source.FrameCount = 5;
    for (const bool Reverse : {false, true}) {
        Source.Reverse = Reverse;
        for (int64_t Frame = Source.FirstFrame; Frame <= Source.LastFrame; ++Frame) {
            const int64_t Cell = CellNumber(Source, Frame);
            // Reversed, 3 + 5 - Frame - 1 is 7 - Frame, so frames 3 to 7 take cells 4 down to 0.
            EXPECT_EQ(Cell, Reverse ? 7 - Frame : Frame - 3) << "reverse " << Reverse;
        }
    }
}

TEST_F(CopyFrameTest, FrameOfAnotherSizeUsesItsOwnSize) {
    std::vector<CPixels> Frames = {Pattern(4, 3, 1), Pattern(2, 5, 2), Pattern(7, 6, 3)};
    OpenRgba(Frames);
    // The first frame sets the cell size for the whole sequence, so the later frames are cut to 4
    // x 3 or leave part of their cell unfilled.
    ASSERT_EQ(Source.FrameWidth, 4);
    Source.FrameCount = 3;
    MakeSheet(12, 4, 32);
    for (int Index = 1; Index < 3; Index++) {
        // Modelled anew in each pass, because the sheet already holds the frame copied before.
        std::vector<unsigned char> Expected = ModelCopy(Sheet, Frames[Index], Source, Index);
        ASSERT_TRUE(Copy(Index));
        EXPECT_EQ(SheetBytes(Sheet), Expected) << Index;
    }
    // The narrow frame leaves the two right columns of its cell alone.
    EXPECT_EQ(SheetPixel(Sheet, 6, 0)[0], 0xEE);
    // Column 11 is the last one of cell 2, which starts at 8. The 7 x 6 frame shows its own column
    // 3 there, unscaled.
    EXPECT_EQ(memcmp(SheetPixel(Sheet, 11, 2), Frames[2].At(3, 2), 4), 0);
}

TEST_F(CopyFrameTest, MissingFrameLeavesTheSheetAlone) {
    OpenRgba({Pattern(4, 3, 1), Pattern(4, 3, 2)});
    MakeSheet(8, 3, 32);
    std::vector<unsigned char> Before = SheetBytes(Sheet);
    // Copy() captures standard output itself, so with this both streams are known to stay silent
    // when a frame is missing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Copy(2));
    EXPECT_FALSE(Copy(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(SheetBytes(Sheet), Before);
}

TEST_F(CopyFrameTest, NumberBeyondTheDigitRunIsNoFrame) {
    ASSERT_TRUE(WriteRgbaPng(Dir / "w9.png", 4, 3, PatternRgba(4, 3, 1)));
    ASSERT_TRUE(OpenFrameSource((Dir / "w9.png").c_str(), Source));
    MakeSheet(8, 3, 32);
    // Frame indexes count from the number in the opened name, so index 0 is w9.png.
    EXPECT_TRUE(Copy(0));
    EXPECT_FALSE(Copy(1)); // number 10 has no place in a one-digit run
}

// Sources whose depth the decoder refuses fail at their first frame.
struct RefusedCase {
    const char *Name;
    int ColorType, BitsPerPixel;
};

class RefusedDepthTest : public CopyFrameTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDepthTest, FirstFrameFails) {
    CTestPng Png;
    Png.Width = 2;
    Png.Height = 2;
    Png.ColorType = GetParam().ColorType;
    // RowBytes() is called on the record, so width and colour type are set before it.
    Png.Rows.assign((size_t)Png.RowBytes() * Png.Height, 1);
    // The rows are filled with bytes of 1, so the palette needs entries 0 and 1 for the file to be
    // valid.
    if (Png.ColorType == PNG_COLOR_TYPE_PALETTE) Png.Palette.assign(2, png_color{9, 8, 7});
    ASSERT_TRUE(WriteTestPng(FrameName(0), Png));
    Open();
    // Opening accepts these files and reports their depth; the refusal comes with the first copy,
    // which must leave the sheet as it was.
    ASSERT_EQ(Source.BitsPerPixel, GetParam().BitsPerPixel);
    MakeSheet(2, 2, 32);
    std::vector<unsigned char> Before = SheetBytes(Sheet);
    EXPECT_FALSE(Copy(0));
    EXPECT_EQ(SheetBytes(Sheet), Before);
}

INSTANTIATE_TEST_SUITE_P(FrameSource, RefusedDepthTest,
                         testing::Values(RefusedCase{"GrayAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
                                         RefusedCase{"Palette", PNG_COLOR_TYPE_PALETTE, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Sources of another depth than the sheet -------------------------------------

// Many colours, so that the weighted gray is checked over a wide range.
std::vector<unsigned char> Colours(int Pixels, int Channels) {
    std::vector<unsigned char> Samples;
    // The steps per pixel are 37, 101, 165 and 229. All are odd, so over 256 pixels a channel
    // takes each byte value once. Pixel 1 is 37, 112, 187 and 229 + 33 - 256 = 6.
    for (int Pixel = 0; Pixel < Pixels; Pixel++)
        for (int Channel = 0; Channel < Channels; Channel++)
            Samples.push_back((unsigned char)(Pixel * (37 + 64 * Channel) + 11 * Channel));
    return Samples;
}

struct DepthCase {
    const char *Name;
    int Channels;  // of the source files: 1 gray, 3 RGB, 4 RGBA
    int SheetBits; // 8, 24 or 32
    bool Flip;
    int TargetX;
};

// The source's channels and the sheet's bits vary independently, with flips and clipping mixed in,
// since conversion and mirroring happen in the same copy.
class DepthConversionTest : public CopyFrameTest, public testing::WithParamInterface<DepthCase> {};

// What the sheet should show: alpha 255 where the source has none, alpha
// dropped, gray spread over blue, green and red, and colour made gray exactly as
// libpng makes it when the file is decoded to one channel.
CPixels ExpectedAtDepth(const std::string &Path, const std::vector<unsigned char> &Samples, int Channels, int Width,
                        int Height, int SheetBytes) {
    CPixels Expected{Width, Height, SheetBytes, {}};
    // Colour to gray is taken from the decoder and not computed here, so the copy has to match
    // libpng's rounding to the last bit.
    if (SheetBytes == 1 && Channels > 1) {
        unsigned char *Gray = nullptr;
        uint32_t GrayWidth, GrayHeight;
        EXPECT_TRUE(LoadPngImage(Path.c_str(), &Gray, &GrayWidth, &GrayHeight, 1, true));
        if (!Gray) return Expected;
        for (int Y = 0; Y < Height; Y++) // the decoder's rows run bottom row first
            Expected.Data.insert(Expected.Data.end(), Gray + (size_t)(Height - 1 - Y) * Width,
                                 Gray + (size_t)(Height - Y) * Width);
        // The decoder hands its buffer over to the caller, who frees it as an array.
        delete[] Gray;
        return Expected;
    }
    for (int Pixel = 0; Pixel < Width * Height; Pixel++) {
        const unsigned char *From = &Samples[(size_t)Pixel * Channels];
        // Gray samples have one byte a pixel, so From[1] and From[2] would belong to the next
        // pixels, or lie past the end at the last one.
        unsigned char Red = From[0], Green = Channels == 1 ? From[0] : From[1], Blue = Channels == 1 ? From[0] : From[2];
        unsigned char Alpha = Channels == 4 ? From[3] : 255;
        // Colour sources for a gray sheet have returned above, so here Red is the gray sample
        // itself.
        if (SheetBytes == 1) Expected.Data.push_back(Red);
        else Expected.Data.insert(Expected.Data.end(), {Blue, Green, Red});
        if (SheetBytes == 4) Expected.Data.push_back(Alpha);
    }
    return Expected;
}

TEST_P(DepthConversionTest, ConvertsToTheSheetsDepth) {
    const DepthCase &Case = GetParam();
    const int Width = 16, Height = 16;
    std::vector<unsigned char> Samples = Colours(Width * Height, Case.Channels);
    std::string Path = FrameName(0);
    bool Written = Case.Channels == 1   ? WriteGrayPng(Path, Width, Height, Samples)
                   : Case.Channels == 3 ? WriteRgbPng(Path, Width, Height, Samples)
                                        : WriteRgbaPng(Path, Width, Height, Samples);
    ASSERT_TRUE(Written);
    Open();
    ASSERT_EQ(Source.BitsPerPixel, 8 * Case.Channels);
    Source.Flip = Case.Flip;
    Source.TargetX = Case.TargetX;
    // Two columns more than the frame leave marked pixels beside it at target 1 or 2. At target -5
    // or 7, 11 of the 16 columns land on the sheet.
    MakeSheet(Width + 2, Height, Case.SheetBits);
    // The frame is converted to the sheet's depth first, as ModelCopy copies bytes and converts
    // nothing.
    CPixels Frame = ExpectedAtDepth(Path, Samples, Case.Channels, Width, Height, Case.SheetBits / 8);
    std::vector<unsigned char> Expected = ModelCopy(Sheet, Frame, Source, 0);
    EXPECT_TRUE(Copy(0));
    EXPECT_EQ(SheetBytes(Sheet), Expected);
}

INSTANTIATE_TEST_SUITE_P(FrameSource, DepthConversionTest,
                         testing::Values(DepthCase{"GrayOnGray", 1, 8, false, 1},
                                         DepthCase{"GrayOnRgb", 1, 24, false, 1},
                                         DepthCase{"GrayOnRgba", 1, 32, true, 1},
                                         DepthCase{"RgbOnGray", 3, 8, false, 1},
                                         DepthCase{"RgbOnRgb", 3, 24, true, 2},
                                         DepthCase{"RgbOnRgba", 3, 32, false, 1},
                                         DepthCase{"RgbOnRgbaClipped", 3, 32, true, -5},
                                         DepthCase{"RgbaOnGray", 4, 8, true, 1},
                                         DepthCase{"RgbaOnRgb", 4, 24, false, 1},
                                         DepthCase{"RgbaOnRgbaClipped", 4, 32, false, 7}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(CopyFrameTest, WeightedGrayOfThePrimaries) {
    // 0.299, 0.587 and 0.114 of 255 in libpng's 15-bit weights, truncated.
    std::vector<unsigned char> Rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ASSERT_TRUE(WriteRgbPng(FrameName(0), 4, 1, Rgb));
    Open();
    MakeSheet(4, 1, 8);
    ASSERT_TRUE(Copy(0));
    // 255 * 0.299 = 76.2, 255 * 0.587 = 149.7 and 255 * 0.114 = 29.1. Green tells truncation from
    // rounding, which would give 150. White is 255 and not 76 + 149 + 29 = 254, because the
    // weighted sum is truncated once, at the end.
    EXPECT_EQ(SheetPixel(Sheet, 0, 0)[0], 76);
    EXPECT_EQ(SheetPixel(Sheet, 1, 0)[0], 149);
    EXPECT_EQ(SheetPixel(Sheet, 2, 0)[0], 29);
    EXPECT_EQ(SheetPixel(Sheet, 3, 0)[0], 255);
}

} // namespace
