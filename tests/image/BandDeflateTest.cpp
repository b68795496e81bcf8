#include "image/BandDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Noise, as photographs filter to: every byte drawn afresh.
Bytes Noise(size_t Size, uint32_t Seed) {
    Bytes Data(Size);
    for (unsigned char &Byte : Data) {
        Seed = Seed * 1664525u + 1013904223u;
        Byte = static_cast<unsigned char>(Seed >> 24);
    }
    return Data;
}

// Rows of a sprite: long runs of zeros with a short figure repeated row after row.
Bytes Sprite(size_t Size) {
    Bytes Data(Size, 0);
    for (size_t At = 0; At < Size; ++At)
        if (At % 700 > 300 && At % 700 < 340) Data[At] = static_cast<unsigned char>(At % 700 * 7);
    return Data;
}

// Inflates the raw deflate stream Stream whole and says whether it gives
// exactly Expected; Dictionary primes the inflater as the stream's writer was.
testing::AssertionResult InflatesTo(const Bytes &Stream, const Bytes &Expected, const Bytes &Dictionary = {}) {
    z_stream Inflater{};
    if (inflateInit2(&Inflater, -15) != Z_OK) return testing::AssertionFailure() << "no inflater";
    if (!Dictionary.empty() &&
        inflateSetDictionary(&Inflater, Dictionary.data(), uInt(Dictionary.size())) != Z_OK) {
        inflateEnd(&Inflater);
        return testing::AssertionFailure() << "the dictionary is refused";
    }
    Bytes Out(Expected.size() + 64);
    Inflater.next_in = const_cast<unsigned char *>(Stream.data());
    Inflater.avail_in = uInt(Stream.size());
    Inflater.next_out = Out.data();
    Inflater.avail_out = uInt(Out.size());
    const int Result = inflate(&Inflater, Z_FINISH);
    const size_t Made = Out.size() - Inflater.avail_out;
    const bool Consumed = Inflater.avail_in == 0;
    inflateEnd(&Inflater);
    if (Result != Z_STREAM_END && Result != Z_BUF_ERROR) return testing::AssertionFailure() << "inflate says " << Result;
    if (!Consumed) return testing::AssertionFailure() << "bytes left after the stream";
    Out.resize(Made);
    if (Out != Expected) return testing::AssertionFailure() << "other bytes (" << Made << " made)";
    return testing::AssertionSuccess();
}

Bytes StreamOf(const CBandStream &Band) { return Bytes(Band.Bytes.Data(), Band.Bytes.Data() + Band.Size); }

struct CBandCase {
    const char *Name;
    Bytes First, Second;
    EBandCoder Coder; // the second band's, where the build has ISA-L
};

std::vector<CBandCase> BandCases() {
    // A run of zeros that ends the first band goes on into the second: a match
    // that reaches across the boundary into the dictionary.
    Bytes Echo = Noise(50000, 7), EchoNext = Noise(60000, 8);
    std::fill(Echo.end() - 40, Echo.end(), 0);
    std::fill(EchoNext.begin(), EchoNext.begin() + 64, 0);
    Bytes Half = Sprite(40000), Photo = Noise(40000, 9);
    Half.insert(Half.end(), Photo.begin(), Photo.end());
    return {
        {"NoiseAfterNoise", Noise(70000, 1), Noise(70000, 2), EBandCoder::Isal},
        {"SpriteAfterSprite", Sprite(70000), Sprite(70000), EBandCoder::Zlib},
        {"NoiseAfterSprite", Sprite(70000), Noise(70000, 3), EBandCoder::Isal},
        {"SpriteAfterNoise", Noise(70000, 4), Sprite(70000), EBandCoder::Zlib},
        {"NoiseReachingBackAcross", Echo, EchoNext, EBandCoder::Isal},
        {"HalfSpriteHalfNoise", Noise(9000, 5), Half, EBandCoder::Zlib},
        {"TinyLastBand", Noise(70000, 6), Bytes{1, 2, 3}, EBandCoder::Isal},
    };
}

class BandDeflateTest : public testing::TestWithParam<CBandCase> {};

