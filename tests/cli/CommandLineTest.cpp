// The program as a user runs it: the built executable in a scratch directory.
#include "cli/Options.h"
#include "output/OutputCheck.h"
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <glob.h>
#include <sys/stat.h>

namespace {

const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // t0000.png ... t0002.png: 1 x 1 RGBA frames, cheap enough for long lists.
        for (int Frame = 0; Frame < 3; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / ("t000" + std::to_string(Frame) + ".png"), 1, 1,
                                     {(unsigned char)(10 * Frame), 0, 0, 255}));
    }
    CProgramRun Run(const std::vector<std::string> &Arguments) {
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    }
    bool Exists(const std::string &Name) const {
        struct stat Info;
        return stat((Dir / Name).c_str(), &Info) == 0;
    }
    CTempDir Dir;
};

TEST_F(CommandLineTest, WithoutArgumentsPrintsBannerAndUsage) {
    CProgramRun Result = Run({});
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Output, Banner +
                                 "\n"
                                 "  Usage: frameloom <input file(s)> <output file>\n"
                                 "\n"
                                 "  Input: 24-bit rgb uncompressed avi(s)\n"
                                 "         32-bit rgba numbered png sequence(s)\n"
                                 "\n"
                                 " Output: 24-bit rgb bmp\n"
                                 "         32-bit rgba png\n"
                                 "\n"
                                 "  Specs: !walk.png           flip frames\n"
                                 "         ?walk.png           reverse frame order\n"
                                 "         walk.png=12         single source frame\n"
                                 "         walk.png=1-10       source frame range: first-last\n"
                                 "         walk.png=5,5,10,10  source frame facet: x,y,wdt,hgt\n"
                                 "         walk.png=160,75     target coordinates: x,y\n"
                                 "\n"
                                 "Example: frameloom ?!walk.avi=2-10&10,10,25,15 jump0000.png graphics.png\n");
    EXPECT_EQ(Result.Errors, "");
}

