/*
 * Exercises CStdFile on real files in temporary folders: buffered writing, reading, skipping and
 * rewinding, in plain and gzip form, plus the whole-file calls Load and Save. Helpers built
 * directly on stdio prepare many inputs and read results back, so a mistake in the stream is not
 * hidden by the same mistake on the other side. Sizes cluster around 4096, the stream's block
 * size, because that is where bytes move between buffer and file. Several tests reuse one stream
 * object, which works only when it was closed in between, as an open stream refuses another
 * opening.
 */
#include "std/StdFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// GoogleTest appends this to the test's name, so a case struct used with it needs a Name that is
// unique in its suite and made of letters, digits or underscores.
auto CaseName = [](const auto &Info) { return std::string(Info.param.Name); };

typedef std::vector<unsigned char> CBytes;

// Bytes that differ from block to block, so a block written twice, lost or
// misplaced changes the content.
CBytes Pattern(size_t Size) {
    CBytes Data(Size);
    // Index * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks equal; the
    // added block number shifts them. Bytes 0, 4096 and 8192 come out as 0, 1 and 2.
    for (size_t Index = 0; Index < Size; Index++) Data[Index] = static_cast<unsigned char>(Index * 7 + Index / 4096);
    return Data;
}

bool WriteRaw(const std::string &Name, const CBytes &Data) {
    FILE *File = fopen(Name.c_str(), "wb");
    if (!File) return false;
    // An empty vector may hand out a null pointer, so fwrite is skipped and the file stays empty.
    bool Ok = Data.empty() || fwrite(Data.data(), 1, Data.size(), File) == Data.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // too, since buffered bytes may fail only there.
    return fclose(File) == 0 && Ok;
}

CBytes ReadRaw(const std::string &Name) {
    CBytes Data;
    FILE *File = fopen(Name.c_str(), "rb");
    if (!File) return Data;
    // An int, because EOF has to stay distinct from the byte 255.
    int Char;
    while ((Char = fgetc(File)) != EOF) Data.push_back(static_cast<unsigned char>(Char));
    fclose(File);
    return Data;
}

// Whether the name exists, asked of the system directly.
bool Exists(const std::string &Name) { return access(Name.c_str(), F_OK) == 0; }

// Turns off stdio's own buffering, so that the file on disk shows exactly what
// the stream has handed on so far, and shows what waits in the stream's buffer.
class CUnbufferedFile : public CStdFile {
public:
    bool CreateUnbuffered(const char *Name) {
        // setvbuf must follow a successful opening and precede the first transfer. With no stdio
        // buffer in between, FileSize sees a block as soon as the stream hands it on, and a failed
        // write is reported at once.
        return Create(Name, false, false) && setvbuf(File, nullptr, _IONBF, 0) == 0;
    }
    // What is still waiting in the buffer.
    int GetBufferFill() const { return BufferFill; }
};

// First and Second are the sizes given to two successive writes; FillAfter is what then waits in
// the buffer and OnDisk the file's length, both taken before Close.
struct BufferCase { const char *Name; int First, Second, FillAfter, OnDisk; };
class WriteBufferTest : public testing::TestWithParam<BufferCase> {};

// A full buffer is not written until another byte arrives, so a total that is a multiple of 4096
// leaves a whole block waiting. Close has to deliver the rest.
TEST_P(WriteBufferTest, HandsOnOnlyFullBlocksWithMoreWaiting) {
    const BufferCase &Case = GetParam();
    CTempDir Dir;
    std::string Name = Dir / "out.bin";
    // A negative size counts as nothing written, so -5 and 0 give a total of 0.
    int Total = (Case.First > 0 ? Case.First : 0) + (Case.Second > 0 ? Case.Second : 0);
    // One byte more than is written, so that the pointer is not null even when the total is 0.
    CBytes Data = Pattern(Total + 1);

    CUnbufferedFile File;
    ASSERT_TRUE(File.CreateUnbuffered(Name.c_str()));
    EXPECT_TRUE(File.Write(Data.data(), Case.First));
    int Used = Case.First > 0 ? Case.First : 0;
    EXPECT_TRUE(File.Write(Data.data() + Used, Case.Second));
    EXPECT_EQ(Case.FillAfter, File.GetBufferFill());
    EXPECT_EQ(Case.OnDisk, FileSize(Name.c_str()));

    EXPECT_TRUE(File.Close());
    EXPECT_EQ(0, File.GetBufferFill());
    CBytes Expected(Data.begin(), Data.begin() + Total);
    EXPECT_EQ(Expected, ReadRaw(Name));
}

