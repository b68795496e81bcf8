/*
 * Times frameloom writing one sheet as BMP and as PNG at several thread counts, has convert and
 * Pillow encode the BMP sheet, and prints the medians as Markdown tables. MeasurePng runs one
 * untimed round and then the timed ones, collects wall times in a CSeriesOf and reduces them to a
 * CPngFigures, which the two print functions only read. The runs pass sheets to one another under
 * fixed file names in one directory, so the order of steps within a round matters.
 */
#include "bench/BenchPng.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// The real ImageMagick, whatever else may be called convert on the PATH.
static const char ConvertProgram[] = "/usr/bin/convert";
static const char PythonProgram[] = "/usr/bin/python3";
// Peers take longer than frameloom on the large sheets: three rounds of them.
static const int PeerRounds = 3;

// Pillow is given frameloom's BMP sheet as raw pixels, so that it writes the same
// pixels (its own BMP reader drops the alpha of 32-bit sheets), and times its save.
static const char PillowScript[] =
    "import struct, sys, time\n"
    "from PIL import Image\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "offset, = struct.unpack_from('<I', data, 10)\n"
    "width, height, _, bits = struct.unpack_from('<iiHH', data, 18)\n"
    "pitch = (width * bits // 8 + 3) & ~3\n"
    "mode, raw = {8: ('L', 'L'), 24: ('RGB', 'BGR'), 32: ('RGBA', 'BGRA')}[bits]\n"
    "image = Image.frombuffer(mode, (width, height), data[offset:], 'raw', raw, pitch, -1)\n"
    "start = time.perf_counter()\n"
    "image.save(sys.argv[2])\n"
    "open(sys.argv[3], 'w').write(str(time.perf_counter() - start))\n";

// A policy that lets convert take sheets wider than Debian's 16384 pixels.
static const char ConvertPolicy[] =
    "<policymap>\n"
    "  <policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
    "  <policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n"
    "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
    "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
    "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
    "</policymap>\n";

// The bytes of each PNG sheet as the build before ISA-L took bands wrote it
// (commit 4f30ae4, zlib 1.2.13), to weigh the sheets of later builds against.
static const struct {
    const char *Name;
    long Bytes;
} TodayBytes[] = {{"S", 49900}, {"M", 16485347}, {"L", 44132111}, {"G", 1960369},
                  {"MANY", 672643}, {"REAL", 472419}, {"demo", 1625}};

// Exact match on the set's name; the -1 for a set without an entry makes PrintThreadTable print
// dashes instead of a change.
static long TodayOf(const std::string &Name) {
    for (const auto &Entry : TodayBytes)
        if (Name == Entry.Name) return Entry.Bytes;
    return -1;
}

// True only when both files open and hold the same bytes; a file that cannot be opened counts as
// different.
static bool SameFile(const std::string &A, const std::string &B) {
    FILE *First = fopen(A.c_str(), "rb"), *Second = fopen(B.c_str(), "rb");
    bool Same = First && Second;
    while (Same) {
        // The comparison comes before the end test: files of 3 and 4 bytes give EOF against a byte
        // on the fourth read, which is a difference, while files of equal length reach EOF
        // together and leave Same true.
        const int X = fgetc(First), Y = fgetc(Second);
        Same = X == Y;
        if (X == EOF) break;
    }
    if (First) fclose(First);
    if (Second) fclose(Second);
    return Same;
}

// The -1 for a file that cannot be examined is what PeerBytes turns into "not run".
static long FileBytes(const std::string &Path) {
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0 ? long(Status.st_size) : -1;
}

static bool WriteText(const std::string &Path, const char *Text) {
    FILE *File = fopen(Path.c_str(), "w");
    bool Ok = File && fputs(Text, File) >= 0;
    // The close comes first in the expression so that the file is closed even after a failed
    // fputs, and its result counts because buffered text may fail to reach the disk only then.
    return (File && fclose(File) == 0) && Ok;
}

// Gives -1 when the file is missing or does not start with a number; RunPillow drops such a value.
static double ReadSeconds(const std::string &Path) {
    double Seconds = -1;
    FILE *File = fopen(Path.c_str(), "r");
    if (File && fscanf(File, "%lf", &Seconds) != 1) Seconds = -1;
    if (File) fclose(File);
    return Seconds;
}

