#include "image/PngWriter.h"
#include "image/BandDeflate.h"
#include "std/Failure.h"
#include "support/Sanitizers.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool AppendToBytes(void *Context, const void *Data, size_t Size) {
    Bytes *File = static_cast<Bytes *>(Context);
    const unsigned char *From = static_cast<const unsigned char *>(Data);
    File->insert(File->end(), From, From + Size);
    return true;
}

Bytes Encode(const CConstPixelView &View, const CPngCompression &Compression = CPngCompression()) {
    Bytes File;
    EXPECT_TRUE(EncodePng(View, AppendToBytes, &File, "sheet.png", Compression)) << FailureReason();
    return File;
}

uint32_t BigEndian(const unsigned char *At) {
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | At[3];
}

// The data of the first chunk of Type, walked from the bytes themselves.
Bytes ChunkData(const Bytes &File, const char *Type) {
    for (size_t At = 8; At + 12 <= File.size(); At += 12 + BigEndian(&File[At]))
        if (memcmp(&File[At + 4], Type, 4) == 0) return Bytes(&File[At + 8], &File[At + 8] + BigEndian(&File[At]));
    return {};
}

// Pixels in rows padded as a sheet's are: every byte different from its
// neighbours where Colorful (no palette holds them), else one of Colors values
// in a pattern that shows a swapped channel, a wrong row or a shifted pixel.
struct CSheet {
    int Width, Height, BytesPerPixel, Pitch;
    Bytes Buffer;

    CSheet(int W, int H, int Bpp, int Colors = 0) : Width(W), Height(H), BytesPerPixel(Bpp), Pitch(W * Bpp + 3) {
        Buffer.assign(size_t(Pitch) * H, 0xEE);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const uint32_t Pixel = Colors ? uint32_t((X + 3 * Y) % Colors) : uint32_t(Y * W + X);
                for (int Byte = 0; Byte < Bpp; ++Byte)
                    Buffer[size_t(Y) * Pitch + size_t(X) * Bpp + Byte] = static_cast<unsigned char>(
                        Colors ? Pixel * 37 + Byte * 101 + (Byte == 3 ? Pixel % 3 * 100 : 0) : (Pixel * 4 + Byte) * 2654435761u >> 24);
            }
    }
    CPixelView View(bool BottomUp) {
        return BottomUp ? BottomUpView(Buffer.data(), Width, Height, Pitch, BytesPerPixel)
                        : TopDownView(Buffer.data(), Width, Height, Pitch, BytesPerPixel);
    }
};

// View's pixels, top row first, unpadded: what the decoded file must hold.
Bytes PixelsOf(const CConstPixelView &View) {
    Bytes Pixels;
    for (int Y = 0; Y < View.Height; ++Y)
        Pixels.insert(Pixels.end(), View.Row(Y), View.Row(Y) + size_t(View.Width) * View.BytesPerPixel);
    return Pixels;
}

// Decoded by libpng to exactly the view's pixels.
testing::AssertionResult HoldsThePixels(const Bytes &File, const CConstPixelView &View, CPngPixels *Out = nullptr) {
    CPngPixels Decoded;
    if (!DecodePngPixels(File, View.BytesPerPixel, Decoded)) return testing::AssertionFailure() << "libpng refuses it";
    if (Decoded.Width != View.Width || Decoded.Height != View.Height)
        return testing::AssertionFailure() << "decoded as " << Decoded.Width << " x " << Decoded.Height;
    if (Decoded.Pixels != PixelsOf(View)) return testing::AssertionFailure() << "other pixels";
    if (Out) *Out = Decoded;
    return testing::AssertionSuccess();
}

struct CRoundTripCase {
    int Width, Height, BytesPerPixel, Colors;
    bool BottomUp;
    int ColorType, BitDepth; // the file's
};

std::string CaseName(const CRoundTripCase &C) {
    return std::to_string(C.Width) + "x" + std::to_string(C.Height) + "x" + std::to_string(C.BytesPerPixel) +
           (C.Colors ? "_" + std::to_string(C.Colors) + "Colors" : "") + (C.BottomUp ? "BottomUp" : "TopDown");
}
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CRoundTripCase &Case, std::ostream *Out) { *Out << CaseName(Case); }

class RoundTripTest : public testing::TestWithParam<CRoundTripCase> {};