// For a total above 0, FillAfter is (total - 1) % 4096 + 1 and OnDisk is the rest.
// TenThousandAfterFull writes 14096 bytes: three blocks, 12288, are on disk and 1808 wait.
// TwoBlocks writes 8192 and keeps the second block back.
INSTANTIATE_TEST_SUITE_P(StdFile, WriteBufferTest, testing::Values(
    BufferCase{"Nothing", 0, 0, 0, 0},
    BufferCase{"NegativeSize", -5, 0, 0, 0},
    BufferCase{"OneByte", 1, 0, 1, 0},
    BufferCase{"OneShort", 4095, 0, 4095, 0},
    BufferCase{"ExactlyOneBlock", 4096, 0, 4096, 0},
    BufferCase{"OneBlockInTwoWrites", 4000, 96, 4096, 0},
    BufferCase{"OneOver", 4096, 1, 1, 4096},
    BufferCase{"OneOverInOneWrite", 4097, 0, 1, 4096},
    BufferCase{"TwoBlocks", 8192, 0, 4096, 4096},
    BufferCase{"TenThousand", 10000, 0, 1808, 8192},
    BufferCase{"TenThousandAfterFull", 4096, 10000, 1808, 12288},
    BufferCase{"ManyBlocksInOneWrite", 5 * 4096 + 3, 0, 3, 5 * 4096},
    BufferCase{"WholeBlocksAfterPartial", 100, 3 * 4096, 100, 3 * 4096},
    BufferCase{"ExactBlocksInOneWrite", 3 * 4096, 0, 4096, 2 * 4096}),
    CaseName);

// The line end is added even to an empty string, which therefore writes two bytes, while null
// fails and writes nothing.
TEST(StdFileWrite, StringEndsWithCarriageReturnLineFeed) {
    CTempDir Dir;
    std::string Name = Dir / "text.txt";
    CStdFile File;
    ASSERT_TRUE(File.Create(Name.c_str(), false, false));
    EXPECT_TRUE(File.WriteString("abc"));
    EXPECT_TRUE(File.WriteString(""));
    EXPECT_FALSE(File.WriteString(nullptr));
    EXPECT_TRUE(File.Close());
    EXPECT_EQ((CBytes{97, 98, 99, 13, 10, 13, 10}), ReadRaw(Name));
}

TEST(StdFileWrite, FailedFlushKeepsBytesAndCloseReleasesHandles) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CBytes Data = Pattern(10000);
    CUnbufferedFile File;
    ASSERT_TRUE(File.CreateUnbuffered("/dev/full"));
    // Writes to /dev/full fail for lack of space. 10000 bytes need two blocks handed on; the first
    // attempt fails, Write gives up and 4096 bytes stay in the buffer.
    EXPECT_FALSE(File.Write(Data.data(), 10000));
    EXPECT_EQ(4096, File.GetBufferFill());
    // Close reports the block it could not deliver but still drops it and lets go of the file;
    // otherwise the later Create would be refused.
    EXPECT_FALSE(File.Close());
    EXPECT_TRUE(File.Close()); // nothing left open, nothing left waiting
    // The same object opens again cleanly.
    CTempDir Dir;
    std::string Name = Dir / "again.bin";
    ASSERT_TRUE(File.Create(Name.c_str(), false, false));
    EXPECT_TRUE(File.Write(Data.data(), 3));
    EXPECT_TRUE(File.Close());
    EXPECT_EQ(3, FileSize(Name.c_str()));
}

