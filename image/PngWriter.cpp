#include "image/PngWriter.h"

#include "image/BandDeflate.h"
#include "image/PngFilters.h"
#include "image/PngPalette.h"
#include "std/Failure.h"
#include "std/Threads.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Bands of about this many bytes of filtered rows are compressed apart, each on
// any thread. Chosen by measurement (doc/performance.md, PNG sheets): smaller
// bands spread small sheets over more threads, and each band costs a few bytes
// where its compression starts afresh.
static const size_t BandBytes = 128 * 1024;

// Chunks as large as one call of the sink takes, header and checksum included.
static const size_t SinkBytes = 64 * 1024;
static const size_t ChunkData = SinkBytes - 12;

namespace {

// The file's pixel layout: its colour type and depth, and for a palette file the
// palette.
struct CLayout {
    int ColorType = 0, BitDepth = 8;
    int FilterTypes = 0;  // bit 1 << type for each filter type rows may take
    int FilterBytes = 1;  // the pixel size the filters predict across
    size_t RowBytes = 0;  // of a row as the file holds it, unfiltered
    CPalette Palette;
};

// What compressing one band made: its part of the raw deflate stream, the
// Adler-32 of its filtered rows and their length.
struct CBand {
    int FirstRow = 0, EndRow = 0;
    CBandStream Stream;
    uLong Adler = 1;
    uLong Length = 0;
    bool Done = false;
};

} // namespace

enum { GrayType = 0, RgbType = 2, PaletteType = 3, RgbaType = 6 };

static bool CheckRequest(const CConstPixelView &View, PngSink Sink, const char *Subject,
                         const CPngCompression &C) {
    if (!Sink) return Fail(Subject, "cannot encode a PNG without a place to write it");
    if (!View.Top || View.Width <= 0 || View.Height <= 0)
        return Fail(Subject, "cannot encode an empty picture (%d x %d) as a PNG", View.Width, View.Height);
    if (View.BytesPerPixel != 1 && View.BytesPerPixel != 3 && View.BytesPerPixel != 4)
        return Fail(Subject, "cannot encode pixels of %d bytes as a PNG (1, 3 or 4 bytes)", View.BytesPerPixel);
    const bool Known = C.Level >= 0 && C.Level <= 9 && C.Strategy >= Z_DEFAULT_STRATEGY && C.Strategy <= Z_FIXED &&
                       C.MemoryLevel >= 1 && C.MemoryLevel <= 9 && C.WindowBits >= 8 && C.WindowBits <= 15;
    if (!Known)
        return Fail(Subject, "zlib has no level %d, strategy %d, memory level %d or window of %d bits", C.Level,
                    C.Strategy, C.MemoryLevel, C.WindowBits);
    if (C.Filters == 0 || (C.Filters & ~PngFilterSetAll) != 0)
        return Fail(Subject, "0x%x is no set of PNG row filters", static_cast<unsigned>(C.Filters));
    // zlib takes a row at a time, in a count of 32 bits.
    if (uint64_t(View.Width) * uint64_t(View.BytesPerPixel) >= uint64_t(1) << 31)
        return Fail(Subject, "cannot encode rows of %d pixels as a PNG", View.Width);
    return true;
}

static size_t RowsPerBand(size_t RowBytes, int Height) {
    return std::max<size_t>(1, std::min<size_t>(size_t(Height), BandBytes / (RowBytes + 1)));
}

// Runs Body on up to Threads threads at once, the calling thread one of them.
// A thread the system cannot start (out of memory, or of threads) leaves its
// share to the others: the work is the same on any number.
template <typename FBody> static void OnThreads(size_t Threads, const FBody &Body) {
    RunWorkers(int(std::min<size_t>(Threads, 1024)), [&Body](int) { Body(); });
}

static size_t ThreadsFor(size_t Bands, const CPngCompression &Compression) {
    return std::min(Bands, size_t(std::max(1, Compression.Threads)));
}

// Whether the colour view's values fit a palette, listed band by band on the
// threads and joined in band order, which keeps the order of first appearance.
static bool GatherPalette(const CConstPixelView &View, const CPngCompression &Compression, CPalette &Palette) {
    const size_t Rows = RowsPerBand(size_t(View.Width) * size_t(View.BytesPerPixel), View.Height);
    const size_t Count = (size_t(View.Height) + Rows - 1) / Rows;
    std::unique_ptr<CColorList[]> Lists(new (std::nothrow) CColorList[Count]);
    if (!Lists) return false;
    std::atomic<size_t> Next{0};
    std::atomic<bool> Overflow{false};
    OnThreads(ThreadsFor(Count, Compression), [&] {
        for (size_t Index; !Overflow && (Index = Next++) < Count;) {
            const size_t First = Index * Rows, End = std::min(size_t(View.Height), First + Rows);
            ListColors(View, int(First), int(End), Lists[Index]);
            if (Lists[Index].Overflows()) Overflow = true;
        }
    });
    if (Overflow) return false;
    for (size_t Index = 0; Index < Count; ++Index)
        if (!Palette.Add(Lists[Index])) return false;
    Palette.Sort();
    return true;
}

