// Packed, trimmed, paged and extruded sheets through the executable, read back
// through their atlases as an engine reads them.
#include "support/AtlasCheck.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class PackLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        // hero: six 24 x 20 frames; the fourth holds the third, the last is blank.
        const int Blocks[6][4] = {{2, 3, 10, 12}, {5, 1, 14, 16}, {8, 4, 12, 10}, {8, 4, 12, 10}, {0, 0, 24, 20},
                                  {0, 0, 0, 0}};
        for (int Frame = 0; Frame < 6; ++Frame) {
            const int *B = Blocks[Frame];
            const int Seed = Frame == 3 ? 2 : Frame;
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("hero", Frame), 24, 20, Sprite(24, 20, B[0], B[1], B[2], B[3], Seed)));
        }
        for (int Frame = 0; Frame < 3; ++Frame)
            ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame("coin", Frame), 10, 10, std::vector<unsigned char>(300, (unsigned char)(40 * Frame + 9))));
        ASSERT_TRUE(WriteRgbaPng(Dir / "big0000.png", 40, 30, Sprite(40, 30, 3, 3, 30, 20, 7)));
    }
    CProgramRun Run(const std::vector<std::string> &Arguments, int Threads = 0) {
        CRunLimits Limits;
        if (Threads) Limits.Environment = {"FRAMELOOM_THREADS=" + std::to_string(Threads)};
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path(), Limits);
    }
    // The files in the folder whose names start with Prefix and end with Suffix.
    std::vector<std::string> Named(const std::string &Prefix, const std::string &Suffix) const {
        std::vector<std::string> Names;
        if (DIR *Folder = opendir(Dir.Path().c_str())) {
            while (const dirent *Entry = readdir(Folder)) {
                const std::string Name = Entry->d_name;
                if (Name.size() >= Prefix.size() + Suffix.size() && Name.compare(0, Prefix.size(), Prefix) == 0 &&
                    Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
                    Names.push_back(Name);
            }
            closedir(Folder);
        }
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    CTempDir Dir;
};

// Every layout, read back: each frame entry shows its frame file's pixels
// through facet, trim and flip, inside its page and apart from the others.
struct LayoutCase {
    const char *Name;
    std::vector<std::string> Arguments;
    std::string AtlasPrefix; // the atlases: files starting so and ending in .json
    CAtlasCheck Check;
    int Entries, Places; // frame entries, and the distinct rectangles they point at
};
void PrintTo(const LayoutCase &Case, std::ostream *Out) { *Out << Case.Name; }

class LayoutReadBackTest : public PackLayoutTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutReadBackTest, ShowsEveryFrameAsItsAtlasSays) {
    const LayoutCase &Case = GetParam();
    const CProgramRun Result = Run(Case.Arguments);
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const std::vector<std::string> Atlases = Named(Case.AtlasPrefix, ".json");
    ASSERT_FALSE(Atlases.empty());
    CAtlasSeen Seen;
    EXPECT_EQ(CheckAtlases(Dir.Path(), Atlases, Case.Check, Seen), "");
    EXPECT_EQ(Seen.Entries, Case.Entries);
    EXPECT_EQ(Seen.Places, Case.Places);
}

CAtlasCheck Spacing(std::set<std::string> Mirrored, int Extrude = 0, int Padding = 0, int Border = 0) {
    CAtlasCheck Check;
    Check.Mirrored = Mirrored;
    Check.Extrude = Extrude;
    Check.Padding = Padding;
    Check.Border = Border;
    return Check;
}