// Write cannot notice the full device while the bytes fit in the buffer. The error first shows in
// Close, so a caller who ignores that result can lose data unnoticed.
TEST(StdFileWrite, CloseFailsWhenFinalFlushFails) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CStdFile File;
    ASSERT_TRUE(File.Create("/dev/full", false, false));
    EXPECT_TRUE(File.Write("abc", 3)); // only buffered so far
    EXPECT_FALSE(File.Close());
}

// A stream opened for writing refuses Read, Advance and Rewind, and one opened for reading refuses
// both kinds of write. A refusal leaves the stream usable, as the valid transfer after it shows.
TEST(StdFileMode, TransfersRefusedInTheWrongDirection) {
    CTempDir Dir;
    std::string Name = Dir / "mode.bin";
    unsigned char Bytes[4] = {1, 2, 3, 4};
    int Count = 99;

    CUnbufferedFile Writer;
    ASSERT_TRUE(Writer.Create(Name.c_str(), false, false));
    EXPECT_FALSE(Writer.Read(Bytes, 1));
    EXPECT_FALSE(Writer.Read(Bytes, 1, &Count));
    EXPECT_FALSE(Writer.Advance(1));
    EXPECT_FALSE(Writer.Rewind());
    EXPECT_FALSE(Writer.Write(nullptr, 4));
    // The refused calls, the null source among them, must not have put anything in the buffer.
    EXPECT_EQ(0, Writer.GetBufferFill());
    EXPECT_TRUE(Writer.Write(Bytes, 4));
    EXPECT_TRUE(Writer.Close());

    CStdFile Reader;
    ASSERT_TRUE(Reader.Open(Name.c_str(), false));
    EXPECT_FALSE(Reader.Write(Bytes, 4));
    EXPECT_FALSE(Reader.WriteString("x"));
    EXPECT_FALSE(Reader.Read(nullptr, 1));
    EXPECT_TRUE(Reader.Read(Bytes, 4));
    EXPECT_TRUE(Reader.Close());
    EXPECT_EQ(4, FileSize(Name.c_str()));
}

// Read returns false when it gets less than asked, yet it stores what there was: 10 asked, 6
// delivered, the last 4 bytes of the array untouched. At the end of the file Count is set to 0
// rather than keeping its old value.
TEST(StdFileRead, ShortReadDeliversAndCountsWhatWasThere) {
    CTempDir Dir;
    std::string Name = Dir / "six.bin";
    ASSERT_TRUE(WriteRaw(Name, CBytes{1, 2, 3, 4, 5, 6}));
    CStdFile File;
    ASSERT_TRUE(File.Open(Name.c_str(), false));
    unsigned char Bytes[10] = {0};
    int Count = -1;
    EXPECT_FALSE(File.Read(Bytes, 10, &Count));
    EXPECT_EQ(6, Count);
    EXPECT_EQ((CBytes{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}), CBytes(Bytes, Bytes + 10));
    Count = -1;
    EXPECT_FALSE(File.Read(Bytes, 1, &Count));
    EXPECT_EQ(0, Count);
    EXPECT_TRUE(File.Read(Bytes, 0, &Count)); // nothing asked, nothing missing
}

struct ReadCase { const char *Name; bool Compressed; };
class StreamTest : public testing::TestWithParam<ReadCase> {
protected:
    // Writes Data as Name through the stream itself, plain or gzip.
    void SetUp() override {
        // 10000 bytes make two full blocks and 1808 more, so the tests can cross block boundaries.
        // If Save fails below, GoogleTest does not run the test body.
        Data = Pattern(10000);
        FileName = Dir / "data.bin";
        CStdFile Out;
        ASSERT_TRUE(Out.Save(FileName.c_str(), Data.data(), static_cast<int>(Data.size()), GetParam().Compressed));
    }
    CTempDir Dir;
    std::string FileName;
    CBytes Data;
};

