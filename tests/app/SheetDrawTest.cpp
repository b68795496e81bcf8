// Drawing on many threads shows exactly what drawing on one does, and the fast
// decoder what libpng does: the same standard output and error, the same exit
// status and the same sheet, byte for byte, also where strips overlap and where
// a frame fails.
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const int FrameSize = 16; // large enough for image data that can be damaged in its middle

// Frames of Base told apart by their seed: Seed + 0, Seed + 1, ...
void WriteSequence(const CTempDir &Dir, const std::string &Base, int Count, int Seed = 0) {
    for (int Frame = 0; Frame < Count; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame(Base, Frame), FrameSize, FrameSize,
                                 PatternRgba(FrameSize, FrameSize, Seed + Frame)));
}

struct CRunSeen {
    CProgramRun Run;
    std::vector<unsigned char> Sheet; // empty when none was written
};

CRunSeen RunWithThreads(const CTempDir &Dir, const std::vector<std::string> &Arguments, int Threads,
                        bool Libpng = false) {
    CRunLimits Settings;
    Settings.Environment = {"FRAMELOOM_THREADS=" + std::to_string(Threads)};
    if (Libpng) Settings.Environment.push_back("FRAMELOOM_DECODER=libpng");
    CRunSeen Seen;
    Seen.Run = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Settings);
    Seen.Sheet = ReadWholeFile(Dir / Arguments.back());
    remove((Dir / Arguments.back()).c_str());
    return Seen;
}

struct ThreadCase {
    const char *Name;
    void (*Arrange)(const CTempDir &Dir);
    std::vector<std::string> (*Arguments)();
    int ExitStatus;
};
void PrintTo(const ThreadCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ThreadCountTest : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCountTest, ManyThreadsShowWhatOneShows) {
    CTempDir Dir;
    GetParam().Arrange(Dir);
    if (HasFatalFailure()) return;
    const std::vector<std::string> Arguments = GetParam().Arguments();
    const CRunSeen One = RunWithThreads(Dir, Arguments, 1);
    EXPECT_EQ(One.Run.ExitStatus, GetParam().ExitStatus) << One.Run.Errors;
    EXPECT_EQ(One.Sheet.empty(), GetParam().ExitStatus != 0);
    // Several runs, since an ordering fault need not show every time; and libpng
    // alone, which the fast decoder must match.
    for (const auto &[Threads, Libpng] : std::vector<std::pair<int, bool>>{{2, false}, {8, false}, {8, false},
                                                                            {8, false}, {1, true}, {8, true}}) {
        const CRunSeen Many = RunWithThreads(Dir, Arguments, Threads, Libpng);
        const std::string Run = std::to_string(Threads) + (Libpng ? " threads, libpng" : " threads");
        EXPECT_EQ(Many.Run.ExitStatus, One.Run.ExitStatus) << Run;
        EXPECT_EQ(Many.Run.Output, One.Run.Output) << Run;
        EXPECT_EQ(Many.Run.Errors, One.Run.Errors) << Run;
        EXPECT_TRUE(Many.Sheet == One.Sheet) << Run << ": the sheets differ";
    }
}

// 64 frames of walk, the first or the last of them damaged.
void SixtyFourFrames(const CTempDir &Dir, int Damaged) {
    WriteSequence(Dir, "walk", 64);
    ASSERT_TRUE(DamagePngImageData(Dir / NumberedFrame("walk", Damaged)));
}

std::vector<std::string> Specs(const std::vector<std::string> &List) { return List; }

INSTANTIATE_TEST_SUITE_P(
    SheetDraw, ThreadCountTest,
    testing::Values(
        ThreadCase{"OverlappingStrips", [](const CTempDir &Dir) { WriteSequence(Dir, "walk", 8); },
                   [] { return Specs({"walk.png", "walk.png=0-5&8,8", "walk.png=3&0,4", "sheet.bmp"}); }, 0},
        // Later strips over earlier ones, reversed, flipped and cut to facets, the
        // last lying half outside the sheet.
        ThreadCase{"LaterStripsOverEarlierOnes",
                   [](const CTempDir &Dir) {
                       WriteSequence(Dir, "walk", 8);
                       WriteSequence(Dir, "jump", 5, 40);
                   },
                   [] {
                       return Specs({"walk.png", "?!jump.png=0-4&2,2,10,9&5,3", "?walk.png=1-6&1,1,13,5&20,6",
                                     "!jump.png=-7,-3", "walk.png=2&3,3,8,8&100,0", "sheet.bmp"});
                   },
                   0},
        ThreadCase{"FirstOfSixtyFourFramesDamaged", [](const CTempDir &Dir) { SixtyFourFrames(Dir, 0); },
                   [] { return Specs({"walk.png", "sheet.bmp"}); }, 1},
        ThreadCase{"LastOfSixtyFourFramesDamaged", [](const CTempDir &Dir) { SixtyFourFrames(Dir, 63); },
                   [] { return Specs({"walk.png", "sheet.bmp"}); }, 1},
        ThreadCase{"DamagedFrameThenMissingSource",
                   [](const CTempDir &Dir) {
                       WriteSequence(Dir, "walk", 6);
                       ASSERT_TRUE(DamagePngImageData(Dir / NumberedFrame("walk", 4)));
                   },
                   [] { return Specs({"walk.png", "missing.png", "sheet.bmp"}); }, 1},
        ThreadCase{"FailureInTheLastButOneOfThirtyTwoSources",
                   [](const CTempDir &Dir) {
                       WriteSequence(Dir, "walk", 4);
                       WriteSequence(Dir, "bad", 4, 9);
                       ASSERT_TRUE(DamagePngImageData(Dir / NumberedFrame("bad", 2)));
                   },
                   [] {
                       std::vector<std::string> Arguments(30, "walk.png");
                       Arguments.push_back("bad.png");
                       Arguments.push_back("walk.png");
                       Arguments.push_back("sheet.bmp");
                       return Arguments;
                   },
                   1},
        // Each strip starts 5 rows below the last, so every one lies over the one before.
        ThreadCase{"FortyOverlappingStripsOfTwentyOneFrames", [](const CTempDir &Dir) { WriteSequence(Dir, "walk", 21); },
                   [] {
                       std::vector<std::string> Arguments;
                       for (int Strip = 0; Strip < 40; ++Strip)
                           Arguments.push_back((Strip % 2 ? "?walk.png=" : "walk.png=") + std::to_string(Strip % 3) +
                                               "," + std::to_string(5 * Strip));
                       Arguments.push_back("sheet.bmp");
                       return Arguments;
                   },
                   0},
        ThreadCase{"ManySpecsInOneArgument", [](const CTempDir &Dir) { WriteSequence(Dir, "walk", 8); },
                   [] {
                       std::string List;
                       for (int Spec = 0; Spec < 300; ++Spec)
                           List += (Spec ? ";" : "") + std::string("walk.png=") + std::to_string(Spec % 8) + "&" +
                                   std::to_string(Spec % 17) + "," + std::to_string(Spec % 23);
                       return Specs({List, "sheet.bmp"});
                   },
                   0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
