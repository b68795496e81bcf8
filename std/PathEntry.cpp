#include "std/PathEntry.h"

#include "std/Failure.h"
#include "std/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

enum { MaxLinkHops = 40 }; // the system's own limit when it follows links

CPathEntry::CPathEntry() {
    memset(&FolderStatus, 0, sizeof FolderStatus);
    memset(&Status, 0, sizeof Status);
    Name[0] = 0;
}

CPathEntry::~CPathEntry() {
    if (Folder >= 0) close(Folder);
    if (Object >= 0) close(Object);
}

bool IsSharedFolder(const struct stat &Folder) {
    return (Folder.st_mode & S_ISVTX) && (Folder.st_mode & S_IWOTH);
}

namespace {

// The walk's state: the folder reached so far and the part of the path still
// to walk, with the text of every link met put in front of it.
struct CWalk {
    const char *Subject;
    int Folder = -1;
    char Rest[PATH_MAX];
    int Hops = 0;
    // The entry at the end of the path is reached through a link of a shared
    // folder.
    bool EndThroughShared = false;
    // The file a system link stands for, whose name the walk follows: the end
    // must be that file.
    bool EndKnown = false;
    dev_t EndDevice = 0;
    ino_t EndInode = 0;

    ~CWalk() {
        if (Folder >= 0) close(Folder);
    }

    void MoveTo(int Next) {
        close(Folder);
        Folder = Next;
    }
};

bool OnProc(int Folder) {
    struct statfs System;
    return fstatfs(Folder, &System) == 0 && System.f_type == PROC_SUPER_MAGIC;
}

// Puts Text in front of what is left after the component that ends at After.
bool PutInFront(CWalk &Walk, const char *Text, size_t Length, const char *After) {
    const size_t Left = strlen(After);
    if (Length + Left >= sizeof Walk.Rest) {
        errno = ENAMETOOLONG;
        return false;
    }
    memmove(Walk.Rest + Length, After, Left + 1);
    memcpy(Walk.Rest, Text, Length);
    if (Text[0] == '/') {
        const int Root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (Root < 0) return false;
        Walk.MoveTo(Root);
    }
    return true;
}

// Follows the link Name in the walk's folder, whose status is Link: its text
// goes in front of After. The protection of shared folders applies.
bool FollowLink(CWalk &Walk, const char *Name, bool Last, const char *After) {
    if (++Walk.Hops > MaxLinkHops) return FailWithError(Walk.Subject, ELOOP, "could not follow its links");
    struct stat Folder;
    if (fstat(Walk.Folder, &Folder) != 0) return FailWithError(Walk.Subject, errno, "could not follow its links");
    // The owner checked is that of the link whose text is read.
    const int Link = openat(Walk.Folder, Name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Link < 0) return FailWithError(Walk.Subject, errno, "could not follow its links");
    struct stat Status;
    char Text[PATH_MAX];
    ssize_t Length = -1;
    if (fstat(Link, &Status) == 0 && S_ISLNK(Status.st_mode)) Length = readlinkat(Link, "", Text, sizeof Text);
    const int Error = Length < 0 ? (errno ? errno : EAGAIN) : 0;
    close(Link);
    if (Length < 0) return FailWithError(Walk.Subject, Error, "could not follow its links");
    if (size_t(Length) >= sizeof Text) return FailWithError(Walk.Subject, ENAMETOOLONG, "could not follow its links");
    if (IsSharedFolder(Folder)) {
        if (Status.st_uid != geteuid() && Status.st_uid != Folder.st_uid)
            return Fail(Walk.Subject, "could not follow its links: a link in a folder that anyone may write belongs "
                                      "to another user");
        if (Last) Walk.EndThroughShared = true;
    }
    if (!PutInFront(Walk, Text, size_t(Length), After))
        return FailWithError(Walk.Subject, errno, "could not follow its links");
    return true;
}

// The step into the folder Name; a link swapped in since the look is taken
// up again by the caller (false with errno ENOTDIR or ELOOP).
bool EnterFolder(CWalk &Walk, const char *Name) {
    const int Next = openat(Walk.Folder, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Next < 0) return false;
    Walk.MoveTo(Next);
    return true;
}

// What became of a link of /proc followed by the system.
enum ESystemLink { SystemLinkFailed, SystemLinkEntered, SystemLinkEnded, SystemLinkAsText };

// A folder is entered; a file with a name is left to be followed by its text,
// so that it is replaced under that name; anything else (a pipe) ends the walk
// as the entry's Object. Failed with errno set.
ESystemLink FollowSystemLink(CWalk &Walk, const char *Name, bool Last, CPathEntry &Entry) {
    const int Target = openat(Walk.Folder, Name, O_PATH | O_CLOEXEC);
    struct stat Status;
    if (Target < 0) return SystemLinkFailed;
    if (fstat(Target, &Status) != 0) {
        close(Target);
        return SystemLinkFailed;
    }
    if (S_ISDIR(Status.st_mode) && !Last) {
        Walk.MoveTo(Target);
        return SystemLinkEntered;
    }
    if (Last && !S_ISREG(Status.st_mode)) {
        Entry.Object = Target;
        Entry.Exists = true;
        Entry.Status = Status;
        return SystemLinkEnded;
    }
    close(Target);
    if (!Last) {
        errno = ENOTDIR;
        return SystemLinkFailed;
    }
    Walk.EndKnown = true;
    Walk.EndDevice = Status.st_dev;
    Walk.EndInode = Status.st_ino;
    return SystemLinkAsText;
}

} // namespace

