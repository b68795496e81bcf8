#pragma once
// Why the last operation that failed on this thread failed. Code below the
// command line prints nothing: a failing operation records what failed (a file
// name, or the spec) and a reason worded for a person, and returns false; the
// caller that reports the failure reads both. Like errno, the record is only
// meaningful right after a failure, and each thread has its own.

enum { MaxFailureText = 8192 }; // longer subjects and reasons are cut

// Records Subject and the reason, formatted as printf formats, and returns false,
// so that a failing operation can end with "return Fail(...)".
bool Fail(const char *Subject, const char *Format, ...) __attribute__((format(printf, 2, 3)));
// The same, with the system's reason for Error (an errno value) appended after ": ".
bool FailWithError(const char *Subject, int Error, const char *Format, ...) __attribute__((format(printf, 3, 4)));

// What the last failure recorded; empty texts when nothing was recorded.
const char *FailureSubject();
const char *FailureReason();
// The system's error number behind the last failure (FailWithError), 0 for none:
// for a caller that treats a passing shortage, such as of file descriptors,
// apart from a fault of the file.
int FailureError();
// Forgets the last failure, so that a caller can tell whether a call recorded one.
void ClearFailure();
