#include "image/FastPng.h"
#include "image/PngReader.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char Marker = 0xCD;

// --- PNG files put together chunk by chunk, so that each can be damaged alone.

void PutBigEndian(Bytes &To, uint32_t Value) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) To.push_back(static_cast<unsigned char>(Value >> Shift));
}

struct CChunk {
    std::string Type;
    Bytes Data;
};

Bytes HeaderData(uint32_t Width, uint32_t Height, int ColorType, int BitDepth = 8, int Interlace = 0) {
    Bytes Data;
    PutBigEndian(Data, Width);
    PutBigEndian(Data, Height);
    Data.insert(Data.end(), {static_cast<unsigned char>(BitDepth), static_cast<unsigned char>(ColorType), 0, 0,
                             static_cast<unsigned char>(Interlace)});
    return Data;
}

int ChannelsOf(int ColorType) { return ColorType == PNG_COLOR_TYPE_GRAY ? 1 : ColorType == PNG_COLOR_TYPE_RGB ? 3 : 4; }

// Rows of random filtered bytes, each behind its filter type: any bytes are valid
// filtered data, and random ones reach every branch of every filter.
Bytes FilteredRows(int Width, int Height, int Channels, const std::function<int(int)> &FilterOfRow,
                   uint32_t Seed = 1) {
    Bytes Raw;
    for (int Y = 0; Y < Height; ++Y) {
        Raw.push_back(static_cast<unsigned char>(FilterOfRow(Y)));
        for (int X = 0; X < Width * Channels; ++X) {
            Seed = Seed * 1664525u + 1013904223u;
            Raw.push_back(static_cast<unsigned char>(Seed >> 24));
        }
    }
    return Raw;
}