TEST_P(StreamTest, ReadsInPiecesAcrossBlocks) {
    CStdFile File;
    ASSERT_TRUE(File.Open(FileName.c_str(), GetParam().Compressed));
    CBytes Read(Data.size());
    size_t Done = 0;
    // The pieces end at 1, 3001, 7097 and 9097: the second stays inside the first block, the third
    // crosses 4096 and the fourth crosses 8192.
    for (unsigned int Piece : {1u, 3000u, 4096u, 2000u}) {
        int Count = 0;
        ASSERT_TRUE(File.Read(Read.data() + Done, Piece, &Count));
        EXPECT_EQ(static_cast<int>(Piece), Count);
        Done += Piece;
    }
    int Count = 0;
    EXPECT_FALSE(File.Read(Read.data() + Done, 1000, &Count)); // 903 are left
    EXPECT_EQ(static_cast<int>(Data.size() - Done), Count);
    EXPECT_EQ(Data, Read);
}

TEST_P(StreamTest, AdvanceSkipsWithinAndAcrossBlocks) {
    CStdFile File;
    ASSERT_TRUE(File.Open(FileName.c_str(), GetParam().Compressed));
    unsigned char Byte = 0;
    // Zero and negative distances succeed without moving, as the read of byte 0 below proves.
    EXPECT_TRUE(File.Advance(0));
    EXPECT_TRUE(File.Advance(-3));
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[0], Byte);
    EXPECT_TRUE(File.Advance(99)); // inside the first block
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[100], Byte);
    EXPECT_TRUE(File.Advance(8000)); // across two block boundaries
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[8101], Byte);
    // The last read ended at 8102, so this lands exactly on the first byte of the third block,
    // where a slip by one would show.
    EXPECT_TRUE(File.Advance(8192 - 8102));
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[8192], Byte);
    EXPECT_TRUE(File.Advance(9999 - 8193)); // onto the last byte
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[9999], Byte);
    EXPECT_FALSE(File.Read(&Byte, 1));
}

// 5000 bytes take the reader into the second block, so Rewind must discard what is buffered as
// well as move the file back; leftover bytes would turn up at the front of Again.
TEST_P(StreamTest, RewindStartsAgainAtTheFirstByte) {
    CStdFile File;
    ASSERT_TRUE(File.Open(FileName.c_str(), GetParam().Compressed));
    CBytes Read(5000);
    ASSERT_TRUE(File.Read(Read.data(), 5000));
    ASSERT_TRUE(File.Rewind());
    CBytes Again(Data.size());
    ASSERT_TRUE(File.Read(Again.data(), static_cast<unsigned int>(Again.size())));
    EXPECT_EQ(Data, Again);
}

TEST_P(StreamTest, LoadGivesTheWholeFileWithZeroedExtra) {
    CStdFile File;
    unsigned char *Buffer = nullptr;
    int Size = 0;
    // The three extra bytes follow the content as zeros and are not counted in Size. The caller
    // owns the buffer and frees it with delete[].
    ASSERT_TRUE(File.Load(FileName.c_str(), &Buffer, &Size, 3, GetParam().Compressed));
    ASSERT_NE(nullptr, Buffer);
    EXPECT_EQ(10000, Size);
    EXPECT_EQ(Data, CBytes(Buffer, Buffer + 10000));
    EXPECT_EQ((CBytes{0, 0, 0}), CBytes(Buffer + 10000, Buffer + 10003));
    delete[] Buffer;
}

INSTANTIATE_TEST_SUITE_P(StdFile, StreamTest, testing::Values(
    ReadCase{"Plain", false}, ReadCase{"Gzip", true}), CaseName);

