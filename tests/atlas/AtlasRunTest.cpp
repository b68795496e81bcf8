// Every format on the pages of a real run: frameloom packs, trims, mirrors and
// cuts facets onto pages and writes its hash atlas; the model read back from
// that atlas is written in every format, and each format's atlas, read as its
// engines read it, must show every frame file's pixels where the frame shows
// them (support/AtlasCheck), as the hash atlas does.
#include "atlas/AtlasFormats.h"
#include "std/Failure.h"
#include "support/AtlasCheck.h"
#include "support/AtlasRead.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The model of a run, as its hash atlas tells it: entries animation by
// animation, an entry at the place of an earlier one its alias.
CAtlasModel ModelOf(const CReadAtlas &Read, const std::string &Dir) {
    CAtlasModel Model;
    Model.Version = "1.30";
    for (const std::string &Image : Read.Pages) {
        CPngPixels Page;
        EXPECT_TRUE(ReadPngPixels(Dir + "/" + Image, 4, Page)) << Image;
        Model.Pages.push_back(CAtlasPage{Image, Page.Width, Page.Height, {}});
    }
    std::map<std::tuple<size_t, int, int, int, int>, size_t> Places;
    for (const CReadAnimation &Animation : Read.Animations) {
        CAtlasAnimation Listed;
        Listed.Name = Animation.Name;
        Listed.Fps = 8 + int(Model.Animations.size());
        Listed.FpsGiven = Model.Animations.size() % 2 == 0;
        for (const size_t Index : Animation.Frames) {
            const CReadFrame &Frame = Read.Frames[Index];
            CAtlasFrame Entry;
            Entry.Key = Frame.Name;
            Entry.Page = Frame.Page;
            Entry.Frame = CAtlasRect{Frame.Frame.X, Frame.Frame.Y, Frame.Frame.Width, Frame.Frame.Height};
            Entry.Shown = CAtlasRect{Frame.Shown.X, Frame.Shown.Y, Frame.Frame.Width, Frame.Frame.Height};
            Entry.SourceWidth = Frame.SourceWidth;
            Entry.SourceHeight = Frame.SourceHeight;
            Entry.Trimmed = Frame.Shown.X != 0 || Frame.Shown.Y != 0 || Frame.Frame.Width != Frame.SourceWidth ||
                            Frame.Frame.Height != Frame.SourceHeight;
            Entry.Animation = Model.Animations.size();
            Entry.Index = Listed.Frames.size();
            const auto Place = Places.emplace(std::make_tuple(Frame.Page, Frame.Frame.X, Frame.Frame.Y, Frame.Frame.Width,
                                                              Frame.Frame.Height),
                                              Model.Frames.size());
            if (!Place.second) Entry.AliasOf = int64_t(Place.first->second);
            if (Listed.Frames.empty()) Listed.Page = Entry.Page;
            Listed.Frames.push_back(Model.Frames.size());
            Model.Frames.push_back(Entry);
        }
        Model.Animations.push_back(Listed);
    }
    return Model;
}

const char *const Extensions[] = {".json", ".json", ".json", ".tres", ".tres", ".atlas", ".xml", ".plist", ".css"};

// The frames of the runs below: hero, six 24 x 20 frames of which the fourth
// holds the third and the last is blank; coin, three opaque RGB frames; big,
// one frame that takes most of a page.
void WriteFrames(const CTempDir &Dir) {
    // hero: six 24 x 20 frames; the fourth holds the third, the last is blank.
    const int Blocks[6][4] = {{2, 3, 10, 12}, {5, 1, 14, 15}, {8, 4, 12, 10}, {8, 4, 12, 10}, {0, 0, 24, 20}, {0, 0, 0, 0}};
    for (int Frame = 0; Frame < 6; ++Frame) {
        const int *B = Blocks[Frame];
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("hero", Frame), 24, 20,
                                 Sprite(24, 20, B[0], B[1], B[2], B[3], Frame == 3 ? 2 : Frame)));
    }
    for (int Frame = 0; Frame < 3; ++Frame)
        ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame("coin", Frame), 10, 10, std::vector<unsigned char>(300, (unsigned char)(40 * Frame + 9))));
    ASSERT_TRUE(WriteRgbaPng(Dir / "big0000.png", 40, 30, Sprite(40, 30, 3, 3, 30, 21, 7)));
}

// A packed, trimmed, flipped, faceted run onto pages, with its atlas in Format
// named Atlas.
CProgramRun PackedRun(const CTempDir &Dir, const std::string &Format, const std::string &Atlas) {
    return RunProgram(FrameLoomExecutable(),
                      {"--pack", "--trim", "--padding", "1", "--max-size", "48x40", "--atlas-format", Format, "--atlas",
                       Atlas, "hero.png", "!hero.png", "hero.png=1-2&3,2,17,13", "coin.png", "big.png", "p{n}.png"},
                      Dir.Path());
}