static void ChooseLayout(const CConstPixelView &View, const CPngCompression &Compression, CLayout &Layout) {
    const int Bytes = View.BytesPerPixel;
    Layout.FilterTypes = Compression.Filters >> 3;
    Layout.FilterBytes = Bytes;
    if (Bytes == 1) {
        Layout.ColorType = GrayType;
    } else if (Compression.Palette && GatherPalette(View, Compression, Layout.Palette)) {
        Layout.ColorType = PaletteType;
        Layout.BitDepth = Layout.Palette.BitDepth();
        // Filters seldom pay on palette indices, which are no measure of colour.
        Layout.FilterTypes = 1 << PngFilterNone;
        Layout.FilterBytes = 1;
    } else {
        Layout.ColorType = Bytes == 3 ? RgbType : RgbaType;
    }
    const int Samples = Layout.ColorType == PaletteType ? 1 : Bytes;
    Layout.RowBytes = (size_t(View.Width) * size_t(Samples) * size_t(Layout.BitDepth) + 7) / 8;
}

// Row Y of the view as the file holds it, unfiltered: red before blue, or the
// palette entries packed from the high bits down.
static void MakeFileRow(const CConstPixelView &View, const CLayout &Layout, int Y, unsigned char *Out) {
    const unsigned char *Pixel = View.Row(Y);
    const int Bytes = View.BytesPerPixel;
    const size_t Width = size_t(View.Width);
    if (Layout.ColorType == GrayType) {
        memcpy(Out, Pixel, Width);
    } else if (Layout.ColorType != PaletteType) {
        for (size_t X = 0; X < Width; ++X, Pixel += Bytes, Out += Bytes) {
            Out[0] = Pixel[2];
            Out[1] = Pixel[1];
            Out[2] = Pixel[0];
            if (Bytes == 4) Out[3] = Pixel[3];
        }
    } else {
        Layout.Palette.PackRow(Pixel, View.Width, Bytes, Out);
    }
}

namespace {

// One thread's buffers and coders, reused from band to band.
class CBandWorker {
public:
    CBandWorker(const CConstPixelView &View, const CLayout &Layout, const CPngCompression &Compression)
        : View(View), Layout(Layout), Deflater(SettingsOf(Compression)) {}

    bool Compress(CBand &Band);

private:
    static CBandSettings SettingsOf(const CPngCompression &Compression);
    void LoadRow(int Y);
    void FilterNext(int Y, unsigned char *Line);

    const CConstPixelView &View;
    const CLayout &Layout;
    CBandDeflater Deflater;
    // Two unfiltered rows (the one filtered and the one above it), a filtered
    // row to try filters in beside the line, and the filtered lines of the
    // window before the band and of the band, each with its filter byte.
    CByteBuffer Rows[2], Trials[1], Lines;
    int Current = 0;
};

} // namespace

static int WindowBits(const CPngCompression &Compression) { return std::max(9, Compression.WindowBits); }

CBandSettings CBandWorker::SettingsOf(const CPngCompression &Compression) {
    CBandSettings Settings;
    Settings.Level = Compression.Level;
    Settings.Strategy = Compression.Strategy;
    Settings.MemoryLevel = Compression.MemoryLevel;
    Settings.WindowBits = Compression.WindowBits;
    Settings.Isal = Compression.Isal;
    return Settings;
}

// Makes row Y the current row, the one loaded before it becoming the row above.
void CBandWorker::LoadRow(int Y) {
    Current = 1 - Current;
    MakeFileRow(View, Layout, Y, Rows[Current].Data());
}

// Filters row Y against row Y - 1, which the call before loaded, into Line: its
// filter byte, then the filtered row.
void CBandWorker::FilterNext(int Y, unsigned char *Line) {
    LoadRow(Y);
    unsigned char *Prior = Rows[1 - Current].Data();
    if (Y == 0) memset(Prior, 0, Layout.RowBytes);
    // The line itself is one of the two buffers the filters are tried in, so
    // that the chosen row is copied only where it came out in the other.
    unsigned char *Best = Line + 1, *Trial = Trials[0].Data();
    const int Type =
        FilterRow(Layout.FilterTypes, Layout.FilterBytes, Rows[Current].Data(), Prior, Best, Trial, Layout.RowBytes);
    Line[0] = static_cast<unsigned char>(Type);
    if (Best != Line + 1) memcpy(Line + 1, Best, Layout.RowBytes);
}

