// Drawing on many threads shows exactly what drawing on one does, and the fast
// decoder what libpng does: the same standard output and error, the same exit
// status and the same sheet, byte for byte, also where strips overlap and where
// a frame fails.
#include "draw/SheetDraw.h"
#include "plan/Planner.h"
#include "image/BitmapImage.h"
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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
        ThreadCase{"PackedExtrudedAndTrimmed",
                   [](const CTempDir &Dir) {
                       WriteSequence(Dir, "walk", 8);
                       WriteSequence(Dir, "jump", 5, 40);
                   },
                   [] {
                       return Specs({"--pack", "--trim", "--extrude", "1", "--padding", "1", "walk.png",
                                     "?!jump.png=0-4&2,2,10,9", "walk.png=2-5", "sheet.png"});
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

// Runs that cannot have every thread they ask for, or every file descriptor,
// still draw what one thread draws.
struct ScarceCase {
    const char *Name;
    CRunLimits Limits;
    bool NeedsRealMemory, NeedsUser;
};
void PrintTo(const ScarceCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ScarceTest : public testing::TestWithParam<ScarceCase> {};

TEST_P(ScarceTest, DrawsWhatOneThreadDraws) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    if (GetParam().NeedsRealMemory) GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    if (GetParam().NeedsUser && geteuid() == 0) GTEST_SKIP() << "root is exempt from the process limit";
    CTempDir Dir;
    WriteSequence(Dir, "walk", 24);
    const std::vector<std::string> Arguments = {"walk.png", "?walk.png=3-20&2,2,9,9", "sheet.bmp"};
    const CRunSeen One = RunWithThreads(Dir, Arguments, 1);
    ASSERT_EQ(One.Run.ExitStatus, 0) << One.Run.Errors;
    CRunLimits Limits = GetParam().Limits;
    const CProgramRun Scarce = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Limits);
    EXPECT_EQ(Scarce.ExitStatus, 0) << Scarce.Errors;
    EXPECT_EQ(Scarce.Output, One.Run.Output);
    EXPECT_EQ(Scarce.Errors, "");
    EXPECT_TRUE(ReadWholeFile(Dir / "sheet.bmp") == One.Sheet) << "the sheets differ";
}

CRunLimits Scarce(size_t AddressSpace, size_t OpenFiles, size_t Processes, const char *Threads) {
    CRunLimits Limits;
    Limits.AddressSpace = AddressSpace;
    Limits.OpenFiles = OpenFiles;
    Limits.Processes = Processes;
    Limits.Environment = {std::string("FRAMELOOM_THREADS=") + Threads};
    return Limits;
}

INSTANTIATE_TEST_SUITE_P(
    SheetDraw, ScarceTest,
    testing::Values(
        // Thread stacks do not fit: the threads that start, or the calling one alone, draw.
        ScarceCase{"AddressSpaceForFewThreads", Scarce(64 << 20, 0, 0, "64"), true, false},
        ScarceCase{"OneProcessOfTheUser", Scarce(0, 0, 1, "2"), false, true},
        // Three standard descriptors and five more: frames, the sheet and its folder.
        ScarceCase{"EightDescriptors", Scarce(0, 8, 0, "8"), false, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The descriptors this process holds open.
int OpenDescriptors() {
    int Count = 0;
    if (DIR *Folder = opendir("/proc/self/fd")) {
        while (const dirent *Entry = readdir(Folder)) Count += Entry->d_name[0] != '.';
        closedir(Folder);
    }
    return Count - 1;
}

// The sheet's bytes after drawing List on Threads threads, every frame through
// libpng, which holds its file open while it decodes; empty when the draw failed.
std::vector<unsigned char> DrawnSheet(const std::string &List, int Threads) {
    CSheetPlan Plan;
    PlanSheet(List.c_str(), CPlanOptions(), Plan);
    CBitmapImage Sheet;
    if (Plan.Stops || !Sheet.Create(Plan.Pages[0].Width, Plan.Pages[0].Height, Plan.BitsPerPixel)) return {};
    struct CQuiet : CDrawReporter {
        void SourceDrawn(size_t, const CDrawnSource &Drawn) override { Failed = Failed || Drawn.Failure.Failed; }
        bool Failed = false;
    } Reporter;
    std::vector<CFrameOutcome> Outcomes;
    CDrawOptions Options;
    Options.FastPath = false;
    const size_t Drawn = DrawSheet(Plan, Plan.Sources.size(), {Sheet.GetView()}, Threads, Options, Reporter, Outcomes);
    if (Drawn != Plan.Sources.size() || Reporter.Failed) return {};
    return std::vector<unsigned char>(Sheet.GetPixels(), Sheet.GetPixels() + Sheet.GetImageSize());
}

// Eight threads with a descriptor for only one frame at a time: the frames that
// find none are drawn again once the others are idle, and nothing fails.
TEST(SheetDraw, FramesShortOfDescriptorsAreDrawnAgain) {
    CTempDir Dir;
    for (int Frame = 0; Frame < 48; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 96, 96, PatternRgba(96, 96, Frame)));
    const std::string List = Dir / "walk.png";
    const std::vector<unsigned char> One = DrawnSheet(List, 1);
    ASSERT_FALSE(One.empty());
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        rlimit Limit;
        Limit.rlim_cur = Limit.rlim_max = rlim_t(OpenDescriptors() + 1);
        if (setrlimit(RLIMIT_NOFILE, &Limit) != 0) _exit(2);
        const std::vector<unsigned char> Many = DrawnSheet(List, 8);
        _exit(Many == One ? 0 : Many.empty() ? 3 : 4);
    }
    close(Pipe[1]);
    close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "3: the draw failed; 4: the sheets differ";
}

} // namespace
