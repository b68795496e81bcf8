#include "std/Failure.h"
#include "std/OutputFolder.h"
#include "std/ReplaceFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const uid_t OtherUser = 12345;  // holds what it can in the test's folder
const uid_t SecondUser = 23456; // the runner, where root steps down

// Every name in Dir, sorted, hidden ones too.
std::vector<std::string> ListNames(const std::string &Dir) {
    std::vector<std::string> Names;
    if (DIR *Handle = opendir(Dir.c_str())) {
        while (dirent *Entry = readdir(Handle))
            if (strcmp(Entry->d_name, ".") != 0 && strcmp(Entry->d_name, "..") != 0) Names.push_back(Entry->d_name);
        closedir(Handle);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

void Put(const std::string &Path, uid_t Owner = 0) {
    const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(File, 0) << Path;
    close(File);
    if (Owner) {
        ASSERT_EQ(chown(Path.c_str(), Owner, Owner), 0);
    }
}

bool BecomeUser(uid_t User) {
    return setgroups(0, nullptr) == 0 && setresgid(User, User, User) == 0 && setresuid(User, User, User) == 0;
}

COutputFolder *AttachFolder(const std::string &Dir) {
    return COutputFolder::Attach(open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), Dir.c_str());
}

// A child that does Hold (as User where it is not 0), tells the test it is
// ready, and keeps what it holds until the test lets it go.
class CHolder {
public:
    template <typename FHold> CHolder(uid_t User, FHold Hold) {
        int Ready[2], Go[2];
        if (pipe(Ready) != 0 || pipe(Go) != 0) return;
        fflush(nullptr);
        Process = fork();
        if (Process == 0) {
            close(Ready[0]);
            close(Go[1]);
            const char Byte = (User == 0 || BecomeUser(User)) && Hold() ? 'y' : 'n';
            if (write(Ready[1], &Byte, 1) != 1) _exit(1);
            char Wait;
            (void)!read(Go[0], &Wait, 1);
            _exit(0);
        }
        close(Ready[1]);
        close(Go[0]);
        Release = Go[1];
        char Byte = 'n';
        Holding = read(Ready[0], &Byte, 1) == 1 && Byte == 'y';
        close(Ready[0]);
    }
    ~CHolder() { LetGo(); }

    void LetGo() {
        if (Release >= 0) close(Release);
        Release = -1;
        if (Process > 0) waitpid(Process, nullptr, 0);
        Process = -1;
    }

    pid_t Process = -1;
    bool Holding = false;

private:
    int Release = -1;
};

bool EndsWith(const std::string &Text, const std::string &End) {
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// ---------------------------------------------------------------------------
// The lock

// Another run holds the lock: the wait ends at the deadline, with a reason that
// names the run's process and user.
TEST(FolderLock, NamesTheHolderWhenItGivesUp) {
    CTempDir Dir;
    CHolder Holder(0, [&] {
        COutputFolder *Place = AttachFolder(Dir.Path());
        static CFolderLock Lock; // kept until the child ends
        return Place && Lock.Take(*Place, DeadlineAfter(1000), "sheet.png", "could not put it in place");
    });
    ASSERT_TRUE(Holder.Holding);
    COutputFolder *Place = AttachFolder(Dir.Path());
    ASSERT_NE(Place, nullptr);
    CFolderLock Lock;
    EXPECT_FALSE(Lock.Take(*Place, DeadlineAfter(300), "sheet.png", "could not put it in place"));
    EXPECT_STREQ(FailureSubject(), "sheet.png");
    const std::string Reason = FailureReason();
    const std::string User = getpwuid(geteuid()) ? getpwuid(geteuid())->pw_name : "#" + std::to_string(geteuid());
    EXPECT_EQ(Reason.find("could not put it in place: another run saving in its folder, process " +
                          std::to_string(Holder.Process) + " of user " + User + ", kept the folder locked for 0.3"),
              size_t(0))
        << Reason;
    // Let go, the lock is the next one's, and its file goes with the last holder.
    Holder.LetGo();
    EXPECT_TRUE(Lock.Take(*Place, DeadlineAfter(5000), "sheet.png", "could not put it in place")) << FailureReason();
    EXPECT_TRUE(Lock.IsExclusive());
    Lock.Release();
    Place->Detach();
    EXPECT_EQ(ListNames(Dir.Path()), std::vector<std::string>{});
}

// A waiter that opened the file of a holder that removes it as it lets go
// takes the lock of the file that is there next: one holder at a time.
TEST(FolderLock, RunsTakeTurns) {
    CTempDir Dir;
    const std::string Counter = Dir / "inside";
    fflush(nullptr);
    pid_t Runs[4];
    for (pid_t &Run : Runs) {
        Run = fork();
        if (Run == 0) {
            COutputFolder *Place = AttachFolder(Dir.Path());
            for (int Turn = 0; Turn < 200; Turn++) {
                CFolderLock Lock;
                if (!Place || !Lock.Take(*Place, DeadlineAfter(10000), "x", "y")) _exit(2);
                // Only one run at a time may find the name free.
                const int Inside = open(Counter.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (Inside < 0) _exit(3);
                close(Inside);
                unlink(Counter.c_str());
            }
            _exit(0);
        }
    }
    for (const pid_t Run : Runs) {
        int Status = -1;
        ASSERT_EQ(waitpid(Run, &Status, 0), Run);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    }
    EXPECT_EQ(ListNames(Dir.Path()), std::vector<std::string>{});
}

struct ModeCase {
    const char *Name;
    mode_t Folder, Lock;
};

class FolderLockModeTest : public testing::TestWithParam<ModeCase> {};

// Whoever may write the folder may open the lock for writing, and no one else.
TEST_P(FolderLockModeTest, LetsThoseWhoMayWriteTheFolderOpenIt) {
    CTempDir Dir;
    const std::string Folder = Dir / "out";
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(Folder.c_str(), GetParam().Folder), 0);
    COutputFolder *Place = AttachFolder(Folder);
    ASSERT_NE(Place, nullptr);
    CFolderLock Lock;
    ASSERT_TRUE(Lock.Take(*Place, DeadlineAfter(1000), "x", "y")) << FailureReason();
    struct stat Status;
    ASSERT_EQ(lstat((Folder + "/.frameloom.lock").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, GetParam().Lock);
    Lock.Release();
    Place->Detach();
}

INSTANTIATE_TEST_SUITE_P(FolderLock, FolderLockModeTest,
                         testing::Values(ModeCase{"OwnersOnly", 0755, 0600}, ModeCase{"GroupWrites", 0775, 0660},
                                         ModeCase{"AnyoneWrites", 0777, 0666}, ModeCase{"Sticky", 01777, 0666},
                                         ModeCase{"OthersButNotGroup", 0757, 0606}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A link or a folder at the lock's name is someone's doing: the save fails at
// once, and what the link leads to stays as it was.
TEST(FolderLock, RefusesALinkOrAFolderAtItsName) {
    CTempDir Dir;
    Put(Dir / "victim");
    for (const bool Link : {true, false}) {
        SCOPED_TRACE(Link ? "link" : "folder");
        const std::string Lock = Dir / ".frameloom.lock";
        ASSERT_EQ(Link ? symlink("victim", Lock.c_str()) : mkdir(Lock.c_str(), 0700), 0);
        COutputFolder *Place = AttachFolder(Dir.Path());
        ASSERT_NE(Place, nullptr);
        CFolderLock Held;
        EXPECT_FALSE(Held.Take(*Place, DeadlineAfter(5000), "x", "could not put it in place"));
        const std::string Reason = FailureReason();
        EXPECT_TRUE(Link ? EndsWith(Reason, "the name of its folder's lock, .frameloom.lock, is a link")
                         : EndsWith(Reason, "Is a directory"))
            << Reason;
        Place->Detach();
        struct stat Victim;
        ASSERT_EQ(lstat((Dir / "victim").c_str(), &Victim), 0);
        EXPECT_EQ(Victim.st_size, 0);
        EXPECT_EQ(Victim.st_mode & 07777, 0600u);
        ASSERT_EQ(Link ? unlink(Lock.c_str()) : rmdir(Lock.c_str()), 0);
    }
}

// The lock of another user that this one may not open (as after a killed run
// of theirs) keeps the save out, and the reason says whose it is.
TEST(FolderLock, SaysWhoseLockItCannotOpen) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can make files of other users";
    CTempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0777), 0);
    Put(Dir / ".frameloom.lock", OtherUser);
    fflush(nullptr);
    int Report[2];
    ASSERT_EQ(pipe(Report), 0);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Report[0]);
        if (!BecomeUser(SecondUser)) _exit(100);
        COutputFolder *Place = AttachFolder(Dir.Path());
        CFolderLock Lock;
        const bool Taken = Place && Lock.Take(*Place, DeadlineAfter(200), "x", "could not put it in place");
        const std::string Reason = FailureReason();
        (void)!write(Report[1], Reason.data(), Reason.size());
        _exit(Taken ? 1 : 0);
    }
    close(Report[1]);
    std::string Reason;
    char Block[512];
    for (ssize_t Got; (Got = read(Report[0], Block, sizeof Block)) > 0;) Reason.append(Block, size_t(Got));
    close(Report[0]);
    int Status = -1;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    ASSERT_NE(WEXITSTATUS(Status), 100) << "could not become user " << SecondUser;
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_EQ(Reason.find("could not put it in place: its folder stayed locked for 0.2"), size_t(0)) << Reason;
    EXPECT_TRUE(EndsWith(Reason, "by a run of user #12345, whose lock .frameloom.lock this user may not open"))
        << Reason;
}

