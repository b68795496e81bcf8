#include "bench/PackSets.h"

#include "bench/BenchRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>

namespace {

struct CBounds {
    int Left, Top, Right, Bottom; // Right and Bottom exclusive; empty when Right <= Left
};

} // namespace

static const uint64_t Seed = 0x9ac4ed5e75ull;
static const double Pi = 3.14159265358979323846;

// The square of the distance, which spares a square root per pixel and stroke.
double SquaredDistance(double X, double Y, const CCapsule &Stroke) {
    const double DX = Stroke.X1 - Stroke.X0, DY = Stroke.Y1 - Stroke.Y0;
    const double Length2 = DX * DX + DY * DY;
    double T = Length2 > 0 ? ((X - Stroke.X0) * DX + (Y - Stroke.Y0) * DY) / Length2 : 0;
    T = std::clamp(T, 0.0, 1.0);
    const double AwayX = X - (Stroke.X0 + T * DX), AwayY = Y - (Stroke.Y0 + T * DY);
    return AwayX * AwayX + AwayY * AwayY;
}

// The pixels whose alpha an antialiased drawing of the strokes leaves above 0:
// those whose centre lies within half a pixel of a stroke's edge.
static CBounds OpaqueBounds(int Width, int Height, const std::vector<CCapsule> &Strokes) {
    CBounds Bounds{Width, Height, 0, 0};
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            for (const CCapsule &Stroke : Strokes)
                if (SquaredDistance(X + 0.5, Y + 0.5, Stroke) < (Stroke.Radius + 0.5) * (Stroke.Radius + 0.5)) {
                    Bounds.Left = std::min(Bounds.Left, X);
                    Bounds.Top = std::min(Bounds.Top, Y);
                    Bounds.Right = std::max(Bounds.Right, X + 1);
                    Bounds.Bottom = std::max(Bounds.Bottom, Y + 1);
                    break;
                }
    return Bounds;
}

// A figure with a body, a head, two arms and two legs, walking, idling,
// striking or jumping on its canvas; a strike sweeps a blade out to the side.
std::vector<CCapsule> Figure(int Width, int Height, int Kind, double Phase, double Scale) {
    const double Size = std::min(Width, Height) * Scale;
    const double Swing = std::sin(2 * Pi * Phase);
    double CenterX = Width * 0.5, CenterY = Height * 0.55;
    if (Kind == 1) CenterY += Size * 0.05 * Swing;
    if (Kind == 3) CenterY -= Height * 0.2 * std::max(0.0, std::sin(Pi * Phase));
    const double Hip = CenterY + Size * 0.35, Shoulder = CenterY - Size * 0.25;
    const double Step = Kind == 0 ? Size * 0.35 * Swing : Size * 0.08 * Swing;
    std::vector<CCapsule> Strokes = {
        {CenterX, Shoulder, CenterX, Hip, Size * 0.18},                                 // body
        {CenterX, Shoulder - Size * 0.3, CenterX, Shoulder - Size * 0.3, Size * 0.16},  // head
        {CenterX, Hip, CenterX + Step, Hip + Size * 0.55, Size * 0.07},                 // legs
        {CenterX, Hip, CenterX - Step, Hip + Size * 0.55, Size * 0.07},
        {CenterX, Shoulder, CenterX - Step * 0.8, Shoulder + Size * 0.45, Size * 0.06}, // arms
    };
    if (Kind == 2) {
        const double Reach = Size * (0.4 + 0.9 * std::max(0.0, std::sin(Pi * Phase)));
        const double Angle = -Pi / 3 + Pi * 0.8 * Phase;
        Strokes.push_back({CenterX, Shoulder, CenterX + Reach * std::cos(Angle), Shoulder + Reach * std::sin(Angle),
                           Size * 0.05});
    } else {
        Strokes.push_back({CenterX, Shoulder, CenterX + Step * 0.8, Shoulder + Size * 0.45, Size * 0.06});
    }
    return Strokes;
}

