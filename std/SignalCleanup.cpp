#include "std/SignalCleanup.h"

#include "std/Text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

const int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
enum { CleanedSignalCount = sizeof CleanedSignals / sizeof CleanedSignals[0] };

struct CListedName {
    std::atomic<bool> Armed{false}; // read and cleared by the handler
    bool Taken = false;             // owned by a caller; changed under ListLock
    int Folder = -1;
    char Name[MaxCleanupName] = "";
};
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "the signal handler needs a lock-free flag");

// Slots come in blocks, each linked to the next once full; a block is never
// freed, so the handler may walk them while a thread links another.
enum { BlockSize = 64 };
struct CBlock {
    CListedName Names[BlockSize];
    std::atomic<CBlock *> Next{nullptr};
};
static_assert(ATOMIC_POINTER_LOCK_FREE == 2, "the signal handler needs a lock-free link");

CBlock FirstBlock;
// Runs parallel to CleanedSignals, as Installed does: one index means the same signal in all three
// arrays.
struct sigaction PreviousActions[CleanedSignalCount];
bool Installed[CleanedSignalCount];
int ListedCount = 0;
std::mutex ListLock;

} // namespace

CBlockedSignals::CBlockedSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (const int Signal : CleanedSignals) sigaddset(&Set, Signal);
    pthread_sigmask(SIG_BLOCK, &Set, &Previous);
}

CBlockedSignals::~CBlockedSignals() { pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }

static void RemoveListedAndRaise(int Signal) {
    const int SavedError = errno;
    for (CBlock *Block = &FirstBlock; Block; Block = Block->Next.load())
        for (CListedName &Entry : Block->Names)
            if (Entry.Armed.exchange(false)) unlinkat(Entry.Folder, Entry.Name, 0);
    // The signal then takes its course as if we had never handled it: with the
    // default action it ends the process with the status its sender expects.
    // It stays blocked until this handler returns.
    for (int Index = 0; Index < CleanedSignalCount; Index++)
        if (CleanedSignals[Index] == Signal) sigaction(Signal, &PreviousActions[Index], nullptr);
    raise(Signal);
    errno = SavedError;
}

static void InstallHandlers() {
    struct sigaction Action;
    memset(&Action, 0, sizeof Action);
    Action.sa_handler = RemoveListedAndRaise;
    sigemptyset(&Action.sa_mask);
    // Blocks all four signals during the handler, so a second one cannot interrupt the removal on
    // this thread.
    for (const int Signal : CleanedSignals) sigaddset(&Action.sa_mask, Signal);
    Action.sa_flags = SA_RESTART;
    for (int Index = 0; Index < CleanedSignalCount; Index++) {
        Installed[Index] = false;
        // Only asks for the current action. It must be stored before our handler goes in, since
        // that handler reads it as soon as a signal arrives.
        if (sigaction(CleanedSignals[Index], nullptr, &PreviousActions[Index]) != 0) continue;
        // An ignored signal (nohup's SIGHUP) ends nothing, so it stays ignored.
        const struct sigaction &Previous = PreviousActions[Index];
        if (!(Previous.sa_flags & SA_SIGINFO) && Previous.sa_handler == SIG_IGN) continue;
        Installed[Index] = sigaction(CleanedSignals[Index], &Action, nullptr) == 0;
    }
}

static void RestoreHandlers() {
    for (int Index = 0; Index < CleanedSignalCount; Index++)
        if (Installed[Index]) sigaction(CleanedSignals[Index], &PreviousActions[Index], nullptr);
}

// The block that holds Slot, or null.
static CBlock *BlockOf(int Slot) {
    CBlock *Block = &FirstBlock;
    for (int Passed = Slot / BlockSize; Block && Passed > 0; Passed--) Block = Block->Next.load();
    return Block;
}

int ListForCleanup(int Folder, const char *Name) {
    std::lock_guard<std::mutex> Guard(ListLock);
    int First = 0;
    for (CBlock *Block = &FirstBlock;; Block = Block->Next.load(), First += BlockSize) {
        for (int Index = 0; Index < BlockSize; Index++) {
            CListedName &Entry = Block->Names[Index];
            if (Entry.Taken) continue;
            Entry.Taken = true;
            Entry.Folder = Folder;
            CopyText(Name, Entry.Name, MaxCleanupName - 1);
            Entry.Armed.store(true);
            if (ListedCount++ == 0) InstallHandlers();
            return First + Index;
        }
        if (!Block->Next.load()) {
            CBlock *Added = new (std::nothrow) CBlock;
            if (!Added) return -1;
            Block->Next.store(Added);
        }
    }
}

void CrossOffCleanup(int Slot) {
    if (Slot < 0) return;
    std::lock_guard<std::mutex> Guard(ListLock);
    CBlock *Block = BlockOf(Slot);
    if (!Block) return;
    CListedName &Entry = Block->Names[Slot % BlockSize];
    Entry.Armed.store(false);
    Entry.Taken = false;
    if (--ListedCount == 0) RestoreHandlers();
}
