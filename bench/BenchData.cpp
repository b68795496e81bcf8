#include "bench/BenchData.h"

#include "bench/BenchRandom.h"
#include "bench/PackSets.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

// Bump when the drawing changes, so that cached sets are drawn again.
static const char DrawingVersion[] = "frames v1";
static const char MarkerName[] = "complete.txt";
static const uint64_t Seed = 0x5eed0f5a11ab1e5ull;

namespace {

// One frame as PNG stores it: top row first, red before blue.
struct CFrame {
    int Width, Height, Channels;
    std::vector<unsigned char> Pixels;
    // Y is widened before the multiplication, so the offset is computed in size_t. The caller
    // keeps X and Y inside the frame.
    unsigned char *Pixel(int X, int Y) { return &Pixels[((size_t)Y * Width + X) * Channels]; }
};

} // namespace

static unsigned char ClampByte(double Value) {
    return (unsigned char)std::clamp(std::lround(Value), 0L, 255L);
}

// With several sources the number becomes three base-26 letters: source 27, frame 3 gives
// "abb0003.png". The letters repeat after 26 * 26 * 26 = 17576 sources.
std::string FrameFileName(const CDataSet &Set, int Source, int Frame) {
    char Name[64];
    if (Set.Sources == 1)
        snprintf(Name, sizeof Name, "frame%04d.png", Frame);
    else
        snprintf(Name, sizeof Name, "%c%c%c%04d.png", 'a' + Source / 676 % 26, 'a' + Source / 26 % 26,
                 'a' + Source % 26, Frame);
    return Name;
}

long long FrameBytes(const CDataSet &Set) { return (long long)Set.Width * Set.Height * Set.Channels; }

// Coverage of a disc at one pixel, antialiased over a one-pixel edge.
static double DiscCoverage(double X, double Y, double CenterX, double CenterY, double Radius) {
    double Distance = std::hypot(X + 0.5 - CenterX, Y + 0.5 - CenterY);
    // Half covered exactly on the radius, full from half a pixel inside it, zero from half a pixel
    // outside.
    return std::min(1.0, std::max(0.0, Radius + 0.5 - Distance));
}

// A ball with a dark eye, circling on a 64-frame loop; outside it every byte is 0.
static void DrawSprite(CFrame &Frame, int Source, int Index) {
    const double Pi = 3.14159265358979323846;
    // Each source runs 7 frames ahead of the one before: source 1 at frame 0 stands where source 0
    // does at frame 7.
    const double Turn = 2 * Pi * (Index + 7 * Source) / 64.0;
    const double W = Frame.Width, H = Frame.Height;
    // The doubled angle in Y bends the path into a figure of eight. The centre strays at most 0.22
    // of a side and the radius reaches at most 0.24 * 1.15 = 0.276 of the smaller side, together
    // 0.496, so the ball stays inside the frame.
    const double CenterX = W * (0.5 + 0.22 * std::cos(Turn)), CenterY = H * (0.5 + 0.22 * std::sin(2 * Turn));
    const double Radius = std::min(W, H) * 0.24 * (1 + 0.15 * std::sin(3 * Turn));
    const double EyeX = CenterX + Radius * 0.4 * std::cos(Turn), EyeY = CenterY - Radius * 0.3;
    for (int Y = 0; Y < Frame.Height; ++Y)
        for (int X = 0; X < Frame.Width; ++X) {
            double Cover = DiscCoverage(X, Y, CenterX, CenterY, Radius);
            double Eye = DiscCoverage(X, Y, EyeX, EyeY, Radius * 0.25);
            unsigned char *P = Frame.Pixel(X, Y);
            // Skipped pixels keep what the buffer held, so the caller has to zero it first.
            if (Cover <= 0) continue;
            // The colour is not scaled by Cover; at the rim only alpha carries the coverage. A
            // fully covered eye pixel keeps a fifth of the brightness.
            P[0] = ClampByte((200 + 55 * X / W) * (1 - 0.8 * Eye));
            P[1] = ClampByte((80 + 120 * Y / H) * (1 - 0.8 * Eye));
            P[2] = ClampByte((40 + 37 * (Source % 5)) * (1 - 0.8 * Eye));
            if (Frame.Channels == 4) P[3] = ClampByte(255 * Cover);
        }
}

