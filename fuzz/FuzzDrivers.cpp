#include "fuzz/FuzzDrivers.h"

#include "cli/CommandLine.h"
#include "cli/Composition.h"
#include "cli/Options.h"
#include "output/OutputCheck.h"
#include "output/OutputNames.h"
#include "plan/SequenceOpen.h"
#include "plan/Planner.h"
#include "plan/SheetPlan.h"
#include "plan/SourceSpec.h"
#include "image/BitmapImage.h"
#include "image/FastPng.h"
#include "image/PngReader.h"
#include "sources/FrameSequence.h"
#include "sources/FrameList.h"
#include "std/Failure.h"
#include "support/ReadBmp.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sheets of more bytes are not composed. The program would grant them (a BMP
// holds up to 4 GB), but zeroing and writing them takes seconds where a run
// should take microseconds. Requests beyond the BMP's 32-bit sizes still go
// through: those the program must refuse without allocating anything.
const int64_t SheetBudget = 16 << 20;
// Nor are lists that copy more frames than this. A name without digits is a
// sequence whose every frame is that one file, so one.png=0-999999 decodes it a
// million times, as asked; other sequences stop at their first missing frame.
const int64_t CopyBudget = 4096;

// Longer specs only repeat what shorter ones reach, and cost more per run.
const size_t MaxSpecInput = 512;
const size_t MaxCommandLineInput = 16384;

struct CFixture {
    CTempDir Root;
    std::string Frames, Output, Input;
};

// Lives until the process ends, which removes the scratch directory.
std::unique_ptr<CFixture> Fixture;

} // namespace

// Rows of any pattern, in the file's own sample layout.
static bool WritePicture(const std::string &Path, int Width, int Height, int ColorType, int BitDepth = 8,
                         bool Interlaced = false) {
    CTestPng Png;
    Png.Width = Width;
    Png.Height = Height;
    Png.ColorType = ColorType;
    Png.BitDepth = BitDepth;
    Png.Interlaced = Interlaced;
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
        Png.Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        Png.PaletteAlpha = {0, 128};
    }
    Png.Rows.resize((size_t)Png.RowBytes() * Height);
    for (size_t Index = 0; Index < Png.Rows.size(); ++Index)
        Png.Rows[Index] = (unsigned char)(ColorType == PNG_COLOR_TYPE_PALETTE ? Index % 4 : Index * 37 + 11);
    return WriteTestPng(Path, Png);
}

static bool WriteSequence(const std::string &Directory, const char *Base, int Count, int Width, int Height,
                          int ColorType) {
    for (int Frame = 0; Frame < Count; ++Frame) {
        char Name[64];
        snprintf(Name, sizeof Name, "/%s%04d.png", Base, Frame);
        if (!WritePicture(Directory + Name, Width, Height, ColorType)) return false;
    }
    return true;
}

static void PutBigEndian(std::vector<unsigned char> &Bytes, uint32_t Value) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) Bytes.push_back((unsigned char)(Value >> Shift));
}

static void PutChunk(std::vector<unsigned char> &File, const char *Type, const std::vector<unsigned char> &Data) {
    PutBigEndian(File, (uint32_t)Data.size());
    const size_t TypeStart = File.size();
    File.insert(File.end(), Type, Type + 4);
    File.insert(File.end(), Data.begin(), Data.end());
    PutBigEndian(File, (uint32_t)crc32(0, &File[TypeStart], (uInt)(File.size() - TypeStart)));
}

bool WritePngClaimingSize(const std::string &Path, uint32_t Width, uint32_t Height, int ColorType) {
    std::vector<unsigned char> File = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<unsigned char> Header;
    PutBigEndian(Header, Width);
    PutBigEndian(Header, Height);
    Header.insert(Header.end(), {8, (unsigned char)ColorType, 0, 0, 0});
    PutChunk(File, "IHDR", Header);
    // A few hundred bytes that do not repeat, so that they stay about as long compressed.
    std::vector<unsigned char> Raw(300);
    for (size_t Index = 0; Index < Raw.size(); ++Index) Raw[Index] = (unsigned char)((Index * Index * 131) >> 3);
    Raw[0] = 0; // the first row's filter type
    std::vector<unsigned char> Compressed(compressBound((uLong)Raw.size()));
    uLongf CompressedSize = (uLongf)Compressed.size();
    if (compress2(Compressed.data(), &CompressedSize, Raw.data(), (uLong)Raw.size(), 9) != Z_OK) return false;
    Compressed.resize(CompressedSize);
    PutChunk(File, "IDAT", Compressed);
    PutChunk(File, "IEND", {});
    return WriteWholeFile(Path, File);
}

