// --watch through the executable: a frame changed, added or broken makes one
// run that says in one line what it did; a run that fails keeps the outputs of
// the last good one; the run's own outputs start none; SIGINT and SIGTERM end
// the watch with status 0 and leave no temporary.
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// The program run in the background, its standard output and error read as
// they come.
class CBackgroundRun {
public:
    CBackgroundRun(const std::vector<std::string> &Arguments, const std::string &Directory) {
        int Out[2], Err[2];
        if (pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0) return;
        std::vector<std::string> Words = {FrameLoomExecutable()};
        Words.insert(Words.end(), Arguments.begin(), Arguments.end());
        std::vector<char *> Vector;
        for (std::string &Word : Words) Vector.push_back(&Word[0]);
        Vector.push_back(nullptr);
        Child = fork();
        if (Child == 0) {
            if (chdir(Directory.c_str()) != 0 || dup2(Out[1], 1) < 0 || dup2(Err[1], 2) < 0) _exit(127);
            execv(Vector[0], Vector.data());
            _exit(127);
        }
        close(Out[1]);
        close(Err[1]);
        Output = Out[0];
        Errors = Err[0];
    }
    ~CBackgroundRun() {
        if (Child > 0) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
        }
        if (Output >= 0) close(Output);
        if (Errors >= 0) close(Errors);
    }
    CBackgroundRun(const CBackgroundRun &) = delete;
    CBackgroundRun &operator=(const CBackgroundRun &) = delete;

    // Reads until standard output holds Part Count times, or Seconds pass.
    bool WaitFor(const std::string &Part, size_t Count, int Seconds = 30) {
        const time_t Until = time(nullptr) + Seconds;
        while (Occurrences(Out, Part) < Count) {
            if (time(nullptr) > Until || !ReadSome(1000)) return false;
        }
        return true;
    }

    // Sends Signal and waits for the end: the exit status, or -1 where the
    // program did not exit by itself within Seconds.
    int Stop(int Signal, int Seconds = 30) {
        if (Child <= 0) return -1;
        kill(Child, Signal);
        const time_t Until = time(nullptr) + Seconds;
        while (time(nullptr) <= Until) {
            int Status = 0;
            if (waitpid(Child, &Status, WNOHANG) == Child) {
                Child = -1;
                while (ReadSome(0)) {}
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
            }
            ReadSome(100);
        }
        return -1;
    }

    static size_t Occurrences(const std::string &Text, const std::string &Part) {
        size_t Count = 0;
        for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
        return Count;
    }

    std::string Out, Err;

private:
    // Reads what either stream has, waiting up to Milliseconds; false when
    // both are at their end.
    bool ReadSome(int Milliseconds) {
        struct pollfd Waits[2] = {{Output, POLLIN, 0}, {Errors, POLLIN, 0}};
        if (poll(Waits, 2, Milliseconds) <= 0) return Output >= 0 || Errors >= 0;
        int *Streams[2] = {&Output, &Errors};
        std::string *Texts[2] = {&Out, &Err};
        for (int Index = 0; Index < 2; ++Index) {
            if (!Waits[Index].revents) continue;
            char Buffer[4096];
            const ssize_t Read = read(*Streams[Index], Buffer, sizeof Buffer);
            if (Read > 0) {
                Texts[Index]->append(Buffer, size_t(Read));
            } else {
                close(*Streams[Index]);
                *Streams[Index] = -1;
            }
        }
        return Output >= 0 || Errors >= 0;
    }

    pid_t Child = -1;
    int Output = -1, Errors = -1;
};

std::vector<std::string> HiddenFilesIn(const std::string &Folder) {
    std::vector<std::string> Hidden;
    if (DIR *Listing = opendir(Folder.c_str())) {
        while (const dirent *Entry = readdir(Listing))
            if (!strncmp(Entry->d_name, ".frameloom", 10)) Hidden.push_back(Entry->d_name);
        closedir(Listing);
    }
    return Hidden;
}

class WatchTest : public testing::Test {
protected:
    void SetUp() override {
        for (int Frame = 0; Frame < 4; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 4, 4, PatternRgba(4, 4, Frame)));
    }

    // Whether the sheet's cell Frame shows Pattern's pixels.
    bool ShowsFrame(int Frame, int Seed) {
        CPngPixels Sheet;
        if (!ReadPngPixels(Dir / "s.png", 4, Sheet)) return false;
        const std::vector<unsigned char> Rgba = PatternRgba(4, 4, Seed);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 4; ++X) {
                const unsigned char *Pixel = Sheet.At(Frame * 4 + X, Y), *Wanted = &Rgba[size_t(Y * 4 + X) * 4];
                // The sheet's pixels are blue first.
                if (Pixel[0] != Wanted[2] || Pixel[1] != Wanted[1] || Pixel[2] != Wanted[0] || Pixel[3] != Wanted[3])
                    return false;
            }
        return true;
    }

    CTempDir Dir;
};

