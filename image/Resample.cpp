/*
 * Shrinks pictures in integer arithmetic by a separable filter, box or three-lobed Lanczos. For
 * each axis MakeAxis lists which source pixels feed each target pixel and with what fixed-point
 * weights. ResamplePixels then filters every source row across into an intermediate picture, and
 * filters that down into the target. Between LoadRow and StoreRow, values are on a scale of 0 to
 * 65025, with colour multiplied by alpha where there is alpha. ScaleFrame works out the reduced
 * size, reserves the buffer and runs the same path.
 */
#include "image/Resample.h"

#include "std/Failure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Weights in 16-bit fixed point: fine enough that a reduction to a tenth, with
// dozens of taps each, loses nothing visible, and the sums of a pass (values up
// to 65025, Lanczos's lobes included) stay far inside 64 bits.
static const int WeightBits = 16;
static const int64_t One = int64_t(1) << WeightBits;
// The top of the scale both passes work on: a byte times 255, or a colour times its alpha, so both
// kinds of sample share one range.
static const int64_t Full = 255 * 255;

// Rounds halves up and never goes below 1: 5 at 0.5 gives 3, and 10 at 0.01 gives 1. A scale
// outside (0, 1], NaN included, leaves the length as it is.
int ScaledLength(int Length, double Scale) {
    if (!(Scale > 0 && Scale <= 1)) return Length;
    const double Scaled = std::floor(double(Length) * Scale + 0.5);
    return Scaled < 1 ? 1 : int(Scaled);
}

namespace {

// The source pixels that make one target pixel along an axis: Count taps from
// First, their weights at Offset in CAxis::Weights.
struct CTaps {
    int First = 0, Count = 0;
    size_t Offset = 0;
};

// The weights of all target pixels lie back to back in one vector. Taps refer to them by offset,
// since the vector may move as it grows.
struct CAxis {
    std::vector<CTaps> Taps;
    std::vector<int32_t> Weights;
};

} // namespace

// Quantises Raw (at least one above 0) to weights summing to exactly One, the
// rounding's remainder going to the first of the largest, and appends them.
static void AddWeights(const std::vector<double> &Raw, double Sum, CAxis &Axis) {
    // Marks where this target pixel's weights begin, so that the correction below cannot reach an
    // earlier pixel's. The exact sum keeps flat areas flat: three equal weights round to 21845
    // each, 65535 in all, and the first becomes 21846.
    const size_t Start = Axis.Weights.size();
    int64_t Total = 0;
    for (double Weight : Raw) {
        Axis.Weights.push_back(int32_t(std::llround(Weight / Sum * double(One))));
        Total += Axis.Weights.back();
    }
    *std::max_element(Axis.Weights.begin() + ptrdiff_t(Start), Axis.Weights.end()) += int32_t(One - Total);
}

static double Sinc(double X) {
    if (X == 0) return 1;
    const double Pi = 3.14159265358979323846;
    return std::sin(Pi * X) / (Pi * X);
}

// Throws std::bad_alloc when memory runs out.
static void MakeAxis(int From, int To, EResampleFilter Filter, CAxis &Axis) {
    Axis.Taps.resize(size_t(To));
    std::vector<double> Raw;
    for (int Target = 0; Target < To; ++Target) {
        CTaps &Taps = Axis.Taps[size_t(Target)];
        Taps.Offset = Axis.Weights.size();
        Raw.clear();
        double Sum = 0;
        // An axis that keeps its length gets a single tap of weight One, which passes values
        // through unchanged while the other axis shrinks.
        if (From == To) {
            Taps.First = Target;
            Raw.push_back(1);
            Sum = 1;
        } else if (Filter == EResampleFilter::Box) {
            // In units of 1 / To source pixels, target pixel Target covers
            // [Target x From, (Target + 1) x From) and source pixel J [J x To, (J + 1) x To).
            const int64_t Begin = int64_t(Target) * From, End = Begin + From;
            // From 5 to 2, target 0 covers [0, 5) and overlaps sources 0, 1 and 2 by 2, 2 and 1;
            // target 1 starts at source 5 / 2 = 2 with overlaps 1, 2 and 2. End is at most To x
            // From, so J stays inside the source.
            Taps.First = int(Begin / To);
            for (int64_t J = Taps.First; J * To < End; ++J) {
                const int64_t Overlap = std::min(End, (J + 1) * To) - std::max(Begin, J * To);
                Raw.push_back(double(Overlap));
                Sum += double(Overlap);
            }
        } else {
            // The filter reaches three target pixels to each side, measured here in source pixels.
            // From 10 to 5, target 0 has centre 1 and support 6, so its taps run from 0 (clipped
            // from -5) to 7. Dividing by Sum makes up for the taps clipped at the borders.
            const double Scale = double(To) / From, Support = 3 / Scale, Center = (Target + 0.5) / Scale;
            Taps.First = std::max(0, int(std::floor(Center - Support)));
            const int Last = std::min(From - 1, int(std::ceil(Center + Support)));
            for (int J = Taps.First; J <= Last; ++J) {
                const double X = (J + 0.5 - Center) * Scale;
                // The bounds are rounded outward, so an end tap can lie beyond the lobes and must
                // weigh nothing: in the example above, source 7 has X = 3.25.
                const double Weight = std::fabs(X) < 3 ? Sinc(X) * Sinc(X / 3) : 0;
                Raw.push_back(Weight);
                Sum += Weight;
            }
        }
        Taps.Count = int(Raw.size());
        AddWeights(Raw, Sum, Axis);
    }
}