TEST_P(RoundTripTest, DecodesToTheViewsPixelsTopRowFirst) {
    const CRoundTripCase &Case = GetParam();
    CSheet Sheet(Case.Width, Case.Height, Case.BytesPerPixel, Case.Colors);
    const CPixelView View = Sheet.View(Case.BottomUp);
    CPngPixels Decoded;
    ASSERT_TRUE(HoldsThePixels(Encode(View), View, &Decoded));
    EXPECT_EQ(Decoded.ColorType, Case.ColorType);
    EXPECT_EQ(Decoded.BitDepth, Case.BitDepth);
}

// Gray stays gray; colour of at most 256 values takes a palette of the fewest
// bits that number them, of more RGB or RGBA.
std::vector<CRoundTripCase> RoundTripCases() {
    std::vector<CRoundTripCase> Cases;
    for (bool BottomUp : {false, true}) {
        for (auto Size : {std::pair{1, 1}, std::pair{3, 2}, std::pair{64, 9}})
            Cases.push_back({Size.first, Size.second, 1, 0, BottomUp, PNG_COLOR_TYPE_GRAY, 8});
        for (auto Size : {std::pair{17, 16}, std::pair{5, 70}, std::pair{300, 3}}) {
            Cases.push_back({Size.first, Size.second, 3, 0, BottomUp, PNG_COLOR_TYPE_RGB, 8});
            Cases.push_back({Size.first, Size.second, 4, 0, BottomUp, PNG_COLOR_TYPE_RGBA, 8});
        }
        for (int Bpp : {3, 4})
            for (auto Colors : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}, std::pair{4, 2}, std::pair{5, 4},
                                std::pair{16, 4}, std::pair{17, 8}, std::pair{100, 8}})
                Cases.push_back({100, 9, Bpp, Colors.first, BottomUp, PNG_COLOR_TYPE_PALETTE, Colors.second});
    }
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(PngWriter, RoundTripTest, testing::ValuesIn(RoundTripCases()),
                         [](const auto &Info) { return CaseName(Info.param); });

// A row of N different values, the first pixel repeated after them: exactly 256
// fit a palette, 257 do not.
TEST(PngWriterTest, ExactlyTwoHundredFiftySixColoursTakeAPalette) {
    for (int Bpp : {3, 4})
        for (int Colors : {256, 257}) {
            CSheet Sheet(Colors + 1, 2, Bpp);
            for (int Y = 0; Y < 2; ++Y)
                for (int X = 0; X <= Colors; ++X)
                    for (int Byte = 0; Byte < Bpp; ++Byte)
                        Sheet.Buffer[size_t(Y) * Sheet.Pitch + size_t(X) * Bpp + Byte] =
                            static_cast<unsigned char>(Byte == 1 ? (X % Colors) >> 8 : X % Colors);
            CPngPixels Decoded;
            ASSERT_TRUE(HoldsThePixels(Encode(Sheet.View(true)), Sheet.View(true), &Decoded)) << Colors;
            const int Expected = Colors == 256 ? PNG_COLOR_TYPE_PALETTE : Bpp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
            EXPECT_EQ(Decoded.ColorType, Expected) << Colors << " colours of " << Bpp << " bytes";
        }
}

// Entries with alpha below 255 come first, so that the transparency chunk ends
// at the last of them; each kind keeps the order of first appearance.
TEST(PngWriterTest, PaletteListsTransparentEntriesFirstInOrderOfAppearance) {
    // Blue, green, red, alpha: opaque red, clear black, opaque red, half green, opaque blue.
    Bytes Pixels = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 255};
    const CConstPixelView View = TopDownView(Pixels.data(), 5, 1, 20, 4);
    const Bytes File = Encode(View);
    ASSERT_TRUE(HoldsThePixels(File, View));
    EXPECT_EQ(ChunkData(File, "PLTE"), (Bytes{0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255}));
    EXPECT_EQ(ChunkData(File, "tRNS"), (Bytes{0, 128}));
    EXPECT_EQ(ChunkData(File, "IHDR")[8], 2) << "four entries take 2 bits";
    // Opaque pixels, and colour pixels of 3 bytes, need no transparency chunk.
    CSheet Opaque(9, 4, 3, 7);
    const Bytes Plain = Encode(Opaque.View(true));
    EXPECT_FALSE(ChunkData(Plain, "PLTE").empty());
    EXPECT_TRUE(ChunkData(Plain, "tRNS").empty());
    CPngCompression Without;
    Without.Palette = false;
    EXPECT_EQ(ChunkData(Encode(Opaque.View(true), Without), "IHDR")[9], PNG_COLOR_TYPE_RGB) << "palette turned off";
}

