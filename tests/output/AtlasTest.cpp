#include "output/RunAtlas.h"
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct NameCase {
    const char *Name, *Sheet, *Atlas, *Expected;
};
void PrintTo(const NameCase &Case, std::ostream *Out) { *Out << Case.Name; }

class SheetNameTest : public testing::TestWithParam<NameCase> {};

// How the atlas refers to the sheet: the way from the atlas's folder to it.
TEST_P(SheetNameTest, IsTheWayFromTheAtlasFolder) {
    CTempDir Dir;
    for (const char *Folder : {"art", "art/sheets", "data"}) ASSERT_EQ(mkdir((Dir / Folder).c_str(), 0755), 0);
    EXPECT_EQ(PathFromFile(Dir / GetParam().Sheet, Dir / GetParam().Atlas), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Atlas, SheetNameTest,
                         testing::Values(NameCase{"SameFolder", "art/hero.png", "art/hero.json", "hero.png"},
                                         NameCase{"SheetBelow", "art/sheets/hero.png", "art/hero.json",
                                                  "sheets/hero.png"},
                                         NameCase{"SheetBeside", "art/sheets/hero.png", "data/hero.json",
                                                  "../art/sheets/hero.png"},
                                         NameCase{"SheetAbove", "hero.png", "art/sheets/hero.json",
                                                  "../../hero.png"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- The atlas of a run, read back --------------------------------------------

class AtlasRunTest : public testing::Test {
protected:
    void SetUp() override {
        for (int Frame = 0; Frame < 4; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 8, 6, PatternRgba(8, 6, Frame)));
        ASSERT_TRUE(WriteRgbPng(Dir / "blink0000.png", 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                              17, 18}));
    }
    CProgramRun Run(const std::vector<std::string> &Arguments) {
        return RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    }
    CTempDir Dir;
};

// The RGBA bytes of pixel (X, Y) of a frame file, as the sheet holds them: blue first.
std::vector<int> FramePixel(const CTestPng &Frame, int X, int Y) {
    const int Bytes = Frame.ColorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    const unsigned char *Pixel = &Frame.Rows[size_t(Y) * Frame.RowBytes() + size_t(X) * Bytes];
    std::vector<int> Bgra = {Pixel[2], Pixel[1], Pixel[0], Bytes == 4 ? Pixel[3] : 255};
    return Bgra;
}

const std::vector<std::string> Specs = {"walk.png", "?!walk.png=1-3&1,1,5,4", "walk.png=2&0,20", "blink.png"};

TEST_F(AtlasRunTest, EveryFrameRectangleHoldsItsFramesPixels) {
    std::vector<std::string> Arguments = {"--png", "--padding", "1", "--atlas", "sheet.json"};
    Arguments.insert(Arguments.end(), Specs.begin(), Specs.end());
    Arguments.push_back("sheet.png");
    CProgramRun Result = Run(Arguments);
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const std::vector<unsigned char> Text = ReadWholeFile(Dir / "sheet.json");
    const nlohmann::json Atlas = nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false);
    ASSERT_TRUE(Atlas.is_object());
    CPngPixels Sheet;
    ASSERT_TRUE(ReadPngPixels(Dir / "sheet.png", 4, Sheet));
    EXPECT_EQ(Atlas["meta"]["image"], "sheet.png");
    EXPECT_EQ(Atlas["meta"]["size"]["w"], Sheet.Width);
    EXPECT_EQ(Atlas["meta"]["size"]["h"], Sheet.Height);
    EXPECT_EQ(Atlas["meta"]["scale"], "1");
    // A strip's frames in strip order: the reversed one lists them reversed; the
    // frame drawn twice has a key of its own the second time.
    const nlohmann::json &Animations = Atlas["animations"];
    EXPECT_EQ(Animations["walk"], nlohmann::json({"walk0000.png", "walk0001.png", "walk0002.png", "walk0003.png"}));
    EXPECT_EQ(Animations["walk#2"], nlohmann::json({"walk0003.png#2", "walk0002.png#2", "walk0001.png#2"}));
    EXPECT_EQ(Animations["walk#3"], nlohmann::json({"walk0002.png#3"}));
    EXPECT_EQ(Animations["blink"], nlohmann::json({"blink0000.png"}));
    const std::map<std::string, bool> Flipped = {{"walk#2", true}};
    int Checked = 0;
    for (const auto &Animation : Animations.items())
        for (const auto &Key : Animation.value()) {
            const nlohmann::json &Entry = Atlas["frames"][Key.get<std::string>()];
            ASSERT_TRUE(Entry.is_object()) << Key;
            const std::string File = Key.get<std::string>().substr(0, Key.get<std::string>().find('#'));
            CTestPng Frame;
            ASSERT_TRUE(ReadTestPng(Dir / File, Frame)) << File;
            EXPECT_EQ(Entry["sourceSize"]["w"], Frame.Width);
            EXPECT_EQ(Entry["sourceSize"]["h"], Frame.Height);
            EXPECT_EQ(Entry["rotated"], false);
            const nlohmann::json &To = Entry["frame"], &From = Entry["spriteSourceSize"];
            EXPECT_EQ(Entry["trimmed"], Animation.key() == "walk#2");
            ASSERT_EQ(To["w"], From["w"]);
            ASSERT_EQ(To["h"], From["h"]);
            // spriteSourceSize lies in the frame as shown: mirrored, for a flipped strip.
            const bool Flip = Flipped.count(Animation.key()) > 0;
            for (int Y = 0; Y < To["h"].get<int>(); ++Y)
                for (int X = 0; X < To["w"].get<int>(); ++X) {
                    const int SheetX = To["x"].get<int>() + X;
                    const unsigned char *Pixel = Sheet.At(SheetX, To["y"].get<int>() + Y);
                    const std::vector<int> Bgra = {Pixel[0], Pixel[1], Pixel[2], Pixel[3]};
                    const int Shown = From["x"].get<int>() + X;
                    ASSERT_EQ(Bgra, FramePixel(Frame, Flip ? Frame.Width - 1 - Shown : Shown, From["y"].get<int>() + Y))
                        << Key << " at " << X << "," << Y;
                }
            ++Checked;
        }
    EXPECT_EQ(Checked, 9);
    EXPECT_EQ(Atlas["frames"].size(), 9u);
    // Padding puts 1 column between the cells of a strip.
    EXPECT_EQ(Atlas["frames"]["walk0001.png"]["frame"]["x"], 9);
    // Keys and everything else stay the same on a rerun.
    ASSERT_EQ(Run(Arguments).ExitStatus, 0);
    EXPECT_TRUE(ReadWholeFile(Dir / "sheet.json") == Text);
}

// The sheet and the atlas are replaced together or not at all.
TEST_F(AtlasRunTest, NeitherIsReplacedWhenTheAtlasCannotBeWritten) {
    ASSERT_TRUE(WriteWholeFile(Dir / "sheet.bmp", "earlier sheet", 13));
    CProgramRun Result = Run({"--atlas", "missing/sheet.json", "walk.png", "sheet.bmp"});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_NE(Result.Errors.find("frameloom: could not write the atlas to missing/sheet.json: "), std::string::npos)
        << Result.Errors;
    const std::vector<unsigned char> Sheet = ReadWholeFile(Dir / "sheet.bmp");
    EXPECT_EQ(std::string(Sheet.begin(), Sheet.end()), "earlier sheet");
}

nlohmann::json ReadJson(const std::string &Path) {
    const std::vector<unsigned char> Text = ReadWholeFile(Path);
    return nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false);
}

