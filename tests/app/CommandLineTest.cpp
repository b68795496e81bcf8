// The program as a user runs it: the built executable in a scratch directory.
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Tests compare the whole standard output with text that begins with this, so changing a single
// character, the leading newline included, breaks those comparisons.
const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

// GoogleTest builds a new fixture object for each test and each parameter value, so Dir and its
// three frames are made anew every time. A failed ASSERT in SetUp keeps the test body from running
// without its frames.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // t0000.png ... t0002.png: 1 x 1 RGBA frames, cheap enough for long lists.
        for (int Frame = 0; Frame < 3; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / ("t000" + std::to_string(Frame) + ".png"), 1, 1,
                                     {(unsigned char)(10 * Frame), 0, 0, 255}));
    }
    // The program is started in the scratch directory, so the tests can pass relative names and
    // then look for the results under Dir.
    CProgramRun Run(const std::vector<std::string> &Arguments) {
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    }
    // Whatever makes stat fail counts as absent; a directory of that name would count as present.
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
    // The usage text belongs on standard output, with status 0, and standard error stays empty.
    EXPECT_EQ(Result.Errors, "");
}

// Arguments that ask for nothing to be composed print the banner alone and succeed.
struct NothingCase {
    const char *Name;
    std::vector<std::string> Arguments;
};
// WithParamInterface adds GetParam without bringing in a second testing::Test base beside the one
// CommandLineTest already has.
class NothingToComposeTest : public CommandLineTest, public testing::WithParamInterface<NothingCase> {};
TEST_P(NothingToComposeTest, PrintsOnlyTheBanner) {
    CProgramRun Result = Run(GetParam().Arguments);
    EXPECT_EQ(Result.ExitStatus, 0);
    EXPECT_EQ(Result.Output, Banner);
    EXPECT_FALSE(Exists("out.bmp"));
}
// The last argument is the output name, so a lone out.bmp leaves no specs. The lambda turns Name
// into the test's suffix, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, NothingToComposeTest,
                         testing::Values(NothingCase{"OneArgument", {"out.bmp"}},
                                         NothingCase{"EmptyOutputName", {"t.png", ""}},
                                         NothingCase{"EveryListArgumentEmpty", {"", "", "out.bmp"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// How the arguments before the last join into the list of specs.
struct JoinCase {
    const char *Name;
    std::vector<std::string> Arguments; // the output name out.bmp follows
    // One line per composed spec, each with its newline, expected between the banner and the
    // saving message.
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
// Frames are one pixel high and stack, so the sheet's height counts the specs composed. An empty
// argument is skipped before the first spec but cuts off what follows a spec: t.png=2 is then
// neither echoed nor drawn, and the height is 1.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, JoinTest,
    testing::Values(JoinCase{"EachArgumentASpec", {"t.png=0", "t.png=1", "t.png=2"}, "t.png=0\nt.png=1\nt.png=2\n", 3},
                    JoinCase{"SemicolonSplitsAnArgument", {"t.png=0;t.png=1"}, "t.png=0\nt.png=1\n", 2},
                    JoinCase{"EmptyFirstArgumentAddsNothing", {"", "t.png=1"}, "t.png=1\n", 1},
                    JoinCase{"EmptyMiddleArgumentEndsTheList", {"t.png=0", "", "t.png=2"}, "t.png=0\n", 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A list of Length characters: specs "t.png=0" joined by ";", the last padded with zeros.
std::string ListOfLength(size_t Length) {
    // Length must be at least 7, the size of one spec, or the padding count wraps around. For
    // 10000 the loop stops at 9984 characters, the last spec makes 9991, and nine zeros go in
    // before its final digit, so it still selects frame 0.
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

    // One more zero makes 10001 characters. Output holding the banner alone shows that the refusal
    // comes before any spec is echoed.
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
    // Each directory is made before its slash is added, inside the one from the previous pass.
    // Four passes give 4 * 200 = 800 characters.
    for (int Level = 0; Level < 4; ++Level) {
        Path += std::string(199, 'a' + Level);
        ASSERT_EQ(mkdir((Dir / Path).c_str(), 0755), 0);
        Path += "/";
    }
    // 196 letters and the extension add the last 200 characters.
    Path += std::string(1000 - Path.size() - 4, 's') + ".bmp";
    ASSERT_EQ(Path.size(), 1000u);
    CProgramRun Fits = Run({"t.png=0", Path});
    EXPECT_EQ(Fits.ExitStatus, 0) << Fits.Errors;
    EXPECT_TRUE(Exists(Path));

    // Dropping .bmp leaves 996 characters, and x.bmp makes 1001. The directories exist, so a
    // missing folder cannot be what stops the save.
    std::string Longer = Path.substr(0, Path.size() - 4) + "x.bmp";
    CProgramRun TooLong = Run({"t.png=0", Longer});
    EXPECT_EQ(TooLong.ExitStatus, 1);
    EXPECT_EQ(TooLong.Output, Banner);
    EXPECT_EQ(TooLong.Errors, "frameloom: the output name holds at most 1000 characters\n");
    EXPECT_FALSE(Exists(Longer));
}

} // namespace
