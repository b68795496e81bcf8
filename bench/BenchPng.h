#pragma once
#include "bench/BenchData.h"
#include "bench/BenchPasses.h"

#include <string>
#include <vector>

// The PNG column: frameloom --png against its own BMP mode, and against
// ImageMagick's convert and Pillow writing the same sheet as a PNG, in bytes and
// in time. The peers read frameloom's BMP sheet; their time is their encode
// alone (convert's reading of the BMP, timed apart, is taken off; Pillow times
// its save itself).

// The thread counts the sheets are made with (FRAMELOOM_THREADS; 0 leaves it
// unset, frameloom's default), in the order of the arrays below.
const int PngThreadCounts[] = {1, 2, 0};
enum { PngThreadVariants = 3 };

// One sheet's figures, medians of the rounds; a peer's bytes are -1 where it is
// not installed or failed. Bmp and Png are with frameloom's defaults, BmpAt and
// PngAt at each of PngThreadCounts; SameBytes whether every PNG sheet, at every
// thread count, was byte for byte the first one. Floor is the set's floor (0
// where none was measured), Today the bytes of its PNG sheet from the build
// before ISA-L took bands (-1 where the benchmark has none).
struct CPngFigures {
    std::string Name;
    double Bmp = 0, Png = 0;
    double BmpAt[PngThreadVariants] = {}, PngAt[PngThreadVariants] = {};
    bool SameBytes = true;
    long PngBytes = 0, Today = -1;
    double Convert = 0, Pillow = 0;
    long ConvertBytes = -1, PillowBytes = -1;
    double Target = 0; // --png / BMP at most this, 0 for none
    double Floor = 0;
};

// Measures the set's sheet in Directory, frameloom with its defaults; Arguments
// are the sources as frameloom takes them. False, with a line on standard error,
// when frameloom fails.
bool MeasurePng(const COptions &Options, const std::string &Name, const std::vector<std::string> &Arguments,
                const std::string &Directory, double Target, CPngFigures &Figures);

// The table of every sheet measured, with a verdict on each target.
void PrintPng(const std::vector<CPngFigures> &Sheets);

// One table of every sheet at every thread count: BMP and PNG against the
// set's floor, PNG against BMP, and the PNG bytes against today's.
void PrintThreadTable(const std::vector<CPngFigures> &Sheets);
