#include "bench/BenchFloor.h"

#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Everything one decode owns, outside the frame that holds the recovery point.
struct CDecode {
    FILE *File = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

// What the threads of the parallel floor share: the next frame to take, in sheet
// order, and the first frame that failed (-1 while none has).
struct CFrameQueue {
    const CDataSet &Set;
    const std::string &Directory;
    const CSheet &Sheet;
    unsigned char *Pixels;
    std::atomic<int> Next{0}, Failed{-1};
};

} // namespace

const char ParallelFloorName[] = "parallel-floor.bmp";

double Now() {
    timespec Time;
    clock_gettime(CLOCK_MONOTONIC, &Time);
    return Time.tv_sec + Time.tv_nsec * 1e-9;
}

static double Seconds(const timeval &Time) { return Time.tv_sec + Time.tv_usec * 1e-6; }

double ProcessorSeconds(const rusage &Usage) { return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime); }

CSheet SheetOf(const CDataSet &Set) {
    CSheet Sheet;
    Sheet.Width = Set.Frames * Set.Width;
    Sheet.Height = Set.Sources * Set.Height;
    Sheet.Bits = 8 * Set.Channels;
    Sheet.Pitch = ((long long)Sheet.Width * Set.Channels + 3) / 4 * 4;
    Sheet.HeaderBytes = Set.Channels == 1 ? 1078 : 54;
    Sheet.PixelBytes = Sheet.Pitch * Sheet.Height;
    return Sheet;
}

static void Put16(unsigned char *At, unsigned Value) {
    At[0] = (unsigned char)Value;
    At[1] = (unsigned char)(Value >> 8);
}

static void Put32(unsigned char *At, unsigned Value) {
    Put16(At, Value & 0xffff);
    Put16(At + 2, Value >> 16);
}

// The BMP headers frameloom writes, into a zeroed block; 8-bit sheets carry the
// gray ramp as their palette.
static void PutBmpHeader(const CSheet &Sheet, unsigned char *Out) {
    Out[0] = 'B';
    Out[1] = 'M';
    Put32(Out + 2, (unsigned)(Sheet.HeaderBytes + Sheet.PixelBytes));
    Put32(Out + 10, (unsigned)Sheet.HeaderBytes);
    Put32(Out + 14, 40);
    Put32(Out + 18, (unsigned)Sheet.Width);
    Put32(Out + 22, (unsigned)Sheet.Height);
    Put16(Out + 26, 1);
    Put16(Out + 28, (unsigned)Sheet.Bits);
    Put32(Out + 34, (unsigned)Sheet.PixelBytes);
    if (Sheet.Bits == 8)
        for (int Index = 0; Index < 256; ++Index) memset(Out + 54 + 4 * Index, Index, 3);
}

// A short read has to end the decode, as in frameloom's own reader.
static void ReadFromFile(png_structp Png, png_bytep Data, size_t Length) {
    if (fread(Data, 1, Length, static_cast<FILE *>(png_get_io_ptr(Png))) != Length)
        png_error(Png, "Read error: file ends early");
}

