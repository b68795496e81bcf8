/*
 * Finds names and extensions by scanning the caller's string, edits extensions in its buffer, and
 * asks the system whether a file exists and which one it is. The editing functions rely on
 * GetExtension returning the terminator when there is no extension, so its first character tells
 * them whether to append.
 */
#include "std/Path.h"

#include "std/Text.h"

#include <sys/stat.h>
#include <unistd.h>

const char *GetFileName(const char *Path) {
    if (!Path) return nullptr;
    const char *Name = Path;
    for (const char *Position = Path; *Position; Position++)
        if (*Position == '/') Name = Position + 1;
    return Name;
}

char *GetFileName(char *Path) {
    return const_cast<char *>(GetFileName(static_cast<const char *>(Path)));
}

const char *GetExtension(const char *Path) {
    int Length = TextLength(Path);
    const char *End = Path + Length;
    if (Length == 0) return End;
    // A trailing dot counts as an empty extension, so "a.b." gives the terminator and not "b.".
    if (End[-1] == '.' || End[-1] == '/') return End;
    // Backwards from the second-to-last character; the index test comes first so
    // that nothing before the path's first character is ever read.
    for (int Index = Length - 2; Index >= 0; Index--) {
        if (Path[Index] == '.') return Path + Index + 1;
        // A dot in a folder's name is no extension: "a.d/b" stops here, while "a.d/b.tar.gz" has
        // already returned "gz".
        if (Path[Index] == '/') break;
    }
    return End;
}

char *GetExtension(char *Path) {
    return const_cast<char *>(GetExtension(static_cast<const char *>(Path)));
}

static void AppendExtension(char *Path, const char *Extension) {
    AppendText(".", Path, -1);
    AppendText(Extension, Path, -1);
}

void ReplaceExtension(char *Path, const char *Extension) {
    char *Current = GetExtension(Path);
    if (*Current)
        CopyText(Extension, Current, -1);
    else
        AppendExtension(Path, Extension);
}

void DefaultExtension(char *Path, const char *Extension) {
    if (*GetExtension(Path)) return;
    AppendExtension(Path, Extension);
}

bool FileExists(const char *Path) {
    return Path && access(Path, F_OK) == 0;
}

bool GetFileId(const char *Path, CFileId &Id) {
    struct stat Status;
    if (!Path || stat(Path, &Status) != 0) return false;
    Id.Device = Status.st_dev;
    Id.Inode = Status.st_ino;
    return true;
}
