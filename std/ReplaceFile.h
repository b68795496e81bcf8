#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

class COutputFolder;
struct CPathEntry;

// Which file a name holds, for a file that no descriptor keeps: the inode
// number of a file that goes may be given to the next file made, a link someone
// puts in its place say, so its kind, owner and time of birth count too (where
// the file system keeps no time of birth: of the last change of its content,
// and its size).
struct CFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    uid_t Owner = 0;
    unsigned Type = 0;
    bool Born = false;
    int64_t Seconds = 0;
    uint32_t Nanoseconds = 0;
    uint64_t Size = 0;
};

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
//   someone puts a link there. Prepare (or Commit) saves it to disk, gives an
//   unnamed file such a name and closes it, so that a save holds no descriptor
//   per file however many are committed together; Commit renames it over the
//   entry in one step, checks that the name then holds the file written (else
//   someone swapped the temporary's name in the moment before, and the save
//   fails), and saves the folder to disk: after a crash the name holds the old
//   file or the new one. Until then the old file stays as it was, and an
//   abandoned save, a failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE leave no
//   new entry (an unnamed file vanishes even after SIGKILL; a named one is
//   removed before the signal takes its usual course, and one that SIGKILL
//   left is removed by the next save into that folder, std/OutputFolder.h).
//   Files saved into one folder share one descriptor of it, and the folder
//   gets an anchor (".frameloom-<16 hex digits>.run") while it holds a named
//   temporary of the process, so that no other run takes it for a leftover.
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
// Descriptors: one per folder saved into, one more while it holds a named
// temporary, one more while files are put in place there, and one for a file
// while it is written; none per file once it is prepared, but the direct files
// and standard descriptors, which are written as they are open. A limit too low for that fails (the system's "Too many open
// files") before any file is put in place.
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
    enum { BufferSize = 32768, MaxTemporaryName = 64 }; // MaxHiddenName of std/OutputFolder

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
    // After Prepare the file is complete: a Write fails, and so does the Commit.
    bool Write(const void *Data, size_t Size);
    // Writes out what waits and saves a replacement's data to disk, but does not
    // put it in place yet: the steps that fail on a full disk or a lost device.
    // A replacement is then closed, an unnamed one named first, which may wait
    // for the folder's lock as CommitTogether does. False as Commit would be; the
    // object stays open, to be abandoned.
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

    friend bool CommitTogether(CReplaceFile *const Files[], int Count, int *Failed);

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
    bool SaveData();
    bool NameUnnamed();
    bool LinkUnnamed();
    bool CloseTemporary();
    bool ReadyToRename() const;
    bool MakeBackup();
    bool PutBack();
    void RemoveBackup();
    bool SaveFolder();
    bool FinishDirect();
    bool CutStandardFile();
    bool IsTemporary(const CFileIdentity &Found) const;
    bool TemporaryIsOurs() const;
    bool NameIsTemporary() const;
    bool NameHolds(const CFileIdentity &Expected) const;
    bool BackupIsOurs() const;
    void RemoveTemporary();
    static bool PutInPlace(CReplaceFile *const Files[], const int *Replaced, int Many, int &Failed);

    EWay Way;
    bool Failed;
    bool Prepared; // the data is out and, for a replacement, on disk
    bool Renamed;  // the new file is in place
    int Descriptor; // until Prepare for a replacement
    // The folder, shared with the other saves into it (std/OutputFolder), and
    // its descriptor: open for reading where the folder may be read, else with
    // O_PATH.
    COutputFolder *Place;
    int Folder;
    bool FolderReadable;
    struct stat FolderStatus;
    int Slot; // where a named temporary is listed for removal on a signal, or -1
    CFileIdentity Temporary;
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
    CFileIdentity Backup;
    unsigned char Buffer[BufferSize];
    size_t Fill;
};

// Commits Count open files as one, each as Commit would, or none of them, so
// that a sheet and the atlas that describes it, or every page of a run with its
// atlases, depfile and preview, are never mixed with those of another run, and a
// failure leaves every old file as it was. Count has no limit but memory, and
// the descriptors the files hold (see above):
// - Every file is written out and saved to disk before any is put in place. A
//   replacement the caller prepared is closed already; one it did not is
//   named under the folder's lock, and holds its descriptor until the end.
// - Runs that replace files in the same folders take turns: the lock of each
//   folder that gets a new file (std/OutputFolder.h: a write lock on
//   ".frameloom.lock" there, which only users who may write the folder can
//   hold) is taken in one order (device, then inode) and held from before the
//   first rename to after the last, so that a file another run renamed over one
//   just put in place is never taken for a swapped temporary. A lock not had
//   within 10 seconds, all folders together, fails the commit with a reason
//   that names its holder (its process and user) where it can be told.
// - Under the locks, what killed runs of the user left in those folders goes:
//   temporaries, second names and anchors (std/OutputFolder.h).
// - Before the first rename each old file gets a second, hidden name in its
//   folder (".frameloom-<16 hex digits>.old", linked exclusively), and each
//   temporary is checked to be the file written. Then the renames follow one
//   another with no other system call in between: the moment in which the
//   files are part new and part old lasts Count - 1 renames. Then each name is
//   checked to hold the file written. Where a rename fails, or a name turns out to hold someone
//   else's file, every file already renamed is put back from its second name,
//   and a file that was new is removed: each name holds what it held before,
//   and the result is false. A second name is only put back while it holds the
//   file moved aside (its CFileIdentity, looked up through the folder's
//   descriptor): one someone swapped for a link or another file stays where it
//   is, the new file stays under the name, and the commit fails saying so.
//   After success the second names go.
// - The signals Commit keeps out of a rename wait until all are renamed or put
//   back. What a crash or SIGKILL between two renames leaves: the files renamed
//   so far in place of the old ones, which keep their second names, and the
//   others as they were; the next commit into those folders removes the second
//   names, and replaces the whole set where it saves the same names.
// Direct files and standard descriptors have nothing to put back: they are
// finished once every replacement is in place. Every file is closed afterwards.
// False, recorded for the file that failed, when any step fails; then Failed,
// where not null, is that file's index in Files, so that the caller tells the
// outputs apart by their place and never by their names, or -1 for a failure of
// none of them (a negative Count, or no memory for the commit's lists).
bool CommitTogether(CReplaceFile *const Files[], int Count, int *Failed = nullptr);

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
    // How long a save waits for a folder's lock, in milliseconds; 10 seconds
    // when 0.
    int LockPatience;
    // Called before each old file is put back from its second name, with a path
    // to that name as Created has it.
    void (*PuttingBack)(const char *BackupName);
};
extern CReplaceFileTesting ReplaceFileTesting;