static bool WriteFixtureFrames(const std::string &Directory) {
    const std::string Dir = Directory + "/";
    return WriteSequence(Directory, "walk", 4, 6, 5, PNG_COLOR_TYPE_RGBA) &&
           WriteSequence(Directory, "gray", 3, 4, 3, PNG_COLOR_TYPE_GRAY) &&
           WritePicture(Dir + "rgb00.png", 5, 4, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "rgb01.png", 3, 2, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "rgb02.png", 5, 4, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "mix0000.png", 3, 3, PNG_COLOR_TYPE_RGBA) &&
           WritePicture(Dir + "mix0001.png", 3, 3, PNG_COLOR_TYPE_GRAY) &&
           WritePicture(Dir + "mix0002.png", 4, 2, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "pal0000.png", 3, 2, PNG_COLOR_TYPE_PALETTE) &&
           WritePicture(Dir + "ga0000.png", 2, 2, PNG_COLOR_TYPE_GRAY_ALPHA) &&
           WritePicture(Dir + "deep0000.png", 5, 5, PNG_COLOR_TYPE_RGBA, 16, true) &&
           WritePicture(Dir + "deep0001.png", 5, 5, PNG_COLOR_TYPE_GRAY, 16, true) &&
           WritePicture(Dir + "s0010.png", 2, 2, PNG_COLOR_TYPE_GRAY) &&
           WritePicture(Dir + "s0020.png", 2, 2, PNG_COLOR_TYPE_GRAY) &&
           WritePicture(Dir + "s0030.png", 2, 2, PNG_COLOR_TYPE_GRAY) &&
           WritePicture(Dir + "one.png", 3, 3, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "cut0000.png", 4, 4, PNG_COLOR_TYPE_RGB) &&
           WritePicture(Dir + "cut0001.png", 4, 4, PNG_COLOR_TYPE_RGB) &&
           truncate((Dir + "cut0001.png").c_str(), 50) == 0 &&
           WritePicture(Dir + "hole0000.png", 2, 3, PNG_COLOR_TYPE_RGBA) &&
           mkdir((Dir + "hole0001.png").c_str(), 0755) == 0 &&
           WritePicture(Dir + "hole0002.png", 2, 3, PNG_COLOR_TYPE_RGBA) &&
           WritePngClaimingSize(Dir + "huge0000.png", 100000, 100000, PNG_COLOR_TYPE_RGBA);
}

bool SetUpFuzzFixture() {
    if (Fixture) return true;
    // The fixture's frames are too small for the run to choose threads of its
    // own; the threaded draw is what most needs the fuzzers' inputs.
    setenv("FRAMELOOM_THREADS", "4", 0);
    std::unique_ptr<CFixture> Made(new CFixture);
    if (Made->Root.Path().empty()) return false;
    Made->Frames = Made->Root / "frames";
    Made->Output = Made->Root / "out";
    Made->Input = Made->Root / "input.png";
    if (mkdir(Made->Frames.c_str(), 0755) != 0 || mkdir(Made->Output.c_str(), 0755) != 0) return false;
    if (!WriteFixtureFrames(Made->Frames)) return false;
    Fixture = std::move(Made);
    return true;
}

namespace {

// Holds the frames folder as the working directory while a driver runs, where
// the names in the specs find the fixture, and goes back where it was after.
class CInFrames {
public:
    CInFrames() : Previous(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        Entered = Previous >= 0 && chdir(Fixture->Frames.c_str()) == 0;
    }
    ~CInFrames() {
        if (Entered && fchdir(Previous) != 0) abort();
        if (Previous >= 0) close(Previous);
    }
    CInFrames(const CInFrames &) = delete;
    CInFrames &operator=(const CInFrames &) = delete;
    bool Entered = false;

private:
    int Previous;
};

} // namespace

// Reads every byte of a decoded frame, so that a buffer shorter than its size
// promises shows up under the address sanitizer.
static void TouchEveryByte(const unsigned char *Pixels, size_t Size) {
    unsigned Sum = 0;
    for (size_t Index = 0; Index < Size; ++Index) Sum += Pixels[Index];
    volatile unsigned Sink = Sum;
    (void)Sink;
}

// A decode either fails with its outputs untouched, or delivers the size the
// header told and a buffer of that many pixels.
static bool DecodeKeepsItsWord(const char *Path, int Channels, bool Probed, int32_t ProbedWidth,
                               uint32_t ProbedHeight) {
    unsigned char *const Untouched = reinterpret_cast<unsigned char *>(&Channels);
    unsigned char *Pixels = Untouched;
    uint32_t Width = 7, Height = 7;
    if (!LoadPngImage(Path, &Pixels, &Width, &Height, Channels, Channels != 3))
        return Pixels == Untouched && Width == 7 && Height == 7;
    if (Pixels == Untouched) return false;
    const bool Agrees = Probed && Pixels && Width == (uint32_t)ProbedWidth && Height == ProbedHeight;
    if (Pixels) TouchEveryByte(Pixels, (size_t)Width * Height * Channels);
    delete[] Pixels;
    return Agrees;
}

static bool CheckPngFile(const char *Path) {
    int32_t Width = -1, Channels = -1;
    uint32_t Height = 0;
    const bool Probed = ProbePngHeader(Path, &Width, &Height, &Channels);
    if (Probed ? Width <= 0 || Height == 0 || Channels < 0 || Channels > 4
               : Width != -1 || Height != 0 || Channels != -1)
        return false;
    if (ProbePngHeader(Path, nullptr, nullptr, nullptr) != Probed) return false;
    unsigned char *Pixels = nullptr;
    uint32_t Ignored;
    if (LoadPngImage(Path, &Pixels, &Ignored, &Ignored, 2, true) || Pixels) return false; // no such channel count
    for (int Count : {1, 3, 4})
        if (!DecodeKeepsItsWord(Path, Count, Probed, Width, Height)) return false;
    return true;
}

