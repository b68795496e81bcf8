/*
 * Checks how frame file names are gathered: natural ordering of names, listing a folder, reading a
 * list file, and following a numbering that has no zero padding. Nearly all listings go through
 * List, which runs the call with output captured and the failure record cleared, and hands back a
 * CListed that ExpectNothingPrinted and ExpectFailure then examine. The shared contract is that a
 * listing prints nothing, and that on failure it leaves the names empty and records a subject and
 * a reason. Most groups are tables of cases run against files made in a scratch directory, so a
 * new rule usually means a new row. The unpadded cases are also compared with what OpenFrameSource
 * reads from the same files.
 */
#include "sources/FrameList.h"
#include "std/Failure.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// ---- NaturalLess -------------------------------------------------------------------

struct OrderCase {
    // Shown as the last part of the test's name, so it holds letters and digits only and is unique
    // within its table. The other case tables here use their Name the same way.
    const char *Name;
    std::string First, Second;
    // The answer expected for First before Second. False covers both "comes after" and "is the
    // same name".
    bool Less;
};

class NaturalLessTest : public testing::TestWithParam<OrderCase> {};

// Runs each pair in the given order and, when First is to come first, in the swapped order too. A
// false case isn't swapped, because the pair may be identical, and then the swapped answer is
// false as well.
TEST_P(NaturalLessTest, ComparesNumbersByValue) {
    const OrderCase &Case = GetParam();
    EXPECT_EQ(NaturalLess(Case.First.c_str(), Case.Second.c_str()), Case.Less);
    // Strict: never both ways round.
    if (Case.Less) {
        EXPECT_FALSE(NaturalLess(Case.Second.c_str(), Case.First.c_str()));
    }
}

const std::string Huge = std::string(30, '9');       // far beyond 64 bits
const std::string Huger = "1" + std::string(30, '0'); // one more than Huge

