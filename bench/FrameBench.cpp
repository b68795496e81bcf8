// Measures frameloom end to end against the floor of its job: decoding every
// frame with libpng straight into its place in one preallocated sheet and writing
// the sheet with one write, on one thread and on several. Usage: frameloom_bench
// [--runs N] [--threads 1,2,4,8,default] [--decoders default,libpng] [--cpus all,2]
// [--frameloom PATH] [--scratch DIR] [--no-png] [SET ...], SET one of S, M, L, G,
// MANY, REAL, SCALE (all by default). The PNG column (bench/BenchPng.h) covers S, M, L,
// G, MANY and REAL and the bundled demo sheet, unless --no-png leaves it out.

#include "bench/BenchData.h"
#include "bench/BenchFloor.h"
#include "bench/BenchPack.h"
#include "bench/BenchPasses.h"
#include "bench/BenchPng.h"
#include "bench/BenchReport.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

static const CDataSet DataSets[] = {
    {"S", "S", "S", 1, 64, 64, 64, 4, EContent::Sprite},
    {"M", "M", "M", 1, 120, 256, 256, 4, EContent::Photo},
    {"L", "L", "L", 1, 24, 1024, 1024, 3, EContent::Photo},
    {"G", "G", "G", 1, 200, 128, 128, 1, EContent::Photo},
    {"MANY", "MANY", "MANY", 300, 4, 48, 48, 4, EContent::Sprite},
    {"REAL", "REAL", "REAL", 16, 32, 96, 96, 4, EContent::Figure},
    // The sprite loop repeats every 64 frames, so the 64-frame point is set S itself.
    {"S16", "SCALE", "S16", 1, 16, 64, 64, 4, EContent::Sprite},
    {"S64", "SCALE", "S", 1, 64, 64, 64, 4, EContent::Sprite},
    {"S256", "SCALE", "S256", 1, 256, 64, 64, 4, EContent::Sprite},
    {"S1024", "SCALE", "S1024", 1, 1024, 64, 64, 4, EContent::Sprite},
};
static const char *const Groups[] = {"S", "M", "L", "G", "MANY", "REAL", "SCALE"};
static const double MiB = 1024.0 * 1024.0;
static const double RatioTarget = 1.10, ManyRatioTarget = 1.25, ScaleTarget = 1.10;

namespace {

// What a set's own lines and the first summary table report: medians of the
// timed runs of the floor and of frameloom in the variant ReportedVariant picks,
// from the first pass that ran one, and frameloom's largest peak resident set.
// Threads is the count that variant used.
struct CFigures {
    double Floor = 0, FrameLoom = 0, FloorProcessor = 0, FrameLoomProcessor = 0;
    long PeakKb = 0;
    bool Identical = false;
    CVariant Variant{0, EDecoder::Default};
    int Threads = 1;
};

// Everything measured so far: Passes[i] and Figures[i] are of Sets[i].
struct CResults {
    std::vector<const CDataSet *> Sets;
    std::vector<CFigures> Figures;
    std::vector<std::vector<CPass>> Passes;
};

} // namespace

// The variant the set's own lines and the first summary report: frameloom with
// its defaults, as a user runs it, unless that was not asked for.
static int ReportedVariant(const CPass &Pass) {
    for (size_t Index = 0; Index < Pass.Variants.size(); ++Index)
        if (Pass.Variants[Index].Threads == 0 && Pass.Variants[Index].Decoder == EDecoder::Default) return (int)Index;
    return Pass.Variants.empty() ? -1 : 0;
}

static bool FiguresOf(const std::vector<CPass> &Passes, CFigures &Figures) {
    for (const CPass &Pass : Passes) {
        const int Index = ReportedVariant(Pass);
        if (Index < 0) continue;
        const CSeries &Loom = Pass.FrameLoom[Index];
        Figures.Floor = Median(Pass.Floor.Wall);
        Figures.FloorProcessor = Median(Pass.Floor.Processor);
        Figures.FrameLoom = Median(Loom.Wall);
        Figures.FrameLoomProcessor = Median(Loom.Processor);
        Figures.PeakKb = Loom.PeakKb;
        Figures.Identical = Loom.Identical;
        Figures.Variant = Pass.Variants[Index];
        Figures.Threads = ThreadsUsed(Pass, Figures.Variant);
        return true;
    }
    return false;
}

