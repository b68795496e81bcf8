// Measures the packer (plan/Packer) on rectangle sets drawn from a fixed seed and
// on the bundled frames, against peers on the same rectangles: maxrects-packer,
// potpack and bin-pack (npm, through bench/pack-peers.mjs), stb_rect_pack
// (through bench/StbPack.c), and the families of rules of MaxRects, Skyline and
// Guillotine, each with several orders, the best of each family kept (through
// bench/PackFamilies.cpp). Occupancy is the packed rectangles' area over the
// pages' area; the time is that of the whole search, on each thread count
// asked. Usage: frameloom_packbench [--runs N] [--threads N,N,...] [--peers
// NODE_MODULES] [--stb PATH] [--families PATH] [--cached-peers] [--scratch DIR]
// [SET ...] (every set by default; threads 1, 2 and every usable processor by
// default). Each peer's lines are kept in the scratch folder; --cached-peers
// reads them from there instead of running the peers again, which take many
// minutes (their rectangles are the same on every run). scripts/bench-pack
// installs the peers and runs it.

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

// Measures a packer on rectangle sets and prints Markdown tables that set its figures beside those
// of other packers. For each chosen set, main makes the rectangles, writes them to a text file and
// has PackOurs time and check the search. Once the chosen sets are done, ReadPeers runs each
// harness once over the whole list of files and files every line under the result whose path it
// names. The Print functions then only read the finished CResult list, so packing, peers and
// printing must keep this order.
static const CPackSet Sets[] = {
    {"sprites-150", ERectContent::Sprites, 150, 16384, false},
    {"mixed-150", ERectContent::Mixed, 150, 16384, false},
    {"effects-150", ERectContent::Effects, 150, 16384, false},
    {"sprites-1k", ERectContent::Sprites, 1000, 16384, false},
    {"sprites-10k", ERectContent::Sprites, 10000, 16384, false},
    {"mixed-1k", ERectContent::Mixed, 1000, 16384, false},
    {"mixed-10k", ERectContent::Mixed, 10000, 16384, false},
    {"effects-1k", ERectContent::Effects, 1000, 16384, false},
    {"effects-10k", ERectContent::Effects, 10000, 16384, false},
    {"examples", ERectContent::Examples, 0, 16384, false},
    {"sprites-1k-pages", ERectContent::Sprites, 1000, 512, true},
    {"sprites-10k-pages", ERectContent::Sprites, 10000, 2048, true},
    {"mixed-1k-pages", ERectContent::Mixed, 1000, 1024, true},
    {"mixed-10k-pages", ERectContent::Mixed, 10000, 4096, true},
    {"effects-1k-pages", ERectContent::Effects, 1000, 1024, true},
    {"halves-pages", ERectContent::Halves, 0, 512, true},
    {"sprites-1k-pages-pot", ERectContent::Sprites, 1000, 512, true, true, true},
    {"mixed-1k-pages-pot", ERectContent::Mixed, 1000, 1024, true, true, true},
    {"mixed-10k-pages-pot", ERectContent::Mixed, 10000, 4096, true, true, true},
    {"effects-1k-pages-pot", ERectContent::Effects, 1000, 1024, true, true, true},
    {"halves-pages-pot", ERectContent::Halves, 0, 512, true, true, true},
};
// Column order of the one-page table. PeerOf looks each name up in Result.Peers, so an entry must
// be spelled exactly as the harness prints its PEER word, or its column shows only dashes.
// BestPeer and PrintTargets walk the map itself, so a peer missing from this list would still
// count towards the bounds.
static const char *const OnePagePeers[] = {"maxrects-packer", "potpack", "bin-pack", "stb_rect_pack",
                                           "maxrects",        "skyline", "guillotine"};
static const char *const PagedPeers[] = {"maxrects-packer", "stb_rect_pack", "maxrects", "skyline", "guillotine"};
// Targets: on one page at least every peer's occupancy; with pages no more
// pages than any peer and at most 3 % more page area than the best (the fewest
// pages, then the least area); on 2 threads 1 000 boxes in 50 ms and 10 000 in
// a second on one page, and 10 000 on pages in 1.5 s on every processor.
static const double AreaShare = 1.03, Time1k = 50, Time10k = 1000, TimePaged10k = 1500;

