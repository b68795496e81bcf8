// Measures the packer (plan/Packer) on rectangle sets drawn from a fixed seed,
// against three peers on the same rectangles: maxrects-packer and potpack (npm,
// through bench/pack-peers.mjs) and stb_rect_pack (through bench/StbPack.c).
// Occupancy is the packed rectangles' area over the pages' area; the time is
// that of the whole search. Usage: frameloom_packbench [--runs N] [--threads N]
// [--peers NODE_MODULES] [--stb PATH] [--scratch DIR] [SET ...] (every set by
// default). scripts/bench-pack installs the peers and runs it.

#include "plan/Packer.h"
#include "bench/PackSets.h"
#include "std/Failure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <vector>

static const CPackSet Sets[] = {
    {"sprites-1k", ERectContent::Sprites, 1000, 16384, false},
    {"sprites-10k", ERectContent::Sprites, 10000, 16384, false},
    {"mixed-1k", ERectContent::Mixed, 1000, 16384, false},
    {"mixed-10k", ERectContent::Mixed, 10000, 16384, false},
    {"sprites-1k-pages", ERectContent::Sprites, 1000, 512, true},
    {"sprites-10k-pages", ERectContent::Sprites, 10000, 2048, true},
    {"mixed-1k-pages", ERectContent::Mixed, 1000, 1024, true},
    {"mixed-10k-pages", ERectContent::Mixed, 10000, 4096, true},
};
static const char *const Peers[] = {"maxrects-packer", "potpack", "stb_rect_pack"};
// Targets: at least the best peer's occupancy on one page, at least 97 % of it
// where pages keep each source whole; 1 000 boxes in 50 ms, 10 000 in a second.
static const double PagesShare = 0.97, Time1k = 50, Time10k = 1000;

namespace {

struct CPeerResult {
    bool Ran = false;
    double Occupancy = 0, Milliseconds = 0;
    int Pages = 0;
};

struct CResult {
    const CPackSet *Set;
    std::string File;
    double Occupancy = 0, Milliseconds = 0;
    int Pages = 0;
    bool Packed = false;
    std::map<std::string, CPeerResult> Peers;
};

struct COptions {
    int Runs = 5, Threads = 0;
    std::string Modules, Stb, Scratch = BENCH_SCRATCH;
    std::vector<const CPackSet *> Sets;
};

} // namespace

static int UsableProcessors() {
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
    return std::max(1, CPU_COUNT(&Set));
}

static bool ParseOptions(int Count, char **Arguments, COptions &Options) {
    for (int Index = 1; Index < Count; ++Index) {
        const std::string Argument = Arguments[Index];
        const bool HasValue = Index + 1 < Count;
        if (Argument == "--runs" && HasValue) Options.Runs = std::max(1, atoi(Arguments[++Index]));
        else if (Argument == "--threads" && HasValue) Options.Threads = std::max(1, atoi(Arguments[++Index]));
        else if (Argument == "--peers" && HasValue) Options.Modules = Arguments[++Index];
        else if (Argument == "--stb" && HasValue) Options.Stb = Arguments[++Index];
        else if (Argument == "--scratch" && HasValue) Options.Scratch = Arguments[++Index];
        else {
            const CPackSet *Found = nullptr;
            for (const CPackSet &Set : Sets)
                if (Argument == Set.Name) Found = &Set;
            if (!Found) {
                fprintf(stderr, "frameloom_packbench: unknown set or option %s\n", Argument.c_str());
                return false;
            }
            Options.Sets.push_back(Found);
        }
    }
    if (Options.Sets.empty())
        for (const CPackSet &Set : Sets) Options.Sets.push_back(&Set);
    if (!Options.Threads) Options.Threads = UsableProcessors();
    return true;
}

static double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

static void PackOurs(const std::vector<CPackRect> &Rects, const COptions &Options, CResult &Result) {
    std::vector<CPackBox> Boxes;
    double Area = 0;
    for (const CPackRect &Rect : Rects) {
        Boxes.push_back({Rect.Width, Rect.Height, Rect.Group});
        Area += double(Rect.Width) * Rect.Height;
    }
    CPackLimits Limits;
    Limits.MaxWidth = Limits.MaxHeight = Result.Set->MaxSide;
    Limits.Pages = Result.Set->Pages;
    Limits.Threads = Options.Threads;
    std::vector<double> Times;
    CPacking Packing;
    for (int Run = 0; Run < Options.Runs; ++Run) {
        const auto Start = std::chrono::steady_clock::now();
        Result.Packed = PackBoxes(Boxes, Limits, Packing);
        Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
        if (!Result.Packed) {
            fprintf(stderr, "frameloom_packbench: %s: %s\n", Result.Set->Name, FailureReason());
            return;
        }
    }
    double PageArea = 0;
    for (const CPackPage &Page : Packing.Pages) PageArea += double(Page.Width) * Page.Height;
    Result.Occupancy = Area / PageArea;
    Result.Pages = int(Packing.Pages.size());
    Result.Milliseconds = Median(Times);
}