bool FuzzPngBytes(const uint8_t *Data, size_t Size) {
    // An empty input may come without a buffer, which fwrite must not be handed.
    if (!SetUpFuzzFixture() || !WriteWholeFile(Fixture->Input, Size ? (const void *)Data : "", Size)) return false;
    return CheckPngFile(Fixture->Input.c_str());
}

// The frames a list asks to be read, spec by spec up to its end or a sequence
// that does not open, without laying anything out: a numbered sequence stops
// at its first missing frame, a single file repeats, a list has its length.
static int64_t FramesAsked(const char *List, const CPlanOptions &Options) {
    int64_t Frames = 0;
    CSheetPlan Plan;
    for (const char *Start = List; *Start && *Start != ';';) {
        const char *End = strchr(Start, ';');
        const std::string Spec(Start, End ? size_t(End - Start) : strlen(Start));
        if (Spec.size() > MaxSpecLength) break;
        char FileName[MaxSpecLength + 1];
        bool Flip = false, Reverse = false;
        const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
        const CPlannedSequence &Sequence = Plan.Sequences[OpenSequence(FileName, Options, Plan)];
        if (!Sequence.Opened) break;
        CFrameSource Source = OpenedSource(Sequence.Sequence);
        // A line with options reads name= apart; the frame parameters are the rest.
        std::string Frame;
        for (const char *At = Parameters; At && *At;) {
            const char *Amp = strchr(At, '&');
            const std::string Parameter(At, Amp ? size_t(Amp - At) : strlen(At));
            if (Parameter.empty()) break;
            if (!Options.Lists || Parameter.compare(0, 5, "name=") != 0) Frame += (Frame.empty() ? "" : "&") + Parameter;
            At = Amp ? Amp + 1 : nullptr;
        }
        ApplySourceParameters(Frame.c_str(), Source);
        const int64_t Asked = std::max<int64_t>(0, int64_t(Source.LastFrame) - Source.FirstFrame + 1);
        const int64_t Found = Sequence.Sequence.FoundFrames;
        Frames += Sequence.Sequence.Files.empty() && Source.DigitCount == 0 ? Asked : std::min(Asked, Found + 1);
        if (!End) break;
        Start = End + 1;
    }
    return Frames;
}

// Whether composing List stays within the budgets: no more frame copies than
// CopyBudget, counted before anything reads them, and no sheet beyond
// SheetBudget bytes, which the run's own plan tells, so that the budget cannot
// drift from what the composition does.
static bool WithinBudget(const char *List, const CPlanOptions &Options = CPlanOptions()) {
    if (FramesAsked(List, Options) > CopyBudget) return false;
    CSheetPlan Plan;
    PlanSheet(List, Options, Plan);
    if (Plan.Sources.empty()) return true;
    int64_t Bytes = 0;
    for (const CPageSize &Page : Plan.Pages) Bytes += BitmapPitch(Page.Width, Plan.BitsPerPixel) * Page.Height;
    return Bytes <= SheetBudget && Plan.Cells.size() <= size_t(CopyBudget);
}

// A written sheet must be a whole, self-consistent BMP file.
static bool IsWholeSheet(const std::string &Path) {
    CReadBmp Sheet;
    if (!Sheet.Load(Path)) return false;
    const int Bits = Sheet.BitsPerPixel;
    if (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) return false;
    const uint32_t ImageSize = Sheet.Field32(34);
    return Sheet.PixelOffset == (Bits == 8 ? 1078u : 54u) && Sheet.Field32(2) == Sheet.Bytes.size() &&
           ImageSize == (uint64_t)BitmapPitch(Sheet.Width, Bits) * Sheet.Height &&
           Sheet.Bytes.size() == Sheet.PixelOffset + (uint64_t)ImageSize;
}

// After a run the output folder holds the sheet when one was reported written,
// whole, as a PNG file where one was asked for, and the atlas where one was, and
// nothing else: no temporary file, no partial sheet. Empties it for the next run.
static bool OutputAsReported(bool Written, const std::string &Path, bool Png = false,
                             const std::string &Atlas = "", const std::string &Depfile = "") {
    std::vector<std::string> Entries;
    if (DIR *Folder = opendir(Fixture->Output.c_str())) {
        while (const dirent *Entry = readdir(Folder))
            if (strcmp(Entry->d_name, ".") != 0 && strcmp(Entry->d_name, "..") != 0)
                Entries.push_back(Fixture->Output + "/" + Entry->d_name);
        closedir(Folder);
    }
    std::sort(Entries.begin(), Entries.end());
    std::vector<std::string> Expected;
    if (Written) Expected.push_back(Path);
    if (Written && !Atlas.empty()) Expected.push_back(Atlas);
    if (Written && !Depfile.empty()) Expected.push_back(Depfile);
    std::sort(Expected.begin(), Expected.end());
    CPngPixels Sheet;
    bool Kept = Entries == Expected && (!Written || (Png ? ReadPngPixels(Path, 4, Sheet) : IsWholeSheet(Path)));
    for (const std::string &Entry : Entries)
        if (remove(Entry.c_str()) != 0) Kept = false;
    return Kept;
}