// Runs of digits compare by value, other text by byte, and zero padding counts only when all else
// ties. In "a1b" against "a01c" the runs 1 and 01 are equal, so b before c decides. In
// "walk_01.png" against "walk_1.png" nothing differs but the padding, so the byte 0 before 1 puts
// the padded name first. The "\xe4" case needs bytes compared as unsigned: as a signed char it
// would be negative and sort before "z".
INSTANTIATE_TEST_SUITE_P(
    FrameList, NaturalLessTest,
    testing::Values(OrderCase{"TwoBeforeTen", "walk_2.png", "walk_10.png", true},
                    OrderCase{"TenAfterTwo", "walk_10.png", "walk_2.png", false},
                    OrderCase{"NineBeforeTenWithoutSeparator", "walk9.png", "walk10.png", true},
                    OrderCase{"LaterRunDecides", "a2b10", "a2b9", false},
                    OrderCase{"PaddingTieIsBytewise", "walk_01.png", "walk_1.png", true},
                    OrderCase{"PaddingTieOtherWay", "walk_1.png", "walk_01.png", false},
                    // The text after the number decides before the padding does.
                    OrderCase{"PaddingOnlyBreaksTies", "a1b", "a01c", true},
                    OrderCase{"ZeroBeforeOne", "w0", "w1", true},
                    OrderCase{"AllZerosTieWithZero", "w0", "w000", true},
                    OrderCase{"Identical", "walk_3.png", "walk_3.png", false},
                    OrderCase{"PrefixFirst", "walk", "walk_1", true},
                    OrderCase{"DigitBeforeLetter", "walk1", "walka", true},
                    OrderCase{"DigitAfterDot", "walk.", "walk1", true},
                    OrderCase{"UpperCaseFirst", "Walk.png", "walk.png", true},
                    OrderCase{"HighBytesLast", "walk\xe4.png", "walkz.png", false},
                    OrderCase{"BeyondSixtyFourBits", Huge, Huger, true},
                    OrderCase{"BeyondSixtyFourBitsOtherWay", Huger, Huge, false},
                    OrderCase{"LongPaddingShortValue", "000000000000000000000000009", "10", true},
                    OrderCase{"EmptyFirst", "", "0", true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A null name ranks exactly like "": equal to it and to another null, and before a name with any
// text.
TEST(NaturalLess, NullIsEmpty) {
    EXPECT_FALSE(NaturalLess(nullptr, nullptr));
    EXPECT_FALSE(NaturalLess(nullptr, ""));
    EXPECT_TRUE(NaturalLess(nullptr, "a"));
    EXPECT_FALSE(NaturalLess("a", nullptr));
}

// std::sort needs a strict weak order, or it may read out of bounds: every triple
// of a set of awkward names is checked for it.
TEST(NaturalLess, IsAStrictWeakOrder) {
    // The set mixes the empty name, equal values with different padding, digits beside letters and
    // punctuation, bytes above 127 and numbers wider than any integer type. Its 27 names give
    // 19683 triples, few enough to try them all.
    const std::vector<std::string> Names = {"",     "0",    "00",   "000a", "01",  "1",    "1a",   "01a",  "10",
                                            "9",    "a",    "a0",   "a00",  "a1",  "a01b", "a1b",  "a1c",  "a10",
                                            "a2",   "a-1",  "a.1",  "A1",   "\xff", "1\xff", Huge, Huger, "z9z"};
    auto Less = [](const std::string &A, const std::string &B) { return NaturalLess(A.c_str(), B.c_str()); };
    // Equivalence as std::sort sees it: neither name comes before the other.
    auto Same = [&](const std::string &A, const std::string &B) { return !Less(A, B) && !Less(B, A); };
    for (const std::string &A : Names) {
        // No name may come before itself. Sorting a list with repeated names relies on this.
        EXPECT_FALSE(Less(A, A)) << A;
        for (const std::string &B : Names) {
            if (Less(A, B)) {
                EXPECT_FALSE(Less(B, A)) << A << " " << B;
            }
            // Only identical names are equivalent.
            if (A != B) {
                // With no ties between different names, a sorted listing can't depend on the order
                // in which the directory returns its entries. It also means the transitivity of
                // equivalence needs no check of its own.
                EXPECT_FALSE(Same(A, B)) << A << " " << B;
            }
            for (const std::string &C : Names) {
                // Transitivity: if A comes before B and B before C, then A must come before C.
                // Letting padding decide too early is one way to break this, so the set has groups
                // such as "a1b", "a01b" and "a1c".
                if (Less(A, B) && Less(B, C)) {
                    EXPECT_TRUE(Less(A, C)) << A << " " << B << " " << C;
                }
            }
        }
    }
}

// ---- What every listing does -------------------------------------------------------

// A listing's result, what it printed (which must be nothing) and its failure.
struct CListed {
    // What the call returned. It starts false and is set once the call is back.
    bool Listed = false;
    CFrameNames Names;
    // Subject and Reason are copies of the failure record taken right after the call, so a later
    // List, which clears that record, doesn't change them.
    std::string Out, Err, Subject, Reason;
};

// Runs one listing under the conditions all of these tests share. Call gets a list that already
// holds a name, so a listing that appends without clearing, or fails without clearing, shows up in
// Names.
CListed List(const std::function<bool(CFrameNames &)> &Call) {
    CListed Result;
    Result.Names = {"left over"}; // a failure must leave the list empty
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Without this, a failure left by an earlier test could pass for the one this call should have
    // recorded.
    ClearFailure();
    // SIGALRM ends the process by default, so a blocked open stops the run after ten seconds
    // instead of hanging it. The alarm is called off as soon as the call returns, or it would
    // strike a later test.
    alarm(10); // a FIFO opened by mistake would wait for a writer for good
    Result.Listed = Call(Result.Names);
    alarm(0);
    // Both captures must be ended before the next List, as only one capture of each stream can be
    // active at a time.
    Result.Out = testing::internal::GetCapturedStdout();
    Result.Err = testing::internal::GetCapturedStderr();
    Result.Subject = FailureSubject();
    Result.Reason = FailureReason();
    return Result;
}

void ExpectNothingPrinted(const CListed &Result) {
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "");
}

// Checks the whole failure contract at once: false returned, no names left, nothing printed, and
// exactly this subject and reason on record.
void ExpectFailure(const CListed &Result, const std::string &Subject, const std::string &Reason) {
    ExpectNothingPrinted(Result);
    EXPECT_FALSE(Result.Listed);
    EXPECT_TRUE(Result.Names.empty());
    EXPECT_EQ(Result.Subject, Subject);
    EXPECT_EQ(Result.Reason, Reason);
}

// Makes an empty file, or empties an existing one. That is enough for the folder tests: a listing
// goes by the name and kind of a file, and takes a .png file of zero bytes as a frame.
bool Touch(const std::string &Path) {
    FILE *File = fopen(Path.c_str(), "wb");
    return File && fclose(File) == 0;
}

bool WriteText(const std::string &Path, const std::string &Text) {
    FILE *File = fopen(Path.c_str(), "wb");
    if (!File) return false;
    // The length is passed explicitly, so a text with a NUL byte inside is written whole.
    const bool Written = fwrite(Text.data(), 1, Text.size(), File) == Text.size();
    // fclose stands first so that the file is closed even after a short write. It can also report
    // an error that buffering had held back until then.
    return fclose(File) == 0 && Written;
}

// Puts Prefix before each name as it stands. Callers add the "/" themselves.
std::vector<std::string> Within(const std::string &Prefix, const std::vector<std::string> &Names) {
    std::vector<std::string> Paths;
    for (const std::string &Name : Names) Paths.push_back(Prefix + Name);
    return Paths;
}

// Folders nested in Dir so deep that the innermost one's name and a "/" after
// it make Length characters; empty when they cannot be made.
std::string MakeDeepFolder(const CTempDir &Dir, size_t Length) {
    // Path is to end at Length - 1 characters, which leaves one for the "/". For Length 1015 and a
    // scratch path of 20 characters, it grows to 221, 422, 623 and 824, and a last part of 189
    // letters brings it to 1014.
    std::string Path = Dir.Path();
    while (Path.size() + 1 < Length) {
        const size_t Remaining = Length - 1 - Path.size(); // for "/" and a part, at least 2
        // Parts stop at 200 letters to stay below the usual limit of 255 bytes for one file name.
        // The 1 taken off Remaining is for the "/" before the part.
        size_t Part = std::min<size_t>(200, Remaining - 1);
        // A remainder of 1 could hold the "/" but no letter after it. With Remaining 202, a part
        // of 200 would leave 1, so it shrinks to 199, and the 2 left over make "/d".
        if (Remaining - Part - 1 == 1) Part--; // no room would be left for the next part
        Path += "/" + std::string(Part, 'd');
        if (mkdir(Path.c_str(), 0700) != 0) return "";
    }
    return Path;
}

// ---- Folders -------------------------------------------------------------------------

// A folder of everything that may lie beside the frames.
class FolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Dir.Path().empty());
        // The names that must be taken differ in case, padding and blanks. The others each miss
        // one condition: a different ending, ".png" not at the end, a leading dot, or "png" with
        // no dot before it.
        for (const char *Name : {"walk_10.png", "walk_2.png", "walk_1.PNG", "Walk_3.Png", "notes.txt", "walk.png.bak",
                                 ".hidden.png", "png", "walk_01.png", "name with blanks.png"})
            ASSERT_TRUE(Touch(Dir / Name)) << Name;
        // Folders and pipes may be named like frames, so the kind of the entry has to be looked at
        // as well as its name. The file inside sub.png shows that the listing doesn't go down into
        // subfolders.
        ASSERT_EQ(mkdir((Dir / "sub.png").c_str(), 0700), 0);
        ASSERT_TRUE(Touch(Dir / "sub.png/inner.png"));
        ASSERT_EQ(mkfifo((Dir / "pipe.png").c_str(), 0600), 0);
        ASSERT_EQ(symlink("walk_2.png", (Dir / "walk_20.png").c_str()), 0);
        // Of the links only the one to a regular file counts. A link to nothing, a link to a
        // folder and a link to itself are passed over without failing the listing, unlike a file
        // that can't be looked at for lack of permission.
        ASSERT_EQ(symlink("gone.png", (Dir / "dangling.png").c_str()), 0);
        ASSERT_EQ(symlink("sub.png", (Dir / "folderlink.png").c_str()), 0);
        ASSERT_EQ(symlink("loop.png", (Dir / "loop.png").c_str()), 0);
    }
    CTempDir Dir;
    // Regular files and the link to one, in natural order.
    // "P" sorts before "p" before the padding can tell walk_1 from walk_01.
    const std::vector<std::string> Expected = {"Walk_3.Png", "name with blanks.png", "walk_1.PNG", "walk_01.png",
                                               "walk_2.png", "walk_10.png",          "walk_20.png"};
};

