#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

struct CPathEntry;

// Writes a file that takes the place of what its name names only once it is
// complete, for outputs that build scripts and other users' folders hand us.
//
// Open finds the entry Path names, following its links as std/PathEntry does:
// in a folder that is sticky and that anyone may write (/tmp), only links of
// the user or of the folder's owner are followed, and never one that leads to
// nothing. Then it picks one of three ways:
// - A regular file, or nothing yet: the bytes go into a new file in the same
//   folder, unnamed (O_TMPFILE) where the file system allows it, else named
//   ".frameloom-<16 hex digits>.tmp" and created exclusively, never followed if
//   someone puts a link there. Commit saves it to disk and renames it over the
//   entry in one step, checks that the name then holds the file written (else
//   someone swapped the temporary's name in the moment before, and the save
//   fails), and saves the folder to disk: after a crash the name holds the old
//   file or the new one. Until then the old file stays as it was, and an
//   abandoned save, a failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE leave no
//   new entry (an unnamed file vanishes even after SIGKILL; a named one is
//   removed before the signal takes its usual course).
//   The new file is the user's and no one else may write it until it is in
//   place: it is created without access for group and others, and before the
//   first byte gets its final permission bits, less write for group and others
//   where it is to change hands. They are a replaced file's bits 0777 (never
//   setuid, setgid or sticky: they vouched for other content, and writing into
//   such a file clears them too), or 0666 less the umask for a new file. Once
//   in place it gets the replaced file's owner and group where the user may
//   give them, and then its bits in full.
//   In a sticky folder that anyone may write, a file of another user is refused
//   unless that user owns the folder, and a replaced file that is not the
//   user's stays the user's, without write for group and others: handed back,
//   it would be the other user's to change.
//   A symbolic link stays, and the entry at the end of its chain is replaced, or
//   created when missing (as the shell's ">" does).
// - The file of an open standard descriptor (1, 2, or 0 when open for writing),
//   as in "frameloom a.png /dev/stdout >> app.log": written through that
//   descriptor as it is open, at its offset or appending; no temporary, no
//   rename, the descriptor left open. A rename would put the data in place of
//   the log and leave the descriptor writing into the old, unnamed file. A
//   regular file opened without appending ("1<> sheet.bmp") is cut at the end
//   of what was written, so that no tail of older bytes stays behind the data.
// - Anything else except a directory (a device, a FIFO): opened and written
//   directly; it has no content a failed save could destroy. A FIFO that no
//   program reads from fails at once instead of waiting for a reader, and in a
//   shared folder one of another user is refused as their file would be.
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
    // null or empty Path, a directory, a missing folder, a link or file refused
    // as above, or a file that cannot be created or opened, with nothing left
    // open.
    bool Open(const char *Path);
    // Appends Size bytes, which may be more than 4 GB. After a failure (a full
    // disk, the file size limit, a null Data with Size above 0) every later Write
    // and the Commit fail without writing, and the first reason stays recorded.
    bool Write(const void *Data, size_t Size);
    // Writes out what waits and saves a replacement's data to disk, but does not
    // put it in place yet: the steps that fail on a full disk or a lost device.
    // False as Commit would be; the object stays open, to be abandoned.
    bool Prepare();
    // Writes out what waits and puts the file in place as described above, under
    // the folder's lock as CommitTogether takes it; a direct file is closed, a
    // standard descriptor left open (a regular file behind it saved to disk). The
    // object is closed afterwards whatever the outcome. False too when the new
    // file cannot get its owner and bits, or the folder cannot be saved to disk
    // after the rename: the new file is then in place but might not survive a
    // crash, or not have its final owner.
    bool Commit();
    // Drops what was not committed: Path's file stays as it was.
    void Abandon();

    friend bool CommitTogether(CReplaceFile *const Files[], int Count);