// Every name a paged atlas gives is the way from its own folder, so that an
// engine that loads it from there finds every page and every other atlas: for
// output names relative to the working folder and absolute ones alike.
TEST_F(AtlasRunTest, PagedAtlasesNameEverythingFromTheirFolder) {
    for (const char *Folder : {"atl", "img"}) ASSERT_EQ(mkdir((Dir / Folder).c_str(), 0755), 0);
    for (const std::string &Prefix : {std::string(), Dir.Path() + "/"}) {
        SCOPED_TRACE(Prefix.empty() ? "relative names" : "absolute names");
        const CProgramRun Result = Run({"--pack", "--max-size", "10", "--atlas", Prefix + "atl/x{n}.json", "walk.png",
                                        "blink.png", Prefix + "img/x{n}.png"});
        ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
        const nlohmann::json First = ReadJson(Dir / "atl/x0.json"), Second = ReadJson(Dir / "atl/x1.json");
        ASSERT_TRUE(First.is_object() && Second.is_object());
        EXPECT_EQ(First["meta"]["image"], "../img/x0.png");
        EXPECT_EQ(Second["meta"]["image"], "../img/x1.png");
        EXPECT_EQ(First["meta"]["related_multi_packs"][0], "x1.json");
        EXPECT_EQ(Second["meta"]["related_multi_packs"][0], "x0.json");
    }
}