// Runs one program in Directory and reports its wall time. Frameloom's runs choose Threads, where
// 0 leaves FRAMELOOM_THREADS unset; convert's runs use Extra to add variables of their own.
// Seconds is written after a failure too, so callers look at the result first.
static bool Run(const std::vector<std::string> &Arguments, const std::string &Directory, double &Seconds,
                const std::vector<std::string> &Extra = {}, int Threads = 0) {
    std::vector<std::string> Environment = ChildEnvironment({Threads, EDecoder::Default});
    Environment.insert(Environment.end(), Extra.begin(), Extra.end());
    CRun Run;
    const bool Ok = RunProgram(Arguments, Environment, Directory, Run);
    Seconds = Run.Wall;
    return Ok;
}

namespace {

// Wall times of the timed rounds, in seconds. Bmp and Png are indexed like PngThreadCounts;
// Convert and ConvertRead grow together, one pair a round, and the peers' series stay empty when
// the peer is left out.
struct CSeriesOf {
    std::vector<double> Bmp[PngThreadVariants], Png[PngThreadVariants], Convert, ConvertRead, Pillow;
};

} // namespace

// convert's encode: the BMP to a PNG, less the BMP read into nothing.
static void RunConvert(const std::string &Directory, CSeriesOf &Series, CPngFigures &Figures, bool Timed) {
    // Points convert at the policy.xml that MeasurePng wrote into this directory before the first
    // round.
    const std::string Policy = "MAGICK_CONFIGURE_PATH=" + Directory + "/magick";
    double Write = 0, Read = 0;
    remove((Directory + "/convert.png").c_str());
    // The second run reads the same BMP but writes no image, which gives the cost to take off.
    // When either run fails, the round adds neither bytes nor times, so the two series keep the
    // same length.
    if (!Run({ConvertProgram, "frameloom.bmp", "convert.png"}, Directory, Write, {Policy}) ||
        !Run({ConvertProgram, "frameloom.bmp", "null:"}, Directory, Read, {Policy}))
        return;
    Figures.ConvertBytes = FileBytes(Directory + "/convert.png");
    if (Timed) Series.Convert.push_back(Write), Series.ConvertRead.push_back(Read);
}

// The wall time of the whole run is ignored, as it includes starting Python and loading the sheet;
// the script's own timing of the save is read from pillow.txt instead, and only after the script
// has succeeded. An unreadable time is left out of the series, but the size is still kept.
static void RunPillow(const std::string &Directory, CSeriesOf &Series, CPngFigures &Figures, bool Timed) {
    double Ignored = 0;
    remove((Directory + "/pillow.png").c_str());
    if (!Run({PythonProgram, Directory + "/pillow.py", "frameloom.bmp", "pillow.png", "pillow.txt"}, Directory,
             Ignored))
        return;
    Figures.PillowBytes = FileBytes(Directory + "/pillow.png");
    const double Seconds = ReadSeconds(Directory + "/pillow.txt");
    if (Timed && Seconds >= 0) Series.Pillow.push_back(Seconds);
}

// Keeps an empty series away from Median; a peer without timed runs gets 0.
static double MedianOr0(const std::vector<double> &Values) { return Values.empty() ? 0 : Median(Values); }

