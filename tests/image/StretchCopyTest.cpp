#include "image/StretchCopy.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

using CopyFunction = void (*)(const unsigned char *, int, int, int, int, int, int, unsigned char *, int, int, int,
                              int, int, int, int, bool);

// The pixel loop over buffers given as pitch and image height, as StretchCopy
// takes them.
void StretchCopyByPixelOf(const unsigned char *Source, int SourcePitch, int SourceImageHeight, int SourceX, int SourceY,
                          int SourceWidth, int SourceHeight, unsigned char *Target, int TargetPitch,
                          int TargetImageHeight, int TargetX, int TargetY, int TargetWidth, int TargetHeight,
                          int BytesPerPixel, bool Mirror) {
    const auto View = [BytesPerPixel](auto *Pixels, int Pitch, int ImageHeight) {
        return ImageHeight > 0 ? BottomUpView(Pixels, 0, ImageHeight, Pitch, BytesPerPixel)
                               : TopDownView(Pixels, 0, 0, Pitch, BytesPerPixel);
    };
    StretchCopyByPixel(View(Source, SourcePitch, SourceImageHeight), CRect{SourceX, SourceY, SourceWidth, SourceHeight},
                       View(Target, TargetPitch, TargetImageHeight), CRect{TargetX, TargetY, TargetWidth, TargetHeight},
                       Mirror);
}

// Both entry points must give the same pixels: the row shortcut and the pixel loop.
const struct {
    const char *Name;
    CopyFunction Copy;
} CopyFunctions[] = {{"StretchCopy", StretchCopy}, {"StretchCopyByPixel", StretchCopyByPixelOf}};

// Every row is followed by this byte; a copy running past a row's end shows up.
const unsigned char Pad = '#';

// A buffer holding Rows (top row first) in the row order that the sign of
// ImageHeight asks for: above 0 bottom row first, else top row first.
struct CBuffer {
    int RowBytes = 0, Rows = 0, Pitch = 0, ImageHeight = 0;
    std::vector<unsigned char> Bytes;

    CBuffer(const std::vector<std::string> &Picture, int Order) {
        Rows = int(Picture.size());
        RowBytes = int(Picture[0].size());
        Pitch = RowBytes + 1;
        ImageHeight = Order > 0 ? Rows : Order < 0 ? -Rows : 0;
        Bytes.assign(size_t(Pitch) * Rows, Pad);
        for (int R = 0; R < Rows; R++) Picture[R].copy(reinterpret_cast<char *>(&Bytes[Start(R)]), RowBytes);
    }
    size_t Start(int Row) const { return size_t(ImageHeight > 0 ? Rows - 1 - Row : Row) * Pitch; }
    std::vector<std::string> Picture() const {
        std::vector<std::string> Result;
        for (int R = 0; R < Rows; R++) Result.emplace_back(reinterpret_cast<const char *>(&Bytes[Start(R)]), RowBytes);
        return Result;
    }
    bool PaddingIntact() const {
        for (int R = 0; R < Rows; R++)
            if (Bytes[Start(R) + RowBytes] != Pad) return false;
        return true;
    }
};

const std::vector<std::string> Letters = {"abcdefghi", "jklmnopqr", "stuvwxyzA", "BCDEFGHIJ"};
const std::vector<std::string> Blank = {".........", ".........", ".........", "........."};

struct CopyCase {
    const char *Name;
    int SourceOrder, SourceX, SourceY, SourceWidth, SourceHeight;
    int TargetOrder, TargetX, TargetY, TargetWidth, TargetHeight;
    int BytesPerPixel;
    bool Mirror;
    std::vector<std::string> Expected; // the target picture, top row first
};

class StretchCopyCaseTest : public testing::TestWithParam<CopyCase> {};

