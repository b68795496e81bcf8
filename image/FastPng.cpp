#include "image/FastPng.h"

#include "image/PngFilters.h"

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/mman.h>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const unsigned char Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Signature, then the header chunk: length, type, 13 bytes of fields, checksum.
const size_t HeaderEnd = 8 + 12 + 13;

constexpr uint32_t ChunkType(const char (&Name)[5]) {
    return uint32_t(Name[0]) << 24 | uint32_t(Name[1]) << 16 | uint32_t(Name[2]) << 8 | uint32_t(Name[3]);
}

// libpng's defaults: its largest picture side, its largest chunk outside the
// image data, and its largest chunk length of all.
const uint32_t MaxSide = 1000000;
const uint64_t MaxChunkBytes = 8000000;
const uint32_t MaxChunkLength = 0x7FFFFFFF;

// Deflate codes at most 258 bytes in 2 bits, so no stream inflates to more than
// 1032 times its length; a header that claims more than that is declined before
// anything is allocated for it.
const uint64_t MaxInflateRatio = 1032;

// Scratch that grew beyond this for one large frame is not kept for the next.
const size_t RetainedScratch = 16u << 20;

void Trim(CByteBuffer &Buffer) {
    if (Buffer.Size() > RetainedScratch) Buffer = CByteBuffer();
}

// What the walk over the chunks found out about the image data.
struct CImageData {
    size_t FirstChunk = 0, EndChunk = 0; // offsets of the first IDAT chunk and of IEND
    uint64_t Bytes = 0;
    int FilledChunks = 0;
    const unsigned char *Filled = nullptr; // the first chunk's data that is not empty
};

// The ancillary chunks seen so far: libpng warns about a second one of each.
struct CAncillary {
    bool Gamma = false, Srgb = false, Physical = false, Offset = false, Time = false, Bits = false,
         Background = false;
    uint32_t GammaValue = 0;
};

} // namespace

bool GrowScratch(CByteBuffer &Buffer, size_t Kept, size_t Size) {
    if (Size <= Buffer.Size()) return true;
    const size_t Huge = size_t(2) << 20;
    if (Size < Huge) return Buffer.Keep(Kept, Size);
    // Nothing to keep: the old bytes go first, so that both are never held at once.
    if (!Kept) Buffer = CByteBuffer();
    CByteBuffer Grown;
    if (!Grown.Reserve(Size)) return false;
    // Advice only, before any page is touched: where it fails, small pages serve.
    const uintptr_t Start = (reinterpret_cast<uintptr_t>(Grown.Data()) + Huge - 1) & ~uintptr_t(Huge - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Grown.Data()) + Size) & ~uintptr_t(Huge - 1);
    if (End > Start) madvise(reinterpret_cast<void *>(Start), End - Start, MADV_HUGEPAGE);
    if (Kept) memcpy(Grown.Data(), Buffer.Data(), std::min(Kept, Buffer.Size()));
    Buffer = std::move(Grown);
    return true;
}

void CFastPngScratch::CReleaseInflater::operator()(libdeflate_decompressor *Inflater) const {
    libdeflate_free_decompressor(Inflater);
}

int PngColorChannels(int ColorType) {
    switch (ColorType) {
    case 0: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return 0;
    }
}

static uint32_t BigEndian32(const unsigned char *At) {
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | uint32_t(At[3]);
}

static bool ChecksumMatches(const unsigned char *Chunk, uint32_t Length) {
    return libdeflate_crc32(0, Chunk + 4, size_t(Length) + 4) == BigEndian32(Chunk + 8 + Length);
}

bool ReadPngHeader(const unsigned char *File, size_t Size, CPngHeaderChunk *Header) {
    if (!File || Size < HeaderEnd || memcmp(File, Signature, sizeof Signature) != 0) return false;
    const unsigned char *Chunk = File + 8;
    if (BigEndian32(Chunk) != 13 || BigEndian32(Chunk + 4) != ChunkType("IHDR") || !ChecksumMatches(Chunk, 13))
        return false;
    const unsigned char *Fields = Chunk + 8;
    Header->Width = BigEndian32(Fields);
    Header->Height = BigEndian32(Fields + 4);
    Header->BitDepth = Fields[8];
    Header->ColorType = Fields[9];
    Header->Compression = Fields[10];
    Header->Filter = Fields[11];
    Header->Interlace = Fields[12];
    return true;
}