Bytes Compress(const Bytes &Raw, int WindowBits = 15) {
    z_stream Stream{};
    EXPECT_EQ(deflateInit2(&Stream, 6, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes Compressed(deflateBound(&Stream, uLong(Raw.size())));
    Stream.next_in = const_cast<unsigned char *>(Raw.data());
    Stream.avail_in = uInt(Raw.size());
    Stream.next_out = Compressed.data();
    Stream.avail_out = uInt(Compressed.size());
    EXPECT_EQ(deflate(&Stream, Z_FINISH), Z_STREAM_END);
    Compressed.resize(Stream.total_out);
    deflateEnd(&Stream);
    return Compressed;
}

// A picture as its chunks: the header, ancillary chunks, the compressed stream
// cut into IDAT chunks of Split bytes (all in one where 0), chunks between the
// image data and the end, and bytes after the end chunk.
struct CPngParts {
    Bytes Header;
    std::vector<CChunk> Before;
    Bytes Stream;
    size_t Split = 0;
    std::vector<CChunk> Between;
    Bytes Trailing;

    std::vector<CChunk> Chunks() const {
        std::vector<CChunk> All{{"IHDR", Header}};
        All.insert(All.end(), Before.begin(), Before.end());
        const size_t Step = Split ? Split : std::max<size_t>(Stream.size(), 1);
        for (size_t At = 0; At < Stream.size(); At += Step)
            All.push_back({"IDAT", Bytes(Stream.begin() + At, Stream.begin() + std::min(At + Step, Stream.size()))});
        All.insert(All.end(), Between.begin(), Between.end());
        All.push_back({"IEND", {}});
        return All;
    }
};

Bytes Assemble(const std::vector<CChunk> &Chunks, const Bytes &Trailing = {}) {
    Bytes File = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const CChunk &Chunk : Chunks) {
        PutBigEndian(File, uint32_t(Chunk.Data.size()));
        const size_t TypeStart = File.size();
        File.insert(File.end(), Chunk.Type.begin(), Chunk.Type.end());
        File.insert(File.end(), Chunk.Data.begin(), Chunk.Data.end());
        PutBigEndian(File, uint32_t(crc32(0, &File[TypeStart], uInt(File.size() - TypeStart))));
    }
    File.insert(File.end(), Trailing.begin(), Trailing.end());
    return File;
}

Bytes Assemble(const CPngParts &Parts) { return Assemble(Parts.Chunks(), Parts.Trailing); }

CPngParts RegularParts(int Width, int Height, int ColorType, const std::function<int(int)> &FilterOfRow) {
    CPngParts Parts;
    Parts.Header = HeaderData(uint32_t(Width), uint32_t(Height), ColorType);
    Parts.Stream = Compress(FilteredRows(Width, Height, ChannelsOf(ColorType), FilterOfRow));
    return Parts;
}

int EveryFilter(int Y) { return Y % 5; }

// --- Decoding into a cell of a larger bottom-up picture fenced with marker bytes.

// The target sits one pixel in from the left and one row down from the top of a
// bottom-up buffer with two more pixels a row, two more rows and 3 bytes of row padding.
struct CCell {
    Bytes Buffer;
    CPixelView Target;
    CCell(int Width, int Height, int Bpp) {
        const int Pitch = (Width + 2) * Bpp + 3;
        Buffer.assign(size_t(Pitch) * (Height + 2), Marker);
        Target = BottomUpView(Buffer.data(), Width + 2, Height + 2, Pitch, Bpp).Part({1, 1, Width, Height});
    }
    // The target's pixels, top row first.
    Bytes Pixels() const {
        Bytes Result;
        for (int Y = 0; Y < Target.Height; ++Y)
            Result.insert(Result.end(), Target.Row(Y), Target.Row(Y) + size_t(Target.Width) * Target.BytesPerPixel);
        return Result;
    }
    // Whether every byte outside the target still holds the marker.
    bool SurroundingsUntouched() const {
        CCell Copy = *this;
        Copy.Target.Top = Copy.Buffer.data() + (Target.Top - Buffer.data());
        for (int Y = 0; Y < Target.Height; ++Y)
            memset(Copy.Target.Row(Y), Marker, size_t(Target.Width) * Target.BytesPerPixel);
        return std::all_of(Copy.Buffer.begin(), Copy.Buffer.end(), [](unsigned char B) { return B == Marker; });
    }
    bool Untouched() const {
        return std::all_of(Buffer.begin(), Buffer.end(), [](unsigned char B) { return B == Marker; });
    }
};

// Standard error into a file while it lives: what libpng warns about shows up.
class CCapturedErrors {
public:
    explicit CCapturedErrors(const std::string &Path) {
        fflush(stderr);
        Saved = dup(2);
        File = open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (Saved >= 0 && File >= 0) dup2(File, 2);
    }
    ~CCapturedErrors() {
        fflush(stderr);
        if (Saved >= 0) {
            dup2(Saved, 2);
            close(Saved);
        }
        if (File >= 0) close(File);
    }
    CCapturedErrors(const CCapturedErrors &) = delete;
    CCapturedErrors &operator=(const CCapturedErrors &) = delete;
    std::string Text() const {
        fflush(stderr);
        struct stat Info;
        if (File < 0 || fstat(File, &Info) != 0) return "(not captured)";
        std::string Written(size_t(Info.st_size), '\0');
        return pread(File, &Written[0], Written.size(), 0) == ssize_t(Written.size()) ? Written : "(unreadable)";
    }

private:
    int Saved = -1, File = -1;
};

// libpng's pixels for the file, top row first; for RGB into 4 channels with
// Filler as alpha, where the reader puts 0. False, with what libpng said in
// Errors, where it refuses the file or warns about it.
bool LibpngPixels(const Bytes &File, int Channels, bool BlueFirst, unsigned char Filler, Bytes &Pixels,
                  std::string &Errors) {
    CTempDir Dir;
    const std::string Path = Dir / "frame.png";
    if (!WriteWholeFile(Path, File)) return false;
    unsigned char *Decoded = nullptr;
    uint32_t Width = 0, Height = 0;
    int32_t FileChannels = 0;
    if (!ProbePngHeader(Path.c_str(), nullptr, nullptr, &FileChannels)) return false;
    bool Loaded;
    {
        CCapturedErrors Captured(Dir / "errors.txt");
        Loaded = LoadPngImage(Path.c_str(), &Decoded, &Width, &Height, Channels, BlueFirst);
        Errors = Captured.Text();
    }
    if (!Loaded) return false;
    if (!Errors.empty()) {
        delete[] Decoded;
        return false;
    }
    const size_t Pitch = size_t(Width) * Channels;
    Pixels.clear();
    for (uint32_t Y = Height; Y-- > 0;) Pixels.insert(Pixels.end(), Decoded + Y * Pitch, Decoded + (Y + 1) * Pitch);
    delete[] Decoded;
    if (Channels == 4 && FileChannels == 3)
        for (size_t At = 3; At < Pixels.size(); At += 4) Pixels[At] = Filler;
    return true;
}

struct CFastResult {
    bool Decoded = false;
    CCell Cell{0, 0, 1};
};

CFastResult DecodeFast(const Bytes &File, int Channels, bool BlueFirst = true, unsigned char Filler = 255) {
    CPngHeaderChunk Header;
    CFastResult Result;
    if (!ReadPngHeader(File.data(), File.size(), &Header) ||
        uint64_t(Header.Width) * Header.Height * Channels > (16u << 20)) {
        // Too large to fence: a 1 x 1 cell, which the decoder must refuse as the wrong size.
        Result.Cell = CCell(1, 1, Channels);
    } else {
        Result.Cell = CCell(int(Header.Width), int(Header.Height), Channels);
    }
    CFastPngScratch Scratch;
    Result.Decoded =
        DecodeRegularPng(File.data(), File.size(), Channels, BlueFirst, Filler, Result.Cell.Target, Scratch);
    return Result;
}

// Decoded, nothing around the target touched, and libpng's pixels.
testing::AssertionResult DecodesAsLibpng(const Bytes &File, int Channels, bool BlueFirst = true,
                                         unsigned char Filler = 255) {
    const CFastResult Fast = DecodeFast(File, Channels, BlueFirst, Filler);
    if (!Fast.Decoded) return testing::AssertionFailure() << "declined for " << Channels << " channels";
    if (!Fast.Cell.SurroundingsUntouched()) return testing::AssertionFailure() << "wrote outside the target";
    Bytes Expected;
    std::string Errors;
    if (!LibpngPixels(File, Channels, BlueFirst, Filler, Expected, Errors))
        return testing::AssertionFailure() << "libpng refuses or warns for " << Channels << " channels: " << Errors;
    if (Fast.Cell.Pixels() != Expected)
        return testing::AssertionFailure() << "pixels differ from libpng's for " << Channels << " channels";
    return testing::AssertionSuccess();
}

testing::AssertionResult Declined(const Bytes &File, int Channels) {
    const CFastResult Fast = DecodeFast(File, Channels);
    if (Fast.Decoded) return testing::AssertionFailure() << "decoded for " << Channels << " channels";
    if (!Fast.Cell.Untouched()) return testing::AssertionFailure() << "declined, but wrote into the target";
    return testing::AssertionSuccess();
}

// --- Regular frames of every colour type, filter and width.

struct CFrameCase {
    int ColorType, Width, Filter; // Filter -1: the five types row by row
};

class FastPngFrameTest : public testing::TestWithParam<CFrameCase> {};

TEST_P(FastPngFrameTest, DecodesAsLibpngIntoItsCell) {
    const CFrameCase &Case = GetParam();
    const int Height = Case.Filter < 0 ? 10 : 3;
    const Bytes File =
        Assemble(RegularParts(Case.Width, Height, Case.ColorType, [&](int Y) { return Case.Filter < 0 ? Y % 5 : Case.Filter; }));
    for (bool BlueFirst : {true, false}) {
        if (Case.ColorType == PNG_COLOR_TYPE_RGB) {
            EXPECT_TRUE(DecodesAsLibpng(File, 3, BlueFirst));
            EXPECT_TRUE(DecodesAsLibpng(File, 4, BlueFirst, 0x5A)) << "filler 0x5A";
        } else {
            EXPECT_TRUE(DecodesAsLibpng(File, ChannelsOf(Case.ColorType), BlueFirst));
        }
    }
}

std::vector<CFrameCase> FrameCases() {
    std::vector<CFrameCase> Cases;
    for (int ColorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA})
        for (int Filter = -1; Filter <= 4; ++Filter)
            for (int Width : {1, 2, 3, 15, 16, 17, 257}) Cases.push_back({ColorType, Width, Filter});
    return Cases;
}

