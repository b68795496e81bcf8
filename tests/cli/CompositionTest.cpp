// Whole runs of the composition through the built executable: what it prints,
// its exit status and the bytes of the sheet it writes.
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared byte for byte at the head of standard output, so the Output fields of the case tables
// below hold just the text that follows it. In the test that sends the sheet to /dev/stdout the
// same text is expected on standard error.
const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

// Shared ground of the tests below: a test writes numbered frames into Dir, runs the executable
// there, then compares its output and exit status and, where a sheet is expected, reads it back
// pixel by pixel. Each frame's number is also its pattern's seed, so a pixel found on the sheet
// tells which frame it came from and which place in that frame. GoogleTest builds a new fixture
// object for each test, so no test sees another's files.
class CompositionTest : public testing::Test {
protected:
    // Frames First.. First + Count - 1 of Base, RGBA patterns told apart by their seed.
    void WriteSequence(const std::string &Base, int Count, int Width, int Height, int First = 0) {
        // A failing ASSERT leaves this helper alone, not the test that called it; a caller that
        // must stop then has to ask HasFatalFailure().
        for (int Frame = First; Frame < First + Count; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame(Base, Frame), Width, Height, PatternRgba(Width, Height, Frame)));
    }
    // The scratch directory is the program's working directory, so specs and output names are
    // given relative to it and come back in the messages without any path before them.
    CProgramRun Run(const std::vector<std::string> &Arguments) {
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    }
    // True for a folder as well as a file. stat follows links, so a link counts by what it points
    // to.
    bool Exists(const std::string &Name) const {
        struct stat Info;
        return stat((Dir / Name).c_str(), &Info) == 0;
    }
    CTempDir Dir;
};

// The BGRA bytes that PatternRgba puts at frame pixel (X, Y) of frame Seed.
void ExpectPatternPixel(const unsigned char *Pixel, int X, int Y, int Seed) {
    // Blue comes first in the sheet, red third. The casts wrap the sums at 256 just as the stored
    // bytes do. For X 34, Y 24 and seed 10 the four bytes are 58, 224, 134 and 210. With the small
    // seeds used here alpha is never 0, which keeps a drawn pixel apart from an untouched one.
    EXPECT_EQ(Pixel[0], (unsigned char)(X ^ Y));
    EXPECT_EQ(Pixel[1], (unsigned char)(Y + 20 * Seed));
    EXPECT_EQ(Pixel[2], (unsigned char)(X + 10 * Seed));
    EXPECT_EQ(Pixel[3], (unsigned char)(200 + Seed));
}