// The channels a plainly regular picture has, 0 for any other.
static int RegularChannels(const CPngHeaderChunk &Header) {
    if (Header.BitDepth != 8 || Header.Compression != 0 || Header.Filter != 0 || Header.Interlace != 0) return 0;
    if (Header.Width == 0 || Header.Width > MaxSide || Header.Height == 0 || Header.Height > MaxSide) return 0;
    // Gray with alpha is never asked for, so the fast path leaves it to libpng.
    const int Channels = PngColorChannels(Header.ColorType);
    return Channels == 2 ? 0 : Channels;
}

// libpng refuses a chunk longer than its allocation limit, except image data up
// to what the picture could need with zlib's worst overhead.
static uint64_t ChunkLimit(uint32_t Type, const CPngHeaderChunk &Header, int Channels) {
    if (Type != ChunkType("IDAT")) return MaxChunkBytes;
    const uint64_t RowFactor = uint64_t(Header.Width) * Channels + 1;
    uint64_t Limit = Header.Height > UINT32_MAX / RowFactor ? MaxChunkLength : Header.Height * RowFactor;
    Limit += 6 + 5 * (Limit / std::min<uint64_t>(RowFactor, 32566) + 1);
    return std::max(MaxChunkBytes, std::min<uint64_t>(Limit, MaxChunkLength));
}

// Ancillary chunks that libpng reads without complaint and that change no pixel
// under the transformations the reader asks for. Text, profile, palette
// suggestions and Exif data libpng is told to skip unread (LibpngDecoder.cpp); the
// others are checked as libpng checks them, and any doubt declines.
static bool AcceptAncillary(uint32_t Type, const unsigned char *Data, uint32_t Length, int Channels,
                            CAncillary &Seen) {
    // Once each, of the given length, and only what the test allows.
    auto Once = [Length](bool &Flag, uint32_t Wanted, bool Valid) {
        if (Flag || Length != Wanted) return false;
        Flag = true;
        return Valid;
    };
    switch (Type) {
    case ChunkType("tEXt"):
    case ChunkType("zTXt"):
    case ChunkType("iTXt"):
    case ChunkType("iCCP"):
    case ChunkType("sPLT"):
    case ChunkType("eXIf"): return true;
    case ChunkType("gAMA"):
        Seen.GammaValue = Length == 4 ? BigEndian32(Data) : 0;
        return Once(Seen.Gamma, 4, Seen.GammaValue >= 16 && Seen.GammaValue <= 625000000);
    case ChunkType("sRGB"): return Once(Seen.Srgb, 1, Length == 1 && Data[0] < 4);
    case ChunkType("pHYs"): return Once(Seen.Physical, 9, true);
    case ChunkType("oFFs"): return Once(Seen.Offset, 9, true);
    case ChunkType("tIME"):
        return Once(Seen.Time, 7,
                    Length == 7 && Data[2] >= 1 && Data[2] <= 12 && Data[3] >= 1 && Data[3] <= 31 && Data[4] <= 23 &&
                        Data[5] <= 59 && Data[6] <= 60);
    case ChunkType("sBIT"): {
        bool Valid = Length == uint32_t(Channels);
        for (uint32_t I = 0; Valid && I < Length; ++I) Valid = Data[I] >= 1 && Data[I] <= 8;
        return Once(Seen.Bits, uint32_t(Channels), Valid);
    }
    case ChunkType("bKGD"):
        // At 8 bits the high byte of every 16-bit sample must be 0.
        if (Channels == 1) return Once(Seen.Background, 2, Length == 2 && Data[0] == 0);
        return Once(Seen.Background, 6, Length == 6 && Data[0] == 0 && Data[2] == 0 && Data[4] == 0);
    default: return false;
    }
}

// libpng warns when gAMA and sRGB disagree by more than 5 %; a gamma well inside
// that band around sRGB's 45455 passes whichever of the two came first.
static bool ColorSpaceAgrees(const CAncillary &Seen) {
    return !Seen.Gamma || !Seen.Srgb || (Seen.GammaValue >= 44000 && Seen.GammaValue <= 47000);
}