// Each pass asked for in turn, each from an untimed round that warms the page
// cache; a pass needing more CPUs than there are is left out.
static bool MeasureSet(const COptions &Options, const CDataSet &Set, std::vector<CPass> &Passes,
                       CFigures &Figures) {
    const std::string Directory = Options.Scratch + "/" + Set.Directory;
    if (!MakeDataSet(Set, Directory)) return false;
    std::string List;
    const int Allowed = AllowedCpus(List);
    for (int Requested : Options.Cpus) {
        if (Requested > Allowed) {
            fprintf(stderr, "bench: no pass on %d CPUs, this process may run on %d\n", Requested, Allowed);
            continue;
        }
        Passes.emplace_back();
        if (!MeasurePass(Options, Set, Directory, Requested, Passes.back())) return false;
    }
    if (FiguresOf(Passes, Figures)) return true;
    fprintf(stderr, "bench: frameloom ran in no pass of %s\n", Set.Name);
    return false;
}

static bool IsGroup(const std::string &Name) {
    for (const char *Group : Groups)
        if (strcasecmp(Group, Name.c_str()) == 0) return true;
    return false;
}

// Splits a comma-separated list; Word turns one item into a value, false when
// it is not one. An empty list is no list.
template <typename T, typename FWord>
static bool ParseList(const char *Text, std::vector<T> &Values, FWord Word) {
    Values.clear();
    std::string List = Text;
    for (size_t Start = 0; Start <= List.size();) {
        size_t End = std::min(List.find(',', Start), List.size());
        T Value;
        if (!Word(List.substr(Start, End - Start), Value)) return false;
        Values.push_back(Value);
        Start = End + 1;
    }
    return !Values.empty();
}

// A positive count, or the word that stands for the default (0).
static bool ParseCount(const std::string &Word, const char *Default, int &Count) {
    char *End = nullptr;
    Count = 0;
    if (Word == Default) return true;
    long Value = strtol(Word.c_str(), &End, 10);
    if (Word.empty() || *End != 0 || Value < 1 || Value > 4096) return false;
    Count = (int)Value;
    return true;
}

static bool ParseDecoder(const std::string &Word, EDecoder &Decoder) {
    Decoder = Word == "libpng" ? EDecoder::LibPng : EDecoder::Default;
    return Word == "libpng" || Word == "default";
}

// One of the lists of variants and passes; false when Value is not such a list.
static bool ParseVariantOption(const std::string &Argument, const char *Value, COptions &Options) {
    if (Argument == "--threads")
        return ParseList(Value, Options.Threads,
                         [](const std::string &Word, int &Threads) { return ParseCount(Word, "default", Threads); });
    if (Argument == "--cpus")
        return ParseList(Value, Options.Cpus,
                         [](const std::string &Word, int &Cpus) { return ParseCount(Word, "all", Cpus); });
    return Argument == "--decoders" && ParseList(Value, Options.Decoders, ParseDecoder);
}

