#include "image/DeflateCheck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Inflated(const Bytes &Raw, bool &Ok) {
    z_stream Stream{};
    Bytes Out(1 << 20);
    Ok = inflateInit2(&Stream, -15) == Z_OK;
    Stream.next_in = const_cast<unsigned char *>(Raw.data());
    Stream.avail_in = uInt(Raw.size());
    Stream.next_out = Out.data();
    Stream.avail_out = uInt(Out.size());
    Ok = Ok && inflate(&Stream, Z_FINISH) == Z_STREAM_END;
    Out.resize(Stream.total_out);
    inflateEnd(&Stream);
    return Out;
}

// Whether zlib inflates the raw deflate stream to its end.
bool ZlibAccepts(const Bytes &Raw) {
    bool Ok;
    Inflated(Raw, Ok);
    return Ok;
}

// The check with the right inflated bytes, and with wrong ones, which may only
// make it slower: both answers must agree.
bool Check(const Bytes &Raw) {
    bool Ok;
    const Bytes Right = Inflated(Raw, Ok);
    const Bytes Wrong(Right.size() + 10, 0x5A);
    const bool Guided = DeflateMeetsZlibRules(Raw.data(), Raw.size(), Right.data(), Right.size());
    const bool Blind = DeflateMeetsZlibRules(Raw.data(), Raw.size(), Wrong.data(), Wrong.size());
    EXPECT_EQ(Guided, Blind) << "the inflated bytes changed the answer";
    return Guided;
}

Bytes PictureLikeData(size_t Size) {
    Bytes Data(Size);
    uint32_t Seed = 5;
    for (size_t I = 0; I < Size; ++I) {
        Seed = Seed * 1664525u + 1013904223u;
        // Runs that repeat, and noise, so the encoder uses both literals and matches.
        Data[I] = static_cast<unsigned char>(I % 700 < 300 ? (I / 7) % 13 : Seed >> 26);
    }
    return Data;
}

