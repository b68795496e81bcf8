// The texture steps through the executable: the colour under transparent
// pixels (--alpha), scale variants (--scale, --variants) and WebP sheets, each
// sheet read back pixel by pixel against the frames, at 1, 2 and 8 threads.
#include "image/Resample.h"
#include "support/AtlasRead.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webp/decode.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";

// A sprite of Width x Height: an opaque body at (X, Y), W x H, with a soft
// edge one pixel wide (alpha 30 to 240) around it, on a transparent ground
// whose colour changes from pixel to pixel and is never 0, so that a colour
// left under alpha 0, or one taken from the wrong place, shows. W of 0 makes
// the frame wholly transparent.
std::vector<unsigned char> Sprite(int Width, int Height, int X, int Y, int W, int H, int Seed) {
    std::vector<unsigned char> Pixels;
    for (int Row = 0; Row < Height; ++Row)
        for (int Column = 0; Column < Width; ++Column) {
            const bool Body = W > 0 && Column >= X && Column < X + W && Row >= Y && Row < Y + H;
            const bool Edge = W > 0 && !Body && Column >= X - 1 && Column <= X + W && Row >= Y - 1 && Row <= Y + H;
            const unsigned char Alpha = Body ? 255 : Edge ? (unsigned char)(30 + (Column * 37 + Row * 11) % 211) : 0;
            const unsigned char Pixel[4] = {(unsigned char)(Body || Edge ? 20 + Column * 13 + Seed * 50 : 200 + Row),
                                            (unsigned char)(Body || Edge ? 90 + Row * 17 : 1 + Column * 7 + Row),
                                            (unsigned char)(Body || Edge ? 160 + Seed * 20 : 99 + Seed), Alpha};
            Pixels.insert(Pixels.end(), Pixel, Pixel + 4);
        }
    return Pixels;
}

// A decoded sheet or frame: Bytes a pixel, blue first, top row first.
struct CImage {
    int Width = 0, Height = 0, Bytes = 4;
    std::vector<unsigned char> Pixels;
    const unsigned char *At(int X, int Y) const { return &Pixels[(size_t(Y) * Width + X) * Bytes]; }
    unsigned char *At(int X, int Y) { return &Pixels[(size_t(Y) * Width + X) * Bytes]; }
};

// A PNG file at 4 bytes a pixel (alpha 255 where it has none).
bool ReadPng(const std::string &Path, CImage &Image) {
    CPngPixels Png;
    if (!ReadPngPixels(Path, 4, Png)) return false;
    Image = CImage{Png.Width, Png.Height, 4, Png.Pixels};
    return true;
}

// A WebP file as libwebp decodes it, blue first.
bool ReadWebp(const std::string &Path, CImage &Image) {
    const std::vector<unsigned char> File = ReadWholeFile(Path);
    int Width = 0, Height = 0;
    uint8_t *Decoded = WebPDecodeBGRA(File.data(), File.size(), &Width, &Height);
    if (!Decoded) return false;
    Image = CImage{Width, Height, 4, std::vector<unsigned char>(Decoded, Decoded + size_t(Width) * Height * 4)};
    WebPFree(Decoded);
    return true;
}

// A frame file reduced by Scale as the sheet should show it: at its own depth
// (RGB frames at 3 bytes, given alpha 255 after), by the filter frameloom
// draws with.
bool ScaledFrame(const std::string &Path, double Scale, CImage &Image) {
    CPngPixels Png;
    if (!ReadPngPixels(Path, 4, Png)) return false;
    const int Bytes = Png.ColorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    if (Bytes == 3 && !ReadPngPixels(Path, 3, Png)) return false;
    const CConstPixelView Frame = TopDownView(Png.Pixels.data(), Png.Width, Png.Height, Png.Width * Bytes, Bytes);
    CByteBuffer Buffer;
    CPixelView Scaled;
    if (!ScaleFrame(Frame, Scale, DefaultResampleFilter, Buffer, Scaled, "test")) return false;
    Image = CImage{Scaled.Width, Scaled.Height, 4, {}};
    for (int Y = 0; Y < Scaled.Height; ++Y)
        for (int X = 0; X < Scaled.Width; ++X) {
            const unsigned char *Pixel = Scaled.At(X, Y);
            const unsigned char Alpha = Bytes == 4 ? Pixel[3] : 255;
            Image.Pixels.insert(Image.Pixels.end(), {Pixel[0], Pixel[1], Pixel[2], Alpha});
        }
    return true;
}

