/*
 * Keeps one failure record per thread in fixed buffers. Both failing functions hand their
 * arguments to Record, which overwrites the whole record, and the text accessors return pointers
 * into it, so a later failure or clear on the same thread changes the text a caller still holds.
 */
#include "std/Failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct CFailure {
    char Subject[MaxFailureText + 1];
    char Reason[MaxFailureText + 1];
    int Error;
};

thread_local CFailure LastFailure = {"", "", 0};

} // namespace

static void Record(const char *Subject, int Error, const char *Format, va_list Arguments) {
    snprintf(LastFailure.Subject, sizeof LastFailure.Subject, "%s", Subject ? Subject : "");
    vsnprintf(LastFailure.Reason, sizeof LastFailure.Reason, Format, Arguments);
    LastFailure.Error = Error;
    if (Error) {
        char System[256];
        // The GNU form returns the text, which need not lie in System.
        const char *Text = strerror_r(Error, System, sizeof System);
        // A reason already cut to MaxFailureText characters leaves one byte of room, so snprintf
        // then writes only the terminator. An empty reason becomes the system's text alone,
        // without the ": ".
        const size_t Length = strlen(LastFailure.Reason);
        snprintf(LastFailure.Reason + Length, sizeof LastFailure.Reason - Length, "%s%s", Length ? ": " : "", Text);
    }
}

bool Fail(const char *Subject, const char *Format, ...) {
    va_list Arguments;
    va_start(Arguments, Format);
    Record(Subject, 0, Format, Arguments);
    va_end(Arguments);
    return false;
}

bool FailWithError(const char *Subject, int Error, const char *Format, ...) {
    va_list Arguments;
    va_start(Arguments, Format);
    Record(Subject, Error, Format, Arguments);
    va_end(Arguments);
    return false;
}

const char *FailureSubject() { return LastFailure.Subject; }
const char *FailureReason() { return LastFailure.Reason; }
int FailureError() { return LastFailure.Error; }

void ClearFailure() {
    LastFailure.Subject[0] = 0;
    LastFailure.Reason[0] = 0;
    LastFailure.Error = 0;
}