// Fills everything in Figures but Floor, which it leaves as it finds it. Options.Runs has to be at
// least 1, because only timed rounds put values into the frameloom series whose medians are taken
// at the end.
bool MeasurePng(const COptions &Options, const std::string &Name, const std::vector<std::string> &Arguments,
                const std::string &Directory, double Target, CPngFigures &Figures) {
    Figures.Name = Name;
    Figures.Target = Target;
    // A peer that is not installed, or whose helper file cannot be written, is left out without
    // failing the measurement.
    const bool Convert = access(ConvertProgram, X_OK) == 0 && MakeDirectories(Directory + "/magick") &&
                         WriteText(Directory + "/magick/policy.xml", ConvertPolicy);
    const bool Pillow = access(PythonProgram, X_OK) == 0 && WriteText(Directory + "/pillow.py", PillowScript);
    // Both command lines are the program, the sources and the sheet's name last, differing in
    // --png. The sheet's name is relative because the program runs in Directory.
    std::vector<std::string> AsBmp{Options.FrameLoom}, AsPng{Options.FrameLoom, "--png"};
    AsBmp.insert(AsBmp.end(), Arguments.begin(), Arguments.end());
    AsPng.insert(AsPng.end(), Arguments.begin(), Arguments.end());
    AsBmp.push_back("frameloom.bmp");
    AsPng.push_back("frameloom.png");
    CSeriesOf Series;
    fprintf(stderr, "bench: measuring --png on %s\n", Name.c_str());
    const std::string First = Directory + "/frameloom-first.png";
    // Round -1 is the untimed one: with Runs at 7 the loop makes eight rounds, -1 to 6, and
    // records seven.
    for (int Round = -1; Round < Options.Runs; ++Round) {
        // Each thread count in turn, BMP then PNG; the peers read the BMP sheet
        // of the last, frameloom's defaults.
        for (int Variant = 0; Variant < PngThreadVariants; ++Variant) {
            double Bmp = 0, Png = 0;
            // As in the other passes, no run replaces an older sheet, which would add
            // the release of its file to the run.
            remove((Directory + "/frameloom.bmp").c_str());
            const bool Drawn = Run(AsBmp, Directory, Bmp, {}, PngThreadCounts[Variant]);
            remove((Directory + "/frameloom.png").c_str());
            if (!Drawn || !Run(AsPng, Directory, Png, {}, PngThreadCounts[Variant])) {
                fprintf(stderr, "bench: frameloom failed on %s (run it in %s)\n", Name.c_str(), Directory.c_str());
                return false;
            }
            if (Round >= 0) Series.Bmp[Variant].push_back(Bmp), Series.Png[Variant].push_back(Png);
            // The very first PNG sheet, made on one thread in the untimed round, is moved aside as
            // the reference; each later one is compared with it, whatever its thread count.
            if (Round < 0 && Variant == 0) rename((Directory + "/frameloom.png").c_str(), First.c_str());
            else if (!SameFile(First, Directory + "/frameloom.png")) Figures.SameBytes = false;
        }
        // The peers take part in rounds -1 to 2, one untimed and three timed, or in fewer when
        // Options.Runs is below three.
        if (Round >= PeerRounds) continue;
        if (Convert) RunConvert(Directory, Series, Figures, Round >= 0);
        if (Pillow) RunPillow(Directory, Series, Figures, Round >= 0);
    }
    for (int Variant = 0; Variant < PngThreadVariants; ++Variant) {
        Figures.BmpAt[Variant] = Median(Series.Bmp[Variant]);
        Figures.PngAt[Variant] = Median(Series.Png[Variant]);
    }
    // The last entry of PngThreadCounts is 0, frameloom's defaults; reordering that array would
    // change what these two figures mean.
    Figures.Bmp = Figures.BmpAt[PngThreadVariants - 1];
    Figures.Png = Figures.PngAt[PngThreadVariants - 1];
    // This is the sheet of the last run, with the default threads; while SameBytes holds, the
    // other thread counts gave the same size.
    Figures.PngBytes = FileBytes(Directory + "/frameloom.png");
    Figures.Today = TodayOf(Name);
    // The medians are subtracted, not the rounds one by one: 0.50 s to convert less 0.12 s to read
    // leaves 0.38 s. Noise can put the reading above the whole conversion, hence the limit at 0.
    Figures.Convert = std::max(0.0, MedianOr0(Series.Convert) - MedianOr0(Series.ConvertRead));
    Figures.Pillow = MedianOr0(Series.Pillow);
    return true;
}

// "12345 (+1.2 %)" against frameloom's bytes, or what kept the peer out.
static std::string PeerBytes(long Bytes, long Ours) {
    if (Bytes < 0) return "not run";
    char Text[64];
    // A peer's 1100 bytes against 1000 of frameloom's give "1100 (+10.0 %)"; a smaller peer gets a
    // minus sign.
    snprintf(Text, sizeof Text, "%ld (%+.1f %%)", Bytes, 100.0 * (double(Bytes) - double(Ours)) / double(Ours));
    return Text;
}