nlohmann::json ReadJson(const std::string &Path) {
    const std::vector<unsigned char> Bytes = ReadWholeFile(Path);
    return nlohmann::json::parse(Bytes.begin(), Bytes.end(), nullptr, false);
}

CImage Region(const CImage &Image, int X, int Y, int W, int H) {
    CImage Part{W, H, Image.Bytes, {}};
    for (int Row = Y; Row < Y + H; ++Row)
        Part.Pixels.insert(Part.Pixels.end(), Image.At(X, Row), Image.At(X + W, Row));
    return Part;
}

// The rectangles of a page that its frame entries cover with their extrusion,
// clipped to the page, each once.
std::vector<CReadRect> Covers(const nlohmann::json &Atlas, int Extrude, int Width, int Height) {
    std::set<std::vector<int>> Seen;
    std::vector<CReadRect> Rects;
    for (const auto &Entry : Atlas["frames"].items()) {
        const nlohmann::json &Frame = Entry.value()["frame"];
        const int Left = std::max(0, int(Frame["x"]) - Extrude), Top = std::max(0, int(Frame["y"]) - Extrude);
        const int Right = std::min(Width, int(Frame["x"]) + int(Frame["w"]) + Extrude);
        const int Bottom = std::min(Height, int(Frame["y"]) + int(Frame["h"]) + Extrude);
        if (Seen.insert({Left, Top, Right, Bottom}).second)
            Rects.push_back(CReadRect{Left, Top, Right - Left, Bottom - Top});
    }
    return Rects;
}

class TextureTest : public testing::Test {
protected:
    void SetUp() override {
        // hero: five 12 x 10 frames, the third a copy of the second, the last blank.
        const int Bodies[5][4] = {{2, 2, 6, 5}, {4, 3, 5, 4}, {4, 3, 5, 4}, {1, 1, 10, 8}, {0, 0, 0, 0}};
        for (int Frame = 0; Frame < 5; ++Frame) {
            const int *B = Bodies[Frame];
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("hero", Frame), 12, 10,
                                     Sprite(12, 10, B[0], B[1], B[2], B[3], Frame == 2 ? 1 : Frame)));
        }
        // coin: three 7 x 5 RGB frames, odd sides for the rounding of a reduction.
        for (int Frame = 0; Frame < 3; ++Frame) {
            std::vector<unsigned char> Rgb;
            for (int Pixel = 0; Pixel < 35; ++Pixel)
                Rgb.insert(Rgb.end(), {(unsigned char)(Pixel * 7 + Frame), (unsigned char)(250 - Pixel * 5),
                                       (unsigned char)(40 * Frame)});
            ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame("coin", Frame), 7, 5, Rgb));
        }
    }
    CProgramRun Run(const std::vector<std::string> &Arguments, int Threads = 0) const {
        CRunLimits Limits;
        if (Threads) Limits.Environment = {"FRAMELOOM_THREADS=" + std::to_string(Threads)};
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Limits);
    }
    std::vector<unsigned char> File(const std::string &Name) const { return ReadWholeFile(Dir / Name); }
    CTempDir Dir;
};

// The layouts the alpha steps are tried on, with the extrusion each asks for.
struct CLayout {
    const char *Name;
    std::vector<std::string> Arguments;
    int Extrude;
};

const std::vector<CLayout> Layouts = {
    {"Strips", {"--padding", "1", "hero.png", "!hero.png=1-3", "coin.png"}, 0},
    {"TrimmedExtrudedStrips", {"--trim", "--extrude", "2", "--padding", "1", "hero.png", "coin.png"}, 2},
    {"PackedTrimmedExtruded", {"--pack", "--trim", "--extrude", "1", "hero.png", "!hero.png", "coin.png"}, 1},
};