// Walks the chunks after the header: known ancillary ones, one run of image data,
// the end chunk and nothing after it, each whole and with its checksum right.
static bool WalkChunks(const unsigned char *File, size_t Size, const CPngHeaderChunk &Header, int Channels,
                       CImageData &Data) {
    CAncillary Seen;
    bool InData = false;
    for (size_t At = HeaderEnd;;) {
        if (Size - At < 12) return false;
        const unsigned char *Chunk = File + At;
        const uint32_t Length = BigEndian32(Chunk), Type = BigEndian32(Chunk + 4);
        if (Length > MaxChunkLength || Length > ChunkLimit(Type, Header, Channels)) return false;
        if (Size - At - 12 < Length || !ChecksumMatches(Chunk, Length)) return false;
        if (Type == ChunkType("IDAT")) {
            if (!InData) Data.FirstChunk = At;
            InData = true;
            Data.Bytes += Length;
            if (Length > 0 && Data.FilledChunks++ == 0) Data.Filled = Chunk + 8;
        } else if (Type == ChunkType("IEND")) {
            Data.EndChunk = At;
            return InData && Length == 0 && At + 12 == Size && ColorSpaceAgrees(Seen);
        } else if (InData || !AcceptAncillary(Type, Chunk + 8, Length, Channels, Seen)) {
            return false;
        }
        At += 12 + size_t(Length);
    }
}

// The compressed image data in one piece: where one chunk holds all of it, that
// chunk's data in the file; otherwise the chunks' data joined in Joined.
static const unsigned char *JoinImageData(const unsigned char *File, const CImageData &Data, CByteBuffer &Joined) {
    if (Data.FilledChunks == 1) return Data.Filled;
    if (!GrowScratch(Joined, 0, Data.Bytes)) return nullptr;
    size_t Filled = 0;
    for (size_t At = Data.FirstChunk; At < Data.EndChunk;) {
        const uint32_t Length = BigEndian32(File + At);
        memcpy(Joined.Data() + Filled, File + At + 8, Length);
        Filled += Length;
        At += 12 + size_t(Length);
    }
    return Joined.Data();
}

// zlib honours a window smaller than 32 KiB that a stream's header declares, and
// libpng with it fails a stream that reaches back further; libdeflate always
// allows 32 KiB. Only a picture that fits the declared window is safe.
static bool WindowSuffices(unsigned char StreamHeader, uint64_t Inflated) {
    const int WindowBits = (StreamHeader >> 4) + 8;
    return WindowBits >= 15 || Inflated <= uint64_t(1) << WindowBits;
}

static bool FilterTypesValid(const unsigned char *Inflated, size_t Rows, size_t RowBytes) {
    for (size_t Y = 0; Y < Rows; ++Y)
        if (Inflated[Y * (RowBytes + 1)] > PngFilterPaeth) return false;
    return true;
}

// Copies Width pixels of Bpp bytes (3 or 4) with red and blue trading places.
static void SwapRedBlue(const unsigned char *From, unsigned char *To, size_t Width, int Bpp) {
    size_t X = 0;
#ifdef __SSE2__
    if (Bpp == 4) {
        const __m128i GreenAlpha = _mm_set1_epi32(int(0xFF00FF00u));
        for (; X + 4 <= Width; X += 4) {
            const __m128i Pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From + X * 4));
            // Red and blue sit in the two 16-bit halves of each pixel: swap the halves.
            const __m128i RedBlue = _mm_andnot_si128(GreenAlpha, Pixels);
            const __m128i Swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(RedBlue, 0xB1), 0xB1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(To + X * 4),
                             _mm_or_si128(_mm_and_si128(Pixels, GreenAlpha), Swapped));
        }
    } else {
        // Five pixels a step: red and blue are two bytes apart, so shifting the
        // whole vector by two bytes each way brings each into the other's place.
        const __m128i Green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
        const __m128i First = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
        const __m128i Third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
        // The 16th byte stored is the next step's first, stored again then; the
        // loads and stores stay inside the row.
        for (; (X + 5) * 3 + 1 <= Width * 3; X += 5) {
            const __m128i Pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(From + X * 3));
            const __m128i Swapped =
                _mm_or_si128(_mm_and_si128(Pixels, Green),
                             _mm_or_si128(_mm_and_si128(_mm_srli_si128(Pixels, 2), First),
                                          _mm_and_si128(_mm_slli_si128(Pixels, 2), Third)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(To + X * 3), Swapped);
        }
    }
#endif
    for (; X < Width; ++X) {
        const size_t At = X * size_t(Bpp);
        To[At] = From[At + 2];
        To[At + 1] = From[At + 1];
        To[At + 2] = From[At];
        if (Bpp == 4) To[At + 3] = From[At + 3];
    }
}

static void ExpandRgb(const unsigned char *From, unsigned char *To, size_t Width, bool BlueFirst,
                      unsigned char Filler) {
    const int First = BlueFirst ? 2 : 0;
    for (size_t X = 0; X < Width; ++X, From += 3, To += 4) {
        To[0] = From[First];
        To[1] = From[1];
        To[2] = From[2 - First];
        To[3] = Filler;
    }
}