static void AddSprites(CRandom &Random, int Group, std::vector<CPackRect> &Rects) {
    static const int Canvases[][2] = {{32, 32}, {48, 48}, {64, 64}, {64, 64}, {64, 96}, {96, 96}, {128, 128}, {192, 160}};
    const int *Canvas = Canvases[Random.Between(0, 7)];
    const int Kind = Random.Between(0, 3), Frames = Random.Between(8, 48);
    const double Scale = 0.45 + 0.25 * Random.Uniform();
    for (int Frame = 0; Frame < Frames; ++Frame) {
        const CBounds Bounds = OpaqueBounds(Canvas[0], Canvas[1], Figure(Canvas[0], Canvas[1], Kind, double(Frame) / Frames, Scale));
        // A frame without an opaque pixel keeps a 1 x 1 cell.
        if (Bounds.Right <= Bounds.Left) Rects.push_back({1, 1, Group});
        else Rects.push_back({Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top, Group});
    }
}

static void AddMixed(CRandom &Random, int Group, std::vector<CPackRect> &Rects) {
    // Sides spread evenly on a logarithmic scale, from 8 to 320 pixels.
    const double Width = 8 * std::exp(std::log(40.0) * Random.Uniform());
    const double Height = 8 * std::exp(std::log(40.0) * Random.Uniform());
    const int Frames = Random.Between(1, 24);
    for (int Frame = 0; Frame < Frames; ++Frame)
        Rects.push_back({std::max(1, int(Width * (0.75 + 0.25 * Random.Uniform()))),
                         std::max(1, int(Height * (0.75 + 0.25 * Random.Uniform()))), Group});
}

// An effect on a square canvas of 96 to 384 pixels: a burst that swells from a
// spark to most of the canvas and thins out, a slash that sweeps across it, or
// a flame that rises from its foot. Each frame is the box around what is still
// visible, clipped to the canvas, so the frames of one effect range from a few
// pixels to nearly the canvas.
static void AddEffects(CRandom &Random, int Group, std::vector<CPackRect> &Rects) {
    const int Canvas = 96 * Random.Between(1, 4), Kind = Random.Between(0, 2), Frames = Random.Between(8, 32);
    const double Drift = 0.1 * Random.Uniform();
    for (int Frame = 0; Frame < Frames; ++Frame) {
        const double Phase = (Frame + 0.5) / Frames, Swell = std::sin(Pi * 0.5 * std::min(1.0, Phase * 1.6));
        double Width, Height, CenterX = Canvas * (0.5 + Drift * Phase), CenterY = Canvas * 0.5;
        if (Kind == 0) {
            Width = Height = Canvas * (0.05 + 0.85 * Swell) * (1 - 0.3 * Phase * Phase);
        } else if (Kind == 1) {
            Width = Canvas * (0.2 + 0.75 * std::sin(Pi * Phase));
            Height = Canvas * (0.12 + 0.25 * std::sin(Pi * Phase));
            CenterY = Canvas * (0.3 + 0.4 * Phase);
        } else {
            Width = Canvas * (0.25 + 0.2 * std::sin(2 * Pi * Phase * 3));
            Height = Canvas * (0.1 + 0.8 * Swell);
            CenterY = Canvas - Height * 0.5;
        }
        Width *= 0.92 + 0.08 * Random.Uniform();
        Height *= 0.92 + 0.08 * Random.Uniform();
        const int Left = std::max(0, int(CenterX - Width / 2)),
                  Right = std::min(Canvas, int(std::ceil(CenterX + Width / 2)));
        const int Top = std::max(0, int(CenterY - Height / 2)),
                  Bottom = std::min(Canvas, int(std::ceil(CenterY + Height / 2)));
        Rects.push_back({std::max(1, Right - Left), std::max(1, Bottom - Top), Group});
    }
}

