/*
 * Builds small atlas models by hand, has WritePreview turn them into HTML and checks the text that
 * comes back, along with the functions EscapeUrlPath and CoveredPixels. TwoPages supplies the
 * usual model; DataBlock and ParseData pull out the JSON the page's script reads, while
 * WithoutData keeps the rest for checks on the markup. Coverage is compared with CountCovered, a
 * slow count pixel by pixel, and with sums worked out by hand. The last suite breaks one index of
 * the model at a time and reads the reason from the shared failure state, which it clears first.
 */
#include "atlas/Preview.h"

#include "std/Failure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Must match the opening tag in the page byte for byte; with a different attribute order or
// spacing DataBlock finds nothing and the tests that parse the data fail.
const char DataStart[] = "<script type=\"application/json\" id=\"atlas-data\">";

// The text of the data block, or empty where the page has none.
std::string DataBlock(const std::string &Html) {
    // The block ends at the first closing tag after the opening one, so this relies on the data
    // holding no raw "</script>" of its own.
    const size_t Start = Html.find(DataStart);
    if (Start == std::string::npos) return "";
    // sizeof counts the terminating zero of DataStart, hence the - 1 to land on the first byte
    // after the tag.
    const size_t From = Start + sizeof DataStart - 1, End = Html.find("</script>", From);
    return End == std::string::npos ? "" : Html.substr(From, End - From);
}

// The page without its data block: the markup, the style and the script.
std::string WithoutData(const std::string &Html) {
    // A page with no data comes back whole; otherwise the text before and after the block is
    // joined, with both script tags left in place.
    const std::string Data = DataBlock(Html);
    return Data.empty() ? Html : Html.substr(0, Html.find(Data)) + Html.substr(Html.find(Data) + Data.size());
}

size_t Occurrences(const std::string &Text, const std::string &Part) {
    size_t Count = 0;
    // The search resumes one byte after each hit, so overlapping matches would count separately.
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
    return Count;
}

// Rect is the cell on the page and Shown the place of those pixels within the untrimmed source
// image. An AliasOf of -1 marks a frame with a cell of its own; other values are positions in the
// model's Frames.
CAtlasFrame Frame(const std::string &Key, size_t Page, CAtlasRect Rect, CAtlasRect Shown, int SourceWidth,
                  int SourceHeight, size_t Animation, size_t Index, int64_t AliasOf = -1) {
    CAtlasFrame Entry;
    Entry.Key = Key;
    Entry.Page = Page;
    Entry.Frame = Rect;
    Entry.Shown = Shown;
    Entry.SourceWidth = SourceWidth;
    Entry.SourceHeight = SourceHeight;
    // Any offset or any difference in size counts as trimming: walk0000 shows 10 x 20 at x 3 of a
    // 16 x 20 source, so it is trimmed, while the 8 x 8 blink frames fill their source and are
    // not.
    Entry.Trimmed = Shown.X != 0 || Shown.Y != 0 || Rect.Width != SourceWidth || Rect.Height != SourceHeight;
    Entry.AliasOf = AliasOf;
    Entry.Animation = Animation;
    Entry.Index = Index;
    return Entry;
}