TEST_F(FolderTest, TakesThePngFilesInNaturalOrder) {
    // A folder given with a trailing "/" must give the same names as without it, with a single "/"
    // before the file name.
    for (const std::string &Folder : {Dir.Path(), Dir.Path() + "/"}) {
        CListed Result = List([&](CFrameNames &Names) { return ListFolderFrames(Folder.c_str(), Names); });
        ExpectNothingPrinted(Result);
        EXPECT_TRUE(Result.Listed) << Result.Reason;
        EXPECT_EQ(Result.Names, Within(Dir.Path() + "/", Expected)) << Folder;
    }
    EXPECT_TRUE(IsFolder(Dir.Path().c_str()));
    // Links are followed, so a link to a folder counts as a folder, while a missing path or a null
    // one gives false.
    EXPECT_TRUE(IsFolder((Dir / "folderlink.png").c_str()));
    EXPECT_FALSE(IsFolder((Dir / "walk_2.png").c_str()));
    EXPECT_FALSE(IsFolder((Dir / "missing").c_str()));
    EXPECT_FALSE(IsFolder(nullptr));
}

TEST_F(FolderTest, RelativeFolderGivesRelativeNames) {
    char Current[4096];
    ASSERT_NE(getcwd(Current, sizeof Current), nullptr);
    // The working directory belongs to the whole process, so it is put back before the names are
    // checked. Tests that run later then don't start in the scratch directory.
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    CListed Result = List([](CFrameNames &Names) { return ListFolderFrames("sub.png", Names); });
    ASSERT_EQ(chdir(Current), 0);
    EXPECT_EQ(Result.Names, std::vector<std::string>{"sub.png/inner.png"});
}