// A plain file can be positioned past its end, so there only the next Read fails, while on gzip
// data Advance itself reports the missing bytes.
TEST(StdFileAdvance, PastTheEndPlainSucceedsGzipFails) {
    CTempDir Dir;
    std::string Plain = Dir / "plain.bin", Gzip = Dir / "data.gz";
    CBytes Data = Pattern(100);
    CStdFile File;
    // Save leaves the stream closed, so the same object can save twice and then open.
    ASSERT_TRUE(File.Save(Plain.c_str(), Data.data(), 100, false));
    ASSERT_TRUE(File.Save(Gzip.c_str(), Data.data(), 100, true));

    ASSERT_TRUE(File.Open(Plain.c_str(), false));
    EXPECT_TRUE(File.Advance(1000));
    unsigned char Byte;
    EXPECT_FALSE(File.Read(&Byte, 1));
    ASSERT_TRUE(File.Close());

    ASSERT_TRUE(File.Open(Gzip.c_str(), true));
    EXPECT_FALSE(File.Advance(1000));
    // A failed Advance does not spoil the stream: Rewind brings it back to the start.
    ASSERT_TRUE(File.Rewind());
    EXPECT_TRUE(File.Advance(99)); // the last byte is still in reach
    ASSERT_TRUE(File.Read(&Byte, 1));
    EXPECT_EQ(Data[99], Byte);
}

// Size gives the length of an open plain file wherever the position is, and 0 for a closed or a
// gzip stream, so 0 does not prove that a file is empty.
TEST(StdFileSize, PlainFileSizeKeepsThePosition) {
    CTempDir Dir;
    std::string Name = Dir / "thousand.bin", Gzip = Dir / "thousand.gz";
    CBytes Data = Pattern(1000);
    ASSERT_TRUE(WriteRaw(Name, Data));
    CStdFile File;
    EXPECT_EQ(0, File.Size()); // closed
    ASSERT_TRUE(File.Open(Name.c_str(), false));
    EXPECT_EQ(1000, File.Size());
    unsigned char Bytes[2];
    ASSERT_TRUE(File.Read(Bytes, 1));
    EXPECT_TRUE(File.Advance(5000)); // seeks the plain file past its end
    EXPECT_EQ(1000, File.Size());
    ASSERT_TRUE(File.Close());

    ASSERT_TRUE(File.Save(Gzip.c_str(), Data.data(), 1000, true));
    ASSERT_TRUE(File.Open(Gzip.c_str(), true));
    EXPECT_EQ(0, File.Size());
}

TEST(StdFileSize, PositionUnchangedAfterSizeMidFile) {
    CTempDir Dir;
    std::string Name = Dir / "big.bin";
    CBytes Data = Pattern(9000);
    ASSERT_TRUE(WriteRaw(Name, Data));
    CStdFile File;
    ASSERT_TRUE(File.Open(Name.c_str(), false));
    unsigned char Byte;
    ASSERT_TRUE(File.Advance(4096)); // reads the first block, then skips
    ASSERT_TRUE(File.Read(&Byte, 1));
    // Had Size moved the file's position, the buffered second block would hide it; only the fetch
    // at 8192 shows it. Pattern gives 2 there, but 0 and 1 at the start of the first two blocks.
    EXPECT_EQ(9000, File.Size());
    ASSERT_TRUE(File.Advance(4095)); // the rest of the second block...
    ASSERT_TRUE(File.Read(&Byte, 1)); // ...so this comes from the next fread
    EXPECT_EQ(Data[8192], Byte);
}

TEST(StdFileGzip, WrittenAsGzipAndSizedUncompressed) {
    CTempDir Dir;
    std::string Name = Dir / "sheet.gz";
    CBytes Data(200000, 'x'); // more than one of GzipFileSize's blocks
    CStdFile File;
    ASSERT_TRUE(File.Save(Name.c_str(), Data.data(), 200000, true));
    CBytes Raw = ReadRaw(Name);
    ASSERT_GE(Raw.size(), 2u);
    // A gzip file begins with these two bytes.
    EXPECT_EQ(0x1F, Raw[0]);
    EXPECT_EQ(0x8B, Raw[1]);
    EXPECT_LT(Raw.size(), Data.size());
    // GzipFileSize gives the length after unpacking, FileSize the length on disk.
    EXPECT_EQ(200000, GzipFileSize(Name.c_str()));
    EXPECT_EQ(static_cast<int>(Raw.size()), FileSize(Name.c_str()));
}

