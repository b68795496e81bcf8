#include "image/PngFilters.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static unsigned char PaethPredictor(int A, int B, int C) {
    const int P = A + B - C;
    const int PA = abs(P - A), PB = abs(P - B), PC = abs(P - C);
    if (PA <= PB && PA <= PC) return static_cast<unsigned char>(A);
    return static_cast<unsigned char>(PB <= PC ? B : C);
}

// The scalar filters from byte Start on; the vector code hands over the end of a
// row to it, the bytes before Start already unfiltered in Out.
static void UnfilterFrom(int Type, size_t Bpp, const unsigned char *Filtered, const unsigned char *Prior,
                         unsigned char *Out, size_t Start, size_t RowBytes) {
    size_t I = Start;
    switch (Type) {
    case PngFilterNone:
        if (Out != Filtered) memcpy(Out + Start, Filtered + Start, RowBytes - Start);
        return;
    case PngFilterSub:
        for (; I < RowBytes && I < Bpp; ++I) Out[I] = Filtered[I];
        for (; I < RowBytes; ++I) Out[I] = static_cast<unsigned char>(Filtered[I] + Out[I - Bpp]);
        return;
    case PngFilterUp:
        for (; I < RowBytes; ++I) Out[I] = static_cast<unsigned char>(Filtered[I] + Prior[I]);
        return;
    case PngFilterAverage:
        for (; I < RowBytes && I < Bpp; ++I) Out[I] = static_cast<unsigned char>(Filtered[I] + (Prior[I] >> 1));
        for (; I < RowBytes; ++I)
            Out[I] = static_cast<unsigned char>(Filtered[I] + ((Out[I - Bpp] + Prior[I]) >> 1));
        return;
    case PngFilterPaeth:
        for (; I < RowBytes && I < Bpp; ++I) Out[I] = static_cast<unsigned char>(Filtered[I] + Prior[I]);
        for (; I < RowBytes; ++I)
            Out[I] = static_cast<unsigned char>(Filtered[I] + PaethPredictor(Out[I - Bpp], Prior[I], Prior[I - Bpp]));
        return;
    default: return;
    }
}

void UnfilterRowScalar(int Type, int BytesPerPixel, const unsigned char *Filtered, const unsigned char *Prior,
                       unsigned char *Out, size_t RowBytes) {
    if (BytesPerPixel < 1 || BytesPerPixel > 8) return;
    UnfilterFrom(Type, size_t(BytesPerPixel), Filtered, Prior, Out, 0, RowBytes);
}

#ifdef __SSE2__

// Each vector routine unfilters a leading part of the row and returns where it
// stopped; the scalar code does the rest. None of them reads or writes a byte
// outside the row.

static __m128i Load16(const unsigned char *At) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(At)); }
static void Store16(unsigned char *At, __m128i Value) { _mm_storeu_si128(reinterpret_cast<__m128i *>(At), Value); }

template <int Bytes> static __m128i LoadPixel(const unsigned char *At) {
    int Value = 0;
    memcpy(&Value, At, Bytes);
    return _mm_cvtsi32_si128(Value);
}

template <int Bytes> static void StorePixel(unsigned char *At, __m128i Value) {
    const int Low = _mm_cvtsi128_si32(Value);
    memcpy(At, &Low, Bytes);
}

static size_t UpSse2(const unsigned char *Filtered, const unsigned char *Prior, unsigned char *Out,
                     size_t RowBytes) {
    size_t I = 0;
    for (; I + 16 <= RowBytes; I += 16) Store16(Out + I, _mm_add_epi8(Load16(Filtered + I), Load16(Prior + I)));
    return I;
}

// Sub is a running sum along each byte lane: within a vector the sum comes from
// adding the vector shifted by one, two, four... pixels to itself, and the last
// pixel of the vector before is added to all of it.
static size_t Sub1Sse2(const unsigned char *Filtered, unsigned char *Out, size_t RowBytes) {
    __m128i Carry = _mm_setzero_si128();
    size_t I = 0;
    for (; I + 16 <= RowBytes; I += 16) {
        __m128i Sum = Load16(Filtered + I);
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 1));
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 2));
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 4));
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 8));
        Sum = _mm_add_epi8(Sum, Carry);
        Store16(Out + I, Sum);
        // The last byte in every lane: doubled into the top word, spread over the
        // top half, then over all four doublewords.
        Carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(Sum, Sum), 0xFF), 0xFF);
    }
    return I;
}

static size_t Sub3Sse2(const unsigned char *Filtered, unsigned char *Out, size_t RowBytes) {
    const __m128i PixelMask = _mm_cvtsi32_si128(0xFFFFFF);
    __m128i Carry = _mm_setzero_si128();
    size_t I = 0;
    // Four pixels (12 bytes) a step out of a 16-byte load; the 4 bytes past them
    // are only read, so in place they are still the filtered bytes of the next step.
    for (; I + 16 <= RowBytes; I += 12) {
        __m128i Sum = Load16(Filtered + I);
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 3));
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 6));
        Sum = _mm_add_epi8(Sum, Carry);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(Out + I), Sum);
        StorePixel<4>(Out + I + 8, _mm_srli_si128(Sum, 8));
        const __m128i Last = _mm_and_si128(_mm_srli_si128(Sum, 9), PixelMask);
        Carry = _mm_or_si128(Last, _mm_slli_si128(Last, 3));
        Carry = _mm_or_si128(Carry, _mm_slli_si128(Carry, 6));
    }
    return I;
}

