#pragma once
#include <climits>
#include <sys/stat.h>
#include <sys/types.h>

// The entry a path names for writing: the folder that holds it and its name
// there. Links are followed one hop at a time as the system follows them with
// its link protection on, whatever the system's own setting says:
// - In a folder that is sticky and that anyone may write (/tmp), a link is
//   followed only when it belongs to the user or to the folder's owner: anyone
//   else may have put it there to send the write somewhere of their choosing.
// - Such a folder's link that leads to nothing is not followed at all, since the
//   file it would make lies where the link's owner chose.
// - A link of the system's own (in /proc: /proc/self/fd/N, reached from
//   /dev/stdout) leads to what it stands for, which may have no name: a pipe,
//   say.
// A link's text is read from the link whose owner was checked, and each folder
// is held open from the step that found it, so that no step can be redirected
// by renaming what came before. A chain of more than 40 links fails as the
// system's does ("Too many levels of symbolic links").
struct CPathEntry {
    // The folder that holds the entry, open with O_PATH; -1 when closed.
    int Folder = -1;
    struct stat FolderStatus;
    // The entry's name in Folder: "." when the path names a folder as such.
    char Name[NAME_MAX + 1];
    // Whether Folder holds an entry of that name, and what it is, not followed.
    bool Exists = false;
    struct stat Status;
    // What a system link stands for when it is no folder and has no name to
    // write through (a pipe, a socket), open with O_PATH; else -1. Status
    // describes it, and Folder and Name are not set.
    int Object = -1;

    CPathEntry();
    ~CPathEntry();
    CPathEntry(const CPathEntry &) = delete;
    CPathEntry &operator=(const CPathEntry &) = delete;
};

// Finds the entry Path names, replacing what Entry held. False for a null or
// empty Path, a link the rules above refuse, a loop, a folder on the way that is
// missing or no folder; the failure is recorded with std/Failure, Path as the
// subject, and its reason starts "could not follow its links" for the links.
bool FindPathEntry(const char *Path, CPathEntry &Entry);

// Whether a folder is sticky and anyone may write it, where the system's
// protection keeps users from sending each other's writes astray.
bool IsSharedFolder(const struct stat &Folder);

// Which output a path names, for telling two output names apart before either
// is written: the folder its entry lies in (device and inode) and the entry's
// name there, found as FindPathEntry finds them, links followed; for names that
// exist and names that do not yet. "$PWD/t.png" and "t.png", "./s.png" and
// "s.png", "art/s.png" through a link "art" to "assets" and "assets/s.png", a
// link and the file it leads to: each pair is one output. A system link to
// something without a name (a pipe) is that object, with an empty Name.
struct COutputIdentity {
    dev_t FolderDevice = 0;
    ino_t FolderInode = 0;
    char Name[NAME_MAX + 1] = "";
    // The file the name holds, where it exists.
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    nlink_t Links = 0;
};

// Whether two identities are one output: the same folder and the same name; or,
// in one folder, one existing file with a single link that both names reach, as
// two spellings of a name do where the folder ignores case. Two names of a file
// with more links are two outputs: a save replaces one name and leaves the other.
bool operator==(const COutputIdentity &First, const COutputIdentity &Second);
bool operator!=(const COutputIdentity &First, const COutputIdentity &Second);

// Finds Path's identity, replacing what Identity held. False where
// FindPathEntry fails (a missing folder, a link it refuses), with its failure
// recorded; Identity is then empty.
bool GetOutputIdentity(const char *Path, COutputIdentity &Identity);