std::string FrameCaseName(const testing::TestParamInfo<CFrameCase> &Info) {
    static const char *const Filters[] = {"Mixed", "None", "Sub", "Up", "Average", "Paeth"};
    const int Type = Info.param.ColorType;
    return std::string(Type == PNG_COLOR_TYPE_GRAY ? "Gray" : Type == PNG_COLOR_TYPE_RGB ? "Rgb" : "Rgba") + "_" +
           Filters[Info.param.Filter + 1] + "_" + std::to_string(Info.param.Width) + "Wide";
}

INSTANTIATE_TEST_SUITE_P(FastPng, FastPngFrameTest, testing::ValuesIn(FrameCases()), FrameCaseName);

// --- Files that are regular enough, and files that are not.

struct CVariantCase {
    const char *Name;
    int ColorType;
    std::function<void(CPngParts &)> Change;
    bool Accepted;
};

CChunk Chunk(const char *Type, Bytes Data) { return {Type, std::move(Data)}; }

Bytes Gamma(uint32_t Value) {
    Bytes Data;
    PutBigEndian(Data, Value);
    return Data;
}

const Bytes ValidTime = {0x07, 0xD7, 12, 31, 23, 59, 60};

class FastPngVariantTest : public testing::TestWithParam<CVariantCase> {};

// Each case changes one thing in a 20 x 6 frame of every filter type; accepted
// ones must decode as libpng does, declined ones leave the target as it was.
TEST_P(FastPngVariantTest, DecodesOnlyWhatIsPlainlyRegular) {
    const CVariantCase &Case = GetParam();
    CPngParts Parts = RegularParts(20, 6, Case.ColorType, EveryFilter);
    Case.Change(Parts);
    const Bytes File = Assemble(Parts);
    const int Channels = ChannelsOf(Case.ColorType);
    if (Case.Accepted)
        EXPECT_TRUE(DecodesAsLibpng(File, Channels));
    else
        EXPECT_TRUE(Declined(File, Channels));
}

void Unchanged(CPngParts &) {}

