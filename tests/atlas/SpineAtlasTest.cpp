/*
 * Checks the text WriteAtlases produces for AtlasSpine and the names it has to refuse. The
 * parameterized suite puts page and animation names into a ready-made model and expects either
 * success or a failure with no texts left behind. The last test compares the whole text of a
 * one-page atlas, including a trimmed region.
 */
#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"
#include "std/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char *Name;
    const char *FirstPage, *SecondPage, *Animation;
    // True where the writer must accept all three names, false where one of them has to make it
    // fail.
    bool Held;
};
void PrintTo(const NameCase &Case, std::ostream *Out) { *Out << Case.Name; }

class SpineNameTest : public testing::TestWithParam<NameCase> {};

// The format has no escapes: a name its readers would misread fails the
// writer, with the name as the failure's subject.
TEST_P(SpineNameTest, HoldsOnlyNamesItsReadersReadBack) {
    CAtlasModel Model = MakeGoldenPagedModel("p");
    Model.Pages[0].Image = GetParam().FirstPage;
    Model.Pages[1].Image = GetParam().SecondPage;
    Model.Animations[1].Name = GetParam().Animation;
    // This name has a colon and a line break, both refused for regions below, yet the cases marked
    // true must still succeed with it in the model.
    AddAnimation(Model, "empty: unlisted\n", 10, false); // names no region
    std::vector<std::string> Texts;
    ClearFailure();
    EXPECT_EQ(WriteAtlases(Model, AtlasSpine, Texts), GetParam().Held);
    if (!GetParam().Held) {
        EXPECT_TRUE(Texts.empty());
        EXPECT_NE(std::string(FailureReason()).find("the spine atlas cannot hold"), std::string::npos) << FailureReason();
    }
}

// A colon is refused in the first page's name and in a region's, but allowed in a later page's.
// Blanks are fine inside a name, not at its ends.
INSTANTIATE_TEST_SUITE_P(
    SpineAtlas, SpineNameTest,
    testing::Values(NameCase{"Plain", "a.png", "b.png", "le ft", true},
                    NameCase{"ColonInALaterPage", "a.png", "c:b.png", "left", true},
                    NameCase{"ColonInTheFirstPage", "c:a.png", "b.png", "left", false},
                    NameCase{"ColonInARegion", "a.png", "b.png", "le:ft", false},
                    NameCase{"LineBreakInARegion", "a.png", "b.png", "le\nft", false},
                    NameCase{"CarriageReturnInAPage", "a.png", "b\r.png", "left", false},
                    NameCase{"LeadingBlank", "a.png", "b.png", " left", false},
                    NameCase{"TrailingTab", "a.png", "b.png", "left\t", false},
                    NameCase{"EmptyRegion", "a.png", "b.png", "", false},
                    NameCase{"EmptyPage", "a.png", "", "left", false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(SpineAtlas, WritesPagesAndRegionsInTheNewForm) {
    CAtlasModel Model = MakeGoldenStripModel();
    Model.Premultiplied = true;
    Model.Frames[1].Shown = CAtlasRect{1, 2, 30, 29}; // trimmed: 1 left, 2 above, 1 below
    Model.Frames[1].Frame.Width = 30;
    Model.Frames[1].Frame.Height = 29;
    std::vector<std::string> Texts;
    ASSERT_TRUE(WriteAtlases(Model, AtlasSpine, Texts));
    // Regions carry the animation's name and are told apart by index. The trimmed one gets
    // offsets: 1 from the left, 32 - 2 - 29 = 1 from below, then the source size; untrimmed
    // regions have no such line.
    EXPECT_EQ(Texts[0], "strip.png\nsize:64,48\nfilter:Linear,Linear\npma:true\n"
                        "walk\nbounds:0,0,32,32\nindex:0\n"
                        "walk\nbounds:32,0,30,29\noffsets:1,1,32,32\nindex:1\n"
                        "coin\nbounds:0,32,16,16\nindex:0\n");
}

} // namespace