struct FolderFailureCase {
    // A plain function pointer, so the lambdas in the table can't capture anything and get the
    // directory as a parameter.
    const char *Name;
    // Prepares the scratch directory and gives the folder to list.
    std::string (*Prepare)(const CTempDir &Dir);
    const char *Reason;
    // Set for the cases that depend on chmod. They are skipped for root, who could read the folder
    // all the same.
    bool NeedsPermissions;
    bool SubjectIsFolder = true; // else the reason is about a file inside it
};

class FolderFailureTest : public testing::TestWithParam<FolderFailureCase> {};

TEST_P(FolderFailureTest, FailsWithAReason) {
    const FolderFailureCase &Case = GetParam();
    if (Case.NeedsPermissions && RunningAsRoot()) GTEST_SKIP() << "root ignores permission bits";
    CTempDir Dir;
    const std::string Folder = Case.Prepare(Dir);
    CListed Result = List([&](CFrameNames &Names) { return ListFolderFrames(Folder.c_str(), Names); });
    if (Case.SubjectIsFolder) ExpectFailure(Result, Folder, Case.Reason);
    else {
        // The file's full name isn't in the table, so the recorded subject is passed as its own
        // expectation and that comparison can't fail. The check below does the work: the subject
        // must start with the folder and a "/".
        ExpectFailure(Result, Result.Subject, Case.Reason);
        EXPECT_EQ(Result.Subject.rfind(Folder + "/", 0), 0u) << Result.Subject;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameList, FolderFailureTest,
    testing::Values(
        FolderFailureCase{"Empty", [](const CTempDir &Dir) { return Dir.Path(); },
                          "the folder is empty: there are no .png frames in it", false},
        FolderFailureCase{"NoPngFiles",
                          [](const CTempDir &Dir) {
                              // Each of the three files is left out for a different reason: it
                              // lies in a subfolder, starts with a dot, or ends in .txt. Since
                              // entries exist, the reason differs from the one for an empty
                              // folder.
                              mkdir((Dir / "sub").c_str(), 0700);
                              Touch(Dir / "sub/walk0000.png");
                              Touch(Dir / ".walk0001.png");
                              Touch(Dir / "walk.txt");
                              return Dir.Path();
                          },
                          "no .png files directly in the folder (subfolders and dot files are not taken)", false},
        FolderFailureCase{"Missing", [](const CTempDir &Dir) { return Dir / "missing"; },
                          "could not read the folder: No such file or directory", false},
        FolderFailureCase{"EmptyName", [](const CTempDir &) { return std::string(); },
                          "could not read the folder: No such file or directory", false},
        FolderFailureCase{"RegularFile",
                          [](const CTempDir &Dir) {
                              Touch(Dir / "walk.png");
                              return Dir / "walk.png";
                          },
                          "could not read the folder: Not a directory", false},
        FolderFailureCase{"Fifo",
                          [](const CTempDir &Dir) {
                              mkfifo((Dir / "pipe").c_str(), 0600);
                              return Dir / "pipe";
                          },
                          "could not read the folder: Not a directory", false},
        FolderFailureCase{"Unreadable",
                          [](const CTempDir &Dir) {
                              Touch(Dir / "walk.png");
                              // Write and search permission without read: the folder can't be
                              // opened for listing at all.
                              chmod(Dir.Path().c_str(), 0300);
                              return Dir.Path();
                          },
                          "could not read the folder: Permission denied", true},
        // Read but not searched: the names are there, what they are is not known.
        FolderFailureCase{"NotSearchable",
                          [](const CTempDir &Dir) {
                              Touch(Dir / "walk.png");
                              // Read permission without search: opening the folder and reading
                              // names works, but looking at an entry fails. The subject is
                              // therefore the file and not the folder.
                              chmod(Dir.Path().c_str(), 0600);
                              return Dir.Path();
                          },
                          "could not look at it: Permission denied", true, false},
        FolderFailureCase{"FolderNameTooLong",
                          [](const CTempDir &Dir) { return MakeDeepFolder(Dir, MaxListedNameLength + 2); },
                          "folder name longer than 1024 characters", false},
        FolderFailureCase{"FileNameTooLong",
                          [](const CTempDir &Dir) {
                              // The folder name has 1014 characters. "/short.png" adds 10 and just
                              // fits, "/longer.png" adds 11 and makes 1025. One name that is too
                              // long fails the whole listing, even with a usable frame beside it.
                              const std::string Folder = MakeDeepFolder(Dir, MaxListedNameLength - 9);
                              Touch(Folder + "/short.png"); // 1024 characters with the folder: taken
                              Touch(Folder + "/longer.png");
                              return Folder;
                          },
                          "file name longer than 1024 characters", false, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The accepted side of the limit: 1014 characters of folder and 10 of "/short.png" make exactly
// 1024. The size of the folder is asserted first, as MakeDeepFolder returns an empty string when
// it fails.
TEST(FolderNames, FolderAndNameAtTheLimitAreTaken) {
    CTempDir Dir;
    const std::string Folder = MakeDeepFolder(Dir, MaxListedNameLength - 9);
    ASSERT_EQ(Folder.size(), size_t(MaxListedNameLength - 10));
    ASSERT_TRUE(Touch(Folder + "/short.png"));
    CListed Result = List([&](CFrameNames &Names) { return ListFolderFrames(Folder.c_str(), Names); });
    ASSERT_TRUE(Result.Listed) << Result.Reason;
    ASSERT_EQ(Result.Names.size(), 1u);
    EXPECT_EQ(Result.Names[0].size(), size_t(MaxListedNameLength));
}

// ---- List files -----------------------------------------------------------------------

struct ListCase {
    const char *Name;
    std::string Content;
    std::vector<std::string> Names; // the list read; empty when it fails
    // The reason expected for a failure. When it is empty the list must be read, and Names is
    // compared instead.
    std::string Reason;
};

class FrameListFileTest : public testing::TestWithParam<ListCase> {};

// Every case is written to a real file and read back, so line ends and NUL bytes pass through the
// same reading code as a user's list.
TEST_P(FrameListFileTest, ReadsOneNamePerLine) {
    const ListCase &Case = GetParam();
    CTempDir Dir;
    const std::string ListName = Dir / "frames.txt";
    ASSERT_TRUE(WriteText(ListName, Case.Content));
    CListed Result = List([&](CFrameNames &Names) { return ReadFrameList(ListName.c_str(), Names); });
    if (!Case.Reason.empty()) return ExpectFailure(Result, ListName, Case.Reason);
    ExpectNothingPrinted(Result);
    EXPECT_TRUE(Result.Listed) << Result.Reason;
    EXPECT_EQ(Result.Names, Case.Names);
}

// 1020 letters and ".png" make 1024 characters, the longest line that is accepted.
const std::string LongestName = std::string(MaxListedNameLength - 4, 'n') + ".png";

INSTANTIATE_TEST_SUITE_P(
    FrameList, FrameListFileTest,
    testing::Values(
        ListCase{"InTheirOrder", "b.png\na.png\nart/walk_10.png\nart/walk_2.png\n",
                 {"b.png", "a.png", "art/walk_10.png", "art/walk_2.png"}, ""},
        ListCase{"Repeated", "a.png\na.png\n", {"a.png", "a.png"}, ""},
        ListCase{"NoLineFeedAtTheEnd", "a.png\nb.png", {"a.png", "b.png"}, ""},
        ListCase{"CrLf", "a.png\r\nb.png\r\n", {"a.png", "b.png"}, ""},
        ListCase{"CrAtTheEnd", "a.png\r\nb.png\r", {"a.png", "b.png"}, ""},
        // Only the CR that ends the line goes.
        ListCase{"InnerCrKept", "a\r.png\r\r\n", {"a\r.png\r"}, ""},
        ListCase{"BlankLinesSkipped", "\n\na.png\n \t \n\r\nb.png\n\n", {"a.png", "b.png"}, ""},
        ListCase{"BlanksBelongToTheName", " hero walk.png \n", {" hero walk.png "}, ""},
        ListCase{"AsWritten", "./a.png\n/abs/b.png\n../c.png\n@d.png\n#e.png\n",
                 {"./a.png", "/abs/b.png", "../c.png", "@d.png", "#e.png"}, ""},
        ListCase{"LongestLine", LongestName + "\n", {LongestName}, ""},
        ListCase{"LongestLineWithCr", LongestName + "\r\n" + LongestName + "\r", {LongestName, LongestName}, ""},
        ListCase{"LineTooLong", "a.png\n" + LongestName + "x\nb.png\n", {},
                 "line 2 is longer than 1024 characters"},
        ListCase{"LastLineTooLong", "a.png\n\n" + LongestName + "x", {}, "line 3 is longer than 1024 characters"},
        ListCase{"FarTooLong", std::string(100000, 'x') + "\n", {}, "line 1 is longer than 1024 characters"},
        ListCase{"CrDoesNotMakeRoom", LongestName + "x\r\n", {}, "line 1 is longer than 1024 characters"},
        ListCase{"NulByte", "a.png\nb\0.png\n"s, {}, "line 2 holds a NUL byte: not a list of file names"},
        ListCase{"Empty", "", {}, "the list names no frame file"},
        ListCase{"OnlyBlankLines", "\n \r\n\t\n", {}, "the list names no frame file"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct ListOpenCase {
    const char *Name;
    std::string (*Prepare)(const CTempDir &Dir);
    const char *Reason;
};

class FrameListOpenTest : public testing::TestWithParam<ListOpenCase> {};

// Whatever can't be opened as a regular file is refused, with the list's own name as the subject.
TEST_P(FrameListOpenTest, ReadsOnlyARegularFile) {
    CTempDir Dir;
    const std::string ListName = GetParam().Prepare(Dir);
    CListed Result = List([&](CFrameNames &Names) { return ReadFrameList(ListName.c_str(), Names); });
    ExpectFailure(Result, ListName, GetParam().Reason);
}

INSTANTIATE_TEST_SUITE_P(FrameList, FrameListOpenTest,
                         testing::Values(ListOpenCase{"Missing", [](const CTempDir &Dir) { return Dir / "missing.txt"; },
                                                      "could not open it: No such file or directory"},
                                         ListOpenCase{"Folder", [](const CTempDir &Dir) { return Dir.Path(); },
                                                      "could not open it: Is a directory"},
                                         ListOpenCase{"Fifo",
                                                      [](const CTempDir &Dir) {
                                                          // Opening a pipe for reading normally waits until
                                                          // someone opens it for writing. Here it has to be
                                                          // refused without that wait, which the alarm in List
                                                          // would cut short.
                                                          mkfifo((Dir / "list").c_str(), 0600);
                                                          return Dir / "list";
                                                      },
                                                      "could not open it: not a regular file"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// One listed name doesn't exist and the other is a folder, yet both come back unchanged. A bad
// entry has to be dealt with when the frame is opened, not while the list is read.
TEST(FrameListFile, ListedFilesAreNotLookedAt) {
    CTempDir Dir;
    ASSERT_TRUE(WriteText(Dir / "list", "missing.png\n" + Dir.Path() + "\n"));
    CListed Result = List([&](CFrameNames &Names) { return ReadFrameList((Dir / "list").c_str(), Names); });
    EXPECT_TRUE(Result.Listed) << Result.Reason;
    EXPECT_EQ(Result.Names, (std::vector<std::string>{"missing.png", Dir.Path()}));
}

// ---- Numbering without zero padding --------------------------------------------------

std::vector<std::string> Unpadded(const std::string &Prefix, int First, int Last, int Step = 1) {
    // Numbers are written without leading zeros, and Last is included when the steps reach it.
    // First 5, Last 155 and Step 50 give 5, 55, 105 and 155.
    std::vector<std::string> Names;
    for (int Number = First; Number <= Last; Number += Step) Names.push_back(Prefix + std::to_string(Number) + ".png");
    return Names;
}

std::vector<std::string> Join(std::vector<std::string> First, const std::vector<std::string> &Second) {
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

// The frame names the classic rules read from Name; empty when they open nothing.
std::vector<std::string> ClassicFrames(const std::string &Name) {
    // Gives the reference for the unpadded reading by running the real opener on the same files.
    // Its output is captured to keep the test log clear and then dropped, since what it prints
    // isn't in question here.
    CFrameSource Source{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool Opened = OpenFrameSource(Name.c_str(), Source);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::vector<std::string> Names;
    // FrameCount is used only after a successful open. The names are collected at once because
    // GetCurrentBaseName takes no argument and so can't be tied to this Source.
    for (int Index = 0; Opened && Index < Source.FrameCount; Index++)
        Names.push_back(GetFrameFileName(GetCurrentBaseName(), Index, Source));
    return Names;
}

struct UnpaddedCase {
    const char *Name;
    std::vector<std::string> Files; // frames written in the scratch directory
    std::string Given;
    // What the unpadded reading must list, without the directory. Empty means that ReadsAsUnpadded
    // says no and the listing is refused.
    std::vector<std::string> Frames; // empty: the name reads by the classic rules
};

class UnpaddedTest : public testing::TestWithParam<UnpaddedCase> {};

// Whether the unpadded reading differs is checked against what the classic open
// really reads, frame by frame.
TEST_P(UnpaddedTest, CountsNumbersWrittenWithoutPadding) {
    const UnpaddedCase &Case = GetParam();
    CTempDir Dir;
    // Real pictures of 2 by 3 pixels, not the empty files that Touch makes, because ClassicFrames
    // opens them as a frame source.
    for (const std::string &File : Case.Files)
        ASSERT_TRUE(WriteRgbaPng(Dir / File, 2, 3, PatternRgba(2, 3, 0))) << File;
    const std::string Given = Dir / Case.Given;
    const bool Reads = !Case.Frames.empty();
    EXPECT_EQ(ReadsAsUnpadded(Given.c_str()), Reads);
    // Starts as true so that the false expected after a refusal proves the call wrote it.
    bool Differs = true;
    CListed Result = List([&](CFrameNames &Names) { return ListUnpaddedFrames(Given.c_str(), Names, &Differs); });
    if (!Reads) {
        ExpectFailure(Result, Given, "not the first frame of a numbering without zero padding");
        EXPECT_FALSE(Differs);
        EXPECT_FALSE(UnpaddedReadingDiffers(Given.c_str()));
        return;
    }
    ExpectNothingPrinted(Result);
    EXPECT_TRUE(Result.Listed) << Result.Reason;
    EXPECT_EQ(Result.Names, Within(Dir.Path() + "/", Case.Frames));
    // True when the classic names are not the same list as the unpadded ones. Both the Differs
    // output and UnpaddedReadingDiffers must agree with it, so the table needs no column for it.
    const bool Classic = ClassicFrames(Given) != Result.Names;
    EXPECT_EQ(Differs, Classic);
    EXPECT_EQ(UnpaddedReadingDiffers(Given.c_str()), Classic);
}

// The step is the distance from the given number to the next file found: from w_8.png, 9 is
// missing and 10 exists, so the step is 2 and 12 follows. The first gap then ends the list, so 1
// to 11, 13 and 14 give 1 to 11. Padded files never continue a run: after w_10.png comes w_11.png,
// and w_011.png doesn't stand in for it. A given number with a leading zero is refused, while a
// single 0 is fine.
INSTANTIATE_TEST_SUITE_P(
    FrameList, UnpaddedTest,
    testing::Values(
        UnpaddedCase{"PastTen", Unpadded("explosion_", 1, 12), "explosion_1.png", Unpadded("explosion_", 1, 12)},
        UnpaddedCase{"FromTheMiddle", Unpadded("explosion_", 1, 12), "explosion_5.png",
                     Unpadded("explosion_", 5, 12)},
        UnpaddedCase{"WithoutSeparator", {"walk9.png", "walk10.png", "walk11.png"}, "walk9.png",
                     Unpadded("walk", 9, 11)},
        UnpaddedCase{"FromZero", Unpadded("w_", 0, 10), "w_0.png", Unpadded("w_", 0, 10)},
        UnpaddedCase{"WithinOneDigit", Unpadded("w_", 1, 5), "w_1.png", Unpadded("w_", 1, 5)},
        UnpaddedCase{"SingleFrame", {"w_7.png"}, "w_7.png", {"w_7.png"}},
        UnpaddedCase{"StepTwo", Unpadded("w_", 1, 13, 2), "w_1.png", Unpadded("w_", 1, 13, 2)},
        UnpaddedCase{"StepFoundPastTheRun", {"w_8.png", "w_10.png", "w_12.png"}, "w_8.png",
                     {"w_8.png", "w_10.png", "w_12.png"}},
        UnpaddedCase{"StepFifty", Unpadded("w_", 5, 155, 50), "w_5.png", Unpadded("w_", 5, 155, 50)},
        UnpaddedCase{"GapEnds", Join(Unpadded("w_", 1, 11), Unpadded("w_", 13, 14)), "w_1.png",
                     Unpadded("w_", 1, 11)},
        UnpaddedCase{"PaddedFilesBesideIgnored", Join(Unpadded("w_", 1, 10), {"w_011.png", "w_01.png"}), "w_1.png",
                     Unpadded("w_", 1, 10)},
        UnpaddedCase{"NoExtensionMeansPng", Unpadded("w_", 1, 10), "w_1", Unpadded("w_", 1, 10)},
        UnpaddedCase{"ExtensionKeepsCase", {"W_9.PNG", "W_10.PNG"}, "W_9.PNG", {"W_9.PNG", "W_10.PNG"}},
        UnpaddedCase{"OnlyTheLastRunNumbers", {"a2_9.png", "a2_10.png"}, "a2_9.png", {"a2_9.png", "a2_10.png"}},
        UnpaddedCase{"HundredsToThousands", Unpadded("w", 998, 1001), "w998.png", Unpadded("w", 998, 1001)},
        // A name without digits that names nothing, not even its "0000" frame,
        // starts at the lowest of 0 and 1 that exists.
        UnpaddedCase{"UnnumberedFromOne", Unpadded("walk_", 1, 12), "walk_.png", Unpadded("walk_", 1, 12)},
        UnpaddedCase{"UnnumberedFromZero", Unpadded("walk_", 0, 3), "walk_.png", Unpadded("walk_", 0, 3)},
        UnpaddedCase{"UnnumberedWithoutExtension", Unpadded("walk", 1, 2), "walk", Unpadded("walk", 1, 2)},
        UnpaddedCase{"UnnumberedNotFromTwo", Unpadded("walk_", 2, 5), "walk_.png", {}},
        UnpaddedCase{"UnnumberedClassicFrameExists", Join(Unpadded("walk_", 1, 3), {"walk_0000.png"}), "walk_.png",
                     {}},
        UnpaddedCase{"UnnumberedExists", Join(Unpadded("walk_", 1, 3), {"walk_.png"}), "walk_.png", {}},
        UnpaddedCase{"DigitElsewhereInName", {"w2b1.png", "w2b_1.png"}, "w2b_.png", {}},
        UnpaddedCase{"Padded", {"w_01.png", "w_02.png"}, "w_01.png", {}},
        UnpaddedCase{"PaddedZero", {"w_00.png", "w_01.png"}, "w_00.png", {}},
        UnpaddedCase{"FirstMissing", Unpadded("w_", 2, 12), "w_1.png", {}},
        UnpaddedCase{"NotPng", {"w_1.gif"}, "w_1.gif", {}},
        UnpaddedCase{"OutOfRange", {"w_2147483648.png"}, "w_2147483648.png", {}},
        UnpaddedCase{"FarOutOfRange", {"w_99999999999999999999.png"}, "w_99999999999999999999.png", {}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// 2147483647 is the largest signed 32-bit value, so the name still reads as unpadded. Listing it
// fails even though the file exists and could be a single frame, because the next number can't be
// represented.
TEST(UnpaddedLimits, NumbersBeyondThirtyTwoBitsFail) {
    CTempDir Dir;
    ASSERT_TRUE(Touch(Dir / "w_2147483647.png"));
    const std::string Given = Dir / "w_2147483647.png";
    EXPECT_TRUE(ReadsAsUnpadded(Given.c_str()));
    // The step search would look for 2147483648, as the classic open would.
    CListed Result = List([&](CFrameNames &Names) { return ListUnpaddedFrames(Given.c_str(), Names); });
    ExpectFailure(Result, Given, "frame numbers beyond the 32-bit range");
    EXPECT_TRUE(ClassicFrames(Given).empty());
}

// Counting from 9 to 10 adds a digit, so a name that fits can be followed by one that doesn't. The
// folder has 1013 characters, "/walk_9.png" makes 1024 and "/walk_10.png" 1025. While the second
// file is missing its length does no harm; once it exists the listing fails and names that file,
// not the one given.
TEST(UnpaddedLimits, NameThatGrowsPastTheLimitFails) {
    CTempDir Dir;
    const std::string Folder = MakeDeepFolder(Dir, MaxListedNameLength - 10);
    const std::string First = Folder + "/walk_9.png"; // 1024 characters
    ASSERT_EQ(First.size(), size_t(MaxListedNameLength));
    ASSERT_TRUE(Touch(First));
    CListed Alone = List([&](CFrameNames &Names) { return ListUnpaddedFrames(First.c_str(), Names); });
    EXPECT_TRUE(Alone.Listed) << Alone.Reason;
    EXPECT_EQ(Alone.Names, std::vector<std::string>{First});
    ASSERT_TRUE(Touch(Folder + "/walk_10.png"));
    CListed Grown = List([&](CFrameNames &Names) { return ListUnpaddedFrames(First.c_str(), Names); });
    ExpectFailure(Grown, Folder + "/walk_10.png", "file name longer than 1024 characters");
}

// UnpaddedReadingDiffers may be asked while an earlier failure is still waiting to be reported, so
// it must leave that record alone. The three names cover a listing that fails, one that succeeds
// and one that is refused for its padding. List isn't used here, as it would clear the record
// being watched.
TEST(UnpaddedLimits, TheQuestionKeepsTheFailureRecord) {
    CTempDir Dir;
    ASSERT_TRUE(Touch(Dir / "w_2147483647.png"));
    ASSERT_TRUE(Touch(Dir / "w_9.png"));
    ASSERT_TRUE(Touch(Dir / "w_10.png"));
    Fail("earlier.png", "the failure still to be reported");
    EXPECT_FALSE(UnpaddedReadingDiffers((Dir / "w_2147483647.png").c_str()));
    EXPECT_TRUE(UnpaddedReadingDiffers((Dir / "w_9.png").c_str()));
    EXPECT_FALSE(UnpaddedReadingDiffers((Dir / "w_01.png").c_str()));
    EXPECT_STREQ(FailureSubject(), "earlier.png");
    EXPECT_STREQ(FailureReason(), "the failure still to be reported");
}

} // namespace
