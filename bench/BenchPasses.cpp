#include "bench/BenchPasses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static const char ThreadsVariable[] = "FRAMELOOM_THREADS", DecoderVariable[] = "FRAMELOOM_DECODER";

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    size_t Half = Values.size() / 2;
    return Values.size() % 2 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
}

// The CPUs of Mask as ranges, "0-14" or "0,1".
static std::string CpuListText(const cpu_set_t &Mask) {
    std::string Text;
    for (int Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu) {
        if (!CPU_ISSET(Cpu, &Mask)) continue;
        int Last = Cpu;
        while (Last + 1 < CPU_SETSIZE && CPU_ISSET(Last + 1, &Mask)) ++Last;
        Text += (Text.empty() ? "" : ",") + std::to_string(Cpu);
        if (Last > Cpu) Text += (Last == Cpu + 1 ? "," : "-") + std::to_string(Last);
        Cpu = Last;
    }
    return Text;
}

int AllowedCpus(std::string &List) {
    cpu_set_t Mask;
    if (sched_getaffinity(0, sizeof Mask, &Mask) != 0) {
        List = "unknown";
        return (int)sysconf(_SC_NPROCESSORS_ONLN);
    }
    List = CpuListText(Mask);
    return CPU_COUNT(&Mask);
}

// Clears every CPU of Mask past the first Count; false when it has fewer.
static bool KeepFirstCpus(cpu_set_t &Mask, int Count) {
    int Seen = 0;
    for (int Cpu = 0; Cpu < CPU_SETSIZE; ++Cpu)
        if (CPU_ISSET(Cpu, &Mask) && ++Seen > Count) CPU_CLR(Cpu, &Mask);
    return Seen >= Count;
}

static bool IsVariable(const char *Entry, const char *Name) {
    const size_t Length = strlen(Name);
    return strncmp(Entry, Name, Length) == 0 && Entry[Length] == '=';
}

std::vector<std::string> ChildEnvironment(const CVariant &Variant) {
    std::vector<std::string> Environment;
    // A setting left in the shell that runs the benchmark would turn the
    // default variant into another one.
    for (char **Entry = environ; *Entry; ++Entry)
        if (!IsVariable(*Entry, ThreadsVariable) && !IsVariable(*Entry, DecoderVariable))
            Environment.push_back(*Entry);
    if (Variant.Threads > 0)
        Environment.push_back(std::string(ThreadsVariable) + "=" + std::to_string(Variant.Threads));
    if (Variant.Decoder == EDecoder::LibPng) Environment.push_back(std::string(DecoderVariable) + "=libpng");
    return Environment;
}

// Built before the fork, so that the child only calls what is safe there.
static std::vector<char *> Pointers(const std::vector<std::string> &Strings) {
    std::vector<char *> List;
    for (const std::string &String : Strings) List.push_back(const_cast<char *>(String.c_str()));
    List.push_back(nullptr);
    return List;
}

