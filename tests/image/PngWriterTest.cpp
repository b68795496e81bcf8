#include "image/PngWriter.h"
#include "std/Failure.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool AppendToBytes(void *Context, const void *Data, size_t Size) {
    Bytes *File = static_cast<Bytes *>(Context);
    const unsigned char *From = static_cast<const unsigned char *>(Data);
    File->insert(File->end(), From, From + Size);
    return true;
}

Bytes Encode(const CPixelView &View, const CPngCompression &Compression = CPngCompression()) {
    Bytes File;
    EXPECT_TRUE(EncodePng(View, AppendToBytes, &File, "sheet.png", Compression)) << FailureReason();
    return File;
}

// What libpng decodes from a file, without transformations: the file's own samples.
struct CDecoded {
    bool Ok = false;
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 0, ColorType = -1, Interlace = -1;
    Bytes Rows; // top row first, packed
};

struct CReadCursor {
    const Bytes *File;
    size_t At;
};

void ReadFromBytes(png_structp Png, png_bytep Data, size_t Size) {
    CReadCursor *Cursor = static_cast<CReadCursor *>(png_get_io_ptr(Png));
    if (Size > Cursor->File->size() - Cursor->At) png_error(Png, "file ends early");
    memcpy(Data, Cursor->File->data() + Cursor->At, Size);
    Cursor->At += Size;
}

bool DecodeRows(png_structp Png, png_infop Info, CDecoded *Out) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_info(Png, Info);
    png_get_IHDR(Png, Info, &Out->Width, &Out->Height, &Out->BitDepth, &Out->ColorType, &Out->Interlace, nullptr,
                 nullptr);
    const size_t RowBytes = png_get_rowbytes(Png, Info);
    Out->Rows.resize(RowBytes * Out->Height);
    for (png_uint_32 Y = 0; Y < Out->Height; ++Y) png_read_row(Png, &Out->Rows[RowBytes * Y], nullptr);
    png_read_end(Png, nullptr);
    return true;
}

CDecoded Decode(const Bytes &File) {
    CDecoded Out;
    CReadCursor Cursor{&File, 0};
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(Png, &Cursor, ReadFromBytes);
    Out.Ok = DecodeRows(Png, Info, &Out) && Cursor.At == File.size();
    png_destroy_read_struct(&Png, &Info, nullptr);
    return Out;
}

// The chunk types in file order, walked from the bytes themselves; empty when the
// file is not a well-formed chunk sequence.
std::vector<std::string> ChunkTypes(const Bytes &File) {
    std::vector<std::string> Types;
    size_t At = 8;
    while (At + 12 <= File.size()) {
        const uint32_t Length = uint32_t(File[At]) << 24 | uint32_t(File[At + 1]) << 16 |
                                uint32_t(File[At + 2]) << 8 | File[At + 3];
        Types.emplace_back(reinterpret_cast<const char *>(&File[At + 4]), 4);
        At += 12 + size_t(Length);
    }
    if (At != File.size()) Types.clear();
    return Types;
}

// A sheet whose every byte differs from its neighbours, so that a swapped channel,
// a wrong row or a shifted pixel shows, in rows padded as the sheet's are.
struct CSheet {
    int Width, Height, BytesPerPixel, Pitch;
    Bytes Buffer;

    CSheet(int W, int H, int Bpp) : Width(W), Height(H), BytesPerPixel(Bpp), Pitch(W * Bpp + 3) {
        Buffer.assign(size_t(Pitch) * H, 0xEE);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W * Bpp; ++X)
                Buffer[size_t(Y) * Pitch + X] = static_cast<unsigned char>(Y * 31 + X * 7 + 1);
    }
    CPixelView View(bool BottomUp) {
        return BottomUp ? BottomUpView(Buffer.data(), Width, Height, Pitch, BytesPerPixel)
                        : TopDownView(Buffer.data(), Width, Height, Pitch, BytesPerPixel);
    }
};

// The file's samples for View: view row 0 first, red before blue.
Bytes FileSamples(const CPixelView &View) {
    Bytes Samples;
    for (int Y = 0; Y < View.Height; ++Y)
        for (int X = 0; X < View.Width; ++X) {
            const unsigned char *P = View.At(X, Y);
            if (View.BytesPerPixel == 1) {
                Samples.push_back(P[0]);
                continue;
            }
            Samples.insert(Samples.end(), {P[2], P[1], P[0]});
            if (View.BytesPerPixel == 4) Samples.push_back(P[3]);
        }
    return Samples;
}

struct CRoundTripCase {
    int Width, Height, BytesPerPixel;
    bool BottomUp;
};

std::string CaseName(const CRoundTripCase &C) {
    return std::to_string(C.Width) + "x" + std::to_string(C.Height) + "x" + std::to_string(C.BytesPerPixel) +
           (C.BottomUp ? "BottomUp" : "TopDown");
}
// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CRoundTripCase &Case, std::ostream *Out) { *Out << CaseName(Case); }

class RoundTripTest : public testing::TestWithParam<CRoundTripCase> {};