// ---------------------------------------------------------------------------
// Leftovers

const char *const OldTemporary = ".frameloom-0123456789abcdef.tmp";
const char *const OldBackup = ".frameloom-0123456789abcdef.old";
const char *const StaleAnchor = ".frameloom-00000000000000aa.run";
const char *const LiveAnchor = ".frameloom-00000000000000bb.run";

// What killed runs leave, and names that only look like it.
void PutLeftovers(const std::string &Dir) {
    Put(Dir + "/" + OldTemporary);
    Put(Dir + "/" + OldBackup);
    Put(Dir + "/" + StaleAnchor);
    Put(Dir + "/out.png");
    for (const char *Name : {".frameloom-0123456789ABCDEF.tmp", ".frameloom-0123.tmp", ".frameloom-0123456789abcdef.bak",
                             ".frameloom-0123456789abcdef.tmp~", "frameloom-0123456789abcdef.tmp"})
        Put(Dir + "/" + Name);
    symlink("out.png", (Dir + "/.frameloom-1111111111111111.tmp").c_str());
    symlink("out.png", (Dir + "/.frameloom-1111111111111111.old").c_str());
}

// What stays of them when nothing is live: the names that only look like
// leftovers.
std::vector<std::string> LookAlikes() {
    return {".frameloom-0123.tmp", ".frameloom-0123456789ABCDEF.tmp", ".frameloom-0123456789abcdef.bak",
            ".frameloom-0123456789abcdef.tmp~", ".frameloom-1111111111111111.old", ".frameloom-1111111111111111.tmp",
            "frameloom-0123456789abcdef.tmp", "out.png"};
}

