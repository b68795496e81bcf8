// Measures frameloom end to end against the floor of its job: decoding every
// frame with libpng straight into its place in one preallocated sheet and writing
// the sheet with one write. Usage: frameloom_bench [--runs N] [--frameloom PATH]
// [--scratch DIR] [SET ...], SET one of S, M, L, G, MANY, SCALE (all by default).

#include "bench/BenchData.h"
#include "bench/BenchFloor.h"

#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const CDataSet DataSets[] = {
    {"S", "S", "S", 1, 64, 64, 64, 4, EContent::Sprite},
    {"M", "M", "M", 1, 120, 256, 256, 4, EContent::Photo},
    {"L", "L", "L", 1, 24, 1024, 1024, 3, EContent::Photo},
    {"G", "G", "G", 1, 200, 128, 128, 1, EContent::Photo},
    {"MANY", "MANY", "MANY", 300, 4, 48, 48, 4, EContent::Sprite},
    // The sprite loop repeats every 64 frames, so the 64-frame point is set S itself.
    {"S16", "SCALE", "S16", 1, 16, 64, 64, 4, EContent::Sprite},
    {"S64", "SCALE", "S", 1, 64, 64, 64, 4, EContent::Sprite},
    {"S256", "SCALE", "S256", 1, 256, 64, 64, 4, EContent::Sprite},
    {"S1024", "SCALE", "S1024", 1, 1024, 64, 64, 4, EContent::Sprite},
};
static const char *const Groups[] = {"S", "M", "L", "G", "MANY", "SCALE"};
static const double MiB = 1024.0 * 1024.0;
static const double RatioTarget = 1.10, ManyRatioTarget = 1.25, ScaleTarget = 1.10;

namespace {

struct COptions {
    std::string FrameLoom = FRAMELOOM_EXECUTABLE;
    std::string Scratch = BENCH_SCRATCH;
    int Runs = 7;
    std::vector<std::string> Groups;
};

// Medians of the timed runs, and the largest peak resident set of frameloom.
struct CFigures {
    double Floor = 0, FrameLoom = 0, FloorProcessor = 0, FrameLoomProcessor = 0;
    long PeakKb = 0;
    bool Identical = false;
};

} // namespace

static double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    size_t Half = Values.size() / 2;
    return Values.size() % 2 ? Values[Half] : (Values[Half - 1] + Values[Half]) / 2;
}

// Sheet bytes, twice the largest decoded frame and 16 MiB for the program itself.
static double MemoryTargetKb(const CDataSet &Set) {
    return (SheetOf(Set).PixelBytes + 2 * FrameBytes(Set)) / 1024.0 + 16 * 1024;
}

