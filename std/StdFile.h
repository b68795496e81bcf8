#pragma once
#include <zlib.h>

#include <cstdio>

// Abstract byte source: reading, skipping and sizing.
class CStdStream {
public:
    virtual bool Read(void *Buffer, unsigned int Size) = 0;
    virtual bool Advance(int Count) = 0;
    virtual int Size() = 0;
    virtual ~CStdStream() {}
};

// A buffered byte stream over one file, plain (stdio) or gzip-compressed (zlib).
// Every transfer passes through one 4096-byte buffer: writes leave it in whole
// blocks until the final flush at Close, reads fetch whole blocks.
class CStdFile : public CStdStream {
public:
    enum { BufferSize = 4096, NameSize = 4096 };

    CStdFile();
    ~CStdFile() override;

    // The three openings refuse a stream that is still open: false, and the open
    // file and its waiting bytes stay as they were. Close it first.
    // Opens Name for writing, creating or emptying it; gzip level 1 when Compressed.
    // Executable (plain files only) creates the file with mode 0777 less the umask.
    bool Create(const char *Name, bool Compressed, bool Executable);
    // Opens Name for reading.
    bool Open(const char *Name, bool Compressed);
    // Opens a plain file for writing at its end.
    bool Append(const char *Name);

    // Buffered write; false for null Data, a stream without an open file for
    // writing (also after a failed Create), or a failed flush (the bytes then stay
    // in the buffer). Size 0 or less is true on an open stream.
    bool Write(const void *Data, int Size);
    // Writes Text and then CR LF.
    bool WriteString(const char *Text);

    // Reads exactly Size bytes. At the end of the file: false, with the bytes that
    // were there delivered and counted in *Count (when Count is not null).
    bool Read(void *Buffer, unsigned int Size) override;
    bool Read(void *Buffer, unsigned int Size, int *Count);
    // Skips Count bytes forward. A plain file may be advanced past its end.
    bool Advance(int Count) override;
    // Length of an open plain file, 0 otherwise; the read position is kept.
    int Size() override;
    // Back to the start of a stream open for reading.
    bool Rewind();
    // Writes out what waits, closes both handles whatever happens, reports.
    bool Close();

    // Reads a whole file into a new array of its size + Extra bytes, the extra bytes
    // zero. The caller owns *Buffer and releases it with delete[].
    bool Load(const char *Name, unsigned char **Buffer, int *Size, int Extra, bool Compressed);
    // Writes Data as the whole file Name.
    bool Save(const char *Name, const void *Data, int Size, bool Compressed);

protected:
    void ResetBuffer();
    bool Flush();
    // Hands Size bytes to the open file; the count it took.
    int WriteOut(const unsigned char *Data, int Size);
    int Refill();

    bool IsOpen() const { return File || GzFile; }

    char Name[NameSize];
    FILE *File;
    gzFile GzFile;
    unsigned char Buffer[BufferSize];
    int BufferFill;
    int BufferPos;
    int WriteMode;
};

// Size of a file in bytes from the file system; 0 when it cannot be had.
int FileSize(const char *Name);
// Bytes that a gzip file holds uncompressed; 0 when it cannot be opened or is
// damaged or cut short, since then no true size can be had.
int GzipFileSize(const char *Name);
