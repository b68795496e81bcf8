/*
 * Checks the bitmap image from its memory layout to the file it saves: row pitch, headers,
 * palette, growth, refusals and recorded save errors. Most tests create an image, fill it with a
 * pattern computed from each byte's position, act on it, and recompute the pattern to see which
 * bytes moved or changed. Header snapshots taken before and after a call show that a refused or
 * needless request altered nothing. File tests work in a scratch folder and list it afterwards.
 * One test runs in a child process because it lowers a limit of the whole process.
 */
#include "image/BitmapImage.h"
#include "std/Failure.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void PutLittleEndian(std::vector<unsigned char> &Bytes, uint32_t Value, int Size) {
    // Shifts out the lowest byte first, so 1078 (0x436) in 4 bytes becomes 36 04 00 00. The result
    // does not depend on the byte order of the machine running the test.
    for (int I = 0; I < Size; I++) Bytes.push_back((unsigned char)(Value >> (8 * I)));
}

// The 54 header bytes a reader expects, field by field, independent of the structs.
std::vector<unsigned char> ExpectedHeaders(int Width, int Height, int Bits, uint32_t ImageSize, uint32_t OffBits,
                                           uint32_t FileSize) {
    // The file header takes 2 + 4 + 4 + 4 = 14 bytes and the info header, which starts with its
    // own size of 40, takes the other 40.
    std::vector<unsigned char> Bytes = {'B', 'M'};
    PutLittleEndian(Bytes, FileSize, 4);
    PutLittleEndian(Bytes, 0, 4); // two reserved fields
    PutLittleEndian(Bytes, OffBits, 4);
    PutLittleEndian(Bytes, 40, 4);
    PutLittleEndian(Bytes, uint32_t(Width), 4);
    PutLittleEndian(Bytes, uint32_t(Height), 4);
    PutLittleEndian(Bytes, 1, 2);
    PutLittleEndian(Bytes, uint32_t(Bits), 2);
    PutLittleEndian(Bytes, 0, 4);
    PutLittleEndian(Bytes, ImageSize, 4);
    Bytes.insert(Bytes.end(), 16, 0); // resolution and colour counts
    return Bytes;
}

// A recognisable, never-zero byte for channel C of the pixel at (X, Y) from the top.
unsigned char PixelByte(int X, int Y, int C) { return (unsigned char)(1 + (X * 7 + Y * 13 + C * 3) % 250); }

// Writes the pattern into the pixel bytes of every row, leaving the row padding alone.
void FillPicture(CBitmapImage &Image) {
    const int Bytes = Image.GetBitsPerPixel() / 8, Height = Image.GetHeight();
    // Rows are stored bottom first, so row Y from the top lies at Height - 1 - Y. In an image 2
    // high with a pitch of 12, the top row starts at byte 12 and the bottom row at 0.
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Image.GetWidth(); X++)
            for (int C = 0; C < Bytes; C++)
                Image.GetPixels()[size_t(Height - 1 - Y) * Image.GetPitch() + X * Bytes + C] = PixelByte(X, Y, C);
}

// The headers are packed, so their fields may sit misaligned: the checks compare
// copies of them, never references.
std::vector<unsigned char> HeaderBlock(const CBitmapImage &Image) {
    const unsigned char *Start = reinterpret_cast<const unsigned char *>(&Image.GetHeaders());
    // 54 header bytes plus 256 palette entries of 4 bytes make 1078. The block is copied, so it
    // keeps the old state when the image changes later.
    return std::vector<unsigned char>(Start, Start + 1078);
}

// Every path below Dir, so that a temporary file left behind shows up.
std::vector<std::string> ListTree(const std::string &Dir) {
    std::vector<std::string> Names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR *Handle = opendir(Dir.c_str())) {
        while (dirent *Entry = readdir(Handle)) {
            const std::string Name = Entry->d_name;
            if (Name == "." || Name == "..") continue;
            Names.push_back(Name);
            struct stat Status;
            // lstat does not follow symbolic links, so a link to a folder is listed by name but
            // not entered, and a link back up the tree cannot cause endless recursion.
            if (lstat((Dir + "/" + Name).c_str(), &Status) == 0 && S_ISDIR(Status.st_mode))
                for (const std::string &Inner : ListTree(Dir + "/" + Name)) Names.push_back(Name + "/" + Inner);
        }
        closedir(Handle);
    }
    // readdir returns entries in no fixed order; sorting lets callers compare the list with an
    // exact expected one.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Width and Pitch have 64 bits so that a case can go beyond the range of int.