// Filters the window's worth of rows before the band, which prime the coders,
// and the band's rows, then compresses the band.
bool CBandWorker::Compress(CBand &Band) {
    const size_t Line = Layout.RowBytes + 1, Window = size_t(1) << 15;
    const int Before = int(std::min<size_t>(size_t(Band.FirstRow), (Window + Line - 1) / Line));
    const size_t Primed = size_t(Before) * Line, Length = size_t(Band.EndRow - Band.FirstRow) * Line;
    if (!Rows[0].Reserve(Line) || !Rows[1].Reserve(Line) || !Trials[0].Reserve(Line) ||
        !Lines.Reserve(Primed + Length))
        return false;
    int Y = Band.FirstRow - Before;
    if (Y > 0) LoadRow(Y - 1); // only to be the row above
    for (unsigned char *At = Lines.Data(); Y < Band.EndRow; ++Y, At += Line) FilterNext(Y, At);
    const unsigned char *Data = Lines.Data() + Primed;
    Band.Adler = adler32(1, Data, uInt(Length));
    Band.Length = uLong(Length);
    if (!Deflater.Compress(Data, Length, Primed, Band.EndRow == View.Height, Band.Stream)) return false;
    Band.Done = true;
    return true;
}

namespace {

// The sink with the file's chunks on top of it.
class CPngOut {
public:
    CPngOut(PngSink Sink, void *Context, const char *Subject) : Sink(Sink), Context(Context), Subject(Subject) {}

    bool Send(const void *Data, size_t Size) {
        // Cleared first, so that a reason the sink records can be told from an older one.
        ClearFailure();
        if (Sink(Context, Data, Size)) return true;
        if (!*FailureReason()) Fail(Subject, "cannot write the PNG data");
        return false;
    }

    // A chunk of up to ChunkData bytes gathered from Pieces, in one call.
    bool Chunk(const char *Type, const std::vector<std::pair<const unsigned char *, size_t>> &Pieces) {
        size_t Size = 8;
        for (const auto &Piece : Pieces) {
            if (Piece.second) memcpy(Staged + Size, Piece.first, Piece.second);
            Size += Piece.second;
        }
        PutBigEndian(Staged, uint32_t(Size - 8));
        memcpy(Staged + 4, Type, 4);
        PutBigEndian(Staged + Size, uint32_t(crc32(0, Staged + 4, uInt(Size - 4))));
        return Send(Staged, Size + 4);
    }

    bool Chunk(const char *Type, const unsigned char *Data, size_t Size) { return Chunk(Type, {{Data, Size}}); }

    static void PutBigEndian(unsigned char *At, uint32_t Value) {
        for (int Byte = 0; Byte < 4; ++Byte) At[Byte] = static_cast<unsigned char>(Value >> (24 - 8 * Byte));
    }

private:
    PngSink Sink;
    void *Context;
    const char *Subject;
    unsigned char Staged[SinkBytes];
};

} // namespace

// The zlib stream's header as zlib writes it: the window, and the level's class.
static void StreamHeader(const CPngCompression &C, unsigned char Header[2]) {
    const int Class = C.Strategy >= Z_HUFFMAN_ONLY || C.Level < 2 ? 0 : C.Level < 6 ? 1 : C.Level == 6 ? 2 : 3;
    unsigned Value = unsigned(8 + ((WindowBits(C) - 8) << 4)) << 8 | unsigned(Class) << 6;
    Value += 31 - Value % 31;
    Header[0] = static_cast<unsigned char>(Value >> 8);
    Header[1] = static_cast<unsigned char>(Value);
}

static std::vector<CBand> CutIntoBands(int Height, size_t RowBytes) {
    const int Rows = int(RowsPerBand(RowBytes, Height));
    std::vector<CBand> Bands(size_t((Height + Rows - 1) / Rows));
    for (size_t Index = 0; Index < Bands.size(); ++Index) {
        Bands[Index].FirstRow = int(Index) * Rows;
        Bands[Index].EndRow = std::min(Height, Bands[Index].FirstRow + Rows);
    }
    return Bands;
}

