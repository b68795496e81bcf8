#include "image/BandDeflate.h"

#include <zlib.h>

#ifdef FRAMELOOM_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

// Deflate's window: no coder reaches further back into the bytes before a band.
static const size_t Window = 32 * 1024;

// A band goes to ISA-L alone where fewer than one position in this many starts
// six bytes (the shortest match zlib keeps with Z_FILTERED) seen before within
// the window: zlib's search can then save no more than about that share of the
// band, and on the benchmark's photographic sheets, where at most 0.25 % of the
// positions repeat, it writes more than ISA-L at twenty to forty times ISA-L's
// time (doc/performance.md).
static const size_t RepeatsWorthZlib = 64;
// The positions the repeat count remembers, by a hash of their first four
// bytes: a table of 16-bit offsets that stays in the first-level cache.
static const int RepeatHashBits = 12;

#ifdef FRAMELOOM_HAVE_ISAL
// ISA-L looks back this many bits' worth of bytes: far enough for runs and for
// the pixel before, not so far that it takes the short chance repeats of noise,
// which cost more bits as matches than as literals.
static const int IsalHistoryBits = 4;
static const uint32_t IsalLevelBuffer = ISAL_DEF_LVL1_DEFAULT;
#endif

struct CBandDeflater::CState {
    z_stream Zlib{};
    bool ZlibReady = false;
#ifdef FRAMELOOM_HAVE_ISAL
    isal_zstream Isal{};
    CByteBuffer IsalLevel;
#endif
};

