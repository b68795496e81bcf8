#include "std/Failure.h"
#include "std/ReplaceFile.h"
#include "std/Threads.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> CBytes;

// A sheet's shape: the 54-byte header block, then the pixels, more than the
// stream's buffer holds, so both the gathered and the direct writes are used.
// Small enough to fit a pipe's buffer.
CBytes SheetBytes() {
    CBytes Data(54 + 40000);
    for (size_t Index = 0; Index < Data.size(); Index++)
        Data[Index] = static_cast<unsigned char>(Index * 7 + Index / 251);
    return Data;
}

CBytes ReadBytes(const std::string &Name) {
    CBytes Data;
    if (FILE *File = fopen(Name.c_str(), "rb")) {
        int Char;
        while ((Char = fgetc(File)) != EOF) Data.push_back(static_cast<unsigned char>(Char));
        fclose(File);
    }
    return Data;
}

std::string Quoted(const CBytes &Bytes, size_t Size) {
    std::string Text = "'";
    for (size_t Index = 0; Index < Size; Index++)
        Text += Bytes[Index] == '\n' ? std::string("\\n") : std::string(1, char(Bytes[Index]));
    return Text + "'";
}

// What a file holds, short enough to compare: the saved data shows as <data>,
// text in front of it (a log it was appended to) quoted.
std::string DescribeContent(const CBytes &Bytes, const CBytes &Data) {
    if (Bytes.size() >= Data.size() && std::equal(Data.begin(), Data.end(), Bytes.end() - Data.size()))
        return (Bytes.size() > Data.size() ? Quoted(Bytes, Bytes.size() - Data.size()) : "") + "<data>";
    if (Bytes.size() > 64) return "<" + std::to_string(Bytes.size()) + " other bytes>";
    return Quoted(Bytes, Bytes.size());
}

// One line per entry below Dir, sorted: name, kind, mode, an owner other than
// the test's, and the content or the link's target. Any entry a save leaves
// behind, or changes, shows up.
void DescribeFolder(const std::string &Dir, const std::string &Prefix, const CBytes &Data,
                    std::vector<std::string> &Lines) {
    DIR *Handle = opendir(Dir.c_str());
    if (!Handle) return;
    while (dirent *Entry = readdir(Handle)) {
        const std::string Name = Entry->d_name, Path = Dir + "/" + Name;
        if (Name == "." || Name == "..") continue;
        struct stat Status;
        if (lstat(Path.c_str(), &Status) != 0) continue;
        char Mode[8];
        snprintf(Mode, sizeof Mode, "%04o", unsigned(Status.st_mode & 07777));
        std::string Line = Prefix + Name;
        if (S_ISLNK(Status.st_mode)) {
            char Target[256] = "";
            const ssize_t Length = readlink(Path.c_str(), Target, sizeof Target - 1);
            Line += " -> " + std::string(Target, Length > 0 ? size_t(Length) : 0);
        } else {
            Line += S_ISREG(Status.st_mode)    ? " file "
                    : S_ISDIR(Status.st_mode)  ? " dir "
                    : S_ISFIFO(Status.st_mode) ? " fifo "
                                               : " other ";
            Line += Mode;
            if (Status.st_uid != geteuid() || Status.st_gid != getegid())
                Line += " owner " + std::to_string(Status.st_uid) + ":" + std::to_string(Status.st_gid);
            if (S_ISREG(Status.st_mode)) Line += " " + DescribeContent(ReadBytes(Path), Data);
        }
        Lines.push_back(Line);
        if (S_ISDIR(Status.st_mode)) DescribeFolder(Path, Prefix + Name + "/", Data, Lines);
    }
    closedir(Handle);
}

std::vector<std::string> DescribeFolder(const std::string &Dir, const CBytes &Data) {
    std::vector<std::string> Lines;
    DescribeFolder(Dir, "", Data, Lines);
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

void Put(const std::string &Name, const char *Text, mode_t Mode) {
    FILE *File = fopen(Name.c_str(), "wb");
    ASSERT_NE(File, nullptr) << Name;
    fputs(Text, File);
    ASSERT_EQ(fclose(File), 0);
    ASSERT_EQ(chmod(Name.c_str(), Mode), 0);
}

// The sheet a save replaces, and a file elsewhere that no save may touch.
void PutOldSheet(const std::string &Dir) { Put(Dir + "/out.bmp", "old", 0644); }
// An old sheet longer than the new one, with a second name that shows whether
// it was written in place.
void PutLongOldSheet(const std::string &Dir) {
    Put(Dir + "/out.bmp", std::string(50000, 'o').c_str(), 0644);
    link((Dir + "/out.bmp").c_str(), (Dir + "/out.bmp.link").c_str());
}
void PutVictim(const std::string &Dir) { Put(Dir + "/victim", "secret", 0644); }

// ---------------------------------------------------------------------------
// What the child saving the data sees, reported back to the test.

// Temporary names are predictable in the tests: 1, 2, 3, ... in each save.
uint64_t NextNumber = 1;
uint64_t CountingRandom() { return NextNumber++; }
const char *FirstTemporary = ".frameloom-0000000000000001.tmp";

struct CCreated {
    int Calls = 0;
    bool Named = false;
    unsigned Mode = 0;
};
CCreated Created;
bool SwapTemporary = false;

void NoteCreated(const char *Name, int Descriptor) {
    struct stat Status;
    Created.Calls++;
    Created.Named = Name != nullptr;
    Created.Mode = fstat(Descriptor, &Status) == 0 ? unsigned(Status.st_mode & 07777) : 07777;
    // Another user with write access to the folder puts a link to their victim
    // where the temporary was; the data goes on through the descriptor.
    if (Name && SwapTemporary && unlink(Name) == 0) symlink("victim", Name);
}

// How the child is set up before it saves.
enum EChild {
    Plain,
    Abandoned,      // the file is dropped instead of committed
    Interrupt,      // SIGINT once the data is written, before the commit
    Terminate,      // SIGTERM likewise
    IgnoredHangup,  // SIGHUP, ignored as under nohup
    FileSizeLimit,  // RLIMIT_FSIZE below the data, SIGXFSZ ignored: writes fail with EFBIG
    SwappedLink,    // the named temporary swapped for a link to the victim
    AppendOutput,   // standard output appending to app.log, as ">> app.log"
    TruncateOutput, // standard output on app.log emptied, as "> app.log"
    ReadInput,      // standard input reading out.bmp, as "< out.bmp"
    ReadWriteOutput, // standard output on out.bmp for reading and writing, as "1<> out.bmp"
    ReadWriteInput,  // standard input likewise, as "<> out.bmp"
    ReadFifo,       // the test holds the FIFO "pipe" open for reading
};

enum EUser { Anyone, RootOnly, NotRoot };

struct ReplaceCase {
    const char *Name;
    void (*Prepare)(const std::string &Dir); // may be null
    std::string Output;                      // in the folder unless it starts with "/"
    EChild Child;
    EUser User;
    bool Temporary;     // whether the save makes a temporary file
    const char *Reason; // how the reason ends; null when the save succeeds
    std::vector<std::string> After;
    bool NamedOnly = false; // the case has no unnamed counterpart
};

void PrintTo(const ReplaceCase &Case, std::ostream *Out) { *Out << Case.Name; }

struct CSaveResult {
    int Status = -1; // exit status, or 128 + the signal
    std::string Report;
};

void Redirect(const std::string &Name, int Flags, int Standard) {
    const int Descriptor = open(Name.c_str(), Flags);
    if (Descriptor < 0 || dup2(Descriptor, Standard) < 0) _exit(100);
    close(Descriptor);
}

// Runs in the child: sets it up, saves Data to Output in two writes as the
// sheet does, and reports what happened through Report.
[[noreturn]] void SaveAndReport(const ReplaceCase &Case, const std::string &Dir, const std::string &Output,
                                const CBytes &Data, int Report) {
    umask(027);
    switch (Case.Child) {
    case IgnoredHangup: signal(SIGHUP, SIG_IGN); break;
    case FileSizeLimit: {
        signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = {8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &Limit) != 0) _exit(100);
        break;
    }
    case AppendOutput: Redirect(Dir + "/app.log", O_WRONLY | O_APPEND, 1); break;
    case TruncateOutput: Redirect(Dir + "/app.log", O_WRONLY | O_TRUNC, 1); break;
    case ReadInput: Redirect(Dir + "/out.bmp", O_RDONLY, 0); break;
    case ReadWriteOutput: Redirect(Dir + "/out.bmp", O_RDWR, 1); break;
    case ReadWriteInput: Redirect(Dir + "/out.bmp", O_RDWR, 0); break;
    default: break;
    }
    SwapTemporary = Case.Child == SwappedLink;
    bool Ok;
    {
        // Gone before the report, as in a program that returns after a failure.
        CReplaceFile File;
        Ok = File.Open(Output.c_str()) && File.Write(Data.data(), 54) &&
             File.Write(Data.data() + 54, Data.size() - 54);
        const int Signal = Case.Child == Interrupt   ? SIGINT
                           : Case.Child == Terminate ? SIGTERM
                           : Case.Child == IgnoredHangup ? SIGHUP : 0;
        if (Ok && Signal) raise(Signal);
        if (Case.Child != Abandoned) Ok = Ok && File.Commit();
    }
    char Text[2 * MaxFailureText + 64];
    const int Length = snprintf(Text, sizeof Text, "%d %d %04o|%s|%s", Created.Calls, Created.Named ? 1 : 0,
                                Created.Mode, FailureSubject(), FailureReason());
    if (write(Report, Text, size_t(std::min<int>(Length, int(sizeof Text) - 1))) < 0) _exit(100);
    _exit(Ok ? 0 : 1);
}

