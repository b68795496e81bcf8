#pragma once
#include <cstdint>

// File names and paths. "/" is the only directory separator; an extension is the
// text after the last "." of the part after the last "/", without its dot.
// Positions returned point into the caller's buffer; changes are made in place.

// Position just after the last "/", the path itself without one; null for null.
char *GetFileName(char *Path);
const char *GetFileName(const char *Path);

// Position of the extension's first character, or the terminator when the name
// has no extension or an empty one. When the result is not the terminator, the
// byte before it is the extension's dot. Path must not be null.
char *GetExtension(char *Path);
const char *GetExtension(const char *Path);

// Puts Extension in place of a non-empty extension, else appends "." and it.
// The buffer must hold the longer name.
void ReplaceExtension(char *Path, const char *Extension);

// Appends "." and Extension only when the name has no non-empty extension.
void DefaultExtension(char *Path, const char *Extension);

// Whether Path names an existing entry (symbolic links followed, so a dangling
// link is false). Permissions play no part.
bool FileExists(const char *Path);

// What tells two names of one file apart from names of two files: the device
// and the inode, as stat reports them through symbolic links.
struct CFileId {
    uint64_t Device = 0, Inode = 0;
    bool operator==(const CFileId &Other) const { return Device == Other.Device && Inode == Other.Inode; }
};

// The identity of the file Path names; false when it cannot be had (a missing
// file, say), Id untouched.
bool GetFileId(const char *Path, CFileId &Id);