bool FindPathEntry(const char *Path, CPathEntry &Entry) {
    if (Entry.Folder >= 0) close(Entry.Folder);
    if (Entry.Object >= 0) close(Entry.Object);
    Entry.Folder = Entry.Object = -1;
    Entry.Exists = false;
    if (!Path || !*Path) return FailWithError(Path, ENOENT, "could not open it");
    CWalk Walk;
    Walk.Subject = Path;
    if (strlen(Path) >= sizeof Walk.Rest) return FailWithError(Path, ENAMETOOLONG, "could not open it");
    CopyText(Path, Walk.Rest, -1);
    Walk.Folder = open(Path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Walk.Folder < 0) return FailWithError(Path, errno, "could not open its folder");
    for (;;) {
        // The next component, and whether it is the last.
        const char *Start = Walk.Rest;
        while (*Start == '/') Start++;
        const char *End = strchrnul(Start, '/');
        const char *After = End;
        while (*After == '/') After++;
        const bool Last = !*After, TrailingSlash = Last && End != After;
        char Name[NAME_MAX + 1];
        if (End - Start > NAME_MAX) return FailWithError(Path, ENAMETOOLONG, "could not open it");
        if (End == Start) CopyText(".", Name, 1); // the path is "/" or ends in one
        else CopyText(Start, Name, int(End - Start));
        struct stat Status;
        const bool Exists = fstatat(Walk.Folder, Name, &Status, AT_SYMLINK_NOFOLLOW) == 0;
        if (!Exists && (errno != ENOENT || !Last)) return FailWithError(Path, errno, "could not open its folder");
        if (Exists && S_ISLNK(Status.st_mode)) {
            const ESystemLink System = OnProc(Walk.Folder) ? FollowSystemLink(Walk, Name, Last, Entry) : SystemLinkAsText;
            if (System == SystemLinkFailed) return FailWithError(Path, errno, "could not follow its links");
            if (System == SystemLinkEnded) return true;
            if (System == SystemLinkEntered) memmove(Walk.Rest, After, strlen(After) + 1);
            else if (!FollowLink(Walk, Name, Last, End)) return false;
            continue;
        }
        if (!Last || (TrailingSlash && Exists && S_ISDIR(Status.st_mode))) {
            if (!Exists || !S_ISDIR(Status.st_mode)) return FailWithError(Path, ENOTDIR, "could not open its folder");
            if (!EnterFolder(Walk, Name)) {
                if (errno != ENOTDIR && errno != ELOOP) return FailWithError(Path, errno, "could not open its folder");
                if (++Walk.Hops > MaxLinkHops) return FailWithError(Path, ELOOP, "could not follow its links");
                continue; // it became a link: look again
            }
            if (Last) CopyText(".", Walk.Rest, 1); // the path names this folder
            else memmove(Walk.Rest, After, strlen(After) + 1);
            continue;
        }
        if (TrailingSlash) return FailWithError(Path, Exists ? ENOTDIR : EISDIR, "could not open it");
        if (!Exists && Walk.EndThroughShared)
            return Fail(Path, "could not follow its links: a link in a folder that anyone may write leads to a "
                              "file that does not exist");
        // The name a system link gives may no longer be the file's: it was
        // deleted (" (deleted)" follows the name) or replaced since.
        if (Walk.EndKnown && (!Exists || Status.st_dev != Walk.EndDevice || Status.st_ino != Walk.EndInode))
            return Fail(Path, "could not write it: the file it names changed while it was being opened");
        if (fstat(Walk.Folder, &Entry.FolderStatus) != 0) return FailWithError(Path, errno, "could not open its folder");
        Entry.Folder = Walk.Folder;
        Walk.Folder = -1;
        CopyText(Name, Entry.Name, NAME_MAX);
        Entry.Exists = Exists;
        if (Exists) Entry.Status = Status;
        return true;
    }
}

bool operator==(const COutputIdentity &First, const COutputIdentity &Second) {
    if (First.FolderDevice != Second.FolderDevice || First.FolderInode != Second.FolderInode) return false;
    if (strcmp(First.Name, Second.Name) == 0) return true;
    return First.Exists && Second.Exists && First.Device == Second.Device && First.Inode == Second.Inode &&
           First.Links == 1 && Second.Links == 1;
}

bool operator!=(const COutputIdentity &First, const COutputIdentity &Second) { return !(First == Second); }

bool GetOutputIdentity(const char *Path, COutputIdentity &Identity) {
    Identity = COutputIdentity();
    CPathEntry Entry;
    if (!FindPathEntry(Path, Entry)) return false;
    Identity.Exists = Entry.Exists;
    if (Entry.Exists) {
        Identity.Device = Entry.Status.st_dev;
        Identity.Inode = Entry.Status.st_ino;
        Identity.Links = Entry.Status.st_nlink;
    }
    if (Entry.Object >= 0) {
        Identity.FolderDevice = Entry.Status.st_dev;
        Identity.FolderInode = Entry.Status.st_ino;
        return true;
    }
    Identity.FolderDevice = Entry.FolderStatus.st_dev;
    Identity.FolderInode = Entry.FolderStatus.st_ino;
    CopyText(Entry.Name, Identity.Name, NAME_MAX);
    return true;
}
