#include "std/ReplaceFile.h"

#include "std/Failure.h"
#include "std/PathEntry.h"
#include "std/SignalCleanup.h"
#include "std/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

CReplaceFileTesting ReplaceFileTesting = {false, nullptr, nullptr, nullptr};

static_assert(int(CReplaceFile::MaxTemporaryName) <= int(MaxCleanupName), "a temporary's name fits the cleanup list");

enum {
    MaxNameAttempts = 100,     // names taken by others before giving up
    MaxTogether = 16,          // files committed together
    LockPatience = 30000,      // milliseconds to wait for another run's lock
};

// ---------------------------------------------------------------------------
// Names

static uint64_t RandomNumber() {
    if (ReplaceFileTesting.Random) return ReplaceFileTesting.Random();
    uint64_t Value = 0;
    if (getrandom(&Value, sizeof Value, GRND_NONBLOCK) == ssize_t(sizeof Value)) return Value;
    // Without the system's randomness a guessable name costs a retry at most:
    // names are created exclusively.
    static std::atomic<uint64_t> Counter{0};
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (uint64_t(getpid()) << 40) ^ (uint64_t(Now.tv_sec) << 20) ^ uint64_t(Now.tv_nsec) ^ (Counter++ << 52);
}

// A short name of its own keeps within the file system's limit on the length
// of a name however long the output's name is.
static void MakeHiddenName(char (&Name)[CReplaceFile::MaxTemporaryName], const char *Kind) {
    snprintf(Name, sizeof Name, ".frameloom-%016" PRIx64 ".%s", RandomNumber(), Kind);
}

// A path to Name in Folder that the tests' hooks can use.
static void PathInFolder(int Folder, const char *Name, char (&Path)[PATH_MAX]) {
    snprintf(Path, sizeof Path, "/proc/self/fd/%d/%s", Folder, Name);
}

static bool SameFile(const struct stat &Status, dev_t Device, ino_t Inode) {
    return Status.st_dev == Device && Status.st_ino == Inode;
}

// ---------------------------------------------------------------------------
// Standard descriptors

static bool OpenForWriting(int Descriptor) {
    const int Flags = fcntl(Descriptor, F_GETFL);
    return Flags >= 0 && (Flags & O_ACCMODE) != O_RDONLY;
}

// The standard descriptor open for writing on the file Status describes, or -1.
// Standard input counts only when it is open for writing: read from, its file
// is the user's to replace.
static int StandardDescriptorOf(const struct stat &Status) {
    static const int Descriptors[] = {1, 2, 0};
    for (const int Descriptor : Descriptors) {
        struct stat Open;
        if (fstat(Descriptor, &Open) == 0 && SameFile(Open, Status.st_dev, Status.st_ino) &&
            OpenForWriting(Descriptor))
            return Descriptor;
    }
    return -1;
}

bool IsStandardOutputFile(const char *Path) {
    struct stat Status;
    return Path && *Path && stat(Path, &Status) == 0 && StandardDescriptorOf(Status) == 1;
}

// ---------------------------------------------------------------------------
// Modes and writes

// Read from /proc, which leaves it as it is: setting and restoring it would
// leave a moment in which files another thread creates get none.
static mode_t CurrentUmask() {
    if (FILE *Status = fopen("/proc/self/status", "re")) {
        char Line[256];
        unsigned Mask = 0;
        bool Found = false;
        while (!Found && fgets(Line, sizeof Line, Status)) Found = sscanf(Line, "Umask: %o", &Mask) == 1;
        fclose(Status);
        if (Found) return mode_t(Mask & 0777);
    }
    const mode_t Mask = umask(0);
    umask(Mask);
    return Mask;
}

// Only root may give a file away, and others only to a group of theirs; where
// neither is allowed the file stays the user's.
static void KeepOwner(int Descriptor, const struct stat &Old) {
    if (fchown(Descriptor, Old.st_uid, Old.st_gid) != 0) (void)!fchown(Descriptor, static_cast<uid_t>(-1), Old.st_gid);
}

