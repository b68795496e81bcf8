#pragma once
#include <cstdio>

struct stat;

// Opening a file to read that must be a regular file. Frames are named by
// whoever calls the tool: a FIFO would block the open (or the first read)
// forever, and opening some devices has effects of its own. Both refuse
// anything else at once, with the reason recorded (std/Failure, subject Name):
// "not a regular file", "Is a directory", or the system's reason for a failed
// open ("No such file or directory", "Permission denied", ...). Symbolic links
// are followed. What is handed out is opened O_NONBLOCK, which changes nothing
// for a regular file: its reads deliver what it holds.

// A descriptor open for reading, close-on-exec; -1 on failure. Opened, when not
// null, receives what fstat told of the open file.
int OpenRegularFile(const char *Name, struct stat *Opened = nullptr);
// The same as a stdio stream; null on failure.
FILE *OpenRegularFileStream(const char *Name);