// Runs Command and reads its lines "PEER FILE OCCUPANCY MILLISECONDS PAGES".
static void ReadPeers(const std::string &Command, std::vector<CResult> &Results) {
    FILE *Pipe = popen(Command.c_str(), "r");
    if (!Pipe) return;
    char Line[4096];
    while (fgets(Line, sizeof Line, Pipe)) {
        char Peer[64], File[3000], Occupancy[32], Milliseconds[32];
        int Pages = 0;
        if (sscanf(Line, "%63s %2999s %31s %31s %d", Peer, File, Occupancy, Milliseconds, &Pages) < 4) continue;
        for (CResult &Result : Results)
            if (Result.File == File && strcmp(Occupancy, "-") != 0)
                Result.Peers[Peer] = {true, atof(Occupancy), atof(Milliseconds), Pages};
    }
    if (pclose(Pipe) != 0) fprintf(stderr, "frameloom_packbench: a peer's harness failed: %s\n", Command.c_str());
}

static std::string Files(const std::vector<CResult> &Results) {
    std::string List;
    for (const CResult &Result : Results) List += " '" + Result.File + "'";
    return List;
}

static std::string Cell(const CPeerResult &Peer) {
    if (!Peer.Ran) return "— | —";
    char Text[64];
    snprintf(Text, sizeof Text, "%.2f %% | %.1f", 100 * Peer.Occupancy, Peer.Milliseconds);
    return Text;
}

static double BestPeer(const CResult &Result) {
    double Best = 0;
    for (const auto &Peer : Result.Peers) Best = std::max(Best, Peer.second.Occupancy);
    return Best;
}

static void PrintTable(const std::vector<CResult> &Results, const COptions &Options) {
    printf("Packing on %d threads, the median of %d runs (peers: fewer, see bench/pack-peers.mjs, bench/StbPack.c).\n\n",
           Options.Threads, Options.Runs);
    printf("| set | boxes | largest page | frameloom | pages | ms | maxrects-packer | ms | potpack | ms | stb_rect_pack "
           "| ms |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const CResult &Result : Results) {
        printf("| %s | %d | %d%s | %.2f %% | %d | %.1f", Result.Set->Name, Result.Set->Rects, Result.Set->MaxSide,
               Result.Set->Pages ? ", pages" : "", 100 * Result.Occupancy, Result.Pages, Result.Milliseconds);
        for (const char *Peer : Peers) {
            const auto Found = Result.Peers.find(Peer);
            printf(" | %s", Cell(Found == Result.Peers.end() ? CPeerResult() : Found->second).c_str());
        }
        printf(" |\n");
    }
}

static void PrintTargets(const std::vector<CResult> &Results) {
    printf("\n| target | set | frameloom | bound | verdict |\n|---|---|---:|---:|---|\n");
    for (const CResult &Result : Results) {
        const double Best = BestPeer(Result);
        if (Best > 0) {
            const double Bound = Result.Set->Pages ? PagesShare * Best : Best;
            printf("| occupancy %s | %s | %.2f %% | %.2f %% | %s |\n",
                   Result.Set->Pages ? "within 3 % of the best peer, sources kept whole" : "at least the best peer's",
                   Result.Set->Name, 100 * Result.Occupancy, 100 * Bound, Result.Occupancy >= Bound ? "met" : "MISSED");
        }
        if (Result.Set->Pages || (Result.Set->Rects != 1000 && Result.Set->Rects != 10000)) continue;
        const double Limit = Result.Set->Rects == 1000 ? Time1k : Time10k;
        printf("| time for %d boxes | %s | %.1f ms | %.0f ms | %s |\n", Result.Set->Rects, Result.Set->Name,
               Result.Milliseconds, Limit, Result.Milliseconds <= Limit ? "met" : "MISSED");
    }
}

int main(int Count, char **Arguments) {
    COptions Options;
    if (!ParseOptions(Count, Arguments, Options)) return 2;
    mkdir(Options.Scratch.c_str(), 0755);
    std::vector<CResult> Results;
    for (const CPackSet *Set : Options.Sets) {
        CResult Result;
        Result.Set = Set;
        Result.File = Options.Scratch + "/" + Set->Name + ".txt";
        const std::vector<CPackRect> Rects = MakeRects(*Set);
        if (!WriteRects(Result.File, *Set, Rects)) {
            fprintf(stderr, "frameloom_packbench: cannot write %s\n", Result.File.c_str());
            return 1;
        }
        fprintf(stderr, "packbench: %s: frameloom\n", Set->Name);
        PackOurs(Rects, Options, Result);
        if (!Result.Packed) return 1;
        Results.push_back(Result);
    }
    const std::string Runs = std::to_string(Options.Runs);
    if (!Options.Modules.empty()) {
        fprintf(stderr, "packbench: maxrects-packer and potpack\n");
        ReadPeers("node '" BENCH_SOURCE_DIR "/pack-peers.mjs' '" + Options.Modules + "' " + Runs + Files(Results),
                  Results);
    }
    if (!Options.Stb.empty()) {
        fprintf(stderr, "packbench: stb_rect_pack\n");
        ReadPeers("'" + Options.Stb + "' " + Runs + Files(Results), Results);
    }
    PrintTable(Results, Options);
    PrintTargets(Results);
    return 0;
}
