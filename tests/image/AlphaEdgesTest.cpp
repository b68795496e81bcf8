/*
 * Checks clearing, bleeding and premultiplying inside rectangles of 4-byte pictures, against
 * hand-drawn results and slow reference computations. Pictures written as characters go through
 * PutPixel into a CPicture; the call under test works on a copy, which ExpectPicture compares with
 * the original and the expected rows. Random pictures from CRandom and Scatter are compared with
 * BleedByBruteForce, and lists of rectangles with the same work done in order on one thread. The
 * random sequences start from fixed seeds, so they repeat from run to run, and an added or moved
 * draw changes what is drawn after it.
 */
#include "image/AlphaEdges.h"

#include "std/Failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Pictures as rows of characters: '.' is transparent over a colour the sources
// left there, '_' transparent over colour 0, a letter an opaque pixel of its own
// colour, a digit a pixel of alpha 1 of its own colour (alpha above 0 counts,
// however little).
void PutPixel(unsigned char *Pixel, char Name) {
    if (Name == '.') {
        // The colour is not zero, so clearing such a pixel, or failing to, shows in the bytes.
        const unsigned char Left[4] = {77, 88, 99, 0};
        memcpy(Pixel, Left, 4);
    } else if (Name == '_') {
        memset(Pixel, 0, 4);
    } else {
        // The first byte is the character's code itself, so two names never share a colour. '7' is
        // code 55 and gives 55, 200, 129 (385 modulo 256) with alpha 1.
        const unsigned Code = static_cast<unsigned char>(Name);
        Pixel[0] = static_cast<unsigned char>(Code);
        Pixel[1] = static_cast<unsigned char>(255 - Code);
        Pixel[2] = static_cast<unsigned char>(Code * 7);
        Pixel[3] = Name >= '0' && Name <= '9' ? 1 : 255;
    }
}

// A 4-byte picture with a margin of Margin pixels around the rectangle it was
// made for, the margin's pixels alternating opaque '#' and transparent '.', so
// that a colour taken from outside the rectangle, or a pixel changed there,
// shows. Rows may lie bottom row first.
struct CPicture {
    int Width, Height;
    bool BottomUp;
    std::vector<unsigned char> Bytes;

    // The parameters hide the members of the same name, and View() in the body reads the members,
    // which are set by then along with Bytes.
    CPicture(int Width, int Height, bool BottomUp = false)
        : Width(Width), Height(Height), BottomUp(BottomUp), Bytes(size_t(Width) * size_t(Height) * 4) {
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) PutPixel(View().At(X, Y), (X + Y) % 2 ? '#' : '.');
    }

    // Built anew on each call and never stored, so a copied picture gets a view of its own bytes
    // and not of the original's.
    CPixelView View() {
        return BottomUp ? BottomUpView(Bytes.data(), Width, Height, Width * 4, 4)
                        : TopDownView(Bytes.data(), Width, Height, Width * 4, 4);
    }

    // Rows needs at least Rect.Height strings of at least Rect.Width characters, and Rect must lie
    // in the picture; nothing here checks it.
    void Draw(const CRect &Rect, const std::vector<std::string> &Rows) {
        for (int Y = 0; Y < Rect.Height; ++Y)
            for (int X = 0; X < Rect.Width; ++X) PutPixel(View().At(Rect.X + X, Rect.Y + Y), Rows[size_t(Y)][size_t(X)]);
    }
};

// The colour of Name under an alpha given apart: a transparent pixel that took the colour of 'a'
// is expected as a's three colour bytes with alpha 0.
std::vector<unsigned char> PixelOf(char Name, unsigned char Alpha) {
    std::vector<unsigned char> Pixel(4);
    PutPixel(Pixel.data(), Name);
    Pixel[3] = Alpha;
    return Pixel;
}

