// Whole runs of the composition through the built executable: what it prints,
// its exit status and the bytes of the sheet it writes.
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Output comparisons in these tests are for equality and start from this text, leading line break
// included, so a change to the program's banner has to be repeated here.
const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

// Pads to at least four digits, so "walk" and 2 give "walk0002.png". Base carries no extension,
// unlike the spec "walk.png" that names the same sequence.
std::string Numbered(const std::string &Base, int Number) {
    char Digits[16];
    snprintf(Digits, sizeof Digits, "%04d", Number);
    return Base + Digits + ".png";
}

// gtest builds a new fixture for each test, so every test, and every parameter of FailureTest,
// starts with a scratch directory of its own.
class CompositionTest : public testing::Test {
protected:
    // Frames First.. First + Count - 1 of Base, RGBA patterns told apart by their seed.
    void WriteSequence(const std::string &Base, int Count, int Width, int Height, int First = 0) {
        // The frame number doubles as the pattern's seed, so a pixel in the sheet shows which
        // frame it came from. ASSERT_TRUE returns from the enclosing function, which therefore has
        // to return void.
        for (int Frame = First; Frame < First + Count; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / Numbered(Base, Frame), Width, Height, PatternRgba(Width, Height, Frame)));
    }
    // The program runs in the scratch directory, so specs and output names in Arguments are
    // relative, while the test itself reaches the same files through Dir.
    CProgramRun Run(const std::vector<std::string> &Arguments) {
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    }
    bool Exists(const std::string &Name) const {
        struct stat Info;
        return stat((Dir / Name).c_str(), &Info) == 0;
    }
    CTempDir Dir;
};

// The BGRA bytes that PatternRgba puts at frame pixel (X, Y) of frame Seed.
void ExpectPatternPixel(const unsigned char *Pixel, int X, int Y, int Seed) {
    // The casts wrap each sum to a byte, as the stored pixel does. At X 34, Y 10, seed 10 the four
    // bytes are 40, 210, 134 and 210. XOR gives the same result with X and Y swapped; the green
    // and red bytes tell the two apart.
    EXPECT_EQ(Pixel[0], (unsigned char)(X ^ Y));
    EXPECT_EQ(Pixel[1], (unsigned char)(Y + 20 * Seed));
    EXPECT_EQ(Pixel[2], (unsigned char)(X + 10 * Seed));
    EXPECT_EQ(Pixel[3], (unsigned char)(200 + Seed));
}

