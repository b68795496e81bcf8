// Measures the texture steps against their peers: the resampling of frames for
// scale variants (image/Resample) against ImageMagick's -resize and Pillow's
// LANCZOS and BOX, and WebP sheets (image/WebpWriter) against the PNG sheet and
// cwebp, in bytes and time. Usage: frameloom_texbench [--runs N] [--frameloom
// PATH] [--scratch DIR] [alpha] [resample] [webp] (all by default): alpha times the alpha
// edges over the cells of the sprite strips. scripts/bench-texture
// installs the peers (imagemagick, python3-pil, webp) and runs it.

#include "bench/BenchData.h"
#include "image/AlphaEdges.h"
#include "image/PngReader.h"
#include "image/PngWriter.h"
#include "image/Resample.h"
#include "image/WebpWriter.h"
#include "std/Threads.h"

#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes the input frames, runs the chosen measurements and prints Markdown tables on standard
// output, with progress and errors on standard error. Data moves through files in the scratch
// directory: the program under test and the peers run as child processes through Run, and
// LoadImage brings what they wrote back as top-down pixels to compare with what the linked
// encoders and filters give in process. The data sets must exist before a measurement starts, so
// main makes them first. In process, the clock runs around the work alone and a median over the
// rounds is reported. A step that fails returns false up to main, which ends the run with status
// 1.
struct COptions {
    // Run changes directory before it starts a program, so this must be an absolute path or a bare
    // name that PATH resolves; a relative path with a slash would be looked up from the data set's
    // directory.
    std::string FrameLoom = FRAMELOOM_EXECUTABLE;
    // Absolute for the same reason: paths below it are handed to children that run in other
    // directories.
    std::string Scratch = BENCH_SCRATCH;
    int Runs = 5;
    // All three false means that no step was named, which main turns into all three true.
    bool Resample = false, Webp = false, Alpha = false;
};

// A picture in memory, top row first, no padding.
struct CImage {
    // Bytes is the size of one pixel, so a row takes Width * Bytes and Pixels must hold Height
    // such rows before View is called.
    int Width = 0, Height = 0, Bytes = 0;
    std::vector<unsigned char> Pixels;
    // The view points into Pixels and owns nothing; resizing Pixels afterwards leaves it dangling.
    CPixelView View() { return TopDownView(Pixels.data(), Width, Height, Width * Bytes, Bytes); }
};

// Read by each of the three measurements, so main makes these sets on every run.
const CDataSet SpriteSets[] = {
    {"S", "S", "S", 1, 64, 64, 64, 4, EContent::Sprite},
    {"MANY", "MANY", "MANY", 300, 4, 48, 48, 4, EContent::Sprite},
};
// Only the WebP sheets use these, so main makes them only when that step is chosen.
const CDataSet PhotoSets[] = {
    {"M", "M", "M", 1, 120, 256, 256, 4, EContent::Photo},
    {"L", "L", "L", 1, 24, 1024, 1024, 3, EContent::Photo},
    {"G", "G", "G", 1, 200, 128, 128, 1, EContent::Photo},
};

// Seconds on a clock that never steps back when the system time is set; only the difference of two
// readings means anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: 1, 2, 3, 4 gives index 2, which is 3. No values give 0.
double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