// A figure as sprite artists draw one: each stroke in a flat colour of the
// source's palette, lit from the top left in two tones, a one-pixel dark
// outline, antialiased against the transparent canvas. Kinds and palettes go
// round with the source, and the cycle runs over the frames.
static void DrawFigure(CFrame &Frame, int Source, int Index, int Frames) {
    static const unsigned char Palette[][3] = {{200, 60, 50}, {60, 120, 210}, {70, 170, 80}, {220, 180, 60},
                                               {150, 80, 190}, {230, 130, 40}, {90, 90, 100}, {240, 220, 200}};
    const std::vector<CCapsule> Strokes =
        Figure(Frame.Width, Frame.Height, Source % 4, double(Index) / Frames, 0.5 + 0.04 * (Source % 5));
    for (int Y = 0; Y < Frame.Height; ++Y)
        for (int X = 0; X < Frame.Width; ++X) {
            // The last stroke over the pixel gives its colour; the outline is
            // the ring within a pixel outside any stroke.
            int Over = -1;
            double Edge = 0, Inside = 0;
            for (size_t Stroke = 0; Stroke < Strokes.size(); ++Stroke) {
                const double Distance = std::sqrt(SquaredDistance(X + 0.5, Y + 0.5, Strokes[Stroke]));
                const double Cover = std::clamp(Strokes[Stroke].Radius + 0.5 - Distance, 0.0, 1.0);
                const double Ring = std::clamp(Strokes[Stroke].Radius + 1.5 - Distance, 0.0, 1.0);
                if (Cover > 0) Over = int(Stroke), Inside = std::max(Inside, Cover);
                Edge = std::max(Edge, Ring);
            }
            if (Edge <= 0) continue;
            unsigned char *P = Frame.Pixel(X, Y);
            unsigned char Color[3] = {30, 20, 30};
            if (Over >= 0) {
                const unsigned char *Base = Palette[(Source + Over * 3) % 8];
                const CCapsule &Stroke = Strokes[size_t(Over)];
                // Lit where the pixel lies up and left of the stroke's axis.
                const bool Lit = X + Y < (Stroke.X0 + Stroke.X1) / 2 + (Stroke.Y0 + Stroke.Y1) / 2;
                for (int C = 0; C < 3; ++C) {
                    const double Tone = Base[C] * (Lit ? 1.0 : 0.7);
                    Color[C] = ClampByte(Tone * Inside + 30 * (1 - Inside));
                }
            }
            P[0] = Color[0];
            P[1] = Color[1];
            P[2] = Color[2];
            if (Frame.Channels == 4) P[3] = ClampByte(255 * Edge);
        }
}

// Two gradient waves per channel, one across and one down, drifting with the
// frame index, plus noise of +-8 as a camera adds it. Opaque where there is alpha.
static void DrawPhoto(CFrame &Frame, int Source, int Index) {
    const double Pi = 3.14159265358979323846;
    const int Colors = Frame.Channels >= 3 ? 3 : 1;
    // The waves are computed once per column and once per row, which leaves only additions and the
    // noise for each pixel.
    std::vector<double> Across((size_t)Frame.Width * Colors), Down((size_t)Frame.Height * Colors);
    for (int C = 0; C < Colors; ++C) {
        for (int X = 0; X < Frame.Width; ++X)
            Across[X * Colors + C] = 60 * std::sin(2 * Pi * (1.3 * X / Frame.Width + 0.02 * Index) + 1.1 * C);
        for (int Y = 0; Y < Frame.Height; ++Y)
            Down[Y * Colors + C] = 45 * std::cos(2 * Pi * (0.9 * Y / Frame.Height - 0.015 * Index) + 2.3 * C);
    }
    // The source goes into the upper 32 bits and the frame into the lower, so each frame gets a
    // seed of its own. Noise is then drawn in row, pixel, channel order; changing that order
    // changes the files.
    CRandom Random{Seed ^ ((uint64_t)Source << 32) ^ (uint64_t)Index};
    for (int Y = 0; Y < Frame.Height; ++Y)
        for (int X = 0; X < Frame.Width; ++X) {
            unsigned char *P = Frame.Pixel(X, Y);
            for (int C = 0; C < Colors; ++C)
                P[C] = ClampByte(128 + Across[X * Colors + C] + Down[Y * Colors + C] + Random.Noise(8));
            if (Frame.Channels == 4) P[3] = 255;
        }
}