bool FuzzSourceSpec(const uint8_t *Data, size_t Size) {
    if (Size > MaxSpecInput || (Size && memchr(Data, 0, Size))) return true;
    if (!SetUpFuzzFixture()) return false;
    CInFrames InFrames;
    if (!InFrames.Entered) return false;
    const std::string Spec(reinterpret_cast<const char *>(Data), Size);
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse);
    if (Parameters && (Parameters < Spec.c_str() || Parameters > Spec.c_str() + Size)) return false;
    if (strlen(FileName) > Size) return false;
    // The parameters alone, over a source as an open of walk.png leaves it.
    CFrameSource Source{};
    Source.FrameCount = Source.FrameWidth = Source.FacetWidth = 6;
    Source.LastFrame = 5;
    Source.FrameHeight = Source.FacetHeight = 5;
    Source.BitsPerPixel = 32;
    Source.FramePitch = 24;
    if (Parameters) ApplySourceParameters(Parameters, Source);

    if (!WithinBudget(Spec.c_str())) return true;
    const std::string Sheet = Fixture->Output + "/sheet.bmp";
    return OutputAsReported(ComposeSheet(Spec.c_str(), Sheet.c_str()), Sheet);
}

// The output name inside the output folder: "." and empty steps dropped, ".."
// made harmless, so no run can write elsewhere; subfolders stay, and are missing.
static std::string ForcedOutputName(const std::string &Name) {
    std::string Forced = Fixture->Output;
    size_t Start = 0;
    while (Start <= Name.size()) {
        size_t End = Name.find('/', Start);
        if (End == std::string::npos) End = Name.size();
        const std::string Step = Name.substr(Start, End - Start);
        if (!Step.empty() && Step != ".") Forced += "/" + (Step == ".." ? std::string("__") : Step);
        Start = End + 1;
    }
    return Forced == Fixture->Output ? Forced + "/" : Forced;
}

// Reads a fuzzed command line with the program's own reader; false where it
// refuses it, as the program will (saying why on standard error). Every file
// the line names for writing (the sheet, the atlas, the depfile) is moved inside
// the output folder first, so that no run can write elsewhere.
static bool ReadFuzzedOptions(std::vector<std::string> &Arguments, COptions &Options) {
    const auto Read = [&Arguments, &Options] {
        std::vector<char *> Vector;
        for (std::string &Argument : Arguments) Vector.push_back(&Argument[0]);
        return ReadOptions(int(Vector.size()), Vector.data(), Options);
    };
    if (!Read()) return false;
    for (const CValuePlace &Place : {Options.OutputPlace, Options.AtlasPlace, Options.DepfilePlace}) {
        if (Place.Index < 0) continue;
        std::string &Argument = Arguments[size_t(Place.Index)];
        const std::string Value = Argument.substr(size_t(Place.Offset));
        if (!Value.empty()) Argument = Argument.substr(0, size_t(Place.Offset)) + ForcedOutputName(Value);
    }
    return Read();
}

bool FuzzCommandLine(const uint8_t *Data, size_t Size) {
    if (Size > MaxCommandLineInput) return true;
    if (!SetUpFuzzFixture()) return false;
    CInFrames InFrames;
    if (!InFrames.Entered) return false;
    std::vector<std::string> Arguments{"frameloom"};
    if (Size > 0) {
        Arguments.emplace_back();
        for (size_t Index = 0; Index < Size; ++Index) {
            const char Char = (char)Data[Index];
            if (Char == '\n' || Char == '\0')
                Arguments.emplace_back();
            else
                Arguments.back() += Char;
        }
    }
    const int Count = (int)Arguments.size();
    // A line whose options are refused must end with status 2 and write nothing;
    // one that asks for help or the version composes nothing.
    COptions Options;
    // Outputs that could be one file are refused as a bad option is.
    const bool Usable = ReadFuzzedOptions(Arguments, Options) &&
                        (!Options.WithOptions || Options.Help || Options.Version ||
                         CheckOutputsApart(OutputPatterns(Options.Output, Options.Compose.Output)));
    std::string List;
    for (const int Index : Options.Sources) {
        if (!List.empty()) List += ';';
        List += Arguments[size_t(Index)];
    }
    const std::string &Output = Options.Output;
    // A watch runs until a signal ends it.
    if (Usable && Options.Watch && !Options.Help && !Options.Version) return true;
    const bool Composes = Usable && !Options.Help && !Options.Version && !List.empty() && !Output.empty();
    if (Composes && !WithinBudget(List.c_str(), Options.Compose.Plan)) return true;

    std::vector<std::vector<char>> Texts;
    for (const std::string &Argument : Arguments) Texts.emplace_back(Argument.begin(), Argument.end());
    std::vector<char *> Vector;
    for (std::vector<char> &Text : Texts) {
        Text.push_back('\0');
        Vector.push_back(Text.data());
    }
    Vector.push_back(nullptr);
    const int Status = RunFrameLoom(Count, Vector.data());
    if (Status < 0 || Status > 2 || (Status == 2) == Usable) return false;
    // Success with a list and an output name to compose means a written sheet,
    // and the atlas beside it where one was asked for.
    const bool Written = Status == 0 && Composes;
    return OutputAsReported(Written, Output, Options.Compose.Output.Png, Written ? Options.Compose.Output.Atlas : "",
                            Written ? Options.Compose.Output.Depfile : "");
}