TEST(AtlasRun, EveryFormatShowsEveryFramesPixels) {
    CTempDir Dir;
    WriteFrames(Dir);
    if (HasFatalFailure()) return;
    const CProgramRun Run = PackedRun(Dir, "hash", "a{n}.json");
    ASSERT_EQ(Run.ExitStatus, 0) << Run.Errors;
    std::vector<std::string> HashAtlases;
    for (int Page = 0; ReadWholeFile(Dir / ("a" + std::to_string(Page) + ".json")).size() > 0; ++Page)
        HashAtlases.push_back("a" + std::to_string(Page) + ".json");
    ASSERT_GE(HashAtlases.size(), 2u);
    std::vector<std::string> Paths;
    for (const std::string &Atlas : HashAtlases) Paths.push_back(Dir / Atlas);
    CReadAtlas Hash;
    ASSERT_EQ(ReadAtlasFiles("hash", Paths, Hash), "");
    const CAtlasModel Model = ModelOf(Hash, Dir.Path());
    ASSERT_EQ(Model.Frames.size(), 6u + 6u + 2u + 3u + 1u);

    CAtlasCheck Check;
    Check.Mirrored = {"hero#2"};
    Check.Padding = 1;
    Check.Animations = AnimationKeys(Hash);
    CAtlasSeen Expected;
    ASSERT_EQ(CheckAtlases(Dir.Path(), HashAtlases, Check, Expected), "");
    for (const EAtlasFormat Format : {AtlasHash, AtlasArray, AtlasPhaser, AtlasGodot, AtlasGodot3, AtlasSpine, AtlasSparrow,
                                      AtlasCocos, AtlasCss}) {
        const char *Name = GetAtlasFormat(Format).Name;
        SCOPED_TRACE(Name);
        std::vector<std::string> Texts, Files;
        ASSERT_TRUE(WriteAtlases(Model, Format, Texts)) << FailureReason();
        for (size_t Text = 0; Text < Texts.size(); ++Text) {
            Files.push_back(std::string("x-") + Name + std::to_string(Text) + Extensions[Format]);
            ASSERT_TRUE(WriteWholeFile(Dir / Files.back(), Texts[Text].data(), Texts[Text].size()));
        }
        Check.Format = Name;
        CAtlasSeen Seen;
        EXPECT_EQ(CheckAtlases(Dir.Path(), Files, Check, Seen), "");
        EXPECT_EQ(Seen.Entries, Expected.Entries);
        EXPECT_EQ(Seen.Places, Expected.Places);
        EXPECT_EQ(Seen.Pages, Expected.Pages);
    }
}

// The same run with each format asked for on the command line: every frame's
// pixels where the atlas says, as the hash atlas of the run shows them.
TEST(AtlasRun, EveryFormatOfTheCommandLineShowsEveryFramesPixels) {
    CTempDir Dir;
    WriteFrames(Dir);
    if (HasFatalFailure()) return;
    ASSERT_EQ(PackedRun(Dir, "hash", "a{n}.json").ExitStatus, 0);
    std::vector<std::string> HashAtlases, Paths;
    for (int Page = 0; ReadWholeFile(Dir / ("a" + std::to_string(Page) + ".json")).size() > 0; ++Page) {
        HashAtlases.push_back("a" + std::to_string(Page) + ".json");
        Paths.push_back(Dir / HashAtlases.back());
    }
    CReadAtlas Hash;
    ASSERT_EQ(ReadAtlasFiles("hash", Paths, Hash), "");
    CAtlasCheck Check;
    Check.Mirrored = {"hero#2"};
    Check.Padding = 1;
    Check.Animations = AnimationKeys(Hash);
    CAtlasSeen Expected;
    ASSERT_EQ(CheckAtlases(Dir.Path(), HashAtlases, Check, Expected), "");
    for (const EAtlasFormat Format : {AtlasArray, AtlasPhaser, AtlasGodot, AtlasGodot3, AtlasSpine, AtlasSparrow,
                                      AtlasCocos, AtlasCss}) {
        const CAtlasFormatInfo &Info = GetAtlasFormat(Format);
        SCOPED_TRACE(Info.Name);
        const std::string Stem = std::string("b-") + Info.Name;
        const CProgramRun Run = PackedRun(Dir, Info.Name, Stem + (Info.PerPage ? "{n}" : "") + Extensions[Format]);
        ASSERT_EQ(Run.ExitStatus, 0) << Run.Errors;
        std::vector<std::string> Files;
        for (size_t Page = 0; Page < (Info.PerPage ? HashAtlases.size() : 1); ++Page)
            Files.push_back(Stem + (Info.PerPage ? std::to_string(Page) : "") + Extensions[Format]);
        Check.Format = Info.Name;
        CAtlasSeen Seen;
        EXPECT_EQ(CheckAtlases(Dir.Path(), Files, Check, Seen), "");
        EXPECT_EQ(Seen.Entries, Expected.Entries);
        EXPECT_EQ(Seen.Pages, Expected.Pages);
    }
}

} // namespace