// Value / One rounded to nearest, halves up, for either sign.
static int64_t RoundShift(int64_t Value) {
    const int64_t Biased = Value + One / 2;
    // Negative values are negated before the shift, so that no negative number is shifted right.
    // Minus one and a half times One gives -1.
    return Biased >= 0 ? Biased >> WeightBits : -((-Biased + One - 1) >> WeightBits);
}

static int64_t Clamp(int64_t Value, int64_t Low, int64_t High) { return std::min(High, std::max(Low, Value)); }

// A source row as the filter takes it: C x A and A x 255 with alpha, else V x 255.
static void LoadRow(const unsigned char *Pixel, int Width, int Bytes, int32_t *Out) {
    const size_t Count = size_t(Width) * size_t(Bytes);
    if (Bytes != 4) {
        for (size_t Index = 0; Index < Count; ++Index) Out[Index] = int32_t(Pixel[Index]) * 255;
        return;
    }
    for (size_t Index = 0; Index < Count; Index += 4) {
        const int32_t Alpha = Pixel[Index + 3];
        // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding
        // into visible neighbours.
        for (int Byte = 0; Byte < 3; ++Byte) Out[Index + size_t(Byte)] = int32_t(Pixel[Index + size_t(Byte)]) * Alpha;
        Out[Index + 3] = Alpha * 255;
    }
}

// The filtered sums of a target row back to bytes.
static void StoreRow(const int64_t *Sums, int Width, int Bytes, unsigned char *Pixel) {
    const size_t Count = size_t(Width) * size_t(Bytes);
    if (Bytes != 4) {
        for (size_t Index = 0; Index < Count; ++Index)
            Pixel[Index] = static_cast<unsigned char>((Clamp(RoundShift(Sums[Index]), 0, Full) + 127) / 255);
        return;
    }
    for (size_t Index = 0; Index < Count; Index += 4) {
        // Lanczos's negative lobes can push sums outside the range, hence the clamps. Holding
        // Colour to Alpha keeps the quotient within 255. Colour 100 at alpha 128 arrives as 12800
        // and 32640, and 6560640 / 65280 gives 100 again. Zero alpha stores black and avoids a
        // division by zero.
        const int64_t Alpha = Clamp(RoundShift(Sums[Index + 3]), 0, Full);
        for (int Byte = 0; Byte < 3; ++Byte) {
            const int64_t Colour = Clamp(RoundShift(Sums[Index + size_t(Byte)]), 0, Alpha);
            Pixel[Index + size_t(Byte)] = static_cast<unsigned char>(Alpha ? (510 * Colour + Alpha) / (2 * Alpha) : 0);
        }
        Pixel[Index + 3] = static_cast<unsigned char>((Alpha + 127) / 255);
    }
}

static bool CheckRequest(const CConstPixelView &Source, const CPixelView &Target, const char *Subject) {
    const int Bytes = Source.BytesPerPixel;
    if (!Source.Top || !Target.Top || Source.Width <= 0 || Source.Height <= 0 || Target.Width <= 0 ||
        Target.Height <= 0)
        return Fail(Subject, "cannot scale an empty picture (%d x %d to %d x %d)", Source.Width, Source.Height,
                    Target.Width, Target.Height);
    if ((Bytes != 1 && Bytes != 3 && Bytes != 4) || Target.BytesPerPixel != Bytes)
        return Fail(Subject, "cannot scale pixels of %d bytes to pixels of %d (1, 3 or 4 bytes, the same)", Bytes,
                    Target.BytesPerPixel);
    if (Target.Width > Source.Width || Target.Height > Source.Height)
        return Fail(Subject, "cannot scale %d x %d pixels up to %d x %d: frames are only reduced", Source.Width,
                    Source.Height, Target.Width, Target.Height);
    return true;
}