namespace {

// Frames of more bytes get no target of their size: the fast path would take
// them, but the fenced buffers and libpng's decode cost far more than an input
// should. Nor do frames larger than 1032 times the input, the most that deflate
// can expand to, which the fast path must decline whatever the target.
const uint64_t FastFrameBudget = 64 << 20;
const uint64_t MaxInflateRatio = 1032;
const unsigned char Fence = 0xE3;
// What libpng is told to put where RGB becomes 4 channels (PngReader.cpp).
const unsigned char ReaderFiller = 0;

// Standard error goes to a scratch file while libpng decodes, so that a warning
// it prints shows up.
class CCapturedErrors {
public:
    explicit CCapturedErrors(const std::string &Path) {
        fflush(stderr);
        Saved = dup(2);
        File = open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Active = Saved >= 0 && File >= 0 && dup2(File, 2) >= 0;
    }
    ~CCapturedErrors() { Finish(); }
    CCapturedErrors(const CCapturedErrors &) = delete;
    CCapturedErrors &operator=(const CCapturedErrors &) = delete;

    // Puts standard error back; the bytes written to it meanwhile, -1 where they
    // could not be caught.
    long Finish() {
        fflush(stderr);
        if (Saved >= 0) {
            dup2(Saved, 2);
            close(Saved);
            Saved = -1;
        }
        struct stat Info;
        const long Written = Active && fstat(File, &Info) == 0 ? long(Info.st_size) : -1;
        if (File >= 0) close(File);
        File = -1;
        Active = false;
        return Written;
    }

private:
    int Saved = -1, File = -1;
    bool Active = false;
};

// A target fenced on every side inside a larger bottom-up picture with padded rows.
struct CFencedTarget {
    std::vector<unsigned char> Buffer;
    CPixelView Target;
    CFencedTarget(int Width, int Height, int Channels) {
        const int Pitch = (Width + 2) * Channels + 3;
        Buffer.assign(size_t(Pitch) * size_t(Height + 2), Fence);
        Target = BottomUpView(Buffer.data(), Width + 2, Height + 2, Pitch, Channels).Part({1, 1, Width, Height});
    }
    bool Untouched() const {
        return std::all_of(Buffer.begin(), Buffer.end(), [](unsigned char Byte) { return Byte == Fence; });
    }
    // Whether the fence stands; the target's pixels are overwritten with it to tell.
    bool FenceStands() {
        for (int Y = 0; Y < Target.Height; ++Y)
            memset(Target.Row(Y), Fence, size_t(Target.Width) * size_t(Target.BytesPerPixel));
        return Untouched();
    }
};

} // namespace

// Whether libpng's reason for refusing a file is a deflate code that zlib rejects
// and libdeflate reads, which no encoder writes: incomplete or over-subscribed
// codes, more codes than the format has, length symbols 286 and 287, distance
// symbols 30 and 31. Those files the fast path may read.
static bool RefusedOnlyForItsCodes(const char *Reason) {
    static const char *const Codes[] = {"invalid code lengths set",      "invalid literal/lengths set",
                                        "invalid distances set",         "too many length or distance symbols",
                                        "invalid literal/length code",   "invalid distance code"};
    const char *Chunk = strstr(Reason, "IDAT: ");
    for (const char *Code : Codes)
        if (Chunk && strcmp(Chunk + 6, Code) == 0) return true;
    return false;
}

// libpng's decode of the file agrees with the fast one in Fenced, to the byte, or
// refuses the file only for deflate codes that no encoder writes.
static bool LibpngAgrees(const std::string &Path, const CFencedTarget &Fenced, int Channels, bool BlueFirst) {
    unsigned char *Pixels = nullptr;
    uint32_t Width = 0, Height = 0;
    CCapturedErrors Errors(Fixture->Root / "fast-errors.txt");
    const bool Decoded = LoadPngImage(Path.c_str(), &Pixels, &Width, &Height, Channels, BlueFirst);
    const bool Quiet = Errors.Finish() == 0;
    if (!Decoded) return Quiet && RefusedOnlyForItsCodes(FailureReason());
    const CPixelView &Target = Fenced.Target;
    bool Same = Quiet && Width == uint32_t(Target.Width) && Height == uint32_t(Target.Height);
    const size_t Pitch = size_t(Width) * size_t(Channels);
    for (int Y = 0; Same && Y < Target.Height; ++Y)
        Same = memcmp(Target.Row(Y), Pixels + size_t(Target.Height - 1 - Y) * Pitch, Pitch) == 0;
    delete[] Pixels;
    return Same;
}

static uint32_t BigEndianAt(const unsigned char *At) {
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | uint32_t(At[3]);
}

static void PutBigEndianAt(unsigned char *At, uint32_t Value) {
    for (int Byte = 0; Byte < 4; ++Byte) At[Byte] = static_cast<unsigned char>(Value >> (24 - 8 * Byte));
}

namespace {

struct CRepairScratch {
    CRepairScratch() : Inflater(libdeflate_alloc_decompressor()), Inflated(1 << 20) {}
    ~CRepairScratch() { libdeflate_free_decompressor(Inflater); }
    CRepairScratch(const CRepairScratch &) = delete;
    CRepairScratch &operator=(const CRepairScratch &) = delete;
    libdeflate_decompressor *Inflater;
    std::vector<unsigned char> Inflated;
};

} // namespace