std::vector<std::string> Joined(std::vector<std::string> Arguments, const std::vector<std::string> &More) {
    Arguments.insert(Arguments.end(), More.begin(), More.end());
    return Arguments;
}

// --alpha keep, --scale 1 and a single variant at 1 are today's run: the same
// sheet and atlas, byte for byte.
TEST_F(TextureTest, KeepAndScaleOneChangeNoByte) {
    for (const CLayout &Layout : Layouts) {
        SCOPED_TRACE(Layout.Name);
        const std::vector<std::string> Atlas = {"--atlas-format", "spine"};
        ASSERT_EQ(Run(Joined(Layout.Arguments, Joined(Atlas, {"--atlas", "t.atlas", "t.png"}))).ExitStatus, 0);
        const std::vector<std::vector<std::string>> Same = {
            {"--alpha", "keep", "--atlas", "k.atlas", "k.png"},
            {"--scale", "1", "--atlas", "k.atlas", "k.png"},
            {"--variants", "=1", "--atlas", "k{v}.atlas", "k{v}.png"}};
        for (const std::vector<std::string> &Options : Same) {
            const CProgramRun Result = Run(Joined(Layout.Arguments, Joined(Atlas, Options)));
            ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
            EXPECT_EQ(File("k.png"), File("t.png")) << Options[0];
            // The atlases differ only in the image they name.
            std::vector<unsigned char> Kept = File("k.atlas");
            const std::vector<unsigned char> Today = File("t.atlas");
            ASSERT_EQ(Kept.size(), Today.size());
            for (size_t At = 0; At + 5 < Kept.size(); ++At)
                if (!memcmp(&Kept[At], "k.png", 5)) Kept[At] = 't';
            EXPECT_EQ(Kept, Today) << Options[0];
        }
    }
}

// Every mode against the same layout kept: outside the cells' covers nothing
// changes; inside, clear zeroes the colour under alpha 0, premultiply rounds
// colour x alpha / 255, and bleed gives each transparent pixel the colour of a
// visible pixel of its cover at the least distance; alpha never changes. The
// same bytes at 1, 2 and 8 threads, and the same atlas but for its word on
// premultiplied colours.
TEST_F(TextureTest, AlphaModesTreatEveryCoverAsTheFramesShowIt) {
    for (const CLayout &Layout : Layouts) {
        SCOPED_TRACE(Layout.Name);
        const CProgramRun Kept = Run(Joined(Layout.Arguments, {"--atlas", "keep.json", "keep.png"}));
        ASSERT_EQ(Kept.ExitStatus, 0) << Kept.Errors;
        CImage Keep;
        ASSERT_TRUE(ReadPng(Dir / "keep.png", Keep));
        const nlohmann::json KeepAtlas = ReadJson(Dir / "keep.json");
        const std::vector<CReadRect> Rects = Covers(KeepAtlas, Layout.Extrude, Keep.Width, Keep.Height);
        for (const char *Mode : {"clear", "bleed", "premultiply"}) {
            SCOPED_TRACE(Mode);
            std::vector<unsigned char> First;
            for (const int Threads : {1, 2, 8}) {
                const CProgramRun Result =
                    Run(Joined(Layout.Arguments, {"--alpha", Mode, "--atlas", "m.json", "m.png"}), Threads);
                ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
                if (First.empty()) First = File("m.png");
                else EXPECT_EQ(File("m.png"), First) << Threads << " threads";
            }
            nlohmann::json Atlas = ReadJson(Dir / "m.json");
            EXPECT_EQ(Atlas["meta"].value("premultipliedAlpha", false), std::string(Mode) == "premultiply");
            Atlas["meta"].erase("premultipliedAlpha");
            Atlas["meta"]["image"] = "keep.png";
            EXPECT_EQ(Atlas, KeepAtlas);
            CImage Treated;
            ASSERT_TRUE(ReadPng(Dir / "m.png", Treated));
            ASSERT_EQ(Treated.Width, Keep.Width);
            ASSERT_EQ(Treated.Height, Keep.Height);
            CImage Expected = Keep;
            for (const CReadRect &Cover : Rects)
                for (int Y = Cover.Y; Y < Cover.Y + Cover.Height; ++Y)
                    for (int X = Cover.X; X < Cover.X + Cover.Width; ++X) {
                        unsigned char *Pixel = Expected.At(X, Y);
                        if (std::string(Mode) == "premultiply") {
                            for (int Channel = 0; Channel < 3; ++Channel)
                                Pixel[Channel] = (unsigned char)((2 * Pixel[Channel] * Pixel[3] + 255) / 510);
                        } else if (Pixel[3] == 0 && std::string(Mode) == "clear") {
                            Pixel[0] = Pixel[1] = Pixel[2] = 0;
                        } else if (Pixel[3] == 0) {
                            // Any of the nearest visible pixels' colours will do; none there, 0.
                            long long Nearest = LLONG_MAX;
                            std::set<std::vector<unsigned char>> Colours;
                            for (int V = Cover.Y; V < Cover.Y + Cover.Height; ++V)
                                for (int U = Cover.X; U < Cover.X + Cover.Width; ++U) {
                                    const unsigned char *Seen = Keep.At(U, V);
                                    if (Seen[3] == 0) continue;
                                    const long long Distance = (long long)(U - X) * (U - X) + (V - Y) * (V - Y);
                                    if (Distance < Nearest) Colours.clear();
                                    if (Distance <= Nearest) Colours.insert({Seen[0], Seen[1], Seen[2]});
                                    Nearest = std::min(Nearest, Distance);
                                }
                            const unsigned char *Got = Treated.At(X, Y);
                            const std::vector<unsigned char> Colour = {Got[0], Got[1], Got[2]};
                            if (Colours.empty()) Colours.insert({0, 0, 0});
                            EXPECT_TRUE(Colours.count(Colour))
                                << "pixel " << X << "," << Y << " has a colour of no nearest visible pixel";
                            if (Colours.count(Colour)) memcpy(Pixel, Got, 3);
                        }
                    }
            EXPECT_EQ(Treated.Pixels, Expected.Pixels);
        }
    }
}

