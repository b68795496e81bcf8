#pragma once
#include "bench/BenchData.h"
#include "bench/BenchPasses.h"

#include <string>
#include <vector>

// How many pixels packing and trimming save end to end: the sheet frameloom lays
// out in strips against the pages of --pack --trim, for the sets of sprite
// frames over transparent canvases and the bundled frames.

struct CPackedFigures {
    std::string Name;
    long long StripPixels = 0, PackedPixels = 0;
    int Pages = 0;
    bool Ran = false;
};

// Runs frameloom both ways over Sources in Directory (PNG sheets, left there).
bool MeasurePacked(const COptions &Options, const std::string &Name, const std::vector<std::string> &Sources,
                   const std::string &Directory, CPackedFigures &Figures);

// The table, and the target: the packed pages at most half the strip sheet's pixels.
void PrintPacked(const std::vector<CPackedFigures> &Sets);
