#include "std/ReplaceFile.h"

#include "std/Failure.h"
#include "std/SignalCleanup.h"
#include "std/Text.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

CReplaceFileTesting ReplaceFileTesting = {false, nullptr, nullptr};

static_assert(int(CReplaceFile::MaxTemporaryName) <= int(MaxCleanupName), "a temporary's name fits the cleanup list");

enum {
    MaxLinkHops = 40,      // the kernel's own limit when it follows links
    MaxNameAttempts = 100, // names taken by others before giving up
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
static void MakeTemporaryName(char (&Name)[CReplaceFile::MaxTemporaryName]) {
    snprintf(Name, sizeof Name, ".frameloom-%016" PRIx64 ".tmp", RandomNumber());
}

// Puts into Target the entry a save through Path replaces or creates: Path, or
// where it is a symbolic link the entry at the end of its chain. Links are read
// one by one rather than resolved by realpath, since the end of a dangling link
// does not exist yet and is still where the shell's ">" would write. False with
// errno set when a link cannot be read, the chain loops or a name gets too long.
static bool ResolveLinks(const char *Path, char *Target, size_t Size) {
    if (size_t(snprintf(Target, Size, "%s", Path)) >= Size) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int Hop = 0;; Hop++) {
        struct stat Status;
        if (lstat(Target, &Status) != 0) return errno == ENOENT;
        if (!S_ISLNK(Status.st_mode)) return true;
        if (Hop == MaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        char Link[PATH_MAX];
        const ssize_t Length = readlink(Target, Link, sizeof Link);
        if (Length < 0) return false;
        if (size_t(Length) >= sizeof Link) {
            errno = ENAMETOOLONG;
            return false;
        }
        Link[Length] = 0;
        // A relative target is relative to the folder that holds the link.
        const char *Slash = strrchr(Target, '/');
        const size_t Keep = Link[0] == '/' || !Slash ? 0 : size_t(Slash - Target + 1);
        if (Keep + size_t(Length) >= Size) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(Target + Keep, Link, size_t(Length) + 1);
    }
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
        if (fstat(Descriptor, &Open) == 0 && Open.st_dev == Status.st_dev && Open.st_ino == Status.st_ino &&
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
// neither is allowed the file stays the user's. Whether the owner was kept.
static bool KeepOwner(int Descriptor, const struct stat &Old) {
    return fchown(Descriptor, Old.st_uid, Old.st_gid) == 0 ||
           fchown(Descriptor, static_cast<uid_t>(-1), Old.st_gid) == 0;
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
// The file

CReplaceFile::CReplaceFile()
    : Way(NotOpen), Failed(false), Prepared(false), Descriptor(-1), Folder(-1), FolderReadable(false), Slot(-1), TemporaryDevice(0),
      TemporaryInode(0), BaseOffset(0), Fill(0) {
    Subject[0] = 0;
    Target[0] = 0;
    TemporaryName[0] = 0;
}

CReplaceFile::~CReplaceFile() { Abandon(); }

bool CReplaceFile::Open(const char *Path) {
    Abandon();
    CopyText(Path, Subject, PATH_MAX - 1);
    const bool Ok = OpenAnyKind(Path);
    if (!Ok) Abandon();
    return Ok;
}

bool CReplaceFile::OpenAnyKind(const char *Path) {
    if (!Path || !*Path) return FailWithError(Path, ENOENT, "could not open it");
    struct stat Status;
    if (stat(Path, &Status) != 0) {
        if (errno != ENOENT) return FailWithError(Path, errno, "could not open it");
        return OpenReplacement(Path, nullptr);
    }
    if (S_ISDIR(Status.st_mode)) return FailWithError(Path, EISDIR, "could not write it");
    const int Standard = StandardDescriptorOf(Status);
    if (Standard >= 0) return UseStandard(Standard);
    if (!S_ISREG(Status.st_mode)) return OpenDirect(Path);
    return OpenReplacement(Path, &Status);
}

// Seen is what Path named when followed, null when nothing.
bool CReplaceFile::OpenReplacement(const char *Path, const struct stat *Seen) {
    if (!ResolveLinks(Path, Target, sizeof Target)) return FailWithError(Path, errno, "could not follow its links");
    struct stat Old;
    const bool Exists = lstat(Target, &Old) == 0;
    if (!Exists && errno != ENOENT) return FailWithError(Path, errno, "could not open it");
    // The end of the chain read link by link must be the file the system found,
    // else Path reaches it another way (a /proc/self/fd link to a deleted file)
    // or it has just been changed.
    const bool Same = Seen ? Exists && Old.st_dev == Seen->st_dev && Old.st_ino == Seen->st_ino : !Exists;
    if (!Same) return Fail(Path, "could not write it: the file it names changed while it was being opened");
    const char *Slash = strrchr(Target, '/');
    BaseOffset = Slash ? size_t(Slash - Target + 1) : 0;
    const char *Base = Target + BaseOffset;
    if (!*Base || strcmp(Base, ".") == 0 || strcmp(Base, "..") == 0)
        return FailWithError(Path, EISDIR, "could not write it");
    if (!OpenFolder(Path) || !CreateTemporary()) return false;
    ReportCreated();
    return SetOwnerAndMode(Exists ? &Old : nullptr);
}

bool CReplaceFile::OpenFolder(const char *Path) {
    char Name[PATH_MAX];
    if (BaseOffset == 0)
        CopyText(".", Name, 1);
    else if (BaseOffset == 1)
        CopyText("/", Name, 1);
    else
        CopyText(Target, Name, int(BaseOffset - 1));
    Folder = open(Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FolderReadable = Folder >= 0;
    // A folder that may be written and entered but not read still takes the
    // file; only saving the folder to disk needs it open for reading.
    if (Folder < 0 && errno == EACCES) Folder = open(Name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Folder < 0) return FailWithError(Path, errno, "could not open its folder");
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
        MakeTemporaryName(TemporaryName);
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
    if (stat(Link, &Linked) == 0 && fstat(Descriptor, &Own) == 0 && Linked.st_dev == Own.st_dev &&
        Linked.st_ino == Own.st_ino) {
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
    char Name[PATH_MAX + MaxTemporaryName];
    snprintf(Name, sizeof Name, "%.*s%s", int(BaseOffset), Target, TemporaryName);
    ReplaceFileTesting.Created(Way == Named ? Name : nullptr, Descriptor);
}

bool CReplaceFile::SetOwnerAndMode(const struct stat *Old) {
    mode_t Mode;
    if (Old) {
        struct stat Own;
        if (fstat(Descriptor, &Own) != 0) return FailWithError(Subject, errno, "could not set its owner");
        if (Own.st_uid != Old->st_uid || Own.st_gid != Old->st_gid) KeepOwner(Descriptor, *Old);
        Mode = Old->st_mode & 0777;
    } else {
        Mode = 0666 & ~CurrentUmask();
    }
    if (fchmod(Descriptor, Mode) != 0) return FailWithError(Subject, errno, "could not set its permissions");
    return true;
}

bool CReplaceFile::OpenDirect(const char *Path) {
    // Without O_CREAT and O_TRUNC a regular file swapped in since the look is
    // left as it was.
    Descriptor = open(Path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (Descriptor < 0) return FailWithError(Path, errno, "could not open it");
    Way = Direct;
    struct stat Status;
    if (fstat(Descriptor, &Status) != 0) return FailWithError(Path, errno, "could not open it");
    if (S_ISREG(Status.st_mode))
        return Fail(Path, "could not write it: the file it names changed while it was being opened");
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

bool CReplaceFile::Commit() {
    if (Way == NotOpen) return Fail(Subject, "could not write it: it is not open");
    bool Ok = Prepare();
    if (Ok) Ok = Way == Unnamed || Way == Named ? PutInPlace() : FinishDirect();
    Abandon();
    return Ok;
}

bool CReplaceFile::PutInPlace() {
    {
        // From the link to the rename no signal may end the process: it would
        // leave the new name behind.
        const CBlockedSignals Blocked;
        if (!RenameOverTarget()) {
            RemoveTemporary();
            return false;
        }
    }
    // The rename is only lasting once the folder is on disk too. Some file
    // systems cannot save a folder (EINVAL); theirs is saved by other means.
    if (FolderReadable && fsync(Folder) != 0 && errno != EINVAL)
        return FailWithError(Subject, errno, "could not save its folder to disk");
    return true;
}

bool CReplaceFile::RenameOverTarget() {
    // A name can only be linked to a free name; the rename then replaces.
    if (Way == Unnamed && !LinkUnnamed()) return false;
    if (!TemporaryIsOurs())
        return Fail(Subject, "could not put it in place: someone replaced its temporary file");
    const int Closed = Descriptor;
    Descriptor = -1;
    // Some file systems report a failed write only here.
    if (close(Closed) != 0 && errno != EINTR) return FailWithError(Subject, errno, "could not write it");
    if (renameat(Folder, TemporaryName, Folder, Target + BaseOffset) != 0)
        return FailWithError(Subject, errno, "could not put it in place");
    TemporaryName[0] = 0;
    CrossOffCleanup(Slot);
    Slot = -1;
    return true;
}

bool CReplaceFile::LinkUnnamed() {
    char Link[32];
    snprintf(Link, sizeof Link, "/proc/self/fd/%d", Descriptor);
    for (int Attempt = 0; Attempt < MaxNameAttempts; Attempt++) {
        MakeTemporaryName(TemporaryName);
        if (linkat(AT_FDCWD, Link, Folder, TemporaryName, AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    const int Error = errno;
    TemporaryName[0] = 0;
    return FailWithError(Subject, Error, "could not put it in place");
}

bool CReplaceFile::FinishDirect() {
    if (Way == Standard) {
        // Not ours to close. A file behind it is saved to disk as a replaced one
        // would be; pipes and terminals have nothing to save.
        struct stat Status;
        if (fstat(Descriptor, &Status) == 0 && S_ISREG(Status.st_mode) && fsync(Descriptor) != 0 && errno != EINVAL)
            return FailWithError(Subject, errno, "could not save it to disk");
        return true;
    }
    const int Closed = Descriptor;
    Descriptor = -1;
    if (close(Closed) != 0 && errno != EINTR) return FailWithError(Subject, errno, "could not write it");
    return true;
}

bool CReplaceFile::TemporaryIsOurs() const {
    struct stat Status;
    return fstatat(Folder, TemporaryName, &Status, AT_SYMLINK_NOFOLLOW) == 0 && Status.st_dev == TemporaryDevice &&
           Status.st_ino == TemporaryInode;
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
    if (Descriptor >= 0 && Way != Standard) close(Descriptor);
    if (Folder >= 0) close(Folder);
    Descriptor = Folder = -1;
    FolderReadable = false;
    Way = NotOpen;
    Failed = false;
    Prepared = false;
    Fill = 0;
}
