#pragma once
#include "bench/BenchData.h"

#include <string>
#include <sys/resource.h>

// The floor of frameloom's job, run inside the benchmark: every frame decoded by
// libpng with frameloom's transformations straight into its place in one
// preallocated sheet, and the sheet written with one write.

// The sheet both sides make of a set: one strip per source, strip below strip,
// as an uncompressed bottom-up BMP.
struct CSheet {
    int Width, Height, Bits;
    long long Pitch, HeaderBytes, PixelBytes;
};

// One run: wall time, processor time (user and system) and, for a child
// process, its peak resident set.
struct CRun {
    double Wall = 0, Processor = 0;
    long PeakKb = 0;
};

// Seconds on the monotonic clock.
double Now();

// User and system time of Usage, in seconds.
double ProcessorSeconds(const rusage &Usage);

CSheet SheetOf(const CDataSet &Set);

// Decodes the set from Directory into Directory/floor.bmp, timed from the
// allocation of the sheet to the closing of its file. False, with a line on
// standard error, if the sheet cannot be made or written.
bool RunFloor(const CDataSet &Set, const std::string &Directory, CRun &Run);

// Where the parallel floor writes its sheet, in the set's directory.
extern const char ParallelFloorName[];

// The same on Threads threads (1 decodes on the calling thread alone), each
// taking whole frames in turn and decoding them straight into their cells;
// written to Directory/ParallelFloorName.
bool RunParallelFloor(const CDataSet &Set, const std::string &Directory, int Threads, CRun &Run);
