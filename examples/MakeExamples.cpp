// Draws the example frame sequences in examples/: an RGBA walker (walk0000.png …
// walk0007.png, 32 x 32), an RGB blinking eye (blink0000.png … blink0003.png,
// 24 x 24) and a spinning coin as palette frames with a transparent background,
// as palette optimisers write them (coin0000.png … coin0003.png, 16 x 16). Shapes are supersampled so their edges are antialiased like real
// sprites. Run: make_examples <directory>.
#include "support/TestPng.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double Pi = 3.14159265358979323846;

struct CColor {
    double R, G, B;
};

// Distance from point P to the segment A-B.
double SegmentDistance(double Px, double Py, double Ax, double Ay, double Bx, double By) {
    double Dx = Bx - Ax, Dy = By - Ay;
    double T = ((Px - Ax) * Dx + (Py - Ay) * Dy) / (Dx * Dx + Dy * Dy);
    T = T < 0 ? 0 : T > 1 ? 1 : T;
    double Qx = Ax + T * Dx - Px, Qy = Ay + T * Dy - Py;
    return std::sqrt(Qx * Qx + Qy * Qy);
}

// The walker at phase Phase (0..1) covers point (X, Y) with Color, or not.
bool WalkerAt(double X, double Y, double Phase, CColor &Color) {
    double Swing = std::sin(Phase * 2 * Pi) * 6;
    double Bob = std::fabs(std::cos(Phase * 2 * Pi)) * 1.5;
    double HipY = 20 - Bob, NeckY = 11 - Bob;
    if (std::hypot(X - 16, Y - (6 - Bob)) < 4.5) return Color = {250, 210, 160}, true;
    if (SegmentDistance(X, Y, 16, NeckY, 16, HipY) < 2.6) return Color = {40, 110, 220}, true;
    if (SegmentDistance(X, Y, 16, NeckY + 2, 16 + Swing * 0.8, NeckY + 8) < 1.3) return Color = {250, 210, 160}, true;
    if (SegmentDistance(X, Y, 16, HipY, 16 + Swing, 30) < 1.6) return Color = {60, 60, 70}, true;
    if (SegmentDistance(X, Y, 16, HipY, 16 - Swing, 30) < 1.6) return Color = {90, 90, 100}, true;
    return false;
}

std::vector<unsigned char> DrawWalker(int Size, double Phase) {
    std::vector<unsigned char> Rgba((size_t)Size * Size * 4, 0);
    const int Samples = 4;
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            double R = 0, G = 0, B = 0;
            int Covered = 0;
            for (int Sy = 0; Sy < Samples; ++Sy)
                for (int Sx = 0; Sx < Samples; ++Sx) {
                    CColor Color;
                    if (!WalkerAt(X + (Sx + 0.5) / Samples, Y + (Sy + 0.5) / Samples, Phase, Color)) continue;
                    R += Color.R, G += Color.G, B += Color.B, ++Covered;
                }
            unsigned char *Pixel = &Rgba[((size_t)Y * Size + X) * 4];
            if (!Covered) continue;
            Pixel[0] = (unsigned char)(R / Covered);
            Pixel[1] = (unsigned char)(G / Covered);
            Pixel[2] = (unsigned char)(B / Covered);
            Pixel[3] = (unsigned char)(255 * Covered / (Samples * Samples));
        }
    return Rgba;
}

std::vector<unsigned char> DrawEye(int Size, double Openness) {
    std::vector<unsigned char> Rgb((size_t)Size * Size * 3);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            double Dx = (X + 0.5 - Size / 2.0) / (Size * 0.45), Dy = (Y + 0.5 - Size / 2.0) / (Size * 0.45);
            unsigned char *Pixel = &Rgb[((size_t)Y * Size + X) * 3];
            double Lid = Openness * 0.6;
            bool InEye = Dx * Dx + (Lid > 0 ? Dy * Dy / (Lid * Lid) : 2) < 1;
            bool InIris = InEye && std::hypot(Dx, Dy) < 0.35;
            CColor Color = InIris ? CColor{30, 140, 90} : InEye ? CColor{245, 245, 240} : CColor{235, 180, 140};
            Pixel[0] = (unsigned char)Color.R, Pixel[1] = (unsigned char)Color.G, Pixel[2] = (unsigned char)Color.B;
        }
    return Rgb;
}

// A coin seen at an angle: an ellipse HalfWidth wide, rim and face in palette
// entries 1 and 2, 3 for the shine; entry 0 is the transparent background.
CTestPng DrawCoin(int Size, double HalfWidth) {
    CTestPng Png;
    Png.Width = Png.Height = Size;
    Png.ColorType = PNG_COLOR_TYPE_PALETTE;
    Png.Palette = {{0, 0, 0}, {160, 110, 20}, {240, 190, 40}, {255, 250, 210}};
    Png.PaletteAlpha = {0};
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            double Dx = (X + 0.5 - Size / 2.0) / HalfWidth, Dy = (Y + 0.5 - Size / 2.0) / (Size * 0.45);
            double Radius = Dx * Dx + Dy * Dy;
            Png.Rows.push_back(Radius >= 1 ? 0 : Radius > 0.6 ? 1 : (Dx < -0.2 && Dy < -0.2) ? 3 : 2);
        }
    return Png;
}

std::string FrameName(const std::string &Directory, const char *Base, int Index) {
    char Name[64];
    snprintf(Name, sizeof Name, "/%s%04d.png", Base, Index);
    return Directory + Name;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_examples <directory>\n");
        return 2;
    }
    std::string Directory = argv[1];
    for (int Frame = 0; Frame < 8; ++Frame)
        if (!WriteRgbaPng(FrameName(Directory, "walk", Frame), 32, 32, DrawWalker(32, Frame / 8.0))) return 1;
    const double Openness[] = {1.0, 0.5, 0.0, 0.5};
    for (int Frame = 0; Frame < 4; ++Frame)
        if (!WriteRgbPng(FrameName(Directory, "blink", Frame), 24, 24, DrawEye(24, Openness[Frame]))) return 1;
    const double HalfWidths[] = {7.2, 4.5, 1.2, 4.5};
    for (int Frame = 0; Frame < 4; ++Frame)
        if (!WriteTestPng(FrameName(Directory, "coin", Frame), DrawCoin(16, HalfWidths[Frame]))) return 1;
    return 0;
}
