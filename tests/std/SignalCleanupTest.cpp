#include "std/SignalCleanup.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Exists(const std::string &Path) {
    struct stat Status;
    return lstat(Path.c_str(), &Status) == 0;
}

void Touch(const std::string &Path) {
    const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(File, 0) << Path;
    close(File);
}

struct CleanupCase {
    const char *Name;
    int Signal;
    bool Ignored;    // the signal ignored before any name is listed, as under nohup
    int Status;      // how the child ends: 128 + a signal, or its exit status
    bool ListedGone; // whether the listed name is removed
};

class SignalCleanupTest : public testing::TestWithParam<CleanupCase> {};

// A child lists one name and crosses off another, then gets the signal: the
// listed name goes before the signal ends it, the crossed-off one stays.
TEST_P(SignalCleanupTest, RemovesListedNamesThenLetsTheSignalEndTheProcess) {
    const CleanupCase &Case = GetParam();
    CTempDir Dir;
    Touch(Dir / "listed");
    Touch(Dir / "crossed");
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        if (Case.Ignored) signal(Case.Signal, SIG_IGN);
        const int Folder = open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        const int Crossed = ListForCleanup(Folder, "crossed");
        if (Folder < 0 || ListForCleanup(Folder, "listed") < 0 || Crossed < 0) _exit(100);
        CrossOffCleanup(Crossed);
        raise(Case.Signal);
        _exit(0);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_EQ(WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status), Case.Status);
    EXPECT_EQ(Exists(Dir / "listed"), !Case.ListedGone);
    EXPECT_TRUE(Exists(Dir / "crossed"));
}

INSTANTIATE_TEST_SUITE_P(SignalCleanup, SignalCleanupTest,
                         testing::Values(CleanupCase{"Interrupt", SIGINT, false, 128 + SIGINT, true},
                                         CleanupCase{"Termination", SIGTERM, false, 128 + SIGTERM, true},
                                         CleanupCase{"BrokenPipe", SIGPIPE, false, 128 + SIGPIPE, true},
                                         CleanupCase{"IgnoredHangup", SIGHUP, true, 0, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A save of many files lists a name for each: a child lists a thousand, crosses
// off every third and takes one slot again, and the signal removes exactly the
// names still listed.
TEST(SignalCleanup, ListsAnyNumberOfNames) {
    enum { Names = 1000 };
    CTempDir Dir;
    for (int Index = 0; Index < Names; Index++) Touch(Dir / ("n" + std::to_string(Index)));
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        const int Folder = open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        int Slots[Names];
        for (int Index = 0; Index < Names; Index++) {
            Slots[Index] = ListForCleanup(Folder, ("n" + std::to_string(Index)).c_str());
            if (Slots[Index] < 0) _exit(100);
        }
        for (int Index = 0; Index < Names; Index += 3) CrossOffCleanup(Slots[Index]);
        // The slot of n0 is free again: n0 listed anew goes too.
        if (ListForCleanup(Folder, "n0") != Slots[0]) _exit(101);
        raise(SIGTERM);
        _exit(0);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status)) << WEXITSTATUS(Status);
    EXPECT_EQ(WTERMSIG(Status), SIGTERM);
    int Wrong = 0;
    for (int Index = 0; Index < Names; Index++)
        Wrong += Exists(Dir / ("n" + std::to_string(Index))) != (Index % 3 == 0 && Index > 0);
    EXPECT_EQ(Wrong, 0);
}

} // namespace