// libpng derives the length of a row from this type, so it has to match the bytes per pixel in the
// buffer.
static int ColorType(int Channels) {
    switch (Channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// Runs under the recovery point of WritePng; holds nothing that needs a destructor.
static bool EncodePng(png_structp Png, png_infop Info, FILE *File, CFrame &Frame, png_bytep *Rows) {
    // An error in any libpng call below, such as a failed write, jumps back here and ends as
    // false.
    if (setjmp(png_jmpbuf(Png))) return false;
    png_init_io(Png, File);
    // libpng's default compression level and filters, as most tools write them.
    png_set_IHDR(Png, Info, Frame.Width, Frame.Height, 8, ColorType(Frame.Channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    return true;
}

static bool WritePng(const std::string &Path, CFrame &Frame) {
    FILE *File = fopen(Path.c_str(), "wb");
    if (!File) return false;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    std::vector<png_bytep> Rows(Frame.Height);
    // The rows point into the frame's own pixels, nothing is copied.
    for (int Y = 0; Y < Frame.Height; ++Y) Rows[Y] = Frame.Pixel(0, Y);
    bool Ok = Info && EncodePng(Png, Info, File, Frame, Rows.data());
    png_destroy_write_struct(&Png, &Info);
    // fclose comes first so that the file is closed even after a failed encode; it also reports
    // buffered data that could not be written.
    return fclose(File) == 0 && Ok;
}

static std::string Description(const CDataSet &Set) {
    char Text[160];
    snprintf(Text, sizeof Text, "%s: %d x %d frames of %d x %d x %d, %s\n", DrawingVersion, Set.Sources, Set.Frames,
             Set.Width, Set.Height, Set.Channels,
             Set.Content == EContent::Sprite ? "sprite" : Set.Content == EContent::Figure ? "figure" : "photo");
    return Text;
}

static bool IsComplete(const CDataSet &Set, const std::string &Directory) {
    char Text[160] = "";
    FILE *File = fopen((Directory + "/" + MarkerName).c_str(), "r");
    if (!File) return false;
    size_t Length = fread(Text, 1, sizeof Text - 1, File);
    fclose(File);
    Text[Length] = 0;
    return Description(Set) == Text;
}

static bool WriteMarker(const CDataSet &Set, const std::string &Directory) {
    FILE *File = fopen((Directory + "/" + MarkerName).c_str(), "w");
    if (!File) return false;
    bool Ok = fputs(Description(Set).c_str(), File) >= 0;
    return fclose(File) == 0 && Ok;
}

bool MakeDirectories(const std::string &Path) {
    // The search starts at 1 to pass over a leading slash: "a/b/c" makes "a", then "a/b". Failures
    // here are ignored, as the final check below catches a path that could not be made.
    for (size_t Slash = Path.find('/', 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
        mkdir(Path.substr(0, Slash).c_str(), 0755);
    struct stat Status;
    // EEXIST is also what an ordinary file of that name gives, hence the check for a directory.
    return (mkdir(Path.c_str(), 0755) == 0 || errno == EEXIST) && stat(Path.c_str(), &Status) == 0 &&
           S_ISDIR(Status.st_mode);
}

bool MakeDataSet(const CDataSet &Set, const std::string &Directory) {
    if (IsComplete(Set, Directory)) return true;
    if (!MakeDirectories(Directory)) {
        fprintf(stderr, "bench: cannot create the directory %s\n", Directory.c_str());
        return false;
    }
    fprintf(stderr, "bench: drawing the frames of %s in %s\n", Set.Name, Directory.c_str());
    remove((Directory + "/" + MarkerName).c_str());
    CFrame Frame{Set.Width, Set.Height, Set.Channels, {}};
    for (int Source = 0; Source < Set.Sources; ++Source)
        for (int Index = 0; Index < Set.Frames; ++Index) {
            Frame.Pixels.assign((size_t)FrameBytes(Set), 0);
            if (Set.Content == EContent::Sprite)
                DrawSprite(Frame, Source, Index);
            else if (Set.Content == EContent::Figure)
                DrawFigure(Frame, Source, Index, Set.Frames);
            else
                DrawPhoto(Frame, Source, Index);
            std::string Path = Directory + "/" + FrameFileName(Set, Source, Index);
            if (!WritePng(Path, Frame)) {
                fprintf(stderr, "bench: cannot write %s\n", Path.c_str());
                return false;
            }
        }
    return WriteMarker(Set, Directory);
}
