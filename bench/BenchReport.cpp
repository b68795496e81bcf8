/*
 * Turns measured passes into Markdown tables and holds frameloom's times against a fixed list of
 * targets. Times are medians, and the ratios set wall time against the floor, the fastest parallel
 * floor or frameloom on one thread. PrintPasses details one set, PrintPassSummaries puts the sets
 * side by side for each CPU request, and PrintTargets goes through the list target by target. The
 * passes must be complete when they arrive: the series filled, at least one parallel floor in each
 * pass, and FrameLoom in step with Variants.
 */
#include "bench/BenchReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// What a target holds frameloom's time against: the single-thread floor, the
// parallel floor at its fastest thread count, or frameloom itself on one thread
// with the same decoder.
enum class EBase { Floor, ParallelFloor, OneThread };

// frameloom in one variant (Threads 0: its default) on the sets named, in a
// pass of Cpus CPUs (0: all), takes at most Limit times the time of Base.
struct CTarget {
    // Set names parted by single spaces, the form IsListed searches.
    const char *Sets;
    // Both are compared with what was asked for, CPass::Requested and CVariant::Threads, not with
    // the numbers that resulted; 0 therefore matches only a request of 0.
    int Cpus, Threads;
    EDecoder Decoder;
    EBase Base;
    // The limit itself still counts as met.
    double Limit;
};

} // namespace

// A set whose name is not in this list gets none of the targets that use it.
static const char EverySet[] = "S M L G MANY REAL";

// The libpng decoder shows what the threads bring on their own; the default
// decoder what the fast path adds to them.
static const CTarget Targets[] = {
    {"M L", 0, 0, EDecoder::LibPng, EBase::Floor, 0.25},
    {"G MANY", 0, 0, EDecoder::LibPng, EBase::Floor, 0.45},
    {"S", 0, 0, EDecoder::LibPng, EBase::Floor, 0.80},
    {EverySet, 0, 0, EDecoder::LibPng, EBase::ParallelFloor, 1.15},
    {EverySet, 0, 1, EDecoder::LibPng, EBase::Floor, 1.05},
    {"M L", 2, 0, EDecoder::LibPng, EBase::Floor, 0.65},
    {EverySet, 2, 0, EDecoder::LibPng, EBase::OneThread, 1.00},
    {EverySet, 2, 0, EDecoder::Default, EBase::OneThread, 1.00},
    {EverySet, 0, 1, EDecoder::Default, EBase::Floor, 0.65},
    {"M L", 2, 0, EDecoder::Default, EBase::Floor, 0.35},
    {"M L", 0, 0, EDecoder::Default, EBase::Floor, 0.10},
    {"S", 0, 0, EDecoder::Default, EBase::Floor, 0.55},
    {"REAL MANY", 0, 0, EDecoder::Default, EBase::Floor, 0.33},
    {"G", 0, 0, EDecoder::Default, EBase::Floor, 0.35},
};

// The attribute lets the compiler check the arguments against the pattern. Text beyond 255
// characters is cut off, so this suits table cells and short names, not whole rows.
__attribute__((format(printf, 1, 2))) static std::string Format(const char *Pattern, ...) {
    char Text[256];
    va_list Arguments;
    va_start(Arguments, Pattern);
    vsnprintf(Text, sizeof Text, Pattern, Arguments);
    va_end(Arguments);
    return Text;
}

// The peak memory a variant is held to, in KiB: the sheet's pixels, one frame per thread and one
// more, and 16 MiB on top. With a 64 MiB sheet, 1 MiB frames and 7 threads that is 64 + 8 + 16 =
// 88 MiB, or 90112 KiB.
double MemoryBoundKb(const CDataSet &Set, int Threads) {
    return (SheetOf(Set).PixelBytes + (Threads + 1) * FrameBytes(Set)) / 1024.0 + 16 * 1024;
}

// Resolves the default to the pass's CPU count, since frameloom then takes one thread per CPU it
// may run on.
int ThreadsUsed(const CPass &Pass, const CVariant &Variant) {
    return Variant.Threads > 0 ? Variant.Threads : Pass.Cpus;
}

// Name is one of the words of List.
static bool IsListed(const char *List, const char *Name) {
    // A hit of strstr counts only with a space or an end of the list on both sides: "L" is found
    // inside "REAL MANY" but rejected because "A" stands before it. Name must not be empty, as the
    // search moves on by its length.
    const size_t Length = strlen(Name);
    for (const char *At = strstr(List, Name); At; At = strstr(At + Length, Name))
        if ((At == List || At[-1] == ' ') && (At[Length] == ' ' || At[Length] == 0)) return true;
    return false;
}