namespace {

// One peer's figures on one set. Occupancy is a fraction, as in CResult, and becomes a percentage
// only when printed. A peer without a usable line has no entry in the map at all.
struct CPeerResult {
    bool Ran = false;
    double Occupancy = 0, Milliseconds = 0;
    int Pages = 0;
};

// Filled in three steps: main sets Set, File and Boxes, PackOurs the areas, times and pages,
// ReadPeers the peers. Set points into the static table, so results can be copied freely.
struct CResult {
    const CPackSet *Set;
    // Also the key that joins peers to results: ReadPeers compares it as text with the path in
    // each line.
    std::string File;
    double Area = 0;                   // of the rectangles
    double Occupancy = 0;
    // Runs parallel to COptions::Threads; TimeOn finds a time by the index of its thread count.
    std::vector<double> Milliseconds; // per thread count asked
    int Boxes = 0, Pages = 0, SplitGroups = 0;
    bool Packed = false, Same = true; // the same places on every thread count
    std::map<std::string, CPeerResult> Peers;
};

// Threads and Sets stay empty until ParseOptions fills in the defaults. Modules, Stb and Families
// each switch on one harness, which main skips while the option is not given.
struct COptions {
    int Runs = 5;
    bool Cached = false;
    std::vector<int> Threads;
    std::string Modules, Stb, Families, Scratch = BENCH_SCRATCH;
    std::vector<const CPackSet *> Sets;
};

} // namespace

// Counts the CPUs in this process's affinity mask, not those of the machine: bound to 2 of 8 CPUs,
// it gives 2. Falls back to 1 when the mask cannot be read.
static int UsableProcessors() {
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
    return std::max(1, CPU_COUNT(&Set));
}

// atoi stops at the comma, so each number is read in place and strchr moves on to the next.
// Anything below 1 or not a number becomes 1: "4,0,x" gives 4, 1, 1. An empty text gives an empty
// list, which ParseOptions then replaces with the defaults.
static std::vector<int> ParseThreads(const char *Text) {
    std::vector<int> Threads;
    for (const char *At = Text; *At;) {
        Threads.push_back(std::max(1, atoi(At)));
        At = strchr(At, ',');
        if (!At) break;
        ++At;
    }
    return Threads;
}

static bool ParseOptions(int Count, char **Arguments, COptions &Options) {
    for (int Index = 1; Index < Count; ++Index) {
        const std::string Argument = Arguments[Index];
        const bool HasValue = Index + 1 < Count;
        if (Argument == "--runs" && HasValue) Options.Runs = std::max(1, atoi(Arguments[++Index]));
        else if (Argument == "--threads" && HasValue) Options.Threads = ParseThreads(Arguments[++Index]);
        else if (Argument == "--peers" && HasValue) Options.Modules = Arguments[++Index];
        else if (Argument == "--stb" && HasValue) Options.Stb = Arguments[++Index];
        else if (Argument == "--families" && HasValue) Options.Families = Arguments[++Index];
        else if (Argument == "--scratch" && HasValue) Options.Scratch = Arguments[++Index];
        else if (Argument == "--cached-peers") Options.Cached = true;
        else {
            // Whatever matched no option above is taken as a set name, compared with case. An
            // option that lacks its value also ends up here and is refused as unknown.
            const CPackSet *Found = nullptr;
            for (const CPackSet &Set : Sets)
                if (Argument == Set.Name) Found = &Set;
            if (!Found) {
                fprintf(stderr, "frameloom_packbench: unknown set or option %s\n", Argument.c_str());
                return false;
            }
            // Sets are measured in the order given, and one named twice is measured twice.
            Options.Sets.push_back(Found);
        }
    }
    if (Options.Sets.empty())
        for (const CPackSet &Set : Sets) Options.Sets.push_back(&Set);
    // On 2 usable processors this is 1, 2, 2: the last count is measured again and gets its own
    // column.
    if (Options.Threads.empty()) Options.Threads = {1, 2, UsableProcessors()};
    return true;
}

