#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// The folders a process saves files into, for std/ReplaceFile: what a save
// shares with the other saves into one folder, and what it leaves there for the
// next run when it is killed.
//
// Hidden names. Everything frameloom puts in an output folder besides the
// outputs is named ".frameloom-<16 hex digits>.<kind>": "tmp" for a temporary
// holding a new file, "old" for a second name of an old file while files are
// replaced together, "run" for the anchor below; and ".frameloom.lock" for the
// lock. A short name of its own keeps within the file system's limit on the
// length of a name however long the output's name is.
//
// The anchor. Before a process gives a temporary a name in a folder it creates
// one anchor there, a file of its own that it keeps open with a lock (an open
// file description lock, F_OFD_SETLK) until its last file there is committed
// or abandoned; then the anchor goes. The kernel drops the lock when the
// process ends however it ends, so an anchor without its lock is one a killed
// run left, and a temporary of the user's is only taken for a killed run's
// while no anchor of the user's but the saver's own is locked.
//
// The lock. Runs that put files in place in a folder take turns by a write lock
// on ".frameloom.lock" in it, a file that the first to need it creates (mode
// 0600, plus read and write for group and others where they may write the
// folder, and the folder's group) and that the holder removes as it lets go: a
// waiter that then has the lock of a removed file looks again (a signal that
// ends the holder removes it too, as std/SignalCleanup removes temporaries). A
// write lock needs the file open for writing, so only users who may write the
// folder (or whom its maker's bits let) can hold it: a user who may only read
// the folder cannot stall a save. The holder also keeps a process's lock (F_SETLK) on the
// file's second byte, from which a waiter learns its process for the reason.
// Creating an anchor takes the lock too, so that no removal of leftovers runs
// between the look for anchors and a temporary that appears after it.
//
// Leftovers. A run that holds the lock removes from the folder what a killed run
// left there: its own (by owner) regular files with a hidden name, an anchor
// that no one holds locked, any second name (only a holder of the lock makes
// them, and removes them before it lets go), and temporaries while no other
// anchor is held and no other save of this process is open in the folder.
// Another user's file, a link and any other name are never touched. Without
// locks (file systems that have none) nothing is removed: no one could tell a
// killed run's files from a live one's.

enum { MaxHiddenName = 64 };

// ".frameloom-<Number in 16 hex digits>.<Kind>".
void MakeHiddenName(char (&Name)[MaxHiddenName], uint64_t Number, const char *Kind);
// A number for a hidden name from the system's randomness, or from the clock
// and a counter where there is none: names are created exclusively, so a
// guessable one costs a retry at most.
uint64_t RandomNameNumber();
// The CLOCK_MONOTONIC time, in milliseconds, Milliseconds from now: a deadline
// for COutputFolder::Announce and CFolderLock::Take.
int64_t DeadlineAfter(int Milliseconds);

// One folder that files of this process are saved into, shared by all of them.
class COutputFolder {
public:
    // The folder's object, found by device and inode and the way its file system
    // is mounted (a read-only bind mount of a folder is another place to write),
    // with one more use. PathDescriptor (O_PATH, as std/PathEntry leaves it) is
    // taken over: kept, reopened for reading, or closed where the folder has its
    // object already. The folder is held open for reading where it may be read,
    // else with O_PATH. Null, with the failure recorded for Subject ("could not
    // open its folder: ..."), when it cannot be had.
    static COutputFolder *Attach(int PathDescriptor, const char *Subject);
    // Drops one use; with the last one the anchor goes and the folder is closed.
    void Detach();

    // The folder's descriptor, valid until the last Detach.
    int GetDescriptor() const { return Descriptor; }
    // Whether the descriptor is open for reading: only then can the folder be
    // saved to disk or searched for leftovers.
    bool IsReadable() const { return Readable; }
    const struct stat &GetStatus() const { return Status; }
    // How many uses the object has.
    int CountUses() const;

    // Makes sure the anchor exists before the caller names a temporary here,
    // taking the folder's lock as CFolderLock does to create it. False, recorded
    // for Subject with Doing in front of the reason, when the lock cannot be had
    // by Deadline (CLOCK_MONOTONIC, milliseconds) or the anchor cannot be made.
    bool Announce(int64_t Deadline, const char *Subject, const char *Doing);

private:
    friend class CFolderLock;
    COutputFolder() = default;
    bool MakeAnchor(const char *Subject, const char *Doing);
    void DropAnchor();

    int Descriptor = -1;
    bool Readable = false;
    struct stat Status = {};
    long MountFlags = 0;
    int Uses = 0; // changed under the registry's lock
    COutputFolder *Next = nullptr;
    std::mutex Announcing; // held while the anchor is made, for as long as the lock takes
    bool Announced = false;
    int Anchor = -1; // the anchor, locked, or -1
    char AnchorName[MaxHiddenName] = "";
    int AnchorSlot = -1; // its place in std/SignalCleanup's list
    // Which file the anchor is, for the look for leftovers, which another
    // thread may make while the anchor is made.
    mutable std::mutex AnchorIdentity;
    dev_t AnchorDevice = 0;
    ino_t AnchorInode = 0;
};

// The lock of one folder, held from Take to Release (or the end of the object).
// Each holder has a descriptor of its own, so that threads of one process take
// turns as processes do.
class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock &) = delete;
    CFolderLock &operator=(const CFolderLock &) = delete;

    // Waits for the lock of Place until Deadline (CLOCK_MONOTONIC, milliseconds)
    // with pauses of up to 50 ms. True too on a file system without locks, where
    // the turn is not exclusive. False, recorded for Subject with Doing in front
    // of a reason that says who holds it where the holder can be told ("another
    // run saving in its folder, process 4242 of user ada, kept the folder locked
    // for 10 seconds"), when it is not had by then, or when the lock's name holds
    // something else than a file (a link, a folder), or cannot be created.
    bool Take(COutputFolder &Place, int64_t Deadline, const char *Subject, const char *Doing);
    // Removes the lock's file and lets go; nothing when not held.
    void Release();
    // Whether the lock excludes other runs (it is held, with locks that work).
    bool IsExclusive() const { return Descriptor >= 0 && Exclusive; }

    // With the lock exclusive and the folder readable, removes the leftovers of
    // killed runs as described above. Own lists the device and inode of the
    // temporaries of the caller's saves, sorted, which stay, and Uses is how many
    // uses of the folder those saves hold: where the folder has more, other saves
    // of this process are open there and no temporary goes. Removes nothing
    // where it cannot look.
    void RemoveLeftovers(const std::vector<std::pair<dev_t, ino_t>> &Own, int Uses) const;

private:
    enum EAttempt { Held, Busy, Again, Refused };
    EAttempt TryOnce(const char *Subject, const char *Doing);
    void GiveOwner(int File) const;
    void ReadHolder(int File);
    bool FailBusy(const char *Subject, const char *Doing, int64_t Waited) const;

    COutputFolder *Place = nullptr;
    int Descriptor = -1;
    bool Exclusive = false;
    int Slot = -1; // the lock's name in std/SignalCleanup's list while held
    // Who held it at the last look, for the reason: its process, and the
    // process's user, or the file's owner where it cannot be opened.
    int HolderProcess = 0;
    long HolderUser = -1;
    bool HolderUnopenable = false;
};
