#include "bench/PackSets.h"

#include "bench/BenchRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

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

std::vector<CPackRect> MakeRects(const CPackSet &Set) {
    CRandom Random{Seed ^ uint64_t(Set.Rects) << 8 ^ uint64_t(Set.Content)};
    std::vector<CPackRect> Rects;
    for (int Group = 0; int(Rects.size()) < Set.Rects; ++Group) {
        if (Set.Content == ERectContent::Sprites) AddSprites(Random, Group, Rects);
        else AddMixed(Random, Group, Rects);
    }
    Rects.resize(Set.Rects);
    return Rects;
}

bool WriteRects(const std::string &Path, const CPackSet &Set, const std::vector<CPackRect> &Rects) {
    FILE *File = fopen(Path.c_str(), "w");
    if (!File) return false;
    fprintf(File, "%d %d %zu\n", Set.MaxSide, Set.Pages ? 1 : 0, Rects.size());
    for (const CPackRect &Rect : Rects) fprintf(File, "%d %d %d\n", Rect.Width, Rect.Height, Rect.Group);
    return fclose(File) == 0;
}
