#include "image/PngFilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The same bytes on every run: a small linear congruential generator.
Bytes RandomBytes(size_t Count, uint32_t Seed) {
    Bytes Result(Count);
    for (unsigned char &Byte : Result) {
        Seed = Seed * 1664525u + 1013904223u;
        Byte = static_cast<unsigned char>(Seed >> 24);
    }
    return Result;
}

// Bytes around the output row that a routine must not touch.
const size_t Guard = 19;
const unsigned char Marker = 0xA7;

struct CFilterCase {
    int Type, BytesPerPixel, Width;
};

class UnfilterRowTest : public testing::TestWithParam<CFilterCase> {};

// The vector routines against the scalar reference, out of place into a row
// fenced by marker bytes and in place, over random rows (which hit every branch
// of Paeth at these widths) and over a flat prior row (which makes Paeth's ties).
TEST_P(UnfilterRowTest, VectorMatchesScalarAndStaysInTheRow) {
    const CFilterCase &Case = GetParam();
    const size_t RowBytes = size_t(Case.Width) * Case.BytesPerPixel;
    const Bytes Filtered = RandomBytes(RowBytes, 7u + RowBytes);
    for (const Bytes &Prior : {RandomBytes(RowBytes, 99u + RowBytes), Bytes(RowBytes, 40)}) {
        Bytes Expected(RowBytes);
        UnfilterRowScalar(Case.Type, Case.BytesPerPixel, Filtered.data(), Prior.data(), Expected.data(), RowBytes);

        Bytes Fenced(Guard + RowBytes + Guard, Marker);
        UnfilterRow(Case.Type, Case.BytesPerPixel, Filtered.data(), Prior.data(), Fenced.data() + Guard, RowBytes);
        EXPECT_EQ(Bytes(Fenced.begin() + Guard, Fenced.end() - Guard), Expected) << "out of place";
        EXPECT_EQ(Bytes(Fenced.begin(), Fenced.begin() + Guard), Bytes(Guard, Marker)) << "written before the row";
        EXPECT_EQ(Bytes(Fenced.end() - Guard, Fenced.end()), Bytes(Guard, Marker)) << "written after the row";

        Bytes InPlace(Guard + RowBytes + Guard, Marker);
        std::copy(Filtered.begin(), Filtered.end(), InPlace.begin() + Guard);
        unsigned char *Row = InPlace.data() + Guard;
        UnfilterRow(Case.Type, Case.BytesPerPixel, Row, Prior.data(), Row, RowBytes);
        EXPECT_EQ(Bytes(Row, Row + RowBytes), Expected) << "in place";
        EXPECT_EQ(Bytes(InPlace.end() - Guard, InPlace.end()), Bytes(Guard, Marker)) << "written after the row";

        std::copy(Filtered.begin(), Filtered.end(), InPlace.begin() + Guard);
        UnfilterRowScalar(Case.Type, Case.BytesPerPixel, Row, Prior.data(), Row, RowBytes);
        EXPECT_EQ(Bytes(Row, Row + RowBytes), Expected) << "scalar in place";
    }
}

std::vector<CFilterCase> AllCases() {
    std::vector<CFilterCase> Cases;
    for (int Type = PngFilterNone; Type <= PngFilterPaeth; ++Type)
        for (int Bpp : {1, 3, 4})
            for (int Width : {1, 2, 3, 15, 16, 17, 257}) Cases.push_back({Type, Bpp, Width});
    return Cases;
}

const char *const FilterNames[] = {"None", "Sub", "Up", "Average", "Paeth"};

INSTANTIATE_TEST_SUITE_P(PngFilters, UnfilterRowTest, testing::ValuesIn(AllCases()), [](const auto &Info) {
    return std::string(FilterNames[Info.param.Type]) + "_" + std::to_string(Info.param.BytesPerPixel) + "Bytes_" +
           std::to_string(Info.param.Width) + "Wide";
});

// The reference itself, on bytes worked out by hand from the filter definitions,
// with 3-byte pixels so that the left neighbour is three bytes back. Left of the
// row a = c = 0. Paeth's second pixel: a = (110, 20, 37), b = (50, 200, 9),
// c = (100, 0, 7), so p = a + b - c = (60, 220, 39); the distances to a, b and c
// are (50, 200, 2), (10, 20, 30) and (40, 220, 32): it predicts b, b, a.
TEST(UnfilterRowScalarTest, MatchesHandWorkedRows) {
    const Bytes Filtered = {10, 20, 30, 1, 2, 250};
    const Bytes Prior = {100, 0, 7, 50, 200, 9};
    const struct {
        int Type;
        Bytes Expected;
    } Cases[] = {
        {PngFilterNone, {10, 20, 30, 1, 2, 250}},
        {PngFilterSub, {10, 20, 30, 11, 22, 24}},      // 250 + 30 wraps to 24
        {PngFilterUp, {110, 20, 37, 51, 202, 3}},      // 250 + 9 wraps to 3
        {PngFilterAverage, {60, 20, 33, 56, 112, 15}}, // floored: 7 / 2 is 3, (33 + 9) / 2 is 21
        {PngFilterPaeth, {110, 20, 37, 51, 202, 31}},  // 250 + 37 wraps to 31
    };
    for (const auto &Case : Cases) {
        Bytes Out(Filtered.size());
        UnfilterRowScalar(Case.Type, 3, Filtered.data(), Prior.data(), Out.data(), Out.size());
        EXPECT_EQ(Out, Case.Expected) << FilterNames[Case.Type];
    }
}