// Two bands as the encoder writes them: the first ended by a sync flush, the
// second, primed with the first, ending the stream. Joined, they inflate to the
// two bands' bytes through zlib, and the second, where it reaches back, needs
// the first as its dictionary.
TEST_P(BandDeflateTest, BandsJoinIntoOneStreamThatZlibInflates) {
    const CBandCase &Case = GetParam();
    Bytes Whole = Case.First;
    Whole.insert(Whole.end(), Case.Second.begin(), Case.Second.end());
    CBandDeflater Deflater{CBandSettings()};
    CBandStream First, Second;
    ASSERT_TRUE(Deflater.Compress(Whole.data(), Case.First.size(), 0, false, First));
    ASSERT_TRUE(Deflater.Compress(Whole.data() + Case.First.size(), Case.Second.size(), Case.First.size(), true, Second));
    EXPECT_EQ(Second.Coder, BandDeflateHasIsal() ? Case.Coder : EBandCoder::Zlib);

    Bytes Joined = StreamOf(First), Tail = StreamOf(Second);
    // A sync flush ends on the empty stored block's 00 00 FF FF.
    ASSERT_GE(Joined.size(), 4u);
    EXPECT_EQ(Bytes(Joined.end() - 4, Joined.end()), (Bytes{0, 0, 0xFF, 0xFF}));
    Joined.insert(Joined.end(), Tail.begin(), Tail.end());
    EXPECT_TRUE(InflatesTo(Joined, Whole));
    EXPECT_TRUE(InflatesTo(Tail, Case.Second, Case.First));
}

INSTANTIATE_TEST_SUITE_P(BandDeflate, BandDeflateTest, testing::ValuesIn(BandCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The reach across the boundary is real: without the first band, the second
// does not inflate to its bytes, whichever coder wrote it.
TEST(BandDeflateTest, ABandReachingBackNeedsTheBandBefore) {
    for (const CBandCase &Case : BandCases()) {
        if (std::string(Case.Name) != "NoiseReachingBackAcross" && std::string(Case.Name) != "SpriteAfterSprite")
            continue;
        Bytes Whole = Case.First;
        Whole.insert(Whole.end(), Case.Second.begin(), Case.Second.end());
        CBandDeflater Deflater{CBandSettings()};
        CBandStream Second;
        ASSERT_TRUE(Deflater.Compress(Whole.data() + Case.First.size(), Case.Second.size(), Case.First.size(), true,
                                      Second));
        EXPECT_FALSE(InflatesTo(StreamOf(Second), Case.Second)) << Case.Name;
    }
}

// A band the choice gives zlib is zlib's stream exactly, as with ISA-L off; on
// the bands it gives ISA-L, ISA-L's stream is within a hair of zlib's. Without
// ISA-L, both settings give zlib's bytes alone.
TEST(BandDeflateTest, IsalNeverLosesToZlibByMoreThanAHair) {
    for (const CBandCase &Case : BandCases()) {
        CBandSettings ZlibOnly;
        ZlibOnly.Isal = false;
        CBandDeflater Either{CBandSettings()}, Zlib{ZlibOnly};
        CBandStream Chosen, Plain;
        ASSERT_TRUE(Either.Compress(Case.Second.data(), Case.Second.size(), 0, true, Chosen));
        ASSERT_TRUE(Zlib.Compress(Case.Second.data(), Case.Second.size(), 0, true, Plain));
        EXPECT_EQ(Plain.Coder, EBandCoder::Zlib);
        if (!BandDeflateHasIsal()) {
            EXPECT_EQ(StreamOf(Chosen), StreamOf(Plain)) << Case.Name;
        } else if (Chosen.Coder == EBandCoder::Zlib) {
            EXPECT_EQ(StreamOf(Chosen), StreamOf(Plain)) << Case.Name;
        } else {
            EXPECT_LE(double(Chosen.Size), 1.01 * double(Plain.Size)) << Case.Name;
        }
    }
}

// A deflater is reused from band to band: each band's stream depends on its own
// bytes and those before it, not on what the deflater compressed earlier.
TEST(BandDeflateTest, SameBandGivesTheSameStreamWhateverCameBefore) {
    const Bytes Photo = Noise(80000, 11), Figure = Sprite(80000);
    for (const Bytes *Band : {&Photo, &Figure}) {
        CBandDeflater Fresh{CBandSettings()}, Used{CBandSettings()};
        CBandStream Once, Again, Other;
        ASSERT_TRUE(Fresh.Compress(Band->data(), Band->size(), 0, false, Once));
        ASSERT_TRUE(Used.Compress(Photo.data(), 1000, 0, true, Other));
        ASSERT_TRUE(Used.Compress(Figure.data(), 5000, 0, false, Other));
        ASSERT_TRUE(Used.Compress(Band->data(), Band->size(), 0, false, Again));
        EXPECT_EQ(StreamOf(Once), StreamOf(Again));
    }
}

} // namespace
