#include "std/ReplaceFile.h"

#include "std/Failure.h"
#include "std/OutputFolder.h"
#include "std/PathEntry.h"
#include "std/SignalCleanup.h"
#include "std/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

CReplaceFileTesting ReplaceFileTesting = {false, nullptr, nullptr, nullptr, 0, nullptr};

static_assert(int(CReplaceFile::MaxTemporaryName) == int(MaxHiddenName), "a temporary's name is a hidden name");

enum {
    MaxNameAttempts = 100, // names taken by others before giving up
    LockPatience = 10000,  // milliseconds to wait for another run's lock
};

// ---------------------------------------------------------------------------
// Names

static void MakeHiddenName(char (&Name)[CReplaceFile::MaxTemporaryName], const char *Kind) {
    MakeHiddenName(Name, ReplaceFileTesting.Random ? ReplaceFileTesting.Random() : RandomNameNumber(), Kind);
}

// When a wait for a folder's lock that starts now gives up.
static int64_t LockDeadline() {
    return DeadlineAfter(ReplaceFileTesting.LockPatience > 0 ? ReplaceFileTesting.LockPatience : int(LockPatience));
}

// A path to Name in Folder that the tests' hooks can use.
static void PathInFolder(int Folder, const char *Name, char (&Path)[PATH_MAX]) {
    snprintf(Path, sizeof Path, "/proc/self/fd/%d/%s", Folder, Name);
}

static bool SameFile(const struct stat &Status, dev_t Device, ino_t Inode) {
    return Status.st_dev == Device && Status.st_ino == Inode;
}

// The identity of Name in Folder, not followed; of Folder itself with
// AT_EMPTY_PATH and an empty Name.
static bool Identify(int Folder, const char *Name, int Flags, CFileIdentity &Identity) {
    struct statx Status;
    const unsigned Wanted = STATX_TYPE | STATX_INO | STATX_UID | STATX_MTIME | STATX_SIZE | STATX_BTIME;
    if (statx(Folder, Name, Flags | AT_SYMLINK_NOFOLLOW, Wanted, &Status) != 0) return false;
    Identity.Device = makedev(Status.stx_dev_major, Status.stx_dev_minor);
    Identity.Inode = ino_t(Status.stx_ino);
    Identity.Owner = Status.stx_uid;
    Identity.Type = Status.stx_mode & S_IFMT;
    Identity.Born = (Status.stx_mask & STATX_BTIME) != 0;
    const statx_timestamp &Time = Identity.Born ? Status.stx_btime : Status.stx_mtime;
    Identity.Seconds = Time.tv_sec;
    Identity.Nanoseconds = Time.tv_nsec;
    Identity.Size = Identity.Born ? 0 : Status.stx_size;
    return true;
}