// Keys as paths from a folder, without .png, and the frame rate a spec gives
// as each frame's duration.
TEST_F(AtlasRunTest, KeysFromAFolderWithoutExtensionAndDurations) {
    ASSERT_EQ(mkdir((Dir / "art").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Dir / "art/hero").c_str(), 0755), 0);
    for (int Frame = 0; Frame < 2; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / ("art/hero/" + NumberedFrame("run", Frame)), 4, 4, PatternRgba(4, 4, Frame)));
    const CProgramRun Result = Run({"-q", "--atlas", "a.json", "--keys-relative-to", "art", "--drop-extension",
                                    "art/hero/run.png=0-1&fps=12", "./art/hero/run.png=1", "s.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const nlohmann::json Atlas = ReadJson(Dir / "a.json");
    EXPECT_EQ(Atlas["animations"]["run"], nlohmann::json({"hero/run0000", "hero/run0001"}));
    EXPECT_EQ(Atlas["animations"]["run#2"], nlohmann::json({"hero/run0001#2"}));
    EXPECT_EQ(Atlas["frames"]["hero/run0000"]["duration"], 83);
    EXPECT_FALSE(Atlas["frames"]["hero/run0001#2"].contains("duration"));
    // A frame outside the folder is a command line asking for what cannot be.
    const CProgramRun Outside = Run({"-q", "--atlas", "b.json", "--keys-relative-to", "art/hero", "walk.png", "t.png"});
    EXPECT_EQ(Outside.ExitStatus, 2);
    EXPECT_NE(Outside.Errors.find("walk0000.png: the frame lies outside art/hero"), std::string::npos) << Outside.Errors;
    struct stat Status;
    EXPECT_NE(stat((Dir / "t.png").c_str(), &Status), 0);
}

// Names that differ only in bytes that are no UTF-8 would be one key once
// written: the second is made distinct, as a name drawn twice is.
TEST_F(AtlasRunTest, KeysThatWouldBeOneOnceWrittenStayApart) {
    for (const char *Base : {"a\xff", "a\xfe"})
        ASSERT_TRUE(WriteRgbaPng(Dir / (std::string(Base) + "0000.png"), 2, 2, PatternRgba(2, 2, 1)));
    const CProgramRun Result = Run({"-q", "--atlas", "a.json", "a\xff.png", "a\xfe.png", "s.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const nlohmann::json Atlas = ReadJson(Dir / "a.json");
    const std::string Replaced = "a\xef\xbf\xbd"; // U+FFFD for the byte that is no UTF-8
    EXPECT_EQ(Atlas["animations"][Replaced], nlohmann::json({Replaced + "0000.png"}));
    EXPECT_EQ(Atlas["animations"][Replaced + "#2"], nlohmann::json({Replaced + "0000.png#2"}));
    EXPECT_EQ(Atlas["frames"].size(), 2u);
}

// The preview page refers to the pages from its own folder.
TEST_F(AtlasRunTest, PreviewNamesThePagesFromItsFolder) {
    ASSERT_EQ(mkdir((Dir / "view").c_str(), 0755), 0);
    const CProgramRun Result = Run({"--preview", "view/p.html", "walk.png", "s.png"});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_NE(Result.Output.find("; preview view/p.html"), std::string::npos) << Result.Output;
    const std::vector<unsigned char> Page = ReadWholeFile(Dir / "view/p.html");
    const std::string Html(Page.begin(), Page.end());
    EXPECT_EQ(Html.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(Html.find("../s.png"), std::string::npos);
}

} // namespace