// The transformations frameloom asks libpng for, blue first, for every colour
// type; the benchmark's files only take the 8-bit gray, RGB and RGBA paths.
static void SetTransformations(png_structp Png, png_infop Info, int BitDepth, int ColorType, int Channels) {
    if (BitDepth == 16) png_set_strip_16(Png);
    png_set_packing(Png);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_expand(Png);
    if ((ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) && BitDepth < 8)
        png_set_expand(Png);
    if (png_get_valid(Png, Info, PNG_INFO_tRNS)) png_set_expand(Png);
    png_set_bgr(Png);
    if ((ColorType & PNG_COLOR_MASK_COLOR) && Channels == 1) {
        if (ColorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(Png);
        png_set_rgb_to_gray(Png, 1, 0.299, 0.587);
    }
    if (ColorType == PNG_COLOR_TYPE_GRAY && Channels > 1) {
        png_set_gray_to_rgb(Png);
        ColorType = PNG_COLOR_TYPE_RGB;
    }
    if (ColorType == PNG_COLOR_TYPE_RGB && Channels == 4) png_set_filler(Png, 0, PNG_FILLER_AFTER);
    if (ColorType == PNG_COLOR_TYPE_RGB_ALPHA && Channels == 3) png_set_strip_alpha(Png);
}

static bool DecodeRows(CDecode &Decode, const CDataSet &Set, png_bytep *Rows) {
    if (setjmp(png_jmpbuf(Decode.Png))) return false;
    png_uint_32 Width, Height;
    int BitDepth, ColorType;
    png_read_info(Decode.Png, Decode.Info);
    png_get_IHDR(Decode.Png, Decode.Info, &Width, &Height, &BitDepth, &ColorType, nullptr, nullptr, nullptr);
    if (Width != (png_uint_32)Set.Width || Height != (png_uint_32)Set.Height) return false;
    SetTransformations(Decode.Png, Decode.Info, BitDepth, ColorType, Set.Channels);
    png_set_interlace_handling(Decode.Png);
    png_read_update_info(Decode.Png, Decode.Info);
    if (png_get_rowbytes(Decode.Png, Decode.Info) != (size_t)Width * Set.Channels) return false;
    png_read_image(Decode.Png, Rows);
    png_read_end(Decode.Png, Decode.Info);
    return true;
}

// Decodes one frame of the set's size into the rows given, top row first.
static bool DecodeFrame(const char *Path, const CDataSet &Set, png_bytep *Rows) {
    CDecode Decode;
    Decode.File = fopen(Path, "rb");
    if (!Decode.File) return false;
    png_byte Signature[8];
    bool Ok = fread(Signature, 1, 8, Decode.File) == 8 && png_sig_cmp(Signature, 0, 8) == 0;
    if (Ok) Decode.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (Decode.Png) {
        png_set_sig_bytes(Decode.Png, 8);
        png_set_read_fn(Decode.Png, Decode.File, ReadFromFile);
        Decode.Info = png_create_info_struct(Decode.Png);
    }
    Ok = Decode.Info && DecodeRows(Decode, Set, Rows);
    if (Decode.Png) png_destroy_read_struct(&Decode.Png, Decode.Info ? &Decode.Info : nullptr, nullptr);
    fclose(Decode.File);
    return Ok;
}

static bool WriteWhole(const std::string &Path, const unsigned char *Data, size_t Length) {
    int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (File < 0) return false;
    // One write; the loop only carries on after a partial one.
    while (Length > 0) {
        ssize_t Written = write(File, Data, Length);
        if (Written <= 0) break;
        Data += Written;
        Length -= (size_t)Written;
    }
    return close(File) == 0 && Length == 0;
}

// Row Y (from the top) of frame Frame of source Source lies in the bottom-up
// sheet at this address.
static unsigned char *CellRow(unsigned char *Pixels, const CSheet &Sheet, const CDataSet &Set, int Source,
                              int Frame, int Y) {
    long long SheetRow = Sheet.Height - 1 - ((long long)Source * Set.Height + Y);
    return Pixels + SheetRow * Sheet.Pitch + (long long)Frame * Set.Width * Set.Channels;
}

static bool DecodeSet(const CDataSet &Set, const std::string &Directory, const CSheet &Sheet,
                      unsigned char *Pixels) {
    std::vector<png_bytep> Rows(Set.Height);
    for (int Source = 0; Source < Set.Sources; ++Source)
        for (int Frame = 0; Frame < Set.Frames; ++Frame) {
            for (int Y = 0; Y < Set.Height; ++Y) Rows[Y] = CellRow(Pixels, Sheet, Set, Source, Frame, Y);
            std::string Path = Directory + "/" + FrameFileName(Set, Source, Frame);
            if (!DecodeFrame(Path.c_str(), Set, Rows.data())) {
                fprintf(stderr, "bench: the floor cannot decode %s\n", Path.c_str());
                return false;
            }
        }
    return true;
}

// Takes whole frames off the queue until none is left or one has failed. Each
// thread aims its own row pointers, so the threads share only the two counters,
// and each cell is written by one of them.
static void DecodeQueue(CFrameQueue &Queue) {
    const CDataSet &Set = Queue.Set;
    const int Total = Set.Sources * Set.Frames;
    std::vector<png_bytep> Rows(Set.Height);
    for (int Index = Queue.Next++; Index < Total && Queue.Failed < 0; Index = Queue.Next++) {
        const int Source = Index / Set.Frames, Frame = Index % Set.Frames;
        for (int Y = 0; Y < Set.Height; ++Y) Rows[Y] = CellRow(Queue.Pixels, Queue.Sheet, Set, Source, Frame, Y);
        std::string Path = Queue.Directory + "/" + FrameFileName(Set, Source, Frame);
        int None = -1;
        if (!DecodeFrame(Path.c_str(), Set, Rows.data())) Queue.Failed.compare_exchange_strong(None, Index);
    }
}

// The calling thread decodes beside Threads - 1 others, so that Threads threads
// work and none only waits.
static bool DecodeSetInParallel(const CDataSet &Set, const std::string &Directory, const CSheet &Sheet,
                                unsigned char *Pixels, int Threads) {
    CFrameQueue Queue{Set, Directory, Sheet, Pixels};
    std::vector<std::thread> Workers;
    for (int Index = 1; Index < Threads; ++Index) Workers.emplace_back(DecodeQueue, std::ref(Queue));
    DecodeQueue(Queue);
    for (std::thread &Worker : Workers) Worker.join();
    const int Failed = Queue.Failed;
    if (Failed < 0) return true;
    fprintf(stderr, "bench: the parallel floor cannot decode %s/%s\n", Directory.c_str(),
            FrameFileName(Set, Failed / Set.Frames, Failed % Set.Frames).c_str());
    return false;
}

// Decode fills a fresh sheet that is then written to Path in one piece; timed
// from the allocation of the sheet to the closing of its file.
template <typename FDecode>
static bool TimeSheet(const CDataSet &Set, const std::string &Path, CRun &Run, FDecode Decode) {
    const CSheet Sheet = SheetOf(Set);
    const size_t Total = (size_t)(Sheet.HeaderBytes + Sheet.PixelBytes);
    rusage Before, After;
    getrusage(RUSAGE_SELF, &Before);
    const double Start = Now();
    unsigned char *Block = static_cast<unsigned char *>(calloc(Total, 1));
    if (!Block) {
        fprintf(stderr, "bench: no memory for a sheet of %zu bytes\n", Total);
        return false;
    }
    PutBmpHeader(Sheet, Block);
    bool Ok = Decode(Sheet, Block + Sheet.HeaderBytes);
    if (Ok && !WriteWhole(Path, Block, Total)) {
        fprintf(stderr, "bench: cannot write %s\n", Path.c_str());
        Ok = false;
    }
    free(Block);
    Run.Wall = Now() - Start;
    // The process's usage, so the parallel floor's threads count too.
    getrusage(RUSAGE_SELF, &After);
    Run.Processor = ProcessorSeconds(After) - ProcessorSeconds(Before);
    return Ok;
}

// Both floors are kept out of line, so that a profiler can count one alone
// (valgrind --tool=callgrind --toggle-collect='RunFloor*'); the parallel floor's
// other threads start outside it, in DecodeQueue.
__attribute__((noinline)) bool RunFloor(const CDataSet &Set, const std::string &Directory, CRun &Run) {
    return TimeSheet(Set, Directory + "/floor.bmp", Run, [&](const CSheet &Sheet, unsigned char *Pixels) {
        return DecodeSet(Set, Directory, Sheet, Pixels);
    });
}

__attribute__((noinline)) bool RunParallelFloor(const CDataSet &Set, const std::string &Directory, int Threads,
                                                CRun &Run) {
    return TimeSheet(Set, Directory + "/" + ParallelFloorName, Run,
                     [&](const CSheet &Sheet, unsigned char *Pixels) {
                         return DecodeSetInParallel(Set, Directory, Sheet, Pixels, Threads);
                     });
}