TEST(StdFileGzip, CutFileHasNoSizeAndDoesNotLoad) {
    CTempDir Dir;
    std::string Whole = Dir / "whole.gz", Cut = Dir / "cut.gz";
    CBytes Data = Pattern(100000);
    CStdFile File;
    ASSERT_TRUE(File.Save(Whole.c_str(), Data.data(), 100000, true));
    CBytes Raw = ReadRaw(Whole);
    Raw.resize(Raw.size() / 2);
    ASSERT_TRUE(WriteRaw(Cut, Raw));

    EXPECT_EQ(0, GzipFileSize(Cut.c_str()));
    unsigned char *Buffer = reinterpret_cast<unsigned char *>(&File); // any non-null value
    // Buffer starts out non-null, so the check after Load shows that a failure clears it.
    EXPECT_FALSE(File.Load(Cut.c_str(), &Buffer, nullptr, 0, true));
    EXPECT_EQ(nullptr, Buffer);

    // Opening works because the failed Load closed the stream; the damage is found only on
    // reading.
    ASSERT_TRUE(File.Open(Cut.c_str(), true));
    CBytes Read(100000);
    int Count = -1;
    EXPECT_FALSE(File.Read(Read.data(), 100000, &Count));
    EXPECT_LT(Count, 100000);
    // What came before the cut is delivered unchanged, and Count tells how much of Read is valid.
    EXPECT_EQ(CBytes(Data.begin(), Data.begin() + Count), CBytes(Read.begin(), Read.begin() + Count));
    EXPECT_FALSE(File.Advance(1));
    EXPECT_FALSE(File.Read(Read.data(), 1));
}

TEST(StdFileLoad, ExtraNulMakesText) {
    CTempDir Dir;
    std::string Name = Dir / "five.txt";
    ASSERT_TRUE(WriteRaw(Name, CBytes{'h', 'e', 'l', 'l', 'o'}));
    CStdFile File;
    unsigned char *Buffer = nullptr;
    int Size = 0;
    ASSERT_TRUE(File.Load(Name.c_str(), &Buffer, &Size, 1, false));
    EXPECT_EQ(5, Size);
    EXPECT_STREQ("hello", reinterpret_cast<char *>(Buffer));
    delete[] Buffer;

    // Buffer still holds the freed address. Load overwrites the pointer without freeing it, so the
    // old buffer has to be deleted beforehand.
    ASSERT_TRUE(File.Load(Name.c_str(), &Buffer, nullptr, 0, false)); // size not wanted
    EXPECT_EQ((CBytes{'h', 'e', 'l', 'l', 'o'}), CBytes(Buffer, Buffer + 5));
    delete[] Buffer;
    EXPECT_TRUE(File.Close()); // Load closed the stream already
}

struct LoadFailCase { const char *Name; bool Exists; int Extra; };
class LoadFailTest : public testing::TestWithParam<LoadFailCase> {};

TEST_P(LoadFailTest, NoBufferHandedOut) {
    const LoadFailCase &Case = GetParam();
    CTempDir Dir;
    std::string Name = Dir / "file.bin";
    if (Case.Exists) {
        // The negative case gets ten bytes, so that only Extra can be the reason for its failure;
        // the other existing file is left empty.
        ASSERT_TRUE(WriteRaw(Name, Case.Extra < 0 ? Pattern(10) : CBytes()));
    }
    CStdFile File;
    unsigned char Marker = 0;
    unsigned char *Buffer = &Marker;
    int Size = 77;
    // On failure Buffer is set to null but Size is not touched, so 77 survives.
    EXPECT_FALSE(File.Load(Name.c_str(), &Buffer, &Size, Case.Extra, false));
    EXPECT_EQ(nullptr, Buffer);
    EXPECT_EQ(77, Size);
}