// Runs Arguments in Directory, its standard output and error into Output (or
// /dev/null); true when it exits with status 0.
bool Run(const std::vector<std::string> &Arguments, const std::string &Directory, const std::string &Output = "") {
    // The pointers lead into Arguments, which outlives the call, and the list ends in the null
    // that execvp needs. No shell is involved, so spaces in a name need no quoting.
    std::vector<char *> Argv;
    for (const std::string &Argument : Arguments) Argv.push_back(const_cast<char *>(Argument.c_str()));
    Argv.push_back(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        // Opened before chdir, so a relative Output is taken from the bench's own directory, not
        // from Directory.
        const int Out = open(Output.empty() ? "/dev/null" : Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit rather than exit: the child holds a copy of the parent's unflushed output, and
        // exit would write those table rows a second time.
        if (Out < 0 || chdir(Directory.c_str()) != 0 || dup2(Out, 1) < 0 || dup2(Out, 2) < 0) _exit(126);
        execvp(Argv[0], Argv.data());
        // Reached only when execvp could not start the program; the parent sees it as a plain
        // failure.
        _exit(127);
    }
    int Status = 0;
    // A fork that failed gives -1 and stops at the first test, without waiting. A child ended by a
    // signal has no exit status and counts as failed too.
    return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// A file that cannot be opened gives the same empty text as an empty file, so callers that care
// must check by other means.
std::string ReadText(const std::string &Path) {
    std::string Text;
    FILE *File = fopen(Path.c_str(), "rb");
    if (!File) return Text;
    char Block[4096];
    for (size_t Length; (Length = fread(Block, 1, sizeof Block, File)) > 0;) Text.append(Block, Length);
    fclose(File);
    return Text;
}

bool WriteBytes(const std::string &Path, const std::vector<unsigned char> &Bytes) {
    FILE *File = fopen(Path.c_str(), "wb");
    const bool Ok = File && fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    // fclose comes before Ok in the condition, so the file is closed after a short write as well,
    // and an error that shows only when the last buffer is flushed still makes the result false.
    return (File && fclose(File) == 0) && Ok;
}

// The size in bytes, or -1 when the file cannot be examined.
long FileBytes(const std::string &Path) {
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0 ? long(Status.st_size) : -1;
}

// A PNG file as Bytes pixels (0: as many as the file's colour type holds, a
// palette counting as RGB or RGBA), blue first.
bool LoadImage(const std::string &Path, int Bytes, CImage &Image) {
    if (Bytes == 0) {
        CPngHeader Header;
        if (!ProbePngFile(Path.c_str(), Header)) return false;
        // One channel stays 1 and three stay 3; a palette (0 channels) becomes 3 without
        // transparency and 4 with it. What is left, such as grey with alpha, is widened to 4.
        Bytes = Header.Channels == 1 ? 1 : Header.Channels == 3 ? 3 : Header.Channels == 0 && !Header.Transparency ? 3 : 4;
    }
    unsigned char *Pixels = nullptr;
    uint32_t Width = 0, Height = 0;
    if (!LoadPngImage(Path.c_str(), &Pixels, &Width, &Height, Bytes, true, 255)) return false;
    // Takes over the loader's array at once, so it is freed on each way out, also when the resize
    // below throws.
    std::unique_ptr<unsigned char[]> Owned(Pixels);
    Image.Width = int(Width);
    Image.Height = int(Height);
    Image.Bytes = Bytes;
    Image.Pixels.resize(size_t(Width) * Height * size_t(Bytes));
    // The loader stores the bottom row first. Reading through this view turns the rows round, so
    // that row 0 of Image is the top one, as CImage promises.
    const CConstPixelView Stored = BottomUpView(Pixels, int(Width), int(Height), int(Width) * Bytes, Bytes);
    for (int Y = 0; Y < int(Height); ++Y)
        memcpy(&Image.Pixels[size_t(Y) * Width * size_t(Bytes)], Stored.Row(Y), size_t(Width) * size_t(Bytes));
    return true;
}

// ---- Resampling ------------------------------------------------------------

// Frames of one size, and where their reductions go.
struct CFrameGroup {
    // Also names the group's folder under the scratch directory; a slash in it, as in
    // examples/walk, makes a nested folder.
    std::string Name;
    // The first frame's size decides the target size for the whole group, and the base names must
    // differ, since each peer writes all its results into one folder.
    std::vector<std::string> Paths;
};

// Differences per channel (blue, green, red premultiplied by alpha, then
// alpha): the colour under transparent pixels is no part of a picture.
struct CDifference {
    // Sum and Max are kept per channel, while Squares pools the four channels for one PSNR. Count
    // is in pixels, not in channel values.
    double Sum[4] = {}, Squares = 0;
    int Max[4] = {};
    long Count = 0;

    // Both pictures must have 4 bytes a pixel and the same size, since A's length alone bounds the
    // loop. Calls add up, so one object can cover all frames of a group.
    void Add(const CImage &A, const CImage &B) {
        for (size_t Pixel = 0; Pixel < A.Pixels.size(); Pixel += 4) {
            for (int Channel = 0; Channel < 4; ++Channel) {
                int First = A.Pixels[Pixel + size_t(Channel)], Second = B.Pixels[Pixel + size_t(Channel)];
                if (Channel < 3) {
                    // Each side is weighted by its own alpha. Colours 200 and 0, both under alpha
                    // 0, become 0 and 0 and give no gap, though the stored bytes differ.
                    First = PremultiplyByte(unsigned(First), A.Pixels[Pixel + 3]);
                    Second = PremultiplyByte(unsigned(Second), B.Pixels[Pixel + 3]);
                }
                const int Gap = std::abs(First - Second);
                Sum[Channel] += Gap;
                Squares += double(Gap) * Gap;
                Max[Channel] = std::max(Max[Channel], Gap);
            }
            ++Count;
        }
    }
    // The mean is taken over four values a pixel. A gap of 1 in every value gives a mean of 1 and
    // 10 * log10(65025), about 48.13 dB; equal pictures give infinity, which avoids a division by
    // zero.
    double Psnr() const {
        const double Mean = Squares / (4.0 * double(Count));
        return Mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / Mean);
    }
};

// Does all jobs in one interpreter, one line each: source, target, width, height, filter. The line
// is split at white space, so neither path may contain any. The conversion to RGBA makes palette
// frames be resampled as colours, not as indices.
const char PillowScript[] = "import sys\n"
                            "from PIL import Image\n"
                            "filters = {'LANCZOS': Image.LANCZOS, 'BOX': Image.BOX}\n"
                            "for line in open(sys.argv[1]):\n"
                            "    source, target, width, height, name = line.split()\n"
                            "    image = Image.open(source).convert('RGBA')\n"
                            "    image.resize((int(width), int(height)), filters[name]).save(target)\n";

// The reductions the peers make, each under its name; "" for ImageMagick's
// default filter.
const struct {
    // Program only separates Pillow from the rest and is not what gets executed; RunPeers starts
    // mogrify for ImageMagick. The position in the table matters: it names the folder peer0, peer1
    // and so on, and MeasureGroup picks entries by number.
    const char *Name, *Program, *Filter;
} Peers[] = {
    {"convert -resize", "magick", ""},
    {"convert -filter Lanczos -resize", "magick", "Lanczos"},
    {"convert -filter Box -resize", "magick", "Box"},
    {"Pillow LANCZOS", "pillow", "LANCZOS"},
    {"Pillow BOX", "pillow", "BOX"},
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name comes back.
std::string BaseName(const std::string &Path) { return Path.substr(Path.rfind('/') + 1); }

// Writes each peer's reductions to Directory/peerN under the frames' own base names, where
// MeasureGroup looks for them. ImageMagick runs once per filter over the whole group; Pillow's
// jobs are only collected in the loop and run together after it.
bool RunPeers(const CFrameGroup &Group, int Width, int Height, const std::string &Directory) {
    const std::string Size = std::to_string(Width) + "x" + std::to_string(Height);
    std::string Jobs;
    for (size_t Peer = 0; Peer < sizeof Peers / sizeof Peers[0]; ++Peer) {
        const std::string Out = Directory + "/peer" + std::to_string(Peer);
        if (!MakeDirectories(Out)) return false;
        if (strcmp(Peers[Peer].Program, "pillow") == 0) {
            for (const std::string &Path : Group.Paths)
                Jobs += Path + " " + Out + "/" + BaseName(Path) + " " + std::to_string(Width) + " " +
                        std::to_string(Height) + " " + Peers[Peer].Filter + "\n";
            continue;
        }
        // With -path, mogrify writes its results into Out; without it, it would overwrite the
        // source frames that the later peers still have to read.
        std::vector<std::string> Arguments{"mogrify", "-path", Out};
        if (*Peers[Peer].Filter) Arguments.insert(Arguments.end(), {"-filter", Peers[Peer].Filter});
        // The "!" forces exactly this size; without it ImageMagick keeps the aspect ratio and may
        // miss by a pixel, which MeasureGroup refuses. The two defines fix the output at 8-bit
        // RGBA, whatever the reduced colours would allow.
        Arguments.insert(Arguments.end(), {"-resize", Size + "!", "-define", "png:color-type=6", "-define",
                                           "png:bit-depth=8"});
        Arguments.insert(Arguments.end(), Group.Paths.begin(), Group.Paths.end());
        if (!Run(Arguments, Directory)) {
            fprintf(stderr, "bench: mogrify failed on %s\n", Group.Name.c_str());
            return false;
        }
    }
    // The interpreter is given by its full path, so another python3 found earlier on PATH, perhaps
    // without Pillow, is not used.
    const std::string JobFile = Directory + "/pillow-jobs.txt", Script = Directory + "/pillow-resize.py";
    if (!WriteBytes(JobFile, std::vector<unsigned char>(Jobs.begin(), Jobs.end())) ||
        !WriteBytes(Script, std::vector<unsigned char>(PillowScript, PillowScript + strlen(PillowScript))) ||
        !Run({"/usr/bin/python3", Script, JobFile}, Directory)) {
        fprintf(stderr, "bench: Pillow failed on %s\n", Group.Name.c_str());
        return false;
    }
    return true;
}

// One table row: the largest gap per channel, then the mean gap per pixel, both in the order blue,
// green, red, alpha, then the PSNR. D must have seen at least one pixel, since Count is a divisor.
void PrintDifference(const std::string &Frames, double Scale, const char *Ours, const char *Theirs,
                     const CDifference &D) {
    printf("| %s | %.2f | %s | %s | %d / %d / %d / %d | %.3f / %.3f / %.3f / %.3f | %.2f |\n", Frames.c_str(), Scale,
           Ours, Theirs, D.Max[0], D.Max[1], D.Max[2], D.Max[3], D.Sum[0] / double(D.Count),
           D.Sum[1] / double(D.Count), D.Sum[2] / double(D.Count), D.Sum[3] / double(D.Count), D.Psnr());
}

// Loads the group, has the peers reduce it, reduces it in process with both filters, then compares
// each filter with each peer. Frames, Ours and Theirs share one index per frame, which is what
// pairs the pictures.
bool MeasureGroup(const COptions &Options, const CFrameGroup &Group, double Scale) {
    std::vector<CImage> Frames(Group.Paths.size());
    for (size_t Index = 0; Index < Frames.size(); ++Index)
        if (!LoadImage(Group.Paths[Index], 4, Frames[Index])) return false;
    const int Width = ScaledLength(Frames[0].Width, Scale), Height = ScaledLength(Frames[0].Height, Scale);
    char Folder[64];
    // The scale is part of the name, so 0.5 and 0.3 of one group keep apart, as in S-0.50 and
    // S-0.30.
    snprintf(Folder, sizeof Folder, "/resample/%s-%.2f", Group.Name.c_str(), Scale);
    const std::string Directory = Options.Scratch + Folder;
    if (!MakeDirectories(Directory) || !RunPeers(Group, Width, Height, Directory)) return false;
    const EResampleFilter Filters[] = {EResampleFilter::Box, EResampleFilter::Lanczos3};
    const char *FilterNames[] = {"box", "Lanczos3"};
    // The first index follows Filters: 0 is the box, 1 is Lanczos3. Halo and the table below rely
    // on that order.
    std::vector<std::vector<CImage>> Ours(2, std::vector<CImage>(Frames.size()));
    for (int Filter = 0; Filter < 2; ++Filter) {
        std::vector<double> Times;
        for (int Round = 0; Round < Options.Runs; ++Round) {
            const double Start = Now();
            for (size_t Index = 0; Index < Frames.size(); ++Index) {
                CImage &Out = Ours[size_t(Filter)][Index];
                Out.Width = Width, Out.Height = Height, Out.Bytes = 4;
                // Inside the timed span, but only the first round allocates; later rounds find the
                // buffer at its size, and with several rounds the median passes over the slower
                // first one.
                Out.Pixels.resize(size_t(Width) * Height * 4);
                if (!ResamplePixels(Frames[Index].View(), Out.View(), Filters[Filter], "frame")) return false;
            }
            Times.push_back(Now() - Start);
        }
        fprintf(stderr, "bench: %s at %.2f, %s: %.3f ms for %zu frames (%.1f us a frame)\n", Group.Name.c_str(),
                Scale, FilterNames[Filter], Median(Times) * 1e3, Frames.size(), Median(Times) * 1e6 / Frames.size());
        // An HTML comment, so the times stay in the report's text without breaking the rendered
        // table.
        printf("<!-- time %s %.2f %s %.3f ms %zu frames -->\n", Group.Name.c_str(), Scale, FilterNames[Filter],
               Median(Times) * 1e3, Frames.size());
    }
    // Ringing: pixels that a filter makes visible (alpha above 0) where the
    // box, which reaches no further than the frame's own visible pixels, leaves
    // them transparent; trimming then keeps them.
    auto Halo = [&](const std::vector<CImage> &Images, long &Outside, long &Visible) {
        // Visible counts the box's own pixels and not those of Images, so both calls below arrive
        // at the same number and the second may overwrite the first.
        Outside = Visible = 0;
        for (size_t Index = 0; Index < Frames.size(); ++Index)
            for (size_t Pixel = 3; Pixel < Images[Index].Pixels.size(); Pixel += 4) {
                const bool Shown = Images[Index].Pixels[Pixel] != 0, Boxed = Ours[0][Index].Pixels[Pixel] != 0;
                Visible += Boxed;
                Outside += Shown && !Boxed;
            }
    };
    const size_t PeerCount = sizeof Peers / sizeof Peers[0];
    std::vector<std::vector<CImage>> Theirs(PeerCount, std::vector<CImage>(Frames.size()));
    for (size_t Peer = 0; Peer < PeerCount; ++Peer)
        for (size_t Index = 0; Index < Frames.size(); ++Index) {
            const std::string Path = Directory + "/peer" + std::to_string(Peer) + "/" + BaseName(Group.Paths[Index]);
            // A size check is needed before any comparison, as CDifference::Add would read past
            // the end of a smaller picture.
            if (!LoadImage(Path, 4, Theirs[Peer][Index]) || Theirs[Peer][Index].Width != Width ||
                Theirs[Peer][Index].Height != Height) {
                fprintf(stderr, "bench: %s is missing or of another size\n", Path.c_str());
                return false;
            }
        }
    long Outside = 0, Visible = 0, PeerOutside = 0;
    Halo(Ours[1], Outside, Visible);
    // Entry 3 of Peers is Pillow LANCZOS, the name printed in the line below; a change to the
    // table's order has to be followed here and in Pairs.
    Halo(Theirs[3], PeerOutside, Visible);
    printf("<!-- halo %s %.2f: Lanczos3 %ld, Pillow LANCZOS %ld, of %ld visible pixels of the box -->\n",
           Group.Name.c_str(), Scale, Outside, PeerOutside, Visible);
    for (int Filter = 0; Filter < 2; ++Filter)
        for (size_t Peer = 0; Peer < PeerCount; ++Peer) {
            CDifference D;
            for (size_t Index = 0; Index < Frames.size(); ++Index) D.Add(Ours[size_t(Filter)][Index], Theirs[Peer][Index]);
            PrintDifference(Group.Name, Scale, FilterNames[Filter], Peers[Peer].Name, D);
        }
    // How far the peers are from one another, for scale.
    const std::pair<size_t, size_t> Pairs[] = {{1, 3}, {2, 4}, {0, 3}};
    for (const auto &Pair : Pairs) {
        CDifference D;
        for (size_t Index = 0; Index < Frames.size(); ++Index) D.Add(Theirs[Pair.first][Index], Theirs[Pair.second][Index]);
        PrintDifference(Group.Name, Scale, Peers[Pair.first].Name, Peers[Pair.second].Name, D);
    }
    fflush(stdout);
    return true;
}

// A group takes every frame of every source of a set, unlike the sheets, which name only frame 0
// of a source.
std::vector<CFrameGroup> FrameGroups(const COptions &Options) {
    std::vector<CFrameGroup> Groups;
    for (const CDataSet &Set : SpriteSets) {
        CFrameGroup Group{Set.Name, {}};
        for (int Source = 0; Source < Set.Sources; ++Source)
            for (int Frame = 0; Frame < Set.Frames; ++Frame)
                Group.Paths.push_back(Options.Scratch + "/" + Set.Directory + "/" + FrameFileName(Set, Source, Frame));
        Groups.push_back(Group);
    }
    // These come from the examples directory and are not generated, so they must be there already.
    // The count gives the last number: walk with 8 runs from walk0000.png to walk0007.png.
    const struct {
        const char *Name;
        int Count;
    } Bundled[] = {{"walk", 8}, {"blink", 4}, {"coin", 4}};
    for (const auto &Sequence : Bundled) {
        CFrameGroup Group{std::string("examples/") + Sequence.Name, {}};
        for (int Frame = 0; Frame < Sequence.Count; ++Frame) {
            char Name[64];
            snprintf(Name, sizeof Name, "/%s%04d.png", Sequence.Name, Frame);
            Group.Paths.push_back(std::string(BENCH_EXAMPLES) + Name);
        }
        Groups.push_back(Group);
    }
    return Groups;
}

bool MeasureResampling(const COptions &Options) {
    printf("\nResampling: frameloom's filters against the peers, per channel (blue, green, red premultiplied by "
           "alpha, then alpha), over every pixel of every frame:\n\n");
    printf("| Frames | F | frameloom | peer | max abs B / G / R / A | mean abs B / G / R / A | PSNR dB |\n"
           "|---|---:|---|---|---|---|---:|\n");
    for (const CFrameGroup &Group : FrameGroups(Options))
        for (double Scale : {0.5, 0.3})
            if (!MeasureGroup(Options, Group, Scale)) return false;
    return true;
}

// ---- WebP sheets -----------------------------------------------------------

struct CSheet {
    // Name becomes the PNG's file name, spaces included. Directory is where the program runs, so
    // the relative file names in Arguments are resolved from there.
    std::string Name, Directory;
    std::vector<std::string> Arguments;
};

// The encoders' output callback. Context must point to a vector of unsigned char; each block is
// appended, so the vector has to be emptied before an encoding starts, as TimeEncode does.
bool Collect(void *Context, const void *Data, size_t Size) {
    auto &Out = *static_cast<std::vector<unsigned char> *>(Context);
    Out.insert(Out.end(), static_cast<const unsigned char *>(Data), static_cast<const unsigned char *>(Data) + Size);
    return true;
}

// Times Encode over the runs; Bytes receives the last file.
template <typename FEncode>
double TimeEncode(int Runs, std::vector<unsigned char> &Bytes, const FEncode &Encode) {
    std::vector<double> Times;
    for (int Round = 0; Round < Runs; ++Round) {
        // Before the clock starts. clear keeps the capacity, so later rounds do not pay for
        // growing the buffer again.
        Bytes.clear();
        const double Start = Now();
        if (!Encode(Bytes)) return -1;
        Times.push_back(Now() - Start);
    }
    return Median(Times);
}

// Whether File decodes to exactly the sheet's pixels (as BGRA).
bool DecodesTo(const std::vector<unsigned char> &File, const CImage &Sheet, double *Psnr = nullptr) {
    int Width = 0, Height = 0;
    uint8_t *Pixels = WebPDecodeBGRA(File.data(), File.size(), &Width, &Height);
    if (!Pixels) return false;
    bool Same = Width == Sheet.Width && Height == Sheet.Height;
    double Squares = 0;
    for (int Y = 0; Same && Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const unsigned char *Want = &Sheet.Pixels[(size_t(Y) * Width + size_t(X)) * size_t(Sheet.Bytes)];
            const unsigned char *Got = &Pixels[(size_t(Y) * Width + size_t(X)) * 4];
            // Brings the sheet's pixel to the decoder's four values: a grey 90 becomes 90, 90, 90,
            // 255, and a 3-byte pixel gets alpha 255.
            const int Colour[4] = {Want[0], Want[Sheet.Bytes >= 3 ? 1 : 0], Want[Sheet.Bytes >= 3 ? 2 : 0],
                                   Sheet.Bytes == 4 ? Want[3] : 255};
            for (int Channel = 0; Channel < 4; ++Channel) {
                const double Gap = double(Got[Channel]) - Colour[Channel];
                Squares += Gap * Gap;
            }
        }
    // The decoder allocated the pixels with the library's own allocator, so they go back through
    // WebPFree and not delete.
    WebPFree(Pixels);
    if (Psnr) *Psnr = Squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * 4.0 * Width * Height / Squares);
    return Same && Squares == 0;
}

// cwebp's bytes and its own encode time ("Time to encode picture"), -1 when it fails.
double RunCwebp(const std::string &Png, const std::vector<std::string> &Flags, const std::string &Directory,
                long &Bytes) {
    // The -v flag makes cwebp print the timing line that is searched for below; Run puts both its
    // output streams into the log.
    std::vector<std::string> Arguments{"cwebp", "-v"};
    Arguments.insert(Arguments.end(), Flags.begin(), Flags.end());
    Arguments.insert(Arguments.end(), {Png, "-o", Directory + "/cwebp.webp"});
    const std::string Log = Directory + "/cwebp.txt";
    Bytes = -1;
    if (!Run(Arguments, Directory, Log)) return -1;
    Bytes = FileBytes(Directory + "/cwebp.webp");
    const std::string Text = ReadText(Log);
    const size_t At = Text.find("Time to encode picture: ");
    // 24 is the length of the text searched for, so atof starts at the number and stops at the
    // unit behind it. This figure leaves out process start and reading the PNG.
    return At == std::string::npos ? -1 : atof(Text.c_str() + At + 24);
}

std::vector<unsigned char> ReadBytes(const std::string &Path) {
    const std::string Text = ReadText(Path);
    return std::vector<unsigned char>(Text.begin(), Text.end());
}

// The PNG that the program writes is the reference for everything here: its pixels feed each
// encoder, and its size divides the byte ratios.
bool MeasureSheet(const COptions &Options, const CSheet &Sheet) {
    const std::string Png = Options.Scratch + "/texture/" + Sheet.Name + ".png";
    std::vector<std::string> Arguments{Options.FrameLoom, "--png"};
    Arguments.insert(Arguments.end(), Sheet.Arguments.begin(), Sheet.Arguments.end());
    Arguments.push_back(Png);
    CImage Image;
    if (!MakeDirectories(Options.Scratch + "/texture") || !Run(Arguments, Sheet.Directory) ||
        !LoadImage(Png, 0, Image)) {
        fprintf(stderr, "bench: frameloom failed on the sheet %s\n", Sheet.Name.c_str());
        return false;
    }
    const CConstPixelView View = Image.View();
    const long PngFile = FileBytes(Png);
    fprintf(stderr, "bench: WebP on %s, %d x %d, %d bytes a pixel\n", Sheet.Name.c_str(), Image.Width, Image.Height,
            Image.Bytes);
    std::vector<unsigned char> Bytes;
    CPngCompression OneThread, AllThreads;
    // The null stands for an unset FRAMELOOM_THREADS, so that variable does not change the
    // in-process figures, though the child program inherits it.
    AllThreads.Threads = ThreadsForAll(ReadThreadBudget(nullptr));
    const double Png1 = TimeEncode(Options.Runs, Bytes, [&](std::vector<unsigned char> &Out) {
        return EncodePng(View, Collect, &Out, "sheet", OneThread);
    });
    const double PngAll = TimeEncode(Options.Runs, Bytes, [&](std::vector<unsigned char> &Out) {
        return EncodePng(View, Collect, &Out, "sheet", AllThreads);
    });
    // Bytes holds the last encoding on all threads. Only if it equals the file do the times belong
    // to the same work as the program's own; the sizes are compared first, which spares reading
    // the file when they differ.
    const bool PngSame = long(Bytes.size()) == PngFile && Bytes == ReadBytes(Png);
    printf("| %s | %d x %d x %d | PNG (frameloom --png) | %ld | 1.000 | %.1f | %.1f on %d threads | %s |\n",
           Sheet.Name.c_str(), Image.Width, Image.Height, Image.Bytes, PngFile, Png1 * 1e3, PngAll * 1e3,
           AllThreads.Threads, PngSame ? "the file's bytes" : "OTHER BYTES THAN THE FILE");
    struct {
        const char *Name;
        // In order the lossy quality, the effort and the method; a negative quality means
        // lossless.
        CWebpCompression Settings;
    } Settings[] = {
        {"lossless effort 0, method 0", {-1, 0, 0}},   {"lossless effort 25, method 1", {-1, 25, 1}},
        {"lossless effort 50, method 2", {-1, 50, 2}}, {"lossless effort 75, method 3", {-1, 75, 3}},
        {"lossless effort 75, method 4", {-1, 75, 4}}, {"lossless effort 90, method 5", {-1, 90, 5}},
        {"lossless effort 100, method 6", {-1, 100, 6}}, {"lossy quality 75", {75, 75, 4}},
        {"lossy quality 90", {90, 75, 4}},
    };
    std::vector<unsigned char> Default;
    for (const auto &Setting : Settings) {
        // Methods 5 and 6 get a single round above 4 million pixels: a sheet of 3000 x 1500 has
        // 4.5 million and is encoded once, one of 2000 x 2000 is not above the limit and gets all
        // rounds.
        const bool Slow = Setting.Settings.Method >= 5 && Image.Width * double(Image.Height) > 4e6;
        const double Seconds = TimeEncode(Slow ? 1 : Options.Runs, Bytes, [&](std::vector<unsigned char> &Out) {
            return EncodeWebp(View, Collect, &Out, "sheet", Setting.Settings);
        });
        if (Seconds < 0) return false;
        const bool Lossless = Setting.Settings.LossyQuality < 0;
        double Psnr = 0;
        const bool Exact = DecodesTo(Bytes, Image, &Psnr);
        char Check[64];
        // The two lossless texts hold no conversion, so Psnr is then passed but ignored, which
        // snprintf allows.
        snprintf(Check, sizeof Check, Lossless ? (Exact ? "exact" : "NOT EXACT") : "PSNR %.2f dB", Psnr);
        printf("| %s | | WebP %s | %zu | %.3f | %.1f | | %s |\n", Sheet.Name.c_str(), Setting.Name, Bytes.size(),
               double(Bytes.size()) / double(PngFile), Seconds * 1e3, Check);
        // Keeps the file made with the library's default settings, to tell below whether cwebp
        // arrives at the same bytes.
        if (Setting.Settings.LossyQuality < 0 && Setting.Settings.Effort == CWebpCompression().Effort &&
            Setting.Settings.Method == CWebpCompression().Method)
            Default = Bytes;
        fflush(stdout);
    }
    // Without -exact, cwebp may change the colour under transparent pixels, so on sheets that have
    // such pixels the first entry can differ from the others in both size and check.
    const struct {
        const char *Name;
        std::vector<std::string> Flags;
    } Cwebps[] = {{"cwebp -lossless", {"-lossless"}},
                  {"cwebp -lossless -exact", {"-lossless", "-exact"}},
                  {"cwebp -lossless -exact -mt", {"-lossless", "-exact", "-mt"}}};
    const std::string Directory = Options.Scratch + "/texture";
    for (const auto &Cwebp : Cwebps) {
        long CwebpBytes = -1;
        std::vector<double> Times;
        // At most three rounds, even when --runs asks for more. Each one writes the same
        // cwebp.webp, so the check below sees the last.
        for (int Round = 0; Round < std::min(Options.Runs, 3); ++Round)
            Times.push_back(RunCwebp(Png, Cwebp.Flags, Directory, CwebpBytes));
        const std::vector<unsigned char> File = ReadBytes(Directory + "/cwebp.webp");
        const bool Exact = DecodesTo(File, Image);
        printf("| %s | | %s | %ld | %.3f | %.1f | | %s%s |\n", Sheet.Name.c_str(), Cwebp.Name, CwebpBytes,
               double(CwebpBytes) / double(PngFile), Median(Times) * 1e3, Exact ? "exact" : "not exact",
               File == Default ? ", frameloom's bytes" : "");
    }
    fflush(stdout);
    return true;
}

// Builds the list of sheets first, then measures them in order: each sprite set plain and again
// packed and trimmed, the photo sets packed, and the demo.
bool MeasureWebp(const COptions &Options) {
    std::vector<CSheet> Sheets;
    for (const CDataSet &Set : SpriteSets) {
        const std::string Directory = Options.Scratch + "/" + Set.Directory;
        std::vector<std::string> Sources;
        // Naming frame 0 is enough: the program takes a numbered PNG sequence from one of its
        // names.
        for (int Source = 0; Source < Set.Sources; ++Source) Sources.push_back(FrameFileName(Set, Source, 0));
        Sheets.push_back({Set.Name, Directory, Sources});
        std::vector<std::string> Packed{"--pack", "--trim"};
        Packed.insert(Packed.end(), Sources.begin(), Sources.end());
        Sheets.push_back({std::string(Set.Name) + " --pack --trim", Directory, Packed});
    }
    for (const CDataSet &Set : PhotoSets)
        Sheets.push_back({std::string(Set.Name) + " --pack", Options.Scratch + "/" + Set.Directory,
                          {"--pack", FrameFileName(Set, 0, 0)}});
    // Run from the parent of the examples directory, since the names begin with examples/. The
    // third argument takes frames 0 to 7 of walk, cuts the facet at 8,0 that is 16 wide and 12
    // high, and places it at 0,64.
    Sheets.push_back({"demo", std::string(BENCH_EXAMPLES) + "/..",
                      {"examples/walk.png", "?!examples/walk.png", "examples/walk.png=0-7&8,0,16,12&0,64",
                       "examples/blink.png=256,0"}});
    printf("\nWebP sheets against the PNG sheet (frameloom --png, its encoder timed in process) and cwebp on the "
           "PNG sheet (its own encode time); WebP / PNG in bytes:\n\n");
    printf("| Sheet | pixels | encoder | bytes | / PNG | ms | | check |\n|---|---|---|---:|---:|---:|---|---|\n");
    for (const CSheet &Sheet : Sheets)
        if (!MeasureSheet(Options, Sheet)) return false;
    return true;
}

// ---- Alpha edges -----------------------------------------------------------

// Each mode over the cells of a sprite strip sheet (one rectangle a cell) and
// over the whole sheet as one rectangle, on one thread and on every processor;
// the bytes must not depend on the thread count.
bool MeasureAlpha(const COptions &Options) {
    printf("\nAlpha edges over the cells of the sprite strips (ms, medians):\n\n"
           "| Sheet | rectangles | mode | 1 thread | %d threads | ns a pixel, 1 thread |\n|---|---:|---|---:|---:|---:|\n",
           ThreadsForAll(ReadThreadBudget(nullptr)));
    for (const CDataSet &Set : SpriteSets) {
        const std::string Png = Options.Scratch + "/texture/" + Set.Name + "-alpha.png";
        std::vector<std::string> Arguments{Options.FrameLoom, "--png"};
        for (int Source = 0; Source < Set.Sources; ++Source) Arguments.push_back(FrameFileName(Set, Source, 0));
        Arguments.push_back(Png);
        CImage Sheet;
        if (!MakeDirectories(Options.Scratch + "/texture") ||
            !Run(Arguments, Options.Scratch + "/" + Set.Directory) || !LoadImage(Png, 4, Sheet))
            return false;
        std::vector<CRect> Cells;
        // Only whole cells count: a sheet 100 wide with cells of 48 gives X = 0 and 48, and the
        // last 4 columns belong to no cell.
        for (int Y = 0; Y + Set.Height <= Sheet.Height; Y += Set.Height)
            for (int X = 0; X + Set.Width <= Sheet.Width; X += Set.Width) Cells.push_back(CRect{X, Y, Set.Width, Set.Height});
        std::vector<CRect> Whole{CRect{0, 0, Sheet.Width, Sheet.Height}};
        for (const std::vector<CRect> *Rects : {&Cells, &Whole})
            for (EAlphaEdges Mode : {EAlphaEdges::Clear, EAlphaEdges::Bleed, EAlphaEdges::Premultiply}) {
                double Seconds[2];
                std::vector<unsigned char> Result[2];
                const int Threads[2] = {1, ThreadsForAll(ReadThreadBudget(nullptr))};
                for (int Pass = 0; Pass < 2; ++Pass) {
                    std::vector<double> Times;
                    for (int Round = 0; Round < Options.Runs; ++Round) {
                        // The edges are changed in place, so each round needs an untouched copy; a
                        // second pass over the same pixels would time work already done. Copying
                        // stays outside the clock.
                        CImage Copy = Sheet;
                        const double Start = Now();
                        if (!ApplyAlphaEdges(Copy.View(), *Rects, Mode, Threads[Pass], "sheet")) return false;
                        Times.push_back(Now() - Start);
                        Result[Pass] = Copy.Pixels;
                    }
                    Seconds[Pass] = Median(Times);
                }
                // Index 0 holds the bytes from one thread, index 1 those from all. A mismatch ends
                // the whole bench with an error, as the times of unequal results cannot be
                // compared.
                if (Result[0] != Result[1]) {
                    fprintf(stderr, "bench: %s gave other bytes on %d threads\n", AlphaEdgesName(Mode), Threads[1]);
                    return false;
                }
                // The last column divides by the pixels of the whole sheet, also for the cells: 2
                // ms on 1000 x 1000 pixels is 2 ns a pixel.
                printf("| %s %d x %d | %zu | %s | %.2f | %.2f | %.1f |\n", Set.Name, Sheet.Width, Sheet.Height,
                       Rects->size(), AlphaEdgesName(Mode), Seconds[0] * 1e3, Seconds[1] * 1e3,
                       Seconds[0] * 1e9 / (double(Sheet.Width) * Sheet.Height));
            }
    }
    fflush(stdout);
    return true;
}

} // namespace

