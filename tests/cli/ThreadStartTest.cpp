// FRAMELOOM_THREADS=1 keeps every stage on the calling thread: the survey, the
// packer's trials, the draw and the PNG encoder start no thread at all, and
// more threads asked for are started. The threads a run starts are counted by
// a library preloaded into it.
#include "support/RunProgram.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The threads a run of Arguments starts with FRAMELOOM_THREADS=Threads; -1
// where the count could not be had.
int ThreadsStarted(const CTempDir &Dir, const std::vector<std::string> &Arguments, int Threads) {
    const std::string Log = Dir / "threads.log";
    remove(Log.c_str());
    CRunLimits Limits;
    Limits.Environment = {"LD_PRELOAD=" FRAMELOOM_COUNT_THREADS_LIBRARY, "FRAMELOOM_TEST_THREAD_LOG=" + Log,
                          "FRAMELOOM_THREADS=" + std::to_string(Threads)};
    const CProgramRun Run = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Limits);
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Errors;
    const std::vector<unsigned char> Text = ReadWholeFile(Log);
    return Text.empty() ? -1 : atoi(std::string(Text.begin(), Text.end()).c_str());
}

TEST(ThreadStart, OneThreadStartsNone) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    GTEST_SKIP() << "a sanitizer's runtime must come first among the libraries";
#endif
    CTempDir Dir;
    for (int Frame = 0; Frame < 64; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 64, 64, PatternRgba(64, 64, Frame)));
    const std::vector<std::vector<std::string>> Runs = {
        {"walk.png", "s.bmp"},
        {"--png", "--trim", "walk.png", "walk.png=0-9", "s.png"},
        {"--pack", "--trim", "--max-size", "256", "--atlas", "a{n}.json", "--depfile", "s.d", "walk.png",
         "p{n}.png"}};
    for (const std::vector<std::string> &Arguments : Runs) {
        SCOPED_TRACE(Arguments.front());
        EXPECT_EQ(ThreadsStarted(Dir, Arguments, 1), 0);
        EXPECT_GT(ThreadsStarted(Dir, Arguments, 4), 0);
    }
}

} // namespace