static double MedianWall(const CSeries &Series) { return Median(Series.Wall); }

// The index also selects the series in Pass.FrameLoom; -1 means the variant was not asked for.
// Threads 0 finds only the default variant, even if another ran on as many threads.
static int FindVariant(const CPass &Pass, int Threads, EDecoder Decoder) {
    for (size_t Index = 0; Index < Pass.Variants.size(); ++Index)
        if (Pass.Variants[Index].Threads == Threads && Pass.Variants[Index].Decoder == Decoder) return (int)Index;
    return -1;
}

// Searches by the number requested, not the number of CPUs the pass ran on. The pointer leads into
// Passes and holds only as long as that vector is left unchanged.
static const CPass *FindPass(const std::vector<CPass> &Passes, int Requested) {
    for (const CPass &Pass : Passes)
        if (Pass.Requested == Requested) return &Pass;
    return nullptr;
}

// Index of the parallel floor's fastest thread count.
static size_t BestParallel(const CPass &Pass) {
    // Starts from the first entry and moves only to a strictly faster one, so the earlier thread
    // count wins a tie. The result is a valid index only if the pass has a parallel floor.
    size_t Best = 0;
    for (size_t Index = 1; Index < Pass.ParallelFloor.size(); ++Index)
        if (MedianWall(Pass.ParallelFloor[Index]) < MedianWall(Pass.ParallelFloor[Best])) Best = Index;
    return Best;
}

// The time Base stands for in Pass; 0 when it was not measured.
static double BaseSeconds(const CPass &Pass, EBase Base, EDecoder Decoder) {
    // Decoder matters only for the one-thread base, which must be frameloom with the same decoder;
    // the 0 for a missing one tells callers not to divide by it.
    if (Base == EBase::Floor) return MedianWall(Pass.Floor);
    if (Base == EBase::ParallelFloor) return MedianWall(Pass.ParallelFloor[BestParallel(Pass)]);
    const int One = FindVariant(Pass, 1, Decoder);
    return One < 0 ? 0 : MedianWall(Pass.FrameLoom[One]);
}

// The caller names the base its ratio was taken against, so a target is noted only beside the
// ratio it speaks of.
static bool Applies(const CTarget &Target, const CDataSet &Set, const CPass &Pass, const CVariant &Variant,
                    EBase Base) {
    return Target.Base == Base && Target.Cpus == Pass.Requested && Target.Threads == Variant.Threads &&
           Target.Decoder == Variant.Decoder && IsListed(Target.Sets, Set.Name);
}

static const char *Met(bool Met) { return Met ? "met" : "not met"; }

// " (<= 0.25 met)" for each target on this ratio.
static std::string TargetNotes(const CDataSet &Set, const CPass &Pass, const CVariant &Variant, EBase Base,
                               double Ratio) {
    std::string Notes;
    // More than one target may fit, and each adds its note. For set M on all CPUs with the default
    // threads and decoder, a ratio of 0.12 to the floor gives " (<= 0.10 not met)".
    for (const CTarget &Target : Targets)
        if (Applies(Target, Set, Pass, Variant, Base))
            Notes += Format(" (<= %.2f %s)", Target.Limit, Met(Ratio <= Target.Limit));
    return Notes;
}

// On a pass of 8 CPUs, 0 becomes "default (8)".
static std::string ThreadsText(const CPass &Pass, int Threads) {
    return Threads > 0 ? std::to_string(Threads) : Format("default (%d)", Pass.Cpus);
}

static const char *DecoderName(EDecoder Decoder) { return Decoder == EDecoder::LibPng ? "libpng" : "default"; }

// Gives "all 8 CPUs (0-7)" for a request of 0 and "2 CPUs (0-1)" for a request of 2.
static std::string PassName(const CPass &Pass) {
    return Format("%s%d CPUs (%s)", Pass.Requested > 0 ? "" : "all ", Pass.Cpus, Pass.CpuList.c_str());
}

static const char *SheetVerdict(const CSeries &Series) { return Series.Identical ? "identical" : "NOT identical"; }