std::vector<std::string> With(std::vector<std::string> Names, std::initializer_list<const char *> More) {
    for (const char *Name : More) Names.push_back(Name);
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::string> RemoveLeftoversIn(const std::string &Dir, bool OtherSaveOpen) {
    COutputFolder *Place = AttachFolder(Dir);
    if (!Place) return {"attach failed"};
    COutputFolder *Second = OtherSaveOpen ? AttachFolder(Dir) : nullptr;
    {
        CFolderLock Lock;
        if (!Lock.Take(*Place, DeadlineAfter(1000), "x", "y")) return {"lock failed"};
        Lock.RemoveLeftovers({}, 1);
    }
    if (Second) Second->Detach();
    Place->Detach();
    return ListNames(Dir);
}

TEST(FolderLeftovers, KilledRunsFilesGo) {
    CTempDir Dir;
    PutLeftovers(Dir.Path());
    EXPECT_EQ(RemoveLeftoversIn(Dir.Path(), false), LookAlikes());
}

// A live run's anchor (its lock held) keeps every temporary of the user, since
// any may be that run's; second names and stale anchors still go.
TEST(FolderLeftovers, LiveRunKeepsTheTemporaries) {
    CTempDir Dir;
    PutLeftovers(Dir.Path());
    CHolder Run(0, [&] {
        const int Anchor = open((Dir / LiveAnchor).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        struct flock Lock = {};
        Lock.l_type = F_WRLCK;
        Lock.l_whence = SEEK_SET;
        return Anchor >= 0 && fcntl(Anchor, F_OFD_SETLK, &Lock) == 0;
    });
    ASSERT_TRUE(Run.Holding);
    EXPECT_EQ(RemoveLeftoversIn(Dir.Path(), false), With(LookAlikes(), {OldTemporary, LiveAnchor}));
    // Once it ended, its anchor is a leftover too.
    Run.LetGo();
    EXPECT_EQ(RemoveLeftoversIn(Dir.Path(), false), LookAlikes());
}

// Another save of this process open in the folder may own any temporary there.
TEST(FolderLeftovers, OtherSaveOfTheProcessKeepsTheTemporaries) {
    CTempDir Dir;
    PutLeftovers(Dir.Path());
    EXPECT_EQ(RemoveLeftoversIn(Dir.Path(), true), With(LookAlikes(), {OldTemporary}));
}

// Other users' files are theirs, whatever their names.
TEST(FolderLeftovers, OtherUsersFilesStay) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can make files of other users";
    CTempDir Dir;
    for (const char *Name : {OldTemporary, OldBackup, StaleAnchor}) Put(Dir / Name, OtherUser);
    EXPECT_EQ(RemoveLeftoversIn(Dir.Path(), false), With({}, {OldBackup, OldTemporary, StaleAnchor}));
}

// A reader holds every lock it can on the folder and its files: a save of
// three files there does not wait for any of them, with a patience of 200 ms.
TEST(FolderLock, ReaderOfTheFolderCannotStallASave) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can run a second user";
    CTempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    Put(Dir / "sheet.png");
    ASSERT_EQ(chmod((Dir / "sheet.png").c_str(), 0644), 0);
    // What a killed run left: a lock only the folder's writers may open.
    Put(Dir / ".frameloom.lock");
    CHolder Reader(OtherUser, [&] {
        bool Any = false;
        for (const std::string &Name : {Dir.Path(), Dir / "sheet.png", Dir / ".frameloom.lock"}) {
            const int File = open(Name.c_str(), O_RDONLY);
            if (File < 0) continue;
            struct flock Lock = {};
            Lock.l_type = F_RDLCK;
            Lock.l_whence = SEEK_SET;
            Any = (flock(File, LOCK_EX | LOCK_NB) == 0 || fcntl(File, F_OFD_SETLK, &Lock) == 0) || Any;
        }
        const int Created = open((Dir / ".frameloom.lock").c_str(), O_RDWR | O_CREAT, 0666);
        return Any && Created < 0;
    });
    ASSERT_TRUE(Reader.Holding);
    ReplaceFileTesting.LockPatience = 200;
    bool Ok = true;
    {
        CReplaceFile Files[3];
        CReplaceFile *Committed[3];
        const char *Names[] = {"sheet.png", "sheet.json", "sheet.d"};
        for (int Index = 0; Index < 3; Index++) {
            Ok = Ok && Files[Index].Open((Dir / Names[Index]).c_str()) && Files[Index].Write("new", 3);
            Committed[Index] = &Files[Index];
        }
        Ok = Ok && CommitTogether(Committed, 3);
    }
    ReplaceFileTesting = CReplaceFileTesting();
    EXPECT_TRUE(Ok) << FailureReason();
    EXPECT_EQ(ListNames(Dir.Path()), (std::vector<std::string>{"sheet.d", "sheet.json", "sheet.png"}));
}

} // namespace