// Five sources of 10 to 20 frames, each frame about one size, each source about
// 0.49 of a page of Side: two never share a page.
static std::vector<CPackRect> MakeHalves(CRandom &Random, int Side) {
    std::vector<CPackRect> Rects;
    for (int Group = 0; Group < 5; ++Group) {
        const int Frames = Random.Between(10, 20);
        const double Area = 0.49 * Side * Side / Frames, Aspect = 0.7 + 0.6 * Random.Uniform();
        const int Width = int(std::sqrt(Area * Aspect)), Height = int(Area / Width);
        for (int Frame = 0; Frame < Frames; ++Frame)
            Rects.push_back({Width - Random.Between(0, 2), Height - Random.Between(0, 2), Group});
    }
    return Rects;
}

// The box around a PNG file's pixels whose alpha is above 0, as --trim cuts it
// (all of a frame without alpha); false where the file cannot be read.
static bool TrimmedSize(const std::string &Path, int &Width, int &Height) {
    png_image Image;
    memset(&Image, 0, sizeof Image);
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, Path.c_str())) return false;
    Image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> Pixels(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr)) return false;
    int Left = int(Image.width), Top = int(Image.height), Right = 0, Bottom = 0;
    for (int Y = 0; Y < int(Image.height); ++Y)
        for (int X = 0; X < int(Image.width); ++X)
            if (Pixels[(size_t(Y) * Image.width + size_t(X)) * 4 + 3]) {
                Left = std::min(Left, X), Top = std::min(Top, Y);
                Right = std::max(Right, X + 1), Bottom = std::max(Bottom, Y + 1);
            }
    Width = Right > Left ? Right - Left : 1;
    Height = Bottom > Top ? Bottom - Top : 1;
    return true;
}

static std::vector<CPackRect> MakeExamples() {
    static const struct {
        const char *Name;
        int Frames;
    } Sources[] = {{"walk", 8}, {"blink", 4}, {"coin", 4}};
    std::vector<CPackRect> Rects;
    for (int Group = 0; Group < 3; ++Group)
        for (int Frame = 0; Frame < Sources[Group].Frames; ++Frame) {
            char Name[64];
            snprintf(Name, sizeof Name, "/%s%04d.png", Sources[Group].Name, Frame);
            CPackRect Rect{0, 0, Group};
            if (!TrimmedSize(BENCH_EXAMPLES + std::string(Name), Rect.Width, Rect.Height)) return {};
            Rects.push_back(Rect);
        }
    return Rects;
}

std::vector<CPackRect> MakeRects(const CPackSet &Set) {
    CRandom Random{Seed ^ uint64_t(Set.Rects) << 8 ^ uint64_t(Set.Content)};
    if (Set.Content == ERectContent::Halves) return MakeHalves(Random, Set.MaxSide);
    if (Set.Content == ERectContent::Examples) return MakeExamples();
    std::vector<CPackRect> Rects;
    for (int Group = 0; int(Rects.size()) < Set.Rects; ++Group) {
        if (Set.Content == ERectContent::Sprites) AddSprites(Random, Group, Rects);
        else if (Set.Content == ERectContent::Effects) AddEffects(Random, Group, Rects);
        else AddMixed(Random, Group, Rects);
    }
    Rects.resize(Set.Rects);
    return Rects;
}

bool WriteRects(const std::string &Path, const CPackSet &Set, const std::vector<CPackRect> &Rects) {
    FILE *File = fopen(Path.c_str(), "w");
    if (!File) return false;
    fprintf(File, "%d %d %zu %d %d\n", Set.MaxSide, Set.Pages ? 1 : 0, Rects.size(), Set.PowerOfTwo ? 1 : 0,
            Set.Square ? 1 : 0);
    for (const CPackRect &Rect : Rects) fprintf(File, "%d %d %d\n", Rect.Width, Rect.Height, Rect.Group);
    return fclose(File) == 0;
}
