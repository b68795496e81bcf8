#include "std/StdFile.h"

#include "std/Text.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

CStdFile::CStdFile()
    : File(nullptr), GzFile(nullptr), BufferFill(0), BufferPos(0), WriteMode(0) {
    Name[0] = 0;
}

CStdFile::~CStdFile() { Close(); }

void CStdFile::ResetBuffer() {
    BufferFill = 0;
    BufferPos = 0;
}

bool CStdFile::Create(const char *FileName, bool Compressed, bool Executable) {
    if (IsOpen()) return false;
    // Cut to fit: the file opened is always the one named in Name.
    CopyText(FileName, Name, NameSize - 1);
    WriteMode = 1;
    if (Compressed) {
        // Level 1: sheets are large and written once, speed beats size.
        GzFile = gzopen(Name, "wb1");
        if (!GzFile) return false;
    } else if (Executable) {
        int Descriptor = creat(Name, 0777);
        if (Descriptor == -1) return false;
        File = fdopen(Descriptor, "wb");
        if (!File) {
            close(Descriptor);
            return false;
        }
    } else {
        File = fopen(Name, "wb");
        if (!File) return false;
    }
    ResetBuffer();
    return true;
}

bool CStdFile::Open(const char *FileName, bool Compressed) {
    if (IsOpen()) return false;
    CopyText(FileName, Name, NameSize - 1);
    WriteMode = 0;
    if (Compressed) {
        GzFile = gzopen(Name, "rb");
        if (!GzFile) return false;
    } else {
        File = fopen(Name, "rb");
        if (!File) return false;
    }
    ResetBuffer();
    return true;
}

bool CStdFile::Append(const char *FileName) {
    if (IsOpen()) return false;
    CopyText(FileName, Name, NameSize - 1);
    WriteMode = 1;
    File = fopen(Name, "ab");
    if (!File) return false;
    ResetBuffer();
    return true;
}

int CStdFile::WriteOut(const unsigned char *Data, int Size) {
    if (File) return static_cast<int>(fwrite(Data, 1, Size, File));
    if (GzFile) return gzwrite(GzFile, Data, Size);
    return 0;
}

bool CStdFile::Flush() {
    // On failure the bytes stay, so nothing is silently dropped.
    if (WriteOut(Buffer, BufferFill) != BufferFill) return false;
    BufferFill = 0;
    return true;
}

bool CStdFile::Write(const void *Data, int Size) {
    if (!Data || !WriteMode || !IsOpen()) return false;
    const unsigned char *Bytes = static_cast<const unsigned char *>(Data);
    // A full buffer is written out only when more bytes wait, so a write that
    // just fills it leaves everything for Close.
    while (Size > 0) {
        if (BufferFill < BufferSize) {
            int Amount = BufferSize - BufferFill;
            if (Amount > Size) Amount = Size;
            memcpy(Buffer + BufferFill, Bytes, Amount);
            Bytes += Amount;
            BufferFill += Amount;
            Size -= Amount;
        } else if (!Flush()) {
            return false;
        } else if (Size > BufferSize) {
            // The whole blocks that would only pass through the buffer go out in one
            // piece, a large sheet in one system call instead of one per block; the
            // last block stays behind as it would block by block.
            int Direct = (Size - 1) / BufferSize * BufferSize;
            if (WriteOut(Bytes, Direct) != Direct) {
                memcpy(Buffer, Bytes, BufferSize); // where a failed flush leaves its block
                BufferFill = BufferSize;
                return false;
            }
            Bytes += Direct;
            Size -= Direct;
        }
    }
    return true;
}

bool CStdFile::WriteString(const char *Text) {
    if (!Text) return false;
    static const unsigned char LineEnd[2] = {13, 10};
    if (!Write(Text, TextLength(Text))) return false;
    return Write(LineEnd, 2);
}

int CStdFile::Refill() {
    int Delivered = 0;
    if (File)
        Delivered = static_cast<int>(fread(Buffer, 1, BufferSize, File));
    else if (GzFile)
        Delivered = gzread(GzFile, Buffer, BufferSize);
    // A read error must not leave a negative fill behind: Advance and Read would
    // then move backwards through the buffer.
    BufferFill = Delivered > 0 ? Delivered : 0;
    BufferPos = 0;
    return Delivered;
}

bool CStdFile::Read(void *Target, unsigned int Size) { return Read(Target, Size, nullptr); }