bool BandDeflateHasIsal() {
#ifdef FRAMELOOM_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

CBandDeflater::CBandDeflater(const CBandSettings &Settings) : Settings(Settings), State(new CState) {}

CBandDeflater::~CBandDeflater() {
    if (State->ZlibReady) deflateEnd(&State->Zlib);
}

// Room for Size bytes at Out.Size, keeping what Out holds.
static bool MakeRoom(CBandStream &Out, size_t Size) {
    return Out.Bytes.Size() - Out.Size >= Size || Out.Bytes.Keep(Out.Size, std::max(Out.Size + Size, 2 * Out.Bytes.Size()));
}

bool CBandDeflater::Zlib(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out) {
    z_stream &Stream = State->Zlib;
    Out.Size = 0;
    Out.Coder = EBandCoder::Zlib;
    const int Bits = std::max(9, Settings.WindowBits);
    if (State->ZlibReady ? deflateReset(&Stream) != Z_OK
                         : deflateInit2(&Stream, Settings.Level, Z_DEFLATED, -Bits, Settings.MemoryLevel,
                                        Settings.Strategy) != Z_OK)
        return false;
    State->ZlibReady = true;
    const size_t Used = std::min(Primed, size_t(1) << Bits);
    if (Used > 0 && deflateSetDictionary(&Stream, Data - Used, uInt(Used)) != Z_OK) return false;
    if (!MakeRoom(Out, deflateBound(&Stream, uLong(Size)) + 64)) return false;
    Stream.next_in = const_cast<unsigned char *>(Data);
    Stream.avail_in = uInt(Size);
    for (;;) {
        if (!MakeRoom(Out, 64)) return false;
        Stream.next_out = Out.Bytes.Data() + Out.Size;
        Stream.avail_out = uInt(std::min<size_t>(Out.Bytes.Size() - Out.Size, UINT32_MAX));
        const uInt Room = Stream.avail_out;
        const int Result = deflate(&Stream, Last ? Z_FINISH : Z_SYNC_FLUSH);
        Out.Size += Room - Stream.avail_out;
        if (Result == Z_STREAM_END || (Result == Z_OK && Stream.avail_in == 0 && Stream.avail_out > 0)) return true;
        if (Result != Z_OK && Result != Z_BUF_ERROR) return false;
    }
}

#ifdef FRAMELOOM_HAVE_ISAL
bool CBandDeflater::Isal(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out) {
    isal_zstream &Stream = State->Isal;
    Out.Size = 0;
    Out.Coder = EBandCoder::Isal;
    if (!State->IsalLevel.Reserve(IsalLevelBuffer)) return false;
    isal_deflate_init(&Stream);
    Stream.level = 1;
    Stream.level_buf = State->IsalLevel.Data();
    Stream.level_buf_size = IsalLevelBuffer;
    Stream.hist_bits = IsalHistoryBits;
    Stream.flush = SYNC_FLUSH;
    Stream.end_of_stream = Last ? 1 : 0;
    const size_t Used = std::min(Primed, Window);
    if (Used > 0 && isal_deflate_set_dict(&Stream, const_cast<unsigned char *>(Data - Used), uint32_t(Used)) != COMP_OK)
        return false;
    Stream.next_in = const_cast<unsigned char *>(Data);
    Stream.avail_in = uint32_t(Size);
    if (!MakeRoom(Out, Size + Size / 16 + 4096)) return false;
    for (;;) {
        if (!MakeRoom(Out, 4096)) return false;
        Stream.next_out = Out.Bytes.Data() + Out.Size;
        Stream.avail_out = uint32_t(std::min<size_t>(Out.Bytes.Size() - Out.Size, UINT32_MAX));
        const uint32_t Room = Stream.avail_out;
        if (isal_deflate(&Stream) != COMP_OK) return false;
        Out.Size += Room - Stream.avail_out;
        // Done once the input is taken and the block ended: the final one, or the
        // stored block of the flush, after which ISA-L waits for a new header.
        const int Ended = Last ? ZSTATE_END : ZSTATE_NEW_HDR;
        if (Stream.avail_in == 0 && Stream.internal_state.state == Ended) return true;
    }
}
#else
bool CBandDeflater::Isal(const unsigned char *, size_t, size_t, bool, CBandStream &) { return false; }
#endif

static uint32_t Load32(const unsigned char *At) {
    uint32_t Value;
    memcpy(&Value, At, 4);
    return Value;
}

static uint16_t Load16(const unsigned char *At) {
    uint16_t Value;
    memcpy(&Value, At, 2);
    return Value;
}

// The hash of the four bytes at At, for the table of RepeatsPay.
static uint32_t HeadHash(uint32_t Head) { return (Head * 2654435761u) >> (32 - RepeatHashBits); }

// Whether enough of Data's positions start six bytes that the last position
// with the same hash held, within the window, that zlib's search may pay. Every
// fourth position of the Primed bytes before Data is remembered first, as
// zlib's dictionary, which finds the repeats of nine bytes or more that reach
// into it at a quarter of the cost. An estimate (a hash remembers only its
// last position), but one that reads those bytes alone; it stops once enough
// are found, which on sprites is within the first few hundred bytes.
static bool RepeatsPay(const unsigned char *Data, size_t Size, size_t Primed) {
    uint16_t Last[size_t(1) << RepeatHashBits] = {};
    const size_t Before = std::min(Primed, Window) & ~size_t(3), End = Before + Size;
    const size_t Enough = (Size + RepeatsWorthZlib - 1) / RepeatsWorthZlib;
    const unsigned char *Base = Data - Before;
    for (size_t At = 0; At + 6 <= Before; At += 4) Last[HeadHash(Load32(Base + At))] = uint16_t(At);
    size_t Repeats = 0;
    for (size_t At = Before; At + 6 <= End; ++At) {
        const uint32_t Head = Load32(Base + At), Hash = HeadHash(Head);
        // Offsets are kept modulo 2^16, which the window fits; the bytes are
        // compared, so an older position that wrapped round counts only if it
        // repeats them too.
        const size_t Back = uint16_t(At - Last[Hash]);
        Last[Hash] = uint16_t(At);
        if (Back == 0 || Back > Window || Back > At) continue;
        Repeats += size_t(Load32(Base + At - Back) == Head) & size_t(Load16(Base + At - Back + 4) == Load16(Base + At + 4));
        if (Repeats >= Enough) return true;
    }
    return false;
}

bool CBandDeflater::Compress(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out) {
    // Level 0 stores every byte, as asked.
    const bool Zlib = !BandDeflateHasIsal() || !Settings.Isal || Settings.Level == 0 || RepeatsPay(Data, Size, Primed);
    if (Zlib ? this->Zlib(Data, Size, Primed, Last, Out) : Isal(Data, Size, Primed, Last, Out)) return true;
    Out.Size = 0;
    return false;
}