// Two pages: a walk trimmed on page 0 with a held frame stored once (an alias),
// a blink whose second strip's frame overlaps the first (as placed strips may),
// an animation on page 1, and one that shows no frame.
CAtlasModel TwoPages() {
    CAtlasModel Model;
    Model.Pages = {{"sheet0.png", 40, 20, {"sheet1.json"}}, {"sheets/sheet 1.png", 16, 16, {"sheet0.json"}}};
    // Order matters: the animations below and AliasOf refer to these entries by position. Entry 2
    // repeats the rectangle of entry 0 and aliases it, which makes six frames but five cells. The
    // blink cells span x 22 to 30 and 26 to 34, y 0 to 8 and 4 to 12, so they share 4 x 4 pixels.
    Model.Frames = {
        Frame("walk0000.png", 0, {0, 0, 10, 20}, {3, 0, 10, 20}, 16, 20, 0, 0),
        Frame("walk0001.png", 0, {10, 0, 12, 18}, {2, 2, 12, 18}, 16, 20, 0, 1),
        Frame("walk0002.png", 0, {0, 0, 10, 20}, {3, 0, 10, 20}, 16, 20, 0, 2, 0),
        Frame("blink0000.png", 0, {22, 0, 8, 8}, {0, 0, 8, 8}, 8, 8, 1, 0),
        Frame("blink0000.png#2", 0, {26, 4, 8, 8}, {0, 0, 8, 8}, 8, 8, 1, 1),
        Frame("coin0000.png", 1, {0, 0, 16, 16}, {0, 0, 16, 16}, 16, 16, 2, 0),
    };
    // Each list must agree with the animation and index given to the frames above. The fourth
    // animation stays empty here and is filled by MarkupDoesNotGrowWithFrames.
    Model.Animations = {{"walk", {0, 1, 2}, 12, true, 0}, {"blink", {3, 4}, 10, false, 0}, {"coin", {5}, 8, true, 1},
                        {"nothing", {}, 10, false, 0}};
    Model.BitsPerPixel = 32;
    Model.Scale = 0.5;
    Model.Version = "1.30";
    return Model;
}

// With exceptions turned off, malformed text gives a discarded value instead of a throw, so
// callers assert on is_discarded() before they read from it. A page without the block ends the
// same way, since empty text is not JSON.
nlohmann::json ParseData(const std::string &Html) {
    return nlohmann::json::parse(DataBlock(Html), nullptr, false);
}

// Pixels of the page that some rectangle holds, counted one by one.
uint64_t CountCovered(const std::vector<CAtlasRect> &Rects, int Width, int Height) {
    // One flag per pixel, row by row, lets overlapping rectangles mark the same pixel without
    // counting it twice. The loop bounds clip to the page, and a width or height of zero or less
    // marks nothing. The edges are summed in plain int, so rectangles passed here must stay small.
    std::vector<bool> Covered(size_t(Width) * size_t(Height));
    for (const CAtlasRect &Rect : Rects)
        for (int Y = std::max(0, Rect.Y); Y < std::min(Height, Rect.Y + Rect.Height); ++Y)
            for (int X = std::max(0, Rect.X); X < std::min(Width, Rect.X + Rect.Width); ++X)
                Covered[size_t(Y) * size_t(Width) + size_t(X)] = true;
    uint64_t Count = 0;
    for (bool Pixel : Covered) Count += Pixel;
    return Count;
}

// ---- The data the script reads, against the model ---------------------------------