static size_t Sub4Sse2(const unsigned char *Filtered, unsigned char *Out, size_t RowBytes) {
    __m128i Carry = _mm_setzero_si128();
    size_t I = 0;
    for (; I + 16 <= RowBytes; I += 16) {
        __m128i Sum = Load16(Filtered + I);
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 4));
        Sum = _mm_add_epi8(Sum, _mm_slli_si128(Sum, 8));
        Sum = _mm_add_epi8(Sum, Carry);
        Store16(Out + I, Sum);
        Carry = _mm_shuffle_epi32(Sum, 0xFF);
    }
    return I;
}

// Average and Paeth depend on the pixel just unfiltered, so they go a pixel at a
// time, all bytes of a pixel at once. Three-byte pixels are loaded four bytes at
// a time while a fourth byte is left in the row; what it adds stays in its own
// lane, which is never stored.
template <int Bpp> static size_t AverageSse2(const unsigned char *Filtered, const unsigned char *Prior,
                                             unsigned char *Out, size_t RowBytes) {
    constexpr int Wide = Bpp == 3 ? 4 : Bpp;
    const __m128i One = _mm_set1_epi8(1);
    __m128i Left = _mm_setzero_si128();
    size_t I = 0;
    for (; I + Wide <= RowBytes; I += Bpp) {
        const __m128i Above = LoadPixel<Wide>(Prior + I);
        // avg_epu8 rounds up; the floor PNG asks for is one less where the sum is odd.
        const __m128i Mean =
            _mm_sub_epi8(_mm_avg_epu8(Left, Above), _mm_and_si128(_mm_xor_si128(Left, Above), One));
        Left = _mm_add_epi8(LoadPixel<Wide>(Filtered + I), Mean);
        StorePixel<Bpp>(Out + I, Left);
    }
    return I;
}

static __m128i Abs16(__m128i Value) { return _mm_max_epi16(Value, _mm_sub_epi16(_mm_setzero_si128(), Value)); }

static __m128i Select(__m128i Mask, __m128i IfSet, __m128i Otherwise) {
    return _mm_or_si128(_mm_and_si128(Mask, IfSet), _mm_andnot_si128(Mask, Otherwise));
}

// Paeth in 16-bit lanes, where the distances cannot overflow: with p = a + b - c,
// p - a = b - c, p - b = a - c and p - c is the sum of those two.
template <int Bpp> static size_t PaethSse2(const unsigned char *Filtered, const unsigned char *Prior,
                                           unsigned char *Out, size_t RowBytes) {
    constexpr int Wide = Bpp == 3 ? 4 : Bpp;
    const __m128i Zero = _mm_setzero_si128();
    __m128i Left = Zero, AboveLeft = Zero;
    size_t I = 0;
    for (; I + Wide <= RowBytes; I += Bpp) {
        const __m128i Above = _mm_unpacklo_epi8(LoadPixel<Wide>(Prior + I), Zero);
        const __m128i FromLeft = _mm_sub_epi16(Above, AboveLeft);
        const __m128i FromAbove = _mm_sub_epi16(Left, AboveLeft);
        const __m128i DistanceC = Abs16(_mm_add_epi16(FromLeft, FromAbove));
        const __m128i DistanceA = Abs16(FromLeft), DistanceB = Abs16(FromAbove);
        const __m128i Smallest = _mm_min_epi16(DistanceC, _mm_min_epi16(DistanceA, DistanceB));
        // Ties go to a, then b, as the predictor's order of tests has it.
        const __m128i Nearest = Select(_mm_cmpeq_epi16(Smallest, DistanceA), Left,
                                       Select(_mm_cmpeq_epi16(Smallest, DistanceB), Above, AboveLeft));
        const __m128i Pixel = _mm_add_epi8(LoadPixel<Wide>(Filtered + I), _mm_packus_epi16(Nearest, Nearest));
        StorePixel<Bpp>(Out + I, Pixel);
        Left = _mm_unpacklo_epi8(Pixel, Zero);
        AboveLeft = Above;
    }
    return I;
}

template <int Bpp> static size_t UnfilterSse2(int Type, const unsigned char *Filtered, const unsigned char *Prior,
                                              unsigned char *Out, size_t RowBytes) {
    switch (Type) {
    case PngFilterSub:
        return Bpp == 1 ? Sub1Sse2(Filtered, Out, RowBytes)
               : Bpp == 3 ? Sub3Sse2(Filtered, Out, RowBytes)
                          : Sub4Sse2(Filtered, Out, RowBytes);
    case PngFilterUp: return UpSse2(Filtered, Prior, Out, RowBytes);
    case PngFilterAverage: return AverageSse2<Bpp>(Filtered, Prior, Out, RowBytes);
    case PngFilterPaeth: return PaethSse2<Bpp>(Filtered, Prior, Out, RowBytes);
    default: return 0;
    }
}