// The formats that have a word for premultiplied colours say it.
TEST_F(TextureTest, AtlasesSayPremultiplied) {
    for (const char *Format : {"hash", "array", "spine", "cocos"}) {
        for (const char *Mode : {"premultiply", "bleed"}) {
            const CProgramRun Result =
                Run({"--alpha", Mode, "--atlas-format", Format, "--atlas", "p.atlas", "hero.png", "p.png"});
            ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
            CReadAtlas Atlas;
            ASSERT_EQ(ReadAtlasFiles(Format, {Dir / "p.atlas"}, Atlas), "") << Format;
            EXPECT_EQ(Atlas.Premultiplied, std::string(Mode) == "premultiply") << Format << " " << Mode;
        }
    }
}

// One run writes every variant's pages, atlases, depfile and preview under
// names with {v} made its suffix; each atlas gives its scale and names its
// own pages; every frame entry shows the frame file reduced by the box
// filter, exactly, at its place in the reduced frame, and the facet of a spec
// cuts the reduced frame where the facet's edges, scaled, lie. The same bytes
// at any thread count.
TEST_F(TextureTest, VariantsWriteEverySetFromTheReducedFrames) {
    const std::vector<std::string> Arguments = {
        "--pack", "--trim", "--max-size", "24", "--variants", "@2x=1,@1x=0.5,-third=0.3", "--atlas", "a{n}{v}.json",
        "--depfile", "d{v}.d", "--preview", "p{v}.html", "hero.png", "hero.png=0-3&3,1,7,6&name=head", "coin.png",
        "s{n}{v}.png"};
    std::map<std::string, std::vector<unsigned char>> First;
    for (const int Threads : {1, 2, 8}) {
        const CProgramRun Result = Run(Arguments, Threads);
        ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
        for (const char *Suffix : {"@2x", "@1x", "-third"})
            for (const std::string &Name : {std::string("s0") + Suffix + ".png", std::string("a0") + Suffix + ".json",
                                           std::string("d") + Suffix + ".d", std::string("p") + Suffix + ".html"}) {
                const std::vector<unsigned char> Bytes = File(Name);
                ASSERT_FALSE(Bytes.empty()) << Name;
                if (!First.count(Name)) First[Name] = Bytes;
                else EXPECT_EQ(Bytes, First[Name]) << Name << " at " << Threads << " threads";
            }
    }
    const struct {
        const char *Suffix, *Scale;
        double Factor;
        CReadRect Facet; // the facet 3,1,7,6 at the scale, by its edges
    } Variants[] = {
        {"@2x", "1", 1, {3, 1, 7, 6}}, {"@1x", "0.5", 0.5, {2, 1, 3, 3}}, {"-third", "0.3", 0.3, {1, 0, 2, 2}}};
    for (const auto &Variant : Variants) {
        SCOPED_TRACE(Variant.Suffix);
        int Entries = 0;
        std::vector<std::string> Targets;
        for (int Page = 0;; ++Page) {
            const std::string Atlas = "a" + std::to_string(Page) + Variant.Suffix + ".json";
            const std::string Sheet = "s" + std::to_string(Page) + Variant.Suffix + ".png";
            if (File(Atlas).empty()) break;
            Targets.push_back(Sheet);
            Targets.push_back(Atlas);
            const nlohmann::json Json = ReadJson(Dir / Atlas);
            EXPECT_EQ(Json["meta"]["scale"], Variant.Scale);
            EXPECT_EQ(Json["meta"]["image"], Sheet);
            CImage Image;
            ASSERT_TRUE(ReadPng(Dir / Sheet, Image)) << Sheet;
            for (const auto &Entry : Json["frames"].items()) {
                const std::string Key = Entry.key().substr(0, Entry.key().find('#'));
                const nlohmann::json &Frame = Entry.value()["frame"], &Shown = Entry.value()["spriteSourceSize"];
                CImage Scaled;
                ASSERT_TRUE(ScaledFrame(Dir / Key, Variant.Factor, Scaled)) << Key;
                EXPECT_EQ(Entry.value()["sourceSize"]["w"], Scaled.Width) << Entry.key();
                EXPECT_EQ(Entry.value()["sourceSize"]["h"], Scaled.Height) << Entry.key();
                const int W = Frame["w"], H = Frame["h"];
                EXPECT_EQ(Region(Image, Frame["x"], Frame["y"], W, H).Pixels,
                          Region(Scaled, Shown["x"], Shown["y"], W, H).Pixels)
                    << Entry.key();
                // The head's cells lie within the facet of the reduced frame.
                if (Entry.key().find("#2") != std::string::npos && Key.compare(0, 4, "hero") == 0) {
                    EXPECT_GE(int(Shown["x"]), Variant.Facet.X);
                    EXPECT_GE(int(Shown["y"]), Variant.Facet.Y);
                    EXPECT_LE(int(Shown["x"]) + W, Variant.Facet.X + Variant.Facet.Width) << Entry.key();
                    EXPECT_LE(int(Shown["y"]) + H, Variant.Facet.Y + Variant.Facet.Height) << Entry.key();
                }
                ++Entries;
            }
        }
        EXPECT_EQ(Entries, 5 + 4 + 3);
        EXPECT_GE(Targets.size(), 2u);
        const std::vector<unsigned char> Depfile = File(std::string("d") + Variant.Suffix + ".d");
        const std::string Rule(Depfile.begin(), Depfile.end());
        for (const std::string &Target : Targets) EXPECT_NE(Rule.find(Target), std::string::npos) << Target;
        EXPECT_NE(Rule.find(std::string("p") + Variant.Suffix + ".html"), std::string::npos);
    }
}