INSTANTIATE_TEST_SUITE_P(
    PackLayout, LayoutReadBackTest,
    testing::Values(
        // Strips: each cut to the union of its frames; the blank frame keeps its cell.
        LayoutCase{"TrimmedStrips",
                   {"--trim", "--atlas", "a.json", "hero.png", "?!hero.png=1-4", "coin.png", "s.png"},
                   "a", Spacing({"hero#2"}), 13, 13},
        LayoutCase{"StripsExtrudedAndBordered",
                   {"--trim", "--extrude", "2", "--padding", "3", "--border", "4", "--max-size", "64x512", "--atlas",
                    "a.json", "hero.png", "!hero.png=0-2", "coin.png", "s.png"},
                   "a", Spacing({"hero#2"}, 2, 3, 4), 12, 12},
        // Packed: the held frame shares its twin's place, and so does the
        // blank one with nothing, being one pixel of its own.
        LayoutCase{"PackedHash",
                   {"--pack", "--trim", "--atlas", "a.json", "hero.png", "!hero.png", "coin.png", "big.png", "p.png"},
                   "a", Spacing({"hero#2"}), 16, 14},
        LayoutCase{"PackedArray",
                   {"--pack", "--trim", "--atlas-format", "array", "--atlas", "a.json", "hero.png", "coin.png", "p.png"},
                   "a", Spacing({}), 9, 8},
        LayoutCase{"PackedUntrimmed", {"--pack", "--atlas", "a.json", "hero.png", "coin.png", "p.png"}, "a",
                   Spacing({}), 9, 8},
        LayoutCase{"PackedExtrudedPaddedBordered",
                   {"--pack", "--trim", "--extrude", "1", "--padding", "2", "--border", "3", "--pow2", "--atlas",
                    "a.json", "hero.png", "!hero.png", "big.png", "p.png"},
                   "a", Spacing({"hero#2"}, 1, 2, 3), 13, 11},
        LayoutCase{"PagesHash",
                   {"--pack", "--trim", "--max-size", "40x32", "--atlas", "a{n}.json", "hero.png", "coin.png",
                    "big.png", "p{n}.png"},
                   "a", Spacing({}), 10, 9},
        LayoutCase{"PagesPhaser",
                   {"--pack", "--trim", "--max-size", "40x32", "--atlas-format", "phaser", "--atlas", "all.json",
                    "hero.png", "!coin.png", "big.png", "p{n}.png"},
                   "all", Spacing({"coin"}), 10, 9}),
    [](const auto &Info) { return std::string(Info.param.Name); });

nlohmann::json ReadJson(const std::string &Path) {
    const std::vector<unsigned char> Text = ReadWholeFile(Path);
    return nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false);
}

// Pages: each hash atlas names the others and lists the animations that begin
// on its page; one source that fits no page is split, and says so.
TEST_F(PackLayoutTest, PagesNameEachOtherAndKeepAnimationsWhole) {
    const CProgramRun Result =
        Run({"--pack", "--trim", "--max-size", "40x32", "--atlas", "a{n}.json", "hero.png", "big.png", "p{n}.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const std::vector<std::string> Pages = Named("p", ".png"), Atlases = Named("a", ".json");
    ASSERT_GE(Pages.size(), 2u);
    ASSERT_EQ(Atlases.size(), Pages.size());
    std::vector<std::string> Animations;
    for (size_t Page = 0; Page < Atlases.size(); ++Page) {
        const nlohmann::json Atlas = ReadJson(Dir / Atlases[Page]);
        EXPECT_EQ(Atlas["meta"]["image"], "p" + std::to_string(Page) + ".png");
        EXPECT_EQ(Atlas["meta"]["related_multi_packs"].size(), Atlases.size() - 1);
        for (const auto &Animation : Atlas["animations"].items()) Animations.push_back(Animation.key());
    }
    std::sort(Animations.begin(), Animations.end());
    EXPECT_EQ(Animations, (std::vector<std::string>{"big", "hero"}));
    EXPECT_EQ(Result.Errors, "");
    EXPECT_NE(Result.Output.find("Saved p0.png … p"), std::string::npos) << Result.Output;
    // Pages that hold one of its frames each split the source, and an atlas a
    // page says so, since a loader of one page builds its animation from that
    // page alone.
    const CProgramRun Split = Run({"--pack", "--max-size", "24x20", "--atlas", "q{n}.json", "hero.png", "q{n}.png"});
    ASSERT_EQ(Split.ExitStatus, 0) << Split.Errors;
    EXPECT_NE(Split.Errors.find("hero.png: its cells fit no single page, so they are split over pages"),
              std::string::npos)
        << Split.Errors;
    EXPECT_EQ(Split.Errors.find("--whole-animations"), std::string::npos) << Split.Errors;
}

// Four animations of three cells on pages of four: kept whole they take four
// pages, split where that saves one, three. Only an atlas a page hears of the
// split, and --whole-animations keeps them whole.
TEST_F(PackLayoutTest, AnimationsAreSplitOnlyToSavePages) {
    for (int Source = 0; Source < 4; ++Source)
        for (int Frame = 0; Frame < 3; ++Frame)
            ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame(std::string(1, char('a' + Source)), Frame), 10, 10,
                                    std::vector<unsigned char>(300, (unsigned char)(20 * Source + 5 * Frame + 1))));
    struct {
        std::vector<std::string> Options;
        size_t Pages;
        bool Warned;
    } const Cases[] = {
        {{"--atlas", "h{n}.json"}, 3, true},
        {{"--atlas", "h{n}.xml", "--atlas-format", "sparrow"}, 3, true},
        {{"--atlas", "one.atlas", "--atlas-format", "spine"}, 3, false},
        {{}, 3, false},
        {{"--whole-animations", "--atlas", "h{n}.json"}, 4, false},
    };
    int Index = 0;
    for (const auto &Case : Cases) {
        const std::string Prefix = "w" + std::to_string(Index++) + "-";
        std::vector<std::string> Arguments = {"--pack", "--max-size", "20x20"};
        Arguments.insert(Arguments.end(), Case.Options.begin(), Case.Options.end());
        for (const char *Source : {"a.png", "b.png", "c.png", "d.png"}) Arguments.push_back(Source);
        Arguments.push_back(Prefix + "{n}.png");
        const CProgramRun Result = Run(Arguments);
        ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
        EXPECT_EQ(Named(Prefix, ".png").size(), Case.Pages) << Case.Options.size();
        EXPECT_EQ(Result.Errors.find("are split over pages to save a page; an engine that builds the animation from "
                                     "one page's frames misses the rest (--whole-animations keeps them on one)") !=
                      std::string::npos,
                  Case.Warned)
            << Result.Errors;
    }
}