static bool ParseOptions(int Count, char **Arguments, COptions &Options) {
    for (int Index = 1; Index < Count; ++Index) {
        std::string Argument = Arguments[Index];
        bool HasValue = Index + 1 < Count;
        if (Argument == "--runs" && HasValue)
            Options.Runs = atoi(Arguments[++Index]);
        else if ((Argument == "--threads" || Argument == "--decoders" || Argument == "--cpus") && HasValue) {
            if (!ParseVariantOption(Argument, Arguments[++Index], Options)) return false;
        } else if (Argument == "--frameloom" && HasValue)
            Options.FrameLoom = Arguments[++Index];
        else if (Argument == "--scratch" && HasValue)
            Options.Scratch = Arguments[++Index];
        else if (Argument == "--no-png")
            Options.Png = false;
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

// Counts as the user gave them, Zero standing for 0.
static std::string CountsText(const std::vector<int> &Counts, const char *Zero) {
    std::string Text;
    for (int Count : Counts) Text += (Text.empty() ? "" : ", ") + (Count > 0 ? std::to_string(Count) : Zero);
    return Text;
}

static void PrintPlan(const COptions &Options) {
    std::string Decoders;
    for (EDecoder Decoder : Options.Decoders)
        Decoders += std::string(Decoders.empty() ? "" : ", ") + (Decoder == EDecoder::LibPng ? "libpng" : "unset");
    printf("Variants: FRAMELOOM_THREADS %s; FRAMELOOM_DECODER %s; passes on %s CPUs (a pinned pass leaves out"
           " thread counts above twice its CPUs)\n",
           CountsText(Options.Threads, "unset").c_str(), Decoders.c_str(), CountsText(Options.Cpus, "all").c_str());
}

static void PrintMachine(const COptions &Options) {
    utsname System;
    struct sysinfo Memory;
    uname(&System);
    sysinfo(&Memory);
    std::string Cpus;
    const int Allowed = AllowedCpus(Cpus);
    printf("Machine: %s, %ld cores online, %d CPUs this process may run on (%s), %.1f GiB memory, Linux %s\n",
           CpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN), Allowed, Cpus.c_str(),
           (double)Memory.totalram * Memory.mem_unit / (MiB * 1024), System.release);
    printf("Libraries: libpng %s, zlib %s\n", png_get_libpng_ver(nullptr), zlibVersion());
    // Other work on the machine shakes the figures; the load shows how much there was.
    double Load[3];
    if (getloadavg(Load, 3) == 3) printf("Load average at the start: %.2f %.2f %.2f\n", Load[0], Load[1], Load[2]);
    printf("frameloom: %s\n", Options.FrameLoom.c_str());
    printf("Every time is the median of %d runs after one untimed run; in each round the floor, the parallel floor"
           " and every variant of frameloom take turns.\n",
           Options.Runs);
    PrintPlan(Options);
}

// Median wall time and largest peak resident set of a program that reads no frame.
static bool TimeIdle(const COptions &Options, const std::vector<std::string> &Arguments, double &Seconds,
                     long &PeakKb) {
    std::vector<double> Times;
    for (int Index = -1; Index < Options.Runs; ++Index) {
        CRun Run;
        if (!RunProgram(Arguments, ChildEnvironment({0, EDecoder::Default}), Options.Scratch, Run)) return false;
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
           Set.Content == EContent::Photo ? "photographic" : "sprite-like", Sheet.Width, Sheet.Height, Sheet.Bits);
    printf("  floor (decode, one write)  %10.2f ms   processor %8.2f ms\n", Figures.Floor * 1e3,
           Figures.FloorProcessor * 1e3);
    printf("  frameloom                  %10.2f ms   processor %8.2f ms   (%s, %d thread%s)\n",
           Figures.FrameLoom * 1e3, Figures.FrameLoomProcessor * 1e3, VariantText(Figures.Variant).c_str(),
           Figures.Threads, Figures.Threads > 1 ? "s" : "");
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
    const double BoundKb = MemoryBoundKb(Set, Figures.Threads);
    printf("  memory target              %10.2f MiB (sheet + (%d + 1) x frame + 16 MiB): %s\n", BoundKb / 1024.0,
           Figures.Threads, Verdict(Figures.PeakKb <= BoundKb));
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
               F.FrameLoom / F.Floor, F.PeakKb / 1024.0, MemoryBoundKb(Set, F.Threads) / 1024.0,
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
        const double BoundKb = MemoryBoundKb(Set, F.Threads);
        printf("| %s | %.2f | %.2f | %.3f%s | %.3f | %.1f | %.1f%s |\n", Set.Name, F.Floor * 1e3, F.FrameLoom * 1e3,
               Ratio, Scale ? "" : Ratio <= RatioTargetOf(Set) ? " (met)" : " (not met)",
               F.FrameLoomProcessor / F.FloorProcessor, F.PeakKb / 1024.0, BoundKb / 1024.0,
               F.PeakKb <= BoundKb ? " (met)" : " (not met)");
    }
    // The defaults run on as many threads as there are CPUs, and a row comes
    // from another variant only when the defaults were not asked for.
    const CFigures &First = Figures[0];
    printf("\nframeloom with %s, %d thread%s", VariantText(First.Variant).c_str(), First.Threads,
           First.Threads > 1 ? "s" : "");
    for (size_t Index = 1; Index < Sets.size(); ++Index)
        if (Figures[Index].Threads != First.Threads ||
            VariantText(Figures[Index].Variant) != VariantText(First.Variant))
            printf("; %s with %s, %d threads", Sets[Index]->Name, VariantText(Figures[Index].Variant).c_str(),
                   Figures[Index].Threads);
    printf("; memory target sheet + (threads + 1) x largest frame + 16 MiB\n");
}

// --png at most this many times the BMP mode's time, 0 for no target.
static double PngTarget(const CDataSet &Set) {
    if (strcmp(Set.Name, "M") == 0 || strcmp(Set.Name, "L") == 0) return 3.0;
    return strcmp(Set.Name, "REAL") == 0 ? 0 : 2.0;
}

// The floor of the set named Name among those measured, 0 where it was not.
static double FloorOf(const CResults &Results, const char *Name) {
    for (size_t Index = 0; Index < Results.Sets.size(); ++Index)
        if (strcmp(Results.Sets[Index]->Name, Name) == 0) return Results.Figures[Index].Floor;
    return 0;
}