// Takes a copy, so the caller's order survives the sort. Values must not be empty, which holds
// because Runs is at least 1. An even count gives the upper of the two middle values: of 4 times,
// the third smallest.
static double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Compares page sizes and then each box's page and corner by index, so both packings must come
// from the same list of boxes. A single box moved by one pixel makes them differ.
static bool SamePlaces(const CPacking &A, const CPacking &B) {
    if (A.Pages.size() != B.Pages.size() || A.Spots.size() != B.Spots.size()) return false;
    for (size_t Page = 0; Page < A.Pages.size(); ++Page)
        if (A.Pages[Page].Width != B.Pages[Page].Width || A.Pages[Page].Height != B.Pages[Page].Height) return false;
    for (size_t Box = 0; Box < A.Spots.size(); ++Box)
        if (A.Spots[Box].Page != B.Spots[Box].Page || A.Spots[Box].X != B.Spots[Box].X ||
            A.Spots[Box].Y != B.Spots[Box].Y)
            return false;
    return true;
}

static void PackOurs(const std::vector<CPackRect> &Rects, const COptions &Options, CResult &Result) {
    std::vector<CPackBox> Boxes;
    for (const CPackRect &Rect : Rects) {
        Boxes.push_back({Rect.Width, Rect.Height, Rect.Group});
        Result.Area += double(Rect.Width) * Rect.Height;
    }
    // The limits are shared by every thread count and only Threads changes in the loop, so a
    // difference between two packings can come only from the number of threads.
    CPackLimits Limits;
    Limits.MaxWidth = Limits.MaxHeight = Result.Set->MaxSide;
    Limits.Pages = Result.Set->Pages;
    Limits.PowerOfTwo = Result.Set->PowerOfTwo;
    Limits.Square = Result.Set->Square;
    CPacking First;
    for (const int Threads : Options.Threads) {
        Limits.Threads = Threads;
        std::vector<double> Times;
        CPacking Packing;
        for (int Run = 0; Run < Options.Runs; ++Run) {
            // The clock covers PackBoxes alone; building the boxes and comparing the places stay
            // outside it.
            const auto Start = std::chrono::steady_clock::now();
            Result.Packed = PackBoxes(Boxes, Limits, Packing);
            const auto Elapsed = std::chrono::steady_clock::now() - Start;
            Times.push_back(std::chrono::duration<double, std::milli>(Elapsed).count());
            // Leaves Packed false, on which main ends the program, so no result with missing times
            // or pages reaches the tables.
            if (!Result.Packed) {
                fprintf(stderr, "frameloom_packbench: %s: %s\n", Result.Set->Name, FailureReason());
                return;
            }
        }
        Result.Milliseconds.push_back(Median(Times));
        // The last run on the first thread count becomes the reference that later counts are
        // compared with. Once Same is false it stays false, whatever later counts give.
        if (Result.Milliseconds.size() == 1) First = Packing;
        else Result.Same = Result.Same && SamePlaces(First, Packing);
    }
    // Each page counts with its own size, since pages may differ. Rectangles of 200,000 pixels in
    // total on two pages of 512 x 512 give 200,000 / 524,288, an occupancy of about 0.381.
    double PageArea = 0;
    for (const CPackPage &Page : First.Pages) PageArea += double(Page.Width) * Page.Height;
    Result.Occupancy = Result.Area / PageArea;
    Result.Pages = int(First.Pages.size());
    Result.SplitGroups = int(First.SplitGroups.size());
}