void PrintPng(const std::vector<CPngFigures> &Sheets) {
    printf("\nPNG sheets: frameloom --png against its BMP mode, and convert (ImageMagick) and Pillow writing the same"
           " sheet (their encode alone; a peer's bytes against frameloom's):\n\n");
    printf("| Sheet | BMP ms | --png ms | --png / BMP | frameloom bytes | convert bytes | convert ms | Pillow bytes |"
           " Pillow ms |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const CPngFigures &F : Sheets) {
        const double Ratio = F.Png / F.Bmp;
        char Verdict[48] = "";
        // The unrounded ratio is compared, so 1.504 is printed as 1.50 and still does not meet a
        // target of 1.5. A Target of 0 leaves the verdict empty.
        if (F.Target > 0) snprintf(Verdict, sizeof Verdict, " (<= %.1f %s)", F.Target, Ratio <= F.Target ? "met" : "not met");
        printf("| %s | %.2f | %.2f | %.2f%s | %ld | %s | %.1f | %s | %.1f |\n", F.Name.c_str(), F.Bmp * 1e3,
               F.Png * 1e3, Ratio, Verdict, F.PngBytes, PeerBytes(F.ConvertBytes, F.PngBytes).c_str(),
               F.Convert * 1e3, PeerBytes(F.PillowBytes, F.PngBytes).c_str(), F.Pillow * 1e3);
    }
    // Standard output may be buffered when it goes to a file or a pipe; flushing puts the table
    // out before the benchmark goes on.
    fflush(stdout);
}

// "0.123" of the floor, or "—" without one.
static std::string OfFloor(double Seconds, double Floor) {
    char Text[32] = "—";
    if (Floor > 0) snprintf(Text, sizeof Text, "%.3f", Seconds / Floor);
    return Text;
}

// The headings and the closing line are written for exactly the counts 1, 2 and default, in the
// order of PngThreadCounts, so a change to that array needs one here too.
void PrintThreadTable(const std::vector<CPngFigures> &Sheets) {
    printf("\nEvery sheet at 1, 2 and the default threads (FRAMELOOM_THREADS unset): BMP and PNG against the set's floor"
           " (libpng on one thread), PNG against BMP with the defaults, and the PNG bytes against today's (the build"
           " before ISA-L took bands):\n\n");
    printf("| Set | floor ms | BMP 1 | BMP 2 | BMP default | PNG 1 | PNG 2 | PNG default | PNG / BMP | PNG bytes |"
           " today's bytes | change | same bytes at 1, 2, default |\n");
    printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const CPngFigures &F : Sheets) {
        char Floor[32] = "—";
        if (F.Floor > 0) snprintf(Floor, sizeof Floor, "%.1f", F.Floor * 1e3);
        printf("| %s | %s |", F.Name.c_str(), Floor);
        for (double Seconds : F.BmpAt) printf(" %s |", OfFloor(Seconds, F.Floor).c_str());
        for (double Seconds : F.PngAt) printf(" %s |", OfFloor(Seconds, F.Floor).c_str());
        char Change[32] = "—", Today[32] = "—";
        if (F.Today > 0) {
            snprintf(Today, sizeof Today, "%ld", F.Today);
            // The change is relative to the older size: 49401 bytes against 49900 give "-1.00 %".
            snprintf(Change, sizeof Change, "%+.2f %%", 100.0 * (double(F.PngBytes) - double(F.Today)) / double(F.Today));
        }
        printf(" %.2f | %ld | %s | %s | %s |\n", F.Png / F.Bmp, F.PngBytes, Today, Change, F.SameBytes ? "yes" : "NO");
    }
    printf("\nWithout a floor (the demo sheet), BMP and PNG in ms: ");
    // These sheets have only dashes in the table's BMP and PNG columns, so their times are given
    // here at 1, 2 and the default threads.
    for (const CPngFigures &F : Sheets)
        if (F.Floor <= 0)
            printf("%s BMP %.2f / %.2f / %.2f, PNG %.2f / %.2f / %.2f; ", F.Name.c_str(), F.BmpAt[0] * 1e3,
                   F.BmpAt[1] * 1e3, F.BmpAt[2] * 1e3, F.PngAt[0] * 1e3, F.PngAt[1] * 1e3, F.PngAt[2] * 1e3);
    printf("\n");
    fflush(stdout);
}
