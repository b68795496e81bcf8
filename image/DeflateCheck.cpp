#include "image/DeflateCheck.h"

#include <cstdint>
#include <cstring>

namespace {

const int MaxCodeBits = 15;
const int TableBits = 11;
const int MaxLengthCodes = 286, MaxDistanceCodes = 30, FixedLengthCodes = 288, FixedDistanceCodes = 32;

// A canonical Huffman code: a table on the next TableBits bits of the stream for
// the short codes, and the counts and sorted symbols for the longer ones.
struct CHuffman {
    uint16_t Table[1 << TableBits]; // symbol << 4 | length; length 0 where the code is longer
    uint16_t Count[MaxCodeBits + 1];
    uint16_t Symbols[FixedLengthCodes];
    // Each literal's codeword, bits in stream order, with its length above bit 16;
    // a literal without one has a length no buffer holds.
    uint32_t Literal[256];
};

const uint32_t NoLiteral = 64u << 16;

// Deflate's bits, least significant first, through a 64-bit buffer that is
// refilled eight bytes at a time while they last, with zeros beyond the end.
class CBitReader {
public:
    CBitReader(const unsigned char *Stream, size_t Size) : Start(Stream), Next(Stream), End(Stream + Size) {}

    // At least 48 bits in the buffer: a length code, its extra bits and a
    // distance code, or a few literals. False once bits beyond the stream's end
    // were taken, so that a stream of zeros ends.
    bool Refill() {
        if (Count >= 48) return true;
        if (End - Next >= 8) {
            uint64_t Word;
            memcpy(&Word, Next, sizeof Word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            Word = __builtin_bswap64(Word);
#endif
            Buffer |= Word << Count;
            // Bytes only partly taken into the buffer are read again next time.
            Next += (63 - Count) >> 3;
            Count |= 56;
            return true;
        }
        if (Padding * 8 > size_t(Count)) return false;
        for (; Count <= 56; Count += 8) {
            if (Next < End)
                Buffer |= uint64_t(*Next++) << Count;
            else
                ++Padding;
        }
        return true;
    }
    uint32_t Peek() const { return uint32_t(Buffer); }
    uint64_t PeekAll() const { return Buffer; }
    int Available() const { return Count; }
    void Drop(int Bits) {
        Buffer >>= Bits;
        Count -= Bits;
    }
    uint32_t Take(int Bits) {
        const uint32_t Value = uint32_t(Buffer) & ((1u << Bits) - 1);
        Drop(Bits);
        return Value;
    }
    bool WithinStream() const { return Padding * 8 <= size_t(Count); }

    // Skips a stored block after its header bits: to the next byte, the length
    // and its complement, and that many bytes.
    bool SkipStored() {
        Drop(Count & 7);
        const size_t Consumed = size_t(Next - Start) + Padding - size_t(Count / 8);
        const size_t Size = size_t(End - Start);
        if (Consumed > Size || Size - Consumed < 4) return false;
        const unsigned char *At = Start + Consumed;
        const unsigned Length = At[0] | unsigned(At[1]) << 8, Complement = At[2] | unsigned(At[3]) << 8;
        if (Length != (~Complement & 0xFFFF) || Size - Consumed - 4 < Length) return false;
        Next = At + 4 + Length;
        Buffer = 0;
        Count = 0;
        Padding = 0;
        return true;
    }

private:
    const unsigned char *Start, *Next, *End;
    uint64_t Buffer = 0;
    int Count = 0;
    size_t Padding = 0; // zero bytes put in past the end
};

} // namespace

static uint32_t Reversed(uint32_t Code, int Bits) {
    uint32_t Result = 0;
    for (int Bit = 0; Bit < Bits; ++Bit, Code >>= 1) Result = Result << 1 | (Code & 1);
    return Result;
}

// The code of Lengths[0, Symbols), or with Tables false only its counts. False
// unless it is complete: an incomplete one leaves codewords that libdeflate reads
// and zlib refuses.
static bool BuildCode(const uint8_t *Lengths, int Symbols, CHuffman &Code, bool Tables = true) {
    memset(Code.Count, 0, sizeof Code.Count);
    for (int Symbol = 0; Symbol < Symbols; ++Symbol) ++Code.Count[Lengths[Symbol]];
    Code.Count[0] = 0;
    int Left = 1;
    for (int Bits = 1; Bits <= MaxCodeBits; ++Bits) {
        Left = (Left << 1) - Code.Count[Bits];
        if (Left < 0) return false;
    }
    if (Left != 0) return false;
    if (!Tables) return true;
    uint16_t Offsets[MaxCodeBits + 2] = {0};
    for (int Bits = 1; Bits <= MaxCodeBits; ++Bits) Offsets[Bits + 1] = uint16_t(Offsets[Bits] + Code.Count[Bits]);
    for (int Symbol = 0; Symbol < Symbols; ++Symbol)
        if (Lengths[Symbol]) Code.Symbols[Offsets[Lengths[Symbol]]++] = uint16_t(Symbol);
    memset(Code.Table, 0, sizeof Code.Table);
    for (uint32_t &Literal : Code.Literal) Literal = NoLiteral;
    uint32_t Canonical = 0;
    int Index = 0;
    for (int Bits = 1; Bits <= MaxCodeBits; ++Bits, Canonical <<= 1)
        for (int Nth = 0; Nth < Code.Count[Bits]; ++Nth, ++Canonical, ++Index) {
            const int Symbol = Code.Symbols[Index];
            const uint32_t InStream = Reversed(Canonical, Bits);
            if (Symbol < 256) Code.Literal[Symbol] = InStream | uint32_t(Bits) << 16;
            if (Bits > TableBits) continue;
            const uint16_t Entry = uint16_t(Symbol << 4 | Bits);
            for (uint32_t Slot = InStream; Slot < (1u << TableBits); Slot += 1u << Bits) Code.Table[Slot] = Entry;
        }
    return true;
}

// A code longer than the table, bit by bit in canonical order from the 15 bits
// at the front of Peeked: its table entry, or 0 where no codeword matches.
static uint16_t DecodeLong(uint32_t Peeked, const CHuffman &Code) {
    int Value = 0, First = 0, Index = 0;
    for (int Length = 1; Length <= MaxCodeBits; ++Length) {
        Value |= int(Peeked >> (Length - 1)) & 1;
        const int Count = Code.Count[Length];
        if (Value - Count < First) return uint16_t(Code.Symbols[Index + (Value - First)] << 4 | Length);
        Index += Count;
        First = (First + Count) << 1;
        Value <<= 1;
    }
    return 0;
}

// The next symbol, -1 where no codeword matches. Needs 15 bits in the buffer.
static inline int Decode(CBitReader &Bits, const CHuffman &Code) {
    uint16_t Entry = Code.Table[Bits.Peek() & ((1u << TableBits) - 1)];
    if (!(Entry & 15)) {
        Entry = DecodeLong(Bits.Peek(), Code);
        if (!Entry) return -1;
    }
    Bits.Drop(Entry & 15);
    return Entry >> 4;
}

static void BuildFixedCodes(CHuffman &Lengths, CHuffman &Distances) {
    uint8_t CodeLengths[FixedLengthCodes];
    memset(CodeLengths, 8, 144);
    memset(CodeLengths + 144, 9, 112);
    memset(CodeLengths + 256, 7, 24);
    memset(CodeLengths + 280, 8, 8);
    BuildCode(CodeLengths, FixedLengthCodes, Lengths);
    memset(CodeLengths, 5, FixedDistanceCodes);
    BuildCode(CodeLengths, FixedDistanceCodes, Distances);
}

// The code lengths of a dynamic block, as zlib reads them.
static bool ReadDynamicCodes(CBitReader &Bits, CHuffman &Lengths, CHuffman &Distances, bool Tables) {
    if (!Bits.Refill()) return false;
    const int LengthCodes = int(Bits.Take(5)) + 257, DistanceCodes = int(Bits.Take(5)) + 1;
    const int PrecodeLengths = int(Bits.Take(4)) + 4;
    if (LengthCodes > MaxLengthCodes || DistanceCodes > MaxDistanceCodes) return false;
    static const uint8_t Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t Precode[19] = {0};
    for (int Index = 0; Index < PrecodeLengths; ++Index) {
        if (!Bits.Refill()) return false;
        Precode[Order[Index]] = uint8_t(Bits.Take(3));
    }
    CHuffman PrecodeCode;
    if (!BuildCode(Precode, 19, PrecodeCode)) return false;
    uint8_t CodeLengths[MaxLengthCodes + MaxDistanceCodes];
    const int Total = LengthCodes + DistanceCodes;
    for (int Index = 0; Index < Total;) {
        if (!Bits.Refill()) return false;
        const int Symbol = Decode(Bits, PrecodeCode);
        if (Symbol < 0) return false;
        if (Symbol < 16) {
            CodeLengths[Index++] = uint8_t(Symbol);
            continue;
        }
        uint8_t Value = 0;
        int Repeat;
        if (Symbol == 16) {
            if (Index == 0) return false; // nothing to repeat
            Value = CodeLengths[Index - 1];
            Repeat = 3 + int(Bits.Take(2));
        } else {
            Repeat = Symbol == 17 ? 3 + int(Bits.Take(3)) : 11 + int(Bits.Take(7));
        }
        if (Repeat > Total - Index) return false;
        memset(CodeLengths + Index, Value, size_t(Repeat));
        Index += Repeat;
    }
    // Without an end-of-block code the block could not end.
    if (CodeLengths[256] == 0) return false;
    return BuildCode(CodeLengths, LengthCodes, Lengths, Tables) &&
           BuildCode(CodeLengths + LengthCodes, DistanceCodes, Distances, Tables);
}

// Reads the symbols of a block up to its end-of-block code, refusing the ones
// only the fixed code can spell. Position counts the bytes the symbols stand for.
//
// Most symbols of a picture are literals, and the inflated bytes tell which
// literal comes next: where the stream's next bits are that literal's codeword,
// it is that literal, since no codeword begins another. That test waits on no
// table lookup, so it runs far faster than decoding; where it fails, the symbol is
// decoded. Either way the symbols read are the stream's own, whatever the bytes.
static bool SkipSymbols(CBitReader &Stream, const CHuffman &Lengths, const CHuffman &Distances,
                        const unsigned char *Inflated, size_t InflatedSize, size_t &Position) {
    static const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // A copy of the reader the compiler can keep in registers over the loop.
    CBitReader Bits = Stream;
    size_t At = Position;
    bool Ended = false;
    for (;;) {
        if (!Bits.Refill()) break;
        // Four literals at once, then one.
        if (InflatedSize - At >= 4 && At <= InflatedSize) {
            const uint32_t *Literal = Lengths.Literal;
            const uint32_t First = Literal[Inflated[At]], Second = Literal[Inflated[At + 1]];
            const uint32_t Third = Literal[Inflated[At + 2]], Fourth = Literal[Inflated[At + 3]];
            const int ToSecond = int(First >> 16), ToThird = ToSecond + int(Second >> 16);
            const int ToFourth = ToThird + int(Third >> 16), Total = ToFourth + int(Fourth >> 16);
            if (Total <= Bits.Available()) {
                const uint64_t Expected = uint64_t(First & 0xFFFF) | uint64_t(Second & 0xFFFF) << ToSecond |
                                          uint64_t(Third & 0xFFFF) << ToThird | uint64_t(Fourth & 0xFFFF) << ToFourth;
                if ((Bits.PeekAll() & ((uint64_t(1) << Total) - 1)) == Expected) {
                    Bits.Drop(Total);
                    At += 4;
                    continue;
                }
            }
        }
        if (At < InflatedSize) {
            const uint32_t Literal = Lengths.Literal[Inflated[At]];
            const int Length = int(Literal >> 16);
            if (Length <= Bits.Available() && (Bits.Peek() & ((1u << Length) - 1)) == (Literal & 0xFFFF)) {
                Bits.Drop(Length);
                ++At;
                continue;
            }
        }
        const int Symbol = Decode(Bits, Lengths);
        if (Symbol < 256) {
            if (Symbol < 0) break;
            ++At;
            continue;
        }
        if (Symbol == 256 || Symbol >= 257 + 29) {
            Ended = Symbol == 256;
            break;
        }
        At += LengthBase[Symbol - 257] + Bits.Take(LengthExtra[Symbol - 257]);
        if (!Bits.Refill()) break;
        const int Distance = Decode(Bits, Distances);
        if (Distance < 0 || Distance >= MaxDistanceCodes) break;
        Bits.Drop(DistanceExtra[Distance]);
    }
    Stream = Bits;
    Position = At;
    return Ended;
}

bool DeflateMeetsZlibRules(const unsigned char *Stream, size_t Size, const unsigned char *Inflated,
                           size_t InflatedSize) {
    CBitReader Bits(Stream, Size);
    CHuffman Lengths, Distances;
    size_t Position = 0;
    for (;;) {
        if (!Bits.Refill()) return false;
        const bool Final = Bits.Take(1) != 0;
        const uint32_t Type = Bits.Take(2);
        if (Type == 0) {
            if (!Bits.SkipStored()) return false;
        } else if (Type == 1) {
            BuildFixedCodes(Lengths, Distances);
            if (!SkipSymbols(Bits, Lengths, Distances, Inflated, InflatedSize, Position)) return false;
        } else if (Type == 2) {
            // Complete codes within the format's counts decode alike in both
            // inflaters, so the final block's symbols need no reading.
            if (!ReadDynamicCodes(Bits, Lengths, Distances, !Final)) return false;
            if (!Final && !SkipSymbols(Bits, Lengths, Distances, Inflated, InflatedSize, Position)) return false;
        } else {
            return false;
        }
        if (Final) return Bits.WithinStream();
    }
}