// Puts right the zlib checksum of a stream held in one chunk, where the stream
// inflates and leaves room for it.
static void RepairStreamChecksum(unsigned char *Stream, size_t Length) {
    static CRepairScratch Scratch;
    size_t Used = 0, Produced = 0;
    if (Scratch.Inflater && Length >= 6 &&
        libdeflate_deflate_decompress_ex(Scratch.Inflater, Stream + 2, Length - 2, Scratch.Inflated.data(),
                                         Scratch.Inflated.size(), &Used, &Produced) == LIBDEFLATE_SUCCESS &&
        Used + 6 <= Length)
        PutBigEndianAt(Stream + 2 + Used, libdeflate_adler32(1, Scratch.Inflated.data(), Produced));
}

// The input with every whole chunk's checksum put right, and the zlib checksum
// of the image data where one chunk holds it.
static std::vector<unsigned char> WithChecksumsRepaired(const uint8_t *Data, size_t Size) {
    std::vector<unsigned char> File(Data, Data + Size);
    std::vector<size_t> ImageChunks;
    for (size_t At = 8; At + 12 <= Size;) {
        const uint32_t Length = BigEndianAt(&File[At]);
        if (Length > Size - At - 12) break;
        if (!memcmp(&File[At + 4], "IDAT", 4)) ImageChunks.push_back(At);
        At += 12 + size_t(Length);
    }
    if (ImageChunks.size() == 1) RepairStreamChecksum(&File[ImageChunks[0] + 8], BigEndianAt(&File[ImageChunks[0]]));
    for (size_t At = 8; At + 12 <= Size;) {
        const uint32_t Length = BigEndianAt(&File[At]);
        if (Length > Size - At - 12) break;
        PutBigEndianAt(&File[At + 8 + Length], uint32_t(crc32(0, &File[At + 4], Length + 4)));
        At += 12 + size_t(Length);
    }
    return File;
}

static bool FastDecodeKeepsItsWord(const uint8_t *Data, size_t Size) {
    CPngHeaderChunk Header;
    const bool Sized = ReadPngHeader(Data, Size, &Header) && Header.Width > 0 && Header.Height > 0 &&
                       uint64_t(Header.Width) * Header.Height * 4 <= std::min(FastFrameBudget, Size * MaxInflateRatio);
    const std::string Path = Fixture->Root / "fast.png";
    bool Written = false;
    CFastPngScratch Scratch;
    for (int Channels : {1, 3, 4})
        for (bool BlueFirst : {true, false}) {
            if (!Sized) {
                // A target of 1 x 1 pixels, which must be refused as the wrong size.
                CFencedTarget Small(1, 1, Channels);
                if (DecodeRegularPng(Data, Size, Channels, BlueFirst, ReaderFiller, Small.Target, Scratch)) return false;
                if (!Small.Untouched()) return false;
                continue;
            }
            CFencedTarget Fenced(int(Header.Width), int(Header.Height), Channels);
            if (!DecodeRegularPng(Data, Size, Channels, BlueFirst, ReaderFiller, Fenced.Target, Scratch)) {
                if (!Fenced.Untouched()) return false;
                continue;
            }
            if (!Written && !WriteWholeFile(Path, Data, Size)) return false;
            Written = true;
            if (!LibpngAgrees(Path, Fenced, Channels, BlueFirst) || !Fenced.FenceStands()) return false;
        }
    return true;
}

bool FuzzFastPngBytes(const uint8_t *Data, size_t Size) {
    if (!SetUpFuzzFixture()) return false;
    if (!FastDecodeKeepsItsWord(Data, Size)) return false;
    // A mutation seldom keeps a checksum right, and the fast path declines at the
    // first wrong one; put right, the same input reaches the checks after them.
    const std::vector<unsigned char> Repaired = WithChecksumsRepaired(Data, Size);
    return (Size && !memcmp(Repaired.data(), Data, Size)) || FastDecodeKeepsItsWord(Repaired.data(), Repaired.size());
}