// Puts a range, a facet and both prefixes into one spec. "2-10" picks nine frames, and
// "10,10,25,15" cuts 25 x 15 pixels out of each, starting at column 10, row 10. The "?" reverses
// the order of the cells, and the "!" mirrors each cell's content: column 0 of a cell shows frame
// column 34, column 24 shows column 10.
TEST_F(CompositionTest, TypicalRunReversesAndFlipsTheFacets) {
    // Twelve frames leave some outside the range at both ends (0, 1 and 11), so a range taken one
    // too early or too late would show up as a wrong seed.
    WriteSequence("walk", 12, 64, 48);
    CProgramRun Result = Run({"?!walk.png=2-10&10,10,25,15", "sheet.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + "?!walk.png=2-10&10,10,25,15\nSaving sheet.bmp...\n");
    CReadBmp Sheet;
    // A fatal check, because everything after it reads the loaded sheet.
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
    // 54 header bytes, then 15 rows of 225 pixels at 4 bytes: 54 + 13500. A 32-bit row needs no
    // padding.
    EXPECT_EQ(Sheet.Bytes.size(), 13554u);
    EXPECT_EQ(Sheet.Width, 225);
    EXPECT_EQ(Sheet.Height, 15);
    EXPECT_EQ(Sheet.BitsPerPixel, 32);
    // Frame 2 lands in the rightmost cell, frame 10 in the leftmost, each mirrored.
    for (int Cell = 0; Cell < 9; ++Cell)
        for (int Y = 0; Y < 15; ++Y)
            for (int X = 0; X < 25; ++X)
                ExpectPatternPixel(Sheet.Pixel(Cell * 25 + X, Y), 10 + 24 - X, 10 + Y, 10 - Cell);
}

// Follows the place where a strip without coordinates lands. Strip a fills columns 0-255 and rows
// 0-31. Strip b is sent to 160,75 and takes two cells of 20 x 10, so it covers columns 160-199 and
// rows 75-84. Strip c names no target: it keeps b's column 160 and starts on the row below it, 85.
TEST_F(CompositionTest, StripsFollowTheCursor) {
    WriteSequence("a", 4, 64, 32);
    WriteSequence("b", 3, 20, 10);
    WriteSequence("c", 3, 20, 10);
    CProgramRun Result = Run({"a.png", "b.png=0-1&160,75", "c.png=2", "sheet.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
    // Strip a sets the width, 4 x 64, since b and c end at column 199 or before. The height comes
    // from c, whose last row is 94.
    EXPECT_EQ(Sheet.Width, 256);
    EXPECT_EQ(Sheet.Height, 95);
    ExpectPatternPixel(Sheet.Pixel(64 * 3 + 5, 7), 5, 7, 3);  // a: frame 3 in its fourth cell
    ExpectPatternPixel(Sheet.Pixel(180 + 2, 75 + 4), 2, 4, 1); // b: frame 1 in its second cell
    ExpectPatternPixel(Sheet.Pixel(160 + 19, 85 + 9), 19, 9, 2); // c: directly below b
    // This pixel lies below strip a and to the left of b, where no strip draws. The OR is 0 only
    // if all four bytes are, alpha included: area gained as the sheet grows is zero-filled.
    const unsigned char *Untouched = Sheet.Pixel(100, 50);
    EXPECT_EQ(Untouched[0] | Untouched[1] | Untouched[2] | Untouched[3], 0);
}

// Runs that end early: what they print after the banner, and that no sheet is written.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char *Name;
    std::vector<std::string> Specs; // the output name out.bmp follows
    std::string Output;             // after the banner
    std::string Reason;             // the one line on standard error, which explains the failure
};
class FailureTest : public CompositionTest, public testing::WithParamInterface<FailureCase> {};
// Each case gets the same directory: twelve walk frames and one frame each of two colour types
// that are refused without --expand. Standard output and standard error are both compared whole,
// so a second line on standard error would fail the case too.
TEST_P(FailureTest, EndsWithItsMessageAndWritesNothing) {
    WriteSequence("walk", 12, 64, 48);
    CTestPng GrayAlpha;
    GrayAlpha.Width = GrayAlpha.Height = 2;
    GrayAlpha.ColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Two bytes a pixel, gray and alpha, for 2 x 2 pixels.
    GrayAlpha.Rows.assign(8, 100);
    ASSERT_TRUE(WriteTestPng(Dir / "ga0000.png", GrayAlpha));
    CTestPng Palette;
    Palette.Width = Palette.Height = 2;
    Palette.ColorType = PNG_COLOR_TYPE_PALETTE;
    Palette.Palette = {{255, 0, 0}, {0, 0, 255}};
    // One palette index per pixel, and each must be below the two entries given above.
    Palette.Rows = {0, 1, 1, 0};
    ASSERT_TRUE(WriteTestPng(Dir / "pal0000.png", Palette));

    std::vector<std::string> Arguments = GetParam().Specs;
    // Nothing in this test creates out.bmp beforehand, so finding it after the run would mean that
    // the failing run wrote it.
    Arguments.push_back("out.bmp");
    CProgramRun Result = Run(Arguments);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, Banner + GetParam().Output);
    EXPECT_EQ(Result.Errors, "frameloom: " + GetParam().Reason + "\n");
    EXPECT_FALSE(Exists("out.bmp"));
}
// Several numbers in the messages are derived. The far target gives 100000 + 64 by 100000 + 48
// pixels, about 40 billion bytes, more than the 32-bit size field of a BMP can state. Twelve cells
// of 64 pixels from 2147483000 end at 2147483768, past the largest int, 2147483647. "walk.png=0&"
// is 11 characters, so 4086 zeros make 4097. The list with an empty first spec ends before its
// first strip, yet the saving line is still printed before the run fails.
INSTANTIATE_TEST_SUITE_P(
    Composition, FailureTest,
    testing::Values(
        FailureCase{"SecondSpecFails", {"walk.png=0", "missing.png", "walk.png=1"},
                    "walk.png=0\nmissing.png\nFile check failure: missing0000.png\n",
                    "missing0000.png: no such file (tried missing.png and missing0000.png)"},
        // The stdout message stays as a missing frame's; the reason names the folder.
        FailureCase{"MissingFolder", {"nosuch/"}, "nosuch/\nFile check failure: nosuch/0000.png\n",
                    "nosuch/: no such folder"},
        FailureCase{"FrameInAMissingFolder", {"nosuch/deeper/walk.png"},
                    "nosuch/deeper/walk.png\nFile check failure: nosuch/deeper/walk0000.png\n",
                    "nosuch/deeper/: no such folder"},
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
        FailureCase{"SheetBeyondTheBmpSizes", {"walk.png=0&100000,100000"},
                    "walk.png=0&100000,100000\nError on target bitmap creation\n",
                    "walk.png=0&100000,100000: a sheet of 100064 × 100048 pixels at 32 bits is larger than a "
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

// The accepting side of the limit whose refusing side is the last case of FailureTest; the two
// specs differ by a single zero.
TEST_F(CompositionTest, SpecOf4096CharactersIsAccepted) {
    WriteSequence("walk", 1, 4, 4);
    std::string Spec = "walk.png=0&" + std::string(4085, '0');
    // Checks the test's own sum, 11 characters before the zeros plus 4085, so that a change to the
    // prefix can't quietly move the spec off the limit.
    ASSERT_EQ(Spec.size(), 4096u);
    CProgramRun Result = Run({Spec, "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_TRUE(Exists("out.bmp"));
}

// The frames compose without trouble and the saving line is already out when the write fails, so
// standard output looks like that of a good run. The exit status and standard error alone tell the
// difference.
TEST_F(CompositionTest, FailedSaveIsAFailedRun) {
    WriteSequence("walk", 1, 4, 4);
    CProgramRun Result = Run({"walk.png", "no/such/dir/out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, Banner + "walk.png\nSaving no/such/dir/out.bmp...\n");
    // Looks for the path alone and leaves the wording of the reason open.
    EXPECT_NE(Result.Errors.find("no/such/dir/out.bmp"), std::string::npos);
}

// Without --png the extension doesn't choose the format: the BMP reader must accept a file named
// .png. Two frames of 4 pixels side by side give the width of 8.
TEST_F(CompositionTest, OutputNamedPngIsWrittenAsBmp) {
    WriteSequence("walk", 2, 4, 4);
    CProgramRun Result = Run({"walk.png", "sheet.png"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.png"));
    EXPECT_EQ(Sheet.Width, 8);
}

// Strips may overlap and later ones win. An empty range is tolerated here because a sheet already
// exists; as the first strip it ends the run, as the EmptyFirstStrip case of FailureTest shows.
TEST_F(CompositionTest, StripInsideTheSheetIsDrawnIntoIt) {
    WriteSequence("walk", 3, 8, 6);
    // The second strip overwrites the first cell; the third is an empty range that
    // still moves the cursor down by a strip.
    CProgramRun Result = Run({"walk.png", "walk.png=2&0,0", "walk.png=1-0", "walk.png=1", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Width, 24);
    // Each strip is 6 rows high. The first and second both start at row 0 and leave the cursor at
    // row 6, the empty one moves it to 12, and the last strip fills rows 12-17.
    EXPECT_EQ(Sheet.Height, 18);
    ExpectPatternPixel(Sheet.Pixel(3, 2), 3, 2, 2);      // frame 2 over frame 0
    ExpectPatternPixel(Sheet.Pixel(8 + 3, 2), 3, 2, 1);  // the first strip's second cell stays
    ExpectPatternPixel(Sheet.Pixel(5, 12 + 4), 5, 4, 1); // below the empty strip's rows
}

// A negative target doesn't shift the sheet's origin. Of the 20 x 16 frame at -5,-3 the first 5
// columns and 3 rows are cut off, which leaves 15 x 13, and sheet pixel 0,0 shows frame pixel 5,3.
TEST_F(CompositionTest, StripReachingLeftAndAboveTheSheetIsClipped) {
    WriteSequence("walk", 1, 20, 16);
    CProgramRun Result = Run({"walk.png=0&-5,-3", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Width, 15);
    EXPECT_EQ(Sheet.Height, 13);
    ExpectPatternPixel(Sheet.Pixel(0, 0), 5, 3, 0);
    ExpectPatternPixel(Sheet.Pixel(14, 12), 19, 15, 0);
}

// The first source settles the sheet's depth, here 32 bits, and the later RGB and gray ones are
// converted to it with alpha 255. Each spec is a strip one row high, so the RGB frame lies on row
// 1 and the gray one on row 2.
TEST_F(CompositionTest, LaterSourceOfAnotherDepthIsConverted) {
    WriteSequence("walk", 1, 2, 1);
    ASSERT_TRUE(WriteRgbPng(Dir / "rgb0000.png", 2, 1, {10, 20, 30, 40, 50, 60}));
    ASSERT_TRUE(WriteGrayPng(Dir / "gray0000.png", 2, 1, {7, 250}));
    CProgramRun Result = Run({"walk.png", "rgb.png", "gray.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    ASSERT_EQ(Sheet.BitsPerPixel, 32);
    // The second pixel of the RGB frame, written as 40, 50, 60 and read back blue first, and the
    // first pixel of the gray frame, whose one value fills all three colours.
    const unsigned char *Rgb = Sheet.Pixel(1, 1), *Gray = Sheet.Pixel(0, 2);
    EXPECT_EQ(std::vector<int>(Rgb, Rgb + 4), (std::vector<int>{60, 50, 40, 255}));
    EXPECT_EQ(std::vector<int>(Gray, Gray + 4), (std::vector<int>{7, 7, 7, 255}));
}

// A sheet made from gray frames alone keeps one byte a pixel and carries a 256-entry palette in
// front of the pixels.
TEST_F(CompositionTest, GraySheetIsWrittenWithItsPalette) {
    ASSERT_TRUE(WriteGrayPng(Dir / "gray0000.png", 3, 2, {1, 2, 3, 4, 5, 6}));
    CProgramRun Result = Run({"gray.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    // 54 header bytes and 256 palette entries of 4 bytes: 54 + 1024.
    EXPECT_EQ(Sheet.PixelOffset, 1078u);
    // BMP rows are padded to a multiple of 4 bytes, so each of the two 3-pixel rows takes 4.
    EXPECT_EQ(Sheet.Bytes.size(), 1078u + 2 * 4);
    EXPECT_EQ(Sheet.Bytes[54 + 4 * 200], 200); // the gray ramp
    EXPECT_EQ(Sheet.Pixel(2, 0)[0], 3);
    EXPECT_EQ(Sheet.Pixel(0, 1)[0], 4);
}

// ---- What a run says -------------------------------------------------------

// Every failure names its file (or spec) and a reason on standard error beside
// the message it prints on standard output, and runs that probably did not do
// what was meant say so in a warning. Standard output stays as it always was.
struct ExplainCase {
    const char *Name;
    // Runs after the walk frames are written and before the program starts, so it can remove,
    // damage or replace them. Being a plain function pointer, it accepts lambdas without captures
    // only; they return nothing, as the ASSERT macros inside them require.
    void (*Arrange)(const CTempDir &Dir); // on top of walk0000.png ... walk0003.png, 16 x 16
    std::vector<std::string> Arguments;
    std::string Output; // after the banner
    // Searched for anywhere in standard error, unlike Output, which must match whole. That leaves
    // room for system-dependent endings and for further warnings.
    std::string Said;   // a part of standard error
    int ExitStatus;
    bool NeedsPermissions = false; // root reads whatever the mode bits say
    // In bytes, handed on to the run's limits. It stays 0 in the cases that don't starve the
    // program of memory.
    size_t AddressSpace = 0;
};
// GoogleTest finds this overload through the type's namespace and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ExplainCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ExplainTest : public CompositionTest, public testing::WithParamInterface<ExplainCase> {};

// The walk frames with their bytes, to show that a failed run changed none.
std::vector<std::pair<std::string, std::vector<unsigned char>>> FramesIn(const CTempDir &Dir) {
    // Frames that are missing or aren't regular files are left out rather than reported. Names are
    // kept with the bytes, so a frame that vanished or appeared between two calls makes the lists
    // differ as surely as changed content does.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> Files;
    for (int Frame = 0; Frame < 4; ++Frame) {
        const std::string Name = NumberedFrame("walk", Frame);
        struct stat Status;
        // A pipe among them would block the reading here.
        if (stat((Dir / Name).c_str(), &Status) == 0 && S_ISREG(Status.st_mode))
            Files.emplace_back(Name, ReadWholeFile(Dir / Name));
    }
    return Files;
}

// The order matters: write the frames, let the case alter them, take the snapshot, run, compare. A
// snapshot taken before Arrange would count the case's own damage as the program's doing.
TEST_P(ExplainTest, SaysWhatHappened) {
    const ExplainCase &Case = GetParam();
    if (Case.NeedsPermissions && RunningAsRoot()) GTEST_SKIP() << "root ignores the mode bits";
#ifdef FRAMELOOM_SHADOW_MEMORY
    // Sanitizers reserve huge ranges of addresses for their shadow memory, so a program built with
    // one couldn't start under the limit.
    if (Case.AddressSpace) GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    WriteSequence("walk", 4, 16, 16);
    Case.Arrange(Dir);
    // An ASSERT that fails inside Arrange returns from Arrange alone. Without this check the
    // program would run on a half-prepared directory and fail in a misleading way.
    if (HasFatalFailure()) return;
    const auto Before = FramesIn(Dir);
    // Remembered instead of assumed false, because SaveOverAFolder puts a folder of that name
    // there before the run.
    const bool OutputExisted = Exists("out.bmp");
    CRunLimits Limits;
    Limits.AddressSpace = Case.AddressSpace;
    // Calls RunProgram directly, since Run has no way to pass limits.
    CProgramRun Result = RunProgram(FrameLoomExecutable(), Case.Arguments, Dir.Path(), Limits);
    EXPECT_EQ(Result.ExitStatus, Case.ExitStatus) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + Case.Output);
    EXPECT_NE(Result.Errors.find(Case.Said), std::string::npos) << Result.Errors;
    // Successful cases skip these checks: theirs write a sheet or print warnings, and the number
    // of lines isn't fixed for them.
    if (Case.ExitStatus != 0) {
        // One line explains a failure; no sheet was written and no frame changed.
        EXPECT_EQ(std::count(Result.Errors.begin(), Result.Errors.end(), '\n'), 1) << Result.Errors;
        EXPECT_TRUE(FramesIn(Dir) == Before) << "a frame was changed";
        EXPECT_EQ(Exists("out.bmp"), OutputExisted);
    }
}

// The length of 10 covers the nine characters and the line break and leaves out the string's
// terminating zero.
void WriteText(const std::string &Path) { ASSERT_TRUE(WriteWholeFile(Path, "not a png\n", 10)); }

// For cases that need no more than the four walk frames.
void Nothing(const CTempDir &) {}

// Expects all four frames to be there, so it can be called only once WriteSequence has made them.
void RemoveFrames(const CTempDir &Dir) {
    for (int Frame = 0; Frame < 4; ++Frame) ASSERT_EQ(remove((Dir / NumberedFrame("walk", Frame)).c_str()), 0);
}

// A 2 x 2 frame filled with the byte 1. For a palette frame that is an index, so the palette needs
// its second entry. Width and colour type must be set before RowBytes() is asked, as the length of
// a row depends on them.
void WriteOneColourType(const std::string &Path, int ColorType) {
    CTestPng Png;
    Png.Width = Png.Height = 2;
    Png.ColorType = ColorType;
    if (ColorType == PNG_COLOR_TYPE_PALETTE) Png.Palette = {{255, 0, 0}, {0, 0, 255}};
    Png.Rows.assign(size_t(Png.RowBytes()) * 2, 1);
    ASSERT_TRUE(WriteTestPng(Path, Png));
}

// The range 1-4 was written with the numbers in the file names. Frame 0 is jump0001.png and frame
// 3 is jump0004.png, so frame 4 would have to be jump0005.png.
const std::string PastTheEnd = "jump0005.png: frame 4 lies past the end: the sequence jump0001.png … jump0004.png has "
                               "4 frames (0–3); ranges count frames from 0, not by the numbers in the file names";

INSTANTIATE_TEST_SUITE_P(
    Composition, ExplainTest,
    testing::Values(
        // A sequence that cannot be opened.
        ExplainCase{"NoSuchSequence", RemoveFrames, {"walk.png", "out.bmp"},
                    "walk.png\nFile check failure: walk0000.png\n",
                    "frameloom: walk0000.png: no such file (tried walk.png and walk0000.png)\n", 1},
        ExplainCase{"FirstFrameIsAFolder",
                    [](const CTempDir &Dir) {
                        // The name has to be free before a folder can take it.
                        RemoveFrames(Dir);
                        ASSERT_EQ(mkdir((Dir / "walk0000.png").c_str(), 0755), 0);
                    },
                    {"walk.png", "out.bmp"}, "walk.png\nFile check failure: walk0000.png\n",
                    "frameloom: walk0000.png: could not open it: Is a directory\n", 1},
        ExplainCase{"FirstFrameUnreadable",
                    [](const CTempDir &Dir) { ASSERT_EQ(chmod((Dir / "walk0000.png").c_str(), 0), 0); },
                    {"walk.png", "out.bmp"}, "walk.png\nFile check failure: walk0000.png\n",
                    "frameloom: walk0000.png: could not open it: Permission denied\n", 1, true},
        ExplainCase{"FirstFrameNoPng", [](const CTempDir &Dir) { WriteText(Dir / "walk0000.png"); },
                    {"walk.png", "out.bmp"}, "walk.png\nFile check failure: walk0000.png\n",
                    "frameloom: walk0000.png: not a PNG file\n", 1},
        ExplainCase{"FirstFrameHeaderDamaged",
                    [](const CTempDir &Dir) {
                        // Byte 16 is the first of the width's four, highest byte first: 8 bytes of
                        // signature, 4 of chunk length and 4 of chunk type come before it.
                        std::vector<unsigned char> File = ReadWholeFile(Dir / "walk0000.png");
                        File[16] = 0x80; // a width beyond 31 bits; the CRC then no longer fits
                        ASSERT_TRUE(WriteWholeFile(Dir / "walk0000.png", File));
                    },
                    {"walk.png", "out.bmp"}, "walk.png\nFile check failure: walk0000.png\n",
                    "frameloom: walk0000.png: damaged PNG file: IHDR", 1},
        // A frame that cannot be drawn.
        ExplainCase{"RangeWrittenWithFileNumbers",
                    [](const CTempDir &Dir) {
                        // Numbering starts at 1 on purpose, so that frame numbers and file numbers
                        // differ by one. The seed is 0 throughout, as no pixel is looked at.
                        for (int Number = 1; Number <= 4; ++Number)
                            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("jump", Number), 4, 4, PatternRgba(4, 4, 0)));
                    },
                    {"jump0001.png=1-4", "out.bmp"}, "jump0001.png=1-4\nError on frame 4\n", PastTheEnd, 1},
        ExplainCase{"FrameTruncated",
                    [](const CTempDir &Dir) { ASSERT_TRUE(TruncatePngImageData(Dir / "walk0002.png")); },
                    {"walk.png", "out.bmp"}, "walk.png\nError on frame 2\n",
                    "frameloom: walk0002.png: truncated PNG file: the file ends early\n", 1},
        ExplainCase{"FrameDamaged",
                    [](const CTempDir &Dir) { ASSERT_TRUE(DamagePngImageData(Dir / "walk0001.png")); },
                    {"walk.png", "out.bmp"}, "walk.png\nError on frame 1\n",
                    "frameloom: walk0001.png: damaged PNG file: ", 1},
        ExplainCase{"FrameUnreadable",
                    [](const CTempDir &Dir) { ASSERT_EQ(chmod((Dir / "walk0003.png").c_str(), 0), 0); },
                    {"walk.png", "out.bmp"}, "walk.png\nError on frame 3\n",
                    "frameloom: walk0003.png: could not open it: Permission denied\n", 1, true},
        ExplainCase{"FrameNoPng", [](const CTempDir &Dir) { WriteText(Dir / "walk0002.png"); },
                    {"walk.png", "out.bmp"}, "walk.png\nError on frame 2\n",
                    "frameloom: walk0002.png: not a PNG file\n", 1},
        // A pipe among the frames is refused at once rather than waited on.
        ExplainCase{"FrameIsAPipe",
                    [](const CTempDir &Dir) {
                        // mkfifo fails where the name already exists. Nothing ever writes to the
                        // pipe, so a plain blocking open for reading would wait forever.
                        ASSERT_EQ(remove((Dir / "walk0001.png").c_str()), 0);
                        ASSERT_EQ(mkfifo((Dir / "walk0001.png").c_str(), 0644), 0);
                    },
                    {"walk.png", "out.bmp"}, "walk.png\nError on frame 1\n",
                    "frameloom: walk0001.png: could not open it: not a regular file\n", 1},
        ExplainCase{"PaletteFrames", [](const CTempDir &Dir) { WriteOneColourType(Dir / "pal0000.png", 3); },
                    {"pal.png", "out.bmp"}, "pal.png\nError on frame 0\n", "run frameloom with --expand", 1},
        ExplainCase{"GrayWithAlphaFrames", [](const CTempDir &Dir) { WriteOneColourType(Dir / "ga0000.png", 4); },
                    {"ga.png", "out.bmp"}, "ga.png\nError on frame 0\n", "run frameloom with --expand", 1},
        // A sheet that cannot be made.
        ExplainCase{"EmptyRange", Nothing, {"walk.png=5-2", "out.bmp"},
                    "walk.png=5-2\nError on target bitmap creation\n",
                    "frameloom: walk.png=5-2: the frame range 5-2 is empty; a reversed strip is written "
                    "?walk.png=2-5\n",
                    1},
        ExplainCase{"EmptyFacet", Nothing, {"walk.png=0&0,0,0,5", "out.bmp"},
                    "walk.png=0&0,0,0,5\nError on target bitmap creation\n",
                    "frameloom: walk.png=0&0,0,0,5: the facet 0,0,0,5 is empty\n", 1},
        ExplainCase{"SheetLargerThanABmp", Nothing, {"walk.png=0&40000,40000", "out.bmp"},
                    "walk.png=0&40000,40000\nError on target bitmap creation\n",
                    "a sheet of 40016 × 40016 pixels at 32 bits is larger than a BMP file can hold\n", 1},
        ExplainCase{"MemoryRunsOutForTheSheet", Nothing, {"walk.png=0&11984,11984", "out.bmp"},
                    "walk.png=0&11984,11984\nError on target bitmap creation\n",
                    "not enough memory for a sheet of 12000 × 12000 pixels\n", 1, false, size_t(256) << 20},
        // A sheet that cannot be saved.
        ExplainCase{"SaveIntoAMissingFolder", Nothing, {"walk.png", "missing/out.bmp"},
                    "walk.png\nSaving missing/out.bmp...\n",
                    "frameloom: could not write the sheet to missing/out.bmp: ", 1},
        ExplainCase{"SaveOverAFolder",
                    [](const CTempDir &Dir) { ASSERT_EQ(mkdir((Dir / "out.bmp").c_str(), 0755), 0); },
                    {"walk.png", "out.bmp"}, "walk.png\nSaving out.bmp...\n", "Is a directory\n", 1},
        ExplainCase{"SaveOntoAFullDisk", Nothing, {"walk.png", "/dev/full"}, "walk.png\nSaving /dev/full...\n",
                    "No space left on device\n", 1},
        // The output is one of the frames: refused, the frame kept.
        ExplainCase{"OutputIsASourceFrame", Nothing, {"walk.png", "walk0002.png"}, "walk.png\nSaving walk0002.png...\n",
                    "frameloom: walk0002.png: is one of the frames this run reads; the sheet was not written over it\n",
                    1},
        ExplainCase{"OutputIsALinkToASourceFrame",
                    [](const CTempDir &Dir) { ASSERT_EQ(symlink("walk0000.png", (Dir / "link.bmp").c_str()), 0); },
                    {"walk.png=1-3", "link.bmp"}, "walk.png=1-3\nSaving link.bmp...\n",
                    "frameloom: link.bmp: is one of the frames this run reads", 1},
        // Runs that succeed but probably did not do what was meant.
        ExplainCase{"GapInTheSequence",
                    [](const CTempDir &Dir) {
                        // Leaves number 4 missing between 3 and 5. The run still succeeds with the
                        // four frames before the gap.
                        ASSERT_TRUE(WriteRgbaPng(Dir / "walk0005.png", 16, 16, PatternRgba(16, 16, 5)));
                    },
                    {"walk.png", "out.bmp"}, "walk.png\nSaving out.bmp...\n",
                    "frameloom: warning: walk.png: the sequence walk0000.png … walk0003.png stops at the missing "
                    "walk0004.png although walk0005.png exists",
                    0},
        ExplainCase{"NumbersWithoutPadding",
                    [](const CTempDir &Dir) {
                        // The numbers grow from one digit to two at 10, and a sequence keeps the
                        // digit count of its first name: run1.png to run9.png belong together,
                        // run10.png doesn't.
                        for (int Number = 1; Number <= 12; ++Number)
                            ASSERT_TRUE(WriteRgbaPng(Dir / ("run" + std::to_string(Number) + ".png"), 4, 4,
                                                     PatternRgba(4, 4, 0)));
                    },
                    {"run1.png", "out.bmp"}, "run1.png\nSaving out.bmp...\n",
                    "the sequence run1.png … run9.png ends there although run10.png exists: its number has one more "
                    "digit",
                    0},
        ExplainCase{"FrameOfAnotherSize",
                    [](const CTempDir &Dir) {
                        // Replaces frame 2, so it differs from frame 0, which sets the measure, in
                        // both width and height.
                        ASSERT_TRUE(WriteRgbaPng(Dir / "walk0002.png", 8, 6, PatternRgba(8, 6, 2)));
                    },
                    {"walk.png", "out.bmp"}, "walk.png\nSaving out.bmp...\n",
                    "frameloom: warning: walk0002.png: frame 2 is 8 × 6 pixels, frame 0 is 16 × 16", 0},
        ExplainCase{"SpecsAsAShellPatternExpandsThem", Nothing,
                    {"walk0000.png", "walk0001.png", "walk0002.png", "walk0003.png", "out.bmp"},
                    "walk0000.png\nwalk0001.png\nwalk0002.png\nwalk0003.png\nSaving out.bmp...\n",
                    "the first file's name alone (walk0000.png) takes the whole sequence", 0},
        ExplainCase{"ParameterNotReadAsWritten", Nothing, {"walk.png=1..3", "out.bmp"},
                    "walk.png=1..3\nSaving out.bmp...\n",
                    "frameloom: warning: walk.png=1..3: the parameter \"1..3\" is not read as written", 0},
        ExplainCase{"SheetWiderThanATexture", Nothing, {"walk.png=0&0,0,1,1&16384,0", "out.bmp"},
                    "walk.png=0&0,0,1,1&16384,0\nSaving out.bmp...\n",
                    "frameloom: warning: the sheet is 16385 × 1 pixels; most GPUs load textures of at most 16384 × "
                    "16384\n",
                    0},
        ExplainCase{"OutputNamedPng", Nothing, {"walk.png", "out.png"}, "walk.png\nSaving out.png...\n",
                    "frameloom: warning: out.png: the sheet is written in BMP form", 0},
        ExplainCase{"OneArgumentOnly", Nothing, {"out.bmp"}, "",
                    "frameloom: warning: nothing was composed: the sources come before the output name", 0},
        ExplainCase{"UnknownOptionAsTheOnlyArgument", Nothing, {"-v"}, "",
                    "frameloom: warning: nothing was composed: -v is no option of a line without others; frameloom "
                    "--help lists the options\n",
                    0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// With the sheet going to standard output, everything else goes to standard
// error, so that what arrives through the pipe is the BMP file alone.
TEST_F(CompositionTest, SheetOnStandardOutputArrivesAlone) {
    // Two 4 x 4 frames make a sheet of 8 x 4.
    WriteSequence("walk", 2, 4, 4);
    CProgramRun Result = Run({"walk.png", "/dev/stdout"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Errors, Banner + "walk.png\nSaving /dev/stdout...\n");
    // 54 header bytes plus 8 x 4 pixels at 4 bytes, 182 in all. A single message byte mixed into
    // the pipe would change the size.
    ASSERT_EQ(Result.Output.size(), 54u + 8 * 4 * 4);
    EXPECT_EQ(Result.Output.substr(0, 2), "BM");
}

// A frame without alpha in a sequence whose first frame has it is opaque, as
// frames of a later RGB source are; gray frames follow the same rule.
TEST_F(CompositionTest, FramesWithoutAlphaAreOpaqueOnARgbaSheet) {
    // All three colour types sit in one sequence here, whereas
    // LaterSourceOfAnotherDepthIsConverted gives each its own spec. Frame 0 is RGBA and so makes
    // the sheet 32-bit.
    WriteSequence("walk", 1, 2, 1);
    ASSERT_TRUE(WriteRgbPng(Dir / "walk0001.png", 2, 1, {10, 20, 30, 40, 50, 60}));
    ASSERT_TRUE(WriteGrayPng(Dir / "walk0002.png", 2, 1, {7, 250}));
    CProgramRun Result = Run({"walk.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    ASSERT_EQ(Sheet.BitsPerPixel, 32);
    // Frames are 2 pixels wide and share one row: columns 2-3 belong to the RGB frame and 4-5 to
    // the gray one. These are the second RGB pixel and the first gray one.
    const unsigned char *Rgb = Sheet.Pixel(3, 0), *Gray = Sheet.Pixel(4, 0);
    EXPECT_EQ(std::vector<int>(Rgb, Rgb + 4), (std::vector<int>{60, 50, 40, 255}));
    EXPECT_EQ(std::vector<int>(Gray, Gray + 4), (std::vector<int>{7, 7, 7, 255}));
}

} // namespace