TEST(UnfilterRowScalarTest, UnknownTypeWritesNothing) {
    const Bytes Filtered(6, 1), Prior(6, 2);
    Bytes Out(6, Marker);
    UnfilterRowScalar(5, 3, Filtered.data(), Prior.data(), Out.data(), Out.size());
    UnfilterRow(5, 3, Filtered.data(), Prior.data(), Out.data(), Out.size());
    EXPECT_EQ(Out, Bytes(6, Marker));
}

} // namespace

namespace {

// Each filter's weight on its own, the slow way: every filtered byte taken as
// signed, its distance from 0 summed.
uint64_t WeightOf(const Bytes &Filtered) {
    uint64_t Sum = 0;
    for (unsigned char Byte : Filtered) Sum += Byte < 128 ? Byte : 256 - Byte;
    return Sum;
}

struct CChoiceCase {
    const char *Name;
    int Bpp;
    Bytes Row, Prior;
};

class FilterRowTest : public testing::TestWithParam<CChoiceCase> {};

// Every type alone unfilters back to the row; all of them together choose the
// lightest, the earlier type on a tie, as libpng does.
TEST_P(FilterRowTest, FiltersAsUnfilteringUndoesAndChoosesTheLightest) {
    const CChoiceCase &Case = GetParam();
    const size_t Size = Case.Row.size();
    Bytes First(Size), Second(Size);
    uint64_t Lightest = UINT64_MAX;
    int Expected = -1;
    for (int Type = 0; Type <= 4; ++Type) {
        unsigned char *Best = First.data(), *Trial = Second.data();
        ASSERT_EQ(FilterRow(1 << Type, Case.Bpp, Case.Row.data(), Case.Prior.data(), Best, Trial, Size), Type);
        const Bytes Filtered(Best, Best + Size);
        Bytes Back(Size);
        UnfilterRowScalar(Type, Case.Bpp, Filtered.data(), Case.Prior.data(), Back.data(), Size);
        EXPECT_EQ(Back, Case.Row) << "type " << Type;
        if (WeightOf(Filtered) < Lightest) Lightest = WeightOf(Filtered), Expected = Type;
    }
    unsigned char *Best = First.data(), *Trial = Second.data();
    const int Chosen = FilterRow(0x1F, Case.Bpp, Case.Row.data(), Case.Prior.data(), Best, Trial, Size);
    EXPECT_EQ(Chosen, Expected);
    Bytes Back(Size);
    UnfilterRowScalar(Chosen, Case.Bpp, Best, Case.Prior.data(), Back.data(), Size);
    EXPECT_EQ(Back, Case.Row) << "the chosen row";
}

Bytes Ramp(size_t Count, int Step) {
    Bytes Result(Count);
    for (size_t I = 0; I < Count; ++I) Result[I] = static_cast<unsigned char>(I * size_t(Step));
    return Result;
}

INSTANTIATE_TEST_SUITE_P(
    PngFilters, FilterRowTest,
    testing::Values(CChoiceCase{"Noise", 4, RandomBytes(64, 3), RandomBytes(64, 4)},
                    CChoiceCase{"NoiseOver4096Bytes", 3, RandomBytes(9000, 5), RandomBytes(9000, 6)},
                    CChoiceCase{"RampFavoursSub", 1, Ramp(40, 3), Bytes(40, 0)},
                    CChoiceCase{"SameAsAboveFavoursUp", 4, RandomBytes(48, 7), RandomBytes(48, 7)},
                    CChoiceCase{"ZerosTieOnNone", 3, Bytes(30, 0), Bytes(30, 0)},
                    CChoiceCase{"OneByte", 1, Bytes{200}, Bytes{100}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(FilterRowTest, WithoutAKnownTypeWritesNothing) {
    Bytes Row(8, 1), Prior(8, 0), First(8, 0xEE), Second(8, 0xEE);
    unsigned char *Best = First.data(), *Trial = Second.data();
    EXPECT_EQ(FilterRow(1 << 5, 1, Row.data(), Prior.data(), Best, Trial, Row.size()), -1);
    EXPECT_EQ(First, Bytes(8, 0xEE));
    EXPECT_EQ(Second, Bytes(8, 0xEE));
}

} // namespace
