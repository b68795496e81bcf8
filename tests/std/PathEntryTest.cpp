/*
 * Checks where the walk of a path ends, and when two paths count as one output. Each table case
 * gets a temporary folder of its own, lets its preparation step fill it, then calls the code under
 * test and compares the answer with what the system itself reports or with a fixed text. The later
 * tests reach pipes and open files through their descriptors' links, or compare identities filled
 * in by hand. Failures are read back through FailureSubject and FailureReason, so these are read
 * after the call they belong to.
 */
#include "std/Failure.h"
#include "std/PathEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed ASSERT returns from this helper only, not from the test that called it. The
// parameterized tests therefore look at HasFatalFailure after preparing. The same holds for Folder
// and Link.
void Touch(const std::string &Path) {
    FILE *File = fopen(Path.c_str(), "wb");
    ASSERT_NE(File, nullptr) << Path;
    fclose(File);
}

void Folder(const std::string &Path) { ASSERT_EQ(mkdir(Path.c_str(), 0755), 0) << Path; }

// Target is stored in the link as it stands: it need not exist, and a relative one counts from the
// folder that holds the link, not from the test's folder.
void Link(const std::string &Target, const std::string &Path) {
    ASSERT_EQ(symlink(Target.c_str(), Path.c_str()), 0) << Path;
}

struct WalkCase {
    const char *Name;
    void (*Prepare)(const std::string &Dir); // may be null
    std::string Path;                        // below the test's folder
    // Where the walk ends: the folder below the test's folder ("" for itself),
    // the name in it and whether it is there; or how the reason ends.
    std::string Folder, Entry;
    bool Exists;
    // Null means the walk must succeed. When set, Folder, Entry and Exists are not looked at.
    const char *Reason;
};

// googletest finds this by its name and argument type; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const WalkCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PathEntryTest : public testing::TestWithParam<WalkCase> {};

TEST_P(PathEntryTest, EndsWhereTheSystemWould) {
    const WalkCase &Case = GetParam();
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    if (Case.Prepare) Case.Prepare(Dir.Path());
    // Without this stop the walk would run in a half-prepared folder and report a misleading
    // second failure.
    if (HasFatalFailure()) return;
    CPathEntry Entry;
    const std::string Path = Dir / Case.Path;
    const bool Found = FindPathEntry(Path.c_str(), Entry);
    if (Case.Reason) {
        EXPECT_FALSE(Found);
        EXPECT_EQ(FailureSubject(), Path);
        const std::string Reason = FailureReason(), End = Case.Reason;
        // The sizes are compared first because the subtraction is unsigned: a reason of 10
        // characters against an ending of 15 would wrap to a huge offset and make compare throw.
        EXPECT_TRUE(Reason.size() >= End.size() && Reason.compare(Reason.size() - End.size(), End.size(), End) == 0)
            << Reason;
        return;
    }
    ASSERT_TRUE(Found) << FailureReason();
    struct stat Expected, Held;
    // An empty Folder leaves a path ending in a slash, which stat takes as the test's folder
    // itself.
    ASSERT_EQ(stat((Dir.Path() + "/" + Case.Folder).c_str(), &Expected), 0);
    ASSERT_EQ(fstat(Entry.Folder, &Held), 0);
    // The folder is compared by inode, not by spelling, since links and dots can reach it under
    // several paths. Both the open descriptor and the status stored beside it must agree.
    EXPECT_EQ(Held.st_ino, Expected.st_ino);
    EXPECT_EQ(Entry.FolderStatus.st_ino, Expected.st_ino);
    EXPECT_STREQ(Entry.Name, Case.Entry.c_str());
    EXPECT_EQ(Entry.Exists, Case.Exists);
    // An end that has a folder and a name leaves Object at -1; the pipe test below shows the other
    // outcome.
    EXPECT_EQ(Entry.Object, -1);
}

void Assets(const std::string &Dir) {
    Folder(Dir + "/assets");
    Touch(Dir + "/assets/sheet.bmp");
}

const char *const NotAFolder = "Not a directory";

