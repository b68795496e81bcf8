#include "support/TempDir.h"

#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

CTempDir::CTempDir() {
    const char *Base = getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/frameloom-test-XXXXXX";
    if (mkdtemp(&Template[0])) Root = Template;
}

// Folders a test made read-only or unreadable are opened up first, top down, so
// that what lies in them can go.
static int UnlockFolder(const char *Path, const struct stat *, int Type, struct FTW *) {
    if (Type == FTW_D || Type == FTW_DNR) chmod(Path, 0700);
    return 0;
}

static int RemoveEntry(const char *Path, const struct stat *, int, struct FTW *) {
    remove(Path);
    return 0; // one entry that will not go must not keep the others
}

CTempDir::~CTempDir() {
    if (Root.empty()) return;
    nftw(Root.c_str(), UnlockFolder, 16, FTW_PHYS);
    nftw(Root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool RunningAsRoot() { return geteuid() == 0; }