// Strips at a scale: target positions and every size count in the reduced
// frames' pixels, padding and border stay whole pixels; the summary says the
// scale, and a run of variants echoes its specs once, says where each set
// goes, and sums each up after the last is saved.
TEST_F(TextureTest, VariantsOfStripsSayWhatEachSetIs) {
    const CProgramRun Result = Run({"--padding", "2", "--variants", "@2x=1,@1x=0.5", "--atlas", "a{v}.json", "hero.png",
                                    "coin.png=0-1&40,20", "s{v}.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Output, Banner +
                                 "hero.png\ncoin.png=0-1&40,20\nSaving s@2x.png...\nSaving s@1x.png...\n"
                                 "Saved s@2x.png: 68 × 25 RGBA, 7 frames in 2 strips; atlas a@2x.json\n"
                                 "Saved s@1x.png: 38 × 13 RGBA at scale 0.5, 7 frames in 2 strips; atlas a@1x.json\n");
    EXPECT_EQ(Result.Errors, "");
    const nlohmann::json Half = ReadJson(Dir / "a@1x.json");
    // hero: 6 x 5 cells, 2 apart; coin's strip from (20, 10): 4 x 3 (7 x 5 halved, halves up).
    EXPECT_EQ(Half["frames"]["hero0003.png"]["frame"], nlohmann::json({{"x", 24}, {"y", 0}, {"w", 6}, {"h", 5}}));
    EXPECT_EQ(Half["frames"]["coin0001.png"]["frame"], nlohmann::json({{"x", 26}, {"y", 10}, {"w", 4}, {"h", 3}}));
    EXPECT_EQ(Half["meta"]["size"], nlohmann::json({{"w", 38}, {"h", 13}}));
}

// WebP sheets, lossless, decode to exactly the PNG sheet's pixels, with the
// colour under transparent pixels kept, cleared or bled as the PNG's; gray and
// RGB sheets too. The atlas names the .webp page, the summary says WebP, and a
// lossy sheet keeps its size and alpha.
TEST_F(TextureTest, WebpSheetsHoldThePngSheetsPixels) {
    const struct {
        const char *Name;
        std::vector<std::string> Arguments;
    } Cases[] = {
        {"Strips", {"hero.png", "!hero.png=1-3", "coin.png"}},
        {"Bled", {"--alpha", "bleed", "--pack", "--trim", "--extrude", "1", "hero.png", "coin.png"}},
        {"Premultiplied", {"--alpha", "premultiply", "hero.png"}},
        {"Rgb", {"coin.png"}},
        {"Gray", {"--depth", "8", "coin.png"}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_EQ(Run(Joined(Case.Arguments, {"-o", "s.png"})).ExitStatus, 0);
        const CProgramRun Named = Run(Joined(Case.Arguments, {"--atlas", "w.json", "w.webp"}));
        ASSERT_EQ(Named.ExitStatus, 0) << Named.Errors;
        EXPECT_NE(Named.Output.find("lossless WebP, "), std::string::npos) << Named.Output;
        EXPECT_EQ(ReadJson(Dir / "w.json")["meta"]["image"], "w.webp");
        ASSERT_EQ(Run(Joined(Case.Arguments, {"--webp", "-o", "flag.png"})).ExitStatus, 0);
        EXPECT_EQ(File("flag.png"), File("w.webp"));
        CImage Png, Webp;
        ASSERT_TRUE(ReadPng(Dir / "s.png", Png));
        ASSERT_TRUE(ReadWebp(Dir / "w.webp", Webp));
        EXPECT_EQ(Webp.Width, Png.Width);
        EXPECT_EQ(Webp.Height, Png.Height);
        EXPECT_TRUE(Webp.Pixels == Png.Pixels);
        const CProgramRun Lossy = Run(Joined(Case.Arguments, {"--webp-quality", "60", "l.webp"}));
        ASSERT_EQ(Lossy.ExitStatus, 0) << Lossy.Errors;
        EXPECT_NE(Lossy.Output.find("WebP at quality 60, "), std::string::npos) << Lossy.Output;
        CImage Coarse;
        ASSERT_TRUE(ReadWebp(Dir / "l.webp", Coarse));
        ASSERT_EQ(Coarse.Pixels.size(), Png.Pixels.size());
        for (size_t At = 3; At < Png.Pixels.size(); At += 4) ASSERT_EQ(Coarse.Pixels[At], Png.Pixels[At]) << At;
    }
}

// Variants' WebP pages, encoded side by side, are the same bytes at any
// thread count, and each is its PNG twin's pixels.
TEST_F(TextureTest, WebpVariantsAreTheSameOnEveryThreadCount) {
    const std::vector<std::string> Arguments = {"--pack", "--max-size", "20", "--variants", "a=1,b=0.5",
                                                "hero.png", "coin.png"};
    ASSERT_EQ(Run(Joined(Arguments, {"p{n}{v}.png"})).ExitStatus, 0);
    std::map<std::string, std::vector<unsigned char>> First;
    for (const int Threads : {1, 2, 8}) {
        const CProgramRun Result = Run(Joined(Arguments, {"w{n}{v}.webp"}), Threads);
        ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
        for (const char *Variant : {"a", "b"})
            for (int Page = 0; !File("p" + std::to_string(Page) + Variant + ".png").empty(); ++Page) {
                const std::string Name = "w" + std::to_string(Page) + Variant + ".webp";
                if (!First.count(Name)) First[Name] = File(Name);
                EXPECT_EQ(File(Name), First[Name]) << Name << " at " << Threads << " threads";
                CImage Png, Webp;
                ASSERT_TRUE(ReadPng(Dir / ("p" + std::to_string(Page) + Variant + ".png"), Png));
                ASSERT_TRUE(ReadWebp(Dir / Name, Webp)) << Name;
                EXPECT_TRUE(Webp.Pixels == Png.Pixels) << Name;
            }
    }
    EXPECT_GE(First.size(), 3u);
}

// What the texture options refuse before anything is read: status 2, the
// reason on standard error, no file.
struct CRefusal {
    const char *Name;
    std::vector<std::string> Arguments;
    const char *Reason;
};
void PrintTo(const CRefusal &Case, std::ostream *Out) { *Out << Case.Name; }

class TextureRefusalTest : public TextureTest, public testing::WithParamInterface<CRefusal> {};

TEST_P(TextureRefusalTest, RefusesTheLine) {
    const CRefusal &Case = GetParam();
    const CProgramRun Result = Run(Case.Arguments);
    EXPECT_EQ(Result.ExitStatus, 2);
    EXPECT_NE(Result.Errors.find(Case.Reason), std::string::npos) << Result.Errors;
    EXPECT_EQ(Result.Output, "");
    for (const char *Name : {"s.png", "s@2x.png", "s@1x.png", "s.webp", "a@2x.json", "a.json"})
        EXPECT_TRUE(File(Name).empty()) << Name;
}

const char ScaleRange[] = "--scale takes a factor above 0 and at most 1";
const char NeedsSuffix[] = "name must hold {v} for the suffix";

INSTANTIATE_TEST_SUITE_P(
    Texture, TextureRefusalTest,
    testing::Values(
        CRefusal{"ScaleZero", {"--scale", "0", "hero.png", "s.png"}, ScaleRange},
        CRefusal{"ScaleAboveOne", {"--scale", "1.5", "hero.png", "s.png"}, ScaleRange},
        CRefusal{"ScaleNegative", {"--scale", "-0.5", "hero.png", "s.png"}, ScaleRange},
        CRefusal{"ScaleNotANumber", {"--scale=nan", "hero.png", "s.png"}, ScaleRange},
        CRefusal{"ScaleWithExponent", {"--scale", "5e-1", "hero.png", "s.png"}, ScaleRange},
        CRefusal{"VariantAboveOne", {"--variants", "@2x=2,@1x=1", "hero.png", "s{v}.png"},
                 "a scale above 0 and at most 1, not @2x=2"},
        CRefusal{"VariantWithoutScale", {"--variants", "@2x", "hero.png", "s{v}.png"}, "--variants takes SUFFIX=SCALE"},
        CRefusal{"SuffixTwice", {"--variants", "@2x=1,@2x=0.5", "hero.png", "s{v}.png"},
                 "names the suffix '@2x' twice"},
        CRefusal{"SuffixWithSlash", {"--variants", "a/b=0.5", "hero.png", "s{v}.png"}, "may not hold /"},
        CRefusal{"SuffixWithBraces", {"--variants", "{n}=0.5", "hero.png", "s{v}.png"}, "may not hold /, braces"},
        CRefusal{"OutputWithoutSuffix", {"--variants", "@2x=1,@1x=0.5", "hero.png", "s.png"}, NeedsSuffix},
        CRefusal{"AtlasWithoutSuffix", {"--variants", "@2x=1", "--atlas", "a.json", "hero.png", "s{v}.png"},
                 NeedsSuffix},
        CRefusal{"DepfileWithoutSuffix", {"--variants", "@2x=1", "--depfile", "d.d", "hero.png", "s{v}.png"},
                 NeedsSuffix},
        CRefusal{"PreviewWithoutSuffix", {"--variants", "@2x=1", "--preview", "p.html", "hero.png", "s{v}.png"},
                 NeedsSuffix},
        CRefusal{"SuffixWithoutVariants", {"--atlas", "a{v}.json", "hero.png", "s.png"}, "which only --variants gives"},
        CRefusal{"ScaleAndVariants", {"--scale", "0.5", "--variants", "@2x=1", "hero.png", "s{v}.png"},
                 "--scale and --variants both give the scale"},
        CRefusal{"UnknownAlpha", {"--alpha", "bled", "hero.png", "s.png"},
                 "--alpha takes keep, clear, bleed or premultiply"},
        CRefusal{"AlphaWithoutMode", {"hero.png", "s.png", "--alpha"}, "--alpha needs a mode"},
        CRefusal{"WebpAndPng", {"--webp", "--png", "hero.png", "s.png"}, "--webp and --png ask for two forms"},
        CRefusal{"QualityOfNoWebp", {"--webp-quality", "50", "hero.png", "s.png"}, "--webp-quality is the quality"},
        CRefusal{"QualityAbove100", {"--webp-quality", "101", "hero.png", "s.webp"}, "--webp-quality takes libwebp's"},
        CRefusal{"WebpBeyondItsSides", {"--webp", "--max-size", "16384", "hero.png", "s.png"},
                 "a WebP sheet's sides hold at most 16383 pixels"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A WebP sheet wider than WebP's sides fails before any frame is drawn, and
// where a later variant fails so, the earlier variant's files stay as they were.
TEST_F(TextureTest, WebpPagesBeyondItsSidesFailBeforeTheDraw) {
    for (int Frame = 0; Frame < 2; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("wide", Frame), 8200, 1, Sprite(8200, 1, 0, 0, 8200, 1, Frame)));
    const CProgramRun Whole = Run({"wide.png", "s.webp"});
    EXPECT_EQ(Whole.ExitStatus, 0) << "a classic line writes a BMP sheet whatever the name";
    ASSERT_TRUE(WriteWholeFile(Dir / "s.webp", "old", 3));
    ASSERT_TRUE(WriteWholeFile(Dir / "s@1x.webp", "old", 3));
    for (const std::vector<std::string> &Arguments :
         {std::vector<std::string>{"wide.png", "-o", "s.webp"},
          std::vector<std::string>{"--variants", "@1x=0.5,@2x=1", "wide.png", "s{v}.webp"}}) {
        const CProgramRun Result = Run(Arguments);
        EXPECT_EQ(Result.ExitStatus, 1);
        EXPECT_NE(Result.Errors.find("the sheet would be 16400 × 1 pixels, and a WebP file's sides hold at most"),
                  std::string::npos)
            << Result.Errors;
        // The spec is echoed by the first variant's draw only; the refused set draws nothing.
        EXPECT_EQ(Result.Output, Banner + (Arguments.size() > 3 ? "wide.png\nSaving s@1x.webp...\n" : ""));
        EXPECT_EQ(File("s.webp"), std::vector<unsigned char>({'o', 'l', 'd'}));
        EXPECT_EQ(File("s@1x.webp"), std::vector<unsigned char>({'o', 'l', 'd'}));
        EXPECT_TRUE(File("s@2x.webp").empty());
    }
}

} // namespace