namespace {

// A name as the names driver lets it be: no "/" (files in one folder), never
// "." or "..", at most 200 bytes.
bool UsableFileName(const std::string &Name) {
    return !Name.empty() && Name.size() <= 200 && Name.find('/') == std::string::npos && Name != "." && Name != "..";
}

// An output's name kept inside the run's folder: no leading "/", no "." steps,
// ".." steps made harmless.
std::string InsideRun(const std::string &Name) {
    std::string Kept;
    size_t Start = 0;
    while (Start <= Name.size()) {
        size_t End = Name.find('/', Start);
        if (End == std::string::npos) End = Name.size();
        const std::string Step = Name.substr(Start, End - Start);
        if (!Step.empty() && Step != ".") Kept += (Kept.empty() ? "" : "/") + (Step == ".." ? std::string("__") : Step);
        Start = End + 1;
    }
    return Kept.empty() ? "_" : Kept;
}

// Every file below Folder with its bytes, by its path from there.
void ReadTree(const std::string &Folder, const std::string &Prefix, std::map<std::string, std::string> &Tree) {
    DIR *Listing = opendir(Folder.c_str());
    if (!Listing) return;
    while (const dirent *Entry = readdir(Listing)) {
        const std::string Name = Entry->d_name;
        if (Name == "." || Name == "..") continue;
        const std::string Path = Folder + "/" + Name;
        struct stat Status;
        if (lstat(Path.c_str(), &Status) != 0) continue;
        if (S_ISDIR(Status.st_mode)) {
            Tree[Prefix + Name + "/"] = "folder";
            ReadTree(Path, Prefix + Name + "/", Tree);
        } else {
            const std::vector<unsigned char> Bytes = ReadWholeFile(Path);
            Tree[Prefix + Name] = std::string(Bytes.begin(), Bytes.end());
        }
    }
    closedir(Listing);
}

void RemoveTree(const std::string &Folder) {
    if (DIR *Listing = opendir(Folder.c_str())) {
        while (const dirent *Entry = readdir(Listing)) {
            const std::string Name = Entry->d_name;
            if (Name == "." || Name == "..") continue;
            const std::string Path = Folder + "/" + Name;
            struct stat Status;
            if (lstat(Path.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode)) RemoveTree(Path);
            else unlink(Path.c_str());
        }
        closedir(Listing);
    }
    rmdir(Folder.c_str());
}

// The names of one side of a Make rule as make reads them back: blanks
// separate names, "$$" is "$", and a run of backslashes before a character the
// writer escapes (Special) stands for half of them, the character kept where
// the run is odd; any other backslash is itself.
std::vector<std::string> ReadMakeNames(const std::string &Text, const char *Special) {
    std::vector<std::string> Names;
    std::string Name;
    size_t Backslashes = 0;
    for (size_t At = 0; At < Text.size(); ++At) {
        const char Char = Text[At];
        if (Char == '\\') {
            ++Backslashes;
            continue;
        }
        const bool Escapable = strchr(Special, Char) != nullptr;
        Name.append(Escapable ? Backslashes / 2 : Backslashes, '\\');
        const bool Escaped = Escapable && Backslashes % 2 == 1;
        Backslashes = 0;
        if (Char == ' ' && !Escaped) {
            if (!Name.empty()) Names.push_back(Name);
            Name.clear();
        } else if (Char == '$' && At + 1 < Text.size() && Text[At + 1] == '$') {
            Name += '$';
            ++At;
        } else {
            Name += Char;
        }
    }
    Name.append(Backslashes, '\\');
    if (!Name.empty()) Names.push_back(Name);
    return Names;
}

// The first unescaped ":" of a rule line, which ends its targets.
size_t RuleColon(const std::string &Line) {
    size_t Backslashes = 0;
    for (size_t At = 0; At < Line.size(); ++At) {
        if (Line[At] == ':' && Backslashes % 2 == 0) return At;
        Backslashes = Line[At] == '\\' ? Backslashes + 1 : 0;
    }
    return std::string::npos;
}

// What no escaping makes safe in a Make rule.
bool Unsafe(const std::string &Name) {
    for (const char Char : Name)
        if ((unsigned char)Char < 0x20 || Char == 0x7F || Char == ';' || Char == '=') return true;
    return !Name.empty() && Name.back() == '\\';
}

// A name as the depfile gives it: one starting with "~" from the working folder.
std::string AsInRule(const std::string &Name) {
    if (Name.empty() || Name[0] != '~') return Name;
    char Folder[PATH_MAX];
    return getcwd(Folder, sizeof Folder) ? std::string(Folder) + "/" + Name : Name;
}

} // namespace

