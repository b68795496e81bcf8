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

// One sheet's figures, medians of the rounds; a peer's bytes are -1 where it is
// not installed or failed.
struct CPngFigures {
    std::string Name;
    double Bmp = 0, Png = 0;
    long PngBytes = 0;
    double Convert = 0, Pillow = 0;
    long ConvertBytes = -1, PillowBytes = -1;
    double Target = 0; // --png / BMP at most this, 0 for none
};

// Measures the set's sheet in Directory, frameloom with its defaults; Arguments
// are the sources as frameloom takes them. False, with a line on standard error,
// when frameloom fails.
bool MeasurePng(const COptions &Options, const std::string &Name, const std::vector<std::string> &Arguments,
                const std::string &Directory, double Target, CPngFigures &Figures);

// The table of every sheet measured, with a verdict on each target.
void PrintPng(const std::vector<CPngFigures> &Sheets);
