/*
 * Tests the reduction of pictures with a box and a Lanczos3 filter, from the rounding of a single
 * length up to whole frames. Small box reductions are compared with bytes worked out by hand,
 * while properties such as mirror symmetry are checked for both filters. Most pictures pass
 * through one helper, which wraps byte vectors in views and calls ResamplePixels with a target of
 * a chosen size; ScaleFrame is called directly, since it takes a scale and sets the size itself.
 * Noise is seeded, so a failure repeats with the same bytes, and no test depends on another having
 * run.
 */
#include "image/Resample.h"

#include "std/Failure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const EResampleFilter Filters[] = {EResampleFilter::Box, EResampleFilter::Lanczos3};

struct LengthCase {
    const char *Name;
    int Length;
    double Scale;
    int Expected;
};

class ScaledLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(ScaledLengthTest, RoundsToNearest) {
    EXPECT_EQ(ScaledLength(GetParam().Length, GetParam().Scale), GetParam().Expected);
}

// 33 * 0.5 is 16.5 and goes up to 17, 7 * 0.75 is 5.25 and goes down to 5. 3 * 0.1 would round to
// 0, but a length never drops below 1. A scale of 0, above 1 or not a number leaves the length as
// it was.
INSTANTIATE_TEST_SUITE_P(Resample, ScaledLengthTest,
                         testing::Values(LengthCase{"Half", 64, 0.5, 32}, LengthCase{"HalfUp", 33, 0.5, 17},
                                         LengthCase{"Down", 7, 0.75, 5}, LengthCase{"AtLeastOne", 3, 0.1, 1},
                                         LengthCase{"Whole", 100, 1, 100}, LengthCase{"ZeroIsWhole", 100, 0, 100},
                                         LengthCase{"AboveOneIsWhole", 100, 1.5, 100},
                                         LengthCase{"NotANumberIsWhole", 9, std::nan(""), 9}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A picture of Bytes a pixel, top row first, no padding.
struct CPicture {
    int Width, Height, Bytes;
    std::vector<unsigned char> Pixels;

    CPicture(int Width, int Height, int Bytes, std::vector<unsigned char> Given = {})
        : Width(Width), Height(Height), Bytes(Bytes), Pixels(std::move(Given)) {
        // Short or missing input is filled up with zeros, so the same constructor makes both a
        // given source and a blank target.
        Pixels.resize(size_t(Width) * size_t(Height) * size_t(Bytes), 0);
    }
    // The view points into Pixels, so it must not outlive the picture or a reallocation of the
    // vector.
    CPixelView View() { return TopDownView(Pixels.data(), Width, Height, Width * Bytes, Bytes); }
    const unsigned char *At(int X, int Y) const { return &Pixels[(size_t(Y) * Width + size_t(X)) * Bytes]; }
};

// A linear congruential generator that relies on uint32_t wrapping around. Each byte comes from
// bits 23 to 30, because the low bits of such a generator repeat after short periods.
std::vector<unsigned char> Noise(size_t Count, uint32_t Seed) {
    std::vector<unsigned char> Bytes(Count);
    for (unsigned char &Byte : Bytes) {
        Seed = Seed * 1103515245u + 12345u;
        Byte = static_cast<unsigned char>(Seed >> 23);
    }
    return Bytes;
}

// Source is taken by value because View() is not const. The check is EXPECT_TRUE since ASSERT_TRUE
// cannot be used in a function that returns a value; after a failure the caller still gets a
// target of the right size.
CPicture Resample(CPicture Source, int Width, int Height, EResampleFilter Filter) {
    CPicture Target(Width, Height, Source.Bytes);
    EXPECT_TRUE(ResamplePixels(Source.View(), Target.View(), Filter, "frame")) << FailureReason();
    return Target;
}

struct KnownCase {
    const char *Name;
    int Bytes, Width, Height;
    std::vector<unsigned char> Pixels;
    int ToWidth, ToHeight;
    std::vector<unsigned char> Expected;
};

class BoxResampleTest : public testing::TestWithParam<KnownCase> {};

TEST_P(BoxResampleTest, AveragesTheAreaCovered) {
    const KnownCase &Case = GetParam();
    const CPicture Got = Resample(CPicture(Case.Width, Case.Height, Case.Bytes, Case.Pixels), Case.ToWidth,
                                  Case.ToHeight, EResampleFilter::Box);
    EXPECT_EQ(Got.Pixels, Case.Expected);
}

// In ThirdsAcross each target pixel covers 1.5 source pixels: (30 + 60 / 2) / 1.5 = 40 and (60 / 2
// + 90) / 1.5 = 80. In TransparentColourStaysOut the alpha is 255 / 4 = 63.75, rounded to 64,
// while the colour is weighted by alpha and stays pure. With no alpha at all there is no weight to
// divide by, and the result is all zeros.
INSTANTIATE_TEST_SUITE_P(
    Resample, BoxResampleTest,
    testing::Values(
        // 25.5 rounds up.
        KnownCase{"GrayPairs", 1, 4, 1, {0, 10, 20, 31}, 2, 1, {5, 26}},
        // Three to two: two thirds of one pixel and a third of the next.
        KnownCase{"ThirdsAcross", 3, 3, 1, {30, 0, 255, 60, 0, 255, 90, 0, 255}, 2, 1, {40, 0, 255, 80, 0, 255}},
        KnownCase{"ColumnDownOnly", 1, 1, 4, {0, 100, 200, 250}, 1, 2, {50, 225}},
        // The white under the three transparent pixels never reaches the red.
        KnownCase{"TransparentColourStaysOut", 4, 2, 2,
                  {0, 0, 255, 255, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}, 1, 1, {0, 0, 255, 64}},
        KnownCase{"AllTransparent", 4, 2, 1, {10, 20, 30, 0, 40, 50, 60, 0}, 1, 1, {0, 0, 0, 0}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ResampleTest, TheSameSizeGivesTheFrameBackByteForByte) {
    for (int Bytes : {1, 3, 4})
        for (EResampleFilter Filter : Filters) {
            std::vector<unsigned char> Stored = Noise(size_t(13) * 7 * size_t(Bytes), uint32_t(Bytes));
            // A bottom-up source: rows count from the top all the same.
            const CConstPixelView Source = BottomUpView(Stored.data(), 13, 7, 13 * Bytes, Bytes);
            CByteBuffer Pixels;
            CPixelView Scaled;
            ASSERT_TRUE(ScaleFrame(Source, 1, Filter, Pixels, Scaled, "frame"));
            ASSERT_EQ(Scaled.Width, 13);
            ASSERT_EQ(Scaled.Height, 7);
            // Row(Y) follows each view's own row order, so the pictures are compared rather than
            // their layout in memory. The sizes are asserted first because 13 * Bytes are read
            // from every row.
            for (int Y = 0; Y < 7; ++Y)
                ASSERT_EQ(std::vector<unsigned char>(Scaled.Row(Y), Scaled.Row(Y) + 13 * Bytes),
                          std::vector<unsigned char>(Source.Row(Y), Source.Row(Y) + 13 * Bytes));
        }
}

TEST(ResampleTest, AnEvenColourStaysExactly) {
    for (EResampleFilter Filter : Filters)
        for (const auto &Size : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {16, 16}, {29, 2}}) {
            CPicture Source(31, 17, 4);
            for (size_t Index = 0; Index < Source.Pixels.size(); Index += 4) {
                // The low alpha makes lost precision visible: 200 * 77 / 255 is 60.4, and if that
                // were rounded to 60 before dividing the alpha out again, the colour would come
                // back as 199.
                const unsigned char Pixel[4] = {10, 200, 90, 77};
                std::copy(Pixel, Pixel + 4, &Source.Pixels[Index]);
            }
            const CPicture Got = Resample(Source, Size.first, Size.second, Filter);
            for (size_t Index = 0; Index < Got.Pixels.size(); Index += 4)
                ASSERT_EQ(std::vector<unsigned char>(&Got.Pixels[Index], &Got.Pixels[Index] + 4),
                          (std::vector<unsigned char>{10, 200, 90, 77}));
        }
}

// A sprite of one colour, a disc whose alpha falls off towards its rim, over
// transparent pixels whose colours are noise: premultiplied, the edges keep the
// sprite's colour whatever lies under the transparent pixels; only where a
// filtered alpha is small may its rounding move the colour, by at most 2.
TEST(ResampleTest, EdgesKeepTheSpritesColour) {
    CPicture Source(40, 36, 4, Noise(size_t(40) * 36 * 4, 9));
    for (int Y = 0; Y < Source.Height; ++Y)
        for (int X = 0; X < Source.Width; ++X) {
            unsigned char *Pixel = &Source.Pixels[(size_t(Y) * 40 + size_t(X)) * 4];
            const double Distance = std::hypot(X - 19.5, Y - 17.5);
            // Inside the disc int(Distance) is 0 to 14, so alpha runs from 255 down to 17 and
            // never reaches 0 before the rim.
            Pixel[3] = Distance < 15 ? static_cast<unsigned char>(255 - 17 * int(Distance)) : 0;
            if (Pixel[3]) Pixel[0] = 10, Pixel[1] = 200, Pixel[2] = 90;
        }
    for (EResampleFilter Filter : Filters)
        for (int Side : {20, 13, 7}) {
            const CPicture Got = Resample(Source, Side, Side, Filter);
            int Visible = 0;
            for (size_t Index = 0; Index < Got.Pixels.size(); Index += 4) {
                // A pixel with alpha 0 has no colour to compare.
                if (Got.Pixels[Index + 3] == 0) continue;
                ++Visible;
                ASSERT_LE(std::abs(Got.Pixels[Index] - 10), 2) << Index;
                ASSERT_LE(std::abs(Got.Pixels[Index + 1] - 200), 2) << Index;
                ASSERT_LE(std::abs(Got.Pixels[Index + 2] - 90), 2) << Index;
            }
            // Keeps the loop from passing with nearly everything skipped. The disc covers about
            // 707 of 1440 source pixels, nearly half, so a third of the target is a bound with
            // room to spare.
            EXPECT_GT(Visible, Side * Side / 3);
        }
}

// Pixel centres map onto pixel centres: a row read right to left gives its
// reduction right to left (to within 1, for the rounding of Lanczos3's
// weights), which a filter shifted by any part of a pixel would not.
TEST(ResampleTest, AMirroredRowGivesTheMirroredResult) {
    CPicture Source(61, 1, 1, Noise(61, 11)), Mirrored(61, 1, 1);
    Mirrored.Pixels.assign(Source.Pixels.rbegin(), Source.Pixels.rend());
    for (EResampleFilter Filter : Filters)
        for (int Width : {60, 40, 30, 17, 4}) {
            const CPicture Got = Resample(Source, Width, 1, Filter), Back = Resample(Mirrored, Width, 1, Filter);
            for (int X = 0; X < Width; ++X)
                ASSERT_LE(std::abs(Got.Pixels[size_t(X)] - Back.Pixels[size_t(Width - 1 - X)]), 1)
                    << Width << " wide, pixel " << X;
        }
}

TEST(ResampleTest, RefusesWhatItCannotDo) {
    CPicture Source(4, 4, 4, Noise(64, 3)), Wide(5, 2, 4), Gray(2, 2, 1), Pairs(2, 2, 2);
    // A known fill, so that the comparison after the refused call shows that no target byte was
    // written.
    Wide.Pixels.assign(Wide.Pixels.size(), 7);
    EXPECT_FALSE(ResamplePixels(Source.View(), Wide.View(), EResampleFilter::Box, "frame"));
    EXPECT_STREQ(FailureSubject(), "frame");
    EXPECT_NE(std::string(FailureReason()).find("only reduced"), std::string::npos) << FailureReason();
    EXPECT_EQ(Wide.Pixels, std::vector<unsigned char>(Wide.Pixels.size(), 7));
    EXPECT_FALSE(ResamplePixels(Source.View(), Gray.View(), EResampleFilter::Box, "frame"));
    // Source and target agree in size and in bytes a pixel here, so neither enlarging nor a
    // mismatch can be the ground for refusal.
    EXPECT_FALSE(ResamplePixels(Pairs.View(), Pairs.View(), EResampleFilter::Box, "frame"));
    EXPECT_FALSE(ResamplePixels(CConstPixelView(), Gray.View(), EResampleFilter::Box, "frame"));
    CByteBuffer Pixels;
    // Starts out pointing at real pixels; only then does the null check at the end show that a
    // failed ScaleFrame clears the view.
    CPixelView Scaled = Gray.View();
    EXPECT_FALSE(ScaleFrame(CConstPixelView(), 0.5, EResampleFilter::Box, Pixels, Scaled, "frame"));
    EXPECT_EQ(Scaled.Top, nullptr);
}

TEST(ResampleTest, ScaleFrameGivesTheRoundedSize) {
    CPicture Source(33, 9, 3, Noise(size_t(33) * 9 * 3, 5));
    CByteBuffer Pixels;
    CPixelView Scaled;
    ASSERT_TRUE(ScaleFrame(Source.View(), 0.5, EResampleFilter::Lanczos3, Pixels, Scaled, "frame"));
    EXPECT_EQ(Scaled.Width, 17);
    EXPECT_EQ(Scaled.Height, 5);
    EXPECT_EQ(Scaled.BytesPerPixel, 3);
    const CPicture Direct = Resample(Source, 17, 5, EResampleFilter::Lanczos3);
    // Reading one run of 17 * 5 * 3 = 255 bytes from Top also requires the scaled frame to be
    // stored top row first and without padding.
    EXPECT_EQ(std::vector<unsigned char>(Scaled.Top, Scaled.Top + Direct.Pixels.size()), Direct.Pixels);
}

} // namespace
