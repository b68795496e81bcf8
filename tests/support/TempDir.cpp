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

static int RemoveEntry(const char *Path, const struct stat *, int, struct FTW *) {
    chmod(Path, 0700); // entries a test made unreadable must still go
    return remove(Path);
}

CTempDir::~CTempDir() {
    if (!Root.empty()) nftw(Root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool RunningAsRoot() { return geteuid() == 0; }