bool ResamplePixels(const CConstPixelView &Source, const CPixelView &Target, EResampleFilter Filter,
                    const char *Subject) {
    if (!CheckRequest(Source, Target, Subject)) return false;
    const int Bytes = Source.BytesPerPixel;
    const size_t RowBytes = size_t(Target.Width) * size_t(Bytes);
    // Copying also preserves the colour under zero alpha, which the filter would turn to black. It
    // goes row by row because the two views may lay out their rows differently.
    if (Target.Width == Source.Width && Target.Height == Source.Height) {
        for (int Y = 0; Y < Target.Height; ++Y) memcpy(Target.Row(Y), Source.Row(Y), RowBytes);
        return true;
    }
    CAxis Across, Down;
    std::vector<int32_t> Row, Middle;
    std::vector<int64_t> Sums;
    // Everything is allocated before the first target row is written, so running out of memory
    // leaves the target untouched.
    try {
        MakeAxis(Source.Width, Target.Width, Filter, Across);
        MakeAxis(Source.Height, Target.Height, Filter, Down);
        Row.resize(size_t(Source.Width) * size_t(Bytes));
        Middle.resize(size_t(Source.Height) * RowBytes);
        Sums.resize(RowBytes);
    } catch (const std::bad_alloc &) {
        return Fail(Subject, "cannot scale %d x %d pixels to %d x %d: out of memory", Source.Width, Source.Height,
                    Target.Width, Target.Height);
    }
    // Across first, into rows of the target's width.
    for (int Y = 0; Y < Source.Height; ++Y) {
        LoadRow(Source.Row(Y), Source.Width, Bytes, Row.data());
        int32_t *Out = &Middle[size_t(Y) * RowBytes];
        for (int X = 0; X < Target.Width; ++X) {
            const CTaps &Taps = Across.Taps[size_t(X)];
            const int32_t *Weight = &Across.Weights[Taps.Offset];
            for (int Byte = 0; Byte < Bytes; ++Byte) {
                const int32_t *In = &Row[size_t(Taps.First) * size_t(Bytes) + size_t(Byte)];
                int64_t Sum = 0;
                for (int Tap = 0; Tap < Taps.Count; ++Tap) Sum += int64_t(Weight[Tap]) * In[size_t(Tap) * size_t(Bytes)];
                // Stored without clamping: overshoot from this pass may still cancel in the next,
                // and StoreRow clamps the final sums.
                Out[size_t(X) * size_t(Bytes) + size_t(Byte)] = int32_t(RoundShift(Sum));
            }
        }
    }
    // Then down, a target row at a time.
    for (int Y = 0; Y < Target.Height; ++Y) {
        const CTaps &Taps = Down.Taps[size_t(Y)];
        std::fill(Sums.begin(), Sums.end(), 0);
        for (int Tap = 0; Tap < Taps.Count; ++Tap) {
            const int64_t Weight = Down.Weights[Taps.Offset + size_t(Tap)];
            // Adding whole rows, tap by tap, reads Middle in memory order instead of striding down
            // its columns.
            const int32_t *In = &Middle[size_t(Taps.First + Tap) * RowBytes];
            for (size_t Index = 0; Index < RowBytes; ++Index) Sums[Index] += Weight * In[Index];
        }
        StoreRow(Sums.data(), Target.Width, Bytes, Target.Row(Y));
    }
    return true;
}

// Scaled views the memory of Pixels, so it is usable only as long as that buffer stays in place.
// It is reset first and set only on success.
bool ScaleFrame(const CConstPixelView &Source, double Scale, EResampleFilter Filter, CByteBuffer &Pixels,
                CPixelView &Scaled, const char *Subject) {
    Scaled = CPixelView();
    if (!Source.Top || Source.Width <= 0 || Source.Height <= 0)
        return Fail(Subject, "cannot scale an empty picture (%d x %d)", Source.Width, Source.Height);
    const int Width = ScaledLength(Source.Width, Scale), Height = ScaledLength(Source.Height, Scale);
    // The floor of 1 keeps a zero or negative pixel size from upsetting the size arithmetic;
    // ResamplePixels then rejects such a size with its own reason.
    const size_t Pitch = size_t(Width) * size_t(std::max(1, Source.BytesPerPixel));
    if (Pitch > size_t(INT_MAX) || !Pixels.Reserve(Pitch * size_t(Height)))
        return Fail(Subject, "cannot scale %d x %d pixels to %d x %d: out of memory", Source.Width, Source.Height,
                    Width, Height);
    const CPixelView Target = TopDownView(Pixels.Data(), Width, Height, int(Pitch), Source.BytesPerPixel);
    if (!ResamplePixels(Source, Target, Filter, Subject)) return false;
    Scaled = Target;
    return true;
}