TEST_P(RoundTripTest, DecodesToTheViewsPixelsTopRowFirst) {
    const CRoundTripCase &Case = GetParam();
    CSheet Sheet(Case.Width, Case.Height, Case.BytesPerPixel);
    const CPixelView View = Sheet.View(Case.BottomUp);
    const CDecoded Got = Decode(Encode(View));
    ASSERT_TRUE(Got.Ok);
    EXPECT_EQ(Got.Width, png_uint_32(Case.Width));
    EXPECT_EQ(Got.Height, png_uint_32(Case.Height));
    EXPECT_EQ(Got.BitDepth, 8);
    const int ColorTypes[] = {-1, PNG_COLOR_TYPE_GRAY, -1, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    EXPECT_EQ(Got.ColorType, ColorTypes[Case.BytesPerPixel]);
    EXPECT_EQ(Got.Interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(Got.Rows, FileSamples(View));
}

std::vector<CRoundTripCase> RoundTripCases() {
    std::vector<CRoundTripCase> Cases;
    for (int Bpp : {1, 3, 4})
        for (bool BottomUp : {false, true})
            for (auto Size : {std::pair{1, 1}, std::pair{1, 4}, std::pair{3, 2}, std::pair{5, 3}, std::pair{64, 9}})
                Cases.push_back({Size.first, Size.second, Bpp, BottomUp});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(PngWriter, RoundTripTest, testing::ValuesIn(RoundTripCases()),
                         [](const auto &Info) { return CaseName(Info.param); });

TEST(PngWriterTest, SamePixelsGiveTheSameBytesAndNoChunkBeyondTheImage) {
    CSheet Sheet(300, 200, 4);
    const Bytes First = Encode(Sheet.View(true));
    const Bytes Second = Encode(Sheet.View(true));
    EXPECT_EQ(First, Second);
    // Time and text chunks would make a rerun differ; only the image's own remain.
    const std::vector<std::string> Types = ChunkTypes(First);
    ASSERT_GE(Types.size(), 3u);
    EXPECT_EQ(Types.front(), "IHDR");
    EXPECT_EQ(Types.back(), "IEND");
    for (size_t I = 1; I + 1 < Types.size(); ++I) EXPECT_EQ(Types[I], "IDAT") << "chunk " << I;
}

// Sheets may be written off the main thread, several at a time: encodes running
// side by side must not share a buffer or a failure record.
TEST(PngWriterTest, EncodesOnSeveralThreadsAtOnce) {
    CSheet Rgba(120, 90, 4), Gray(333, 21, 1);
    const Bytes RgbaFile = Encode(Rgba.View(true)), GrayFile = Encode(Gray.View(false));
    bool RgbaSame = true, GraySame = true, RefusalRecorded = true;
    auto Repeat = [](CSheet *Sheet, bool BottomUp, const Bytes *Expected, bool *Same) {
        for (int I = 0; I < 20; ++I) {
            Bytes File;
            *Same = *Same && EncodePng(Sheet->View(BottomUp), AppendToBytes, &File, "sheet.png") && File == *Expected;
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

// Settings other than the defaults give the same pixels back too.
TEST(PngWriterTest, EveryCompressionSettingDecodesToTheSamePixels) {
    CSheet Sheet(77, 13, 3);
    const CPixelView View = Sheet.View(true);
    const CPngCompression Settings[] = {
        {0, 0, 8, 15, PngFilterSetNone}, {1, 0, 1, 8, PngFilterSetSub},   {9, 1, 9, 15, PngFilterSetUp},
        {4, 2, 8, 12, PngFilterSetAverage}, {6, 3, 8, 15, PngFilterSetPaeth}, {7, 4, 8, 15, PngFilterSetAll},
        {3, 1, 8, 15, PngFilterSetUp | PngFilterSetPaeth},
    };
    for (const CPngCompression &C : Settings) {
        const CDecoded Got = Decode(Encode(View, C));
        ASSERT_TRUE(Got.Ok) << "level " << C.Level << " filters " << C.Filters;
        EXPECT_EQ(Got.Rows, FileSamples(View)) << "level " << C.Level << " filters " << C.Filters;
    }
}

// libpng refuses pictures wider than a million pixels unless told otherwise, and
// a strip of many frames is easily that wide.
TEST(PngWriterTest, EncodesSheetsWiderThanAMillionPixels) {
    CSheet Sheet(1000003, 2, 1);
    const Bytes File = Encode(Sheet.View(true));
    const CDecoded Got = Decode(File);
    ASSERT_TRUE(Got.Ok);
    EXPECT_EQ(Got.Width, 1000003u);
    EXPECT_EQ(Got.Rows, FileSamples(Sheet.View(true)));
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
    const CDecoded Got = Decode(Encode(View));
    munmap(Space, Apart + 4096);
    ASSERT_TRUE(Got.Ok);
    EXPECT_EQ(Got.Rows, (Bytes{3, 2, 1, 6, 5, 4}));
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
    CSheet Sheet(200, 300, 4); // about 3.5 KB of pixel data
    struct {
        size_t Limit;
        const char *SinkReason, *Expected;
    } const Cases[] = {
        {0, nullptr, "cannot write the PNG data"},     // the signature already fails
        {1000, nullptr, "cannot write the PNG data"},  // inside the pixel data
        {1000, "No space left on device", "No space left on device"},
    };
    for (const auto &Case : Cases) {
        CFailingSink Sink{Case.Limit, Case.SinkReason};
        ClearFailure();
        // libpng's own handlers would print the error; the caller prints the reason instead.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(EncodePng(Sheet.View(true), FailAfterLimit, &Sink, "sheet.png"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(FailureSubject(), "sheet.png");
        EXPECT_STREQ(FailureReason(), Case.Expected);
        // The encode stops at the first refusal instead of writing on.
        EXPECT_EQ(Sink.Refusals, 1);
        // Past the limit of 1000 the sink has had the signature and header (33 bytes).
        EXPECT_EQ(Sink.Taken >= 33, Case.Limit == 1000);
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