static bool SameIdentity(const CFileIdentity &First, const CFileIdentity &Second) {
    return First.Device == Second.Device && First.Inode == Second.Inode && First.Owner == Second.Owner &&
           First.Type == Second.Type && First.Born == Second.Born && First.Seconds == Second.Seconds &&
           First.Nanoseconds == Second.Nanoseconds && First.Size == Second.Size;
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
// neither is allowed the file stays the user's. File may be open with O_PATH.
static void KeepOwner(int File, const struct stat &Old) {
    if (fchownat(File, "", Old.st_uid, Old.st_gid, AT_EMPTY_PATH) != 0)
        (void)!fchownat(File, "", static_cast<uid_t>(-1), Old.st_gid, AT_EMPTY_PATH);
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
    : Way(NotOpen), Failed(false), Prepared(false), Renamed(false), Descriptor(-1), Place(nullptr), Folder(-1),
      FolderReadable(false),
      Slot(-1), HadOld(false), FinalMode(0), HandOver(false), Fill(0) {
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

// Every file saved into one folder shares one descriptor of it: a save of any
// number of files holds a descriptor per folder, not per file.
bool CReplaceFile::OpenFolder(CPathEntry &Entry) {
    Place = COutputFolder::Attach(Entry.Folder, Subject);
    Entry.Folder = -1;
    if (!Place) return false;
    Folder = Place->GetDescriptor();
    FolderReadable = Place->IsReadable();
    return true;
}

bool CReplaceFile::CreateTemporary() {
    if (!ReplaceFileTesting.ForceNamed) {
        if (CreateUnnamed()) return NoteTemporary();
        // Where the file system has no unnamed files it says so in one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return FailWithError(Subject, errno, "could not create a file in its folder");
    }
    // No other run may take the name for a killed run's leftover.
    if (!Place->Announce(LockDeadline(), Subject, "could not create a file in its folder")) return false;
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
            if (Slot < 0) return Fail(Subject, "could not create a file in its folder: not enough memory");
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
    if (!Identify(Descriptor, "", AT_EMPTY_PATH, Temporary))
        return FailWithError(Subject, errno, "could not create a file in its folder");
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

// Once in place: the old file's owner and group, then the final bits, which
// changing the owner may have cut. The file was closed after it was written, so
// it is looked up again, without following a link, and changed only as the
// file put in place; through O_PATH, since its bits may not let it be read.
bool CReplaceFile::Settle() {
    if (!HandOver) return true;
    const int File = openat(Folder, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    CFileIdentity Found;
    if (File < 0 || !Identify(File, "", AT_EMPTY_PATH, Found) || !IsTemporary(Found)) {
        const int Error = errno;
        if (File >= 0) close(File);
        if (File < 0 && Error != ENOENT) return FailWithError(Subject, Error, "could not set its owner");
        return Fail(Subject, "could not set its owner: someone replaced the file once it was in place");
    }
    KeepOwner(File, Old);
    char Link[32];
    snprintf(Link, sizeof Link, "/proc/self/fd/%d", File);
    int Changed = fchmodat(AT_FDCWD, Link, FinalMode, 0);
    // Without /proc, by name: it held the file a moment ago.
    if (Changed != 0 && errno == ENOENT) Changed = fchmodat(Folder, Name, FinalMode, 0);
    const int Error = errno;
    close(File);
    if (Changed != 0) return FailWithError(Subject, Error, "could not set its permissions");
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
    if (Prepared) {
        Failed = true;
        return Fail(Subject, "could not write it: it was complete already");
    }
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

bool CReplaceFile::SaveData() {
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

// Closed, a file costs no descriptor until the commit, however many wait for
// it; an unnamed one needs a name to be found again, which no other run may
// take for a killed run's leftover.
bool CReplaceFile::Prepare() {
    if (!SaveData()) return false;
    if ((Way != Unnamed && Way != Named) || Descriptor < 0) return true;
    if (Way == Unnamed && !(Place->Announce(LockDeadline(), Subject, "could not save it") && NameUnnamed())) {
        Failed = true;
        return false;
    }
    return CloseTemporary();
}

// The unnamed file gets a temporary's name, listed for removal on a signal as
// a named temporary is.
bool CReplaceFile::NameUnnamed() {
    const CBlockedSignals Blocked;
    if (!LinkUnnamed()) return false;
    Way = Named;
    Slot = ListForCleanup(Folder, TemporaryName);
    if (Slot < 0) return Fail(Subject, "could not save it: not enough memory");
    return true;
}

bool CReplaceFile::CloseTemporary() {
    // Closed, the file is told by the time of its last write where the file
    // system keeps no time of birth.
    if (!Identify(Descriptor, "", AT_EMPTY_PATH, Temporary)) {
        Failed = true;
        return FailWithError(Subject, errno, "could not save it");
    }
    // Some file systems report a failed write only when the file is closed.
    const int Closed = Descriptor;
    Descriptor = -1;
    if (close(Closed) != 0 && errno != EINTR) {
        Failed = true;
        return FailWithError(Subject, errno, "could not write it");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Putting in place

bool CReplaceFile::Commit() {
    CReplaceFile *const Self = this;
    return CommitTogether(&Self, 1);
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
    return FailWithError(Subject, Error, "could not save it");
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
            if (!Identify(Folder, BackupName, 0, Backup)) break;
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
        if (ReplaceFileTesting.PuttingBack) {
            char Path[PATH_MAX];
            PathInFolder(Folder, BackupName, Path);
            ReplaceFileTesting.PuttingBack(Path);
        }
        // Whoever may write the folder may have swapped the second name for a
        // link of theirs: put back, it would be the output the next run writes
        // through. Then the new file stays.
        if (!BackupIsOurs())
            return Fail(Subject, "could not put the old file back: someone replaced the name it was kept under, "
                                 "%s, so the new file stays",
                        BackupName);
        if (renameat(Folder, BackupName, Folder, Name) != 0)
            return FailWithError(Subject, errno, "could not put the old file back");
        BackupName[0] = 0;
        if (!NameHolds(Backup))
            return Fail(Subject, "could not put the old file back: someone replaced the name it was kept under just "
                                 "before, so the name now holds theirs");
        return true;
    }
    if (NameIsTemporary() && unlinkat(Folder, Name, 0) != 0)
        return FailWithError(Subject, errno, "could not remove the new file again");
    return true;
}

void CReplaceFile::RemoveBackup() {
    if (BackupName[0] && BackupIsOurs()) unlinkat(Folder, BackupName, 0);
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

// While its descriptor is open the temporary's inode is its own; afterwards
// only the whole identity tells it.
bool CReplaceFile::IsTemporary(const CFileIdentity &Found) const {
    if (Descriptor >= 0) return Found.Device == Temporary.Device && Found.Inode == Temporary.Inode;
    return SameIdentity(Found, Temporary);
}

bool CReplaceFile::TemporaryIsOurs() const {
    CFileIdentity Found;
    return Identify(Folder, TemporaryName, 0, Found) && IsTemporary(Found);
}

// The last look before the rename: the temporary's name holds the file
// written, and a file still open has no late write error to tell.
bool CReplaceFile::ReadyToRename() const {
    if (!TemporaryIsOurs())
        return Fail(Subject, "could not put it in place: someone replaced its temporary file");
    // Short of descriptors, the look is left out: the data is on disk already.
    const int Probe = Descriptor >= 0 ? dup(Descriptor) : -1;
    if (Probe >= 0 && close(Probe) != 0 && errno != EINTR) return FailWithError(Subject, errno, "could not write it");
    return true;
}

bool CReplaceFile::NameIsTemporary() const {
    CFileIdentity Found;
    return Identify(Folder, Name, 0, Found) && IsTemporary(Found);
}

bool CReplaceFile::NameHolds(const CFileIdentity &Expected) const {
    CFileIdentity Found;
    return Identify(Folder, Name, 0, Found) && SameIdentity(Found, Expected);
}

bool CReplaceFile::BackupIsOurs() const {
    CFileIdentity Found;
    return Identify(Folder, BackupName, 0, Found) && SameIdentity(Found, Backup);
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
    if (Place) Place->Detach();
    Place = nullptr;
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

// Puts the replacements Files[Replaced[0 .. Many - 1]] in place under their
// folders' locks, or none of them. False with Failed set to the index in Files
// of the file the failure is recorded for.
bool CReplaceFile::PutInPlace(CReplaceFile *const Files[], const int *Replaced, int Many, int &Failed) {
    // The folders in one order (device, then inode), so that two runs never wait
    // for each other's second lock; every list the commit needs is made before
    // the first lock.
    std::vector<int> Order(Replaced, Replaced + Many);
    const auto Before = [Files](int Left, int Right) {
        const struct stat &First = Files[Left]->Place->GetStatus(), &Second = Files[Right]->Place->GetStatus();
        if (First.st_dev != Second.st_dev) return First.st_dev < Second.st_dev;
        if (First.st_ino != Second.st_ino) return First.st_ino < Second.st_ino;
        return std::less<const COutputFolder *>()(Files[Left]->Place, Files[Right]->Place);
    };
    std::stable_sort(Order.begin(), Order.end(), Before);
    std::vector<int> Starts; // where each folder's files start in Order
    for (int At = 0; At < Many; At++)
        if (At == 0 || Files[Order[size_t(At)]]->Place != Files[Order[size_t(At) - 1]]->Place) Starts.push_back(At);
    const size_t Folders = Starts.size();
    Starts.push_back(Many);
    std::unique_ptr<CFolderLock[]> Locks(new CFolderLock[Folders]);
    std::vector<std::pair<dev_t, ino_t>> Own;
    Own.reserve(size_t(Many));
    const auto PlaceOf = [&](size_t Folder) { return Files[Order[size_t(Starts[Folder])]]->Place; };
    // One folder reached through two mounts has one lock, and its leftovers
    // stay: the temporaries of either are the other's.
    const auto Twice = [&](size_t Folder, size_t Other) {
        return Other < Folders && SameFile(PlaceOf(Other)->GetStatus(), PlaceOf(Folder)->GetStatus().st_dev,
                                           PlaceOf(Folder)->GetStatus().st_ino);
    };
    const int64_t Deadline = LockDeadline();
    for (size_t Folder = 0; Folder < Folders; Folder++) {
        if (Folder > 0 && Twice(Folder, Folder - 1)) continue;
        const int First = Order[size_t(Starts[Folder])];
        if (!Locks[Folder].Take(*PlaceOf(Folder), Deadline, Files[First]->Subject, "could not put it in place")) {
            Failed = First;
            return false;
        }
    }
    bool Ok = true;
    int Bad = -1, Done = 0, Error = 0;
    {
        // From the first link to the last rename or putting back no signal may
        // end the process: it would leave names behind or a set half replaced.
        const CBlockedSignals Blocked;
        for (size_t Folder = 0; Folder < Folders; Folder++) {
            if ((Folder > 0 && Twice(Folder, Folder - 1)) || Twice(Folder, Folder + 1)) continue;
            Own.clear();
            for (int At = Starts[Folder]; At < Starts[Folder + 1]; At++) {
                const CReplaceFile &File = *Files[Order[size_t(At)]];
                Own.emplace_back(File.Temporary.Device, File.Temporary.Inode);
            }
            std::sort(Own.begin(), Own.end());
            Locks[Folder].RemoveLeftovers(Own, Starts[Folder + 1] - Starts[Folder]);
        }
        // A file not prepared before is still unnamed; under the lock no other
        // run looks for leftovers.
        for (int At = 0; Ok && At < Many; At++)
            if (Files[Replaced[At]]->Way == Unnamed && !(Ok = Files[Replaced[At]]->NameUnnamed())) Bad = At;
        // One file alone has no partner to be put back for.
        for (int At = 0; Ok && Many > 1 && At < Many; At++)
            if (!(Ok = Files[Replaced[At]]->MakeBackup())) Bad = At;
        for (int At = 0; Ok && At < Many; At++)
            if (!(Ok = Files[Replaced[At]]->ReadyToRename())) Bad = At;
        // The renames follow one another with nothing in between: the set is
        // part new and part old for as short a time as the system allows.
        for (; Ok && Done < Many; Done++) {
            CReplaceFile &File = *Files[Replaced[Done]];
            if (ReplaceFileTesting.Renaming) {
                char Path[PATH_MAX];
                PathInFolder(File.Folder, File.TemporaryName, Path);
                ReplaceFileTesting.Renaming(Path);
            }
            if (renameat(File.Folder, File.TemporaryName, File.Folder, File.Name) != 0) {
                Error = errno;
                break;
            }
        }
        for (int At = 0; At < Done; At++) {
            CReplaceFile &File = *Files[Replaced[At]];
            File.TemporaryName[0] = 0;
            CrossOffCleanup(File.Slot);
            File.Slot = -1;
            File.Renamed = true;
        }
        if (Ok && Done < Many) {
            Ok = FailWithError(Files[Replaced[Done]]->Subject, Error, "could not put it in place");
            Bad = Done;
        }
        // Whoever may write the folder may swap a temporary's name for a link of
        // theirs between the look and the rename, which then puts their entry in
        // place; only the name's content afterwards tells.
        for (int At = 0; Ok && At < Many; At++) {
            const CReplaceFile &File = *Files[Replaced[At]];
            if (File.NameIsTemporary()) continue;
            Ok = Fail(File.Subject, "could not put it in place: someone replaced its temporary file just before it was "
                                    "renamed, so the name now holds theirs");
            Bad = At;
        }
        // Every file renamed goes back, one whose name turned out to hold someone
        // else's too.
        for (int At = Done - 1; !Ok && At >= 0; At--)
            if (!Files[Replaced[At]]->PutBack()) Bad = At;
        for (int At = 0; At < Many; At++) {
            Files[Replaced[At]]->RemoveTemporary();
            Files[Replaced[At]]->RemoveBackup();
        }
    }
    if (!Ok) Failed = Replaced[Bad];
    return Ok;
}

bool CommitTogether(CReplaceFile *const Files[], int Count, int *Failed) {
    int Bad = -1;
    bool Ok = Count >= 0 || Fail("", "could not save %d files together", Count);
    for (int Index = 0; Ok && Index < Count; Index++)
        if (!(Ok = Files[Index]->SaveData())) Bad = Index;
    try {
        std::vector<int> Replaced;
        std::vector<COutputFolder *> Saved;
        for (int Index = 0; Ok && Index < Count; Index++)
            if (Files[Index]->Way == CReplaceFile::Named || Files[Index]->Way == CReplaceFile::Unnamed)
                Replaced.push_back(Index);
        Saved.reserve(Replaced.size());
        if (Ok && !Replaced.empty()) Ok = CReplaceFile::PutInPlace(Files, Replaced.data(), int(Replaced.size()), Bad);
        for (size_t At = 0; Ok && At < Replaced.size(); At++) {
            CReplaceFile &File = *Files[Replaced[At]];
            if (!(Ok = File.Settle())) Bad = Replaced[At];
            // Each folder is saved to disk once, however many files it got.
            if (!Ok || std::find(Saved.begin(), Saved.end(), File.Place) != Saved.end()) continue;
            Saved.push_back(File.Place);
            if (!(Ok = File.SaveFolder())) Bad = Replaced[At];
        }
    } catch (const std::bad_alloc &) {
        Ok = Fail("", "could not save %d files together: not enough memory", Count);
        Bad = -1;
    }
    for (int Index = 0; Ok && Index < Count; Index++) {
        CReplaceFile &File = *Files[Index];
        if ((File.Way == CReplaceFile::Direct || File.Way == CReplaceFile::Standard) && !(Ok = File.FinishDirect()))
            Bad = Index;
    }
    for (int Index = 0; Index < Count; Index++) Files[Index]->Abandon();
    if (Failed) *Failed = Ok ? -1 : Bad;
    return Ok;
}