TEST_F(WatchTest, ComposesAgainWhenAFrameChangesOrComes) {
    CBackgroundRun Run({"--watch", "--atlas", "s.json", "--depfile", "s.d", "walk.png", "s.png"}, Dir.Path());
    ASSERT_TRUE(Run.WaitFor("; Ctrl-C ends\n", 1)) << Run.Out << Run.Err;
    EXPECT_TRUE(ShowsFrame(2, 2));
    ASSERT_TRUE(WriteRgbaPng(Dir / "walk0002.png", 4, 4, PatternRgba(4, 4, 7)));
    ASSERT_TRUE(Run.WaitFor("walk0002.png changed: Saved s.png: 16 × 4 RGBA, 4 frames in 1 strip; atlas s.json; "
                            "depfile s.d\n",
                            1))
        << Run.Out << Run.Err;
    EXPECT_TRUE(ShowsFrame(2, 7));
    ASSERT_TRUE(WriteRgbaPng(Dir / "walk0004.png", 4, 4, PatternRgba(4, 4, 8)));
    ASSERT_TRUE(Run.WaitFor("walk0004.png changed: Saved s.png: 20 × 4 RGBA, 5 frames", 1)) << Run.Out << Run.Err;
    EXPECT_TRUE(ShowsFrame(4, 8));
    EXPECT_EQ(Run.Stop(SIGTERM), 0) << Run.Err;
    // One line a run, and none for the outputs the runs wrote beside the frames.
    EXPECT_EQ(CBackgroundRun::Occurrences(Run.Out, " changed"), 2u) << Run.Out;
    EXPECT_EQ(Run.Err, "");
    EXPECT_TRUE(HiddenFilesIn(Dir.Path()).empty());
}

TEST_F(WatchTest, AFailedRunKeepsTheLastGoodOutputs) {
    CBackgroundRun Run({"--watch", "-o", "s.png", "walk.png"}, Dir.Path());
    ASSERT_TRUE(Run.WaitFor("; Ctrl-C ends\n", 1)) << Run.Out << Run.Err;
    const std::vector<unsigned char> Good = ReadWholeFile(Dir / "s.png");
    ASSERT_TRUE(WriteWholeFile(Dir / "walk0001.png", "not a frame", 11));
    ASSERT_TRUE(Run.WaitFor("walk0001.png changed: the run failed; the outputs of the last good run stay\n", 1))
        << Run.Out << Run.Err;
    EXPECT_TRUE(ReadWholeFile(Dir / "s.png") == Good);
    EXPECT_NE(Run.Err.find("frameloom: walk0001.png: "), std::string::npos) << Run.Err;
    ASSERT_TRUE(WriteRgbaPng(Dir / "walk0001.png", 4, 4, PatternRgba(4, 4, 9)));
    ASSERT_TRUE(Run.WaitFor("walk0001.png changed: Saved s.png", 1)) << Run.Out << Run.Err;
    EXPECT_TRUE(ShowsFrame(1, 9));
    EXPECT_EQ(Run.Stop(SIGINT), 0) << Run.Err;
    EXPECT_TRUE(HiddenFilesIn(Dir.Path()).empty());
}

// Files saved together make one run; the next change makes the next, so the
// lines come in order, one a run.
TEST_F(WatchTest, ChangesThatComeTogetherMakeOneRun) {
    CBackgroundRun Run({"--watch", "-o", "s.png", "walk.png"}, Dir.Path());
    ASSERT_TRUE(Run.WaitFor("; Ctrl-C ends\n", 1)) << Run.Out << Run.Err;
    for (int Frame = 0; Frame < 4; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 4, 4, PatternRgba(4, 4, 10 + Frame)));
    ASSERT_TRUE(Run.WaitFor(" changed (and 3 more): Saved s.png", 1)) << Run.Out << Run.Err;
    ASSERT_TRUE(WriteRgbaPng(Dir / "walk0000.png", 4, 4, PatternRgba(4, 4, 20)));
    ASSERT_TRUE(Run.WaitFor("walk0000.png changed: Saved s.png", 1)) << Run.Out << Run.Err;
    EXPECT_EQ(CBackgroundRun::Occurrences(Run.Out, " changed"), 2u) << Run.Out;
    for (int Frame = 1; Frame < 4; ++Frame) EXPECT_TRUE(ShowsFrame(Frame, 10 + Frame)) << Frame;
    EXPECT_TRUE(ShowsFrame(0, 20));
    EXPECT_EQ(Run.Stop(SIGTERM), 0) << Run.Err;
}

} // namespace
