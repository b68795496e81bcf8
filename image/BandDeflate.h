#pragma once
#include "image/Pixels.h"

#include <cstddef>
#include <memory>

// Raw deflate of one band of a longer stream, as the PNG encoder cuts its
// filtered rows: primed with the bytes before the band, ended on a byte boundary
// (a sync flush) so that the next band's deflate follows on, or with the final
// block. Two coders share the work: zlib, whose search for repeats pays on
// sprites, and, where the build has it (FRAMELOOM_HAVE_ISAL), ISA-L looking back
// no more than 16 bytes, which on noise writes a stream as small at a
// tenth of the time or less. The choice reads the band's bytes alone (doc/performance.md, PNG
// sheets), so that the same band gives the same bytes on any thread.

// The coder that wrote a band.
enum class EBandCoder { Zlib, Isal };

// zlib's settings for a band, as CPngCompression states them (PngWriter.h).
struct CBandSettings {
    int Level = 7, Strategy = 1, MemoryLevel = 8, WindowBits = 15;
    // Whether ISA-L may take bands where matching does not pay; ignored where the
    // build has no ISA-L, and at level 0, which stores every byte.
    bool Isal = true;
};

// Whether this build has ISA-L, so that the choice between the coders is made.
bool BandDeflateHasIsal();

// A band's stream as it came out: Bytes[0, Size), and the coder that wrote it.
struct CBandStream {
    CByteBuffer Bytes;
    size_t Size = 0;
    EBandCoder Coder = EBandCoder::Zlib;
};

// One thread's coders and buffers, reused from band to band; not to be shared
// between threads.
class CBandDeflater {
public:
    // Settings must lie in zlib's ranges (PngWriter.h checks them).
    explicit CBandDeflater(const CBandSettings &Settings);
    ~CBandDeflater();
    CBandDeflater(const CBandDeflater &) = delete;
    CBandDeflater &operator=(const CBandDeflater &) = delete;

    // Compresses Data[0, Size) as the next part of a raw deflate stream whose
    // earlier parts held the Primed bytes before Data (Data - Primed to Data, the
    // last 32 KiB of them at most being read), into Out, replacing what it held.
    // Last ends the stream with its final block; otherwise the part ends byte
    // aligned with an empty stored block, as zlib's Z_SYNC_FLUSH ends it. Where
    // fewer than one in 64 of the band's positions repeat six bytes from within
    // the window (repeats of nine or more reaching into the Primed bytes), zlib's search would
    // not pay and ISA-L writes the band; otherwise zlib, and always zlib without
    // ISA-L or with Settings.Isal false: the bytes a zlib of the same version
    // writes for these settings. False, Out empty, when memory runs out or a
    // coder fails.
    bool Compress(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out);

private:
    bool Zlib(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out);
    bool Isal(const unsigned char *Data, size_t Size, size_t Primed, bool Last, CBandStream &Out);

    struct CState;
    CBandSettings Settings;
    std::unique_ptr<CState> State;
};
