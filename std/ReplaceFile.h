#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Writes a file that takes the place of what its name names only once it is
// complete, for outputs that build scripts and other users' folders hand us.
//
// Open looks at what Path names and picks one of three ways:
// - A regular file, or nothing yet: the bytes go into a new file in the same
//   folder, unnamed (O_TMPFILE) where the file system allows it, else named
//   ".frameloom-<16 hex digits>.tmp" and created exclusively, never followed if
//   someone puts a link there. Commit saves it to disk and renames it over
//   Path's file in one step, then saves the folder to disk: after a crash the
//   name holds the old file or the new one. Until then the old file stays as it
//   was, and an abandoned save, a failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE
//   leave no new entry (an unnamed file vanishes even after SIGKILL; a named one
//   is removed before the signal takes its usual course).
//   The new file is created without access for group and others, and gets its
//   final owner and mode before the first byte: a replaced file's permission bits
//   0777 (never setuid, setgid or sticky: they vouched for other content, and
//   writing into such a file clears them too) and, where the user may give them,
//   its owner and group; a new file 0666 less the umask.
//   A symbolic link is followed link by link to the entry at the end of its
//   chain, which is replaced, or created when missing (as the shell's ">" does);
//   the links stay. A loop fails ("Too many levels of symbolic links").
// - The file of an open standard descriptor (1, 2, or 0 when open for writing),
//   as in "frameloom a.png /dev/stdout >> app.log": written through that
//   descriptor as it is open, at its offset or appending; no temporary, no
//   rename, the descriptor left open. A rename would put the data in place of
//   the log and leave the descriptor writing into the old, unnamed file.
// - Anything else except a directory (a device, a FIFO): opened and written
//   directly; it has no content a failed save could destroy.
//
// Every failure returns false and records, with std/Failure, Path as given for
// the subject and a reason worded for a person that ends in the system's reason
// ("could not open its folder: No such file or directory", "could not write it:
// Is a directory", "could not write it: No space left on device"). A failure
// leaves an existing file as it was and no new file behind; bytes written
// directly to a device, a FIFO or a standard descriptor stay written.
//
// An object serves one thread at a time; several may be open at once.
class CReplaceFile {
public:
    // Pieces smaller than the buffer are gathered in it; larger ones go to the file
    // in place, so a sheet's pixel buffer is not copied.
    enum { BufferSize = 32768, MaxTemporaryName = 64 };

    CReplaceFile();
    // Abandons what was not committed.
    ~CReplaceFile();
    CReplaceFile(const CReplaceFile &) = delete;
    CReplaceFile &operator=(const CReplaceFile &) = delete;

    // Opens the replacement for Path, abandoning one still open. False for a
    // null or empty Path, a directory, a missing folder, or a file that cannot be
    // created or opened, with nothing left open.
    bool Open(const char *Path);
    // Appends Size bytes, which may be more than 4 GB. After a failure (a full
    // disk, the file size limit, a null Data with Size above 0) every later Write
    // and the Commit fail without writing, and the first reason stays recorded.
    bool Write(const void *Data, size_t Size);
    // Writes out what waits and saves a replacement's data to disk, but does not
    // put it in place yet: the steps that fail on a full disk or a lost device.
    // Files that must be replaced together are all prepared before any is
    // committed. False as Commit would be; the object stays open, to be
    // abandoned.
    bool Prepare();
    // Writes out what waits and puts the file in place as described above; a
    // direct file is closed, a standard descriptor left open (a regular file behind
    // it saved to disk). The object is closed afterwards whatever the outcome.
    // False too when the folder cannot be saved to disk after the rename: the new
    // file is then in place but might not survive a crash.
    bool Commit();
    // Drops what was not committed: Path's file stays as it was.
    void Abandon();

private:
    enum EWay { NotOpen, Unnamed, Named, Direct, Standard };

    bool OpenAnyKind(const char *Path);
    bool OpenReplacement(const char *Path, const struct stat *Seen);
    bool OpenFolder(const char *Path);
    bool CreateTemporary();
    bool CreateUnnamed();
    bool NoteTemporary();
    void ReportCreated() const;
    bool SetOwnerAndMode(const struct stat *Old);
    bool OpenDirect(const char *Path);
    bool UseStandard(int Which);
    bool Send(const unsigned char *Data, size_t Size);
    bool Flush();
    bool PutInPlace();
    bool RenameOverTarget();
    bool LinkUnnamed();
    bool FinishDirect();
    bool TemporaryIsOurs() const;
    void RemoveTemporary();

    EWay Way;
    bool Failed;
    bool Prepared; // the data is out and, for a replacement, on disk
    int Descriptor;
    int Folder;
    bool FolderReadable;
    int Slot; // where a named temporary is listed for removal on a signal, or -1
    dev_t TemporaryDevice;
    ino_t TemporaryInode;
    // The path as given, for failure records.
    char Subject[PATH_MAX];
    // The entry that is replaced or created: Path at the end of its links.
    char Target[PATH_MAX];
    size_t BaseOffset; // of the entry's name in Target
    // The temporary's name in the folder while it has one.
    char TemporaryName[MaxTemporaryName];
    unsigned char Buffer[BufferSize];
    size_t Fill;
};

// Whether Path names the file that standard output is open on for writing, so
// that a caller can keep its messages out of the data before printing any.
bool IsStandardOutputFile(const char *Path);

// Points where the tests reach in. Zero, as at start, means none.
struct CReplaceFileTesting {
    // Takes the named temporary even where O_TMPFILE works.
    bool ForceNamed;
    // Called once the temporary exists, before its owner, mode or any byte is
    // set: with its name (the folder as reached from Path, "/", the name) or null
    // when it is unnamed, and the descriptor the data will go through.
    void (*Created)(const char *TemporaryName, int Descriptor);
    // Source of the random part of temporary names; the system's when null.
    uint64_t (*Random)();
};
extern CReplaceFileTesting ReplaceFileTesting;