bool FuzzOutputNames(const uint8_t *Data, size_t Size) {
    if (Size > 4096 || !SetUpFuzzFixture()) return Size > 4096;
    std::vector<std::string> Parts(1);
    for (size_t Index = 0; Index < Size; ++Index) {
        if (Data[Index] == 0) Parts.emplace_back();
        else Parts.back() += char(Data[Index]);
    }
    const unsigned Switches = Parts[0].empty() ? 3 : (unsigned char)Parts[0][0];
    const auto Part = [&](size_t Index, const char *Otherwise) {
        return Index < Parts.size() && !Parts[Index].empty() ? Parts[Index] : std::string(Otherwise);
    };
    const std::string Sheet = InsideRun(Part(1, "s.png")), Atlas = InsideRun(Part(2, "s.json")),
                      Depfile = InsideRun(Part(3, "s.d"));
    std::vector<std::string> Frames;
    for (size_t Index = 4; Index < Parts.size() && Frames.size() < 8; ++Index)
        if (UsableFileName(Parts[Index])) Frames.push_back(Parts[Index]);
    if (Frames.empty()) Frames.push_back("a.png");

    // A fresh folder for the run, the frames in its f/.
    const std::string Root = Fixture->Root / "names";
    RemoveTree(Root);
    static std::vector<unsigned char> Frame;
    if (Frame.empty()) {
        const std::string Made = Fixture->Root / "frame.png";
        if (!WriteRgbaPng(Made, 2, 2, PatternRgba(2, 2, 3))) return false;
        Frame = ReadWholeFile(Made);
    }
    if (mkdir(Root.c_str(), 0755) != 0 || mkdir((Root + "/f").c_str(), 0755) != 0) return false;
    for (const std::string &Name : Frames)
        if (!WriteWholeFile(Root + "/f/" + Name, Frame)) return false;
    std::map<std::string, std::string> Before, After;
    ReadTree(Root, "", Before);

    std::vector<std::string> Arguments = {"frameloom", "-q"};
    if (Switches & 1) Arguments.insert(Arguments.end(), {"--atlas", Atlas});
    if (Switches & 2) Arguments.insert(Arguments.end(), {"--depfile", Depfile});
    if (Switches & 4) Arguments.push_back("--force");
    if (Switches & 8) Arguments.push_back("--pack");
    if (Switches & 16) Arguments.push_back("--png");
    Arguments.insert(Arguments.end(), {"-o", Sheet, "f/"});
    std::vector<char *> Vector;
    for (std::string &Argument : Arguments) Vector.push_back(&Argument[0]);
    Vector.push_back(nullptr);

    const int Previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Previous < 0 || chdir(Root.c_str()) != 0) return false;
    int Status;
    long Said;
    {
        CCapturedErrors Errors(Fixture->Root / "names-errors.txt");
        Status = RunFrameLoom(int(Arguments.size()), Vector.data());
        Said = Errors.Finish();
    }
    bool Kept = true;
    // Says which word the program broke, where it broke one, for whoever reproduces it.
    const auto Broke = [&Kept](const std::string &Why) {
        fprintf(stderr, "FuzzOutputNames: %s\n", Why.c_str());
        Kept = false;
    };
    if (Status < 0 || Status > 2 || Said < 0) Broke("exit status " + std::to_string(Status));
    // Standard error: lines of frameloom's, no control character in them.
    const std::vector<unsigned char> Errors = ReadWholeFile(Fixture->Root / "names-errors.txt");
    for (size_t At = 0; At < Errors.size(); ++At)
        if ((Errors[At] < 0x20 && Errors[At] != '\n') || Errors[At] == 0x7F) {
            Broke("a control character on standard error: " + std::string(Errors.begin(), Errors.end()));
            break;
        }
    ReadTree(Root, "", After);
    // The frames the folder source reads never change; a failed run changes nothing.
    for (const auto &Entry : Before)
        if (Entry.first.compare(0, 2, "f/") == 0 && After[Entry.first] != Entry.second) {
            const std::string Name = Entry.first.substr(2);
            const bool Read = Name[0] != '.' && Name.size() > 4 && !strcasecmp(Name.c_str() + Name.size() - 4, ".png");
            if (Read || Status != 0) Broke("the frame " + Entry.first + " changed");
        }
    if (Status != 0 && After != Before) Broke("a failed run changed the files");
    if (Status == 0 && (Switches & 2)) {
        const std::string Text = After.count(Depfile) ? After[Depfile] : std::string();
        const size_t LineEnd = Text.find('\n');
        const std::string Rule = Text.substr(0, LineEnd);
        const size_t Colon = RuleColon(Rule);
        if (LineEnd == std::string::npos || Colon == std::string::npos) {
            Broke("no rule in the depfile: " + Text);
        } else {
            // Pages: as many sheets as the run wrote, each with its atlas
            // where the atlas is numbered too (the phaser layout is not asked for).
            size_t Pages = 1;
            if (Sheet.find("{n}") != std::string::npos)
                for (Pages = 0; After.count(PageName(Sheet, Pages));) ++Pages;
            std::vector<std::string> Targets;
            for (size_t Page = 0; Page < Pages; ++Page) Targets.push_back(AsInRule(PageName(Sheet, Page)));
            if (Switches & 1)
                for (size_t Page = 0; Page < Pages; ++Page) Targets.push_back(AsInRule(PageName(Atlas, Page)));
            std::vector<std::string> Inputs = {"f/"};
            std::vector<std::string> Read;
            for (const std::string &Name : Frames)
                if (Name[0] != '.' && Name.size() > 4 && !strcasecmp(Name.c_str() + Name.size() - 4, ".png"))
                    Read.push_back(Name);
            std::sort(Read.begin(), Read.end());
            Read.erase(std::unique(Read.begin(), Read.end()), Read.end());
            for (const std::string &Name : Read) Inputs.push_back("f/" + Name);
            // A folder of several sequences lists each one's frame 0 before the
            // rest of its frames, so the frames are compared in any order, each
            // once, after the folder.
            std::vector<std::string> Given = ReadMakeNames(Rule.substr(Colon + 1), " #:*?[|");
            const bool FolderFirst = !Given.empty() && Given[0] == "f/";
            if (FolderFirst) std::sort(Given.begin() + 1, Given.end());
            if (ReadMakeNames(Rule.substr(0, Colon), " #:*?[%") != Targets) Broke("other targets: " + Rule);
            if (!FolderFirst || Given != Inputs) Broke("other prerequisites: " + Rule);
            for (const std::string &Name : Targets)
                if (Unsafe(Name)) Broke("an unsafe target: " + Name);
            for (const std::string &Name : Inputs)
                if (Unsafe(Name)) Broke("an unsafe prerequisite: " + Name);
        }
    }
    if (fchdir(Previous) != 0) abort();
    close(Previous);
    RemoveTree(Root);
    return Kept;
}