// The rectangle holds Expected's colours and its alpha as Before had it; every
// pixel outside it is as Before had it.
void ExpectPicture(CPicture &After, CPicture &Before, const CRect &Rect,
                   const std::vector<std::string> &Expected) {
    for (int Y = 0; Y < After.Height; ++Y)
        for (int X = 0; X < After.Width; ++X) {
            const unsigned char *Got = After.View().At(X, Y), *Had = Before.View().At(X, Y);
            const bool Inside = X >= Rect.X && X < Rect.X + Rect.Width && Y >= Rect.Y && Y < Rect.Y + Rect.Height;
            std::vector<unsigned char> Want(Had, Had + 4);
            // Expected is indexed from the rectangle's corner, not the picture's. The alpha comes
            // from Before, so a treatment that changed alpha would fail here.
            if (Inside) Want = PixelOf(Expected[size_t(Y - Rect.Y)][size_t(X - Rect.X)], Had[3]);
            // A failed ASSERT leaves only this function: the first wrong pixel is reported, and
            // the calling test goes on.
            ASSERT_EQ(std::vector<unsigned char>(Got, Got + 4), Want) << "pixel " << X << "," << Y;
        }
}

struct EdgeCase {
    const char *Name;
    EAlphaEdges Mode;
    std::vector<std::string> Picture, Expected;
};

// Where in the picture the rectangle lies: with a margin on every side, or
// touching the picture's edges, rows top first or bottom first.
struct Placement {
    const char *Name;
    // Margins in pixels, added to the size of the case's picture: a 3 x 3 case placed "Inside"
    // lies at (2,3) in a picture of 7 x 7.
    int Left, Top, Right, Bottom;
    bool BottomUp;
};

const Placement Placements[] = {
    {"Inside", 2, 3, 2, 1, false},
    {"TopLeftCorner", 0, 0, 3, 2, false},
    {"BottomRightCorner", 2, 1, 0, 0, true},
    {"WholeView", 0, 0, 0, 0, false},
};

class AlphaEdgesTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(AlphaEdgesTest, TreatsTheRectangleAlone) {
    const EdgeCase &Case = GetParam();
    for (const Placement &At : Placements) {
        SCOPED_TRACE(At.Name);
        // The width is that of the first row, so a case needs at least one row and all its rows
        // equally long.
        const CRect Rect{At.Left, At.Top, int(Case.Picture[0].size()), int(Case.Picture.size())};
        CPicture Before(At.Left + Rect.Width + At.Right, At.Top + Rect.Height + At.Bottom, At.BottomUp);
        Before.Draw(Rect, Case.Picture);
        CPicture After = Before;
        CByteBuffer Scratch;
        // Stays false for a mode other than the two below, so a case with such a mode fails
        // instead of passing untested.
        bool Done = false;
        if (Case.Mode == EAlphaEdges::Clear) Done = ClearTransparent(After.View(), Rect, "sheet");
        if (Case.Mode == EAlphaEdges::Bleed) Done = BleedTransparent(After.View(), Rect, Scratch, "sheet");
        ASSERT_TRUE(Done) << FailureReason();
        ExpectPicture(After, Before, Rect, Case.Expected);
        // Through the list of rectangles, on several threads, the same.
        CPicture Listed = Before;
        // Listed starts from the untreated picture, and all its bytes are compared, margin
        // included.
        ASSERT_TRUE(ApplyAlphaEdges(Listed.View(), {Rect}, Case.Mode, 4, "sheet"));
        EXPECT_EQ(Listed.Bytes, After.Bytes);
    }
}