// Runs Arguments (the program first) in Directory with standard output on
// /dev/null; wall time from fork to reaping, and the child's processor time and
// peak resident set.
static bool RunProgram(const std::vector<std::string> &Arguments, const std::string &Directory, CRun &Run) {
    std::vector<char *> Argv;
    for (const std::string &Argument : Arguments) Argv.push_back(const_cast<char *>(Argument.c_str()));
    Argv.push_back(nullptr);
    int Null = open("/dev/null", O_WRONLY);
    if (Null < 0) return false;
    const double Start = Now();
    pid_t Child = fork();
    if (Child == 0) {
        if (chdir(Directory.c_str()) != 0 || dup2(Null, 1) < 0) _exit(126);
        execv(Argv[0], Argv.data());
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
static bool RunFrameLoom(const COptions &Options, const CDataSet &Set, const std::string &Directory, CRun &Run) {
    std::vector<std::string> Arguments{Options.FrameLoom};
    for (int Source = 0; Source < Set.Sources; ++Source) Arguments.push_back(FrameFileName(Set, Source, 0));
    Arguments.push_back("frameloom.bmp");
    return RunProgram(Arguments, Directory, Run);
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

// One untimed run of each warms the page cache; then the floor and frameloom
// take turns, so that a drift of the machine touches both alike.
static bool MeasureSet(const COptions &Options, const CDataSet &Set, CFigures &Figures) {
    const std::string Directory = Options.Scratch + "/" + Set.Directory;
    if (!MakeDataSet(Set, Directory)) return false;
    fprintf(stderr, "bench: measuring %s, %d runs\n", Set.Name, Options.Runs);
    std::vector<double> Floor, FrameLoom, FloorProcessor, FrameLoomProcessor;
    for (int Index = -1; Index < Options.Runs; ++Index) {
        remove((Directory + "/floor.bmp").c_str());
        remove((Directory + "/frameloom.bmp").c_str());
        CRun FloorRun, LoomRun;
        if (!RunFloor(Set, Directory, FloorRun)) return false;
        if (!RunFrameLoom(Options, Set, Directory, LoomRun)) {
            fprintf(stderr, "bench: frameloom failed on %s (run it in %s)\n", Set.Name, Directory.c_str());
            return false;
        }
        if (Index < 0) continue;
        Floor.push_back(FloorRun.Wall);
        FrameLoom.push_back(LoomRun.Wall);
        FloorProcessor.push_back(FloorRun.Processor);
        FrameLoomProcessor.push_back(LoomRun.Processor);
        Figures.PeakKb = std::max(Figures.PeakKb, LoomRun.PeakKb);
    }
    Figures.Floor = Median(Floor);
    Figures.FrameLoom = Median(FrameLoom);
    Figures.FloorProcessor = Median(FloorProcessor);
    Figures.FrameLoomProcessor = Median(FrameLoomProcessor);
    Figures.Identical = FilesEqual(Directory + "/floor.bmp", Directory + "/frameloom.bmp");
    return true;
}

static bool IsGroup(const std::string &Name) {
    for (const char *Group : Groups)
        if (strcasecmp(Group, Name.c_str()) == 0) return true;
    return false;
}

static bool ParseOptions(int Count, char **Arguments, COptions &Options) {
    for (int Index = 1; Index < Count; ++Index) {
        std::string Argument = Arguments[Index];
        bool HasValue = Index + 1 < Count;
        if (Argument == "--runs" && HasValue)
            Options.Runs = atoi(Arguments[++Index]);
        else if (Argument == "--frameloom" && HasValue)
            Options.FrameLoom = Arguments[++Index];
        else if (Argument == "--scratch" && HasValue)
            Options.Scratch = Arguments[++Index];
        else if (IsGroup(Argument))
            Options.Groups.push_back(Argument);
        else
            return false;
    }
    return Options.Runs > 0;
}

static bool IsChosen(const COptions &Options, const char *Group) {
    if (Options.Groups.empty()) return true;
    for (const std::string &Chosen : Options.Groups)
        if (strcasecmp(Chosen.c_str(), Group) == 0) return true;
    return false;
}

static std::string CpuModel() {
    char Line[512];
    std::string Model = "unknown CPU";
    FILE *File = fopen("/proc/cpuinfo", "r");
    while (File && fgets(Line, sizeof Line, File)) {
        const char *Colon = strchr(Line, ':');
        if (strncmp(Line, "model name", 10) != 0 || !Colon) continue;
        Model = Colon + 2;
        Model.erase(Model.find_last_not_of(" \n") + 1);
        break;
    }
    if (File) fclose(File);
    return Model;
}

static void PrintMachine(const COptions &Options) {
    utsname System;
    struct sysinfo Memory;
    uname(&System);
    sysinfo(&Memory);
    printf("Machine: %s, %ld cores online, %.1f GiB memory, Linux %s\n", CpuModel().c_str(),
           sysconf(_SC_NPROCESSORS_ONLN), (double)Memory.totalram * Memory.mem_unit / (MiB * 1024),
           System.release);
    printf("Libraries: libpng %s, zlib %s\n", png_get_libpng_ver(nullptr), zlibVersion());
    // Other work on the machine shakes the figures; the load shows how much there was.
    double Load[3];
    if (getloadavg(Load, 3) == 3) printf("Load average at the start: %.2f %.2f %.2f\n", Load[0], Load[1], Load[2]);
    printf("frameloom: %s\n", Options.FrameLoom.c_str());
    printf("Every time is the median of %d runs after one untimed run; the floor and frameloom take turns.\n",
           Options.Runs);
}

// Median wall time and largest peak resident set of a program that reads no frame.
static bool TimeIdle(const COptions &Options, const std::vector<std::string> &Arguments, double &Seconds,
                     long &PeakKb) {
    std::vector<double> Times;
    for (int Index = -1; Index < Options.Runs; ++Index) {
        CRun Run;
        if (!RunProgram(Arguments, Options.Scratch, Run)) return false;
        if (Index >= 0) Times.push_back(Run.Wall);
        PeakKb = std::max(PeakKb, Run.PeakKb);
    }
    Seconds = Median(Times);
    return true;
}

// What frameloom costs before it reads a frame (start, banner, exit), beside the
// cost of creating any process from here, which the floor never pays. Returns
// the latter, 0 when it cannot be measured.
static double PrintStartup(const COptions &Options) {
    double Loom = 0, True = 0;
    long LoomKb = 0, TrueKb = 0;
    if (!TimeIdle(Options, {Options.FrameLoom, "banner.bmp"}, Loom, LoomKb)) {
        printf("Startup: frameloom does not run\n");
        return 0;
    }
    printf("Startup: frameloom with one argument (banner only) %.2f ms, peak RSS %.2f MiB", Loom * 1e3,
           LoomKb / 1024.0);
    if (!TimeIdle(Options, {"/bin/true"}, True, TrueKb)) True = 0;
    if (True > 0) printf("; /bin/true %.2f ms, peak RSS %.2f MiB", True * 1e3, TrueKb / 1024.0);
    printf("\n");
    return True;
}

static const char *ChannelName(int Channels) { return Channels == 1 ? "gray" : Channels == 3 ? "RGB" : "RGBA"; }

static double RatioTargetOf(const CDataSet &Set) { return Set.Sources > 1 ? ManyRatioTarget : RatioTarget; }

static const char *Verdict(bool Met) { return Met ? "met" : "NOT met"; }

static void PrintSet(const CDataSet &Set, const CFigures &Figures, double ProcessSeconds) {
    const CSheet Sheet = SheetOf(Set);
    const double Ratio = Figures.FrameLoom / Figures.Floor, Target = RatioTargetOf(Set);
    printf("\n%s: %d source%s of %d frames of %d x %d %s, %s; sheet %d x %d at %d bits\n", Set.Name, Set.Sources,
           Set.Sources > 1 ? "s" : "", Set.Frames, Set.Width, Set.Height, ChannelName(Set.Channels),
           Set.Content == EContent::Sprite ? "sprite-like" : "photographic", Sheet.Width, Sheet.Height, Sheet.Bits);
    printf("  floor (decode, one write)  %10.2f ms   processor %8.2f ms\n", Figures.Floor * 1e3,
           Figures.FloorProcessor * 1e3);
    printf("  frameloom                  %10.2f ms   processor %8.2f ms\n", Figures.FrameLoom * 1e3,
           Figures.FrameLoomProcessor * 1e3);
    printf("  frameloom / floor          %10.3f    target <= %.2f: %s\n", Ratio, Target, Verdict(Ratio <= Target));
    // For information only: processor time is less shaken by other work on the
    // machine, and the floor never pays for starting a process.
    printf("  processor time ratio       %10.3f\n", Figures.FrameLoomProcessor / Figures.FloorProcessor);
    if (ProcessSeconds > 0)
        printf("  ratio less /bin/true       %10.3f    (frameloom's time less %.2f ms)\n",
               (Figures.FrameLoom - ProcessSeconds) / Figures.Floor, ProcessSeconds * 1e3);
    printf("  peak RSS of frameloom      %10.2f MiB\n", Figures.PeakKb / 1024.0);
    printf("  sheet + largest frame      %10.2f MiB (%.2f + %.3f)\n",
           (Sheet.PixelBytes + FrameBytes(Set)) / MiB, Sheet.PixelBytes / MiB, FrameBytes(Set) / MiB);
    printf("  memory target              %10.2f MiB (sheet + 2 x frame + 16 MiB): %s\n",
           MemoryTargetKb(Set) / 1024.0, Verdict(Figures.PeakKb <= MemoryTargetKb(Set)));
    printf("  frameloom's sheet is %s the floor's\n", Figures.Identical ? "byte-identical to" : "NOT identical to");
}

static void PrintScale(const std::vector<const CDataSet *> &Sets, const std::vector<CFigures> &Figures) {
    printf("\nSCALE: set S at");
    for (const CDataSet *Set : Sets) printf(" %d", Set->Frames);
    printf(" frames\n  frames   floor ms  us/frame  frameloom ms  us/frame  ratio  peak RSS MiB  target MiB\n");
    for (size_t Index = 0; Index < Sets.size(); ++Index) {
        const CDataSet &Set = *Sets[Index];
        const CFigures &F = Figures[Index];
        printf("  %6d %10.2f %9.1f %13.2f %9.1f %6.3f %13.2f %11.2f%s\n", Set.Frames, F.Floor * 1e3,
               F.Floor * 1e6 / Set.Frames, F.FrameLoom * 1e3, F.FrameLoom * 1e6 / Set.Frames,
               F.FrameLoom / F.Floor, F.PeakKb / 1024.0, MemoryTargetKb(Set) / 1024.0,
               F.Identical ? "" : "  (sheet NOT identical to the floor's)");
    }
    const CDataSet *Small = nullptr, *Large = nullptr;
    const CFigures *SmallF = nullptr, *LargeF = nullptr;
    for (size_t Index = 0; Index < Sets.size(); ++Index) {
        if (Sets[Index]->Frames == 64) Small = Sets[Index], SmallF = &Figures[Index];
        if (Sets[Index]->Frames == 1024) Large = Sets[Index], LargeF = &Figures[Index];
    }
    if (!Small || !Large) return;
    double Loom = (LargeF->FrameLoom / Large->Frames) / (SmallF->FrameLoom / Small->Frames);
    double Floor = (LargeF->Floor / Large->Frames) / (SmallF->Floor / Small->Frames);
    printf("  time per frame at 1024 / at 64: frameloom %.3f (target <= %.2f: %s), floor %.3f\n", Loom, ScaleTarget,
           Verdict(Loom <= ScaleTarget), Floor);
}

// One Markdown table of every set measured, for the README.
static void PrintSummary(const std::vector<const CDataSet *> &Sets, const std::vector<CFigures> &Figures) {
    printf("\n| Set | floor ms | frameloom ms | frameloom / floor | processor time ratio | peak RSS MiB |"
           " memory target MiB |\n");
    printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (size_t Index = 0; Index < Sets.size(); ++Index) {
        const CDataSet &Set = *Sets[Index];
        const CFigures &F = Figures[Index];
        const double Ratio = F.FrameLoom / F.Floor;
        const bool Scale = strcmp(Set.Group, "SCALE") == 0;
        printf("| %s | %.2f | %.2f | %.3f%s | %.3f | %.1f | %.1f%s |\n", Set.Name, F.Floor * 1e3, F.FrameLoom * 1e3,
               Ratio, Scale ? "" : Ratio <= RatioTargetOf(Set) ? " (met)" : " (not met)",
               F.FrameLoomProcessor / F.FloorProcessor, F.PeakKb / 1024.0, MemoryTargetKb(Set) / 1024.0,
               F.PeakKb <= MemoryTargetKb(Set) ? " (met)" : " (not met)");
    }
}

static bool MeasureGroup(const COptions &Options, const char *Group, double ProcessSeconds,
                         std::vector<const CDataSet *> &Sets, std::vector<CFigures> &Figures) {
    std::vector<const CDataSet *> GroupSets;
    std::vector<CFigures> GroupFigures;
    for (const CDataSet &Set : DataSets) {
        if (strcmp(Set.Group, Group) != 0) continue;
        CFigures Measured;
        if (!MeasureSet(Options, Set, Measured)) return false;
        GroupSets.push_back(&Set);
        GroupFigures.push_back(Measured);
    }
    if (strcmp(Group, "SCALE") == 0)
        PrintScale(GroupSets, GroupFigures);
    else
        PrintSet(*GroupSets[0], GroupFigures[0], ProcessSeconds);
    fflush(stdout);
    Sets.insert(Sets.end(), GroupSets.begin(), GroupSets.end());
    Figures.insert(Figures.end(), GroupFigures.begin(), GroupFigures.end());
    return true;
}

int main(int Count, char **Arguments) {
    // A forked child starts with this process's resident pages counted in its
    // peak, so freed sheets must go back to the system at once, never linger in
    // the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    COptions Options;
    if (!ParseOptions(Count, Arguments, Options)) {
        fprintf(stderr, "usage: %s [--runs N] [--frameloom PATH] [--scratch DIR] [S|M|L|G|MANY|SCALE ...]\n",
                Arguments[0]);
        return 2;
    }
    char Absolute[4096];
    // The runs happen inside the data directories.
    if (!realpath(Options.FrameLoom.c_str(), Absolute) || access(Absolute, X_OK) != 0) {
        fprintf(stderr, "bench: no frameloom executable at %s\n", Options.FrameLoom.c_str());
        return 1;
    }
    Options.FrameLoom = Absolute;
    if (!MakeDirectories(Options.Scratch)) {
        fprintf(stderr, "bench: cannot create the scratch directory %s\n", Options.Scratch.c_str());
        return 1;
    }
    PrintMachine(Options);
    const double ProcessSeconds = PrintStartup(Options);
    std::vector<const CDataSet *> Sets;
    std::vector<CFigures> Figures;
    bool Ok = true;
    for (const char *Group : Groups)
        if (IsChosen(Options, Group)) Ok = MeasureGroup(Options, Group, ProcessSeconds, Sets, Figures) && Ok;
    if (!Sets.empty()) PrintSummary(Sets, Figures);
    return Ok ? 0 : 1;
}
