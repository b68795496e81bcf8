/*
 * Checks image views and pixel conversion. The view tests treat a 15-byte buffer as three 5-byte
 * rows and compare the pointers a view returns with offsets worked out by hand, so the bytes
 * themselves do not matter. The conversion tests run one body over a table of source and target
 * pixel sizes, then check that sizes outside the supported ones are refused.
 */
#include "image/Pixels.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

TEST(PixelViewTest, RowsCountFromTheTopInEitherOrder) {
    // Three rows of two 2-byte pixels and 1 byte of padding: bytes 0-4, 5-9, 10-14.
    std::vector<unsigned char> Buffer(15);
    // The arguments are width 2, height 3, a stride of 5 bytes and 2 bytes per pixel. Bottom-up,
    // row 0 is the last one stored, at 2 * 5 = 10, and At(1, 2) is 0 + 1 * 2 = 2.
    const CPixelView BottomUp = BottomUpView(Buffer.data(), 2, 3, 5, 2);
    EXPECT_EQ(BottomUp.Row(0), &Buffer[10]);
    EXPECT_EQ(BottomUp.At(1, 2), &Buffer[2]);
    const CPixelView TopDown = TopDownView(Buffer.data(), 2, 3, 5, 2);
    EXPECT_EQ(TopDown.At(1, 2), &Buffer[12]);
    // A part keeps the row order: its top row is the picture's row 1.
    const CPixelView Part = BottomUp.Part(CRect{1, 1, 1, 2});
    // The part starts at column 1, row 1, so its origin is stored row 5-9 plus one pixel: 5 + 2 =
    // 7.
    EXPECT_EQ(Part.At(0, 0), &Buffer[7]);
    EXPECT_EQ(Part.At(0, 1), &Buffer[2]);
    EXPECT_EQ(Part.Width, 1);
    EXPECT_EQ(Part.Height, 2);
}

// A view that writes passes for one that reads, never the other way round.
static_assert(std::is_convertible_v<CPixelView, CConstPixelView>, "a writing view reads too");
static_assert(!std::is_convertible_v<CConstPixelView, CPixelView>, "a reading view cannot write");

TEST(PixelViewTest, AReadingViewSeesTheSamePixels) {
    std::vector<unsigned char> Buffer(15);
    const CPixelView Writable = BottomUpView(Buffer.data(), 2, 3, 5, 2);
    // Column 1 at full height, converted to a reading view on assignment; its column 0 is the
    // picture's column 1.
    const CConstPixelView Reading = Writable.Part(CRect{1, 0, 1, 3});
    EXPECT_EQ(Reading.At(0, 2), Writable.At(1, 2));
    EXPECT_EQ(Reading.Stride, Writable.Stride);
    // A const vector hands out a const pointer, so the call below compiles only if TopDownView
    // takes read-only bytes too.
    const std::vector<unsigned char> &Constant = Buffer;
    EXPECT_EQ(TopDownView(Constant.data(), 2, 3, 5, 2).At(1, 2), &Buffer[12]);
}

struct ConvertCase {
    const char *Name;
    int FromBytes, ToBytes;
    std::vector<int> From, Expected; // two pixels each
};

class ConvertPixelsTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertPixelsTest, ConvertsBothPixels) {
    const ConvertCase &Case = GetParam();
    const std::vector<unsigned char> From(Case.From.begin(), Case.From.end());
    std::vector<unsigned char> To(Case.Expected.size() + 1, '#'); // a write past the end shows up
    // Two pixels with 77 as filler, which shows up as alpha only where the source has none.
    ASSERT_TRUE(ConvertPixels(From.data(), Case.FromBytes, To.data(), Case.ToBytes, 2, 77));
    EXPECT_EQ(std::vector<int>(To.begin(), To.end() - 1), Case.Expected);
    EXPECT_EQ(To.back(), '#');
}

// Gray weights as libpng's: (9797 R + 19234 G + 3737 B) >> 15, so red 200, green 100, blue 50 give 124.
INSTANTIATE_TEST_SUITE_P(
    Pixels, ConvertPixelsTest,
    testing::Values(ConvertCase{"GrayToBgr", 1, 3, {9, 200}, {9, 9, 9, 200, 200, 200}},
                    ConvertCase{"GrayToBgraTakesTheFiller", 1, 4, {9, 200}, {9, 9, 9, 77, 200, 200, 200, 77}},
                    ConvertCase{"GrayAlphaToGray", 2, 1, {9, 1, 200, 2}, {9, 200}},
                    ConvertCase{"GrayAlphaToBgra", 2, 4, {9, 1, 200, 2}, {9, 9, 9, 1, 200, 200, 200, 2}},
                    ConvertCase{"BgrToGray", 3, 1, {50, 100, 200, 255, 255, 255}, {124, 255}},
                    ConvertCase{"BgrToBgra", 3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 77, 4, 5, 6, 77}},
                    ConvertCase{"BgraToBgr", 4, 3, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
                    ConvertCase{"BgraToGrayIgnoresAlpha", 4, 1, {50, 100, 200, 0, 0, 0, 0, 255}, {124, 0}},
                    ConvertCase{"SameDepthCopies", 3, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ConvertPixelsTest, RefusesOtherDepths) {
    unsigned char From[8] = {1, 2, 3, 4, 5, 6, 7, 8}, To[8] = {};
    EXPECT_FALSE(ConvertPixels(From, 0, To, 4, 1, 0));
    EXPECT_FALSE(ConvertPixels(From, 5, To, 4, 1, 0));
    EXPECT_FALSE(ConvertPixels(From, 4, To, 2, 1, 0));
    // A refusal must leave the target as it was.
    EXPECT_EQ(To[0], 0);
}

} // namespace