INSTANTIATE_TEST_SUITE_P(StdFile, LoadFailTest, testing::Values(
    LoadFailCase{"Missing", false, 1},
    LoadFailCase{"Empty", true, 1},
    LoadFailCase{"NegativeExtra", true, -1}),
    CaseName);

TEST(StdFileLoad, NullBufferOutIsRefused) {
    CTempDir Dir;
    std::string Name = Dir / "file.bin";
    ASSERT_TRUE(WriteRaw(Name, Pattern(10)));
    CStdFile File;
    EXPECT_FALSE(File.Load(Name.c_str(), nullptr, nullptr, 0, false));
}

TEST(StdFileSave, RefusesNothingToWriteAndUncreatableNames) {
    CTempDir Dir;
    std::string Name = Dir / "saved.bin";
    CStdFile File;
    EXPECT_FALSE(File.Save(Name.c_str(), nullptr, 10, false));
    EXPECT_FALSE(File.Save(Name.c_str(), "abc", 0, false));
    // A null source or a size of 0 is refused before the file is created, so no empty file is left
    // behind.
    EXPECT_FALSE(Exists(Name));
    EXPECT_FALSE(File.Save((Dir / "missing/saved.bin").c_str(), "abc", 3, false));
    EXPECT_FALSE(File.Save((Dir / "missing/saved.gz").c_str(), "abc", 3, true));
}

TEST(StdFileOpen, MissingFilesFailToOpen) {
    CTempDir Dir;
    std::string Name = Dir / "missing.bin";
    CStdFile File;
    EXPECT_FALSE(File.Open(Name.c_str(), false));
    EXPECT_FALSE(File.Open(Name.c_str(), true));
    EXPECT_FALSE(File.Append((Dir / "no/dir.bin").c_str()));
    EXPECT_FALSE(File.Create((Dir / "no/dir.bin").c_str(), false, true));
    EXPECT_TRUE(File.Close());
    // A missing file gives 0 just as an empty one does, so the size does not tell whether a file
    // exists.
    EXPECT_EQ(0, FileSize(Name.c_str()));
    EXPECT_EQ(0, GzipFileSize(Name.c_str()));
}

TEST(StdFileOpen, CreateEmptiesAndAppendExtends) {
    CTempDir Dir;
    std::string Name = Dir / "log.txt";
    ASSERT_TRUE(WriteRaw(Name, Pattern(5000)));
    // Both ways of creating must empty a longer file; if old bytes stayed, the size would be 5000
    // instead of 2.
    for (bool Executable : {false, true}) {
        ASSERT_TRUE(WriteRaw(Name, Pattern(5000)));
        CStdFile File;
        ASSERT_TRUE(File.Create(Name.c_str(), false, Executable));
        EXPECT_TRUE(File.Write("ab", 2));
        EXPECT_TRUE(File.Close());
        EXPECT_EQ(2, FileSize(Name.c_str()));
    }
    CStdFile File;
    // Continues after the "ab" left by the last round of the loop.
    ASSERT_TRUE(File.Append(Name.c_str()));
    EXPECT_TRUE(File.WriteString("cd"));
    EXPECT_TRUE(File.Close());
    EXPECT_EQ((CBytes{'a', 'b', 'c', 'd', 13, 10}), ReadRaw(Name));
}

struct ModeCase { const char *Name; mode_t Umask; bool Executable; mode_t Expected; };
class CreateModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(CreateModeTest, PermissionsFollowTheUmask) {
    const ModeCase &Case = GetParam();
    CTempDir Dir;
    std::string Name = Dir / "tool";
    // The umask belongs to the whole process, so it is put back right after Create, ahead of the
    // assertion that may leave the test.
    mode_t Previous = umask(Case.Umask);
    CStdFile File;
    bool Created = File.Create(Name.c_str(), false, Case.Executable);
    umask(Previous);
    ASSERT_TRUE(Created);
    EXPECT_TRUE(File.Write("#!", 2));
    EXPECT_TRUE(File.Close());
    struct stat Status;
    ASSERT_EQ(0, stat(Name.c_str(), &Status));
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(Case.Expected, Status.st_mode & 07777);
    EXPECT_EQ(2, Status.st_size);
}