// The last argument turns each case's Name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PathEntry, PathEntryTest,
    testing::Values(
        WalkCase{"MissingName", nullptr, "out.bmp", "", "out.bmp", false, nullptr},
        WalkCase{"DotsOnTheWay", Assets, "assets/./../assets/sheet.bmp", "assets", "sheet.bmp", true, nullptr},
        WalkCase{"LinkChainAcrossFolders",
                 [](const std::string &Dir) {
                     Assets(Dir);
                     Folder(Dir + "/hops");
                     Link("hops/hop", Dir + "/out.bmp");
                     // Counted from hops, where this link lies, the target is assets/sheet.bmp in
                     // the test's folder. Counted from the test's folder, where the walk began, it
                     // would miss.
                     Link("../assets/sheet.bmp", Dir + "/hops/hop");
                 },
                 "out.bmp", "assets", "sheet.bmp", true, nullptr},
        WalkCase{"AbsoluteLink",
                 [](const std::string &Dir) {
                     Assets(Dir);
                     // An absolute target starts again at the root and drops the folder reached so
                     // far.
                     Link(Dir + "/assets/sheet.bmp", Dir + "/out.bmp");
                 },
                 "out.bmp", "assets", "sheet.bmp", true, nullptr},
        WalkCase{"DanglingLinkEndsAtItsTarget",
                 [](const std::string &Dir) {
                     Assets(Dir);
                     Link("assets/new.bmp", Dir + "/out.bmp");
                 },
                 "out.bmp", "assets", "new.bmp", false, nullptr},
        WalkCase{"LinkToAFolderOnTheWay",
                 [](const std::string &Dir) {
                     Assets(Dir);
                     Link("assets", Dir + "/art");
                 },
                 "art/sheet.bmp", "assets", "sheet.bmp", true, nullptr},
        // ".." after a link leaves the folder the link leads to, as the system's does.
        WalkCase{"DotDotAfterALinkLeavesItsTarget",
                 [](const std::string &Dir) {
                     Assets(Dir);
                     Folder(Dir + "/assets/deep");
                     // art leads to assets/deep, so ".." gives assets and the sheet is found
                     // there. Cancelling "art/.." as text would look for sheet.bmp in the test's
                     // folder, where there is none.
                     Link("assets/deep", Dir + "/art");
                 },
                 "art/../sheet.bmp", "assets", "sheet.bmp", true, nullptr},
        WalkCase{"FolderNamed", Assets, "assets", "", "assets", true, nullptr},
        WalkCase{"FolderNamedWithASlash", Assets, "assets/", "assets", ".", true, nullptr},
        WalkCase{"FileNamedWithASlash", Assets, "assets/sheet.bmp/", "", "", false, NotAFolder},
        WalkCase{"MissingNameWithASlash", nullptr, "new/", "", "", false, "Is a directory"},
        WalkCase{"FileOnTheWay", Assets, "assets/sheet.bmp/out.bmp", "", "", false, NotAFolder},
        WalkCase{"MissingFolderOnTheWay", nullptr, "missing/out.bmp", "", "", false, "No such file or directory"},
        WalkCase{"FortyLinksAreFollowed",
                 [](const std::string &Dir) {
                     // Makes l0 to l39, the last pointing at l40, which does not exist: 40 links
                     // are followed and the walk ends at a missing name.
                     for (int Hop = 0; Hop < 40; Hop++)
                         Link("l" + std::to_string(Hop + 1), Dir + "/l" + std::to_string(Hop));
                 },
                 "l0", "", "l40", false, nullptr},
        WalkCase{"FortyOneAreALoop",
                 [](const std::string &Dir) {
                     // One link more, l40 to l41. The chain has no cycle; it is refused for its
                     // length alone.
                     for (int Hop = 0; Hop < 41; Hop++)
                         Link("l" + std::to_string(Hop + 1), Dir + "/l" + std::to_string(Hop));
                 },
                 "l0", "", "", false, "Too many levels of symbolic links"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A descriptor's link in /proc stands for a pipe that has no name: the walk
// ends at the pipe itself.
TEST(PathEntry, SystemLinkToAPipeEndsAtThePipe) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const std::string Path = "/proc/self/fd/" + std::to_string(Pipe[1]);
    CPathEntry Entry;
    // The walk must come before the closes, as the link in /proc disappears with the descriptor.
    const bool Found = FindPathEntry(Path.c_str(), Entry);
    struct stat Status;
    ASSERT_EQ(fstat(Pipe[1], &Status), 0);
    close(Pipe[0]);
    close(Pipe[1]);
    ASSERT_TRUE(Found) << FailureReason();
    ASSERT_GE(Entry.Object, 0);
    EXPECT_TRUE(S_ISFIFO(Entry.Status.st_mode));
    EXPECT_EQ(Entry.Status.st_ino, Status.st_ino);
}

// The same link to a file with a name ends at that name, which a save replaces.
TEST(PathEntry, SystemLinkToAFileEndsAtItsName) {
    CTempDir Dir;
    Touch(Dir / "sheet.bmp");
    const int File = open((Dir / "sheet.bmp").c_str(), O_RDONLY);
    ASSERT_GE(File, 0);
    CPathEntry Entry;
    const bool Found = FindPathEntry(("/proc/self/fd/" + std::to_string(File)).c_str(), Entry);
    close(File);
    ASSERT_TRUE(Found) << FailureReason();
    EXPECT_EQ(Entry.Object, -1);
    EXPECT_STREQ(Entry.Name, "sheet.bmp");
    EXPECT_TRUE(Entry.Exists);
}

// Deleted, the file leaves the link a name that is no longer its own: a save
// through it would make a new file of that name.
TEST(PathEntry, SystemLinkToADeletedFileIsRefused) {
    CTempDir Dir;
    Touch(Dir / "sheet.bmp");
    const int File = open((Dir / "sheet.bmp").c_str(), O_RDONLY);
    ASSERT_GE(File, 0);
    // The open descriptor keeps the file alive, but the kernel now adds " (deleted)" to the text
    // of its link.
    ASSERT_EQ(unlink((Dir / "sheet.bmp").c_str()), 0);
    CPathEntry Entry;
    const bool Found = FindPathEntry(("/proc/self/fd/" + std::to_string(File)).c_str(), Entry);
    close(File);
    EXPECT_FALSE(Found);
    EXPECT_STREQ(FailureReason(), "could not write it: the file it names changed while it was being opened");
}

// ---------------------------------------------------------------------------
// Output identity

struct IdentityCase {
    const char *Name;
    void (*Prepare)(const std::string &Dir); // may be null
    // Two paths, relative to the test's folder, which is the current one; "$"
    // stands for its absolute path.
    std::string First, Second;
    bool Same;
};

void PrintTo(const IdentityCase &Case, std::ostream *Out) { *Out << Case.Name; }

class OutputIdentityTest : public testing::TestWithParam<IdentityCase> {};

// With Dir "/tmp/x", "$/t.png" becomes "/tmp/x/t.png". Other paths come back unchanged and count
// from the current folder; an empty one does too, since its first character reads as the
// terminator.
std::string InFolder(const std::string &Path, const std::string &Dir) {
    return Path[0] == '$' ? Dir + Path.substr(1) : Path;
}

TEST_P(OutputIdentityTest, TellsWhetherTwoNamesAreOneOutput) {
    const IdentityCase &Case = GetParam();
    CTempDir Dir;
    if (Case.Prepare) Case.Prepare(Dir.Path());
    if (HasFatalFailure()) return;
    // The current folder belongs to the whole process, so it is held open here and restored below;
    // otherwise later tests would start in this test's folder.
    const int Back = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(Back, 0);
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    COutputIdentity First, Second;
    // The second call is skipped when the first fails, so the reason kept is that of the path that
    // failed.
    const bool Found = GetOutputIdentity(InFolder(Case.First, Dir.Path()).c_str(), First) &&
                       GetOutputIdentity(InFolder(Case.Second, Dir.Path()).c_str(), Second);
    // Copied before the cleanup calls, and checked only after them, so that a failed check cannot
    // return with the process still in the test's folder.
    const std::string Reason = FailureReason();
    EXPECT_EQ(fchdir(Back), 0);
    close(Back);
    ASSERT_TRUE(Found) << Reason;
    EXPECT_EQ(First == Second, Case.Same);
    EXPECT_EQ(First != Second, !Case.Same);
}

INSTANTIATE_TEST_SUITE_P(
    PathEntry, OutputIdentityTest,
    testing::Values(
        IdentityCase{"AbsoluteAndRelative", nullptr, "$/t.png", "t.png", true},
        IdentityCase{"DotSlash", nullptr, "./s.png", "s.png", true},
        IdentityCase{"DotDot", Assets, "assets/../t.png", "t.png", true},
        IdentityCase{"DoubledSlashes", Assets, "assets//t.png", "$/assets/t.png", true},
        IdentityCase{"ExistingAndItsRelativeName", Assets, "$/assets/sheet.bmp", "./assets/sheet.bmp", true},
        IdentityCase{"LinkToAFolder",
                     [](const std::string &Dir) {
                         Assets(Dir);
                         Link("assets", Dir + "/art");
                     },
                     "art/new.png", "assets/new.png", true},
        IdentityCase{"LinkToAFile",
                     [](const std::string &Dir) {
                         Assets(Dir);
                         Link("assets/sheet.bmp", Dir + "/out.bmp");
                     },
                     "out.bmp", "assets/sheet.bmp", true},
        IdentityCase{"DanglingLinkAndTheFileItWouldMake",
                     [](const std::string &Dir) {
                         Assets(Dir);
                         Link("assets/new.bmp", Dir + "/out.bmp");
                     },
                     "out.bmp", "$/assets/new.bmp", true},
        IdentityCase{"OtherName", nullptr, "a.png", "b.png", false},
        IdentityCase{"SameNameInAnotherFolder", Assets, "assets/t.png", "t.png", false},
        // A save replaces one name of a file with two and leaves the other.
        IdentityCase{"HardLinks",
                     [](const std::string &Dir) {
                         Touch(Dir + "/a.png");
                         // Both names now share one inode with a link count of 2, so an equal
                         // inode alone must not make them one output.
                         ASSERT_EQ(link((Dir + "/a.png").c_str(), (Dir + "/b.png").c_str()), 0);
                     },
                     "a.png", "b.png", false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Where the folder ignores case, two spellings reach one entry, a file of one
// link: one output. Two names of a file of two links are two outputs.
TEST(OutputIdentity, OneFileOfOneLinkUnderTwoSpellingsIsOneOutput) {
    // Filled in by hand, so the rule is tested without a file system that ignores case. The device
    // and inode numbers are arbitrary; only whether they match counts.
    COutputIdentity Upper, Lower;
    Upper.FolderDevice = Lower.FolderDevice = 8;
    Upper.FolderInode = Lower.FolderInode = 100;
    snprintf(Upper.Name, sizeof Upper.Name, "T.png");
    snprintf(Lower.Name, sizeof Lower.Name, "t.png");
    EXPECT_NE(Upper, Lower); // nothing there yet: nothing says the names meet
    Upper.Exists = Lower.Exists = true;
    Upper.Device = Lower.Device = 8;
    Upper.Inode = Lower.Inode = 101;
    Upper.Links = Lower.Links = 1;
    EXPECT_EQ(Upper, Lower);
    Upper.Links = Lower.Links = 2;
    EXPECT_NE(Upper, Lower);
    Upper.Links = Lower.Links = 1;
    // The file still matches and has one link, but the folders now differ, which is enough to keep
    // the outputs apart.
    Lower.FolderInode = 102;
    EXPECT_NE(Upper, Lower);
}

// A pipe has no name: its two system links are one output.
TEST(OutputIdentity, TwoLinksToOnePipeAreOneOutput) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    COutputIdentity First, Second;
    // On Linux /dev/fd leads to /proc/self/fd, so both paths reach the same write end. Both calls
    // need it open.
    const bool Found = GetOutputIdentity(("/proc/self/fd/" + std::to_string(Pipe[1])).c_str(), First) &&
                       GetOutputIdentity(("/dev/fd/" + std::to_string(Pipe[1])).c_str(), Second);
    close(Pipe[0]);
    close(Pipe[1]);
    ASSERT_TRUE(Found) << FailureReason();
    // With an empty name, equality has to come from the pipe itself.
    EXPECT_STREQ(First.Name, "");
    EXPECT_EQ(First, Second);
}

TEST(OutputIdentity, MissingFolderFails) {
    CTempDir Dir;
    COutputIdentity Identity;
    EXPECT_FALSE(GetOutputIdentity((Dir / "missing/t.png").c_str(), Identity));
    EXPECT_EQ(FailureSubject(), Dir / "missing/t.png");
    EXPECT_STREQ(FailureReason(), "could not open its folder: No such file or directory");
    // After a failure the identity equals a fresh one, so nothing half filled in is left for a
    // caller to compare.
    EXPECT_EQ(Identity, COutputIdentity());
}

} // namespace
