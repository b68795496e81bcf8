#include "std/RegularFile.h"

#include "std/Failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool FailNotRegular(const char *Name, mode_t Mode) {
    // A directory opens for reading like a file; the system's own word for it
    // tells the user more than "not a regular file".
    if (S_ISDIR(Mode)) return FailWithError(Name, EISDIR, "could not open it");
    return Fail(Name, "could not open it: not a regular file");
}

// The descriptor's own kind decides, whatever the name named when it was looked
// at. O_NONBLOCK may stay: reads of a regular file never wait for a writer.
static bool UseOpened(const char *Name, int Descriptor, struct stat &Status) {
    if (fstat(Descriptor, &Status) != 0) return FailWithError(Name, errno, "could not open it");
    if (!S_ISREG(Status.st_mode)) return FailNotRegular(Name, Status.st_mode);
    return true;
}

int OpenRegularFile(const char *Name, struct stat *Opened) {
    if (!Name || !*Name) {
        FailWithError(Name, ENOENT, "could not open it");
        return -1;
    }
    // Looking first keeps devices from being opened at all; the check on the
    // open descriptor below is the one that counts, since the name may change.
    struct stat Status;
    if (stat(Name, &Status) != 0) {
        FailWithError(Name, errno, "could not open it");
        return -1;
    }
    if (!S_ISREG(Status.st_mode)) {
        FailNotRegular(Name, Status.st_mode);
        return -1;
    }
    // Without O_NONBLOCK a FIFO put in its place would block the open until a
    // writer came.
    const int Descriptor = open(Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Descriptor < 0) {
        FailWithError(Name, errno, "could not open it");
        return -1;
    }
    if (UseOpened(Name, Descriptor, Opened ? *Opened : Status)) return Descriptor;
    close(Descriptor);
    return -1;
}

FILE *OpenRegularFileStream(const char *Name) {
    const int Descriptor = OpenRegularFile(Name);
    if (Descriptor < 0) return nullptr;
    FILE *File = fdopen(Descriptor, "rb");
    if (!File) {
        FailWithError(Name, errno, "could not open it");
        close(Descriptor);
    }
    return File;
}
