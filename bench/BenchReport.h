#pragma once
#include "bench/BenchPasses.h"

#include <string>
#include <vector>

// The tables of the passes, in Markdown a README can take, with a verdict
// beside every figure that a target holds frameloom to.

// KiB of sheet, Threads + 1 decoded frames of the set and 16 MiB for the
// program itself: frameloom's memory bound on Threads threads. One thread gives
// the bound of a single-threaded run, sheet + 2 frames + 16 MiB.
double MemoryBoundKb(const CDataSet &Set, int Threads);

// The thread count frameloom takes in Variant on the CPUs of Pass.
int ThreadsUsed(const CPass &Pass, const CVariant &Variant);

// One table per pass of the set: the floor, the parallel floor at each thread
// count and frameloom in each variant.
void PrintPasses(const CDataSet &Set, const std::vector<CPass> &Passes);

// For each pass of Requested CPUs, one table of every set in Sets (Passes[i]
// are those of Sets[i]); then every target frameloom is held to, with its
// verdict on each set it covers.
void PrintPassSummaries(const std::vector<const CDataSet *> &Sets, const std::vector<std::vector<CPass>> &Passes,
                        const std::vector<int> &Requested);
void PrintTargets(const std::vector<const CDataSet *> &Sets, const std::vector<std::vector<CPass>> &Passes);