#endif

void UnfilterRow(int Type, int BytesPerPixel, const unsigned char *Filtered, const unsigned char *Prior,
                 unsigned char *Out, size_t RowBytes) {
    if (BytesPerPixel < 1 || BytesPerPixel > 8) return;
    size_t Done = 0;
#ifdef __SSE2__
    if (BytesPerPixel == 1)
        Done = UnfilterSse2<1>(Type, Filtered, Prior, Out, RowBytes);
    else if (BytesPerPixel == 3)
        Done = UnfilterSse2<3>(Type, Filtered, Prior, Out, RowBytes);
    else if (BytesPerPixel == 4)
        Done = UnfilterSse2<4>(Type, Filtered, Prior, Out, RowBytes);
#endif
    UnfilterFrom(Type, size_t(BytesPerPixel), Filtered, Prior, Out, Done, RowBytes);
}

// A filtered byte's weight in the choice of a filter: its distance from 0 taken
// as a signed byte.
static unsigned Weight(unsigned char Byte) { return Byte < 128 ? Byte : 256u - Byte; }

template <int Type> static int Prediction(int A, int B, int C) {
    switch (Type) {
    case PngFilterSub: return A;
    case PngFilterUp: return B;
    case PngFilterAverage: return (A + B) >> 1;
    case PngFilterPaeth: return PaethPredictor(A, B, C);
    default: return 0;
    }
}

// Filters bytes Start to End - 1 of the row into Out; returns their weights' sum.
template <int Type> static uint32_t FilterStretch(size_t Bpp, const unsigned char *Row, const unsigned char *Prior,
                                                  unsigned char *Out, size_t Start, size_t End) {
    uint32_t Sum = 0;
    size_t I = Start;
    for (; I < End && I < Bpp; ++I) {
        Out[I] = static_cast<unsigned char>(Row[I] - Prediction<Type>(0, Prior[I], 0));
        Sum += Weight(Out[I]);
    }
    for (; I < End; ++I) {
        Out[I] = static_cast<unsigned char>(Row[I] - Prediction<Type>(Row[I - Bpp], Prior[I], Prior[I - Bpp]));
        Sum += Weight(Out[I]);
    }
    return Sum;
}

// Filters the row with Type into Out and returns the sum of the weights; stops,
// returning more than Limit, as soon as the sum passes Limit. The sum is checked
// a stretch at a time, which keeps the inner loops plain.
template <int Type> static uint64_t FilterWith(size_t Bpp, const unsigned char *Row, const unsigned char *Prior,
                                               unsigned char *Out, size_t RowBytes, uint64_t Limit) {
    const size_t Stretch = 4096;
    uint64_t Sum = 0;
    for (size_t Start = 0; Start < RowBytes && Sum <= Limit; Start += Stretch)
        Sum += FilterStretch<Type>(Bpp, Row, Prior, Out, Start, std::min(RowBytes, Start + Stretch));
    return Sum;
}

static uint64_t FilterWith(int Type, size_t Bpp, const unsigned char *Row, const unsigned char *Prior,
                           unsigned char *Out, size_t RowBytes, uint64_t Limit) {
    switch (Type) {
    case PngFilterSub: return FilterWith<PngFilterSub>(Bpp, Row, Prior, Out, RowBytes, Limit);
    case PngFilterUp: return FilterWith<PngFilterUp>(Bpp, Row, Prior, Out, RowBytes, Limit);
    case PngFilterAverage: return FilterWith<PngFilterAverage>(Bpp, Row, Prior, Out, RowBytes, Limit);
    case PngFilterPaeth: return FilterWith<PngFilterPaeth>(Bpp, Row, Prior, Out, RowBytes, Limit);
    default: return FilterWith<PngFilterNone>(Bpp, Row, Prior, Out, RowBytes, Limit);
    }
}

int FilterRow(int Types, int BytesPerPixel, const unsigned char *Row, const unsigned char *Prior,
              unsigned char *&Best, unsigned char *&Trial, size_t RowBytes) {
    if (BytesPerPixel < 1 || BytesPerPixel > 8) return -1;
    int Chosen = -1;
    uint64_t Smallest = UINT64_MAX;
    for (int Type = PngFilterNone; Type <= PngFilterPaeth; ++Type) {
        if (!(Types & (1 << Type))) continue;
        // A lone filter needs no sum; the first one tried sets the limit.
        const uint64_t Limit = Chosen < 0 ? UINT64_MAX - 255 : Smallest;
        const uint64_t Sum = FilterWith(Type, size_t(BytesPerPixel), Row, Prior, Trial, RowBytes, Limit);
        if (Chosen >= 0 && Sum >= Smallest) continue;
        std::swap(Best, Trial);
        Smallest = Sum;
        Chosen = Type;
    }
    return Chosen;
}