TEST(PreviewTest, DataHoldsEveryPageFrameAndAnimation) {
    const CAtlasModel Model = TwoPages();
    std::string Html;
    ASSERT_TRUE(WritePreview(Model, Html));
    const nlohmann::json Data = ParseData(Html);
    ASSERT_FALSE(Data.is_discarded());

    EXPECT_EQ(Data["version"], "1.30");
    EXPECT_EQ(Data["depth"], 32);
    EXPECT_EQ(Data["premultiplied"], false);
    EXPECT_EQ(Data["scale"], 0.5);

    // The sizes are asserted, not just expected, because the loops below index the JSON by
    // positions taken from the model.
    ASSERT_EQ(Data["pages"].size(), Model.Pages.size());
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        const nlohmann::json &Entry = Data["pages"][Page];
        EXPECT_EQ(Entry["image"], Model.Pages[Page].Image);
        EXPECT_EQ(Entry["url"], EscapeUrlPath(Model.Pages[Page].Image));
        EXPECT_EQ(Entry["w"], Model.Pages[Page].Width);
        EXPECT_EQ(Entry["h"], Model.Pages[Page].Height);
        // Aliases share a cell that is already listed, so they are left out: page 0 has five
        // frames but four cells, page 1 one of each.
        std::vector<CAtlasRect> Own;
        for (const CAtlasFrame &Frame : Model.Frames)
            if (Frame.Page == Page && Frame.AliasOf < 0) Own.push_back(Frame.Frame);
        EXPECT_EQ(Entry["cells"], Own.size());
        EXPECT_EQ(Entry["covered"], CountCovered(Own, Model.Pages[Page].Width, Model.Pages[Page].Height));
    }
    // The walk's two cells and the blink's, less the 4 x 4 where the blink's overlap.
    EXPECT_EQ(Data["pages"][0]["covered"], 200 + 216 + 64 + 64 - 16);

    // Frames are stored as one flat array of numbers, with "fields" naming the columns. The value
    // of column c for frame f sits at f * Stride + c, and the total must be an exact multiple of
    // the stride.
    const nlohmann::json &Fields = Data["fields"];
    const size_t Stride = Fields.size();
    ASSERT_EQ(Data["keys"].size(), Model.Frames.size());
    ASSERT_EQ(Data["frames"].size(), Model.Frames.size() * Stride);
    // Columns are looked up by name, so their order may change without touching this test. A
    // missing name is reported and yields -99; the cast there keeps both returns the same type,
    // which the deduced return type of the lambda requires.
    const auto Field = [&](size_t Frame, const char *Name) {
        for (size_t At = 0; At < Stride; ++At)
            if (Fields[At] == Name) return Data["frames"][Frame * Stride + At].get<int64_t>();
        ADD_FAILURE() << "no field " << Name;
        return int64_t(-99);
    };
    for (size_t At = 0; At < Model.Frames.size(); ++At) {
        const CAtlasFrame &Frame = Model.Frames[At];
        SCOPED_TRACE(Frame.Key);
        EXPECT_EQ(Data["keys"][At], Frame.Key);
        EXPECT_EQ(Field(At, "page"), int64_t(Frame.Page));
        EXPECT_EQ(Field(At, "x"), Frame.Frame.X);
        EXPECT_EQ(Field(At, "y"), Frame.Frame.Y);
        EXPECT_EQ(Field(At, "w"), Frame.Frame.Width);
        EXPECT_EQ(Field(At, "h"), Frame.Frame.Height);
        EXPECT_EQ(Field(At, "shownX"), Frame.Shown.X);
        EXPECT_EQ(Field(At, "shownY"), Frame.Shown.Y);
        EXPECT_EQ(Field(At, "sourceW"), Frame.SourceWidth);
        EXPECT_EQ(Field(At, "sourceH"), Frame.SourceHeight);
        // The bool is compared as a number: the column must hold 1 for a trimmed frame and 0 for
        // one that fills its source.
        EXPECT_EQ(Field(At, "trimmed"), Frame.Trimmed);
        // Frames with their own cell carry -1 here, which is why the columns are read as signed.
        EXPECT_EQ(Field(At, "aliasOf"), Frame.AliasOf);
        EXPECT_EQ(Field(At, "animation"), int64_t(Frame.Animation));
        EXPECT_EQ(Field(At, "index"), int64_t(Frame.Index));
    }

    ASSERT_EQ(Data["animations"].size(), Model.Animations.size());
    for (size_t At = 0; At < Model.Animations.size(); ++At) {
        const CAtlasAnimation &Animation = Model.Animations[At];
        const nlohmann::json &Entry = Data["animations"][At];
        EXPECT_EQ(Entry["name"], Animation.Name);
        EXPECT_EQ(Entry["fps"], Animation.Fps);
        EXPECT_EQ(Entry["fpsGiven"], Animation.FpsGiven);
        // Converting the vector gives a JSON array even when it is empty, so the animation without
        // frames must be written as [] and not as null.
        EXPECT_EQ(Entry["frames"], nlohmann::json(Animation.Frames));
    }

    // The same model must give the same bytes on a second run.
    std::string Again;
    ASSERT_TRUE(WritePreview(Model, Again));
    EXPECT_EQ(Again, Html);
}

TEST(PreviewTest, SummaryCountsPagesFramesCellsAndAnimations) {
    std::string Html;
    ASSERT_TRUE(WritePreview(TwoPages(), Html));
    // The alias walk0002 counts as a frame but not as a cell, and the animation that shows no
    // frame still counts among the four.
    EXPECT_NE(Html.find("<p>2 pages &middot; 6 frames in 5 cells &middot; 4 animations &middot; RGBA8888 &middot; "
                        "scale 0.5 &middot; frameLoom 1.30</p>"),
              std::string::npos);
}