// The chunk types in file order, from the bytes themselves; time and text chunks
// would make a rerun differ.
TEST(PngWriterTest, SamePixelsGiveTheSameBytesAndNoChunkBeyondTheImage) {
    for (int Colors : {0, 40}) {
        CSheet Sheet(300, 200, 4, Colors);
        const Bytes First = Encode(Sheet.View(true));
        EXPECT_EQ(First, Encode(Sheet.View(true)));
        CPngPixels Decoded;
        ASSERT_TRUE(DecodePngPixels(First, 4, Decoded));
        ASSERT_GE(Decoded.Chunks.size(), 3u);
        EXPECT_EQ(Decoded.Chunks.front(), "IHDR");
        EXPECT_EQ(Decoded.Chunks.back(), "IEND");
        for (size_t I = 1; I + 1 < Decoded.Chunks.size(); ++I)
            EXPECT_TRUE(Decoded.Chunks[I] == "IDAT" || (Colors && (Decoded.Chunks[I] == "PLTE" || Decoded.Chunks[I] == "tRNS")))
                << "chunk " << I << " " << Decoded.Chunks[I];
    }
}

// The bands are cut by bytes, never by the thread count: a row wider than a band,
// thousands of narrow rows, a single row, each the same file on 1, 2 and 8 threads.
struct CBandCase {
    const char *Name;
    int Width, Height, BytesPerPixel, Colors;
};

class BandTest : public testing::TestWithParam<CBandCase> {};