struct PitchCase {
    const char *Name;
    int64_t Width;
    int Bits;
    int64_t Pitch;
};

class BitmapPitchTest : public testing::TestWithParam<PitchCase> {};

TEST_P(BitmapPitchTest, RoundsRowUpToFourBytes) {
    EXPECT_EQ(BitmapPitch(GetParam().Width, GetParam().Bits), GetParam().Pitch);
}

// Five RGB pixels need 15 bytes and round up to 16; four gray pixels need exactly 4 and stay
// there. In the last case 2^31 pixels of 4 bytes give 2^33, which would be lost if the product
// were formed in 32 bits.
INSTANTIATE_TEST_SUITE_P(BitmapImage, BitmapPitchTest,
                         testing::Values(PitchCase{"OnePixelRgb", 1, 24, 4}, PitchCase{"FivePixelsRgb", 5, 24, 16},
                                         PitchCase{"FiftyPixelsRgb", 50, 24, 152},
                                         PitchCase{"ThreePixelsRgba", 3, 32, 12},
                                         PitchCase{"TenPixelsGray", 10, 8, 12}, PitchCase{"FourPixelsGray", 4, 8, 4},
                                         PitchCase{"ThreePixelsGrayAlpha", 3, 16, 8},
                                         PitchCase{"BeyondInt", int64_t(1) << 31, 32, int64_t(1) << 33}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The sizes depend on each other: ImageSize is Pitch * Height and FileSize is OffBits + ImageSize.
// For the 50 by 15 case that is 152 * 15 = 2280, and 2280 + 54 = 2334. They are written out as
// numbers so that the test does not repeat the arithmetic it checks.
struct FileCase {
    const char *Name;
    int Width, Height, Bits, Pitch;
    uint32_t ImageSize, OffBits, FileSize;
};

class BitmapFileTest : public testing::TestWithParam<FileCase> {};

// Create and Save give the file byte for byte: headers, palette at 8 bits, rows
// bottom row first with zero padding.
TEST_P(BitmapFileTest, WritesExactFile) {
    const FileCase &Case = GetParam();
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(Case.Width, Case.Height, Case.Bits));
    EXPECT_EQ(Image.GetWidth(), Case.Width);
    EXPECT_EQ(Image.GetHeight(), Case.Height);
    EXPECT_EQ(Image.GetPitch(), Case.Pitch);
    EXPECT_EQ(Image.GetBitsPerPixel(), Case.Bits);
    FillPicture(Image);
    CTempDir Dir;
    ASSERT_TRUE(Image.Save((Dir / "sheet.bmp").c_str()));

    const std::vector<unsigned char> File = ReadWholeFile(Dir / "sheet.bmp");
    // This has to stop the test on a mismatch, since everything below indexes the file by offsets
    // taken from the case.
    ASSERT_EQ(File.size(), Case.FileSize);
    const std::vector<unsigned char> Headers(File.begin(), File.begin() + 54);
    EXPECT_EQ(Headers, ExpectedHeaders(Case.Width, Case.Height, Case.Bits, Case.ImageSize, Case.OffBits,
                                       Case.FileSize));
    if (Case.Bits == 8) {
        for (int I = 0; I < 256; I++) {
            // The palette follows the 54 header bytes, 4 bytes an entry, so entry 2 is bytes 62 to
            // 65. It is a gray ramp: blue, green and red all equal the index and the fourth byte
            // is 0.
            const std::vector<unsigned char> Entry(File.begin() + 54 + 4 * I, File.begin() + 58 + 4 * I);
            ASSERT_EQ(Entry, std::vector<unsigned char>({(unsigned char)I, (unsigned char)I, (unsigned char)I, 0}))
                << "palette entry " << I;
        }
    }
    const int Bytes = Case.Bits / 8;
    for (int Y = 0; Y < Case.Height; Y++) {
        // OffBits is 1078 with a palette and 54 without, so the same row arithmetic serves each
        // depth.
        const unsigned char *Row = File.data() + Case.OffBits + size_t(Case.Height - 1 - Y) * Case.Pitch;
        for (int X = 0; X < Case.Width; X++)
            for (int C = 0; C < Bytes; C++) ASSERT_EQ(Row[X * Bytes + C], PixelByte(X, Y, C));
        for (int I = Case.Width * Bytes; I < Case.Pitch; I++) ASSERT_EQ(Row[I], 0) << "padding of row " << Y;
    }
}

INSTANTIATE_TEST_SUITE_P(BitmapImage, BitmapFileTest,
                         testing::Values(FileCase{"Rgb50x15", 50, 15, 24, 152, 2280, 54, 2334},
                                         FileCase{"Rgba3x2", 3, 2, 32, 12, 24, 54, 78},
                                         FileCase{"Gray10x4", 10, 4, 8, 12, 48, 1078, 1126},
                                         FileCase{"Rgb1x1", 1, 1, 24, 4, 4, 54, 58},
                                         FileCase{"Rgb5x2", 5, 2, 24, 16, 32, 54, 86}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct RefusedCase {
    const char *Name;
    int Width, Height, Bits;
};

class CreateRefusalTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(CreateRefusalTest, LeavesImageEmpty) {
    CBitmapImage Image;
    // Taken before the refused call, so the comparison below covers all header and palette bytes,
    // including any that a half-finished Create might have set.
    const std::vector<unsigned char> Empty = HeaderBlock(Image);
    EXPECT_FALSE(Image.Create(GetParam().Width, GetParam().Height, GetParam().Bits));
    EXPECT_EQ(Image.GetPixels(), nullptr);
    EXPECT_EQ(HeaderBlock(Image), Empty);
    // With no pixels yet, Ensure has to create the image, so it must turn down the same sizes and
    // depths.
    EXPECT_FALSE(Image.Ensure(GetParam().Width, GetParam().Height, GetParam().Bits));
    EXPECT_EQ(Image.GetPixels(), nullptr);
}

// The limits are hit closely. 600000000 * 4 = 2400000000 fits 32 unsigned bits but not an int.
// 1073741823 rows of 4 bytes are 4294967292, which fits until 54 is added. 1073741810 gray rows,
// padded to 4 bytes each, are 4294967240: with 54 more they would still fit, with the 1078 of a
// palette image they do not.
INSTANTIATE_TEST_SUITE_P(
    BitmapImage, CreateRefusalTest,
    testing::Values(RefusedCase{"ZeroWidth", 0, 5, 24}, RefusedCase{"ZeroHeight", 5, 0, 24},
                    RefusedCase{"NegativeWidth", -3, 5, 24}, RefusedCase{"NegativeHeight", 5, -3, 32},
                    RefusedCase{"BufferBeyond32Bits", 70000, 70000, 32},
                    // Buffer fits 32 bits, but GetPitch could not return the pitch.
                    RefusedCase{"PitchBeyondInt", 600000000, 1, 32},
                    // Buffer fits 32 bits, header plus buffer does not.
                    RefusedCase{"FileSizeBeyond32Bits", 1, 1073741823, 32},
                    RefusedCase{"FileSizeWithPaletteBeyond32Bits", 1, 1073741810, 8},
                    RefusedCase{"NegativeDepth", 5, 5, -8}, RefusedCase{"PartByteDepth", 5, 5, 12},
                    RefusedCase{"DepthBeyond32", 5, 5, 40}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(BitmapImage, GrayImageGetsGrayRampAndClearZeroesIt) {
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(4, 4, 8));
    for (int I = 0; I < 256; I++) {
        const RGBQUAD &Entry = Image.GetHeaders().Palette[I];
        ASSERT_TRUE(Entry.rgbBlue == I && Entry.rgbGreen == I && Entry.rgbRed == I && Entry.rgbReserved == 0) << I;
    }
    Image.Clear();
    const CBitmapImage Fresh;
    // Clear must bring back the exact state of a newly constructed image, not just drop the
    // pixels.
    EXPECT_EQ(HeaderBlock(Image), HeaderBlock(Fresh));
    EXPECT_EQ(Image.GetPixels(), nullptr);
    EXPECT_EQ(Image.GetPitch(), 0);
    EXPECT_EQ(Image.GetHeight(), 0);
    // The letters BM read as a little-endian 16-bit number; the signature is there even in an
    // empty image.
    EXPECT_EQ(int(Image.GetHeaders().FileHeader.bfType), 0x4D42);
    EXPECT_EQ(Image.GetHeaders().Palette[255].rgbBlue, 0);
}

// Create on an image that holds pixels replaces them, palette included.
TEST(BitmapImage, CreateReplacesExistingImage) {
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(4, 4, 8));
    // Going from 8 to 32 bits drops the palette: the data offset falls from 1078 to 54, and entry
    // 200, which held 200 in the gray ramp, reads 0 again.
    ASSERT_TRUE(Image.Create(3, 2, 32));
    EXPECT_EQ(Image.GetPitch(), 12);
    EXPECT_EQ(uint32_t(Image.GetHeaders().FileHeader.bfOffBits), 54u);
    EXPECT_EQ(Image.GetHeaders().Palette[200].rgbRed, 0);
}

// Each side of the new size is the larger of the old and the requested one, so 20 by 10 asked to
// become 30 by 5 ends as 30 by 10.
struct EnlargeCase {
    const char *Name;
    int Width, Height, Bits, RequestWidth, RequestHeight, NewWidth, NewHeight;
};

class EnlargeTest : public testing::TestWithParam<EnlargeCase> {};

// The old picture stays at the top left, pixel for pixel; everything new is zero.
TEST_P(EnlargeTest, KeepsPictureAtTopLeft) {
    const EnlargeCase &Case = GetParam();
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(Case.Width, Case.Height, Case.Bits));
    FillPicture(Image);
    // Copied before the growth, because afterwards the image's own entry is the thing under test.
    // In the gray case it holds 100 in each colour.
    const RGBQUAD Palette100 = Image.GetHeaders().Palette[100];
    ASSERT_TRUE(Image.Enlarge(Case.RequestWidth, Case.RequestHeight));

    ASSERT_EQ(Image.GetWidth(), Case.NewWidth);
    ASSERT_EQ(Image.GetHeight(), Case.NewHeight);
    const int Bytes = Case.Bits / 8, Pitch = Image.GetPitch();
    EXPECT_EQ(int64_t(Pitch), BitmapPitch(Case.NewWidth, Case.Bits));
    EXPECT_EQ(Image.GetBitsPerPixel(), Case.Bits);
    EXPECT_EQ(uint32_t(Image.GetHeaders().InfoHeader.biSizeImage), uint32_t(Pitch * Case.NewHeight));
    EXPECT_EQ(uint32_t(Image.GetHeaders().FileHeader.bfOffBits), Case.Bits == 8 ? 1078u : 54u);
    EXPECT_EQ(uint32_t(Image.GetHeaders().FileHeader.bfSize), Image.GetHeaders().FileHeader.bfOffBits + Image.GetHeaders().InfoHeader.biSizeImage);
    EXPECT_EQ(memcmp(&Image.GetHeaders().Palette[100], &Palette100, sizeof Palette100), 0);
    for (int Y = 0; Y < Case.NewHeight; Y++) {
        const unsigned char *Row = Image.GetPixels() + size_t(Case.NewHeight - 1 - Y) * Pitch;
        for (int I = 0; I < Pitch; I++) {
            // Padding needs no case of its own: its bytes give an X at or beyond the new width, so
            // Old is false and zero is expected. At 30 RGB pixels the pitch is 92, and byte 90
            // gives X = 30.
            const int X = I / Bytes, C = I % Bytes;
            const bool Old = X < Case.Width && Y < Case.Height;
            ASSERT_EQ(Row[I], Old ? PixelByte(X, Y, C) : 0) << "row " << Y << " byte " << I;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BitmapImage, EnlargeTest,
                         testing::Values(EnlargeCase{"WiderOnly", 20, 10, 24, 30, 5, 30, 10},
                                         EnlargeCase{"TallerOnly", 20, 10, 24, 10, 20, 20, 20},
                                         EnlargeCase{"BothWays", 20, 10, 32, 25, 13, 25, 13},
                                         EnlargeCase{"GrayKeepsPalette", 5, 3, 8, 7, 6, 7, 6}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A sheet grown strip by strip, as the composition grows it: each strip drawn
// stays where it was drawn and the rows below it arrive zero, whether a growth
// reallocates or takes rows held in reserve; a wider strip still reallocates.
TEST(BitmapImage, GrowingDownwardsStripByStripKeepsEveryStrip) {
    CBitmapImage Image;
    // Five RGB pixels take 15 bytes of a 16-byte row, which leaves one padding byte to watch.
    const int Width = 5, Strip = 3, Strips = 9;
    ASSERT_TRUE(Image.Create(Width, Strip, 24));
    // Each round checks all strips drawn before, expects the newest rows to be zero, and then
    // draws into them. A strip is thus checked again after each later growth.
    for (int Drawn = 0; Drawn < Strips; Drawn++) {
        if (Drawn > 0) {
            ASSERT_TRUE(Image.Enlarge(Width, Strip * (Drawn + 1)));
        }
        const int Pitch = Image.GetPitch(), Height = Image.GetHeight();
        ASSERT_EQ(Height, Strip * (Drawn + 1));
        for (int Y = 0; Y < Height; Y++) {
            unsigned char *Row = Image.GetPixels() + size_t(Height - 1 - Y) * Pitch;
            for (int I = 0; I < Pitch; I++) {
                const int Owner = Y / Strip; // the strip that drew this row
                if (I >= Width * 3) {
                    ASSERT_EQ(Row[I], 0) << "padding of row " << Y; // copies move pixel bytes only
                } else if (Owner == Drawn) {
                    ASSERT_EQ(Row[I], 0) << "new row " << Y;
                    Row[I] = uint8_t(1 + Owner * 16 + I);
                } else {
                    ASSERT_EQ(Row[I], uint8_t(1 + Owner * 16 + I)) << "row " << Y << " byte " << I;
                }
            }
        }
    }
    // Seven pixels need 21 bytes and a pitch of 24, so the rows no longer lie where they did and
    // each must be moved. The added row at the bottom and the bytes right of the old picture must
    // be zero.
    ASSERT_TRUE(Image.Enlarge(Width + 2, Image.GetHeight() + 1));
    const int Pitch = Image.GetPitch(), Height = Image.GetHeight();
    EXPECT_EQ(Pitch, 24);
    for (int Y = 0; Y < Height; Y++)
        for (int I = 0; I < Pitch; I++) {
            const bool Old = Y < Strip * Strips && I < Width * 3;
            ASSERT_EQ(Image.GetPixels()[size_t(Height - 1 - Y) * Pitch + I], Old ? uint8_t(1 + Y / Strip * 16 + I) : 0)
                << "row " << Y << " byte " << I;
        }
}

// Growth asks for 64 MiB of rows in reserve; where the system cannot give that
// much, it takes exactly the rows asked for, and the sheet still grows. Runs in a
// child, since the address-space limit holds for the whole process.
TEST(BitmapImage, GrowthTakesTheExactSizeWhenTheReserveCannotBeHad) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    // Writes out buffered text before the fork, so that the child does not inherit a copy of it.
    fflush(nullptr);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    // The child reports through its exit code and leaves by _exit. Returning, or a failed ASSERT,
    // would let it carry on as a second test runner.
    if (Child == 0) {
        CBitmapImage Image;
        // 1000 pixels of 3 bytes: the reserve would be 22369 rows, 67 MB.
        if (!Image.Create(1000, 10, 24)) _exit(2);
        FillPicture(Image);
        // Room for what the process maps already and a few exact growths, not for the reserve.
        struct rlimit Limit;
        // The first number in statm is the size of the process's address space in pages, the
        // quantity that RLIMIT_AS limits. It is read after Create, so the image's first buffer is
        // already counted.
        FILE *Status = fopen("/proc/self/statm", "r");
        unsigned long Pages = 0;
        if (!Status || fscanf(Status, "%lu", &Pages) != 1) _exit(3);
        fclose(Status);
        // 16 MiB on top of the present size is ample for growths of about 33 to 39 KB each, but
        // far below the 67 MB reserve.
        Limit.rlim_cur = Limit.rlim_max = rlim_t(Pages) * size_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
        if (setrlimit(RLIMIT_AS, &Limit) != 0) _exit(4);
        // Proves that the limit works: if a block of 64 MiB can still be had, the reserve could be
        // too, and the growths below would not take the path under test.
        if (malloc(64 << 20) != nullptr) _exit(5); // the limit would not show anything
        for (int Height = 11; Height <= 13; ++Height)
            if (!Image.Enlarge(1000, Height)) _exit(6);
        // The ten rows drawn before the limit was set must have survived all three growths.
        for (int Y = 0; Y < 10; Y++)
            for (int X = 0; X < 1000; X++)
                for (int C = 0; C < 3; C++)
                    if (Image.GetView().At(X, Y)[C] != PixelByte(X, Y, C)) _exit(7);
        _exit(Image.GetHeight() == 13 ? 0 : 8);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    // A child ended by a signal has no exit code, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "1 create, 3 limit, 4 setrlimit, 5 no limit, 6 growth, 7 pixels, 8 height";
}

// A strip placed inside the sheet drawn so far needs no growth and is no failure.
TEST(BitmapImage, CoveredRequestSucceedsUnchanged) {
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(20, 10, 24));
    FillPicture(Image);
    const std::vector<unsigned char> Headers = HeaderBlock(Image);
    const std::vector<unsigned char> Picture(Image.GetPixels(), Image.GetPixels() + Image.GetHeaders().InfoHeader.biSizeImage);
    const unsigned char *Buffer = Image.GetPixels();
    // The same size, a smaller one, a zero height and negative sides all count as covered: nothing
    // needs to grow, so the call succeeds instead of refusing the odd values.
    const int Requests[][2] = {{20, 10}, {5, 5}, {20, 0}, {-1, -1}};
    for (const auto &Request : Requests) {
        SCOPED_TRACE(testing::Message() << Request[0] << "x" << Request[1]);
        EXPECT_TRUE(Image.Enlarge(Request[0], Request[1]));
        // The depth of 8 differs from the image's 24 and must have no effect on an image that
        // already has pixels.
        EXPECT_TRUE(Image.Ensure(Request[0], Request[1], 8));
        // The same address shows that the buffer was not reallocated; callers' pointers into it
        // stay usable.
        EXPECT_EQ(Image.GetPixels(), Buffer);
        EXPECT_EQ(HeaderBlock(Image), Headers);
        EXPECT_EQ(std::vector<unsigned char>(Image.GetPixels(), Image.GetPixels() + Picture.size()), Picture);
    }
}

TEST(BitmapImage, EnlargeRefusesEmptyImageAndSizesBmpCannotHold) {
    CBitmapImage Image;
    // Enlarge is given no depth, so it cannot make an image out of nothing; Ensure, which is given
    // one, can.
    EXPECT_FALSE(Image.Enlarge(10, 10));
    EXPECT_EQ(Image.GetPixels(), nullptr);
    ASSERT_TRUE(Image.Create(10, 10, 32));
    const std::vector<unsigned char> Headers = HeaderBlock(Image);
    const unsigned char *Buffer = Image.GetPixels();
    // Each request must be refused before anything is touched: the buffer address and all header
    // bytes are compared afterwards. At 600000000 pixels of 4 bytes the pitch exceeds an int,
    // whatever the height.
    EXPECT_FALSE(Image.Enlarge(70000, 70000));
    EXPECT_FALSE(Image.Enlarge(600000000, 1));
    EXPECT_FALSE(Image.Ensure(1, 1073741823, 32));
    EXPECT_EQ(Image.GetPixels(), Buffer);
    EXPECT_EQ(HeaderBlock(Image), Headers);
}

TEST(BitmapImage, EnsureCreatesThenEnlargesKeepingDepth) {
    CBitmapImage Image;
    ASSERT_TRUE(Image.Ensure(4, 3, 32));
    EXPECT_EQ(Image.GetBitsPerPixel(), 32);
    // The depth given here is ignored because the image already has one. The pitch proves it: 8
    // pixels of 4 bytes make 32, where 24 bits would give 24.
    ASSERT_TRUE(Image.Ensure(8, 6, 24));
    EXPECT_EQ(Image.GetBitsPerPixel(), 32);
    EXPECT_EQ(Image.GetWidth(), 8);
    EXPECT_EQ(Image.GetHeight(), 6);
    EXPECT_EQ(Image.GetPitch(), 32);
    EXPECT_EQ(uint32_t(Image.GetHeaders().FileHeader.bfOffBits), 54u);
}

TEST(BitmapImage, SaveOfEmptyImageCreatesNoFile) {
    CTempDir Dir;
    const CBitmapImage Image;
    // Clears any failure an earlier test recorded, so the subject and reason checked below must
    // come from this Save.
    ClearFailure();
    EXPECT_FALSE(Image.Save((Dir / "sheet.bmp").c_str()));
    EXPECT_EQ(FailureSubject(), Dir / "sheet.bmp");
    EXPECT_STREQ(FailureReason(), "could not write it: the sheet is empty");
    EXPECT_FALSE(Image.Save(nullptr));
    EXPECT_TRUE(ListTree(Dir.Path()).empty());
}

TEST(BitmapImage, SaveOfSheetWithoutPixelBytesCreatesNoFile) {
    CTempDir Dir;
    CBitmapImage Image;
    // Depth 0 is accepted by Create, unlike the depths in the refusal cases. The image then has a
    // size but no bytes to write, and Save gives a different reason than for an empty sheet.
    ASSERT_TRUE(Image.Create(4, 4, 0)); // palette frames make such a sheet
    ClearFailure();
    EXPECT_FALSE(Image.Save((Dir / "sheet.bmp").c_str()));
    EXPECT_STREQ(FailureReason(), "could not write it: a sheet of palette frames has no pixels");
    EXPECT_TRUE(ListTree(Dir.Path()).empty());
}

TEST(BitmapImage, SaveWritesBmpWhateverTheExtension) {
    CTempDir Dir;
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(3, 2, 32));
    ASSERT_TRUE(Image.Save((Dir / "sheet.png").c_str()));
    const std::vector<unsigned char> File = ReadWholeFile(Dir / "sheet.png");
    // 54 header bytes plus two rows of 12.
    ASSERT_EQ(File.size(), 78u);
    EXPECT_EQ(File[0], 'B');
    EXPECT_EQ(File[1], 'M');
    // The exact list also shows that no temporary file stayed beside the saved one.
    EXPECT_EQ(ListTree(Dir.Path()), std::vector<std::string>({"sheet.png"}));
}

// Where the save fails is decided and tested in std/ReplaceFile; the image
// hands the reason on.
TEST(BitmapImage, FailedSaveRecordsWhy) {
    CTempDir Dir;
    CBitmapImage Image;
    ASSERT_TRUE(Image.Create(3, 2, 32));
    // The folder is not created beforehand, and the empty listing at the end shows that Save does
    // not create it either.
    const std::string Path = Dir / "missing/sheet.bmp";
    ClearFailure();
    EXPECT_FALSE(Image.Save(Path.c_str()));
    EXPECT_EQ(FailureSubject(), Path);
    // The part after the colon is the C library's text for ENOENT, so the system's own reason
    // reaches the caller.
    EXPECT_STREQ(FailureReason(), "could not open its folder: No such file or directory");
    EXPECT_FALSE(Image.Save(nullptr));
    EXPECT_FALSE(Image.Save(""));
    EXPECT_TRUE(ListTree(Dir.Path()).empty());
}

} // namespace