INSTANTIATE_TEST_SUITE_P(
    FastPng, FastPngVariantTest,
    testing::Values(
        CVariantCase{"Plain", PNG_COLOR_TYPE_RGBA, Unchanged, true},
        CVariantCase{"ImageDataInSmallChunks", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Split = 7; }, true},
        CVariantCase{"EmptyImageDataChunks", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) {
                         P.Split = 50;
                         P.Between.push_back(Chunk("IDAT", {}));
                     },
                     true},
        CVariantCase{"KnownAncillaryChunks", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) {
                         P.Before = {Chunk("gAMA", Gamma(45455)), Chunk("sRGB", {0}),
                                     Chunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}), Chunk("tIME", ValidTime),
                                     Chunk("sBIT", {5, 6, 5}), Chunk("bKGD", {0, 1, 0, 2, 0, 3}),
                                     Chunk("oFFs", {0, 0, 0, 1, 0, 0, 0, 2, 0}), Chunk("tEXt", {'a', 0, 'b'}),
                                     Chunk("zTXt", {'a', 0, 0, 1, 2}), Chunk("iTXt", {'a', 0, 0, 0, 0, 0}),
                                     Chunk("iCCP", {'p', 0, 0, 9, 9}), Chunk("sPLT", {'s'}),
                                     Chunk("eXIf", {'M', 'M', 0, 42})};
                     },
                     true},
        CVariantCase{"GrayBackgroundAndBits", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) { P.Before = {Chunk("bKGD", {0, 77}), Chunk("sBIT", {8})}; }, true},
        CVariantCase{"SmallWindowThatHoldsThePicture", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) {
                         P.Header = HeaderData(20, 6, PNG_COLOR_TYPE_GRAY);
                         P.Stream = Compress(FilteredRows(20, 6, 1, EveryFilter), 9);
                     },
                     true},
        // Chunks and their order.
        CVariantCase{"UnknownAncillaryChunk", PNG_COLOR_TYPE_RGBA,
                     [](CPngParts &P) { P.Before.push_back(Chunk("prVt", {1, 2})); }, false},
        CVariantCase{"Palette", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before.push_back(Chunk("PLTE", {1, 2, 3})); }, false},
        CVariantCase{"Transparency", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before.push_back(Chunk("tRNS", {0, 1, 0, 2, 0, 3})); }, false},
        CVariantCase{"Chromaticities", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before.push_back(Chunk("cHRM", Bytes(32, 1))); }, false},
        CVariantCase{"ChunkAfterImageData", PNG_COLOR_TYPE_RGBA,
                     [](CPngParts &P) { P.Between.push_back(Chunk("tEXt", {'a', 0, 'b'})); }, false},
        CVariantCase{"ImageDataInTwoRuns", PNG_COLOR_TYPE_RGBA,
                     [](CPngParts &P) {
                         P.Between = {Chunk("tEXt", {'a', 0}), Chunk("IDAT", {})};
                     },
                     false},
        CVariantCase{"SecondHeader", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) { P.Before.push_back(Chunk("IHDR", P.Header)); }, false},
        CVariantCase{"BytesAfterTheEnd", PNG_COLOR_TYPE_GRAY, [](CPngParts &P) { P.Trailing = {0}; }, false},
        CVariantCase{"EndChunkWithData", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) { P.Between.push_back(Chunk("IEND", {1})); }, false},
        // Ancillary chunks libpng would warn about.
        CVariantCase{"SecondGamma", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("gAMA", Gamma(45455)), Chunk("gAMA", Gamma(45455))}; },
                     false},
        CVariantCase{"GammaOutOfRange", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("gAMA", Gamma(15))}; }, false},
        CVariantCase{"GammaAgainstSrgb", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("sRGB", {0}), Chunk("gAMA", Gamma(100000))}; }, false},
        CVariantCase{"ShortGamma", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Before = {Chunk("gAMA", {0, 1})}; },
                     false},
        CVariantCase{"SrgbIntentOutOfRange", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("sRGB", {4})}; }, false},
        CVariantCase{"TimeOutOfRange", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("tIME", {0x07, 0xD7, 13, 1, 0, 0, 0})}; }, false},
        CVariantCase{"SignificantBitsZero", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("sBIT", {8, 0, 8})}; }, false},
        CVariantCase{"SignificantBitsOfTheWrongCount", PNG_COLOR_TYPE_RGBA,
                     [](CPngParts &P) { P.Before = {Chunk("sBIT", {8, 8, 8})}; }, false},
        CVariantCase{"BackgroundBeyondEightBits", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("bKGD", {1, 0, 0, 0, 0, 0})}; }, false},
        CVariantCase{"PhysicalOfTheWrongLength", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Before = {Chunk("pHYs", Bytes(8, 0))}; }, false},
        // The header.
        CVariantCase{"SixteenBits", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Header = HeaderData(20, 6, PNG_COLOR_TYPE_RGB, 16); }, false},
        CVariantCase{"Interlaced", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Header = HeaderData(20, 6, PNG_COLOR_TYPE_RGB, 8, 1); }, false},
        CVariantCase{"CompressionMethodOne", PNG_COLOR_TYPE_GRAY, [](CPngParts &P) { P.Header[10] = 1; }, false},
        CVariantCase{"FilterMethodOne", PNG_COLOR_TYPE_GRAY, [](CPngParts &P) { P.Header[11] = 1; }, false},
        CVariantCase{"WiderThanLibpngAllows", PNG_COLOR_TYPE_GRAY,
                     [](CPngParts &P) {
                         P.Header = HeaderData(1000001, 1, PNG_COLOR_TYPE_GRAY);
                         P.Stream = Compress(FilteredRows(1000001, 1, 1, EveryFilter));
                     },
                     false},
        // The image data.
        CVariantCase{"StreamOneRowShort", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Stream = Compress(FilteredRows(20, 5, 3, EveryFilter)); }, false},
        CVariantCase{"StreamOneRowLong", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) { P.Stream = Compress(FilteredRows(20, 7, 3, EveryFilter)); }, false},
        CVariantCase{"BytesAfterTheStream", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Stream.push_back(0); }, false},
        CVariantCase{"StreamCutShort", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Stream.pop_back(); }, false},
        CVariantCase{"WrongStreamChecksum", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Stream.back() ^= 1; }, false},
        CVariantCase{"NoImageData", PNG_COLOR_TYPE_RGB, [](CPngParts &P) { P.Stream.clear(); }, false},
        CVariantCase{"FilterTypeFive", PNG_COLOR_TYPE_RGBA,
                     [](CPngParts &P) {
                         P.Stream = Compress(FilteredRows(20, 6, 4, [](int Y) { return Y == 5 ? 5 : Y % 5; }));
                     },
                     false},
        CVariantCase{"SmallWindowShorterThanThePicture", PNG_COLOR_TYPE_RGB,
                     [](CPngParts &P) {
                         P.Header = HeaderData(40, 6, PNG_COLOR_TYPE_RGB); // 726 bytes through a 512-byte window
                         P.Stream = Compress(FilteredRows(40, 6, 3, EveryFilter), 9);
                     },
                     false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Damage to the bytes of the finished file: checksums and lengths.
TEST(FastPngTest, DeclinesEveryWrongChecksumAndCutFile) {
    CPngParts Parts = RegularParts(9, 4, PNG_COLOR_TYPE_RGB, EveryFilter);
    Parts.Before = {Chunk("gAMA", Gamma(45455))};
    Parts.Split = 40;
    const Bytes File = Assemble(Parts);
    ASSERT_TRUE(DecodesAsLibpng(File, 3));
    // The last byte of each chunk is a byte of its checksum.
    for (size_t At = 8; At + 12 <= File.size();) {
        const uint32_t Length = uint32_t(File[At]) << 24 | File[At + 1] << 16 | File[At + 2] << 8 | File[At + 3];
        Bytes Damaged = File;
        Damaged[At + 11 + Length] ^= 0x10;
        EXPECT_TRUE(Declined(Damaged, 3)) << "checksum of the chunk at " << At;
        Damaged = File;
        Damaged[At + 8] ^= 0x10; // a data byte, or the checksum where the chunk is empty
        EXPECT_TRUE(Declined(Damaged, 3)) << "data of the chunk at " << At;
        At += 12 + Length;
    }
    for (size_t Size : {size_t(0), size_t(8), size_t(32), File.size() / 2, File.size() - 1})
        EXPECT_TRUE(Declined(Bytes(File.begin(), File.begin() + Size), 3)) << "cut to " << Size << " bytes";
}

// The fast path keeps to the channel counts where libpng does no more than
// reorder bytes and add a filler; everything else stays with libpng.
TEST(FastPngTest, DeclinesChannelConversionsAndMisfitTargets) {
    const Bytes Gray = Assemble(RegularParts(5, 3, PNG_COLOR_TYPE_GRAY, EveryFilter));
    const Bytes Rgb = Assemble(RegularParts(5, 3, PNG_COLOR_TYPE_RGB, EveryFilter));
    const Bytes Rgba = Assemble(RegularParts(5, 3, PNG_COLOR_TYPE_RGBA, EveryFilter));
    for (int Channels : {2, 3, 4}) EXPECT_TRUE(Declined(Gray, Channels)) << "gray";
    for (int Channels : {1, 2}) EXPECT_TRUE(Declined(Rgb, Channels)) << "RGB";
    for (int Channels : {1, 2, 3}) EXPECT_TRUE(Declined(Rgba, Channels)) << "RGBA";
    CFastPngScratch Scratch;
    for (CRect Misfit : {CRect{0, 0, 4, 3}, CRect{0, 0, 5, 2}, CRect{0, 0, 6, 3}}) {
        CCell Cell(6, 4, 4);
        const CPixelView Target = Cell.Target.Part(Misfit);
        EXPECT_FALSE(DecodeRegularPng(Rgba.data(), Rgba.size(), 4, true, 255, Target, Scratch));
        EXPECT_TRUE(Cell.Untouched());
    }
    CCell Cell(5, 3, 3);
    EXPECT_FALSE(DecodeRegularPng(Rgba.data(), Rgba.size(), 4, true, 255, Cell.Target, Scratch)) << "3-byte target for 4 channels";
    EXPECT_TRUE(Cell.Untouched());
}

// Rows go where Target.Row puts them, whichever way the stride runs.
TEST(FastPngTest, DecodesIntoATopDownPicture) {
    const Bytes File = Assemble(RegularParts(19, 7, PNG_COLOR_TYPE_RGB, EveryFilter));
    const CFastResult BottomUp = DecodeFast(File, 4);
    ASSERT_TRUE(BottomUp.Decoded);
    const int Pitch = 19 * 4 + 5;
    Bytes Buffer(size_t(Pitch) * 7, Marker);
    CFastPngScratch Scratch;
    ASSERT_TRUE(DecodeRegularPng(File.data(), File.size(), 4, true, 255, TopDownView(Buffer.data(), 19, 7, Pitch, 4),
                                 Scratch));
    Bytes Pixels;
    for (int Y = 0; Y < 7; ++Y) {
        Pixels.insert(Pixels.end(), &Buffer[size_t(Y) * Pitch], &Buffer[size_t(Y) * Pitch + 19 * 4]);
        EXPECT_EQ(Bytes(&Buffer[size_t(Y) * Pitch + 19 * 4], &Buffer[size_t(Y + 1) * Pitch]), Bytes(5, Marker));
    }
    EXPECT_EQ(Pixels, BottomUp.Cell.Pixels());
}

TEST(FastPngTest, ReadsTheHeaderAlone) {
    const Bytes File = Assemble(RegularParts(300, 2, PNG_COLOR_TYPE_RGBA, EveryFilter));
    CPngHeaderChunk Header;
    // The signature and header chunk are enough; the rest may still be on its way.
    ASSERT_TRUE(ReadPngHeader(File.data(), 33, &Header));
    EXPECT_EQ(Header.Width, 300u);
    EXPECT_EQ(Header.Height, 2u);
    EXPECT_EQ(Header.BitDepth, 8);
    EXPECT_EQ(Header.ColorType, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(Header.Interlace, 0);
    const Bytes Interlaced = Assemble({{"IHDR", HeaderData(7, 9, PNG_COLOR_TYPE_GRAY, 16, 1)}});
    ASSERT_TRUE(ReadPngHeader(Interlaced.data(), Interlaced.size(), &Header));
    EXPECT_EQ(Header.BitDepth, 16);
    EXPECT_EQ(Header.Interlace, 1);

    Bytes BadSignature = File, BadChecksum = File, WrongLength = Assemble({{"IHDR", Bytes(12, 1)}});
    BadSignature[1] = 'Q';
    BadChecksum[32] ^= 1;
    for (const Bytes *Damaged : {&BadSignature, &BadChecksum, &WrongLength}) {
        CPngHeaderChunk Untouched;
        Untouched.Width = 77;
        EXPECT_FALSE(ReadPngHeader(Damaged->data(), Damaged->size(), &Untouched));
        EXPECT_EQ(Untouched.Width, 77u);
    }
    EXPECT_FALSE(ReadPngHeader(File.data(), 32, &Header)) << "cut inside the header chunk";
}

// Threads decode frames of different sizes at once, each into its own cells,
// each through its own scratch: every result must match the one decoded alone.
TEST(FastPngTest, ThreadsDecodeAtOnce) {
    std::vector<Bytes> Files;
    std::vector<Bytes> Expected;
    for (int Size : {3, 64, 17, 200}) {
        CPngParts Parts = RegularParts(Size, Size, PNG_COLOR_TYPE_RGBA, EveryFilter);
        Parts.Split = 8192;
        Files.push_back(Assemble(Parts));
        const CFastResult Alone = DecodeFast(Files.back(), 4);
        ASSERT_TRUE(Alone.Decoded);
        Expected.push_back(Alone.Cell.Pixels());
    }
    std::vector<int> Mismatches(4, 0);
    std::vector<std::thread> Threads;
    for (int Thread = 0; Thread < 4; ++Thread)
        Threads.emplace_back([&, Thread] {
            for (int Round = 0; Round < 20; ++Round) {
                const size_t Index = size_t(Thread + Round) % Files.size();
                const CFastResult Fast = DecodeFast(Files[Index], 4);
                if (!Fast.Decoded || Fast.Cell.Pixels() != Expected[Index]) ++Mismatches[size_t(Thread)];
            }
        });
    for (std::thread &Thread : Threads) Thread.join();
    EXPECT_EQ(Mismatches, std::vector<int>(4, 0));
}

// --- Deflate streams that zlib, and so libpng, refuses, and that no encoder writes.

// Deflate's bits, least significant first; Huffman codes go most significant first.
class CBitWriter {
public:
    void Put(uint32_t Value, int Bits) {
        for (int Bit = 0; Bit < Bits; ++Bit) PutBit((Value >> Bit) & 1);
    }
    void PutCode(uint32_t Code, int Length) {
        for (int Bit = Length - 1; Bit >= 0; --Bit) PutBit((Code >> Bit) & 1);
    }
    const Bytes &Stream() const { return Out; }

private:
    void PutBit(uint32_t Bit) {
        if (Used % 8 == 0) Out.push_back(0);
        Out.back() = static_cast<unsigned char>(Out.back() | Bit << (Used % 8));
        ++Used;
    }
    Bytes Out;
    int Used = 0;
};

// One final block of Literals and the end code. Dynamic: literals 0-252 in 8 bits,
// 253-258 in 9, distances two codes of 1 bit, claiming LengthCodes and
// DistanceCodes codes (the format has at most 286 and 30), a length code left out
// where Incomplete. Fixed (LengthCodes 0): the fixed code, with one more symbol,
// Extra, after the literals (0 for none).
Bytes DeflateBlock(const Bytes &Literals, int LengthCodes, int DistanceCodes, bool Incomplete, int Extra = 0) {
    CBitWriter Bits;
    Bits.Put(1, 1);
    if (LengthCodes == 0) {
        Bits.Put(1, 2);
        auto Fixed = [&Bits](int Symbol) {
            if (Symbol < 144) Bits.PutCode(0x30 + Symbol, 8);
            else if (Symbol < 256) Bits.PutCode(0x190 + Symbol - 144, 9);
            else if (Symbol < 280) Bits.PutCode(Symbol - 256, 7);
            else Bits.PutCode(0xC0 + Symbol - 280, 8);
        };
        for (unsigned char Literal : Literals) Fixed(Literal);
        if (Extra) Fixed(Extra), Bits.PutCode(0, 5);
        Fixed(256);
        return Bits.Stream();
    }
    std::vector<int> Lengths(259, 9);
    for (int Symbol = 0; Symbol < 253; ++Symbol) Lengths[Symbol] = 8;
    if (Incomplete) Lengths[258] = 0;
    Lengths.resize(size_t(LengthCodes), 0);
    Bits.Put(2, 2);
    Bits.Put(uint32_t(LengthCodes - 257), 5);
    Bits.Put(uint32_t(DistanceCodes - 1), 5);
    Bits.Put(19 - 4, 4);
    // The precode gives the lengths 0-15 four bits each.
    static const int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int Symbol : Order) Bits.Put(Symbol >= 16 ? 0 : 4, 3);
    for (int Length : Lengths) Bits.PutCode(uint32_t(Length), 4);
    for (int Distance = 0; Distance < DistanceCodes; ++Distance) Bits.PutCode(Distance < 2 ? 1 : 0, 4);
    // Canonical codes, as deflate assigns them.
    std::vector<uint32_t> Codes(Lengths.size());
    uint32_t Next = 0;
    for (int Length = 1; Length <= 15; ++Length, Next <<= 1)
        for (size_t Symbol = 0; Symbol < Lengths.size(); ++Symbol)
            if (Lengths[Symbol] == Length) Codes[Symbol] = Next++;
    for (unsigned char Literal : Literals) Bits.PutCode(Codes[Literal], Lengths[Literal]);
    Bits.PutCode(Codes[256], Lengths[256]);
    return Bits.Stream();
}

Bytes ZlibWrapped(const Bytes &Raw, const Bytes &Inflated) {
    Bytes Stream = {0x78, 0x01};
    Stream.insert(Stream.end(), Raw.begin(), Raw.end());
    PutBigEndian(Stream, uint32_t(adler32(1, Inflated.data(), uInt(Inflated.size()))));
    return Stream;
}

const Bytes Row = {0, 'A', 'B', 'C'};

Bytes GrayRowFile(const Bytes &Raw) {
    CPngParts Parts;
    Parts.Header = HeaderData(3, 1, PNG_COLOR_TYPE_GRAY);
    Parts.Stream = ZlibWrapped(Raw, Row);
    return Assemble(Parts);
}

// The blocks of the cases below, kept within the format, are read by both.
TEST(FastPngTest, HandMadeBlocksWithinTheFormatDecodeAsLibpng) {
    EXPECT_TRUE(DecodesAsLibpng(GrayRowFile(DeflateBlock(Row, 259, 2, false)), 1));
    EXPECT_TRUE(DecodesAsLibpng(GrayRowFile(DeflateBlock(Row, 0, 0, false)), 1));
}

struct CZlibRefusedCase {
    const char *Name;
    Bytes Raw;
    bool Read; // whether the fast path reads it, libdeflate taking it as the picture
};

class FastPngZlibRefusedTest : public testing::TestWithParam<CZlibRefusedCase> {};

// A 3 x 1 gray picture, its row unfiltered, in a stream that libpng refuses: the
// fast path may read it, and then gives the picture the stream spells and writes
// nothing beside it, or declines and writes nothing at all.
TEST_P(FastPngZlibRefusedTest, IsReadAsItSpellsOrDeclined) {
    const Bytes File = GrayRowFile(GetParam().Raw);
    Bytes Pixels;
    std::string Errors;
    ASSERT_FALSE(LibpngPixels(File, 1, true, 255, Pixels, Errors)) << "libpng reads it, so the case shows nothing";
    const CFastResult Fast = DecodeFast(File, 1);
    EXPECT_EQ(Fast.Decoded, GetParam().Read);
    if (Fast.Decoded) {
        EXPECT_EQ(Fast.Cell.Pixels(), Bytes(Row.begin() + 1, Row.end()));
        EXPECT_TRUE(Fast.Cell.SurroundingsUntouched());
    } else {
        EXPECT_TRUE(Fast.Cell.Untouched());
    }
}

INSTANTIATE_TEST_SUITE_P(
    FastPng, FastPngZlibRefusedTest,
    testing::Values(CZlibRefusedCase{"LengthCodes287", DeflateBlock(Row, 287, 2, false), true},
                    CZlibRefusedCase{"DistanceCodes31", DeflateBlock(Row, 259, 31, false), true},
                    CZlibRefusedCase{"IncompleteLiteralCode", DeflateBlock(Row, 259, 2, true), false},
                    CZlibRefusedCase{"FixedLengthSymbol286", DeflateBlock(Row, 0, 0, false, 286), false},
                    CZlibRefusedCase{"FixedLengthSymbol287", DeflateBlock(Row, 0, 0, false, 287), false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// --- PngSuite: the regular images decode as libpng decodes them, for each
// channel count they qualify for; every other image, the damaged ones among
// them, and every other channel count, are declined.

const std::map<std::string, std::set<int>> RegularSuiteImages = {
    // gray: plain, each filter type, a suggested palette (skipped unread)
    {"basn0g08", {1}}, {"f00n0g08", {1}}, {"f01n0g08", {1}}, {"f02n0g08", {1}}, {"f03n0g08", {1}},
    {"f04n0g08", {1}}, {"ps1n0g08", {1}}, {"ps2n0g08", {1}}, {"tp0n0g08", {1}},
    // RGB: plain, significant bits and pixel sizes, Exif, each filter type, gammas, compression levels
    {"basn2c08", {3, 4}}, {"cdfn2c08", {3, 4}}, {"cdhn2c08", {3, 4}}, {"cdsn2c08", {3, 4}},
    {"cdun2c08", {3, 4}}, {"cs5n2c08", {3, 4}}, {"cs8n2c08", {3, 4}}, {"exif2c08", {3, 4}},
    {"f00n2c08", {3, 4}}, {"f01n2c08", {3, 4}}, {"f02n2c08", {3, 4}}, {"f03n2c08", {3, 4}},
    {"f04n2c08", {3, 4}}, {"g03n2c08", {3, 4}}, {"g04n2c08", {3, 4}}, {"g05n2c08", {3, 4}},
    {"g07n2c08", {3, 4}}, {"g10n2c08", {3, 4}}, {"g25n2c08", {3, 4}}, {"tp0n2c08", {3, 4}},
    {"z00n2c08", {3, 4}}, {"z03n2c08", {3, 4}}, {"z06n2c08", {3, 4}}, {"z09n2c08", {3, 4}},
    // RGBA: plain, without and with a background colour
    {"basn6a08", {4}}, {"bgan6a08", {4}}, {"bgwn6a08", {4}},
};

TEST(FastPngSuiteTest, RegularImagesDecodeAsLibpngAndTheRestAreDeclined) {
    const std::string Folder = std::string(FRAMELOOM_TEST_DATA) + "/pngsuite";
    DIR *Handle = opendir(Folder.c_str());
    ASSERT_NE(Handle, nullptr) << Folder;
    std::set<std::string> Seen;
    while (const dirent *Entry = readdir(Handle)) {
        const std::string Name = Entry->d_name;
        if (Name.size() < 5 || Name.compare(Name.size() - 4, 4, ".png") != 0) continue;
        const std::string Stem = Name.substr(0, Name.size() - 4);
        Seen.insert(Stem);
        const Bytes File = ReadWholeFile(Folder + "/" + Name);
        ASSERT_FALSE(File.empty()) << Name;
        const auto Regular = RegularSuiteImages.find(Stem);
        for (int Channels : {1, 3, 4}) {
            if (Regular != RegularSuiteImages.end() && Regular->second.count(Channels)) {
                EXPECT_TRUE(DecodesAsLibpng(File, Channels, true)) << Name;
                EXPECT_TRUE(DecodesAsLibpng(File, Channels, false)) << Name << ", red first";
            } else {
                EXPECT_TRUE(Declined(File, Channels)) << Name;
            }
        }
    }
    closedir(Handle);
    for (const auto &Image : RegularSuiteImages) EXPECT_TRUE(Seen.count(Image.first)) << Image.first << " is missing";
}

} // namespace
