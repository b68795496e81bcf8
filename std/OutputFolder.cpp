#include "std/OutputFolder.h"

#include "std/Failure.h"
#include "std/SignalCleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <unistd.h>

static_assert(int(MaxHiddenName) <= int(MaxCleanupName), "a hidden name fits the cleanup list");

namespace {

const char LockName[] = ".frameloom.lock";
const char HiddenPrefix[] = ".frameloom-";
enum {
    HiddenDigits = 16,
    MaxNameAttempts = 100, // names taken by others before giving up
    LongestPause = 50,     // milliseconds between two tries for a lock
    // The lock file's bytes: the turn is an open file description's lock on the
    // first, so that threads take turns too; the holder also keeps a process's
    // lock on the second, which tells a waiter its process.
    TurnByte = 0,
    HolderByte = 1,
};

std::mutex RegistryLock;
COutputFolder *FirstFolder = nullptr;

int64_t MonotonicMilliseconds() {
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return int64_t(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

bool SameFile(const struct stat &First, const struct stat &Second) {
    return First.st_dev == Second.st_dev && First.st_ino == Second.st_ino;
}

// Errors with which fcntl says the file system keeps no locks.
bool NoLocksThere(int Error) { return Error == EINVAL || Error == ENOLCK || Error == EOPNOTSUPP || Error == ENOSYS; }

// Locks the byte at Start, or the whole file for a Length of 0.
bool LockRange(int File, short Type, int Command, off_t Start, off_t Length) {
    struct flock Lock;
    memset(&Lock, 0, sizeof Lock);
    Lock.l_type = Type;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = Start;
    Lock.l_len = Length;
    return fcntl(File, Command, &Lock) == 0;
}

// Whether another open file holds a lock on File, which an anchor's maker keeps
// while it lives. Where the look fails, it is taken for held.
bool LockedByOthers(int File) {
    struct flock Lock;
    memset(&Lock, 0, sizeof Lock);
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    return fcntl(File, F_OFD_GETLK, &Lock) != 0 || Lock.l_type != F_UNLCK;
}

// The kind of a hidden name frameloom makes ("tmp", "old" or "run"), or null.
const char *HiddenKind(const char *Name) {
    const size_t Prefix = sizeof HiddenPrefix - 1;
    if (strncmp(Name, HiddenPrefix, Prefix) != 0) return nullptr;
    for (int Digit = 0; Digit < HiddenDigits; Digit++) {
        const char Char = Name[Prefix + size_t(Digit)];
        if (!((Char >= '0' && Char <= '9') || (Char >= 'a' && Char <= 'f'))) return nullptr;
    }
    const char *Rest = Name + Prefix + HiddenDigits;
    for (const char *Kind : {".tmp", ".old", ".run"})
        if (strcmp(Rest, Kind) == 0) return Kind + 1;
    return nullptr;
}

// Calls Visit(Name, Kind, Status) for each regular file of the user's in Folder
// with a hidden name. Reads the folder through its own descriptor, so that no
// descriptor more is needed.
template <typename FVisit> void VisitHiddenFiles(int Folder, FVisit Visit) {
    if (lseek(Folder, 0, SEEK_SET) != 0) return;
    alignas(dirent64) char Block[16384];
    const uid_t User = geteuid();
    for (;;) {
        const ssize_t Got = getdents64(Folder, Block, sizeof Block);
        if (Got <= 0) return;
        for (ssize_t At = 0; At < Got;) {
            const dirent64 *Entry = reinterpret_cast<const dirent64 *>(Block + At);
            At += Entry->d_reclen;
            const char *Kind = HiddenKind(Entry->d_name);
            struct stat Status;
            if (Kind && fstatat(Folder, Entry->d_name, &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(Status.st_mode) && Status.st_uid == User)
                Visit(Entry->d_name, Kind, Status);
        }
    }
}

void NameOfUser(long User, char (&Name)[64]) {
    struct passwd Entry, *Found = nullptr;
    char Buffer[1024];
    if (User >= 0 && getpwuid_r(uid_t(User), &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found)
        snprintf(Name, sizeof Name, "%s", Found->pw_name);
    else
        snprintf(Name, sizeof Name, "#%ld", User);
}

} // namespace

void MakeHiddenName(char (&Name)[MaxHiddenName], uint64_t Number, const char *Kind) {
    snprintf(Name, sizeof Name, "%s%016" PRIx64 ".%s", HiddenPrefix, Number, Kind);
}

uint64_t RandomNameNumber() {
    uint64_t Value = 0;
    if (getrandom(&Value, sizeof Value, GRND_NONBLOCK) == ssize_t(sizeof Value)) return Value;
    static std::atomic<uint64_t> Counter{0};
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (uint64_t(getpid()) << 40) ^ (uint64_t(Now.tv_sec) << 20) ^ uint64_t(Now.tv_nsec) ^ (Counter++ << 52);
}

int64_t DeadlineAfter(int Milliseconds) { return MonotonicMilliseconds() + Milliseconds; }

// ---------------------------------------------------------------------------
// The folders

COutputFolder *COutputFolder::Attach(int PathDescriptor, const char *Subject) {
    struct stat Status;
    struct statfs System;
    if (fstat(PathDescriptor, &Status) != 0 || fstatfs(PathDescriptor, &System) != 0) {
        const int Error = errno;
        close(PathDescriptor);
        FailWithError(Subject, Error, "could not open its folder");
        return nullptr;
    }
    std::lock_guard<std::mutex> Guard(RegistryLock);
    for (COutputFolder *Place = FirstFolder; Place; Place = Place->Next)
        if (SameFile(Place->Status, Status) && Place->MountFlags == System.f_flags) {
            close(PathDescriptor);
            Place->Uses++;
            return Place;
        }
    COutputFolder *Place = new (std::nothrow) COutputFolder;
    if (!Place) {
        close(PathDescriptor);
        Fail(Subject, "could not open its folder: not enough memory");
        return nullptr;
    }
    // A folder that may be written and entered but not read still takes files;
    // only saving it to disk and the look for leftovers need it open for reading.
    Place->Descriptor = openat(PathDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int Error = errno;
    if (Place->Descriptor >= 0) {
        close(PathDescriptor);
        Place->Readable = true;
    } else if (Error == EACCES) {
        Place->Descriptor = PathDescriptor;
    } else {
        close(PathDescriptor);
        delete Place;
        FailWithError(Subject, Error, "could not open its folder");
        return nullptr;
    }
    Place->Status = Status;
    Place->MountFlags = System.f_flags;
    Place->Uses = 1;
    Place->Next = FirstFolder;
    FirstFolder = Place;
    return Place;
}

void COutputFolder::Detach() {
    {
        std::lock_guard<std::mutex> Guard(RegistryLock);
        if (--Uses > 0) return;
        COutputFolder **Link = &FirstFolder;
        while (*Link != this) Link = &(*Link)->Next;
        *Link = Next;
    }
    DropAnchor();
    close(Descriptor);
    delete this;
}

int COutputFolder::CountUses() const {
    std::lock_guard<std::mutex> Guard(RegistryLock);
    return Uses;
}

bool COutputFolder::Announce(int64_t Deadline, const char *Subject, const char *Doing) {
    std::lock_guard<std::mutex> Guard(Announcing);
    if (Announced) return true;
    CFolderLock Lock;
    if (!Lock.Take(*this, Deadline, Subject, Doing)) return false;
    // Without locks no one can tell a live run's files from a killed one's, and
    // no one removes any: an anchor would say nothing.
    if (Lock.IsExclusive() && !MakeAnchor(Subject, Doing)) return false;
    Announced = true;
    return true;
}

bool COutputFolder::MakeAnchor(const char *Subject, const char *Doing) {
    for (int Attempt = 0; Attempt < MaxNameAttempts; Attempt++) {
        MakeHiddenName(AnchorName, RandomNameNumber(), "run");
        const CBlockedSignals Blocked;
        const int File = openat(Descriptor, AnchorName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (File < 0 && errno == EEXIST) continue;
        if (File < 0) break;
        struct stat Own;
        if (!LockRange(File, F_WRLCK, F_OFD_SETLK, 0, 0) || fstat(File, &Own) != 0) {
            const int Error = errno;
            unlinkat(Descriptor, AnchorName, 0); // just made by us, exclusively
            close(File);
            AnchorName[0] = 0;
            return NoLocksThere(Error) || FailWithError(Subject, Error, "%s", Doing);
        }
        AnchorSlot = ListForCleanup(Descriptor, AnchorName);
        if (AnchorSlot < 0) {
            unlinkat(Descriptor, AnchorName, 0);
            close(File);
            AnchorName[0] = 0;
            return Fail(Subject, "%s: not enough memory", Doing);
        }
        Anchor = File;
        std::lock_guard<std::mutex> Guard(AnchorIdentity);
        AnchorDevice = Own.st_dev;
        AnchorInode = Own.st_ino;
        return true;
    }
    const int Error = errno;
    AnchorName[0] = 0;
    return FailWithError(Subject, Error, "%s", Doing);
}

void COutputFolder::DropAnchor() {
    if (Anchor < 0) return;
    const CBlockedSignals Blocked;
    struct stat Named;
    if (fstatat(Descriptor, AnchorName, &Named, AT_SYMLINK_NOFOLLOW) == 0 && Named.st_dev == AnchorDevice &&
        Named.st_ino == AnchorInode)
        unlinkat(Descriptor, AnchorName, 0);
    CrossOffCleanup(AnchorSlot);
    AnchorSlot = -1;
    close(Anchor);
    Anchor = -1;
}

// ---------------------------------------------------------------------------
// The lock

bool CFolderLock::Take(COutputFolder &Folder, int64_t Deadline, const char *Subject, const char *Doing) {
    Release();
    Place = &Folder;
    const int64_t Start = MonotonicMilliseconds();
    for (int Pause = 1;;) {
        const EAttempt Attempt = TryOnce(Subject, Doing);
        if (Attempt == Held) return true;
        if (Attempt == Refused) return false;
        const int64_t Now = MonotonicMilliseconds();
        if (Now >= Deadline) return FailBusy(Subject, Doing, Now - Start);
        if (Attempt == Again) continue; // the file changed under us: look again at once
        const int64_t Nap = std::min<int64_t>(Pause, Deadline - Now);
        const timespec Time = {time_t(Nap / 1000), long(Nap % 1000) * 1000000};
        nanosleep(&Time, nullptr);
        Pause = std::min(Pause * 2, int(LongestPause));
    }
}

CFolderLock::EAttempt CFolderLock::TryOnce(const char *Subject, const char *Doing) {
    const int Folder = Place->GetDescriptor();
    // Without O_CREAT first: in a sticky folder the system refuses to open
    // another user's file with it, whatever its bits.
    const int Flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int File = openat(Folder, LockName, Flags);
    bool Created = false;
    if (File < 0 && errno == ENOENT) {
        File = openat(Folder, LockName, Flags | O_CREAT | O_EXCL, 0600);
        if (File < 0 && errno == EEXIST) return Again;
        if (File < 0) {
            FailWithError(Subject, errno, "%s", Doing);
            return Refused;
        }
        Created = true;
    }
    if (File < 0) {
        const int Error = errno;
        struct stat Found;
        if ((Error == EACCES || Error == EPERM) && fstatat(Folder, LockName, &Found, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(Found.st_mode)) {
            // Another user's lock: it goes as its run lets go.
            HolderUnopenable = true;
            HolderUser = long(Found.st_uid);
            return Busy;
        }
        if (Error == ENOENT) return Again;
        if (Error == ELOOP) Fail(Subject, "%s: the name of its folder's lock, %s, is a link", Doing, LockName);
        else FailWithError(Subject, Error, "%s: could not open the lock of its folder, %s", Doing, LockName);
        return Refused;
    }
    struct stat Own, Named;
    if (fstat(File, &Own) != 0 || !S_ISREG(Own.st_mode)) {
        close(File);
        Fail(Subject, "%s: the name of its folder's lock, %s, holds something else than a file", Doing, LockName);
        return Refused;
    }
    if (Created) GiveOwner(File);
    if (!LockRange(File, F_WRLCK, F_OFD_SETLK, TurnByte, 1)) {
        const int Error = errno;
        if (NoLocksThere(Error)) {
            Descriptor = File;
            Exclusive = false;
            return Held;
        }
        ReadHolder(File);
        close(File);
        return Error == EINTR ? Again : Busy;
    }
    // The run before may have removed the file as it let go, or someone may
    // have put another in its place: the lock of a file the name no longer
    // holds excludes no one.
    if (fstatat(Folder, LockName, &Named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(Named, Own)) {
        close(File);
        return Again;
    }
    Descriptor = File;
    Exclusive = true;
    // Only for a waiter's reason: a process's lock says whose process it is.
    LockRange(File, F_WRLCK, F_SETLK, HolderByte, 1);
    // Held, the file may go with a signal: a waiter looks again.
    Slot = ListForCleanup(Folder, LockName);
    return Held;
}

// Whoever may write the folder may open the lock for writing, and no one else:
// read and write for group and others where they may write the folder, the
// folder's group, and for root's lock the folder's owner, so that a lock left
// by a killed run of root's does not keep the owner out.
void CFolderLock::GiveOwner(int File) const {
    const struct stat &Folder = Place->GetStatus();
    const mode_t Mode =
        mode_t(0600 | ((Folder.st_mode & S_IWGRP) ? 0060 : 0) | ((Folder.st_mode & S_IWOTH) ? 0006 : 0));
    if (geteuid() == 0) (void)!fchown(File, Folder.st_uid, Folder.st_gid);
    else (void)!fchown(File, static_cast<uid_t>(-1), Folder.st_gid);
    (void)!fchmod(File, Mode);
}

void CFolderLock::ReadHolder(int File) {
    HolderUnopenable = false;
    HolderProcess = 0;
    HolderUser = -1;
    struct flock Lock;
    memset(&Lock, 0, sizeof Lock);
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    Lock.l_start = HolderByte;
    Lock.l_len = 1;
    // A process of another pid namespace shows as 0.
    if (fcntl(File, F_GETLK, &Lock) != 0 || Lock.l_type == F_UNLCK || Lock.l_pid <= 0) return;
    HolderProcess = int(Lock.l_pid);
    char Path[32];
    snprintf(Path, sizeof Path, "/proc/%d", HolderProcess);
    struct stat Process;
    if (stat(Path, &Process) == 0) HolderUser = long(Process.st_uid);
}

bool CFolderLock::FailBusy(const char *Subject, const char *Doing, int64_t Waited) const {
    const double Seconds = double(Waited) / 1000;
    char User[64];
    NameOfUser(HolderUser, User);
    if (HolderUnopenable)
        return Fail(Subject,
                    "%s: its folder stayed locked for %g seconds by a run of user %s, whose lock %s this user may "
                    "not open",
                    Doing, Seconds, User, LockName);
    if (HolderProcess > 0 && HolderUser >= 0)
        return Fail(Subject,
                    "%s: another run saving in its folder, process %d of user %s, kept the folder locked for %g "
                    "seconds",
                    Doing, HolderProcess, User, Seconds);
    if (HolderProcess > 0)
        return Fail(Subject, "%s: another run saving in its folder, process %d, kept the folder locked for %g seconds",
                    Doing, HolderProcess, Seconds);
    return Fail(Subject,
                "%s: a program of a user who may write its folder kept the folder's lock %s for %g seconds", Doing,
                LockName, Seconds);
}

void CFolderLock::Release() {
    if (Descriptor >= 0) {
        // Crossed off first: once the file is gone its name may be another's.
        CrossOffCleanup(Slot);
        Slot = -1;
        const int Folder = Place->GetDescriptor();
        struct stat Own, Named;
        if (fstat(Descriptor, &Own) == 0 && fstatat(Folder, LockName, &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(Own, Named))
            unlinkat(Folder, LockName, 0);
        close(Descriptor);
    }
    Descriptor = -1;
    Exclusive = false;
}

// ---------------------------------------------------------------------------
// Leftovers

void CFolderLock::RemoveLeftovers(const std::vector<std::pair<dev_t, ino_t>> &Own, int Uses) const {
    if (!IsExclusive() || !Place->IsReadable()) return;
    const int Folder = Place->GetDescriptor();
    // Another save of this process in the folder may have a temporary there.
    bool Live = Place->CountUses() > Uses;
    dev_t AnchorDevice;
    ino_t AnchorInode;
    {
        std::lock_guard<std::mutex> Guard(Place->AnchorIdentity);
        AnchorDevice = Place->AnchorDevice;
        AnchorInode = Place->AnchorInode;
    }
    VisitHiddenFiles(Folder, [&](const char *Name, const char *Kind, const struct stat &Found) {
        if (strcmp(Kind, "old") == 0) {
            unlinkat(Folder, Name, 0);
            return;
        }
        if (strcmp(Kind, "run") != 0 || (Found.st_dev == AnchorDevice && Found.st_ino == AnchorInode)) return;
        const int Anchor = openat(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (Anchor < 0) {
            Live = Live || errno != ENOENT;
            return;
        }
        if (LockedByOthers(Anchor)) Live = true;
        else unlinkat(Folder, Name, 0);
        close(Anchor);
    });
    if (Live) return;
    VisitHiddenFiles(Folder, [&](const char *Name, const char *Kind, const struct stat &Found) {
        if (strcmp(Kind, "tmp") == 0 &&
            !std::binary_search(Own.begin(), Own.end(), std::make_pair(Found.st_dev, Found.st_ino)))
            unlinkat(Folder, Name, 0);
    });
}