// Arguments that ask for nothing to be composed print the banner alone and succeed.
struct NothingCase {
    const char *Name;
    std::vector<std::string> Arguments;
};
class NothingToComposeTest : public CommandLineTest, public testing::WithParamInterface<NothingCase> {};
TEST_P(NothingToComposeTest, PrintsOnlyTheBanner) {
    CProgramRun Result = Run(GetParam().Arguments);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Output, Banner);
    EXPECT_FALSE(Exists("out.bmp"));
}
INSTANTIATE_TEST_SUITE_P(CommandLine, NothingToComposeTest,
                         testing::Values(NothingCase{"OneArgument", {"out.bmp"}},
                                         NothingCase{"EmptyOutputName", {"t.png", ""}},
                                         NothingCase{"EveryListArgumentEmpty", {"", "", "out.bmp"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// How the arguments before the last join into the list of specs.
struct JoinCase {
    const char *Name;
    std::vector<std::string> Arguments; // the output name out.bmp follows
    std::string Echoes;
    int SheetHeight;
};
class JoinTest : public CommandLineTest, public testing::WithParamInterface<JoinCase> {};
TEST_P(JoinTest, ComposesTheJoinedSpecs) {
    std::vector<std::string> Arguments = GetParam().Arguments;
    Arguments.push_back("out.bmp");
    CProgramRun Result = Run(Arguments);
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + GetParam().Echoes + "Saving out.bmp...\n");
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Height, GetParam().SheetHeight);
}
INSTANTIATE_TEST_SUITE_P(
    CommandLine, JoinTest,
    testing::Values(JoinCase{"EachArgumentASpec", {"t.png=0", "t.png=1", "t.png=2"}, "t.png=0\nt.png=1\nt.png=2\n", 3},
                    JoinCase{"SemicolonSplitsAnArgument", {"t.png=0;t.png=1"}, "t.png=0\nt.png=1\n", 2},
                    JoinCase{"EmptyFirstArgumentAddsNothing", {"", "t.png=1"}, "t.png=1\n", 1},
                    JoinCase{"EmptyMiddleArgumentEndsTheList", {"t.png=0", "", "t.png=2"}, "t.png=0\n", 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A list of Length characters: specs "t.png=0" joined by ";", the last padded with zeros.
std::string ListOfLength(size_t Length) {
    std::string List;
    while (List.size() + 8 + 8 < Length) List += "t.png=0;";
    List += "t.png=0";
    List.insert(List.size() - 1, Length - List.size(), '0');
    return List;
}

TEST_F(CommandLineTest, SourceListOfTenThousandCharactersIsTheLimit) {
    std::string List = ListOfLength(10000);
    ASSERT_EQ(List.size(), 10000u);
    CProgramRun Fits = Run({List, "fits.bmp"});
    EXPECT_EQ(Fits.ExitStatus, 0) << Fits.Errors;
    EXPECT_TRUE(Exists("fits.bmp"));

    CProgramRun TooLong = Run({List + "0", "long.bmp"});
    EXPECT_EQ(TooLong.ExitStatus, 1);
    EXPECT_EQ(TooLong.Output, Banner);
    EXPECT_EQ(TooLong.Errors, "frameloom: the source specs hold at most 10000 characters in all\n");
    EXPECT_FALSE(Exists("long.bmp"));

    // Separators count too: two arguments that make 10001 characters once joined.
    CProgramRun Joined = Run({List.substr(0, 5000), List.substr(0, 5000), "joined.bmp"});
    EXPECT_EQ(Joined.ExitStatus, 1);
    EXPECT_FALSE(Exists("joined.bmp"));
}

TEST_F(CommandLineTest, OutputNameOfAThousandCharactersIsTheLimit) {
    // Four directories of 199 characters and a file name make a 1000-character path.
    std::string Path;
    for (int Level = 0; Level < 4; ++Level) {
        Path += std::string(199, 'a' + Level);
        ASSERT_EQ(mkdir((Dir / Path).c_str(), 0755), 0);
        Path += "/";
    }
    Path += std::string(1000 - Path.size() - 4, 's') + ".bmp";
    ASSERT_EQ(Path.size(), 1000u);
    CProgramRun Fits = Run({"t.png=0", Path});
    EXPECT_EQ(Fits.ExitStatus, 0) << Fits.Errors;
    EXPECT_TRUE(Exists(Path));

    std::string Longer = Path.substr(0, Path.size() - 4) + "x.bmp";
    CProgramRun TooLong = Run({"t.png=0", Longer});
    EXPECT_EQ(TooLong.ExitStatus, 1);
    EXPECT_EQ(TooLong.Output, Banner);
    EXPECT_EQ(TooLong.Errors, "frameloom: the output name holds at most 1000 characters\n");
    EXPECT_FALSE(Exists(Longer));
}

} // namespace

namespace {

// ---- Options ------------------------------------------------------------------

// Options come first, and only where the first argument starts with "--" and
// there is more than one argument. A bad one ends the run at once with status 2.
struct BadOptionCase {
    const char *Name;
    std::vector<std::string> Arguments;
    std::string Said;
};
void PrintTo(const BadOptionCase &Case, std::ostream *Out) { *Out << Case.Name; }

class BadOptionTest : public CommandLineTest, public testing::WithParamInterface<BadOptionCase> {};

TEST_P(BadOptionTest, EndsTheRunBeforeAnythingIsRead) {
    CProgramRun Result = Run(GetParam().Arguments);
    EXPECT_EQ(Result.ExitStatus, 2);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "frameloom: " + GetParam().Said + "; see frameloom --help\n");
    EXPECT_FALSE(Exists("out.bmp"));
    EXPECT_FALSE(Exists("atlas.json"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadOptionTest,
    testing::Values(
        BadOptionCase{"NegativePadding", {"--padding", "-1", "t.png", "out.bmp"},
                      "--padding takes a number of pixels from 0 to 256, not -1"},
        BadOptionCase{"PaddingTooLarge", {"--padding=999", "t.png", "out.bmp"},
                      "--padding takes a number of pixels from 0 to 256, not 999"},
        BadOptionCase{"PaddingNotANumber", {"--padding", "4px", "t.png", "out.bmp"},
                      "--padding takes a number of pixels from 0 to 256, not 4px"},
        // The last argument names the output and is never an option's value.
        BadOptionCase{"AtlasWithoutAFile", {"t.png", "out.bmp", "--atlas"}, "--atlas needs a file name"},
        BadOptionCase{"AtlasWithAnEmptyName", {"--atlas=", "t.png", "out.bmp"}, "--atlas needs a file name"},
        BadOptionCase{"UnknownOption", {"--sharpen", "t.png", "out.bmp"}, "unknown option --sharpen"},
        BadOptionCase{"AtlasNamesTheOutput", {"--atlas", "out.bmp", "t.png", "out.bmp"}, "--atlas names the output file"},
        BadOptionCase{"FlagWithAValue", {"--png=yes", "t.png", "out.bmp"}, "--png takes no value"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// --help, -h and --version answer alone and anywhere in a line with options,
// on standard output and without the banner, whatever else the line holds.
TEST_F(CommandLineTest, HelpListsEveryOptionAndVersionTellsTheVersion) {
    for (const std::vector<std::string> &Arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"t.png", "x", "--help"}, {"--padding=999", "-h", "x"}}) {
        CProgramRun Help = Run(Arguments);
        EXPECT_EQ(Help.ExitStatus, 0);
        EXPECT_EQ(Help.Output.rfind("Usage: frameloom [options] <source spec>... <output file>\n", 0), 0u)
            << Help.Output;
        for (const char *Option : {"--png", "--bmp", "--atlas FILE", "--depfile FILE", "--depth BITS", "--expand",
                                   "--padding N", "--png-level N", "--strict", "--force", "-q, --quiet",
                                   "-o, --output FILE", "-h, --help", "--version"})
            EXPECT_NE(Help.Output.find(Option), std::string::npos) << Option;
        EXPECT_EQ(Help.Errors, "");
    }
    EXPECT_FALSE(Exists("x"));
    for (const std::vector<std::string> &Arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"--version", "t.png", "x"}}) {
        CProgramRun Version = Run(Arguments);
        EXPECT_EQ(Version.ExitStatus, 0);
        EXPECT_EQ(Version.Output, "frameloom " FRAMELOOM_VERSION "\n");
    }
    EXPECT_FALSE(Exists("x"));
}

TEST_F(CommandLineTest, QuietPrintsNothingButFailures) {
    CProgramRun Done = Run({"--quiet", "t.png=0", "out.bmp"});
    EXPECT_EQ(Done.ExitStatus, 0) << Done.Errors;
    EXPECT_EQ(Done.Output, "");
    EXPECT_EQ(Done.Errors, "");
    EXPECT_TRUE(Exists("out.bmp"));
    CProgramRun Failed = Run({"--quiet", "missing.png", "failed.bmp"});
    EXPECT_EQ(Failed.ExitStatus, 1);
    EXPECT_EQ(Failed.Output, "");
    EXPECT_EQ(Failed.Errors, "frameloom: missing0000.png: no such file (tried missing.png and missing0000.png)\n");
}

// "--" ends the options, so a source may start with "--" too.
TEST_F(CommandLineTest, DoubleDashEndsTheOptions) {
    ASSERT_TRUE(WriteRgbaPng(Dir / "--odd.png", 1, 1, {1, 2, 3, 4}));
    CProgramRun Result = Run({"--quiet", "--", "--odd.png", "out.bmp"});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_TRUE(Exists("out.bmp"));
}

// The same run as a BMP and as a PNG: the PNG holds the BMP's pixels, top row
// first, as gray for a gray sheet, as a palette where the sheet has at most 256
// colours, else as RGB or RGBA, and nothing that changes from run to run or
// with the thread count.
struct PngCase {
    const char *Name;
    int FrameType, Side; // the frames' colour type, and their width and height
    int SheetType;       // the PNG's
};
void PrintTo(const PngCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PngOutputTest : public CommandLineTest, public testing::WithParamInterface<PngCase> {};

TEST_P(PngOutputTest, HoldsTheBmpSheetsPixels) {
    CTestPng Frame;
    Frame.Width = Frame.Height = GetParam().Side;
    Frame.ColorType = GetParam().FrameType;
    for (int Byte = 0; Byte < Frame.RowBytes() * Frame.Height; ++Byte)
        Frame.Rows.push_back((unsigned char)((uint32_t(Byte) * 2654435761u) >> 24));
    for (int Number = 0; Number < 3; ++Number) ASSERT_TRUE(WriteTestPng(Dir / ("f000" + std::to_string(Number) + ".png"), Frame));
    const std::vector<std::string> Specs = {"f.png", "!f.png=1&1,1,3,2&2,4"};
    std::vector<std::string> AsBmp = Specs, AsPng = Specs;
    AsBmp.push_back("sheet.bmp");
    AsPng.insert(AsPng.begin(), "--png");
    AsPng.push_back("sheet.png");
    ASSERT_EQ(Run(AsBmp).ExitStatus, 0);
    CProgramRun Png = Run(AsPng);
    ASSERT_EQ(Png.ExitStatus, 0) << Png.Errors;
    CReadBmp Bmp;
    ASSERT_TRUE(Bmp.Load(Dir / "sheet.bmp"));
    const int Type = GetParam().FrameType;
    const char *Form = Type == PNG_COLOR_TYPE_GRAY ? "gray" : Type == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA";
    EXPECT_EQ(Png.Output, Banner + "f.png\n!f.png=1&1,1,3,2&2,4\nSaving sheet.png...\nSaved sheet.png: " +
                              std::to_string(Bmp.Width) + " × " + std::to_string(Bmp.Height) + " " + Form +
                              ", 4 frames in 2 strips\n");
    const int Bytes = Bmp.BitsPerPixel / 8;
    CPngPixels Sheet;
    ASSERT_TRUE(ReadPngPixels(Dir / "sheet.png", Bytes, Sheet));
    EXPECT_EQ(Sheet.ColorType, GetParam().SheetType);
    EXPECT_EQ(Sheet.Chunks.front(), "IHDR");
    EXPECT_EQ(Sheet.Chunks.back(), "IEND");
    // The one chunk beside the pixels' own is the marker a rerun knows its sheet by.
    for (const std::string &Chunk : Sheet.Chunks)
        EXPECT_TRUE(Chunk == "IHDR" || Chunk == "PLTE" || Chunk == "tRNS" || Chunk == "tEXt" || Chunk == "IDAT" ||
                    Chunk == "IEND")
            << Chunk;
    EXPECT_EQ(std::count(Sheet.Chunks.begin(), Sheet.Chunks.end(), "tEXt"), 1);
    EXPECT_TRUE(IsOwnOutput((Dir / "sheet.png").c_str()));
    ASSERT_EQ(Sheet.Width, Bmp.Width);
    ASSERT_EQ(Sheet.Height, Bmp.Height);
    for (int Y = 0; Y < Sheet.Height; ++Y)
        for (int X = 0; X < Sheet.Width; ++X)
            ASSERT_EQ(0, memcmp(Sheet.At(X, Y), Bmp.Pixel(X, Y), size_t(Bytes))) << X << "," << Y;
    const std::vector<unsigned char> First = ReadWholeFile(Dir / "sheet.png");
    for (const char *Threads : {"FRAMELOOM_THREADS=1", "FRAMELOOM_THREADS=2", "FRAMELOOM_THREADS=8"}) {
        CRunLimits Limits;
        Limits.Environment = {Threads};
        ASSERT_EQ(RunProgram(FrameLoomExecutable(), AsPng, Dir.Path(), Limits).ExitStatus, 0) << Threads;
        EXPECT_TRUE(ReadWholeFile(Dir / "sheet.png") == First) << "other bytes with " << Threads;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, PngOutputTest,
    testing::Values(PngCase{"Gray", PNG_COLOR_TYPE_GRAY, 24, PNG_COLOR_TYPE_GRAY},
                    PngCase{"RgbFewColours", PNG_COLOR_TYPE_RGB, 5, PNG_COLOR_TYPE_PALETTE},
                    PngCase{"RgbaFewColours", PNG_COLOR_TYPE_RGBA, 5, PNG_COLOR_TYPE_PALETTE},
                    PngCase{"Rgb", PNG_COLOR_TYPE_RGB, 24, PNG_COLOR_TYPE_RGB},
                    PngCase{"Rgba", PNG_COLOR_TYPE_RGBA, 24, PNG_COLOR_TYPE_RGBA}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Padding leaves zero pixels between the cells of a strip and below a strip
// where the cursor places the next one.
TEST_F(CommandLineTest, PaddingSpacesCellsAndStrips) {
    CProgramRun Result = Run({"--padding", "2", "t.png=0-2", "t.png=1", "out.bmp"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.Width, 3 + 2 * 2);
    EXPECT_EQ(Sheet.Height, 1 + 2 + 1);
    // t0000 ... t0002 have red 0, 10, 20 and alpha 255 (blue first in the BMP).
    const std::vector<std::pair<int, int>> Cells = {{0, 0}, {3, 10}, {6, 20}};
    for (const auto &Cell : Cells) EXPECT_EQ(int(Sheet.Pixel(Cell.first, 0)[3]), 255) << Cell.first;
    EXPECT_EQ(int(Sheet.Pixel(3, 0)[2]), 10);
    EXPECT_EQ(int(Sheet.Pixel(6, 0)[2]), 20);
    for (int Gap : {1, 2, 4, 5}) EXPECT_EQ(int(Sheet.Pixel(Gap, 0)[3]), 0) << Gap;
    for (int Row : {1, 2}) EXPECT_EQ(int(Sheet.Pixel(0, Row)[3]), 0) << Row;
    EXPECT_EQ(int(Sheet.Pixel(0, 3)[2]), 10);
}

// Palette and gray-with-alpha frames, refused without the option, become RGB or
// RGBA with it, alpha kept where the frames have it.
struct ExpandCase {
    const char *Name;
    CTestPng (*Make)();
    int BitsPerPixel;
    std::vector<int> FirstPixel; // blue, green, red (, alpha)
};
void PrintTo(const ExpandCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ExpandTest : public CommandLineTest, public testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandTest, DrawsEveryColourType) {
    ASSERT_TRUE(WriteTestPng(Dir / "p0000.png", GetParam().Make()));
    CProgramRun Refused = Run({"p.png", "out.bmp"});
    EXPECT_EQ(Refused.ExitStatus, 1);
    EXPECT_NE(Refused.Errors.find("--expand"), std::string::npos) << Refused.Errors;
    CProgramRun Expanded = Run({"--expand", "p.png", "out.bmp"});
    ASSERT_EQ(Expanded.ExitStatus, 0) << Expanded.Errors;
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "out.bmp"));
    EXPECT_EQ(Sheet.BitsPerPixel, GetParam().BitsPerPixel);
    const unsigned char *Pixel = Sheet.Pixel(0, 0);
    EXPECT_EQ(std::vector<int>(Pixel, Pixel + GetParam().BitsPerPixel / 8), GetParam().FirstPixel);
}

CTestPng TwoByOne(int ColorType) {
    CTestPng Png;
    Png.Width = 2;
    Png.Height = 1;
    Png.ColorType = ColorType;
    return Png;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ExpandTest,
                         testing::Values(ExpandCase{"Palette",
                                                    [] {
                                                        CTestPng Png = TwoByOne(PNG_COLOR_TYPE_PALETTE);
                                                        Png.Palette = {{200, 100, 50}, {1, 2, 3}};
                                                        Png.Rows = {0, 1};
                                                        return Png;
                                                    },
                                                    24, {50, 100, 200}},
                                         ExpandCase{"PaletteWithTransparency",
                                                    [] {
                                                        CTestPng Png = TwoByOne(PNG_COLOR_TYPE_PALETTE);
                                                        Png.Palette = {{200, 100, 50}, {1, 2, 3}};
                                                        Png.PaletteAlpha = {70};
                                                        Png.Rows = {0, 1};
                                                        return Png;
                                                    },
                                                    32, {50, 100, 200, 70}},
                                         ExpandCase{"GrayWithAlpha",
                                                    [] {
                                                        CTestPng Png = TwoByOne(PNG_COLOR_TYPE_GRAY_ALPHA);
                                                        Png.Rows = {90, 40, 3, 4};
                                                        return Png;
                                                    },
                                                    32, {90, 90, 90, 40}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace

namespace {

// ---- The documented examples ------------------------------------------------

// The words of a command line as the shell splits it: blanks apart, single
// quotes keep what they hold, "#" starts a comment, and a word with "*", "?" or
// "[" outside quotes is a pattern of the files in Directory, as the shell
// expands it (kept as it is where it matches none).
std::vector<std::string> ShellWords(const std::string &Line, const std::string &Directory = "") {
    std::vector<std::string> Words;
    std::string Word;
    bool InWord = false, Quoted = false, Pattern = false;
    const auto End = [&] {
        glob_t Found;
        const std::string Prefix = Directory + "/";
        if (Pattern && !Directory.empty() && glob((Prefix + Word).c_str(), 0, nullptr, &Found) == 0) {
            for (size_t Index = 0; Index < Found.gl_pathc; ++Index) Words.push_back(Found.gl_pathv[Index] + Prefix.size());
            globfree(&Found);
        } else {
            Words.push_back(Word);
        }
        Word.clear();
        InWord = Pattern = false;
    };
    for (char Char : Line) {
        if (Quoted) {
            if (Char == '\'') Quoted = false;
            else Word += Char;
        } else if (Char == '\'') {
            Quoted = InWord = true;
        } else if (Char == '#' && !InWord) {
            break;
        } else if (Char == ' ') {
            if (InWord) End();
        } else {
            Pattern = Pattern || strchr("*?[", Char);
            Word += Char;
            InWord = true;
        }
    }
    if (InWord) End();
    return Words;
}

// A line of the README's shell blocks to run: build/frameloom with its words, or
// a line that sets up what later examples use, run by the shell.
struct CExample {
    std::string Line;
    bool Program;
};

// Every line of the README's shell blocks that runs build/frameloom, and every
// other line of the shell blocks of its Usage section, in order.
std::vector<CExample> ReadmeExamples() {
    const std::vector<unsigned char> Text = ReadWholeFile(FRAMELOOM_SOURCE_DIR "/README.md");
    std::vector<CExample> Examples;
    bool InShell = false, InUsage = false;
    size_t Start = 0;
    const std::string All(Text.begin(), Text.end());
    while (Start < All.size()) {
        size_t End = All.find('\n', Start);
        if (End == std::string::npos) End = All.size();
        const std::string Line = All.substr(Start, End - Start);
        if (Line.rfind("## ", 0) == 0) InUsage = Line == "## Usage";
        if (Line.rfind("```", 0) == 0) InShell = Line == "```sh";
        else if (InShell && Line.rfind("build/frameloom ", 0) == 0) Examples.push_back({Line, true});
        else if (InShell && InUsage && !Line.empty()) Examples.push_back({Line, false});
        Start = End + 1;
    }
    return Examples;
}

// The output an example's words name, as the program reads them (the first
// variant's, with --variants); empty for a question (--help, --version).
std::string OutputOf(const std::vector<std::string> &Words) {
    std::vector<char *> Arguments;
    for (const std::string &Word : Words) Arguments.push_back(const_cast<char *>(Word.c_str()));
    COptions Options;
    if (!ReadOptions(int(Arguments.size()), Arguments.data(), Options) || Options.Help || Options.Version) return "";
    // Scale variants: the first variant's name.
    std::string Output = Options.Output;
    const size_t Variant = Output.find("{v}");
    if (Variant != std::string::npos && !Options.Compose.Variants.empty())
        Output.replace(Variant, 3, Options.Compose.Variants[0].Suffix);
    return Output;
}

// The README's examples run, as written, on the bundled frames, and the manual
// page shows the same ones.
TEST_F(CommandLineTest, DocumentedExamplesRun) {
    const std::vector<CExample> Examples = ReadmeExamples();
    std::vector<std::string> Programs;
    for (const CExample &Example : Examples)
        if (Example.Program) Programs.push_back(Example.Line);
    ASSERT_GE(Programs.size(), 8u);
    ASSERT_EQ(mkdir((Dir / "examples").c_str(), 0755), 0);
    for (const char *Base : {"walk", "blink", "coin"})
        for (int Frame = 0; Frame < 8; ++Frame) {
            char Name[32];
            snprintf(Name, sizeof Name, "/%s%04d.png", Base, Frame);
            const std::vector<unsigned char> Bytes = ReadWholeFile(FRAMELOOM_SOURCE_DIR "/examples" + std::string(Name));
            if (Bytes.empty()) continue;
            ASSERT_TRUE(WriteWholeFile(Dir / ("examples" + std::string(Name)), Bytes));
        }
    const std::vector<unsigned char> Manual = ReadWholeFile(FRAMELOOM_SOURCE_DIR "/doc/frameloom.1");
    std::string Page(Manual.begin(), Manual.end());
    for (const CExample &Example : Examples) {
        SCOPED_TRACE(Example.Line);
        if (!Example.Program) {
            CProgramRun Shell = RunProgram("/bin/sh", {"-c", Example.Line}, Dir.Path());
            ASSERT_EQ(Shell.ExitStatus, 0) << Shell.Errors;
            continue;
        }
        std::vector<std::string> Words = ShellWords(Example.Line, Dir.Path());
        std::string Output = OutputOf(Words);
        Words.erase(Words.begin());
        CProgramRun Result = Run(Words);
        EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
        EXPECT_EQ(Result.Errors, "");
        if (!Output.empty()) {
            // Pages are numbered from 0.
            const size_t Number = Output.find("{n}");
            EXPECT_TRUE(Exists(Number == std::string::npos ? Output : Output.replace(Number, 3, "0"))) << Output;
        }
    }
    // The manual escapes its quotes and dashes.
    for (const std::string &Example : {Programs[0], Programs[1], Programs[2], Programs[3]}) {
        std::string Line = Example.substr(Example.find(' ') + 1);
        Line = Line.substr(0, Line.find("  #"));
        Line.erase(Line.find_last_not_of(' ') + 1);
        std::string Escaped = "frameloom ";
        for (char Char : Line) Escaped += Char == '\'' ? "\\(aq" : Char == '-' ? "\\-" : std::string(1, Char);
        EXPECT_NE(Page.find(Escaped + "\n"), std::string::npos) << Escaped;
    }
}

} // namespace