// A raw deflate stream from zlib with the given level, strategy and window,
// flushed every FlushEvery bytes (0: never) to make more blocks.
Bytes ZlibStream(const Bytes &Data, int Level, int Strategy, int WindowBits = 15, size_t FlushEvery = 0) {
    z_stream Stream{};
    EXPECT_EQ(deflateInit2(&Stream, Level, Z_DEFLATED, -WindowBits, 8, Strategy), Z_OK);
    Bytes Out(deflateBound(&Stream, uLong(Data.size())) + 64 * (Data.size() / 100 + 1));
    Stream.next_out = Out.data();
    Stream.avail_out = uInt(Out.size());
    for (size_t At = 0; At < Data.size() || At == 0;) {
        const size_t Piece = FlushEvery ? std::min(FlushEvery, Data.size() - At) : Data.size() - At;
        Stream.next_in = const_cast<unsigned char *>(Data.data() + At);
        Stream.avail_in = uInt(Piece);
        At += Piece;
        const bool Last = At >= Data.size();
        EXPECT_NE(deflate(&Stream, Last ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
        if (Last) break;
    }
    Out.resize(Stream.total_out);
    deflateEnd(&Stream);
    return Out;
}

struct CZlibCase {
    const char *Name;
    int Level, Strategy, WindowBits;
    size_t Size, FlushEvery;
};

class DeflateCheckZlibTest : public testing::TestWithParam<CZlibCase> {};

// Whatever zlib writes, zlib reads: the check must pass all of it.
TEST_P(DeflateCheckZlibTest, PassesWhatZlibWrites) {
    const CZlibCase &Case = GetParam();
    const Bytes Raw = ZlibStream(PictureLikeData(Case.Size), Case.Level, Case.Strategy, Case.WindowBits,
                                 Case.FlushEvery);
    ASSERT_TRUE(ZlibAccepts(Raw));
    EXPECT_TRUE(Check(Raw));
}

INSTANTIATE_TEST_SUITE_P(
    DeflateCheck, DeflateCheckZlibTest,
    testing::Values(CZlibCase{"Stored", 0, Z_DEFAULT_STRATEGY, 15, 70000, 0},
                    CZlibCase{"Fastest", 1, Z_DEFAULT_STRATEGY, 15, 200000, 0},
                    CZlibCase{"Default", 6, Z_DEFAULT_STRATEGY, 15, 200000, 0},
                    CZlibCase{"Best", 9, Z_DEFAULT_STRATEGY, 15, 200000, 0},
                    CZlibCase{"FixedCodes", 6, Z_FIXED, 15, 50000, 0},
                    CZlibCase{"HuffmanOnly", 6, Z_HUFFMAN_ONLY, 15, 50000, 0},
                    CZlibCase{"Runs", 6, Z_RLE, 15, 50000, 0},
                    CZlibCase{"SmallWindow", 6, Z_DEFAULT_STRATEGY, 9, 20000, 0},
                    CZlibCase{"ManyFlushedBlocks", 6, Z_DEFAULT_STRATEGY, 15, 30000, 1000},
                    CZlibCase{"Empty", 6, Z_DEFAULT_STRATEGY, 15, 0, 0},
                    CZlibCase{"OneByte", 6, Z_DEFAULT_STRATEGY, 15, 1, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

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

// Canonical codes for the lengths, as deflate assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &Lengths) {
    std::vector<uint32_t> Codes(Lengths.size());
    uint32_t Next = 0;
    for (int Length = 1; Length <= 15; ++Length, Next <<= 1)
        for (size_t Symbol = 0; Symbol < Lengths.size(); ++Symbol)
            if (Lengths[Symbol] == Length) Codes[Symbol] = Next++;
    return Codes;
}

// Fixed-code symbols: literals 0-143 in 8 bits from 0x30, 144-255 in 9 bits
// from 0x190, 256-279 in 7 bits from 0, 280-287 in 8 bits from 0xC0.
void PutFixedSymbol(CBitWriter &Bits, int Symbol) {
    if (Symbol < 144)
        Bits.PutCode(0x30 + Symbol, 8);
    else if (Symbol < 256)
        Bits.PutCode(0x190 + Symbol - 144, 9);
    else if (Symbol < 280)
        Bits.PutCode(Symbol - 256, 7);
    else
        Bits.PutCode(0xC0 + Symbol - 280, 8);
}

// A fixed block: literals 'A' 'B', then a match of length 3 (symbol 257) at
// DistanceSymbol (0: one back), then LengthSymbol with no extra bits and the
// same distance, then the end of the block.
void PutFixedBlock(CBitWriter &Bits, int LengthSymbol, int DistanceSymbol, bool Final = true) {
    Bits.Put(Final, 1);
    Bits.Put(1, 2);
    PutFixedSymbol(Bits, 'A');
    PutFixedSymbol(Bits, 'B');
    PutFixedSymbol(Bits, 257);
    Bits.PutCode(uint32_t(DistanceSymbol), 5);
    PutFixedSymbol(Bits, LengthSymbol);
    Bits.PutCode(0, 5);
    PutFixedSymbol(Bits, 256);
}

Bytes FixedBlock(int LengthSymbol, int DistanceSymbol) {
    CBitWriter Bits;
    PutFixedBlock(Bits, LengthSymbol, DistanceSymbol);
    return Bits.Stream();
}

// A dynamic block whose precode gives codes 0-15 four bits each, then the
// litlen and distance code lengths as given, then 'A' and the end of the block;
// LengthCodes and DistanceCodes may claim more codes than the lengths give.
void PutDynamicBlock(CBitWriter &Bits, const std::vector<int> &LitLen, const std::vector<int> &Distance,
                     bool Final = true, int LengthCodes = -1, int DistanceCodes = -1) {
    Bits.Put(Final, 1);
    Bits.Put(2, 2);
    Bits.Put(uint32_t((LengthCodes < 0 ? int(LitLen.size()) : LengthCodes) - 257), 5);
    Bits.Put(uint32_t((DistanceCodes < 0 ? int(Distance.size()) : DistanceCodes) - 1), 5);
    Bits.Put(19 - 4, 4);
    static const int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int Symbol : Order) Bits.Put(Symbol >= 16 ? 0 : 4, 3);
    for (int Length : LitLen) Bits.PutCode(uint32_t(Length), 4);
    for (int Length : Distance) Bits.PutCode(uint32_t(Length), 4);
    const std::vector<uint32_t> Codes = CanonicalCodes(LitLen);
    Bits.PutCode(Codes['A'], LitLen['A']);
    Bits.PutCode(Codes[256], LitLen[256]);
}

Bytes DynamicBlock(const std::vector<int> &LitLen, const std::vector<int> &Distance, bool Final = true,
                   int LengthCodes = -1, int DistanceCodes = -1) {
    CBitWriter Bits;
    PutDynamicBlock(Bits, LitLen, Distance, Final, LengthCodes, DistanceCodes);
    return Bits.Stream();
}

Bytes Cut(Bytes Raw, size_t Size) {
    Raw.resize(Size);
    return Raw;
}

// A complete literal/length code over 259 symbols: 253 literals of 8 bits and
// the rest, the end code and two length codes, of 9.
std::vector<int> CompleteLitLen() {
    std::vector<int> Lengths(259, 9);
    for (int Symbol = 0; Symbol < 253; ++Symbol) Lengths[Symbol] = 8;
    return Lengths;
}

TEST(DeflateCheckTest, PassesHandMadeBlocksThatZlibReads) {
    const Bytes Fixed = FixedBlock(257, 0);
    EXPECT_TRUE(ZlibAccepts(Fixed));
    EXPECT_TRUE(Check(Fixed));
    const Bytes Dynamic = DynamicBlock(CompleteLitLen(), {1, 1});
    EXPECT_TRUE(ZlibAccepts(Dynamic));
    EXPECT_TRUE(Check(Dynamic));
    // A dynamic block that is not the last is read through to its end, where
    // the next block must begin.
    CBitWriter TwoBlocks;
    PutDynamicBlock(TwoBlocks, CompleteLitLen(), {1, 1}, false);
    PutFixedBlock(TwoBlocks, 257, 0);
    EXPECT_TRUE(ZlibAccepts(TwoBlocks.Stream()));
    EXPECT_TRUE(Check(TwoBlocks.Stream()));
    CBitWriter ThenBad;
    PutDynamicBlock(ThenBad, CompleteLitLen(), {1, 1}, false);
    PutFixedBlock(ThenBad, 286, 0);
    EXPECT_FALSE(ZlibAccepts(ThenBad.Stream()));
    EXPECT_FALSE(Check(ThenBad.Stream())) << "a bad symbol in the second block";
    const Bytes NoFinal = DynamicBlock(CompleteLitLen(), {1, 1}, false);
    EXPECT_FALSE(ZlibAccepts(NoFinal));
    EXPECT_FALSE(Check(NoFinal)) << "no final block";
}

// What libdeflate reads and zlib refuses: each must fail the check.
TEST(DeflateCheckTest, RefusesWhatZlibRefuses) {
    const struct {
        const char *Name;
        Bytes Raw;
    } Cases[] = {
        {"fixed length symbol 286", FixedBlock(286, 0)},
        {"fixed length symbol 287", FixedBlock(287, 0)},
        {"fixed distance symbol 30", FixedBlock(257, 30)},
        {"fixed distance symbol 31", FixedBlock(257, 31)},
        {"287 length codes", DynamicBlock(CompleteLitLen(), {1, 1}, true, 287)},
        {"31 distance codes", DynamicBlock(CompleteLitLen(), {1, 1}, true, -1, 31)},
        {"litlen code incomplete", [] {
             std::vector<int> Lengths = CompleteLitLen();
             Lengths[258] = 0;
             return DynamicBlock(Lengths, {1, 1});
         }()},
        {"litlen code over-subscribed", [] {
             std::vector<int> Lengths = CompleteLitLen();
             Lengths[0] = 7;
             return DynamicBlock(Lengths, {1, 1});
         }()},
        {"block type 3", Bytes{0x07}},
        {"stored length against its complement", Bytes{0x01, 0x02, 0x00, 0xFC, 0xFF, 'a', 'b'}},
        {"stored block cut short", Bytes{0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b'}},
        {"cut inside a fixed block", Cut(FixedBlock(257, 0), 2)},
        {"empty", Bytes{}},
    };
    for (const auto &Case : Cases) {
        EXPECT_FALSE(ZlibAccepts(Case.Raw)) << Case.Name << ": zlib reads it, so the case shows nothing";
        EXPECT_FALSE(Check(Case.Raw)) << Case.Name;
    }
}

// zlib reads a distance code of a single codeword as long as the stream never
// spells the codeword left unused; the check refuses every incomplete code,
// which zlib's encoder never writes.
TEST(DeflateCheckTest, RefusesEveryIncompleteCode) {
    const Bytes OneDistance = DynamicBlock(CompleteLitLen(), {1});
    EXPECT_TRUE(ZlibAccepts(OneDistance));
    EXPECT_FALSE(Check(OneDistance));
}

} // namespace
