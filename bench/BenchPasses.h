#pragma once
#include "bench/BenchData.h"
#include "bench/BenchFloor.h"

#include <string>
#include <vector>

// Passes of the benchmark over one set: on a chosen number of CPUs, the floor,
// the parallel floor at several thread counts and frameloom in every variant
// asked for, taking turns round after round.

// The decoder frameloom is asked for: its default (the fast path wherever a
// frame qualifies) or libpng alone (FRAMELOOM_DECODER=libpng).
enum class EDecoder { Default, LibPng };

// One way of running frameloom. Threads 0 leaves FRAMELOOM_THREADS unset, so
// frameloom takes one thread per CPU it may run on.
struct CVariant {
    int Threads;
    EDecoder Decoder;
};

// What the benchmark is asked to run. Cpus lists the passes: 0 for every CPU
// this process may run on, N for the first N of them.
struct COptions {
    std::string FrameLoom = FRAMELOOM_EXECUTABLE;
    std::string Scratch = BENCH_SCRATCH;
    int Runs = 7;
    std::vector<std::string> Groups;
    std::vector<int> Threads{1, 2, 4, 8, 0};
    std::vector<EDecoder> Decoders{EDecoder::Default, EDecoder::LibPng};
    std::vector<int> Cpus{0, 2};
    bool Png = true; // the PNG column (bench/BenchPng.h)
};

// The timed runs of one way of making the sheet; Identical stays true while
// every sheet it made, the untimed one's too, is byte for byte the floor's.
struct CSeries {
    std::vector<double> Wall, Processor;
    long PeakKb = 0;
    bool Identical = true;
};

// One set measured on one set of CPUs: Requested as in COptions::Cpus, Cpus the
// number it ran on. ParallelFloor[i] ran on FloorThreads[i] threads, FrameLoom[i]
// in Variants[i].
struct CPass {
    int Requested = 0, Cpus = 0;
    std::string CpuList;
    CSeries Floor;
    std::vector<int> FloorThreads;
    std::vector<CSeries> ParallelFloor;
    std::vector<CVariant> Variants;
    std::vector<CSeries> FrameLoom;
};

double Median(std::vector<double> Values);

// "FRAMELOOM_THREADS=1 FRAMELOOM_DECODER=libpng", or "its defaults".
std::string VariantText(const CVariant &Variant);

// How many CPUs this process may run on (sched_getaffinity), and which, as in
// "0-14".
int AllowedCpus(std::string &List);

// The environment of this process less frameloom's settings, with those of
// Variant added: what frameloom runs with.
std::vector<std::string> ChildEnvironment(const CVariant &Variant);

// Runs Arguments (the program first) in Directory with Environment and standard
// output on /dev/null; wall time from fork to reaping, and the child's processor
// time and peak resident set. True when it exits with status 0.
bool RunProgram(const std::vector<std::string> &Arguments, const std::vector<std::string> &Environment,
                const std::string &Directory, CRun &Run);

// One untimed round and Options.Runs timed ones over the set in Directory, the
// process pinned to the first Requested CPUs it may run on (0: left on all)
// and given back all of them afterwards. False, with a line on standard error,
// when a run fails or there are fewer CPUs than Requested.
bool MeasurePass(const COptions &Options, const CDataSet &Set, const std::string &Directory, int Requested,
                 CPass &Pass);