TEST(PreviewTest, EmptyModelMakesAPage) {
    std::string Html;
    // A default model lists nothing at all; the writer has to accept it and still produce a data
    // block that parses.
    ASSERT_TRUE(WritePreview(CAtlasModel(), Html));
    const nlohmann::json Data = ParseData(Html);
    ASSERT_FALSE(Data.is_discarded());
    EXPECT_TRUE(Data["pages"].empty());
    EXPECT_TRUE(Data["frames"].empty());
    EXPECT_TRUE(Data["animations"].empty());
}

// A million frames must not make a million elements: the markup and the script
// stay what they are for one frame, and only the data grows.
TEST(PreviewTest, MarkupDoesNotGrowWithFrames) {
    CAtlasModel Small = TwoPages(), Large = TwoPages();
    // Page 0 grows to hold the new cells: 256 of 16 pixels fill a row of 4096, and 100000 of them
    // need 391 rows, which end at y 32 + 391 * 16 = 6288.
    Large.Pages[0].Width = 4096;
    Large.Pages[0].Height = 8192;
    for (int At = 0; At < 100000; ++At) {
        // Rows start at y 32, below the original cells, which reach down to y 20, so the new cells
        // overlap nothing and the covered sum below stays a plain addition.
        Large.Frames.push_back(Frame("many/" + std::to_string(At) + ".png", 0, {At % 256 * 16, 32 + At / 256 * 16, 16, 16},
                                     {0, 0, 16, 16}, 16, 16, 3, size_t(At)));
        // The list takes the position of the frame just pushed, so this must follow push_back; the
        // first one added is entry 6.
        Large.Animations[3].Frames.push_back(Large.Frames.size() - 1);
    }
    std::string SmallHtml, LargeHtml;
    ASSERT_TRUE(WritePreview(Small, SmallHtml));
    ASSERT_TRUE(WritePreview(Large, LargeHtml));
    const std::string SmallMarkup = WithoutData(SmallHtml), LargeMarkup = WithoutData(LargeHtml);
    EXPECT_EQ(Occurrences(LargeMarkup, "<"), Occurrences(SmallMarkup, "<"));
    // The digits are grouped by a thin space, three bytes in UTF-8. The literal is split after it
    // because the hex escape would otherwise swallow the digits that follow.
    EXPECT_NE(LargeMarkup.find("100\xE2\x80\x89" "006 frames in 100\xE2\x80\x89" "005 cells"), std::string::npos);
    // Each number grows from one byte to nine, six digits and a three-byte space, so the two add 8
    // + 8. The larger page size must not show up in the markup either.
    EXPECT_EQ(LargeMarkup.size(), SmallMarkup.size() + 16); // those two numbers in the summary
    const nlohmann::json Data = ParseData(LargeHtml);
    ASSERT_FALSE(Data.is_discarded());
    EXPECT_EQ(Data["keys"].size(), 100006u);
    EXPECT_EQ(Data["pages"][0]["covered"], 100000u * 256 + 200 + 216 + 64 + 64 - 16);
}

// ---- Names of any kind --------------------------------------------------------------