// Writes all of Data, through short writes and interrupted calls. False with
// the reason in Error.
static bool WriteAll(int Descriptor, const unsigned char *Data, size_t Size, int &Error) {
    while (Size > 0) {
        // Linux moves at most about 2 GiB in one call.
        const size_t Piece = Size < (size_t(1) << 30) ? Size : size_t(1) << 30;
        const ssize_t Written = write(Descriptor, Data, Piece);
        if (Written > 0) {
            Data += Written;
            Size -= size_t(Written);
        } else if (Written < 0 && errno == EINTR) {
            continue;
        } else if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A standard descriptor may be a pipe someone made non-blocking.
            pollfd Wait = {Descriptor, POLLOUT, 0};
            if (poll(&Wait, 1, -1) < 0 && errno != EINTR) {
                Error = errno;
                return false;
            }
        } else {
            Error = Written < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening

CReplaceFile::CReplaceFile()
    : Way(NotOpen), Failed(false), Prepared(false), Renamed(false), Descriptor(-1), Folder(-1), FolderReadable(false),
      Slot(-1), TemporaryDevice(0), TemporaryInode(0), HadOld(false), FinalMode(0), HandOver(false), BackupDevice(0),
      BackupInode(0), Fill(0) {
    memset(&FolderStatus, 0, sizeof FolderStatus);
    memset(&Old, 0, sizeof Old);
    Subject[0] = 0;
    Name[0] = 0;
    TemporaryName[0] = 0;
    BackupName[0] = 0;
}

CReplaceFile::~CReplaceFile() { Abandon(); }

bool CReplaceFile::Open(const char *Path) {
    Abandon();
    CopyText(Path, Subject, PATH_MAX - 1);
    const bool Ok = OpenAnyKind(Path);
    if (!Ok) Abandon();
    return Ok;
}

// Another user's file or FIFO in a shared folder, which the system's protection
// keeps a program from opening: writing there serves whoever owns it.
static bool IsOthersInSharedFolder(const CPathEntry &Entry) {
    return Entry.Exists && Entry.Object < 0 && IsSharedFolder(Entry.FolderStatus) &&
           (S_ISREG(Entry.Status.st_mode) || S_ISFIFO(Entry.Status.st_mode)) && Entry.Status.st_uid != geteuid() &&
           Entry.Status.st_uid != Entry.FolderStatus.st_uid;
}

bool CReplaceFile::OpenAnyKind(const char *Path) {
    if (!Path || !*Path) return FailWithError(Path, ENOENT, "could not open it");
    // What the system finds first: a file a standard descriptor writes to is
    // written through it, however Path reaches it.
    struct stat Seen;
    const bool Found = stat(Path, &Seen) == 0;
    if (Found && S_ISDIR(Seen.st_mode)) return FailWithError(Path, EISDIR, "could not write it");
    const int Standard = Found ? StandardDescriptorOf(Seen) : -1;
    if (Standard >= 0) return UseStandard(Standard);
    CPathEntry Entry;
    if (!FindPathEntry(Path, Entry)) return false;
    if (Entry.Exists && S_ISDIR(Entry.Status.st_mode)) return FailWithError(Path, EISDIR, "could not write it");
    if (IsOthersInSharedFolder(Entry))
        return Fail(Path, "could not write it: it belongs to another user, in a folder that anyone may write");
    if (Entry.Exists && !S_ISREG(Entry.Status.st_mode)) return OpenDirect(Entry);
    return OpenReplacement(Entry);
}

bool CReplaceFile::OpenReplacement(CPathEntry &Entry) {
    CopyText(Entry.Name, Name, NAME_MAX);
    HadOld = Entry.Exists;
    if (HadOld) Old = Entry.Status;
    FolderStatus = Entry.FolderStatus;
    // Handed back to another user in a shared folder, the new file would be
    // theirs to change; there it stays the user's, writable by no one else.
    HandOver = HadOld && (Old.st_uid == geteuid() || !IsSharedFolder(FolderStatus));
    FinalMode = HadOld ? Old.st_mode & 0777 : 0666 & ~CurrentUmask();
    if (HadOld && !HandOver) FinalMode &= ~mode_t(022);
    if (!OpenFolder(Entry) || !CreateTemporary()) return false;
    ReportCreated();
    return SetFirstMode();
}

bool CReplaceFile::OpenFolder(CPathEntry &Entry) {
    Folder = openat(Entry.Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FolderReadable = Folder >= 0;
    // A folder that may be written and entered but not read still takes the
    // file; only saving the folder to disk and the lock need it open for reading.
    const int Error = errno;
    // One descriptor of the folder is enough: runs short of them save too.
    if (FolderReadable) close(Entry.Folder);
    else if (Error == EACCES) Folder = Entry.Folder;
    Entry.Folder = -1;
    if (Folder < 0) return FailWithError(Subject, Error, "could not open its folder");
    return true;
}

bool CReplaceFile::CreateTemporary() {
    if (!ReplaceFileTesting.ForceNamed) {
        if (CreateUnnamed()) return NoteTemporary();
        // Where the file system has no unnamed files it says so in one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return FailWithError(Subject, errno, "could not create a file in its folder");
    }
    for (int Attempt = 0; Attempt < MaxNameAttempts; Attempt++) {
        MakeHiddenName(TemporaryName, "tmp");
        const CBlockedSignals Blocked;
        // O_EXCL never opens what is there, a link someone put in place included.
        Descriptor = openat(Folder, TemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Descriptor >= 0) {
            Way = Named;
            if (!NoteTemporary()) {
                unlinkat(Folder, TemporaryName, 0); // just made by us, exclusively
                TemporaryName[0] = 0;
                return false;
            }
            Slot = ListForCleanup(Folder, TemporaryName);
            if (Slot < 0)
                return Fail(Subject, "could not create a file in its folder: too many files are being written at once");
            return true;
        }
        const int Error = errno;
        TemporaryName[0] = 0;
        if (Error != EEXIST) return FailWithError(Subject, Error, "could not create a file in its folder");
    }
    return FailWithError(Subject, EEXIST, "could not create a file in its folder");
}

// False with errno set when there is no unnamed file to use.
bool CReplaceFile::CreateUnnamed() {
    Descriptor = openat(Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (Descriptor < 0) return false;
    // Commit names it through /proc, the one way open to users without
    // CAP_DAC_READ_SEARCH; without /proc the named temporary serves.
    char Link[32];
    snprintf(Link, sizeof Link, "/proc/self/fd/%d", Descriptor);
    struct stat Linked, Own;
    if (stat(Link, &Linked) == 0 && fstat(Descriptor, &Own) == 0 && SameFile(Linked, Own.st_dev, Own.st_ino)) {
        Way = Unnamed;
        return true;
    }
    close(Descriptor);
    Descriptor = -1;
    errno = EOPNOTSUPP;
    return false;
}

// Keeps the temporary's identity, so that a name someone swapped in is never
// renamed into place or removed as ours.
bool CReplaceFile::NoteTemporary() {
    struct stat Status;
    if (fstat(Descriptor, &Status) != 0) return FailWithError(Subject, errno, "could not create a file in its folder");
    TemporaryDevice = Status.st_dev;
    TemporaryInode = Status.st_ino;
    return true;
}

void CReplaceFile::ReportCreated() const {
    if (!ReplaceFileTesting.Created) return;
    char Path[PATH_MAX];
    PathInFolder(Folder, TemporaryName, Path);
    ReplaceFileTesting.Created(Way == Named ? Path : nullptr, Descriptor);
}

// The bits the file has until it is in place: its final ones, less write for
// group and others while it is still to change hands.
bool CReplaceFile::SetFirstMode() {
    struct stat Own;
    if (fstat(Descriptor, &Own) != 0) return FailWithError(Subject, errno, "could not set its permissions");
    HandOver = HandOver && (Own.st_uid != Old.st_uid || Own.st_gid != Old.st_gid);
    const mode_t Mode = HandOver ? FinalMode & ~mode_t(022) : FinalMode;
    if (fchmod(Descriptor, Mode) != 0) return FailWithError(Subject, errno, "could not set its permissions");
    return true;
}

// Once in place, through the descriptor: the old file's owner and group, then
// the final bits, which changing the owner may have cut.
bool CReplaceFile::Settle() {
    if (!HandOver) return true;
    KeepOwner(Descriptor, Old);
    if (fchmod(Descriptor, FinalMode) != 0) return FailWithError(Subject, errno, "could not set its permissions");
    return true;
}

bool CReplaceFile::OpenDirect(const CPathEntry &Entry) {
    // Without O_CREAT and O_TRUNC a regular file swapped in since the look is
    // left as it was; without O_NONBLOCK a FIFO no one reads would wait forever.
    const int Flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (Entry.Object >= 0) {
        char Link[32];
        snprintf(Link, sizeof Link, "/proc/self/fd/%d", Entry.Object);
        Descriptor = open(Link, Flags);
    } else {
        Descriptor = openat(Entry.Folder, Entry.Name, Flags | O_NOFOLLOW);
    }
    if (Descriptor < 0 && errno == ENXIO && S_ISFIFO(Entry.Status.st_mode))
        return Fail(Subject, "could not write it: no program is reading from the pipe");
    if (Descriptor < 0) return FailWithError(Subject, errno, "could not open it");
    Way = Direct;
    struct stat Status;
    if (fstat(Descriptor, &Status) != 0) return FailWithError(Subject, errno, "could not open it");
    if (S_ISREG(Status.st_mode) || !SameFile(Status, Entry.Status.st_dev, Entry.Status.st_ino))
        return Fail(Subject, "could not write it: the file it names changed while it was being opened");
    // A reader there, the data waits for it as the shell's ">" would.
    const int Now = fcntl(Descriptor, F_GETFL);
    if (Now < 0 || fcntl(Descriptor, F_SETFL, Now & ~O_NONBLOCK) != 0)
        return FailWithError(Subject, errno, "could not open it");
    return true;
}

bool CReplaceFile::UseStandard(int Which) {
    // Text the caller printed before stays in front of the data.
    if (Which == 1) fflush(stdout);
    if (Which == 2) fflush(stderr);
    Descriptor = Which;
    Way = Standard;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool CReplaceFile::Send(const unsigned char *Data, size_t Size) {
    int Error = 0;
    if (WriteAll(Descriptor, Data, Size, Error)) return true;
    Failed = true;
    return FailWithError(Subject, Error, "could not write it");
}

bool CReplaceFile::Flush() {
    const size_t Size = Fill;
    Fill = 0;
    return Size == 0 || Send(Buffer, Size);
}

bool CReplaceFile::Write(const void *Data, size_t Size) {
    if (Way == NotOpen) return Fail(Subject, "could not write it: it is not open");
    if (Failed) return false;
    if (Size == 0) return true;
    if (!Data) {
        Failed = true;
        return Fail(Subject, "could not write it: no data was given");
    }
    const unsigned char *Bytes = static_cast<const unsigned char *>(Data);
    if (Size <= size_t(BufferSize) - Fill) {
        memcpy(Buffer + Fill, Bytes, Size);
        Fill += Size;
        return true;
    }
    if (!Flush()) return false;
    if (Size >= size_t(BufferSize)) return Send(Bytes, Size);
    memcpy(Buffer, Bytes, Size);
    Fill = Size;
    return true;
}

bool CReplaceFile::Prepare() {
    if (Way == NotOpen) return Fail(Subject, "could not write it: it is not open");
    if (Prepared) return true;
    if (Failed || !Flush()) return false;
    if ((Way == Unnamed || Way == Named) && fsync(Descriptor) != 0) {
        Failed = true;
        return FailWithError(Subject, errno, "could not save it to disk");
    }
    Prepared = true;
    return true;
}

// ---------------------------------------------------------------------------
// Putting in place

bool CReplaceFile::Commit() {
    CReplaceFile *const Self = this;
    return CommitTogether(&Self, 1);
}

bool CReplaceFile::RenameOverTarget() {
    // A name can only be linked to a free name; the rename then replaces.
    if (Way == Unnamed && !LinkUnnamed()) return false;
    if (!TemporaryIsOurs())
        return Fail(Subject, "could not put it in place: someone replaced its temporary file");
    if (ReplaceFileTesting.Renaming) {
        char Path[PATH_MAX];
        PathInFolder(Folder, TemporaryName, Path);
        ReplaceFileTesting.Renaming(Path);
    }
    // Some file systems report a failed write only when a descriptor of the file
    // is closed; the one kept open gives the file its owner once it is in place.
    // Short of descriptors, the look is left out: the data is on disk already.
    const int Probe = dup(Descriptor);
    if (Probe >= 0 && close(Probe) != 0 && errno != EINTR) return FailWithError(Subject, errno, "could not write it");
    if (renameat(Folder, TemporaryName, Folder, Name) != 0)
        return FailWithError(Subject, errno, "could not put it in place");
    TemporaryName[0] = 0;
    CrossOffCleanup(Slot);
    Slot = -1;
    Renamed = true;
    // Whoever may write the folder may swap the temporary's name for a link of
    // theirs between the look above and the rename, which then puts their entry
    // in place; only the name's content afterwards tells.
    if (!TargetIsOurs())
        return Fail(Subject, "could not put it in place: someone replaced its temporary file just before it was "
                             "renamed, so the name now holds theirs");
    return true;
}

bool CReplaceFile::LinkUnnamed() {
    char Link[32];
    snprintf(Link, sizeof Link, "/proc/self/fd/%d", Descriptor);
    for (int Attempt = 0; Attempt < MaxNameAttempts; Attempt++) {
        MakeHiddenName(TemporaryName, "tmp");
        if (linkat(AT_FDCWD, Link, Folder, TemporaryName, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    const int Error = errno;
    TemporaryName[0] = 0;
    return FailWithError(Subject, Error, "could not put it in place");
}

// A second name for what the name holds, so that it can be put back. None
// where nothing is there (putting back then removes the new file), nor for a
// folder or a mount point, which no file can be renamed over.
bool CReplaceFile::MakeBackup() {
    for (int Attempt = 0; Attempt < MaxNameAttempts; Attempt++) {
        struct stat Status;
        if (fstatat(Folder, Name, &Status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            break;
        }
        if (S_ISDIR(Status.st_mode)) return true;
        MakeHiddenName(BackupName, "old");
        if (linkat(Folder, Name, Folder, BackupName, 0) == 0) {
            // What was linked is what the name holds now, which may have been
            // replaced since the look.
            if (fstatat(Folder, BackupName, &Status, AT_SYMLINK_NOFOLLOW) != 0) break;
            BackupDevice = Status.st_dev;
            BackupInode = Status.st_ino;
            return true;
        }
        // A file replaced by someone else while it was linked has no name left
        // to link (ENOENT): the next look finds its successor.
        if (errno != EEXIST && errno != ENOENT) break;
    }
    const int Error = errno;
    BackupName[0] = 0;
    if (Error == EXDEV) return true;
    return FailWithError(Subject, Error, "could not keep the old file while the new one is put in place");
}

// Undoes the rename: the old file back from its second name, or a file that
// was new removed.
bool CReplaceFile::PutBack() {
    if (!Renamed) return true;
    Renamed = false;
    if (BackupName[0]) {
        if (renameat(Folder, BackupName, Folder, Name) != 0)
            return FailWithError(Subject, errno, "could not put the old file back");
        BackupName[0] = 0;
        return true;
    }
    if (TargetIsOurs() && unlinkat(Folder, Name, 0) != 0)
        return FailWithError(Subject, errno, "could not remove the new file again");
    return true;
}

void CReplaceFile::RemoveBackup() {
    struct stat Status;
    if (BackupName[0] && fstatat(Folder, BackupName, &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(Status, BackupDevice, BackupInode))
        unlinkat(Folder, BackupName, 0);
    BackupName[0] = 0;
}

// The rename is only lasting once the folder is on disk too. Some file systems
// cannot save a folder (EINVAL); theirs is saved by other means.
bool CReplaceFile::SaveFolder() {
    if (FolderReadable && fsync(Folder) != 0 && errno != EINVAL)
        return FailWithError(Subject, errno, "could not save its folder to disk");
    return true;
}

bool CReplaceFile::FinishDirect() {
    if (Way == Standard) return CutStandardFile();
    const int Closed = Descriptor;
    Descriptor = -1;
    if (close(Closed) != 0 && errno != EINTR) return FailWithError(Subject, errno, "could not write it");
    return true;
}

// A standard descriptor is not ours to close. A regular file behind it loses
// the older bytes behind the data where it was not opened to append, and is
// saved to disk as a replaced one would be; pipes and terminals have nothing
// to cut or save.
bool CReplaceFile::CutStandardFile() {
    struct stat Status;
    if (fstat(Descriptor, &Status) != 0 || !S_ISREG(Status.st_mode)) return true;
    const int Flags = fcntl(Descriptor, F_GETFL);
    const off_t End = lseek(Descriptor, 0, SEEK_CUR);
    if (Flags >= 0 && !(Flags & O_APPEND) && End >= 0 && End < Status.st_size && ftruncate(Descriptor, End) != 0)
        return FailWithError(Subject, errno, "could not cut it after the data");
    if (fsync(Descriptor) != 0 && errno != EINVAL) return FailWithError(Subject, errno, "could not save it to disk");
    return true;
}

bool CReplaceFile::TemporaryIsOurs() const {
    struct stat Status;
    return fstatat(Folder, TemporaryName, &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(Status, TemporaryDevice, TemporaryInode);
}

bool CReplaceFile::TargetIsOurs() const {
    struct stat Status;
    return fstatat(Folder, Name, &Status, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Status, TemporaryDevice, TemporaryInode);
}

// Removes the temporary's name when it still names our file: one someone put
// in its place is theirs.
void CReplaceFile::RemoveTemporary() {
    if (TemporaryName[0] && TemporaryIsOurs()) unlinkat(Folder, TemporaryName, 0);
    TemporaryName[0] = 0;
    CrossOffCleanup(Slot);
    Slot = -1;
}

void CReplaceFile::Abandon() {
    if (Way == Named || Way == Unnamed) RemoveTemporary();
    RemoveBackup();
    if (Descriptor >= 0 && Way != Standard) close(Descriptor);
    if (Folder >= 0) close(Folder);
    Descriptor = Folder = -1;
    FolderReadable = false;
    Way = NotOpen;
    Failed = false;
    Prepared = false;
    Renamed = false;
    HadOld = false;
    HandOver = false;
    Fill = 0;
}

// ---------------------------------------------------------------------------
// Committing together

namespace {

// The folders of the files replaced together, locked in one order (device,
// then inode) so that two runs never wait for each other's second lock.
class CFolderLocks {
public:
    ~CFolderLocks() {
        for (int Index = 0; Index < Count; Index++) flock(Held[Index], LOCK_UN);
    }

    // False, recorded for Subject, where another run keeps a folder locked
    // beyond all patience.
    bool Take(int *Folders, const struct stat *Statuses, int Many, const char *Subject) {
        int Order[MaxTogether];
        for (int Index = 0; Index < Many; Index++) Order[Index] = Index;
        std::sort(Order, Order + Many, [&](int Left, int Right) {
            return Statuses[Left].st_dev != Statuses[Right].st_dev ? Statuses[Left].st_dev < Statuses[Right].st_dev
                                                                   : Statuses[Left].st_ino < Statuses[Right].st_ino;
        });
        for (int Step = 0; Step < Many; Step++) {
            const int Index = Order[Step];
            if (Step > 0 && SameFile(Statuses[Index], Statuses[Order[Step - 1]].st_dev,
                                     Statuses[Order[Step - 1]].st_ino))
                continue;
            if (Folders[Index] < 0) continue;
            if (!Lock(Folders[Index]))
                return Fail(Subject, "could not put it in place: another program keeps its folder locked");
            Held[Count++] = Folders[Index];
        }
        return true;
    }

private:
    // Waits with growing pauses rather than without end: anyone who may read
    // a shared folder may lock it, and a run must not hang on them.
    static bool Lock(int Folder) {
        int Waited = 0;
        for (int Pause = 1;; Pause = std::min(Pause * 2, 50)) {
            if (flock(Folder, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return true; // a file system without locks
            if (Waited >= LockPatience) return false;
            const timespec Nap = {0, long(Pause) * 1000000};
            nanosleep(&Nap, nullptr);
            Waited += Pause;
        }
    }

    int Held[MaxTogether];
    int Count = 0;
};

} // namespace

bool CommitTogether(CReplaceFile *const Files[], int Count) {
    bool Ok = Count >= 0 && Count <= MaxTogether;
    if (!Ok) Fail("", "could not save %d files together: at most %d can be", Count, int(MaxTogether));
    for (int Index = 0; Ok && Index < Count; Index++) Ok = Files[Index]->Prepare();
    CReplaceFile *Replaced[MaxTogether];
    int Folders[MaxTogether], Many = 0;
    struct stat Statuses[MaxTogether];
    for (int Index = 0; Ok && Index < Count; Index++) {
        CReplaceFile &File = *Files[Index];
        if (File.Way != CReplaceFile::Named && File.Way != CReplaceFile::Unnamed) continue;
        Folders[Many] = File.FolderReadable ? File.Folder : -1;
        Statuses[Many] = File.FolderStatus;
        Replaced[Many++] = &File;
    }
    if (Ok && Many > 0) {
        // Taking turns, runs also tell a rename of another run from a temporary
        // someone swapped: the name holds what the last rename put there.
        CFolderLocks Locks;
        Ok = Locks.Take(Folders, Statuses, Many, Replaced[0]->Subject);
        // From the first link to the last rename or putting back no signal may
        // end the process: it would leave names behind or a pair half replaced.
        const CBlockedSignals Blocked;
        // One file alone has no partner to be put back for.
        for (int Index = 0; Ok && Many > 1 && Index < Many; Index++) Ok = Replaced[Index]->MakeBackup();
        for (int Index = 0; Ok && Index < Many; Index++) {
            Ok = Replaced[Index]->RenameOverTarget();
            // Every file renamed so far goes back, this one too where its name
            // turned out to hold someone else's.
            for (int Back = Index; !Ok && Back >= 0; Back--) Replaced[Back]->PutBack();
        }
        for (int Index = 0; Index < Many; Index++) {
            Replaced[Index]->RemoveTemporary();
            Replaced[Index]->RemoveBackup();
        }
    }
    for (int Index = 0; Ok && Index < Many; Index++) Ok = Replaced[Index]->Settle() && Replaced[Index]->SaveFolder();
    for (int Index = 0; Ok && Index < Count; Index++) {
        CReplaceFile &File = *Files[Index];
        if (File.Way == CReplaceFile::Direct || File.Way == CReplaceFile::Standard) Ok = File.FinishDirect();
    }
    for (int Index = 0; Index < Count; Index++) Files[Index]->Abandon();
    return Ok;
}
