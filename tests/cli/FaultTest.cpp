// Hostile file systems, hostile sizes and the fuzzers' inputs. A run that cannot
// finish ends with its message and exit status 1 and leaves the files it found
// as they were, adding none: no partial sheet, no temporary file.
#include "fuzz/FuzzDrivers.h"
#include "support/FileTree.h"
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

using CTree = CFileTree;

CTree TreeOf(const CTempDir &Dir) { return ReadFileTree(Dir.Path()); }

void WriteSequence(const CTempDir &Dir, const std::string &Base, int Count, int Size) {
    for (int Frame = 0; Frame < Count; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame(Base, Frame), Size, Size, PatternRgba(Size, Size, Frame)));
}

// Frames of 16 x 16 pixels, whose image data is long enough to cut or damage in its middle.
const int FrameSize = 16;

void TruncateInImageData(const std::string &Path) { ASSERT_TRUE(TruncatePngImageData(Path)); }

void DamageImageData(const std::string &Path) { ASSERT_TRUE(DamagePngImageData(Path)); }

struct FaultCase {
    const char *Name;
    void (*Arrange)(const CTempDir &Dir); // on top of walk0000.png ... walk0003.png
    std::vector<std::string> Arguments;
    std::string Output;    // after the banner
    std::string Diagnosis = ""; // a part of standard error, where the run says more there
    bool NeedsPermissions = false; // root reads and writes whatever the mode bits say
    CRunLimits Limits = CRunLimits();
};

void Nothing(const CTempDir &) {}