// The floor is the reference of every ratio; each parallel floor's last ratio
// is to the parallel floor on one thread.
static void PrintFloorRows(const CPass &Pass, double Floor, double Best) {
    printf("| floor | 1 | libpng | %.2f | %.2f | 1.000 | %.3f | | | | reference |\n", Floor * 1e3,
           Median(Pass.Floor.Processor) * 1e3, Floor / Best);
    // The first parallel floor has to be the one on one thread for the last ratio to be against
    // it.
    const double One = MedianWall(Pass.ParallelFloor[0]);
    for (size_t Index = 0; Index < Pass.ParallelFloor.size(); ++Index) {
        const CSeries &Series = Pass.ParallelFloor[Index];
        const double Wall = MedianWall(Series);
        printf("| parallel floor | %d | libpng | %.2f | %.2f | %.3f | %.3f | %.3f | | | %s |\n",
               Pass.FloorThreads[Index], Wall * 1e3, Median(Series.Processor) * 1e3, Wall / Floor, Wall / Best,
               Wall / One, SheetVerdict(Series));
    }
}

// Best is the fastest parallel floor's time in seconds here, not its index. Each of the three
// ratios carries the notes of its own base's targets, and the peak memory gets a verdict against
// MemoryBoundKb.
static void PrintVariantRow(const CDataSet &Set, const CPass &Pass, size_t Index, double Floor, double Best) {
    const CVariant &Variant = Pass.Variants[Index];
    const CSeries &Series = Pass.FrameLoom[Index];
    const double Wall = MedianWall(Series), One = BaseSeconds(Pass, EBase::OneThread, Variant.Decoder);
    const double BoundKb = MemoryBoundKb(Set, ThreadsUsed(Pass, Variant));
    // The cell stays empty when this decoder was not run on one thread, which also avoids dividing
    // by 0.
    const std::string OneCell =
        One > 0 ? Format("%.3f", Wall / One) + TargetNotes(Set, Pass, Variant, EBase::OneThread, Wall / One) : "";
    printf("| frameloom | %s | %s | %.2f | %.2f | %.3f%s | %.3f%s | %s | %.1f | %.1f (%s) | %s |\n",
           ThreadsText(Pass, Variant.Threads).c_str(), DecoderName(Variant.Decoder), Wall * 1e3,
           Median(Series.Processor) * 1e3, Wall / Floor,
           TargetNotes(Set, Pass, Variant, EBase::Floor, Wall / Floor).c_str(), Wall / Best,
           TargetNotes(Set, Pass, Variant, EBase::ParallelFloor, Wall / Best).c_str(), OneCell.c_str(),
           Series.PeakKb / 1024.0, BoundKb / 1024.0, Met(Series.PeakKb <= BoundKb), SheetVerdict(Series));
}