TEST_P(StretchCopyCaseTest, FillsTargetPicture) {
    const CopyCase &Case = GetParam();
    for (const auto &Function : CopyFunctions) {
        SCOPED_TRACE(Function.Name);
        const CBuffer Source(Letters, Case.SourceOrder);
        CBuffer Target(Blank, Case.TargetOrder);
        Function.Copy(Source.Bytes.data(), Source.Pitch, Source.ImageHeight, Case.SourceX, Case.SourceY,
                      Case.SourceWidth, Case.SourceHeight, Target.Bytes.data(), Target.Pitch, Target.ImageHeight,
                      Case.TargetX, Case.TargetY, Case.TargetWidth, Case.TargetHeight, Case.BytesPerPixel,
                      Case.Mirror);
        EXPECT_EQ(Target.Picture(), Case.Expected);
        EXPECT_TRUE(Target.PaddingIntact());
        EXPECT_EQ(Source.Picture(), Letters);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StretchCopy, StretchCopyCaseTest,
    testing::Values(
        // Rectangles count from the top row whatever order the buffers keep.
        CopyCase{"BottomUpToBottomUp", 1, 0, 0, 2, 2, 1, 1, 1, 2, 2, 1, false,
                 {".........", ".ab......", ".jk......", "........."}},
        CopyCase{"TopDownToBottomUp", -1, 0, 0, 2, 2, 1, 1, 1, 2, 2, 1, false,
                 {".........", ".ab......", ".jk......", "........."}},
        CopyCase{"BottomUpToZeroHeightTopDown", 1, 0, 0, 2, 2, 0, 1, 1, 2, 2, 1, false,
                 {".........", ".ab......", ".jk......", "........."}},
        CopyCase{"OddWidthAtOffsets", 1, 1, 1, 5, 3, -1, 2, 0, 5, 3, 1, false,
                 {"..klmno..", "..tuvwx..", "..CDEFG..", "........."}},
        CopyCase{"ThreeBytePixelsOddWidth", -1, 0, 2, 3, 2, 1, 0, 1, 3, 2, 3, false,
                 {".........", "stuvwxyzA", "BCDEFGHIJ", "........."}},
        // The first source column lands in the rightmost target column.
        CopyCase{"MirrorThreeColumns", 1, 0, 0, 3, 1, 1, 0, 0, 3, 1, 1, true,
                 {"cba......", ".........", ".........", "........."}},
        CopyCase{"MirrorKeepsByteOrderOfThreeBytePixels", 1, 0, 1, 3, 1, -1, 0, 2, 3, 1, 3, true,
                 {".........", ".........", "pqrmnojkl", "........."}},
        CopyCase{"MirrorFourBytePixelsWithAlpha", -1, 0, 2, 2, 1, 1, 0, 3, 2, 1, 4, true,
                 {".........", ".........", ".........", "wxyzstuv."}},
        CopyCase{"FourBytePixels", 1, 0, 2, 2, 1, 1, 0, 3, 2, 1, 4, false,
                 {".........", ".........", ".........", "stuvwxyz."}},
        // Nearest neighbour anchored at the top left: 2 -> 4 reads 0, 0, 1, 1.
        CopyCase{"ScaleTwoColumnsToFour", 1, 0, 0, 2, 1, 1, 0, 0, 4, 1, 1, false,
                 {"aabb.....", ".........", ".........", "........."}},
        CopyCase{"ScaleTwoByTwoToFourByFour", -1, 1, 1, 2, 2, 1, 0, 0, 4, 4, 1, false,
                 {"kkll.....", "kkll.....", "ttuu.....", "ttuu....."}},
        // 4 -> 2 reads 0 and 2, in both directions.
        CopyCase{"ScaleFourByFourToTwoByTwo", 1, 0, 0, 4, 4, -1, 0, 0, 2, 2, 1, false,
                 {"ac.......", "su.......", ".........", "........."}},
        CopyCase{"ScaleFiveColumnsToThree", 1, 0, 0, 5, 1, 1, 0, 0, 3, 1, 1, false,
                 {"abd......", ".........", ".........", "........."}},
        CopyCase{"ScaleAndMirror", 1, 0, 0, 2, 1, 0, 0, 0, 4, 1, 1, true,
                 {"bbaa.....", ".........", ".........", "........."}},
        CopyCase{"ScaleThreeBytePixelsMirrored", 1, 1, 3, 2, 1, 1, 0, 0, 3, 1, 3, true,
                 {"HIJEFGEFG", ".........", ".........", "........."}},
        // A zero source extent repeats the first column or row.
        CopyCase{"ZeroSourceWidthRepeatsColumn", 1, 2, 0, 0, 1, 1, 0, 0, 3, 1, 1, false,
                 {"ccc......", ".........", ".........", "........."}},
        CopyCase{"ZeroSourceHeightRepeatsRow", 1, 0, 1, 2, 0, 1, 0, 0, 2, 3, 1, false,
                 {"jk.......", "jk.......", "jk.......", "........."}},
        // Degenerate target sizes and pixel sizes copy nothing.
        CopyCase{"ZeroTargetWidth", 1, 0, 0, 2, 2, 1, 0, 0, 0, 2, 1, false, Blank},
        CopyCase{"NegativeTargetWidth", 1, 0, 0, 2, 2, 1, 3, 0, -2, 2, 1, false, Blank},
        CopyCase{"ZeroTargetHeight", 1, 0, 0, 2, 2, 1, 0, 0, 2, 0, 1, false, Blank},
        CopyCase{"NegativeTargetHeight", 1, 0, 0, 2, 2, 1, 0, 3, 2, -1, 1, false, Blank},
        CopyCase{"ZeroBytesPerPixel", 1, 0, 0, 2, 2, 1, 0, 0, 2, 2, 0, false, Blank},
        CopyCase{"NegativeBytesPerPixel", 1, 0, 0, 2, 2, 1, 0, 0, 2, 2, -1, true, Blank}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The same buffer read with a positive and a negative image height: bottom-up
// addressing takes the last rows in memory for the top of the picture.
TEST(StretchCopy, SignOfImageHeightPicksRowOrder) {
    const unsigned char Source[] = {'A', 'A', 'B', 'B', 'C', 'C', 'D', 'D'}; // memory rows, pitch 2
    for (const auto &Function : CopyFunctions) {
        SCOPED_TRACE(Function.Name);
        unsigned char Target[4] = {};
        Function.Copy(Source, 2, 4, 0, 0, 2, 2, Target, 2, -2, 0, 0, 2, 2, 1, false);
        EXPECT_EQ(std::string(Target, Target + 4), "DDCC");
        Function.Copy(Source, 2, -4, 0, 0, 2, 2, Target, 2, -2, 0, 0, 2, 2, 1, false);
        EXPECT_EQ(std::string(Target, Target + 4), "AABB");
        Function.Copy(Source, 2, -4, 0, 0, 2, 2, Target, 2, 2, 0, 0, 2, 2, 1, false);
        EXPECT_EQ(std::string(Target, Target + 4), "BBAA");
    }
}

TEST(StretchCopy, NullBuffersCopyNothing) {
    const unsigned char Source[4] = {1, 2, 3, 4};
    for (const auto &Function : CopyFunctions) {
        SCOPED_TRACE(Function.Name);
        unsigned char Target[4] = {9, 9, 9, 9};
        Function.Copy(nullptr, 2, 2, 0, 0, 2, 2, Target, 2, 2, 0, 0, 2, 2, 1, false);
        EXPECT_EQ(std::vector<unsigned char>(Target, Target + 4), std::vector<unsigned char>(4, 9));
        Function.Copy(Source, 2, 2, 0, 0, 2, 2, nullptr, 2, 2, 0, 0, 2, 2, 1, true); // must not crash
    }
}

// The row shortcut against the pixel loop over every unscaled, unmirrored layout:
// both row orders on each side, odd widths, offsets, pixel sizes 1 to 4.
TEST(StretchCopy, RowCopyMatchesPixelCopy) {
    const int Orders[] = {1, 0, -1};
    for (int SourceOrder : Orders)
        for (int TargetOrder : Orders)
            for (int Bytes = 1; Bytes <= 4; Bytes++)
                for (int Width = 1; Width <= 7; Width += 2)
                    for (int Height = 1; Height <= 3; Height++)
                        for (int Offset = 0; Offset <= 1; Offset++) {
                            SCOPED_TRACE(testing::Message() << "orders " << SourceOrder << "/" << TargetOrder
                                                            << " bytes " << Bytes << " size " << Width << "x"
                                                            << Height << " offset " << Offset);
                            const int Rows = 5, Pitch = 9 * Bytes + 3;
                            std::vector<unsigned char> Source(size_t(Pitch) * Rows);
                            for (size_t I = 0; I < Source.size(); I++) Source[I] = (unsigned char)(I * 7 + 3);
                            std::vector<unsigned char> Fast(size_t(Pitch) * Rows, 0xEE), Slow = Fast;
                            const int SourceHeight = SourceOrder * Rows, TargetHeight = TargetOrder * Rows;
                            StretchCopy(Source.data(), Pitch, SourceHeight, Offset + 1, Offset, Width, Height,
                                        Fast.data(), Pitch, TargetHeight, Offset, 1 + Offset, Width, Height, Bytes,
                                        false);
                            StretchCopyByPixelOf(Source.data(), Pitch, SourceHeight, Offset + 1, Offset, Width,
                                                 Height, Slow.data(), Pitch, TargetHeight, Offset, 1 + Offset, Width,
                                                 Height, Bytes, false);
                            ASSERT_EQ(Fast, Slow);
                            ASSERT_NE(Fast, std::vector<unsigned char>(Fast.size(), 0xEE));
                        }
}

// Rows beyond 2 GB into a sheet of either row order: the row offsets must not
// wrap in int. The sheet is reserved address space; only touched pages count.
TEST(StretchCopy, AddressesRowsBeyondTwoGigabytes) {
    const int Pitch = 1 << 20, Rows = 3000; // about 3 GB
    const size_t Size = size_t(Pitch) * Rows;
    void *Sheet = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Sheet == MAP_FAILED) GTEST_SKIP() << "cannot reserve 3 GB of address space";
    unsigned char *Bytes = static_cast<unsigned char *>(Sheet);
    unsigned char *LastRow = Bytes + size_t(Rows - 1) * Pitch;
    const unsigned char Pixel[3] = {1, 2, 3};
    for (const auto &Function : CopyFunctions) {
        SCOPED_TRACE(Function.Name);
        // Bottom-up, the top row is the last in memory; top-down, the bottom row is.
        Function.Copy(Pixel, 3, 1, 0, 0, 1, 1, Bytes, Pitch, Rows, 5, 0, 1, 1, 3, false);
        Function.Copy(Pixel, 3, 1, 0, 0, 1, 1, Bytes, Pitch, -Rows, 7, Rows - 1, 1, 1, 3, false);
        EXPECT_EQ(std::vector<unsigned char>(LastRow, LastRow + 24),
                  std::vector<unsigned char>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 1, 2, 3}));
        memset(LastRow, 0, Pitch);
    }
    munmap(Sheet, Size);
}

} // namespace
