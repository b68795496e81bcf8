#pragma once
#include <string>
#include <vector>

// The rectangle sets the packing benchmark measures, drawn from a fixed seed so
// that every run and every machine packs the same rectangles.

struct CPackRect {
    int Width, Height;
    int Group; // the source (animation) the frame belongs to
};

enum class ERectContent {
    Sprites,  // animation frames of a figure over a transparent canvas, trimmed to their opaque pixels
    Mixed,    // frames of sizes from a few pixels to a few hundred, each source its own size
    Effects,  // effect frames (bursts, slashes, flames) that grow and fade over large canvases, trimmed
    Halves,   // five animations of frames of one size, each about half a page of MaxSide
    Examples  // the bundled frames of examples/, trimmed as --trim cuts them (Rects is ignored)
};

struct CPackSet {
    const char *Name;
    ERectContent Content;
    int Rects;   // this many, the last source cut short
    int MaxSide; // of a page
    bool Pages;  // more than one page
    bool PowerOfTwo = false, Square = false; // each page's sides, as --pow2 and --square ask
};

// A stroke of a figure: the points within Radius of the segment.
struct CCapsule {
    double X0, Y0, X1, Y1, Radius;
};

// A figure with a body, a head, two arms and two legs (Kind 0 walking, 1
// idling, 2 striking with a blade, 3 jumping) at Phase 0 to 1 of its cycle on a
// Width x Height canvas, Scale its size against the canvas; the strokes in
// drawing order, body first.
std::vector<CCapsule> Figure(int Width, int Height, int Kind, double Phase, double Scale);

// The square of the distance from (X, Y) to the stroke's segment.
double SquaredDistance(double X, double Y, const CCapsule &Stroke);

// The set's rectangles, in source order; empty where the bundled frames cannot
// be read.
std::vector<CPackRect> MakeRects(const CPackSet &Set);

// Writes the rectangles as the peers' harnesses read them: a line
// "MAXSIDE PAGES COUNT POWEROFTWO SQUARE" (the flags 0 or 1), then
// "WIDTH HEIGHT GROUP" per rectangle.
bool WriteRects(const std::string &Path, const CPackSet &Set, const std::vector<CPackRect> &Rects);