CRunLimits FileSizeLimit(size_t Bytes) {
    CRunLimits Limits;
    Limits.FileSize = Bytes;
    return Limits;
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, EndsWithItsMessageAndLeavesTheFilesAlone) {
    const FaultCase &Case = GetParam();
    if (Case.NeedsPermissions && RunningAsRoot()) GTEST_SKIP() << "root ignores the mode bits";
    CTempDir Dir;
    WriteSequence(Dir, "walk", 4, FrameSize);
    Case.Arrange(Dir);
    if (HasFatalFailure()) return;
    const CTree Before = TreeOf(Dir);
    CProgramRun Result = RunProgram(FrameLoomExecutable(), Case.Arguments, Dir.Path(), Case.Limits);
    EXPECT_EQ(Result.ExitStatus, 1) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + Case.Output);
    EXPECT_NE(Result.Errors.find(Case.Diagnosis), std::string::npos) << Result.Errors;
    EXPECT_TRUE(TreeOf(Dir) == Before) << "the run changed the files it found";
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, FaultTest,
    testing::Values(
        FaultCase{"OutputOntoAFullDevice", Nothing, {"walk.png", "/dev/full"}, "walk.png\nSaving /dev/full...\n",
                  "/dev/full"},
        FaultCase{"OutputIntoAMissingFolder", Nothing, {"walk.png", "missing/sheet.bmp"},
                  "walk.png\nSaving missing/sheet.bmp...\n", "missing/sheet.bmp"},
        FaultCase{"OutputIntoAReadOnlyFolder",
                  [](const CTempDir &Dir) { ASSERT_EQ(mkdir((Dir / "ro").c_str(), 0555), 0); },
                  {"walk.png", "ro/sheet.bmp"}, "walk.png\nSaving ro/sheet.bmp...\n", "ro/sheet.bmp", true},
        FaultCase{"OutputNameIsAFolder",
                  [](const CTempDir &Dir) {
                      ASSERT_EQ(mkdir((Dir / "sheet.bmp").c_str(), 0755), 0);
                      ASSERT_TRUE(WriteWholeFile(Dir / "sheet.bmp/kept", "kept", 4));
                  },
                  {"walk.png", "sheet.bmp"}, "walk.png\nSaving sheet.bmp...\n", "sheet.bmp"},
        // The disk fills up (a file-size limit) while the new sheet is written:
        // the sheet of an earlier run stays as it was.
        FaultCase{"ExistingSheetKeptWhenTheSaveFails",
                  [](const CTempDir &Dir) {
                      CProgramRun Earlier = RunProgram(FrameLoomExecutable(), {"walk.png=1", "sheet.bmp"}, Dir.Path());
                      ASSERT_EQ(Earlier.ExitStatus, 0) << Earlier.Errors;
                  },
                  {"walk.png=0-3&0,0,64,64", "sheet.bmp"}, "walk.png=0-3&0,0,64,64\nSaving sheet.bmp...\n",
                  "sheet.bmp", false,
                  FileSizeLimit(16384)},
        // SIGXFSZ, whose default ends the run without a word, is ignored: the
        // write fails with its reason and the temporary goes.
        FaultCase{"SheetBeyondTheFileSizeLimit", Nothing, {"walk.png=0-3&0,0,64,64", "sheet.bmp"},
                  "walk.png=0-3&0,0,64,64\nSaving sheet.bmp...\n", "sheet.bmp: could not write it: File too large",
                  false, FileSizeLimit(16384)},
        FaultCase{"AtlasKeptWithItsSheetWhenTheSheetIsBeyondTheFileSizeLimit",
                  [](const CTempDir &Dir) {
                      CProgramRun Earlier =
                          RunProgram(FrameLoomExecutable(), {"--atlas", "walk.json", "walk.png=1", "sheet.bmp"}, Dir.Path());
                      ASSERT_EQ(Earlier.ExitStatus, 0) << Earlier.Errors;
                  },
                  {"--atlas", "walk.json", "walk.png=0-3&0,0,64,64", "sheet.bmp"},
                  "walk.png=0-3&0,0,64,64\nSaving sheet.bmp...\n", "File too large", false, FileSizeLimit(16384)},
        FaultCase{"ExistingSheetInAReadOnlyFolder",
                  [](const CTempDir &Dir) {
                      ASSERT_EQ(mkdir((Dir / "ro").c_str(), 0755), 0);
                      ASSERT_TRUE(WriteWholeFile(Dir / "ro/sheet.bmp", "earlier sheet", 13));
                      ASSERT_EQ(chmod((Dir / "ro").c_str(), 0555), 0);
                  },
                  {"walk.png", "ro/sheet.bmp"}, "walk.png\nSaving ro/sheet.bmp...\n", "ro/sheet.bmp", true},
        FaultCase{"FrameIsAFolder",
                  [](const CTempDir &Dir) {
                      ASSERT_EQ(remove((Dir / "walk0001.png").c_str()), 0);
                      ASSERT_EQ(mkdir((Dir / "walk0001.png").c_str(), 0755), 0);
                  },
                  {"walk.png", "sheet.bmp"}, "walk.png\nError on frame 1\n"},
        FaultCase{"FrameUnreadable",
                  [](const CTempDir &Dir) { ASSERT_EQ(chmod((Dir / "walk0001.png").c_str(), 0), 0); },
                  {"walk.png", "sheet.bmp"}, "walk.png\nError on frame 1\n", "", true},
        // The header is whole, so the sequence opens; the decode runs out of data.
        FaultCase{"FirstFrameTruncated", [](const CTempDir &Dir) { TruncateInImageData(Dir / "walk0000.png"); },
                  {"walk.png", "sheet.bmp"}, "walk.png\nError on frame 0\n", "ends early"},
        FaultCase{"FrameDamagedAfterEarlierFramesWereCopied",
                  [](const CTempDir &Dir) { DamageImageData(Dir / "walk0002.png"); }, {"walk.png", "sheet.bmp"},
                  "walk.png\nError on frame 2\n", "IDAT"},
        // The dangling link ends the sequence when it is counted, so only a range
        // asks for the frames behind it.
        FaultCase{"LinkToAMissingFileInTheSequence",
                  [](const CTempDir &Dir) {
                      ASSERT_EQ(remove((Dir / "walk0002.png").c_str()), 0);
                      ASSERT_EQ(symlink("gone.png", (Dir / "walk0002.png").c_str()), 0);
                  },
                  {"walk.png=0-3", "sheet.bmp"}, "walk.png=0-3\nError on frame 2\n"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(FaultTest, TwoThousandSpecsInOneArgument) {
    CTempDir Dir;
    ASSERT_TRUE(WriteRgbaPng(Dir / "a.png", 1, 1, {200, 10, 20, 255}));
    ASSERT_TRUE(WriteRgbaPng(Dir / "b.png", 1, 1, {30, 40, 250, 128}));
    std::string List, Echo;
    for (int Spec = 0; Spec < 2000; ++Spec) {
        const char *Name = Spec % 2 ? "b" : "a";
        List += (Spec ? ";" : "") + std::string(Name);
        Echo += std::string(Name) + "\n";
    }
    CProgramRun Result = RunProgram(FrameLoomExecutable(), {List, "sheet.bmp"}, Dir.Path());
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + Echo + "Saving sheet.bmp...\n");
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
    ASSERT_EQ(Sheet.Width, 1);
    ASSERT_EQ(Sheet.Height, 2000);
    for (int Row : {0, 1, 998, 1999}) {
        const unsigned char *Pixel = Sheet.Pixel(0, Row);
        // Blue, green, red, alpha: b.png on the odd rows, a.png on the even ones.
        const std::vector<int> Expected =
            Row % 2 ? std::vector<int>{250, 40, 30, 128} : std::vector<int>{20, 10, 200, 255};
        EXPECT_EQ(std::vector<int>(Pixel, Pixel + 4), Expected) << "row " << Row;
    }
}

// Standard output that cannot take the messages makes a failed run, though
// the sheet is written; standard output appended to a file as the output keeps
// what the file held and gets the sheet behind it.
struct OutputCase {
    const char *Name;
    std::string Output;  // where standard output goes: "-" closed
    std::string Sheet;   // the output name
    std::string Said;    // standard error
    int ExitStatus;
};
void PrintTo(const OutputCase &Case, std::ostream *Out) { *Out << Case.Name; }

class StandardOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(StandardOutputTest, IsCheckedAndKept) {
    const OutputCase &Case = GetParam();
    CTempDir Dir;
    WriteSequence(Dir, "walk", 2, 4);
    ASSERT_TRUE(WriteWholeFile(Dir / "app.log", "earlier\n", 8));
    CRunLimits Settings;
    Settings.Output = Case.Output == "-" || Case.Output[0] == '/' ? Case.Output : Dir / Case.Output;
    Settings.AppendOutput = true;
    CProgramRun Result = RunProgram(FrameLoomExecutable(), {"walk.png", Case.Sheet}, Dir.Path(), Settings);
    EXPECT_EQ(Result.ExitStatus, Case.ExitStatus) << Result.Errors;
    EXPECT_NE(Result.Errors.find(Case.Said), std::string::npos) << Result.Errors;
    CReadBmp Sheet;
    if (Case.Sheet == "/dev/stdout") {
        const std::vector<unsigned char> Log = ReadWholeFile(Dir / "app.log");
        ASSERT_GT(Log.size(), 8u);
        EXPECT_EQ(std::string(Log.begin(), Log.begin() + 8), "earlier\n");
        ASSERT_TRUE(WriteWholeFile(Dir / "tail.bmp", Log.data() + 8, Log.size() - 8));
        ASSERT_TRUE(Sheet.Load(Dir / "tail.bmp"));
    } else {
        ASSERT_TRUE(Sheet.Load(Dir / Case.Sheet));
    }
    EXPECT_EQ(Sheet.Width, 8);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, StandardOutputTest,
    testing::Values(OutputCase{"Closed", "-", "sheet.bmp", "frameloom: write error on standard output: Bad file "
                                                             "descriptor\n",
                               1},
                    OutputCase{"OnAFullDevice", "/dev/full", "sheet.bmp",
                               "frameloom: write error on standard output: No space left on device\n", 1},
                    OutputCase{"AppendedToALogThatIsTheOutput", "app.log", "/dev/stdout",
                               "walk.png\nSaving /dev/stdout...\n", 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A name that no file can be renamed over (a file bound over it, as a mount
// point is) fails the second rename: the sheet already renamed is put back, so
// both files of the earlier run stay.
TEST(FaultTest, AtlasThatCannotBeReplacedKeepsTheSheetToo) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root mounts";
    CTempDir Dir;
    WriteSequence(Dir, "walk", 4, FrameSize);
    CProgramRun Earlier = RunProgram(FrameLoomExecutable(), {"--atlas", "walk.json", "walk.png=1", "sheet.bmp"}, Dir.Path());
    ASSERT_EQ(Earlier.ExitStatus, 0) << Earlier.Errors;
    const std::string Atlas = Dir / "walk.json";
    if (mount(Atlas.c_str(), Atlas.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    const CTree Before = TreeOf(Dir);
    CProgramRun Result = RunProgram(FrameLoomExecutable(), {"--atlas", "walk.json", "walk.png", "sheet.bmp"}, Dir.Path());
    const CTree After = TreeOf(Dir);
    EXPECT_EQ(umount2(Atlas.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(Result.ExitStatus, 1) << Result.Errors;
    EXPECT_NE(Result.Errors.find("could not write the atlas to walk.json: could not put it in place: Device or resource "
                                 "busy"),
              std::string::npos)
        << Result.Errors;
    EXPECT_TRUE(After == Before) << "the run changed the files it found";
}

// The width of the sheet an atlas describes, or -1.
int AtlasSheetWidth(const std::string &Path) {
    const std::vector<unsigned char> Bytes = ReadWholeFile(Path);
    const std::string Text(Bytes.begin(), Bytes.end());
    const size_t Size = Text.find("\"size\"", Text.find("\"meta\""));
    const size_t Width = Text.find("\"w\": ", Size);
    return Size == std::string::npos || Width == std::string::npos ? -1 : atoi(Text.c_str() + Width + 5);
}

// Runs that write the same sheet, or the same sheet and atlas, at once take
// turns for their renames: every one succeeds, the pair left belongs to one
// run whatever their order, and none leaves a file behind.
TEST(FaultTest, ConcurrentRunsSucceedAndNeverMixTheirPairs) {
    CTempDir Dir;
    WriteSequence(Dir, "walk", 8, 4);
    const CTree Frames = TreeOf(Dir);
    const int Runs = 8, Rounds = 8;
    for (const bool WithAtlas : {false, true})
        for (int Round = 0; Round < Rounds; ++Round) {
            std::vector<int> Status(Runs, -1);
            std::string Errors;
            std::mutex Lock;
            std::vector<std::thread> Threads;
            // Each run lays a different number of frames, so its sheet has a width of its own.
            for (int Run = 0; Run < Runs; ++Run)
                Threads.emplace_back([&, Run] {
                    std::vector<std::string> Arguments = {"--quiet", "walk.png=0-" + std::to_string(Run), "sheet.bmp"};
                    if (WithAtlas) Arguments.insert(Arguments.begin() + 1, {"--atlas", "walk.json"});
                    const CProgramRun Result = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
                    std::lock_guard<std::mutex> Guard(Lock);
                    Status[Run] = Result.ExitStatus;
                    Errors += Result.Errors;
                });
            for (std::thread &Thread : Threads) Thread.join();
            EXPECT_EQ(Status, std::vector<int>(Runs, 0)) << Errors;
            CReadBmp Sheet;
            ASSERT_TRUE(Sheet.Load(Dir / "sheet.bmp"));
            CTree Left = TreeOf(Dir);
            EXPECT_EQ(Left.erase("/sheet.bmp"), 1u);
            if (WithAtlas) {
                EXPECT_EQ(AtlasSheetWidth(Dir / "walk.json"), Sheet.Width) << "round " << Round;
                EXPECT_EQ(Left.erase("/walk.json"), 1u);
            }
            EXPECT_TRUE(Left == Frames) << "a run left a file behind";
        }
}

// Standard output open for reading and writing on the output ("1<> sheet.bmp")
// is written from its start: the sheet is all the file holds afterwards.
TEST(FaultTest, ReadWriteStandardOutputHoldsTheSheetAlone) {
    CTempDir Dir;
    WriteSequence(Dir, "walk", 2, 4);
    ASSERT_EQ(RunProgram(FrameLoomExecutable(), {"walk.png", "expected.bmp"}, Dir.Path()).ExitStatus, 0);
    ASSERT_TRUE(WriteWholeFile(Dir / "rw.bmp", std::vector<unsigned char>(100000, 'o')));
    CRunLimits Settings;
    Settings.Output = Dir / "rw.bmp";
    Settings.ReadWriteOutput = true;
    CProgramRun Result = RunProgram(FrameLoomExecutable(), {"walk.png", "rw.bmp"}, Dir.Path(), Settings);
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Errors, Banner + "walk.png\nSaving rw.bmp...\n");
    EXPECT_TRUE(ReadWholeFile(Dir / "rw.bmp") == ReadWholeFile(Dir / "expected.bmp"));
}

// Sizes that must be refused, or that run out of memory, without a crash and
// without a sheet.
struct LimitCase {
    const char *Name;
    std::vector<std::string> Specs; // the output name sheet.bmp follows
    std::string Output;             // after the banner
    size_t AddressSpace;            // 0: no limit
};

class LimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, IsRefusedCleanly) {
    const LimitCase &Case = GetParam();
#ifdef FRAMELOOM_SHADOW_MEMORY
    if (Case.AddressSpace) GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    CTempDir Dir;
    WriteSequence(Dir, "walk", 2, 4);
    // Headers that claim pictures far beyond what their few hundred bytes hold.
    ASSERT_TRUE(WritePngClaimingSize(Dir / "huge0000.png", 100000, 100000, PNG_COLOR_TYPE_RGBA));
    ASSERT_TRUE(WritePngClaimingSize(Dir / "large0000.png", 12000, 12000, PNG_COLOR_TYPE_RGBA));
    ASSERT_LT(ReadWholeFile(Dir / "huge0000.png").size(), 1000u);
    const CTree Before = TreeOf(Dir);
    std::vector<std::string> Arguments = Case.Specs;
    Arguments.push_back("sheet.bmp");
    CRunLimits Limits;
    Limits.AddressSpace = Case.AddressSpace;
    CProgramRun Result = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Limits);
    EXPECT_EQ(Result.ExitStatus, 1) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner + Case.Output);
    EXPECT_TRUE(TreeOf(Dir) == Before) << "the run changed the files it found";
}

const size_t LowMemory = 256 << 20; // a sheet or frame of 12000 x 12000 RGBA pixels takes 576 MB

INSTANTIATE_TEST_SUITE_P(
    Sizes, LimitTest,
    testing::Values(
        LimitCase{"HugeHeaderAsksForAHugeSheet", {"huge.png"}, "huge.png\nError on target bitmap creation\n", 0},
        LimitCase{"HugeHeaderUnderASmallFacet", {"huge.png=0&0,0,4,4"}, "huge.png=0&0,0,4,4\nError on frame 0\n", 0},
        // 32768 x 32768 pixels of 4 bytes are 4 GiB, one byte more than the BMP's size fields hold.
        LimitCase{"SheetOneByteBeyondTheBmpSizes", {"walk.png=0&0,0,32768,32768"},
                  "walk.png=0&0,0,32768,32768\nError on target bitmap creation\n", 0},
        LimitCase{"SheetGrowingBeyondTheBmpSizes", {"walk.png", "walk.png=0&70000,70000"},
                  "walk.png\nwalk.png=0&70000,70000\nError on target bitmap creation\n", 0},
        LimitCase{"SheetAllocationFails", {"walk.png=0&0,0,12000,12000"},
                  "walk.png=0&0,0,12000,12000\nError on target bitmap creation\n", LowMemory},
        LimitCase{"SheetGrowthFails", {"walk.png", "walk.png=0&0,0,12000,12000"},
                  "walk.png\nwalk.png=0&0,0,12000,12000\nError on target bitmap creation\n", LowMemory},
        LimitCase{"FrameAllocationFails", {"large.png=0&0,0,4,4"}, "large.png=0&0,0,4,4\nError on frame 0\n",
                  LowMemory}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Memory that runs out anywhere, on any thread, ends the run with status 1 and
// its reason, never with an abort: every limit of address space from too
// little to start to enough for the whole run, packed and in strips, on one
// thread and on many.
TEST(LimitTest, NoAddressSpaceLimitEndsTheRunAbnormally) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    CTempDir Dir;
    // Frames that compress little, so that decoding them takes memory.
    for (int Frame = 0; Frame < 24; ++Frame) {
        std::vector<unsigned char> Rgba(size_t(160) * 120 * 4);
        uint32_t Noise = 2654435761u * uint32_t(Frame + 1);
        for (unsigned char &Byte : Rgba) Byte = (unsigned char)((Noise = Noise * 1664525u + 1013904223u) >> 24);
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("big", Frame), 160, 120, Rgba));
    }
    const std::vector<std::vector<std::string>> Lines = {
        {"-q", "--png", "--pack", "--trim", "--atlas", "o.json", "--depfile", "o.d", "big.png", "!big.png", "o.png"},
        {"big.png", "!big.png", "o.bmp"}};
    int Failed = 0, Succeeded = 0;
    for (const char *Threads : {"FRAMELOOM_THREADS=1", "FRAMELOOM_THREADS=4", "FRAMELOOM_THREADS=15"})
        for (size_t Megabytes = 16; Megabytes <= 160; Megabytes += 8)
            for (const std::vector<std::string> &Line : Lines) {
                CRunLimits Limits;
                Limits.AddressSpace = Megabytes << 20;
                Limits.Environment = {Threads};
                const CProgramRun Result = RunProgram(FrameLoomExecutable(), Line, Dir.Path(), Limits);
                SCOPED_TRACE(std::string(Threads) + ", " + std::to_string(Megabytes) + " MB, " + Line.back());
                ASSERT_TRUE(Result.ExitStatus == 0 || Result.ExitStatus == 1) << Result.ExitStatus << Result.Errors;
                if (Result.ExitStatus == 1) {
                    ++Failed;
                    EXPECT_NE(Result.Errors.find("memory"), std::string::npos) << Result.Errors;
                } else {
                    ++Succeeded;
                }
                for (const std::string &Name : {std::string("o.png"), std::string("o.bmp")}) remove((Dir / Name).c_str());
            }
    // The limits reach from a run that fails to one that succeeds.
    EXPECT_GT(Failed, 0);
    EXPECT_GT(Succeeded, 0);
}

// Standard output goes to /dev/null while the drivers run the program in this
// process, so its messages do not drown the test report.
class CSilencedOutput {
public:
    CSilencedOutput() {
        fflush(stdout);
        Saved = dup(1);
        const int Null = open("/dev/null", O_WRONLY);
        if (Null >= 0) {
            dup2(Null, 1);
            close(Null);
        }
    }
    ~CSilencedOutput() {
        fflush(stdout);
        if (Saved >= 0) {
            dup2(Saved, 1);
            close(Saved);
        }
    }
    CSilencedOutput(const CSilencedOutput &) = delete;
    CSilencedOutput &operator=(const CSilencedOutput &) = delete;

private:
    int Saved;
};

std::vector<std::string> FilesIn(const std::string &Folder) {
    std::vector<std::string> Files;
    if (DIR *Handle = opendir(Folder.c_str())) {
        while (const dirent *Entry = readdir(Handle)) {
            struct stat Info;
            const std::string Path = Folder + "/" + Entry->d_name;
            if (stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) Files.push_back(Path);
        }
        closedir(Handle);
    }
    return Files;
}

struct ReplayCase {
    const char *Target; // the folder name under fuzz/corpus/ and fuzz/regressions/
    bool (*Driver)(const uint8_t *Data, size_t Size);
};

class FuzzReplayTest : public testing::TestWithParam<ReplayCase> {};

// The seed corpus and every reproducer of a fuzz finding go through the fuzzer's
// own driver, so each finding stays fixed in the normal test run.
TEST_P(FuzzReplayTest, EveryInputKeepsTheProgramsWord) {
    const std::string Fuzz = FRAMELOOM_FUZZ_DATA "/";
    std::vector<std::string> Inputs = FilesIn(Fuzz + "corpus/" + GetParam().Target);
    const std::vector<std::string> Regressions = FilesIn(Fuzz + "regressions/" + GetParam().Target);
    ASSERT_FALSE(Inputs.empty()) << "no seed corpus for " << GetParam().Target;
    Inputs.insert(Inputs.end(), Regressions.begin(), Regressions.end());
    for (const std::string &Input : Inputs) {
        const std::vector<unsigned char> Bytes = ReadWholeFile(Input);
        bool Kept;
        {
            CSilencedOutput Silenced;
            Kept = GetParam().Driver(Bytes.data(), Bytes.size());
        }
        EXPECT_TRUE(Kept) << Input;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzReplayTest,
                         testing::Values(ReplayCase{"png", FuzzPngBytes}, ReplayCase{"fastpng", FuzzFastPngBytes},
                                         ReplayCase{"spec", FuzzSourceSpec}, ReplayCase{"cmdline", FuzzCommandLine},
                                         ReplayCase{"pack", FuzzPacker}, ReplayCase{"names", FuzzOutputNames}),
                         [](const auto &Info) { return std::string(Info.param.Target); });

} // namespace