TEST_F(CompositionTest, TypicalRunReversesAndFlipsTheFacets) {
    WriteSequence("walk", 12, 64, 48);
    // The facet 10,10,25,15 cuts 25 by 15 pixels out of each frame, starting at column 10, row 10.
    // Mirroring makes cell column 0 show frame column 34 and cell column 24 show frame column 10.
    CProgramRun Result = Run({"?!walk.png=2-10&10,10,25,15", "sheet.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + "?!walk.png=2-10&10,10,25,15\nSaving sheet.bmp...\n");
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
    // 54 header bytes and 225 * 15 pixels of 4 bytes, 13500 in all. Rows of 32-bit pixels are
    // multiples of four bytes already and need no padding.
    EXPECT_EQ(Sheet.Bytes.size(), 13554u);
    // Nine frames, 2 to 10 inclusive, of 25 columns each.
    EXPECT_EQ(Sheet.Width, 225);
    EXPECT_EQ(Sheet.Height, 15);
    EXPECT_EQ(Sheet.BitsPerPixel, 32);
    // Frame 2 lands in the rightmost cell, frame 10 in the leftmost, each mirrored.
    for (int Cell = 0; Cell < 9; ++Cell)
        for (int Y = 0; Y < 15; ++Y)
            for (int X = 0; X < 25; ++X)
                ExpectPatternPixel(Sheet.Pixel(Cell * 25 + X, Y), 10 + 24 - X, 10 + Y, 10 - Cell);
}

TEST_F(CompositionTest, StripsFollowTheCursor) {
    WriteSequence("a", 4, 64, 32);
    WriteSequence("b", 3, 20, 10);
    WriteSequence("c", 3, 20, 10);
    // Strip a fills 256 by 32 from the origin. The explicit position puts b at 160,75, and its 10
    // rows move the cursor to 160,85, where c lands because it gives no position of its own.
    CProgramRun Result = Run({"a.png", "b.png=0-1&160,75", "c.png=2", "sheet.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
    // The widest reach counts, not the last strip's: a ends at column 256, b only at 160 + 2 * 20
    // = 200. The height is where c ends, 85 + 10.
    EXPECT_EQ(Sheet.Width, 256);
    EXPECT_EQ(Sheet.Height, 95);
    ExpectPatternPixel(Sheet.Pixel(64 * 3 + 5, 7), 5, 7, 3);  // a: frame 3 in its fourth cell
    ExpectPatternPixel(Sheet.Pixel(180 + 2, 75 + 4), 2, 4, 1); // b: frame 1 in its second cell
    ExpectPatternPixel(Sheet.Pixel(160 + 19, 85 + 9), 19, 9, 2); // c: directly below b
    // Column 100, row 50 lies below a, which ends at row 32, and left of b and c, which start at
    // column 160.
    const unsigned char *Untouched = Sheet.Pixel(100, 50);
    // The OR is 0 only when all four bytes are, alpha included, so gaps between strips stay fully
    // transparent.
    EXPECT_EQ(Untouched[0] | Untouched[1] | Untouched[2] | Untouched[3], 0);
}

// Runs that end early: what they print after the banner, and that no sheet is written.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char *Name;
    std::vector<std::string> Specs; // the output name out.bmp follows
    std::string Output;             // after the banner
    // Given without the "frameloom: " prefix and the closing line break, which the test adds.
    std::string Reason;             // the one line on standard error, which explains the failure
};
class FailureTest : public CompositionTest, public testing::WithParamInterface<FailureCase> {};
TEST_P(FailureTest, EndsWithItsMessageAndWritesNothing) {
    // All inputs are written for every case, whichever the case uses, so a case needs nothing but
    // its specs and expected texts.
    WriteSequence("walk", 12, 64, 48);
    CTestPng GrayAlpha;
    GrayAlpha.Width = GrayAlpha.Height = 2;
    GrayAlpha.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Two bytes per pixel, gray then alpha, for 2 by 2 pixels.
    GrayAlpha.Rows.assign(8, 100);
    ASSERT_TRUE(WriteTestPng(Dir / "ga0000.png", GrayAlpha));
    CTestPng Palette;
    Palette.Width = Palette.Height = 2;
    Palette.ColorType = PNG_COLOR_TYPE_PALETTE;
    Palette.Palette = {{255, 0, 0}, {0, 0, 255}};
    // One palette index per pixel, row after row: red and blue above, blue and red below.
    Palette.Rows = {0, 1, 1, 0};
    ASSERT_TRUE(WriteTestPng(Dir / "pal0000.png", Palette));

    std::vector<std::string> Arguments = GetParam().Specs;
    Arguments.push_back("out.bmp");
    CProgramRun Result = Run(Arguments);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, Banner + GetParam().Output);
    // Compares the whole of standard error, so a second message would fail the test as well.
    EXPECT_EQ(Result.Errors, "frameloom: " + GetParam().Reason + "\n");
    EXPECT_FALSE(Exists("out.bmp"));
}
// Several cases sit right at a limit. Frame 12 is the first one past a sequence of 12. The strip
// at column 2147483000 adds 12 * 64 = 768 and ends at 2147483768, above the largest int,
// 2147483647. A sheet of 100000 by 100000 needs 40000000000 bytes, more than a 32-bit size field
// can express. "walk.png=0&" has 11 characters, so 4086 zeros make 4097. In SecondSpecFails the
// third spec is not echoed, since the run stops at the second.
INSTANTIATE_TEST_SUITE_P(
    Composition, FailureTest,
    testing::Values(
        FailureCase{"SecondSpecFails", {"walk.png=0", "missing.png", "walk.png=1"},
                    "walk.png=0\nmissing.png\nFile check failure: missing0000.png\n",
                    "missing0000.png: no such file (tried missing.png and missing0000.png)"},
        FailureCase{"FrameBeyondTheEnd", {"walk.png=10-13"}, "walk.png=10-13\nError on frame 12\n",
                    "walk0012.png: frame 12 lies past the end: the sequence walk0000.png … walk0011.png has 12 "
                    "frames (0–11); ranges count frames from 0, not by the numbers in the file names"},
        FailureCase{"AviSource", {"clip.avi"}, "clip.avi\n",
                    "clip.avi: AVI sources are not supported; give the frames as numbered PNG files"},
        FailureCase{"OtherExtension", {"walk.gif"}, "walk.gif\n",
                    "walk.gif: not a PNG sequence: frameloom reads numbered .png frames"},
        FailureCase{"GrayWithAlpha", {"ga.png"}, "ga.png\nError on frame 0\n",
                    "ga0000.png: gray-with-alpha frames are not supported: run frameloom with --expand, or "
                    "convert the frames to RGBA"},
        FailureCase{"Palette", {"pal.png"}, "pal.png\nError on frame 0\n",
                    "pal0000.png: palette frames are not supported: run frameloom with --expand, or convert the "
                    "frames to RGB or RGBA"},
        FailureCase{"ListBeginsWithAnEmptySpec", {";walk.png"}, "Saving out.bmp...\n",
                    "nothing was composed, so out.bmp was not written"},
        FailureCase{"SheetBeyondTheBmpSizes", {"walk.png=0&0,0,100000,100000"},
                    "walk.png=0&0,0,100000,100000\nError on target bitmap creation\n",
                    "walk.png=0&0,0,100000,100000: a sheet of 100000 × 100000 pixels at 32 bits is larger than a "
                    "BMP file can hold"},
        FailureCase{"StripBeyondTheIntRange", {"walk.png=0-11&2147483000,0"},
                    "walk.png=0-11&2147483000,0\nError on target bitmap creation\n",
                    "walk.png=0-11&2147483000,0: the strip reaches column 2147483768, row 48, beyond what a sheet "
                    "can measure"},
        FailureCase{"EmptyFirstStrip", {"walk.png=5-4"}, "walk.png=5-4\nError on target bitmap creation\n",
                    "walk.png=5-4: the frame range 5-4 is empty; a reversed strip is written ?walk.png=4-5"},
        FailureCase{"SpecOfMoreThan4096Characters", {"walk.png=0&" + std::string(4086, '0')},
                    "walk.png=0&" + std::string(4086, '0') + "\n",
                    "a source spec holds at most 4096 characters; this one has 4097"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(CompositionTest, SpecOf4096CharactersIsAccepted) {
    WriteSequence("walk", 1, 4, 4);
    // 11 + 4085 = 4096 characters, the longest spec allowed. A number of zeros stays 0 however
    // many digits it has, so only the length is put to the test.
    std::string Spec = "walk.png=0&" + std::string(4085, '0');
    ASSERT_EQ(Spec.size(), 4096u);
    CProgramRun Result = Run({Spec, "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_TRUE(Exists("out.bmp"));
}

TEST_F(CompositionTest, FailedSaveIsAFailedRun) {
    WriteSequence("walk", 1, 4, 4);
    // The directories are never created, so composing succeeds and the failure comes only from
    // writing the sheet, after "Saving" has been printed.
    CProgramRun Result = Run({"walk.png", "no/such/dir/out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, Banner + "walk.png\nSaving no/such/dir/out.bmp...\n");
    EXPECT_NE(Result.Errors.find("no/such/dir/out.bmp"), std::string::npos);
}

TEST_F(CompositionTest, OutputNamedPngIsWrittenAsBmp) {
    WriteSequence("walk", 2, 4, 4);
    CProgramRun Result = Run({"walk.png", "sheet.png"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    // Loading through the BMP reader is the real check: the extension of the output name does not
    // select another format.
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.png"));
    EXPECT_EQ(Sheet.Width, 8);
}

TEST_F(CompositionTest, StripInsideTheSheetIsDrawnIntoIt) {
    WriteSequence("walk", 3, 8, 6);
    // The second strip overwrites the first cell; the third is an empty range that
    // still moves the cursor down by a strip.
    CProgramRun Result = Run({"walk.png", "walk.png=2&0,0", "walk.png=1-0", "walk.png=1", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Width, 24);
    // The cursor row goes 0 to 6 after the first strip, back to 0 and again to 6 with the second,
    // to 12 with the empty one and to 18 with the last.
    EXPECT_EQ(Sheet.Height, 18);
    ExpectPatternPixel(Sheet.Pixel(3, 2), 3, 2, 2);      // frame 2 over frame 0
    ExpectPatternPixel(Sheet.Pixel(8 + 3, 2), 3, 2, 1);  // the first strip's second cell stays
    ExpectPatternPixel(Sheet.Pixel(5, 12 + 4), 5, 4, 1); // below the empty strip's rows
}

TEST_F(CompositionTest, StripReachingLeftAndAboveTheSheetIsClipped) {
    WriteSequence("walk", 1, 20, 16);
    // Five columns and three rows fall outside, leaving 20 - 5 = 15 by 16 - 3 = 13. Sheet pixel
    // 0,0 then shows frame pixel 5,3.
    CProgramRun Result = Run({"walk.png=0&-5,-3", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Width, 15);
    EXPECT_EQ(Sheet.Height, 13);
    ExpectPatternPixel(Sheet.Pixel(0, 0), 5, 3, 0);
    ExpectPatternPixel(Sheet.Pixel(14, 12), 19, 15, 0);
}

TEST_F(CompositionTest, LaterSourceOfAnotherDepthIsConverted) {
    WriteSequence("walk", 1, 2, 1);
    ASSERT_TRUE(WriteRgbPng(Dir / "rgb0000.png", 2, 1, {10, 20, 30, 40, 50, 60}));
    ASSERT_TRUE(WriteGrayPng(Dir / "gray0000.png", 2, 1, {7, 250}));
    // The RGBA source has to come first, since the sheet takes its depth from it and the RGB and
    // gray frames are converted to that.
    CProgramRun Result = Run({"walk.png", "rgb.png", "gray.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    // The comparisons below read four bytes per pixel, so another depth must end the test here.
    ASSERT_EQ(Sheet.BitsPerPixel, 32);
    // Each source is one row high, so row 1 is the RGB frame and row 2 the gray one. RGB 40, 50,
    // 60 appears as 60, 50, 40 with an opaque alpha added.
    const unsigned char *Rgb = Sheet.Pixel(1, 1), *Gray = Sheet.Pixel(0, 2);
    EXPECT_EQ(std::vector<int>(Rgb, Rgb + 4), (std::vector<int>{60, 50, 40, 255}));
    EXPECT_EQ(std::vector<int>(Gray, Gray + 4), (std::vector<int>{7, 7, 7, 255}));
}

TEST_F(CompositionTest, GraySheetIsWrittenWithItsPalette) {
    ASSERT_TRUE(WriteGrayPng(Dir / "gray0000.png", 3, 2, {1, 2, 3, 4, 5, 6}));
    CProgramRun Result = Run({"gray.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    // 54 header bytes and a palette of 256 entries of 4 bytes: 54 + 1024.
    EXPECT_EQ(Sheet.PixelOffset, 1078u);
    // Three one-byte pixels are padded to a row of 4 bytes, as BMP requires.
    EXPECT_EQ(Sheet.Bytes.size(), 1078u + 2 * 4);
    EXPECT_EQ(Sheet.Bytes[54 + 4 * 200], 200); // the gray ramp
    EXPECT_EQ(Sheet.Pixel(2, 0)[0], 3);
    EXPECT_EQ(Sheet.Pixel(0, 1)[0], 4);
}

} // namespace