// Runs Body in a child, which ends the child after writing its report to the
// descriptor it is given; the report and the child's status come back.
template <typename FBody> CSaveResult InReportingChild(FBody Body) {
    CSaveResult Result;
    int Report[2];
    if (pipe(Report) != 0) return Result;
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Report[0]);
        Body(Report[1]);
        _exit(100);
    }
    close(Report[1]);
    char Block[512];
    ssize_t Got;
    while ((Got = read(Report[0], Block, sizeof Block)) > 0) Result.Report.append(Block, size_t(Got));
    close(Report[0]);
    int Status = 0;
    if (Child > 0 && waitpid(Child, &Status, 0) == Child)
        Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
    return Result;
}

CSaveResult SaveInChild(const ReplaceCase &Case, const std::string &Dir, const std::string &Output,
                        const CBytes &Data) {
    return InReportingChild([&](int Report) { SaveAndReport(Case, Dir, Output, Data, Report); });
}

bool EndsWith(const std::string &Text, const std::string &End) {
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// Each case runs with the unnamed temporary (O_TMPFILE) and with the named one
// that file systems without it get.
class ReplaceFileTest : public testing::TestWithParam<std::tuple<ReplaceCase, bool>> {};

// A save leaves the folder in the state the case lists, every entry with its
// kind, mode, owner and bytes: the new data in place, or the old file as it was
// and nothing new. A temporary never has access for group or others.
TEST_P(ReplaceFileTest, LeavesTheFolderAsListed) {
    const ReplaceCase &Case = std::get<0>(GetParam());
    const bool Named = std::get<1>(GetParam());
    if (Case.User == RootOnly && !RunningAsRoot()) GTEST_SKIP() << "only root gives files away";
    if (Case.User == NotRoot && RunningAsRoot()) GTEST_SKIP() << "root ignores permission bits";
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    if (Case.Prepare) Case.Prepare(Dir.Path());
    const std::string Output = Case.Output[0] == '/' ? Case.Output : Dir / Case.Output;
    struct stat Device = {};
    if (Case.Output[0] == '/') {
        ASSERT_EQ(lstat(Output.c_str(), &Device), 0);
    }
    const int Fifo = Case.Child == ReadFifo ? open((Dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (Case.Child == ReadFifo) {
        ASSERT_GE(Fifo, 0);
    }
    const CBytes Data = SheetBytes();
    NextNumber = 1;
    Created = CCreated();
    ReplaceFileTesting = CReplaceFileTesting{Named, NoteCreated, CountingRandom, nullptr, 0, nullptr};
    const CSaveResult Result = SaveInChild(Case, Dir.Path(), Output, Data);
    ReplaceFileTesting = CReplaceFileTesting();

    const int Signal = Case.Child == Interrupt ? SIGINT : Case.Child == Terminate ? SIGTERM : 0;
    EXPECT_EQ(Result.Status, Signal ? 128 + Signal : Case.Reason ? 1 : 0) << Result.Report;
    if (!Signal) {
        int Calls = -1, WasNamed = -1;
        unsigned Mode = 0;
        ASSERT_EQ(sscanf(Result.Report.c_str(), "%d %d %o", &Calls, &WasNamed, &Mode), 3) << Result.Report;
        EXPECT_EQ(Calls, Case.Temporary ? 1 : 0);
        if (Case.Temporary) {
            EXPECT_EQ(WasNamed, Named ? 1 : 0);
            EXPECT_EQ(Mode & 077, 0u) << std::oct << Mode;
        }
        const size_t Bar = Result.Report.find('|'), Second = Result.Report.find('|', Bar + 1);
        ASSERT_NE(Second, std::string::npos);
        if (Case.Reason) {
            EXPECT_EQ(Result.Report.substr(Bar + 1, Second - Bar - 1), Output);
            EXPECT_TRUE(EndsWith(Result.Report, Case.Reason)) << Result.Report;
        }
    }
    EXPECT_EQ(DescribeFolder(Dir.Path(), Data), Case.After);
    if (Case.Output[0] == '/') {
        struct stat After;
        ASSERT_EQ(lstat(Output.c_str(), &After), 0);
        EXPECT_EQ(After.st_mode, Device.st_mode);
        EXPECT_EQ(After.st_rdev, Device.st_rdev);
    }
    if (Fifo >= 0) {
        CBytes Got(Data.size() + 1);
        EXPECT_EQ(read(Fifo, Got.data(), Got.size()), ssize_t(Data.size()));
        Got.pop_back();
        EXPECT_TRUE(Got == Data);
        close(Fifo);
    }
}

const std::vector<ReplaceCase> Cases = {
    // Modes, owners and links.
    {"NewFileGetsUmaskMode", nullptr, "out.bmp", Plain, Anyone, true, nullptr, {"out.bmp file 0640 <data>"}},
    {"PrivateFileStaysPrivate", [](const std::string &Dir) { Put(Dir + "/out.bmp", "old", 0600); }, "out.bmp", Plain,
     Anyone, true, nullptr, {"out.bmp file 0600 <data>"}},
    {"SetuidAndSetgidAreDropped", [](const std::string &Dir) { Put(Dir + "/out.bmp", "old", 06755); }, "out.bmp",
     Plain, Anyone, true, nullptr, {"out.bmp file 0755 <data>"}},
    {"OwnerIsKept",
     [](const std::string &Dir) {
         Put(Dir + "/out.bmp", "old", 0640);
         ASSERT_EQ(chown((Dir + "/out.bmp").c_str(), 12345, 12346), 0);
         ASSERT_EQ(chmod((Dir + "/out.bmp").c_str(), 04640), 0); // chown clears it
     },
     "out.bmp", Plain, RootOnly, true, nullptr, {"out.bmp file 0640 owner 12345:12346 <data>"}},
    {"LongestName", nullptr, std::string(251, 's') + ".bmp", Plain, Anyone, true, nullptr,
     {std::string(251, 's') + ".bmp file 0640 <data>"}},
    {"LinkToFileReplacesTheFile",
     [](const std::string &Dir) {
         mkdir((Dir + "/assets").c_str(), 0755);
         Put(Dir + "/assets/sheet.bmp", "old", 0604);
         symlink("assets/sheet.bmp", (Dir + "/out.bmp").c_str());
     },
     "out.bmp", Plain, Anyone, true, nullptr,
     {"assets dir 0755", "assets/sheet.bmp file 0604 <data>", "out.bmp -> assets/sheet.bmp"}},
    {"DanglingLinkCreatesItsTarget", [](const std::string &Dir) { symlink("sheet.bmp", (Dir + "/out.bmp").c_str()); },
     "out.bmp", Plain, Anyone, true, nullptr, {"out.bmp -> sheet.bmp", "sheet.bmp file 0640 <data>"}},
    // Each relative target counts from the folder of its own link.
    {"DanglingChainCreatesItsEnd",
     [](const std::string &Dir) {
         mkdir((Dir + "/assets").c_str(), 0755);
         symlink("assets/hop", (Dir + "/out.bmp").c_str());
         symlink("sheet.bmp", (Dir + "/assets/hop").c_str());
     },
     "out.bmp", Plain, Anyone, true, nullptr,
     {"assets dir 0755", "assets/hop -> sheet.bmp", "assets/sheet.bmp file 0640 <data>", "out.bmp -> assets/hop"}},
    {"LinkLoopFails",
     [](const std::string &Dir) {
         symlink("b.bmp", (Dir + "/a.bmp").c_str());
         symlink("a.bmp", (Dir + "/b.bmp").c_str());
     },
     "a.bmp", Plain, Anyone, false, "Too many levels of symbolic links", {"a.bmp -> b.bmp", "b.bmp -> a.bmp"}},

    // Attacks through the temporary's name.
    {"PreCreatedTemporaryLinkIsNotFollowed",
     [](const std::string &Dir) {
         PutOldSheet(Dir);
         PutVictim(Dir);
         symlink("victim", (Dir + "/" + FirstTemporary).c_str());
     },
     "out.bmp", Plain, Anyone, true, nullptr,
     {std::string(FirstTemporary) + " -> victim", "out.bmp file 0644 <data>", "victim file 0644 'secret'"}},
    {"SwappedTemporaryFailsWithoutTouchingTheVictim",
     [](const std::string &Dir) {
         PutOldSheet(Dir);
         PutVictim(Dir);
     },
     "out.bmp", SwappedLink, Anyone, true, "someone replaced its temporary file",
     {std::string(FirstTemporary) + " -> victim", "out.bmp file 0644 'old'", "victim file 0644 'secret'"},
     true},

    // Signals.
    {"InterruptKeepsTheOldFile", PutOldSheet, "out.bmp", Interrupt, Anyone, true, nullptr, {"out.bmp file 0644 'old'"}},
    {"TerminationKeepsTheOldFile", PutOldSheet, "out.bmp", Terminate, Anyone, true, nullptr,
     {"out.bmp file 0644 'old'"}},
    {"AbandonedKeepsTheOldFile", PutOldSheet, "out.bmp", Abandoned, Anyone, true, nullptr, {"out.bmp file 0644 'old'"}},
    {"IgnoredHangupStaysIgnored", PutOldSheet, "out.bmp", IgnoredHangup, Anyone, true, nullptr,
     {"out.bmp file 0644 <data>"}},

    // Standard descriptors. A hard link shows whether the file was written in
    // place (both names hold the data) or replaced (the link keeps the old bytes).
    {"StandardOutputAppendedTo",
     [](const std::string &Dir) {
         Put(Dir + "/app.log", "log line\n", 0644);
         link((Dir + "/app.log").c_str(), (Dir + "/app.log.link").c_str());
     },
     "/dev/stdout", AppendOutput, Anyone, false, nullptr,
     {"app.log file 0644 'log line\\n'<data>", "app.log.link file 0644 'log line\\n'<data>"}},
    {"StandardOutputFileWrittenInPlace",
     [](const std::string &Dir) {
         Put(Dir + "/app.log", "log line\n", 0644);
         link((Dir + "/app.log").c_str(), (Dir + "/app.log.link").c_str());
     },
     "app.log", TruncateOutput, Anyone, false, nullptr, {"app.log file 0644 <data>", "app.log.link file 0644 <data>"}},
    {"StandardInputFileIsReplaced",
     [](const std::string &Dir) {
         PutOldSheet(Dir);
         link((Dir + "/out.bmp").c_str(), (Dir + "/out.bmp.link").c_str());
     },
     "out.bmp", ReadInput, Anyone, true, nullptr, {"out.bmp file 0644 <data>", "out.bmp.link file 0644 'old'"}},
    // Written from the start of a longer file, the data leaves no tail of it.
    {"ReadWriteStandardOutputIsCutAfterTheData", PutLongOldSheet, "out.bmp", ReadWriteOutput, Anyone, false, nullptr,
     {"out.bmp file 0644 <data>", "out.bmp.link file 0644 <data>"}},
    {"ReadWriteStandardInputIsCutAfterTheData", PutLongOldSheet, "out.bmp", ReadWriteInput, Anyone, false, nullptr,
     {"out.bmp file 0644 <data>", "out.bmp.link file 0644 <data>"}},

    // What cannot be replaced is written directly, or fails.
    {"FifoWrittenDirectly", [](const std::string &Dir) { mkfifo((Dir + "/pipe").c_str(), 0600); }, "pipe", ReadFifo,
     Anyone, false, nullptr, {"pipe fifo 0600"}},
    // Nothing reads from it: the save fails at once instead of waiting.
    {"FifoWithoutReaderIsRefused", [](const std::string &Dir) { mkfifo((Dir + "/pipe").c_str(), 0600); }, "pipe",
     Plain, Anyone, false, "could not write it: no program is reading from the pipe", {"pipe fifo 0600"}},
    {"NullDevice", nullptr, "/dev/null", Plain, Anyone, false, nullptr, {}},
    {"FullDevice", nullptr, "/dev/full", Plain, Anyone, false, "could not write it: No space left on device", {}},
    {"DirectoryAsOutput", [](const std::string &Dir) { mkdir((Dir + "/out.bmp").c_str(), 0755); }, "out.bmp", Plain,
     Anyone, false, "could not write it: Is a directory", {"out.bmp dir 0755"}},
    {"MissingFolder", PutOldSheet, "missing/out.bmp", Plain, Anyone, false,
     "could not open its folder: No such file or directory", {"out.bmp file 0644 'old'"}},
    {"FileSizeLimitKeepsTheOldFile", PutOldSheet, "out.bmp", FileSizeLimit, Anyone, true,
     "could not write it: File too large", {"out.bmp file 0644 'old'"}},
    {"ReadOnlyFolder",
     [](const std::string &Dir) {
         mkdir((Dir + "/locked").c_str(), 0755);
         Put(Dir + "/locked/out.bmp", "old", 0644);
         chmod((Dir + "/locked").c_str(), 0555);
     },
     "locked/out.bmp", Plain, NotRoot, false, "could not create a file in its folder: Permission denied",
     {"locked dir 0555", "locked/out.bmp file 0644 'old'"}},
};

// Every case with each temporary, but those only the named one has.
std::vector<std::tuple<ReplaceCase, bool>> CasesWithEachTemporary() {
    std::vector<std::tuple<ReplaceCase, bool>> Runs;
    for (const ReplaceCase &Case : Cases) {
        if (!Case.NamedOnly) Runs.emplace_back(Case, false);
        Runs.emplace_back(Case, true);
    }
    return Runs;
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, ReplaceFileTest, testing::ValuesIn(CasesWithEachTemporary()),
                         [](const auto &Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_Named" : "_Unnamed");
                         });

// ---------------------------------------------------------------------------
// Hostile folders: another user may write the folder the output lies in and
// races the save there. The runner is root, or a second user the test makes
// up by dropping to unused ids.

const uid_t OtherUser = 12345;  // owns the links and files put in the way
const uid_t SecondUser = 23456; // the runner, where root steps down

enum ERunner { AsRoot, AsSecondUser, AsEither };

struct HostileCase {
    const char *Name;
    mode_t SharedMode;   // of the folder "shared" the output lies in
    bool SharedOfOther;  // "shared" belongs to OtherUser instead of root
    void (*Prepare)(const std::string &Dir, uid_t Runner); // may be null
    const char *Output;  // below the test's folder
    ERunner Runners;     // who may run the case
    bool SwapAtRename;   // someone swaps the temporary's name for a link to "victim" just before the rename
    const char *Reason;  // how the reason ends; null when the save succeeds
    // Entries that differ from the layout every case starts from, in the form
    // DescribeFolder gives; "{runner}" stands for the runner's ownership.
    std::vector<std::string> Changes;
};

void PrintTo(const HostileCase &Case, std::ostream *Out) { *Out << Case.Name; }

void Own(const std::string &Path, uid_t User) { ASSERT_EQ(lchown(Path.c_str(), User, User), 0) << Path; }

void PutOwned(const std::string &Path, const char *Text, mode_t Mode, uid_t User) {
    Put(Path, Text, Mode);
    Own(Path, User);
}

void LinkOwned(const char *Target, const std::string &Path, uid_t User) {
    ASSERT_EQ(symlink(Target, Path.c_str()), 0) << Path;
    Own(Path, User);
}

// What every case starts from: "shared", a folder only root may write with a
// sheet in it, and one of the runner's with a sheet of theirs.
void PrepareHostileFolder(const std::string &Dir, const HostileCase &Case, uid_t Runner) {
    ASSERT_EQ(chmod(Dir.c_str(), 0755), 0); // the second user must get in
    ASSERT_EQ(mkdir((Dir + "/shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod((Dir + "/shared").c_str(), Case.SharedMode), 0);
    if (Case.SharedOfOther) Own(Dir + "/shared", OtherUser);
    ASSERT_EQ(mkdir((Dir + "/private").c_str(), 0755), 0);
    Put(Dir + "/private/sheet.bmp", "old", 0644);
    ASSERT_EQ(mkdir((Dir + "/mine").c_str(), 0755), 0);
    Own(Dir + "/mine", Runner);
    PutOwned(Dir + "/mine/sheet.bmp", "old", 0644, Runner);
}

std::string RunnersOwnership(uid_t Runner) {
    return Runner == 0 ? "" : " owner " + std::to_string(Runner) + ":" + std::to_string(Runner);
}

// The listing of the starting layout with the case's changes laid over it: a
// change replaces the entry of its name, or adds one.
std::vector<std::string> ExpectedListing(const HostileCase &Case, uid_t Runner) {
    char Mode[8];
    snprintf(Mode, sizeof Mode, "%04o", unsigned(Case.SharedMode));
    std::vector<std::string> Lines = {
        "mine dir 0755{runner}", "mine/sheet.bmp file 0644{runner} 'old'", "private dir 0755",
        "private/sheet.bmp file 0644 'old'",
        std::string("shared dir ") + Mode + (Case.SharedOfOther ? " owner 12345:12345" : "")};
    for (const std::string &Change : Case.Changes) {
        const std::string Name = Change.substr(0, Change.find(' '));
        auto Same = std::find_if(Lines.begin(), Lines.end(),
                                 [&](const std::string &Line) { return Line.substr(0, Line.find(' ')) == Name; });
        if (Same != Lines.end()) *Same = Change;
        else Lines.push_back(Change);
    }
    const std::string Ownership = RunnersOwnership(Runner);
    for (std::string &Line : Lines)
        for (size_t At; (At = Line.find("{runner}")) != std::string::npos;) Line.replace(At, 8, Ownership);
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

void SwapForVictim(const char *Name) {
    if (unlink(Name) == 0) symlink("victim", Name);
}

// Runs in the child: becomes the runner, saves Data to Output and reports the
// failure's subject and reason through Report.
[[noreturn]] void SaveAsRunner(uid_t Runner, const std::string &Output, const CBytes &Data, int Report) {
    if (Runner != 0 && (setgroups(0, nullptr) != 0 || setresgid(Runner, Runner, Runner) != 0 ||
                        setresuid(Runner, Runner, Runner) != 0))
        _exit(100);
    // As any process of that user: its /proc/self is its own.
    prctl(PR_SET_DUMPABLE, 1);
    umask(022);
    bool Ok;
    {
        CReplaceFile File;
        Ok = File.Open(Output.c_str()) && File.Write(Data.data(), Data.size()) && File.Commit();
    }
    char Text[2 * MaxFailureText + 8];
    const int Length = snprintf(Text, sizeof Text, "%s|%s", FailureSubject(), FailureReason());
    if (write(Report, Text, size_t(std::min<int>(Length, int(sizeof Text) - 1))) < 0) _exit(100);
    _exit(Ok ? 0 : 1);
}

CSaveResult SaveInChildAs(uid_t Runner, const std::string &Output, const CBytes &Data) {
    return InReportingChild([&](int Report) { SaveAsRunner(Runner, Output, Data, Report); });
}

class HostileFolderTest : public testing::TestWithParam<std::tuple<HostileCase, ERunner, bool>> {};

// The save either does what the user asked, in a way no other user steers, or
// fails with its reason and the folder as it was; nothing of the runner's is
// left to another user to change.
TEST_P(HostileFolderTest, LeavesTheFolderAsListed) {
    const HostileCase &Case = std::get<0>(GetParam());
    const uid_t Runner = std::get<1>(GetParam()) == AsRoot ? 0 : SecondUser;
    if (!RunningAsRoot()) GTEST_SKIP() << "only root can put other users' links and files in place";
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    PrepareHostileFolder(Dir.Path(), Case, Runner);
    if (HasFatalFailure()) return;
    if (Case.Prepare) Case.Prepare(Dir.Path(), Runner);
    if (HasFatalFailure()) return;
    const CBytes Data = SheetBytes();
    ReplaceFileTesting = CReplaceFileTesting{std::get<2>(GetParam()), nullptr, nullptr,
                                             Case.SwapAtRename ? SwapForVictim : nullptr, 0, nullptr};
    const CSaveResult Result = SaveInChildAs(Runner, Dir / Case.Output, Data);
    ReplaceFileTesting = CReplaceFileTesting();
    ASSERT_NE(Result.Status, 100) << "could not become user " << Runner;
    EXPECT_EQ(Result.Status, Case.Reason ? 1 : 0) << Result.Report;
    if (Case.Reason) {
        EXPECT_EQ(Result.Report.substr(0, Result.Report.find('|')), Dir / Case.Output);
        EXPECT_TRUE(EndsWith(Result.Report, Case.Reason)) << Result.Report;
    }
    EXPECT_EQ(DescribeFolder(Dir.Path(), Data), ExpectedListing(Case, Runner));
}

const char *const OthersLink = "a link in a folder that anyone may write belongs to another user";
const char *const DanglingLink = "a link in a folder that anyone may write leads to a file that does not exist";
const char *const OthersFile = "could not write it: it belongs to another user, in a folder that anyone may write";

const std::vector<HostileCase> HostileCases = {
    // Links in a sticky folder that anyone may write, as /tmp.
    {"OthersLinkIsNotFollowed", 01777, false,
     [](const std::string &Dir, uid_t) { LinkOwned("../private/sheet.bmp", Dir + "/shared/out.bmp", OtherUser); },
     "shared/out.bmp", AsEither, false, OthersLink, {"shared/out.bmp -> ../private/sheet.bmp"}},
    // The output name flipped to a link for a file only root may create.
    {"OthersDanglingLinkIsNotFollowed", 01777, false,
     [](const std::string &Dir, uid_t) { LinkOwned("../private/new.bmp", Dir + "/shared/out.bmp", OtherUser); },
     "shared/out.bmp", AsEither, false, OthersLink, {"shared/out.bmp -> ../private/new.bmp"}},
    {"OthersLinkToAFolderOnTheWayIsNotFollowed", 01777, false,
     [](const std::string &Dir, uid_t) { LinkOwned("../private", Dir + "/shared/assets", OtherUser); },
     "shared/assets/sheet.bmp", AsEither, false, OthersLink, {"shared/assets -> ../private"}},
    {"RunnersLinkIsFollowed", 01777, false,
     [](const std::string &Dir, uid_t Runner) { LinkOwned("../mine/sheet.bmp", Dir + "/shared/out.bmp", Runner); },
     "shared/out.bmp", AsEither, false, nullptr,
     {"mine/sheet.bmp file 0644{runner} <data>", "shared/out.bmp -> ../mine/sheet.bmp"}},
    {"FolderOwnersLinkIsFollowed", 01777, true,
     [](const std::string &Dir, uid_t) { LinkOwned("../mine/sheet.bmp", Dir + "/shared/out.bmp", OtherUser); },
     "shared/out.bmp", AsEither, false, nullptr,
     {"mine/sheet.bmp file 0644{runner} <data>", "shared/out.bmp -> ../mine/sheet.bmp"}},
    {"RunnersDanglingLinkIsNotFollowed", 01777, false,
     [](const std::string &Dir, uid_t Runner) { LinkOwned("../mine/new.bmp", Dir + "/shared/out.bmp", Runner); },
     "shared/out.bmp", AsEither, false, DanglingLink, {"shared/out.bmp -> ../mine/new.bmp"}},
    // Without the sticky bit anyone may replace any entry anyway: links are
    // followed, as the system follows them there.
    {"OthersLinkInAFolderWithoutTheStickyBitIsFollowed", 0777, false,
     [](const std::string &Dir, uid_t) { LinkOwned("../mine/sheet.bmp", Dir + "/shared/out.bmp", OtherUser); },
     "shared/out.bmp", AsEither, false, nullptr,
     {"mine/sheet.bmp file 0644{runner} <data>", "shared/out.bmp -> ../mine/sheet.bmp"}},

    // Files in a sticky folder that anyone may write.
    {"OthersFileIsRefused", 01777, false,
     [](const std::string &Dir, uid_t) { PutOwned(Dir + "/shared/out.bmp", "theirs", 0666, OtherUser); },
     "shared/out.bmp", AsEither, false, OthersFile, {"shared/out.bmp file 0666 owner 12345:12345 'theirs'"}},
    {"OthersFifoIsRefused", 01777, false,
     [](const std::string &Dir, uid_t) {
         ASSERT_EQ(mkfifo((Dir + "/shared/pipe").c_str(), 0666), 0);
         Own(Dir + "/shared/pipe", OtherUser);
         chmod((Dir + "/shared/pipe").c_str(), 0666);
     },
     "shared/pipe", AsEither, false, OthersFile, {"shared/pipe fifo 0666 owner 12345:12345"}},
    {"RunnersFileKeepsItsMode", 01777, false,
     [](const std::string &Dir, uid_t Runner) { PutOwned(Dir + "/shared/out.bmp", "old", 0664, Runner); },
     "shared/out.bmp", AsEither, false, nullptr, {"shared/out.bmp file 0664{runner} <data>"}},
    // The folder's owner may put files there for others to replace; the new
    // file is not handed back, and no one else may write it.
    {"FolderOwnersFileStaysTheRunners", 01777, true,
     [](const std::string &Dir, uid_t) { PutOwned(Dir + "/shared/out.bmp", "old", 0666, OtherUser); },
     "shared/out.bmp", AsRoot, false, nullptr, {"shared/out.bmp file 0644 <data>"}},
    // Outside sticky folders a replaced file keeps its owner where the runner
    // may give it.
    {"OthersFileInAFolderWithoutTheStickyBitKeepsItsOwner", 0777, false,
     [](const std::string &Dir, uid_t) { PutOwned(Dir + "/shared/out.bmp", "old", 0664, OtherUser); },
     "shared/out.bmp", AsRoot, false, nullptr, {"shared/out.bmp file 0664 owner 12345:12345 <data>"}},
    {"OthersFileInAFolderWithoutTheStickyBitBecomesTheRunners", 0777, false,
     [](const std::string &Dir, uid_t) { PutOwned(Dir + "/shared/out.bmp", "old", 0664, OtherUser); },
     "shared/out.bmp", AsSecondUser, false, nullptr, {"shared/out.bmp file 0664{runner} <data>"}},

    // The temporary's name swapped for a link between the last look and the
    // rename: the rename puts the link in place, and the save says so.
    {"TemporarySwappedJustBeforeTheRename", 0777, false,
     [](const std::string &Dir, uid_t Runner) {
         PutOwned(Dir + "/shared/out.bmp", "old", 0644, Runner);
         PutOwned(Dir + "/shared/victim", "secret", 0644, Runner);
     },
     "shared/out.bmp", AsEither, true, "someone replaced its temporary file just before it was renamed, so the name "
                                       "now holds theirs",
     {"shared/out.bmp -> victim", "shared/victim file 0644{runner} 'secret'"}},
};

std::vector<std::tuple<HostileCase, ERunner, bool>> HostileRuns() {
    std::vector<std::tuple<HostileCase, ERunner, bool>> Runs;
    for (const HostileCase &Case : HostileCases)
        for (const ERunner Runner : {AsRoot, AsSecondUser})
            if (Case.Runners == AsEither || Case.Runners == Runner)
                for (const bool Named : {false, true}) Runs.emplace_back(Case, Runner, Named);
    return Runs;
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, HostileFolderTest, testing::ValuesIn(HostileRuns()), [](const auto &Info) {
    return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) == AsRoot ? "_Root" : "_SecondUser") +
           (std::get<2>(Info.param) ? "_Named" : "_Unnamed");
});

// ---------------------------------------------------------------------------
// A sheet and its atlas put in place together, or neither.

struct PairCase {
    const char *Name;
    void (*Prepare)(const std::string &Dir);      // before the files are opened; may be null
    void (*Interfere)(const std::string &Dir);    // once both are written, before the commit; may be null
    const char *Sheet, *Atlas;                    // below the test's folder
    bool SwapSecond; // the atlas's temporary swapped for a link to "victim" just before its rename
    const char *Reason; // how the reason ends; null when the commit succeeds
    std::vector<std::string> After;
    // The sheet's second name swapped for a link to "victim" just before it is
    // put back; then the failure is the sheet's.
    bool SwapSheetsBackup = false;
};

void PrintTo(const PairCase &Case, std::ostream *Out) { *Out << Case.Name; }

void PutOldPair(const std::string &Dir) {
    Put(Dir + "/out.bmp", "old", 0644);
    Put(Dir + "/out.json", "old atlas", 0644);
}

int Renames = 0;
void SwapSecondForVictim(const char *Name) {
    if (++Renames == 2) SwapForVictim(Name);
}

// The files are put back last first: the sheet's is the second.
int PutBacks = 0;
void SwapSheetsBackupForVictim(const char *Name) {
    if (++PutBacks == 2) SwapForVictim(Name);
}

class PairTest : public testing::TestWithParam<std::tuple<PairCase, bool>> {};

TEST_P(PairTest, ReplacesBothOrNeither) {
    const PairCase &Case = std::get<0>(GetParam());
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    if (Case.Prepare) Case.Prepare(Dir.Path());
    const CBytes Data = SheetBytes();
    Renames = PutBacks = 0;
    NextNumber = 1;
    ReplaceFileTesting = CReplaceFileTesting{std::get<1>(GetParam()), nullptr, CountingRandom,
                                             Case.SwapSecond ? SwapSecondForVictim : nullptr, 0,
                                             Case.SwapSheetsBackup ? SwapSheetsBackupForVictim : nullptr};
    bool Ok;
    int Failed = -2;
    {
        CReplaceFile Sheet, Atlas;
        ASSERT_TRUE(Sheet.Open((Dir / Case.Sheet).c_str()) && Sheet.Write(Data.data(), Data.size()));
        ASSERT_TRUE(Atlas.Open((Dir / Case.Atlas).c_str()) && Atlas.Write(Data.data(), Data.size()));
        if (Case.Interfere) Case.Interfere(Dir.Path());
        CReplaceFile *const Both[] = {&Sheet, &Atlas};
        Ok = CommitTogether(Both, 2, &Failed);
    }
    ReplaceFileTesting = CReplaceFileTesting();
    EXPECT_EQ(Ok, !Case.Reason) << FailureReason();
    if (Case.Reason) {
        EXPECT_EQ(Failed, Case.SwapSheetsBackup ? 0 : 1);
        EXPECT_EQ(FailureSubject(), Dir / (Case.SwapSheetsBackup ? Case.Sheet : Case.Atlas));
        EXPECT_TRUE(EndsWith(FailureReason(), Case.Reason)) << FailureReason();
    } else {
        EXPECT_EQ(Failed, -1);
    }
    EXPECT_EQ(DescribeFolder(Dir.Path(), Data), Case.After);
}

const std::vector<PairCase> PairCases = {
    {"BothReplaced", PutOldPair, nullptr, "out.bmp", "out.json", false, nullptr,
     {"out.bmp file 0644 <data>", "out.json file 0644 <data>"}},
    {"BothNew", nullptr, nullptr, "out.bmp", "out.json", false, nullptr,
     {"out.bmp file 0644 <data>", "out.json file 0644 <data>"}},
    {"InTwoFolders",
     [](const std::string &Dir) {
         mkdir((Dir + "/sheets").c_str(), 0755);
         mkdir((Dir + "/atlases").c_str(), 0755);
         Put(Dir + "/sheets/out.bmp", "old", 0644);
     },
     nullptr, "sheets/out.bmp", "atlases/out.json", false, nullptr,
     {"atlases dir 0755", "atlases/out.json file 0644 <data>", "sheets dir 0755", "sheets/out.bmp file 0644 <data>"}},
    // The second rename fails: the first file is put back.
    {"SecondNameBecameAFolder", PutOldSheet,
     [](const std::string &Dir) {
         mkdir((Dir + "/out.json").c_str(), 0755);
         Put(Dir + "/out.json/kept", "kept", 0644);
     },
     "out.bmp", "out.json", false, "could not put it in place: Is a directory",
     {"out.bmp file 0644 'old'", "out.json dir 0755", "out.json/kept file 0644 'kept'"}},
    // A sheet that was new goes again.
    {"NewSheetGoesWhenTheSecondRenameFails", nullptr,
     [](const std::string &Dir) {
         mkdir((Dir + "/out.json").c_str(), 0755);
         Put(Dir + "/out.json/kept", "kept", 0644);
     },
     "out.bmp", "out.json", false, "could not put it in place: Is a directory",
     {"out.json dir 0755", "out.json/kept file 0644 'kept'"}},
    // The second name ends up holding someone else's link: both old files are
    // put back, the atlas over the link.
    {"SecondTemporarySwapped",
     [](const std::string &Dir) {
         PutOldPair(Dir);
         PutVictim(Dir);
     },
     nullptr, "out.bmp", "out.json", true, "so the name now holds theirs",
     {"out.bmp file 0644 'old'", "out.json file 0644 'old atlas'", "victim file 0644 'secret'"}},
    // Someone who may write the folder swaps the name the old sheet is kept
    // under for a link while the pair is put back: the link is not put in the
    // sheet's place, where the next run would write through it; the new sheet
    // stays, and the commit says so.
    {"SheetsSecondNameSwappedBeforeItIsPutBack",
     [](const std::string &Dir) {
         PutOldPair(Dir);
         PutVictim(Dir);
     },
     nullptr, "out.bmp", "out.json", true,
     "could not put the old file back: someone replaced the name it was kept under, "
     ".frameloom-0000000000000003.old, so the new file stays",
     {".frameloom-0000000000000003.old -> victim", "out.bmp file 0644 <data>", "out.json file 0644 'old atlas'",
      "victim file 0644 'secret'"},
     true},
};

std::vector<std::tuple<PairCase, bool>> PairRuns() {
    std::vector<std::tuple<PairCase, bool>> Runs;
    for (const PairCase &Case : PairCases)
        for (const bool Named : {false, true}) Runs.emplace_back(Case, Named);
    return Runs;
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, PairTest, testing::ValuesIn(PairRuns()), [](const auto &Info) {
    return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) ? "_Named" : "_Unnamed");
});

// A mount point cannot be renamed over (EBUSY), as when someone binds a file
// over the atlas's name: the sheet is put back.
TEST(ReplaceFile, PairWithAMountedAtlasKeepsBothOldFiles) {
    if (!RunningAsRoot()) GTEST_SKIP() << "only root mounts";
    CTempDir Dir;
    PutOldPair(Dir.Path());
    Put(Dir / "bound", "bound", 0644);
    if (mount((Dir / "bound").c_str(), (Dir / "out.json").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    const CBytes Data = SheetBytes();
    bool Ok;
    {
        CReplaceFile Sheet, Atlas;
        Ok = Sheet.Open((Dir / "out.bmp").c_str()) && Sheet.Write(Data.data(), Data.size()) &&
             Atlas.Open((Dir / "out.json").c_str()) && Atlas.Write(Data.data(), Data.size());
        CReplaceFile *const Both[] = {&Sheet, &Atlas};
        Ok = Ok && CommitTogether(Both, 2);
    }
    const std::string Reason = FailureReason();
    const std::vector<std::string> After = DescribeFolder(Dir.Path(), Data);
    EXPECT_EQ(umount2((Dir / "out.json").c_str(), MNT_DETACH), 0);
    EXPECT_FALSE(Ok);
    EXPECT_TRUE(EndsWith(Reason, "could not put it in place: Device or resource busy")) << Reason;
    EXPECT_EQ(After, (std::vector<std::string>{"bound file 0644 'bound'", "out.bmp file 0644 'old'",
                                               "out.json file 0644 'bound'"}));
    EXPECT_EQ(ReadBytes(Dir / "out.json"), (CBytes{'o', 'l', 'd', ' ', 'a', 't', 'l', 'a', 's'}));
}

// ---------------------------------------------------------------------------
// Many files together, as the pages of a run with their atlases: any number,
// all or none, with few descriptors.

std::string PageName(int Index) {
    char Name[32];
    snprintf(Name, sizeof Name, "p%04d.json", Index);
    return Name;
}

// The even pages exist with their old text.
void PutOldPages(const std::string &Dir, int Count) {
    for (int Index = 0; Index < Count; Index += 2) Put(Dir + "/" + PageName(Index), ("old " + std::to_string(Index)).c_str(), 0644);
}

// The listing of Count pages, each new, or old where it was there before.
std::vector<std::string> PagesListed(int Count, bool New, const std::vector<std::string> &More = {}) {
    std::vector<std::string> Lines = More;
    for (int Index = 0; Index < Count; Index++)
        if (New || Index % 2 == 0)
            Lines.push_back(PageName(Index) + " file 0644 '" + (New ? "new " : "old ") + std::to_string(Index) + "'");
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

// The limit on descriptors (RLIMIT_NOFILE, which bounds their numbers) that
// leaves Spare numbers free for the process to open.
rlim_t LimitLeaving(int Spare) {
    std::vector<int> Open;
    if (DIR *Handle = opendir("/proc/self/fd")) {
        const int Own = dirfd(Handle);
        while (dirent *Entry = readdir(Handle))
            if (Entry->d_name[0] != '.' && atoi(Entry->d_name) != Own) Open.push_back(atoi(Entry->d_name));
        closedir(Handle);
    }
    int Limit = 0;
    for (int Free = 0; Free < Spare || std::count(Open.begin(), Open.end(), Limit) > 0; Limit++)
        Free += std::count(Open.begin(), Open.end(), Limit) == 0;
    return rlim_t(Limit);
}

struct ManyCase {
    const char *Name;
    int Count;
    int Spare;  // descriptors the save may open beyond those open at its start; 0 for no limit
    int FailAt; // the page whose name becomes a folder before the commit, or -1
    // Whether the save must succeed; a save under a low limit either succeeds
    // or fails for the limit, leaving every page as it was.
    bool MustSucceed;
};

void PrintTo(const ManyCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ManyFilesTest : public testing::TestWithParam<ManyCase> {};

// The child writes and prepares each page as the composition does, then
// commits them all; it reports the index of the failed file and the reason.
TEST_P(ManyFilesTest, ReplacesAllOrNone) {
    const ManyCase &Case = GetParam();
    CTempDir Dir;
    PutOldPages(Dir.Path(), Case.Count);
    const CSaveResult Result = InReportingChild([&](int Report) {
        umask(022);
        if (Case.Spare > 0) {
            const rlim_t Limit = LimitLeaving(Case.Spare);
            rlimit Limits = {Limit, Limit};
            if (setrlimit(RLIMIT_NOFILE, &Limits) != 0) _exit(100);
        }
        std::vector<std::unique_ptr<CReplaceFile>> Files;
        bool Ok = true;
        for (int Index = 0; Ok && Index < Case.Count; Index++) {
            Files.emplace_back(new CReplaceFile);
            const std::string Text = "new " + std::to_string(Index);
            Ok = Files.back()->Open((Dir / PageName(Index)).c_str()) && Files.back()->Write(Text.data(), Text.size()) &&
                 Files.back()->Prepare();
        }
        if (Case.FailAt >= 0) {
            mkdir((Dir / PageName(Case.FailAt)).c_str(), 0755);
            Put(Dir / PageName(Case.FailAt) + "/kept", "kept", 0644);
        }
        std::vector<CReplaceFile *> Committed;
        for (const auto &File : Files) Committed.push_back(File.get());
        int Failed = -2;
        Ok = Ok && CommitTogether(Committed.data(), int(Committed.size()), &Failed);
        const std::string Text = std::to_string(Failed) + "|" + FailureReason();
        if (write(Report, Text.data(), Text.size()) < 0) _exit(100);
        _exit(Ok ? 0 : 1);
    });
    ASSERT_NE(Result.Status, 100);
    const std::vector<std::string> Folder = DescribeFolder(Dir.Path(), SheetBytes());
    if (Case.FailAt >= 0) {
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Report, std::to_string(Case.FailAt) + "|could not put it in place: Is a directory");
        const std::string Page = PageName(Case.FailAt);
        EXPECT_EQ(Folder, PagesListed(Case.Count, false, {Page + " dir 0755", Page + "/kept file 0644 'kept'"}));
    } else if (Case.MustSucceed || Result.Status == 0) {
        EXPECT_EQ(Result.Status, 0) << Result.Report;
        EXPECT_EQ(Folder, PagesListed(Case.Count, true));
    } else {
        EXPECT_EQ(Result.Status, 1);
        EXPECT_TRUE(EndsWith(Result.Report, "Too many open files")) << Result.Report;
        EXPECT_EQ(Folder, PagesListed(Case.Count, false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReplaceFile, ManyFilesTest,
    testing::Values(ManyCase{"HundredAndFifty", 150, 0, -1, true},
                    // Pages 0 to 74 are renamed before the 76th fails: all go back.
                    ManyCase{"FailureInTheMiddle", 150, 0, 75, false},
                    ManyCase{"ThousandWithTwentyDescriptors", 1000, 20, -1, true},
                    // Fewer fail before any page is put in place, or not at all.
                    ManyCase{"OneDescriptor", 200, 1, -1, false}, ManyCase{"TwoDescriptors", 200, 2, -1, false},
                    ManyCase{"ThreeDescriptors", 200, 3, -1, false}, ManyCase{"FourDescriptors", 200, 4, -1, true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Runs saving the same names are killed at any moment: whatever one leaves,
// the next run that completes leaves exactly its pages, and none of the
// temporaries, second names, anchors and locks of those before it.
TEST(ReplaceFile, KilledRunsLeaveNothingTheNextRunKeeps) {
    enum { Pages = 8, Rounds = 30 };
    CTempDir Dir;
    uint64_t Seed = 12345;
    const auto Save = [&Dir](const std::string &Word) {
        std::vector<std::unique_ptr<CReplaceFile>> Files;
        std::vector<CReplaceFile *> Committed;
        for (int Index = 0; Index < Pages; Index++) {
            Files.emplace_back(new CReplaceFile);
            const std::string Text = Word + " " + std::to_string(Index);
            if (!Files.back()->Open((Dir / PageName(Index)).c_str()) || !Files.back()->Write(Text.data(), Text.size()) ||
                !Files.back()->Prepare())
                return false;
            Committed.push_back(Files.back().get());
        }
        return CommitTogether(Committed.data(), Pages);
    };
    for (int Round = 0; Round < Rounds; Round++) {
        fflush(nullptr);
        const pid_t Killed = fork();
        if (Killed == 0) {
            umask(022);
            for (;;) Save("killed");
        }
        Seed = Seed * 6364136223846793005u + 1442695040888963407u;
        const timespec Nap = {0, long((Seed >> 33) % 3000000)};
        nanosleep(&Nap, nullptr);
        kill(Killed, SIGKILL);
        ASSERT_EQ(waitpid(Killed, nullptr, 0), Killed);
        const CSaveResult Next = InReportingChild([&](int) {
            umask(022);
            _exit(Save("new") ? 0 : 1);
        });
        ASSERT_EQ(Next.Status, 0) << "round " << Round;
        std::vector<std::string> Expected;
        for (int Index = 0; Index < Pages; Index++)
            Expected.push_back(PageName(Index) + " file 0644 'new " + std::to_string(Index) + "'");
        ASSERT_EQ(DescribeFolder(Dir.Path(), SheetBytes()), Expected) << "round " << Round;
    }
}

// A signal sent during the renames waits until the set is in place and the
// second names are gone; then it ends the run, and the folder's lock goes with
// it.
TEST(ReplaceFile, SignalDuringTheRenamesWaitsForTheWholeSet) {
    CTempDir Dir;
    PutOldPair(Dir.Path());
    const CBytes Data = SheetBytes();
    const CSaveResult Result = InReportingChild([&](int) {
        ReplaceFileTesting.Renaming = [](const char *) { raise(SIGTERM); };
        CReplaceFile Sheet, Atlas;
        CReplaceFile *const Both[] = {&Sheet, &Atlas};
        const bool Ok = Sheet.Open((Dir / "out.bmp").c_str()) && Sheet.Write(Data.data(), Data.size()) &&
                        Atlas.Open((Dir / "out.json").c_str()) && Atlas.Write(Data.data(), Data.size()) &&
                        CommitTogether(Both, 2);
        _exit(Ok ? 0 : 1);
    });
    EXPECT_EQ(Result.Status, 128 + SIGTERM);
    EXPECT_EQ(DescribeFolder(Dir.Path(), Data),
              (std::vector<std::string>{"out.bmp file 0644 <data>", "out.json file 0644 <data>"}));
}

// Threads of one process share the folder's descriptor and anchor, and take
// turns at its lock as runs do: each commits its own pages again and again,
// and the folder ends with exactly their last versions.
TEST(ReplaceFile, ThreadsSaveIntoOneFolderAtOnce) {
    enum { Workers = 4, Pages = 10, Rounds = 15 };
    CTempDir Dir;
    std::atomic<int> Failures{0};
    RunWorkers(Workers, [&](int Worker) {
        for (int Round = 0; Round < Rounds; Round++) {
            std::vector<std::unique_ptr<CReplaceFile>> Files;
            std::vector<CReplaceFile *> Committed;
            bool Ok = true;
            for (int Page = 0; Ok && Page < Pages; Page++) {
                Files.emplace_back(new CReplaceFile);
                const std::string Text = "new " + std::to_string(Worker * Pages + Page);
                Ok = Files.back()->Open((Dir / PageName(Worker * Pages + Page)).c_str()) &&
                     Files.back()->Write(Text.data(), Text.size()) && (Page % 2 == 0 || Files.back()->Prepare());
                Committed.push_back(Files.back().get());
            }
            if (!Ok || !CommitTogether(Committed.data(), Pages)) Failures++;
        }
    });
    EXPECT_EQ(Failures.load(), 0) << FailureReason();
    std::vector<std::string> Expected;
    struct stat Status;
    for (int Page = 0; Page < Workers * Pages; Page++) {
        ASSERT_EQ(stat((Dir / PageName(Page)).c_str(), &Status), 0);
        char Mode[8];
        snprintf(Mode, sizeof Mode, "%04o", unsigned(Status.st_mode & 07777));
        Expected.push_back(PageName(Page) + " file " + Mode + " 'new " + std::to_string(Page) + "'");
    }
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(DescribeFolder(Dir.Path(), SheetBytes()), Expected);
}

// Runs Body in a child with standard output open on Dir/app.log with Flags;
// Body's result becomes the child's exit status.
int InChildWithOutput(const CTempDir &Dir, int Flags, int (*Body)(const CTempDir &Dir)) {
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        Redirect(Dir / "app.log", Flags, 1);
        _exit(Body(Dir));
    }
    int Status = 0;
    if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) return -1;
    return WEXITSTATUS(Status);
}

// The command line asks before it prints its banner, so the banner does not
// end up in front of the data.
TEST(ReplaceFile, TellsWhetherANameIsStandardOutputsFile) {
    CTempDir Dir;
    Put(Dir / "app.log", "", 0644);
    Put(Dir / "other.bmp", "", 0644);
    // One bit for each answer that is wrong.
    auto Answers = [](const CTempDir &Dir) {
        return (IsStandardOutputFile((Dir / "app.log").c_str()) ? 0 : 1) |
               (IsStandardOutputFile("/dev/stdout") ? 0 : 2) |
               (IsStandardOutputFile((Dir / "other.bmp").c_str()) ? 4 : 0) |
               (IsStandardOutputFile((Dir / "missing.bmp").c_str()) ? 8 : 0) | (IsStandardOutputFile(nullptr) ? 16 : 0);
    };
    EXPECT_EQ(InChildWithOutput(Dir, O_WRONLY | O_APPEND, Answers), 0);
    // Open for reading only, standard output writes nowhere a save could spoil.
    EXPECT_EQ(InChildWithOutput(Dir, O_RDONLY, [](const CTempDir &Dir) {
                  return IsStandardOutputFile((Dir / "app.log").c_str()) ? 1 : 0;
              }), 0);
}

void CountSignal(int) {}

// While a named temporary exists the signals that end a process remove it
// first; afterwards the program's own handlers are back.
TEST(ReplaceFile, NamedTemporaryRestoresTheSignalHandlers) {
    CTempDir Dir;
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        signal(SIGTERM, CountSignal);
        ReplaceFileTesting.ForceNamed = true;
        ReplaceFileTesting.Created = [](const char *, int) {
            struct sigaction Action;
            if (sigaction(SIGTERM, nullptr, &Action) != 0 || Action.sa_handler == CountSignal) _exit(2);
        };
        CReplaceFile File;
        if (!File.Open((Dir / "out.bmp").c_str()) || !File.Write("BM", 2) || !File.Commit()) _exit(3);
        struct sigaction Action;
        _exit(sigaction(SIGTERM, nullptr, &Action) == 0 && Action.sa_handler == CountSignal ? 0 : 4);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}

// Write calls the process has made, from the kernel's count.
long WriteCalls() {
    long Calls = -1;
    if (FILE *Io = fopen("/proc/self/io", "r")) {
        char Line[128];
        while (fgets(Line, sizeof Line, Io))
            if (sscanf(Line, "syscw: %ld", &Calls) == 1) break;
        fclose(Io);
    }
    return Calls;
}

// An encoder hands over many small pieces: they reach the file in order, in a
// few large writes, and a large block in between goes out in place.
TEST(ReplaceFile, GathersSmallPiecesIntoFewWrites) {
    CTempDir Dir;
    const CBytes Data = SheetBytes();
    CBytes Expected;
    const long Before = WriteCalls();
    if (Before < 0) GTEST_SKIP() << "no write counts in /proc/self/io";
    CReplaceFile File;
    ASSERT_TRUE(File.Open((Dir / "out.png").c_str()));
    size_t Offset = 0;
    for (size_t Piece = 1; Offset + Piece <= Data.size(); Offset += Piece, Piece = Piece % 13 + 1) {
        ASSERT_TRUE(File.Write(Data.data() + Offset, Piece));
        Expected.insert(Expected.end(), Data.begin() + long(Offset), Data.begin() + long(Offset + Piece));
        if (Expected.size() > 20000 && Expected.size() < 20014) {
            ASSERT_TRUE(File.Write(Data.data(), Data.size()));
            Expected.insert(Expected.end(), Data.begin(), Data.end());
        }
    }
    ASSERT_TRUE(File.Write(nullptr, 0));
    ASSERT_TRUE(File.Commit());
    const long Calls = WriteCalls() - Before;
    EXPECT_TRUE(ReadBytes(Dir / "out.png") == Expected);
    // 80 KB: what waits before the large block, the block, two buffers full.
    EXPECT_LE(Calls, 4) << Calls;
    EXPECT_GE(Calls, 3) << Calls;
}

} // namespace