bool CStdFile::Read(void *Target, unsigned int Size, int *Count) {
    if (!Target || WriteMode) return false;
    if (Count) *Count = 0;
    unsigned char *Bytes = static_cast<unsigned char *>(Target);
    while (Size != 0) {
        if (BufferPos < BufferFill) {
            unsigned int Amount = static_cast<unsigned int>(BufferFill - BufferPos);
            if (Amount > Size) Amount = Size;
            for (unsigned int Index = 0; Index < Amount; Index++) Bytes[Index] = Buffer[BufferPos + Index];
            Bytes += Amount;
            BufferPos += static_cast<int>(Amount);
            if (Count) *Count += static_cast<int>(Amount);
            Size -= Amount;
        } else if (Refill() <= 0) {
            return false;
        }
    }
    return true;
}

bool CStdFile::Advance(int Count) {
    if (WriteMode) return false;
    while (Count > 0) {
        int Amount = BufferFill - BufferPos;
        if (Amount > Count) Amount = Count;
        BufferPos += Amount;
        Count -= Amount;
        if (Count == 0) break;
        // The buffer is used up, so the file position is where the skip starts.
        if (File) return fseek(File, Count, SEEK_CUR) == 0;
        if (!GzFile || Refill() <= 0) return false;
    }
    return true;
}

int CStdFile::Size() {
    if (!File) return 0;
    long Position = ftell(File);
    if (Position < 0 || fseek(File, 0, SEEK_END) != 0) return 0;
    long End = ftell(File);
    fseek(File, Position, SEEK_SET);
    if (End < 0 || End > INT_MAX) return 0;
    return static_cast<int>(End);
}

bool CStdFile::Rewind() {
    if (WriteMode) return false;
    ResetBuffer();
    if (File) rewind(File);
    if (!GzFile) return true;
    // Reopening under Name gives a fresh inflate state at the first byte.
    if (gzclose(GzFile) != 0) {
        GzFile = nullptr;
        return false;
    }
    GzFile = gzopen(Name, "rb");
    return GzFile != nullptr;
}

bool CStdFile::Close() {
    Name[0] = 0;
    bool Ok = true;
    if (WriteMode && BufferFill != 0) Ok = Flush();
    if (GzFile && gzclose(GzFile) != 0) Ok = false;
    if (File && fclose(File) != 0) Ok = false;
    GzFile = nullptr;
    File = nullptr;
    // Bytes a failed flush kept have no file left to go to; dropping them lets a
    // second Close (the destructor's) find a clean, closed stream.
    ResetBuffer();
    return Ok;
}

bool CStdFile::Load(const char *FileName, unsigned char **Target, int *Size, int Extra, bool Compressed) {
    int Length = Compressed ? GzipFileSize(FileName) : FileSize(FileName);
    if (!Target) return false;
    *Target = nullptr;
    // A negative or oversized Extra would make the array smaller than the file.
    if (Length <= 0 || Extra < 0 || Length > INT_MAX - Extra) return false;
    if (!Open(FileName, Compressed)) return false;
    unsigned char *Data = new (std::nothrow) unsigned char[static_cast<size_t>(Length) + Extra];
    if (!Data) {
        Close();
        return false;
    }
    if (!Read(Data, static_cast<unsigned int>(Length))) {
        delete[] Data;
        Close();
        return false;
    }
    for (int Index = 0; Index < Extra; Index++) Data[Length + Index] = 0;
    *Target = Data;
    if (Size) *Size = Length;
    Close();
    return true;
}

bool CStdFile::Save(const char *FileName, const void *Data, int Size, bool Compressed) {
    if (!Data || Size <= 0) return false;
    if (!Create(FileName, Compressed, false)) return false;
    if (!Write(Data, Size)) {
        Close();
        return false;
    }
    return Close();
}

int FileSize(const char *Name) {
    struct stat Status;
    if (!Name || stat(Name, &Status) != 0) return 0;
    // A size that an int cannot hold cannot be had either: a cut value would make
    // Load read part of the file and report success.
    if (Status.st_size < 0 || Status.st_size > INT_MAX) return 0;
    return static_cast<int>(Status.st_size);
}

int GzipFileSize(const char *Name) {
    if (!Name) return 0;
    gzFile File = gzopen(Name, "rb");
    if (!File) return 0;
    // Large blocks: the count is the same as byte by byte, at a fraction of the calls.
    unsigned char Block[65536];
    long long Total = 0;
    int Delivered;
    while ((Delivered = gzread(File, Block, sizeof Block)) > 0 && Total <= INT_MAX) Total += Delivered;
    // A damaged or cut file has no true size; counting its readable start would let
    // Load hand out that part as if it were the whole file. zlib reports a cut
    // file as a plain end of data, with the reason kept for gzerror.
    int Error = Z_OK;
    gzerror(File, &Error);
    gzclose(File);
    if (Delivered < 0 || Error != Z_OK || Total > INT_MAX) return 0;
    return static_cast<int>(Total);
}