// Runs Command (or, Cached, reads the lines it gave last time, kept in Keep) and
// reads its lines "PEER FILE OCCUPANCY MILLISECONDS PAGES".
static void ReadPeers(const std::string &Command, const std::string &Keep, bool Cached, std::vector<CResult> &Results) {
    FILE *Pipe = Cached ? fopen(Keep.c_str(), "r") : popen(Command.c_str(), "r");
    if (!Pipe) {
        fprintf(stderr, "frameloom_packbench: cannot %s %s\n", Cached ? "read" : "run",
                Cached ? Keep.c_str() : Command.c_str());
        return;
    }
    // Rewritten on every uncached run. If it cannot be opened, the peers' lines are still read,
    // just not kept for --cached-peers.
    FILE *Kept = Cached ? nullptr : fopen(Keep.c_str(), "w");
    char Line[4096];
    while (fgets(Line, sizeof Line, Pipe)) {
        if (Kept) fputs(Line, Kept);
        char Peer[64], File[3000], Occupancy[32], Milliseconds[32];
        int Pages = 0;
        // The page count may be missing and is then 0, but a line with fewer than four fields is
        // passed over. The widths leave room for the closing null in each buffer. Occupancy is
        // read as text because "-" stands for no result and must be told apart from a number.
        if (sscanf(Line, "%63s %2999s %31s %31s %d", Peer, File, Occupancy, Milliseconds, &Pages) < 4) continue;
        // The loop does not stop at the first match, so a set measured twice gets the peer's
        // figures in both results. A later line for the same peer and file replaces the earlier
        // one.
        for (CResult &Result : Results)
            if (Result.File == File && strcmp(Occupancy, "-") != 0)
                Result.Peers[Peer] = {true, atof(Occupancy), atof(Milliseconds), Pages};
    }
    if (Kept) fclose(Kept);
    // pclose waits for the harness and returns its status. A failure is only reported: the lines
    // read before it remain in the results.
    if (Cached)
        fclose(Pipe);
    else if (pclose(Pipe) != 0)
        fprintf(stderr, "frameloom_packbench: a peer's harness failed: %s\n", Command.c_str());
}

// Each path is quoted for the shell that popen starts and led by a space, so the list can be
// appended directly to a command.
static std::string Files(const std::vector<CResult> &Results) {
    std::string List;
    for (const CResult &Result : Results) List += " '" + Result.File + "'";
    return List;
}

static const CPeerResult *PeerOf(const CResult &Result, const char *Peer) {
    const auto Found = Result.Peers.find(Peer);
    return Found == Result.Peers.end() ? nullptr : &Found->second;
}

// The peer with the fewest pages, then the greatest occupancy; null for none.
static const CPeerResult *BestPeer(const CResult &Result) {
    const CPeerResult *Best = nullptr;
    for (const auto &Entry : Result.Peers) {
        const CPeerResult &Peer = Entry.second;
        if (!Best || Peer.Pages < Best->Pages || (Peer.Pages == Best->Pages && Peer.Occupancy > Best->Occupancy))
            Best = &Peer;
    }
    return Best;
}

static std::string Times(const CResult &Result) {
    std::string Text;
    char Cell[32];
    for (const double Milliseconds : Result.Milliseconds) {
        snprintf(Cell, sizeof Cell, " | %.1f", Milliseconds);
        Text += Cell;
    }
    return Text;
}

// Returns two pieces split by a newline: header cells and the alignment rule. Threads 1 and 2 with
// "---:|" give " | ms, 1 thread | ms, 2 threads" and "---:|---:|". Header cells open with their
// bar and rule cells close with it, so the callers add the last bar to the header only.
static std::string ThreadColumns(const COptions &Options, const char *Align) {
    std::string Header, Rule;
    for (const int Threads : Options.Threads) {
        Header += " | ms, " + std::to_string(Threads) + (Threads == 1 ? " thread" : " threads");
        Rule += Align;
    }
    return Header + "\n" + Rule;
}

static void PrintOnePage(const std::vector<CResult> &Results, const COptions &Options) {
    printf("One page of at most 16384 × 16384: occupancy (and milliseconds, peers on one thread).\n\n");
    printf("| set | boxes | frameloom");
    for (const char *Peer : OnePagePeers) printf(" | %s", Peer);
    const std::string Columns = ThreadColumns(Options, "---:|");
    printf("%s", Columns.substr(0, Columns.find('\n')).c_str());
    printf(" |\n|---|---:|---:|");
    // One rule cell per peer, to match the names printed above; the thread columns come last in
    // the header, the rule and the rows alike.
    for (size_t Peer = 0; Peer < sizeof OnePagePeers / sizeof *OnePagePeers; ++Peer) printf("---:|");
    printf("%s\n", Columns.substr(Columns.find('\n') + 1).c_str());
    for (const CResult &Result : Results) {
        if (Result.Set->Pages) continue;
        printf("| %s | %d | %.2f %%%s", Result.Set->Name, Result.Boxes,
               100 * Result.Occupancy, Result.Same ? "" : " (differs by threads!)");
        for (const char *Name : OnePagePeers) {
            const CPeerResult *Peer = PeerOf(Result, Name);
            if (Peer) printf(" | %.2f %% (%.0f)", 100 * Peer->Occupancy, Peer->Milliseconds);
            else printf(" | —");
        }
        printf("%s |\n", Times(Result).c_str());
    }
}