// Sides as asked for, and the same bytes at any thread count.
TEST_F(PackLayoutTest, PagesArePowersOfTwoOrSquareAndTheSameOnAnyThreads) {
    for (const char *Shape : {"--pow2", "--square"}) {
        const std::vector<std::string> Arguments = {"--pack", "--trim", Shape, "--atlas", "a.json", "hero.png",
                                                    "coin.png", "big.png", "p.png"};
        ASSERT_EQ(Run(Arguments, 1).ExitStatus, 0);
        const std::vector<unsigned char> Sheet = ReadWholeFile(Dir / "p.png"), Atlas = ReadWholeFile(Dir / "a.json");
        const nlohmann::json Meta = ReadJson(Dir / "a.json")["meta"];
        const int Width = Meta["size"]["w"], Height = Meta["size"]["h"];
        if (std::string(Shape) == "--pow2") {
            EXPECT_EQ(Width & (Width - 1), 0) << Width;
            EXPECT_EQ(Height & (Height - 1), 0) << Height;
        } else {
            EXPECT_EQ(Width, Height);
        }
        for (int Threads : {2, 8}) {
            ASSERT_EQ(Run(Arguments, Threads).ExitStatus, 0);
            EXPECT_TRUE(ReadWholeFile(Dir / "p.png") == Sheet) << Shape << " on " << Threads << " threads";
            EXPECT_TRUE(ReadWholeFile(Dir / "a.json") == Atlas) << Shape << " on " << Threads << " threads";
        }
    }
}