TEST(PreviewTest, HostileNamesStayInsideTheData) {
    // Samples that HTML or JavaScript could take for syntax: closing tags, a comment opener,
    // quotes that end an attribute, text that already looks escaped, control bytes and the line
    // separators U+2028 and U+2029.
    const std::string Hostile[] = {
        "</script><script>document.title='owned'</script>",
        "<!--<script>",
        "\"><img src=x onerror=alert(1)>",
        "' onmouseover='alert(1)",
        "a&amp;b\\u003c\n\t\x01\x7f",
        "\xE2\x80\xA8line\xE2\x80\xA9paragraph",
        "</SCRIPT >",
    };
    CAtlasModel Model = TwoPages();
    // The appended position keeps the keys distinct. Animations start two samples further on, so
    // the first of them gets the image tag.
    for (size_t At = 0; At < Model.Frames.size(); ++At) Model.Frames[At].Key = Hostile[At % 7] + std::to_string(At);
    for (size_t At = 0; At < Model.Animations.size(); ++At) Model.Animations[At].Name = Hostile[(At + 2) % 7];
    Model.Pages[0].Image = Hostile[0] + ".png";
    Model.Pages[1].Image = Hostile[2] + ".png";
    Model.Version = Hostile[3] + Hostile[0];
    std::string Html;
    ASSERT_TRUE(WritePreview(Model, Html));

    // The two script blocks open and close once each; no comment opens.
    EXPECT_EQ(Occurrences(Html, "<script"), 2u);
    EXPECT_EQ(Occurrences(Html, "</script"), 2u);
    EXPECT_EQ(Occurrences(Html, "</SCRIPT"), 0u);
    EXPECT_EQ(Occurrences(Html, "<!--"), 0u);
    const std::string Data = DataBlock(Html);
    // None of these may appear raw in the data, not even inside a JSON string, since an HTML
    // parser looks for the closing tag without regard to JSON quoting.
    for (const char Markup : {'<', '>', '&'}) EXPECT_EQ(Data.find(Markup), std::string::npos) << Markup;
    // JSON allows this separator in a string, but older JavaScript treats it as a line end.
    EXPECT_EQ(Data.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(Occurrences(Html, "<img"), 0u);
    EXPECT_EQ(Occurrences(Html, "<script>document"), 0u);
    // The version in the summary is text, its quotes and brackets references.
    EXPECT_NE(Html.find("frameLoom &#39; onmouseover=&#39;alert(1)&lt;/script&gt;"), std::string::npos);

    // Whatever escapes the writer used must be undone by an ordinary JSON parser, giving back the
    // exact names.
    const nlohmann::json Parsed = nlohmann::json::parse(Data, nullptr, false);
    ASSERT_FALSE(Parsed.is_discarded());
    for (size_t At = 0; At < Model.Frames.size(); ++At) EXPECT_EQ(Parsed["keys"][At], Model.Frames[At].Key);
    for (size_t At = 0; At < Model.Animations.size(); ++At)
        EXPECT_EQ(Parsed["animations"][At]["name"], Model.Animations[At].Name);
    EXPECT_EQ(Parsed["pages"][0]["image"], Model.Pages[0].Image);
    EXPECT_EQ(Parsed["version"], Model.Version);
}

TEST(PreviewTest, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    CAtlasModel Model = TwoPages();
    // A byte that cannot occur, an overlong form, an encoded surrogate and a sequence cut short.
    // Literals are split before b, c and d because those letters are hex digits and would join the
    // escape.
    Model.Frames[0].Key = "a\xFF" "b\xC0\xAF" "c\xED\xA0\x80" "d\xE2\x82";
    std::string Html;
    ASSERT_TRUE(WritePreview(Model, Html));
    const nlohmann::json Data = ParseData(Html);
    ASSERT_FALSE(Data.is_discarded());
    // U+FFFD in UTF-8. One stands for each bad byte, not for each bad sequence: 1, 2, 3 and 2 of
    // them in turn.
    const std::string Replaced = "\xEF\xBF\xBD";
    EXPECT_EQ(Data["keys"][0], "a" + Replaced + "b" + Replaced + Replaced + "c" + Replaced + Replaced + Replaced + "d" +
                                   Replaced + Replaced);
}

// The page names nothing but its images: no other host, no absolute path, no
// stylesheet or font of elsewhere.
TEST(PreviewTest, RefersToNothingButThePageImages) {
    CAtlasModel Model = TwoPages();
    // A browser would read a leading double slash as the start of a host name, and the colon and
    // question mark also have a meaning in URLs.
    Model.Pages[1].Image = "//cdn.example/x:y?.png";
    Model.Frames[0].Key = "https://example.com/walk.png";
    std::string Html;
    ASSERT_TRUE(WritePreview(Model, Html));
    // The data is cut out first because the key above rightly appears there as plain text.
    const std::string Markup = WithoutData(Html);
    // The script's own text is searched too, so even a // comment in it would fail this test.
    for (const char *Reference : {"http:", "https:", "//", "url(", "src=", "href=", "@import", "file:/"})
        EXPECT_EQ(Markup.find(Reference), std::string::npos) << Reference;
    const nlohmann::json Data = ParseData(Html);
    ASSERT_FALSE(Data.is_discarded());
    EXPECT_EQ(Data["pages"][0]["url"], "sheet0.png");
    // The two leading slashes shrink to one, which keeps the path from naming a host.
    EXPECT_EQ(Data["pages"][1]["url"], "/cdn.example/x%3Ay%3F.png");
}

struct UrlCase {
    const char *Name, *Path, *Expected;
};
// GoogleTest finds this by argument type and shows the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const UrlCase &Case, std::ostream *Out) { *Out << Case.Name; }

class EscapeUrlPathTest : public testing::TestWithParam<UrlCase> {};

TEST_P(EscapeUrlPathTest, ReachesTheFileItNames) { EXPECT_EQ(EscapeUrlPath(GetParam().Path), GetParam().Expected); }

// Escaping works on bytes, so the two bytes of a UTF-8 letter give two escapes. A percent sign is
// escaped even when it seems to begin an escape: the file 100%25.png needs %2525 so that one
// decoding leads back to it. Case names become part of the test names, so they must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Preview, EscapeUrlPathTest,
    testing::Values(UrlCase{"Plain", "sheet-0_a.png", "sheet-0_a.png"},
                    UrlCase{"Folders", "../art/sheets/s.png", "../art/sheets/s.png"},
                    UrlCase{"Space", "my sheet.png", "my%20sheet.png"},
                    UrlCase{"QueryAndFragment", "a?b#c.png", "a%3Fb%23c.png"},
                    UrlCase{"ColonMakesNoScheme", "javascript:alert(1)", "javascript%3Aalert%281%29"},
                    UrlCase{"PercentItself", "100%25.png", "100%2525.png"},
                    UrlCase{"Backslash", "a\\b.png", "a%5Cb.png"},
                    UrlCase{"Utf8", "m\xC3\xBC.png", "m%C3%BC.png"},
                    UrlCase{"Quotes", "\"'<>.png", "%22%27%3C%3E.png"},
                    UrlCase{"Absolute", "/srv/art/s.png", "/srv/art/s.png"},
                    UrlCase{"NoOtherHost", "//host/s.png", "/host/s.png"},
                    UrlCase{"RunsOfSlashes", "a//b///c.png", "a/b/c.png"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Occupancy ----------------------------------------------------------------------

struct CoverCase {
    const char *Name;
    // May overlap, reach past the page or have no area; pixels outside Width x Height do not
    // count.
    std::vector<CAtlasRect> Rects;
    int Width, Height;
    // Needs 64 bits: the largest case expects 65536 * 65536, one more than 32 bits can hold.
    uint64_t Expected;
};
void PrintTo(const CoverCase &Case, std::ostream *Out) { *Out << Case.Name; }

class CoveredPixelsTest : public testing::TestWithParam<CoverCase> {};

TEST_P(CoveredPixelsTest, CountsEachPixelOnce) {
    EXPECT_EQ(CoveredPixels(GetParam().Rects, GetParam().Width, GetParam().Height), GetParam().Expected);
}

// Shared pixels are taken off once: Overlapping is 16 + 16 - 4 = 28 and Cross 20 + 20 - 4 = 36.
// CutAtTheEdges keeps 2 x 2 of each rectangle, so 8. In NoOverflow the right edge of the first
// rectangle exceeds the range of int, so edges must be summed in a wider type or clipped
// beforehand.
INSTANTIATE_TEST_SUITE_P(
    Preview, CoveredPixelsTest,
    testing::Values(CoverCase{"None", {}, 10, 10, 0}, CoverCase{"Apart", {{0, 0, 2, 3}, {5, 5, 4, 1}}, 10, 10, 10},
                    CoverCase{"Touching", {{0, 0, 5, 5}, {5, 0, 5, 5}}, 10, 10, 50},
                    CoverCase{"Overlapping", {{0, 0, 4, 4}, {2, 2, 4, 4}}, 10, 10, 28},
                    CoverCase{"Same", {{1, 1, 3, 3}, {1, 1, 3, 3}, {1, 1, 3, 3}}, 10, 10, 9},
                    CoverCase{"Nested", {{0, 0, 8, 8}, {2, 2, 2, 2}}, 10, 10, 64},
                    CoverCase{"Cross", {{0, 4, 10, 2}, {4, 0, 2, 10}}, 10, 10, 36},
                    CoverCase{"CutAtTheEdges", {{-2, -2, 4, 4}, {8, 8, 5, 5}}, 10, 10, 8},
                    CoverCase{"Outside", {{10, 0, 3, 3}, {0, -5, 3, 5}, {2, 2, 0, 4}, {3, 3, -2, 2}}, 10, 10, 0},
                    CoverCase{"NoOverflow", {{2147483000, 0, 2147483000, 1}, {0, 0, 2147483647, 2147483647}}, 65536,
                              65536, uint64_t(65536) * 65536}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(CoveredPixelsTest, AgreesWithCountingPixels) {
    // The fixed seed repeats the same 200 rounds on every run, so a failing round number can be
    // reproduced.
    std::mt19937 Random(7);
    for (int Round = 0; Round < 200; ++Round) {
        const int Width = 1 + int(Random() % 40), Height = 1 + int(Random() % 40);
        std::vector<CAtlasRect> Rects(Random() % 12);
        for (CAtlasRect &Rect : Rects)
            Rect = {int(Random() % 50) - 5, int(Random() % 50) - 5, int(Random() % 20), int(Random() % 20)};
        ASSERT_EQ(CoveredPixels(Rects, Width, Height), CountCovered(Rects, Width, Height)) << "round " << Round;
    }
}

// ---- Models whose indexes do not hold ----------------------------------------------

struct BrokenCase {
    const char *Name;
    // A plain function pointer, so the lambdas in the cases cannot capture anything; each changes
    // the fresh model it is handed.
    void (*Break)(CAtlasModel &);
    // A part of the expected message; the test searches for it within the whole reason.
    const char *Reason;
};
void PrintTo(const BrokenCase &Case, std::ostream *Out) { *Out << Case.Name; }

class BrokenPreviewModelTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPreviewModelTest, FailsWithAReason) {
    CAtlasModel Model = TwoPages();
    GetParam().Break(Model);
    // Starts non-empty to show that a failed write clears the output instead of leaving old text
    // in it.
    std::string Html = "left over";
    // Drops whatever an earlier test left, so the subject and reason checked below come from this
    // call.
    ClearFailure();
    EXPECT_FALSE(WritePreview(Model, Html));
    EXPECT_TRUE(Html.empty());
    EXPECT_STREQ(FailureSubject(), "preview");
    EXPECT_NE(std::string(FailureReason()).find(GetParam().Reason), std::string::npos) << FailureReason();
}

// Each index is just past what is allowed: with two pages 2 is the first bad one, with six frames
// 6. An alias must point to an earlier entry, so both a later one and the frame itself are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Preview, BrokenPreviewModelTest,
    testing::Values(BrokenCase{"NoSuchPage", [](CAtlasModel &M) { M.Frames[5].Page = 2; },
                               "frame coin0000.png lies on page 2 of 2"},
                    BrokenCase{"NoSuchAnimation", [](CAtlasModel &M) { M.Frames[1].Animation = 4; },
                               "frame walk0001.png belongs to animation 4 of 4"},
                    BrokenCase{"AliasOfALaterEntry", [](CAtlasModel &M) { M.Frames[0].AliasOf = 2; },
                               "frame walk0000.png aliases entry 2"},
                    BrokenCase{"AliasOfItself", [](CAtlasModel &M) { M.Frames[3].AliasOf = 3; },
                               "frame blink0000.png aliases entry 3"},
                    BrokenCase{"AnimationOfNoSuchFrame", [](CAtlasModel &M) { M.Animations[1].Frames.push_back(6); },
                               "animation blink lists frame 6 of 6"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