bool RunProgram(const std::vector<std::string> &Arguments, const std::vector<std::string> &Environment,
                const std::string &Directory, CRun &Run) {
    std::vector<char *> Argv = Pointers(Arguments), Envp = Pointers(Environment);
    int Null = open("/dev/null", O_WRONLY);
    if (Null < 0) return false;
    const double Start = Now();
    pid_t Child = fork();
    if (Child == 0) {
        // Its warnings (the benchmark's sheets are wider than textures go) would
        // bury the tables; a failed run shows in its status and its sheet.
        if (chdir(Directory.c_str()) != 0 || dup2(Null, 1) < 0 || dup2(Null, 2) < 0) _exit(126);
        execve(Argv[0], Argv.data(), Envp.data());
        _exit(127);
    }
    int Status = 0;
    rusage Usage{};
    pid_t Reaped = Child > 0 ? wait4(Child, &Status, 0, &Usage) : -1;
    Run.Wall = Now() - Start;
    close(Null);
    Run.Processor = ProcessorSeconds(Usage);
    Run.PeakKb = Usage.ru_maxrss;
    // A failed fork leaves Reaped and Child both at -1 and Status at 0, which
    // must not pass for a clean exit.
    return Child > 0 && Reaped == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// frameloom on the whole set: every source as an argument of its own, frame 0's
// name standing for its sequence; relative names keep the list short.
static bool RunFrameLoom(const COptions &Options, const CDataSet &Set, const std::string &Directory,
                         const CVariant &Variant, CRun &Run) {
    std::vector<std::string> Arguments{Options.FrameLoom};
    for (int Source = 0; Source < Set.Sources; ++Source) Arguments.push_back(FrameFileName(Set, Source, 0));
    Arguments.push_back("frameloom.bmp");
    return RunProgram(Arguments, ChildEnvironment(Variant), Directory, Run);
}

static bool FilesEqual(const std::string &First, const std::string &Second) {
    FILE *A = fopen(First.c_str(), "rb"), *B = fopen(Second.c_str(), "rb");
    bool Equal = A && B;
    static char BlockA[65536], BlockB[65536];
    while (Equal) {
        size_t LengthA = fread(BlockA, 1, sizeof BlockA, A), LengthB = fread(BlockB, 1, sizeof BlockB, B);
        Equal = LengthA == LengthB && memcmp(BlockA, BlockB, LengthA) == 0;
        if (LengthA == 0) break;
    }
    if (A) fclose(A);
    if (B) fclose(B);
    return Equal;
}

// 1, 2, 4, 8 threads and one per CPU, so that the best is at hand for whatever
// count frameloom takes. A pinned pass leaves out counts above twice its CPUs,
// whose threads only queue for them.
static std::vector<int> FloorThreadsOf(int Cpus, bool Pinned) {
    std::vector<int> Threads{1, 2, 4, 8, Cpus};
    std::sort(Threads.begin(), Threads.end());
    Threads.erase(std::unique(Threads.begin(), Threads.end()), Threads.end());
    if (Pinned) Threads.erase(std::remove_if(Threads.begin(), Threads.end(), [&](int T) { return T > 2 * Cpus; }),
                              Threads.end());
    return Threads;
}

static std::vector<CVariant> VariantsOf(const COptions &Options, int Cpus, bool Pinned) {
    std::vector<CVariant> Variants;
    for (int Threads : Options.Threads)
        for (EDecoder Decoder : Options.Decoders)
            if (!Pinned || Threads <= 2 * Cpus) Variants.push_back({Threads, Decoder});
    return Variants;
}

static void Record(CSeries &Series, const CRun &Run, bool Timed) {
    if (!Timed) return;
    Series.Wall.push_back(Run.Wall);
    Series.Processor.push_back(Run.Processor);
    Series.PeakKb = std::max(Series.PeakKb, Run.PeakKb);
}

std::string VariantText(const CVariant &Variant) {
    std::string Text = Variant.Threads > 0 ? "FRAMELOOM_THREADS=" + std::to_string(Variant.Threads) : "";
    if (Variant.Decoder == EDecoder::LibPng) Text += std::string(Text.empty() ? "" : " ") + "FRAMELOOM_DECODER=libpng";
    return Text.empty() ? "its defaults" : Text;
}

// Every sheet is removed before it is made again, so that a run that writes
// nothing cannot pass for one that wrote the floor's bytes.
static bool RunParallelFloors(const CDataSet &Set, const std::string &Directory, CPass &Pass, bool Timed) {
    const std::string Floor = Directory + "/floor.bmp", Parallel = Directory + "/" + ParallelFloorName;
    for (size_t Index = 0; Index < Pass.FloorThreads.size(); ++Index) {
        CRun Run;
        remove(Parallel.c_str());
        if (!RunParallelFloor(Set, Directory, Pass.FloorThreads[Index], Run)) return false;
        Record(Pass.ParallelFloor[Index], Run, Timed);
        Pass.ParallelFloor[Index].Identical = FilesEqual(Floor, Parallel) && Pass.ParallelFloor[Index].Identical;
    }
    return true;
}

static bool RunVariants(const COptions &Options, const CDataSet &Set, const std::string &Directory, CPass &Pass,
                        bool Timed) {
    const std::string Floor = Directory + "/floor.bmp", Loom = Directory + "/frameloom.bmp";
    for (size_t Index = 0; Index < Pass.Variants.size(); ++Index) {
        CRun Run;
        remove(Loom.c_str());
        if (!RunFrameLoom(Options, Set, Directory, Pass.Variants[Index], Run)) {
            fprintf(stderr, "bench: frameloom failed on %s with %s on CPUs %s (run it in %s)\n", Set.Name,
                    VariantText(Pass.Variants[Index]).c_str(), Pass.CpuList.c_str(), Directory.c_str());
            return false;
        }
        Record(Pass.FrameLoom[Index], Run, Timed);
        Pass.FrameLoom[Index].Identical = FilesEqual(Floor, Loom) && Pass.FrameLoom[Index].Identical;
    }
    return true;
}

// One round: the floor, then the parallel floor at every thread count, then
// frameloom in every variant, so that a drift of the machine touches all alike.
static bool RunRound(const COptions &Options, const CDataSet &Set, const std::string &Directory, CPass &Pass,
                     bool Timed) {
    CRun Run;
    remove((Directory + "/floor.bmp").c_str());
    if (!RunFloor(Set, Directory, Run)) return false;
    Record(Pass.Floor, Run, Timed);
    return RunParallelFloors(Set, Directory, Pass, Timed) && RunVariants(Options, Set, Directory, Pass, Timed);
}

// Pins this thread, and so the floor's threads and every child started from
// it, to the first Requested CPUs of Allowed.
static bool Pin(const cpu_set_t &Allowed, int Requested, CPass &Pass) {
    cpu_set_t Mask = Allowed;
    if (Requested > 0 && !KeepFirstCpus(Mask, Requested)) {
        fprintf(stderr, "bench: %d CPUs asked for, this process may run on %d\n", Requested, CPU_COUNT(&Allowed));
        return false;
    }
    if (Requested > 0 && sched_setaffinity(0, sizeof Mask, &Mask) != 0) {
        fprintf(stderr, "bench: cannot pin the benchmark to CPUs %s\n", CpuListText(Mask).c_str());
        return false;
    }
    Pass.Requested = Requested;
    Pass.Cpus = CPU_COUNT(&Mask);
    Pass.CpuList = CpuListText(Mask);
    return true;
}

bool MeasurePass(const COptions &Options, const CDataSet &Set, const std::string &Directory, int Requested,
                 CPass &Pass) {
    cpu_set_t Allowed;
    if (sched_getaffinity(0, sizeof Allowed, &Allowed) != 0) {
        fprintf(stderr, "bench: cannot tell which CPUs the benchmark may run on\n");
        return false;
    }
    if (!Pin(Allowed, Requested, Pass)) return false;
    Pass.FloorThreads = FloorThreadsOf(Pass.Cpus, Requested > 0);
    Pass.ParallelFloor.assign(Pass.FloorThreads.size(), CSeries());
    Pass.Variants = VariantsOf(Options, Pass.Cpus, Requested > 0);
    Pass.FrameLoom.assign(Pass.Variants.size(), CSeries());
    fprintf(stderr, "bench: measuring %s on CPUs %s, %d runs of the floor, %zu parallel floors and %zu variants\n",
            Set.Name, Pass.CpuList.c_str(), Options.Runs, Pass.FloorThreads.size(), Pass.Variants.size());
    bool Ok = true;
    for (int Round = -1; Ok && Round < Options.Runs; ++Round) Ok = RunRound(Options, Set, Directory, Pass, Round >= 0);
    if (Requested > 0) sched_setaffinity(0, sizeof Allowed, &Allowed);
    return Ok;
}
