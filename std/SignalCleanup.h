#pragma once
#include <signal.h>

// Removes files a process leaves half made when a signal ends it: SIGINT,
// SIGTERM, SIGHUP and SIGPIPE, with their default action. While at least one
// name is listed the process handles these signals itself: it removes every
// listed name and then lets the signal take its usual course, so the status its
// sender expects stays the same. A signal the process ignores (nohup's SIGHUP)
// stays ignored, and once the last name is crossed off the handlers the process
// had before are back.
//
// Names are relative to an open folder, so that the handler needs nothing but
// unlinkat, which is safe in a signal handler. Any thread may list and cross
// off names. The list has room for any number of names: it grows in blocks that
// are never given back, so that the handler walks it without a lock while a
// thread adds to it.

enum { MaxCleanupName = 64 };

// Lists Name (shorter than MaxCleanupName) in Folder for removal on a signal.
// Returns the slot to cross it off with, or -1 when memory for the list runs
// out.
int ListForCleanup(int Folder, const char *Name);
// Crosses off the name in Slot; -1 does nothing.
void CrossOffCleanup(int Slot);

// Keeps the cleaned signals waiting on the calling thread while it lives, so
// that no signal falls between making a file and listing it, or renaming it and
// crossing it off.
class CBlockedSignals {
public:
    CBlockedSignals();
    ~CBlockedSignals();
    CBlockedSignals(const CBlockedSignals &) = delete;
    CBlockedSignals &operator=(const CBlockedSignals &) = delete;

private:
    sigset_t Previous;
};