static void PrintPaged(const std::vector<CResult> &Results, const COptions &Options) {
    printf("\nPages: the number of pages, occupancy (and milliseconds, peers on one thread); frameloom's groups\n"
           "split over pages.\n\n| set | boxes | largest page | frameloom | split");
    for (const char *Peer : PagedPeers) printf(" | %s", Peer);
    const std::string Columns = ThreadColumns(Options, "---:|");
    printf("%s", Columns.substr(0, Columns.find('\n')).c_str());
    printf(" |\n|---|---:|---:|---:|---:|");
    for (size_t Peer = 0; Peer < sizeof PagedPeers / sizeof *PagedPeers; ++Peer) printf("---:|");
    printf("%s\n", Columns.substr(Columns.find('\n') + 1).c_str());
    for (const CResult &Result : Results) {
        if (!Result.Set->Pages) continue;
        printf("| %s | %d | %d%s | %d, %.2f %%%s | %d", Result.Set->Name, Result.Boxes,
               Result.Set->MaxSide, Result.Set->PowerOfTwo ? ", pow2 square" : "", Result.Pages,
               100 * Result.Occupancy, Result.Same ? "" : " (differs by threads!)", Result.SplitGroups);
        for (const char *Name : PagedPeers) {
            const CPeerResult *Peer = PeerOf(Result, Name);
            if (Peer) printf(" | %d, %.2f %% (%.0f)", Peer->Pages, 100 * Peer->Occupancy, Peer->Milliseconds);
            else printf(" | —");
        }
        printf("%s |\n", Times(Result).c_str());
    }
}

static const char *Verdict(bool Met) { return Met ? "met" : "MISSED"; }

// The time on the thread count Wanted, else none (-1).
static double TimeOn(const CResult &Result, const COptions &Options, int Wanted) {
    // Relies on Milliseconds having one entry per count in Options.Threads, which holds for every
    // result that main keeps. A count listed twice gives its first time.
    for (size_t Index = 0; Index < Options.Threads.size(); ++Index)
        if (Options.Threads[Index] == Wanted) return Result.Milliseconds[Index];
    return -1;
}