// The PNG column over the sets chosen (SCALE aside) and the bundled demo sheet,
// each against its floor where Results holds one.
static bool MeasurePngSheets(const COptions &Options, const CResults &Results) {
    std::vector<CPngFigures> Sheets;
    bool Ok = true;
    for (const CDataSet &Set : DataSets) {
        if (strcmp(Set.Group, "SCALE") == 0 || !IsChosen(Options, Set.Group)) continue;
        std::vector<std::string> Sources;
        for (int Source = 0; Source < Set.Sources; ++Source) Sources.push_back(FrameFileName(Set, Source, 0));
        Sheets.emplace_back();
        Sheets.back().Floor = FloorOf(Results, Set.Name);
        Ok = MakeDataSet(Set, Options.Scratch + "/" + Set.Directory) &&
             MeasurePng(Options, Set.Name, Sources, Options.Scratch + "/" + Set.Directory, PngTarget(Set),
                        Sheets.back()) && Ok;
    }
    const std::string Examples = BENCH_EXAMPLES, Demo = Options.Scratch + "/demo";
    // The demo's four strips (scripts/demo).
    const std::vector<std::string> DemoSpecs = {Examples + "/walk.png", "?!" + Examples + "/walk.png",
                                                Examples + "/walk.png=0-7&8,0,16,12&0,64",
                                                Examples + "/blink.png=256,0"};
    if (Options.Groups.empty() && MakeDirectories(Demo)) {
        Sheets.emplace_back();
        Ok = MeasurePng(Options, "demo", DemoSpecs, Demo, 0, Sheets.back()) && Ok;
    }
    PrintPng(Sheets);
    PrintThreadTable(Sheets);
    return Ok;
}

// Packing and trimming over the sets of sprite frames chosen and the bundled frames.
static bool MeasurePackedSheets(const COptions &Options) {
    std::vector<CPackedFigures> Sets;
    bool Ok = true;
    for (const CDataSet &Set : DataSets) {
        if (Set.Content == EContent::Photo || strcmp(Set.Group, "SCALE") == 0 || !IsChosen(Options, Set.Group)) continue;
        std::vector<std::string> Sources;
        for (int Source = 0; Source < Set.Sources; ++Source) Sources.push_back(FrameFileName(Set, Source, 0));
        const std::string Directory = Options.Scratch + "/" + Set.Directory;
        Sets.emplace_back();
        Ok = MakeDataSet(Set, Directory) && MeasurePacked(Options, Set.Name, Sources, Directory, Sets.back()) && Ok;
    }
    const std::string Examples = BENCH_EXAMPLES, Demo = Options.Scratch + "/demo";
    if (Options.Groups.empty() && MakeDirectories(Demo)) {
        Sets.emplace_back();
        Ok = MeasurePacked(Options, "bundled frames", {Examples + "/walk.png", Examples + "/blink.png"}, Demo,
                           Sets.back()) &&
             Ok;
    }
    PrintPacked(Sets);
    return Ok;
}

static bool MeasureGroup(const COptions &Options, const char *Group, double ProcessSeconds, CResults &Results) {
    CResults Measured;
    for (const CDataSet &Set : DataSets) {
        if (strcmp(Set.Group, Group) != 0) continue;
        Measured.Sets.push_back(&Set);
        Measured.Figures.emplace_back();
        Measured.Passes.emplace_back();
        if (!MeasureSet(Options, Set, Measured.Passes.back(), Measured.Figures.back())) return false;
    }
    if (strcmp(Group, "SCALE") == 0)
        PrintScale(Measured.Sets, Measured.Figures);
    else
        PrintSet(*Measured.Sets[0], Measured.Figures[0], ProcessSeconds);
    for (size_t Index = 0; Index < Measured.Sets.size(); ++Index)
        PrintPasses(*Measured.Sets[Index], Measured.Passes[Index]);
    Results.Sets.insert(Results.Sets.end(), Measured.Sets.begin(), Measured.Sets.end());
    Results.Figures.insert(Results.Figures.end(), Measured.Figures.begin(), Measured.Figures.end());
    Results.Passes.insert(Results.Passes.end(), Measured.Passes.begin(), Measured.Passes.end());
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
        fprintf(stderr,
                "usage: %s [--runs N] [--threads 1,2,4,8,default] [--decoders default,libpng] [--cpus all,2]\n"
                "       [--frameloom PATH] [--scratch DIR] [--no-png] [S|M|L|G|MANY|REAL|SCALE ...]\n",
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
    const double Start = Now();
    PrintMachine(Options);
    const double ProcessSeconds = PrintStartup(Options);
    CResults Results;
    bool Ok = true;
    for (const char *Group : Groups)
        if (IsChosen(Options, Group)) Ok = MeasureGroup(Options, Group, ProcessSeconds, Results) && Ok;
    if (Options.Png) Ok = MeasurePngSheets(Options, Results) && Ok;
    Ok = MeasurePackedSheets(Options) && Ok;
    if (!Results.Sets.empty()) {
        PrintSummary(Results.Sets, Results.Figures);
        PrintPassSummaries(Results.Sets, Results.Passes, Options.Cpus);
        PrintTargets(Results.Sets, Results.Passes);
    }
    // A long run outlasts the load seen at its start.
    double Load[3];
    printf("\nThe benchmark took %.1f s", Now() - Start);
    if (getloadavg(Load, 3) == 3) printf("; load average at the end: %.2f %.2f %.2f", Load[0], Load[1], Load[2]);
    printf(".\n");
    return Ok ? 0 : 1;
}