// Compresses the bands on the threads, each taking the next band in turn.
static bool CompressBands(const CConstPixelView &View, const CLayout &Layout, const CPngCompression &Compression,
                          std::vector<CBand> &Bands) {
    std::atomic<size_t> Next{0};
    OnThreads(ThreadsFor(Bands.size(), Compression), [&] {
        CBandWorker Worker(View, Layout, Compression);
        for (size_t Index; (Index = Next++) < Bands.size();)
            if (!Worker.Compress(Bands[Index])) Next = Bands.size();
    });
    return std::all_of(Bands.begin(), Bands.end(), [](const CBand &Band) { return Band.Done; });
}

static bool WriteHeader(CPngOut &Out, const CConstPixelView &View, const CLayout &Layout) {
    static const unsigned char Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char Header[13] = {};
    CPngOut::PutBigEndian(Header, uint32_t(View.Width));
    CPngOut::PutBigEndian(Header + 4, uint32_t(View.Height));
    Header[8] = static_cast<unsigned char>(Layout.BitDepth);
    Header[9] = static_cast<unsigned char>(Layout.ColorType);
    if (!Out.Send(Signature, sizeof Signature) || !Out.Chunk("IHDR", Header, sizeof Header)) return false;
    if (Layout.ColorType != PaletteType) return true;
    unsigned char Colors[3 * 256], Alpha[256];
    int Transparent = 0;
    const int Count = Layout.Palette.Colors();
    for (int Entry = 0; Entry < Count; ++Entry) {
        const uint32_t Value = Layout.Palette.Value(Entry);
        Colors[3 * Entry] = static_cast<unsigned char>(Value >> 16);
        Colors[3 * Entry + 1] = static_cast<unsigned char>(Value >> 8);
        Colors[3 * Entry + 2] = static_cast<unsigned char>(Value);
        Alpha[Entry] = static_cast<unsigned char>(Value >> 24);
        if (Alpha[Entry] != 255) Transparent = Entry + 1;
    }
    return Out.Chunk("PLTE", Colors, size_t(3 * Count)) &&
           (Transparent == 0 || Out.Chunk("tRNS", Alpha, size_t(Transparent)));
}

// The bands as one zlib stream: its header, the bands' raw deflate in order and
// the Adler-32 of all their rows, cut into chunks.
static bool WriteImageData(CPngOut &Out, const std::vector<CBand> &Bands, const CPngCompression &Compression) {
    unsigned char Header[2], Trailer[4];
    StreamHeader(Compression, Header);
    uLong Adler = adler32(0, nullptr, 0);
    std::vector<std::pair<const unsigned char *, size_t>> Pieces{{Header, 2}}, Chunk;
    for (const CBand &Band : Bands) {
        Pieces.push_back({Band.Stream.Bytes.Data(), Band.Stream.Size});
        Adler = adler32_combine(Adler, Band.Adler, z_off_t(Band.Length));
    }
    CPngOut::PutBigEndian(Trailer, uint32_t(Adler));
    Pieces.push_back({Trailer, 4});
    size_t Gathered = 0;
    for (size_t Index = 0; Index < Pieces.size();) {
        auto &Piece = Pieces[Index];
        const size_t Taken = std::min(Piece.second, ChunkData - Gathered);
        Chunk.push_back({Piece.first, Taken});
        Gathered += Taken;
        Piece.first += Taken;
        Piece.second -= Taken;
        if (Piece.second == 0) ++Index;
        if (Gathered < ChunkData && Index < Pieces.size()) continue;
        if (!Out.Chunk("IDAT", Chunk)) return false;
        Chunk.clear();
        Gathered = 0;
    }
    return true;
}

bool EncodePng(const CConstPixelView &View, PngSink Sink, void *Context, const char *Subject,
               const CPngCompression &Compression) {
    if (!CheckRequest(View, Sink, Subject, Compression)) return false;
    std::unique_ptr<CLayout> Layout(new (std::nothrow) CLayout);
    std::unique_ptr<CPngOut> Out(new (std::nothrow) CPngOut(Sink, Context, Subject));
    if (!Layout || !Out) return Fail(Subject, "cannot encode the PNG: out of memory");
    ChooseLayout(View, Compression, *Layout);
    std::vector<CBand> Bands = CutIntoBands(View.Height, Layout->RowBytes);
    if (!CompressBands(View, *Layout, Compression, Bands)) return Fail(Subject, "cannot encode the PNG: out of memory");
    const std::string Software = Compression.Software ? std::string("Software", 9) + Compression.Software : "";
    return WriteHeader(*Out, View, *Layout) &&
           (Software.empty() ||
            Out->Chunk("tEXt", reinterpret_cast<const unsigned char *>(Software.data()), Software.size())) &&
           WriteImageData(*Out, Bands, Compression) && Out->Chunk("IEND", nullptr, 0);
}