// A flipped strip's facet off the frame's centre lies, as the frame is shown,
// mirrored: the right half of the shown frame holds the facet's pixels.
TEST_F(PackLayoutTest, FlippedFacetLiesInTheMirroredFrame) {
    ASSERT_TRUE(WriteRgbaPng(Dir / "walk0000.png", 20, 14, Sprite(20, 14, 0, 0, 20, 14, 1)));
    const CProgramRun Result = Run({"--atlas", "a.json", "!walk.png=0,0,10,14", "w.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const nlohmann::json Shown = ReadJson(Dir / "a.json")["frames"]["walk0000.png"]["spriteSourceSize"];
    EXPECT_EQ(Shown, nlohmann::json({{"x", 10}, {"y", 0}, {"w", 10}, {"h", 14}}));
    CAtlasSeen Seen;
    EXPECT_EQ(CheckAtlases(Dir.Path(), {"a.json"}, Spacing({"walk"}), Seen), "");
}

// What packing refuses: before anything is read (status 2), or once the cells
// are known (status 1), nothing written either way.
struct RefusalCase {
    const char *Name;
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Said;
};
void PrintTo(const RefusalCase &Case, std::ostream *Out) { *Out << Case.Name; }

class PackRefusalTest : public PackLayoutTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PackRefusalTest, WritesNothing) {
    const CProgramRun Result = Run(GetParam().Arguments);
    EXPECT_EQ(Result.ExitStatus, GetParam().ExitStatus) << Result.Errors;
    EXPECT_NE(Result.Errors.find(GetParam().Said), std::string::npos) << Result.Errors;
    EXPECT_TRUE(Named("p", ".png").empty());
    EXPECT_TRUE(Named("a", ".json").empty());
}

// A hundred pages, each with its atlas, and the depfile are saved in one run,
// together, and every atlas lists the others.
TEST_F(PackLayoutTest, HundredPagesWithTheirAtlasesSaveInOneRun) {
    for (int Frame = 0; Frame < 100; ++Frame)
        ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame("tile", Frame), 8, 8,
                                std::vector<unsigned char>(192, (unsigned char)(Frame * 2 + 1))));
    const CProgramRun Result = Run({"--pack", "--max-size", "8", "--atlas", "a{n}.json", "--depfile", "t.d", "tile.png",
                                    "p{n}.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Named("p", ".png").size(), 100u);
    EXPECT_EQ(Named("a", ".json").size(), 100u);
    const std::vector<unsigned char> Last = ReadWholeFile(Dir / "a99.json");
    const nlohmann::json Atlas = nlohmann::json::parse(Last.begin(), Last.end(), nullptr, false);
    ASSERT_TRUE(Atlas.is_object());
    EXPECT_EQ(Atlas["meta"]["image"], "p99.png");
    EXPECT_EQ(Atlas["meta"]["related_multi_packs"].size(), 99u);
    EXPECT_GT(ReadWholeFile(Dir / "t.d").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    PackLayout, PackRefusalTest,
    testing::Values(
        RefusalCase{"TargetUnderPack", {"--pack", "hero.png", "coin.png=3,4", "p.png"}, 2,
                    "coin.png=3,4: --pack places every cell itself"},
        RefusalCase{"PagesWithoutPack", {"--png", "hero.png", "p{n}.png"}, 2, "which only --pack makes"},
        RefusalCase{"HashAtlasWithoutPageNumber", {"--pack", "--atlas", "a.json", "hero.png", "p{n}.png"}, 2,
                    "so the atlas's must too"},
        RefusalCase{"PhaserAtlasWithPageNumber",
                    {"--pack", "--atlas-format", "phaser", "--atlas", "a{n}.json", "hero.png", "p{n}.png"}, 2,
                    "its name may not hold {n}"},
        // Each format has one file a page, or one for all pages: its name says so.
        RefusalCase{"SparrowAtlasWithoutPageNumber",
                    {"--pack", "--atlas-format", "sparrow", "--atlas", "a.xml", "hero.png", "p{n}.png"}, 2,
                    "the sparrow format is one atlas a page"},
        RefusalCase{"GodotAtlasWithPageNumber",
                    {"--pack", "--atlas-format", "godot", "--atlas", "a{n}.tres", "hero.png", "p{n}.png"}, 2,
                    "the godot format is one atlas for every page: its name may not hold {n}"},
        RefusalCase{"PreviewWithPageNumber", {"--pack", "--preview", "v{n}.html", "hero.png", "p{n}.png"}, 2,
                    "the preview is one page for every sheet"},
        RefusalCase{"UnknownFormat", {"--pack", "--atlas-format", "tpsheet", "--atlas", "a.json", "hero.png", "p.png"}, 2,
                    "--atlas-format takes hash, array, phaser, godot, godot3, spine, sparrow, cocos or css, not tpsheet"},
        // Known from the headers: refused before a frame is read.
        RefusalCase{"FacetLargerThanAnyPage", {"--pack", "hero.png=0,0,2000000000,5", "p.png"}, 1,
                    "its cell, 2000000000 × 5 pixels with its extrusion, is larger than a sheet"},
        RefusalCase{"CellLargerThanAPage", {"--pack", "--max-size", "30", "hero.png", "big.png", "p.png"}, 1,
                    "big0000.png: its cell, 40 × 30 pixels"},
        RefusalCase{"PagesNeededWithoutPageNumber", {"--pack", "--max-size", "24x20", "hero.png", "p.png"}, 1,
                    "{n} in the output's name"},
        RefusalCase{"StripsTallerThanTheMaximum", {"--max-size", "30", "hero.png", "coin.png", "big.png", "p.png"}, 1,
                    "--pack packs the cells into pages"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