// Unfilters every row into Target. Where the pixel sizes agree, a row goes
// straight into Target, reordered first where red and blue swap places, since the
// filters act on every byte lane alike; RGB made RGBA is unfiltered in place in
// the inflated data, the row above still there, and spread into Target after.
static void WriteRows(unsigned char *Inflated, const unsigned char *Zeros, int FileChannels, int Channels,
                      bool BlueFirst, unsigned char Filler, const CPixelView &Target) {
    const size_t Width = size_t(Target.Width), RowBytes = Width * size_t(FileChannels);
    const bool Swap = BlueFirst && FileChannels >= 3;
    const unsigned char *Prior = Zeros;
    for (int Y = 0; Y < Target.Height; ++Y) {
        unsigned char *Line = Inflated + size_t(Y) * (RowBytes + 1);
        const int Type = Line[0];
        unsigned char *Filtered = Line + 1, *Row = Target.Row(Y);
        if (Channels != FileChannels) {
            UnfilterRow(Type, FileChannels, Filtered, Prior, Filtered, RowBytes);
            ExpandRgb(Filtered, Row, Width, BlueFirst, Filler);
            Prior = Filtered;
            continue;
        }
        if (Swap) {
            SwapRedBlue(Filtered, Row, Width, FileChannels);
            UnfilterRow(Type, FileChannels, Row, Prior, Row, RowBytes);
        } else {
            UnfilterRow(Type, FileChannels, Filtered, Prior, Row, RowBytes);
        }
        Prior = Row;
    }
}

static bool Inflate(CFastPngScratch &Own, const unsigned char *File, const CImageData &Data, uint64_t Inflated) {
    const unsigned char *Compressed = JoinImageData(File, Data, Own.Joined);
    if (!Compressed || !GrowScratch(Own.Inflated, 0, Inflated)) return false;
    if (!Own.Inflater) Own.Inflater.reset(libdeflate_alloc_decompressor());
    if (!Own.Inflater) return false;
    size_t Used = 0;
    // With no output count asked for, libdeflate fails unless the stream fills the
    // buffer exactly; the input count shows data left over after the stream.
    // libdeflate also reads a few malformed streams that zlib, and so libpng,
    // refuses (incomplete Huffman codes, more codes than the format has, length
    // symbols 286 and 287, distance symbols 30 and 31): no encoder writes them,
    // and they cannot change what a stream that zlib reads inflates to.
    return libdeflate_zlib_decompress_ex(Own.Inflater.get(), Compressed, Data.Bytes, Own.Inflated.Data(), Inflated,
                                         &Used, nullptr) == LIBDEFLATE_SUCCESS &&
           Used == Data.Bytes;
}

bool DecodeRegularPng(const unsigned char *File, size_t Size, int Channels, bool BlueFirst, unsigned char Filler,
                      const CPixelView &Target, CFastPngScratch &Own) {
    CPngHeaderChunk Header;
    if (!ReadPngHeader(File, Size, &Header)) return false;
    const int FileChannels = RegularChannels(Header);
    if (FileChannels == 0 || !(Channels == FileChannels || (FileChannels == 3 && Channels == 4))) return false;
    if (!Target.Top || Target.Width != int(Header.Width) || Target.Height != int(Header.Height) ||
        Target.BytesPerPixel != Channels)
        return false;
    // The libpng reader refuses pictures whose pixels would not fit 31 bits.
    if (uint64_t(Header.Width) * Header.Height * uint64_t(Channels) > INT32_MAX) return false;

    CImageData Data;
    if (!WalkChunks(File, Size, Header, FileChannels, Data) || Data.Bytes == 0) return false;
    const uint64_t RowBytes = uint64_t(Header.Width) * FileChannels;
    const uint64_t Inflated = Header.Height * (RowBytes + 1);
    if (Inflated > Data.Bytes * MaxInflateRatio || !WindowSuffices(Data.Filled[0], Inflated)) return false;

    const bool Decoded = Inflate(Own, File, Data, Inflated) &&
                         FilterTypesValid(Own.Inflated.Data(), Header.Height, RowBytes) &&
                         Own.Zeros.Reserve(RowBytes);
    if (Decoded) {
        memset(Own.Zeros.Data(), 0, RowBytes); // the row above the first
        WriteRows(Own.Inflated.Data(), Own.Zeros.Data(), FileChannels, Channels, BlueFirst, Filler, Target);
    }
    Trim(Own.Joined);
    Trim(Own.Inflated);
    Trim(Own.Zeros);
    return Decoded;
}