static void PrintTargets(const std::vector<CResult> &Results, const COptions &Options) {
    printf("\n| target | set | frameloom | bound | verdict |\n|---|---|---:|---:|---|\n");
    const int Every = UsableProcessors();
    for (const CResult &Result : Results) {
        const CPeerResult *Best = BestPeer(Result);
        const char *Name = Result.Set->Name;
        // Best serves here only to tell whether any peer gave figures; the bound is the highest
        // occupancy of them all.
        if (Best && !Result.Set->Pages) {
            double Highest = 0;
            for (const auto &Entry : Result.Peers) Highest = std::max(Highest, Entry.second.Occupancy);
            // The peers' occupancies come back as text, so a slack of 5e-7 lets a tie pass:
            // 0.9500000 against 0.9500004 is met.
            printf("| occupancy at least every peer's | %s | %.2f %% | %.2f %% | %s |\n", Name, 100 * Result.Occupancy,
                   100 * Highest, Verdict(Result.Occupancy >= Highest - 5e-7));
        }
        if (Best && Result.Set->Pages) {
            int Fewest = Best->Pages;
            printf("| pages at most the fewest of a peer | %s | %d | %d | %s |\n", Name, Result.Pages, Fewest,
                   Verdict(Result.Pages <= Fewest));
            // Page areas from occupancies: the same rectangles' area over each.
            const double Ours = Result.Area / Result.Occupancy, Theirs = Result.Area / Best->Occupancy;
            // With rectangles of 900,000 pixels, occupancy 0.90 means 1,000,000 pixels of pages. A
            // best peer at 0.92 uses about 978,261, which makes the bound about 1,007,609, so the
            // target is met.
            printf("| page area at most 3 %% above the best peer's | %s | %.0f | %.0f | %s |\n", Name, Ours,
                   AreaShare * Theirs, Verdict(Ours <= AreaShare * Theirs));
        }
        if (!Result.Same) printf("| same places on every thread count | %s | differ | | MISSED |\n", Name);
        const int Boxes = Result.Boxes;
        // Only sets of exactly these sizes have a time target. The jump skips the rest of the loop
        // body, so rows meant for every set must be printed above it.
        if (Boxes != 1000 && Boxes != 10000) continue;
        if (!Result.Set->Pages) {
            const double Milliseconds = TimeOn(Result, Options, 2), Limit = Boxes == 1000 ? Time1k : Time10k;
            if (Milliseconds >= 0)
                printf("| time for %d boxes on 2 threads | %s | %.1f ms | %.0f ms | %s |\n", Boxes, Name, Milliseconds,
                       Limit, Verdict(Milliseconds <= Limit));
        } else if (Boxes == 10000) {
            // Needs a measurement on exactly the usable processor count. With --threads 1,2 on 8
            // processors TimeOn gives -1 and the row is left out, neither met nor missed.
            const double Milliseconds = TimeOn(Result, Options, Every);
            if (Milliseconds >= 0)
                printf("| time for %d boxes on pages, %d threads | %s | %.1f ms | %.0f ms | %s |\n", Boxes, Every, Name,
                       Milliseconds, TimePaged10k, Verdict(Milliseconds <= TimePaged10k));
        }
    }
}

int main(int Count, char **Arguments) {
    COptions Options;
    if (!ParseOptions(Count, Arguments, Options)) return 2;
    // Fails when the folder is already there, which is fine here. Parent folders are not created.
    mkdir(Options.Scratch.c_str(), 0755);
    std::vector<CResult> Results;
    for (const CPackSet *Set : Options.Sets) {
        CResult Result;
        Result.Set = Set;
        Result.File = Options.Scratch + "/" + Set->Name + ".txt";
        const std::vector<CPackRect> Rects = MakeRects(*Set);
        if (Rects.empty() || !WriteRects(Result.File, *Set, Rects)) {
            fprintf(stderr, "frameloom_packbench: cannot make or write %s\n", Result.File.c_str());
            return 1;
        }
        Result.Boxes = int(Rects.size());
        fprintf(stderr, "packbench: %s: frameloom\n", Set->Name);
        PackOurs(Rects, Options, Result);
        if (!Result.Packed) return 1;
        Results.push_back(Result);
    }
    const std::string Runs = std::to_string(Options.Runs);
    // --cached-peers does not replace these options: each harness's kept lines are read only if
    // its own option is given too. Since lines are matched by path, --scratch must also be spelled
    // as in the run that kept them.
    if (!Options.Modules.empty()) {
        fprintf(stderr, "packbench: maxrects-packer, potpack and bin-pack\n");
        ReadPeers("node '" BENCH_SOURCE_DIR "/pack-peers.mjs' '" + Options.Modules + "' " + Runs + Files(Results),
                  Options.Scratch + "/peers-npm.txt", Options.Cached, Results);
    }
    if (!Options.Stb.empty()) {
        fprintf(stderr, "packbench: stb_rect_pack\n");
        ReadPeers("'" + Options.Stb + "' " + Runs + Files(Results), Options.Scratch + "/peers-stb.txt", Options.Cached,
                  Results);
    }
    if (!Options.Families.empty()) {
        fprintf(stderr, "packbench: the families of MaxRects, Skyline and Guillotine\n");
        // Unlike the other two harnesses, this one is not passed a number of runs.
        ReadPeers("'" + Options.Families + "'" + Files(Results), Options.Scratch + "/peers-families.txt",
                  Options.Cached, Results);
    }
    PrintOnePage(Results, Options);
    PrintPaged(Results, Options);
    PrintTargets(Results, Options);
    return 0;
}