void PrintPasses(const CDataSet &Set, const std::vector<CPass> &Passes) {
    for (const CPass &Pass : Passes) {
        // Chosen once per pass, so that the heading, the column title and the ratios below all
        // refer to the same thread count.
        const size_t Best = BestParallel(Pass);
        const double Floor = MedianWall(Pass.Floor), BestSeconds = MedianWall(Pass.ParallelFloor[Best]);
        const int Threads = Pass.FloorThreads[Best];
        printf("\n%s on %s: floor %.2f ms; the parallel floor is fastest on %d thread%s, %.2f ms\n\n", Set.Name,
               PassName(Pass).c_str(), Floor * 1e3, Threads, Threads > 1 ? "s" : "", BestSeconds * 1e3);
        printf("| %s, %d CPUs | threads | decoder | ms | processor ms | / floor | / parallel floor (%d) | / 1 thread |"
               " peak RSS MiB | memory bound MiB | sheet |\n",
               Set.Name, Pass.Cpus, Threads);
        printf("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
        PrintFloorRows(Pass, Floor, BestSeconds);
        for (size_t Index = 0; Index < Pass.Variants.size(); ++Index)
            PrintVariantRow(Set, Pass, Index, Floor, BestSeconds);
    }
    fflush(stdout);
}

// The columns come from this one pass, so the rows printed under them must have the same variants
// in the same order.
static void PrintSummaryHeader(const CPass &Pass) {
    printf("\nframeloom's time / the floor's on %s CPUs:\n\n| Set | floor ms | parallel floor ms (threads) |",
           Pass.Requested > 0 ? std::to_string(Pass.Cpus).c_str() : "all");
    for (const CVariant &Variant : Pass.Variants)
        printf(" threads %s, %s |", ThreadsText(Pass, Variant.Threads).c_str(), DecoderName(Variant.Decoder));
    printf("\n|---|---:|---:|");
    for (size_t Index = 0; Index < Pass.Variants.size(); ++Index) printf("---:|");
    printf("\n");
}

static void PrintSummaryRow(const CDataSet &Set, const CPass &Pass) {
    const size_t Best = BestParallel(Pass);
    const double Floor = MedianWall(Pass.Floor);
    printf("| %s | %.2f | %.2f (%d) |", Set.Name, Floor * 1e3, MedianWall(Pass.ParallelFloor[Best]) * 1e3,
           Pass.FloorThreads[Best]);
    for (size_t Index = 0; Index < Pass.Variants.size(); ++Index) {
        const double Ratio = MedianWall(Pass.FrameLoom[Index]) / Floor;
        // The ratios in this table are to the floor, so only targets with that base are noted.
        printf(" %.3f%s |", Ratio, TargetNotes(Set, Pass, Pass.Variants[Index], EBase::Floor, Ratio).c_str());
    }
    printf("\n");
}

// Passes[Index] holds the passes of Sets[Index], so the two vectors must run in step. Each entry
// of Requested gives one table.
void PrintPassSummaries(const std::vector<const CDataSet *> &Sets, const std::vector<std::vector<CPass>> &Passes,
                        const std::vector<int> &Requested) {
    for (int Cpus : Requested) {
        bool Headed = false;
        for (size_t Index = 0; Index < Sets.size(); ++Index) {
            const CPass *Pass = FindPass(Passes[Index], Cpus);
            if (!Pass) continue;
            // The heading waits for the first set that has this pass, because its columns are
            // taken from the pass; a request no set was measured on prints nothing.
            if (!Headed) PrintSummaryHeader(*Pass);
            Headed = true;
            PrintSummaryRow(*Sets[Index], *Pass);
        }
    }
}

// Names the parallel floor with its fastest thread count, the one BaseSeconds takes the time from.
static std::string BaseName(const CPass &Pass, EBase Base) {
    if (Base == EBase::Floor) return "floor";
    if (Base == EBase::OneThread) return "1 thread";
    const int Threads = Pass.FloorThreads[BestParallel(Pass)];
    return Format("parallel floor (%d thread%s)", Threads, Threads > 1 ? "s" : "");
}

// One row per target and set it covers, skipping those whose variant or base
// this run did not measure.
static void PrintTargetRows(const CTarget &Target, const CDataSet &Set, const std::vector<CPass> &Passes) {
    const CPass *Pass = FindPass(Passes, Target.Cpus);
    // Pass is null when this CPU request was not run, so it has to be ruled out before the lookups
    // below use it.
    if (!IsListed(Target.Sets, Set.Name) || !Pass) return;
    const int Variant = FindVariant(*Pass, Target.Threads, Target.Decoder);
    const double Base = BaseSeconds(*Pass, Target.Base, Target.Decoder);
    // A row needs both sides of the ratio; a Base of 0 means the one-thread run is missing, and
    // going on would divide by it.
    if (Variant < 0 || Base <= 0) return;
    // The variant's index picks its series. A ratio of 0.331 against a limit of 0.33 is not met,
    // as no rounding comes before the comparison.
    const double Ratio = MedianWall(Pass->FrameLoom[Variant]) / Base;
    printf("| <= %.2f x %s | %s | %s | threads %s, decoder %s | %.3f | %s |\n", Target.Limit,
           BaseName(*Pass, Target.Base).c_str(), Set.Name,
           Target.Cpus > 0 ? std::to_string(Pass->Cpus).c_str() : "all", ThreadsText(*Pass, Target.Threads).c_str(),
           DecoderName(Target.Decoder), Ratio, Met(Ratio <= Target.Limit));
}

// Goes by target first and by set second, so the rows of one target stay together. As in the
// summaries, Passes must be in the order of Sets.
void PrintTargets(const std::vector<const CDataSet *> &Sets, const std::vector<std::vector<CPass>> &Passes) {
    printf("\nTargets of the threads and the decoders (frameloom's time against the base):\n\n");
    printf("| target | set | CPUs | frameloom | measured | verdict |\n|---|---|---|---|---:|---|\n");
    for (const CTarget &Target : Targets)
        for (size_t Index = 0; Index < Sets.size(); ++Index) PrintTargetRows(Target, *Sets[Index], Passes[Index]);
}