TEST_P(BandTest, SameBytesOnAnyNumberOfThreads) {
    const CBandCase &Case = GetParam();
    CSheet Sheet(Case.Width, Case.Height, Case.BytesPerPixel, Case.Colors);
    CPngCompression Compression;
    const Bytes One = Encode(Sheet.View(true), Compression);
    ASSERT_TRUE(HoldsThePixels(One, Sheet.View(true)));
    for (int Threads : {2, 8}) {
        Compression.Threads = Threads;
        EXPECT_TRUE(Encode(Sheet.View(true), Compression) == One) << Threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(PngWriter, BandTest,
                         testing::Values(CBandCase{"RowsWiderThanABand", 70000, 3, 4, 0},
                                         CBandCase{"VeryTall", 40, 16000, 4, 0},
                                         CBandCase{"VeryTallPalette", 40, 16000, 4, 200},
                                         CBandCase{"VeryTallGray", 7, 50000, 1, 0},
                                         CBandCase{"OneRow", 5000, 1, 3, 0},
                                         CBandCase{"OneRowPalette", 100000, 1, 3, 3}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Every chunk's CRC right, and the image data one zlib stream that zlib inflates
// to its end, where it checks the Adler-32, to Expected bytes.
testing::AssertionResult ChecksumsHold(const Bytes &File, size_t Expected) {
    Bytes Data;
    for (size_t At = 8; At + 12 <= File.size(); At += 12 + BigEndian(&File[At])) {
        const uint32_t Length = BigEndian(&File[At]);
        if (At + 12 + Length > File.size()) return testing::AssertionFailure() << "a chunk runs past the end";
        if (crc32(0, &File[At + 4], Length + 4) != BigEndian(&File[At + 8 + Length]))
            return testing::AssertionFailure() << "a wrong CRC at " << At;
        if (memcmp(&File[At + 4], "IDAT", 4) == 0) Data.insert(Data.end(), &File[At + 8], &File[At + 8] + Length);
    }
    Bytes Out(Expected + 1);
    uLongf Made = uLongf(Out.size());
    const int Result = uncompress(Out.data(), &Made, Data.data(), uLong(Data.size()));
    if (Result != Z_OK) return testing::AssertionFailure() << "zlib says " << Result;
    if (Made != Expected) return testing::AssertionFailure() << Made << " bytes inflated";
    return testing::AssertionSuccess();
}

// Photographic bands (noise, which ISA-L takes where the build has it) above
// sprite bands (zlib's) make one stream: CRCs and Adler-32 right, libpng's
// pixels, the same bytes on any thread count, no more than 1 % over zlib alone.
TEST(PngWriterTest, BandsOfBothCodersMakeOneStream) {
    CSheet Sheet(300, 1200, 4);
    uint32_t Seed = 1;
    for (int Y = 0; Y < Sheet.Height; ++Y)
        for (int X = 0; X < Sheet.Width * 4; ++X) {
            Seed = Seed * 1664525u + 1013904223u;
            Sheet.Buffer[size_t(Y) * Sheet.Pitch + X] =
                static_cast<unsigned char>(Y < 600 ? Seed >> 24 : X % 300 < 200 ? 0 : X % 7 * 30);
        }
    CPngCompression Compression, ZlibOnly;
    Compression.Palette = ZlibOnly.Palette = false;
    ZlibOnly.Isal = false;
    const Bytes Mixed = Encode(Sheet.View(true), Compression), Plain = Encode(Sheet.View(true), ZlibOnly);
    EXPECT_TRUE(HoldsThePixels(Mixed, Sheet.View(true)));
    EXPECT_TRUE(ChecksumsHold(Mixed, size_t(Sheet.Height) * (Sheet.Width * 4 + 1)));
    EXPECT_TRUE(ChecksumsHold(Plain, size_t(Sheet.Height) * (Sheet.Width * 4 + 1)));
    EXPECT_LE(double(Mixed.size()), 1.01 * double(Plain.size()));
    EXPECT_EQ(Mixed != Plain, BandDeflateHasIsal());
    for (int Threads : {2, 5}) {
        Compression.Threads = Threads;
        EXPECT_TRUE(Encode(Sheet.View(true), Compression) == Mixed) << Threads << " threads";
    }
}

// What libpng makes of the same pixels with the same settings in one zlib stream.
size_t LibpngSize(const CConstPixelView &View, const CPngCompression &C) {
    Bytes File;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return 0;
    }
    png_set_write_fn(Png, &File, [](png_structp Write, png_bytep Data, size_t Size) {
        AppendToBytes(png_get_io_ptr(Write), Data, Size);
    }, nullptr);
    png_set_IHDR(Png, Info, png_uint_32(View.Width), png_uint_32(View.Height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(Png, C.Level);
    png_set_compression_strategy(Png, C.Strategy);
    png_set_compression_mem_level(Png, C.MemoryLevel);
    png_set_filter(Png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(Png, Info);
    png_set_bgr(Png);
    for (int Y = 0; Y < View.Height; ++Y) png_write_row(Png, View.Row(Y));
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return File.size();
}

// Each band is primed with the 32 KiB before it and filtered as libpng filters,
// so cutting the stream costs next to nothing.
TEST(PngWriterTest, BandsCostUnderOnePerCentOverOneStream) {
    CSheet Sheet(512, 600, 4);
    // Smooth gradients with a little noise, as sprites and photographs have.
    for (int Y = 0; Y < Sheet.Height; ++Y)
        for (int X = 0; X < Sheet.Width * 4; ++X) {
            unsigned char &Byte = Sheet.Buffer[size_t(Y) * Sheet.Pitch + X];
            Byte = static_cast<unsigned char>((X / 4 + Y * (X % 4 + 1)) / 3 + (Byte & 3));
        }
    CPngCompression Compression;
    Compression.Palette = false;
    Compression.Threads = 4;
    const size_t Banded = Encode(Sheet.View(true), Compression).size(), Single = LibpngSize(Sheet.View(true), Compression);
    ASSERT_GT(Single, 0u);
    EXPECT_LE(double(Banded), 1.01 * double(Single)) << Banded << " bytes against " << Single;
}

// Sheets may be written off the main thread, several at a time: encodes running
// side by side must not share a buffer or a failure record.
TEST(PngWriterTest, EncodesOnSeveralThreadsAtOnce) {
    CSheet Rgba(120, 90, 4), Gray(333, 21, 1);
    const Bytes RgbaFile = Encode(Rgba.View(true)), GrayFile = Encode(Gray.View(false));
    bool RgbaSame = true, GraySame = true, RefusalRecorded = true;
    auto Repeat = [](CSheet *Sheet, bool BottomUp, const Bytes *Expected, bool *Same) {
        CPngCompression Compression;
        Compression.Threads = 3;
        for (int I = 0; I < 20; ++I) {
            Bytes File;
            *Same = *Same && EncodePng(Sheet->View(BottomUp), AppendToBytes, &File, "sheet.png", Compression) &&
                    File == *Expected;
        }
    };
    std::thread First(Repeat, &Rgba, true, &RgbaFile, &RgbaSame), Second(Repeat, &Gray, false, &GrayFile, &GraySame);
    std::thread Refused([&RefusalRecorded] {
        for (int I = 0; I < 20; ++I) {
            CPixelView Empty;
            RefusalRecorded = RefusalRecorded && !EncodePng(Empty, AppendToBytes, nullptr, "empty.png") &&
                              strcmp(FailureSubject(), "empty.png") == 0;
        }
    });
    First.join();
    Second.join();
    Refused.join();
    EXPECT_TRUE(RgbaSame);
    EXPECT_TRUE(GraySame);
    EXPECT_TRUE(RefusalRecorded);
}

// Where the system cannot start the threads asked for (here: no address space
// for their stacks), the encode runs on those it has and writes the same file.
TEST(PngWriterTest, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    CSheet Sheet(512, 512, 4);
    const Bytes Expected = Encode(Sheet.View(true));
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        // What the process maps now, and 16 MiB more: enough for the encode's
        // buffers, too little for seven more stacks of 8 MiB.
        long Pages = 0;
        FILE *Status = fopen("/proc/self/statm", "r");
        if (!Status || fscanf(Status, "%ld", &Pages) != 1) _exit(3);
        fclose(Status);
        const rlimit Limit{rlim_t(Pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20),
                           rlim_t(Pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20)};
        if (setrlimit(RLIMIT_AS, &Limit) != 0) _exit(3);
        CPngCompression Compression;
        Compression.Threads = 8;
        Bytes File;
        _exit(EncodePng(Sheet.View(true), AppendToBytes, &File, "sheet.png", Compression) && File == Expected ? 0 : 1);
    }
    int Outcome = -1;
    ASSERT_EQ(waitpid(Child, &Outcome, 0), Child);
    ASSERT_TRUE(WIFEXITED(Outcome)) << "the encode crashed";
    EXPECT_EQ(WEXITSTATUS(Outcome), 0);
}

// Settings other than the defaults give the same pixels back too: level 0 stores
// the filtered rows, level 9 packs them tightest.
TEST(PngWriterTest, EveryCompressionSettingDecodesToTheSamePixels) {
    CSheet Sheet(77, 13, 3);
    const CPixelView View = Sheet.View(true);
    const CPngCompression Settings[] = {
        {0, 0, 8, 15, PngFilterSetNone},    {1, 0, 1, 8, PngFilterSetSub},    {9, 1, 9, 15, PngFilterSetUp},
        {4, 2, 8, 12, PngFilterSetAverage}, {6, 3, 8, 15, PngFilterSetPaeth}, {7, 4, 8, 15, PngFilterSetAll},
        {3, 1, 8, 15, PngFilterSetUp | PngFilterSetPaeth},
    };
    for (const CPngCompression &C : Settings)
        EXPECT_TRUE(HoldsThePixels(Encode(View, C), View)) << "level " << C.Level << " filters " << C.Filters;
}

TEST(PngWriterTest, LevelsZeroAndNine) {
    CSheet Sheet(200, 150, 4, 0);
    for (int Y = 0; Y < 150; ++Y) memset(&Sheet.Buffer[size_t(Y) * Sheet.Pitch], Y, 400); // something to pack
    CPngCompression Stored, Tightest, Fastest;
    Stored.Level = 0;
    Tightest.Level = 9;
    Fastest.Level = 1;
    Stored.Threads = Tightest.Threads = 4;
    const Bytes AtZero = Encode(Sheet.View(true), Stored), AtNine = Encode(Sheet.View(true), Tightest);
    EXPECT_TRUE(HoldsThePixels(AtZero, Sheet.View(true)));
    EXPECT_TRUE(HoldsThePixels(AtNine, Sheet.View(true)));
    EXPECT_GT(AtZero.size(), size_t(150 * (200 * 4 + 1))) << "level 0 stores every filtered byte";
    EXPECT_LE(AtNine.size(), Encode(Sheet.View(true), Fastest).size());
}

// A strip of many frames is easily wider than a million pixels, the limit libpng
// sets for readers.
TEST(PngWriterTest, EncodesSheetsWiderThanAMillionPixels) {
    CSheet Sheet(1000003, 2, 1);
    const Bytes File = Encode(Sheet.View(true));
    EXPECT_TRUE(HoldsThePixels(File, Sheet.View(true)));
}

// Rows 3 GiB apart, in address space that is only reserved: a row address computed
// in 32 bits lands elsewhere.
TEST(PngWriterTest, ReadsRowsFurtherApartThan32BitsReach) {
    const size_t Apart = size_t(3) << 30;
    void *Space = mmap(nullptr, Apart + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    // A machine that commits memory strictly cannot reserve this much; that says nothing of the encoder.
    if (Space == MAP_FAILED) GTEST_SKIP() << "cannot reserve 3 GiB of address space";
    unsigned char *Base = static_cast<unsigned char *>(Space);
    const unsigned char Top[] = {1, 2, 3}, Bottom[] = {4, 5, 6};
    memcpy(Base + Apart, Top, 3);
    memcpy(Base, Bottom, 3);
    CPixelView View;
    View.Top = Base + Apart;
    View.Stride = -ptrdiff_t(Apart);
    View.Width = 1;
    View.Height = 2;
    View.BytesPerPixel = 3;
    CPngPixels Decoded;
    const bool Decodes = DecodePngPixels(Encode(View), 3, Decoded);
    munmap(Space, Apart + 4096);
    ASSERT_TRUE(Decodes);
    EXPECT_EQ(Decoded.Pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

// A sink that takes Limit bytes, then refuses; it may record a reason of its own.
struct CFailingSink {
    size_t Limit;
    const char *Reason;
    size_t Taken = 0;
    int Calls = 0, Refusals = 0;
};

bool FailAfterLimit(void *Context, const void *, size_t Size) {
    CFailingSink *Sink = static_cast<CFailingSink *>(Context);
    ++Sink->Calls;
    if (Size > Sink->Limit - Sink->Taken) {
        if (Sink->Reason) Fail("sheet.png", "%s", Sink->Reason);
        ++Sink->Refusals;
        return false;
    }
    Sink->Taken += Size;
    return true;
}

TEST(PngWriterTest, FailingSinkEndsTheEncodeWithAReason) {
    CSheet Sheet(200, 300, 4);
    const size_t Whole = Encode(Sheet.View(true)).size();
    struct {
        size_t Limit;
        const char *SinkReason, *Expected;
    } const Cases[] = {
        {0, nullptr, "cannot write the PNG data"},     // the signature already fails
        {1000, nullptr, "cannot write the PNG data"},  // inside the pixel data
        {1000, "No space left on device", "No space left on device"},
        {Whole - 1, nullptr, "cannot write the PNG data"}, // the last chunk
    };
    for (const auto &Case : Cases) {
        CFailingSink Sink{Case.Limit, Case.SinkReason};
        ClearFailure();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(EncodePng(Sheet.View(true), FailAfterLimit, &Sink, "sheet.png"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(FailureSubject(), "sheet.png");
        EXPECT_STREQ(FailureReason(), Case.Expected);
        // The encode stops at the first refusal instead of writing on.
        EXPECT_EQ(Sink.Refusals, 1);
        // Past a limit of 1000 the sink has had the signature and header (33 bytes).
        EXPECT_EQ(Sink.Taken >= 33, Case.Limit >= 1000);
    }
}

TEST(PngWriterTest, RefusesWhatItCannotEncodeWithoutCallingTheSink) {
    CSheet Sheet(4, 4, 4);
    CPixelView Empty = Sheet.View(true), Narrow = Sheet.View(true), TwoBytes = Sheet.View(true);
    Empty.Height = 0;
    Narrow.Width = -1;
    TwoBytes.BytesPerPixel = 2;
    CPngCompression BadLevel, BadFilters;
    BadLevel.Level = 10;
    BadFilters.Filters = 0x04;
    struct {
        CPixelView View;
        CPngCompression Compression;
    } const Cases[] = {{Empty, {}}, {Narrow, {}}, {TwoBytes, {}}, {Sheet.View(true), BadLevel},
                       {Sheet.View(true), BadFilters}};
    for (const auto &Case : Cases) {
        CFailingSink Sink{SIZE_MAX, nullptr};
        ClearFailure();
        EXPECT_FALSE(EncodePng(Case.View, FailAfterLimit, &Sink, "sheet.png", Case.Compression));
        EXPECT_STREQ(FailureSubject(), "sheet.png");
        EXPECT_STRNE(FailureReason(), "");
        EXPECT_EQ(Sink.Calls, 0);
    }
    ClearFailure();
    EXPECT_FALSE(EncodePng(Sheet.View(true), nullptr, nullptr, "sheet.png"));
    EXPECT_STRNE(FailureReason(), "");
}

} // namespace