// Executable files start from 0777 and others from 0666: 0777 without 022 is 0755, and 0666
// without 022 is 0644.
INSTANTIATE_TEST_SUITE_P(StdFile, CreateModeTest, testing::Values(
    ModeCase{"ExecutableCommonMask", 022, true, 0755},
    ModeCase{"ExecutablePrivateMask", 077, true, 0700},
    ModeCase{"ExecutableNoMask", 0, true, 0777},
    ModeCase{"PlainCommonMask", 022, false, 0644}),
    CaseName);

TEST(StdFileOpen, OverlongNameIsCutTo4095Characters) {
    CTempDir Dir;
    // Repeated slashes are one separator, so the cut name is still a valid path.
    std::string Cut = Dir.Path() + "/";
    // Slashes fill the path up to 4094 characters and the "a" makes 4095, which needs a temporary
    // folder path shorter than that.
    Cut += std::string(4094 - Cut.size(), '/') + "a";
    ASSERT_EQ(4095u, Cut.size());
    std::string Long = Cut + "bcdefgh";
    CStdFile File;
    ASSERT_TRUE(File.Create(Long.c_str(), false, false));
    EXPECT_TRUE(File.Close());
    EXPECT_TRUE(Exists(Dir / "a"));
    EXPECT_FALSE(Exists(Dir / "ab"));
}

TEST(StdFileClose, NeverOpenedAndTwiceAreTrue) {
    CStdFile File;
    EXPECT_TRUE(File.Close());
    EXPECT_TRUE(File.Close());
}

// Of the 5000 bytes, 904 still wait when the inner block ends. The destructor has to hand them on
// and finish the gzip data, or the size would not be 5000. Only an explicit Close returns a
// result.
TEST(StdFileClose, DestructorWritesWhatWaits) {
    CTempDir Dir;
    std::string Name = Dir / "left.bin";
    CBytes Data = Pattern(5000);
    {
        CStdFile File;
        ASSERT_TRUE(File.Create(Name.c_str(), true, false));
        ASSERT_TRUE(File.Write(Data.data(), 5000));
    }
    EXPECT_EQ(5000, GzipFileSize(Name.c_str()));
}

} // namespace

namespace {

// An open stream refuses to be opened again, in every direction, and keeps both
// its file and the bytes waiting for it.
TEST(StdFileOpen, OpenStreamRefusesAnotherOpening) {
    CTempDir Dir;
    const std::string Name = Dir / "first.bin", Other = Dir / "other.bin";
    ASSERT_TRUE(WriteRaw(Other, Pattern(10)));
    CStdFile File;
    ASSERT_TRUE(File.Create(Name.c_str(), false, false));
    EXPECT_TRUE(File.Write("abc", 3));
    // An accepted Create would empty Other, which the last check would catch. "abc" is still
    // waiting in the buffer here and must reach the first file on Close.
    EXPECT_FALSE(File.Create(Other.c_str(), false, false));
    EXPECT_FALSE(File.Open(Other.c_str(), false));
    EXPECT_FALSE(File.Append(Other.c_str()));
    EXPECT_TRUE(File.Close());
    EXPECT_EQ((CBytes{'a', 'b', 'c'}), ReadRaw(Name));
    EXPECT_EQ(Pattern(10), ReadRaw(Other));
}

TEST(StdFileWrite, WriteAfterAFailedCreateFails) {
    CTempDir Dir;
    CStdFile File;
    ASSERT_FALSE(File.Create((Dir / "no/dir.bin").c_str(), false, false));
    EXPECT_FALSE(File.Write("abc", 3));
    // Zero bytes are accepted on an open stream, but the size does not bypass the check that a
    // file is open.
    EXPECT_FALSE(File.Write("abc", 0));
    EXPECT_TRUE(File.Close());
}

} // namespace