// Ties are settled by column before row: in "ab" over "c." the last pixel is one step from both b
// and c, and takes c, which lies further left. In "..a..b.." column 3 is one step from a and two
// from b, column 4 the reverse, so the colours meet between them. Each Name becomes part of a
// test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AlphaEdges, AlphaEdgesTest,
    testing::Values(
        EdgeCase{"ClearZeroesTransparentColourOnly", EAlphaEdges::Clear, {"..a", "1..", "_b."}, {"__a", "1__", "_b_"}},
        EdgeCase{"BleedSpreadsAlongARow", EAlphaEdges::Bleed, {"..a..b.."}, {"aaaabbbb"}},
        EdgeCase{"BleedTieGoesToTheLeftColumn", EAlphaEdges::Bleed, {".a.b."}, {"aaabb"}},
        EdgeCase{"BleedTieGoesToTheUpperRow", EAlphaEdges::Bleed, {"a", ".", "b"}, {"a", "a", "b"}},
        // (3,0) is nearer b, two rows down and one across, than a; (2,1) is as
        // near both, and takes a, in the column further left.
        EdgeCase{"BleedFromADiagonalNeighbour", EAlphaEdges::Bleed, {"a....", ".....", "....b"},
                 {"aaabb", "aaabb", "aabbb"}},
        EdgeCase{"BleedTakesAlphaOneAsColour", EAlphaEdges::Bleed, {"...", ".7.", "..."}, {"777", "777", "777"}},
        EdgeCase{"BleedKeepsVisiblePixels", EAlphaEdges::Bleed, {"ab", "c."}, {"ab", "cc"}},
        EdgeCase{"BleedWithoutColourClears", EAlphaEdges::Bleed, {"...", "._."}, {"___", "___"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(AlphaEdgesTest, PremultiplyRoundsToNearestForEveryPair) {
    // The expected value is Colour * Alpha / 255 plus one half, rounded down, in whole numbers: 3
    // and 128 give 384 / 255, about 1.51, and (768 + 255) / 510 is 2. An exact half cannot occur,
    // as 255 is odd.
    for (unsigned Colour = 0; Colour < 256; ++Colour)
        for (unsigned Alpha = 0; Alpha < 256; ++Alpha)
            ASSERT_EQ(PremultiplyByte(Colour, Alpha), (2 * Colour * Alpha + 255) / 510) << Colour << " " << Alpha;
}

TEST(AlphaEdgesTest, PremultiplyScalesColourOnlyInsideTheRectangle) {
    std::vector<unsigned char> Bytes = {200, 100, 50, 128, 9, 8, 7, 0, 1, 2, 3, 255, 200, 100, 50, 128};
    const std::vector<unsigned char> Before = Bytes;
    // Two rows of two pixels, 8 bytes to a row.
    const CPixelView View = TopDownView(Bytes.data(), 2, 2, 8, 4);
    ASSERT_TRUE(PremultiplyAlpha(View, CRect{0, 0, 2, 1}, "sheet"));
    // This pixel has alpha 255 and must come out as it was. The one to its right has the bytes of
    // the very first pixel but lies in neither rectangle, so it keeps 200, 100, 50 where the first
    // becomes 100, 50, 25.
    ASSERT_TRUE(PremultiplyAlpha(View, CRect{0, 1, 1, 1}, "sheet"));
    const std::vector<unsigned char> Expected = {100, 50, 25, 128, 0, 0, 0, 0, 1, 2, 3, 255, 200, 100, 50, 128};
    EXPECT_EQ(Bytes, Expected);
}

TEST(AlphaEdgesTest, ViewsWithoutAlphaStayAndOthersFail) {
    std::vector<unsigned char> Bytes(3 * 4 * 4, 0);
    const std::vector<unsigned char> Before = Bytes;
    CByteBuffer Scratch;
    // Bytes3 is the number of bytes per pixel, 1 and then 3. Rows stay 12 bytes apart, so four
    // pixels fill 4 bytes of a row or all 12.
    for (int Bytes3 : {1, 3}) {
        const CPixelView View = TopDownView(Bytes.data(), 4, 4, 12, Bytes3);
        EXPECT_TRUE(ClearTransparent(View, CRect{0, 0, 4, 4}, "sheet"));
        EXPECT_TRUE(BleedTransparent(View, CRect{0, 0, 4, 4}, Scratch, "sheet"));
        EXPECT_TRUE(PremultiplyAlpha(View, CRect{0, 0, 4, 4}, "sheet"));
        EXPECT_TRUE(ApplyAlphaEdges(View, {CRect{0, 0, 4, 4}}, EAlphaEdges::Bleed, 2, "sheet"));
    }
    EXPECT_EQ(Bytes, Before);
    // Two bytes per pixel must be refused, not passed over as above, with a reason that states the
    // size.
    const CPixelView Pairs = TopDownView(Bytes.data(), 4, 4, 12, 2);
    EXPECT_FALSE(ClearTransparent(Pairs, CRect{0, 0, 1, 1}, "sheet"));
    EXPECT_STREQ(FailureSubject(), "sheet");
    EXPECT_NE(std::string(FailureReason()).find("2 bytes"), std::string::npos) << FailureReason();
}

TEST(AlphaEdgesTest, RectanglesOutsideTheViewFailAndChangeNothing) {
    CPicture Picture(4, 3);
    const std::vector<unsigned char> Before = Picture.Bytes;
    CByteBuffer Scratch;
    // Each rectangle breaks the bounds of the 4 x 3 picture its own way: it starts left of it,
    // ends at column 5, ends at row 4, or is 5 wide from the corner.
    for (const CRect &Rect : {CRect{-1, 0, 2, 2}, CRect{3, 0, 2, 1}, CRect{0, 2, 1, 2}, CRect{0, 0, 5, 3}}) {
        EXPECT_FALSE(BleedTransparent(Picture.View(), Rect, Scratch, "sheet"));
        EXPECT_NE(std::string(FailureReason()).find("outside the sheet of 4 x 3"), std::string::npos);
        // The good rectangle comes first and covers a '.' pixel, whose colour Clear would zero.
        // The comparison at the end thus shows that a list with one bad rectangle changes nothing,
        // not even for those before it.
        EXPECT_FALSE(ApplyAlphaEdges(Picture.View(), {CRect{0, 0, 1, 1}, Rect}, EAlphaEdges::Clear, 1, "sheet"));
    }
    EXPECT_TRUE(ClearTransparent(Picture.View(), CRect{9, 9, 0, 3}, "sheet")); // empty: nothing to do anywhere
    EXPECT_EQ(Picture.Bytes, Before);
}

// The nearest pixel with alpha above 0 by brute force, ties to the leftmost
// column, then the upper row.
void BleedByBruteForce(const CPixelView &View, const CRect &Rect) {
    std::vector<unsigned char> Colours;
    for (int Y = 0; Y < Rect.Height; ++Y)
        for (int X = 0; X < Rect.Width; ++X) {
            // Working in place does no harm: only colours of pixels with alpha 0 are written, and
            // only pixels with alpha above 0 are read as sources, so no result feeds a later one.
            unsigned char *Pixel = View.At(Rect.X + X, Rect.Y + Y);
            if (Pixel[3] != 0) continue;
            int64_t Best = INT64_MAX;
            const unsigned char *From = nullptr;
            // Columns outside, rows inside, and a strict comparison below: the first of several
            // equally near pixels is kept, which gives the order of ties. Swapping the loops would
            // put the upper row first.
            for (int Column = 0; Column < Rect.Width; ++Column)
                for (int Row = 0; Row < Rect.Height; ++Row) {
                    const unsigned char *Other = View.At(Rect.X + Column, Rect.Y + Row);
                    // Squared distance, which orders pixels as the true distance does and stays
                    // exact.
                    const int64_t Distance = int64_t(Column - X) * (Column - X) + int64_t(Row - Y) * (Row - Y);
                    if (Other[3] != 0 && Distance < Best) Best = Distance, From = Other;
                }
            if (From) memcpy(Pixel, From, 3);
            else memset(Pixel, 0, 3);
        }
}

// A linear congruential generator: the state wraps modulo 2 to the 64th, and Next gives its upper
// 31 bits.
struct CRandom {
    uint64_t State;
    uint32_t Next() {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(State >> 33);
    }
    // From 0 to Limit - 1; Limit must be above 0.
    int Below(int Limit) { return int(Next() % uint32_t(Limit)); }
};

// Random pixels, a few of them visible: many ties, and nearest pixels in every
// direction.
void Scatter(CRandom &Random, const CPixelView &View, int Visible) {
    for (int Y = 0; Y < View.Height; ++Y)
        for (int X = 0; X < View.Width; ++X) {
            unsigned char *Pixel = View.At(X, Y);
            // Transparent pixels get random colours too, so one that is left untreated stands out.
            for (int Byte = 0; Byte < 3; ++Byte) Pixel[Byte] = static_cast<unsigned char>(Random.Next());
            // Visible counts in thousandths: 30 makes about 3 pixels in 100 visible. Their alpha
            // runs from 1 to 255, never 0.
            Pixel[3] = Random.Below(1000) < Visible ? static_cast<unsigned char>(1 + Random.Below(255)) : 0;
        }
}

TEST(AlphaEdgesTest, BleedMatchesTheNearestPixelByBruteForce) {
    CRandom Random{42};
    // Shared by trials of different sizes, so leftovers of a larger picture must not show in a
    // smaller one.
    CByteBuffer Scratch;
    for (int Trial = 0; Trial < 400; ++Trial) {
        const int Width = 1 + Random.Below(23), Height = 1 + Random.Below(23);
        // From nearly empty to nearly full. At 2 in 1000, even the largest picture, 23 x 23 or 529
        // pixels, holds about one visible pixel on average, so pictures with none come up as well.
        const int Visible = Trial % 4 == 0 ? 2 : Trial % 4 == 1 ? 30 : Trial % 4 == 2 ? 300 : 900;
        std::vector<unsigned char> Bytes(size_t(Width) * size_t(Height) * 4);
        const CPixelView View = TopDownView(Bytes.data(), Width, Height, Width * 4, 4);
        Scatter(Random, View, Visible);
        std::vector<unsigned char> Expected = Bytes;
        BleedByBruteForce(TopDownView(Expected.data(), Width, Height, Width * 4, 4), CRect{0, 0, Width, Height});
        ASSERT_TRUE(BleedTransparent(View, CRect{0, 0, Width, Height}, Scratch, "sheet"));
        ASSERT_EQ(Bytes, Expected) << "trial " << Trial << ", " << Width << " x " << Height;
    }
}

// Rectangles over the left Width x Height of a sheet 40 pixels wider, many
// overlapping one another in chains, and others alone.
std::vector<CRect> ScatterRects(CRandom &Random, int Width, int Height, int Count) {
    // Width and Height must be at least 12, the largest size drawn, and Count at least 4 for
    // Rects[3] to be one of the random ones. The grid's squares of 7 stand 9 apart, which leaves
    // gaps of 2: for a sheet 130 x 70 that is 4 columns of 7.
    std::vector<CRect> Rects;
    for (int Index = 0; Index < Count; ++Index) {
        CRect Rect;
        Rect.Width = 1 + Random.Below(12);
        Rect.Height = 1 + Random.Below(12);
        // The + 1 lets a rectangle touch the right edge: 12 wide in 90, it starts at 0 to 78. The
        // size must be drawn before the place, which depends on it.
        Rect.X = Random.Below(Width - Rect.Width + 1);
        Rect.Y = Random.Below(Height - Rect.Height + 1);
        Rects.push_back(Rect);
    }
    // Beside them, a grid of rectangles that overlap none.
    for (int X = Width + 2; X + 7 <= Width + 40; X += 9)
        for (int Y = 2; Y + 7 <= Height; Y += 9) Rects.push_back(CRect{X, Y, 7, 7});
    Rects.push_back(Rects[3]); // the same place twice, as cells that share one
    // An empty rectangle, which must neither fail nor change a pixel.
    Rects.push_back(CRect{5, 5, 0, 4});
    return Rects;
}

TEST(AlphaEdgesTest, ListsGiveTheSameBytesAtAnyThreadCount) {
    const int Width = 130, Height = 70;
    CRandom Random{7};
    std::vector<unsigned char> Sheet(size_t(Width) * Height * 4);
    Scatter(Random, TopDownView(Sheet.data(), Width, Height, Width * 4, 4), 120);
    const std::vector<CRect> Rects = ScatterRects(Random, Width - 40, Height, 150);
    for (EAlphaEdges Mode : {EAlphaEdges::Clear, EAlphaEdges::Bleed, EAlphaEdges::Premultiply}) {
        SCOPED_TRACE(AlphaEdgesName(Mode));
        // In order, one rectangle after another; premultiplied once where they overlap.
        std::vector<unsigned char> Expected = Sheet;
        // Writes straight into Expected, which must keep its size while the view is in use.
        const CPixelView Serial = TopDownView(Expected.data(), Width, Height, Width * 4, 4);
        std::vector<bool> Covered(size_t(Width) * Height, false);
        CByteBuffer Scratch;
        // The order counts for Bleed: where rectangles overlap, a transparent pixel ends with the
        // colour the last of them gives it. Premultiply does nothing in this loop but mark what is
        // covered.
        for (const CRect &Rect : Rects) {
            const bool Done = Mode == EAlphaEdges::Clear   ? ClearTransparent(Serial, Rect, "sheet")
                              : Mode == EAlphaEdges::Bleed ? BleedTransparent(Serial, Rect, Scratch, "sheet")
                                                           : true;
            ASSERT_TRUE(Done);
            for (int Y = Rect.Y; Y < Rect.Y + Rect.Height; ++Y)
                for (int X = Rect.X; X < Rect.X + Rect.Width; ++X) Covered[size_t(Y) * Width + size_t(X)] = true;
        }
        // Premultiplying twice would scale twice, 200 at alpha 128 going to 100 and then 50, so
        // each covered pixel is done once, as a rectangle of its own.
        for (int Y = 0; Y < Height && Mode == EAlphaEdges::Premultiply; ++Y)
            for (int X = 0; X < Width; ++X) {
                const bool Once = !Covered[size_t(Y) * Width + size_t(X)] ||
                                  PremultiplyAlpha(Serial, CRect{X, Y, 1, 1}, "sheet");
                ASSERT_TRUE(Once);
            }
        // Were the sheet unchanged by the mode, the comparisons below would prove nothing.
        ASSERT_NE(Expected, Sheet);
        for (int Threads : {1, 2, 3, 8}) {
            std::vector<unsigned char> Got = Sheet;
            ASSERT_TRUE(ApplyAlphaEdges(TopDownView(Got.data(), Width, Height, Width * 4, 4), Rects, Mode, Threads,
                                        "sheet"));
            ASSERT_EQ(Got, Expected) << Threads << " threads";
        }
    }
    std::vector<unsigned char> Kept = Sheet;
    ASSERT_TRUE(ApplyAlphaEdges(TopDownView(Kept.data(), Width, Height, Width * 4, 4), Rects, EAlphaEdges::Keep, 4,
                                "sheet"));
    EXPECT_EQ(Kept, Sheet);
}

TEST(AlphaEdgesTest, ModesHaveTheirWords) {
    for (EAlphaEdges Mode : {EAlphaEdges::Keep, EAlphaEdges::Clear, EAlphaEdges::Bleed, EAlphaEdges::Premultiply}) {
        // Keep is also the starting value, so for Keep only the returned true shows that the word
        // was found.
        EAlphaEdges Found = EAlphaEdges::Keep;
        ASSERT_TRUE(FindAlphaEdges(AlphaEdgesName(Mode), Found));
        EXPECT_EQ(Found, Mode);
    }
    EAlphaEdges Mode = EAlphaEdges::Bleed;
    EXPECT_FALSE(FindAlphaEdges("Bleed", Mode));
    EXPECT_FALSE(FindAlphaEdges(nullptr, Mode));
    // A failed search leaves the caller's value alone; it started as Bleed, so a reset to Keep
    // would show.
    EXPECT_EQ(Mode, EAlphaEdges::Bleed);
}

} // namespace