private:
    enum EWay { NotOpen, Unnamed, Named, Direct, Standard };

    bool OpenAnyKind(const char *Path);
    bool OpenReplacement(CPathEntry &Entry);
    bool OpenFolder(CPathEntry &Entry);
    bool CreateTemporary();
    bool CreateUnnamed();
    bool NoteTemporary();
    void ReportCreated() const;
    bool SetFirstMode();
    bool Settle();
    bool OpenDirect(const CPathEntry &Entry);
    bool UseStandard(int Which);
    bool Send(const unsigned char *Data, size_t Size);
    bool Flush();
    bool RenameOverTarget();
    bool LinkUnnamed();
    bool MakeBackup();
    bool PutBack();
    void RemoveBackup();
    bool SaveFolder();
    bool FinishDirect();
    bool CutStandardFile();
    bool TemporaryIsOurs() const;
    bool TargetIsOurs() const;
    void RemoveTemporary();

    EWay Way;
    bool Failed;
    bool Prepared; // the data is out and, for a replacement, on disk
    bool Renamed;  // the new file is in place
    int Descriptor;
    int Folder; // open for reading where the folder may be read, else with O_PATH
    bool FolderReadable;
    struct stat FolderStatus;
    int Slot; // where a named temporary is listed for removal on a signal, or -1
    dev_t TemporaryDevice;
    ino_t TemporaryInode;
    // The file replaced, as it was when opened.
    bool HadOld;
    struct stat Old;
    mode_t FinalMode;
    bool HandOver; // the new file gets Old's owner and group once in place
    // The path as given, for failure records.
    char Subject[PATH_MAX];
    // The entry that is replaced or created, in Folder.
    char Name[NAME_MAX + 1];
    // The temporary's name in the folder while it has one.
    char TemporaryName[MaxTemporaryName];
    // A second name of the old file while it is replaced together with others.
    char BackupName[MaxTemporaryName];
    dev_t BackupDevice;
    ino_t BackupInode;
    unsigned char Buffer[BufferSize];
    size_t Fill;
};

// Commits Count open files as one, each as Commit would, or none of them, so
// that a sheet and the atlas that describes it are never mixed with those of
// another run, and a failure leaves every old file as it was:
// - Every file is written out and saved to disk before any is put in place.
// - Runs that replace files in the same folders take turns: an advisory lock
//   (flock) on each folder that gets a new file is held from before the first
//   rename to after the last, so that a file another run renamed over one just
//   put in place is never taken for a swapped temporary. A folder that cannot
//   be read is not locked; a lock that another program keeps for 30 seconds
//   fails the commit rather than hang it.
// - Before the first rename each old file gets a second, hidden name in its
//   folder (".frameloom-<16 hex digits>.old", linked exclusively). Where a
//   rename fails, or a name turns out to hold someone else's file, every file
//   already renamed is put back from its second name, and a file that was new
//   is removed: each name holds what it held before, and the result is false.
//   After success the second names go.
// - The signals Commit keeps out of a rename wait until all are renamed or put
//   back. What a crash between two renames leaves: the files renamed so far
//   in place of the old ones, which keep their second names, and the others
//   as they were.
// Direct files and standard descriptors have nothing to put back: they are
// finished once every replacement is in place. Every file is closed afterwards.
// False, recorded for the file that failed, when any step fails.
bool CommitTogether(CReplaceFile *const Files[], int Count);

// Whether Path names the file that standard output is open on for writing, so
// that a caller can keep its messages out of the data before printing any.
bool IsStandardOutputFile(const char *Path);

// Points where the tests reach in. Zero, as at start, means none.
struct CReplaceFileTesting {
    // Takes the named temporary even where O_TMPFILE works.
    bool ForceNamed;
    // Called once the temporary exists, before its mode or any byte is set: with
    // a path to its name (through /proc/self/fd) or null when it is unnamed, and
    // the descriptor the data will go through.
    void (*Created)(const char *TemporaryName, int Descriptor);
    // Source of the random part of temporary names; the system's when null.
    uint64_t (*Random)();
    // Called just before the temporary is renamed into place, after the check
    // that its name holds it, with a path to that name as Created has it.
    void (*Renaming)(const char *TemporaryName);
};
extern CReplaceFileTesting ReplaceFileTesting;
