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

// Every slot taken, the next name is refused rather than left unguarded; a
// slot crossed off can be taken again.
TEST(SignalCleanup, RefusesANameWhenEverySlotIsTaken) {
    int Slots[MaxCleanupNames];
    for (int &Slot : Slots) {
        Slot = ListForCleanup(-1, "name");
        ASSERT_GE(Slot, 0);
    }
    EXPECT_EQ(ListForCleanup(-1, "name"), -1);
    CrossOffCleanup(Slots[0]);
    Slots[0] = ListForCleanup(-1, "name");
    EXPECT_GE(Slots[0], 0);
    for (const int Slot : Slots) CrossOffCleanup(Slot);
}

} // namespace
