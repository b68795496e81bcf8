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

} // namespace