int main(int Count, char **Arguments) {
    COptions Options;
    for (int Index = 1; Index < Count; ++Index) {
        const std::string Word = Arguments[Index];
        // At least one round: atoi gives 0 for a word that is no number, and without a round there
        // would be no result to print. An option that comes last, without its value, fails its
        // test and ends in the usage below with status 2.
        if (Word == "--runs" && Index + 1 < Count) Options.Runs = std::max(1, atoi(Arguments[++Index]));
        else if (Word == "--frameloom" && Index + 1 < Count) Options.FrameLoom = Arguments[++Index];
        else if (Word == "--scratch" && Index + 1 < Count) Options.Scratch = Arguments[++Index];
        else if (Word == "resample") Options.Resample = true;
        else if (Word == "webp") Options.Webp = true;
        else if (Word == "alpha") Options.Alpha = true;
        else {
            fprintf(stderr, "usage: frameloom_texbench [--runs N] [--frameloom PATH] [--scratch DIR] [alpha] [resample] [webp]\n");
            return 2;
        }
    }
    if (!Options.Resample && !Options.Webp && !Options.Alpha) Options.Resample = Options.Webp = Options.Alpha = true;
    for (const CDataSet &Set : SpriteSets)
        if (!MakeDataSet(Set, Options.Scratch + "/" + Set.Directory)) return 1;
    if (Options.Webp)
        for (const CDataSet &Set : PhotoSets)
            if (!MakeDataSet(Set, Options.Scratch + "/" + Set.Directory)) return 1;
    // The version is packed one byte a part, so 0x010203 prints as 1.2.3.
    printf("libwebp %d.%d.%d\n", WebPGetDecoderVersion() >> 16, (WebPGetDecoderVersion() >> 8) & 255,
           WebPGetDecoderVersion() & 255);
    // The steps run in this fixed order, whatever the order of the words, and the first that fails
    // keeps the later ones from running.
    if (Options.Alpha && !MeasureAlpha(Options)) return 1;
    if (Options.Resample && !MeasureResampling(Options)) return 1;
    if (Options.Webp && !MeasureWebp(Options)) return 1;
    return 0;
}
