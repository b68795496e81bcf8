/*
 * Keeps a fixed table of files that a signal handler deletes. Listing and crossing off change the
 * table under ListLock, and ListedCount decides when handlers come and go: the step from 0 to 1
 * installs them, the step from 1 to 0 restores the earlier ones. The handler takes no lock and
 * relies on each entry's Armed flag alone.
 */
#include "std/SignalCleanup.h"

#include "std/Text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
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

CListedName ListedNames[MaxCleanupNames];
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

// The exchange reads and clears Armed in one step, so two threads in the handler at once cannot
// both remove the same entry.
static void RemoveListedAndRaise(int Signal) {
    const int SavedError = errno;
    for (CListedName &Entry : ListedNames)
        if (Entry.Armed.exchange(false)) unlinkat(Entry.Folder, Entry.Name, 0);
    // The signal then takes its course as if we had never handled it: with the
    // default action it ends the process with the status its sender expects.
    // It stays blocked until this handler returns.
    for (int Index = 0; Index < CleanedSignalCount; Index++)
        if (CleanedSignals[Index] == Signal) sigaction(Signal, &PreviousActions[Index], nullptr);
    // Stays pending while the signal is blocked, and so reaches the action just restored above.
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

int ListForCleanup(int Folder, const char *Name) {
    std::lock_guard<std::mutex> Guard(ListLock);
    for (int Index = 0; Index < MaxCleanupNames; Index++) {
        CListedName &Entry = ListedNames[Index];
        if (Entry.Taken) continue;
        Entry.Taken = true;
        Entry.Folder = Folder;
        CopyText(Name, Entry.Name, MaxCleanupName - 1);
        // Armed comes last: the handler may run at any moment and must find Folder and Name
        // complete.
        Entry.Armed.store(true);
        if (ListedCount++ == 0) InstallHandlers();
        return Index;
    }
    return -1;
}

void CrossOffCleanup(int Slot) {
    if (Slot < 0) return;
    std::lock_guard<std::mutex> Guard(ListLock);
    // Disarmed before the slot is free again, so the handler never reads an entry that the next
    // caller is filling.
    ListedNames[Slot].Armed.store(false);
    ListedNames[Slot].Taken = false;
    if (--ListedCount == 0) RestoreHandlers();
}
