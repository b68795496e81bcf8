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
